// tilde-expand under large and odd inputs: each gives exactly the expected
// bytes, and memory follows the longest line, not the number of lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver_session.h"
#include "process.h"

namespace {

// Runs the driver on `input`, which must leave it waiting at a prompt, and
// returns its peak memory (KiB) once `expected` has come out whole.
long peak_memory_after(const std::string &input, const std::string &expected)
{
  child_process child = spawn({driver_path()}, test_environment());
  process_result talk = converse(child, input, expected.size());
  long peak = peak_memory_kib(child.pid);
  process_result rest = finish(child, "");
  EXPECT_TRUE(same_bytes(talk.out, expected)) << "stderr: " << talk.err << rest.err;
  EXPECT_EQ(rest.out, "");
  EXPECT_TRUE(ended_normally_with(rest, 0));
  return peak;
}

TEST(DriverStress, LineOf64MiB)
{
  const std::size_t size = 64 << 20;
  std::string line = "~/" + std::string(size, 'a') + " ~";
  long peak = peak_memory_after(line + "\n", session({"/home/u/" + std::string(size, 'a') + " /home/u"}));
  // The line and its expansion, held once each, and some slack; the answer
  // is not copied again on its way out.
  if (!sanitized) {
    EXPECT_LT(peak, 2 * static_cast<long>(size >> 10) + 8 * 1024);
  }
}

std::string short_lines(std::size_t count, std::string *expected)
{
  std::string input;
  std::vector<std::string> expansions(count, "/home/u/a b");
  for (std::size_t i = 0; i < count; ++i)
    input += "~/a b\n";
  *expected = session(expansions);
  return input;
}

TEST(DriverStress, MillionShortLinesInBoundedMemory)
{
  std::string few_expected, many_expected;
  std::string few = short_lines(1000, &few_expected);
  std::string many = short_lines(1000000, &many_expected);
  long peak_few = peak_memory_after(few, few_expected);
  long peak_many = peak_memory_after(many, many_expected);
  if (!sanitized) {
    EXPECT_LT(peak_many, peak_few + 1024) << "peak memory grew with the number of lines";
  }
}

std::string every_byte_but_newline()
{
  std::string bytes;
  for (int c = 1; c < 256; ++c)
    if (c != '\n')
      bytes += static_cast<char>(c);
  return bytes;
}

TEST(DriverStress, OddLines)
{
  const std::string home_100k(100 << 10, 'h');
  const std::string user_4096(4096, 'k'), user_4097(4097, 'l'), user_10000(10000, 'u');
  const std::string user_4_mib(4 << 20, 'a');
  const std::string bytes = every_byte_but_newline();
  check_sessions({
      {"only tildes", std::string(100000, '~') + "\n", session({std::string(100000, '~')})},
      {"user name of 4,096 characters", "~" + user_4096 + "/x\n", session({"/home/k4096/x"})},
      // Longer names are never looked up, though the database has them.
      {"user name of 4,097 characters", "~" + user_4097 + "/x\n",
       session({"~" + user_4097 + "/x"})},
      {"user name of 10,000 characters", "~" + user_10000 + "/x\n",
       session({"~" + user_10000 + "/x"})},
      {"user name of 4 MiB, the machine's own user database", "~" + user_4_mib + "/x\n",
       session({"~" + user_4_mib + "/x"}), {"LD_PRELOAD"}},
      {"HOME of 100 KiB", "~/x ~\n", session({"/" + home_100k + "/x /" + home_100k}),
       {"HOME=/" + home_100k}},
      {"every byte but the newline", bytes + "\n", session({bytes})},
      {"every byte, with words", " ~" + bytes + " ~/\n", session({" ~" + bytes + " /home/u/"})},
      {"NUL first", std::string("\0~ab\n", 5), session({""})},
  });
}

}  // namespace
