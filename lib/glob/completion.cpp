// tilde_context_complete: the names that complete a "~" word, a context's
// named directories and the user database's names that begin with a
// prefix.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "context.h"
#include "named_dirs.h"
#include "string_block.h"
#include "tilde_base.h"
#include "user_database.h"

namespace {

// The names found so far, each with its NUL in one pool, and where each
// begins in it.
struct found_names {
  const char *prefix;
  std::size_t len;
  char *pool;
  std::size_t pool_used, pool_capacity;
  std::size_t *starts;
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
  f->starts[f->count++] = f->pool_used;
  f->pool_used = need;
  return 0;
}

// The names of `named`, and with `database` the user database's, that
// begin with the `len` bytes at `prefix`: sorted bytewise, each once, at
// most `max` (0: all). *names is one block from malloc(): *count pointers,
// a NULL, then the strings. 0, ENOMEM, EOVERFLOW or the database's error;
// nothing is set on failure.
int complete_names(const named_dirs &named, bool database, const char *prefix, std::size_t len,
                   std::size_t max, char ***names, std::size_t *count)
{
  found_names f = {prefix, len, nullptr, 0, 0, nullptr, 0, 0};
  int rc = 0;
  for (std::size_t i = 0; i < named.count && rc == 0; ++i)
    rc = add_name(&f, named.by_name[i].name);
  if (rc == 0 && database)
    rc = each_user_name(add_name, &f);
  if (rc == 0) {
    const char *pool = f.pool;
    std::sort(f.starts, f.starts + f.count, [pool](std::size_t a, std::size_t b) {
      return std::strcmp(pool + a, pool + b) < 0;
    });
    std::size_t *end = std::unique(f.starts, f.starts + f.count, [pool](std::size_t a,
                                                                        std::size_t b) {
      return std::strcmp(pool + a, pool + b) == 0;
    });
    std::size_t kept = static_cast<std::size_t>(end - f.starts);
    if (max != 0 && kept > max)
      kept = max;
    auto name_at = [&f](std::size_t i) { return f.pool + f.starts[i]; };
    if ((rc = pack_strings(kept, name_at, names)) == 0)
      *count = kept;
  }
  std::free(f.pool);
  std::free(f.starts);
  return rc;
}

}  // namespace

int tilde_context_complete(const tilde_context *context, const char *prefix, size_t len,
                           size_t max, char ***names, size_t *count)
{
  if (context == nullptr || names == nullptr || count == nullptr ||
      (prefix == nullptr && len != 0))
    return EINVAL;
  errno_keeper keep;
  return complete_names(context->named, !(context->flags & TILDE_NO_USER_DATABASE),
                        prefix != nullptr ? prefix : "", len, max, names, count);
}
