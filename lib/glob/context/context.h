// What every file of expansion contexts shares: the context itself, the
// home for "~" as one call finds it, the slash rule, and the checks and
// results that all their functions make alike. Private to the library.
#ifndef MARVESK_CONTEXT_H
#define MARVESK_CONTEXT_H

#include <marvesk/tilde.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/copy_bytes.h"
#include "home/home_aliases.h"
#include "home/named_dirs.h"
#include "home/remembered_users.h"
#include "home/user_table.h"
#include "walk/search_index.h"
#include "base/tilde_base.h"
#include "base/tilde_output.h"
#include "walk/tilde_word.h"

namespace marvesk::internal {

// As many sources of the home as there are, each at most once in an order:
// the TILDE_HOME_ values run from 1 to the last (context/home_sources.cpp
// holds their table).
constexpr std::size_t max_home_sources = TILDE_HOME_DRIVE_AND_PATH;

}  // namespace marvesk::internal

// The handle of tilde.h.
struct tilde_context {
  // A table set by the caller is copied into one block (its pointers, then
  // its strings); NULL for the defaults or for no table.
  char *prefix_copy;
  char *suffix_copy;
  marvesk::internal::prefix_index prefixes;
  marvesk::internal::suffix_index suffixes;
  char *home;  // NULL: none of its own
  marvesk::internal::named_dirs named;
  marvesk::internal::user_table table_users;  // asked after `named`
  marvesk::internal::home_aliases aliases;    // for contraction
  tilde_user_func *user_func;
  void *user_data;
  unsigned flags;
  bool windows;  // Windows' rules, else POSIX's
  marvesk::internal::remembered_users *users;  // under TILDE_REMEMBER_USERS
  // The order in which sources give the home after `home`: TILDE_HOME_
  // values, the platform's order unless the caller set one.
  unsigned char home_sources[marvesk::internal::max_home_sources];
  unsigned char home_source_count;
  bool rules_home_sources;  // the order is the rules' own: it follows them
  // No home of its own, POSIX rules, and HOME (read with getenv, which
  // needs no copy) first in the order: configured_home reads it.
  bool reads_home_variable;
  // Where the prefix table has masks (search_index.h says why apart).
  marvesk::internal::prefix_masks prefix_masks;
};

namespace marvesk::internal {

// WebAssembly under WASI has no file system to resolve a home in.
#ifdef __wasi__
constexpr unsigned resolving_flag = 0;
#else
constexpr unsigned resolving_flag = TILDE_RESOLVE_HOME;
#endif
constexpr unsigned known_flags = TILDE_STRICT | TILDE_NO_USER_DATABASE | TILDE_REMEMBER_USERS |
                                 TILDE_SHELL_QUOTES | resolving_flag;

// Whether the context asks the system's user database: not under
// TILDE_NO_USER_DATABASE, and only by the platform's own rules, as this
// machine's database knows nothing of another's users.
inline bool asks_user_database(const tilde_context *context)
{
  return !(context->flags & TILDE_NO_USER_DATABASE) && context->windows == platform_windows;
}

// Puts errno back as it was when it goes out of scope: the functions of a
// context report errors by their result and leave errno alone.
struct errno_keeper {
  int *where = &errno;  // found once: errno is a call away
  int saved = *where;
  ~errno_keeper() { *where = saved; }
};

// Whether a directory of `len` bytes, `trimmed` without its trailing
// separators, is a drive's root by Windows' rules ("C:\\"), whose
// separator the slash rule keeps.
inline bool drive_root(const char *dir, std::size_t len, std::size_t trimmed)
{
  return trimmed == 2 && len > 2 && dir[1] == ':';
}

// The slash rule, for a directory `dir` that takes the place of a
// tilde-prefix: it goes without its trailing slashes, as the text that
// follows brings its own; a directory of slashes alone, the root, is "/"
// where no "/" follows (the library's own: a root of "\\" alone, by
// Windows' rules, has none), and under Windows' rules a drive's root
// ("C:\\") keeps its separator there. `len` is the directory's length,
// `trimmed` that without its trailing slashes. The head's text and length.
struct dir_head {
  const char *text;
  std::size_t len;
};

inline dir_head head_of(const char *dir, std::size_t len, std::size_t trimmed,
                        const tilde_word &word, bool windows)
{
  if (MARVESK_RARELY(trimmed == 0) && len != 0 && !slash_follows(word, windows))
    return {"/", 1};
  if (windows && drive_root(dir, len, trimmed) && !slash_follows(word, true))
    return {dir, 3};
  return {dir, trimmed};
}

// The arguments that both expanding functions refuse: EINVAL or
// EOVERFLOW, else 0.
inline int check_arguments(const tilde_context *context, const char *text, std::size_t len,
                           char **result)
{
  if (context == nullptr || result == nullptr || (text == nullptr && len != 0))
    return EINVAL;
  return len == SIZE_MAX ? EOVERFLOW : 0;
}

// A result of the pieces, in a block of its size: text with no word in
// it, which most text that embedding programs expand is, a plain word, a
// home word whose home is configured, and a contracted path.
inline int result_of_pieces(const word_pieces &p, char **result, std::size_t *result_len)
{
  std::size_t len;
  if (!add_sizes(p.head_len, p.rest_len, &len) || len == SIZE_MAX)
    return EOVERFLOW;
  errno_keeper keep;
  char *block = static_cast<char *>(std::malloc(len + 1));
  if (block == nullptr)
    return ENOMEM;
  copy_bytes(block, p.head, p.head_len);
  copy_bytes(block + p.head_len, p.rest, p.rest_len);
  block[len] = '\0';
  *result = block;
  if (result_len != nullptr)
    *result_len = len;
  return 0;
}

}  // namespace marvesk::internal

#endif
