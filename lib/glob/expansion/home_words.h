// Expanding a text under tables of the defaults' shape by its home words:
// a search for "~" that copies sixteen or sixty-four bytes at a time as it
// reads them where the processor has vectors (expansion/home_vectors.h),
// in place of the walk's search from word to word; the walk puts the other
// words, into a context's output. Private to the library.
#ifndef MARVESK_HOME_WORDS_H
#define MARVESK_HOME_WORDS_H

#include <cstddef>

#include "expansion/context_output.h"
#include "expansion/home_vectors.h"
#include "expansion/home_word_sort.h"
#include "walk/search_bytes.h"
#include "walk/search_words.h"
#include "base/tilde_base.h"
#include "walk/tilde_walk.h"

namespace marvesk::internal {

namespace {

// The search pays from about a line on after the text's first "~"; the
// walk's own search is quicker to start on shorter texts.
constexpr std::size_t home_words_from = 64;

// Puts the text from *at up to its first word for the walk, or whole: 0
// with *at at that word's "~" or the text's end, or the first error, which
// is one of room and belongs to no word.
template <bool pairs>
MARVESK_INLINE int put_home_words(const char *text, std::size_t len, std::size_t *at,
                                  context_output &out,
                                  [[maybe_unused]] const sixteen_search &search)
{
  const std::size_t begun = *at;  // where a prefix entry's bytes may begin
  std::size_t i = begun;
  const bool found = out.home->state == home_state::found;
#ifdef MARVESK_VECTORS
  bool walk = false;
  if (int rc = put_by_vectors<pairs>(text, len, &i, begun, out, search, at, &walk))
    return rc;
  if (walk)
    return 0;
#endif
  // The rest, from one "~" to the next.
  std::size_t from = i;  // where the plain text not yet put begins
  for (i = find_tilde<true>(text, i, len); i < len; i = find_tilde<true>(text, i + 1, len)) {
    tilde_at kind = sort_tilde_at<pairs>(out, text, i, begun, len, found);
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
  sixteen_search search = sixteen_search_of(plain, len);
  for (std::size_t at = 0;;) {
    note_home(&search, *plain.home);
    if (int rc = put_home_words<pairs>(text, len, &at, plain, search))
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
