// The C++ layer: std::string results, the settings guard, and the
// expander.
#include <marvesk/tilde.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#include "standard_world.h"

namespace {

using Cxx = standard_world;

using namespace std::string_literals;

TEST_F(Cxx, ExpandAndExpandWord)
{
  EXPECT_EQ(marvesk::expand("a ~/x ~me"), "a /home/u/x /home/me");
  // The whole argument is one word here, so the blank after "a" does not end it and " b" is kept
  // as the tail of the path.
  EXPECT_EQ(marvesk::expand_word("~me/a b"), "/home/me/a b");
  EXPECT_EQ(marvesk::expand(""), "");
  // A string_view need not end in NUL; the text ends at an inner NUL.
  EXPECT_EQ(marvesk::expand(std::string_view("~/xyz", 3)), "/home/u/x");
  // The std::string holds bytes past the NUL, but the result stops at it: " ~" is dropped, not
  // expanded. The expander further down differs and expands such a text whole.
  EXPECT_EQ(marvesk::expand("~/a\0 ~"s), "/home/u/a");
  EXPECT_EQ(marvesk::expand_word("~\0/x"s), "/home/u");
}

// Answers each name with the same fresh heap string, so "/hooked" in a result proves that the hook
// was called.
char *hook_hooked(const char *)
{
  return strdup("/hooked");
}

// The three globals are noted before the guard exists and compared after its block ends. The
// comparison is of pointers, so the very same lists must be back, not equal copies.
TEST_F(Cxx, GuardInstallsAndRestores)
{
  const char *const *prefixes = tilde_additional_prefixes;
  const char *const *suffixes = tilde_additional_suffixes;
  tilde_hook_func *hook = tilde_expansion_failure_hook;
  // The list ends with a null pointer. It has no entry for a blank, so under the guard " ~" no
  // longer opens a word, while ":~" and the start of the text still do.
  static const char *const colon[] = {":~", nullptr};
  {
    marvesk::settings_guard guard(colon, nullptr, hook_hooked);
    EXPECT_EQ(marvesk::expand("a:~/x ~ ~q/r"), "a:/home/u/x ~ ~q/r");
    EXPECT_EQ(marvesk::expand("~q/r s"), "/hooked/r s");
  }
  EXPECT_EQ(tilde_additional_prefixes, prefixes);
  EXPECT_EQ(tilde_additional_suffixes, suffixes);
  EXPECT_EQ(tilde_expansion_failure_hook, hook);
}

TEST_F(Cxx, GuardRestoresWhenAnExceptionLeaves)
{
  const char *const *prefixes = tilde_additional_prefixes;
  EXPECT_THROW(
      {
        marvesk::settings_guard guard(nullptr, nullptr, nullptr);
        throw std::runtime_error("leaving");
      },
      std::runtime_error);
  EXPECT_EQ(tilde_additional_prefixes, prefixes);
  // The guard had set this pointer to null, so a non-null value here shows that unwinding ran its
  // destructor.
  EXPECT_NE(tilde_additional_suffixes, nullptr);
}

}  // namespace

