/* What a line editor asks of a command line typed so far: its expansion
 * with quoted text left alone, where the cursor goes in it, and the names
 * that complete the "~NAME" in which the cursor stands. */
#include <marvesk/tilde.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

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
  printf("%s\ncursor %zu -> %zu\n", result, cursor, tilde_span_offset(spans, count, cursor));
  free(spans);
  free(result);

  /* The "~NAME" word in which the cursor stands, and its completions. */
  size_t start, word_len, n;
  char **names; /* one block: the pointers, a NULL, then the strings */
  rc = tilde_context_complete_at(context, line, len, cursor, 0, &start, &word_len, &names, &n);
  if (rc != 0) {
    fprintf(stderr, "line_editor: %s\n", strerror(rc));
    return 1;
  }
  for (size_t i = 0; i < n; ++i)
    printf("~%s\n", names[i]);
  free(names);
  tilde_context_free(context);
  return fflush(stdout) != 0 || ferror(stdout) ? 1 : 0;
}
