/*
 * Reads one item per call, through getdelim or else a getc loop that doubles the caller's buffer
 * as it fills.
 */
#include "read_item.h"

#include <cerrno>
#include <cstdlib>

long read_item(char **item, std::size_t *capacity, int delimiter, std::FILE *in)
{
#ifdef MARVESK_HAVE_GETDELIM
  return getdelim(item, capacity, delimiter, in);
#else
  std::size_t used = 0;
  for (int c; (c = std::getc(in)) != EOF;) {
    // Room for this byte and the final NUL: at capacity 64, the 64th byte (used is 63) makes it
    // grow to 128.
    if (used + 2 > *capacity) {
      std::size_t grown = *capacity < 64 ? 64 : *capacity * 2;
      char *block = static_cast<char *>(std::realloc(*item, grown));
      if (block == nullptr) {
        errno = ENOMEM;
        return -1;
      }
      *item = block;
      *capacity = grown;
    }
    (*item)[used++] = static_cast<char>(c);
    if (c == delimiter)
      break;
  }
  // An empty item has still counted its delimiter, so it returns 1, not -1.
  if (used == 0)
    return -1;
  (*item)[used] = '\0';
  return static_cast<long>(used);
#endif
}
