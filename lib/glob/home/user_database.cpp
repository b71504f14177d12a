#include "home/user_database.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/tilde_base.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/windows_environment.h"
#endif

#if MARVESK_POSIX_USERS
#include <sched.h>
#include <unistd.h>

#include <atomic>
#endif

namespace marvesk::internal {

// The largest buffer a record may ask for.
constexpr std::size_t record_limit = std::size_t{1} << 20;

#ifdef _WIN32
namespace {

// The profile directory: USERPROFILE, else HOMEDRIVE followed by HOMEPATH;
// *dir is NULL when there is none. 0 or ENOMEM.
int profile_directory(wchar_t **dir)
{
  if (int rc = read_variable(L"USERPROFILE", dir); rc != 0 || *dir != nullptr)
    return rc;
  return drive_and_path(dir);
}

// Whether `name` can be the name of a directory beside the profile
// directory, and no other path: not "." or "..", no separator, no drive or
// stream (":"), and not ending in "." or " ", which Windows drops.
bool one_component(const wchar_t *name)
{
  std::size_t len = wcslen(name);
  if (len == 0 || name[len - 1] == L'.' || name[len - 1] == L' ')
    return false;
  for (std::size_t i = 0; i < len; ++i)
    if (context_separator(name[i], true) || name[i] == L':')
      return false;
  return true;
}

// Whether `name` is the user's own, USERNAME compared without case, in
// *own: 0 or ENOMEM.
int own_name(const wchar_t *name, bool *own)
{
  wchar_t *user;
  int rc = read_variable(L"USERNAME", &user);
  *own = rc == 0 && user != nullptr && CompareStringOrdinal(name, -1, user, -1, TRUE) == CSTR_EQUAL;
  std::free(user);
  return rc;
}

// The directory `name` beside the profile directory `profile`, when it is
// a directory there: *dir a block from malloc, or NULL. 0 or ENOMEM.
int sibling_directory(const wchar_t *profile, const wchar_t *name, wchar_t **dir)
{
  *dir = nullptr;
  if (!one_component(name))
    return 0;
  // The profile's parent: up to its last separator, past its own trailing
  // ones.
  std::size_t end = wcslen(profile);
  while (end > 0 && context_separator(profile[end - 1], true))
    --end;
  while (end > 0 && !context_separator(profile[end - 1], true))
    --end;
  if (end == 0)
    return 0;
  std::size_t name_len = wcslen(name);
  wchar_t *path = static_cast<wchar_t *>(std::malloc((end + name_len + 1) * sizeof(wchar_t)));
  if (path == nullptr)
    return ENOMEM;
  std::memcpy(path, profile, end * sizeof(wchar_t));
  std::memcpy(path + end, name, (name_len + 1) * sizeof(wchar_t));
  DWORD attributes = GetFileAttributesW(path);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
    *dir = path;
  else
    std::free(path);
  return 0;
}

// The home of user `name` (UTF-8): the profile directory when the name is
// the user's own, else the directory of that name beside it; *home is NULL
// for none. 0 or ENOMEM.
int user_directory(const char *name, wchar_t **home)
{
  *home = nullptr;
  wchar_t *wide, *profile = nullptr;
  int rc = to_wide(name, &wide);
  if (rc != 0 || wide == nullptr)
    return rc;
  bool own = false;
  rc = own_name(wide, &own);
  if (rc == 0)
    rc = profile_directory(&profile);
  if (rc == 0 && profile != nullptr) {
    if (own) {
      *home = profile;
      profile = nullptr;
    } else {
      rc = sibling_directory(profile, wide, home);
    }
  }
  std::free(wide);
  std::free(profile);
  return rc;
}

}  // namespace

int read_record(const char *name, user_record *record, const char **dir)
{
  *dir = nullptr;
  wchar_t *found;
  int rc = user_directory(name, &found);
  if (rc == 0 && found != nullptr) {
    std::free(record->heap);
    rc = to_utf8(found, &record->heap);
    if (rc == 0)
      *dir = record->heap;
  }
  std::free(found);
  return rc;
}

int each_user_name(int (*)(void *, const char *), void *)
{
  return 0;
}

#elif defined(__wasi__)
// No user database: names come from the context's tables and its host's
// user function.
int read_record(const char *, user_record *, const char **dir)
{
  *dir = nullptr;
  return 0;
}

int each_user_name(int (*)(void *, const char *), void *)
{
  return 0;
}

#else
namespace {

// A buffer of *size bytes for a record: the record's own room where the
// size fits it (*size then its room's), else a block in record->heap; NULL
// when that cannot be had.
char *record_buffer(user_record *record, std::size_t *size)
{
  if (*size <= sizeof record->stack) {
    *size = sizeof record->stack;
    return record->stack;
  }
  std::free(record->heap);
  record->heap = static_cast<char *>(std::malloc(*size));
  return record->heap;
}

// Reads a record with `lookup(entry, buffer, size, &found)`, getpwnam_r's
// or getpwuid_r's, as read_record says.
template <typename Lookup>
int read_with(user_record *record, const char **dir, Lookup lookup)
{
  long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::size_t size = suggested > 0 ? static_cast<std::size_t>(suggested) : 1024;
  if (size > record_limit)
    size = record_limit;
  for (;;) {
    char *buffer = record_buffer(record, &size);
    if (buffer == nullptr)
      return ENOMEM;
    struct passwd *found = nullptr;
    int rc = lookup(&record->entry, buffer, size, &found);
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
    size = grown_capacity(size, size + 1, record_limit);
  }
}

}  // namespace

int read_record(const char *name, user_record *record, const char **dir)
{
  return read_with(record, dir, [name](struct passwd *entry, char *buffer, std::size_t size,
                                       struct passwd **found) {
    return getpwnam_r(name, entry, buffer, size, found);
  });
}

int read_record_of_id(uid_t id, user_record *record, const char **dir)
{
  return read_with(record, dir, [id](struct passwd *entry, char *buffer, std::size_t size,
                                     struct passwd **found) {
    return getpwuid_r(id, entry, buffer, size, found);
  });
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

#endif

}  // namespace marvesk::internal
