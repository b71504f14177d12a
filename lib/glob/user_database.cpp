#include "user_database.h"

#include <cerrno>
#include <cstdlib>

#ifndef _WIN32
#include <sched.h>
#include <unistd.h>

#include <atomic>
#endif

// The largest buffer a record may ask for.
constexpr std::size_t record_limit = std::size_t{1} << 20;

#ifdef _WIN32
int read_record(const char *, user_record *, const char **dir)
{
  *dir = nullptr;
  return 0;
}

int each_user_name(int (*)(void *, const char *), void *)
{
  return 0;
}

const char *platform_home()
{
  const char *home = std::getenv("USERPROFILE");
  return home != nullptr && home[0] != '\0' ? home : nullptr;
}
#else
int read_record(const char *name, user_record *record, const char **dir)
{
  long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::size_t size = suggested > 0 ? static_cast<std::size_t>(suggested) : 1024;
  if (size > record_limit)
    size = record_limit;
  for (;;) {
    char *buffer = record->stack;
    if (size > sizeof record->stack) {
      std::free(record->heap);
      record->heap = static_cast<char *>(std::malloc(size));
      if (record->heap == nullptr)
        return ENOMEM;
      buffer = record->heap;
    } else {
      size = sizeof record->stack;
    }
    struct passwd *found = nullptr;
    int rc = name != nullptr ? getpwnam_r(name, &record->entry, buffer, size, &found)
                             : getpwuid_r(geteuid(), &record->entry, buffer, size, &found);
    // Some databases (nss_wrapper, several other systems) say "no such user"
    // with ENOENT or ESRCH rather than with 0.
    if (rc == 0 || (found == nullptr && (rc == ENOENT || rc == ESRCH))) {
      *dir = found != nullptr ? found->pw_dir : nullptr;
      return 0;
    }
    if (rc == EINTR)
      continue;
    if (rc != ERANGE || size >= record_limit)
      return rc;
    size = size > record_limit / 2 ? record_limit : size * 2;
  }
}

// One enumeration at a time: the database keeps a single place in it.
std::atomic_flag enumerating = ATOMIC_FLAG_INIT;

int each_user_name(int (*visit)(void *, const char *), void *data)
{
  while (enumerating.test_and_set(std::memory_order_acquire))
    sched_yield();
  int saved = errno;
  setpwent();
  int rc = 0;
  for (;;) {
    errno = 0;
    const struct passwd *entry = getpwent();
    if (entry == nullptr) {
      // The end, which some databases say with ENOENT or ESRCH.
      if (errno != 0 && errno != ENOENT && errno != ESRCH)
        rc = errno;
      break;
    }
    if (entry->pw_name != nullptr && (rc = visit(data, entry->pw_name)) != 0)
      break;
  }
  endpwent();
  errno = saved;
  enumerating.clear(std::memory_order_release);
  return rc;
}

const char *platform_home()
{
  return nullptr;
}
#endif
