// tilde-expand: prompts, reads a line, prints its expansion, until a stop
// word or the end of input.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "read_item.h"
#include <marvesk/tilde.h>
#include "base/xmalloc.h"

using namespace marvesk::internal;

// Most lines differ from every stop word in their first character.
static bool is_stop_word(const char *line)
{
  switch (line[0]) {
    case 'd':
      return std::strcmp(line, "done") == 0;
    case 'q':
      return std::strcmp(line, "quit") == 0;
    case 'e':
      return std::strcmp(line, "exit") == 0;
    default:
      return false;
  }
}

// Ends the program when a standard stream has failed: a result that did
// not arrive, or input that was not read, must not end as a success.
[[noreturn]] static void stream_error(const char *what, int error)
{
  std::fprintf(stderr, "tilde-expand: %s: %s\n", what, std::strerror(error));
  std::exit(1);
}

static void put(const char *text, std::size_t len)
{
  if (std::fwrite(text, 1, len, stdout) != len)
    stream_error("write error", errno);
}

static void flush()
{
  if (std::fflush(stdout) != 0)
    stream_error("write error", errno);
}

// Writes "  --> ", the expansion and a newline. A short answer goes out in
// one call, as a call of stdio per piece costs more than copying them; a
// long one goes out in pieces, so that it is never held twice.
static void print_answer(const char *expansion)
{
  static const char arrow[] = "  --> ";
  constexpr std::size_t arrow_len = sizeof arrow - 1;
  char answer[4096];
  std::size_t len = std::strlen(expansion);
  if (len < sizeof answer - arrow_len) {
    std::memcpy(answer, arrow, arrow_len);
    std::memcpy(answer + arrow_len, expansion, len);
    answer[arrow_len + len] = '\n';
    put(answer, arrow_len + len + 1);
  } else {
    put(arrow, arrow_len);
    put(expansion, len);
    put("\n", 1);
  }
}

int main()
{
  // One growing buffer serves every line, so lines of any length are read
  // whole and memory follows the longest line, not the number of lines.
  char *line = nullptr;
  std::size_t capacity = 0;
  for (;;) {
    static const char prompt[] = "~expand: ";
    put(prompt, sizeof prompt - 1);
    flush();

    errno = 0;
    long read = read_item(&line, &capacity, '\n', stdin);
    if (read < 0) {
      if (errno == ENOMEM)
        memory_error_and_abort();
      // A failed read is not the end of the input.
      if (std::ferror(stdin))
        stream_error("read error", errno != 0 ? errno : EIO);
      break;
    }
    if (read > 0 && line[read - 1] == '\n')
      line[read - 1] = '\0';
    // A NUL byte ends the line's text; the rest of the line is ignored.
    if (is_stop_word(line))
      break;

    // The result is data, never a format: it goes out as it is.
    char *result = tilde_expand(line);
    print_answer(result);
    std::free(result);
  }
  // The last prompt has been flushed: nothing is left to write.
  std::free(line);
  std::exit(0);
}