namespace {

// Runs the call and returns the code of the std::system_error it throws. A call that returns
// normally gives a zero code, which equals none of the std::errc values expected below, so a
// missing exception fails the test. Exceptions of other types pass through.
std::error_code error_of(const std::function<void()> &call)
{
  try {
    call();
  } catch (const std::system_error &e) {
    return e.code();
  }
  return {};
}

TEST_F(Cxx, ExpanderExpandsWholeTexts)
{
  const marvesk::expander e;
  EXPECT_EQ(e.expand("a ~/x ~me"), "a /home/u/x /home/me");
  // Both tildes are expanded and the inner NUL stays in the result; the s suffix keeps the
  // literal's full length on both sides.
  EXPECT_EQ(e.expand("~/a\0 ~"s), "/home/u/a\0 /home/u"s);
  EXPECT_EQ(e.expand_word("~me/a b"), "/home/me/a b");
  EXPECT_EQ(e.expand(""), "");
  // One lookup comes from expand and one from expand_word; "~" and "~/x" add none. These are
  // getpwnam_r calls with no endpwent, unlike the calls that the C functions log.
  EXPECT_EQ(fake_log(), "getpwnam_r(me) getpwnam_r(me) ");
}

TEST_F(Cxx, ExpanderContracts)
{
  marvesk::expander e;
  EXPECT_EQ(e.contract("/home/u/src\0x"s), "~/src\0x"s);
  EXPECT_EQ(e.contract("/home/u"), "~");
  // Only the context's own home is shortened to a tilde here: the directory of the user "me" stays
  // as written.
  EXPECT_EQ(e.contract("/home/me/x"), "/home/me/x");
  e.set_home("/srv/");
  EXPECT_EQ(e.contract("/srv/a"), "~/a");
  // A round trip: the contracted form itself is not fixed here, but expanding it must give back
  // the same path, double slash included.
  EXPECT_EQ(e.expand_word(e.contract("/srv//a")), "/srv//a");
}

TEST_F(Cxx, ExpanderSettings)
{
  marvesk::expander e;
  e.set_prefixes({"=~", ":~"}).set_suffixes({":"}).set_home("/h");
  // The colon ends each word and ":~" opens the next. The last tilde stays because a blank before
  // it is not among the prefixes set above.
  EXPECT_EQ(e.expand("P=~/bin:~me/bin:~nobody ~"), "P=/h/bin:/home/me/bin:~nobody ~");
  e.set_prefixes({}).set_home(std::nullopt);
  // "=~" opens nothing any more, yet a tilde at the start of the text still does. The ":" suffix
  // set earlier remains in force and ends that word, and the home comes from HOME again.
  EXPECT_EQ(e.expand("~:a=~"), "/home/u:a=~");

  e.set_strict(true);
  EXPECT_EQ(error_of([&] { e.expand("~nobody"); }), std::errc::no_such_file_or_directory);
  e.set_strict(false).use_user_database(false);
  EXPECT_EQ(e.expand("~me"), "~me");
  // With the database off, this function is what supplies directories for names: "me" becomes
  // "[me]", and the rest of the word follows it.
  e.set_user_function([](std::string_view name) -> std::optional<std::string> {
    if (name == "skip")
      return std::nullopt;
    return "[" + std::string(name) + "]";
  });
  EXPECT_EQ(e.expand("~me/x:~skip"), "[me]/x:~skip");
  e.set_user_function({});
  EXPECT_EQ(e.expand("~me"), "~me");

  EXPECT_EQ(error_of([&] { e.set_prefixes({"ok", ""}); }), std::errc::invalid_argument);
  EXPECT_EQ(error_of([&] { e.set_home(""); }), std::errc::invalid_argument);

  // The flags are the context's own, each setter keeping the others.
  marvesk::expander f;
  EXPECT_EQ(f.flags(), 0u);
  f.set_strict(true).set_shell_quotes(true).remember_users(true);
  EXPECT_EQ(f.flags(), TILDE_STRICT | TILDE_SHELL_QUOTES | TILDE_REMEMBER_USERS);
  f.set_shell_quotes(false);
  EXPECT_EQ(f.flags(), TILDE_STRICT | TILDE_REMEMBER_USERS);

  EXPECT_EQ(marvesk::expander::path_list().expand("PATH=~/bin:~me"), "PATH=/home/u/bin:/home/me");

  // The offset 5 is the end of the text, which is allowed. The word under it is "~m": it starts at
  // byte 3 and its length of 2 counts the tilde, while the names offered come without one.
  marvesk::word_completion at = marvesk::expander().complete_at("ls ~m", 5);
  EXPECT_EQ(at.word_start, 3u);
  EXPECT_EQ(at.word_len, 2u);
  EXPECT_EQ(at.names, std::vector<std::string>{"me"});
  // Offset 2 lies right after "ls", where there is no tilde word, so the length is 0. An offset
  // beyond the text, such as 3 in "ls", is an error instead.
  EXPECT_EQ(marvesk::expander().complete_at("ls ~m", 2).word_len, 0u);
  EXPECT_EQ(error_of([] { marvesk::expander().complete_at("ls", 3); }), std::errc::invalid_argument);
}

// The order of the home's sources, and which one gave the home.
TEST_F(Cxx, ExpanderHomeSources)
{
  // Gives this source a home unlike HOME's, so each path below tells which source answered.
  fake_effective_user("/home/effective");
  marvesk::expander e;
  std::optional<marvesk::home_directory> home = e.home();
  ASSERT_TRUE(home);
  EXPECT_EQ(home->path, "/home/u");
  EXPECT_EQ(home->source, TILDE_HOME_VARIABLE);
  e.set_home_sources({TILDE_HOME_EFFECTIVE_USER, TILDE_HOME_VARIABLE});
  EXPECT_EQ(e.expand("~/x"), "/home/effective/x");
  EXPECT_EQ(e.home()->source, TILDE_HOME_EFFECTIVE_USER);
  // Naming a source twice is refused, and the order set before stays in force, as the next line
  // checks.
  EXPECT_EQ(error_of([&] { e.set_home_sources({1, 1}); }), std::errc::invalid_argument);
  EXPECT_EQ(e.home()->path, "/home/effective");
  // A home set directly goes before all the sources. It is reported as given, with its trailing
  // slash, and as source 0.
  e.set_home("/h/");
  EXPECT_EQ(e.home()->path, "/h/");
  EXPECT_EQ(e.home()->source, 0);
  e.set_home(std::nullopt).set_home_sources({TILDE_HOME_PROFILE}).use_user_database(false);
  EXPECT_EQ(e.home(), std::nullopt);
  // An empty list brings back the default order, in which HOME answers even with the user database
  // still off.
  e.set_home_sources({});
  EXPECT_EQ(e.home()->path, "/home/u");
}

// Other spellings of the home, and every path of a text.
TEST_F(Cxx, ExpanderContractsText)
{
  marvesk::expander e;
  e.set_home_aliases({"/data/home/u"});
  EXPECT_EQ(e.contract("/data/home/u/x"), "~/x");
  // The home and its alias both become "~", so two spellings of one directory contract alike;
  // "/etc" lies under neither.
  EXPECT_EQ(e.contract_text("cp /home/u/a /data/home/u/b /etc"), "cp ~/a ~/b /etc");
  e.resolve_home(true);
  EXPECT_EQ(e.flags(), TILDE_RESOLVE_HOME);
  e.resolve_home(false).set_home_aliases({});
  EXPECT_EQ(e.contract("/data/home/u/x"), "/data/home/u/x");
  EXPECT_EQ(error_of([&] { e.set_home_aliases({""}); }), std::errc::invalid_argument);
}

// A word that cannot be expanded: where it is, why, and a message that
// names it; handlers of std::system_error still catch it.
TEST_F(Cxx, ExpansionErrorsNameTheWord)
{
  marvesk::expander e;
  e.set_strict(true);
  try {
    // The reported range is "~zz9": it starts at byte 2 and has 4 bytes, without the "/x" that
    // follows the name.
    e.expand("a ~zz9/x b");
    ADD_FAILURE() << "no exception";
  } catch (const marvesk::expansion_error &error) {
    EXPECT_EQ(error.start(), 2u);
    EXPECT_EQ(error.length(), 4u);
    EXPECT_EQ(error.reason(), TILDE_FAILED_UNKNOWN_USER);
    EXPECT_STREQ(error.what(), "~zz9: no such user");
    EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
  }
  try {
    e.expand_word("~zz9/x");
    ADD_FAILURE() << "no exception";
  } catch (const std::system_error &error) {
    EXPECT_STREQ(error.what(), "~zz9: no such user");
    // The cast to a reference throws std::bad_cast if the caught object is not an expansion_error,
    // so it checks the dynamic type too.
    EXPECT_EQ(dynamic_cast<const marvesk::expansion_error &>(error).length(), 4u);
  }
  {
    // HOME and the effective user's home are both taken away, so no source is left and strict mode
    // turns "~" into an error.
    scoped_home no_home(std::nullopt);
    fake_effective_user(std::nullopt);
    try {
      e.expand("x ~/y");
      ADD_FAILURE() << "no exception";
    } catch (const marvesk::expansion_error &error) {
      EXPECT_STREQ(error.what(), "~: no home directory");
      EXPECT_EQ(error.start(), 2u);
      EXPECT_EQ(error.reason(), TILDE_FAILED_NO_HOME);
    }
  }
  // Without strict mode an unknown user is left as text, but a failing database is still an error:
  // the expander cannot tell whether the user exists.
  e.set_strict(false);
  fake_lookup_error(EIO);
  try {
    e.expand("~me");
    ADD_FAILURE() << "no exception";
  } catch (const marvesk::expansion_error &error) {
    EXPECT_EQ(error.reason(), TILDE_FAILED_LOOKUP);
    EXPECT_EQ(error.code(), std::errc::io_error);
    // Calling rfind with position 0 tests for a prefix. What follows is the system's own text for
    // the error, which differs between platforms.
    EXPECT_EQ(std::string(error.what()).rfind("~me: the user database failed: ", 0), 0u)
        << error.what();
  }
  fake_lookup_error(0);
}

TEST_F(Cxx, ExpanderNamedDirsAndRememberedUsers)
{
  marvesk::expander e;
  e.set_named_dirs({{"proj", "/srv/proj"}, {"+", "/cwd"}});
  EXPECT_EQ(e.expand("~proj/src ~+"), "/srv/proj/src /cwd");
  // Named directories work in both directions: a path under one contracts to its name.
  EXPECT_EQ(e.contract("/srv/proj/a"), "~proj/a");
  EXPECT_EQ(error_of([&] { e.set_named_dirs({{"a/b", "/x"}}); }), std::errc::invalid_argument);
  EXPECT_EQ(error_of([&] { e.set_named_dirs({{"a", "/x"}, {"a", "/y"}}); }),
            std::errc::invalid_argument);
  EXPECT_EQ(e.expand("~proj"), "/srv/proj");  // the table stays after a refusal
  e.set_named_dirs({});
  EXPECT_EQ(e.expand("~proj"), "~proj");

  e.set_user_table("ann:x:1:1::/srv/ann:/bin/sh\n");
  EXPECT_EQ(e.expand("~ann/x"), "/srv/ann/x");
  try {
    // The first line is well formed and the second is not. The table is refused as a whole:
    // afterwards "ann" still resolves and "bob" was never added.
    e.set_user_table("bob:x:2:2::/b:/bin/sh\nbad\n");
    ADD_FAILURE() << "no exception";
  } catch (const std::system_error &error) {
    EXPECT_EQ(error.code(), std::errc::invalid_argument);
    EXPECT_EQ(std::string(error.what()).rfind("user table, line 2", 0), 0u) << error.what();
  }
  EXPECT_EQ(e.expand("~ann ~bob"), "/srv/ann ~bob");
  e.set_user_table("");
  EXPECT_EQ(e.expand("~ann"), "~ann");

  e.set_named_dirs({{"mine", "/m"}});
  EXPECT_EQ(e.set_rules(TILDE_RULES_WINDOWS).rules(), TILDE_RULES_WINDOWS);
  EXPECT_EQ(e.expand("~mine\\x"), "/m\\x");
  EXPECT_EQ(error_of([&] { e.set_rules(3); }), std::errc::invalid_argument);
  // By POSIX rules the backslash is part of the name, so the word asks for "mine\x", which nobody
  // has; by Windows rules it ended the name "mine".
  EXPECT_EQ(e.set_rules(TILDE_RULES_POSIX).expand("~mine\\x"), "~mine\\x");
  e.set_named_dirs({});

  auto [text, spans] = e.expand_spans("a ~/x");
  EXPECT_EQ(text, "a /home/u/x");
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0].text_start, 2u);
  // The span covers just the part that replaced the tilde, "/home/u" with 7 bytes, and not the
  // "/x" after it.
  EXPECT_EQ(spans[0].result_len, 7u);
  e.set_named_dirs({{"mine", "/m"}});
  // Candidates from the user database and from the named directories come in one list; a limit, as
  // on the next line, keeps the first of them.
  EXPECT_EQ(e.complete("m"), (std::vector<std::string>{"me", "mine"}));
  EXPECT_EQ(e.complete("m", 1), std::vector<std::string>{"me"});
  EXPECT_EQ(e.complete("x"), std::vector<std::string>{});

  e.remember_users(true);
  fake_users({{"me", "/home/me"}});
  EXPECT_EQ(e.expand("~me ~me"), "/home/me /home/me");
  EXPECT_EQ(e.expand("~me"), "/home/me");
  // Three uses of "~me" in two calls cost one lookup. Once remembering is off, the next use asks
  // the database again and the log gains a second entry.
  EXPECT_EQ(fake_log(), "getpwnam_r(me) ");
  e.remember_users(false);
  EXPECT_EQ(e.expand("~me"), "/home/me");
  EXPECT_EQ(fake_log(), "getpwnam_r(me) getpwnam_r(me) ");
}

