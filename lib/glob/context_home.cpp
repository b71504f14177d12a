// The effective user's home for "~" of a context, when none is configured.
#include "context.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "user_database.h"

int copy_effective_home(call_home *home)
{
  user_record record;
  record.heap = nullptr;
  const char *dir = nullptr;
  int rc = read_record(nullptr, &record, &dir);
  if (rc == 0 && dir != nullptr) {
    std::size_t size = std::strlen(dir) + 1;
    home->copy = static_cast<char *>(std::malloc(size));
    if (home->copy != nullptr)
      home->text = static_cast<char *>(std::memcpy(home->copy, dir, size));
    else
      rc = ENOMEM;
  }
  std::free(record.heap);
  return rc;
}
