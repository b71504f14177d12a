// Many threads expanding and contracting at once: eight threads, for two
// seconds, with one shared context and one shared expander, and with
// contexts of their own (other tables, homes, user functions and flags;
// named directories; Windows' rules for some; most remember their lookups,
// which the threads add to at once; completion, which enumerates the user
// database). Every result
// must equal the one that a twin of the context gave before any thread
// started. Built with ThreadSanitizer in the test command, which also
// reports any data race.
#include <marvesk/tilde.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "scoped_settings.h"

namespace {

constexpr int thread_count = 8;

// A user function's data: the directory under which it puts every user.
struct user_base {
  std::string directory;
};

int user_under_base(void *data, const char *name, std::size_t name_len, char **dir)
{
  const std::string &base = static_cast<const user_base *>(data)->directory;
  if (name_len > 0 && name[0] == 'x')
    return 0;  // declines names that begin with "x"
  *dir = static_cast<char *>(std::malloc(base.size() + name_len + 1));
  if (*dir == nullptr)
    return ENOMEM;
  std::memcpy(*dir, base.data(), base.size());
  std::memcpy(*dir + base.size(), name, name_len);
  (*dir)[base.size() + name_len] = '\0';
  return 0;
}

const std::vector<std::string> inputs = {
    "cd ~/src ~u1/x a=~:~u2 ~xdecline ~marvesk-no-such-user/y ~",
    "~ ~/a ~b/c =~d :~e ~f:~g",
    std::string("~nul\0name/x ~/\0 ~", 17),
    "plain text without any tilde word, a little longer than the others",
    "~u3",
    "",
    "/home/t3/x",
    "/home/t1",
    "/cxx/y",
    "~root/x ~proj/a ~+ ~daemon ~u1 ~u2/x ~root",
    "/srv/proj/x",
    "~\\x ~proj\\y \\HOME\\t2\\z /home/T5/w",
};

// What tilde_context_contract makes of `path`, or the error.
std::string contracted(const tilde_context *context, const std::string &path)
{
  char *block = nullptr;
  std::size_t len = 0;
  int rc = tilde_context_contract(context, path.data(), path.size(), &block, &len);
  std::string out = rc == 0 ? std::string(block, len) : "error " + std::to_string(rc);
  std::free(block);
  return out;
}

// The context of thread `n` (or, for -1, the shared one).
owned_context make_context(int n, const user_base *base)
{
  owned_context context = new_context();
  std::string prefix_eq = "=~", prefix_colon = ":~", suffix = n % 2 ? ":" : "/";
  const char *prefixes[] = {" ~", n % 3 ? prefix_eq.c_str() : prefix_colon.c_str(), nullptr};
  const char *suffixes[] = {" ", suffix.c_str(), nullptr};
  std::string home = "/home/t" + std::to_string(n);
  // The shared context and half the others remember their lookups.
  unsigned flags = n < 0 ? TILDE_REMEMBER_USERS : static_cast<unsigned>(n % 4) |
                                                      (n % 2 ? TILDE_REMEMBER_USERS : 0);
  const tilde_named_dir named[] = {{"proj", "/srv/proj"}, {"+", "/cwd"}};
  if (context == nullptr || tilde_context_set_prefixes(context.get(), prefixes) != 0 ||
      tilde_context_set_named_dirs(context.get(), named, 2) != 0 ||
      tilde_context_set_suffixes(context.get(), suffixes) != 0 ||
      tilde_context_set_home(context.get(), n % 5 == 1 ? nullptr : home.c_str()) != 0 ||
      tilde_context_set_flags(context.get(), flags) != 0 ||
      tilde_context_set_user_func(context.get(), n % 4 == 3 ? nullptr : user_under_base,
                                  const_cast<user_base *>(base)) != 0 ||
      (n % 3 == 2 && tilde_context_set_rules(context.get(), TILDE_RULES_WINDOWS) != 0))
    return nullptr;
  return context;
}

TEST(ContextThreads, ResultsEqualTheOnesOfOneThread)
{
  std::vector<user_base> bases;
  for (int n = -1; n < thread_count; ++n)
    bases.push_back({"/users" + std::to_string(n) + "/"});
  std::vector<owned_context> contexts;  // [0] is shared
  for (int n = -1; n < thread_count; ++n) {
    contexts.push_back(make_context(n, &bases[static_cast<std::size_t>(n + 1)]));
    ASSERT_NE(contexts.back(), nullptr) << "context " << n;
  }
  marvesk::expander shared_expander;
  shared_expander.set_prefixes({" ~", "=~"}).set_home("/cxx").use_user_database(false);
  shared_expander.set_user_function(
      [](std::string_view name) -> std::optional<std::string> { return "/cxx-" + std::string(name); });

  // What each context gives in one thread, for every input, as a line and as
  // a word: from a twin of it, so that the threads start with contexts that
  // remember nothing yet.
  std::vector<std::vector<std::string>> expected(contexts.size());
  std::vector<std::string> expected_cxx;
  for (std::size_t c = 0; c < contexts.size(); ++c) {
    owned_context twin = make_context(static_cast<int>(c) - 1, &bases[c]);
    ASSERT_NE(twin, nullptr);
    for (const std::string &input : inputs) {
      for (bool as_word : {false, true})
        expected[c].push_back(context_expanded(twin.get(), input, as_word));
      expected[c].push_back(contracted(twin.get(), input));
    }
  }
  for (const std::string &input : inputs) {
    expected_cxx.push_back(shared_expander.expand(input));
    expected_cxx.push_back(shared_expander.contract(input));
  }
  // Completion, whose enumerations of the user database take turns.
  marvesk::expander completing;
  completing.set_named_dirs({{"proj", "/srv/proj"}, {"r-dir", "/r"}});
  const std::vector<std::string> expected_names = completing.complete("");

  std::atomic<long> rounds{0}, mismatches{0};
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  std::vector<std::thread> threads;
  for (int n = 0; n < thread_count; ++n)
    threads.emplace_back([&, n] {
      const std::size_t own = static_cast<std::size_t>(n + 1);
      while (std::chrono::steady_clock::now() < deadline) {
        for (std::size_t c : {std::size_t{0}, own}) {
          std::size_t k = 0;
          for (const std::string &input : inputs) {
            for (bool as_word : {false, true})
              if (context_expanded(contexts[c].get(), input, as_word) != expected[c][k++])
                ++mismatches;
            if (contracted(contexts[c].get(), input) != expected[c][k++])
              ++mismatches;
          }
        }
        for (std::size_t i = 0; i < inputs.size(); ++i)
          if (shared_expander.expand(inputs[i]) != expected_cxx[2 * i] ||
              shared_expander.contract(inputs[i]) != expected_cxx[2 * i + 1])
            ++mismatches;
        if (completing.complete("") != expected_names)
          ++mismatches;
        ++rounds;
      }
    });
  for (std::thread &t : threads)
    t.join();
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_GE(rounds.load(), thread_count) << "every thread ran at least once";
}

}  // namespace
