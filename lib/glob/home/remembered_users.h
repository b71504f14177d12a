// What a context keeps of its user-database lookups under
// TILDE_REMEMBER_USERS: each name's home, or that the database does not
// know it. Threads that share the context read and add to it at once
// without a lock: an entry, once added, never changes and stays until the
// whole is released. Private to the library.
#ifndef MARVESK_REMEMBERED_USERS_H
#define MARVESK_REMEMBERED_USERS_H

#include <cstddef>

namespace marvesk::internal {

struct remembered_users;

// At most this many bytes of entries (names, homes and their bookkeeping)
// are kept; past it, names are looked up each time.
constexpr std::size_t remembered_limit = std::size_t{1} << 20;

// A new, empty store, or NULL when memory runs out.
remembered_users *new_remembered_users();

// Releases the store and all it keeps; NULL is fine. No thread may be using
// it.
void free_remembered_users(remembered_users *users);

// Whether the `len` bytes at `name` are kept: then *home is the home, or
// NULL for a name that the database does not know.
bool recall_user(const remembered_users *users, const char *name, std::size_t len,
                 const char **home);

// Keeps `home` (NULL: not known) for the name, unless the store is full,
// memory runs out or another thread has kept the name first: remembering
// is never a reason to fail.
void remember_user(remembered_users *users, const char *name, std::size_t len, const char *home);

}  // namespace marvesk::internal

#endif
