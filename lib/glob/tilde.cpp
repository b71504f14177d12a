#include "tilde.h"

#include <cstdlib>
#include <cstring>

#include "copy_bytes.h"
#include "tilde_search.h"
#include "user_database.h"
#include "xmalloc.h"

namespace {

// The result under construction. `capacity` does not count the terminating
// NUL: the block, once allocated, holds capacity + 1 bytes.
struct text_buffer {
  char *data;
  std::size_t capacity;
  std::size_t used;
};

// What one word expands to: `head` followed by `rest`. Both point into text
// that stays valid until finish_word: the word itself, the environment, the
// user database's record or the hook's string.
struct word_expansion {
  const char *head;
  std::size_t head_len;
  const char *rest;
  std::size_t rest_len;
  char *hook_text;  // taken over from the hook, released by finish_word
  bool looked_up;   // a user-name word: finish_word closes the user database
  bool hook_ran;    // the hook may have changed the tables
};

// HOME as this call read it. The environment changes only when the
// caller's code runs, and inside an expansion that is the hook alone: after
// it has run, HOME is read again.
struct home_value {
  const char *text;  // NULL until read
  std::size_t len;
};

// The stack block for a user name and its NUL: names of up to 259
// characters fit; longer ones get a heap block of their own so that they are
// looked up whole.
constexpr std::size_t user_name_scratch = 260;

}  // namespace

// What both loops call at every piece of a line is inlined into each.
#if defined(__GNUC__)
#define MARVESK_INLINE inline __attribute__((always_inline))
#else
#define MARVESK_INLINE inline
#endif

const char *const *tilde_additional_prefixes = default_prefixes;
const char *const *tilde_additional_suffixes = default_suffixes;
tilde_hook_func *tilde_expansion_failure_hook = nullptr;

// "~user..." (the second character is neither "/" nor the end): the user's
// home directory, else the hook's text, else the word unchanged.
static void start_user_word(const char *word, std::size_t len, word_expansion *e)
{
  const char *name = word + 1;
  const void *slash = std::memchr(name, '/', len - 1);
  std::size_t name_len = slash != nullptr ? static_cast<const char *>(slash) - name : len - 1;

  char scratch[user_name_scratch];
  char *user_name = name_len < sizeof scratch ? scratch : xmalloc(xadd(name_len, 1));
  std::memcpy(user_name, name, name_len);
  user_name[name_len] = '\0';

  const char *home = nullptr;
  if (name_len <= user_name_limit) {
    e->looked_up = true;
    home = database_home(user_name);
  }
  tilde_hook_func *hook = tilde_expansion_failure_hook;
  if (home == nullptr && hook != nullptr) {
    e->hook_ran = true;
    home = e->hook_text = hook(user_name);
  }
  if (user_name != scratch)
    std::free(user_name);

  if (home != nullptr) {
    e->head = home;
    e->head_len = std::strlen(home);
    e->rest = name + name_len;
    e->rest_len = len - 1 - name_len;
  }
}

// Reads HOME if this call has not yet. Unset and empty HOME alike leave the
// rest of the word alone.
static inline void read_home(home_value *home)
{
  if (home->text == nullptr) {
    const char *value = std::getenv("HOME");
    home->text = value != nullptr ? value : "";
    home->len = std::strlen(home->text);
  }
}

// Sorts the word of `len` characters at `word` by its first two characters
// (plain, home or user-name word) and finds the pieces of its expansion. A
// word that cannot be expanded is its own head.
static void resolve_word(const char *word, std::size_t len, word_expansion *e, home_value *home)
{
  *e = {word, len, "", 0, nullptr, false, false};
  if (len == 0 || word[0] != '~')
    return;
  if (len > 1 && word[1] != '/') {
    start_user_word(word, len, e);
    return;
  }
  read_home(home);
  e->head = home->text;
  e->head_len = home->len;
  e->rest = word + 1;
  e->rest_len = len - 1;
}

// The user database's record is copied out by now: closing it comes last.
static void finish_word(word_expansion *e)
{
  if (e->hook_text != nullptr)
    std::free(e->hook_text);
  if (e->looked_up)
    close_database();
}

static std::size_t expansion_length(const word_expansion *e)
{
  return xadd(e->head_len, e->rest_len);
}

// Copies the expansion to `to`, without a terminator.
static void copy_expansion(char *to, const word_expansion *e)
{
  copy_bytes(to, e->head, e->head_len);
  copy_bytes(to + e->head_len, e->rest, e->rest_len);
}

// Makes room for `len` more characters and a terminator. A block that is too
// small grows to the old capacity plus `len` plus 20. As used <= capacity,
// the test needs no sum.
static void reserve(text_buffer *out, std::size_t len)
{
  if (len >= out->capacity - out->used) {
    out->capacity = xadd(out->capacity, xadd(len, 20));
    out->data = xrealloc(out->data, xadd(out->capacity, 1));
  }
}

static MARVESK_INLINE void put(text_buffer *out, const char *text, std::size_t len)
{
  reserve(out, len);
  copy_bytes(out->data + out->used, text, len);
  out->used += len;
}

// What the searches know of the tables in force. The hook is the only code
// of the caller's that runs inside an expansion: a table it installs or
// changes governs the rest of the line, so the tables are indexed again
// after it has run. The library's own tables cannot change: their indexes
// were made when it was compiled.
struct tables {
  const table_index *prefixes;
  const table_index *suffixes;
  table_index prefix_scratch;
  table_index suffix_scratch;
};

