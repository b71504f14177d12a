// The process-wide API: its settings, its growth rule and checked
// allocation, as an output of the walk.
#include <marvesk/tilde.h>

#include <cstdlib>
#include <cstring>

#include "base/tilde_output.h"
#include "walk/tilde_walk.h"
#include "walk/tilde_word.h"
#include "home/user_database.h"
#include "home/user_name.h"
#include "base/xmalloc.h"

const char *const tilde_default_prefixes[] = {MARVESK_DEFAULT_PREFIXES};
const char *const tilde_default_suffixes[] = {MARVESK_DEFAULT_SUFFIXES};
const char *const *tilde_additional_prefixes = tilde_default_prefixes;
const char *const *tilde_additional_suffixes = tilde_default_suffixes;
tilde_hook_func *tilde_expansion_failure_hook = nullptr;
const char *const tilde_path_list_prefixes[] = {" ~", "\t~", "=~", ":~", nullptr};
const char *const tilde_path_list_suffixes[] = {" ", "\n", ":", nullptr};
const char *const tilde_free_text_prefixes[] = {" ~", "\t~", "\n~", "\"~", "'~", "`~", "(~",
                                                "[~", "{~", "<~", "=~", ",~", nullptr};
const char *const tilde_free_text_suffixes[] = {" ", "\t", "\n", "\"", "'", "`",
                                                ")", "]", "}", ">", ",", nullptr};

namespace marvesk::internal {

namespace {

// The growth rule: when `len` more characters would fill the room left or
// do not fit, the capacity grows by `len` plus 20. Running out of memory
// ends the process.
MARVESK_INLINE void grow_by_rule(text_block *block, std::size_t len)
{
  if (len >= static_cast<std::size_t>(block->end - block->next)) {
    std::size_t used = used_of(*block);
    std::size_t capacity = xadd(capacity_of(*block), xadd(len, 20));
    *block = block_at(xrealloc(block->data, xadd(capacity, 1)), capacity, used);
  }
}

MARVESK_INLINE void put_by_rule(text_block *block, const char *text, std::size_t len)
{
  grow_by_rule(block, len);
  append(block, text, len);
}

MARVESK_INLINE void put_pieces_by_rule(text_block *block, const word_pieces &p)
{
  grow_by_rule(block, xadd(p.head_len, p.rest_len));
  append(block, p.head, p.head_len);
  append(block, p.rest, p.rest_len);
}

// HOME as one call read it: at the first home word, and again after the
// hook has run, as the hook may change it. Unset and empty HOME alike read
// as empty text, which leaves the rest of the word alone.
struct home_variable {
  const char *text;
  std::size_t len;
  bool read;
};

constexpr home_variable unread_home = {nullptr, 0, false};

inline const home_variable &read_home(home_variable *home)
{
  if (!home->read) {
    const char *value = std::getenv("HOME");
    home->text = value != nullptr ? value : "";
    home->len = std::strlen(home->text);
    home->read = true;
  }
  return *home;
}

inline word_pieces home_word_pieces(const tilde_word &word, home_variable *home)
{
  const home_variable &value = read_home(home);
  return {value.text, value.len, rest_of(word), rest_len_of(word)};
}

// How this API resolves a user name: getpwnam's shared record, then the
// hook. The name is copied also when nobody is asked about it.
struct hook_asker {
  char *hook_text;  // taken over from the hook
  bool looked_up;   // the user database is to be closed
  bool hook_ran;    // the hook may have changed the tables and HOME

  static bool may_use_database() { return true; }
  static bool copies_name(bool) { return true; }
  static char *allocate(std::size_t size) { return xmalloc(size); }
  static bool recall(const char *, std::size_t, const char **) { return false; }

  int look_up(const char *name, std::size_t, const char **home)
  {
    looked_up = true;
    *home = user_home_from_database(name);
    return 0;
  }

