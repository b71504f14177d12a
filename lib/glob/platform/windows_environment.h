// Windows' environment as wide characters and as UTF-8, and UTF-8 as wide
// characters. Private to the library; empty elsewhere.
#ifndef MARVESK_WINDOWS_ENVIRONMENT_H
#define MARVESK_WINDOWS_ENVIRONMENT_H

#ifdef _WIN32
#include <windows.h>

namespace marvesk::internal {

// `wide` as UTF-8, in a block from malloc: 0 or ENOMEM.
int to_utf8(const wchar_t *wide, char **utf8);

// `name` (UTF-8) as wide characters in *wide, a block from malloc, or NULL
// when it is not UTF-8 (no user has such a name) or empty: 0 or ENOMEM.
int to_wide(const char *name, wchar_t **wide);

// The environment variable `name` in *value (a block from malloc), or NULL
// when it is not set or is empty: 0 or ENOMEM.
int read_variable(const wchar_t *name, wchar_t **value);

// HOMEDRIVE followed by HOMEPATH in *dir (a block from malloc), or NULL
// unless both are set and not empty: 0 or ENOMEM.
int drive_and_path(wchar_t **dir);

}  // namespace marvesk::internal
#endif

#endif
