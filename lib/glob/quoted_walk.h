// The walk of a text whose quoting counts, as the POSIX shell reads it
// (TILDE_SHELL_QUOTES): a byte at a time, apart from the walks of
// tilde_walk.h, which texts without the flag take. Private to the library.
#ifndef MARVESK_QUOTED_WALK_H
#define MARVESK_QUOTED_WALK_H

#include <cstddef>
#include <cstring>

#include "tilde_search.h"
#include "tilde_walk.h"

// Where a text's quoting stands before a byte. Outside quotes a backslash
// quotes the next byte; '...' quotes everything up to the next '; inside
// "..." every byte is quoted, and a backslash quotes ", \, $, ` and a
// newline, so that such a " does not end the quotes. The quoting
// characters are quoted bytes themselves.
struct shell_quoting {
  enum { outside, in_single, in_double } state = outside;
  bool escaped = false;  // the byte is quoted by a backslash before it

  // Whether the byte is not quoted, if it is no quoting character.
  bool open() const { return state == outside && !escaped; }

  static bool quoting_character(char c) { return c == '\\' || c == '\'' || c == '"'; }

  // Moves past the byte at text[i].
  void step(const char *text, std::size_t i, std::size_t len)
  {
    char c = text[i];
    if (escaped) {
      escaped = false;
    } else if (state == in_single) {
      if (c == '\'')
        state = outside;
    } else if (state == in_double) {
      if (c == '"')
        state = outside;
      else if (c == '\\' && i + 1 < len && text[i + 1] != '\0' &&
               std::strchr("\"\\$`\n", text[i + 1]) != nullptr)
        escaped = true;
    } else if (c == '\\') {
      escaped = true;
    } else if (c == '\'') {
      state = in_single;
    } else if (c == '"') {
      state = in_double;
    }
  }
};

namespace walking {

// The length of `entry` when it is at text[i] with none of its bytes
// quoted, where the quoting before i is `q`; else 0.
inline std::size_t unquoted_at(const shell_quoting &q, const char *text, std::size_t i,
                               std::size_t len, const char *entry)
{
  if (!q.open())
    return 0;
  std::size_t n = 0;
  for (; entry[n] != '\0'; ++n)
    if (n >= len - i || text[i + n] != entry[n] || shell_quoting::quoting_character(entry[n]))
      return 0;
  return n;
}

// Whether an entry of `entries` (NULL-terminated, or NULL) is unquoted at
// i: then *n is the first one's length.
inline bool any_unquoted_at(const shell_quoting &q, const char *text, std::size_t i,
                            std::size_t len, const char *const *entries, std::size_t *n)
{
  if (entries != nullptr)
    for (; *entries != nullptr; ++entries)
      if ((*n = unquoted_at(q, text, i, len, *entries)) != 0)
        return true;
  return false;
}

}  // namespace walking

// Walks the `len` bytes at `text` as walk_any_tables does, but a prefix or
// a suffix counts only where none of its bytes is quoted, a "/" ends a word
// only where it is not quoted, and a word is put as a word only when it
// holds no quoted byte: else it stays as it is. Returns 0 or the first
// error of a put.
template <typename Out>
int walk_quoted(const char *text, std::size_t len, Out &out)
{
  const char *const *prefixes = out.prefixes().table.entries;
  const char *const *suffixes = out.suffixes().table.entries;
  // Outside quotes, only these bytes may begin a prefix or change the
  // quoting: the others are passed over at once.
  byte_set stops = out.prefixes().leads;
  add_to(&stops, '\\');
  add_to(&stops, '\'');
  add_to(&stops, '"');
  const byte_set &suffix_starts = out.suffixes().table.candidates;
  shell_quoting q;  // before text[pos]
  std::size_t pos = 0;
  for (;;) {
    // The word's start: a "~" here, else the last byte of the first
    // prefix found.
    std::size_t from = pos, start = len;
    if (pos < len && text[pos] == '~' && q.open()) {
      start = pos;
    } else {
      for (std::size_t i = pos; i < len; q.step(text, i, len), ++i) {
        while (q.open() && i < len && !contains(stops, text[i]))
          ++i;
        if (i == len)
          break;
        std::size_t n;
        if (walking::any_unquoted_at(q, text, i, len, prefixes, &n)) {
          for (std::size_t k = i; k < i + n - 1; ++k)
            q.step(text, k, len);
          start = i + n - 1;
          break;
        }
      }
    }
    if (start > pos)
      if (int rc = out.put(text + pos, start - pos))
        return rc;
    if (start == len)
      return 0;
    // Its end: an unquoted "/" or suffix.
    std::size_t end = start;
    bool clean = true;  // no quoted byte in it
    for (; end < len; q.step(text, end, len), ++end) {
      std::size_t n;
      if (q.open() && contains(suffix_starts, text[end]) &&
          (text[end] == '/' || walking::any_unquoted_at(q, text, end, len, suffixes, &n)))
        break;
      clean = clean && q.open() && !shell_quoting::quoting_character(text[end]);
    }
    int rc = 0;
    if (end == start && start == from) {
      // Neither plain text nor a word before it: the next byte is plain.
      rc = out.put(text + start, 1);
      q.step(text, end, len);
      ++end;
    } else if (end == start) {
      // An empty word after plain text adds nothing.
    } else if (clean) {
      bool restart = false;
      const char *after = end < len ? text + end : nullptr;
      rc = walking::put_word<false>(out, text + start, end - start, after, &restart);
    } else {
      rc = out.put(text + start, end - start);
    }
    if (rc != 0)
      return rc;
    pos = end;
  }
}

#endif