  int ask_caller(const char *name, std::size_t, const char **home)
  {
    tilde_hook_func *hook = tilde_expansion_failure_hook;
    if (hook != nullptr) {
      hook_ran = true;
      *home = hook_text = hook(name);
    }
    return 0;
  }
};

// A user word's pieces, and what putting them leaves to do.
struct user_word {
  word_pieces pieces;
  hook_asker asker;
};

// The user's home directory, else the hook's text, else the word
// unchanged.
MARVESK_COLD void resolve_user_word(tilde_word word, user_word *u)
{
  u->asker = {nullptr, false, false};
  const char *home;
  resolve_user_name(word, u->asker, &home);
  u->pieces = home != nullptr ? word_pieces{home, std::strlen(home), rest_of(word),
                                            rest_len_of(word)}
                              : word_pieces{word.text, word.len, "", 0};
}

// The user database's record is copied out by now: closing it comes last.
void finish_user_word(user_word *u)
{
  if (u->asker.hook_text != nullptr)
    std::free(u->asker.hook_text);
  if (u->asker.looked_up)
    close_database();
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
  prefix_masks mask_scratch;
  suffix_index suffix_scratch;
};

MARVESK_INLINE void index_tables(tables *t)
{
  t->prefixes = &default_prefix_index;
  if (tilde_additional_prefixes != tilde_default_prefixes) {
    index_prefixes(tilde_additional_prefixes, &t->prefix_scratch, &t->mask_scratch);
    t->prefixes = &t->prefix_scratch;
  }
  t->suffixes = &default_suffix_index;
  if (tilde_additional_suffixes != tilde_default_suffixes) {
    index_suffixes(tilde_additional_suffixes, &t->suffix_scratch);
    t->suffixes = &t->suffix_scratch;
  }
}

// The walk's output: the growth rule, HOME once per call. Its own fields
// reach no call, so that they stay in registers; the tables and HOME, which
// calls fill, are the caller's.
struct line_output {
  text_block block;
  tables *t;
  home_variable *home;
  bool hook_ran;  // by the last user word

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

  MARVESK_INLINE int put_home_word(const tilde_word &word)
  {
    put_pieces_by_rule(&block, home_word_pieces(word, home));
    return 0;
  }

  MARVESK_INLINE int put_user_word(const tilde_word &word)
  {
    user_word u;
    resolve_user_word(word, &u);
    put_pieces_by_rule(&block, u.pieces);
    finish_user_word(&u);
    hook_ran = u.asker.hook_ran;
    if (hook_ran) {
      index_tables(t);
      *home = unread_home;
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
char *expand_line(const char *line, std::size_t first)
{
  tables t;
  index_tables(&t);
  home_variable home = unread_home;
  line_output out = {{nullptr, nullptr, nullptr}, &t, &home, false};
  std::size_t len =
      first < measured_line ? first + strnlen(line + first, measured_line - first) : first;
  if (len < measured_line)
    walk<true>(line, len, first, out);
  else
    walk<false>(line, not_counted, first, out);
  return finish(&out.block);
}

}  // namespace

}  // namespace marvesk::internal

using namespace marvesk::internal;

char *tilde_expand(const char *line)
{
  // Under the library's own prefixes a word starts only at a "~": a line
  // without one is its own expansion, put whole as the walk would put it.
  std::size_t first = first_tilde(line);
  if (!generic_walk && tilde_additional_prefixes == tilde_default_prefixes) {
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
  std::size_t len = std::strlen(word);
  tilde_word tilde;
  home_variable home = unread_home;
  user_word u = {{word, len, "", 0}, {nullptr, false, false}};
  switch (sort_word<false>(word, len, nullptr, &tilde)) {
    case word_kind::home:
      u.pieces = home_word_pieces(tilde, &home);
      break;
    case word_kind::user:
      resolve_user_word(tilde, &u);
      break;
    case word_kind::plain:
      break;
  }
  std::size_t expanded = xadd(u.pieces.head_len, u.pieces.rest_len);
  char *result = xmalloc(xadd(expanded, 1));
  copy_bytes(result, u.pieces.head, u.pieces.head_len);
  copy_bytes(result + u.pieces.head_len, u.pieces.rest, u.pieces.rest_len);
  result[expanded] = '\0';
  finish_user_word(&u);
  return result;
}
