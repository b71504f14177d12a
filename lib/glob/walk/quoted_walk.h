// The searches of a text whose quoting counts, as the POSIX shell reads it
// (TILDE_SHELL_QUOTES, whose rules shell_quotes.h holds), for the walk of
// tilde_walk.h. They jump over each quoted stretch whole, so every other
// byte they look at is unquoted. Private to the library.
#ifndef MARVESK_QUOTED_WALK_H
#define MARVESK_QUOTED_WALK_H

#include <marvesk/tilde.h>

#include <cstddef>

#include "walk/search_words.h"
#include "walk/shell_quotes.h"
#include "walk/tilde_walk.h"

namespace marvesk::internal {

namespace quoting {

// The length of the first entry of `entries` that the unquoted text at i
// begins with, none of the entry's bytes a quoting character; else 0.
inline std::size_t unquoted_entry_at(const char *text, std::size_t i, std::size_t len,
                                     const char *const *entries)
{
  for (; *entries != nullptr; ++entries) {
    const char *entry = *entries;
    std::size_t n = 0;
    while (entry[n] != '\0' && n < len - i && text[i + n] == entry[n] &&
           !quoting_character(entry[n]))
      ++n;
    if (n != 0 && entry[n] == '\0')
      return n;
  }
  return 0;
}

// Where the word that starts at `start` ends: at an unquoted "/" or suffix
// match, or at the text's end. `stops`: the suffix entries' first bytes,
// "/" and the quoting characters. *clean: the word holds no quoted byte.
MARVESK_INLINE std::size_t word_end(const suffix_index &suffixes, const byte_set &stops,
                                    const char *text, std::size_t start, std::size_t len,
                                    bool *clean)
{
  *clean = true;
  for (std::size_t end = start;;) {
    while (end < len && !contains(stops, text[end]))
      ++end;
    if (end == len)
      return len;
    char c = text[end];
    if (quoting_character(c)) {
      *clean = false;
      end = quoted_end(text, end, len);
    } else if (c == '/' || unquoted_entry_at(text, end, len, suffixes.table.entries) != 0) {
      return end;
    } else {
      ++end;
    }
  }
}

// The bytes at which word_end stops.
inline byte_set end_stops(const suffix_index &suffixes)
{
  byte_set stops = suffixes.table.candidates;
  for (const char *q = quoting_bytes; *q != '\0'; ++q)
    add_to(&stops, *q);
  return stops;
}

// What both kinds of searches below know of the text: the text, the
// tables, and the bytes at which word_end stops.
struct quoted_text : walking::searched_text {
  byte_set stops_at_end;

  quoted_text(const char *text, std::size_t len, const prefix_index &prefixes,
              const suffix_index &suffixes)
      : searched_text{text, len, prefixes, suffixes}, stops_at_end(end_stops(suffixes))
  {
  }

  std::size_t any_end(std::size_t start, bool *clean) const
  {
    return word_end(suffixes, stops_at_end, text, start, len, clean);
  }
};

// The searches of a text's words under prefixes of the defaults' shape
// (each entry ends in its only "~"). The search for a start jumps from one "~" to the
// next, as it does without quotes, and passes over the quoted stretches
// between them. Under suffixes of the defaults' shape, too, a word that
// holds no quoting character ends where it would without quotes. `quote`:
// the first quoting character from some place up to the search's on, kept
// from word to word.
struct tilde_words : quoted_text {
  std::size_t quote;
  static constexpr bool at_tilde = true;
  static constexpr bool never_empty = false;

  tilde_words(const char *text, std::size_t len, const prefix_index &prefixes,
              const suffix_index &suffixes)
      : quoted_text(text, len, prefixes, suffixes), quote(next_quote(0))
  {
  }

  std::size_t next_quote(std::size_t from) const
  {
    return machine_words::find_wide<3>(quoting_characters, text, from, len);
  }

  // Makes `quote` the first quoting character from `pos` on, where the one
  // kept lies before it.
  void quote_from(std::size_t pos)
  {
    if (quote < pos)
      quote = next_quote(pos);
  }

