// The fixture of most library tests: HOME is "/home/u", the fake user
// database holds the user "me" (home "/home/me") and nobody else, and the
// library's settings and HOME are put back when the test ends.
#ifndef MARVESK_TESTS_STANDARD_WORLD_H
#define MARVESK_TESTS_STANDARD_WORLD_H

#include <gtest/gtest.h>

#include <vector>

#include "fake_user_database.h"
#include "reference_model.h"
#include "scoped_settings.h"

// The same world for the reference model, with the default tables.
inline model_world standard_model_world()
{
  model_world world;
  world.prefixes = model_default_prefixes();
  world.suffixes = model_default_suffixes();
  world.home = "/home/u";
  world.users = {{"me", "/home/me"}};
  return world;
}

class standard_world : public ::testing::Test {
 protected:
  void SetUp() override
  {
    std::vector<fake_user> users;
    for (const auto &[name, home] : standard_model_world().users)
      users.push_back({name, home});
    fake_users(users);
  }

  scoped_library_settings settings_;
  scoped_home home_{"/home/u"};
};

#endif
