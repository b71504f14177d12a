// Expansion contexts: the settings of one context, read only while it
// expands, and errors returned instead of aborting.
#include "tilde.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "tilde_output.h"
#include "tilde_walk.h"
#include "user_database.h"

struct tilde_context {
  // A table set by the caller is copied into one block (its pointers, then
  // its strings); NULL for the defaults or for no table.
  char *prefix_copy;
  char *suffix_copy;
  prefix_index prefixes;
  suffix_index suffixes;
  char *home;  // NULL: none of its own
  tilde_user_func *user_func;
  void *user_data;
  unsigned flags;
};

namespace {

constexpr unsigned known_flags = TILDE_STRICT | TILDE_NO_USER_DATABASE;

// Puts errno back as it was when it goes out of scope: the functions of a
// context report errors by their result and leave errno alone.
struct errno_keeper {
  int *where = &errno;  // found once: errno is a call away
  int saved = *where;
  ~errno_keeper() { *where = saved; }
};

// A user-name word's pieces, and what they point into until release_word:
// the word itself, the user database's record or the user function's
// string.
struct word_parts {
  word_pieces pieces;
  char *user_text;     // the user function's string
  bool user_code_ran;  // the user function ran: the environment may differ
  char name_stack[260];
  char *name_heap;  // a user name too long for name_stack
  user_record record;
};

// Copies the NULL-terminated `table` into one block, or fails with EINVAL
// for an empty entry.
int copy_table(const char *const *table, char **copy)
{
  std::size_t count = 0, bytes = 0;
  for (; table[count] != nullptr; ++count) {
    std::size_t n = std::strlen(table[count]);
    if (n == 0)
      return EINVAL;
    if (!add_sizes(bytes, n + 1, &bytes))
      return EOVERFLOW;
  }
  std::size_t pointers = (count + 1) * sizeof(char *);
  std::size_t total;
  if (count + 1 > SIZE_MAX / sizeof(char *) || !add_sizes(pointers, bytes, &total))
    return EOVERFLOW;
  char *block = static_cast<char *>(std::malloc(total));
  if (block == nullptr)
    return ENOMEM;
  const char **entries = reinterpret_cast<const char **>(block);
  char *strings = block + pointers;
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t n = std::strlen(table[i]) + 1;
    std::memcpy(strings, table[i], n);
    entries[i] = strings;
    strings += n;
  }
  entries[count] = nullptr;
  *copy = block;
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
// HOME, the platform's place; NULL when there is none.
const char *configured_home(const tilde_context *context)
{
  if (context->home != nullptr)
    return context->home;
  const char *home = std::getenv("HOME");
  if (home != nullptr && *home != '\0')
    return home;
  return platform_home();
}

// The home directory of the user `name` of `name_len` bytes: from the user
// database, else from the user function; NULL when neither knows the name.
int find_user_home(const tilde_context *context, const char *name, std::size_t name_len,
                   word_parts *w, const char **home)
{
  *home = nullptr;
  // A name cut short at a NUL byte would be another user's.
  bool database = !(context->flags & TILDE_NO_USER_DATABASE) && name_len <= user_name_limit &&
                  std::memchr(name, '\0', name_len) == nullptr;
  if (!database && context->user_func == nullptr)
    return 0;

  char *copy = w->name_stack;
  if (name_len >= sizeof w->name_stack) {
    copy = w->name_heap = static_cast<char *>(std::malloc(name_len + 1));
    if (copy == nullptr)
      return ENOMEM;
  }
  std::memcpy(copy, name, name_len);
  copy[name_len] = '\0';

  if (database) {
    int rc = read_record(copy, &w->record, home);
    if (rc != 0 || *home != nullptr)
      return rc;
  }
  if (context->user_func == nullptr)
    return 0;
  w->user_code_ran = true;
  int rc = context->user_func(context->user_data, copy, name_len, &w->user_text);
  if (rc == 0)
    *home = w->user_text;
  return rc;
}

// Finds the pieces of the `len` bytes at `word`, a "~user..." word. A word
// that is not expanded is its own head.
int resolve_user_word(const tilde_context *context, const char *word, std::size_t len,
                      word_parts *w)
{
  w->pieces = unchanged(word, len);
  w->user_text = nullptr;
  w->user_code_ran = false;
  w->name_heap = nullptr;
  w->record.heap = nullptr;

  const void *slash = std::memchr(word + 1, '/', len - 1);
  std::size_t name_len =
      slash != nullptr ? static_cast<std::size_t>(static_cast<const char *>(slash) - (word + 1))
                       : len - 1;
  const char *home = nullptr;
  if (int rc = find_user_home(context, word + 1, name_len, w, &home))
    return rc;
  if (home == nullptr)
    return context->flags & TILDE_STRICT ? ENOENT : 0;
  w->pieces = {home, std::strlen(home), word + 1 + name_len, len - 1 - name_len};
  return 0;
}

// Most words hold no block: the tests spare the calls of free.
void release_word(word_parts *w)
{
  if (w->user_text != nullptr)
    std::free(w->user_text);
  if (w->name_heap != nullptr)
    std::free(w->name_heap);
  if (w->record.heap != nullptr)
    std::free(w->record.heap);
}

// The effective user's home directory, copied: its record lives only as
// long as the lookup.
MARVESK_OUT_OF_LINE int copy_effective_home(home_value *home)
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

// The length of the `len` bytes at `home` without their trailing slashes.
inline std::size_t without_trailing_slashes(const char *home, std::size_t len)
{
  while (len > 0 && home[len - 1] == '/')
    --len;
  return len;
}

// Whether the text after a word (NULL: none) begins with "/".
inline bool begins_with_slash(const char *after)
{
  return after != nullptr && *after == '/';
}

// How much of a home goes before the text after its word: the home without
// its trailing slashes, as that text brings its own; a home of slashes
// alone, the root, is "/" before text that does not begin with one.
inline std::size_t home_head(const char *home, std::size_t len, bool slash_follows)
{
  std::size_t head = without_trailing_slashes(home, len);
  return head == 0 && len != 0 && !slash_follows ? 1 : head;
}

// Completes `home`, whose configured home is `configured`: the effective
// user's record stands in when that is NULL. Its length leaves the
// trailing slashes out.
int settle_home(const tilde_context *context, const char *configured, home_value *home)
{
  home->searched = true;
  home->text = configured;
  if (configured == nullptr && !(context->flags & TILDE_NO_USER_DATABASE))
    if (int rc = copy_effective_home(home))
      return rc;
  std::size_t len = home->text != nullptr ? std::strlen(home->text) : 0;
  home->len = without_trailing_slashes(home->text, len);
  home->root = home->len == 0 && len != 0;
  return 0;
}

// Room beyond the text's own length in the first block, so that a short
// text with a few home words needs no other.
constexpr std::size_t first_slack = 64;

// The walk's output: a block that always has room for the text not yet
// read, as it is, and `spare` bytes more, so that plain text is copied
// without a test and only a word that grows the text needs one; errors as
// errno values. Its own fields reach no call, so that they stay in
// registers: what calls out runs out of line, on a copy of the output that
// it gives back (the walk's registers are saved only on that path). The
// home, which calls fill, is the caller's.
struct context_output;

struct output_step;

MARVESK_OUT_OF_LINE output_step grow_output(context_output out, std::size_t len,
                                            std::size_t consumed);
MARVESK_OUT_OF_LINE output_step put_homeless_word(context_output out, const char *word,
                                                  std::size_t len);
MARVESK_OUT_OF_LINE output_step put_user_word(context_output out, const char *word,
                                              std::size_t len, bool slash);

struct context_output {
  const tilde_context *context;
  text_block block;
  std::size_t spare;
  home_value *home;

