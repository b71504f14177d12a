// A context's user table: the names and home directories of passwd(5)
// lines that the caller gives, another machine's users. Private to the
// library.
#ifndef MARVESK_USER_TABLE_H
#define MARVESK_USER_TABLE_H

#include <cstddef>

namespace marvesk::internal {

struct table_user {
  const char *name;
  std::size_t name_len;
  const char *dir;  // NUL-terminated; empty for the empty home
  std::size_t dir_len;
  std::size_t trimmed;  // the dir's length without its trailing separators
};

// The users by name (each name once: its first line), in one block with
// a copy of the text they came from, which other rules read again.
struct user_table {
  void *block;  // NULL for no table
  const table_user *by_name;
  std::size_t count;
  const char *text;
  std::size_t len;
};

constexpr user_table no_user_table = {nullptr, nullptr, 0, nullptr, 0};

// Makes *table the users of the `len` bytes of passwd lines at `text`,
// by Windows' rules (names without ASCII case, "\\" a separator) where
// `windows`, else POSIX's: 0, EINVAL with
// *bad_line the number of the first line it refuses (from 1), ENOMEM or
// EOVERFLOW. *table is set only on success.
int read_user_table(const char *text, std::size_t len, bool windows, user_table *table,
                    std::size_t *bad_line);

// Makes *copy the users of the text `table` came from, by the rules
// `windows` gives: 0, ENOMEM or EOVERFLOW.
int read_user_table_again(const user_table &table, bool windows, user_table *copy);

void free_user_table(user_table *table);

// The user named by the `len` bytes at `name`, or NULL.
const table_user *find_table_user(const user_table &table, const char *name, std::size_t len,
                                  bool windows);

}  // namespace marvesk::internal

#endif
