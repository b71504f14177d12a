// Copying short strings inline: on a short line a call of memcpy costs more
// than the copy. Private to the library.
#ifndef MARVESK_COPY_BYTES_H
#define MARVESK_COPY_BYTES_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/tilde_base.h"

namespace marvesk::internal {

// Copies `len` bytes between blocks that do not overlap. From 4 to 16
// bytes move as two loads and two stores, which may overlap each other; 1
// to 3 as three single bytes, which may be the same one; none (the walk
// puts empty text around words) costs two tests and no call.
MARVESK_INLINE void copy_bytes(char *to, const char *from, std::size_t len)
{
  if (len - 1 < 16) {  // 1 to 16: 0 wraps around
    if (len >= 8) {
      std::uint64_t a, b;
      std::memcpy(&a, from, 8);
      std::memcpy(&b, from + len - 8, 8);
      std::memcpy(to, &a, 8);
      std::memcpy(to + len - 8, &b, 8);
    } else if (len >= 4) {
      std::uint32_t a, b;
      std::memcpy(&a, from, 4);
      std::memcpy(&b, from + len - 4, 4);
      std::memcpy(to, &a, 4);
      std::memcpy(to + len - 4, &b, 4);
    } else {
      to[0] = from[0];
      to[len / 2] = from[len / 2];
      to[len - 1] = from[len - 1];
    }
  } else if (len != 0) {
    std::memcpy(to, from, len);
  }
}

}  // namespace marvesk::internal

#endif