  const prefix_index &prefixes() const { return context->prefixes; }
  const suffix_index &suffixes() const { return context->suffixes; }
  // A context's tables are its own: the user function cannot change them.
  static constexpr bool tables_changed() { return false; }
  static constexpr bool puts_empty_text = false;

  MARVESK_INLINE int put(const char *text, std::size_t len)
  {
    append(&block, text, len);
    return 0;
  }

  // Makes room for `len` bytes in place of the `consumed` bytes of a word.
  int room_for(std::size_t len, std::size_t consumed);
  int put_pieces(const word_pieces &p, std::size_t consumed);
  // `after`: the text after the word, NULL at the text's end.
  int put_home_word(const char *word, std::size_t len, const char *after);
  int put_tilde(const char *word, const char *after);
  int put_word(const char *word, std::size_t len, const char *after);
  int take(output_step step);
};

// An output as a step out of line left it, and its error.
struct output_step {
  context_output out;
  int error;
};

MARVESK_INLINE int context_output::take(output_step step)
{
  *this = step.out;
  return step.error;
}

MARVESK_INLINE int context_output::room_for(std::size_t len, std::size_t consumed)
{
  if (MARVESK_RARELY(len > spare + consumed))
    return take(grow_output(*this, len, consumed));
  spare = spare + consumed - len;
  return 0;
}

MARVESK_INLINE int context_output::put_pieces(const word_pieces &p, std::size_t consumed)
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

// "~" and "~/...": the home takes the place of the "~". Whether there is
// one is asked at the first such word.
MARVESK_INLINE int context_output::put_home_word(const char *word, std::size_t len,
                                                 const char *after)
{
  if (MARVESK_RARELY(home->text == nullptr)) {
    if (!home->searched)
      if (int rc = settle_home(context, configured_home(context), home))
        return rc;
    if (home->text == nullptr)
      return take(put_homeless_word(*this, word, len));
  }
  // The root before text that does not begin with "/" is "/".
  std::size_t head = home->len;
  if (MARVESK_RARELY(home->root) && len == 1 && !begins_with_slash(after))
    head = 1;
  if (len == 1) {
    if (int rc = room_for(head, 1))
      return rc;
    append(&block, home->text, head);
    return 0;
  }
  return put_pieces({home->text, head, word + 1, len - 1}, len);
}

MARVESK_INLINE int context_output::put_tilde(const char *word, const char *after)
{
  return put_home_word(word, 1, after);
}

MARVESK_INLINE int context_output::put_word(const char *word, std::size_t len,
                                            const char *after)
{
  if (word[0] != '~')
    return put(word, len);
  if (MARVESK_RARELY(len > 1 && word[1] != '/'))
    return take(put_user_word(*this, word, len, begins_with_slash(after)));
  return put_home_word(word, len, after);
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

// "~" and "~/..." words when there is no home: unchanged, or ENOENT.
output_step put_homeless_word(context_output out, const char *word, std::size_t len)
{
  int rc = out.context->flags & TILDE_STRICT ? ENOENT : out.put(word, len);
  return {out, rc};
}

output_step put_user_word(context_output out, const char *word, std::size_t len, bool slash)
{
  word_parts w;
  int rc = resolve_user_word(out.context, word, len, &w);
  if (rc == 0 && w.pieces.head != word) {
    word_pieces &p = w.pieces;
    p.head_len = home_head(p.head, p.head_len, p.rest_len != 0 || slash);
  }
  if (rc == 0)
    rc = out.put_pieces(w.pieces, len);
  release_word(&w);
  if (w.user_code_ran)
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
MARVESK_INLINE int run(const tilde_context *context, const char *text, std::size_t len,
                       char **result, std::size_t *result_len, Expand expand)
{
  errno_keeper keep;
  home_value home = unsearched;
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

// A result of `head` followed by `rest`, in a block of its size: text with
// no word in it, which most text that embedding programs expand is, and a
// word that its home replaces.
inline int join(const char *head, std::size_t head_len, const char *rest, std::size_t rest_len,
                char **result, std::size_t *result_len)
{
  std::size_t len;
  if (!add_sizes(head_len, rest_len, &len) || len == SIZE_MAX)
    return EOVERFLOW;
  errno_keeper keep;
  char *block = static_cast<char *>(std::malloc(len + 1));
  if (block == nullptr)
    return ENOMEM;
  copy_bytes(block, head, head_len);
  copy_bytes(block + head_len, rest, rest_len);
  block[len] = '\0';
  *result = block;
  if (result_len != nullptr)
    *result_len = len;
  return 0;
}

// What run does with the text: walk it, or take it as one word. Named
// types rather than lambdas, so that the walk is inlined into run and the
// output stays in registers.
struct walk_text {
  std::size_t first;  // where the text's first "~" is, or its end
  MARVESK_INLINE int operator()(const char *text, std::size_t len, context_output &out) const
  {
    return walk<true>(text, len, first, out);
  }
};

struct one_word {
  bool configured_read;  // the configured home was looked for already
  MARVESK_INLINE int operator()(const char *word, std::size_t len, context_output &out) const
  {
    if (configured_read)
      if (int rc = settle_home(out.context, nullptr, out.home))
        return rc;
    return out.put_word(word, len, nullptr);
  }
};

// tilde_context_expand_word for "~user..." words, and "~" and "~/..." with
// no configured home.
MARVESK_OUT_OF_LINE int expand_other_word(const tilde_context *context, const char *word,
                                          std::size_t len, bool configured_read,
                                          char **result, std::size_t *result_len)
{
  return run(context, word, len, result, result_len, one_word{configured_read});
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
  context->suffixes = default_suffix_index;
  context->home = nullptr;
  context->user_func = nullptr;
  context->user_data = nullptr;
  context->flags = 0;
  return context;
}

void tilde_context_free(tilde_context *context)
{
  if (context == nullptr)
    return;
  std::free(context->prefix_copy);
  std::free(context->suffix_copy);
  std::free(context->home);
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
  return set_table(suffixes, &context->suffix_copy, &context->suffixes, index_suffixes);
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

int tilde_context_set_flags(tilde_context *context, unsigned flags)
{
  if (context == nullptr || (flags & ~known_flags) != 0)
    return EINVAL;
  context->flags = flags;
  return 0;
}

int tilde_context_expand(const tilde_context *context, const char *text, size_t len,
                         char **result, size_t *result_len)
{
  if (int rc = check_arguments(context, text, len, result))
    return rc;
  if (MARVESK_RARELY(text == nullptr))
    return join("", 0, "", 0, result, result_len);
  // Only words that begin with "~" change: a text without one is itself.
  std::size_t first = find_candidate<true, 1>(default_prefix_index.table, text, 0, len);
  if (first == len)
    return join(text, len, "", 0, result, result_len);
  return run(context, text, len, result, result_len, walk_text{first});
}

int tilde_context_expand_word(const tilde_context *context, const char *word, size_t len,
                              char **result, size_t *result_len)
{
  if (int rc = check_arguments(context, word, len, result))
    return rc;
  if (len == 0 || word[0] != '~')
    return join(word != nullptr ? word : "", len, "", 0, result, result_len);
  if (len > 1 && word[1] != '/')
    return expand_other_word(context, word, len, false, result, result_len);
  if (const char *home = configured_home(context))
    return join(home, home_head(home, std::strlen(home), len > 1), word + 1, len - 1, result,
                result_len);
  return expand_other_word(context, word, len, true, result, result_len);
}

int tilde_context_contract(const tilde_context *context, const char *path, size_t len,
                           char **result, size_t *result_len)
{
  if (int rc = check_arguments(context, path, len, result))
    return rc;
  if (path == nullptr)
    path = "";
  errno_keeper keep;
  home_value home = unsearched;
  int rc = settle_home(context, configured_home(context), &home);
  if (rc == 0) {
    // Only a home that begins with "/" and is not the root, matched on
    // whole path components.
    std::size_t n = home.len;
    bool contracts = home.text != nullptr && n != 0 && home.text[0] == '/' && n <= len &&
                     std::memcmp(path, home.text, n) == 0 && (n == len || path[n] == '/');
    rc = contracts ? join("~", 1, path + n, len - n, result, result_len)
                   : join(path, len, "", 0, result, result_len);
  }
  forget_home(&home);
  return rc;
}
