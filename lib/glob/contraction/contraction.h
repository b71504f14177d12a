// What contracting one path and every path of a text share: the
// directories that "~" stands for in one call, and the contraction of a
// path among them and the named directories. Private to the library.
#ifndef MARVESK_CONTRACTION_H
#define MARVESK_CONTRACTION_H

#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <cstring>

#include "context/context.h"
#include "context/home_sources.h"
#include "home/home_aliases.h"
#include "home/named_dirs.h"
#include "base/tilde_base.h"
#include "base/tilde_output.h"

namespace marvesk::internal {

// What "~" stands for in the contractions of one call: the home, and under
// TILDE_RESOLVE_HOME the home with its symbolic links resolved; the
// context's aliases join them.
struct contraction_homes {
  call_home home;
  bool home_matches;          // found, and a path from a root: it may match
  char *resolved;             // NULL: none
  std::size_t resolved_trimmed;
};

// The home with every symbolic link resolved, in *resolved (from malloc),
// or NULL where it cannot be: 0 or ENOMEM.
MARVESK_OUT_OF_LINE int resolve_home(const char *home, char **resolved);

// Finds them: 0 or an errno value; forget_contraction_homes releases them
// in either case.
inline int find_contraction_homes(const tilde_context *context, contraction_homes *homes)
{
  homes->home = unknown_home;
  homes->home_matches = false;
  homes->resolved = nullptr;
  homes->resolved_trimmed = 0;
  if (int rc = find_home(context, configured_home(context), &homes->home))
    return rc;
  const call_home &home = homes->home;
  homes->home_matches =
      home_found(home.state) && from_a_root(home.text, home.trimmed, context->windows);
  if (!(context->flags & TILDE_RESOLVE_HOME) || !homes->home_matches)
    return 0;
  if (int rc = resolve_home(home.text, &homes->resolved))
    return rc;
  // A root alone (trimmed to nothing) matches nothing.
  if (homes->resolved != nullptr)
    homes->resolved_trimmed =
        without_trailing_slashes(homes->resolved, std::strlen(homes->resolved), context->windows);
  return 0;
}

inline void forget_contraction_homes(contraction_homes *homes)
{
  release_home(&homes->home);
  if (homes->resolved != nullptr)  // most calls resolve nothing: no call of free
    std::free(homes->resolved);
  homes->resolved = nullptr;
}

namespace contraction {

// Whether the `n` bytes at `a` and `b` (one to two Words long) are the
// same: the first and the last Word of each, which may overlap.
template <typename Word>
inline bool same_as_two_words(const char *a, const char *b, std::size_t n)
{
  Word x[2], y[2];
  std::memcpy(&x[0], a, sizeof(Word));
  std::memcpy(&y[0], b, sizeof(Word));
  std::memcpy(&x[1], a + n - sizeof(Word), sizeof(Word));
  std::memcpy(&y[1], b + n - sizeof(Word), sizeof(Word));
  return ((x[0] ^ y[0]) | (x[1] ^ y[1])) == 0;
}

// Whether the `n` bytes at `a` and `b` are the same, by Windows' rules
// where `windows`: homes of 4 to 16 bytes are compared as two words of 4
// or 8 bytes, in place of a call.
inline bool same_path_bytes(const char *a, const char *b, std::size_t n, bool windows)
{
  if (generic_walk || windows || n < 4 || n > 16)
    return compare_path_bytes(a, b, n, windows) == 0;
  return n < 8 ? same_as_two_words<std::uint32_t>(a, b, n)
               : same_as_two_words<std::uint64_t>(a, b, n);
}

// Whether the `n` bytes at `dir` begin the path on a whole component, which
// ends before "/" and, where `backslash_ends`, "\\".
inline bool begins_path(const char *dir, std::size_t n, const char *path, std::size_t len,
                        bool windows, bool backslash_ends)
{
  return n <= len && same_path_bytes(path, dir, n, windows) &&
         (n == len || context_separator(path[n], backslash_ends));
}

}  // namespace contraction

// The contraction of the `len` bytes at `path`: "~" or "~NAME" and the
// rest, or the path whole. Never longer than the path. Inline: a text's
// walk calls it at every path.
MARVESK_INLINE word_pieces contract_path(const tilde_context *context,
                                         const contraction_homes &homes, const char *path,
                                         std::size_t len)
{
  // The longest of the home and its other spellings that the path begins
  // with, the home first on a tie: each gives "~".
  std::size_t matched = 0;
  const call_home &home = homes.home;
  bool windows = context->windows;
  // Under shell quotes a backslash quotes: "~\\x" would not expand back.
  bool ends = windows && !(context->flags & TILDE_SHELL_QUOTES);
  if (home_found(home.state)) {
    if (homes.home_matches &&
        contraction::begins_path(home.text, home.trimmed, path, len, windows, ends))
      matched = home.trimmed;
    const home_aliases &aliases = context->aliases;
    for (std::size_t i = 0; i < aliases.count; ++i) {
      const home_alias &a = aliases.entries[i];
      if (a.trimmed > matched &&
          contraction::begins_path(a.dir, a.trimmed, path, len, windows, ends))
        matched = a.trimmed;
    }
    if (homes.resolved_trimmed > matched &&
        contraction::begins_path(homes.resolved, homes.resolved_trimmed, path, len, windows,
                                 ends))
      matched = homes.resolved_trimmed;
  }
  word_pieces p = {path, len, "", 0};
  if (matched != 0)
    p = {"~", 1, path + matched, len - matched};
  // A named directory where it makes a result no longer.
  std::size_t named_matched;
  if (context->named.contractible == 0)
    return p;
  if (const named_dir *d = best_named_dir(context->named, path, len, windows, ends, &named_matched))
    if (1 + d->name_len + (len - named_matched) <= p.head_len + p.rest_len)
      p = {d->name - 1, 1 + d->name_len, path + named_matched, len - named_matched};
  return p;
}

// What both contractions do around `contract(homes, text)`, which makes
// the result: refuse the arguments that expansion refuses, keep errno, and
// find the homes of the call and release them.
template <typename Contract>
int contract_with_homes(const tilde_context *context, const char *text, std::size_t len,
                        char **result, Contract contract)
{
  if (int rc = check_arguments(context, text, len, result))
    return rc;
  errno_keeper keep;
  contraction_homes homes;
  int rc = find_contraction_homes(context, &homes);
  if (rc == 0)
    rc = contract(homes, text != nullptr ? text : "");
  forget_contraction_homes(&homes);
  return rc;
}

}  // namespace marvesk::internal

#endif
