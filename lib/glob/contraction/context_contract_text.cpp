// Contracting every path of a text: a path starts where a tilde word may,
// and runs to a suffix entry's match; the rest is copied as it is.
#include "contraction/contraction.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/copy_bytes.h"
#include "contraction/home_paths.h"
#include "walk/shell_quotes.h"
#include "walk/search_bytes.h"
#include "walk/search_index.h"
#include "base/tilde_base.h"

#include "base/bytes16.h"

namespace marvesk::internal {

namespace {

// What a text's walk needs of the tables: the prefix entries, whose bytes
// before their "~" come before a path, and the suffix entries, whose first
// bytes are searched for where a path may end.
struct path_tables {
  const prefix_index *prefix;
  const table_index *suffix_index;
  const char *const *prefixes;
  const char *const *suffixes;
  table_index ends;       // the first bytes of the suffix entries, for the searches
  bool single_byte_ends;  // every suffix entry is one byte long
  bool tilde_pairs;       // the prefix entries are pairs that end in "~"
  bool windows;           // Windows' rules
#ifdef MARVESK_VECTORS
  // The index's patterns in vectors, made once a text: spreading a byte
  // goes through memory, and the load that follows a store of a narrower
  // size waits for it.
  bytes16 spread_ends[machine_word_patterns];
#endif
};

path_tables tables_of(const tilde_context *context)
{
  path_tables t;
  t.prefix = &context->prefixes;
  t.windows = context->windows;
  t.suffix_index = &context->suffixes.table;
  t.prefixes = context->prefixes.table.entries;
  t.tilde_pairs = tilde_pairs(context->prefixes);
  t.suffixes = context->suffixes.table.entries;
  byte_set seen = {};
  char starts[257];
  std::size_t count = 0;
  t.single_byte_ends = true;
  for (const char *const *e = t.suffixes; *e != nullptr; ++e) {
    if (!contains(seen, (*e)[0]))
      starts[count++] = (*e)[0];
    add_to(&seen, (*e)[0]);
    t.single_byte_ends = t.single_byte_ends && (*e)[1] == '\0';
  }
  starts[count] = '\0';
  // A NUL is a byte of the text, not of the entries: it starts none.
  t.ends = search::index_of_bytes(starts);
#ifdef MARVESK_VECTORS
  for (std::size_t k = 0; k < machine_word_patterns; ++k)
    t.spread_ends[k] = spread16(static_cast<std::uint64_t>(t.ends.patterns[k]));
#endif
  return t;
}

// Whether a path may begin at text[i]: "/", and under Windows' rules also
// "\\" or a drive's letter and ":".
MARVESK_INLINE bool path_lead(const path_tables &t, const char *text, std::size_t i,
                              std::size_t len)
{
  if (text[i] == '/')
    return true;
  if (!t.windows)
    return false;
  char letter = path_byte(text[i], true);
  return text[i] == '\\' || (letter >= 'a' && letter <= 'z' && i + 1 < len && text[i + 1] == ':');
}

// Whether a path may begin at text[i] for what comes before it: the
// text's start, or a prefix entry's bytes before its "~" ending there,
// none of them before `from` (where the unquoted bytes begin); expansion
// would find a word there.
MARVESK_INLINE bool prefix_before(const path_tables &t, const char *text, std::size_t i,
                                  std::size_t from)
{
  if (i == 0)
    return true;
  // Entries of a byte and "~", as the library's own: the byte before.
  if (t.tilde_pairs)
    return i > from && lead_before(t.prefix->leads, text, i);
  if (t.prefix->default_shape && i > from)
    return word_starts_at(*t.prefix, text, i, from);
  return entry_ends_at_tilde(*t.prefix, text, i, from);
}

// The first byte of a suffix entry from `i` on, or `len`: sixteen bytes at
// a time, `n` compares for as many first bytes (a space, a newline, a
// colon).
template <std::size_t n>
MARVESK_INLINE std::size_t find_end_of(const path_tables &t, const char *text, std::size_t i,
                                       std::size_t len)
{
#ifdef MARVESK_VECTORS
  if (machine_words::find_in_blocks<n>(t.spread_ends, text, &i, len))
    return i;
#endif
  return machine_words::find<n>(t.ends, text, i, len);
}

MARVESK_INLINE std::size_t find_end(const path_tables &t, const char *text, std::size_t i,
                                    std::size_t len)
{
  const table_index &ends = t.ends;
  if (ends.count < 2 || ends.count > machine_word_patterns)
    return find_candidate<true>(ends, text, i, len);
  // The common tables' two (" " and "\n"), else all four.
  return ends.count == 2 ? find_end_of<2>(t, text, i, len)
                         : find_end_of<machine_word_patterns>(t, text, i, len);
}

// Where the path that begins at text[i] ends: before the first match of a
// suffix entry after its first byte, or at the text's end.
MARVESK_INLINE std::size_t path_end(const path_tables &t, const char *text, std::size_t i,
                                    std::size_t len)
{
  if (t.ends.count == 0)
    return len;
  for (++i; (i = find_end(t, text, i, len)) < len; ++i) {
    if (t.single_byte_ends)
      return i;
    for (std::size_t j = 0; t.suffixes[j] != nullptr; ++j) {
      std::size_t n = search::length_of(*t.suffix_index, j);
      if (n <= len - i && std::memcmp(text + i, t.suffixes[j], n) == 0)
        return i;
    }
  }
  return len;
}

// Whether a suffix entry matches at one of the first `head_len` bytes of
// the output `head`, `rest`, then the text from `tail` on: the word that
// expansion finds there would end inside the head.
MARVESK_INLINE bool suffix_in_head(const path_tables &t, const word_pieces &p, const char *tail,
                                   std::size_t tail_len)
{
  if (p.head_len == 1 && !contains(t.ends.candidates, '~'))
    return false;  // "~" alone, which no suffix entry begins
  for (std::size_t k = 0; k < p.head_len; ++k) {
    if (!contains(t.ends.candidates, p.head[k]))
      continue;
    for (const char *const *e = t.suffixes; *e != nullptr; ++e) {
      // The entry against the bytes from head[k] on, across the pieces.
      const char *entry = *e;
      const char *pieces[] = {p.head + k, p.rest, tail};
      const std::size_t lens[] = {p.head_len - k, p.rest_len, tail_len};
      std::size_t piece = 0, at = 0;
      while (*entry != '\0' && piece < 3) {
        if (at == lens[piece]) {
          ++piece;
          at = 0;
        } else if (pieces[piece][at] == *entry) {
          ++at;
          ++entry;
        } else {
          break;
        }
      }
      if (*entry == '\0')
        return true;
    }
  }
  return false;
}

// The contraction of the path from `start` to `end`, kept only where
// expanding the text gives it back: its "~" or "~NAME" is the whole word
// that expansion finds there.
MARVESK_INLINE word_pieces contract_in_text(const tilde_context *context,
                                            const contraction_homes &homes, const path_tables &t,
                                            const char *text, std::size_t start, std::size_t end,
                                            std::size_t len)
{
  word_pieces p = contract_path(context, homes, text + start, end - start);
  if (p.head != text + start && suffix_in_head(t, p, text + end, len - end))
    return {text + start, end - start, "", 0};
  return p;
}

// Where the next path may begin from `i` on: the text's end when none.
MARVESK_INLINE std::size_t next_path(const path_tables &t, const char *text, std::size_t i,
                                     std::size_t len)
{
  for (; i < len; ++i) {
    if (!t.windows && !generic_walk) {
      const void *slash = std::memchr(text + i, '/', len - i);
      if (slash == nullptr)
        return len;
      i = static_cast<std::size_t>(static_cast<const char *>(slash) - text);
    } else if (!path_lead(t, text, i, len)) {
      continue;
    }
    if (prefix_before(t, text, i, 0))
      return i;
  }
  return len;
}

// The output: a block as long as the text, since no contraction is longer
// than its path. The text's bytes that stay are copied in runs as long as
// they come: `pending` is where the run not yet copied begins.
struct text_output {
  char *next;
  const char *pending;

