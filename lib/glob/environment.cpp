#include "environment.h"

#include <cstdlib>

#ifdef MARVESK_HAVE_ENVIRON
extern "C" char **environ;

// The entries' names are compared here byte by byte, without a call per
// entry: on a short line getenv costs as much as the rest of the expansion.
const char *home_variable()
{
  char **entries = environ;
  if (entries == nullptr)
    return nullptr;
  for (; *entries != nullptr; ++entries) {
    const char *entry = *entries;
    if (entry[0] == 'H' && entry[1] == 'O' && entry[2] == 'M' && entry[3] == 'E' &&
        entry[4] == '=')
      return entry + 5;
  }
  return nullptr;
}
#else
// Windows compares names without regard to case, and a macOS library
// cannot reach environ: getenv is the way there.
const char *home_variable() { return std::getenv("HOME"); }
#endif
