// Contracting the paths of a text where the home is all that contracts:
// a search for the home's bytes finds them, in place of a walk over every
// path. Private to the library.
#ifndef MARVESK_HOME_PATHS_H
#define MARVESK_HOME_PATHS_H

#include <cstddef>

#include "walk/search_index.h"

namespace marvesk::internal {

// A call's home and the text's rules, as the walk over every path reads
// them: a path begins with "/" at the text's start or after a lead byte,
// unless a path begun before runs on through it, and ends before the next
// end byte.
struct home_paths {
  const char *home;      // from a root, without its trailing slashes
  std::size_t home_len;  // 2 or more
  const byte_set *leads;  // the bytes before the "~" of the prefix entries; no "/"
  const byte_set *ends;   // the suffix entries, each a byte; none of "/", "~" or the home's
  const byte_set *after;  // the bytes that may follow a home's path: `ends` and "/"
};

// Writes the `len` bytes at `text` at `out`, with "~" for the home at the
// start of every path that is the home or begins with it and a "/", and
// returns the end of what it wrote: never more than `len` bytes.
char *contract_home_paths(const home_paths &rules, const char *text, std::size_t len, char *out);

}  // namespace marvesk::internal

#endif
