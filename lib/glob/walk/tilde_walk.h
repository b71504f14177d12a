// The walk over a text that both APIs expand with: it finds where words
// start and end, sorts each word, and hands each piece, in order, to an
// output of the API's own. Private to the library.
#ifndef MARVESK_TILDE_WALK_H
#define MARVESK_TILDE_WALK_H

#include <cstddef>

#include "base/tilde_base.h"
#include "walk/search_words.h"
#include "walk/tilde_word.h"

namespace marvesk::internal {

// What a walk hands its output `out`:
// - out.put(text, len): plain text, in order: every piece before a word
//   and the last, also when they are empty if Out::puts_empty_text; a word
//   that does not begin with "~" (odd tables find such) is plain text too;
// - out.put_home_word(word) and out.put_user_word(word): the home word and
//   a user word, sorted;
// - out.prefixes() and out.suffixes(): the indexes in force;
// - out.tables_changed(), after a user word: whether it ran the caller's
//   code, which may have changed the tables; the walk then starts again
//   from the text after the word, under the tables then in force.
// The put functions return 0 or an error, which ends the walk.
namespace walking {

// Puts the word of `len` bytes at `word`, followed by `after` (NULL at the
// text's end), as what it is; `at_tilde`: the search found it at a "~".
// *restart is set when a user word ran the caller's code.
template <bool at_tilde, typename Out>
MARVESK_INLINE int put_word(Out &out, const char *word, std::size_t len, const char *after,
                            bool *restart)
{
  tilde_word tilde;
  word_kind kind = at_tilde ? sort_tilde_word<true>(word, len, after, &tilde)
                            : sort_word<true>(word, len, after, &tilde);
  switch (kind) {
    case word_kind::home:
      return out.put_home_word(tilde);
    case word_kind::user: {
      int rc = out.put_user_word(tilde);
      *restart = out.tables_changed();
      return rc;
    }
    case word_kind::plain:
      break;
  }
  return out.put(word, len);
}

// The walk from `*at`, where the plain text not yet put begins, under
// tables of the defaults' shape, whose first "~" from there on is at
// `first` (or the text ends there). A word starts only at a "~": the walk
// jumps from one "~" to the next and keeps those where the plain text
// begins or after a prefix's first byte. Returns 0 with *at at the text's
// end, or after a word that ran the caller's code; or the first error.
template <bool counted, typename Out>
MARVESK_INLINE int walk_default_shape(const char *text, std::size_t len, std::size_t *at,
                                      std::size_t first, Out &out)
{
  std::size_t from = *at;
  std::size_t pos = first;  // where the search for the next "~" goes on
  for (std::size_t start = first;; start = find_tilde<counted>(text, pos, len)) {
    if (search::at_end<counted>(text, start, len)) {
      *at = start;
      return Out::puts_empty_text || start != from ? out.put(text + from, start - from) : 0;
    }
    if (start != from && !lead_before(out.prefixes().leads, text, start)) {
      pos = start + 1;
      continue;
    }
    if (Out::puts_empty_text || start != from)
      if (int rc = out.put(text + from, start - from))
        return rc;
    std::size_t end = default_shape_word_end<counted>(out.suffixes(), text, start, len);
    const char *after = search::at_end<counted>(text, end, len) ? nullptr : text + end;
    bool restart = false;
    if (int rc = put_word<true>(out, text + start, end - start, after, &restart))
      return rc;
    from = pos = end;
    if (MARVESK_RARELY(restart)) {
      *at = end;
      return 0;
    }
  }
}

// The walk from `*at` under any tables, as walk_default_shape.
template <bool counted, typename Out>
MARVESK_INLINE int walk_any_tables(const char *text, std::size_t len, std::size_t *at, Out &out)
{
  std::size_t from = *at;
  std::size_t start = find_word_start<counted>(out.prefixes(), text, from, len);
  for (; !search::at_end<counted>(text, start, len);
       start = find_word_start<counted>(out.prefixes(), text, from, len)) {
    if (Out::puts_empty_text || start != from)
      if (int rc = out.put(text + from, start - from))
        return rc;
    std::size_t end = find_word_end<counted>(out.suffixes(), text, start, len);
    bool restart = false;
    int rc = 0;
    if (end != start) {
      const char *after = search::at_end<counted>(text, end, len) ? nullptr : text + end;
      rc = put_word<false>(out, text + start, end - start, after, &restart);
    } else if (start == from) {
      // Neither plain text nor a word before it (only odd tables get here,
      // such as the prefix "/" or a suffix that begins with "~"): the next
      // character is plain text. An empty word after plain text adds
      // nothing.
      rc = out.put(text + start, 1);
      ++end;
    }
    if (rc != 0)
      return rc;
    from = end;
    if (restart) {
      *at = end;
      return 0;
    }
  }
  *at = start;
  return Out::puts_empty_text || start != from ? out.put(text + from, start - from) : 0;
}

}  // namespace walking

// Walks the text at `text` (of `len` bytes when `counted`, else up to its
// NUL, and `len` is not_counted), whose first "~" is at `first` (or which
// ends there), handing `out` its plain text and its words. Returns 0 or the
// first error of a put.
template <bool counted, typename Out>
MARVESK_INLINE int walk(const char *text, std::size_t len, std::size_t first, Out &out)
{
  std::size_t at = 0;
  for (;;) {
    int rc = default_shape(out.prefixes(), out.suffixes())
                 ? walking::walk_default_shape<counted>(text, len, &at, first, out)
                 : walking::walk_any_tables<counted>(text, len, &at, out);
    if (rc != 0 || search::at_end<counted>(text, at, len))
      return rc;
    first = find_tilde<counted>(text, at, len);
  }
}

}  // namespace marvesk::internal

#endif
