// Which walk a context's text takes, chosen here for every call that walks
// one: expansion, spans, the failure report and completion. Private to the
// library.
#ifndef MARVESK_CONTEXT_WALKS_H
#define MARVESK_CONTEXT_WALKS_H

#include <marvesk/tilde.h>

#include <cstddef>

#include "base/tilde_base.h"
#include "context/context.h"
#include "expansion/home_words.h"
#include "walk/quoted_walk.h"
#include "walk/search_words.h"
#include "walk/tilde_walk.h"

namespace marvesk::internal {

enum class context_walk { quoted, home_words, plain };

// Under TILDE_SHELL_QUOTES the quoted walk; a text that goes on for a line
// or more past its first "~" (at `first`), under POSIX rules and tables of
// the defaults' shape, by its home words where the caller's output lets the
// search put them itself (`home_words`: spans note every word, and
// completion looks at each); else the walk.
inline context_walk choose_walk(const tilde_context *context, std::size_t len, std::size_t first,
                                bool home_words)
{
  if (context->flags & TILDE_SHELL_QUOTES)
    return context_walk::quoted;
  if (home_words && !generic_walk && len - first >= home_words_from && !context->windows &&
      default_shape(context->prefixes, context->suffixes))
    return context_walk::home_words;
  return context_walk::plain;
}

// Walks the `len` bytes at `text`, whose first "~" is at `first` (or which
// ends there), as `walk` says: the quoted walk or the walk. A text by its
// home words is walked by its caller, out of line (walk_home_words).
template <typename Out>
MARVESK_INLINE int walk_context_text(context_walk walk, const char *text, std::size_t len,
                                     std::size_t first, Out &out)
{
  return walk == context_walk::quoted ? walk_quoted(text, len, out)
                                      : marvesk::internal::walk<true>(text, len, first, out);
}

}  // namespace marvesk::internal

#endif
