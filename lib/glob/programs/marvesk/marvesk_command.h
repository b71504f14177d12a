// The command for scripts, marvesk, as a function: the program calls it
// with its arguments and standard streams, the fuzz target with its own.
#ifndef MARVESK_COMMAND_H
#define MARVESK_COMMAND_H

#include <cstdio>

// Expands (or contracts) each WORD of argv, or each item of `in`, writes
// each result to `out` and messages to standard error. Returns the exit
// status: 0, 1 (under --strict, an item refused), 2 (any other failure,
// which ends it at once).
int run_command(int argc, char **argv, std::FILE *in, std::FILE *out);

#endif
