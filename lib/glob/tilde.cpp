// The process-wide API: its settings, its growth rule and checked
// allocation, as an output of the walk.
#include "tilde.h"

#include <cstdlib>
#include <cstring>

#include "tilde_output.h"
#include "tilde_walk.h"
#include "user_database.h"
#include "xmalloc.h"

const char *const *tilde_additional_prefixes = default_prefixes;
const char *const *tilde_additional_suffixes = default_suffixes;
tilde_hook_func *tilde_expansion_failure_hook = nullptr;

namespace {

// The stack block for a user name and its NUL: names of up to 259
// characters fit; longer ones get a heap block of their own so that they are
// looked up whole.
constexpr std::size_t user_name_scratch = 260;

// A word's pieces, and what putting them leaves to do.
struct word_expansion {
  word_pieces pieces;
  char *hook_text;  // taken over from the hook, released by finish_word
  bool looked_up;   // a user-name word: finish_word closes the user database
  bool hook_ran;    // the hook may have changed the tables and HOME
};

// "~user..." (the second character is neither "/" nor the end): the user's
// home directory, else the hook's text, else the word unchanged.
MARVESK_COLD void start_user_word(const char *word, std::size_t len, word_expansion *e)
{
  const char *name = word + 1;
  const void *slash = std::memchr(name, '/', len - 1);
  std::size_t name_len =
      slash != nullptr ? static_cast<std::size_t>(static_cast<const char *>(slash) - name)
                       : len - 1;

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

  if (home != nullptr)
    e->pieces = {home, std::strlen(home), name + name_len, len - 1 - name_len};
}

// Reads HOME if this call has not yet. Unset and empty HOME alike leave the
// rest of the word alone.
inline void read_home(home_value *home)
{
  if (!home->searched) {
    const char *value = std::getenv("HOME");
    home->text = value != nullptr ? value : "";
    home->len = std::strlen(home->text);
    home->searched = true;
  }
}

// Sorts the word of `len` characters at `word` by its first two characters
// (plain, home or user-name word) and finds its pieces. A word that cannot
// be expanded is its own head.
MARVESK_INLINE void resolve_word(const char *word, std::size_t len, word_expansion *e,
                                 home_value *home)
{
  *e = {unchanged(word, len), nullptr, false, false};
  if (len == 0 || word[0] != '~')
    return;
  if (len > 1 && word[1] != '/') {
    start_user_word(word, len, e);
    return;
  }
  read_home(home);
  e->pieces = {home->text, home->len, word + 1, len - 1};
}

// The user database's record is copied out by now: closing it comes last.
void finish_word(word_expansion *e)
{
  if (e->hook_text != nullptr)
    std::free(e->hook_text);
  if (e->looked_up)
    close_database();
}

std::size_t expansion_length(const word_pieces &p)
{
  return xadd(p.head_len, p.rest_len);
}

// Copies the pieces to `to`, without a terminator.
MARVESK_INLINE void copy_pieces(char *to, const word_pieces &p)
{
  copy_bytes(to, p.head, p.head_len);
  copy_bytes(to + p.head_len, p.rest, p.rest_len);
}

// The indexes of the tables in force. The library's own tables cannot
// change: their indexes were made when it was compiled. A caller's are
// indexed at every call, and again after the hook has run: the hook is the
// only code of the caller's that runs inside an expansion, and a table it
// installs or changes governs the rest of the line.
struct tables {
  const prefix_index *prefixes;
  const suffix_index *suffixes;
  prefix_index prefix_scratch;
  suffix_index suffix_scratch;
};

MARVESK_INLINE void index_tables(tables *t)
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

MARVESK_INLINE void put_by_rule(text_block *block, const char *text, std::size_t len)
{
  grow_by_rule(block, len);
  append(block, text, len);
}

// The walk's output: the growth rule, HOME once per call. Its own fields
// reach no call, so that they stay in registers; the tables and HOME, which
// calls fill, are the caller's.
struct line_output {
  text_block block;
  tables *t;
  home_value *home;
  bool hook_ran;  // by the last word

  const prefix_index &prefixes() const { return *t->prefixes; }
  const suffix_index &suffixes() const { return *t->suffixes; }
  // The growth rule allocates the first block at the first piece of a
  // line, also when it is empty.
  static constexpr bool puts_empty_text = true;

  MARVESK_INLINE int put(const char *text, std::size_t len)
  {
    put_by_rule(&block, text, len);
    return 0;
  }

  // The word "~" is its home, put at once. The text after a word does not
  // change what it expands to.
  MARVESK_INLINE int put_tilde(const char *, const char *)
  {
    read_home(home);
    hook_ran = false;
    return put(home->text, home->len);
  }

  MARVESK_INLINE int put_word(const char *word, std::size_t len, const char *after)
  {
    if (len == 1 && word[0] == '~')
      return put_tilde(word, after);
    word_expansion e;
    resolve_word(word, len, &e, home);
    std::size_t expanded = expansion_length(e.pieces);
    grow_by_rule(&block, expanded);
    copy_pieces(block.next, e.pieces);
    block.next += expanded;
    finish_word(&e);
    hook_ran = e.hook_ran;
    if (hook_ran) {
      index_tables(t);
      *home = unsearched;
    }
    return 0;
  }

  bool tables_changed() const { return hook_ran; }
};

// The position of the first "~" of `line`, or of its NUL.
inline std::size_t first_tilde(const char *line)
{
#ifdef MARVESK_HAVE_STRCHRNUL
  return static_cast<std::size_t>(strchrnul(line, '~') - line);
#else
  return std::strcspn(line, "~");
#endif
}

char *finish(text_block *block)
{
  *block->next = '\0';
  return block->data;
}

// Lines up to this length are measured first and walked as texts with a
// length, which are searched a word at a time; the measure would cost a long
// line more than it saves.
constexpr std::size_t measured_line = 256;

// Expands `line`, whose first "~" is at `first` (or which ends there).
MARVESK_OUT_OF_LINE char *expand_line(const char *line, std::size_t first)
{
  tables t;
  index_tables(&t);
  home_value home = unsearched;
  line_output out = {{nullptr, nullptr, nullptr}, &t, &home, false};
  std::size_t len =
      first < measured_line ? first + strnlen(line + first, measured_line - first) : first;
  if (len < measured_line)
    walk<true>(line, len, first, out);
  else
    walk<false>(line, 0, first, out);
  return finish(&out.block);
}

}  // namespace

char *tilde_expand(const char *line)
{
  // Under the library's own prefixes a word starts only at a "~": a line
  // without one is its own expansion, put whole as the walk would put it.
  std::size_t first = first_tilde(line);
  if (tilde_additional_prefixes == default_prefixes) {
    if (line[first] == '\0') {
      text_block block = {nullptr, nullptr, nullptr};
      put_by_rule(&block, line, first);
      return finish(&block);
    }
  }
  return expand_line(line, first);
}

char *tilde_expand_word(const char *word)
{
  if (word == nullptr)
    return nullptr;
  word_expansion e;
  home_value home = unsearched;
  resolve_word(word, std::strlen(word), &e, &home);
  std::size_t len = expansion_length(e.pieces);
  char *result = xmalloc(xadd(len, 1));
  copy_pieces(result, e.pieces);
  result[len] = '\0';
  finish_word(&e);
  return result;
}
