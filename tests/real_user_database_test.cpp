// User-name words through the platform's own getpwnam and getpwnam_r,
// reading the test passwd file that nss_wrapper puts in place of the
// system's.
#include <marvesk/tilde.hpp>

#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "scoped_settings.h"

namespace {

class RealUserDatabase : public ::testing::Test {
 protected:
  void SetUp() override
  {
    // Without the wrapper these tests would read the machine's own users.
    ASSERT_NE(getpwnam("me"), nullptr) << "run with LD_PRELOAD=libnss_wrapper.so";
    ASSERT_EQ(getpwnam("root"), nullptr) << "the test passwd file is not in force";
  }
  scoped_home home_{"/home/u"};
  scoped_library_settings settings_;
};

const std::string name_259(259, 'n');
const std::string name_300(300, 'm');
// In the test passwd file too: names past 4096 bytes are never looked up.
const std::string name_4096(4096, 'k');
const std::string name_4097(4097, 'l');
const std::string name_10000(10000, 'u');

TEST_F(RealUserDatabase, Words)
{
  struct {
    std::string word, expansion;
  } cases[] = {
      {"~me", "/home/me"},
      {"~me/notes", "/home/me/notes"},
      {"~sl/x", "/home/sl//x"},
      {"~nobody", "~nobody"},
      {"~root/x", "~root/x"},
      {"~" + name_259 + "/x", "/home/n259/x"},
      {"~" + name_300, "/home/m300"},
      {"~" + name_300.substr(1), "~" + name_300.substr(1)},
      {"~" + name_4096 + "/x", "/home/k4096/x"},
      {"~" + name_4097 + "/x", "~" + name_4097 + "/x"},
      {"~" + name_10000, "~" + name_10000},
  };
  for (const auto &c : cases)
    EXPECT_EQ(expanded(tilde_expand_word, c.word.c_str()), c.expansion) << c.word;
}

TEST_F(RealUserDatabase, Lines)
{
  EXPECT_EQ(expanded(tilde_expand, "cd ~me/src ~nobody ~"), "cd /home/me/src ~nobody /home/u");
}

char *hook_tmp(const char *)
{
  return strdup("/tmp");
}

TEST_F(RealUserDatabase, HookOnlyForUnknownUsers)
{
  tilde_expansion_failure_hook = hook_tmp;
  EXPECT_EQ(expanded(tilde_expand, "~me ~nobody/x"), "/home/me /tmp/x");
}

}  // namespace

namespace {

using ContextRealUserDatabase = RealUserDatabase;

TEST_F(ContextRealUserDatabase, Words)
{
  owned_context owner = new_context();
  tilde_context *context = owner.get();
  ASSERT_NE(context, nullptr);
  const std::string big(100000, 'b');
  struct {
    std::string text, expansion;
  } cases[] = {
      {"cd ~me/src ~nobody ~", "cd /home/me/src ~nobody /home/u"},
      {"~" + name_300 + "/x", "/home/m300/x"},
      {"~" + name_4096 + " ~" + name_4097, "/home/k4096 ~" + name_4097},
      // Past the first buffer: read again with a larger one.
      {"~big/x", "/" + big + "/x"},
      // Past 1 MiB: too large to read.
      {"~huge", "error " + std::to_string(ERANGE)},
  };
  for (const auto &c : cases)
    EXPECT_TRUE(context_expanded(context, c.text) == c.expansion) << c.text.substr(0, 40);
}

// Completion through the platform's own enumeration of the test passwd
// file, beside a named directory.
TEST_F(ContextRealUserDatabase, Completion)
{
  marvesk::expander e;
  e.set_named_dirs({{"alpha", "/srv/alpha"}});
  EXPECT_EQ(e.complete("al"), (std::vector<std::string>{"albert", "alice", "alpha"}));
  EXPECT_EQ(e.complete("al", 2), (std::vector<std::string>{"albert", "alice"}));
  EXPECT_EQ(e.complete("b"), (std::vector<std::string>{"big", "bob"}));
  e.use_user_database(false);
  EXPECT_EQ(e.complete("al"), std::vector<std::string>{"alpha"});
}

TEST_F(ContextRealUserDatabase, EffectiveUserSuppliesHome)
{
  scoped_home home(std::nullopt);
  owned_context owner = new_context();
  tilde_context *context = owner.get();
  ASSERT_NE(context, nullptr);
  if (getpwuid(geteuid()) == nullptr)
    GTEST_SKIP() << "the test passwd file has no record for this uid";
  EXPECT_EQ(context_expanded(context, "~/x ~"), "/home/effective/x /home/effective");
  ASSERT_EQ(tilde_context_set_flags(context, TILDE_NO_USER_DATABASE), 0);
  EXPECT_EQ(context_expanded(context, "~/x"), "~/x");
}

// The sources of the home that read the user database, through the
// platform's own lookups: the effective and the real user are the test's,
// whose record is "effective"; SUDO_USER counts only for root.
TEST_F(ContextRealUserDatabase, HomeSources)
{
  if (getpwuid(geteuid()) == nullptr)
    GTEST_SKIP() << "the test passwd file has no record for this uid";
  const char *saved = std::getenv("SUDO_USER");
  const std::optional<std::string> old_sudo =
      saved != nullptr ? std::optional<std::string>(saved) : std::nullopt;
  setenv("SUDO_USER", "alice", 1);
  marvesk::expander e;
  const std::string sudo_home = geteuid() == 0 ? "/home/alice" : "/home/u";
  const struct {
    std::vector<int> order;
    std::string expansion;
  } cases[] = {
      {{TILDE_HOME_EFFECTIVE_USER, TILDE_HOME_VARIABLE}, "/home/effective/x"},
      {{TILDE_HOME_REAL_USER}, "/home/effective/x"},
      {{TILDE_HOME_SUDO_USER, TILDE_HOME_VARIABLE}, sudo_home + "/x"},
      {{}, "/home/u/x"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(e.set_home_sources(c.order).expand("~/x"), c.expansion) << c.order.size();
  if (old_sudo)
    setenv("SUDO_USER", old_sudo->c_str(), 1);
  else
    unsetenv("SUDO_USER");
}

}  // namespace

namespace {

// The machine's own user database, as nsswitch.conf sets it up: a name of
// megabytes must not reach its modules, some of which keep a name on the
// stack and abort the process.
TEST(MachineUserDatabase, HugeUserNamesAreNotLookedUp)
{
  scoped_library_settings settings;
  const std::string name(4 << 20, 'a');
  const std::string word = "~" + name + "/x";
  EXPECT_TRUE(expanded(tilde_expand_word, word.c_str()) == word);
  EXPECT_TRUE(expanded(tilde_expand, ("a " + word).c_str()) == "a " + word);
  owned_context owner = new_context();
  tilde_context *context = owner.get();
  ASSERT_NE(context, nullptr);
  EXPECT_TRUE(context_expanded(context, word, true) == word);
  EXPECT_TRUE(context_expanded(context, "a " + word) == "a " + word);
  ASSERT_EQ(tilde_context_set_flags(context, TILDE_STRICT), 0);
  EXPECT_EQ(context_expanded(context, word), "error " + std::to_string(ENOENT));
}

}  // namespace
