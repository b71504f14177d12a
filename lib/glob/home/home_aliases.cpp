#include "home/home_aliases.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/string_block.h"
#include "base/tilde_base.h"

namespace marvesk::internal {

int copy_home_aliases(const char *const *table, home_aliases *aliases)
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
  if (count > SIZE_MAX / sizeof(home_alias))
    return EOVERFLOW;
  string_block block;
  if (int rc = new_string_block(count * sizeof(home_alias), bytes, &block))
    return rc;
  home_alias *entries = reinterpret_cast<home_alias *>(block.data);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t len = std::strlen(table[i]);
    std::size_t trimmed = without_trailing_slashes(table[i], len);
    if (from_a_root(table[i], trimmed))
      entries[kept++] = {put_string(&block, table[i], len), trimmed};
  }
  *aliases = {block.data, entries, kept};
  return 0;
}

void free_home_aliases(home_aliases *aliases)
{
  std::free(aliases->block);
  *aliases = no_home_aliases;
}

}  // namespace marvesk::internal
