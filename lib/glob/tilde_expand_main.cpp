// tilde-expand: prompts, reads a line, prints its expansion, until a stop
// word or the end of input.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tilde.h"
#include "xmalloc.h"

static bool is_stop_word(const char *line)
{
  return std::strcmp(line, "done") == 0 || std::strcmp(line, "quit") == 0 ||
         std::strcmp(line, "exit") == 0;
}

int main()
{
  // One growing buffer serves every line, so lines of any length are read
  // whole and memory follows the longest line, not the number of lines.
  char *line = nullptr;
  std::size_t capacity = 0;
  for (;;) {
    std::fputs("~expand: ", stdout);
    std::fflush(stdout);

    errno = 0;
    ssize_t read = getline(&line, &capacity, stdin);
    if (read < 0) {
      if (errno == ENOMEM)
        memory_error_and_abort();
      break;  // end of input, or a failed read, before any character
    }
    if (read > 0 && line[read - 1] == '\n')
      line[read - 1] = '\0';
    // A NUL byte ends the line's text; the rest of the line is ignored.
    if (is_stop_word(line))
      break;

    // The result is data, never a format: it goes out as it is.
    char *result = tilde_expand(line);
    std::fputs("  --> ", stdout);
    std::fputs(result, stdout);
    std::putchar('\n');
    std::free(result);
  }
  std::free(line);
  std::exit(0);
}
