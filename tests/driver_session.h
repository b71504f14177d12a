// tilde-expand run as a process in the test setting (HOME is "/home/u", the
// user database is the test passwd file), and the table of sessions that
// the driver tests run.
#ifndef MARVESK_TESTS_DRIVER_SESSION_H
#define MARVESK_TESTS_DRIVER_SESSION_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "process.h"

inline const std::string prompt = "~expand: ";

// A sanitized driver has a heap of its own: its memory use says nothing about
// the driver's, and no preloaded malloc can stand in for it.
#ifdef MARVESK_SANITIZED
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

// The driver under test: this build's, or another build of it (strict
// POSIX, musl) named by MARVESK_TEST_DRIVER. nss_wrapper cannot be
// preloaded into every such build: for one, whoever runs the tests binds
// the test passwd file over /etc/passwd instead (as scripts/test does).
std::string driver_path();

// Whether the programs under test are another build's, into which the
// test user database and a failing heap cannot be preloaded.
bool another_build();

// Begins a test that needs this build's programs: against another build's
// it is skipped. Every other test of the programs runs against them all.
#define MARVESK_NEEDS_THIS_BUILD()                                           \
  do {                                                                      \
    if (another_build())                                                    \
      GTEST_SKIP() << "needs this build's programs, with preloaded libraries"; \
  } while (0)

// This process's environment with the test setting and `changes` put in.
std::vector<std::string> test_environment(const std::vector<std::string> &changes = {});

// What the driver prints for lines that are no stop words, with these
// expansions, up to the end of input.
std::string session(const std::vector<std::string> &expansions);

// One whole run of the driver: what goes in, and what must come out.
struct driver_case {
  const char *name;
  std::string input;
  std::string out;
  std::vector<std::string> environment = {};  // changes to the test setting
  std::vector<std::string> arguments = {};
  std::string err = "";
  int signal = 0;  // the signal that ends it, or 0 for exit status 0
};

process_result run_driver(const driver_case &c);

// Runs every case and checks its bytes and its end.
void check_sessions(const std::vector<driver_case> &cases);

// `got` equals `want` byte for byte; else where they part, without printing
// outputs of many megabytes whole.
::testing::AssertionResult same_bytes(const std::string &got, const std::string &want);

#endif
