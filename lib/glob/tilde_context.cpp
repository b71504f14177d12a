// Expansion contexts: the settings of one context, read only while it
// expands, and errors returned instead of aborting.
#include "tilde.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "completion.h"
#include "named_dirs.h"
#include "remembered_users.h"
#include "string_block.h"
#include "quoted_walk.h"
#include "tilde_output.h"
#include "tilde_walk.h"
#include "tilde_word.h"
#include "user_database.h"
#include "user_name.h"

struct tilde_context {
  // A table set by the caller is copied into one block (its pointers, then
  // its strings); NULL for the defaults or for no table.
  char *prefix_copy;
  char *suffix_copy;
  prefix_index prefixes;
  suffix_index suffixes;
  char *home;  // NULL: none of its own
  named_dirs named;
  tilde_user_func *user_func;
  void *user_data;
  unsigned flags;
  remembered_users *users;  // under TILDE_REMEMBER_USERS
};

namespace {

constexpr unsigned known_flags =
    TILDE_STRICT | TILDE_NO_USER_DATABASE | TILDE_REMEMBER_USERS | TILDE_SHELL_QUOTES;

// Puts errno back as it was when it goes out of scope: the functions of a
// context report errors by their result and leave errno alone.
struct errno_keeper {
  int *where = &errno;  // found once: errno is a call away
  int saved = *where;
  ~errno_keeper() { *where = saved; }
};

// Copies the NULL-terminated `table` into one block, or fails with EINVAL
// for an empty entry.
int copy_table(const char *const *table, char **copy)
{
  std::size_t count = 0;
  for (; table[count] != nullptr; ++count)
    if (table[count][0] == '\0')
      return EINVAL;
  char **list;
  if (int rc = pack_strings(count, [table](std::size_t i) { return table[i]; }, &list))
    return rc;
  *copy = reinterpret_cast<char *>(list);
  return 0;
}

// Installs a copy of `table` in `*copy` and indexes it; the old copy goes
// only once the new one is made.
template <typename Index>
int set_table(const char *const *table, char **copy, Index *index,
              void (*index_table)(const char *const *, Index *))
{
  char *block = nullptr;
  if (table != nullptr)
    if (int rc = copy_table(table, &block))
      return rc;
  std::free(*copy);
  *copy = block;
  index_table(reinterpret_cast<const char *const *>(block), index);
  return 0;
}

// The home directory for "~" that needs no user database: the context's,
// else HOME (not on Windows, whose programs keep the profile directory
// instead); NULL when there is none.
const char *configured_home(const tilde_context *context)
{
  if (context->home != nullptr || windows_rules)
    return context->home;
  const char *home = std::getenv("HOME");
  return home != nullptr && *home != '\0' ? home : nullptr;
}

// The slash rule, for a directory `dir` that takes the place of a
// tilde-prefix: it goes without its trailing slashes, as the text that
// follows brings its own; a directory of slashes alone, the root, is "/"
// where no "/" follows, and under Windows' rules a drive's root ("C:\\")
// keeps its separator there. `len` is the directory's length, `trimmed`
// that without its trailing slashes.
inline std::size_t head_length(const char *dir, std::size_t len, std::size_t trimmed,
                               const tilde_word &word)
{
  if (MARVESK_RARELY(trimmed == 0) && len != 0 && !slash_follows(word))
    return 1;
  if (windows_rules && trimmed == 2 && len > 2 && dir[1] == ':' && !slash_follows(word))
    return 3;
  return trimmed;
}

// The home for "~" as one call found it. It is looked for at the first
// word that needs it, and again after the user function has run, as that
// may change the environment.
enum class home_state { not_looked_for, none, found };

struct call_home {
  home_state state;
  const char *text;     // found: the home
  std::size_t len;      // its length
  std::size_t trimmed;  // its length without the trailing slashes
  char *copy;           // the effective user's home, copied; `text` points to it
};

constexpr call_home unknown_home = {home_state::not_looked_for, nullptr, 0, 0, nullptr};

// Most calls copied no home: the test spares the call of free.
inline void forget_home(call_home *home)
{
  if (home->copy != nullptr)
    std::free(home->copy);
  *home = unknown_home;
}

// The effective user's home directory, copied: its record lives only as
// long as the lookup.
MARVESK_OUT_OF_LINE int copy_effective_home(call_home *home)
{
  user_record record;
  record.heap = nullptr;
  const char *dir = nullptr;
  int rc = read_record(nullptr, &record, &dir);
  if (rc == 0 && dir != nullptr) {
    std::size_t size = std::strlen(dir) + 1;
    home->copy = static_cast<char *>(std::malloc(size));
    if (home->copy != nullptr)
      home->text = static_cast<char *>(std::memcpy(home->copy, dir, size));
    else
      rc = ENOMEM;
  }
  std::free(record.heap);
  return rc;
}

// Finds the home for "~": `configured`, else (when that is NULL) the
// effective user's record, which on Windows is the profile directory
// whatever the flags.
int find_home(const tilde_context *context, const char *configured, call_home *home)
{
  home->text = configured;
  if (configured == nullptr && (windows_rules || !(context->flags & TILDE_NO_USER_DATABASE)))
    if (int rc = copy_effective_home(home))
      return rc;
  if (home->text == nullptr) {
    home->state = home_state::none;
    return 0;
  }
  home->state = home_state::found;
  home->len = std::strlen(home->text);
  home->trimmed = without_trailing_slashes(home->text, home->len);
  return 0;
}

// How a context resolves a user name: getpwnam_r (unless
// TILDE_NO_USER_DATABASE), then the user function; errors as errno values.
// What the home found points into is released with release_user_word.
struct context_asker {
  const tilde_context *context;
  user_record record;
  char *user_text;     // the user function's string
  bool user_code_ran;  // the environment may differ

