// Speed of tilde_expand and tilde_expand_word over ranges of sizes, beside
// the baseline that any copy of a string pays (strlen, malloc, memcpy), the
// C library's own word expanders, wordexp and glob, and expansion contexts
// on the same inputs.
#include <marvesk/tilde.hpp>

#include <glob.h>
#include <pwd.h>
#include <wordexp.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_inputs.h"

namespace {

void set_bytes(benchmark::State &state, std::size_t size)
{
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

// What the cheapest copy of the line costs: measure it, allocate, copy.
void copy_baseline(benchmark::State &state)
{
  std::string line = repeated(plain_unit, static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    std::size_t len = std::strlen(line.c_str());
    char *copy = static_cast<char *>(std::malloc(len + 1));
    std::memcpy(copy, line.c_str(), len + 1);
    benchmark::DoNotOptimize(copy);
    std::free(copy);
  }
  set_bytes(state, line.size());
}

// Times `expand`, which returns a block from malloc, and releases each one.
template <typename Expand>
void time_blocks(benchmark::State &state, Expand expand)
{
  for (auto _ : state) {
    char *result = expand();
    benchmark::DoNotOptimize(result);
    std::free(result);
  }
}

// A context for the length of one benchmark, with the default tables or
// `prefixes`.
struct bench_context {
  tilde_context *context = tilde_context_new();
  explicit bench_context(benchmark::State &state, const char *const *prefixes = nullptr)
  {
    if (context == nullptr || (prefixes != nullptr && tilde_context_set_prefixes(context, prefixes)))
      state.SkipWithError("no context");
  }
  ~bench_context() { tilde_context_free(context); }

  // The result of tilde_context_expand, tilde_context_expand_word or
  // tilde_context_contract.
  char *result(benchmark::State &state, decltype(tilde_context_expand) *expand, const char *text,
               std::size_t len) const
  {
    char *block = nullptr;
    if (expand(context, text, len, &block, nullptr) != 0)
      state.SkipWithError("expansion failed");
    return block;
  }
};

// The process-wide settings with `prefixes` (NULL: the library's own), for
// the guard's life.
marvesk::settings_guard prefixes_in_force(const char *const *prefixes)
{
  return {prefixes != nullptr ? prefixes : tilde_additional_prefixes, tilde_additional_suffixes,
          tilde_expansion_failure_hook};
}

void expand_line(benchmark::State &state, const std::string &unit, const char *const *prefixes)
{
  std::string line = repeated(unit, static_cast<std::size_t>(state.range(0)));
  auto guard = prefixes_in_force(prefixes);
  time_blocks(state, [&] { return tilde_expand(line.c_str()); });
  set_bytes(state, line.size());
}


void expand_plain(benchmark::State &state)
{
  expand_line(state, plain_unit, tilde_additional_prefixes);
}
void expand_plain_custom_tables(benchmark::State &state)
{
  expand_line(state, plain_unit, custom_prefixes);
}
void expand_dense(benchmark::State &state)
{
  expand_line(state, dense_unit, tilde_additional_prefixes);
}
void expand_mixed(benchmark::State &state)
{
  expand_line(state, mixed_unit, tilde_additional_prefixes);
}

// The same lines through an expansion context with the same tables.
void context_line(benchmark::State &state, const std::string &unit, const char *const *prefixes)
{
  std::string line = repeated(unit, static_cast<std::size_t>(state.range(0)));
  bench_context c(state, prefixes);
  time_blocks(state, [&] { return c.result(state, tilde_context_expand, line.data(), line.size()); });
  set_bytes(state, line.size());
}

// What any expansion of "~ " repeated pays: one look at HOME per word, and
// the copies of the home and the space into a block of the result's size.
void dense_floor(benchmark::State &state)
{
  std::size_t size = static_cast<std::size_t>(state.range(0));
  std::size_t words = (size + 1) / dense_unit.size();
  std::size_t home_len = std::strlen(std::getenv("HOME"));
  for (auto _ : state) {
    char *out = static_cast<char *>(std::malloc(words * (home_len + 1) + 1));
    char *at = out;
    for (std::size_t i = 0; i < words; ++i) {
      const char *home = std::getenv("HOME");
      std::memcpy(at, home, home_len);
      at[home_len] = ' ';
      at += home_len + 1;
    }
    *at = '\0';
    benchmark::DoNotOptimize(out);
    std::free(out);
  }
  set_bytes(state, size);
}

// A context's expansion of 1 MiB of `unit`, its home /home/user, against
// the least that any copy of its result costs: malloc, memcpy and free of
// a fresh block of the result's size; the two in turn in one process, so
// that the machine's drift reaches both. Counters: the medians of each, in
// nanoseconds, and their ratio.
double median_of(std::vector<double> times)
{
  std::sort(times.begin(), times.end());
  return times.empty() ? 0 : times[times.size() / 2];
}

void context_copy_floor(benchmark::State &state, const std::string &unit)
{
  using clock = std::chrono::steady_clock;
  std::string line = repeated(unit, 1 << 20);
  bench_context c(state);
  if (tilde_context_set_home(c.context, "/home/user") != 0)
    state.SkipWithError("no home");
  char *expanded = c.result(state, tilde_context_expand, line.data(), line.size());
  std::size_t size = expanded != nullptr ? std::strlen(expanded) + 1 : 0;
  std::vector<double> expanding, copying;
  for (auto _ : state) {
    clock::time_point start = clock::now();
    char *result = c.result(state, tilde_context_expand, line.data(), line.size());
    benchmark::DoNotOptimize(result);
    std::free(result);
    clock::time_point between = clock::now();
    char *copy = static_cast<char *>(std::malloc(size));
    std::memcpy(copy, expanded, size);
    benchmark::DoNotOptimize(copy);
    std::free(copy);
    clock::time_point end = clock::now();
    expanding.push_back(std::chrono::duration<double, std::nano>(between - start).count());
    copying.push_back(std::chrono::duration<double, std::nano>(end - between).count());
  }
  std::free(expanded);
  double expand_ns = median_of(expanding), copy_ns = median_of(copying);
  state.counters["expand_ns"] = expand_ns;
  state.counters["copy_ns"] = copy_ns;
  state.counters["ratio"] = copy_ns > 0 ? expand_ns / copy_ns : 0;
}
BENCHMARK_CAPTURE(context_copy_floor, mixed, mixed_unit);
BENCHMARK_CAPTURE(context_copy_floor, dense, dense_unit);

#define SIZES RangeMultiplier(8)->Range(64, 32 << 20)->Arg(1 << 20)
BENCHMARK(copy_baseline)->SIZES;
BENCHMARK(expand_plain)->SIZES;
BENCHMARK(expand_plain_custom_tables)->SIZES;
BENCHMARK(expand_dense)->SIZES;
BENCHMARK(expand_mixed)->SIZES;
BENCHMARK(dense_floor)->Arg(1 << 20);
// Named context_line/plain/1048576 and so on.
BENCHMARK_CAPTURE(context_line, plain, plain_unit, nullptr)->Arg(1 << 20);
BENCHMARK_CAPTURE(context_line, plain_custom_tables, plain_unit, custom_prefixes)->Arg(1 << 20);
BENCHMARK_CAPTURE(context_line, dense, dense_unit, nullptr)->Arg(1 << 20);
BENCHMARK_CAPTURE(context_line, mixed, mixed_unit, nullptr)->Arg(1 << 20);

void short_expand(benchmark::State &state)
{
  const short_line &line = short_lines[state.range(0)];
  state.SetLabel(line.text);
  auto guard = prefixes_in_force(line.prefixes);
  time_blocks(state, [&] { return tilde_expand(line.text); });
}

void short_context(benchmark::State &state)
{
  const short_line &line = short_lines[state.range(0)];
  std::size_t len = std::strlen(line.text);
  state.SetLabel(line.text);
  bench_context c(state, line.prefixes);
  time_blocks(state, [&] { return c.result(state, tilde_context_expand, line.text, len); });
}

// What any expansion of a short line pays: measuring it, one look at HOME
// per home word, one lookup per user-name word, and a copy of the finished
// result.
void short_floor(benchmark::State &state)
{
  const short_line &line = short_lines[state.range(0)];
  state.SetLabel(line.text);
  std::string result = [&] {
    auto guard = prefixes_in_force(line.prefixes);
    return marvesk::expand(line.text);
  }();
  int home_words = 0;
  std::vector<std::string> users;
  for (const char *c = line.text; *c != '\0'; ++c) {
    if (c[0] != '~')
      continue;
    std::size_t name = std::strcspn(c + 1, "/ :");
    if (name == 0)
      ++home_words;
    else
      users.emplace_back(c + 1, name);
  }
  char buffer[4096];
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::strlen(line.text));
    for (int i = 0; i < home_words; ++i)
      benchmark::DoNotOptimize(std::getenv("HOME"));
    for (const std::string &user : users) {
      struct passwd entry, *found;
      benchmark::DoNotOptimize(getpwnam_r(user.c_str(), &entry, buffer, sizeof buffer, &found));
    }
    char *copy = static_cast<char *>(std::malloc(result.size() + 1));
    std::memcpy(copy, result.c_str(), result.size() + 1);
    benchmark::DoNotOptimize(copy);
    std::free(copy);
  }
}

