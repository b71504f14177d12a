#include "tilde_search.h"

#include <algorithm>
#include <cstring>

const char *const default_prefixes[] = {" ~", "\t~", nullptr};
const char *const default_suffixes[] = {" ", "\n", nullptr};

// The searches come in two builds: `counted` for a text with a length, in
// which a NUL is an ordinary byte, and the other for a text that ends at its
// NUL, whose searches stay as lean as they were before texts had lengths.

// Bytes left from `pos` on: a NUL-terminated text has no count, and its NUL
// stops every comparison, since entries hold none.
template <bool counted>
static std::size_t room(std::size_t len, std::size_t pos)
{
  return counted ? len - pos : nul_terminated;
}

template <bool counted>
static bool at_end(const char *text, std::size_t pos, std::size_t len)
{
  return counted ? pos == len : text[pos] == '\0';
}

// The length of `entry` when the `left` bytes at `text` begin with all of
// it, else 0; an empty entry never matches.
static std::size_t match_length(const char *text, std::size_t left, const char *entry)
{
  std::size_t n = 0;
  while (entry[n] != '\0' && n < left && text[n] == entry[n])
    ++n;
  return entry[n] == '\0' ? n : 0;
}

// Table entries are a few bytes long: a plain loop measures them faster than
// a call of strlen, which the search would make at every candidate.
static std::size_t entry_length(const char *entry)
{
  std::size_t n = 0;
  while (entry[n] != '\0')
    ++n;
  return n;
}

static bool matches_any(const char *text, std::size_t left, const char *const *table)
{
  for (; *table != nullptr; ++table)
    if (match_length(text, left, *table) != 0)
      return true;
  return false;
}

// Empties the index of `table`. An initialiser would clear all 256 member
// flags at every search, and the bytes past the count are never read.
static void clear(const char *const *table, table_index *index)
{
  index->entries = table;
  index->count = 0;
  index->bytes[0] = '\0';
  index->longest = 0;
}

static void add_byte(table_index *index, char c)
{
  for (std::size_t i = 0; i < index->count; ++i)
    if (index->bytes[i] == c)
      return;
  index->bytes[index->count++] = c;
  index->bytes[index->count] = '\0';
}

void index_prefixes(const char *const *table, table_index *index)
{
  clear(table, index);
  for (const char *const *entry = table; entry != nullptr && *entry != nullptr; ++entry)
    if (std::size_t n = entry_length(*entry)) {
      add_byte(index, (*entry)[n - 1]);
      index->longest = std::max(index->longest, n);
    }
}

void index_suffixes(const char *const *table, table_index *index)
{
  clear(table, index);
  add_byte(index, '/');
  for (const char *const *entry = table; entry != nullptr && *entry != nullptr; ++entry)
    if ((*entry)[0] != '\0')
      add_byte(index, (*entry)[0]);
}

void index_members(table_index *index)
{
  std::fill(index->member, index->member + 256, false);
  for (std::size_t i = 0; i < index->count; ++i)
    index->member[static_cast<unsigned char>(index->bytes[i])] = true;
}

// The position from `pos` on of the first candidate byte of `index`, or of
// the text's end.
template <bool counted>
static std::size_t span_to(const char *text, std::size_t pos, std::size_t len,
                           const table_index &index)
{
  const char *from = text + pos;
  if (!counted) {
#ifdef MARVESK_HAVE_STRCHRNUL
    // Where the platform has it, strchrnul is about twice as fast as
    // strcspn over plain text, and one byte is the common case: every
    // entry of the default prefix table ends in "~".
    if (index.count == 1)
      return pos + static_cast<std::size_t>(strchrnul(from, index.bytes[0]) - from);
#endif
    return pos + std::strcspn(from, index.bytes);
  }
  if (index.count == 1) {
    const void *hit = std::memchr(from, index.bytes[0], len - pos);
    return hit != nullptr ? static_cast<std::size_t>(static_cast<const char *>(hit) - text) : len;
  }
  while (pos < len && !index.member[static_cast<unsigned char>(text[pos])])
    ++pos;
  return pos;
}

// The search jumps from one byte that ends some entry to the next, and tries
// there the entries that end in it. A match found this way need not win: a
// longer entry ending further on may start before it, or at the same place
// and earlier in the table; so the search goes on while such a match could
// still turn up.
template <bool counted>
static std::size_t search_prefix(const table_index &prefixes, const char *text, std::size_t len)
{
  if (at_end<counted>(text, 0, len) || text[0] == '~')
    return 0;
  if (prefixes.count == 0)
    return counted ? len : std::strlen(text);

  const char *const *entries = prefixes.entries;
  bool found = false;
  std::size_t best_start = 0, best_end = 0, best_index = 0;
  std::size_t pos = 0;
  // A match ending at `pos` or later starts after best_start once
  // pos + 1 > best_start + longest: then no search is needed to know it.
  for (;;) {
    if (found && pos + 1 > best_start + prefixes.longest)
      break;
    pos = span_to<counted>(text, pos, len, prefixes);
    if (at_end<counted>(text, pos, len) || (found && pos + 1 > best_start + prefixes.longest))
      break;
    for (std::size_t j = 0; entries[j] != nullptr; ++j) {
      std::size_t n = entry_length(entries[j]);
      if (n == 0 || n - 1 > pos || entries[j][n - 1] != text[pos])
        continue;
      std::size_t start = pos - (n - 1);
      bool better = !found || start < best_start || (start == best_start && j < best_index);
      if (better && match_length(text + start, room<counted>(len, start), entries[j]) == n) {
        found = true;
        best_start = start;
        best_end = pos;
        best_index = j;
      }
    }
    ++pos;
  }
  return found ? best_end : pos;
}

// The search jumps between bytes that are "/" or begin some entry.
template <bool counted>
static std::size_t search_suffix(const table_index &suffixes, const char *word, std::size_t len)
{
  if (at_end<counted>(word, 0, len))
    return 0;
  for (std::size_t pos = 0;; ++pos) {
    pos = span_to<counted>(word, pos, len, suffixes);
    if (at_end<counted>(word, pos, len) || word[pos] == '/' ||
        (suffixes.entries != nullptr &&
         matches_any(word + pos, room<counted>(len, pos), suffixes.entries)))
      return pos;
  }
}

std::size_t find_prefix(const table_index &prefixes, const char *text, std::size_t len)
{
  return len == nul_terminated ? search_prefix<false>(prefixes, text, len)
                               : search_prefix<true>(prefixes, text, len);
}

std::size_t find_suffix(const table_index &suffixes, const char *word, std::size_t len)
{
  return len == nul_terminated ? search_suffix<false>(suffixes, word, len)
                               : search_suffix<true>(suffixes, word, len);
}