  void put(const char *piece, std::size_t len)
  {
    copy_bytes(next, piece, len);
    next += len;
  }
  // The run up to `at`, copied.
  void copy_to(const char *at)
  {
    put(pending, static_cast<std::size_t>(at - pending));
    pending = at;
  }
  // The path at `path` as `p` gives it: a head in its place, and its rest,
  // which is the text's, added to the run.
  void put_path(const char *path, const word_pieces &p)
  {
    if (p.head == path)
      return;
    copy_to(path);
    put(p.head, p.head_len);
    pending = p.rest;
  }
};

// The walk over a text's paths, with a search `paths` that says where
// each begins (paths.start(i): from `i` on, or the text's end) and ends
// (paths.end(start, &cut): *cut when the path goes on past where it is
// contracted, which then keeps it only where the part that goes is
// followed by a separator).
template <typename Paths>
MARVESK_INLINE void contract_paths(const tilde_context *context, const contraction_homes &homes,
                                   const path_tables &t, const char *text, std::size_t len,
                                   Paths &paths, text_output *out)
{
  for (std::size_t i = 0; i < len;) {
    std::size_t start = paths.start(i);
    if (start == len)
      break;
    bool cut;
    std::size_t end = paths.end(start, &cut);
    word_pieces p = contract_in_text(context, homes, t, text, start, end, len);
    if (cut && p.rest_len == 0)
      p = {text + start, end - start, "", 0};
    out->put_path(text + start, p);
    i = end;
  }
}

// The search of a text whose quoting does not count.
struct plain_paths {
  const path_tables &t;
  const char *text;
  std::size_t len;

