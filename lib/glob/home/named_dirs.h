// A context's named directories: "~NAME" for each, in both directions.
// Private to the library.
#ifndef MARVESK_NAMED_DIRS_H
#define MARVESK_NAMED_DIRS_H

#include <cstddef>

#include <marvesk/tilde.h>

namespace marvesk::internal {

struct named_dir {
  const char *name;  // after a "~": name - 1 is the word "~NAME"
  std::size_t name_len;
  const char *dir;
  std::size_t dir_len;
  std::size_t trimmed;  // the dir's length without its trailing slashes
  std::size_t order;    // its place in the caller's table
};

// A copy of the caller's table in one block: the entries by name, for
// expansion, and those that contraction may produce by dir.
struct named_dirs {
  void *block;  // NULL for no table
  const named_dir *by_name;
  std::size_t count;
  const named_dir *const *by_dir;
  std::size_t contractible;
};

constexpr named_dirs no_named_dirs = {nullptr, nullptr, 0, nullptr, 0};

// Makes *table a copy of the `count` entries at `dirs` by Windows' rules
// or POSIX's: 0, EINVAL for an entry the header refuses, ENOMEM or
// EOVERFLOW. *table is set only on success.
int copy_named_dirs(const tilde_named_dir *dirs, std::size_t count, bool windows,
                    named_dirs *table);

// Makes *copy a copy of `table` by the rules `windows` gives, as
// copy_named_dirs does: EINVAL for a NAME those rules refuse.
int copy_named_dirs_by_rules(const named_dirs &table, bool windows, named_dirs *copy);

void free_named_dirs(named_dirs *table);

// The entry named by the `len` bytes at `name`, or NULL.
const named_dir *find_named_dir(const named_dirs &table, const char *name, std::size_t len);

// The entry whose "~NAME" makes the shortest contraction of the `len`
// bytes at `path` (the first in the table among the shortest), or NULL,
// by the rules the table was made by (`windows`); *matched is the length
// of the path's part that it stands for, which ends before a separator:
// "/", and where `backslash_ends`, "\\".
const named_dir *best_named_dir(const named_dirs &table, const char *path, std::size_t len,
                                bool windows, bool backslash_ends, std::size_t *matched);

}  // namespace marvesk::internal

#endif
