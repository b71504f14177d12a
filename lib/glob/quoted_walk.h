// The walk of a text whose quoting counts, as the POSIX shell reads it
// (TILDE_SHELL_QUOTES), apart from the walks of tilde_walk.h, which texts
// without the flag take. Private to the library.
//
// Outside quotes a backslash quotes the next byte; '...' quotes everything
// up to the next '; inside "..." every byte is quoted, and a backslash
// quotes ", \, $, ` and a newline, so that such a " does not end the
// quotes. A quote left open runs to the text's end. The quoting characters
// are quoted bytes themselves. The walk jumps over each quoted stretch
// whole, so every other byte it looks at is unquoted.
#ifndef MARVESK_QUOTED_WALK_H
#define MARVESK_QUOTED_WALK_H

#include <cstddef>

#include "tilde_search.h"
#include "tilde_walk.h"

inline bool quoting_character(char c)
{
  return c == '\\' || c == '\'' || c == '"';
}

namespace quoting {

// An index of `bytes` for the searches alone: it has no entries.
constexpr table_index index_of_bytes(const char *bytes)
{
  table_index index{};
  search::clear(search::no_entries, &index);
  for (; *bytes != '\0'; ++bytes)
    search::add_candidate(&index, *bytes);
  search::note_patterns(&index);
  return index;
}

inline constexpr table_index single_quote = index_of_bytes("'");
inline constexpr table_index in_double_quotes = index_of_bytes("\"\\");
inline constexpr table_index quoting_characters = index_of_bytes("\\'\"");

// The bytes that a backslash quotes inside "...".
inline bool escaped_in_double_quotes(char c)
{
  return c == '"' || c == '\\' || c == '$' || c == '`' || c == '\n';
}

// The position just past what the quoting character at text[i] quotes: the
// byte after a backslash, or everything up to the quote that closes; the
// text's end when that is past it.
MARVESK_INLINE std::size_t quoted_end(const char *text, std::size_t i, std::size_t len)
{
  if (text[i] == '\\')
    return len - i > 2 ? i + 2 : len;
  if (text[i] == '\'') {
    std::size_t close = find_candidate<true, 1>(single_quote, text, i + 1, len);
    return close < len ? close + 1 : len;
  }
  for (std::size_t pos = i + 1;;) {
    pos = find_candidate<true, machine_word_patterns>(in_double_quotes, text, pos, len);
    if (pos == len)
      return len;
    if (text[pos] == '"')
      return pos + 1;
    pos += len - pos > 1 && escaped_in_double_quotes(text[pos + 1]) ? 2 : 1;
  }
}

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

// Where the next word starts from `from` on, outside quotes: at a "~" at
// `from`, else at the last byte of the leftmost prefix match whose bytes
// are all unquoted (at one position the earlier table entry wins); else at
// the text's end.
//
// Under prefixes of the defaults' shape (pairs that end in "~") the search
// jumps from one "~" to the next, as it does without quotes, and passes
// over the quoted stretches between them; `*quote` is the first quoting
// character from some place up to `from` on, kept from word to word.
MARVESK_INLINE std::size_t tilde_start(const prefix_index &prefixes, const char *text,
                                       std::size_t from, std::size_t len, std::size_t *quote)
{
  if (from < len && text[from] == '~')
    return from;
  if (*quote < from)
    *quote = find_candidate<true, machine_word_patterns>(quoting_characters, text, from, len);
  std::size_t open = from;  // the bytes from here up to *quote are unquoted
  for (std::size_t i = from;;) {
    i = find_tilde<true>(text, i, len);
    if (i == len)
      return len;
    while (*quote < i) {
      open = quoted_end(text, *quote, len);
      *quote = find_candidate<true, machine_word_patterns>(quoting_characters, text, open, len);
    }
    if (i < open)
      i = open;
    else if (i > open && contains(prefixes.leads, text[i - 1]))
      return i;
    else
      ++i;
  }
}

// Under other prefixes, the search stops at each entry's first byte and at
// each quoting character: `stops`.
inline table_index start_stops(const prefix_index &prefixes)
{
  table_index stops = quoting_characters;
  for (int c = 1; c < 256; ++c)
    if (contains(prefixes.leads, static_cast<char>(c)))
      search::add_candidate(&stops, static_cast<char>(c));
  search::note_patterns(&stops);
  return stops;
}

inline std::size_t any_start(const prefix_index &prefixes, const table_index &stops,
                             const char *text, std::size_t from, std::size_t len)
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

// The walk, with `start_from(pos)` the search for the next word's start;
// `at_tilde`: every word it finds begins with "~".
template <bool at_tilde, typename Out, typename Start>
MARVESK_INLINE int walk_with(const char *text, std::size_t len, Out &out, Start start_from)
{
  byte_set end_stops = out.suffixes().table.candidates;
  add_to(&end_stops, '\\');
  add_to(&end_stops, '\'');
  add_to(&end_stops, '"');
  for (std::size_t pos = 0;;) {
    std::size_t start = start_from(pos);
    if (start > pos)
      if (int rc = out.put(text + pos, start - pos))
        return rc;
    if (start == len)
      return 0;
    bool clean;
    std::size_t end = word_end(out.suffixes(), end_stops, text, start, len, &clean);
    int rc = 0;
    if (end == start && start == pos) {
      // Neither plain text nor a word before it: the next byte is plain.
      rc = out.put(text + start, 1);
      ++end;
    } else if (end == start) {
      // An empty word after plain text adds nothing.
    } else if (clean) {
      bool restart = false;
      const char *after = end < len ? text + end : nullptr;
      rc = walking::put_word<at_tilde>(out, text + start, end - start, after, &restart);
    } else {
      rc = out.put(text + start, end - start);
    }
    if (rc != 0)
      return rc;
    pos = end;
  }
}

}  // namespace quoting

// Walks the `len` bytes at `text` as walk_any_tables does, but a prefix or
// a suffix counts only where none of its bytes is quoted, a "/" ends a word
// only where it is not quoted, and a word is put as a word only when it
// holds no quoted byte: else it stays as it is. Returns 0 or the first
// error of a put.
template <typename Out>
MARVESK_INLINE int walk_quoted(const char *text, std::size_t len, Out &out)
{
  const prefix_index &prefixes = out.prefixes();
  if (prefixes.default_shape) {
    std::size_t quote =
        find_candidate<true, machine_word_patterns>(quoting::quoting_characters, text, 0, len);
    return quoting::walk_with<true>(text, len, out, [&](std::size_t pos) {
      return quoting::tilde_start(prefixes, text, pos, len, &quote);
    });
  }
  const table_index stops = quoting::start_stops(prefixes);
  return quoting::walk_with<false>(text, len, out, [&](std::size_t pos) {
    return quoting::any_start(prefixes, stops, text, pos, len);
  });
}

#endif
