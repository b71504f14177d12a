// Where tilde words start and end: the indexes of the prefix and suffix
// tables, and the searches over them that both APIs' walk uses. Private to
// the library.
//
// The searches are defined here so that they are inlined into the walk: on
// a short line a call costs as much as the search. Each comes in two builds,
// chosen by `counted`: for a text with a length, in which a NUL is an
// ordinary byte, and for a text that ends at its NUL.
#ifndef MARVESK_TILDE_SEARCH_H
#define MARVESK_TILDE_SEARCH_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__) && !defined(MARVESK_PORTABLE_SEARCH)
#include <emmintrin.h>
#endif

#include "tilde_base.h"

inline constexpr const char *default_prefixes[] = {" ~", "\t~", nullptr};
inline constexpr const char *default_suffixes[] = {" ", "\n", nullptr};

// The length that goes with a text that ends at its NUL, where the
// searches' `counted` is false: they never read it.
constexpr std::size_t not_counted = SIZE_MAX;

// The tuning of the searches, each figure measured on short lines and on
// texts of a few MiB:
// - a table's first entries have their lengths noted when it is indexed, so
//   that a search does not measure an entry at every candidate byte; tables
//   are short;
constexpr std::size_t noted_entries = 8;
// - a text with a length is tested a machine word at a time for up to four
//   candidate bytes, with a pattern each;
constexpr std::size_t machine_word_patterns = 4;
// - past this many bytes without its one candidate, memchr takes over, whose
//   call costs more than a short line's search;
constexpr std::size_t tested_in_words = 32;
// - a text that ends at its NUL is tried a byte at a time this far before
//   the C library's search takes over: most words and most gaps between
//   words are shorter, and a call costs as much.
constexpr std::size_t tried_bytes = 16;

// A set of byte values, a flag for each: a test is one load.
struct byte_set {
  bool has[256];
};

constexpr void add_to(byte_set *set, char c)
{
  set->has[static_cast<unsigned char>(c)] = true;
}

constexpr bool contains(const byte_set &set, char c)
{
  return set.has[static_cast<unsigned char>(c)];
}

// What a search knows of a table: its entries and the bytes at which their
// matches are tried (the last byte of each prefix entry; "/" and the first
// byte of each suffix entry).
struct table_index {
  const char *const *entries;         // NULL-terminated list
  char bytes[257];                    // the distinct candidate bytes, NUL-terminated
  std::size_t count;                  // how many of them
  byte_set candidates;                // the same as a set
  std::uint64_t patterns[machine_word_patterns];  // each candidate repeated to fill one
  std::size_t longest;                // the longest entry's length
  std::size_t length[noted_entries];  // the first entries' lengths
};

// The prefix table's index. `pairs`: every entry is two bytes long and ends
// in the one candidate byte, as the defaults do; a word then starts at the
// first candidate that follows one of the entries' first bytes, `leads`.
struct prefix_index {
  table_index table;
  bool pairs;
  byte_set leads;
  bool default_shape;  // pairs, and the candidate byte is "~"
};

// The suffix table's index. `single_bytes`: every entry is one byte long,
// as the defaults are; a word then ends at its first candidate byte.
struct suffix_index {
  table_index table;
  bool single_bytes;
  bool default_shape;  // single bytes, at most three besides "/", and no "~"
  bool backslash;      // "\\" ends a word as "/" does (a context's, under Windows' rules)
};

