// Single words: home-directory words, user-name words and the failure hook.
#include <marvesk/tilde.h>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "fake_user_database.h"
#include "scoped_settings.h"

namespace {

const std::optional<std::string> unset;

struct home_case {
  const char *word;
  std::optional<std::string> home;
  const char *expansion;
};

const home_case home_cases[] = {
    {"", "/home/me", ""},
    {"src/~x", "/home/me", "src/~x"},
    {"~", "/home/me", "/home/me"},
    {"~/", "/home/me", "/home/me/"},
    {"~/docs/a.txt", "/home/me", "/home/me/docs/a.txt"},
    {"~//x", "/home/me", "/home/me//x"},
    {"~/x", "/home/me/", "/home/me//x"},
    {"~/a b\tc", "/home/me", "/home/me/a b\tc"},
    {"~", unset, ""},
    {"~/x", unset, "/x"},
    {"~", "", ""},
    {"~/x", "", "/x"},
    {"~", "relative ~ dir", "relative ~ dir"},
};

TEST(TildeExpandWord, HomeDirectoryWords)
{
  fake_users({});
  for (const home_case &c : home_cases) {
    scoped_home home(c.home);
    EXPECT_EQ(expanded(tilde_expand_word, c.word), c.expansion)
        << "word: " << c.word << ", HOME: " << c.home.value_or("(unset)");
  }
  EXPECT_EQ(fake_log(), "") << "home words never touch the user database";
}

TEST(TildeExpandWord, HomeIsMatchedExactly)
{
  scoped_home home(unset);
  setenv("home", "/lower", 1);
  setenv("HOME_DIR", "/longer", 1);
  EXPECT_EQ(expanded(tilde_expand_word, "~/x"), "/x");
  unsetenv("home");
  unsetenv("HOME_DIR");
}

TEST(TildeExpandWord, HomeIsReadAtEveryWord)
{
  scoped_home first("/first");
  EXPECT_EQ(expanded(tilde_expand_word, "~"), "/first");
  scoped_home second("/second");
  EXPECT_EQ(expanded(tilde_expand_word, "~"), "/second");
}

TEST(TildeExpandWord, NullWord)
{
  fake_users({});
  EXPECT_EQ(tilde_expand_word(nullptr), nullptr);
  EXPECT_EQ(fake_log(), "");
}

TEST(TildeExpandWord, HugeHome)
{
  std::string big(8 << 20, 'h');
  scoped_home home(big);
  EXPECT_EQ(expanded(tilde_expand_word, "~/x"), big + "/x");
}

// The hooks a test can install; each notes its call in the database's log.
char *hook_opt(const char *name)
{
  fake_log_note("hook", name);
  return strdup("/opt");
}
char *hook_empty(const char *name)
{
  fake_log_note("hook", name);
  return strdup("");
}
char *hook_declines(const char *name)
{
  fake_log_note("hook", name);
  return nullptr;
}

struct user_case {
  const char *word;
  tilde_hook_func *hook;
  const char *expansion;
  const char *calls;  // the log of the database and the hook
};

const user_case user_cases[] = {
    {"~me", nullptr, "/home/me", "getpwnam(me) endpwent() "},
    {"~me", hook_opt, "/home/me", "getpwnam(me) endpwent() "},
    {"~me/notes", nullptr, "/home/me/notes", "getpwnam(me) endpwent() "},
    {"~me/", nullptr, "/home/me/", "getpwnam(me) endpwent() "},
    {"~me//x", nullptr, "/home/me//x", "getpwnam(me) endpwent() "},
    {"~sl/x", nullptr, "/home/sl//x", "getpwnam(sl) endpwent() "},
    {"~me/a ~b", nullptr, "/home/me/a ~b", "getpwnam(me) endpwent() "},
    {"~nobody", nullptr, "~nobody", "getpwnam(nobody) endpwent() "},
    {"~nobody/x", hook_opt, "/opt/x", "getpwnam(nobody) hook(nobody) endpwent() "},
    {"~nobody/x", hook_empty, "/x", "getpwnam(nobody) hook(nobody) endpwent() "},
    {"~nobody", hook_empty, "", "getpwnam(nobody) hook(nobody) endpwent() "},
    {"~nobody/x", hook_declines, "~nobody/x", "getpwnam(nobody) hook(nobody) endpwent() "},
    {"~~", nullptr, "~~", "getpwnam(~) endpwent() "},
    {"~a~b", nullptr, "~a~b", "getpwnam(a~b) endpwent() "},
    {"~me ", nullptr, "~me ", "getpwnam(me ) endpwent() "},
};

TEST(TildeExpandWord, UserNameWords)
{
  scoped_library_settings settings;
  for (const user_case &c : user_cases) {
    fake_users({{"me", "/home/me"}, {"sl", "/home/sl/"}});
    tilde_expansion_failure_hook = c.hook;
    EXPECT_EQ(expanded(tilde_expand_word, c.word), c.expansion) << "word: " << c.word;
    EXPECT_EQ(fake_log(), c.calls) << "word: " << c.word;
  }
}

TEST(TildeExpandWord, EmptyDatabaseSendsEveryUserToTheHook)
{
  scoped_library_settings settings;
  fake_users({});
  tilde_expansion_failure_hook = hook_opt;
  EXPECT_EQ(expanded(tilde_expand_word, "~root/x"), "/opt/x");
  EXPECT_EQ(fake_log(), "getpwnam(root) hook(root) endpwent() ");
}

// A hook may expand text itself: the library keeps no state between calls.
char *hook_expands(const char *)
{
  return tilde_expand("~/from ~me");
}

TEST(TildeExpandWord, HookMayCallTheLibrary)
{
  scoped_library_settings settings;
  scoped_home home("/home/u");
  fake_users({{"me", "/home/me"}});
  tilde_expansion_failure_hook = hook_expands;
  EXPECT_EQ(expanded(tilde_expand, "a ~nobody/x ~me"), "a /home/u/from /home/me/x /home/me");
  EXPECT_EQ(fake_log(), "getpwnam(nobody) getpwnam(me) endpwent() endpwent() getpwnam(me) endpwent() ");
}

TEST(TildeExpandWord, LongUserNamesAreLookedUpWhole)
{
  scoped_library_settings settings;
  tilde_expansion_failure_hook = hook_opt;
  for (std::size_t length : {259, 260, 261, 10000}) {
    std::string name(length, 'u');
    fake_users({{name, "/home/long"}});
    EXPECT_EQ(expanded(tilde_expand_word, ("~" + name + "/x").c_str()), "/home/long/x");
    EXPECT_EQ(fake_log(), "getpwnam(" + name + ") endpwent() ");

    fake_users({});
    EXPECT_EQ(expanded(tilde_expand_word, ("~" + name).c_str()), "/opt");
    EXPECT_EQ(fake_log(), "getpwnam(" + name + ") hook(" + name + ") endpwent() ");
  }
}

}  // namespace
