// User-name words through the platform's own getpwnam, reading the test
// passwd file that nss_wrapper puts in place of the system's.
#include <marvesk/tilde.h>

#include <pwd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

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
