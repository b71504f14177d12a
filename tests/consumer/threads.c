/* Expands each argument from a thread of its own, all with one context:
 * words start after "=" and ":" too, and users the system does not know
 * get a directory under /srv/users. Prints the results in argument order. */
#include <marvesk/tilde.h>

#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

struct job {
  const tilde_context *context;
  const char *text;
  char *result; /* from the library: released with free() */
  int error;
};

/* A name may be "." or "..", or hold any byte but "/": names that would
 * lead out of the base, or that a NUL byte would cut short, are unknown. */
static int unknown_user(void *data, const char *name, size_t name_len, char **dir)
{
  if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0 || memchr(name, '\0', name_len) != NULL)
    return 0; /* *dir stays NULL */
  const char *base = data;
  size_t base_len = strlen(base);
  *dir = malloc(base_len + name_len + 1);
  if (*dir == NULL)
    return ENOMEM;
  memcpy(*dir, base, base_len);
  memcpy(*dir + base_len, name, name_len + 1);
  return 0;
}

static void *expand(void *argument)
{
  struct job *job = argument;
  job->error = tilde_context_expand(job->context, job->text, strlen(job->text), &job->result, NULL);
  return NULL;
}

int main(int argc, char **argv)
{
  static const char *const prefixes[] = {" ~", "=~", ":~", NULL};
  static const char *const suffixes[] = {" ", ":", NULL};
  tilde_context *context = tilde_context_new();
  if (context == NULL || tilde_context_set_prefixes(context, prefixes) != 0 ||
      tilde_context_set_suffixes(context, suffixes) != 0)
    return 1;
  tilde_context_set_user_func(context, unknown_user, "/srv/users/");

  /* Set up, the context is only read: the threads share it. */
  struct job jobs[16];
  pthread_t threads[16];
  int count = argc - 1 < 16 ? argc - 1 : 16;
  for (int i = 0; i < count; ++i) {
    jobs[i] = (struct job){context, argv[i + 1], NULL, 0};
    if (pthread_create(&threads[i], NULL, expand, &jobs[i]) != 0)
      return 1;
  }
  int status = 0;
  for (int i = 0; i < count; ++i) {
    pthread_join(threads[i], NULL);
    if (jobs[i].error != 0) {
      fprintf(stderr, "%s: %s\n", jobs[i].text, strerror(jobs[i].error));
      status = 1;
      continue;
    }
    puts(jobs[i].result);
    free(jobs[i].result);
  }
  tilde_context_free(context);
  return status;
}
