// When an allocation fails inside an expansion, the process writes the one
// message to standard error and ends by abort, whichever allocation it is:
// each call is run once to count its allocations, then once per allocation
// with that one failing.
#include <marvesk/tilde.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "alloc_spy.h"
#include "fake_user_database.h"
#include "scoped_settings.h"

namespace {

struct ending {
  std::string out;
  std::string err;
  int status;
};

std::string drain(int fd)
{
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<std::size_t>(n));
  close(fd);
  return text;
}

// Runs `call` in a child whose allocation number `fail_at` fails.
ending run_failing(const std::function<void()> &call, long fail_at)
{
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0)
    return {"", "pipe failed", -1};
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    alloc_spy_start(fail_at);
    call();
    alloc_spy_stop();
    _exit(0);
  }
  close(out[1]);
  close(err[1]);
  ending e;
  e.out = drain(out[0]);
  e.err = drain(err[0]);
  waitpid(pid, &e.status, 0);
  return e;
}

long count_allocations(const std::function<void()> &call)
{
  alloc_spy_start();
  call();
  return static_cast<long>(allocations(alloc_spy_stop()).size());
}

struct oom_case {
  const char *name;
  std::function<void()> call;
};

void expand_and_release(const char *line)
{
  std::free(tilde_expand(line));
}

void expand_word_and_release(const char *word)
{
  std::free(tilde_expand_word(word));
}

char *hook_text(const char *)
{
  return unwatched_strdup("/from/the/hook");
}

TEST(OutOfMemory, EveryAllocationOfAnExpansion)
{
  scoped_library_settings settings;
  scoped_home home("/home/u");
  fake_users({{"me", "/home/me"}});
  std::string long_line;
  for (int i = 0; i < 50; ++i)
    long_line += "text ~/x ~me/y ~nobody ";
  std::string long_user = "~" + std::string(300, 'n');

  const oom_case cases[] = {
      {"empty line", [] { expand_and_release(""); }},
      {"plain line", [] { expand_and_release("just text"); }},
      {"home words", [] { expand_and_release("a ~/x ~"); }},
      {"user words", [] { expand_and_release("~me/x ~nobody"); }},
      {"long line", [&] { expand_and_release(long_line.c_str()); }},
      {"plain word", [] { expand_word_and_release("plain"); }},
      {"home word", [] { expand_word_and_release("~/x"); }},
      {"user word", [] { expand_word_and_release("~me/x"); }},
      {"unknown user", [] { expand_word_and_release("~nobody/x"); }},
      {"hook text", [] {
         tilde_expansion_failure_hook = hook_text;
         expand_and_release("a ~nobody/x ~ghost");
         tilde_expansion_failure_hook = nullptr;
       }},
      {"long user name", [&] { expand_word_and_release(long_user.c_str()); }},
  };
  for (const oom_case &c : cases) {
    long total = count_allocations(c.call);
    ASSERT_GT(total, 0) << c.name;
    for (long k = 0; k < total; ++k) {
      ending e = run_failing(c.call, k);
      EXPECT_EQ(e.err, "marvesk: Out of virtual memory!\n") << c.name << ", allocation " << k;
      EXPECT_EQ(e.out, "") << c.name << ", allocation " << k;
      EXPECT_TRUE(WIFSIGNALED(e.status) && WTERMSIG(e.status) == SIGABRT)
          << c.name << ", allocation " << k;
    }
  }
}

}  // namespace