  // Every candidate starts a word.
  static constexpr bool starts_word(std::size_t, std::size_t) { return true; }

  // Where the next word starts from `from` on, outside quotes: at a "~"
  // there, else at a "~" that an entry whose bytes are all unquoted ends
  // at; else at the text's end.
  MARVESK_INLINE std::size_t candidate(std::size_t from, std::size_t)
  {
    if (from < len && text[from] == '~')
      return from;
    quote_from(from);
    std::size_t open = from;  // the bytes from here up to `quote` are unquoted
    for (std::size_t i = from;;) {
      i = find_tilde<true>(text, i, len);
      if (i == len)
        return len;
      while (quote < i) {
        open = quoted_end(text, quote, len);
        quote = next_quote(open);
      }
      if (i < open)
        i = open;
      else if (i > open ? word_starts_at(prefixes, text, i, open)
                        : !prefixes.pairs && entry_ends_at_tilde(prefixes, text, i, open))
        return i;
      else
        ++i;
    }
  }

  MARVESK_INLINE std::size_t end(std::size_t start, bool *clean)
  {
    if (suffixes.default_shape) {
      quote_from(start);
      std::size_t end = default_shape_word_end<true>(suffixes, text, start, len);
      if (end < quote || quote == len) {
        *clean = true;
        return end;
      }
    }
    return any_end(start, clean);
  }
};

// The searches under any other prefixes: the search for a start stops at
// each entry's first byte and at each quoting character.
struct any_words : quoted_text {
  table_index stops;
  static constexpr bool at_tilde = false;
  static constexpr bool never_empty = false;

  any_words(const char *text, std::size_t len, const prefix_index &prefixes,
            const suffix_index &suffixes)
      : quoted_text(text, len, prefixes, suffixes), stops(quoting_characters)
  {
    for (int c = 1; c < 256; ++c)
      if (contains(prefixes.leads, static_cast<char>(c)))
        search::add_candidate(&stops, static_cast<char>(c));
    search::note_patterns(&stops);
  }

  static constexpr bool starts_word(std::size_t, std::size_t) { return true; }

  // Where the next word starts from `from` on, outside quotes: at a "~"
  // there, else at the last byte of the leftmost prefix match whose bytes
  // are all unquoted (at one position the earlier table entry wins); else
  // at the text's end.
  std::size_t candidate(std::size_t from, std::size_t) const
  {
    if (from < len && text[from] == '~')
      return from;
    for (std::size_t i = from;;) {
      i = find_candidate<true>(stops, text, i, len);
      if (i == len)
        return len;
      if (quoting_character(text[i]))
        i = quoted_end(text, i, len);
      else if (std::size_t n = unquoted_entry_at(text, i, len, prefixes.table.entries))
        return i + n - 1;
      else
        ++i;
    }
  }

  std::size_t end(std::size_t start, bool *clean) const { return any_end(start, clean); }
};

}  // namespace quoting

// Walks the `len` bytes at `text` as the walk does, but a prefix or a
// suffix counts only where none of its bytes is quoted, a "/" ends a word
// only where it is not quoted, and a word is put as a word only when it
// holds no quoted byte: else it stays as it is. The searches keep what they
// found of the tables and the quotes: the output's tables stay as they
// are. Returns 0 or the first error of a put.
template <typename Out>
MARVESK_INLINE int walk_quoted(const char *text, std::size_t len, Out &out)
{
  static_assert(!Out::tables_changed(), "a quoted walk's tables stay as they are");
  std::size_t at = 0;
  if (out.prefixes().default_shape) {
    quoting::tilde_words words(text, len, out.prefixes(), out.suffixes());
    return walking::walk_words<true>(&at, words.candidate(0, 0), out, words);
  }
  quoting::any_words words(text, len, out.prefixes(), out.suffixes());
  return walking::walk_words<true>(&at, words.candidate(0, 0), out, words);
}

}  // namespace marvesk::internal

#endif
