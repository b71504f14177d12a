// The C++ layer: std::string results and the settings guard.
#include <marvesk/tilde.hpp>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "standard_world.h"

namespace {

using Cxx = standard_world;

using namespace std::string_literals;

TEST_F(Cxx, ExpandAndExpandWord)
{
  EXPECT_EQ(marvesk::expand("a ~/x ~me"), "a /home/u/x /home/me");
  EXPECT_EQ(marvesk::expand_word("~me/a b"), "/home/me/a b");
  EXPECT_EQ(marvesk::expand(""), "");
  // A string_view need not end in NUL; the text ends at an inner NUL.
  EXPECT_EQ(marvesk::expand(std::string_view("~/xyz", 3)), "/home/u/x");
  EXPECT_EQ(marvesk::expand("~/a\0 ~"s), "/home/u/a");
  EXPECT_EQ(marvesk::expand_word("~\0/x"s), "/home/u");
}

char *hook_hooked(const char *)
{
  return strdup("/hooked");
}

TEST_F(Cxx, GuardInstallsAndRestores)
{
  const char *const *prefixes = tilde_additional_prefixes;
  const char *const *suffixes = tilde_additional_suffixes;
  tilde_hook_func *hook = tilde_expansion_failure_hook;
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
  EXPECT_NE(tilde_additional_suffixes, nullptr);
}

}  // namespace
