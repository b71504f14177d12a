// tilde-expand as a real process: its bytes on standard output and standard
// error, and how it ends.
#include <signal.h>
#include <stdlib.h>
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
  check_sessions({{"shared line cases", input, session(expected)}});
}

const std::string line_511(511, 'x');
const std::string line_100k = "~/" + std::string(100000, 'y') + " ~";

TEST(Driver, Sessions)
{
  check_sessions({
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
      {"100000 characters", line_100k + "\n",
       session({"/home/u/" + std::string(100000, 'y') + " /home/u"})},
      {"arguments are ignored", "~\n", session({"/home/u"}), {}, {"--help", "quit", "-"}},
      {"HOME unset", "~\n~/x\n", session({"", "/x"}), {"HOME"}},
  });
}

// With allocations above 1 MiB failing, the driver ends as it must when
// memory runs out: the message on standard error, then abort. Failing
// allocations needs glibc's __libc_malloc, and a sanitizer's heap cannot be
// replaced.
#if defined(FAIL_BIG_ALLOCATIONS_LIBRARY) && !defined(MARVESK_SANITIZED)
TEST(Driver, OutOfMemory)
{
  MARVESK_NEEDS_THIS_BUILD();
  const std::vector<std::string> small_heap = {"LD_PRELOAD=" FAIL_BIG_ALLOCATIONS_LIBRARY,
                                               "MARVESK_TEST_ALLOCATION_LIMIT=1048576"};
  std::string words;
  for (int i = 0; i < 40; ++i)
    words += "~ ";
  std::vector<std::string> big_home = small_heap;
  big_home.push_back("HOME=" + std::string(100 << 10, 'h'));
  const std::string message = "marvesk: Out of virtual memory!\n";
  check_sessions({
      {"inside an expansion", "a\n" + words + "\n", session({"a"}), big_home, {}, message, SIGABRT},
      {"reading a line", std::string(2 << 20, 'z') + "\n", prompt, small_heap, {}, message,
       SIGABRT},
  });
}
#endif

// Output that cannot be written ends the driver with a message and status
// 1: on a full device, on a pipe whose reader has gone (SIGPIPE ignored,
// as the tests' process has it), and past a file size limit, where the
// prompts fit and a long answer does not.
TEST(Driver, WriteErrors)
{
  signal(SIGPIPE, SIG_IGN);
  char folder[] = "/tmp/marvesk-driver-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string file = std::string(folder) + "/out";
  const std::string driver = driver_path();
  const std::string long_line = std::string(100000, 'x') + "\n";
  struct {
    const char *name;
    std::vector<std::string> argv;
    std::string input;
    const char *cause;
    bool reader_gone = false;  // the test closes the driver's output at once
  } cases[] = {
      {"a full device", {"/bin/sh", "-c", "exec \"$0\" >/dev/full", driver}, "~\n",
       "No space left on device"},
      {"a full device, no input", {"/bin/sh", "-c", "exec \"$0\" >/dev/full", driver}, "",
       "No space left on device"},
      {"a closed pipe", {driver}, "a\n", "Broken pipe", true},
      {"a long answer past the file size limit",
       {"/bin/sh", "-c", "ulimit -f 1 && trap '' XFSZ && exec \"$0\" >\"$1\"", driver, file},
       "a\n" + long_line, "File too large"},
      {"a short answer past the file size limit, at the next prompt's flush",
       {"/bin/sh", "-c", "ulimit -f 1 && trap '' XFSZ && exec \"$0\" >\"$1\"", driver, file},
       std::string(1000, 'y') + "\n", "File too large"},
  };
  for (const auto &c : cases) {
    child_process child = spawn(c.argv, test_environment());
    if (c.reader_gone) {
      close(child.out);
      child.out = -1;
    }
    process_result r = finish(child, c.input);
    EXPECT_EQ(r.err, std::string("tilde-expand: write error: ") + c.cause + "\n") << c.name;
    EXPECT_TRUE(ended_normally_with(r, 1)) << c.name << ", status " << r.status;
  }
  unlink(file.c_str());
  rmdir(folder);
}

// Input that cannot be read ends the driver with a message and status 1,
// as output that cannot be written does: a failed read is not the end of
// the input.
TEST(Driver, ReadErrors)
{
  process_result r = run({"/bin/sh", "-c", "exec \"$0\" </", driver_path()}, test_environment(), "");
  EXPECT_EQ(r.out, prompt);
  EXPECT_EQ(r.err, "tilde-expand: read error: Is a directory\n");
  EXPECT_TRUE(ended_normally_with(r, 1)) << r.status;
}

TEST(Driver, PromptArrivesBeforeInput)
{
  child_process child = spawn({driver_path()}, test_environment());
  EXPECT_EQ(converse(child, "", prompt.size()).out, prompt);
  std::string answer = "  --> /home/u\n" + prompt;
  EXPECT_EQ(converse(child, "~\n", answer.size()).out, answer);
  process_result r = finish(child, "");
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(ended_normally_with(r, 0));
}

}  // namespace
