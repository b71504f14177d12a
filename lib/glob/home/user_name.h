// The user name of a word, resolved the same way by both APIs: copied out
// of the word with a NUL after it, looked up when the user database may
// know it, else given to the caller's code. Each API brings its own lookup
// and its own caller's code. Private to the library.
#ifndef MARVESK_USER_NAME_H
#define MARVESK_USER_NAME_H

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "walk/tilde_word.h"
#include "home/user_database.h"

namespace marvesk::internal {

// Names of up to 259 bytes are copied to the stack; a longer one gets a
// heap block of its own, so that it is looked up whole.
constexpr std::size_t user_name_on_stack = 260;

// Resolves the user name of `word` through `api`, which says
// - api.copies_name(database): whether the name is copied when the user
//   database is (or is not) to be asked;
// - api.allocate(size): a block for a long name, or NULL;
// - api.recall(name, len, home): whether the answer of the user database
//   about the `len` bytes at `name` is remembered, and then sets *home;
// - api.look_up(name, len, home): asks the user database about the name
//   (NUL-terminated, and of `len` bytes);
// - api.ask_caller(name, len, home): asks the caller's code about a name
//   the user database does not know, if the caller has any.
// Returns 0 with *home set to the user's home directory, or to NULL when
// nobody knows the name; else the first error (ENOMEM for the copy).
template <typename Api>
int resolve_user_name(const tilde_word &word, Api &api, const char **home)
{
  *home = nullptr;
  const char *name = user_name_of(word);
  std::size_t len = word.name_len;
  // A name cut short at a NUL byte would be another user's.
  bool database = api.may_use_database() && len <= user_name_limit &&
                  std::memchr(name, '\0', len) == nullptr;
  // A name remembered with its home needs no copy.
  bool recalled = database && api.recall(name, len, home);
  if (recalled && *home != nullptr)
    return 0;
  if (!api.copies_name(database))
    return 0;
  char stack[user_name_on_stack];
  char *copy = len < sizeof stack ? stack : api.allocate(len + 1);
  if (copy == nullptr)
    return ENOMEM;
  std::memcpy(copy, name, len);
  copy[len] = '\0';
  int rc = database && !recalled ? api.look_up(copy, len, home) : 0;
  if (rc == 0 && *home == nullptr)
    rc = api.ask_caller(copy, len, home);
  if (copy != stack)
    std::free(copy);
  return rc;
}

}  // namespace marvesk::internal

#endif