// The details of the indexes and the searches.
namespace search {

template <bool counted>
inline bool at_end(const char *text, std::size_t pos, std::size_t len)
{
  return counted ? pos == len : text[pos] == '\0';
}

// Entries are a few bytes long: a plain loop measures them faster than a
// call of strlen.
constexpr std::size_t entry_length(const char *entry)
{
  std::size_t n = 0;
  while (entry[n] != '\0')
    ++n;
  return n;
}

// Adds `c` to the candidate bytes of `index`, once.
constexpr void add_candidate(table_index *index, char c)
{
  for (std::size_t i = 0; i < index->count; ++i)
    if (index->bytes[i] == c)
      return;
  index->bytes[index->count++] = c;
  index->bytes[index->count] = '\0';
  add_to(&index->candidates, c);
}

// An empty index of `table`.
constexpr void clear(const char *const *table, table_index *index)
{
  index->entries = table;
  index->bytes[0] = '\0';
  index->count = 0;
  index->candidates = {};
  index->longest = 0;
}

// Fills index->patterns from the candidate bytes (the first fills the
// places left).
constexpr void note_patterns(table_index *index)
{
  for (std::size_t i = 0; i < machine_word_patterns; ++i) {
    char c = i < index->count ? index->bytes[i] : index->bytes[0];
    index->patterns[i] = 0x0101010101010101u * static_cast<unsigned char>(c);
  }
}

inline std::size_t length_of(const table_index &index, std::size_t j)
{
  return j < noted_entries ? index.length[j] : entry_length(index.entries[j]);
}

// Whether the `left` bytes at `text` (a NUL-terminated text: any count, as
// its NUL stops the comparison) begin with `entry`, which is not empty.
inline bool begins_with(const char *text, std::size_t left, const char *entry)
{
  std::size_t n = 0;
  while (entry[n] != '\0' && n < left && text[n] == entry[n])
    ++n;
  return entry[n] == '\0';
}

// Indexes a table that is there. These also run when the library is
// compiled, where g++ under the sanitizers cannot compare a table's address
// with NULL. Empty entries never match and are skipped.
//
// What both indexes note: the entries' lengths, the longest, and the byte
// of each entry at which its matches are tried: the last (`last_bytes`),
// else the first.
constexpr void note_entries(const char *const *table, bool last_bytes, table_index *index)
{
  for (std::size_t j = 0; table[j] != nullptr; ++j) {
    std::size_t n = entry_length(table[j]);
    if (j < noted_entries)
      index->length[j] = n;
    if (n == 0)
      continue;
    add_candidate(index, table[j][last_bytes ? n - 1 : 0]);
    if (n > index->longest)
      index->longest = n;
  }
  note_patterns(index);
}

constexpr void index_prefix_entries(const char *const *table, prefix_index *index)
{
  clear(table, &index->table);
  note_entries(table, true, &index->table);
  index->leads = {};
  bool pairs = index->table.count == 1;
  for (std::size_t j = 0; table[j] != nullptr; ++j) {
    std::size_t n = entry_length(table[j]);
    pairs = pairs && (n == 0 || n == 2);
    if (n != 0)
      add_to(&index->leads, table[j][0]);
  }
  index->pairs = pairs;
  index->default_shape = pairs && index->table.bytes[0] == '~';
}

constexpr void index_suffix_entries(const char *const *table, bool backslash,
                                    suffix_index *index)
{
  clear(table, &index->table);
  add_candidate(&index->table, '/');
  if (backslash)
    add_candidate(&index->table, windows_separator);
  index->backslash = backslash;
  note_entries(table, false, &index->table);
  index->single_bytes = index->table.longest <= 1;
  index->default_shape = index->single_bytes && index->table.count <= machine_word_patterns &&
                  !contains(index->table.candidates, '~');
}

// The table of no entries, which stands for a NULL table.
inline constexpr const char *no_entries[] = {nullptr};

}  // namespace search

// Indexes `table` (NULL for none) whole. The index points to the table,
// which must outlive it.
inline void index_prefixes(const char *const *table, prefix_index *index)
{
  search::index_prefix_entries(table != nullptr ? table : search::no_entries, index);
}

inline void index_suffixes(const char *const *table, suffix_index *index)
{
  search::index_suffix_entries(table != nullptr ? table : search::no_entries, false, index);
}

// index_suffixes for a context, whose words also end at "\\" under
// Windows' rules.
inline void index_context_suffixes(const char *const *table, suffix_index *index)
{
  search::index_suffix_entries(table != nullptr ? table : search::no_entries, windows_rules,
                               index);
}

// The indexes of the library's own tables, made when it is compiled:
// nothing can change those tables.
inline constexpr prefix_index default_prefix_index = [] {
  prefix_index index{};
  search::index_prefix_entries(default_prefixes, &index);
  return index;
}();
inline constexpr suffix_index default_suffix_index = [] {
  suffix_index index{};
  search::index_suffix_entries(default_suffixes, false, &index);
  return index;
}();
inline constexpr suffix_index context_default_suffix_index = [] {
  suffix_index index{};
  search::index_suffix_entries(default_suffixes, windows_rules, &index);
  return index;
}();

