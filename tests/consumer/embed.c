/* Expands each argument the way a program that reads PATH-like settings
 * would, and prints one result a line. */
#include <marvesk/tilde.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Users the system does not know get a directory under /srv/users. A
 * name is whatever the text holds after the "~": it may be "." or "..", or
 * hold any byte but "/" and NUL, so those two stay unexpanded rather than
 * lead out of /srv/users. */
static char *unknown_user(const char *user_name)
{
  static const char base[] = "/srv/users/";
  if (strcmp(user_name, ".") == 0 || strcmp(user_name, "..") == 0)
    return NULL; /* the word stays as it is */
  char *text = malloc(sizeof base + strlen(user_name));
  if (text != NULL) {
    strcpy(text, base);
    strcat(text, user_name);
  }
  return text; /* the library releases it with free() */
}

int main(int argc, char **argv)
{
  /* Words also start after "=" and ":", and end before ":". */
  static const char *const prefixes[] = {" ~", "\t~", "=~", ":~", NULL};
  static const char *const suffixes[] = {" ", "\n", ":", NULL};
  tilde_additional_prefixes = prefixes;
  tilde_additional_suffixes = suffixes;
  tilde_expansion_failure_hook = unknown_user;

  for (int i = 1; i < argc; ++i) {
    char *expanded = tilde_expand(argv[i]); /* never NULL */
    puts(expanded);
    free(expanded); /* the caller owns the result */
  }
  return 0;
}
