// tilde-expand: prompts, reads a line, prints its expansion, until a stop
// word or the end of input.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tilde.h"
#include "xmalloc.h"

// One line and its newline, if any, into a buffer that grows: getline
// where the C library has it, else (Windows) a loop of getc. -1 at the end
// of input before any character, or with errno ENOMEM when the buffer
// cannot grow.
static long read_line(char **line, std::size_t *capacity, std::FILE *in)
{
#ifdef MARVESK_HAVE_GETLINE
  return getline(line, capacity, in);
#else
  std::size_t used = 0;
  for (int c; (c = std::getc(in)) != EOF;) {
    if (used + 2 > *capacity) {
      std::size_t grown = *capacity < 64 ? 64 : *capacity * 2;
      char *block = static_cast<char *>(std::realloc(*line, grown));
      if (block == nullptr) {
        errno = ENOMEM;
        return -1;
      }
      *line = block;
      *capacity = grown;
    }
    (*line)[used++] = static_cast<char>(c);
    if (c == '\n')
      break;
  }
  if (used == 0)
    return -1;
  (*line)[used] = '\0';
  return static_cast<long>(used);
#endif
}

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

// Writes "  --> ", the expansion and a newline in one call: a call of stdio
// per piece costs more than copying them into `*buffer`, which grows to the
// longest answer.
static void print_answer(const char *expansion, char **buffer, std::size_t *capacity)
{
  static const char arrow[] = "  --> ";
  constexpr std::size_t arrow_len = sizeof arrow - 1;
  std::size_t len = std::strlen(expansion);
  std::size_t size = xadd(xadd(arrow_len, len), 1);
  if (size > *capacity) {
    *buffer = xrealloc(*buffer, size);
    *capacity = size;
  }
  std::memcpy(*buffer, arrow, arrow_len);
  std::memcpy(*buffer + arrow_len, expansion, len);
  (*buffer)[size - 1] = '\n';
  std::fwrite(*buffer, 1, size, stdout);
}

int main()
{
  // One growing buffer serves every line, so lines of any length are read
  // whole and memory follows the longest line, not the number of lines.
  char *line = nullptr;
  std::size_t capacity = 0;
  char *answer = nullptr;
  std::size_t answer_capacity = 0;
  for (;;) {
    std::fputs("~expand: ", stdout);
    std::fflush(stdout);

    errno = 0;
    long read = read_line(&line, &capacity, stdin);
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
    print_answer(result, &answer, &answer_capacity);
    std::free(result);
  }
  std::free(answer);
  std::free(line);
  std::exit(0);
}
