// Checked allocation, shared by the library and the driver and exported by
// neither: none of these returns on failure, so no caller tests for null.
#ifndef MARVESK_XMALLOC_H
#define MARVESK_XMALLOC_H

#include <cstddef>

// A block of `bytes` bytes from malloc.
char *xmalloc(std::size_t bytes);

// realloc of `pointer` to `bytes` bytes, or a new block when it is null.
char *xrealloc(char *pointer, std::size_t bytes);

// a + b, or the out-of-memory end when the sum does not fit in a size_t.
std::size_t xadd(std::size_t a, std::size_t b);

// Writes the out-of-memory message to standard error and aborts.
[[noreturn]] void memory_error_and_abort();

#endif
