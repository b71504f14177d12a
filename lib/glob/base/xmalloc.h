// Checked allocation, shared by the library and the driver and exported by
// neither: none of these returns on failure, so no caller tests for null.
#ifndef MARVESK_XMALLOC_H
#define MARVESK_XMALLOC_H

#include <cstddef>
#include <cstdlib>

namespace marvesk::internal {

// Writes the out-of-memory message to standard error and aborts.
[[noreturn]] void memory_error_and_abort();

// A block of `bytes` bytes from malloc. Inline, as are the others: a short
// line's expansion is a few calls long.
inline char *xmalloc(std::size_t bytes)
{
  void *block = std::malloc(bytes);
  if (block == nullptr)
    memory_error_and_abort();
  return static_cast<char *>(block);
}

// realloc of `pointer` to `bytes` bytes, or a new block when it is null.
inline char *xrealloc(char *pointer, std::size_t bytes)
{
  void *block = pointer == nullptr ? std::malloc(bytes) : std::realloc(pointer, bytes);
  if (block == nullptr)
    memory_error_and_abort();
  return static_cast<char *>(block);
}

// a + b, or the out-of-memory end when the sum does not fit in a size_t: a
// size that cannot be counted cannot be allocated either.
inline std::size_t xadd(std::size_t a, std::size_t b)
{
  if (b > static_cast<std::size_t>(-1) - a)
    memory_error_and_abort();
  return a + b;
}

}  // namespace marvesk::internal

#endif
