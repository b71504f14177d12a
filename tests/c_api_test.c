/* The header as a C11 program sees it, and the API used the way a C program
 * would: tables and a hook of its own, results released with free. */
#define _POSIX_C_SOURCE 200809L
#include <marvesk/tilde.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int failures;

static void expect(char *result, const char *expected)
{
  if (strcmp(result, expected) != 0) {
    fprintf(stderr, "got '%s', expected '%s'\n", result, expected);
    ++failures;
  }
  free(result);
}

static char *hook(const char *user_name)
{
  char *text = malloc(strlen(user_name) + sizeof "/users/");
  if (text != NULL)
    sprintf(text, "/users/%s", user_name);
  return text;
}

int main(void)
{
  static const char *const prefixes[] = {"=~", ":~", NULL};
  static const char *const suffixes[] = {":", NULL};

  setenv("HOME", "/home/c", 1);
  expect(tilde_expand("a ~/x"), "a /home/c/x");
  expect(tilde_expand_word("~"), "/home/c");
  if (tilde_expand_word(NULL) != NULL)
    ++failures;

  tilde_additional_prefixes = prefixes;
  tilde_additional_suffixes = suffixes;
  tilde_expansion_failure_hook = hook;
  expect(tilde_expand("PATH=~/bin:~marvesk-no-such-user/bin"),
         "PATH=/home/c/bin:/users/marvesk-no-such-user/bin");
  return failures == 0 ? 0 : 1;
}
