// The names that complete a "~" word: a context's named directories and
// the user database's names that begin with a prefix. Private to the
// library.
#ifndef MARVESK_COMPLETION_H
#define MARVESK_COMPLETION_H

#include <cstddef>

#include "named_dirs.h"

// The names of `named`, and with `database` the user database's, that
// begin with the `len` bytes at `prefix`: sorted bytewise, each once, at
// most `max` (0: all). *names is one block from malloc(): *count pointers,
// a NULL, then the strings. 0, ENOMEM, EOVERFLOW or the database's error;
// nothing is set on failure.
int complete_names(const named_dirs &named, bool database, const char *prefix, std::size_t len,
                   std::size_t max, char ***names, std::size_t *count);

#endif