  bool may_use_database() const { return !(context->flags & TILDE_NO_USER_DATABASE); }
  bool copies_name(bool database) const { return database || context->user_func != nullptr; }
  static char *allocate(std::size_t size) { return static_cast<char *>(std::malloc(size)); }
  bool recall(const char *name, std::size_t len, const char **home) const
  {
    return context->users != nullptr && recall_user(context->users, name, len, home);
  }
  int look_up(const char *name, std::size_t len, const char **home)
  {
    int rc = read_record(name, &record, home);
    if (rc == 0 && context->users != nullptr)
      remember_user(context->users, name, len, *home);
    return rc;
  }

  int ask_caller(const char *name, std::size_t len, const char **home)
  {
    if (context->user_func == nullptr)
      return 0;
    user_code_ran = true;
    int rc = context->user_func(context->user_data, name, len, &user_text);
    if (rc == 0)
      *home = user_text;
    return rc;
  }
};

// Most words hold no block: the tests spare the calls of free.
void release_user_word(context_asker *asker)
{
  if (asker->user_text != nullptr)
    std::free(asker->user_text);
  if (asker->record.heap != nullptr)
    std::free(asker->record.heap);
}

// A context's growth: to a capacity of at least `need` characters, by
// grown_capacity, with a byte more for the NUL. 0, ENOMEM or EOVERFLOW; the block stays as it was on
// failure. It takes and gives the block by value: a block whose address
// reached a call could not stay in registers while the text is copied.
struct grown_block {
  text_block block;
  int error;
};

grown_block grow_to(text_block block, std::size_t need)
{
  if (need == SIZE_MAX)
    return {block, EOVERFLOW};
  std::size_t grown = grown_capacity(capacity_of(block), need, SIZE_MAX - 1);
  void *data = std::realloc(block.data, grown + 1);
  if (data == nullptr)
    return {block, ENOMEM};
  return {block_at(static_cast<char *>(data), grown, used_of(block)), 0};
}

// Room beyond the text's own length in the first block, so that a short
// text with a few home words needs no other.
constexpr std::size_t first_slack = 64;

// The walk's output: a block that always has room for the text not yet
// read, as it is, and `spare` bytes more, so that plain text is copied
// without a test and only a word that grows the text needs one; errors as
// errno values. Its own fields reach no call, so that they stay in
// registers: what calls out takes a copy of the output and gives it back,
// so that the compiler may keep it out of line. The home, which calls
// fill, is the caller's.
struct context_output;

struct output_step;

MARVESK_OUT_OF_LINE output_step grow_output(context_output out, std::size_t len,
                                            std::size_t consumed);
MARVESK_OUT_OF_LINE output_step put_homeless_word(context_output out, tilde_word word);
MARVESK_OUT_OF_LINE output_step put_found_user_word(context_output out, tilde_word word);

struct context_output {
  const tilde_context *context;
  text_block block;
  std::size_t spare;
  call_home *home;

