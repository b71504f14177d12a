// Two builds of libmarvesk side by side in one process: each case runs in
// blocks, alternately through the first library and the second, and the
// figure is the median of the blocks' ratios. A drift of the machine's speed
// then touches both sides of each ratio alike.
//
// With --count, runs the calls of one case once through one library, for
// callgrind to count their instructions: it prints the case's row, the
// function that callgrind is to count in, and the number of calls, or
// nothing past the last case.
//
// Usage: compare_builds OLD_LIBRARY NEW_LIBRARY [BLOCKS]
//        compare_builds --count LIBRARY CASE
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_inputs.h"

namespace {

// The functions of one build, found by name: both builds export the same.
struct build {
  const char *const **prefixes;  // tilde_additional_prefixes
  char *(*expand)(const char *);
  char *(*expand_word)(const char *);
  int (*context_expand)(const void *, const char *, std::size_t, char **, std::size_t *);
  int (*context_expand_word)(const void *, const char *, std::size_t, char **, std::size_t *);
  const void *context;
  const void *custom_context;  // with custom_prefixes
};

template <typename Function>
void find(void *library, const char *name, Function *function)
{
  *function = reinterpret_cast<Function>(dlsym(library, name));
  if (*function == nullptr) {
    std::fprintf(stderr, "compare_builds: no %s\n", name);
    std::exit(1);
  }
}

build load(const char *path)
{
  // RTLD_LOCAL keeps the two builds' symbols apart.
  void *library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "compare_builds: %s\n", dlerror());
    std::exit(1);
  }
  build b;
  find(library, "tilde_additional_prefixes", &b.prefixes);
  find(library, "tilde_expand", &b.expand);
  find(library, "tilde_expand_word", &b.expand_word);
  find(library, "tilde_context_expand", &b.context_expand);
  find(library, "tilde_context_expand_word", &b.context_expand_word);
  void *(*context_new)();
  int (*set_prefixes)(void *, const char *const *);
  find(library, "tilde_context_new", &context_new);
  find(library, "tilde_context_set_prefixes", &set_prefixes);
  b.context = context_new();
  void *custom = context_new();
  if (b.context == nullptr || custom == nullptr || set_prefixes(custom, custom_prefixes) != 0) {
    std::fprintf(stderr, "compare_builds: no context\n");
    std::exit(1);
  }
  b.custom_context = custom;
  return b;
}

enum class api { line, word, context_line, context_word };

struct test_case {
  const char *name;
  api kind;
  std::string text;
  int calls;                     // per block
  const char *const *prefixes;  // NULL: the library's own
};

// Seconds per call of `c` through `b`, over `calls` calls.
double time_calls(const build &b, const test_case &c, int calls)
{
  const char *const *own_prefixes = *b.prefixes;
  if (c.prefixes != nullptr)
    *b.prefixes = c.prefixes;
  const void *context = c.prefixes != nullptr ? b.custom_context : b.context;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < calls; ++i) {
    char *result = nullptr;
    switch (c.kind) {
      case api::line: result = b.expand(c.text.c_str()); break;
      case api::word: result = b.expand_word(c.text.c_str()); break;
      case api::context_line:
        b.context_expand(context, c.text.data(), c.text.size(), &result, nullptr);
        break;
      case api::context_word:
        b.context_expand_word(b.context, c.text.data(), c.text.size(), &result, nullptr);
        break;
    }
    std::free(result);
  }
  std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
  *b.prefixes = own_prefixes;
  return spent.count() / calls;
}

double median(std::vector<double> values)
{
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

const char *const api_names[] = {"tilde_expand", "tilde_expand_word", "tilde_context_expand",
                                 "tilde_context_expand_word"};

// The row of a case: its function and its input, in columns of their own.
std::string row_of(const test_case &c)
{
  char row[96];
  std::snprintf(row, sizeof row, "%-26s %-52s", api_names[static_cast<int>(c.kind)], c.name);
  return row;
}

std::vector<test_case> all_cases()
{
  static const char *const words[] = {"~", "~/src/main.cpp", "src/main.cpp"};
  const std::string plain = repeated(plain_unit, 1 << 20);
  const std::string dense = repeated(dense_unit, 1 << 20);
  const std::string mixed = repeated(mixed_unit, 1 << 20);

  std::vector<test_case> cases;
  for (api kind : {api::line, api::context_line}) {
    for (const short_line &line : short_lines)
      cases.push_back({line.text, kind, line.text, 20000, line.prefixes});
    cases.push_back({"plain 1 MiB", kind, plain, 20, nullptr});
    cases.push_back({"plain 1 MiB, custom prefixes", kind, plain, 20, custom_prefixes});
    cases.push_back({"'~ ' 1 MiB", kind, dense, 2, nullptr});
    cases.push_back({"'a ~/x ' 1 MiB", kind, mixed, 3, nullptr});
  }
  for (api kind : {api::word, api::context_word})
    for (const char *word : words)
      cases.push_back({word, kind, word, 20000, nullptr});
  return cases;
}

}  // namespace

int main(int argc, char **argv)
{
  if (argc < 3 || (std::strcmp(argv[1], "--count") == 0 && argc != 4)) {
    std::fprintf(stderr, "usage: compare_builds OLD_LIBRARY NEW_LIBRARY [BLOCKS]\n"
                         "       compare_builds --count LIBRARY CASE\n");
    return 2;
  }
  setenv("HOME", "/home/user", 1);
  const std::vector<test_case> cases = all_cases();
  if (std::strcmp(argv[1], "--count") == 0) {
    std::size_t index = std::strtoul(argv[3], nullptr, 10);
    if (index >= cases.size())
      return 0;
    const test_case &c = cases[index];
    std::printf("%s %s %d\n", row_of(c).c_str(), api_names[static_cast<int>(c.kind)], c.calls);
    std::fflush(stdout);
    time_calls(load(argv[2]), c, c.calls);
    return 0;
  }
  build old_build = load(argv[1]), new_build = load(argv[2]);
  int blocks = argc > 3 ? std::atoi(argv[3]) : 31;

  std::printf("%-26s %-52s %11s %11s %8s\n", "function", "input", "old ns", "new ns", "new/old");
  for (const test_case &c : cases) {
    time_calls(old_build, c, c.calls / 10 + 1);  // warm both up
    time_calls(new_build, c, c.calls / 10 + 1);
    std::vector<double> ratios, old_times, new_times;
    for (int i = 0; i < blocks; ++i) {
      double old_time = time_calls(old_build, c, c.calls);
      double new_time = time_calls(new_build, c, c.calls);
      old_times.push_back(old_time);
      new_times.push_back(new_time);
      ratios.push_back(new_time / old_time);
    }
    std::printf("%s %11.1f %11.1f %8.2f\n", row_of(c).c_str(), median(old_times) * 1e9,
                median(new_times) * 1e9, median(ratios));
  }
  return 0;
}
