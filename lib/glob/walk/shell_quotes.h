// The quoting of the POSIX shell, as TILDE_SHELL_QUOTES reads it, for the
// walk of such texts and for the contraction of their paths. Private to
// the library.
//
// Outside quotes a backslash quotes the next byte; '...' quotes everything
// up to the next '; inside "..." every byte is quoted, and a backslash
// quotes ", \, $, ` and a newline, so that such a " does not end the
// quotes. A quote left open runs to the text's end. The quoting characters
// are quoted bytes themselves.
#ifndef MARVESK_SHELL_QUOTES_H
#define MARVESK_SHELL_QUOTES_H

#include <cstddef>

#include "base/tilde_base.h"
#include "walk/search_bytes.h"
#include "walk/search_index.h"

namespace marvesk::internal {

// The quoting characters: a backslash and the two quotes.
inline constexpr char quoting_bytes[] = "\\'\"";

constexpr bool quoting_character(char c)
{
  for (const char *q = quoting_bytes; *q != '\0'; ++q)
    if (c == *q)
      return true;
  return false;
}

namespace quoting {

inline constexpr table_index single_quote = search::index_of_bytes("'");
inline constexpr table_index in_double_quotes = search::index_of_bytes("\"\\");
inline constexpr table_index quoting_characters = search::index_of_bytes(quoting_bytes);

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
    pos = machine_words::find_wide<2>(in_double_quotes, text, pos, len);
    if (pos == len)
      return len;
    if (text[pos] == '"')
      return pos + 1;
    pos += len - pos > 1 && escaped_in_double_quotes(text[pos + 1]) ? 2 : 1;
  }
}

}  // namespace quoting

}  // namespace marvesk::internal

#endif