  const prefix_index &prefixes() const { return context->prefixes; }
  const suffix_index &suffixes() const { return context->suffixes; }
  // A context's tables are its own: the user function cannot change them.
  static constexpr bool tables_changed() { return false; }
  static constexpr bool puts_empty_text = false;

  int put(const char *text, std::size_t len)
  {
    append(&block, text, len);
    return 0;
  }

  // Makes room for `len` bytes in place of the `consumed` bytes of a word.
  int room_for(std::size_t len, std::size_t consumed);
  int put_pieces(const word_pieces &p, std::size_t consumed);
  int put_home_word(const tilde_word &word);
  int put_user_word(const tilde_word &word);
  int take(output_step step);
};

// An output as a step that called out left it, and its error.
struct output_step {
  context_output out;
  int error;
};

inline int context_output::take(output_step step)
{
  *this = step.out;
  return step.error;
}

inline int context_output::put_user_word(const tilde_word &word)
{
  return take(put_found_user_word(*this, word));
}

inline int context_output::room_for(std::size_t len, std::size_t consumed)
{
  if (MARVESK_RARELY(len > spare + consumed))
    return take(grow_output(*this, len, consumed));
  spare = spare + consumed - len;
  return 0;
}

inline int context_output::put_pieces(const word_pieces &p, std::size_t consumed)
{
  std::size_t len;
  if (!add_sizes(p.head_len, p.rest_len, &len))
    return EOVERFLOW;
  if (int rc = room_for(len, consumed))
    return rc;
  append(&block, p.head, p.head_len);
  append(&block, p.rest, p.rest_len);
  return 0;
}

// The home takes the place of the "~". Whether there is one is asked at
// the first home word.
MARVESK_INLINE int context_output::put_home_word(const tilde_word &word)
{
  if (MARVESK_RARELY(home->state != home_state::found)) {
    if (home->state == home_state::not_looked_for)
      if (int rc = find_home(context, configured_home(context), home))
        return rc;
    if (home->state == home_state::none)
      return take(put_homeless_word(*this, word));
  }
  std::size_t head = head_length(home->text, home->len, home->trimmed, word);
  return put_pieces({home->text, head, rest_of(word), rest_len_of(word)}, word.len);
}

output_step grow_output(context_output out, std::size_t len, std::size_t consumed)
{
  text_block &block = out.block;
  std::size_t unread = static_cast<std::size_t>(block.end - block.next) - out.spare - consumed;
  std::size_t need;
  if (!add_sizes(len, unread, &need) || !add_sizes(need, used_of(block), &need))
    return {out, EOVERFLOW};
  grown_block grown = grow_to(block, need);
  if (grown.error != 0)
    return {out, grown.error};
  block = grown.block;
  out.spare = static_cast<std::size_t>(block.end - block.next) - unread - len;
  return {out, 0};
}

// A home word when there is no home: unchanged, or ENOENT.
output_step put_homeless_word(context_output out, tilde_word word)
{
  int rc = out.context->flags & TILDE_STRICT ? ENOENT : out.put(word.text, word.len);
  return {out, rc};
}

// The named directory, else the user's home directory, else the user
// function's text, else the word unchanged (or ENOENT).
output_step put_found_user_word(context_output out, tilde_word word)
{
  const named_dirs &named = out.context->named;
  const named_dir *d =
      named.count != 0 ? find_named_dir(named, user_name_of(word), word.name_len) : nullptr;
  if (d != nullptr) {
    std::size_t head = head_length(d->dir, d->dir_len, d->trimmed, word);
    int rc = out.put_pieces({d->dir, head, rest_of(word), rest_len_of(word)}, word.len);
    return {out, rc};
  }
  // Field by field: the record's buffer is filled only by a lookup.
  context_asker asker;
  asker.context = out.context;
  asker.record.heap = nullptr;
  asker.user_text = nullptr;
  asker.user_code_ran = false;
  const char *home;
  int rc = resolve_user_name(word, asker, &home);
  if (rc == 0 && home == nullptr && (out.context->flags & TILDE_STRICT))
    rc = ENOENT;
  if (rc == 0) {
    word_pieces p = {word.text, word.len, "", 0};
    if (home != nullptr) {
      std::size_t len = std::strlen(home);
      p = {home, head_length(home, len, without_trailing_slashes(home, len), word), rest_of(word),
           rest_len_of(word)};
    }
    rc = out.put_pieces(p, word.len);
  }
  release_user_word(&asker);
  if (asker.user_code_ran)
    forget_home(out.home);
  return {out, rc};
}

// The arguments that both expanding functions refuse: EINVAL or
// EOVERFLOW, else 0.
inline int check_arguments(const tilde_context *context, const char *text, std::size_t len,
                           char **result)
{
  if (context == nullptr || result == nullptr || (text == nullptr && len != 0))
    return EINVAL;
  return len == SIZE_MAX ? EOVERFLOW : 0;
}

// What both expanding functions do around `expand`, for arguments that
// check_arguments takes and a text that is not NULL: keep errno, set the
// output up with a first block that holds the text as it is, its NUL and
// some, and hand the finished result over or release it after a failure.
// `expand(text, len, out)` expands the text.
template <typename Expand>
int expand_in_block(const tilde_context *context, const char *text, std::size_t len,
                    char **result, std::size_t *result_len, Expand expand)
{
  errno_keeper keep;
  call_home home = unknown_home;
  context_output out = {context, {nullptr, nullptr, nullptr}, 0, &home};
  std::size_t capacity = len < SIZE_MAX - 1 - first_slack ? len + first_slack : len;
  out.spare = capacity - len;
  char *data = static_cast<char *>(std::malloc(capacity + 1));
  if (data != nullptr)
    out.block = block_at(data, capacity, 0);
  int rc = data != nullptr ? expand(text, len, out) : ENOMEM;
  forget_home(&home);
  if (rc != 0) {
    std::free(out.block.data);
    return rc;
  }
  *out.block.next = '\0';
  *result = out.block.data;
  if (result_len != nullptr)
    *result_len = used_of(out.block);
  return 0;
}

// A result of the pieces, in a block of its size: text with no word in
// it, which most text that embedding programs expand is, a plain word, a
// home word whose home is configured, and a contracted path.
inline int result_of_pieces(const word_pieces &p, char **result, std::size_t *result_len)
{
  std::size_t len;
  if (!add_sizes(p.head_len, p.rest_len, &len) || len == SIZE_MAX)
    return EOVERFLOW;
  errno_keeper keep;
  char *block = static_cast<char *>(std::malloc(len + 1));
  if (block == nullptr)
    return ENOMEM;
  copy_bytes(block, p.head, p.head_len);
  copy_bytes(block + p.head_len, p.rest, p.rest_len);
  block[len] = '\0';
  *result = block;
  if (result_len != nullptr)
    *result_len = len;
  return 0;
}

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
  int put_user_word(const tilde_word &word)
  {
    return noted(word, [&] { return out.put_user_word(word); });
  }
};

