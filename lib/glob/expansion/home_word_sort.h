// What a "~" of a text is to the search of home words (expansion/
// home_words.h): plain text, a home word it puts, or a word for the walk.
// Private to the library.
#ifndef MARVESK_HOME_WORD_SORT_H
#define MARVESK_HOME_WORD_SORT_H

#include <cstddef>

#include "expansion/context_output.h"
#include "walk/search_index.h"
#include "walk/search_words.h"
#include "base/tilde_base.h"
#include "walk/tilde_word.h"

namespace marvesk::internal {

namespace {

// What the "~" at text[c] is to the search, where a word may start there
// (at the text's start or, for prefix pairs, after a lead byte; else where
// an entry ends, none of its bytes before `from`, where the search began):
// the home word ("~" alone, before "/", a suffix's byte or the text's end)
// once the call has found its home; else a word for the walk, which looks
// for the home and says what fails. Elsewhere it is plain text. The words
// that the search puts are one byte long, and the walk's end where the
// next word may start: no "~" the search finds lies inside a word.
// `found`: the call's home is found, which only the walk's words change;
// `inside`: text[c] is not the text's last byte.
enum class tilde_at { plain, home_word, walk_word };

template <bool pairs, bool inside = false>
MARVESK_INLINE tilde_at sort_tilde_at(const context_output &out, const char *text, std::size_t c,
                                      std::size_t from, std::size_t len, bool found)
{
  if (pairs ? c != 0 && !lead_before(out.prefixes().leads, text, c)
            : c != from && !word_starts_at(out.prefixes(), text, c, from))
    return tilde_at::plain;
  if (found && ((!inside && c + 1 == len) || contains(out.suffixes().table.candidates, text[c + 1])))
    return tilde_at::home_word;
  return tilde_at::walk_word;
}

MARVESK_INLINE int put_home_word_at(context_output &out, const char *text, std::size_t c,
                                    std::size_t len)
{
  return out.put_home_word({text + c, 1, 0, c + 1 == len ? nullptr : text + c + 1});
}

}  // namespace

}  // namespace marvesk::internal

#endif
