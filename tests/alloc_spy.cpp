/*
 * Replaces malloc, realloc and free for the whole test program and forwards to the C library's
 * __libc_ functions. Between alloc_spy_start and alloc_spy_stop the calls are also logged, and one
 * chosen allocation can be made to fail. The log is then copied out, to be filtered or replayed
 * for blocks still live.
 */
#include "alloc_spy.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

extern "C" void *__libc_malloc(std::size_t);
extern "C" void *__libc_realloc(void *, std::size_t);
extern "C" void __libc_free(void *);

namespace {

// A fixed log: recording must not allocate.
constexpr std::size_t log_capacity = 1 << 16;
heap_call log_entries[log_capacity];
std::size_t log_size;
long allocations_seen;
long failing_allocation = -1;
bool recording;

void note(heap_call::kind_t kind, void *block, std::size_t bytes, void *old = nullptr)
{
  // Dropping entries instead would make the counts and blocks_left wrong.
  if (log_size == log_capacity)
    std::abort();
  log_entries[log_size++] = {kind, block, bytes, old};
}

// True when this allocation is the one chosen to fail, which then fails as
// malloc does: with errno set to ENOMEM.
bool fails_now()
{
  // The count goes up whether or not the call fails: with failing_allocation 2 the third call
  // fails and the fourth goes through; -1 matches none.
  if (allocations_seen++ != failing_allocation)
    return false;
  errno = ENOMEM;
  return true;
}

}  // namespace

extern "C" void *malloc(std::size_t bytes)
{
  if (!recording)
    return __libc_malloc(bytes);
  void *block = fails_now() ? nullptr : __libc_malloc(bytes);
  note(heap_call::malloc_call, block, bytes);
  return block;
}

extern "C" void *realloc(void *pointer, std::size_t bytes)
{
  if (!recording)
    return __libc_realloc(pointer, bytes);
  void *block = fails_now() ? nullptr : __libc_realloc(pointer, bytes);
  note(heap_call::realloc_call, block, bytes, pointer);
  return block;
}

extern "C" void free(void *pointer)
{
  if (recording && pointer != nullptr)
    note(heap_call::free_call, pointer, 0);
  __libc_free(pointer);
}

void alloc_spy_start(long fail_at)
{
  log_size = 0;
  allocations_seen = 0;
  failing_allocation = fail_at;
  recording = true;
}

std::vector<heap_call> alloc_spy_stop()
{
  // Must come before the vector is built, whose own allocation would otherwise be logged.
  recording = false;
  return std::vector<heap_call>(log_entries, log_entries + log_size);
}

std::vector<heap_call> allocations(const std::vector<heap_call> &calls)
{
  std::vector<heap_call> out;
  for (const heap_call &call : calls)
    if (call.kind != heap_call::free_call)
      out.push_back(call);
  return out;
}

char *unwatched_strdup(const char *text)
{
  std::size_t size = std::strlen(text) + 1;
  char *copy = static_cast<char *>(__libc_malloc(size));
  if (copy == nullptr)
    std::abort();
  return static_cast<char *>(std::memcpy(copy, text, size));
}

std::size_t blocks_left(const std::vector<heap_call> &calls)
{
  std::vector<void *> live;
  auto drop = [&live](void *block) {
    live.erase(std::remove(live.begin(), live.end(), block), live.end());
  };
  for (const heap_call &call : calls) {
    if (call.kind == heap_call::free_call) {
      drop(call.block);
    } else if (call.block != nullptr) {
      // realloc may return the block it was given, so the old address goes first; the other order
      // would erase the new entry too. A failed realloc skips this branch, and its old block stays
      // live.
      drop(call.old);
      live.push_back(call.block);
    }
  }
  return live.size();
}

long for_each_allocation(const std::function<void()> &call,
                         const std::function<void(long)> &failing)
{
  // This run forces no failure, so it gives the full count; failing(k) has to call
  // alloc_spy_start(k) itself.
  alloc_spy_start();
  call();
  long total = static_cast<long>(allocations(alloc_spy_stop()).size());
  for (long k = 0; k < total; ++k)
    failing(k);
  return total;
}