// Tests of a machine word's bytes at once, for texts with a length: eight
// bytes where registers have 64 bits, four where they have 32.
namespace machine_words {

using machine_word = std::size_t;
constexpr std::size_t width = sizeof(machine_word);

// The `n` bytes at `p` (`width` or half of it) as the low bytes of a
// machine word.
inline machine_word load(const char *p, std::size_t n)
{
  if (n == width) {
    machine_word v;
    std::memcpy(&v, p, width);
    return v;
  }
  // A half word: the type of that size.
  using half = std::conditional_t<width == 8, std::uint32_t, std::uint16_t>;
  half v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The high bit of the first byte of `v` that is zero, counting from the
// lowest, maybe of bytes above it (a borrow runs on from a zero byte), and
// no other bit: all that the searches need of a word, in three steps.
inline machine_word zero_bytes(machine_word v)
{
  constexpr machine_word low = ~machine_word{0} / 0xff;
  return (v - low) & ~v & (low << 7);
}

// The high bit of the first byte of `v`, counting from the lowest, that is
// one of the first `n` patterns', maybe of bytes above it, and no other: 0
// when there is none.
template <std::size_t n>
inline machine_word hits(const std::uint64_t *patterns, machine_word v)
{
  machine_word marked = 0;
  for (std::size_t i = 0; i < n; ++i)
    marked |= zero_bytes(v ^ static_cast<machine_word>(patterns[i]));
  return marked;
}

// The position of the first byte sought among those loaded from `pos` on,
// of which `marked` (not 0) is the hits: from the lowest mark where the
// lowest address is the lowest byte, else (big-endian machines, and
// the tests' MARVESK_PORTABLE_SEARCH) by trying the bytes.
inline std::size_t first_hit(const char *text, std::size_t pos, machine_word marked,
                             const table_index &index)
{
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ && \
    !defined(MARVESK_PORTABLE_SEARCH)
  (void)text;
  (void)index;
  int zeros = width == 8 ? __builtin_ctzll(marked) : __builtin_ctz(static_cast<unsigned>(marked));
  return pos + static_cast<std::size_t>(zeros) / 8;
#else
  (void)marked;
  while (!contains(index.candidates, text[pos]))
    ++pos;
  return pos;
#endif
}

// The position from `pos` on of the first of `n` candidate bytes, or `len`:
// the tests go a machine word at a time while more than two are left. Then
// two loads that may overlap, of a machine word or of half one, cover what is
// left without a loop over bytes, whose exit costs a short line as much
// again.
template <std::size_t n>
MARVESK_INLINE std::size_t find(const table_index &index, const char *text, std::size_t pos,
                        std::size_t len)
{
  for (; len - pos > 2 * width; pos += width)
    if (machine_word marked = hits<n>(index.patterns, load(text + pos, width)))
      return first_hit(text, pos, marked, index);
  std::size_t left = len - pos;
  if (left >= width / 2) {
    std::size_t size = left >= width ? width : width / 2;
    machine_word mask = size == width ? ~machine_word{0} : ~machine_word{0} >> (4 * width);
    std::size_t tail = len - size;
    machine_word head_hits = hits<n>(index.patterns, load(text + pos, size)) & mask;
    machine_word tail_hits = hits<n>(index.patterns, load(text + tail, size)) & mask;
    if (head_hits != 0)
      return first_hit(text, pos, head_hits, index);
    return tail_hits != 0 ? first_hit(text, tail, tail_hits, index) : len;
  }
  // One candidate is compared with, without a load of the set.
  for (; pos < len; ++pos)
    if (n == 1 ? text[pos] == index.bytes[0] : contains(index.candidates, text[pos]))
      return pos;
  return len;
}

// find, but sixteen bytes at a time while more than sixteen are left where
// the processor has SSE2 (every x86-64): one compare a candidate, where a
// machine word takes four steps a candidate for eight bytes. It pays where
// candidates are several and far apart, as quoting characters are; in the
// walks of both APIs it costs the first API's dense texts up to a tenth.
template <std::size_t n>
MARVESK_INLINE std::size_t find_wide(const table_index &index, const char *text, std::size_t pos,
                                     std::size_t len)
{
#if defined(__SSE2__) && !defined(MARVESK_PORTABLE_SEARCH)
  for (; len - pos > 16; pos += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + pos));
    __m128i eq = _mm_cmpeq_epi8(v, _mm_set1_epi8(index.bytes[0]));
    for (std::size_t i = 1; i < n; ++i)
      eq = _mm_or_si128(eq, _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(index.patterns[i]))));
    if (int bits = _mm_movemask_epi8(eq))
      return pos + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(bits)));
  }
