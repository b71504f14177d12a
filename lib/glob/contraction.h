// What contracting one path and every path of a text share: the
// directories that "~" stands for in one call, and the contraction of a
// path among them and the named directories. Private to the library.
#ifndef MARVESK_CONTRACTION_H
#define MARVESK_CONTRACTION_H

#include <cstddef>

#include "context.h"
#include "tilde_output.h"

// What "~" stands for in the contractions of one call: the home, and under
// TILDE_RESOLVE_HOME the home with its symbolic links resolved; the
// context's aliases join them.
struct contraction_homes {
  call_home home;
  char *resolved;             // NULL: none
  std::size_t resolved_trimmed;
};

// Finds them: 0 or an errno value; forget_contraction_homes releases them
// in either case.
int find_contraction_homes(const tilde_context *context, contraction_homes *homes);
void forget_contraction_homes(contraction_homes *homes);

// The contraction of the `len` bytes at `path`: "~" or "~NAME" and the
// rest, or the path whole. Never longer than the path.
word_pieces contract_path(const tilde_context *context, const contraction_homes &homes,
                          const char *path, std::size_t len);

#endif
