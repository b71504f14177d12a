// The process runner itself: a child that ends, or never answers, ends the
// wait instead of hanging the suite, and what it wrote is kept.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "process.h"

namespace {

TEST(ProcessRunner, ChildThatEndsEarlyEndsTheConversation)
{
  child_process child =
      spawn({"/bin/sh", "-c", "printf ab; printf oops >&2; exit 3"}, environment_with({}));
  process_result talk = converse(child, "", 100);
  EXPECT_FALSE(talk.timed_out) << "the child's end went unnoticed";
  EXPECT_EQ(talk.out, "ab");
  EXPECT_EQ(talk.err, "oops");
  process_result rest = finish(child, "");
  EXPECT_TRUE(ended_normally_with(rest, 3));
}

TEST(ProcessRunner, SilentChildMeetsTheDeadline)
{
  child_process child = spawn({"/bin/sleep", "60"}, environment_with({}));
  process_result talk = converse(child, "", 1, 200);
  EXPECT_TRUE(talk.timed_out);
  process_result rest = finish(child, "", 200);
  EXPECT_TRUE(rest.timed_out);
  EXPECT_FALSE(ended_normally_with(rest, 0));
}

TEST(ProcessRunner, FunctionInAChild)
{
  process_result r = finish(spawn_function([] {
                              std::fputs("out", stdout);
                              std::fputs("err", stderr);
                            }),
                            "");
  EXPECT_EQ(r.out, "out");
  EXPECT_EQ(r.err, "err");
  EXPECT_TRUE(ended_normally_with(r, 0));
}

}  // namespace
