// Checked allocation, shared by the library and the driver and exported by
// neither: none of these returns on failure, so no caller tests for null.
#ifndef MARVESK_XMALLOC_H
#define MARVESK_XMALLOC_H

#include <cstddef>

// A block of `bytes` bytes from malloc.
char *xmalloc(std::size_t bytes);

// realloc of `pointer` to `bytes` bytes, or a new block when it is null.
char *xrealloc(char *pointer, std::size_t bytes);

// Writes the out-of-memory message to standard error and aborts.
[[noreturn]] void memory_error_and_abort();

// a + b, or the out-of-memory end when the sum does not fit in a size_t: a
// size that cannot be counted cannot be allocated either. Inline, as every
// append computes sizes with it.
inline std::size_t xadd(std::size_t a, std::size_t b)
{
  if (b > static_cast<std::size_t>(-1) - a)
    memory_error_and_abort();
  return a + b;
}

#endif
