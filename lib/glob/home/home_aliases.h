// A context's other spellings of the home, for contraction. Private to the
// library.
#ifndef MARVESK_HOME_ALIASES_H
#define MARVESK_HOME_ALIASES_H

#include <cstddef>

namespace marvesk::internal {

struct home_alias {
  const char *dir;
  std::size_t trimmed;  // its length without its trailing separators
};

// A copy of the caller's table in one block: the aliases that can match
// by the rules it was made by (from a root, not a root alone), in the
// table's order, and the whole table, for other rules.
struct home_aliases {
  void *block;  // NULL for none
  const home_alias *entries;
  std::size_t count;
  const char *const *given;  // NULL-terminated; NULL for none
};

constexpr home_aliases no_home_aliases = {nullptr, nullptr, 0, nullptr};

// Makes *aliases a copy of the NULL-terminated `table` (NULL: none) by
// Windows' rules or POSIX's: 0, EINVAL for an empty entry, ENOMEM or
// EOVERFLOW. *aliases is set only on success.
int copy_home_aliases(const char *const *table, bool windows, home_aliases *aliases);

void free_home_aliases(home_aliases *aliases);

}  // namespace marvesk::internal

#endif
