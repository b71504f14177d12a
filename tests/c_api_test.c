/* The header as a C11 program sees it, and the API used the way a C program
 * would: tables and a hook of its own, results released with free. Runs on
 * Windows too, where the user database knows nobody. */
#define _POSIX_C_SOURCE 200809L
#include <marvesk/tilde.h>

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int failures;

/* Sets an environment variable, or removes it for NULL. */
static void set_variable(const char *name, const char *value)
{
#ifdef _WIN32
  _putenv_s(name, value != NULL ? value : "");
#else
  if (value != NULL)
    setenv(name, value, 1);
  else
    unsetenv(name);
#endif
}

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

/* A user function with data of its own: the directory to put users in. */
static int user_dir(void *data, const char *name, size_t name_len, char **dir)
{
  const char *base = data;
  *dir = malloc(strlen(base) + name_len + 1);
  if (*dir == NULL)
    return ENOMEM;
  strcpy(*dir, base);
  memcpy(*dir + strlen(base), name, name_len + 1);
  return 0;
}

static void check_context(void)
{
  static const char *const prefixes[] = {" ~", "=~", NULL};
  static const char text[] = "a=~/x\0 ~q";
  char *result = NULL;
  size_t len = 0;
  tilde_context *context = tilde_context_new();
  if (context == NULL || tilde_context_set_prefixes(context, prefixes) != 0 ||
      tilde_context_set_home(context, "/ctx") != 0 ||
      tilde_context_set_flags(context, TILDE_NO_USER_DATABASE) != 0 ||
      tilde_context_set_user_func(context, user_dir, "/u/") != 0) {
    ++failures;
    tilde_context_free(context);
    return;
  }
  if (tilde_context_expand(context, text, sizeof text - 1, &result, &len) != 0 ||
      len != 14 || memcmp(result, "a=/ctx/x\0 /u/q", 15) != 0) {
    fprintf(stderr, "the context expanded wrongly\n");
    ++failures;
  }
  free(result);
#ifdef _WIN32
  /* Without HOME, "~" is the platform's own place for the user's home. */
  set_variable("HOME", NULL);
  set_variable("USERPROFILE", "C:\\Users\\c");
  tilde_context_set_home(context, NULL);
  result = NULL;
  if (tilde_context_expand_word(context, "~/x", 3, &result, NULL) != 0 ||
      strcmp(result, "C:\\Users\\c/x") != 0) {
    fprintf(stderr, "USERPROFILE was not the home\n");
    ++failures;
  }
  free(result);
  set_variable("HOME", "/home/c");
#endif
  tilde_context_set_user_func(context, NULL, NULL);
  tilde_context_set_flags(context, tilde_context_flags(context) | TILDE_STRICT);
  if (tilde_context_flags(context) != (TILDE_STRICT | TILDE_NO_USER_DATABASE))
    ++failures;
  result = NULL;
  if (tilde_context_expand_word(context, "~q", 2, &result, NULL) != ENOENT || result != NULL)
    ++failures;
  tilde_context_free(context);
}

int main(void)
{
  check_context();
  static const char *const prefixes[] = {"=~", ":~", NULL};
  static const char *const suffixes[] = {":", NULL};

  set_variable("HOME", "/home/c");
  expect(tilde_expand("a ~/x"), "a /home/c/x");
  expect(tilde_expand_word("~"), "/home/c");
  if (tilde_expand_word(NULL) != NULL)
    ++failures;

  tilde_additional_prefixes = prefixes;
  tilde_additional_suffixes = suffixes;
  tilde_expansion_failure_hook = hook;
  expect(tilde_expand("PATH=~/bin:~marvesk-no-such-user/bin"),
         "PATH=/home/c/bin:/users/marvesk-no-such-user/bin");

  /* The library's own tables of path lists, as a program reaches them. */
  tilde_additional_prefixes = tilde_path_list_prefixes;
  tilde_additional_suffixes = tilde_path_list_suffixes;
  tilde_expansion_failure_hook = NULL;
  expect(tilde_expand("PATH=~/bin:~ a ~:x"), "PATH=/home/c/bin:/home/c a /home/c:x");
  return failures == 0 ? 0 : 1;
}