// The least that a correct expansion of the first five lines does, written
// for them alone: one scan for "~" after a space or a tab at the start of
// the text or of a word's end, HOME read once, errno kept, one block of the
// text's length and some. Not a target: it tells how near the floor any
// implementation with these duties can come.
int bare_expand(const char *text, std::size_t len, char **result)
{
  int *errno_place = &errno;
  int saved_errno = *errno_place;
  std::size_t capacity = len + 65;
  char *out = static_cast<char *>(std::malloc(capacity));
  if (out == nullptr)
    return ENOMEM;
  const char *home = nullptr;
  std::size_t home_len = 0, used = 0, from = 0;
  for (;;) {
    std::size_t at = from;
    while (at < len && !(text[at] == '~' && (at == from || text[at - 1] == ' ' ||
                                             text[at - 1] == '\t')))
      ++at;
    std::memcpy(out + used, text + from, at - from);
    used += at - from;
    if (at == len)
      break;
    if (home == nullptr) {
      home = std::getenv("HOME");
      home_len = std::strlen(home);
    }
    if (used + home_len >= capacity)
      std::abort();  // the five lines fit
    std::memcpy(out + used, home, home_len);
    used += home_len;
    from = at + 1;  // their words are "~" alone
  }
  out[used] = '\0';
  *result = out;
  *errno_place = saved_errno;
  return 0;
}

