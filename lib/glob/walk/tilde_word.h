// A tilde word, sorted once where it is found: by the walk, or by the
// functions that take one word. Nothing else looks at a word's first bytes.
// Private to the library.
#ifndef MARVESK_TILDE_WORD_H
#define MARVESK_TILDE_WORD_H

#include <cstddef>
#include <cstring>

#include "base/tilde_base.h"

namespace marvesk::internal {

// A word that begins with "~". Its tilde-prefix runs to its first "/" (or,
// for a context under Windows' rules, "\") or its end; the bytes between
// the "~" and there are the user name, none for the home word ("~",
// "~/...").
struct tilde_word {
  const char *text;  // the whole word, from its "~"
  std::size_t len;
  std::size_t name_len;
  const char *after;  // the text after the word; NULL at the text's end
};

inline const char *user_name_of(const tilde_word &word)
{
  return word.text + 1;
}

// The rest of the word after its tilde-prefix: empty, or from its first
// separator.
inline const char *rest_of(const tilde_word &word)
{
  return word.text + 1 + word.name_len;
}

inline std::size_t rest_len_of(const tilde_word &word)
{
  return word.len - 1 - word.name_len;
}

// Whether a separator follows the tilde-prefix of a context's word: in the
// word, or in the text after it. Only a context's slash rule asks, and only
// for some directories: the text after the word is not looked at before.
inline bool slash_follows(const tilde_word &word, bool windows)
{
  return rest_len_of(word) != 0 ||
         (word.after != nullptr && context_separator(*word.after, windows));
}

enum class word_kind { plain, home, user };

// Sorts the `len` bytes at `word`, whose first byte is "~", and fills
// *tilde. `slash_free`: the word holds no separator, as no word of the walk
// does (a word ends before its first one), so that its name is all of it
// after the "~". `backslash`: "\" separates as "/" does (a context's word
// under Windows' rules).
template <bool slash_free>
inline word_kind sort_tilde_word(const char *word, std::size_t len, const char *after,
                                 tilde_word *tilde, bool backslash = false)
{
  std::size_t name_len = len - 1;
  // Most such words are "~/...", whose name is empty by either rules.
  if (!slash_free && len > 1 && word[1] == '/') {
    name_len = 0;
  } else if (!slash_free && len > 1) {
    if (const void *slash = std::memchr(word + 2, '/', len - 2))
      name_len = static_cast<std::size_t>(static_cast<const char *>(slash) - (word + 1));
    if (backslash)
      if (const void *other = std::memchr(word + 1, windows_separator, name_len))
        name_len = static_cast<std::size_t>(static_cast<const char *>(other) - (word + 1));
  }
  *tilde = {word, len, name_len, after};
  return name_len == 0 ? word_kind::home : word_kind::user;
}

// Sorts the `len` bytes at `word` (followed by `after`, NULL at the text's
// end): plain text, the home word or a user word; *tilde is filled for the
// last two.
template <bool slash_free>
inline word_kind sort_word(const char *word, std::size_t len, const char *after,
                           tilde_word *tilde, bool backslash = false)
{
  if (len == 0 || word[0] != '~')
    return word_kind::plain;
  return sort_tilde_word<slash_free>(word, len, after, tilde, backslash);
}

}  // namespace marvesk::internal

#endif
