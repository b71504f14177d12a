/*
 * Starts children with their standard streams on pipes and trades bytes with them under a
 * deadline. Both ways of starting one go through a single fork helper, and both ways of talking to
 * one go through a single poll loop, which records closed descriptors as -1 in the caller's
 * child_process. A child is started, may be talked to several times while its input stays open,
 * and is then finished once, which closes its pipes and reaps it; only then does the result's
 * status mean anything.
 */
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <stdexcept>

extern char **environ;

namespace {

// An entry without "=" is its own name, since find then gives npos and substr takes the whole
// string.
std::string name_of(const std::string &entry)
{
  return entry.substr(0, entry.find('='));
}

// The -1 left behind makes a second close do nothing and marks the stream as closed for pump.
void close_fd(int &fd)
{
  if (fd >= 0)
    close(fd);
  fd = -1;
}

// The three pipes of a child: [0] is the reading end, [1] the writing end.
struct child_pipes {
  int fds[3][2] = {{-1, -1}, {-1, -1}, {-1, -1}};

  child_pipes()
  {
    // Close-on-exec keeps these descriptors out of programs started later, where a stray writing
    // end would hold off end-of-file. The child's dup2 copies do not inherit the flag, so its
    // standard streams survive execve.
    for (auto &p : fds)
      if (pipe(p) != 0 || fcntl(p[0], F_SETFD, FD_CLOEXEC) != 0 ||
          fcntl(p[1], F_SETFD, FD_CLOEXEC) != 0) {
        close_all();
        throw std::runtime_error("pipe failed");
      }
  }

  void close_all()
  {
    for (auto &p : fds) {
      close_fd(p[0]);
      close_fd(p[1]);
    }
  }
};

// Forks; the child puts the pipes on its standard streams and runs `body`,
// which must not return (it execs or _exits).
child_process start(const std::function<void()> &body)
{
  child_pipes pipes;
  std::fflush(nullptr);  // nothing buffered is written twice
  pid_t pid = fork();
  if (pid < 0) {
    pipes.close_all();
    throw std::runtime_error("fork failed");
  }
  if (pid == 0) {
    dup2(pipes.fds[0][0], 0);
    dup2(pipes.fds[1][1], 1);
    dup2(pipes.fds[2][1], 2);
    body();
    // Reached when execve fails; _exit skips the exit handlers copied from the parent.
    _exit(127);
  }
  child_process child = {pid, pipes.fds[0][1], pipes.fds[1][0], pipes.fds[2][0]};
  // While the parent held the writing ends of the outputs, its reads would never see end-of-file.
  close_fd(pipes.fds[0][0]);
  close_fd(pipes.fds[1][1]);
  close_fd(pipes.fds[2][1]);
  return child;
}

// Feeds `input` to the child and collects its outputs: until its standard
// output holds `want` bytes, or, with `want` npos, until it has closed both
// outputs (its input is closed once written); in either case no longer than
// until the deadline. The child may fill its output pipes before it has read
// all its input, so writing and reading take turns as each side is ready.
void pump(child_process &child, const std::string &input, std::size_t want, int deadline_ms,
          process_result &result)
{
  signal(SIGPIPE, SIG_IGN);
  // Without this, a write larger than the room in the pipe could block past the deadline, even
  // after poll reported it ready.
  fcntl(child.in, F_SETFL, O_NONBLOCK);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadline_ms);
  bool closing = want == std::string::npos;
  std::size_t written = 0;
  while ((child.out >= 0 || child.err >= 0) && (closing || result.out.size() < want)) {
    // Empty input is closed here on the first pass, before any poll.
    if (closing && written == input.size())
      close_fd(child.in);
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timed_out = true;
      return;
    }
    bool writing = child.in >= 0 && written < input.size();
    // poll skips negative descriptors, so a closed stream, or an input with nothing left to write,
    // causes no wakeups.
    pollfd fds[3] = {{writing ? child.in : -1, POLLOUT, 0},
                     {child.out, POLLIN, 0},
                     {child.err, POLLIN, 0}};
    if (poll(fds, 3, static_cast<int>(left.count())) < 0) {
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
      std::size_t room = sizeof buffer;
      // Bytes past `want` stay in the pipe for the next call: with 7 of 10 bytes read, at most 3
      // more are taken.
      if (k == 0 && !closing)
        room = std::min(room, want - result.out.size());
      ssize_t n = read(*fd_of[k], buffer, room);
      if (n > 0)
        text_of[k]->append(buffer, static_cast<std::size_t>(n));
      else if (n == 0 || errno != EINTR)
        close_fd(*fd_of[k]);
    }
  }
}

}  // namespace

std::vector<std::string> environment_with(const std::vector<std::string> &changes)
{
  std::vector<std::string> env;
  for (char **entry = environ; *entry != nullptr; ++entry)
    env.push_back(*entry);
  for (const std::string &change : changes) {
    std::string name = name_of(change);
    env.erase(std::remove_if(env.begin(), env.end(),
                             [&](const std::string &entry) { return name_of(entry) == name; }),
              env.end());
    // "A=1" is longer than its name "A" and is added, as is "A=" with an empty value; a bare "A"
    // is only removed.
    if (change.size() > name.size())
      env.push_back(change);
  }
  return env;
}

child_process spawn(const std::vector<std::string> &argv, const std::vector<std::string> &env)
{
  // The pointers borrow from argv and env, which outlive the fork inside start; execve needs both
  // arrays to end in a null pointer.
  std::vector<char *> args, vars;
  for (const std::string &arg : argv)
    args.push_back(const_cast<char *>(arg.c_str()));
  args.push_back(nullptr);
  for (const std::string &var : env)
    vars.push_back(const_cast<char *>(var.c_str()));
  vars.push_back(nullptr);
  return start([&] { execve(args[0], args.data(), vars.data()); });
}

child_process spawn_function(const std::function<void()> &body)
{
  return start([&] {
    body();
    // _exit does not flush stdio, so output that the body left buffered would be lost.
    std::fflush(nullptr);
    _exit(0);
  });
}

process_result converse(child_process &child, const std::string &input, std::size_t want,
                        int deadline_ms)
{
  process_result result{"", "", 0, false};
  pump(child, input, want, deadline_ms, result);
  return result;
}

// Takes the child by value, so the caller's copy keeps descriptor numbers that are closed on
// return and must not be used again.
process_result finish(child_process child, const std::string &input, int deadline_ms)
{
  process_result result{"", "", 0, false};
  pump(child, input, std::string::npos, deadline_ms, result);
  // The kill comes before waitpid, which has no deadline of its own.
  if (result.timed_out)
    kill(child.pid, SIGKILL);
  close_fd(child.in);
  close_fd(child.out);
  close_fd(child.err);
  while (waitpid(child.pid, &result.status, 0) < 0 && errno == EINTR) {
  }
  return result;
}

process_result run(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                   const std::string &input)
{
  return finish(spawn(argv, env), input);
}

long peak_memory_kib(pid_t pid)
{
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  long value = -1;
  // Reads word by word until the key, whose next word is the number; a file that cannot be opened
  // gives -1.
  while (status >> key)
    if (key == "VmHWM:" && status >> value)
      return value;
  return -1;
}

bool ended_normally_with(const process_result &result, int code)
{
  return !result.timed_out && WIFEXITED(result.status) && WEXITSTATUS(result.status) == code;
}

// A child that finish killed at the deadline does not count, even when asked about SIGKILL.
bool killed_by(const process_result &result, int signal_number)
{
  return !result.timed_out && WIFSIGNALED(result.status) && WTERMSIG(result.status) == signal_number;
}