void short_bare(benchmark::State &state)
{
  const short_line &line = short_lines[state.range(0)];
  std::size_t len = std::strlen(line.text);
  state.SetLabel(line.text);
  time_blocks(state, [&] {
    char *result;
    return bare_expand(line.text, len, &result) == 0 ? result : nullptr;
  });
}

BENCHMARK(short_floor)->DenseRange(0, short_line_count - 1);
BENCHMARK(short_bare)->DenseRange(0, 4);
BENCHMARK(short_expand)->DenseRange(0, short_line_count - 1);
BENCHMARK(short_context)->DenseRange(0, short_line_count - 1);

const char *const words[] = {"~", "~/src/main.cpp", "src/main.cpp"};

void word_marvesk(benchmark::State &state)
{
  const char *word = words[state.range(0)];
  state.SetLabel(word);
  time_blocks(state, [&] { return tilde_expand_word(word); });
}

void word_wordexp(benchmark::State &state)
{
  const char *word = words[state.range(0)];
  state.SetLabel(word);
  for (auto _ : state) {
    wordexp_t w;
    if (wordexp(word, &w, WRDE_NOCMD) != 0)
      state.SkipWithError("wordexp failed");
    benchmark::DoNotOptimize(w.we_wordv);
    wordfree(&w);
  }
}

void word_glob(benchmark::State &state)
{
  const char *word = words[state.range(0)];
  state.SetLabel(word);
  for (auto _ : state) {
    glob_t g;
    if (glob(word, GLOB_TILDE | GLOB_NOCHECK | GLOB_NOMAGIC, nullptr, &g) != 0)
      state.SkipWithError("glob failed");
    benchmark::DoNotOptimize(g.gl_pathv);
    globfree(&g);
  }
}

// A user-name word: one getpwnam and one endpwent. The user comes from
// MARVESK_BENCH_USER, so that a run can point at a large test database.
void word_user(benchmark::State &state)
{
  const char *user = std::getenv("MARVESK_BENCH_USER");
  std::string word = "~" + std::string(user != nullptr ? user : "root") + "/x";
  state.SetLabel(word);
  time_blocks(state, [&] { return tilde_expand_word(word.c_str()); });
}

// `call` on `text` through a context of the library's own tables.
void time_context_call(benchmark::State &state, decltype(tilde_context_expand) *call,
                       const char *text)
{
  std::size_t len = std::strlen(text);
  state.SetLabel(text);
  bench_context c(state);
  time_blocks(state, [&] { return c.result(state, call, text, len); });
}

