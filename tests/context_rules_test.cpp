// A context by Windows' rules on this POSIX machine, and the switch between
// the rules: where "~" and "~NAME" go, what contracts, what the switch
// keeps and what it refuses. (What only Windows itself has, the profile's
// siblings and the home's final path, is tested there.)
#include <marvesk/tilde.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fake_user_database.h"
#include "scoped_settings.h"
#include "standard_world.h"

namespace {

using ContextRules = standard_world;

// The variables that Windows' order of the home's sources reads, and HOME.
struct environment {
  const char *userprofile, *homedrive, *homepath, *home;
};

void set_variable(const char *name, const char *value)
{
  if (value != nullptr)
    setenv(name, value, 1);
  else
    unsetenv(name);
}

void set_environment(const environment &e)
{
  set_variable("USERPROFILE", e.userprofile);
  set_variable("HOMEDRIVE", e.homedrive);
  set_variable("HOMEPATH", e.homepath);
  setenv("HOME", e.home, 1);
}

// A context by `rules` with the flags and home (NULL: none of its own).
owned_context context_by(int rules, unsigned flags = 0, const char *home = nullptr)
{
  owned_context context = new_context();
  if (context == nullptr || tilde_context_set_rules(context.get(), rules) != 0 ||
      tilde_context_set_flags(context.get(), flags) != 0 ||
      tilde_context_set_home(context.get(), home) != 0)
    return nullptr;
  return context;
}

std::string contracted(const tilde_context *context, std::string_view path, bool text = false)
{
  char *result = nullptr;
  std::size_t len = 0;
  int rc = text ? tilde_context_contract_text(context, path.data(), path.size(), &result, &len)
                : tilde_context_contract(context, path.data(), path.size(), &result, &len);
  if (rc != 0)
    return "error " + std::to_string(rc);
  std::string out(result, len);
  std::free(result);
  return out;
}

const environment profile = {"C:\\Users\\Ann", nullptr, nullptr, "/home/u"};
const environment drive_and_path = {nullptr, "D:", "\\Home\\Bob", "/home/u"};
const environment home_only = {nullptr, nullptr, nullptr, "/home/u"};
const environment empty_profile = {"", "E:", "", "/home/u"};

TEST_F(ContextRules, WindowsRulesExpand)
{
  const struct {
    const environment &env;
    unsigned flags;
    const char *text;
    std::string want;
    const char *home = nullptr;  // the context's own
    bool word = false;
  } rows[] = {
      // The profile, else the drive and path; never HOME.
      {profile, 0, "~ ~/x", "C:\\Users\\Ann C:\\Users\\Ann/x"},
      {drive_and_path, 0, "~/x", "D:\\Home\\Bob/x"},
      {home_only, 0, "~ ~/x", "~ ~/x"},
      {home_only, TILDE_STRICT, "~", "error " + std::to_string(ENOENT)},
      {empty_profile, 0, "~", "~"},
      // "\\" ends a name and separates as "/" does.
      {profile, 0, "~\\x ~\\x\\y", "C:\\Users\\Ann\\x C:\\Users\\Ann\\x\\y"},
      {profile, 0, "~\\x/y", "C:\\Users\\Ann\\x/y", nullptr, true},
      {profile, 0, "~ ~\\x", "C:\\Users\\Ann C:\\Users\\Ann\\x", "C:\\Users\\Ann\\\\"},
      // A drive's root keeps its separator where none follows; a root of
      // separators alone is "/", as by POSIX's rules.
      {profile, 0, "~ ~\\x ~/x", "C:\\ C:\\x C:/x", "C:\\"},
      {profile, 0, "~", "C:\\", "C:\\", true},
      {profile, 0, "~ ~\\x ~/x", "/ \\x /x", "\\\\"},
      {profile, 0, "~", "/", "\\/", true},
      // Nobody of this machine's database ("me" is there).
      {profile, 0, "~me\\x ~me", "~me\\x ~me"},
      {profile, TILDE_STRICT, "~me", "error " + std::to_string(ENOENT)},
      // Under shell quotes a backslash quotes, as the shell has it.
      {profile, TILDE_SHELL_QUOTES, "~\\x ~/x", "~\\x C:\\Users\\Ann/x"},
      {profile, TILDE_SHELL_QUOTES, "~\\x", "~\\x", nullptr, true},
  };
  for (const auto &r : rows) {
    set_environment(r.env);
    owned_context context = context_by(TILDE_RULES_WINDOWS, r.flags, r.home);
    ASSERT_NE(context, nullptr);
    fake_users({{"me", "/home/me"}});
    EXPECT_EQ(context_expanded(context.get(), r.text, r.word), r.want) << r.text;
    EXPECT_EQ(fake_log(), "") << r.text;  // the database is never asked
  }
}

TEST_F(ContextRules, WindowsRulesContract)
{
  // A home or a named directory from a root (a drive's, a share's, "/")
  // matches a path's start up to a separator or its end, ASCII letters
  // without case and "\\" as "/"; the path keeps its own rest.
  const struct {
    const char *home, *proj, *path, *want;
  } rows[] = {
      {"C:\\Users\\Ann", nullptr, "c:\\users\\ann\\x y", "~\\x y"},
      {"C:\\Users\\Ann", nullptr, "C:/Users/ANN/x", "~/x"},
      {"C:\\Users\\Ann", nullptr, "C:\\Users\\Ann", "~"},
      {"C:\\Users\\Ann\\", nullptr, "C:\\Users\\Ann\\", "~\\"},
      {"c:/users/ann", nullptr, "C:\\Users\\Ann\\x", "~\\x"},
      {"C:\\Users\\Ann", nullptr, "C:\\Users\\Anne\\x", "C:\\Users\\Anne\\x"},
      {"C:\\Zed", nullptr, "c:/zed/x", "~/x"},  // the last letters of both cases
      {"C:\\Users\\Ann", nullptr, "D:\\Users\\Ann\\x", "D:\\Users\\Ann\\x"},
      {"C:\\", nullptr, "C:\\x", "C:\\x"},  // a drive's root never matches
      {"C:", nullptr, "C:\\x", "C:\\x"},    // nor a drive alone
      {"\\\\server\\share\\ann", nullptr, "\\\\SERVER\\share\\ann\\x", "~\\x"},
      {"/home/ann", nullptr, "/home/ann/x", "~/x"},
      {"C:\\Users\\Ann", "C:\\Src\\Proj", "c:\\src\\proj\\main.c", "~proj\\main.c"},
      {"C:\\Users\\Ann", "C:\\Src\\Proj\\", "C:/SRC/Proj", "~proj"},
      {"C:\\Users\\Ann", "C:\\Src\\Proj", "C:\\Src\\Project", "C:\\Src\\Project"},
  };
  for (const auto &r : rows) {
    owned_context context = context_by(TILDE_RULES_WINDOWS, 0, r.home);
    ASSERT_NE(context, nullptr);
    const tilde_named_dir dirs[] = {{"proj", r.proj}};
    if (r.proj != nullptr) {
      ASSERT_EQ(tilde_context_set_named_dirs(context.get(), dirs, 1), 0);
    }
    EXPECT_EQ(contracted(context.get(), r.path), r.want) << r.path;
  }

  // Every path of a text, with an alias of the home; and the round trip,
  // which gives the home's own spelling of the part contracted.
  owned_context context = context_by(TILDE_RULES_WINDOWS, 0, "C:\\Users\\Ann");
  ASSERT_NE(context, nullptr);
  const char *aliases[] = {"D:\\Home\\Ann", nullptr};
  ASSERT_EQ(tilde_context_set_home_aliases(context.get(), aliases), 0);
  EXPECT_EQ(contracted(context.get(), "copy C:\\Users\\Ann\\x d:/home/ann/y \\\\srv\\x C:\\Usersx",
                       true),
            "copy ~\\x ~/y \\\\srv\\x C:\\Usersx");
  EXPECT_EQ(context_expanded(context.get(), contracted(context.get(), "c:/users/ann/Docs/x"), true),
            "C:\\Users\\Ann/Docs/x");
}

TEST_F(ContextRules, PosixRulesKeepBackslashesAndCase)
{
  owned_context context = context_by(TILDE_RULES_POSIX, 0, "/home/Ann");
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context_expanded(context.get(), "~\\x ~/x"), "~\\x /home/Ann/x");
  EXPECT_EQ(fake_log(), "getpwnam_r(\\x) ");
  EXPECT_EQ(contracted(context.get(), "/home/ann/x"), "/home/ann/x");
  EXPECT_EQ(contracted(context.get(), "/home/Ann\\x"), "/home/Ann\\x");
  EXPECT_EQ(contracted(context.get(), "/home/Ann/x"), "~/x");
  // HOME first, by these rules.
  set_environment(profile);
  EXPECT_EQ(context_expanded(context_by(TILDE_RULES_POSIX).get(), "~/x"), "/home/u/x");
}

