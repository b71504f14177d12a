// Contracting every path of a text: a path starts where a tilde word may,
// and runs to a suffix entry's match; the rest is copied as it is.
#include "contraction.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "copy_bytes.h"
#include "quoted_walk.h"
#include "search_index.h"
#include "tilde_base.h"

namespace {

// What a text's walk needs of the tables: the prefix entries that end in
// "~", without it (the bytes that come before a path), and the first
// bytes of the suffix entries.
struct path_tables {
  const char *const *prefixes;
  const char *const *suffixes;
  byte_set suffix_starts;
  const char *single_suffix;  // the one suffix entry when it is one byte long, or NULL
};

path_tables tables_of(const tilde_context *context)
{
  path_tables t;
  t.prefixes = context->prefixes.table.entries;
  t.suffixes = context->suffixes.table.entries;
  t.suffix_starts = {};
  for (const char *const *e = t.suffixes; *e != nullptr; ++e)
    add_to(&t.suffix_starts, (*e)[0]);
  t.single_suffix = t.suffixes[0] != nullptr && t.suffixes[0][1] == '\0' && t.suffixes[1] == nullptr
                        ? t.suffixes[0]
                        : nullptr;
  return t;
}

// Whether a path may begin at text[i]: "/", and on Windows also "\\" or a
// drive's letter and ":".
bool path_lead(const char *text, std::size_t i, std::size_t len)
{
  if (text[i] == '/')
    return true;
  if (!windows_rules)
    return false;
  char letter = path_byte(text[i]);
  return text[i] == '\\' || (letter >= 'a' && letter <= 'z' && i + 1 < len && text[i + 1] == ':');
}

// Whether a prefix entry's bytes before its "~" end at text[i], none of
// them before `from` (where the unquoted bytes begin).
bool prefix_before(const path_tables &t, const char *text, std::size_t i, std::size_t from)
{
  for (const char *const *e = t.prefixes; *e != nullptr; ++e) {
    std::size_t n = std::strlen(*e) - 1;
    if ((*e)[n] == '~' && n <= i - from && std::memcmp(text + i - n, *e, n) == 0)
      return true;
  }
  return false;
}

// Where the path that begins at text[i] ends: before the first match of a
// suffix entry after its first byte, or at the text's end.
std::size_t path_end(const path_tables &t, const char *text, std::size_t i, std::size_t len)
{
  ++i;
  if (t.single_suffix != nullptr) {
    const void *end = std::memchr(text + i, t.single_suffix[0], len - i);
    return end != nullptr ? static_cast<std::size_t>(static_cast<const char *>(end) - text) : len;
  }
  for (; i < len; ++i)
    if (contains(t.suffix_starts, text[i]))
      for (const char *const *e = t.suffixes; *e != nullptr; ++e) {
        std::size_t n = std::strlen(*e);
        if (n <= len - i && std::memcmp(text + i, *e, n) == 0)
          return i;
      }
  return len;
}

// Whether a suffix entry matches at one of the first `head_len` bytes of
// the output `head`, `rest`, then the text from `tail` on: the word that
// expansion finds there would end inside the head.
bool suffix_in_head(const path_tables &t, const word_pieces &p, const char *tail,
                    std::size_t tail_len)
{
  for (std::size_t k = 0; k < p.head_len; ++k) {
    if (!contains(t.suffix_starts, p.head[k]))
      continue;
    for (const char *const *e = t.suffixes; *e != nullptr; ++e) {
      // The entry against the bytes from head[k] on, across the pieces.
      const char *entry = *e;
      const char *pieces[] = {p.head + k, p.rest, tail};
      const std::size_t lens[] = {p.head_len - k, p.rest_len, tail_len};
      std::size_t piece = 0, at = 0;
      while (*entry != '\0' && piece < 3) {
        if (at == lens[piece]) {
          ++piece;
          at = 0;
        } else if (pieces[piece][at] == *entry) {
          ++at;
          ++entry;
        } else {
          break;
        }
      }
      if (*entry == '\0')
        return true;
    }
  }
  return false;
}

// The contraction of the path from `start` to `end`, kept only where
// expanding the text gives it back: its "~" or "~NAME" is the whole word
// that expansion finds there.
word_pieces contract_in_text(const tilde_context *context, const contraction_homes &homes,
                             const path_tables &t, const char *text, std::size_t start,
                             std::size_t end, std::size_t len)
{
  word_pieces p = contract_path(context, homes, text + start, end - start);
  if (p.head != text + start && suffix_in_head(t, p, text + end, len - end))
    return {text + start, end - start, "", 0};
  return p;
}

// Where the next path may begin from `i` on: the text's end when none.
std::size_t next_path(const path_tables &t, const char *text, std::size_t i, std::size_t len,
                      std::size_t from)
{
  for (; i < len; ++i) {
    if (!windows_rules) {
      const void *slash = std::memchr(text + i, '/', len - i);
      if (slash == nullptr)
        return len;
      i = static_cast<std::size_t>(static_cast<const char *>(slash) - text);
    } else if (!path_lead(text, i, len)) {
      continue;
    }
    if (i == 0 || prefix_before(t, text, i, from))
      return i;
  }
  return len;
}

// The output: a block as long as the text, since no contraction is longer
// than its path.
struct text_output {
  char *next;
  void put(const char *piece, std::size_t len)
  {
    copy_bytes(next, piece, len);
    next += len;
  }
  void put(const word_pieces &p)
  {
    put(p.head, p.head_len);
    put(p.rest, p.rest_len);
  }
};

void contract_plain_text(const tilde_context *context, const contraction_homes &homes,
                         const path_tables &t, const char *text, std::size_t len,
                         text_output *out)
{
  for (std::size_t i = 0; i < len;) {
    std::size_t start = next_path(t, text, i, len, 0);
    out->put(text + i, start - i);
    if (start == len)
      break;
    std::size_t end = path_end(t, text, start, len);
    out->put(contract_in_text(context, homes, t, text, start, end, len));
    i = end;
  }
}

// Under TILDE_SHELL_QUOTES: quoted stretches are copied whole, and a path
// ends at a quoting character too; it is contracted there only where the
// part that goes is followed by a separator, as a word's quoted
// tilde-prefix is not expanded.
void contract_quoted_text(const tilde_context *context, const contraction_homes &homes,
                          const path_tables &t, const char *text, std::size_t len,
                          text_output *out)
{
  std::size_t unquoted = 0;  // where the bytes since the last quoted stretch begin
  for (std::size_t i = 0; i < len;) {
    if (quoting_character(text[i])) {
      std::size_t end = quoting::quoted_end(text, i, len);
      out->put(text + i, end - i);
      i = unquoted = end;
      continue;
    }
    if (!path_lead(text, i, len) || (i != 0 && !prefix_before(t, text, i, unquoted))) {
      out->put(text + i, 1);
      ++i;
      continue;
    }
    std::size_t end = path_end(t, text, i, len);
    std::size_t stop = i;
    while (stop < end && !quoting_character(text[stop]))
      ++stop;
    word_pieces p = contract_in_text(context, homes, t, text, i, stop, len);
    if (stop < end && p.rest_len == 0)
      p = {text + i, stop - i, "", 0};
    out->put(p);
    i = stop;
  }
}

}  // namespace

int tilde_context_contract_text(const tilde_context *context, const char *text, size_t len,
                                char **result, size_t *result_len)
{
  if (int rc = check_arguments(context, text, len, result))
    return rc;
  if (text == nullptr)
    text = "";
  errno_keeper keep;
  contraction_homes homes;
  int rc = find_contraction_homes(context, &homes);
  char *block = rc == 0 ? static_cast<char *>(std::malloc(len + 1)) : nullptr;
  if (rc == 0 && block == nullptr)
    rc = ENOMEM;
  if (rc == 0) {
    path_tables t = tables_of(context);
    text_output out = {block};
    if (context->flags & TILDE_SHELL_QUOTES)
      contract_quoted_text(context, homes, t, text, len, &out);
    else
      contract_plain_text(context, homes, t, text, len, &out);
    *out.next = '\0';
    *result = block;
    if (result_len != nullptr)
      *result_len = static_cast<std::size_t>(out.next - block);
  }
  forget_contraction_homes(&homes);
  return rc;
}