void word_context(benchmark::State &state)
{
  time_context_call(state, tilde_context_expand_word, words[state.range(0)]);
}

// Contraction of short paths (HOME is /home/user), beside the expansion
// that gives each back.
const char *const paths[] = {"/home/user/src/main.cpp", "/home/user", "/usr/src/main.cpp"};
const char *const contractions[] = {"~/src/main.cpp", "~", "/usr/src/main.cpp"};

void path_contract(benchmark::State &state)
{
  time_context_call(state, tilde_context_contract, paths[state.range(0)]);
}

void path_expand(benchmark::State &state)
{
  time_context_call(state, tilde_context_expand_word, contractions[state.range(0)]);
}

// A context with `count` named directories, /srv/projects/p0 and on, named
// p0 and on.
void name_dirs(benchmark::State &state, tilde_context *context, int count)
{
  std::vector<std::string> names, dirs;
  std::vector<tilde_named_dir> table;
  for (int i = 0; i < count; ++i) {
    names.push_back("p" + std::to_string(i));
    dirs.push_back("/srv/projects/p" + std::to_string(i));
  }
  for (int i = 0; i < count; ++i)
    table.push_back({names[i].c_str(), dirs[i].c_str()});
  if (tilde_context_set_named_dirs(context, table.data(), table.size()) != 0)
    state.SkipWithError("no named directories");
}

// The short lines through a context with 100 named directories, which none
// of their words names.
void short_named(benchmark::State &state)
{
  const short_line &line = short_lines[state.range(0)];
  std::size_t len = std::strlen(line.text);
  state.SetLabel(line.text);
  bench_context c(state, line.prefixes);
  name_dirs(state, c.context, 100);
  time_blocks(state, [&] { return c.result(state, tilde_context_expand, line.text, len); });
}

// Contraction of short paths with no named directory and with 100: under
// the home, elsewhere, and under one of them.
const char *const named_paths[] = {"/home/user/src/main.cpp", "/usr/src/main.cpp",
                                   "/srv/projects/p42/src/main.c"};

void named_contract(benchmark::State &state)
{
  const char *path = named_paths[state.range(0)];
  std::size_t len = std::strlen(path);
  state.SetLabel(path);
  bench_context c(state);
  name_dirs(state, c.context, static_cast<int>(state.range(1)));
  time_blocks(state, [&] { return c.result(state, tilde_context_contract, path, len); });
}

// The expansion of `text` through tilde_context_expand_spans, with
// *count its spans, which are released.
char *expanded_with_spans(benchmark::State &state, const bench_context &c, const char *text,
                          std::size_t len, std::size_t *count)
{
  char *block = nullptr;
  tilde_span *spans = nullptr;
  if (tilde_context_expand_spans(c.context, text, len, &block, nullptr, &spans, count))
    state.SkipWithError("expansion failed");
  std::free(spans);
  return block;
}

// The short lines through tilde_context_expand_spans, whose spans are
// released with the result.
void short_spans(benchmark::State &state)
{
  const short_line &line = short_lines[state.range(0)];
  std::size_t len = std::strlen(line.text);
  state.SetLabel(line.text);
  bench_context c(state, line.prefixes);
  std::size_t count = 0;
  time_blocks(state, [&] { return expanded_with_spans(state, c, line.text, len, &count); });
}

// What spans cannot go below: the expansion, and a block of the line's
// spans from malloc() that the caller frees.
void short_spans_floor(benchmark::State &state)
{
  const short_line &line = short_lines[state.range(0)];
  std::size_t len = std::strlen(line.text);
  state.SetLabel(line.text);
  bench_context c(state, line.prefixes);
  std::size_t count = 0;
  std::free(expanded_with_spans(state, c, line.text, len, &count));
  time_blocks(state, [&] {
    char *result = c.result(state, tilde_context_expand, line.text, len);
    void *copy = count != 0 ? std::malloc(count * sizeof(tilde_span)) : nullptr;
    benchmark::DoNotOptimize(copy);
    std::free(copy);
    return result;
  });
}

// A 1 MiB text of shell commands, with shell quotes (1) and without (0).
void context_shell(benchmark::State &state)
{
  const std::string text = repeated("cd ~/src && cp '~/a b' \"$HOME/x\" ~/backup/ ; ls a\\ ~/x\n",
                                    std::size_t{1} << 20);
  bench_context c(state);
  if (state.range(0) != 0 && tilde_context_set_flags(c.context, TILDE_SHELL_QUOTES) != 0)
    state.SkipWithError("no flags");
  time_blocks(state, [&] { return c.result(state, tilde_context_expand, text.data(), text.size()); });
  set_bytes(state, text.size());
}