#endif
  return find<n>(index, text, pos, len);
}

}  // namespace machine_words

namespace search {

// find_candidate of one candidate with a length: a machine word at a time
// over the first bytes, then memchr, which pays only past them.
MARVESK_INLINE std::size_t find_one_counted(const table_index &index, const char *text,
                                            std::size_t pos, std::size_t len)
{
  if (len - pos <= tested_in_words + 16)
    return machine_words::find<1>(index, text, pos, len);
  std::size_t stop = pos + tested_in_words;
  std::size_t found = machine_words::find<1>(index, text, pos, stop);
  if (found != stop)
    return found;
  const void *hit = std::memchr(text + stop, index.bytes[0], len - stop);
  return hit != nullptr ? static_cast<std::size_t>(static_cast<const char *>(hit) - text) : len;
}

// find_candidate up to a NUL: a few bytes tried one at a time, then
// strchrnul or strcspn.
template <std::size_t most>
MARVESK_INLINE std::size_t find_before_nul(const table_index &index, const char *text,
                                           std::size_t pos)
{
  for (std::size_t stop = pos + tried_bytes; pos < stop; ++pos)
    if (text[pos] == '\0' || contains(index.candidates, text[pos]))
      return pos;
  const char *from = text + pos;
#ifdef MARVESK_HAVE_STRCHRNUL
  // Where the platform has it, strchrnul is about twice as fast as strcspn
  // over plain text, and one byte is the common case: every entry of the
  // default prefix table ends in "~".
  if (most == 1 || index.count == 1)
    return pos + static_cast<std::size_t>(strchrnul(from, index.bytes[0]) - from);
#endif
  return pos + std::strcspn(from, index.bytes);
}

}  // namespace search

// The position from `pos` on of the first candidate byte of `index` in the
// text, or of its end. With a length: a machine word at a time, and for one
// candidate memchr past the first bytes; a byte at a time for more than
// four. At a NUL: as search::find_before_nul.
// `most` is what the caller knows of the count: at most 1, at most four
// (machine_word_patterns), or any.
template <bool counted, std::size_t most = SIZE_MAX>
MARVESK_INLINE std::size_t find_candidate(const table_index &index, const char *text,
                                          std::size_t pos, std::size_t len)
{
  if (!counted)
    return search::find_before_nul<most>(index, text, pos);
  if (most == 1 || (most > machine_word_patterns && index.count == 1))
    return search::find_one_counted(index, text, pos, len);
  if (most <= machine_word_patterns || index.count <= machine_word_patterns)
    return machine_words::find<machine_word_patterns>(index, text, pos, len);
  while (pos < len && !contains(index.candidates, text[pos]))
    ++pos;
  return pos;
}

// The position from `pos` on of the first "~", or of the text's end: where
// a word may start under the library's own prefixes, whose every entry ends
// in "~".
template <bool counted>
MARVESK_INLINE std::size_t find_tilde(const char *text, std::size_t pos, std::size_t len)
{
  return find_candidate<counted, 1>(default_prefix_index.table, text, pos, len);
}

