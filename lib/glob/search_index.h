// The indexes of the prefix and suffix tables: what the searches know of a
// table, made once when it is installed (for the library's own tables,
// when it is compiled). Private to the library.
#ifndef MARVESK_SEARCH_INDEX_H
#define MARVESK_SEARCH_INDEX_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "tilde_base.h"

namespace marvesk::internal {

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
//   candidate bytes, with a pattern each (search_bytes.h has the rest).
constexpr std::size_t machine_word_patterns = 4;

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

}  // namespace marvesk::internal

#endif
