/* Preloaded into a program under test: malloc and realloc of more than
 * MARVESK_TEST_ALLOCATION_LIMIT bytes answer null, as an exhausted heap
 * would. */
#include <errno.h>
#include <stddef.h>
#include <stdlib.h>

extern void *__libc_malloc(size_t);
extern void *__libc_realloc(void *, size_t);

/* Fails as malloc does: null, with errno set to ENOMEM. */
static int too_big(size_t bytes)
{
  const char *limit = getenv("MARVESK_TEST_ALLOCATION_LIMIT");
  if (limit == NULL || bytes <= strtoull(limit, NULL, 10))
    return 0;
  errno = ENOMEM;
  return 1;
}

void *malloc(size_t bytes)
{
  return too_big(bytes) ? NULL : __libc_malloc(bytes);
}

void *realloc(void *pointer, size_t bytes)
{
  return too_big(bytes) ? NULL : __libc_realloc(pointer, bytes);
}
