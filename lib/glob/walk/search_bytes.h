// The searches for candidate bytes of an index in a text: a machine word at
// a time, sixteen bytes at a time in vectors (base/bytes16.h), the C
// library's own past the first bytes. Private to the library.
//
// The searches are defined here so that they are inlined into the walk: on
// a short line a call costs as much as the search. Each comes in two builds,
// chosen by `counted`: for a text with a length, in which a NUL is an
// ordinary byte, and for a text that ends at its NUL.
#ifndef MARVESK_SEARCH_BYTES_H
#define MARVESK_SEARCH_BYTES_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "walk/search_index.h"
#include "base/tilde_base.h"

#include "base/bytes16.h"

namespace marvesk::internal {

// More of the searches' tuning (search_index.h has the first of it):
// - past this many bytes without its one candidate, memchr takes over, whose
//   call costs more than a short line's search;
constexpr std::size_t tested_in_words = 32;
// - a text that ends at its NUL is tried a byte at a time this far before
//   the C library's search takes over: most words and most gaps between
//   words are shorter, and a call costs as much.
constexpr std::size_t tried_bytes = 16;

// Tests of a machine word's bytes at once, for texts with a length: eight
// bytes where registers have 64 bits, four where they have 32.
namespace machine_words {

using machine_word = std::size_t;
constexpr std::size_t width = sizeof(machine_word);

// The `n` bytes at `p` (`width` or half of it) as the low bytes of a
// machine word.
inline machine_word load(const char *p, std::size_t n)
{
  if (n == width) {
    machine_word v;
    std::memcpy(&v, p, width);
    return v;
  }
  // A half word: the type of that size.
  using half = std::conditional_t<width == 8, std::uint32_t, std::uint16_t>;
  half v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The high bit of the first byte of `v` that is zero, counting from the
// lowest, maybe of bytes above it (a borrow runs on from a zero byte), and
// no other bit: all that the searches need of a word, in three steps.
inline machine_word zero_bytes(machine_word v)
{
  constexpr machine_word low = ~machine_word{0} / 0xff;
  return (v - low) & ~v & (low << 7);
}

// The high bit of the first byte of `v`, counting from the lowest, that is
// one of the first `n` patterns', maybe of bytes above it, and no other: 0
// when there is none.
template <std::size_t n>
MARVESK_INLINE machine_word hits(const std::uint64_t *patterns, machine_word v)
{
  machine_word marked = 0;
  for (std::size_t i = 0; i < n; ++i)
    marked |= zero_bytes(v ^ static_cast<machine_word>(patterns[i]));
  return marked;
}

// The position of the first byte sought among those loaded from `pos` on,
// of which `marked` (not 0) is the hits: from the lowest mark where the
// lowest address is the lowest byte, else (big-endian machines, and
// the tests' MARVESK_PORTABLE_SEARCH) by trying the bytes.
inline std::size_t first_hit(const char *text, std::size_t pos, machine_word marked,
                             const table_index &index)
{
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ && \
    !defined(MARVESK_PORTABLE_SEARCH)
  (void)text;
  (void)index;
  int zeros = width == 8 ? __builtin_ctzll(marked) : __builtin_ctz(static_cast<unsigned>(marked));
  return pos + static_cast<std::size_t>(zeros) / 8;
#else
  (void)marked;
  while (!contains(index.candidates, text[pos]))
    ++pos;
  return pos;
#endif
}

// The position from `pos` on of the first of `n` candidate bytes, or `len`:
// the tests go a machine word at a time while more than two are left. Then
// two loads that may overlap, of a machine word or of half one, cover what is
// left without a loop over bytes, whose exit costs a short line as much
// again.
template <std::size_t n>
MARVESK_INLINE std::size_t find(const table_index &index, const char *text, std::size_t pos,
                        std::size_t len)
{
  if (generic_walk) {
    while (pos < len && !contains(index.candidates, text[pos]))
      ++pos;
    return pos;
  }
  for (; len - pos > 2 * width; pos += width)
    if (machine_word marked = hits<n>(index.patterns, load(text + pos, width)))
      return first_hit(text, pos, marked, index);
  std::size_t left = len - pos;
  if (left >= width / 2) {
    std::size_t size = left >= width ? width : width / 2;
    machine_word mask = size == width ? ~machine_word{0} : ~machine_word{0} >> (4 * width);
    std::size_t tail = len - size;
    machine_word head_hits = hits<n>(index.patterns, load(text + pos, size)) & mask;
    machine_word tail_hits = hits<n>(index.patterns, load(text + tail, size)) & mask;
    if (head_hits != 0)
      return first_hit(text, pos, head_hits, index);
    return tail_hits != 0 ? first_hit(text, tail, tail_hits, index) : len;
  }
  // One candidate is compared with, without a load of the set.
  for (; pos < len; ++pos)
    if (n == 1 ? text[pos] == index.bytes[0] : contains(index.candidates, text[pos]))
      return pos;
  return len;
}

#ifdef MARVESK_VECTORS
// The search of sixteen bytes at a time while more than sixteen are left,
// for `n` bytes, each spread over a vector of `spread`: one compare a
// byte, where a machine word takes four steps a byte for eight. True with
// *pos at the first found; else false with *pos where the blocks end.
template <std::size_t n>
MARVESK_INLINE bool find_in_blocks(const bytes16 *spread, const char *text, std::size_t *pos,
                                   std::size_t len)
{
  for (std::size_t at = *pos; len - at > 16; at += 16) {
    bytes16 v = load16(text + at);
    bytes16 eq = equal16(v, spread[0]);
    for (std::size_t i = 1; i < n; ++i)
      eq = either16(eq, equal16(v, spread[i]));
    if (unsigned bits = bits16(eq)) {
      *pos = at + static_cast<std::size_t>(__builtin_ctz(bits));
      return true;
    }
    *pos = at + 16;
  }
  return false;
}
#endif

// find, but sixteen bytes at a time where the processor has vectors (SSE2
// on every x86-64, SIMD128 in WebAssembly). It pays where candidates are several and far apart, as quoting
// characters are; in the walks of both APIs it costs the first API's dense
// texts up to a tenth.
template <std::size_t n>
MARVESK_INLINE std::size_t find_wide(const table_index &index, const char *text, std::size_t pos,
                                     std::size_t len)
{
#ifdef MARVESK_VECTORS
  bytes16 spread[n];
  for (std::size_t i = 0; i < n; ++i)
    spread[i] = spread16(i == 0 ? index.bytes[0] : static_cast<char>(index.patterns[i]));
  if (find_in_blocks<n>(spread, text, &pos, len))
    return pos;
#endif
  return find<n>(index, text, pos, len);
}

}  // namespace machine_words

namespace search {

// find_candidate of one candidate with a length: a machine word at a time
// over the first bytes, then memchr, which pays only past them.
MARVESK_INLINE std::size_t find_one_counted(const table_index &index, const char *text,
                                            std::size_t pos, std::size_t len)
{
  if (len - pos <= tested_in_words + 16)
    return machine_words::find<1>(index, text, pos, len);
  std::size_t stop = pos + tested_in_words;
  std::size_t found = machine_words::find<1>(index, text, pos, stop);
  if (found != stop)
    return found;
  const void *hit = std::memchr(text + stop, index.bytes[0], len - stop);
  return hit != nullptr ? static_cast<std::size_t>(static_cast<const char *>(hit) - text) : len;
}

// find_candidate up to a NUL: a few bytes tried one at a time, then
// strchrnul or strcspn.
template <std::size_t most>
MARVESK_INLINE std::size_t find_before_nul(const table_index &index, const char *text,
                                           std::size_t pos)
{
  for (std::size_t stop = pos + tried_bytes; pos < stop; ++pos)
    if (text[pos] == '\0' || contains(index.candidates, text[pos]))
      return pos;
  const char *from = text + pos;
#ifdef MARVESK_HAVE_STRCHRNUL
  // Where the platform has it, strchrnul is about twice as fast as strcspn
  // over plain text, and one byte is the common case: every entry of the
  // default prefix table ends in "~".
  if (most == 1 || index.count == 1)
    return pos + static_cast<std::size_t>(strchrnul(from, index.bytes[0]) - from);
#endif
  return pos + std::strcspn(from, index.bytes);
}

}  // namespace search

// The position from `pos` on of the first candidate byte of `index` in the
// text, or of its end. With a length: a machine word at a time, and for one
// candidate memchr past the first bytes; a byte at a time for more than
// four. At a NUL: as search::find_before_nul.
// `most` is what the caller knows of the count: at most 1, at most four
// (machine_word_patterns), or any.
template <bool counted, std::size_t most = SIZE_MAX>
MARVESK_INLINE std::size_t find_candidate(const table_index &index, const char *text,
                                          std::size_t pos, std::size_t len)
{
  if (generic_walk) {
    while (!search::at_end<counted>(text, pos, len) && !contains(index.candidates, text[pos]))
      ++pos;
    return pos;
  }
  if (!counted)
    return search::find_before_nul<most>(index, text, pos);
  if (most == 1 || (most > machine_word_patterns && index.count == 1))
    return search::find_one_counted(index, text, pos, len);
  if (most <= machine_word_patterns || index.count <= machine_word_patterns)
    return machine_words::find<machine_word_patterns>(index, text, pos, len);
  while (pos < len && !contains(index.candidates, text[pos]))
    ++pos;
  return pos;
}

// The position from `pos` on of the first "~", or of the text's end: where
// a word may start under the library's own prefixes, whose every entry ends
// in "~".
template <bool counted>
MARVESK_INLINE std::size_t find_tilde(const char *text, std::size_t pos, std::size_t len)
{
  return find_candidate<counted, 1>(default_prefix_index.table, text, pos, len);
}

}  // namespace marvesk::internal

#endif
