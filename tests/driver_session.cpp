/*
 * Assembles the arguments and environment of the driver process, runs it once per table entry and
 * compares what comes back byte for byte. The program path and the environment both depend on
 * MARVESK_TEST_DRIVER: naming another program there also leaves out the preloaded user database.
 * Control runs from the table loop through the process run to the comparison.
 */
#include "driver_session.h"

#include <algorithm>
#include <cstdlib>

namespace {

const char *other_driver()
{
  // An empty value counts as unset, so `MARVESK_TEST_DRIVER=` still tests this build.
  const char *path = std::getenv("MARVESK_TEST_DRIVER");
  return path != nullptr && path[0] != '\0' ? path : nullptr;
}

}  // namespace

bool another_build()
{
  return other_driver() != nullptr;
}

std::string driver_path()
{
  return other_driver() != nullptr ? other_driver() : TILDE_EXPAND_PATH;
}

std::vector<std::string> test_environment(const std::vector<std::string> &changes)
{
  std::vector<std::string> all = {"HOME=/home/u"};
  if (other_driver() == nullptr)
    all.insert(all.end(), {"LD_PRELOAD=" NSS_WRAPPER_LIBRARY, "NSS_WRAPPER_PASSWD=" TEST_PASSWD,
                           "NSS_WRAPPER_GROUP=" TEST_GROUP});
  // The case's changes go after the defaults, so the list may name HOME twice, the case's own
  // entry last.
  all.insert(all.end(), changes.begin(), changes.end());
  return environment_with(all);
}

std::string session(const std::vector<std::string> &expansions)
{
  std::string out;
  // Input is not echoed, so an answer follows its prompt on the same line: {"a"} gives "~expand:
  // --> a\n~expand: ".
  for (const std::string &e : expansions)
    out += prompt + "  --> " + e + "\n";
  return out + prompt;
}

process_result run_driver(const driver_case &c)
{
  std::vector<std::string> argv = {driver_path()};
  argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
  return run(argv, test_environment(c.environment), c.input);
}

::testing::AssertionResult same_bytes(const std::string &got, const std::string &want)
{
  if (got == want)
    return ::testing::AssertionSuccess();
  // Bounded by the shorter length. If one text begins the other, `at` is that length, which is
  // still a valid start for substr in both.
  std::size_t at = std::mismatch(got.begin(), got.begin() + std::min(got.size(), want.size()),
                                 want.begin())
                       .first -
                   got.begin();
  auto around = [at](const std::string &text) {
    std::size_t from = at < 20 ? 0 : at - 20;
    return "'" + text.substr(from, 60) + "'";
  };
  return ::testing::AssertionFailure()
         << got.size() << " bytes where " << want.size() << " were expected, first difference at "
         << at << ": got " << around(got) << ", expected " << around(want);
}

void check_sessions(const std::vector<driver_case> &cases)
{
  for (const driver_case &c : cases) {
    process_result r = run_driver(c);
    // EXPECT, not ASSERT: a failed case does not stop those after it.
    EXPECT_TRUE(same_bytes(r.out, c.out)) << c.name << "; stderr: " << r.err;
    EXPECT_EQ(r.err, c.err) << c.name;
    if (c.signal == 0)
      EXPECT_TRUE(ended_normally_with(r, 0)) << c.name << ", status " << r.status;
    else
      EXPECT_TRUE(killed_by(r, c.signal)) << c.name << ", status " << r.status;
  }
}
