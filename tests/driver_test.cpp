// tilde-expand as a real process: its bytes on standard output and standard
// error, and how it ends.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver_session.h"
#include "line_cases.h"
#include "process.h"

namespace {

TEST(Driver, SharedLineCases)
{
  std::string input;
  std::vector<std::string> expected;
  for (const line_case &c : line_cases) {
    if (std::strchr(c.line, '\n') != nullptr)
      continue;  // a line of the driver never holds a newline
    input += std::string(c.line) + "\n";
    expected.push_back(c.expansion);
  }
  process_result r = run_driver(input);
  EXPECT_EQ(r.out, session(expected));
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(ended_normally_with(r, 0));
}

struct driver_case {
  const char *name;
  std::string input;
  std::string output;
};

const std::string line_511(511, 'x');
const std::string line_100k = "~/" + std::string(100000, 'y') + " ~";

const driver_case driver_cases[] = {
    {"done", "done\n", prompt},
    {"quit", "quit\n", prompt},
    {"exit", "exit\n", prompt},
    {"stop word without newline", "quit", prompt},
    {"stop word ends the session", "a\nexit\nb\n", session({"a"})},
    {"empty input", "", prompt},
    {"near misses", "Done\nQUIT\n exit\ndone \ndones\nexi\n",
     session({"Done", "QUIT", " exit", "done ", "dones", "exi"})},
    {"last line without newline", "a ~\nb", session({"a /home/u", "b"})},
    {"empty lines", "\n\n", session({"", ""})},
    {"percent signs", "%s%d%n%%\n", session({"%s%d%n%%"})},
    {"NUL ends the text", std::string("ab\0cd ~\nef\n", 11), session({"ab", "ef"})},
    {"NUL after a stop word", std::string("done\0more\nlost\n", 15), prompt},
    {"0xFF is data", "\xff\n\xff~\n", session({"\xff", "\xff~"})},
    {"carriage return is data", "done\r\n~\r\na\rb\n", session({"done\r", "~\r", "a\rb"})},
    {"511 characters", line_511 + "\n", session({line_511})},
    {"100000 characters", line_100k + "\n", session({"/home/u/" + std::string(100000, 'y') + " /home/u"})},
};

TEST(Driver, Sessions)
{
  for (const driver_case &c : driver_cases) {
    process_result r = run_driver(c.input);
    EXPECT_EQ(r.out, c.output) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_TRUE(ended_normally_with(r, 0)) << c.name;
  }
}

TEST(Driver, ArgumentsAreIgnored)
{
  process_result r = run_driver("~\n", {}, {"--help", "quit", "-"});
  EXPECT_EQ(r.out, session({"/home/u"}));
  EXPECT_TRUE(ended_normally_with(r, 0));
}

TEST(Driver, UnsetHome)
{
  process_result r = run_driver("~\n~/x\n", {"HOME"});
  EXPECT_EQ(r.out, session({"", "/x"}));
}

TEST(Driver, PromptArrivesBeforeInput)
{
  child_process child = spawn({TILDE_EXPAND_PATH}, test_environment());
  EXPECT_EQ(read_up_to(child.out, prompt.size(), 10000), prompt);
  write(child.in, "~\n", 2);
  std::string answer = "  --> /home/u\n" + prompt;
  EXPECT_EQ(read_up_to(child.out, answer.size(), 10000), answer);
  process_result r = finish(child, "");
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(ended_normally_with(r, 0));
}

// With allocations above 1 MiB failing, the driver ends as it must when
// memory runs out: the message on standard error, then abort.
process_result run_with_small_heap(const std::string &input, std::vector<std::string> changes)
{
  changes.push_back("LD_PRELOAD=" FAIL_BIG_ALLOCATIONS_LIBRARY);
  changes.push_back("MARVESK_TEST_ALLOCATION_LIMIT=1048576");
  return run({TILDE_EXPAND_PATH}, environment_with(changes), input);
}

TEST(Driver, OutOfMemoryInsideAnExpansion)
{
  if (sanitized)
    GTEST_SKIP() << "the sanitizer's heap cannot be replaced";
  std::string words;
  for (int i = 0; i < 40; ++i)
    words += "~ ";
  process_result r = run_with_small_heap("a\n" + words + "\n",
                                         {"HOME=" + std::string(100 << 10, 'h')});
  EXPECT_EQ(r.out, session({"a"}));
  EXPECT_EQ(r.err, "marvesk: Out of virtual memory!\n");
  EXPECT_TRUE(killed_by(r, SIGABRT));
}

TEST(Driver, OutOfMemoryReadingALine)
{
  if (sanitized)
    GTEST_SKIP() << "the sanitizer's heap cannot be replaced";
  process_result r = run_with_small_heap(std::string(2 << 20, 'z') + "\n", {"HOME=/home/u"});
  EXPECT_EQ(r.out, prompt);
  EXPECT_EQ(r.err, "marvesk: Out of virtual memory!\n");
  EXPECT_TRUE(killed_by(r, SIGABRT));
}

}  // namespace
