// Where tilde words start and end under the tables' indexes: the searches
// that both APIs' walk uses. Private to the library.
#ifndef MARVESK_SEARCH_WORDS_H
#define MARVESK_SEARCH_WORDS_H

#include <cstddef>
#include <cstring>

#include "walk/search_bytes.h"

namespace marvesk::internal {

namespace search {

// The entry of `prefixes` that ends at `pos` and starts first (the longest;
// of equal ones the earlier in the table), and starts at `from` or later:
// its index, or SIZE_MAX when none ends there.
inline std::size_t entry_ending_at(const prefix_index &prefixes, const char *text,
                                   std::size_t from, std::size_t pos)
{
  const table_index &table = prefixes.table;
  std::size_t best = SIZE_MAX, best_len = 0;
  auto try_entry = [&](std::size_t j) {
    std::size_t n = length_of(table, j);
    if (n > best_len && n - 1 <= pos - from && table.entries[j][n - 1] == text[pos] &&
        begins_with(text + pos - (n - 1), n, table.entries[j])) {
      best = j;
      best_len = n;
    }
  };
  if (prefixes.masks == nullptr) {
    for (std::size_t j = 0; table.entries[j] != nullptr; ++j)
      try_entry(j);
    return best;
  }
  for (std::uint32_t tried = entries_ending(*prefixes.masks, text[pos], text, pos, from); tried != 0;
       tried &= tried - 1)
    try_entry(lowest_bit(tried));
  return best;
}

// The leftmost prefix match from `from` on under any table: the search
// jumps from one byte that ends some entry to the next, and tries there the
// entries that end in it. A match found this way need not win: a longer
// entry ending within the next few bytes may start before it, or at the
// same place and earlier in the table; those bytes are tried too. Under
// prefixes of the defaults' shape that are not pairs (the walk of that
// shape takes the others), the match is the first that ends at a "~".
template <bool counted>
inline std::size_t any_prefix(const prefix_index &index, const char *text, std::size_t from,
                              std::size_t len)
{
  const table_index &prefixes = index.table;
  if (index.default_shape) {
    // A word starts at the first "~" that an entry ends at, after `from`.
    for (std::size_t pos = from + 1;; ++pos) {
      pos = find_tilde<counted>(text, pos, len);
      if (at_end<counted>(text, pos, len) || word_starts_at(index, text, pos, from))
        return pos;
    }
  }
  std::size_t pos = from, best;
  for (;; ++pos) {
    pos = find_candidate<counted>(prefixes, text, pos, len);
    if (at_end<counted>(text, pos, len))
      return pos;
    if ((best = entry_ending_at(index, text, from, pos)) != SIZE_MAX)
      break;
  }
  // A match that ends later and starts no later holds this one's last
  // byte before its own last.
  if (index.masks != nullptr && !contains(index.masks->inner, text[pos]))
    return pos;
  std::size_t best_end = pos;
  std::size_t best_start = pos + 1 - length_of(prefixes, best);
  // A match ending at `end` starts after best_start once
  // end + 1 > best_start + longest.
  for (std::size_t end = pos + 1;
       end + 1 <= best_start + prefixes.longest && !at_end<counted>(text, end, len); ++end) {
    if (!contains(prefixes.candidates, text[end]))
      continue;
    std::size_t j = entry_ending_at(index, text, from, end);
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
    return search::any_prefix<counted>(prefixes, text, from, len);
  // No entry ends at `from`; a match that ends later starts after it.
  for (std::size_t pos = from + 1;; ++pos) {
    pos = find_candidate<counted>(table, text, pos, len);
    if (search::at_end<counted>(text, pos, len) || lead_before(prefixes.leads, text, pos))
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
// more: every prefix is two bytes ending in "~", and the suffixes are
// single bytes other than "~", sixteen at most. A word then starts only at a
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
  return find_candidate<counted>(suffixes.table, text, pos + 1, len);
}

}  // namespace marvesk::internal

#endif
