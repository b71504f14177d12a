// tilde_context_complete and tilde_context_complete_at: the names that
// complete a "~" word, a context's named directories and the user
// database's names that begin with a prefix, and the word at a cursor.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "context/context.h"
#include "expansion/context_walks.h"
#include "home/named_dirs.h"
#include "walk/quoted_walk.h"
#include "base/string_block.h"
#include "base/tilde_base.h"
#include "walk/tilde_walk.h"
#include "home/user_database.h"

namespace marvesk::internal {

namespace {

// Where a name begins in the pool: a type of the library's own, so that
// what sorting them instantiates is the library's too.
struct name_start {
  std::size_t at;
};

// The names found so far, each with its NUL in one pool, and where each
// begins in it.
struct found_names {
  const char *prefix;
  std::size_t len;
  char *pool;
  std::size_t pool_used, pool_capacity;
  name_start *starts;
  std::size_t count, starts_capacity;
};

int add_name(void *data, const char *name)
{
  found_names *f = static_cast<found_names *>(data);
  std::size_t n = std::strlen(name);
  if (n < f->len || std::memcmp(name, f->prefix, f->len) != 0)
    return 0;
  std::size_t need;
  if (!add_sizes(f->pool_used, n + 1, &need))
    return EOVERFLOW;
  if (int rc = grow_items(&f->pool, &f->pool_capacity, need))
    return rc;
  if (int rc = grow_items(&f->starts, &f->starts_capacity, f->count + 1))
    return rc;
  std::memcpy(f->pool + f->pool_used, name, n + 1);
  f->starts[f->count++] = {f->pool_used};
  f->pool_used = need;
  return 0;
}

// The names of the context's named directories and user table, and unless
// TILDE_NO_USER_DATABASE the user database's, that begin with the `len`
// bytes at `prefix`: sorted bytewise, each once, at
// most `max` (0: all). *names is one block from malloc(): *count pointers,
// a NULL, then the strings. 0, ENOMEM, EOVERFLOW or the database's error;
// nothing is set on failure.
int complete_names(const tilde_context *context, const char *prefix, std::size_t len,
                   std::size_t max, char ***names, std::size_t *count)
{
  const named_dirs &named = context->named;
  const user_table &table = context->table_users;
  bool database = asks_user_database(context);
  found_names f = {prefix, len, nullptr, 0, 0, nullptr, 0, 0};
  int rc = 0;
  for (std::size_t i = 0; i < named.count && rc == 0; ++i)
    rc = add_name(&f, named.by_name[i].name);
  for (std::size_t i = 0; i < table.count && rc == 0; ++i)
    rc = add_name(&f, table.by_name[i].name);
  if (rc == 0 && database)
    rc = each_user_name(add_name, &f);
  if (rc == 0) {
    const char *pool = f.pool;
    std::sort(f.starts, f.starts + f.count, [pool](name_start a, name_start b) {
      return std::strcmp(pool + a.at, pool + b.at) < 0;
    });
    name_start *end = std::unique(f.starts, f.starts + f.count, [pool](name_start a, name_start b) {
      return std::strcmp(pool + a.at, pool + b.at) == 0;
    });
    std::size_t kept = static_cast<std::size_t>(end - f.starts);
    if (max != 0 && kept > max)
      kept = max;
    auto name_at = [&f](std::size_t i) { return f.pool + f.starts[i].at; };
    if ((rc = pack_strings(kept, name_at, names)) == 0)
      *count = kept;
  }
  std::free(f.pool);
  std::free(f.starts);
  return rc;
}

// An output for the walk that puts nothing and looks for the word whose
// "~NAME" holds the cursor: past its "~", no further than its NAME's end.
// The walk stops at that word, or at the first word past the cursor.
struct word_at_cursor {
  const tilde_context *context;
  const char *text;
  std::size_t cursor;
  std::size_t start = 0, len = 0;  // the "~NAME" found; len 0 for none

  const prefix_index &prefixes() const { return context->prefixes; }
  const suffix_index &suffixes() const { return context->suffixes; }
  static constexpr bool tables_changed() { return false; }
  static constexpr bool puts_empty_text = false;

  int put(const char *, std::size_t) { return 0; }
  int put_home_word(const tilde_word &word) { return consider(word); }
  int put_user_word(const tilde_word &word) { return consider(word); }
  int consider(const tilde_word &word)
  {
    std::size_t at = static_cast<std::size_t>(word.text - text);
    if (at >= cursor)
      return walking::stop;
    if (cursor > at + 1 + word.name_len)
      return 0;
    start = at;
    len = 1 + word.name_len;
    return walking::stop;
  }
};

}  // namespace

}  // namespace marvesk::internal

using namespace marvesk::internal;

int tilde_context_complete_at(const tilde_context *context, const char *text, size_t len,
                              size_t cursor, size_t max, size_t *word_start, size_t *word_len,
                              char ***names, size_t *count)
{
  if (context == nullptr || (text == nullptr && len != 0) || cursor > len ||
      word_start == nullptr || word_len == nullptr || names == nullptr || count == nullptr)
    return EINVAL;
  word_at_cursor finder = {context, text, cursor};
  if (text != nullptr) {
    std::size_t first = find_tilde<true>(text, 0, len);
    walk_context_text(choose_walk(context, len, first, false), text, len, first, finder);
  }
  char **found = nullptr;
  std::size_t found_count = 0;
  if (finder.len != 0) {
    errno_keeper keep;
    const char *name = text + finder.start + 1;
    std::size_t name_len = cursor - (finder.start + 1);
    if (int rc = complete_names(context, name, name_len, max, &found, &found_count))
      return rc;
  }
  *word_start = finder.len != 0 ? finder.start : cursor;
  *word_len = finder.len;
  *names = found;
  *count = found_count;
  return 0;
}

int tilde_context_complete(const tilde_context *context, const char *prefix, size_t len,
                           size_t max, char ***names, size_t *count)
{
  if (context == nullptr || names == nullptr || count == nullptr ||
      (prefix == nullptr && len != 0))
    return EINVAL;
  errno_keeper keep;
  return complete_names(context, prefix != nullptr ? prefix : "", len, max, names, count);
}
