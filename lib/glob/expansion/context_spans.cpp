// Expanding a text with a context, with the place of every word that
// changed in the text and in the result, and the word that failed and why.
#include "context/context.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "expansion/context_output.h"
#include "base/growth.h"
#include "expansion/context_walks.h"
#include "expansion/home_words.h"
#include "walk/quoted_walk.h"
#include "walk/tilde_walk.h"

namespace marvesk::internal {

namespace {

// The spans of a text's words whose expansions differ from them, as the
// walk puts them: the first few in the list itself, so that a text with
// few words allocates its spans once, at their size.
struct span_list {
  static constexpr std::size_t kept = 8;
  tilde_span first[kept];
  tilde_span *data = nullptr;  // from malloc(), once there are more than `kept`
  std::size_t count = 0, capacity = 0;
};

int add_span(span_list *list, const tilde_span &span)
{
  if (list->count < span_list::kept) {
    list->first[list->count++] = span;
    return 0;
  }
  if (list->data == nullptr) {
    if (int rc = grow_items(&list->data, &list->capacity, 2 * span_list::kept))
      return rc;
    std::memcpy(list->data, list->first, sizeof list->first);
  }
  if (int rc = grow_items(&list->data, &list->capacity, list->count + 1))
    return rc;
  list->data[list->count++] = span;
  return 0;
}

// The list's spans in one block of their own, or NULL for none.
int span_block(span_list *list, tilde_span **spans)
{
  *spans = list->data;
  if (list->count == 0 || list->data != nullptr)
    return 0;
  errno_keeper keep;
  *spans = static_cast<tilde_span *>(std::malloc(list->count * sizeof(tilde_span)));
  if (*spans == nullptr)
    return ENOMEM;
  std::memcpy(*spans, list->first, list->count * sizeof(tilde_span));
  return 0;
}

// A context's output that also notes, for each word, where it went.
struct span_output {
  context_output out;
  const char *text;  // the text's start, from which words are counted
  span_list *spans;

  const prefix_index &prefixes() const { return out.prefixes(); }
  const suffix_index &suffixes() const { return out.suffixes(); }
  static constexpr bool tables_changed() { return false; }
  static constexpr bool puts_empty_text = false;

  int put(const char *piece, std::size_t len) { return out.put(piece, len); }

  // Puts the word as `put_word` does, then notes its span if it changed.
  template <typename Put>
  int noted(const tilde_word &word, Put put_word)
  {
    std::size_t start = used_of(out.block);
    if (int rc = put_word())
      return rc;
    std::size_t len = used_of(out.block) - start;
    if (len == word.len && std::memcmp(out.block.data + start, word.text, len) == 0)
      return 0;
    return add_span(spans, {static_cast<std::size_t>(word.text - text), word.len, start, len});
  }
  int put_home_word(const tilde_word &word)
  {
    return noted(word, [&] { return out.put_home_word(word); });
  }
  int put_user_word(const tilde_word &word, int *reason = nullptr)
  {
    return noted(word, [&] { return out.put_user_word(word, reason); });
  }
};

// The walks below take the walk that their call chose (never the home
// words', whose search puts words without noting them).
struct walk_spans {
  context_walk walk;
  std::size_t first;
  span_list *spans;
  MARVESK_INLINE int operator()(const char *text, std::size_t len, context_output &out) const
  {
    span_output noting = {out, text, spans};
    int rc = walk_context_text(walk, text, len, first, noting);
    out = noting.out;
    return rc;
  }
};

// An output, a context's or one that notes spans, that also says which
// word failed and why.
template <typename Inner>
struct reporting_output {
  Inner inner;
  const char *text;  // the text's start, from which words are counted
  tilde_failure *failure;

  const prefix_index &prefixes() const { return inner.prefixes(); }
  const suffix_index &suffixes() const { return inner.suffixes(); }
  static constexpr bool tables_changed() { return false; }
  static constexpr bool puts_empty_text = false;

