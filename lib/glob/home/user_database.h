// The system's user database as both APIs read it. Windows has no POSIX
// user database: there the first API's lookups find nobody, and a
// context's come from the profile directories; WebAssembly under WASI has
// none at all. Private to the library.
#ifndef MARVESK_USER_DATABASE_H
#define MARVESK_USER_DATABASE_H

#include <cstddef>

#include "base/tilde_base.h"

#if MARVESK_POSIX_USERS
#include <pwd.h>
#include <sys/types.h>
#endif

namespace marvesk::internal {

// Longer user names are never looked up: the user database does not know
// them. Some of its modules keep a name on the stack and abort the process
// for one of megabytes.
constexpr std::size_t user_name_limit = 4096;

#if !MARVESK_POSIX_USERS
inline const char *user_home_from_database(const char *) { return nullptr; }
inline void close_database() {}
#else
// The home directory of `user_name` from getpwnam's shared record, or NULL.
inline const char *user_home_from_database(const char *user_name)
{
  const struct passwd *entry = getpwnam(user_name);
  return entry != nullptr ? entry->pw_dir : nullptr;
}
inline void close_database() { endpwent(); }
#endif

// A record of the reentrant lookups, in a buffer that stays on the stack
// while it is small.
struct user_record {
  char stack[4096];
  char *heap;  // a larger buffer, released by its owner
#if MARVESK_POSIX_USERS
  struct passwd entry;
#endif
};

// Reads the record of `name` with getpwnam_r. 0 with *dir set to its home
// directory (valid while `record` lives), or to NULL when the database has
// no such user; else an errno value: ENOMEM, ERANGE past 1 MiB, or the
// lookup's.
//
// On Windows, as UTF-8 in record->heap: for the user's own name (USERNAME,
// compared without case) the profile directory (USERPROFILE, else
// HOMEDRIVE followed by HOMEPATH, read with the wide-character calls); for
// another the directory of that name beside the profile directory, when it
// is there. 0 or ENOMEM. Under WASI there is none: *dir is NULL.
int read_record(const char *name, user_record *record, const char **dir);

#if MARVESK_POSIX_USERS
// The same for the record of user id `id`, with getpwuid_r.
int read_record_of_id(uid_t id, user_record *record, const char **dir);
#endif

// Calls visit(data, name) for each user name of the database, through its
// enumeration (setpwent, getpwent, endpwent), which is the process's own:
// the library's own uses of it take turns, other code that enumerates at
// the same time is not covered. Stops at the first nonzero result of visit
// and returns it; else 0, or the errno value of a failed getpwent. Windows
// and WASI have no names.
int each_user_name(int (*visit)(void *data, const char *name), void *data);

}  // namespace marvesk::internal

#endif
