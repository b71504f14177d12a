// Blocks that hold strings after a head of pointers or entries, in one
// allocation that one free() releases: the copies of a context's tables
// and named directories, and the list of names that completion returns.
// Private to the library.
#ifndef MARVESK_STRING_BLOCK_H
#define MARVESK_STRING_BLOCK_H

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/tilde_base.h"

namespace marvesk::internal {

// A block from malloc and the place of its next string.
struct string_block {
  char *data;
  char *next;
};

// A block of a head of `head` bytes (aligned as malloc aligns: pointers or
// entries whose size is a multiple of a pointer's) and then `strings` bytes
// of strings: 0, ENOMEM or EOVERFLOW.
inline int new_string_block(std::size_t head, std::size_t strings, string_block *block)
{
  std::size_t size;
  if (!add_sizes(head, strings, &size))
    return EOVERFLOW;
  char *data = static_cast<char *>(std::malloc(size));
  if (data == nullptr)
    return ENOMEM;
  *block = {data, data + head};
  return 0;
}

// Copies the `len` bytes at `text` and a NUL to the block's next place:
// where they are now.
inline char *put_string(string_block *block, const char *text, std::size_t len)
{
  char *at = static_cast<char *>(std::memcpy(block->next, text, len));
  at[len] = '\0';
  block->next += len + 1;
  return at;
}

// Packs `count` NUL-terminated strings, the i-th of them at(i), into *list:
// one block of `count` pointers, a NULL, then the strings. 0, ENOMEM or
// EOVERFLOW.
template <typename String_at>
int pack_strings(std::size_t count, String_at at, char ***list)
{
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < count; ++i)
    if (!add_sizes(bytes, std::strlen(at(i)) + 1, &bytes))
      return EOVERFLOW;
  if (count + 1 > SIZE_MAX / sizeof(char *))
    return EOVERFLOW;
  string_block block;
  if (int rc = new_string_block((count + 1) * sizeof(char *), bytes, &block))
    return rc;
  char **pointers = reinterpret_cast<char **>(block.data);
  for (std::size_t i = 0; i < count; ++i)
    pointers[i] = put_string(&block, at(i), std::strlen(at(i)));
  pointers[count] = nullptr;
  *list = pointers;
  return 0;
}

}  // namespace marvesk::internal

#endif
