// Watches the heap calls that a piece of code makes, through malloc, realloc
// and free defined in the test program (they take the place of the C
// library's for the whole process, the library under test included).
#ifndef MARVESK_TESTS_ALLOC_SPY_H
#define MARVESK_TESTS_ALLOC_SPY_H

#include <cstddef>
#include <functional>
#include <vector>

struct heap_call {
  enum kind_t { malloc_call, realloc_call, free_call } kind;
  void *block;        // the block released, or returned
  std::size_t bytes;  // the size asked for (0 for free)
  void *old;          // the block that realloc was given
};

// Starts recording. With fail_at >= 0 the allocation of that index (0 for
// the first malloc or realloc) answers null, as an exhausted heap would.
void alloc_spy_start(long fail_at = -1);

// Stops recording and returns the calls since alloc_spy_start.
std::vector<heap_call> alloc_spy_stop();

// A copy of `text` in a block that the spy neither counts nor fails, for a
// failure hook whose own allocation is not the one under test. Release it
// with free.
char *unwatched_strdup(const char *text);

// The allocations (malloc and realloc) among `calls`.
std::vector<heap_call> allocations(const std::vector<heap_call> &calls);

// How many blocks that `calls` allocated are still allocated after them.
std::size_t blocks_left(const std::vector<heap_call> &calls);

// The out-of-memory tests' loop: runs `call` once and counts its
// allocations, then runs `failing(k)` for each of them, k from 0. Returns
// the count.
long for_each_allocation(const std::function<void()> &call,
                         const std::function<void(long)> &failing);

#endif
