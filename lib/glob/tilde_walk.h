// The walk over a text that both APIs expand with: it finds where words
// start and end and hands each piece, in order, to an output of the API's
// own. Private to the library.
#ifndef MARVESK_TILDE_WALK_H
#define MARVESK_TILDE_WALK_H

#include <cstddef>

#include "tilde_base.h"
#include "tilde_search.h"

namespace walking {

// The walk from `*at` on, where the plain text not yet put begins, under
// tables of the defaults' shape (`shaped`) or any. `first` is where the
// first "~" from `*at` on is, or the text's end. Returns 0 with *at at the
// text's end, or after a word that ran the caller's code, which may have
// changed the tables; or the first error.
//
// Under tables of the defaults' shape a word starts only at a "~": the
// walk jumps from one "~" to the next and keeps those after a prefix's
// first byte (or where the plain text begins), and the word "~" alone,
// which most words are, has a put of its own.
template <bool counted, bool shaped, typename Out>
MARVESK_INLINE int walk_from(const char *text, std::size_t len, std::size_t *at,
                             std::size_t first, Out &out)
{
  std::size_t from = *at;  // where the plain text not yet put begins
  std::size_t pos = first;  // where the search goes on
  // Where the next word starts; under tables of the defaults' shape, the
  // next "~", which starts one where the plain text begins or after a
  // prefix's first byte.
  std::size_t start =
      shaped ? first : find_word_start<counted>(out.prefixes(), text, from, len);
  for (;; start = shaped ? find_candidate<counted, 1>(out.prefixes().table, text, pos, len)
                         : find_word_start<counted>(out.prefixes(), text, from, len)) {
    if (search::at_end<counted>(text, start, len))
      break;
    if (shaped && start != from && !contains(out.prefixes().leads, text[start - 1])) {
      pos = start + 1;
      continue;
    }
    if (Out::puts_empty_text || start != from)
      if (int rc = out.put(text + from, start - from))
        return rc;
    std::size_t end;
    int rc;
    if (shaped) {
      end = shaped_word_end<counted>(out.suffixes(), text, start, len);
      const char *after = search::at_end<counted>(text, end, len) ? nullptr : text + end;
      rc = end == start + 1 ? out.put_tilde(text + start, after)
                            : out.put_word(text + start, end - start, after);
    } else {
      end = find_word_end<counted>(out.suffixes(), text, start, len);
      if (end != start) {
        const char *after = search::at_end<counted>(text, end, len) ? nullptr : text + end;
        rc = out.put_word(text + start, end - start, after);
      } else if (start != from) {
        rc = 0;  // an empty word adds nothing
      } else {
        // Neither plain text nor a word before it (only odd tables get
        // here, such as the prefix "/" or a suffix that begins with "~"):
        // the next character is plain text.
        rc = out.put(text + start, 1);
        ++end;
      }
    }
    if (rc != 0)
      return rc;
    from = pos = end;
    if (MARVESK_RARELY(out.tables_changed())) {
      *at = end;
      return 0;
    }
  }
  *at = start;
  return Out::puts_empty_text || start != from ? out.put(text + from, start - from) : 0;
}

}  // namespace walking

// Walks the text at `text` (of `len` bytes when `counted`, else up to its
// NUL), whose first "~" is at `first` (or which ends there), handing `out`
// its plain text and its words:
// - out.put(text, len): plain text, in order: every piece before a word
//   and the last, also when they are empty if Out::puts_empty_text;
// - out.put_word(word, len, after): a word, of at least one character,
//   and the text after it (NULL at the text's end); out.put_tilde(word,
//   after) for the word "~" under tables of the defaults' shape;
// - out.prefixes() and out.suffixes(): the indexes in force;
// - out.tables_changed(): whether the word just put ran the caller's code,
//   which may have changed the tables; they are asked again then.
// Returns 0, or the first error that put or put_word returns.
template <bool counted, typename Out>
MARVESK_INLINE int walk(const char *text, std::size_t len, std::size_t first, Out &out)
{
  std::size_t at = 0;
  for (;;) {
    int rc = defaults_shaped(out.prefixes(), out.suffixes())
                 ? walking::walk_from<counted, true>(text, len, &at, first, out)
                 : walking::walk_from<counted, false>(text, len, &at, first, out);
    if (rc != 0 || search::at_end<counted>(text, at, len))
      return rc;
    first = find_candidate<counted, 1>(default_prefix_index.table, text, at, len);
  }
}

#endif
