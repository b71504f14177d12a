#include "home/named_dirs.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/string_block.h"
#include "base/tilde_base.h"

namespace marvesk::internal {

namespace {

// Bytewise order of two byte strings, as memcmp orders them, the shorter
// first where one begins the other.
int compare_bytes(const char *a, std::size_t a_len, const char *b, std::size_t b_len)
{
  int rc = std::memcmp(a, b, a_len < b_len ? a_len : b_len);
  if (rc != 0)
    return rc;
  return a_len < b_len ? -1 : a_len > b_len ? 1 : 0;
}

bool name_before(const named_dir &a, const named_dir &b)
{
  return compare_bytes(a.name, a.name_len, b.name, b.name_len) < 0;
}

// Dirs in order of length, then of bytes: a search for the part of a path
// up to one of its slashes compares bytes only with dirs of its length.
int compare_dir(const named_dir &d, const char *dir, std::size_t len, bool windows)
{
  if (d.trimmed != len)
    return d.trimmed < len ? -1 : 1;
  return compare_path_bytes(d.dir, dir, len, windows);
}

// By dir, and among equal dirs by their place in the table.
bool dir_before(const named_dir *a, const named_dir *b, bool windows)
{
  int rc = compare_dir(*a, b->dir, b->trimmed, windows);
  return rc != 0 ? rc < 0 : a->order < b->order;
}

// "~NAME" stands for the dir in a contraction when the dir is a path from
// a root but not a root, and "~NAME" is no longer than the dir: a
// contraction is never longer than the path.
bool contractible(const named_dir &d, bool windows)
{
  return from_a_root(d.dir, d.trimmed, windows) && d.name_len < d.trimmed;
}

// Where the path's next separator is from `k` on, or its end.
std::size_t next_separator(const char *path, std::size_t k, std::size_t len, bool windows)
{
  if (!windows) {
    const void *slash = std::memchr(path + k, '/', len - k);
    return slash != nullptr ? static_cast<std::size_t>(static_cast<const char *>(slash) - path)
                            : len;
  }
  while (k < len && !context_separator(path[k], true))
    ++k;
  return k;
}

// Whether the NUL-terminated `name` holds a separator: no "~NAME" word
// could name it.
bool holds_separator(const char *name, bool windows)
{
  for (; *name != '\0'; ++name)
    if (context_separator(*name, windows))
      return true;
  return false;
}

}  // namespace

int copy_named_dirs(const tilde_named_dir *dirs, std::size_t count, bool windows,
                    named_dirs *table)
{
  if (dirs == nullptr && count != 0)
    return EINVAL;
  std::size_t strings = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char *name = dirs[i].name, *dir = dirs[i].dir;
    if (name == nullptr || dir == nullptr || name[0] == '\0' || dir[0] == '\0' ||
        holds_separator(name, windows))
      return EINVAL;
    std::size_t n = std::strlen(name), d = std::strlen(dir);
    if (!add_sizes(strings, n + 2, &strings) || !add_sizes(strings, d + 1, &strings))
      return EOVERFLOW;
  }
  if (count == 0) {
    *table = no_named_dirs;
    return 0;
  }
  // The entries, the pointers of the dir index, then the strings: each part
  // is aligned for what it holds, as the entries' size is a multiple of
  // the pointers'.
  constexpr std::size_t per_entry = sizeof(named_dir) + sizeof(named_dir *);
  if (count > SIZE_MAX / per_entry)
    return EOVERFLOW;
  string_block strings_block;
  if (int rc = new_string_block(count * per_entry, strings, &strings_block))
    return rc;
  char *block = strings_block.data;
  named_dir *entries = reinterpret_cast<named_dir *>(block);
  const named_dir **by_dir = reinterpret_cast<const named_dir **>(entries + count);
  for (std::size_t i = 0; i < count; ++i) {
    named_dir &e = entries[i];
    e.name_len = std::strlen(dirs[i].name);
    *strings_block.next++ = '~';
    e.name = put_string(&strings_block, dirs[i].name, e.name_len);
    e.dir_len = std::strlen(dirs[i].dir);
    e.dir = put_string(&strings_block, dirs[i].dir, e.dir_len);
    e.trimmed = without_trailing_slashes(e.dir, e.dir_len, windows);
    e.order = i;
  }
  std::sort(entries, entries + count, name_before);
  std::size_t contractible_count = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0 && !name_before(entries[i - 1], entries[i])) {
      std::free(block);
      return EINVAL;  // a name given twice
    }
    if (contractible(entries[i], windows))
      by_dir[contractible_count++] = &entries[i];
  }
  std::sort(by_dir, by_dir + contractible_count, [windows](const named_dir *a, const named_dir *b) {
    return dir_before(a, b, windows);
  });
  *table = {block, entries, count, by_dir, contractible_count};
  return 0;
}

int copy_named_dirs_by_rules(const named_dirs &table, bool windows, named_dirs *copy)
{
  if (table.count == 0)
    return copy_named_dirs(nullptr, 0, windows, copy);
  // The table was counted once: its entries' size cannot wrap.
  auto *dirs = static_cast<tilde_named_dir *>(std::malloc(table.count * sizeof(tilde_named_dir)));
  if (dirs == nullptr)
    return ENOMEM;
  for (std::size_t i = 0; i < table.count; ++i) {
    const named_dir &e = table.by_name[i];
    dirs[e.order] = {e.name, e.dir};
  }
  int rc = copy_named_dirs(dirs, table.count, windows, copy);
  std::free(dirs);
  return rc;
}

void free_named_dirs(named_dirs *table)
{
  std::free(table->block);
  *table = no_named_dirs;
}

const named_dir *find_named_dir(const named_dirs &table, const char *name, std::size_t len)
{
  const named_dir *first = table.by_name, *last = table.by_name + table.count;
  while (first != last) {
    const named_dir *middle = first + (last - first) / 2;
    int rc = compare_bytes(middle->name, middle->name_len, name, len);
    if (rc == 0)
      return middle;
    if (rc < 0)
      first = middle + 1;
    else
      last = middle;
  }
  return nullptr;
}

const named_dir *best_named_dir(const named_dirs &table, const char *path, std::size_t len,
                                bool windows, bool backslash_ends, std::size_t *matched)
{
  const named_dir *best = nullptr;
  std::size_t best_len = 0;
  if (table.contractible == 0 || len == 0 || (!windows && path[0] != '/'))
    return nullptr;
  const named_dir *const *index = table.by_dir, *const *index_end = index + table.contractible;
  // Each place where a component of the path ends is a dir's end to look up.
  for (std::size_t k = 1; k <= len; ++k) {
    k = next_separator(path, k, len, backslash_ends);
    const named_dir *const *at = std::lower_bound(
        index, index_end, k,
        [path, windows](const named_dir *d, std::size_t n) {
          return compare_dir(*d, path, n, windows) < 0;
        });
    for (; at != index_end && compare_dir(**at, path, k, windows) == 0; ++at) {
      std::size_t result_len = 1 + (*at)->name_len + (len - k);
      if (best == nullptr || result_len < best_len ||
          (result_len == best_len && (*at)->order < best->order)) {
        best = *at;
        best_len = result_len;
        *matched = k;
      }
    }
  }
  return best;
}

}  // namespace marvesk::internal
