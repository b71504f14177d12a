// marvesk, the command for scripts: see marvesk_command.h.
#include <cstdio>

#include "marvesk_command.h"

int main(int argc, char **argv)
{
  return run_command(argc, argv, stdin, stdout);
}
