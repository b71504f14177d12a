// The result under construction, which both APIs build the same way and
// grow by policies of their own, and what a word expands to. Private to the
// library.
#ifndef MARVESK_TILDE_OUTPUT_H
#define MARVESK_TILDE_OUTPUT_H

#include <cerrno>
#include <cstddef>
#include <cstdlib>

#include "copy_bytes.h"
#include "tilde_base.h"
#include "xmalloc.h"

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

// The process-wide API's growth rule: when `len` more characters do not
// fit, the capacity grows by `len` plus 20. Running out of memory ends the
// process.
inline void grow_by_rule(text_block *block, std::size_t len)
{
  if (len >= static_cast<std::size_t>(block->end - block->next)) {
    std::size_t used = used_of(*block);
    std::size_t capacity = xadd(capacity_of(*block), xadd(len, 20));
    *block = block_at(xrealloc(block->data, xadd(capacity, 1)), capacity, used);
  }
}

// A context's growth: to a capacity of at least `need` characters, and at
// least twice the old one, so that a text of many words costs few
// reallocations. 0, ENOMEM or EOVERFLOW; the block stays as it was on
// failure. It takes and gives the block by value: a block whose address
// reached a call could not stay in registers while the text is copied.
struct grown_block {
  text_block block;
  int error;
};

MARVESK_OUT_OF_LINE inline grown_block grow_to(text_block block, std::size_t need)
{
  if (need == SIZE_MAX)
    return {block, EOVERFLOW};
  std::size_t capacity = capacity_of(block);
  std::size_t grown = capacity > SIZE_MAX / 2 - 1 ? SIZE_MAX - 1 : capacity * 2;
  if (grown < need)
    grown = need;
  void *data = std::realloc(block.data, grown + 1);
  if (data == nullptr)
    return {block, ENOMEM};
  return {block_at(static_cast<char *>(data), grown, used_of(block)), 0};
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

// A word that expands to itself.
inline word_pieces unchanged(const char *word, std::size_t len)
{
  return {word, len, "", 0};
}

// The home directory for "~" as one call found it. It is looked for at the
// first word that needs it, and again after the caller's code (the hook,
// the user function) has run, as that code may change the environment.
struct home_value {
  const char *text;  // NULL: none
  std::size_t len;   // a context's: without the trailing slashes
  bool searched;     // looked for since the call began, or the caller's code ran
  char *copy;        // a copy that `text` points to, released with the value
  bool root;         // a context's home of slashes alone
};

constexpr home_value unsearched = {nullptr, 0, false, nullptr, false};

// Most calls copied no home: the test spares the call of free.
inline void forget_home(home_value *home)
{
  if (home->copy != nullptr)
    std::free(home->copy);
  *home = unsearched;
}

#endif
