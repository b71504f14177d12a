// Expanding a text or a word with a context: the walk, with or without
// shell quotes, inlined into the call; a word's failure noted where asked.
#include "context/context.h"
#include "context/home_sources.h"

#include <cstddef>
#include <cstring>

#include "expansion/context_output.h"
#include "expansion/context_walks.h"
#include "expansion/home_words.h"
#include "walk/quoted_walk.h"
#include "walk/tilde_walk.h"
#include "walk/tilde_word.h"

namespace marvesk::internal {

namespace {

// What expand_in_block does with the text: walk it, or put it as the word
// it was sorted as. Named types rather than lambdas, so that the walk is
// inlined and the output stays in registers.
struct walk_text {
  std::size_t first;  // where the text's first "~" is, or its end
  int operator()(const char *text, std::size_t len, context_output &out) const
  {
    return walk<true>(text, len, first, out);
  }
};

struct walk_quoted_text {
  int operator()(const char *text, std::size_t len, context_output &out) const
  {
    return walk_quoted(text, len, out);
  }
};

// A text under tables of the defaults' shape, by its home words.
struct walk_home_words_of_text {
  MARVESK_INLINE int operator()(const char *text, std::size_t len, context_output &out) const
  {
    return walk_home_words(text, len, out, out);
  }
};

// Out of line, so that short texts keep their walk inlined.
MARVESK_OUT_OF_LINE int expand_home_words(const tilde_context *context, const char *text,
                                          std::size_t len, char **result,
                                          std::size_t *result_len)
{
  return expand_in_block(context, text, len, result, result_len, walk_home_words_of_text{});
}

// Whether a word's tilde-prefix holds a quoted byte, under
// TILDE_SHELL_QUOTES: the first quoting character before its first "/".
bool quoted_prefix(const tilde_context *context, const tilde_word &word)
{
  if (!(context->flags & TILDE_SHELL_QUOTES))
    return false;
  for (std::size_t i = 0; i < word.name_len; ++i)
    if (quoting_character(user_name_of(word)[i]))
      return true;
  return false;
}

// A user word, or the home word when no home is configured: what
// configured_home asks was asked already, so the other sources stand in at
// once. A word that fails is noted in *failure unless that is NULL.
struct one_word {
  word_kind kind;
  tilde_word word;
  tilde_failure *failure;
  int operator()(const char *, std::size_t, context_output &out) const
  {
    int reason = TILDE_FAILED_LOOKUP;
    int rc = kind == word_kind::user ? out.put_user_word(word, &reason)
                                     : find_home(out.context, nullptr, out.home);
    if (rc == 0 && kind == word_kind::home) {
      rc = out.put_home_word(word);
      reason = home_word_reason(rc);
    }
    if (rc != 0 && failure != nullptr && word_failed(rc, reason))
      *failure = {0, 1 + word.name_len, reason};
    return rc;
  }
};

MARVESK_OUT_OF_LINE int expand_word_in_block(const tilde_context *context, word_kind kind,
                                             const tilde_word &word, char **result,
                                             std::size_t *result_len, tilde_failure *failure)
{
  return expand_in_block(context, word.text, word.len, result, result_len,
                         one_word{kind, word, failure});
}

// The home word `tilde` with the home at `home`, by Windows' rules or
// POSIX's, in a block of its size.
inline int home_word_result(const char *home, const tilde_word &tilde, bool windows, char **result,
                            std::size_t *result_len)
{
  std::size_t home_len = std::strlen(home);
  dir_head head =
      head_of(home, home_len, without_trailing_slashes(home, home_len, windows), tilde, windows);
  return result_of_pieces({head.text, head.len, rest_of(tilde), rest_len_of(tilde)}, result,
                          result_len);
}

// Both calls that expand one word; `failure` as for one_word.
inline int expand_one_word(const tilde_context *context, const char *word, std::size_t len,
                           char **result, std::size_t *result_len, tilde_failure *failure)
{
  if (int rc = check_arguments(context, word, len, result))
    return rc;
  tilde_word tilde;
  word_kind kind = sort_word<false>(word, len, nullptr, &tilde);
  // By Windows' rules a "\\" also ends the name, but under shell quotes,
  // where it quotes.
  if (kind == word_kind::user && MARVESK_RARELY(context->windows) &&
      !(context->flags & TILDE_SHELL_QUOTES))
    kind = sort_word<false>(word, len, nullptr, &tilde, true);
  if (kind == word_kind::plain || (kind == word_kind::user && quoted_prefix(context, tilde)))
    return result_of_pieces({word != nullptr ? word : "", len, "", 0}, result, result_len);
  // HOME is read by POSIX rules alone.
  if (kind == word_kind::home && context->reads_home_variable) {
    if (const char *home = home_value(std::getenv("HOME")))
      return home_word_result(home, tilde, false, result, result_len);
  } else if (kind == word_kind::home && context->home != nullptr) {
    return home_word_result(context->home, tilde, context->windows, result, result_len);
  }
  return expand_word_in_block(context, kind, tilde, result, result_len, failure);
}

}  // namespace

}  // namespace marvesk::internal

using namespace marvesk::internal;

int tilde_context_expand(const tilde_context *context, const char *text, size_t len,
                         char **result, size_t *result_len)
{
  if (int rc = check_arguments(context, text, len, result))
    return rc;
  if (text == nullptr)
    return result_of_pieces({"", 0, "", 0}, result, result_len);
  // Only words that begin with "~" change: a text without one is itself.
  std::size_t first = find_tilde<true>(text, 0, len);
  if (first == len)
    return result_of_pieces({text, len, "", 0}, result, result_len);
  switch (choose_walk(context, len, first, true)) {
    case context_walk::quoted:
      return expand_in_block(context, text, len, result, result_len, walk_quoted_text{});
    case context_walk::home_words:
      return expand_home_words(context, text, len, result, result_len);
    case context_walk::plain:
      break;
  }
  return expand_in_block(context, text, len, result, result_len, walk_text{first});
}

int tilde_context_expand_word(const tilde_context *context, const char *word, size_t len,
                              char **result, size_t *result_len)
{
  return expand_one_word(context, word, len, result, result_len, nullptr);
}

int tilde_context_expand_word_report(const tilde_context *context, const char *word, size_t len,
                                     char **result, size_t *result_len, tilde_failure *failure)
{
  return expand_one_word(context, word, len, result, result_len, failure);
}
