/* Expands each argument the way a program that reads PATH-like settings
 * would, and prints one result a line. */
#include <marvesk/tilde.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Users the system does not know get a directory under /srv/users. */
static char *unknown_user(const char *user_name)
{
  static const char base[] = "/srv/users/";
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
