// What the search of home words (expansion/home_words.h) needs to sort the
// "~" of sixteen bytes at once: the tables' bytes spread over rows of
// sixteen, made when a context's tables change and only loaded by a call.
// Made at each call, they cost a line of text a tenth of its time. Private
// to the library.
#ifndef MARVESK_SIXTEEN_INDEX_H
#define MARVESK_SIXTEEN_INDEX_H

#include <cstddef>
#include <cstring>

#include "walk/search_index.h"
#include "base/tilde_base.h"

namespace marvesk::internal {

#ifdef MARVESK_VECTORS
// Prefix pairs and suffixes of up to four candidate bytes each (the
// defaults, the path-list and Windows' tables): a row for each pair's
// first byte (`leads`) and each suffix's candidate (`ends`); the rows past
// a table's bytes repeat its first. `usable`: the tables have that shape.
constexpr std::size_t sorted_bytes = 4;

struct sixteen_index {
  bool usable;
  char leads[sorted_bytes][16];
  char ends[sorted_bytes][16];
};

inline void index_sixteen(const prefix_index &prefixes, const suffix_index &suffixes,
                          sixteen_index *index)
{
  const table_index &ends = suffixes.table;
  char leads[sorted_bytes];
  std::size_t count = 0;
  bool usable = prefixes.pairs && ends.count != 0 && ends.count <= sorted_bytes;
  for (std::size_t j = 0; usable && prefixes.table.entries[j] != nullptr; ++j) {
    if (search::length_of(prefixes.table, j) == 0)
      continue;
    usable = count < sorted_bytes;
    if (usable)
      leads[count++] = prefixes.table.entries[j][0];
  }
  index->usable = usable && count != 0;
  for (std::size_t k = 0; index->usable && k < sorted_bytes; ++k) {
    std::memset(index->leads[k], leads[k < count ? k : 0], 16);
    std::memset(index->ends[k], ends.bytes[k < ends.count ? k : 0], 16);
  }
}
#else
struct sixteen_index {};
inline void index_sixteen(const prefix_index &, const suffix_index &, sixteen_index *) {}
#endif

}  // namespace marvesk::internal

#endif
