#include "base/xmalloc.h"

#include <cstdio>
#include <cstdlib>

namespace marvesk::internal {

void memory_error_and_abort()
{
  // The flush matters when an embedding program has buffered stderr: the
  // message must be out before abort ends the process.
  std::fputs("marvesk: Out of virtual memory!\n", stderr);
  std::fflush(stderr);
  std::abort();
}

}  // namespace marvesk::internal
