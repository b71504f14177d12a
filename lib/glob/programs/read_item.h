// Reading standard input, for the programs of the tree: an item at a time
// (an item ends with a delimiter byte, a newline or a NUL, or at the end of
// input, and may be of any length), or a block at a time into a buffer that
// grows; and writing a block's result at once.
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

// Makes room in `*buffer`, from malloc and of `*capacity` bytes, for `need`
// bytes, as the library grows its blocks: 0, ENOMEM or EOVERFLOW; the
// buffer stays on failure.
int grow_buffer(char **buffer, std::size_t *capacity, std::size_t need);

// Reads what `in` has ready, up to `size` bytes, from its file descriptor
// (bypassing its buffer, which must be empty): as soon as some bytes come,
// so that a terminal's or a pipe's line is answered before the next. Returns
// the bytes read, 0 at the end of input, or -1 with errno set.
long read_block(std::FILE *in, char *buffer, std::size_t size);

// Writes what `out` holds, then the `len` bytes at `text` past its buffer,
// straight to its file descriptor: a block in one write where the stream
// would cut it in three. A stream without a descriptor (in memory) takes
// them itself. Returns 0, or -1 with errno set.
int write_block(std::FILE *out, const char *text, std::size_t len);

#endif