// A type of its own, because std::system_error is a std::runtime_error as well: catching this one
// shows that the function's exception arrives unchanged, not replaced by an error of the library.
struct lookup_failed : std::runtime_error {
  using std::runtime_error::runtime_error;
};

TEST_F(Cxx, UserFunctionExceptionsReachTheCaller)
{
  marvesk::expander e;
  e.set_user_function([](std::string_view name) -> std::optional<std::string> {
    if (name == "bad")
      throw lookup_failed("no answer for bad");
    return std::nullopt;
  });
  try {
    e.expand("~ok ~bad ~other");
    ADD_FAILURE() << "no exception";
  } catch (const lookup_failed &error) {
    EXPECT_STREQ(error.what(), "no answer for bad");
  }
  // Nothing of it is left for the next call.
  EXPECT_EQ(e.expand("~ok ~"), "~ok /home/u");
}

// The user function and the database switch must travel through both move construction and move
// assignment. "~me" shows it at the end: it gives "/moved" and not the directory in the database.
TEST_F(Cxx, ExpanderMoves)
{
  marvesk::expander first;
  first.use_user_database(false).set_user_function(
      [](std::string_view) -> std::optional<std::string> { return "/moved"; });
  marvesk::expander second(std::move(first));
  EXPECT_EQ(second.expand("~x/y"), "/moved/y");
  marvesk::expander third;
  third = std::move(second);
  EXPECT_EQ(third.expand("~x ~me"), "/moved /moved");
}

}  // namespace