// The switch: refused values and names, what it keeps, and what follows it.
TEST_F(ContextRules, SetRules)
{
  owned_context context = new_context();
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(tilde_context_rules(context.get()), TILDE_RULES_POSIX);
  EXPECT_EQ(tilde_context_rules(nullptr), 0);
  for (int rules : {0, 3, -1, TILDE_RULES_POSIX | TILDE_RULES_WINDOWS})
    EXPECT_EQ(tilde_context_set_rules(context.get(), rules), EINVAL) << rules;
  EXPECT_EQ(tilde_context_set_rules(nullptr, TILDE_RULES_WINDOWS), EINVAL);
  EXPECT_EQ(tilde_context_rules(context.get()), TILDE_RULES_POSIX);

  // A NAME that holds "\\" is refused by Windows' rules, which then change
  // nothing, and by the setter under them.
  const tilde_named_dir backslashed[] = {{"a\\b", "/srv/ab"}};
  ASSERT_EQ(tilde_context_set_named_dirs(context.get(), backslashed, 1), 0);
  EXPECT_EQ(tilde_context_set_rules(context.get(), TILDE_RULES_WINDOWS), EINVAL);
  EXPECT_EQ(tilde_context_rules(context.get()), TILDE_RULES_POSIX);
  EXPECT_EQ(context_expanded(context.get(), "~a\\b/x"), "/srv/ab/x");

  // Every setting is kept, and what the rules decide follows them: the
  // named directories' and the table's trailing "\\", the table's case,
  // the aliases that can match, the order of the home's sources.
  const tilde_named_dir dirs[] = {{"p", "C:\\P\\"}};
  ASSERT_EQ(tilde_context_set_named_dirs(context.get(), dirs, 1), 0);
  const char passwd[] = "Ann:x:1:1::\\\\srv\\ann\\:/bin/sh\n";
  ASSERT_EQ(tilde_context_set_user_table(context.get(), passwd, sizeof passwd - 1, nullptr), 0);
  const char *aliases[] = {"D:\\Home\\U", nullptr};
  ASSERT_EQ(tilde_context_set_home_aliases(context.get(), aliases), 0);
  const char *prefixes[] = {"=~", nullptr};
  ASSERT_EQ(tilde_context_set_prefixes(context.get(), prefixes), 0);
  ASSERT_EQ(tilde_context_set_flags(context.get(), TILDE_STRICT), 0);
  set_environment(profile);
  const std::string text = "=~p\\x =~ann\\x =~";
  EXPECT_EQ(context_expanded(context.get(), text), "error " + std::to_string(ENOENT));
  EXPECT_EQ(contracted(context.get(), "D:\\Home\\U\\x"), "D:\\Home\\U\\x");
  ASSERT_EQ(tilde_context_set_rules(context.get(), TILDE_RULES_WINDOWS), 0);
  EXPECT_EQ(tilde_context_rules(context.get()), TILDE_RULES_WINDOWS);
  EXPECT_EQ(tilde_context_flags(context.get()), TILDE_STRICT);
  EXPECT_EQ(context_expanded(context.get(), text), "=C:\\P\\x =\\\\srv\\ann\\x =C:\\Users\\Ann");
  EXPECT_EQ(context_expanded(context.get(), "a ~p"), "a ~p");  // the prefixes too
  EXPECT_EQ(contracted(context.get(), "d:/home/u/x"), "~/x");
  char *home = nullptr;
  int source = 0;
  ASSERT_EQ(tilde_context_home(context.get(), &home, nullptr, &source), 0);
  EXPECT_STREQ(home, "C:\\Users\\Ann");
  EXPECT_EQ(source, TILDE_HOME_PROFILE);
  std::free(home);
  // Setting the rules they have changes nothing; back to POSIX's, all is
  // as it was.
  EXPECT_EQ(tilde_context_set_rules(context.get(), TILDE_RULES_WINDOWS), 0);
  ASSERT_EQ(tilde_context_set_rules(context.get(), TILDE_RULES_POSIX), 0);
  EXPECT_EQ(context_expanded(context.get(), text), "error " + std::to_string(ENOENT));
  EXPECT_EQ(context_expanded(context.get(), "=~"), "=/home/u");

  // An order the caller set stays through both.
  const int sources[] = {TILDE_HOME_VARIABLE};
  ASSERT_EQ(tilde_context_set_home_sources(context.get(), sources, 1), 0);
  ASSERT_EQ(tilde_context_set_rules(context.get(), TILDE_RULES_WINDOWS), 0);
  EXPECT_EQ(context_expanded(context.get(), "=~\\x"), "=/home/u\\x");
}

TEST_F(ContextRules, UserTableAndCompletion)
{
  // Names without case by Windows' rules, found before the user function;
  // the system's database is not among the names completed.
  owned_context context = context_by(TILDE_RULES_WINDOWS);
  ASSERT_NE(context, nullptr);
  const char passwd[] = "Ann:x:1:1::\\\\srv\\Ann:/bin/sh\nmeg:x:2:2::/m:/bin/sh\n";
  ASSERT_EQ(tilde_context_set_user_table(context.get(), passwd, sizeof passwd - 1, nullptr), 0);
  EXPECT_EQ(context_expanded(context.get(), "~ann\\x ~ANN ~Ann/y"),
            "\\\\srv\\Ann\\x \\\\srv\\Ann \\\\srv\\Ann/y");
  fake_users({{"me", "/home/me"}, {"mel", "/home/mel"}});
  char **names = nullptr;
  std::size_t count = 0;
  ASSERT_EQ(tilde_context_complete(context.get(), "me", 2, 0, &names, &count), 0);
  ASSERT_EQ(count, 1u);
  EXPECT_STREQ(names[0], "meg");
  std::free(names);
  EXPECT_EQ(fake_log(), "");
}

}  // namespace
