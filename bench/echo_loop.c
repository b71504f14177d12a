/* The floor for tilde-expand's own loop: the same prompt, getline, and the
 * line printed back unexpanded. */
#include <stdio.h>
#include <stdlib.h>
#include <sys/types.h>

int main(void)
{
  char *line = NULL;
  size_t capacity = 0;
  for (;;) {
    fputs("~expand: ", stdout);
    fflush(stdout);
    ssize_t read = getline(&line, &capacity, stdin);
    if (read < 0)
      break;
    if (read > 0 && line[read - 1] == '\n')
      line[read - 1] = '\0';
    printf("  --> %s\n", line);
  }
  free(line);
  return 0;
}