  MARVESK_INLINE std::size_t start(std::size_t i) const
  {
    // Where paths follow each other, as in lines of paths, the next one
    // begins right after the byte that ended the last.
    if (!generic_walk && i + 1 < len && !path_lead(t, text, i, len) && path_lead(t, text, i + 1, len) &&
        prefix_before(t, text, i + 1, 0))
      return i + 1;
    return next_path(t, text, i, len);
  }

  MARVESK_INLINE std::size_t end(std::size_t start, bool *cut) const
  {
    *cut = false;
    return path_end(t, text, start, len);
  }
};

// The search under TILDE_SHELL_QUOTES: quoted stretches are passed over
// whole, and a path is contracted up to its first quoting character, as a
// word's quoted tilde-prefix is not expanded.
struct quoted_paths {
  const path_tables &t;
  const char *text;
  std::size_t len;
  std::size_t unquoted;  // where the bytes since the last quoted stretch begin

  std::size_t start(std::size_t i)
  {
    while (i < len) {
      if (quoting_character(text[i]))
        i = unquoted = quoting::quoted_end(text, i, len);
      else if (path_lead(t, text, i, len) && prefix_before(t, text, i, unquoted))
        return i;
      else
        ++i;
    }
    return len;
  }

  std::size_t end(std::size_t start, bool *cut) const
  {
    std::size_t end = path_end(t, text, start, len);
    std::size_t stop = start;
    while (stop < end && !quoting_character(text[stop]))
      ++stop;
    *cut = stop < end;
    return stop;
  }
};

// Out of line: inlined beside the walk without quotes, it changed how that
// one is compiled.
MARVESK_OUT_OF_LINE void contract_quoted_text(const tilde_context *context,
                                              const contraction_homes &homes,
                                              const path_tables &t, const char *text,
                                              std::size_t len, text_output *out)
{
  quoted_paths paths = {t, text, len, 0};
  contract_paths(context, homes, t, text, len, paths, out);
}

// Lines that are each one path, or none (a prefix entry and a suffix entry
// of the same byte, such as "\n~" and "\n"): one search a line finds both
// where a path ends and where the next begins.
bool one_path_a_line(const path_tables &t)
{
  return !generic_walk && t.tilde_pairs && t.prefixes[0] != nullptr && t.prefixes[1] == nullptr &&
         t.single_byte_ends && t.ends.count == 1 && t.ends.bytes[0] == t.prefixes[0][0];
}

// The line from `start` to `end`, which is one path or none: a path where
// its first byte may begin one.
MARVESK_INLINE void contract_line(const tilde_context *context, const contraction_homes &homes,
                                  const path_tables &t, const char *text, std::size_t start,
                                  std::size_t end, std::size_t len, text_output *out)
{
  if (start < end && path_lead(t, text, start, len))
    out->put_path(text + start, contract_in_text(context, homes, t, text, start, end, len));
}

// Lines that are each one path or none. A line begins at the text's start
// and after every newline (an empty line too). The newlines are found 64
// bytes at a time where the processor has vectors, a mask of them taken bit
// by bit: the lines are short, and a search a line pays its start at
// every line.
void contract_lines(const tilde_context *context, const contraction_homes &homes,
                    const path_tables &t, const char *text, std::size_t len, text_output *out)
{
  const char end_byte = t.ends.bytes[0];
  std::size_t start = 0;  // where the line begins
  std::size_t at = 0;
#ifdef MARVESK_VECTORS
  const bytes16 spread = spread16(end_byte);
  for (; len - at >= 64; at += 64) {
    std::uint64_t mask = 0;
    for (int k = 0; k < 4; ++k) {
      bytes16 v = load16(text + at + 16 * k);
      mask |= static_cast<std::uint64_t>(bits16(equal16(v, spread))) << (16 * k);
    }
    for (; mask != 0; mask &= mask - 1) {
      std::size_t end = at + static_cast<std::size_t>(__builtin_ctzll(mask));
      contract_line(context, homes, t, text, start, end, len, out);
      start = end + 1;
    }
  }
#endif
  for (;;) {
    const void *found = std::memchr(text + at, end_byte, len - at);
    std::size_t end =
        found != nullptr ? static_cast<std::size_t>(static_cast<const char *>(found) - text) : len;
    contract_line(context, homes, t, text, start, end, len, out);
    if (end == len)
      break;
    start = at = end + 1;
  }
}

// Whether the home is all that contracts in this call, by POSIX rules and
// with prefix entries of a byte and "~": a search for the home then finds
// the paths that contract, and *rules says how. Out of line, as the walk
// over every path that it spares is inlined into the same function.
MARVESK_OUT_OF_LINE bool home_alone(const tilde_context *context,
                                    const contraction_homes &homes, const path_tables &t,
                                    home_paths *rules, byte_set *after)
{
  if (generic_walk || t.windows || !homes.home_matches || homes.resolved_trimmed != 0 ||
      context->aliases.count != 0 || context->named.contractible != 0 ||
      !t.tilde_pairs || !t.single_byte_ends)
    return false;
  const byte_set &ends = t.ends.candidates;
  *rules = {homes.home.text, homes.home.trimmed, &t.prefix->leads, &ends, after};
  if (rules->home_len < 2 || contains(t.prefix->leads, '/') || contains(ends, '/') ||
      contains(ends, '~'))
    return false;
  for (std::size_t k = 1; k < rules->home_len; ++k)
    if (contains(ends, rules->home[k]))
      return false;
  *after = ends;
  add_to(after, '/');
  return true;
}

void contract_plain_text(const tilde_context *context, const contraction_homes &homes,
                         const path_tables &t, const char *text, std::size_t len,
                         text_output *out)
{
  home_paths rules = {};
  byte_set after;
  if (home_alone(context, homes, t, &rules, &after)) {
    out->next = contract_home_paths(rules, text, len, out->next);
    out->pending = text + len;
    return;
  }
  if (one_path_a_line(t)) {
    contract_lines(context, homes, t, text, len, out);
    return;
  }
  plain_paths paths = {t, text, len};
  contract_paths(context, homes, t, text, len, paths, out);
}

// The contraction of every path of the text into a block of its own: 0 or
// ENOMEM.
int contract_into_block(const tilde_context *context, const contraction_homes &homes,
                        const char *text, std::size_t len, char **result, std::size_t *result_len)
{
  char *block = static_cast<char *>(std::malloc(len + 1));
  if (block == nullptr)
    return ENOMEM;
  path_tables t = tables_of(context);
  text_output out = {block, text};
  if (context->flags & TILDE_SHELL_QUOTES)
    contract_quoted_text(context, homes, t, text, len, &out);
  else
    contract_plain_text(context, homes, t, text, len, &out);
  out.copy_to(text + len);
  *out.next = '\0';
  *result = block;
  if (result_len != nullptr)
    *result_len = static_cast<std::size_t>(out.next - block);
  return 0;
}

}  // namespace

}  // namespace marvesk::internal

using namespace marvesk::internal;

int tilde_context_contract_text(const tilde_context *context, const char *text, size_t len,
                                char **result, size_t *result_len)
{
  return contract_with_homes(context, text, len, result,
                             [=](const contraction_homes &homes, const char *from) {
                               return contract_into_block(context, homes, from, len, result,
                                                          result_len);
                             });
}
