// The walk over a text that both APIs expand with: the one loop that puts
// each stretch of plain text and each word, in order, with a search that
// says where words start and end. The searches are the walk's policies:
// the two here for texts whose quoting does not count (one for tables of
// the defaults' shape, one for any), the two of quoted_walk.h for texts
// whose quoting does. Private to the library.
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
// The put functions return 0, or what ends the walk: an error (an errno
// value) or walking::stop (the output has what it looked for).
//
// What a search `words` gives the walk:
// - words.candidate(from, pos): the first place from `pos` on where a word
//   may start, or the text's end; `from` is where the plain text not yet
//   put begins, and no word starts between it and `pos`;
// - words.starts_word(from, i): whether a word starts at that place;
// - words.end(start, &clean): where the word that starts there ends, and
//   whether it holds no quoted byte (only such a word is a word);
// - Words::at_tilde: a word starts only at a "~";
// - Words::never_empty: no word ends where it starts.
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

// What every search knows: the text and the tables' indexes.
struct searched_text {
  const char *text;
  std::size_t len;
  const prefix_index &prefixes;
  const suffix_index &suffixes;
};

// The search under tables of the defaults' shape: a word starts only at a
// "~", where the plain text begins or where a prefix entry ends, so the
// search jumps from one "~" to the next.
template <bool counted>
struct tilde_words : searched_text {
  static constexpr bool at_tilde = true;
  static constexpr bool never_empty = true;

  MARVESK_INLINE std::size_t candidate(std::size_t, std::size_t pos) const
  {
    return find_tilde<counted>(text, pos, len);
  }

  MARVESK_INLINE bool starts_word(std::size_t from, std::size_t i) const
  {
    return i == from || word_starts_at(prefixes, text, i, from);
  }

  MARVESK_INLINE std::size_t end(std::size_t start, bool *clean) const
  {
    *clean = true;
    return default_shape_word_end<counted>(suffixes, text, start, len);
  }
};

// The search under any tables.
template <bool counted>
struct any_words : searched_text {
  static constexpr bool at_tilde = false;
  static constexpr bool never_empty = false;

  MARVESK_INLINE std::size_t candidate(std::size_t from, std::size_t) const
  {
    return find_word_start<counted>(prefixes, text, from, len);
  }

  static constexpr bool starts_word(std::size_t, std::size_t) { return true; }

  MARVESK_INLINE std::size_t end(std::size_t start, bool *clean) const
  {
    *clean = true;
    return find_word_end<counted>(suffixes, text, start, len);
  }
};

// What a put returns to end the walk without an error; and what
// walk_words returns after a word that ran the caller's code. Neither is
// an errno value.
constexpr int stop = -1;
constexpr int tables_may_have_changed = -2;

// The walk from `*at`, where the plain text not yet put begins, of the
// text that the search `words` reads, whose first candidate from there on
// is at `first`.
// Returns 0 at the text's end; tables_may_have_changed with *at after a
// word that ran the caller's code; or the first error.
template <bool counted, typename Out, typename Words>
MARVESK_INLINE int walk_words(std::size_t *at, std::size_t first, Out &out, Words &words)
{
  const char *text = words.text;
  const std::size_t len = words.len;
  std::size_t from = *at;
  std::size_t pos = first;  // where the search for the next candidate goes on
  for (std::size_t start = first;; start = words.candidate(from, pos)) {
    if (search::at_end<counted>(text, start, len))
      return Out::puts_empty_text || start != from ? out.put(text + from, start - from) : 0;
    if (!words.starts_word(from, start)) {
      pos = start + 1;
      continue;
    }
    if (Out::puts_empty_text || start != from)
      if (int rc = out.put(text + from, start - from))
        return rc;
    bool clean;
    std::size_t end = words.end(start, &clean);
    bool restart = false;
    int rc = 0;
    if (Words::never_empty || end != start) {
      const char *after = search::at_end<counted>(text, end, len) ? nullptr : text + end;
      rc = clean ? put_word<Words::at_tilde>(out, text + start, end - start, after, &restart)
                 : out.put(text + start, end - start);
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
    from = pos = end;
    if (MARVESK_RARELY(restart)) {
      *at = end;
      return tables_may_have_changed;
    }
  }
}

}  // namespace walking

// Walks the text at `text` (of `len` bytes when `counted`, else up to its
// NUL, and `len` is not_counted), whose first "~" is at `first` (or which
// ends there), handing `out` its plain text and its words. Returns 0 or the
// first error of a put.
template <bool counted, typename Out>
MARVESK_INLINE int walk(const char *text, std::size_t len, std::size_t first, Out &out)
{
  for (std::size_t at = 0;;) {
    int rc;
    if (default_shape(out.prefixes(), out.suffixes())) {
      walking::tilde_words<counted> words = {{text, len, out.prefixes(), out.suffixes()}};
      rc = walking::walk_words<counted>(&at, first, out, words);
    } else {
      walking::any_words<counted> words = {{text, len, out.prefixes(), out.suffixes()}};
      rc = walking::walk_words<counted>(&at, words.candidate(at, at), out, words);
    }
    if (rc != walking::tables_may_have_changed)
      return rc;
    if (search::at_end<counted>(text, at, len))
      return 0;
    first = find_tilde<counted>(text, at, len);
  }
}

}  // namespace marvesk::internal

#endif