  int put(const char *piece, std::size_t len) { return inner.put(piece, len); }
  // Inline, as the walk's own calls are: a word that fails is rare, and
  // the note of it out of line.
  MARVESK_INLINE int put_home_word(const tilde_word &word)
  {
    int rc = inner.put_home_word(word);
    return rc == 0 ? 0 : noted(word, rc, home_word_reason(rc));
  }
  MARVESK_INLINE int put_user_word(const tilde_word &word)
  {
    int reason = 0;
    int rc = inner.put_user_word(word, &reason);
    return rc == 0 ? 0 : noted(word, rc, reason);
  }
  MARVESK_OUT_OF_LINE int noted(const tilde_word &word, int rc, int reason)
  {
    if (word_failed(rc, reason))
      *failure = {static_cast<std::size_t>(word.text - text), word.len, reason};
    return rc;
  }
};

// The walk that says which word failed, with the spans (`spans`) or
// without: two walks, each of which its call inlines.
struct walk_reporting {
  context_walk walk;
  std::size_t first;
  tilde_failure *failure;
  MARVESK_INLINE int operator()(const char *text, std::size_t len, context_output &out) const
  {
    reporting_output<context_output &> reporting = {out, text, failure};
    return walk_context_text(walk, text, len, first, reporting);
  }
};

// A long text by its home words, as tilde_context_expand walks it.
struct walk_reporting_home_words {
  tilde_failure *failure;
  int operator()(const char *text, std::size_t len, context_output &out) const
  {
    reporting_output<context_output &> reporting = {out, text, failure};
    return walk_home_words(text, len, reporting, out);
  }
};

struct walk_reporting_spans {
  context_walk walk;
  std::size_t first;
  span_list *spans;
  tilde_failure *failure;
  MARVESK_INLINE int operator()(const char *text, std::size_t len, context_output &out) const
  {
    reporting_output<span_output> reporting = {{out, text, spans}, text, failure};
    int rc = walk_context_text(walk, text, len, first, reporting);
    out = reporting.inner.out;
    return rc;
  }
};

// The expansion of the text by `walk` (a copy where it holds no "~", whose
// first one is at `first`), and unless `spans` is NULL the spans that the
// walk put into `list`, each in a block of its own; nothing set on failure.
template <typename Walk>
int expand_into_blocks(const tilde_context *context, const char *text, std::size_t len,
                       std::size_t first, Walk walk, span_list *list, char **result,
                       std::size_t *result_len, tilde_span **spans, std::size_t *span_count)
{
  char *expanded;
  int rc = first == len ? result_of_pieces({text != nullptr ? text : "", len, "", 0}, &expanded,
                                           result_len)
                        : expand_in_block(context, text, len, &expanded, result_len, walk);
  tilde_span *block = nullptr;
  if (rc == 0 && spans != nullptr && (rc = span_block(list, &block)) != 0)
    std::free(expanded);
  if (rc != 0) {
    std::free(list->data);
    return rc;
  }
  *result = expanded;
  if (spans != nullptr) {
    *spans = block;
    *span_count = list->count;
  }
  return 0;
}

// Out of line, so that short texts keep their walk inlined.
MARVESK_OUT_OF_LINE int report_home_words(const tilde_context *context, const char *text,
                                          std::size_t len, std::size_t first, char **result,
                                          std::size_t *result_len, tilde_failure *found)
{
  span_list list;
  return expand_into_blocks(context, text, len, first, walk_reporting_home_words{found}, &list,
                            result, result_len, nullptr, nullptr);
}

}  // namespace

}  // namespace marvesk::internal

using namespace marvesk::internal;

int tilde_context_expand_spans(const tilde_context *context, const char *text, size_t len,
                               char **result, size_t *result_len, tilde_span **spans,
                               size_t *span_count)
{
  if (spans == nullptr || span_count == nullptr)
    return EINVAL;
  if (int rc = check_arguments(context, text, len, result))
    return rc;
  std::size_t first = text != nullptr ? find_tilde<true>(text, 0, len) : len;
  span_list list;
  walk_spans walk = {choose_walk(context, len, first, false), first, &list};
  return expand_into_blocks(context, text, len, first, walk, &list, result, result_len, spans,
                            span_count);
}

int tilde_context_expand_report(const tilde_context *context, const char *text, size_t len,
                                char **result, size_t *result_len, tilde_span **spans,
                                size_t *span_count, tilde_failure *failure)
{
  if ((spans == nullptr) != (span_count == nullptr))
    return EINVAL;
  if (int rc = check_arguments(context, text, len, result))
    return rc;
  std::size_t first = text != nullptr ? find_tilde<true>(text, 0, len) : len;
  span_list list;
  tilde_failure found = {0, 0, 0};
  context_walk walk = choose_walk(context, len, first, spans == nullptr);
  int rc = spans != nullptr
               ? expand_into_blocks(context, text, len, first,
                                    walk_reporting_spans{walk, first, &list, &found}, &list,
                                    result, result_len, spans, span_count)
           : walk == context_walk::home_words
               ? report_home_words(context, text, len, first, result, result_len, &found)
               : expand_into_blocks(context, text, len, first, walk_reporting{walk, first, &found},
                                    &list, result, result_len, nullptr, nullptr);
  if (rc != 0 && failure != nullptr && found.reason != 0)
    *failure = found;
  return rc;
}

size_t tilde_span_offset(const tilde_span *spans, size_t count, size_t offset)
{
  // The last span that starts at the offset or before it.
  std::size_t low = 0, high = count;
  while (low < high) {
    std::size_t mid = low + (high - low) / 2;
    if (spans[mid].text_start <= offset)
      low = mid + 1;
    else
      high = mid;
  }
  if (low == 0)
    return offset;
  const tilde_span &span = spans[low - 1];
  std::size_t text_end = span.text_start + span.text_len;
  std::size_t result_end = span.result_start + span.result_len;
  if (offset == span.text_start)
    return span.result_start;
  return offset < text_end ? result_end : offset - text_end + result_end;
}
