// When an allocation fails inside an expansion, the process writes the one
// message to standard error and ends by abort, whichever allocation it is:
// each call is run once to count its allocations, then once per allocation
// with that one failing.
#include <marvesk/tilde.h>

#include <signal.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "alloc_spy.h"
#include "process.h"
#include "standard_world.h"

namespace {

// Runs `call` in a child whose allocation number `fail_at` fails. Its
// standard error is fully buffered, as an embedding program may have made
// it: the message must come out all the same.
process_result run_failing(const std::function<void()> &call, long fail_at)
{
  return finish(spawn_function([&] {
                  static char buffer[BUFSIZ];
                  std::setvbuf(stderr, buffer, _IOFBF, sizeof buffer);
                  alloc_spy_start(fail_at);
                  call();
                  alloc_spy_stop();
                }),
                "");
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

using OutOfMemory = standard_world;

TEST_F(OutOfMemory, EveryAllocationOfAnExpansion)
{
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
    long total = for_each_allocation(c.call, [&c](long k) {
      process_result r = run_failing(c.call, k);
      EXPECT_EQ(r.err, "marvesk: Out of virtual memory!\n") << c.name << ", allocation " << k;
      EXPECT_EQ(r.out, "") << c.name << ", allocation " << k;
      EXPECT_TRUE(killed_by(r, SIGABRT)) << c.name << ", allocation " << k;
    });
    EXPECT_GT(total, 0) << c.name;
  }
}

}  // namespace
