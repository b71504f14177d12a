// tilde-expand run as a process in the test setting: HOME is "/home/u", and
// the user database is the test passwd file, read through nss_wrapper.
#ifndef MARVESK_TESTS_DRIVER_SESSION_H
#define MARVESK_TESTS_DRIVER_SESSION_H

#include <string>
#include <vector>

#include "process.h"

inline const std::string prompt = "~expand: ";

// A sanitized driver has a heap of its own: its memory use says nothing about
// the driver's, and no preloaded malloc can stand in for it.
#ifdef MARVESK_SANITIZE
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

// This process's environment with the test setting and `changes` put in.
inline std::vector<std::string> test_environment(std::vector<std::string> changes = {})
{
  std::vector<std::string> all = {"HOME=/home/u", "LD_PRELOAD=" NSS_WRAPPER_LIBRARY,
                                  "NSS_WRAPPER_PASSWD=" TEST_PASSWD,
                                  "NSS_WRAPPER_GROUP=" TEST_GROUP};
  all.insert(all.end(), changes.begin(), changes.end());
  return environment_with(all);
}

inline process_result run_driver(const std::string &input, std::vector<std::string> changes = {},
                                 std::vector<std::string> args = {})
{
  std::vector<std::string> argv = {TILDE_EXPAND_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv, test_environment(changes), input);
}

// What the driver prints for lines that are no stop words, with these
// expansions, up to the end of input.
inline std::string session(const std::vector<std::string> &expansions)
{
  std::string out;
  for (const std::string &e : expansions)
    out += prompt + "  --> " + e + "\n";
  return out + prompt;
}

#endif
