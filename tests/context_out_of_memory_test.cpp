// When an allocation fails inside a context function, the function returns
// ENOMEM and nothing else happens: no abort, nothing on standard error, the
// result untouched, no block left behind, the context as it was. Each call
// is run once to count its allocations, then once per allocation, in a
// child, with that one failing.
#include <marvesk/tilde.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "alloc_spy.h"
#include "fake_user_database.h"
#include "process.h"
#include "standard_world.h"

namespace {

using ContextOutOfMemory = standard_world;

// A user function that allocates its answer, and reports ENOMEM when it
// cannot.
int answer_opt(void *, const char *, std::size_t, char **dir)
{
  *dir = static_cast<char *>(std::malloc(5));
  if (*dir == nullptr)
    return ENOMEM;
  std::memcpy(*dir, "/opt", 5);
  return 0;
}

// The context of every case, set up before the spy watches.
tilde_context *the_context;

struct oom_case {
  const char *name;
  // Makes the call; on success it gives the block to release in `made`.
  std::function<int(void **made)> call;
  // Sets the environment up before, outside the spy: setenv allocates.
  std::vector<std::pair<const char *, const char *>> environment = {};
};

// What `the_context` makes of a probe line, outside the spy.
std::string probe()
{
  return context_expanded(the_context, "a=~ ~me ~x");
}

int expand(std::string_view text, void **made)
{
  char *untouched = reinterpret_cast<char *>(&the_context);
  char *result = untouched;
  int rc = tilde_context_expand(the_context, text.data(), text.size(), &result, nullptr);
  if (rc != 0 && result != untouched)
    return -1;
  *made = rc == 0 ? result : nullptr;
  return rc;
}

// The spans' block is the call's second: it is released here, and a failed
// call must leave both outputs as they were.
int expand_spans(std::string_view text, void **made)
{
  char *untouched = reinterpret_cast<char *>(&the_context);
  char *result = untouched;
  tilde_span *spans = reinterpret_cast<tilde_span *>(untouched);
  std::size_t count = 0;
  int rc = tilde_context_expand_spans(the_context, text.data(), text.size(), &result, nullptr,
                                      &spans, &count);
  if (rc != 0)
    return result != untouched || spans != reinterpret_cast<tilde_span *>(untouched) ? -1 : rc;
  std::free(spans);
  *made = result;
  return 0;
}

int expand_word(const char *word, void **made)
{
  char *result = nullptr;
  int rc = tilde_context_expand_word(the_context, word, std::strlen(word), &result, nullptr);
  *made = result;
  return rc;
}

int contract(const char *path, void **made)
{
  char *result = nullptr;
  int rc = tilde_context_contract(the_context, path, std::strlen(path), &result, nullptr);
  *made = result;
  return rc;
}

// A context whose home comes from SUDO_USER's record, else from HOMEDRIVE
// and HOMEPATH; one that resolves the home; one of the library's tables.
tilde_context *the_sources_context;
tilde_context *the_resolving_context;
tilde_context *the_default_context;

int home(const tilde_context *context, void **made)
{
  char *untouched = reinterpret_cast<char *>(&the_context);
  char *result = untouched;
  int rc = tilde_context_home(context, &result, nullptr, nullptr);
  if (rc != 0 && result != untouched)
    return -1;
  *made = rc == 0 ? result : nullptr;
  return rc;
}

// The child's verdict on a call with allocation `fail_at` failing.
std::string verdict(const oom_case &c, long fail_at)
{
  std::string before = probe();
  void *made = nullptr;
  alloc_spy_start(fail_at);
  errno = 0;
  int rc = c.call(&made);
  int error_number = errno;
  std::vector<heap_call> calls = alloc_spy_stop();
  std::free(made);
  std::string out = rc == ENOMEM ? "ENOMEM" : "returned " + std::to_string(rc);
  if (blocks_left(calls) != (made != nullptr ? 1u : 0u))
    out += ", blocks left behind";
  if (error_number != 0 && std::string(c.name) != "new context")
    out += ", errno changed";
  if (probe() != before)
    out += ", the context changed";
  return out;
}

TEST_F(ContextOutOfMemory, EveryAllocationOfAContextCall)
{
  fake_users({{"me", "/home/me"}, {"big", std::string(100000, 'b')}});
  the_context = tilde_context_new();
  ASSERT_NE(the_context, nullptr);
  const char *prefixes[] = {" ~", "=~", nullptr};
  ASSERT_EQ(tilde_context_set_prefixes(the_context, prefixes), 0);
  ASSERT_EQ(tilde_context_set_user_func(the_context, answer_opt, nullptr), 0);
  std::string long_line;
  for (int i = 0; i < 50; ++i)
    long_line += "text ~/x ~me/y ~nobody ";
  std::string long_user = "~" + std::string(300, 'n') + "/x";
  the_sources_context = tilde_context_new();
  ASSERT_NE(the_sources_context, nullptr);
  const int sources[] = {TILDE_HOME_SUDO_USER, TILDE_HOME_DRIVE_AND_PATH};
  ASSERT_EQ(tilde_context_set_home_sources(the_sources_context, sources, 2), 0);
  the_resolving_context = tilde_context_new();
  ASSERT_NE(the_resolving_context, nullptr);
  ASSERT_EQ(tilde_context_set_flags(the_resolving_context, TILDE_RESOLVE_HOME), 0);
  the_default_context = tilde_context_new();
  ASSERT_NE(the_default_context, nullptr);
  std::string home_words, home_paths;
  for (int i = 0; i < 40; ++i) {
    home_words += "~/x ";
    home_paths += "/home/u/x ";
  }
  home_words += "~me/y";

  const oom_case cases[] = {
      {"new context",
       [](void **made) {
         tilde_context *context = tilde_context_new();
         *made = context;
         return context != nullptr ? 0 : errno;
       }},
      {"prefixes", [&](void **) { return tilde_context_set_prefixes(the_context, prefixes); }},
      {"named dirs",
       [](void **) {
         const tilde_named_dir dirs[] = {{"p", "/p"}, {"q", "/q/"}};
         return tilde_context_set_named_dirs(the_context, dirs, 2);
       }},

      {"suffixes", [&](void **) { return tilde_context_set_suffixes(the_context, prefixes); }},
      {"a user table",
       [&](void **) {
         const char passwd[] = "t:x:1:1::/t:/bin/sh\nann:x:2:2::/home/ann:/bin/sh\n";
         return tilde_context_set_user_table(the_context, passwd, sizeof passwd - 1, nullptr);
       }},
      {"a user from the table", [](void **made) { return expand("~ann/x", made); }},
      {"empty text", [](void **made) { return expand("", made); }},
      {"plain text", [](void **made) { return expand("just text", made); }},
      {"words", [](void **made) { return expand("a ~/x ~me/y ~nobody", made); }},
      {"long line", [&](void **made) { return expand(long_line, made); }},
      {"long user name", [&](void **made) { return expand(long_user, made); }},
      {"large record", [](void **made) { return expand("~big/x", made); }},
      {"home word", [](void **made) { return expand_word("~/x", made); }},
      {"user word", [](void **made) { return expand_word("~nobody/x", made); }},
      {"contraction", [](void **made) { return contract("/home/u/src", made); }},
      {"spans of a long line", [&](void **made) { return expand_spans(long_line, made); }},
      {"spans of a short line", [](void **made) { return expand_spans("a ~/x ~me", made); }},
      {"completion",
       [](void **made) {
         char **names = nullptr;
         std::size_t count = 0;
         int rc = tilde_context_complete(the_context, "", 0, 0, &names, &count);
         *made = names;
         return rc;
       }},
      {"report of a long line",
       [&](void **made) {
         char *result = nullptr;
         tilde_failure failure = {0, 0, 0};
         int rc = tilde_context_expand_report(the_context, long_line.data(), long_line.size(),
                                              &result, nullptr, nullptr, nullptr, &failure);
         *made = result;
         return rc == 0 || failure.reason == 0 ? rc : -2;  // ENOMEM belongs to no word
       }},
      {"report of a word",
       [](void **made) {
         char *result = nullptr;
         tilde_failure failure = {0, 0, 0};
         int rc = tilde_context_expand_word_report(the_context, "~nobody/x", 9, &result, nullptr,
                                                   &failure);
         *made = result;
         return rc == 0 || failure.reason == 0 ? rc : -2;
       }},
      {"a failure's message",
       [](void **made) {
         char *message = nullptr;
         tilde_failure failure = {0, 4, TILDE_FAILED_LOOKUP};
         int rc = tilde_failure_describe("~ann", 4, &failure, EIO, &message);
         *made = message;
         return rc;
       }},
      {"completion at a cursor",
       [](void **made) {
         char **names = nullptr;
         std::size_t start = 0, len = 0, count = 0;
         int rc = tilde_context_complete_at(the_context, "ls ~m", 5, 5, 0, &start, &len, &names,
                                            &count);
         *made = names;
         return rc;
       }},
      {"no contraction", [](void **made) { return contract("/etc", made); }},
      // HOME unset from here on: the effective user's home is copied out of
      // its record.
      {"the effective user's home", [](void **made) {
         unsetenv("HOME");
         return expand("~/x ~ ~me", made);
       }},
      {"the effective user's home, a word", [](void **made) {
         unsetenv("HOME");
         return expand_word("~/x", made);
       }},
      {"the effective user's home, contracted", [](void **made) {
         unsetenv("HOME");
         return contract("/home/effective/x", made);
       }},
      {"the home and its source, copied from its record", [](void **made) {
         unsetenv("HOME");
         return home(the_context, made);
       }},
      {"the home and its source, copied from HOME",
       [](void **made) { return home(the_context, made); },
       {{"HOME", "/home/u"}}},
      {"the home from SUDO_USER's record",
       [](void **made) { return home(the_sources_context, made); },
       {{"SUDO_USER", "me"}}},
      {"the home from HOMEDRIVE and HOMEPATH",
       [](void **made) {
         unsetenv("SUDO_USER");
         char *result = nullptr;
         int rc = tilde_context_expand(the_sources_context, "~/x", 3, &result, nullptr);
         *made = result;
         return rc;
       },
       {{"HOMEDRIVE", "/d"}, {"HOMEPATH", "/e"}}},
      {"home aliases",
       [](void **) {
         const char *aliases[] = {"/data/home/u", "/srv/u/", nullptr};
         return tilde_context_set_home_aliases(the_context, aliases);
       }},
      {"every path of a text",
       [](void **made) {
         const char text[] = "cd /home/u/src /data/home/u/x a /etc";
         char *result = nullptr;
         int rc = tilde_context_contract_text(the_context, text, sizeof text - 1, &result, nullptr);
         *made = result;
         return rc;
       }},
      {"home words of a long line",
       [&](void **made) {
         char *result = nullptr;
         int rc = tilde_context_expand(the_default_context, home_words.data(), home_words.size(),
                                       &result, nullptr);
         *made = result;
         return rc;
       },
       {{"HOME", "/home/u"}}},
      {"home paths of a long line",
       [&](void **made) {
         char *result = nullptr;
         int rc = tilde_context_contract_text(the_default_context, home_paths.data(),
                                              home_paths.size(), &result, nullptr);
         *made = result;
         return rc;
       },
       {{"HOME", "/home/u"}}},
      {"the home resolved",
       [](void **made) {
         char *result = nullptr;
         int rc = tilde_context_contract(the_resolving_context, "/tmp/x", 6, &result, nullptr);
         *made = result;
         return rc;
       },
       {{"HOME", "/tmp"}}},
      // Last: the context has a home of its own, and remembers, from here on.
      {"home", [](void **) { return tilde_context_set_home(the_context, "/elsewhere"); }},
      {"remembering lookups",
       [](void **) { return tilde_context_set_flags(the_context, TILDE_REMEMBER_USERS); }},
      // The other rules, with the named directories, the user table and the
      // aliases made again (Windows' first, then back in the children).
      {"rules",
       [](void **) {
         int windows = tilde_context_rules(the_context) == TILDE_RULES_POSIX;
         return tilde_context_set_rules(the_context,
                                        windows ? TILDE_RULES_WINDOWS : TILDE_RULES_POSIX);
       }},
  };
  fake_effective_user("/home/effective");
  fake_user_ids(0, 0);  // root, whom SUDO_USER serves
  for (const oom_case &c : cases) {
    for (const auto &[name, value] : c.environment)
      setenv(name, value, 1);
    int rc = -1;
    bool new_context = std::strcmp(c.name, "new context") == 0;
    auto call = [&] {
      void *made = nullptr;
      rc = c.call(&made);
      // tilde_context_new gives a context, not a block for free().
      if (new_context)
        tilde_context_free(static_cast<tilde_context *>(made));
      else
        std::free(made);
    };
    long total = for_each_allocation(call, [&c](long k) {
      process_result r = finish(spawn_function([&] { std::fputs(verdict(c, k).c_str(), stdout); }), "");
      EXPECT_EQ(r.out, "ENOMEM") << c.name << ", allocation " << k;
      EXPECT_EQ(r.err, "") << c.name << ", allocation " << k;
      EXPECT_TRUE(ended_normally_with(r, 0)) << c.name << ", allocation " << k;
    });
    EXPECT_EQ(rc, 0) << c.name;
    EXPECT_GT(total, 0) << c.name;
  }
  unsetenv("HOMEDRIVE");
  unsetenv("HOMEPATH");
  tilde_context_free(the_sources_context);
  tilde_context_free(the_resolving_context);
  tilde_context_free(the_default_context);
  tilde_context_free(the_context);
}

// A context that remembers its lookups keeps them in blocks of its own:
// when one of those cannot be allocated the name is simply not kept, and
// the call still succeeds with the right result; any other failure is
// ENOMEM. Nothing is left behind once the context is freed.
TEST_F(ContextOutOfMemory, RememberingLookups)
{
  fake_users({{"me", "/home/me"}});
  const std::string text = "~me ~nobody/x ~me";
  auto verdict_at = [&text](long fail_at, long *count) {
    tilde_context *context = tilde_context_new();
    if (context == nullptr || tilde_context_set_flags(context, TILDE_REMEMBER_USERS) != 0)
      return std::string("no context");
    alloc_spy_start(fail_at);
    errno = 0;
    char *result = nullptr;
    std::size_t len = 0;
    int rc = tilde_context_expand(context, text.data(), text.size(), &result, &len);
    int error_number = errno;
    std::vector<heap_call> calls = alloc_spy_stop();
    *count = static_cast<long>(allocations(calls).size());
    // Then, watched again without a failure, until the context is freed: no
    // string of the test's own outlives the watch.
    alloc_spy_start();
    bool again_right = context_expanded(context, text) == "/home/me ~nobody/x /home/me";
    bool right = rc == 0 && std::string(result, len) == "/home/me ~nobody/x /home/me";
    std::free(result);
    tilde_context_free(context);
    std::vector<heap_call> after = alloc_spy_stop();
    calls.insert(calls.end(), after.begin(), after.end());
    std::string out = rc == ENOMEM ? "ENOMEM" : right ? "ok" : "returned " + std::to_string(rc);
    if (blocks_left(calls) != 0)
      out += ", blocks left behind";
    if (error_number != 0)
      out += ", errno changed";
    if (!again_right)
      out += ", then a wrong result";
    return out;
  };
  long total = 0;
  ASSERT_EQ(verdict_at(-1, &total), "ok");
  int absorbed = 0;
  for (long k = 0; k < total; ++k) {
    process_result r = finish(spawn_function([&] {
                                long ignored;
                                std::fputs(verdict_at(k, &ignored).c_str(), stdout);
                              }),
                              "");
    EXPECT_TRUE(r.out == "ENOMEM" || r.out == "ok") << "allocation " << k << ": " << r.out;
    absorbed += r.out == "ok";
    EXPECT_EQ(r.err, "") << "allocation " << k;
    EXPECT_TRUE(ended_normally_with(r, 0)) << "allocation " << k;
  }
  EXPECT_GE(absorbed, 2);  // the two names' entries
}

}  // namespace
