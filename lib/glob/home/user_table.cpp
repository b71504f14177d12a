#include "home/user_table.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/string_block.h"
#include "base/tilde_base.h"

namespace marvesk::internal {

namespace {

// passwd(5): name:password:uid:gid:gecos:dir:shell.
constexpr std::size_t passwd_fields = 7;
constexpr std::size_t dir_field = 5;

enum class line_kind { blank, skipped, user, bad };

// What the line of `len` bytes at `line` (without its "\n") is, and for a
// user its name and dir: a line may end in "\r", one of spaces and tabs is
// blank, a name that begins with "+" or "-" is NIS's, and a user's line
// has seven fields and a name without a NUL (names end up as C strings).
line_kind read_line(const char *line, std::size_t len, table_user *user)
{
  if (len > 0 && line[len - 1] == '\r')
    --len;
  std::size_t k = 0;
  while (k < len && (line[k] == ' ' || line[k] == '\t'))
    ++k;
  if (k == len)
    return line_kind::blank;
  if (line[0] == '+' || line[0] == '-')
    return line_kind::skipped;
  const char *field[passwd_fields];
  std::size_t field_len[passwd_fields];
  std::size_t n = 0, start = 0;
  for (std::size_t i = 0; i <= len; ++i) {
    if (i < len && line[i] != ':')
      continue;
    if (n == passwd_fields)
      return line_kind::bad;
    field[n] = line + start;
    field_len[n++] = i - start;
    start = i + 1;
  }
  if (n != passwd_fields || field_len[0] == 0 || std::memchr(field[0], '\0', field_len[0]))
    return line_kind::bad;
  *user = {field[0], field_len[0], field[dir_field], field_len[dir_field], 0};
  return line_kind::user;
}

// Calls each(user) for every user's line of the text, in order: 0, or
// EINVAL with *bad_line the first refused line's number.
template <typename Each>
int each_line(const char *text, std::size_t len, std::size_t *bad_line, Each each)
{
  std::size_t number = 0;
  for (std::size_t at = 0; at < len;) {
    const void *newline = std::memchr(text + at, '\n', len - at);
    std::size_t end =
        newline != nullptr ? static_cast<std::size_t>(static_cast<const char *>(newline) - text)
                           : len;
    ++number;
    table_user user;
    line_kind kind = read_line(text + at, end - at, &user);
    if (kind == line_kind::bad) {
      *bad_line = number;
      return EINVAL;
    }
    if (kind == line_kind::user)
      each(user);
    at = end + 1;
  }
  return 0;
}

// Bytewise order of two names, the shorter first where one begins the
// other; ASCII capitals as small letters where `fold_case`.
int compare_names(const char *a, std::size_t a_len, const char *b, std::size_t b_len,
                  bool fold_case)
{
  for (std::size_t i = 0; i < a_len && i < b_len; ++i) {
    auto x = static_cast<unsigned char>(fold_case ? ascii_small(a[i]) : a[i]);
    auto y = static_cast<unsigned char>(fold_case ? ascii_small(b[i]) : b[i]);
    if (x != y)
      return x < y ? -1 : 1;
  }
  return a_len < b_len ? -1 : a_len > b_len ? 1 : 0;
}

}  // namespace

int read_user_table(const char *text, std::size_t len, bool windows, user_table *table,
                    std::size_t *bad_line)
{
  std::size_t count = 0, strings = 0;
  bool fits = true;
  int rc = each_line(text, len, bad_line, [&](const table_user &user) {
    ++count;
    // Each field is a part of the text, shorter than it: its length and a
    // NUL can be counted.
    fits = fits && add_sizes(strings, user.name_len + 1, &strings) &&
           add_sizes(strings, user.dir_len + 1, &strings);
  });
  if (rc != 0)
    return rc;
  if (!fits || count > SIZE_MAX / sizeof(table_user) || !add_sizes(strings, len, &strings))
    return EOVERFLOW;
  if (count == 0) {
    *table = no_user_table;
    return 0;
  }
  string_block block;
  if ((rc = new_string_block(count * sizeof(table_user), strings, &block)) != 0)
    return rc;
  table_user *users = reinterpret_cast<table_user *>(block.data);
  const char *copy = static_cast<const char *>(std::memcpy(block.next, text, len));
  block.next += len;
  std::size_t filled = 0;
  each_line(text, len, bad_line, [&](const table_user &user) {
    table_user &u = users[filled++];
    u.name = put_string(&block, user.name, user.name_len);
    u.name_len = user.name_len;
    u.dir = put_string(&block, user.dir, user.dir_len);
    u.dir_len = user.dir_len;
    u.trimmed = without_trailing_slashes(u.dir, u.dir_len, windows);
  });
  // By name, and among equal names by line (the users are in line order,
  // the strings too): the first line of a name stands.
  std::sort(users, users + count, [windows](const table_user &a, const table_user &b) {
    int rc = compare_names(a.name, a.name_len, b.name, b.name_len, windows);
    return rc != 0 ? rc < 0 : a.name < b.name;
  });
  table_user *end = std::unique(users, users + count, [windows](const table_user &a,
                                                                 const table_user &b) {
    return compare_names(a.name, a.name_len, b.name, b.name_len, windows) == 0;
  });
  *table = {block.data, users, static_cast<std::size_t>(end - users), copy, len};
  return 0;
}

int read_user_table_again(const user_table &table, bool windows, user_table *copy)
{
  std::size_t line;
  return read_user_table(table.text, table.len, windows, copy, &line);
}

void free_user_table(user_table *table)
{
  std::free(table->block);
  *table = no_user_table;
}

const table_user *find_table_user(const user_table &table, const char *name, std::size_t len,
                                  bool windows)
{
  const table_user *users = table.by_name;
  std::size_t low = 0, high = table.count;
  while (low < high) {
    std::size_t mid = low + (high - low) / 2;
    int rc = compare_names(users[mid].name, users[mid].name_len, name, len, windows);
    if (rc == 0)
      return &users[mid];
    if (rc < 0)
      low = mid + 1;
    else
      high = mid;
  }
  return nullptr;
}

}  // namespace marvesk::internal
