// The store of remembered lookups, which threads that share a context add
// to and read at once without a lock: writers add names while readers
// look them up. Every name added is kept once, with its home, and a reader
// that finds a name reads the home its writer wrote: under ThreadSanitizer
// (as the test command builds it), an entry published before it is filled
// in, or without the order that makes it visible, is reported.
#include "home/remembered_users.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace marvesk::internal;

namespace {

constexpr int writer_count = 4, reader_count = 4, names_each = 1500;

std::string name_of(int writer, int i)
{
  return "u" + std::to_string(writer) + "-" + std::to_string(i);
}

// A name's home; every third is a name the database does not know.
std::string home_of(int i, const std::string &name)
{
  return i % 3 == 2 ? "" : "/home/" + name;
}

TEST(RememberedUsers, ThreadsAddAndReadAtOnce)
{
  remembered_users *users = new_remembered_users();
  ASSERT_NE(users, nullptr);
  std::atomic<bool> go{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  // Each writer adds its own names and its neighbour's, so that two
  // threads often add one name at once.
  for (int w = 0; w < writer_count; ++w)
    threads.emplace_back([&, w] {
      while (!go.load())
        std::this_thread::yield();
      for (int i = 0; i < names_each; ++i)
        for (int owner : {w, (w + 1) % writer_count}) {
          std::string name = name_of(owner, i), home = home_of(i, name);
          remember_user(users, name.data(), name.size(), home.empty() ? nullptr : home.c_str());
        }
    });
  for (int r = 0; r < reader_count; ++r)
    threads.emplace_back([&, r] {
      while (!go.load())
        std::this_thread::yield();
      for (int pass = 0; pass < 20; ++pass)
        for (int i = 0; i < names_each; ++i) {
          std::string name = name_of((r + pass) % writer_count, i), home = home_of(i, name);
          const char *found = nullptr;
          if (recall_user(users, name.data(), name.size(), &found) &&
              (found == nullptr ? !home.empty() : home != found))
            ++wrong;
        }
    });
  go = true;
  for (std::thread &t : threads)
    t.join();
  EXPECT_EQ(wrong.load(), 0);
  int missing = 0;
  for (int w = 0; w < writer_count; ++w)
    for (int i = 0; i < names_each; ++i) {
      std::string name = name_of(w, i), home = home_of(i, name);
      const char *found = nullptr;
      if (!recall_user(users, name.data(), name.size(), &found) ||
          (found == nullptr ? !home.empty() : home != found))
        ++missing;
    }
  EXPECT_EQ(missing, 0) << "names lost or wrong after the threads added them";
  free_remembered_users(users);
}

}  // namespace