static inline void index_tables(tables *t)
{
  t->prefixes = &default_prefix_index;
  if (tilde_additional_prefixes != default_prefixes) {
    index_prefixes(tilde_additional_prefixes, &t->prefix_scratch);
    t->prefixes = &t->prefix_scratch;
  }
  t->suffixes = &default_suffix_index;
  if (tilde_additional_suffixes != default_suffixes) {
    index_suffixes(tilde_additional_suffixes, &t->suffix_scratch);
    t->suffixes = &t->suffix_scratch;
  }
}

// Appends the expansion of the word of `len` characters at `word`; true
// when the hook ran, and with it the caller's code.
static MARVESK_INLINE bool put_word(const char *word, std::size_t len, home_value *home,
                                    text_buffer *out)
{
  if (len == 1 && word[0] == '~') {
    read_home(home);  // most words: their home, put at once
    put(out, home->text, home->len);
    return false;
  }
  word_expansion e;
  resolve_word(word, len, &e, home);
  std::size_t expanded = expansion_length(&e);
  reserve(out, expanded);
  copy_expansion(out->data + out->used, &e);
  out->used += expanded;
  finish_word(&e);
  return e.hook_ran;
}

// The hook may have changed the tables and HOME: both are read again.
static void after_hook(tables *t, home_value *home)
{
  index_tables(t);
  *home = {nullptr, 0};
}

// Expands the line from `cursor` to its NUL.
static void expand_from(const char *cursor, tables *t, home_value *home, text_buffer *result)
{
  for (;;) {
    std::size_t start = find_prefix(*t->prefixes, cursor);
    put(result, cursor, start);
    cursor += start;
    if (*cursor == '\0')
      break;  // the passes left would cut an empty word and add nothing

    std::size_t word_len = find_suffix(*t->suffixes, cursor);
    if (start == 0 && word_len == 0) {
      // Only odd tables get here, such as the prefix "/" or a suffix that
      // begins with "~": the next character is plain text, not the end.
      put(result, cursor, 1);
      ++cursor;
      continue;
    }
    bool hook_ran = put_word(cursor, word_len, home, result);
    cursor += word_len;
    if (hook_ran)
      after_hook(t, home);
  }
}

// The first "~" of `line`, or its NUL.
static inline const char *first_tilde(const char *line)
{
#ifdef MARVESK_HAVE_STRCHRNUL
  return strchrnul(line, '~');
#else
  return line + std::strcspn(line, "~");
#endif
}

// Lines up to this length are measured first and walked as texts with a
// length, which are searched a word at a time; the measure would cost a long
// line more than it saves.
constexpr std::size_t measured_line = 256;

// Expands the `len` characters of `line`, whose first "~" is at `first`,
// under tables of the defaults' shape, with the same calls of put and
// put_word as expand_from: the
// result's blocks are the same. Returns NULL at the line's end, or where it
// stopped after a word for which the hook ran, which may have changed the
// tables.
static const char *expand_measured(const char *line, std::size_t len, std::size_t first,
                                   const tables *t, home_value *home, text_buffer *result)
{
  std::size_t from = 0;
  for (std::size_t pos = 0, at = first;; at = find_byte(*t->prefixes, line, pos, len)) {
    if (at == len)
      break;
    pos = at + 1;
    if (at != from && !search::is_lead(*t->prefixes, line[at - 1]))
      continue;
    put(result, line + from, at - from);
    std::size_t end = word_end(*t->suffixes, line, pos, len);
    if (put_word(line + at, end - at, home, result))
      return line + end;
    from = pos = end;
  }
  put(result, line + from, len - from);
  return nullptr;
}

// Readies the indexes for expand_measured, which needs the suffixes'
// members: true when the tables' shape allows it. The library's own come
// ready.
static bool index_for_lengths(tables *t)
{
  if (t->prefixes == &default_prefix_index && t->suffixes == &default_suffix_index)
    return true;
  if (t->suffixes == &t->suffix_scratch) {
    if (!t->suffix_scratch.single_bytes)
      return false;
    index_members(&t->suffix_scratch);
  }
  return defaults_shaped(*t->prefixes, *t->suffixes);
}

static char *finish(text_buffer *result)
{
  result->data[result->used] = '\0';
  return result->data;
}

char *tilde_expand(const char *line)
{
  text_buffer result = {nullptr, 0, 0};
  tables t;
  index_tables(&t);
  home_value home = {nullptr, 0};
  if (index_for_lengths(&t)) {
    // A word starts at a "~": a line without one is put whole, as
    // expand_from would.
    const char *tilde = first_tilde(line);
    std::size_t first = static_cast<std::size_t>(tilde - line);
    if (*tilde == '\0') {
      put(&result, line, first);
      return finish(&result);
    }
    std::size_t len = first < measured_line ? first + strnlen(tilde, measured_line - first) : first;
    if (len < measured_line) {
      line = expand_measured(line, len, first, &t, &home, &result);
      if (line == nullptr)
        return finish(&result);
      after_hook(&t, &home);
    }
  }
  expand_from(line, &t, &home, &result);
  return finish(&result);
}

char *tilde_expand_word(const char *word)
{
  if (word == nullptr)
    return nullptr;
  word_expansion e;
  home_value home = {nullptr, 0};
  resolve_word(word, std::strlen(word), &e, &home);
  std::size_t len = expansion_length(&e);
  char *result = xmalloc(xadd(len, 1));
  copy_expansion(result, &e);
  result[len] = '\0';
  finish_word(&e);
  return result;
}
