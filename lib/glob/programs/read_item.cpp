/*
 * Reads and writes for programs on standard streams: item by item through stdio, or in blocks on
 * the stream's descriptor. read_block bypasses the stream's buffer, so bytes that an earlier
 * read_item left buffered there would be missed.
 */
#include "read_item.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "base/growth.h"
#include "marvesk_config.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

using namespace marvesk::internal;

long read_item(char **item, std::size_t *capacity, int delimiter, std::FILE *in)
{
#ifdef MARVESK_HAVE_GETDELIM
  return getdelim(item, capacity, delimiter, in);
#else
  std::size_t used = 0;
  for (int c; (c = std::getc(in)) != EOF;) {
    // Room for this byte and the closing NUL: with 63 bytes used, it asks for 65.
    if (int rc = grow_items(item, capacity, used + 2 < 64 ? 64 : used + 2)) {
      errno = rc;
      return -1;
    }
    (*item)[used++] = static_cast<char>(c);
    if (c == delimiter)
      break;
  }
  // Only an end with no bytes gives -1; a last item without its delimiter is still returned.
  if (used == 0)
    return -1;
  (*item)[used] = '\0';
  return static_cast<long>(used);
#endif
}

int grow_buffer(char **buffer, std::size_t *capacity, std::size_t need)
{
  return grow_items(buffer, capacity, need);
}

long read_block(std::FILE *in, char *buffer, std::size_t size)
{
  int fd = fileno(in);
  if (fd < 0) {
    errno = EBADF;
    return -1;
  }
#ifdef _WIN32
  // In the stream's mode: a text-mode descriptor turns CR LF into LF.
  int got = _read(fd, buffer, size > INT_MAX ? INT_MAX : static_cast<unsigned>(size));
#else
  ssize_t got;
  do
    got = read(fd, buffer, size > SSIZE_MAX ? SSIZE_MAX : size);
  while (got < 0 && errno == EINTR);
#endif
  // May be fewer bytes than asked for; 0 is the end of input.
  return static_cast<long>(got);
}

int write_block(std::FILE *out, const char *text, std::size_t len)
{
  // Bytes still buffered in the stream must go out before those written directly, or the output
  // changes order.
  if (std::fflush(out) != 0)
    return -1;
  int fd = fileno(out);
  if (fd < 0)  // a stream of its own, in memory say: through it
    return std::fwrite(text, 1, len, out) == len ? 0 : -1;
  while (len > 0) {
#ifdef _WIN32
    // In the stream's mode, as its own writes: a text-mode descriptor
    // turns LF into CR LF.
    int wrote = _write(fd, text, len > INT_MAX ? INT_MAX : static_cast<unsigned>(len));
#else
    ssize_t wrote = write(fd, text, len > SSIZE_MAX ? SSIZE_MAX : len);
#endif
    if (wrote < 0 && errno == EINTR)
      continue;
    if (wrote <= 0) {
      // A write of 0 bytes sets no errno, so the caller gets EIO as the reason.
      if (wrote == 0)
        errno = EIO;
      return -1;
    }
    text += wrote;
    len -= static_cast<std::size_t>(wrote);
  }
  return 0;
}
