// Where tilde words start and end: the searches that both APIs share, and
// what they know of a table. Private to the library.
#ifndef MARVESK_TILDE_SEARCH_H
#define MARVESK_TILDE_SEARCH_H

#include <cstddef>
#include <cstdint>

// The length of a text that ends at its first NUL byte.
constexpr std::size_t nul_terminated = SIZE_MAX;

extern const char *const default_prefixes[];
extern const char *const default_suffixes[];

// A table and the bytes at which its matches are tried: the last byte of
// each prefix entry, or "/" and the first byte of each suffix entry.
struct table_index {
  const char *const *entries;  // NULL-terminated list, or NULL for none
  char bytes[257];             // the distinct candidate bytes, NUL-terminated
  std::size_t count;           // how many of them
  std::size_t longest;         // the longest entry's length
  // Which bytes are candidates, for texts with a length: filled only by
  // index_members, as the NUL-terminated searches never read it.
  bool member[256];
};

// Indexes `table` (NULL for none; empty entries are skipped) for
// find_prefix and find_suffix. The index points to the table, which must
// outlive it.
void index_prefixes(const char *const *table, table_index *index);
void index_suffixes(const char *const *table, table_index *index);

// Fills index->member, which searches of texts with a length need.
void index_members(table_index *index);

// Where the next tilde word starts in the `len` bytes at `text` (or up to its
// NUL with nul_terminated): at 0 when the text begins with "~", else at the
// last character of the leftmost prefix match (at one position the earlier
// table entry wins); the text's length when no word starts.
std::size_t find_prefix(const table_index &prefixes, const char *text, std::size_t len);

// The length of the word at the start of the `len` bytes at `word` (or up to
// its NUL): it ends before the first "/", before a suffix match (its first
// character is tested too) or at the end of the text.
std::size_t find_suffix(const table_index &suffixes, const char *word, std::size_t len);

#endif
