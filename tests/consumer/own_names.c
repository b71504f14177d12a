/* A program whose own names are ones that the library uses inside: it
 * links against the static library all the same. */
#include <marvesk/tilde.h>

#include <stdio.h>
#include <stdlib.h>

int default_prefixes;
int enumerating;
const char quoting_bytes[] = "q";

int read_record(const char *name)
{
  return name[0] == quoting_bytes[0];
}

int resolve_home(void)
{
  return default_prefixes + enumerating;
}

int main(void)
{
  char *expanded = tilde_expand("~/x");
  puts(expanded);
  free(expanded);
  return read_record("x") + resolve_home();
}
