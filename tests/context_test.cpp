// Expansion contexts: what they do differently from the process-wide API
// (texts with NUL bytes, where "~" comes from, strict mode, the database
// switched off, the user function), each case checked against its expected
// bytes and calls and against the reference model; then the setters and
// the errors of every function.
#include <marvesk/tilde.h>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model_harness.h"
#include "reference_model.h"
#include "standard_world.h"

namespace {

using namespace std::string_literals;

using TildeContext = standard_world;

// One expansion and what it must give. A failing case expects an empty text together with its
// error, and the calls made up to the failure; a case that expects success leaves the error out.
struct context_case {
  const char *name;
  // A std::string rather than a C string, so that a case written with the s suffix keeps its NUL
  // bytes: "a\0~ b ~"s is seven bytes long, where a const char * would end after the "a".
  std::string text;
  model_result want;                         // text, calls, error
  std::function<void(model_world &)> setup;  // changes to the standard world
  // False looks for words in the text by the tables of prefixes and suffixes. True takes the whole
  // text as one word, so "~/a b ~" gives "/home/u/a b ~", with its second "~" left alone, and "a
  // ~" stays as it is because it does not begin with "~".
  bool as_word = false;
};

const auto no_change = [](model_world &) {};
// Takes away HOME only, so the effective user's record is still asked: cases with this setup
// expect "getpwuid_r() " among their calls. The standard world gives that user no home, so the "~"
// then stays unexpanded.
const auto no_home = [](model_world &w) { w.home.reset(); };
// The flag setups assign the flags instead of adding to them, so running two of them one after the
// other would keep only the second's flag. A case that needs a flag and another change writes its
// own lambda, as "strict: no home" does.
const auto strict = [](model_world &w) { w.flags = TILDE_STRICT; };
const auto no_database = [](model_world &w) { w.flags = TILDE_NO_USER_DATABASE; };
// Gives the same answer whatever name is asked. It is also called from inside other setups, after
// they have changed the world in their own way, to put a user function beside a named directory or
// a table entry.
const auto answers_opt = [](model_world &w) {
  w.hook = hook_kind::text;
  w.hook_text = "/opt";
};

// Each case in its world: the library's result, calls and error, and the
// model's agreement.
template <std::size_t n>
void check_expansions(const context_case (&cases)[n])
{
  // The expectations are EXPECT and carry the case's name, so one failing case neither hides the
  // cases after it nor leaves a doubt which one failed.
  for (const context_case &c : cases) {
    // A new world for each case: a setup changes HOME, flags, users or tables, and none of that
    // may reach the next case.
    model_world world = standard_model_world();
    c.setup(world);
    model_result got = context_expansion(world, c.text, c.as_word);
    EXPECT_EQ(got.text, c.want.text) << c.name;
    EXPECT_EQ(got.calls, c.want.calls) << c.name;
    EXPECT_EQ(got.error, c.want.error) << c.name;
    // Beyond the bytes written in the table, the same world and text go through the comparison
    // with the model, which answers with an empty string when the two agree. It is not told
    // as_word, so a one-word case has its text compared here on the same terms as the others.
    EXPECT_EQ(compare_with_model(world, c.text), "") << c.name;
  }
}

// The calls column matters as much as the text: it shows which lookups were made, in what order,
// and that none was made where an earlier source already answered or a failure had ended the walk.
TEST_F(TildeContext, Cases)
{
  // Two rules are easiest to see in numbers. A home's trailing slashes go before the rest is
  // added, so HOME "/home/u/" and "~/x" give "/home/u/x", but a home of slashes alone becomes "/"
  // when nothing follows: "a ~/x ~" gives "a /x /". And 4096 bytes is the longest name looked up:
  // with 4097 the calls are empty even where the world has a user of that name.
  const context_case cases[] = {
      // NUL bytes are ordinary characters of the text and of the result.
      {"NUL in plain text", "a\0~ b ~"s, {"a\0~ b /home/u"s, ""}, no_change},
      {"NUL in the rest of a word", "~/x\0y"s, {"/home/u/x\0y"s, ""}, no_change},
      {"NUL in a user name: no lookup", "~m\0e/x"s, {"~m\0e/x"s, ""}, no_change},
      {"NUL in a user name: the user function", "~m\0e/x"s, {"/opt/x", "user(m\0e) "s},
       answers_opt},
      {"empty text", "", {"", ""}, no_change},
      // Where "~" comes from.
      {"the context's home first", "~/x ~", {"/ctx/x /ctx", ""},
       [](model_world &w) { w.context_home = "/ctx"; }},
      {"HOME unset: the effective user's record", "~/x", {"/eff/x", "getpwuid_r() "},
       [](model_world &w) {
         // HOME must really be unset here, not only different: the effective user's record is the
         // next source and is asked only when HOME gives nothing.
         w.home.reset();
         w.effective_home = "/eff";
       }},
      {"HOME empty: the effective user's record", "~", {"/eff", "getpwuid_r() "},
       [](model_world &w) {
         // An empty HOME counts as no HOME, so the calls and the source are the same as in the
         // case above where it is unset.
         w.home = "";
         w.effective_home = "/eff";
       }},
      {"no home anywhere: unchanged", "~/x", {"~/x", "getpwuid_r() "}, no_home},
      {"the effective user's record, once a call", "~ ~/a b ~", {"/eff /eff/a b /eff",
                                                                 "getpwuid_r() "},
       [](model_world &w) {
         // Three words need the home, but the calls hold a single "getpwuid_r() ": the record
         // found for the first "~" serves the rest of that one call.
         w.home.reset();
         w.effective_home = "/eff";
       }},
      {"no record, once a call", "~ ~/a\t~", {"~ ~/a\t~", "getpwuid_r() "}, no_home},
      {"the effective user's record, again after the user function", "~ ~nobody ~/x",
       {"/eff /opt /eff/x", "getpwuid_r() getpwnam_r(nobody) user(nobody) getpwuid_r() "},
       [](model_world &w) {
         // The home found for the first "~" is not used past "~nobody", since the user function
         // ran in between and may have changed where the home comes from. That is why
         // "getpwuid_r() " appears twice in the calls, once on each side of "user(nobody) ".
         w.home.reset();
         w.effective_home = "/eff";
         answers_opt(w);
       }},
      {"no home, no database: unchanged", "~/x", {"~/x", ""},
       [](model_world &w) {
         w.home.reset();
         w.flags = TILDE_NO_USER_DATABASE;
       }},
      {"the effective user's record fails", "a ~", {"", "getpwuid_r() ", EIO},
       [](model_world &w) {
         w.home.reset();
         // An error of the database fails the whole call. The plain "a " before the failing word
         // is not handed out as a partial result, so the expected text is empty.
         w.lookup_error = EIO;
       }},
      // User names: the database, then the user function; no endpwent.
      {"a known user", "~me/x", {"/home/me/x", "getpwnam_r(me) "}, no_change},
      {"an unknown user", "~nobody/x", {"~nobody/x", "getpwnam_r(nobody) "}, no_change},
      {"the user function answers", "~nobody/x", {"/opt/x", "getpwnam_r(nobody) user(nobody) "},
       answers_opt},
      {"the user function declines", "~nobody", {"~nobody", "getpwnam_r(nobody) user(nobody) "},
       [](model_world &w) { w.hook = hook_kind::declines; }},
      {"the user function fails", "a ~nobody ~me", {"", "getpwnam_r(nobody) user(nobody) ", EIO},
       [](model_world &w) {
         // This kind of user function would answer, but the error set below makes it fail instead.
         // The walk stops at "~nobody": "~me" stands after it in the text, yet the calls hold no
         // lookup of "me".
         w.hook = hook_kind::name;
         w.user_error = EIO;
       }},
      {"the database fails", "~me", {"", "getpwnam_r(me) ", EIO},
       [](model_world &w) { w.lookup_error = EIO; }},
      {"the database says ENOENT for nobody", "~me/x", {"~me/x", "getpwnam_r(me) "},
       [](model_world &w) { w.lookup_error = ENOENT; }},
      {"the database says ESRCH for nobody", "~", {"~", "getpwuid_r() "},
       [](model_world &w) {
         // The record is there ("/eff"), but the lookup reports ESRCH, which counts as "no such
         // user" and not as a failure: "~" stays unexpanded and the call succeeds. ENOENT is taken
         // the same way in the case above, while EIO fails the call.
         w.home.reset();
         w.effective_home = "/eff";
         w.lookup_error = ESRCH;
       }},
      {"the database switched off", "~me ~nobody", {"~me ~nobody", ""}, no_database},
      {"the database switched off, the user function asked", "~me", {"[me]", "user(me) "},
       [](model_world &w) {
         // Switching the database off removes one step of the search and not those after it: "me"
         // exists in the database, yet the user function gets the name. Its answer is the name in
         // brackets, so the result shows exactly which bytes reached it.
         w.flags = TILDE_NO_USER_DATABASE;
         w.hook = hook_kind::name;
       }},
      // Names longer than 4096 bytes are never looked up.
      {"a name of 4096 bytes is looked up", "~" + std::string(4096, 'n') + "/x",
       {"~" + std::string(4096, 'n') + "/x", "getpwnam_r(" + std::string(4096, 'n') + ") "},
       no_change},
      {"a name of 4097 bytes is not", "~" + std::string(4097, 'n') + "/x",
       {"~" + std::string(4097, 'n') + "/x", ""},
       [](model_world &w) { w.users[std::string(4097, 'n')] = "/long"; }},
      {"a name of 4097 bytes goes to the user function whole", "~" + std::string(4097, 'n'),
       {"[" + std::string(4097, 'n') + "]", "user(" + std::string(4097, 'n') + ") "},
       [](model_world &w) { w.hook = hook_kind::name; }},
      {"strict: a name of 4097 bytes", "~" + std::string(4097, 'n'), {"", "", ENOENT}, strict},
      // Strict mode: a tilde word that cannot be expanded fails.
      {"strict: unknown user", "a ~nobody b", {"", "getpwnam_r(nobody) ", ENOENT}, strict},
      {"strict: no home", "~/x", {"", "getpwuid_r() ", ENOENT},
       [](model_world &w) {
         // Strict mode turns "left unexpanded" into ENOENT only after the sources have been tried,
         // so the call to the database is still expected.
         w.home.reset();
         w.flags = TILDE_STRICT;
       }},
      {"strict: plain text and known words", "a~b ~me ~", {"a~b /home/me /home/u", "getpwnam_r(me) "},
       strict},
      {"strict: the user function declines", "~x", {"", "getpwnam_r(x) user(x) ", ENOENT},
       [](model_world &w) {
         // A user function that declines settles nothing under strict mode: the name counts as
         // unknown, and the call fails with ENOENT after both lookups were made.
         w.flags = TILDE_STRICT;
         w.hook = hook_kind::declines;
       }},
      // A home's trailing slashes go; the root before text without "/"
      // stays "/". (These gave doubled slashes before contexts learned
      // to contract.)
      {"a trailing slash before the rest", "~/x ~ a ~ b", {"/home/u/x /home/u a /home/u b", ""},
       [](model_world &w) { w.home = "/home/u/"; }},
      {"trailing slashes, one word", "~//x", {"/home/u//x", ""},
       [](model_world &w) { w.home = "/home/u//"; }, true},
      {"the root", "a ~/x ~", {"a /x /", ""}, [](model_world &w) { w.home = "/"; }},
      {"the root, one word", "~", {"/", ""}, [](model_world &w) { w.home = "//"; }, true},
      {"the root, one word with a rest", "~/x", {"/x", ""}, [](model_world &w) { w.home = "/"; },
       true},
      {"a user whose home is the root", "~r/x ~r ~r:y", {"/x / /srv", "getpwnam_r(r) getpwnam_r(r) "
                                                                     "getpwnam_r(r:y) "},
       [](model_world &w) {
         // With the standard tables ":" does not end a word, so "~r:y" asks for a user named "r:y"
         // and not for "r". The root as a home adds nothing before "/x" but is "/" where the word
         // ends.
         w.users["r"] = "/";
         w.users["r:y"] = "/srv/";
       }},
      {"a user, one word", "~r/x", {"/x", "getpwnam_r(r) "},
       [](model_world &w) { w.users["r"] = "/"; }, true},
      {"the user function's answer", "~nobody/x ~nobody", {"/opt/x /opt", "getpwnam_r(nobody) "
                                                                          "user(nobody) "
                                                                          "getpwnam_r(nobody) "
                                                                          "user(nobody) "},
       [](model_world &w) {
         // The slash rule holds for the user function's answers as well: "/opt//" gives "/opt/x"
         // before a rest and "/opt" alone.
         w.hook = hook_kind::text;
         w.hook_text = "/opt//";
       }},
      {"the context's home", "~", {"/ctx", ""}, [](model_world &w) { w.context_home = "/ctx/"; }},
      // One word, which may hold anything.
      {"a word with blanks", "~/a b ~", {"/home/u/a b ~", ""}, no_change, true},
      {"a plain word", "a ~", {"a ~", ""}, no_change, true},
      {"a user word", "~me x/y", {"~me x/y", "getpwnam_r(me x) "}, no_change, true},
      {"a short user word, read to its end only", "~zz", {"~zz", "getpwnam_r(zz) "}, no_change,
       true},
  };
  check_expansions(cases);
}

// The contraction counterpart of context_case. There is no as_word here, because contraction takes
// its whole input as one path: "/home/u/src/x /y" would be one path with a blank in it.
struct contraction_case {
  const char *name;
  std::string path;
  model_result want;
  std::function<void(model_world &)> setup;
};

// Runs each case in a world of its own and checks it in three ways: against the bytes, calls and
// error in the table, against the model's contraction of the same path, and through the general
// comparison with the model.
template <std::size_t n>
void check_contractions(const contraction_case (&cases)[n])
{
  for (const contraction_case &c : cases) {
    model_world world = standard_model_world();
    c.setup(world);
    model_result got = context_contraction(world, c.path);
    EXPECT_EQ(got.text, c.want.text) << c.name;
    EXPECT_EQ(got.calls, c.want.calls) << c.name;
    EXPECT_EQ(got.error, c.want.error) << c.name;
    // The model is held to the table too. If the table and the library were wrong in the same way,
    // or the model had drifted from both, this line would tell them apart from a failure of the
    // library alone.
    EXPECT_EQ(model_context_contract(world, c.path).text, c.want.text) << c.name;
    EXPECT_EQ(compare_with_model(world, c.path), "") << c.name;
  }
}

// The home for "~" becomes "~" where a path is it or begins with it and a
// "/"; everything else is copied. Each case is also expanded back.
TEST_F(TildeContext, Contraction)
{
  // Makes a setup out of a home. The inner lambda keeps only the pointer, which works because the
  // cases pass string literals; a pointer into a temporary string would be gone before the setup
  // runs.
  const auto home_is = [](const char *home) {
    return [home](model_world &w) { w.home = home; };
  };
  // A match needs the home, without its trailing slashes, followed by "/" or the path's end. With
  // the home "/home/u", "/home/u/src/x" becomes "~" and "/src/x", whereas "/home/user2/x" begins
  // with the same seven bytes but goes on with "s", so it is copied. A home that is the root or
  // that is relative matches no path.
  const contraction_case cases[] = {
      {"the home", "/home/u", {"~", ""}, no_change},
      {"under the home", "/home/u/src/x", {"~/src/x", ""}, no_change},
      {"the home and a slash", "/home/u/", {"~/", ""}, no_change},
      {"doubled slashes stay", "/home/u//x", {"~//x", ""}, no_change},
      {"whole components only", "/home/user2/x", {"/home/user2/x", ""}, no_change},
      {"a longer name", "/home/u2", {"/home/u2", ""}, no_change},
      {"shorter than the home", "/home", {"/home", ""}, no_change},
      {"elsewhere", "/etc/home/u", {"/etc/home/u", ""}, no_change},
      {"relative", "home/u/x", {"home/u/x", ""}, no_change},
      {"empty", "", {"", ""}, no_change},
      {"NUL bytes are ordinary", "/home/u/a\0b"s, {"~/a\0b"s, ""}, no_change},
      {"a NUL inside the home's place", "/home\0u/x"s, {"/home\0u/x"s, ""}, no_change},
      {"a home with trailing slashes", "/home/u/x", {"~/x", ""}, home_is("/home/u//")},
      {"the path ends in the home's slash", "/home/u/", {"~/", ""}, home_is("/home/u/")},
      {"the root never contracts", "/x", {"/x", ""}, home_is("/")},
      {"slashes alone are the root", "//", {"//", ""}, home_is("///")},
      {"a relative home never contracts", "rel/x", {"rel/x", ""}, home_is("rel")},
      {"the context's home first", "/ctx/a", {"~/a", ""},
       [](model_world &w) { w.context_home = "/ctx"; }},
      {"the effective user's record", "/eff/a", {"~/a", "getpwuid_r() "},
       [](model_world &w) {
         // Contraction searches for the home in the same order as expansion does, so without HOME
         // it asks the database, and the lookup shows in the calls although the input holds no
         // "~".
         w.home.reset();
         w.effective_home = "/eff";
       }},
      {"HOME empty: the record", "/eff", {"~", "getpwuid_r() "},
       [](model_world &w) {
         w.home = "";
         w.effective_home = "/eff";
       }},
      {"no home anywhere", "/home/u", {"/home/u", "getpwuid_r() "}, no_home},
      {"no home, no database", "/home/u", {"/home/u", ""},
       [](model_world &w) {
         w.home.reset();
         w.flags = TILDE_NO_USER_DATABASE;
       }},
      {"the record fails", "/home/u", {"", "getpwuid_r() ", EIO},
       [](model_world &w) {
         w.home.reset();
         // Contraction can fail as well: when the home cannot be determined because the lookup
         // broke, the error is returned and the path is not passed off as one outside the home.
         w.lookup_error = EIO;
       }},
      {"other users' homes stay", "/home/me/x", {"/home/me/x", ""}, no_change},
      {"strict changes nothing", "/home/u/x /y", {"~/x /y", ""}, strict},
  };
  check_contractions(cases);
}

// Whenever contraction changes a path, expanding the result as a word gives
// the path back, and the result is never longer: random homes and named
// directories (trailing slashes, the root, relative, one a prefix of
// another) and paths made of pieces of them.
TEST_F(TildeContext, ContractionRoundTrip)
{
  // The homes that matter are those that nearly match or must not match: the same directory with
  // and without trailing slashes, the root in two spellings, a relative one, one with a blank, and
  // "/h" and "/home", which are beginnings of others.
  const std::string homes[] = {"/home/u", "/home/u/", "/home/u//", "/", "//", "/h", "/home",
                               "rel", "/a b", "/x\x01y"};
  const std::string pieces[] = {"/home/u", "/home", "/", "//", "u", "/home/u2", "x", " ", "~",
                                "/h", "rel", std::string(1, '\0')};
  // A fixed seed makes every run take the same 3000 rounds, so a failure can be repeated.
  unsigned seed = 12345;
  // A linear congruential generator in unsigned arithmetic, which wraps by definition. The high
  // bits are used because the lowest bit of such a sequence only alternates. The result is in 0 to
  // n - 1, so n must not be 0. With the seed 12345 the first call computes 54236, and 54236 % 10
  // picks homes[6], "/home".
  auto next = [&seed](unsigned n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  int changed = 0;
  for (int round = 0; round < 3000; ++round) {
    model_world world = standard_model_world();
    const std::string &home = homes[next(std::size(homes))];
    // The home comes from HOME in about half the rounds and from the context itself in the others,
    // as the two reach the contraction from different places.
    if (next(2) == 0)
      world.home = home;
    else
      world.context_home = home;
    // Named directories among the same dirs, some of whose names are
    // users' or begin others.
    const char *names[] = {"a", "ab", "me", "+", "-", "u", "x"};
    // Zero to three named directories a round, so that the home also gets rounds where it is the
    // only candidate.
    for (unsigned n = next(4); n > 0; --n) {
      std::string name = names[next(std::size(names))];
      // The setter refuses a table that gives a name twice, so a name drawn again is dropped
      // instead of being added.
      bool taken = false;
      for (const auto &named : world.named_dirs)
        taken |= named.first == name;
      if (!taken)
        world.named_dirs.push_back({name, homes[next(std::size(homes))]});
    }
    // Starting with the home itself, with its trailing slashes, makes matches frequent; pieces
    // drawn at random alone would seldom begin with it.
    std::string path = next(2) == 0 ? home : "";
    for (unsigned n = next(5); n > 0; --n)
      path += pieces[next(std::size(pieces))];
    model_result got = context_contraction(world, path);
    ASSERT_EQ(got.error, 0) << path;
    // A named directory whose "~NAME" is longer than the directory must lose to the plain copy:
    // "/ab/x" with "abc" for "/ab" would grow from five bytes to six.
    ASSERT_LE(got.text.size(), path.size()) << path;
    ASSERT_EQ(got.text, model_context_contract(world, path).text) << path;
    // Only a changed path is expanded back. An unchanged one may itself begin with "~", a piece
    // drawn above, and would then expand to something else.
    if (got.text != path) {
      ++changed;
      // Expanded as one word, since homes and pieces contain blanks: a contracted path with " ~"
      // inside it would otherwise have a second word expanded.
      model_result back = context_expansion(world, got.text, true);
      ASSERT_EQ(back.text, path) << "home '" << home << "', contracted '" << got.text << "'";
    }
  }
  // Guards the test itself: without it the loop could pass while contracting nothing. The bar is
  // well below half of 3000 because some homes, such as "/" and "rel", never contract even where
  // the path begins with them.
  EXPECT_GT(changed, 500);  // half the paths begin with their home
}

// Named directories: "~NAME" takes its directory before the user database
// and the user function, under the slash rule; contraction picks the
// shortest result among the home and the named directories.
TEST_F(TildeContext, NamedDirectories)
{
  // Builds a setup from a table. Both lambdas hold the table by value, so each case owns its copy
  // for as long as its std::function lives.
  const auto dirs = [](std::vector<std::pair<std::string, std::string>> table) {
    return [table](model_world &w) { w.named_dirs = table; };
  };
  // An empty calls column is the point of several rows: a named directory answers before the
  // database and the user function are asked at all. Names must match whole and by case, so
  // "~Proj", "~pro" and "~projx" pass by "proj" and go on to the database.
  const context_case expansions[] = {
      {"a named directory", "cd ~proj/src ~proj", {"cd /srv/proj/src /srv/proj", ""},
       dirs({{"proj", "/srv/proj"}})},
      {"before the user database", "~me/x", {"/named/x", ""}, dirs({{"me", "/named"}})},
      {"before the user function", "~nobody", {"/named", ""},
       [](model_world &w) {
         // Both a named directory and a willing user function know "nobody"; the result "/named"
         // with no calls shows that the search ended at the first.
         w.named_dirs = {{"nobody", "/named"}};
         answers_opt(w);
       }},
      {"+ and -", "~+ ~-/x ~+1", {"/cwd /old/x /stack1", ""},
       dirs({{"+", "/cwd"}, {"-", "/old"}, {"+1", "/stack1"}})},
      {"trailing slashes go", "~p/x ~p", {"/p/x /p", ""}, dirs({{"p", "/p//"}})},
      {"the root", "~r/x ~r", {"/x /", ""}, dirs({{"r", "//"}})},
      {"a relative dir", "~r/x", {"rel/x", ""}, dirs({{"r", "rel"}})},
      {"names compare exactly", "~Proj ~pro ~projx", {"~Proj ~pro ~projx",
                                                      "getpwnam_r(Proj) getpwnam_r(pro) "
                                                      "getpwnam_r(projx) "},
       dirs({{"proj", "/p"}})},
      {"one word", "~proj/a b", {"/p/a b", ""}, dirs({{"proj", "/p"}}), true},
      {"strict: a named directory expands", "~p", {"/p", ""},
       [](model_world &w) {
         // Strict mode concerns words that cannot be expanded; a name found in the context's own
         // table is not one of them.
         w.named_dirs = {{"p", "/p"}};
         w.flags = TILDE_STRICT;
       }},
  };
  check_expansions(expansions);

  // Candidates are compared by the length of the result. For "/home/u/src/x" the home gives
  // "~/src/x", seven bytes, and "s" gives "~s/x", four, so "s" wins. For "/p/q/x" both "b" and "a"
  // give four bytes and the earlier entry is taken. A result as long as the path is accepted
  // ("~ab/x" for "/ab/x"), a longer one is not.
  const contraction_case contractions[] = {
      {"a named directory", "/srv/proj/src", {"~proj/src", ""}, dirs({{"proj", "/srv/proj"}})},
      {"the shortest result wins", "/home/u/src/x", {"~s/x", ""}, dirs({{"s", "/home/u/src"}})},
      {"the home when it is shorter", "/home/u/x", {"~/x", ""}, dirs({{"h", "/home"}})},
      {"a tie goes to the named directory", "/home/u/x", {"~u/x", ""},
       [](model_world &w) {
         w.home = "/home/uu";
         w.named_dirs = {{"u", "/home/u"}};
       }},
      {"a tie with the home", "/ab/x", {"~a/x", ""},
       [](model_world &w) {
         w.home = "/a";
         w.named_dirs = {{"a", "/ab"}};
       }},
      {"then the earlier in the table", "/p/q/x", {"~b/x", ""},
       dirs({{"b", "/p/q"}, {"a", "/p/q"}, {"c", "/p"}})},
      {"a longer name loses", "/p/q/x", {"~b/x", ""}, dirs({{"long", "/p/q"}, {"b", "/p/q"}})},
      {"the dir exactly", "/srv/proj", {"~proj", ""}, dirs({{"proj", "/srv/proj/"}})},
      {"whole components only", "/srv/project", {"/srv/project", ""},
       dirs({{"p", "/srv/proj"}})},
      {"the root never", "/x", {"/x", ""}, dirs({{"r", "/"}, {"s", "///"}})},
      {"a relative dir never", "rel/x", {"rel/x", ""}, dirs({{"r", "rel"}})},
      {"never longer than the path", "/ab/x", {"/ab/x", ""}, dirs({{"abc", "/ab"}})},
      {"as long as the path", "/ab/x", {"~ab/x", ""}, dirs({{"ab", "/ab"}})},
      {"nested dirs", "/a/b/c/d", {"~c/d", ""},
       dirs({{"a", "/a"}, {"c", "/a/b/c"}, {"b", "/a/b"}})},
  };
  check_contractions(contractions);
}

// TILDE_SHELL_QUOTES: quoted and escaped text is not expanded; quotes stay
// as they are.
TEST_F(TildeContext, ShellQuotes)
{
  // Turns on quoting with the standard tables, while path_list also replaces the tables; two
  // setups, because the quoting rules must hold whichever bytes begin and end a word.
  const auto quotes = [](model_world &w) { w.flags = TILDE_SHELL_QUOTES; };
  const auto path_list = [](model_world &w) {
    w.flags = TILDE_SHELL_QUOTES;
    // In a prefix entry the final "~" stands for the word's own "~" and what comes before it must
    // precede the word, so ":~" makes a "~" after a colon a word. The matching suffix ":" ends
    // that word again, which lets "~/a:" and the next entry of the list be read apart.
    w.prefixes = std::vector<std::string>{" ~", "\t~", "=~", ":~"};
    w.suffixes = std::vector<std::string>{" ", "\n", ":"};
  };
  const context_case cases[] = {
      {"single quotes", "echo '~/x' ~/y", {"echo '~/x' /home/u/y", ""}, quotes},
      {"double quotes", "a \"~/x\"", {"a \"~/x\"", ""}, quotes},
      {"a backslash", "a \\~/x", {"a \\~/x", ""}, quotes},
      {"a quoted name", "a ~\"u\"/x", {"a ~\"u\"/x", ""}, quotes},
      {"an escaped slash", "a ~u\\/x", {"a ~u\\/x", ""}, quotes},
      {"an unterminated quote runs to the end", "a \"b ~/x", {"a \"b ~/x", ""}, quotes},
      {"quotes after the tilde-prefix", "a ~/\"my dir\"", {"a /home/u/\"my dir\"", ""}, quotes},
      {"after a closed quote", "\"a\" ~/x", {"\"a\" /home/u/x", ""}, quotes},
      {"a quoted blank is no suffix", "~me\\ x ~me", {"~me\\ x /home/me", "getpwnam_r(me) "},
       quotes},
      {"a quoted blank is no prefix", "a\\ ~/x", {"a\\ ~/x", ""}, quotes},
      {"inside double quotes a backslash keeps the quote", "\"a\\\" ~/x\" ~/y",
       {"\"a\\\" ~/x\" /home/u/y", ""}, quotes},
      {"prefixes of a path list", "P=~/a:'~/b':~/c", {"P=/home/u/a:'~/b':/home/u/c", ""},
       path_list},
      {"a quoted = is no prefix", "P\"=\"~/a", {"P\"=\"~/a", ""}, path_list},
      {"a word", "~\"me\"/x", {"~\"me\"/x", ""}, quotes, true},
      {"a word with quotes after its prefix", "~me/\"x y\"", {"/home/me/\"x y\"",
                                                               "getpwnam_r(me) "}, quotes, true},
      {"without the flag quotes are bytes", "a ~\"u\"/x ~me'",
       {"a ~\"u\"/x ~me'", "getpwnam_r(\"u\") getpwnam_r(me') "}, no_change},
  };
  check_expansions(cases);
}

// Under TILDE_REMEMBER_USERS each name is looked up once, whether the
// database knows it or not; an error is not kept, and the user function is
// asked each time. Setting the flags again forgets.
TEST_F(TildeContext, RememberedLookups)
{
  owned_context c = new_context();
  ASSERT_NE(c, nullptr);
  // Expands the text twice with the same context and returns both results and the calls of the two
  // together. Setting the users first also empties the log, so what earlier steps asked does not
  // count.
  auto expand_twice = [&c](const std::string &text) {
    fake_users({{"me", "/home/me"}});
    std::string first = context_expanded(c.get(), text);
    std::string second = context_expanded(c.get(), text);
    return first + " | " + second + " | " + fake_log();
  };
  // The yardstick without the flag: three words in two expansions make six lookups, "me" twice
  // within a single text. With the flag below the same work takes two.
  EXPECT_EQ(expand_twice("~me ~nobody/x ~me"),
            "/home/me ~nobody/x /home/me | /home/me ~nobody/x /home/me | "
            "getpwnam_r(me) getpwnam_r(nobody) getpwnam_r(me) getpwnam_r(me) "
            "getpwnam_r(nobody) getpwnam_r(me) ");
  ASSERT_EQ(tilde_context_set_flags(c.get(), TILDE_REMEMBER_USERS), 0);
  EXPECT_EQ(expand_twice("~me ~nobody/x ~me"),
            "/home/me ~nobody/x /home/me | /home/me ~nobody/x /home/me | "
            "getpwnam_r(me) getpwnam_r(nobody) ");
  // What was kept stays, whatever the database says now.
  fake_users({});
  // The database is empty by now, so "/home/me" can only come from what the context kept, and the
  // empty log confirms that nobody was asked.
  EXPECT_EQ(context_expanded(c.get(), "~me"), "/home/me");
  EXPECT_EQ(fake_log(), "");
  // Setting the flags again forgets.
  ASSERT_EQ(tilde_context_set_flags(c.get(), TILDE_REMEMBER_USERS), 0);
  // Setting the flags drops what was kept even when their value does not change, which gives a
  // caller a way to have the names read again.
  EXPECT_EQ(context_expanded(c.get(), "~me"), "~me");
  EXPECT_EQ(fake_log(), "getpwnam_r(me) ");

  // Errors are not kept.
  ASSERT_EQ(tilde_context_set_flags(c.get(), TILDE_REMEMBER_USERS), 0);
  fake_users({{"me", "/home/me"}});
  fake_lookup_error(EIO);
  // The failing lookup must leave nothing behind. If the error, or a "no such user", were kept,
  // the next expansion would not find "me" although the database works again.
  EXPECT_EQ(context_expanded(c.get(), "~me"), "error " + std::to_string(EIO));
  fake_lookup_error(0);
  EXPECT_EQ(context_expanded(c.get(), "~me ~me"), "/home/me /home/me");
  // Two calls in all: the one that failed and the one that succeeded. The second "~me" of the last
  // text was answered from memory.
  EXPECT_EQ(fake_log(), "getpwnam_r(me) getpwnam_r(me) ");

  // The user function is asked each time.
  int asked = 0;
  // Returns 0 without setting an answer, which means it does not know the name. It captures
  // nothing, so it converts to the plain function pointer the setter takes, and its counter
  // travels through the data pointer.
  auto count = [](void *data, const char *, std::size_t, char **) {
    ++*static_cast<int *>(data);
    return 0;
  };
  ASSERT_EQ(tilde_context_set_user_func(c.get(), count, &asked), 0);
  fake_users({});
  EXPECT_EQ(context_expanded(c.get(), "~x ~x"), "~x ~x");
  EXPECT_EQ(context_expanded(c.get(), "~x"), "~x");
  // Two words in the first text and one in the second give three questions to the user function,
  // while the database was asked for "x" once: its "no such user" is remembered, the user
  // function's is not.
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(fake_log(), "getpwnam_r(x) ");
}

// Past 1 MiB of names and homes the context keeps no more, and looks the
// others up each time.
TEST_F(TildeContext, RememberedLookupsAreBounded)
{
  owned_context c = new_context();
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(tilde_context_set_flags(c.get(), TILDE_REMEMBER_USERS), 0);
  // A home of 100001 bytes. Ten of them come to 1000010 bytes, under the 1048576 of 1 MiB; an
  // eleventh would make 1100011, so "u10" and "u11" find no room.
  std::string long_home = "/" + std::string(100000, 'h');
  std::vector<fake_user> users;
  std::string text;
  for (int i = 0; i < 12; ++i) {
    users.push_back({"u" + std::to_string(i), long_home});
    // The blank before each name also stands before the first, so every word of the text is found
    // by the same prefix " ~".
    text += " ~u" + std::to_string(i);
  }
  fake_users(users);
  context_expanded(c.get(), text);
  // Setting the same users again empties the log, so that it holds only the lookups of the second
  // expansion, those for names that were not kept.
  fake_users(users);
  context_expanded(c.get(), text);
  // Ten homes of 100 KB fit in 1 MiB; the last two are looked up again
  // (each lookup in several calls, as the record's buffer grows).
  std::string log = fake_log();
  // Each name is searched for with its parentheses, because "u1" alone would also be found in
  // "u10" and "u11".
  EXPECT_EQ(log.find("(u9)"), std::string::npos) << log;
  EXPECT_NE(log.find("getpwnam_r(u10) "), std::string::npos) << log;
  EXPECT_NE(log.find("getpwnam_r(u11) "), std::string::npos) << log;
}

// Completion: the named directories' and the user database's names that
// begin with a prefix, sorted, each once, at most `max`, in one block.
std::string completed(const tilde_context *context, std::string_view prefix, std::size_t max = 0)
{
  char **names = nullptr;
  // Starts at a value that no successful case here returns, so a call that forgot to set the count
  // would be noticed.
  std::size_t count = 7;
  int rc = tilde_context_complete(context, prefix.data(), prefix.size(), max, &names, &count);
  if (rc != 0)
    return "error " + std::to_string(rc);
  std::string out;
  for (std::size_t i = 0; i < count; ++i)
    out += std::string(names[i]) + " ";
  // The array ends with a NULL after its last name, also when it has none, so a caller may walk it
  // without using the count.
  if (names[count] != nullptr)
    out += "<no NULL after the names>";
  // One call frees the array and the names together, as they share a block; freeing a name on its
  // own would be an error.
  std::free(names);
  return out;
}

TEST_F(TildeContext, Completion)
{
  // Completion merges two sources, the named directories and the enumerated users. The steps below
  // check the merge, the order, the limit and the removal of names found in both.
  owned_context c = new_context();
  ASSERT_NE(c, nullptr);
  const tilde_named_dir dirs[] = {{"alpha", "/a"}, {"bob", "/b"}, {"al", "/al"}};
  ASSERT_EQ(tilde_context_set_named_dirs(c.get(), dirs, 3), 0);
  fake_users({{"alice", "/home/alice"}, {"albert", "/home/albert"}, {"bob", "/home/bob"},
              {"Al", "/home/Al"}});
  // The order is that of the bytes, whichever source a name came from, and a prefix is matched by
  // case: "Al" is a user but does not begin with "al". With the empty prefix below it comes first,
  // since "A" sorts before "a".
  EXPECT_EQ(completed(c.get(), "al"), "al albert alice alpha ");
  // The database is enumerated once and closed again. The single-name lookups are not used for
  // completion, so none may appear here.
  EXPECT_EQ(fake_log(), "setpwent() endpwent() ");
  // The limit is applied after sorting. "albert" is returned although "alice" stands before it in
  // the database and "alpha" was the first name in the table. A limit of 0, the helper's default,
  // means no limit.
  EXPECT_EQ(completed(c.get(), "al", 2), "al albert ");
  EXPECT_EQ(completed(c.get(), "b"), "bob ");  // a name of both, once
  EXPECT_EQ(completed(c.get(), ""), "Al al albert alice alpha bob ");
  EXPECT_EQ(completed(c.get(), "zz"), "");
  EXPECT_EQ(completed(c.get(), "al\0"s), "");  // no name holds a NUL
  EXPECT_EQ(completed(c.get(), "alphabet"), "");

  // Past the few names that a sort orders by insertion: forty, each both a
  // named directory and a user, in no order, and many of one name.
  std::vector<std::string> many;
  // 17 and 40 have no common factor, so i * 17 % 40 takes each value from 0 to 39 once: 0, 17, 34,
  // 11, 28, 5 and so on.
  for (int i = 0; i < 40; ++i)
    many.push_back("n" + std::to_string(i * 17 % 40));
  std::vector<tilde_named_dir> many_dirs;
  std::vector<fake_user> many_users;
  for (const std::string &name : many) {
    many_dirs.push_back({name.c_str(), "/x"});
    many_users.push_back({name, "/home/" + name});
    // Adds the same user forty times, so that repeats from within one source are put to the test
    // as well as names shared by both.
    many_users.push_back({"same", "/home/same"});
  }
  // Sorted as strings, which is the order completion promises: "n10" comes before "n2".
  std::sort(many.begin(), many.end());
  std::string all_once;
  for (const std::string &name : many)
    all_once += name + " ";
  owned_context d = new_context();
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(tilde_context_set_named_dirs(d.get(), many_dirs.data(), many_dirs.size()), 0);
  fake_users(many_users);
  EXPECT_EQ(completed(d.get(), "n"), all_once);
  EXPECT_EQ(completed(d.get(), ""), all_once + "same ");

  // Without the database, the named directories alone.
  ASSERT_EQ(tilde_context_set_flags(c.get(), TILDE_NO_USER_DATABASE), 0);
  fake_users({{"alice", "/home/alice"}});
  // The users set just above include "alice", which must be missing here; the empty log shows that
  // the database was not opened and then ignored, but never enumerated.
  EXPECT_EQ(completed(c.get(), "al"), "al alpha ");
  EXPECT_EQ(fake_log(), "");

  // A failed enumeration is an error; the arguments it refuses.
  ASSERT_EQ(tilde_context_set_flags(c.get(), 0), 0);
  fake_lookup_error(EIO);
  EXPECT_EQ(completed(c.get(), "al"), "error " + std::to_string(EIO));
  fake_lookup_error(0);
  char **names = nullptr;
  std::size_t count = 0;
  EXPECT_EQ(tilde_context_complete(nullptr, "a", 1, 0, &names, &count), EINVAL);
  EXPECT_EQ(tilde_context_complete(c.get(), nullptr, 1, 0, &names, &count), EINVAL);
  EXPECT_EQ(tilde_context_complete(c.get(), "a", 1, 0, nullptr, &count), EINVAL);
  EXPECT_EQ(tilde_context_complete(c.get(), "a", 1, 0, &names, nullptr), EINVAL);
  EXPECT_EQ(names, nullptr);
  // A NULL prefix is refused with a length, as above, but accepted with length 0, where it means
  // the empty prefix.
  ASSERT_EQ(tilde_context_complete(c.get(), nullptr, 0, 0, &names, &count), 0);
  std::free(names);
}

// The word at a cursor: "~NAME" when the cursor is past its "~" and no
// further than its NAME, with the names that complete the NAME bytes
// before the cursor.
std::string completed_at(const tilde_context *context, std::string_view text, std::size_t cursor)
{
  char **names = nullptr;
  // Sentinels for the outputs: each must be overwritten on success, also where no word is at the
  // cursor.
  std::size_t start = 99, len = 99, count = 99;
  int rc = tilde_context_complete_at(context, text.data(), text.size(), cursor, 0, &start, &len,
                                     &names, &count);
  if (rc != 0)
    return "error " + std::to_string(rc);
  // A length of 0 says that there is no word to complete. The start is then the cursor, the count
  // 0 and the names NULL, so there is nothing to free on this way out.
  if (len == 0)
    return names == nullptr && count == 0 && start == cursor ? "none" : "<a word of no length>";
  // Written as start+len: "3+3: albert alice" stands for a word that begins at byte 3, is three
  // bytes long with its "~", and has two candidates.
  std::string out = std::to_string(start) + "+" + std::to_string(len) + ":";
  for (std::size_t i = 0; i < count; ++i)
    out += " " + std::string(names[i]);
  std::free(names);
  return out;
}

// Another machine's users, from passwd lines: what a table holds, what it
// refuses (and then changes nothing), and where it stands among the
// lookups.
TEST_F(TildeContext, UserTable)
{
  // A row's want holds for accepted tables only. A refused table must leave the earlier one in
  // force, which the loop checks with "/before", so the text of such rows asks for "ann".
  const struct {
    const char *name;
    std::string passwd;
    int rc;
    std::size_t bad_line;  // when refused
    std::string text, want;  // expanded with the table (or the one before)
  } cases[] = {
      {"seven fields", "ann:x:1:1:Ann A:/home/ann:/bin/sh\n", 0, 0, "~ann/x ~bob",
       "/home/ann/x ~bob"},
      {"CRLF, and no last newline", "ann:x:1:1::/h/ann:/bin/sh\r\nbob:x:2:2::/h/bob:/bin/sh", 0, 0,
       "~ann ~bob/y", "/h/ann /h/bob/y"},
      {"blank lines and NIS entries", "\n \t\n+\n+@staff::::::\n-bob::::::\nbob:x:2:2::/b:/bin/sh\n",
       0, 0, "~bob ~+", "/b ~+"},
      {"the first line of a name stands", "ann:x:1:1::/first:/bin/sh\nann:x:1:1::/second:/bin/sh\n",
       0, 0, "~ann", "/first"},
      {"an empty home, a root, trailing slashes", "e:x:1:1:::/bin/sh\nr:x:0:0::/:/bin/sh\nt:x:2:2::/t//:/bin/sh\n",
       0, 0, "~e/x ~r ~r/x ~t ~t/x", "/x / /x /t /t/x"},
      {"names compare byte for byte", "Ann:x:1:1::/A:/bin/sh\n", 0, 0, "~ann ~Ann", "~ann /A"},
      {"six fields", "ann:x:1:1::/home/ann\n", EINVAL, 1, "~ann", "~ann"},
      {"eight fields, on line 2", "ann:x:1:1::/a:/bin/sh\nbob:x:2:2::/b:/bin/sh:x\n", EINVAL, 2,
       "~ann", "~ann"},
      {"a blank line is counted", "\r\n:x:1:1::/h:/bin/sh\n", EINVAL, 2, "~ann", "~ann"},
      {"a NUL in a name", "a\0n:x:1:1::/h:/bin/sh\n"s, EINVAL, 1, "~ann", "~ann"},
  };
  for (const auto &c : cases) {
    owned_context ctx = new_context();
    ASSERT_NE(ctx, nullptr);
    // Every case starts with a table already in place, given with its exact length of 26 bytes and
    // no newline at its end, so that a refusal has something to preserve.
    ASSERT_EQ(tilde_context_set_user_table(ctx.get(), "ann:x:1:1::/before:/bin/sh", 26, nullptr), 0);
    std::size_t bad_line = 99;
    EXPECT_EQ(tilde_context_set_user_table(ctx.get(), c.passwd.data(), c.passwd.size(), &bad_line),
              c.rc)
        << c.name;
    // The line number is written only on a refusal; on success the 99 must still be there. Lines
    // count from 1, and blank lines count too.
    EXPECT_EQ(bad_line, c.rc != 0 ? c.bad_line : 99) << c.name;
    char *result = nullptr;
    ASSERT_EQ(tilde_context_expand(ctx.get(), c.text.data(), c.text.size(), &result, nullptr), 0);
    // A refused table leaves the one before it.
    EXPECT_EQ(result, c.rc != 0 ? std::string("/before") : c.want) << c.name;
    std::free(result);
  }

  owned_context ctx = new_context();
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(tilde_context_set_user_table(nullptr, "", 0, nullptr), EINVAL);
  EXPECT_EQ(tilde_context_set_user_table(ctx.get(), nullptr, 1, nullptr), EINVAL);
  // The position of the bad line is optional: a refusal must work the same when the caller passes
  // NULL for it.
  EXPECT_EQ(tilde_context_set_user_table(ctx.get(), ":\n", 2, nullptr), EINVAL);  // no bad_line
  const std::string alice = "alice:x:1:1::/t/alice:/bin/sh\nal:x:2:2::/t/al:/bin/sh\n";
  ASSERT_EQ(tilde_context_set_user_table(ctx.get(), alice.data(), alice.size(), nullptr), 0);
  fake_users({{"albert", "/home/albert"}, {"alice", "/home/alice"}});
  // "al" comes only from the table, "albert" only from the database and "alice" from both, yet it
  // is listed once.
  EXPECT_EQ(completed(ctx.get(), "al"), "al albert alice ");
  // NULL with length 0 takes the table away, unlike NULL with a length, which is refused above.
  // "al" is gone from the completion that follows.
  ASSERT_EQ(tilde_context_set_user_table(ctx.get(), nullptr, 0, nullptr), 0);
  EXPECT_EQ(completed(ctx.get(), "al"), "albert alice ");

  const auto table = [](std::vector<std::pair<std::string, std::string>> users) {
    return [users](model_world &w) { w.table_users = users; };
  };
  // Together these rows fix the order of the search for a name: named directories, then the table,
  // then the database, then the user function. Where the table answers, the calls are empty
  // because nothing after it is asked.
  const context_case lookups[] = {
      {"before the user database", "~me/x", {"/table/x", ""}, table({{"me", "/table"}})},
      {"after a named directory", "~me", {"/named", ""},
       [](model_world &w) {
         // The same name in both places with different homes, so the result tells which of them
         // was used.
         w.named_dirs = {{"me", "/named"}};
         w.table_users = {{"me", "/table"}};
       }},
      {"before the user function", "~nobody", {"/t", ""},
       [](model_world &w) {
         w.table_users = {{"nobody", "/t"}};
         answers_opt(w);
       }},
      {"without the user database too", "~t/x", {"/t/x", ""},
       [](model_world &w) {
         // The flag switches off the system's database only; a table that the caller supplied
         // still answers.
         w.table_users = {{"t", "/t"}};
         w.flags = TILDE_NO_USER_DATABASE;
       }},
      {"strict: a name found nowhere", "~zz", {"", "getpwnam_r(zz) ", ENOENT},
       [](model_world &w) {
         // The table holds only "t", so "zz" passes through it to the database before strict mode
         // fails the call.
         w.table_users = {{"t", "/t"}};
         w.flags = TILDE_STRICT;
       }},
  };
  check_expansions(lookups);
}

TEST_F(TildeContext, CompletionAtTheCursor)
{
  owned_context c = new_context();
  ASSERT_NE(c, nullptr);
  const tilde_named_dir dirs[] = {{"alpha", "/a"}};
  ASSERT_EQ(tilde_context_set_named_dirs(c.get(), dirs, 1), 0);
  fake_users({{"alice", "/home/alice"}, {"albert", "/home/albert"}, {"bob", "/home/bob"}});
  struct row {
    std::string text;
    std::size_t cursor;
    std::string want;
  };
  // The cursor is a count of the bytes before it. In "ls ~al" the "~" is byte 3, so cursor 4
  // completes the empty name and lists "bob" too, and cursor 5 completes "a". The word reported
  // stays 3+3 in both cases, the whole "~al", so that a caller replaces the letters after the
  // cursor as well.
  const row rows[] = {
      {"ls ~al", 6, "3+3: albert alice alpha"},
      {"ls ~al", 5, "3+3: albert alice alpha"},  // the NAME's bytes before the cursor
      {"ls ~al", 4, "3+3: albert alice alpha bob"},
      {"ls ~al", 3, "none"},  // before the "~"
      {"ls ~al/x", 6, "3+3: albert alice alpha"},
      {"ls ~al/x", 7, "none"},  // past the "/"
      {"a~al", 4, "none"},      // no word starts there
      {"~b ~al x", 2, "0+2: bob"},
      {"~b ~al x", 8, "none"},
      {"~", 1, "0+1: albert alice alpha bob"},
      {"", 0, "none"},
      {"echo \"a ~al", 11, "8+3: albert alice alpha"},  // quotes count only under the flag
  };
  for (const row &r : rows)
    EXPECT_EQ(completed_at(c.get(), r.text, r.cursor), r.want) << r.text << " at " << r.cursor;

  // Every cursor of a short line, against where its words are.
  const std::string line = "cp ~al/x ~b";
  // Goes up to and including the text's size, since a cursor may stand after the last byte. The
  // words of this line are at bytes 3 to 5 and 9 to 10, so cursors 4 to 6 and 10 to 11 have
  // candidates.
  for (std::size_t cursor = 0; cursor <= line.size(); ++cursor) {
    std::string want = "none";
    if (cursor >= 4 && cursor <= 6)
      want = "3+3: " + std::string(cursor == 4 ? "albert alice alpha bob" : "albert alice alpha");
    else if (cursor >= 10)
      want = "9+2: " + std::string(cursor == 10 ? "albert alice alpha bob" : "bob");
    EXPECT_EQ(completed_at(c.get(), line, cursor), want) << "at " << cursor;
  }

  // Under shell quotes a quoted word is none; custom tables find words as
  // expansion does.
  ASSERT_EQ(tilde_context_set_flags(c.get(), TILDE_SHELL_QUOTES), 0);
  EXPECT_EQ(completed_at(c.get(), "echo \"a ~al", 11), "none");
  // The quoted "~al" is skipped and the search goes on to the unquoted one at byte 11, so a closed
  // quote does not hide the words after it.
  EXPECT_EQ(completed_at(c.get(), "echo '~al' ~al", 14), "11+3: albert alice alpha");
  ASSERT_EQ(tilde_context_set_flags(c.get(), 0), 0);
  ASSERT_EQ(tilde_context_set_prefixes(c.get(), tilde_path_list_prefixes), 0);
  ASSERT_EQ(tilde_context_set_suffixes(c.get(), tilde_path_list_suffixes), 0);
  // Under the path-list tables "=" and ":" begin words and ":" ends them, so the cursor at the end
  // of "PATH=~/x:~b" finds the word at byte 9. With the standard tables that text has no word
  // there.
  EXPECT_EQ(completed_at(c.get(), "PATH=~/x:~b", 11), "9+2: bob");
  EXPECT_EQ(completed_at(c.get(), "PATH=~al:~b", 8), "5+3: albert alice alpha");

  // Its errors, with nothing set.
  char **names = nullptr;
  std::size_t start = 7, len = 7, count = 7;
  // Cursor 3 is past a text of two bytes and is refused; a cursor equal to the length is valid, as
  // the other calls with 2 show.
  EXPECT_EQ(tilde_context_complete_at(c.get(), "~a", 2, 3, 0, &start, &len, &names, &count), EINVAL);
  EXPECT_EQ(tilde_context_complete_at(nullptr, "~a", 2, 2, 0, &start, &len, &names, &count), EINVAL);
  EXPECT_EQ(tilde_context_complete_at(c.get(), nullptr, 2, 2, 0, &start, &len, &names, &count),
            EINVAL);
  EXPECT_EQ(tilde_context_complete_at(c.get(), "~a", 2, 2, 0, nullptr, &len, &names, &count), EINVAL);
  EXPECT_EQ(tilde_context_complete_at(c.get(), "~a", 2, 2, 0, &start, nullptr, &names, &count),
            EINVAL);
  EXPECT_EQ(tilde_context_complete_at(c.get(), "~a", 2, 2, 0, &start, &len, nullptr, &count), EINVAL);
  EXPECT_EQ(tilde_context_complete_at(c.get(), "~a", 2, 2, 0, &start, &len, &names, nullptr), EINVAL);
  fake_lookup_error(EIO);
  EXPECT_EQ(tilde_context_complete_at(c.get(), "~a", 2, 2, 0, &start, &len, &names, &count), EIO);
  fake_lookup_error(0);
  // The outputs are written together at the end of a successful call or not at all, so after eight
  // failures they still hold their first values.
  EXPECT_EQ(start, 7u);
  EXPECT_EQ(len, 7u);
  EXPECT_EQ(count, 7u);
  EXPECT_EQ(names, nullptr);
  EXPECT_EQ(completed_at(c.get(), std::string_view(nullptr, 0), 0), "none");
}

// Where each word that changed went: its place in the text and in the
// result, for a cursor and highlighting.
TEST_F(TildeContext, Spans)
{
  owned_context c = new_context();
  ASSERT_NE(c, nullptr);
  // Writes each span as text_start+text_len>result_start+result_len after the expanded text, so
  // one string compares the result, the number of spans and their order.
  auto spans_of = [&c](std::string_view text) {
    char *result = nullptr;
    tilde_span *spans = nullptr;
    std::size_t len = 0, count = 9;
    int rc = tilde_context_expand_spans(c.get(), text.data(), text.size(), &result, &len, &spans,
                                        &count);
    if (rc != 0)
      return "error " + std::to_string(rc);
    std::string out = std::string(result, len) + " |";
    for (std::size_t i = 0; i < count; ++i)
      out += " " + std::to_string(spans[i].text_start) + "+" + std::to_string(spans[i].text_len) +
             ">" + std::to_string(spans[i].result_start) + "+" +
             std::to_string(spans[i].result_len);
    std::free(result);
    std::free(spans);
    return out;
  };
  // A span covers the tilde-prefix without the rest of the word. In the result "/home/u" is at 3
  // with 7 bytes, "/src " adds 5, and so "/home/me" begins at 15. A word left unexpanded, as in
  // the next line, has no span.
  EXPECT_EQ(spans_of("cd ~/src ~me x"), "cd /home/u/src /home/me x | 3+1>3+7 9+3>15+8");
  EXPECT_EQ(spans_of("~nobody ~"), "~nobody /home/u | 8+1>8+7");  // unchanged: no span
  EXPECT_EQ(spans_of("no words"), "no words |");
  EXPECT_EQ(spans_of(""), " |");
  // The first spans are kept apart from those past them, until the end.
  for (int n : {7, 8, 9, 16, 17, 40}) {
    std::string text, expected = " |";
    for (int i = 0; i < n; ++i) {
      text += i == 0 ? "~" : " ~";
      // Word i begins at 2 * i in the text, a "~" and a blank each, and at 8 * i in the result,
      // where "/home/u" and a blank take eight bytes.
      expected += " " + std::to_string(2 * i) + "+1>" + std::to_string(8 * i) + "+7";
    }
    std::string result;
    for (int i = 0; i < n; ++i)
      result += i == 0 ? "/home/u" : " /home/u";
    EXPECT_EQ(spans_of(text), result + expected) << n << " words";
  }
  char *result = nullptr;
  tilde_span *spans = nullptr;
  std::size_t count = 0;
  EXPECT_EQ(tilde_context_expand_spans(c.get(), "~", 1, &result, nullptr, nullptr, &count), EINVAL);
  EXPECT_EQ(tilde_context_expand_spans(c.get(), "~", 1, &result, nullptr, &spans, nullptr), EINVAL);
  EXPECT_EQ(tilde_context_expand_spans(nullptr, "~", 1, &result, nullptr, &spans, &count), EINVAL);
  EXPECT_EQ(result, nullptr);
}

// A position of a text moved to its place in the expansion: before a
// word's "~" it keeps its distance from the text after it, at the "~" it
// goes to the start of the replacement, inside the word to its end.
TEST_F(TildeContext, SpanOffsets)
{
  fake_users({{"alice", "/home/alice"}});
  owned_context c = new_context();
  ASSERT_NE(c, nullptr);
  struct row {
    std::string text;
    std::vector<std::pair<std::size_t, std::size_t>> moves;  // offset, where it goes
  };
  // In the first row the "~" at 3 grows by six bytes, so offset 4, just after it, goes to 10, and
  // later offsets move by the same six: 16 to 22. Offset 17 is past the last "~", which grows too,
  // so it goes to 29. In the second row offsets 4 and 5 lie inside "~alice" and go to the end of
  // "/home/alice", 14.
  const row rows[] = {
      {"cd ~/src ~zz9 x ~", {{0, 0}, {3, 3}, {4, 10}, {8, 14}, {9, 15}, {11, 17}, {16, 22},
                             {17, 29}}},
      {"ls ~alice/x", {{0, 0}, {3, 3}, {4, 14}, {5, 14}, {9, 14}, {10, 15}, {11, 16}}},
      {"no words", {{0, 0}, {3, 3}, {8, 8}}},
      {"~", {{0, 0}, {1, 7}}},
  };
  for (const row &r : rows) {
    char *result = nullptr;
    tilde_span *spans = nullptr;
    std::size_t len = 0, count = 0;
    ASSERT_EQ(tilde_context_expand_spans(c.get(), r.text.data(), r.text.size(), &result, &len,
                                         &spans, &count),
              0);
    std::string expanded(result, len);
    for (const auto &[offset, where] : r.moves) {
      // Besides the listed pairs, the property below is checked for the same offset: text between
      // two changed words is copied, so it must read the same from the moved position.
      std::size_t got = tilde_span_offset(spans, count, offset);
      EXPECT_EQ(got, where) << "'" << r.text << "' at " << offset;
      // Outside the words that changed, the text from the cursor to the
      // next such word is the same on both sides.
      bool in_word = false;
      std::size_t next = r.text.size();
      // Walking the spans from last to first leaves in next the start of the nearest one at or
      // after the offset; with none there it stays the end of the text.
      for (std::size_t i = count; i-- > 0;) {
        // Both comparisons are strict: an offset at a word's "~" or just after its prefix is
        // outside it, because such positions have an exact place in the result.
        in_word = in_word || (offset > spans[i].text_start &&
                              offset < spans[i].text_start + spans[i].text_len);
        if (spans[i].text_start >= offset)
          next = spans[i].text_start;
      }
      if (!in_word) {
        // At a word's "~" next equals the offset and two empty strings are compared; elsewhere it
        // is the run of copied bytes up to the next change.
        EXPECT_EQ(expanded.substr(got, next - offset), r.text.substr(offset, next - offset))
            << "'" << r.text << "' at " << offset;
      }
    }
    std::free(result);
    std::free(spans);
  }
  EXPECT_EQ(tilde_span_offset(nullptr, 0, 42), 42u);
}

// A failure on a word: which word, and why; nothing said where none
// failed or the failure belongs to no word.
int fails_with_eio(void *, const char *name, std::size_t, char **)
{
  // A return of 0 without an answer means the name is not known, so only "zz9" fails. Comparing
  // with strcmp relies on the name being NUL-terminated as well as given with its length.
  return std::strcmp(name, "zz9") == 0 ? EIO : 0;
}

int fails_with_einval(void *, const char *, std::size_t, char **)
{
  // Fails for every name, with a code that the library itself returns for bad arguments.
  return EINVAL;
}

// What the report of `text` says, or of `text` as one word.
std::string report_of(const tilde_context *context, std::string_view text, bool as_word)
{
  char *result = nullptr;
  // 77 is no reason the library gives. If it is still there after the call, no failure was noted,
  // and the braces are left out of the string.
  tilde_failure failure = {77, 77, 77};
  int rc = as_word ? tilde_context_expand_word_report(context, text.data(), text.size(), &result,
                                                      nullptr, &failure)
                   : tilde_context_expand_report(context, text.data(), text.size(), &result,
                                                 nullptr, nullptr, nullptr, &failure);
  // A failed call leaves the result NULL, so it is read only on success, while freeing NULL below
  // does nothing.
  std::string out = rc == 0 ? std::string(result) : "error " + std::to_string(rc);
  std::free(result);
  if (failure.reason != 77)
    out += " {" + std::to_string(failure.start) + "," + std::to_string(failure.len) + "," +
           std::to_string(failure.reason) + "}";
  return out;
}

std::string reported(const tilde_context *context, std::string_view text)
{
  return report_of(context, text, false);
}

std::string word_reported(const tilde_context *context, std::string_view word)
{
  return report_of(context, word, true);
}

TEST_F(TildeContext, FailureReports)
{
  const std::string enoent = "error " + std::to_string(ENOENT), eio = "error " + std::to_string(EIO);
  owned_context c = new_context();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(reported(c.get(), "a ~zz9/x b"), "a ~zz9/x b");  // not strict: no failure
  ASSERT_EQ(tilde_context_set_flags(c.get(), TILDE_STRICT), 0);
  // The report names the tilde-prefix alone: "~zz9" begins at byte 2 and is four bytes long,
  // without its "/x". The third number is the reason: 1 for an unknown user, 2 for no home, 3 for
  // a failed lookup, 4 for the user function.
  EXPECT_EQ(reported(c.get(), "a ~zz9/x b"), enoent + " {2,4,1}");
  // "a=~zz9" is no word with the standard tables, so strict mode has nothing against it; the first
  // word that fails is "~nobody" at byte 13.
  EXPECT_EQ(reported(c.get(), "~me ~ a=~zz9 ~nobody/x"), enoent + " {13,7,1}");
  EXPECT_EQ(reported(c.get(), "~me/x ~"), "/home/me/x /home/u");  // success says nothing
  ASSERT_EQ(tilde_context_set_flags(c.get(), TILDE_STRICT | TILDE_SHELL_QUOTES), 0);
  EXPECT_EQ(reported(c.get(), "echo '~x' ~zz9"), enoent + " {10,4,1}");
  // Long texts take another walk.
  const std::string quoted_then_long = "' ~zz9' " + std::string(70, 'x');
  // The "~zz9" is quoted and must not fail under strict mode in a long text either. The padding
  // brings it to 78 bytes.
  EXPECT_EQ(reported(c.get(), quoted_then_long), quoted_then_long);
  {
    // The guard puts HOME back at the end of this block, before the checks that follow it need a
    // home again.
    scoped_home no_home(std::nullopt);
    fake_effective_user(std::nullopt);
    EXPECT_EQ(reported(c.get(), "x ~"), enoent + " {2,1,2}");
  }
  ASSERT_EQ(tilde_context_set_flags(c.get(), 0), 0);
  fake_lookup_error(EIO);
  EXPECT_EQ(reported(c.get(), "a ~me/x"), eio + " {2,3,3}");
  {
    // "~" whose lookup fails is the database's failure, not a missing home.
    scoped_home no_home(std::nullopt);
    // An ERANGE from the lookup comes back as ERANGE with reason 3. It must not be mistaken for a
    // missing record, which would be reason 2 with ENOENT as in the block above. The second check
    // repeats it in a text of 103 bytes.
    fake_lookup_error(ERANGE);
    EXPECT_EQ(reported(c.get(), "x ~"), "error " + std::to_string(ERANGE) + " {2,1,3}");
    EXPECT_EQ(reported(c.get(), "x ~" + std::string(100, ' ')),
              "error " + std::to_string(ERANGE) + " {2,1,3}");
  }
  fake_lookup_error(0);
  ASSERT_EQ(tilde_context_set_user_func(c.get(), fails_with_eio, nullptr), 0);
  EXPECT_EQ(reported(c.get(), "a ~zz9/x b"), eio + " {2,4,4}");
  EXPECT_EQ(reported(c.get(), "a ~other/x"), "a ~other/x");

  // User functions' errors that belong to no word.
  ASSERT_EQ(tilde_context_set_user_func(c.get(), fails_with_einval, nullptr), 0);
  // EINVAL from a user function is passed on, but no word is noted for it, so the string has no
  // braces.
  EXPECT_EQ(reported(c.get(), "a ~zz9/x b"), "error " + std::to_string(EINVAL));
  EXPECT_EQ(word_reported(c.get(), "~zz9/x"), "error " + std::to_string(EINVAL));
  ASSERT_EQ(tilde_context_set_user_func(c.get(), fails_with_eio, nullptr), 0);

  // Spans beside the report, or neither of the two.
  char *result = nullptr;
  tilde_span *spans = nullptr;
  std::size_t count = 0, len = 0;
  tilde_failure failure = {77, 77, 77};
  // Spans and the report may be asked for in one call. On success the spans are filled and the
  // failure keeps its 77.
  ASSERT_EQ(tilde_context_expand_report(c.get(), "~ ~me", 5, &result, &len, &spans, &count,
                                        &failure),
            0);
  EXPECT_EQ(std::string(result, len), "/home/u /home/me");
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(spans[1].text_start, 2u);
  EXPECT_EQ(failure.reason, 77);
  std::free(result);
  std::free(spans);
  result = nullptr;
  spans = nullptr;
  // On failure neither the result nor the spans are handed out, so a caller has nothing to free.
  EXPECT_EQ(tilde_context_expand_report(c.get(), "~zz9", 4, &result, nullptr, &spans, &count,
                                        &failure),
            EIO);
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(spans, nullptr);
  EXPECT_EQ(failure.reason, TILDE_FAILED_USER_FUNC);
  // A failing word with nowhere to note it, in a short text and a long one.
  const std::string long_failing = "~zz9" + std::string(100, ' ');
  for (const std::string &text : {std::string("a ~zz9"), long_failing})
    EXPECT_EQ(tilde_context_expand_report(c.get(), text.data(), text.size(), &result, nullptr,
                                          nullptr, nullptr, nullptr),
              EIO);
  EXPECT_EQ(result, nullptr);
  // Spans and their count belong together: this call and the next give only one of the two and are
  // refused, while leaving out both is fine.
  EXPECT_EQ(tilde_context_expand_report(c.get(), "~", 1, &result, nullptr, &spans, nullptr,
                                        nullptr),
            EINVAL);
  EXPECT_EQ(tilde_context_expand_report(c.get(), "~", 1, &result, nullptr, nullptr, &count,
                                        nullptr),
            EINVAL);
  EXPECT_EQ(tilde_context_expand_report(nullptr, "~", 1, &result, nullptr, nullptr, nullptr,
                                        &failure),
            EINVAL);
  EXPECT_EQ(result, nullptr);
}

// One word's failure is its tilde-prefix, and the same reasons as a
// text's word.
TEST_F(TildeContext, FailureReportsOfOneWord)
{
  const std::string enoent = "error " + std::to_string(ENOENT), eio = "error " + std::to_string(EIO);
  owned_context c = new_context();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(word_reported(c.get(), "~zz9/x"), "~zz9/x");
  ASSERT_EQ(tilde_context_set_flags(c.get(), TILDE_STRICT), 0);
  // As one word the text includes " y", but the failure is still just the prefix "~zz9". Its start
  // is 0, because only a word that begins with "~" can fail.
  EXPECT_EQ(word_reported(c.get(), "~zz9/x y"), enoent + " {0,4,1}");
  EXPECT_EQ(word_reported(c.get(), "~zz9"), enoent + " {0,4,1}");
  EXPECT_EQ(word_reported(c.get(), "~me/x"), "/home/me/x");
  // A word that does not begin with "~" is plain text even in strict mode.
  EXPECT_EQ(word_reported(c.get(), "a~zz9"), "a~zz9");
  {
    scoped_home no_home(std::nullopt);
    fake_effective_user(std::nullopt);
    EXPECT_EQ(word_reported(c.get(), "~/x"), enoent + " {0,1,2}");
  }
  ASSERT_EQ(tilde_context_set_flags(c.get(), 0), 0);
  fake_lookup_error(EIO);
  EXPECT_EQ(word_reported(c.get(), "~me/x"), eio + " {0,3,3}");
  {
    scoped_home no_home(std::nullopt);
    EXPECT_EQ(word_reported(c.get(), "~/x"), eio + " {0,1,3}");  // the effective user's lookup
  }
  fake_lookup_error(0);
  ASSERT_EQ(tilde_context_set_user_func(c.get(), fails_with_eio, nullptr), 0);
  // With the database off the name goes straight to the user function, and the reason is 4 as it
  // was in a longer text.
  ASSERT_EQ(tilde_context_set_flags(c.get(), TILDE_NO_USER_DATABASE), 0);
  EXPECT_EQ(word_reported(c.get(), "~zz9/x"), eio + " {0,4,4}");
  char *result = nullptr;
  EXPECT_EQ(tilde_context_expand_word_report(c.get(), "~zz9", 4, &result, nullptr, nullptr), EIO);
  EXPECT_EQ(tilde_context_expand_word_report(nullptr, "~", 1, &result, nullptr, nullptr), EINVAL);
  EXPECT_EQ(result, nullptr);
}

// The messages of failures, as every caller shows them, and the names of
// the home's sources both ways.
TEST(FailureMessages, Reasons)
{
  const std::pair<int, const char *> reasons[] = {
      {0, nullptr},
      {TILDE_FAILED_UNKNOWN_USER, "no such user"},
      {TILDE_FAILED_NO_HOME, "no home directory"},
      {TILDE_FAILED_LOOKUP, "the user database failed"},
      {TILDE_FAILED_USER_FUNC, "the user function failed"},
      {5, nullptr},
      {-1, nullptr},
  };
  // Both sides are turned into text before they are compared, as making a std::string from a null
  // pointer is not allowed; "NULL" stands for a reason without a message.
  for (const auto &[reason, want] : reasons) {
    const char *got = tilde_failure_message(reason);
    EXPECT_EQ(got != nullptr ? std::string(got) : "NULL", want != nullptr ? want : "NULL")
        << reason;
  }
}

std::string described(std::string_view text, tilde_failure failure, int error)
{
  // The pointer starts at the address of a local, a value the library could not have allocated, so
  // a call that touches it on failure is found out. It is compared and never read through.
  char *message = reinterpret_cast<char *>(&failure);  // must stay as it is on failure
  char *const before = message;
  int rc = tilde_failure_describe(text.data(), text.size(), &failure, error, &message);
  if (rc != 0)
    return message == before ? "error " + std::to_string(rc) : "set on failure";
  // The message begins with the word's own bytes, which may include a NUL, so strlen from the
  // start could end too early. For "~a\0b" the first four bytes are taken by the failure's length
  // and only the rest, ": no such user", is measured.
  std::string out(message, failure.len + std::strlen(message + failure.len));
  std::free(message);
  return out;
}

TEST(FailureMessages, Described)
{
  const std::string einval = "error " + std::to_string(EINVAL);
  const std::string eio_text = std::strerror(EIO);
  // The system's error text is added only for the two reasons that pass on another function's
  // error, and only when that error is not 0; "no home directory" ignores the EIO it is given. The
  // last rows hold ranges outside the text: 1 + SIZE_MAX wraps to 0, so a check that merely adds
  // start and length would let it through.
  struct {
    std::string text;
    tilde_failure failure;
    int error;
    std::string want;
  } cases[] = {
      {"a ~zz9/x b", {2, 4, TILDE_FAILED_UNKNOWN_USER}, ENOENT, "~zz9: no such user"},
      {"~", {0, 1, TILDE_FAILED_NO_HOME}, EIO, "~: no home directory"},
      {"~ann", {0, 4, TILDE_FAILED_LOOKUP}, EIO, "~ann: the user database failed: " + eio_text},
      {"~ann", {0, 4, TILDE_FAILED_LOOKUP}, 0, "~ann: the user database failed"},
      {"x ~f", {2, 2, TILDE_FAILED_USER_FUNC}, EIO, "~f: the user function failed: " + eio_text},
      {"x ~f", {2, 2, TILDE_FAILED_USER_FUNC}, 0, "~f: the user function failed"},
      {"~a\0b"s, {0, 4, TILDE_FAILED_UNKNOWN_USER}, 0, "~a\0b: no such user"s},
      {"~zz9", {0, 4, 0}, ENOENT, einval},
      {"~zz9", {0, 4, 5}, ENOENT, einval},
      {"~zz9", {1, 4, TILDE_FAILED_UNKNOWN_USER}, ENOENT, einval},
      {"~zz9", {5, 0, TILDE_FAILED_UNKNOWN_USER}, ENOENT, einval},
      {"~zz9", {1, SIZE_MAX, TILDE_FAILED_UNKNOWN_USER}, ENOENT, einval},
  };
  for (const auto &c : cases)
    EXPECT_EQ(described(c.text, c.failure, c.error), c.want) << c.text;
  tilde_failure failure = {0, 1, TILDE_FAILED_NO_HOME};
  char *message = nullptr;
  // Building a message may call functions that set errno, so it is cleared here and must still be
  // 0 after the success below.
  errno = 0;
  EXPECT_EQ(tilde_failure_describe(nullptr, 0, &failure, 0, &message), EINVAL);
  EXPECT_EQ(tilde_failure_describe("~", 1, nullptr, 0, &message), EINVAL);
  EXPECT_EQ(tilde_failure_describe("~", 1, &failure, 0, nullptr), EINVAL);
  EXPECT_EQ(message, nullptr);
  ASSERT_EQ(tilde_failure_describe("~", 1, &failure, 0, &message), 0);
  EXPECT_EQ(errno, 0);
  std::free(message);
}

TEST(HomeSourceNames, BothWays)
{
  const std::pair<int, const char *> names[] = {
      {0, "context"}, {TILDE_HOME_VARIABLE, "home"}, {TILDE_HOME_EFFECTIVE_USER, "effective"},
      {TILDE_HOME_REAL_USER, "real"}, {TILDE_HOME_SUDO_USER, "sudo"},
      {TILDE_HOME_PROFILE, "profile"}, {TILDE_HOME_DRIVE_AND_PATH, "drive"},
  };
  // Each name is looked up from the number and back again, so the two directions cannot drift
  // apart.
  for (const auto &[source, name] : names) {
    ASSERT_NE(tilde_home_source_name(source), nullptr) << source;
    EXPECT_STREQ(tilde_home_source_name(source), name);
    int got = -1;
    EXPECT_EQ(tilde_home_source_by_name(name, &got), 0) << name;
    EXPECT_EQ(got, source);
  }
  EXPECT_EQ(tilde_home_source_name(-1), nullptr);
  // The numbers run from 0 to 6, so -1 and 7 are the first ones outside on each side.
  EXPECT_EQ(tilde_home_source_name(7), nullptr);
  // Names must match whole and by case: a shorter one, a longer one, capitals and a trailing blank
  // are refused, and the output keeps its 42.
  for (const char *bad : {"", "HOME", "hom", "homes", "drive ", static_cast<const char *>(nullptr)}) {
    int got = 42;
    EXPECT_EQ(tilde_home_source_by_name(bad, &got), EINVAL) << (bad != nullptr ? bad : "NULL");
    EXPECT_EQ(got, 42);
  }
  EXPECT_EQ(tilde_home_source_by_name("home", nullptr), EINVAL);
}

// The flags as last set: a setter that fails leaves them.
TEST_F(TildeContext, FlagsReadBack)
{
  owned_context c = new_context();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(tilde_context_flags(c.get()), 0u);
  ASSERT_EQ(tilde_context_set_flags(c.get(), TILDE_STRICT | TILDE_SHELL_QUOTES), 0);
  EXPECT_EQ(tilde_context_flags(c.get()), TILDE_STRICT | TILDE_SHELL_QUOTES);
  // Setting replaces all flags at once, so adding one means reading the present value and setting
  // it back with the new bit.
  ASSERT_EQ(tilde_context_set_flags(c.get(), tilde_context_flags(c.get()) | TILDE_REMEMBER_USERS),
            0);
  EXPECT_EQ(tilde_context_flags(c.get()), TILDE_STRICT | TILDE_SHELL_QUOTES | TILDE_REMEMBER_USERS);
  // One unknown bit refuses the call as a whole, and the flags read back below are those of the
  // last call that succeeded.
  EXPECT_EQ(tilde_context_set_flags(c.get(), 1u << 20), EINVAL);
  EXPECT_EQ(tilde_context_flags(c.get()), TILDE_STRICT | TILDE_SHELL_QUOTES | TILDE_REMEMBER_USERS);
  EXPECT_EQ(tilde_context_flags(nullptr), 0u);
}

// The environment that the sources of the home read, set for the guard's
// life (nullopt: unset) and put back after it.
class scoped_variables {
 public:
  using values = std::vector<std::pair<const char *, std::optional<std::string>>>;
  // Saves each variable just before setting it, in list order. A name may appear twice: the later
  // value then holds, and what is saved for the second entry is the first entry's value, which the
  // destructor's order undoes. Only the pointers to the names are kept, so they must outlive the
  // guard; string literals do.
  explicit scoped_variables(const values &wanted)
  {
    for (const auto &[name, value] : wanted) {
      const char *old = std::getenv(name);
      // The old value is copied into a string at once, because the pointer from getenv may no
      // longer be valid after the setenv or unsetenv that follows.
      saved_.push_back({name, old != nullptr ? std::optional<std::string>(old) : std::nullopt});
      set(name, value);
    }
  }
  ~scoped_variables()
  {
    // Backwards, so that a name listed twice ends at its real old value. With HOME "/a", then
    // entries "/home/env" and "", the saved values are "/a" and "/home/env"; restoring forwards
    // would leave "/home/env".
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
      set(it->first, it->second);
  }
  // A copy would restore the same variables a second time, at a moment when they may have been
  // changed by others.
  scoped_variables(const scoped_variables &) = delete;
  scoped_variables &operator=(const scoped_variables &) = delete;

 private:
  static void set(const char *name, const std::optional<std::string> &value)
  {
    // Unset and empty are different states, so an empty string is set as such and only nullopt
    // removes the variable.
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  // In the order the variables were set, which the destructor relies on. Here nullopt means that
  // the variable did not exist before.
  values saved_;
};

// What tilde_context_home says: "source N: HOME", or "error N".
std::string home_of(const tilde_context *context)
{
  char *home = nullptr;
  std::size_t len = 0;
  int source = -1;
  int rc = tilde_context_home(context, &home, &len, &source);
  // The home is read with its length on success only; a failed call leaves the pointer NULL, which
  // may be freed.
  std::string out = rc == 0 ? "source " + std::to_string(source) + ": " + std::string(home, len)
                            : "error " + std::to_string(rc);
  std::free(home);
  return out;
}

// Where "~" comes from, for an order of sources: the effective and the
// real user is root, whose record has /root-db; alice has /home/alice;
// HOME is /home/env unless a row says otherwise.
TEST_F(TildeContext, HomeSources)
{
  // One name exactly at the limit of 4096 bytes and one a single byte past it. The first is looked
  // up; the second is passed over without a lookup, and the next source in the order is tried.
  const std::string longest_name(4096, 'k'), long_name(4097, 'n');
  // Its record does not fit the first buffer: it is read again in a larger.
  const std::string longest_lookups = "getpwnam_r(" + longest_name + ") getpwnam_r(" +
                                      longest_name + ") ";
  // The strings a row points to are not its own. The long lookup text in particular is a local
  // above and must stay alive while the rows are in use.
  struct row {
    const char *name;
    std::vector<int> order;  // empty: none set
    scoped_variables::values environment;
    const char *expansion;  // of "~/x"
    const char *home;       // as home_of says it
    const char *calls;
    unsigned flags = 0;
    const char *context_home = nullptr;
  };
  const std::optional<std::string> unset;
  // The rows differ in what makes a source give nothing, after which the next one is tried: an
  // unset or empty variable, an unknown SUDO_USER, an empty HOMEPATH. "source 5: /p//" beside the
  // expansion "/p/x" shows that the slashes are trimmed when the home is used and not when it is
  // reported.
  const row rows[] = {
      {"the platform's order: HOME", {}, {}, "/home/env/x", "source 1: /home/env", ""},
      {"the platform's order: HOME unset", {}, {{"HOME", unset}}, "/root-db/x",
       "source 2: /root-db", "getpwuid_r() "},
      {"the platform's order: HOME empty", {}, {{"HOME", ""}}, "/root-db/x", "source 2: /root-db",
       "getpwuid_r() "},
      {"the user database first",
       {TILDE_HOME_EFFECTIVE_USER, TILDE_HOME_VARIABLE},
       {},
       "/root-db/x",
       "source 2: /root-db",
       "getpwuid_r() "},
      {"the real user", {TILDE_HOME_REAL_USER}, {}, "/root-db/x", "source 3: /root-db",
       "getpwuid_r() "},
      {"under sudo", {TILDE_HOME_SUDO_USER, TILDE_HOME_VARIABLE}, {{"SUDO_USER", "alice"}},
       "/home/alice/x", "source 4: /home/alice", "getpwnam_r(alice) "},
      {"SUDO_USER unset", {TILDE_HOME_SUDO_USER, TILDE_HOME_VARIABLE}, {{"SUDO_USER", unset}},
       "/home/env/x", "source 1: /home/env", ""},
      {"SUDO_USER names nobody", {TILDE_HOME_SUDO_USER, TILDE_HOME_VARIABLE},
       {{"SUDO_USER", "nobody"}}, "/home/env/x", "source 1: /home/env", "getpwnam_r(nobody) "},
      {"SUDO_USER as long as a name can be", {TILDE_HOME_SUDO_USER, TILDE_HOME_VARIABLE},
       {{"SUDO_USER", longest_name}}, "/home/k/x", "source 4: /home/k", longest_lookups.c_str()},
      {"SUDO_USER too long to look up", {TILDE_HOME_SUDO_USER, TILDE_HOME_VARIABLE},
       {{"SUDO_USER", long_name}}, "/home/env/x", "source 1: /home/env", ""},
      {"USERPROFILE", {TILDE_HOME_PROFILE, TILDE_HOME_DRIVE_AND_PATH}, {{"USERPROFILE", "/p"}},
       "/p/x", "source 5: /p", ""},
      {"HOMEDRIVE and HOMEPATH",
       {TILDE_HOME_PROFILE, TILDE_HOME_DRIVE_AND_PATH},
       {{"USERPROFILE", unset}, {"HOMEDRIVE", "/d"}, {"HOMEPATH", "/e"}},
       "/d/e/x",
       "source 6: /d/e",
       ""},
      {"HOMEPATH empty",
       {TILDE_HOME_DRIVE_AND_PATH, TILDE_HOME_VARIABLE},
       {{"HOMEDRIVE", "/d"}, {"HOMEPATH", ""}},
       "/home/env/x",
       "source 1: /home/env",
       ""},
      {"trailing slashes kept by the home alone", {TILDE_HOME_PROFILE}, {{"USERPROFILE", "/p//"}},
       "/p/x", "source 5: /p//", ""},
      {"the context's home first", {TILDE_HOME_EFFECTIVE_USER}, {}, "/ctx/x", "source 0: /ctx",
       "", 0, "/ctx"},
      {"no user database", {TILDE_HOME_EFFECTIVE_USER}, {}, "~/x", "error 2", "",
       TILDE_NO_USER_DATABASE},
      {"no user database, strict", {TILDE_HOME_EFFECTIVE_USER}, {}, "error 2", "error 2", "",
       TILDE_NO_USER_DATABASE | TILDE_STRICT},
      {"no source gives one", {TILDE_HOME_PROFILE, TILDE_HOME_DRIVE_AND_PATH}, {}, "~/x",
       "error 2", ""},
  };
  for (const row &r : rows) {
    // Every variable that a source reads gets a known state first, so that the environment the
    // tests run in cannot decide a row.
    scoped_variables::values environment = {{"HOME", "/home/env"},   {"SUDO_USER", unset},
                                            {"USERPROFILE", unset},  {"HOMEDRIVE", unset},
                                            {"HOMEPATH", unset}};
    // The row's own values come after the defaults and are set later, so they win for a name in
    // both lists; the guard undoes the two in reverse.
    environment.insert(environment.end(), r.environment.begin(), r.environment.end());
    scoped_variables guard(environment);
    owned_context c = new_context();
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(tilde_context_set_flags(c.get(), r.flags), 0);
    ASSERT_EQ(tilde_context_set_home(c.get(), r.context_home), 0);
    if (!r.order.empty()) {
      ASSERT_EQ(tilde_context_set_home_sources(c.get(), r.order.data(), r.order.size()), 0);
    }
    // This also empties the log, which is read after the first expansion only; the later calls of
    // the row look the home up again and would add to it.
    fake_users({{"alice", "/home/alice"}, {longest_name, "/home/k"}});
    fake_effective_user("/root-db");
    // Real and effective user are both root, the condition under which SUDO_USER counts.
    fake_user_ids(0, 0);
    EXPECT_EQ(context_expanded(c.get(), "~/x"), r.expansion) << r.name;
    EXPECT_EQ(fake_log(), r.calls) << r.name;
    EXPECT_EQ(context_expanded(c.get(), "~/x", true), r.expansion) << r.name << ", as a word";
    EXPECT_EQ(home_of(c.get()), r.home) << r.name;
    // Contraction takes the same home.
    std::string home = r.home;
    // Rows that expect an error have no home to contract with and are passed over; the seven
    // characters compared are "source ".
    if (home.compare(0, 7, "source ") == 0) {
      std::string dir = home.substr(home.find(": ") + 2);
      // The reported home may end in slashes, "/p//" for one, while a path is matched against it
      // without them: "/p/y" must give "~/y".
      dir.erase(dir.find_last_not_of('/') + 1);
      char *contracted = nullptr;
      std::string path = dir + "/y";
      ASSERT_EQ(tilde_context_contract(c.get(), path.data(), path.size(), &contracted, nullptr),
                0);
      EXPECT_STREQ(contracted, "~/y") << r.name;
      std::free(contracted);
    }
  }
}

// Who is asked under sudo: SUDO_USER counts only while the effective user
// is root; the real user's record is the real id's.
TEST_F(TildeContext, HomeSourcesOfOtherUsers)
{
  scoped_variables guard(scoped_variables::values{{"SUDO_USER", "alice"}});
  owned_context c = new_context();
  ASSERT_NE(c, nullptr);
  const int order[] = {TILDE_HOME_SUDO_USER, TILDE_HOME_REAL_USER, TILDE_HOME_EFFECTIVE_USER};
  ASSERT_EQ(tilde_context_set_home_sources(c.get(), order, 3), 0);
  fake_users({{"alice", "/home/alice"}});
  fake_effective_user("/root-db");
  // Real user 1000, effective user 1001. As the effective user is not root, SUDO_USER is passed
  // over although alice exists, and the next source, the real user, answers.
  fake_user_ids(1000, 1001);
  fake_real_user("/home/real");
  EXPECT_EQ(home_of(c.get()), "source 3: /home/real");
  // Now the effective user is root, and the same order and environment give alice's home.
  fake_user_ids(1000, 0);
  EXPECT_EQ(home_of(c.get()), "source 4: /home/alice");
  fake_users({{"alice", "/home/alice"}});
  fake_user_ids(1000, 1001);
  fake_effective_user("/home/effective");
  EXPECT_EQ(context_expanded(c.get(), "~"), "/home/effective");
  // The real user has no record at this point, so both are asked: first user 1000 by the number,
  // then the effective user, whose home is used.
  EXPECT_EQ(fake_log(), "getpwuid_r(1000) getpwuid_r() ");
}

// A failed lookup ends the search, and an order refused leaves the one in
// force; tilde_context_home sets nothing on failure.
TEST_F(TildeContext, HomeSourceErrors)
{
  owned_context c = new_context();
  ASSERT_NE(c, nullptr);
  const int database_first[] = {TILDE_HOME_EFFECTIVE_USER, TILDE_HOME_VARIABLE};
  ASSERT_EQ(tilde_context_set_home_sources(c.get(), database_first, 2), 0);
  fake_effective_user("/root-db");
  // What an order may not hold: a source twice, next to itself or apart, and numbers that are no
  // source. 0 is among these, because it stands for the context's own home, which comes first
  // anyway and cannot be placed.
  const std::vector<std::vector<int>> refused = {{1, 1}, {7}, {0}, {-1}, {2, 3, 2}};
  for (const std::vector<int> &order : refused)
    EXPECT_EQ(tilde_context_set_home_sources(c.get(), order.data(), order.size()), EINVAL);
  EXPECT_EQ(tilde_context_set_home_sources(c.get(), nullptr, 1), EINVAL);
  EXPECT_EQ(tilde_context_set_home_sources(nullptr, nullptr, 0), EINVAL);
  // HOME is set as well, so "/root-db" shows that the order from before the refused calls, with
  // the database first, still holds.
  EXPECT_EQ(context_expanded(c.get(), "~/x"), "/root-db/x");

  fake_lookup_error(EIO);
  // Outputs with recognisable values, to show that a failure writes none of them. The pointer only
  // serves for comparison and must not be freed while it has this value.
  char *home = reinterpret_cast<char *>(&c);
  std::size_t len = 7;
  int source = 9;
  errno = 12345;
  EXPECT_EQ(tilde_context_home(c.get(), &home, &len, &source), EIO);
  EXPECT_EQ(errno, 12345);
  EXPECT_EQ(home, reinterpret_cast<char *>(&c));
  EXPECT_EQ(len, 7u);
  EXPECT_EQ(source, 9);
  // HOME comes next in the order and would give a home, but a lookup that failed is not the same
  // as one that found nobody, so the search does not go on to it.
  EXPECT_EQ(context_expanded(c.get(), "a ~"), "error " + std::to_string(EIO));
  EXPECT_EQ(tilde_context_home(nullptr, &home, &len, &source), EINVAL);
  EXPECT_EQ(tilde_context_home(c.get(), nullptr, &len, &source), EINVAL);
  fake_lookup_error(0);

  // NULL and 0 give back the platform's order; NULL length and source are
  // fine.
  ASSERT_EQ(tilde_context_set_home_sources(c.get(), nullptr, 0), 0);
  ASSERT_EQ(tilde_context_home(c.get(), &home, nullptr, nullptr), 0);
  EXPECT_STREQ(home, "/home/u");
  std::free(home);
}

// What contract_text makes of `text` with `context`, or "error N".
std::string text_contracted(const tilde_context *context, std::string_view text)
{
  // In a block of its size, so that a read past its end is caught.
  std::unique_ptr<char[]> exact(new char[text.size()]);
  std::memcpy(exact.get(), text.data(), text.size());
  char *block = nullptr;
  std::size_t len = 0;
  int rc = tilde_context_contract_text(context, exact.get(), text.size(), &block, &len);
  std::string out = rc == 0 ? std::string(block, len) : "error " + std::to_string(rc);
  std::free(block);
  return out;
}

// Texts whose tables, homes or quotes choose the ways a text's contraction
// takes: each as the model contracts it, where the model covers it.
TEST_F(TildeContext, TextContractionAtItsBoundaries)
{
  // An entry's part before the "~" must stand right before a path for the path to count. With "/~"
  // the first slash of "//home/u/x" is that part and "/home/u/x" the path, giving "/~/x", while
  // the last "/home/u" follows a blank, which is no entry there, and stays.
  const struct {
    const char *name;
    std::vector<std::string> prefixes, suffixes;
    std::string text, want;
  } cases[] = {
      {"a longer prefix", {"ab~", " ~"}, {" ", "\n"}, " /home/u/sub a /home/u/x a//home/u/x",
       " ~/sub a ~/x a//home/u/x"},
      {"a prefix and a suffix of one byte", {"\n~", " ~"}, {"\n"},
       " /home/u/sub\na /home/u/x\n/srv/p/y", " ~/sub\na ~/x\n~p/y"},
      {"lines of paths", {"\n~"}, {"\n"}, "/home/u/a\n/srv/p\n\n/x/home/u\n/home/u",
       "~/a\n~p\n\n/x/home/u\n~"},
      {"a prefix of a slash", {"/~"}, {" "}, "a //home/u/x a//home/u/x /home/u",
       "a /~/x a/~/x /home/u"},
  };
  for (const auto &c : cases) {
    // Each case runs twice. The first time it goes through the harness with a model world, whose
    // result is also compared with the model; the second time through a context built by hand, for
    // text_contracted and its block of exact size.
    model_world world = standard_model_world();
    world.prefixes = c.prefixes;
    world.suffixes = c.suffixes;
    world.named_dirs = {{"p", "/srv/p"}};
    model_result got = context_text_contraction(world, c.text);
    EXPECT_EQ(got.text, c.want) << c.name;
    EXPECT_EQ(got.text, model_context_contract_text(world, c.text).text) << c.name;
    owned_context exact = new_context();
    ASSERT_NE(exact, nullptr);
    std::vector<const char *> prefixes, suffixes;
    for (const std::string &e : c.prefixes)
      prefixes.push_back(e.c_str());
    for (const std::string &e : c.suffixes)
      suffixes.push_back(e.c_str());
    // The setters take arrays that end with a NULL. The entries point into the case's strings,
    // which live as long as the table of cases.
    prefixes.push_back(nullptr);
    suffixes.push_back(nullptr);
    const tilde_named_dir dirs[] = {{"p", "/srv/p"}};
    ASSERT_EQ(tilde_context_set_prefixes(exact.get(), prefixes.data()), 0);
    ASSERT_EQ(tilde_context_set_suffixes(exact.get(), suffixes.data()), 0);
    ASSERT_EQ(tilde_context_set_named_dirs(exact.get(), dirs, 1), 0);
    EXPECT_EQ(text_contracted(exact.get(), c.text), c.want) << c.name << ", in a block of its size";
  }

  // A home of 17 bytes, compared whole.
  owned_context c = new_context();
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(tilde_context_set_home(c.get(), "/home/abcdefghijk"), 0);
  // The first path has the home's length and differs in its ninth byte alone: eight bytes before
  // it and eight after it are equal. A comparison of only the beginning and the end would take it
  // for the home.
  EXPECT_EQ(text_contracted(c.get(), "/home/abXdefghijk/x /home/abcdefghijk/x"),
            "/home/abXdefghijk/x ~/x");

  // Under shell quotes, a quoted byte before a path is no prefix.
  owned_context q = new_context();
  ASSERT_NE(q, nullptr);
  const tilde_named_dir plus[] = {{"+", "/srv/t"}};
  ASSERT_EQ(tilde_context_set_named_dirs(q.get(), plus, 1), 0);
  ASSERT_EQ(tilde_context_set_prefixes(q.get(), tilde_path_list_prefixes), 0);
  ASSERT_EQ(tilde_context_set_suffixes(q.get(), tilde_path_list_suffixes), 0);
  ASSERT_EQ(tilde_context_set_flags(q.get(), TILDE_SHELL_QUOTES), 0);
  // The first colon is escaped and so is an ordinary byte of the text, not a prefix; the same path
  // after the plain colon contracts to "~+/x".
  EXPECT_EQ(text_contracted(q.get(), "\\:/srv/t/x :/srv/t/x"), "\\:/srv/t/x :~+/x");
}

// Other spellings of the home, and every path of a text: HOME=/home/u, an
// alias /data/home/u and a named directory proj=/srv/p.
TEST_F(TildeContext, AliasesAndPathsOfATextContract)
{
  owned_context c = new_context();
  ASSERT_NE(c, nullptr);
  // The root and a relative alias are accepted by the setter and simply never match, whereas an
  // empty one is refused, as the errors at the end show.
  const char *aliases[] = {"/data/home/u", "/", "rel/u", "/data/home/u/deeper", nullptr};
  ASSERT_EQ(tilde_context_set_home_aliases(c.get(), aliases), 0);
  const tilde_named_dir dirs[] = {{"proj", "/srv/p"}};
  ASSERT_EQ(tilde_context_set_named_dirs(c.get(), dirs, 1), 0);
  const struct {
    const char *path, *contracted;
  } paths[] = {
      {"/data/home/u/src", "~/src"},
      {"/data/home/user2", "/data/home/user2"},
      {"/data/home/u", "~"},
      {"/data/home/u/deeper/x", "~/x"},  // the longest alias
      {"/home/u/a", "~/a"},
      {"/srv/p/a", "~proj/a"},
      {"rel/u/x", "rel/u/x"},  // a relative alias never matches
      {"/x", "/x"},            // nor the root
  };
  for (const auto &p : paths) {
    char *result = nullptr;
    ASSERT_EQ(tilde_context_contract(c.get(), p.path, std::strlen(p.path), &result, nullptr), 0);
    EXPECT_STREQ(result, p.contracted) << p.path;
    std::free(result);
  }
  // Expanding gives the path under the home's own spelling.
  EXPECT_EQ(context_expanded(c.get(), "~/src", true), "/home/u/src");

  EXPECT_EQ(text_contracted(c.get(), "cd /home/u/src && ls /srv/p/a /home/user2 x/home/u"),
            "cd ~/src && ls ~proj/a /home/user2 x/home/u");
  // A newline ends a path, but no path starts after it with these tables.
  EXPECT_EQ(text_contracted(c.get(), "/data/home/u/x\n/home/u"), "~/x\n/home/u");
  EXPECT_EQ(text_contracted(c.get(), "a\0/home/u b"s), "a\0/home/u b"s);  // no prefix before it
  EXPECT_EQ(text_contracted(c.get(), ""), "");
  ASSERT_EQ(tilde_context_set_prefixes(c.get(), tilde_path_list_prefixes), 0);
  ASSERT_EQ(tilde_context_set_suffixes(c.get(), tilde_path_list_suffixes), 0);
  EXPECT_EQ(text_contracted(c.get(), "PATH=/home/u/bin:/srv/p/bin:/usr/bin"),
            "PATH=~/bin:~proj/bin:/usr/bin");
  ASSERT_EQ(tilde_context_set_prefixes(c.get(), nullptr), 0);
  // Without prefixes only the start of the text can begin a path. The colon still ends it, as the
  // suffixes are those of path lists.
  EXPECT_EQ(text_contracted(c.get(), "/home/u/a:/home/u/b"), "~/a:/home/u/b");  // the start alone

  // Under shell quotes quoted text stays; a quote right after the home's
  // place keeps the path whole, as "~" there would not expand.
  owned_context q = new_context();
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(text_contracted(q.get(), "echo \"x /home/u/a\" /home/u/c"),
            "echo \"x ~/a\" ~/c");
  ASSERT_EQ(tilde_context_set_flags(q.get(), TILDE_SHELL_QUOTES), 0);
  EXPECT_EQ(text_contracted(q.get(), "echo \"x /home/u/a\" /home/u/c"),
            "echo \"x /home/u/a\" ~/c");
  // In the first word the quote comes after the "/", so "~/" would still expand. In the second it
  // follows the home directly: "~"x"" would read as a quoted name and not come back. The third is
  // quoted as a whole.
  EXPECT_EQ(text_contracted(q.get(), "ls /home/u/\"a b\" /home/u\"x\" '/home/u'"),
            "ls ~/\"a b\" /home/u\"x\" '/home/u'");

  // A contraction whose "~NAME" would not be one word again stays whole.
  const tilde_named_dir colon[] = {{"a:b", "/srv/ab"}};
  ASSERT_EQ(tilde_context_set_named_dirs(q.get(), colon, 1), 0);
  ASSERT_EQ(tilde_context_set_flags(q.get(), 0), 0);
  ASSERT_EQ(tilde_context_set_suffixes(q.get(), tilde_path_list_suffixes), 0);
  EXPECT_EQ(text_contracted(q.get(), "/srv/ab/x /srv/ab"), "/srv/ab/x /srv/ab");

  // Errors: the aliases stay on failure.
  const char *with_empty[] = {"/x", "", nullptr};
  EXPECT_EQ(tilde_context_set_home_aliases(c.get(), with_empty), EINVAL);
  EXPECT_EQ(tilde_context_set_home_aliases(nullptr, aliases), EINVAL);
  char *result = nullptr;
  EXPECT_EQ(tilde_context_contract_text(c.get(), nullptr, 1, &result, nullptr), EINVAL);
  EXPECT_EQ(tilde_context_contract_text(c.get(), "x", 1, nullptr, nullptr), EINVAL);
  EXPECT_EQ(tilde_context_contract_text(nullptr, "x", 1, &result, nullptr), EINVAL);
  // Still "~" after the refused aliases above, so the earlier list is in force; the two lines
  // after it take the list away with NULL and see the path stay.
  EXPECT_EQ(text_contracted(c.get(), "/data/home/u"), "~");
  ASSERT_EQ(tilde_context_set_home_aliases(c.get(), nullptr), 0);
  EXPECT_EQ(text_contracted(c.get(), "/data/home/u"), "/data/home/u");
}

// Lines that are each one path, with the tables the command gives them (a
// prefix "\n~", a suffix "\n"): every line contracts as that path alone
// would, after empty lines too, and wherever it stands in the searches'
// steps of 64 bytes. HOME=/home/u, proj=/srv/p.
TEST_F(TildeContext, LinesOfPathsContractOneByOne)
{
  owned_context c = new_context();
  ASSERT_NE(c, nullptr);
  const char *prefixes[] = {"\n~", nullptr}, *suffixes[] = {"\n", nullptr};
  ASSERT_EQ(tilde_context_set_prefixes(c.get(), prefixes), 0);
  ASSERT_EQ(tilde_context_set_suffixes(c.get(), suffixes), 0);
  const tilde_named_dir dirs[] = {{"proj", "/srv/p"}};
  ASSERT_EQ(tilde_context_set_named_dirs(c.get(), dirs, 1), 0);
  // One newline serves twice, as the end of one path and as the prefix of the next, and empty
  // lines between them must not break that.
  EXPECT_EQ(text_contracted(c.get(), "a\n\n/home/u/x\n\n\n/home/u\n"), "a\n\n~/x\n\n\n~\n");
  const char *const shapes[] = {"/home/u/src/f", "", "rel/", "/srv/p/x", "/usr/", "/home/u", "/home/u2/"};
  std::string text, want;
  for (int i = 0; i < 300; ++i) {
    std::string line = shapes[i % 7];
    // Empty lines and the home itself stay as they are, since they test the empty path and the
    // exact match. The other lines grow by 0 to 22 letters; 7 shapes and 23 lengths meet in 161
    // different ways, which moves the lines across the block borders.
    if (!line.empty() && line != "/home/u")
      line += std::string(static_cast<std::size_t>(i % 23), 'a' + i % 26);
    char *one = nullptr;
    std::size_t one_len = 0;
    // The expected text is built line by line by the function for one path, so the two functions
    // are held against each other instead of against a written result.
    ASSERT_EQ(tilde_context_contract(c.get(), line.data(), line.size(), &one, &one_len), 0);
    want.append(one, one_len);
    std::free(one);
    text += line;
    if (i != 299) {  // the last line has no newline
      text += '\n';
      want += '\n';
    }
  }
  EXPECT_EQ(text_contracted(c.get(), text), want);
  EXPECT_EQ(text_contracted(c.get(), text + "\n"), want + "\n");
}

// What tilde_context_expand_report makes of `text`, with the spans or
// without: the result or the error, and the failure.
std::string reported(const tilde_context *context, std::string_view text, bool spans)
{
  // Told apart from the function of the same name above by its third argument. It starts the
  // failure at zeros and always writes it, so "| 0 0 0" after the text means that none was noted.
  char *block = nullptr;
  std::size_t len = 0, count = 0;
  tilde_span *list = nullptr;
  tilde_failure failure = {0, 0, 0};
  // The list and its count are passed or left out together, as the library refuses one without the
  // other.
  int rc = tilde_context_expand_report(context, text.data(), text.size(), &block, &len,
                                       spans ? &list : nullptr, spans ? &count : nullptr, &failure);
  std::string out = rc == 0 ? std::string(block, len) : "error " + std::to_string(rc);
  std::free(block);
  std::free(list);
  return out + " | " + std::to_string(failure.start) + " " + std::to_string(failure.len) + " " +
         std::to_string(failure.reason);
}

// A text without a quoting character expands alike with and without
// TILDE_SHELL_QUOTES, whatever the tables and the home, and its report
// says the same with the spans and without: random texts of home words,
// user words (a named directory, a user of the database, an unknown one)
// and what surrounds them, long enough to cross the searches' steps of 16
// bytes, some under TILDE_STRICT.
TEST_F(TildeContext, TextsWithoutQuotesExpandAlikeUnderShellQuotes)
{
  // The root and a trailing slash are here because the slash rule changes how a home is joined to
  // the rest; the context without a home leaves "~" alone, or fails under strict mode.
  const char *const homes[] = {"/home/u", "/home/u/", "/", nullptr};  // NULL: no home
  const char *const pieces[] = {"~", "~/", "~/a", "~x", "~x/b", "~me", "~nobody", "~~", "a~",
                                " ", "\t", "\n", ":", "=", "/", "a", "bcdefghijklmn"};
  const char *newline_prefixes[] = {" ~", "\n~", nullptr};
  const struct {
    const char *const *prefixes, *const *suffixes;
  } tables[] = {
      {nullptr, nullptr},  // " ~" and "\t~"; " " and "\n"
      {newline_prefixes, nullptr},
      {tilde_path_list_prefixes, tilde_path_list_suffixes},
  };
  const tilde_named_dir x[] = {{"x", "/srv/x"}};
  // The only source is HOME, which the guard below unsets, so the row without a home really has
  // none and no record of the effective user steps in.
  const int variable[] = {TILDE_HOME_VARIABLE};
  unsigned seed = 777;
  auto next = [&seed](unsigned n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  // Must stay for all the loops: each context is asked for its home only when it expands, not when
  // it is set up.
  scoped_home no_home(std::nullopt);
  for (const char *home : homes) {
    for (const auto &t : tables) {
      owned_context plain = new_context(), quoted = new_context();
      ASSERT_TRUE(plain != nullptr && quoted != nullptr);
      for (tilde_context *c : {plain.get(), quoted.get()}) {
        ASSERT_EQ(tilde_context_set_home(c, home), 0);
        ASSERT_EQ(tilde_context_set_home_sources(c, variable, 1), 0);
        ASSERT_EQ(tilde_context_set_prefixes(c, t.prefixes), 0);
        ASSERT_EQ(tilde_context_set_suffixes(c, t.suffixes), 0);
        ASSERT_EQ(tilde_context_set_named_dirs(c, x, 1), 0);
      }
      for (int round = 0; round < 400; ++round) {
        // Every fourth round is strict, so that failures are compared too: equal errors count as
        // agreement, and the reports must then name the same word.
        const unsigned strict = round % 4 == 0 ? TILDE_STRICT : 0;
        ASSERT_EQ(tilde_context_set_flags(plain.get(), strict), 0);
        ASSERT_EQ(tilde_context_set_flags(quoted.get(), TILDE_SHELL_QUOTES | strict), 0);
        std::string text;
        for (unsigned n = 1 + next(60); n > 0; --n)
          text += pieces[next(std::size(pieces))];
        // Two contexts that differ in the quoting flag alone. None of the pieces contains a quote
        // or a backslash, so the flag has nothing to act on and a difference could come only from
        // the way the text is searched.
        ASSERT_EQ(context_expanded(plain.get(), text), context_expanded(quoted.get(), text))
            << "home " << (home != nullptr ? home : "none") << ": " << text;
        ASSERT_EQ(reported(plain.get(), text, false), reported(plain.get(), text, true))
            << "home " << (home != nullptr ? home : "none") << ": " << text;
      }
    }
  }
}

// A named directory or an alias that no path begins with changes nothing,
// whatever the tables: random texts of pieces of the home, leads and ends,
// long enough to cross the searches' steps of 16 and 64 bytes, contracted
// by a context with only its home and by one with such a directory (and
// one with such an alias) beside it.
TEST_F(TildeContext, DirectoriesThatMatchNothingChangeNoText)
{
  const char *const homes[] = {"/home/u", "/home/u/", "/u", "/home/a.long-user.name/x"};
  const char *const pieces[] = {"/home/u", "/home/u/", "/home/uu", "/home/", "/u", "/u/x", "/",
                                "x", " ", "\t", "\n", ":", "=", "~", "/home/a.long-user.name/x"};
  const char *newline_prefixes[] = {"\n~", nullptr}, *newline_suffixes[] = {"\n", nullptr};
  const char *no_suffixes[] = {nullptr};
  const char *equals_prefixes[] = {"=~", ":~", nullptr};  // no lead ends a path
  const struct {
    const char *const *prefixes, *const *suffixes;
  } tables[] = {
      {nullptr, nullptr},  // " ~" and "\t~"; " " and "\n": a tab ends no path
      {newline_prefixes, newline_suffixes},
      {tilde_path_list_prefixes, tilde_path_list_suffixes},
      {equals_prefixes, tilde_path_list_suffixes},
      {nullptr, no_suffixes},
  };
  // No piece begins with "/nowhere", so this entry can never match, nor can the alias; they only
  // give the contraction more than one directory to look for.
  const tilde_named_dir nowhere[] = {{"zz", "/nowhere/zz"}};
  const char *nowhere_alias[] = {"/nowhere/alias", nullptr};
  unsigned seed = 4321;
  auto next = [&seed](unsigned n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  // Four homes, five pairs of tables and 400 rounds make 8000 texts, each contracted by three
  // contexts.
  for (const char *home : homes) {
    for (const auto &t : tables) {
      owned_context plain = new_context(), named = new_context(), aliased = new_context();
      ASSERT_TRUE(plain != nullptr && named != nullptr && aliased != nullptr);
      for (tilde_context *c : {plain.get(), named.get(), aliased.get()}) {
        ASSERT_EQ(tilde_context_set_home(c, home), 0);
        ASSERT_EQ(tilde_context_set_prefixes(c, t.prefixes), 0);
        ASSERT_EQ(tilde_context_set_suffixes(c, t.suffixes), 0);
      }
      ASSERT_EQ(tilde_context_set_named_dirs(named.get(), nowhere, 1), 0);
      ASSERT_EQ(tilde_context_set_home_aliases(aliased.get(), nowhere_alias), 0);
      for (int round = 0; round < 400; ++round) {
        std::string text;
        for (unsigned n = 1 + next(40); n > 0; --n)
          text += pieces[next(std::size(pieces))];
        // There is no written expectation here: the context with the extra directory supplies it,
        // and the two others must agree byte for byte.
        const std::string want = text_contracted(named.get(), text);
        ASSERT_EQ(text_contracted(plain.get(), text), want) << "home " << home << ": " << text;
        ASSERT_EQ(text_contracted(aliased.get(), text), want) << "home " << home << ": " << text;
      }
    }
  }
}

// Under TILDE_RESOLVE_HOME the home reached through a symbolic link also
// contracts as itself resolved; the path is never resolved.
TEST_F(TildeContext, ResolvedHomeContracts)
{
  // An array and not a pointer to a literal, since mkdtemp writes the name it chose into these
  // bytes.
  char dir_template[] = "/tmp/marvesk-links-XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  char *real_dir = realpath(dir_template, nullptr);  // /tmp may be a link itself
  ASSERT_NE(real_dir, nullptr);
  // The directory's path is built on the resolved name, so it equals what resolving the link gives
  // even where /tmp is itself a link. The links keep the unresolved name, as a user's HOME might.
  const std::string top = dir_template, real = std::string(real_dir) + "/real";
  std::free(real_dir);
  const std::string link = top + "/link", loop = top + "/loop";
  ASSERT_EQ(mkdir(real.c_str(), 0700), 0);
  ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
  // A link to itself, which cannot be resolved: the case in which the home has only its own
  // spelling.
  ASSERT_EQ(symlink(loop.c_str(), loop.c_str()), 0);
  scoped_home home(link);
  owned_context c = new_context();
  ASSERT_NE(c, nullptr);
  auto contracted = [&c](const std::string &path) {
    char *result = nullptr;
    int rc = tilde_context_contract(c.get(), path.data(), path.size(), &result, nullptr);
    std::string out = rc == 0 ? result : "error " + std::to_string(rc);
    std::free(result);
    return out;
  };
  // Without the flag the link and its target are two unrelated paths, though they name the same
  // directory.
  EXPECT_EQ(contracted(real + "/x"), real + "/x");
  ASSERT_EQ(tilde_context_set_flags(c.get(), TILDE_RESOLVE_HOME), 0);
  EXPECT_EQ(contracted(real + "/x"), "~/x");
  EXPECT_EQ(contracted(link + "/x"), "~/x");
  EXPECT_EQ(text_contracted(c.get(), "a " + real + " b"), "a ~ b");
  // Resolving adds a spelling for contraction only; expansion still gives the home as HOME has it,
  // through the link.
  EXPECT_EQ(context_expanded(c.get(), "~/x", true), link + "/x");
  // A home that cannot be resolved has no other spelling.
  set_home(loop);
  // Failing to resolve the home is no error of the call: it still contracts by its own spelling,
  // and the former target no longer matches.
  EXPECT_EQ(contracted(loop + "/x"), "~/x");
  EXPECT_EQ(contracted(real + "/x"), real + "/x");
  // A home that resolves to the root matches no path through it.
  const std::string root = top + "/root";
  // The link leads to "/", and if that were used as a spelling, every absolute path would seem to
  // lie in the home. The rule that the root never matches holds for the resolved home as well.
  ASSERT_EQ(symlink("/", root.c_str()), 0);
  set_home(root);
  EXPECT_EQ(contracted("//x"), "//x");
  EXPECT_EQ(text_contracted(c.get(), "a //x /x"), "a //x /x");
  EXPECT_EQ(contracted(root + "/x"), "~/x");
  // The links go first and the directories after them, inner before outer, because rmdir removes
  // only an empty directory.
  unlink(root.c_str());
  unlink(loop.c_str());
  unlink(link.c_str());
  rmdir(real.c_str());
  rmdir(top.c_str());
}

// The tables of path lists, through either API.
TEST_F(TildeContext, PathListTables)
{
  const char *const text = "PATH=~/bin:~me/x:~:/usr/bin ~nobody:~";
  const std::string want = "PATH=/home/u/bin:/home/me/x:/home/u:/usr/bin ~nobody:/home/u";
  owned_context c = new_context();
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(tilde_context_set_prefixes(c.get(), tilde_path_list_prefixes), 0);
  ASSERT_EQ(tilde_context_set_suffixes(c.get(), tilde_path_list_suffixes), 0);
  EXPECT_EQ(context_expanded(c.get(), text), want);
  // The first API has no context and takes its tables from these two variables, so they must be
  // set before the call below.
  tilde_additional_prefixes = tilde_path_list_prefixes;
  tilde_additional_suffixes = tilde_path_list_suffixes;
  char *expanded = tilde_expand(text);
  EXPECT_EQ(expanded, want);
  std::free(expanded);
}

// The free-text tables on the lines of logs: each path contracts, and the
// result expands back to the line.
TEST_F(TildeContext, FreeTextTables)
{
  const struct {
    const char *line, *contracted;
  } lines[] = {
      {"  File \"/home/u/run.py\", line 3, in <module>",
       "  File \"~/run.py\", line 3, in <module>"},
      {"rm: cannot remove '/home/u/x': Permission denied",
       "rm: cannot remove '~/x': Permission denied"},
      {"/home/u/src/x.c:12:5: error: expected ';' (in `/home/u`)",
       "~/src/x.c:12:5: error: expected ';' (in `~`)"},
      {"{\"cwd\": \"/home/u/src\", \"paths\": [\"/home/u/a\",\"/etc/b\"]}",
       "{\"cwd\": \"~/src\", \"paths\": [\"~/a\",\"/etc/b\"]}"},
      {"make[1]: Entering directory '/home/u/b' (cwd=/home/u/c) [/home/u/d, /home/u]",
       "make[1]: Entering directory '~/b' (cwd=~/c) [~/d, ~]"},
      {"/home/u\t/home/user2 x/home/u <x>/home/u/y", "~\t/home/user2 x/home/u <x>/home/u/y"},
  };
  owned_context c = new_context();
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(tilde_context_set_prefixes(c.get(), tilde_free_text_prefixes), 0);
  ASSERT_EQ(tilde_context_set_suffixes(c.get(), tilde_free_text_suffixes), 0);
  for (const auto &l : lines) {
    char *block = nullptr;
    std::size_t len = 0;
    ASSERT_EQ(tilde_context_contract_text(c.get(), l.line, std::strlen(l.line), &block, &len), 0);
    std::string contracted(block, len);
    std::free(block);
    EXPECT_EQ(contracted, l.contracted) << l.line;
    // The way back is exact because the lines hold no "~" of their own and the places where a path
    // was found are places where a word is found.
    EXPECT_EQ(context_expanded(c.get(), contracted), l.line) << l.line;
  }
}

// Larger tables, on each side of where the searches change their ways: 16
// suffixes of one byte and 17, and prefix tables of 32 entries and 33, each
// with the entry that matches last; and entries of one byte among longer
// ones.
TEST_F(TildeContext, LargeTables)
{
  // Sixteen entries of one byte, with the last, "+", in use in the case's text; the second table
  // adds "#" as the seventeenth, and its case ends words with it.
  std::vector<std::string> suffixes16 = {" ", "\n", ":", ";", ")", "]", "}", ">",
                                         "|", "&", ",", "@", "%", "^", "!", "+"};
  std::vector<std::string> suffixes17 = suffixes16;
  suffixes17.push_back("#");
  std::vector<std::string> prefixes32, prefixes33;
  // Makes "<0~" to "<30~", 31 entries. The copy is taken before "--dir=~" is added as the 32nd, so
  // the other table can put "<31~" in between and end with the same entry as the 33rd.
  for (int i = 0; i < 31; ++i)
    prefixes32.push_back("<" + std::to_string(i) + "~");
  prefixes33 = prefixes32;
  prefixes32.push_back("--dir=~");
  prefixes33.push_back("<31~");
  prefixes33.push_back("--dir=~");
  // In the first case ";" ends the word "~", but the "~" after it stands behind no prefix and
  // stays. With the prefix "e c=~" the text "~me c=~/x" holds a match that would begin with the
  // "e" of "~me"; that byte already belongs to a word, so only the later, free "e c=~/y" expands.
  const struct {
    const char *name;
    model_table prefixes, suffixes;
    std::string text, want;
    unsigned flags = 0;
  } cases[] = {
      {"16 suffixes", model_path_list_prefixes(), suffixes16, "a ~;~)x ~me+ ~/y ~+",
       "a /home/u;~)x /home/me+ /home/u/y /home/u+"},
      {"17 suffixes", model_path_list_prefixes(), suffixes17, "a ~#x ~me# :~/y@ ~!",
       "a /home/u#x /home/me# :/home/u/y@ /home/u!"},
      {"32 prefixes, the last matching", prefixes32, model_default_suffixes(),
       "x--dir=~/a <30~ <3~ --dir=~me <1~x <99~",
       "x--dir=/home/u/a <30/home/u <3/home/u --dir=/home/me <1~x <99~"},
      {"33 prefixes, the last matching", prefixes33, model_default_suffixes(),
       "x--dir=~/a <30~ <31~/b --dir=~me", "x--dir=/home/u/a <30/home/u <31/home/u/b --dir=/home/me"},
      {"entries of one byte among longer ones", std::vector<std::string>{"ab~", "~", "x", "b~"},
       model_default_suffixes(), "~ ab~/c b~me x~ zzb~", "/home/u ab/home/u/c b/home/me x~ zzb/home/u"},
      {"an entry with a \"~\" before its last", std::vector<std::string>{"~a~", " ~"},
       model_default_suffixes(), "x~a~/b ~/c", "x~a/home/u/b /home/u/c"},
      {"a match that begins inside the word before", std::vector<std::string>{"e c=~", " ~"},
       std::vector<std::string>{" "}, "~me c=~/x e c=~/y", "/home/me c=~/x e c=/home/u/y"},
      {"the entry \"~\" right after quotes", std::vector<std::string>{"~", "ab~"},
       model_default_suffixes(), "\"x\"~/a 'q'~ b ab~", "\"x\"/home/u/a 'q'/home/u b ab/home/u",
       TILDE_SHELL_QUOTES},
  };
  for (const auto &c : cases) {
    model_world world = standard_model_world();
    world.prefixes = c.prefixes;
    world.suffixes = c.suffixes;
    world.flags = c.flags;
    EXPECT_EQ(context_expansion(world, c.text, false).text, c.want) << c.name;
    EXPECT_EQ(compare_with_model(world, c.text), "") << c.name;
    // The expected result serves as a second input, a text that still has some "~" left but mostly
    // homes, which gives contraction something to find.
    EXPECT_EQ(compare_with_model(world, c.want), "") << c.name;
  }
}

// A result's first block holds the text and 64 bytes more. Homes and the
// user function's answers around that room, with words after them, make
// it grow exactly where they need.
TEST_F(TildeContext, ResultsPastTheFirstBlock)
{
  // Eighty words in 160 bytes: with a home of 300 bytes the result is far larger than its first
  // block, so it must grow more than once or by much.
  std::string many_words;
  for (int i = 0; i < 80; ++i)
    many_words += "~ ";
  const std::string texts[] = {"~", "~ ", "~ ~ ~ ~", "~ ~ ~ ~ ~ ~ ~ ~ ~ ~", "a ~/x ~ b",
                               "~x ~", "~u ~ ~", "~ ~x ~", "~x ~x ~x", many_words};
  // For the text "~" the first block has room for 1 + 64 bytes, so homes of 62 to 66 bytes end
  // just before, at and after it. The length 1 makes the home "/", the root.
  for (std::size_t n : {1, 2, 3, 31, 62, 63, 64, 65, 66, 99, 100, 101, 200, 300})
    for (const std::string &text : texts)
      for (int source = 0; source < 3; ++source) {
        // The long text comes in turn from the context's home, from HOME and from the user
        // function, as each reaches the result by its own way.
        model_world world = standard_model_world();
        std::string long_text = "/" + std::string(n - 1, 'h');
        if (source == 0) {
          world.context_home = long_text;
        } else if (source == 1) {
          world.home = long_text;
        } else {
          world.hook = hook_kind::text;
          world.hook_text = long_text;
          // With the database off, "x" and "u" go directly to the user function, whose answer is
          // the long text.
          world.flags = TILDE_NO_USER_DATABASE;
        }
        EXPECT_EQ(compare_with_model(world, text), "")
            << n << " bytes from source " << source << " for '" << text << "'";
      }
}

// A user function that moves HOME and knows nobody.
int move_home(void *, const char *, std::size_t, char **)
{
  // setenv may also release the string that an earlier getenv returned, so a home kept as a
  // pointer across this call could point to nothing valid.
  setenv("HOME", "/moved", 1);
  return 0;
}

TEST_F(TildeContext, HomeIsReadAgainAfterTheUserFunction)
{
  owned_context owner = new_context();
  tilde_context *context = owner.get();
  ASSERT_NE(context, nullptr);
  tilde_context_set_user_func(context, move_home, nullptr);
  // The first two words use the HOME read at the start. "~nobody" then calls the function, and the
  // last word must show "/moved", so the home is read again within the same call.
  EXPECT_EQ(context_expanded(context, "~ ~/a ~nobody ~/b"), "/home/u /home/u/a ~nobody /moved/b");
}

TEST_F(TildeContext, SettersCopyWhatTheyAreGiven)
{
  owned_context c = new_context();
  ASSERT_NE(c, nullptr);
  {
    std::string prefix = "=~", suffix = ":", home = "/given";
    const char *prefixes[] = {prefix.c_str(), nullptr};
    const char *suffixes[] = {suffix.c_str(), nullptr};
    ASSERT_EQ(tilde_context_set_prefixes(c.get(), prefixes), 0);
    ASSERT_EQ(tilde_context_set_suffixes(c.get(), suffixes), 0);
    ASSERT_EQ(tilde_context_set_home(c.get(), home.c_str()), 0);
    // The new contents have the same length as the old, so they are likely to be written over them
    // in place; a context that had kept the pointers would now see "xx", "x" and "xxxxxx".
    prefix.assign(2, 'x');
    suffix.assign(1, 'x');
    home.assign(6, 'x');
  }
  // The last "~" stays: the setter replaced the standard prefixes instead of adding to them, so a
  // blank no longer begins a word.
  EXPECT_EQ(context_expanded(c.get(), "a=~:b ~"), "a=/given:b ~");

  // A NULL table is none; NULL takes the home away again.
  ASSERT_EQ(tilde_context_set_prefixes(c.get(), nullptr), 0);
  ASSERT_EQ(tilde_context_set_suffixes(c.get(), nullptr), 0);
  ASSERT_EQ(tilde_context_set_home(c.get(), nullptr), 0);
  // With no prefixes the "~" at the start is still a word, while the one after the blank is not;
  // with no suffixes that first word is ended by its "/" only.
  EXPECT_EQ(context_expanded(c.get(), "~/x a ~"), "/home/u/x a ~");
}

TEST_F(TildeContext, ErrorsChangeNothing)
{
  owned_context c = new_context();
  ASSERT_NE(c, nullptr);
  // The bad entry comes after a good one, so a setter that took entries over as it went would be
  // caught with " ~" already in its table.
  const char *with_empty[] = {" ~", "", nullptr};
  const char *good[] = {"=~", nullptr};
  ASSERT_EQ(tilde_context_set_prefixes(c.get(), good), 0);
  const tilde_named_dir good_dirs[] = {{"p", "/p"}};
  ASSERT_EQ(tilde_context_set_named_dirs(c.get(), good_dirs, 1), 0);
  // Lets a case write its table as a list of pairs; the vector lives only for the call, which is
  // enough because the setter copies.
  auto named = [&c](std::vector<tilde_named_dir> dirs) {
    return tilde_context_set_named_dirs(c.get(), dirs.data(), dirs.size());
  };
  // An address that is compared and never read or freed. The calls must leave it in place, along
  // with the length 7 and, in the loops below, errno.
  char *const untouched = reinterpret_cast<char *>(&c);
  char *result = untouched;
  std::size_t len = 7;

  // The bad entries of the named directories come after valid ones where the table has several, so
  // an entry taken over before the refusal would show up afterwards. The NULL contexts cover the
  // setters as well as the functions that expand.
  struct {
    const char *name;
    std::function<int()> call;
  } failing[] = {
      {"empty prefix entry", [&] { return tilde_context_set_prefixes(c.get(), with_empty); }},
      {"empty suffix entry", [&] { return tilde_context_set_suffixes(c.get(), with_empty); }},
      {"empty home", [&] { return tilde_context_set_home(c.get(), ""); }},
      {"unknown flag", [&] { return tilde_context_set_flags(c.get(), 32); }},
      {"named dirs: NULL with a count",
       [&] { return tilde_context_set_named_dirs(c.get(), nullptr, 1); }},
      {"named dirs: empty name", [&] { return named({{"q", "/q"}, {"", "/x"}}); }},
      {"named dirs: NULL name", [&] { return named({{nullptr, "/x"}}); }},
      {"named dirs: empty dir", [&] { return named({{"q", ""}}); }},
      {"named dirs: NULL dir", [&] { return named({{"q", nullptr}}); }},
      {"named dirs: a name with a slash", [&] { return named({{"q/r", "/x"}}); }},
      {"named dirs: a name given twice",
       [&] { return named({{"q", "/x"}, {"r", "/y"}, {"q", "/z"}}); }},
      {"NULL context: named dirs",
       [] { return tilde_context_set_named_dirs(nullptr, nullptr, 0); }},
      {"NULL context: prefixes", [] { return tilde_context_set_prefixes(nullptr, nullptr); }},
      {"NULL context: suffixes", [] { return tilde_context_set_suffixes(nullptr, nullptr); }},
      {"NULL context: home", [] { return tilde_context_set_home(nullptr, nullptr); }},
      {"NULL context: user function",
       [] { return tilde_context_set_user_func(nullptr, nullptr, nullptr); }},
      {"NULL context: flags", [] { return tilde_context_set_flags(nullptr, 0); }},
      {"NULL context: expand", [&] { return tilde_context_expand(nullptr, "~", 1, &result, &len); }},
      {"NULL context: word",
       [&] { return tilde_context_expand_word(nullptr, "~", 1, &result, &len); }},
      {"NULL result: expand",
       [&] { return tilde_context_expand(c.get(), "~", 1, nullptr, &len); }},
      {"NULL result: word",
       [&] { return tilde_context_expand_word(c.get(), "~", 1, nullptr, &len); }},
      {"NULL text with a length: expand",
       [&] { return tilde_context_expand(c.get(), nullptr, 1, &result, &len); }},
      {"NULL text with a length: word",
       [&] { return tilde_context_expand_word(c.get(), nullptr, 1, &result, &len); }},
      {"NULL path with a length: contract",
       [&] { return tilde_context_contract(c.get(), nullptr, 1, &result, &len); }},
  };
  // Every kind of text, each taking its own way through both functions.
  std::vector<std::pair<std::string, std::function<int()>>> null_results;
  // The argument checks must come before any shortcut: an empty text, plain text, a lone "~" or a
  // known user might otherwise be answered early. Nine texts, three functions and two missing
  // arguments make 54 calls.
  for (const char *text : {"", "a", "a ~", "~", "~/x", "~me", "~nobody/x", "a=~ ~me", "/home/u"})
    for (auto expand : {tilde_context_expand, tilde_context_expand_word, tilde_context_contract}) {
      // The text is held as a pointer, which is fine for the literals of the list; the function
      // pointer is copied, since the loop's variable is gone when the call is made.
      null_results.push_back({std::string("NULL result: ") + text,
                              [&c, text, expand] {
                                return expand(c.get(), text, std::strlen(text), nullptr,
                                              nullptr);
                              }});
      null_results.push_back({std::string("NULL context: ") + text,
                              [&result, text, expand] {
                                return expand(nullptr, text, std::strlen(text), &result,
                                              nullptr);
                              }});
    }
  for (const auto &f : failing) {
    errno = 12345;
    EXPECT_EQ(f.call(), EINVAL) << f.name;
    EXPECT_EQ(errno, 12345) << f.name;
    EXPECT_EQ(result, untouched) << f.name;
    EXPECT_EQ(len, 7u) << f.name;
  }
  for (const auto &[name, call] : null_results) {
    errno = 12345;
    EXPECT_EQ(call(), EINVAL) << name;
    EXPECT_EQ(errno, 12345) << name;
    EXPECT_EQ(result, untouched) << name;
  }
  // The failed setters left the earlier settings in force.
  EXPECT_EQ(context_expanded(c.get(), "a=~/x a ~ =~p/x"), "a=/home/u/x a ~ =/p/x");
  tilde_context_free(nullptr);
}

TEST_F(TildeContext, NullTextOfNoLength)
{
  owned_context c = new_context();
  ASSERT_NE(c, nullptr);
  for (auto expand : {tilde_context_expand, tilde_context_expand_word, tilde_context_contract}) {
    char *result = nullptr;
    // Succeeds with an empty string of its own that the caller frees, not with a NULL result, for
    // each of the three functions.
    ASSERT_EQ(expand(c.get(), nullptr, 0, &result, nullptr), 0);
    EXPECT_STREQ(result, "");
    std::free(result);
  }
}

TEST_F(TildeContext, ErrnoIsKeptOnSuccess)
{
  owned_context c = new_context();
  ASSERT_NE(c, nullptr);
  // A value that no system call would set. The text takes in a known and an unknown user, as a
  // lookup that finds nobody is the likeliest to leave errno changed.
  errno = 12345;
  EXPECT_EQ(context_expanded(c.get(), "~ ~me ~nobody"), "/home/u /home/me ~nobody");
  EXPECT_EQ(errno, 12345);
}

// Records of any size up to 1 MiB are read whole, through a buffer that
// grows when the database answers ERANGE.
TEST_F(TildeContext, LargeRecords)
{
  // The homes of 100000 and 600000 bytes fit in a buffer of 1 MiB with the rest of their records.
  // The last is 1048576 bytes by itself, so its record cannot fit, and the ERANGE is passed on to
  // the caller.
  const std::string big(100000, 'b'), wide(600000, 'w'), huge(std::size_t{1} << 20, 'h');
  fake_users({{"big", big}, {"wide", wide}, {"huge", huge}});
  owned_context c = new_context();
  ASSERT_NE(c, nullptr);
  // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both strings on a failure, hundreds
  // of thousands of bytes each.
  EXPECT_TRUE(context_expanded(c.get(), "~big/x") == big + "/x");
  EXPECT_TRUE(context_expanded(c.get(), "a ~wide/x ~") == "a " + wide + "/x /home/u");
  EXPECT_TRUE(context_expanded(c.get(), "~wide", true) == wide);
  EXPECT_EQ(context_expanded(c.get(), "~huge"), "error " + std::to_string(ERANGE));
  // The first API takes what getpwnam gives, of any size.
  EXPECT_TRUE(expanded(tilde_expand, "a ~wide/x") == "a " + wide + "/x");

  // The effective user's record, when HOME is not set.
  scoped_home no_home(std::nullopt);
  // The same growth is needed in the lookup of the effective user, which is asked by number and
  // not by name; it is checked for a text of two words and for a single word.
  fake_effective_user(wide);
  EXPECT_TRUE(context_expanded(c.get(), "~/x ~") == wide + "/x " + wide);
  EXPECT_TRUE(context_expanded(c.get(), "~/x", true) == wide + "/x");
}

}  // namespace
