/* What a line editor asks of a command line typed so far: its expansion
 * with quoted text left alone, where the cursor goes in it, and the names
 * that complete the "~NAME" before the cursor. */
#include <marvesk/tilde.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Where the byte at `cursor` of the text went: after the last span before
 * it, as far on as it was; inside a span, at the end of what replaced it. */
static size_t moved_cursor(size_t cursor, const tilde_span *spans, size_t count)
{
  size_t text_at = 0, result_at = 0;
  for (size_t i = 0; i < count && spans[i].text_start < cursor; ++i) {
    text_at = spans[i].text_start + spans[i].text_len;
    result_at = spans[i].result_start + spans[i].result_len;
    if (cursor < text_at)
      return result_at;
  }
  return result_at + (cursor - text_at);
}

int main(int argc, char **argv)
{
  if (argc != 3) {
    fputs("usage: line_editor LINE CURSOR\n", stderr);
    return 2;
  }
  const char *line = argv[1];
  size_t len = strlen(line), cursor = strtoul(argv[2], NULL, 10);
  if (cursor > len)
    cursor = len;

  static const tilde_named_dir dirs[] = {{"alpha", "/srv/alpha"}, {"alps", "/srv/alps"}};
  tilde_context *context = tilde_context_new();
  if (context == NULL || tilde_context_set_named_dirs(context, dirs, 2) != 0 ||
      tilde_context_set_flags(context, TILDE_SHELL_QUOTES | TILDE_NO_USER_DATABASE) != 0)
    return 1;

  char *result;
  size_t result_len;
  tilde_span *spans; /* one block, NULL when there are none */
  size_t count;
  int rc = tilde_context_expand_spans(context, line, len, &result, &result_len, &spans, &count);
  if (rc != 0) {
    fprintf(stderr, "line_editor: %s\n", strerror(rc));
    return 1;
  }
  printf("%s\ncursor %zu -> %zu\n", result, cursor, moved_cursor(cursor, spans, count));
  free(spans);
  free(result);

  /* The word before the cursor, when it is "~" and a name without "/". */
  size_t start = cursor;
  while (start > 0 && line[start - 1] != ' ')
    --start;
  if (line[start] == '~' && memchr(line + start, '/', cursor - start) == NULL) {
    char **names; /* one block: the pointers, a NULL, then the strings */
    size_t n;
    rc = tilde_context_complete(context, line + start + 1, cursor - start - 1, 0, &names, &n);
    if (rc != 0) {
      fprintf(stderr, "line_editor: %s\n", strerror(rc));
      return 1;
    }
    for (size_t i = 0; i < n; ++i)
      printf("~%s\n", names[i]);
    free(names);
  }
  tilde_context_free(context);
  return fflush(stdout) != 0 || ferror(stdout) ? 1 : 0;
}