BENCHMARK(context_shell)->Arg(0)->Arg(1);

// The path-list tables and larger ones that find no more in the texts
// below, which every shape expands and contracts alike: ";" added to the
// suffixes, four more prefixes, and sixteen entries in each table, of one
// byte and "~" and of one byte, or some of them longer, or some prefixes
// longer and the suffixes bytes.
const char *const shape_prefixes[][17] = {
    {" ~", "\t~", "=~", ":~", nullptr},
    {" ~", "\t~", "=~", ":~", nullptr},
    {" ~", "\t~", "=~", ":~", "(~", "[~", "{~", "<~", nullptr},
    {" ~", "\t~", "=~", ":~", "(~", "[~", "{~", "<~", "|~", "&~", ",~", "@~", "%~", "^~",
     "!~", "+~", nullptr},
    {" ~", "\t~", "=~", ":~", "(~", "[~", "{~", "<~", "|~", "&~", "-C ~", "--dir=~", "@@~",
     "%~", "^~", "!~", nullptr},
    {" ~", "\t~", "=~", ":~", "(~", "[~", "{~", "<~", "|~", "&~", "-C ~", "--dir=~", "@@~",
     "%~", "^~", "!~", nullptr},
};
const char *const shape_suffixes[][17] = {
    {" ", "\n", ":", nullptr},
    {" ", "\n", ":", ";", nullptr},
    {" ", "\n", ":", nullptr},
    {" ", "\n", ":", ";", ")", "]", "}", ">", "|", "&", ",", "@", "%", "^", "!", "+", nullptr},
    {" ", "\n", ":", ";;", ")", "]", "}", ">", "||", "&&", ",", "@", "%", "^", "!", "+", nullptr},
    {" ", "\n", ":", ";", ")", "]", "}", ">", "|", "&", ",", "@", "%", "^", "!", "+", nullptr},
};
const char *const shape_names[] = {"path-list tables", "with \";\"", "with four more prefixes",
                                   "with 16 of each", "with 16 of each, some longer",
                                   "with 16 of each, some prefixes longer"};

// 1 MiB of `unit` through `call` with the tables of shape state.range(0).
void time_table_shape(benchmark::State &state, decltype(tilde_context_expand) *call,
                      const std::string &unit)
{
  std::string text = repeated(unit, std::size_t{1} << 20);
  int shape = static_cast<int>(state.range(0));
  state.SetLabel(shape_names[shape]);
  bench_context c(state, shape_prefixes[shape]);
  if (tilde_context_set_suffixes(c.context, shape_suffixes[shape]) != 0)
    state.SkipWithError("no suffixes");
  time_blocks(state, [&] { return c.result(state, call, text.data(), text.size()); });
  set_bytes(state, text.size());
}

void shape_expand(benchmark::State &state)
{
  time_table_shape(state, tilde_context_expand, "PATH=~/bin:~/x ls ~/src cp a b\n");
}

// HOME is /home/user.
void shape_contract(benchmark::State &state)
{
  time_table_shape(state, tilde_context_contract_text,
                   "PATH=/home/user/bin:/home/user/x ls /home/user/src cp a b\n");
}

BENCHMARK(shape_expand)->DenseRange(0, 5);
BENCHMARK(shape_contract)->DenseRange(0, 5);
BENCHMARK(short_named)->DenseRange(0, short_line_count - 1);
BENCHMARK(short_spans)->DenseRange(0, short_line_count - 1);
BENCHMARK(short_spans_floor)->DenseRange(0, short_line_count - 1);
BENCHMARK(named_contract)->ArgsProduct({{0, 1, 2}, {0, 100}});
BENCHMARK(path_contract)->DenseRange(0, 2);
BENCHMARK(path_expand)->DenseRange(0, 2);
BENCHMARK(word_marvesk)->DenseRange(0, 2);
BENCHMARK(word_context)->DenseRange(0, 2);
BENCHMARK(word_user);
BENCHMARK(word_wordexp)->DenseRange(0, 2);
BENCHMARK(word_glob)->DenseRange(0, 2);

}  // namespace

int main(int argc, char **argv)
{
  // The same HOME for every run, so that figures compare.
  setenv("HOME", "/home/user", 1);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
