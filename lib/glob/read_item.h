// Reading standard input an item at a time, for the programs of the tree:
// an item ends with a delimiter byte (a newline, or a NUL) or at the end of
// input, and may be of any length.
#ifndef MARVESK_READ_ITEM_H
#define MARVESK_READ_ITEM_H

#include <cstddef>
#include <cstdio>

// One item and its delimiter, if any, into `*item`, a buffer of
// `*capacity` bytes from malloc that grows as needed (the caller releases
// it), with a NUL after it: getdelim where the C library has it, else
// (Windows) a loop of getc. Returns the bytes read; -1 at the end of input
// before any byte, after a failed read, or with errno ENOMEM when the
// buffer cannot grow.
long read_item(char **item, std::size_t *capacity, int delimiter, std::FILE *in);

#endif
