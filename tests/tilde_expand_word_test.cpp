// Single words: home-directory words, user-name words and the failure hook.
#include <marvesk/tilde.h>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "standard_world.h"

namespace {

using TildeExpandWord = standard_world;

const std::optional<std::string> unset;
const std::string home_8_mib(8 << 20, 'h');

struct home_case {
  const char *word;
  std::optional<std::string> home;
  std::string expansion;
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
    {"~/x", home_8_mib, home_8_mib + "/x"},
};

// Each word is also a line of one word, which tilde_expand expands alike.
TEST_F(TildeExpandWord, HomeDirectoryWords)
{
  for (const home_case &c : home_cases) {
    scoped_home home(c.home);
    std::string where = std::string("word: ") + c.word + ", HOME: " +
                        c.home.value_or("(unset)").substr(0, 20);
    fake_users({});
    EXPECT_TRUE(expanded(tilde_expand_word, c.word) == c.expansion) << where;
    EXPECT_TRUE(expanded(tilde_expand, c.word) == c.expansion) << where << ", as a line";
    EXPECT_EQ(fake_log(), "") << "home words never touch the user database";
  }
}

TEST_F(TildeExpandWord, HomeIsMatchedExactly)
{
  scoped_home home(unset);
  setenv("home", "/lower", 1);
  setenv("HOME_DIR", "/longer", 1);
  EXPECT_EQ(expanded(tilde_expand_word, "~/x"), "/x");
  unsetenv("home");
  unsetenv("HOME_DIR");
}

TEST_F(TildeExpandWord, HomeIsReadAtEveryWord)
{
  scoped_home first("/first");
  EXPECT_EQ(expanded(tilde_expand_word, "~"), "/first");
  scoped_home second("/second");
  EXPECT_EQ(expanded(tilde_expand_word, "~"), "/second");
}

TEST_F(TildeExpandWord, NullWord)
{
  EXPECT_EQ(tilde_expand_word(nullptr), nullptr);
  EXPECT_EQ(fake_log(), "");
}

const std::vector<fake_user> standard_users = {{"me", "/home/me"}, {"sl", "/home/sl/"}};

// What the failure hook does in a case.
enum class hook { none, declines, opt, empty, echo };

struct user_case {
  std::string word;
  hook answer;  // opt: the hook answers "/opt"; echo: "[" the name "]"
  std::string expansion;
  std::string calls;  // the log of the database and the hook
  std::vector<fake_user> users = standard_users;
};

const user_case *current_case;

// The hook of every case: notes its call, then answers as the case says.
char *case_hook(const char *name)
{
  fake_log_note("hook", name);
  switch (current_case->answer) {
    case hook::opt:
      return strdup("/opt");
    case hook::empty:
      return strdup("");
    case hook::echo:
      return strdup(("[" + std::string(name) + "]").c_str());
    default:
      return nullptr;
  }
}

// Rows for user names around the length that fits the stack scratch, and
// around the longest that is looked up: past it, the database is not asked
// (not even closed) and the hook gets the name whole.
std::vector<user_case> long_name_cases()
{
  std::vector<user_case> cases;
  for (std::size_t length : {259, 260, 261, 300, 4096, 4097, 10000}) {
    std::string name(length, 'u');
    bool looked_up = length <= 4096;
    std::string lookup = looked_up ? "getpwnam(" + name + ") " : "";
    std::string close = looked_up ? "endpwent() " : "";
    std::string hooked = "hook(" + name + ") ";
    cases.push_back({"~" + name + "/x", hook::opt, looked_up ? "/home/long/x" : "/opt/x",
                     lookup + (looked_up ? "" : hooked) + close, {{name, "/home/long"}}});
    cases.push_back({"~" + name, hook::none, looked_up ? "/home/long" : "~" + name,
                     lookup + close, {{name, "/home/long"}}});
    cases.push_back({"~" + name, hook::opt, "/opt", lookup + hooked + close, {}});
    cases.push_back({"~" + name + "/y", hook::echo, "[" + name + "]/y", lookup + hooked + close,
                     {}});
  }
  return cases;
}

TEST_F(TildeExpandWord, UserNameWords)
{
  std::vector<user_case> cases = {
      {"~me", hook::none, "/home/me", "getpwnam(me) endpwent() "},
      {"~me", hook::opt, "/home/me", "getpwnam(me) endpwent() "},
      {"~me/notes", hook::none, "/home/me/notes", "getpwnam(me) endpwent() "},
      {"~me/", hook::none, "/home/me/", "getpwnam(me) endpwent() "},
      {"~me//x", hook::none, "/home/me//x", "getpwnam(me) endpwent() "},
      {"~sl/x", hook::none, "/home/sl//x", "getpwnam(sl) endpwent() "},
      {"~me/a ~b", hook::none, "/home/me/a ~b", "getpwnam(me) endpwent() "},
      {"~nobody", hook::none, "~nobody", "getpwnam(nobody) endpwent() "},
      {"~nobody/x", hook::opt, "/opt/x", "getpwnam(nobody) hook(nobody) endpwent() "},
      {"~nobody/x", hook::echo, "[nobody]/x", "getpwnam(nobody) hook(nobody) endpwent() "},
      {"~nobody/x", hook::empty, "/x", "getpwnam(nobody) hook(nobody) endpwent() "},
      {"~nobody", hook::empty, "", "getpwnam(nobody) hook(nobody) endpwent() "},
      {"~nobody/x", hook::declines, "~nobody/x",
       "getpwnam(nobody) hook(nobody) endpwent() "},
      {"~~", hook::none, "~~", "getpwnam(~) endpwent() "},
      {"~a~b", hook::none, "~a~b", "getpwnam(a~b) endpwent() "},
      {"~me ", hook::none, "~me ", "getpwnam(me ) endpwent() "},
      // An empty database sends every user to the hook.
      {"~root/x", hook::opt, "/opt/x", "getpwnam(root) hook(root) endpwent() ", {}},
      {"~me", hook::none, "~me", "getpwnam(me) endpwent() ", {}},
  };
  for (user_case &c : long_name_cases())
    cases.push_back(std::move(c));

  for (const user_case &c : cases) {
    fake_users(c.users);
    current_case = &c;
    tilde_expansion_failure_hook = c.answer == hook::none ? nullptr : case_hook;
    std::string where = "word: " + c.word.substr(0, 20) + " (" + std::to_string(c.word.size()) +
                        " bytes)";
    EXPECT_EQ(expanded(tilde_expand_word, c.word.c_str()), c.expansion) << where;
    EXPECT_EQ(fake_log(), c.calls) << where;
  }
}

// A hook may expand text itself: the library keeps no state between calls.
char *hook_expands(const char *)
{
  return tilde_expand("~/from ~me");
}

TEST_F(TildeExpandWord, HookMayCallTheLibrary)
{
  tilde_expansion_failure_hook = hook_expands;
  EXPECT_EQ(expanded(tilde_expand, "a ~nobody/x ~me"), "a /home/u/from /home/me/x /home/me");
  EXPECT_EQ(fake_log(), "getpwnam(nobody) getpwnam(me) endpwent() endpwent() getpwnam(me) endpwent() ");
}

}  // namespace
