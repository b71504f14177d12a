// Runs a program as a child process with its three standard streams on
// pipes, so that tests see its bytes exactly as another program would.
#ifndef MARVESK_TESTS_PROCESS_H
#define MARVESK_TESTS_PROCESS_H

#include <sys/types.h>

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
  int status;  // as waitpid reports it
};

// This process's environment with each "NAME=value" of `changes` put in,
// and each bare "NAME" taken out.
std::vector<std::string> environment_with(const std::vector<std::string> &changes);

child_process spawn(const std::vector<std::string> &argv, const std::vector<std::string> &env);

// Reads from `fd` until `want` bytes have come, the stream ends, or
// `timeout_ms` passes without a byte.
std::string read_up_to(int fd, std::size_t want, int timeout_ms);

// Writes `input` and reads the child's standard output until it holds
// `want` bytes, which it returns; the child's input stays open, so that it
// waits at its next read.
std::string converse(child_process &child, const std::string &input, std::size_t want);

// The peak resident memory of a running child, in KiB, or -1.
long peak_memory_kib(pid_t pid);

// Writes `input`, closes the child's standard input, collects both outputs
// until they close, and waits for the child.
process_result finish(child_process child, const std::string &input);

process_result run(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                   const std::string &input);

bool ended_normally_with(const process_result &result, int code);
bool killed_by(const process_result &result, int signal_number);

#endif
