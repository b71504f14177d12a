/*
 * Answers HOME from a string that a test sets, and other names, or HOME while none is set, by
 * walking environ.
 */
#include "fake_environment.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

extern "C" char **environ;

namespace {

std::optional<std::string> answer;
std::atomic<std::size_t> home_lookups{0};

}  // namespace

void fake_getenv_home(std::optional<std::string> value)
{
  answer = std::move(value);
  home_lookups = 0;
}

std::size_t getenv_home_lookups()
{
  return home_lookups;
}

extern "C" char *getenv(const char *name)
{
  if (std::strcmp(name, "HOME") == 0) {
    ++home_lookups;
    // The pointer leads into `answer`, so it holds only until the next fake_getenv_home.
    if (answer)
      return const_cast<char *>(answer->c_str());
  }
  std::size_t len = std::strlen(name);
  for (char **entry = environ; entry != nullptr && *entry != nullptr; ++entry)
    if (std::strncmp(*entry, name, len) == 0 && (*entry)[len] == '=')
      return *entry + len + 1;
  return nullptr;
}
