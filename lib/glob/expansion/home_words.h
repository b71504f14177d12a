// Expanding a text under tables of the defaults' shape by its home words:
// a search for "~" that copies sixteen bytes at a time as it reads them
// where the processor has vectors, in place of the walk's search from word to
// word; the walk puts the other words, into a context's output. Private to
// the library.
#ifndef MARVESK_HOME_WORDS_H
#define MARVESK_HOME_WORDS_H

#include <cstddef>

#include "expansion/context_output.h"
#include "walk/search_bytes.h"
#include "walk/search_index.h"
#include "walk/search_words.h"
#include "base/tilde_base.h"
#include "walk/tilde_walk.h"
#include "walk/tilde_word.h"

#include "base/bytes16.h"

namespace marvesk::internal {

namespace {

// The search pays from about a line on after the text's first "~"; the
// walk's own search is quicker to start on shorter texts.
constexpr std::size_t home_words_from = 64;

// What the "~" at text[c] is to the search, where a word may start there
// (at the text's start or, for prefix pairs, after a lead byte; else where
// an entry ends, none of its bytes before `from`, where the search began):
// the home word ("~" alone, before "/", a suffix's byte or the text's end)
// once the call has found its home; else a word for the walk, which looks
// for the home and says what fails. Elsewhere it is plain text. The words
// that the search puts are one byte long, and the walk's end where the
// next word may start: no "~" the search finds lies inside a word.
enum class tilde_at { plain, home_word, walk_word };

template <bool pairs>
MARVESK_INLINE tilde_at sort_tilde_at(const context_output &out, const char *text, std::size_t c,
                                      std::size_t from, std::size_t len)
{
  if (pairs ? c != 0 && !lead_before(out.prefixes().leads, text, c)
            : c != from && !word_starts_at(out.prefixes(), text, c, from))
    return tilde_at::plain;
  if ((c + 1 == len || contains(out.suffixes().table.candidates, text[c + 1])) &&
      out.home->state == home_state::found)
    return tilde_at::home_word;
  return tilde_at::walk_word;
}

MARVESK_INLINE int put_home_word_at(context_output &out, const char *text, std::size_t c,
                                    std::size_t len)
{
  return out.put_home_word({text + c, 1, 0, c + 1 == len ? nullptr : text + c + 1});
}

// Puts the text from *at up to its first word for the walk, or whole: 0
// with *at at that word's "~" or the text's end, or the first error, which
// is one of room and belongs to no word.
template <bool pairs>
MARVESK_INLINE int put_home_words(const char *text, std::size_t len, std::size_t *at,
                                  context_output &out)
{
  const std::size_t begun = *at;  // where a prefix entry's bytes may begin
  std::size_t i = begun;
#ifdef MARVESK_VECTORS
  // Sixteen bytes at a time, stored before their "~" are sorted: the
  // block has room for the text not yet read as it is. After a home word
  // the bytes that follow it are stored again where the output now ends.
  // The next sixteen are read whatever the words were, so that their
  // search need not wait for the words before: words a line apart or
  // closer cost half the time they would.
  const bytes16 tilde = spread16('~');
  for (; len - i >= 32; i += 16) {
    bytes16 v = load16(text + i);
    store16(out.block.next, v);
    unsigned bits = bits16(equal16(v, tilde));
    std::size_t from = i;  // the bytes of these sixteen not yet put
    for (; bits != 0; bits &= bits - 1) {
      std::size_t c = i + static_cast<std::size_t>(__builtin_ctz(bits));
      tilde_at kind = sort_tilde_at<pairs>(out, text, c, begun, len);
      if (kind == tilde_at::plain)
        continue;
      out.block.next += c - from;
      if (kind == tilde_at::walk_word) {
        *at = c;
        return 0;
      }
      if (int rc = put_home_word_at(out, text, c, len))
        return rc;
      from = c + 1;
      store16(out.block.next, load16(text + from));
    }
    out.block.next += i + 16 - from;
  }
#endif
  // The rest, from one "~" to the next.
  std::size_t from = i;  // where the plain text not yet put begins
  for (i = find_tilde<true>(text, i, len); i < len; i = find_tilde<true>(text, i + 1, len)) {
    tilde_at kind = sort_tilde_at<pairs>(out, text, i, begun, len);
    if (kind == tilde_at::plain)
      continue;
    out.put(text + from, i - from);
    *at = i;
    if (kind == tilde_at::walk_word)
      return 0;
    if (int rc = put_home_word_at(out, text, i, len))
      return rc;
    from = i + 1;
  }
  out.put(text + from, len - from);
  *at = len;
  return 0;
}

// The search, and the walk for each word it leaves, which starts there as
// at a text's first word (a context's tables stay as they are through a
// call). `out` puts into `plain`: itself, or the output that a report
// wraps, as the words the search puts have nothing to report.
template <bool pairs, typename Out>
MARVESK_INLINE int walk_home_words_with(const char *text, std::size_t len, Out &out,
                                        context_output &plain)
{
  for (std::size_t at = 0;;) {
    if (int rc = put_home_words<pairs>(text, len, &at, plain))
      return rc;
    if (at == len)
      return 0;
    std::size_t end = default_shape_word_end<true>(out.suffixes(), text, at, len);
    bool restart = false;
    if (int rc = walking::put_word<true>(out, text + at, end - at,
                                         end == len ? nullptr : text + end, &restart))
      return rc;
    at = end;
  }
}

// Prefix pairs, the common tables, have a search of their own: the test of
// word_starts_at in its place made their dense texts 13% slower.
template <typename Out>
MARVESK_INLINE int walk_home_words(const char *text, std::size_t len, Out &out,
                                   context_output &plain)
{
  return out.prefixes().pairs ? walk_home_words_with<true>(text, len, out, plain)
                              : walk_home_words_with<false>(text, len, out, plain);
}

}  // namespace

}  // namespace marvesk::internal

#endif
