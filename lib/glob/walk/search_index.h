// The indexes of the prefix and suffix tables: what the searches know of a
// table, made once when it is installed (for the library's own tables,
// when it is compiled). Private to the library.
#ifndef MARVESK_SEARCH_INDEX_H
#define MARVESK_SEARCH_INDEX_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "base/tilde_base.h"

namespace marvesk::internal {

// The library's own tables, written once: these for the indexes made when
// it is compiled, and tilde_default_prefixes and tilde_default_suffixes
// for callers.
#define MARVESK_DEFAULT_PREFIXES " ~", "\t~", nullptr
#define MARVESK_DEFAULT_SUFFIXES " ", "\n", nullptr
inline constexpr const char *default_prefixes[] = {MARVESK_DEFAULT_PREFIXES};
inline constexpr const char *default_suffixes[] = {MARVESK_DEFAULT_SUFFIXES};

// The length that goes with a text that ends at its NUL, where the
// searches' `counted` is false: they never read it.
constexpr std::size_t not_counted = SIZE_MAX;

// The tuning of the searches, each figure measured on short lines and on
// texts of a few MiB:
// - a table's first entries have their lengths noted when it is indexed, so
//   that a search does not measure an entry at every candidate byte; tables
//   are short;
constexpr std::size_t noted_entries = 32;
// - a text with a length is tested a machine word at a time for up to four
//   candidate bytes, with a pattern each (search_bytes.h has the rest).
constexpr std::size_t machine_word_patterns = 4;
// - suffix tables of single bytes keep the walk of the defaults' shape up to
//   sixteen entries (with "/" and "\\", this many candidates): a word mostly
//   ends at the byte after its "~", one load to test whatever the count.
constexpr std::size_t shaped_suffix_bytes = 18;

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

// Whether the byte before text[at] (there is one) is one of `leads`: under
// prefix entries of a byte and a candidate (pairs, below), a word may start
// at text[at] only after one, where the text not yet read does not begin
// there, and a path to contract only where such a word could. The caller
// knows where the text it reads begins.
inline bool lead_before(const byte_set &leads, const char *text, std::size_t at)
{
  return contains(leads, text[at - 1]);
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
// `default_shape`: pairs that end in "~", or a table with masks (below)
// whose every entry ends in its only "~"; a word then starts only at a "~"
// that an entry ends at (no match that ends later can start before it, as
// it would hold that "~"), and `leads` are the bytes before the entries'
// "~" (every byte, for the entry "~").
//
// Tables of other shapes, of up to `masked_entries` entries, have masks:
// `ending_in` has a bit for each entry that ends in a byte, `before_last`
// one for each that has a byte before its last (an entry of one byte has
// its bit for every byte), and `one_byte` the entries of one byte. A
// position is then tried against the entries of both its bytes' masks
// alone. They live apart from the index, which the walk reads at every
// word: in a context's fields they made dense texts a tenth slower.
constexpr std::size_t masked_entries = 32;  // a bit each in 32 bits
static_assert(masked_entries <= noted_entries, "the masks take the noted lengths");

struct prefix_masks {
  std::uint32_t one_byte;
  std::uint32_t ending_in[256];
  std::uint32_t before_last[256];
  byte_set inner;        // the bytes that some entry has before its last
  byte_set tilde_after;  // the bytes after which some entry's "~" may end: "~" alone, or X of "X~"
};

struct prefix_index {
  table_index table;
  bool pairs;
  byte_set leads;
  bool default_shape;          // see above
  const prefix_masks *masks;   // NULL: none (pairs, or a longer table)
};

// The suffix table's index. `single_bytes`: every entry is one byte long,
// as the defaults are; a word then ends at its first candidate byte.
struct suffix_index {
  table_index table;
  bool single_bytes;
  bool default_shape;  // single bytes, at most shaped_suffix_bytes, and no "~"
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

constexpr std::size_t length_of(const table_index &index, std::size_t j)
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

// Makes the masks of a prefix table of up to masked_entries entries: false
// for a longer one.
constexpr bool note_masks(const table_index &entries, prefix_masks *index)
{
  const char *const *table = entries.entries;
  index->one_byte = 0;
  index->inner = {};
  index->tilde_after = {};
  for (std::size_t c = 0; c < 256; ++c)
    index->ending_in[c] = index->before_last[c] = 0;
  for (std::size_t j = 0; table[j] != nullptr; ++j) {
    if (j == masked_entries)
      return false;
    std::size_t n = entries.length[j];
    std::uint32_t bit = std::uint32_t{1} << j;
    if (n == 0)
      continue;
    index->ending_in[static_cast<unsigned char>(table[j][n - 1])] |= bit;
    for (std::size_t k = 0; k + 1 < n; ++k)
      add_to(&index->inner, table[j][k]);
    if (n == 2 && table[j][1] == '~')
      add_to(&index->tilde_after, table[j][0]);
    else if (n == 1 && table[j][0] == '~')
      for (bool &after : index->tilde_after.has)
        after = true;
    if (n >= 2) {
      index->before_last[static_cast<unsigned char>(table[j][n - 2])] |= bit;
      continue;
    }
    index->one_byte |= bit;
    for (std::size_t c = 0; c < 256; ++c)
      index->before_last[c] |= bit;
  }
  return true;
}

// Whether every entry of a masked table ends in its only "~" (the last
// bytes are the index's candidates, the others the masks' inner bytes);
// `leads` are then the bytes before it, which the masks note.
constexpr bool note_tilde_ends(prefix_index *index)
{
  const prefix_masks *masks = index->masks;
  if (generic_walk || masks == nullptr || index->table.count != 1 ||
      index->table.bytes[0] != '~' || contains(masks->inner, '~'))
    return false;
  for (std::size_t c = 0; c < 256; ++c)
    index->leads.has[c] = masks->before_last[c] != 0;
  return true;
}

// Indexes a prefix table, with its masks in `room` (NULL: none) where it
// has them.
constexpr void index_prefix_entries(const char *const *table, prefix_index *index,
                                    prefix_masks *room)
{
  clear(table, &index->table);
  note_entries(table, true, &index->table);
  index->leads = {};
  bool pairs = index->table.count == 1;
  for (std::size_t j = 0; table[j] != nullptr; ++j) {
    std::size_t n = length_of(index->table, j);
    pairs = pairs && (n == 0 || n == 2);
    if (n != 0)
      add_to(&index->leads, table[j][0]);
  }
  index->pairs = pairs && !generic_walk;
  index->masks = !index->pairs && room != nullptr && note_masks(index->table, room) ? room : nullptr;
  index->default_shape = index->pairs ? index->table.bytes[0] == '~' : note_tilde_ends(index);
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
  index->single_bytes = index->table.longest <= 1 && !generic_walk;
  index->default_shape = index->single_bytes && index->table.count <= shaped_suffix_bytes &&
                         !contains(index->table.candidates, '~');
}

// The table of no entries, which stands for a NULL table.
inline constexpr const char *no_entries[] = {nullptr};

// An index of `bytes` for the searches alone: it has no entries.
constexpr table_index index_of_bytes(const char *bytes)
{
  table_index index{};
  clear(no_entries, &index);
  for (; *bytes != '\0'; ++bytes)
    add_candidate(&index, *bytes);
  note_patterns(&index);
  return index;
}

}  // namespace search

// The entries of a masked index that may end in `last` at text[at], none
// of their bytes before `from`: those of one byte, and at a byte after
// `from` those whose byte before the last is the text's there.
inline std::uint32_t entries_ending(const prefix_masks &masks, char last, const char *text,
                                    std::size_t at, std::size_t from)
{
  std::uint32_t before =
      at > from ? masks.before_last[static_cast<unsigned char>(text[at - 1])] : masks.one_byte;
  return masks.ending_in[static_cast<unsigned char>(last)] & before;
}

// Whether the table is of pairs that end in "~", as the library's own.
inline bool tilde_pairs(const prefix_index &index)
{
  return index.pairs && index.default_shape;
}

// Whether an entry that ends in "~" ends at the "~" at text[at], none of
// its bytes before `from`: a tilde word may start there.
inline bool entry_ends_at_tilde(const prefix_index &index, const char *text, std::size_t at,
                                std::size_t from)
{
  // The entry of `n` bytes, the last a "~": entries are a few bytes long,
  // compared here rather than by a call.
  auto ends_here = [&](const char *e, std::size_t n) {
    if (n - 1 > at - from)
      return false;
    const char *before = text + at - (n - 1);
    std::size_t k = 0;
    while (k < n - 1 && before[k] == e[k])
      ++k;
    return k == n - 1;
  };
  const char *const *entries = index.table.entries;
  if (index.masks != nullptr) {
    // The masked entries that end in "~", whose lengths are noted.
    for (std::uint32_t tried = entries_ending(*index.masks, '~', text, at, from); tried != 0;
         tried &= tried - 1) {
      std::size_t j = lowest_bit(tried);
      if (ends_here(entries[j], index.table.length[j]))
        return true;
    }
    return false;
  }
  for (std::size_t j = 0; entries[j] != nullptr; ++j) {
    std::size_t n = search::length_of(index.table, j);
    if (n != 0 && entries[j][n - 1] == '~' && ends_here(entries[j], n))
      return true;
  }
  return false;
}

// Under prefixes of the defaults' shape: whether a word starts at the "~"
// at text[at] by an entry's match, none of its bytes before `from` (where
// the text not yet read begins, before `at`). Every walk asks this here.
MARVESK_INLINE bool word_starts_at(const prefix_index &index, const char *text, std::size_t at,
                                   std::size_t from)
{
  return lead_before(index.leads, text, at) &&
         (index.pairs || lead_before(index.masks->tilde_after, text, at) ||
          entry_ends_at_tilde(index, text, at, from));
}

// Indexes `table` (NULL for none) whole. The index points to the table,
// which must outlive it.
inline void index_prefixes(const char *const *table, prefix_index *index, prefix_masks *room)
{
  search::index_prefix_entries(table != nullptr ? table : search::no_entries, index, room);
}

inline void index_suffixes(const char *const *table, suffix_index *index)
{
  search::index_suffix_entries(table != nullptr ? table : search::no_entries, false, index);
}

// index_suffixes for a context, whose words also end at "\\" under
// Windows' rules (`windows`).
inline void index_context_suffixes(const char *const *table, bool windows, suffix_index *index)
{
  search::index_suffix_entries(table != nullptr ? table : search::no_entries, windows, index);
}

// The indexes of the library's own tables, made when it is compiled:
// nothing can change those tables.
inline constexpr prefix_index default_prefix_index = [] {
  prefix_index index{};
  search::index_prefix_entries(default_prefixes, &index, nullptr);
  return index;
}();
inline constexpr suffix_index default_suffix_index = [] {
  suffix_index index{};
  search::index_suffix_entries(default_suffixes, false, &index);
  return index;
}();
inline constexpr suffix_index context_default_suffix_index = [] {
  suffix_index index{};
  search::index_suffix_entries(default_suffixes, platform_windows, &index);
  return index;
}();

}  // namespace marvesk::internal

#endif
