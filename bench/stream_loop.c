/* The floor for marvesk on a stream of paths: block reads, a newline search,
 * "~" and "~/..." replaced by HOME (read once), every other line copied,
 * and one output buffer written when full. Nothing else: no "~user", no
 * trailing slashes, no error messages. */
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { block = 1 << 16 };

static char in[2 * block], out[2 * block];
static size_t out_len;

static void put(const char *text, size_t len)
{
  if (out_len + len > sizeof out) {
    if (write(1, out, out_len) != (ssize_t)out_len)
      exit(2);
    out_len = 0;
  }
  memcpy(out + out_len, text, len);
  out_len += len;
}

int main(void)
{
  const char *home = getenv("HOME");
  size_t home_len = home != NULL ? strlen(home) : 0;
  size_t kept = 0;
  for (;;) {
    ssize_t got = read(0, in + kept, block);
    if (got < 0)
      return 2;
    size_t len = kept + (size_t)got;
    size_t from = 0;
    for (char *nl; (nl = memchr(in + from, '\n', len - from)) != NULL;) {
      size_t end = (size_t)(nl - in) + 1;
      const char *line = in + from;
      if (home != NULL && line[0] == '~' && (line[1] == '/' || line[1] == '\n')) {
        put(home, home_len);
        put(line + 1, end - from - 1);
      } else {
        put(line, end - from);
      }
      from = end;
    }
    kept = len - from;
    memmove(in, in + from, kept);
    if (got == 0 || kept > block)
      break;
  }
  put(in, kept);
  return write(1, out, out_len) == (ssize_t)out_len ? 0 : 2;
}
