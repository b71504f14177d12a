#include "xmalloc.h"

#include <cstdio>
#include <cstdlib>

char *xmalloc(std::size_t bytes)
{
  void *block = std::malloc(bytes);
  if (block == nullptr)
    memory_error_and_abort();
  return static_cast<char *>(block);
}

char *xrealloc(char *pointer, std::size_t bytes)
{
  void *block = pointer == nullptr ? std::malloc(bytes) : std::realloc(pointer, bytes);
  if (block == nullptr)
    memory_error_and_abort();
  return static_cast<char *>(block);
}

void memory_error_and_abort()
{
  // The flush matters when an embedding program has buffered stderr: the
  // message must be out before abort ends the process.
  std::fputs("marvesk: Out of virtual memory!\n", stderr);
  std::fflush(stderr);
  std::abort();
}