struct walk_spans {
  std::size_t first;
  span_list *spans;
  MARVESK_INLINE int operator()(const char *text, std::size_t len, context_output &out) const
  {
    span_output noting = {out, text, spans};
    int rc = out.context->flags & TILDE_SHELL_QUOTES ? walk_quoted(text, len, noting)
                                                     : walk<true>(text, len, first, noting);
    out = noting.out;
    return rc;
  }
};

// A user word, or the home word when no home is configured: HOME was read
// already, so the effective user's record stands in at once.
struct one_word {
  word_kind kind;
  tilde_word word;
  int operator()(const char *, std::size_t, context_output &out) const
  {
    if (kind == word_kind::user)
      return out.put_user_word(word);
    if (int rc = find_home(out.context, nullptr, out.home))
      return rc;
    return out.put_home_word(word);
  }
};

MARVESK_OUT_OF_LINE int expand_word_in_block(const tilde_context *context, word_kind kind,
                                             const tilde_word &word, char **result,
                                             std::size_t *result_len)
{
  return expand_in_block(context, word.text, word.len, result, result_len, one_word{kind, word});
}

}  // namespace

tilde_context *tilde_context_new(void)
{
  tilde_context *context = static_cast<tilde_context *>(std::malloc(sizeof(tilde_context)));
  if (context == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  context->prefix_copy = nullptr;
  context->suffix_copy = nullptr;
  context->prefixes = default_prefix_index;
  context->suffixes = context_default_suffix_index;
  context->home = nullptr;
  context->named = no_named_dirs;
  context->user_func = nullptr;
  context->user_data = nullptr;
  context->flags = 0;
  context->users = nullptr;
  return context;
}

void tilde_context_free(tilde_context *context)
{
  if (context == nullptr)
    return;
  std::free(context->prefix_copy);
  std::free(context->suffix_copy);
  std::free(context->home);
  free_named_dirs(&context->named);
  free_remembered_users(context->users);
  std::free(context);
}

int tilde_context_set_prefixes(tilde_context *context, const char *const *prefixes)
{
  if (context == nullptr)
    return EINVAL;
  errno_keeper keep;
  return set_table(prefixes, &context->prefix_copy, &context->prefixes, index_prefixes);
}

int tilde_context_set_suffixes(tilde_context *context, const char *const *suffixes)
{
  if (context == nullptr)
    return EINVAL;
  errno_keeper keep;
  return set_table(suffixes, &context->suffix_copy, &context->suffixes, index_context_suffixes);
}

int tilde_context_set_home(tilde_context *context, const char *home)
{
  if (context == nullptr || (home != nullptr && home[0] == '\0'))
    return EINVAL;
  errno_keeper keep;
  char *copy = nullptr;
  if (home != nullptr) {
    std::size_t size = std::strlen(home) + 1;
    copy = static_cast<char *>(std::malloc(size));
    if (copy == nullptr)
      return ENOMEM;
    std::memcpy(copy, home, size);
  }
  std::free(context->home);
  context->home = copy;
  return 0;
}

int tilde_context_set_user_func(tilde_context *context, tilde_user_func *func, void *data)
{
  if (context == nullptr)
    return EINVAL;
  context->user_func = func;
  context->user_data = data;
  return 0;
}

int tilde_context_set_named_dirs(tilde_context *context, const tilde_named_dir *dirs,
                                 size_t count)
{
  if (context == nullptr)
    return EINVAL;
  errno_keeper keep;
  named_dirs table;
  if (int rc = copy_named_dirs(dirs, count, &table))
    return rc;
  free_named_dirs(&context->named);
  context->named = table;
  return 0;
}

int tilde_context_set_flags(tilde_context *context, unsigned flags)
{
  if (context == nullptr || (flags & ~known_flags) != 0)
    return EINVAL;
  errno_keeper keep;
  remembered_users *users = nullptr;
  if ((flags & TILDE_REMEMBER_USERS) && (users = new_remembered_users()) == nullptr)
    return ENOMEM;
  free_remembered_users(context->users);
  context->users = users;
  context->flags = flags;
  return 0;
}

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
  if (context->flags & TILDE_SHELL_QUOTES)
    return expand_in_block(context, text, len, result, result_len, walk_quoted_text{});
  return expand_in_block(context, text, len, result, result_len, walk_text{first});
}

