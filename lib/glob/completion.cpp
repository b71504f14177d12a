#include "completion.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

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

// The block of the first `count` names of `f`, sorted and each once.
int list_of(const found_names &f, std::size_t count, char ***names)
{
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < count; ++i)
    bytes += std::strlen(f.pool + f.starts[i]) + 1;  // within the pool's size
  std::size_t pointers = (count + 1) * sizeof(char *), total;
  if (count + 1 > SIZE_MAX / sizeof(char *) || !add_sizes(pointers, bytes, &total))
    return EOVERFLOW;
  char *block = static_cast<char *>(std::malloc(total));
  if (block == nullptr)
    return ENOMEM;
  char **list = reinterpret_cast<char **>(block);
  char *text = block + pointers;
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t size = std::strlen(f.pool + f.starts[i]) + 1;
    list[i] = static_cast<char *>(std::memcpy(text, f.pool + f.starts[i], size));
    text += size;
  }
  list[count] = nullptr;
  *names = list;
  return 0;
}

}  // namespace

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
    if ((rc = list_of(f, kept, names)) == 0)
      *count = kept;
  }
  std::free(f.pool);
  std::free(f.starts);
  return rc;
}