namespace search {

// The entry of `prefixes` that ends at `pos` and starts first (the longest;
// of equal ones the earlier in the table), and starts at `from` or later:
// its index, or SIZE_MAX when none ends there.
inline std::size_t entry_ending_at(const table_index &prefixes, const char *text,
                                   std::size_t from, std::size_t pos)
{
  std::size_t best = SIZE_MAX, best_len = 0;
  const char *const *entries = prefixes.entries;
  for (std::size_t j = 0; entries[j] != nullptr; ++j) {
    std::size_t n = length_of(prefixes, j);
    if (n > best_len && n - 1 <= pos - from && entries[j][n - 1] == text[pos] &&
        begins_with(text + pos - (n - 1), n, entries[j])) {
      best = j;
      best_len = n;
    }
  }
  return best;
}

// The leftmost prefix match from `from` on under any table: the search
// jumps from one byte that ends some entry to the next, and tries there the
// entries that end in it. A match found this way need not win: a longer
// entry ending within the next few bytes may start before it, or at the
// same place and earlier in the table; those bytes are tried too.
template <bool counted>
inline std::size_t any_prefix(const table_index &prefixes, const char *text, std::size_t from,
                              std::size_t len)
{
  std::size_t pos = from, best;
  for (;; ++pos) {
    pos = find_candidate<counted>(prefixes, text, pos, len);
    if (at_end<counted>(text, pos, len))
      return pos;
    if ((best = entry_ending_at(prefixes, text, from, pos)) != SIZE_MAX)
      break;
  }
  std::size_t best_end = pos;
  std::size_t best_start = pos + 1 - length_of(prefixes, best);
  // A match ending at `end` starts after best_start once
  // end + 1 > best_start + longest.
  for (std::size_t end = pos + 1;
       end + 1 <= best_start + prefixes.longest && !at_end<counted>(text, end, len); ++end) {
    std::size_t j = entry_ending_at(prefixes, text, from, end);
    if (j == SIZE_MAX)
      continue;
    std::size_t start = end + 1 - length_of(prefixes, j);
    if (start < best_start || (start == best_start && j < best)) {
      best = j;
      best_start = start;
      best_end = end;
    }
  }
  return best_end;
}

}  // namespace search

// Where the next tilde word starts in the text from `from` on: at `from`
// when the text there begins with "~", else at the last character of the
// leftmost prefix match (at one position the earlier table entry wins); at
// the text's end when no word starts.
template <bool counted>
MARVESK_INLINE std::size_t find_word_start(const prefix_index &prefixes, const char *text,
                                   std::size_t from, std::size_t len)
{
  if (search::at_end<counted>(text, from, len) || text[from] == '~')
    return from;
  const table_index &table = prefixes.table;
  if (table.count == 0)
    return counted ? len : from + std::strlen(text + from);
  if (!prefixes.pairs)
    return search::any_prefix<counted>(table, text, from, len);
  // No entry ends at `from`; a match that ends later starts after it.
  for (std::size_t pos = from + 1;; ++pos) {
    pos = find_candidate<counted>(table, text, pos, len);
    if (search::at_end<counted>(text, pos, len) || contains(prefixes.leads, text[pos - 1]))
      return pos;
  }
}

// Where the word that starts at `start` ends: before the first "/", before
// a suffix match (its own first character is tried too), or at the text's
// end.
template <bool counted>
MARVESK_INLINE std::size_t find_word_end(const suffix_index &suffixes, const char *text,
                                 std::size_t start, std::size_t len)
{
  const table_index &table = suffixes.table;
  if (suffixes.single_bytes) {
    // Most words are "~" alone: its two bytes are tried first.
    for (std::size_t pos = start; pos < start + 2; ++pos)
      if (search::at_end<counted>(text, pos, len) || contains(table.candidates, text[pos]))
        return pos;
    return find_candidate<counted>(table, text, start + 2, len);
  }
  for (std::size_t pos = start;; ++pos) {
    pos = find_candidate<counted>(table, text, pos, len);
    if (search::at_end<counted>(text, pos, len) || text[pos] == '/' ||
        (suffixes.backslash && text[pos] == windows_separator))
      return pos;
    for (const char *const *entry = table.entries; *entry != nullptr; ++entry)
      if ((*entry)[0] != '\0' &&
          search::begins_with(text + pos, counted ? len - pos : SIZE_MAX, *entry))
        return pos;
  }
}

// The tables' shape that the defaults have, for which the searches know
// more: every prefix is two bytes ending in "~", and the suffixes are at
// most three bytes other than "~", one each. A word then starts only at a
// "~", where the unread text begins with one or after a prefix's first
// byte, and it ends at the first suffix byte or "/" after that "~".
inline bool default_shape(const prefix_index &prefixes, const suffix_index &suffixes)
{
  return prefixes.default_shape && suffixes.default_shape;
}

// find_word_end for tables of that shape, from the "~" at `start`. Most
// words are "~" alone: the byte after it is tried first.
template <bool counted>
MARVESK_INLINE std::size_t default_shape_word_end(const suffix_index &suffixes, const char *text,
                                           std::size_t start, std::size_t len)
{
  std::size_t pos = start + 1;
  if (search::at_end<counted>(text, pos, len) || contains(suffixes.table.candidates, text[pos]))
    return pos;
  return find_candidate<counted, machine_word_patterns>(suffixes.table, text, pos + 1, len);
}

#endif
