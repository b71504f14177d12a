/*
 * Copies a table of directory spellings in two passes, one that checks and measures and one that
 * fills a single allocation, so that one free releases it all.
 */
#include "home/home_aliases.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/string_block.h"
#include "base/tilde_base.h"

namespace marvesk::internal {

int copy_home_aliases(const char *const *table, bool windows, home_aliases *aliases)
{
  std::size_t count = 0, bytes = 0;
  for (; table != nullptr && table[count] != nullptr; ++count) {
    std::size_t len = std::strlen(table[count]);
    if (len == 0)
      return EINVAL;
    if (!add_sizes(bytes, len + 1, &bytes))
      return EOVERFLOW;
  }
  if (count == 0) {
    *aliases = no_home_aliases;
    return 0;
  }
  // The entries, then the pointers of the table: an entry's size is a
  // multiple of a pointer's.
  constexpr std::size_t per_entry = sizeof(home_alias) + sizeof(char *);
  // The bound is >= so that the extra pointer added below, smaller than one per_entry, cannot wrap
  // the size either.
  if (count >= SIZE_MAX / per_entry)
    return EOVERFLOW;
  string_block block;
  // With 8-byte pointers, three aliases take 3 * 24 + 8 = 80 bytes before the strings; the last 8
  // are for the closing NULL.
  if (int rc = new_string_block(count * per_entry + sizeof(char *), bytes, &block))
    return rc;
  home_alias *entries = reinterpret_cast<home_alias *>(block.data);
  const char **given = reinterpret_cast<const char **>(entries + count);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t len = std::strlen(table[i]);
    given[i] = put_string(&block, table[i], len);
    std::size_t trimmed = without_trailing_slashes(given[i], len, windows);
    // kept can lag behind i: a rejected alias stays in given only, and its room in entries goes
    // unused.
    if (from_a_root(given[i], trimmed, windows))
      entries[kept++] = {given[i], trimmed};
  }
  given[count] = nullptr;
  *aliases = {block.data, entries, kept, given};
  return 0;
}

void free_home_aliases(home_aliases *aliases)
{
  // Resetting afterwards makes a second call harmless, as it frees a null pointer.
  std::free(aliases->block);
  *aliases = no_home_aliases;
}

}  // namespace marvesk::internal
