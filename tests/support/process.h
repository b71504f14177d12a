// Runs a program, or a function in a forked copy of this one, as a child
// process with its three standard streams on pipes, so that tests see its
// bytes exactly as another program would. Every wait has an end: the
// child's closing of its outputs, or a deadline, after which the child is
// killed and the test sees what had come so far.
#ifndef MARVESK_TESTS_PROCESS_H
#define MARVESK_TESTS_PROCESS_H

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

struct child_process {
  pid_t pid;
  int in;   // the child's standard input
  int out;  // the child's standard output
  int err;  // the child's standard error
};

struct process_result {
  std::string out;
  std::string err;
  int status;      // as waitpid reports it (after finish)
  bool timed_out;  // the deadline passed first
};

// How long a child may take to answer, in milliseconds.
constexpr int default_deadline_ms = 120000;

// This process's environment with each "NAME=value" of `changes` put in,
// and each bare "NAME" taken out.
std::vector<std::string> environment_with(const std::vector<std::string> &changes);

// Starts the program argv[0] (a path) with `env` as its whole environment.
// Throws std::runtime_error when no child could be started.
child_process spawn(const std::vector<std::string> &argv, const std::vector<std::string> &env);

// Runs `body` in a forked child, which then ends with status 0. Throws as
// spawn does.
child_process spawn_function(const std::function<void()> &body);

// Writes `input` and reads until the child's standard output holds `want`
// bytes; returns early when the child closes both outputs (it has ended) or
// the deadline passes. The child's input stays open, so that it waits at
// its next read. Compare out with what was expected: a short one failed.
process_result converse(child_process &child, const std::string &input, std::size_t want,
                        int deadline_ms = default_deadline_ms);

// Writes `input`, closes the child's standard input, collects both outputs
// until they close, and waits for the child; past the deadline the child is
// killed.
process_result finish(child_process child, const std::string &input,
                      int deadline_ms = default_deadline_ms);

process_result run(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                   const std::string &input);

// The peak resident memory of a running child, in KiB, or -1.
long peak_memory_kib(pid_t pid);

bool ended_normally_with(const process_result &result, int code);
bool killed_by(const process_result &result, int signal_number);

#endif
