// getenv defined in the test program in place of the C library's, as
// sandboxes and language runtimes define theirs: it reads environ as the C
// library does, counts the lookups of HOME, and can answer HOME with a value
// that environ does not hold, so that a test sees whether the library asks
// getenv.
#ifndef MARVESK_TESTS_FAKE_ENVIRONMENT_H
#define MARVESK_TESTS_FAKE_ENVIRONMENT_H

#include <cstddef>
#include <optional>
#include <string>

// From now on getenv("HOME") answers `value` (nullopt: environ's HOME), and
// the count of its lookups starts again at 0. Not thread-safe.
void fake_getenv_home(std::optional<std::string> value);

// How many times getenv("HOME") was called since fake_getenv_home.
std::size_t getenv_home_lookups();

#endif
