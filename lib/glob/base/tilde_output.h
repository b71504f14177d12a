// The result under construction, which both APIs build the same way and
// grow by policies of their own (each beside its API), and what a word
// expands to. Private to the library.
#ifndef MARVESK_TILDE_OUTPUT_H
#define MARVESK_TILDE_OUTPUT_H

#include <cstddef>

#include "base/copy_bytes.h"
#include "base/tilde_base.h"

namespace marvesk::internal {

// A result block: `data` (NULL until it is allocated), the place of the
// next character, and the end of its capacity, which counts the characters
// it holds without the terminating NUL: the block, once allocated, is one
// byte larger. The walk needs only the place of the next character and the
// end, where sizes would need the block's address as well.
struct text_block {
  char *data;
  char *next;
  char *end;
};

inline std::size_t used_of(const text_block &block)
{
  return static_cast<std::size_t>(block.next - block.data);
}

inline std::size_t capacity_of(const text_block &block)
{
  return static_cast<std::size_t>(block.end - block.data);
}

// A block of `capacity` characters at `data`, of which `used` are in use.
inline text_block block_at(char *data, std::size_t capacity, std::size_t used)
{
  return {data, data + used, data + capacity};
}

// Appends `len` characters for which the block has room.
MARVESK_INLINE void append(text_block *block, const char *text, std::size_t len)
{
  copy_bytes(block->next, text, len);
  block->next += len;
}

// What a word expands to: `head` followed by `rest`, both pointing into
// text that stays valid while the word is being put: the word itself, the
// environment, a context, a record of the user database, or the text that
// the caller's code gave.
struct word_pieces {
  const char *head;
  std::size_t head_len;
  const char *rest;
  std::size_t rest_len;
};

}  // namespace marvesk::internal

#endif
