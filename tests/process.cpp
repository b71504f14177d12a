/*
 * Starts child programs with fork and execve, exchanges bytes with them over pipes, and decodes
 * how they ended. The parent's pipe ends travel in a child_process, which converse and finish both
 * hand to pump; it marks a descriptor it has closed with -1. converse changes the caller's struct,
 * so a later call sees those marks, while finish works on its own copy and reaps the child, which
 * makes it the last call for that child.
 */
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

extern char **environ;

namespace {

// Without a '=' find gives npos and substr keeps the whole entry, so "HOME" and "HOME=/x" both
// yield "HOME".
std::string name_of(const std::string &entry)
{
  return entry.substr(0, entry.find('='));
}

std::size_t count_entries(char **list)
{
  std::size_t n = 0;
  while (list[n] != nullptr)
    ++n;
  return n;
}

// Close-on-exec keeps the child from inheriting the write end of its own input, which would hide
// the end of that input from it. The copies dup2 makes lack the flag and survive execve.
void make_pipe(int fds[2])
{
  if (pipe2(fds, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe2 failed");
}

}  // namespace

std::vector<std::string> environment_with(const std::vector<std::string> &changes)
{
  std::vector<std::string> env(environ, environ + count_entries(environ));
  for (const std::string &change : changes) {
    std::string name = name_of(change);
    env.erase(std::remove_if(env.begin(), env.end(),
                             [&](const std::string &entry) { return name_of(entry) == name; }),
              env.end());
    // A bare "A" is as long as its name and stays erased; "A=" is longer and sets an empty value.
    if (change.size() > name.size())
      env.push_back(change);
  }
  return env;
}

child_process spawn(const std::vector<std::string> &argv, const std::vector<std::string> &env)
{
  int in[2], out[2], err[2];
  make_pipe(in);
  make_pipe(out);
  make_pipe(err);

  std::vector<char *> args, vars;
  for (const std::string &arg : argv)
    args.push_back(const_cast<char *>(arg.c_str()));
  args.push_back(nullptr);
  for (const std::string &var : env)
    vars.push_back(const_cast<char *>(var.c_str()));
  vars.push_back(nullptr);

  pid_t pid = fork();
  if (pid < 0)
    throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    execve(args[0], args.data(), vars.data());
    // Reached when execve fails. _exit skips the exit handlers and stdio buffers copied from the
    // parent.
    _exit(127);
  }
  // While the parent held a write end of the outputs, reading them would never reach end of file.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  return {pid, in[1], out[0], err[0]};
}

std::string read_up_to(int fd, std::size_t want, int timeout_ms)
{
  std::string got;
  char buffer[4096];
  while (got.size() < want) {
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0)
      break;
    // The cap leaves bytes past `want` in the pipe for the next reader: for 5000, at most 4096,
    // then the rest.
    ssize_t n = read(fd, buffer, std::min(sizeof buffer, want - got.size()));
    if (n <= 0)
      break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

namespace {

// Feeds `input` to the child and collects its outputs: until its standard
// output holds `want` bytes, or, with `want` npos, until it has closed both
// outputs (its input is closed once written). The child may fill its output
// pipes before it has read all its input, so writing and reading take turns
// as each side becomes ready.
void pump(child_process &child, const std::string &input, std::size_t want,
          process_result &result)
{
  signal(SIGPIPE, SIG_IGN);
  // Writable means room for some bytes; a blocking write of a large input could stall while the
  // child waits for its output to be read.
  fcntl(child.in, F_SETFL, O_NONBLOCK);
  bool closing = want == std::string::npos;
  std::size_t written = 0;
  while (closing ? child.out >= 0 || child.err >= 0 : result.out.size() < want) {
    if (closing && written == input.size() && child.in >= 0) {
      close(child.in);
      child.in = -1;
    }
    bool writing = child.in >= 0 && written < input.size();
    // poll skips negative descriptors, so the indexes stay fixed and an idle input cannot wake the
    // loop.
    pollfd fds[3] = {{writing ? child.in : -1, POLLOUT, 0},
                     {child.out, POLLIN, 0},
                     {child.err, POLLIN, 0}};
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR)
        continue;
      throw std::runtime_error("poll failed");
    }
    if (writing && (fds[0].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t n = write(child.in, input.data() + written, input.size() - written);
      if (n > 0)
        written += static_cast<std::size_t>(n);
      else if (errno != EAGAIN)
        written = input.size();  // the child stopped reading
    }
    int *fd_of[2] = {&child.out, &child.err};
    std::string *text_of[2] = {&result.out, &result.err};
    for (int k = 0; k < 2; ++k) {
      if (*fd_of[k] < 0 || !(fds[k + 1].revents & (POLLIN | POLLHUP | POLLERR)))
        continue;
      char buffer[65536];
      ssize_t n = read(*fd_of[k], buffer, sizeof buffer);
      if (n > 0) {
        text_of[k]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(*fd_of[k]);
        *fd_of[k] = -1;
      }
    }
  }
}

}  // namespace

std::string converse(child_process &child, const std::string &input, std::size_t want)
{
  // Standard error read during the exchange is dropped.
  process_result result{"", "", 0};
  pump(child, input, want, result);
  return result.out;
}

process_result finish(child_process child, const std::string &input)
{
  process_result result{"", "", 0};
  pump(child, input, std::string::npos, result);
  // Waiting before the outputs are drained could deadlock on a full pipe.
  waitpid(child.pid, &result.status, 0);
  return result;
}

long peak_memory_kib(pid_t pid)
{
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  long value = -1;
  while (status >> key)
    if (key == "VmHWM:" && status >> value)
      return value;
  return -1;
}

process_result run(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                   const std::string &input)
{
  return finish(spawn(argv, env), input);
}

bool ended_normally_with(const process_result &result, int code)
{
  return WIFEXITED(result.status) && WEXITSTATUS(result.status) == code;
}

bool killed_by(const process_result &result, int signal_number)
{
  return WIFSIGNALED(result.status) && WTERMSIG(result.status) == signal_number;
}
