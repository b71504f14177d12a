// The fixture of most library tests: HOME is "/home/u", the fake user
// database holds the user "me" (home "/home/me") and nobody else, and the
// library's settings and HOME are put back when the test ends.
#ifndef MARVESK_TESTS_STANDARD_WORLD_H
#define MARVESK_TESTS_STANDARD_WORLD_H

#include <gtest/gtest.h>

#include "fake_user_database.h"
#include "scoped_settings.h"

class standard_world : public ::testing::Test {
 protected:
  void SetUp() override { fake_users({{"me", "/home/me"}}); }

  scoped_library_settings settings_;
  scoped_home home_{"/home/u"};
};

#endif