int tilde_context_expand_word(const tilde_context *context, const char *word, size_t len,
                              char **result, size_t *result_len)
{
  if (int rc = check_arguments(context, word, len, result))
    return rc;
  tilde_word tilde;
  word_kind kind = sort_word<false, windows_rules>(word, len, nullptr, &tilde);
  if (kind == word_kind::plain || (kind == word_kind::user && quoted_prefix(context, tilde)))
    return result_of_pieces({word != nullptr ? word : "", len, "", 0}, result, result_len);
  if (kind == word_kind::home)
    if (const char *home = configured_home(context)) {
      std::size_t home_len = std::strlen(home);
      std::size_t head =
          head_length(home, home_len, without_trailing_slashes(home, home_len), tilde);
      return result_of_pieces({home, head, rest_of(tilde), rest_len_of(tilde)}, result,
                              result_len);
    }
  return expand_word_in_block(context, kind, tilde, result, result_len);
}

int tilde_context_contract(const tilde_context *context, const char *path, size_t len,
                           char **result, size_t *result_len)
{
  if (int rc = check_arguments(context, path, len, result))
    return rc;
  if (path == nullptr)
    path = "";
  errno_keeper keep;
  call_home home = unknown_home;
  int rc = find_home(context, configured_home(context), &home);
  if (rc == 0) {
    // The home, when it is a path from a root and not a root, matched on
    // whole path components; a named directory where it makes a result no
    // longer.
    word_pieces p = {path, len, "", 0};
    std::size_t n = home.trimmed;
    if (home.state == home_state::found && from_a_root(home.text, n) && n <= len &&
        compare_path_bytes(path, home.text, n) == 0 && (n == len || context_separator(path[n])))
      p = {"~", 1, path + n, len - n};
    std::size_t matched;
    if (const named_dir *d = best_named_dir(context->named, path, len, &matched))
      if (1 + d->name_len + (len - matched) <= p.head_len + p.rest_len)
        p = {d->name - 1, 1 + d->name_len, path + matched, len - matched};
    rc = result_of_pieces(p, result, result_len);
  }
  forget_home(&home);
  return rc;
}

int tilde_context_complete(const tilde_context *context, const char *prefix, size_t len,
                           size_t max, char ***names, size_t *count)
{
  if (context == nullptr || names == nullptr || count == nullptr ||
      (prefix == nullptr && len != 0))
    return EINVAL;
  errno_keeper keep;
  return complete_names(context->named, !(context->flags & TILDE_NO_USER_DATABASE),
                        prefix != nullptr ? prefix : "", len, max, names, count);
}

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
  char *expanded;
  int rc = first == len ? result_of_pieces({text != nullptr ? text : "", len, "", 0}, &expanded,
                                           result_len)
                        : expand_in_block(context, text, len, &expanded, result_len,
                                          walk_spans{first, &list});
  tilde_span *block = nullptr;
  if (rc == 0 && (rc = span_block(&list, &block)) != 0)
    std::free(expanded);
  if (rc != 0) {
    std::free(list.data);
    return rc;
  }
  *result = expanded;
  *spans = block;
  *span_count = list.count;
  return 0;
}
