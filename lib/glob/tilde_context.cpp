// Expansion contexts: the settings of one context, read only while it
// expands, and errors returned instead of aborting.
#include "tilde.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "copy_bytes.h"
#include "tilde_search.h"
#include "user_database.h"

struct tilde_context {
  // A table set by the caller is copied into one block (its pointers, then
  // its strings); NULL for the defaults or for no table.
  char *prefix_copy;
  char *suffix_copy;
  table_index prefixes;
  table_index suffixes;
  char *home;  // NULL: none of its own
  tilde_user_func *user_func;
  void *user_data;
  unsigned flags;
  bool defaults_shaped;  // the tables are shaped as the defaults are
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

// a + b into *sum; false when the sum cannot be counted.
bool add(std::size_t a, std::size_t b, std::size_t *sum)
{
  if (b > SIZE_MAX - a)
    return false;
  *sum = a + b;
  return true;
}

// A word's expansion, `head` followed by `rest`, and what they point into
// until release_word: the word itself, the context, the environment, the
// user database's record or the user function's string.
struct word_parts {
  const char *head;
  std::size_t head_len;
  const char *rest;
  std::size_t rest_len;
  char *user_text;  // the user function's string
  bool user_code_ran;  // the user function ran: the environment may differ
  char name_stack[260];
  char *name_heap;  // a user name too long for name_stack
  user_record record;
};

// Cold paths stay out of line, so that the loop keeps its registers.
#if defined(__GNUC__)
#define MARVESK_COLD __attribute__((noinline))
#else
#define MARVESK_COLD
#endif

// The result under construction; `capacity` counts the whole block.
struct out_text {
  char *data;
  std::size_t capacity;
  std::size_t used;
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
    if (!add(bytes, n + 1, &bytes))
      return EOVERFLOW;
  }
  std::size_t pointers = (count + 1) * sizeof(char *);
  std::size_t total;
  if (count + 1 > SIZE_MAX / sizeof(char *) || !add(pointers, bytes, &total))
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
int set_table(const char *const *table, char **copy, table_index *index,
              void (*index_table)(const char *const *, table_index *))
{
  char *block = nullptr;
  if (table != nullptr)
    if (int rc = copy_table(table, &block))
      return rc;
  std::free(*copy);
  *copy = block;
  *index = full_index(reinterpret_cast<const char *const *>(block), index_table);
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

// Finds the pieces of the expansion of the `len` bytes at `word`, a
// "~user..." word. A word that is not expanded is its own head.
int resolve_user_word(const tilde_context *context, const char *word, std::size_t len,
                      word_parts *w)
{
  w->head = word;
  w->head_len = len;
  w->rest = "";
  w->rest_len = 0;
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
  w->head = home;
  w->head_len = std::strlen(home);
  w->rest = word + 1 + name_len;
  w->rest_len = len - 1 - name_len;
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

// Makes room for `len` more bytes and a NUL: the block at least doubles, so
// that a line of many words costs few reallocations.
MARVESK_COLD int grow(out_text *out, std::size_t len)
{
  std::size_t need;
  if (!add(out->used, len, &need) || !add(need, 1, &need))
    return EOVERFLOW;
  std::size_t grown = out->capacity > SIZE_MAX / 2 ? SIZE_MAX : out->capacity * 2;
  if (grown < need)
    grown = need;
  void *block = out->data == nullptr ? std::malloc(grown) : std::realloc(out->data, grown);
  if (block == nullptr)
    return ENOMEM;
  out->data = static_cast<char *>(block);
  out->capacity = grown;
  return 0;
}

// A block, once there, has room for the NUL beyond what is used: one
// comparison tells whether `len` more bytes fit.
inline int reserve(out_text *out, std::size_t len)
{
  return len < out->capacity - out->used ? 0 : grow(out, len);
}

inline int append(out_text *out, const char *text, std::size_t len)
{
  if (int rc = reserve(out, len))
    return rc;
  copy_bytes(out->data + out->used, text, len);
  out->used += len;
  return 0;
}

// Appends `head` followed by `rest`.
inline int append_pair(out_text *out, const char *head, std::size_t head_len, const char *rest,
                       std::size_t rest_len)
{
  std::size_t len;
  if (!add(head_len, rest_len, &len))
    return EOVERFLOW;
  if (int rc = reserve(out, len))
    return rc;
  copy_bytes(out->data + out->used, head, head_len);
  copy_bytes(out->data + out->used + head_len, rest, rest_len);
  out->used += len;
  return 0;
}

// The home directory for "~" as this call found it. The environment
// changes only when the caller's code runs, and inside an expansion that is
// the user function alone: after it has run, the home is looked for again.
struct home_value {
  const char *text;  // NULL: none
  std::size_t len;
  bool searched;     // looked for in this call
  char *copy;        // the effective user's home, copied out of its record
};

constexpr home_value unsearched = {nullptr, 0, false, nullptr};

// Most calls copied no home: the test spares the call of free.
inline void forget_home(home_value *known)
{
  if (known->copy != nullptr)
    std::free(known->copy);
  *known = unsearched;
}

// The effective user's home directory, copied: its record lives only as
// long as the lookup.
MARVESK_COLD int copy_effective_home(home_value *known)
{
  user_record record;
  record.heap = nullptr;
  const char *dir = nullptr;
  int rc = read_record(nullptr, &record, &dir);
  if (rc == 0 && dir != nullptr) {
    std::size_t size = std::strlen(dir) + 1;
    known->copy = static_cast<char *>(std::malloc(size));
    if (known->copy != nullptr)
      known->text = static_cast<char *>(std::memcpy(known->copy, dir, size));
    else
      rc = ENOMEM;
  }
  std::free(record.heap);
  return rc;
}

// Completes `known`, whose configured home is `configured`: the effective
// user's record stands in when that is NULL.
int settle_home(const tilde_context *context, const char *configured, home_value *known)
{
  known->searched = true;
  known->text = configured;
  if (configured == nullptr && !(context->flags & TILDE_NO_USER_DATABASE))
    if (int rc = copy_effective_home(known))
      return rc;
  known->len = known->text != nullptr ? std::strlen(known->text) : 0;
  return 0;
}

// Looks for the home directory for "~", once per call: the context's,
// HOME, the platform's place, else the effective user's record.
int find_home(const tilde_context *context, home_value *known)
{
  return settle_home(context, configured_home(context), known);
}

// The "~user..." words.
MARVESK_COLD int append_user_word(const tilde_context *context, const char *word,
                                  std::size_t len, home_value *known, out_text *out)
{
  word_parts w;
  int rc = resolve_user_word(context, word, len, &w);
  if (rc == 0)
    rc = append_pair(out, w.head, w.head_len, w.rest, w.rest_len);
  release_word(&w);
  if (w.user_code_ran)
    forget_home(known);
  return rc;
}

// Appends the expansion of the `len` bytes at `word`.
int append_word(const tilde_context *context, const char *word, std::size_t len,
                home_value *known, out_text *out)
{
  if (len == 0 || word[0] != '~')
    return append(out, word, len);
  if (len > 1 && word[1] != '/')
    return append_user_word(context, word, len, known, out);
  if (!known->searched)
    if (int rc = find_home(context, known))
      return rc;
  if (known->text == nullptr)
    return context->flags & TILDE_STRICT ? ENOENT : append(out, word, len);
  return append_pair(out, known->text, known->len, word + 1, len - 1);
}

// Room beyond the text's own length in the first block, so that a short
// line with a few home words needs no other.
constexpr std::size_t first_slack = 64;

// The first block holds a text of `len` bytes as it is, its NUL, and some:
// plain text needs no other.
int first_block(std::size_t len, out_text *out)
{
  if (len == SIZE_MAX)
    return EOVERFLOW;
  out->capacity = len < SIZE_MAX - first_slack ? len + 1 + first_slack : len + 1;
  out->data = static_cast<char *>(std::malloc(out->capacity));
  return out->data != nullptr ? 0 : ENOMEM;
}

// Expands the `len` bytes at `text`, whose first "~" is at `first`, under
// tables of the defaults' shape. The block always has room for the text not
// yet read, as it is, and a NUL: plain text is copied without a test, and
// only a word that grows the text needs one.
int expand_simple(const tilde_context *context, const char *text, std::size_t len,
                  std::size_t first, home_value *known, out_text *out)
{
  const table_index &prefixes = context->prefixes;
  const table_index &suffixes = context->suffixes;
  char *data = out->data;
  std::size_t used = 0;
  std::size_t slack = out->capacity - len - 1;  // room beyond that
  std::size_t from = 0;  // where the text not yet copied starts
  for (std::size_t pos = 0, at = first;; at = find_byte(prefixes, text, pos, len)) {
    if (at == len)
      break;
    pos = at + 1;
    if (at != from && !prefixes.lead_member[static_cast<unsigned char>(text[at - 1])])
      continue;
    if (at != from) {
      copy_bytes(data + used, text + from, at - from);
      used += at - from;
    }
    std::size_t end = word_end(suffixes, text, pos, len);
    if (end == pos && !known->searched)
      if (int rc = find_home(context, known))
        return rc;
    if (end == pos && known->text != nullptr) {
      // The word is "~": its home takes the place of one byte.
      if (known->len > slack + 1) {
        out->used = used;
        std::size_t need;
        if (!add(known->len, len - end, &need))
          return EOVERFLOW;
        if (int rc = grow(out, need))
          return rc;
        data = out->data;
        slack = out->capacity - used - (len - at) - 1;
      }
      copy_bytes(data + used, known->text, known->len);
      used += known->len;
      slack = slack + 1 - known->len;
    } else {
      out->used = used;
      if (int rc = append_word(context, text + at, end - at, known, out))
        return rc;
      if (int rc = reserve(out, len - end))
        return rc;
      data = out->data;
      used = out->used;
      slack = out->capacity - used - (len - end) - 1;
    }
    from = pos = end;
  }
  if (from != len) {
    copy_bytes(data + used, text + from, len - from);
    used += len - from;
  }
  out->used = used;
  return 0;
}

// Expands the `len` bytes at `text` under any tables.
MARVESK_COLD int expand_any(const tilde_context *context, const char *text, std::size_t len,
                            home_value *known, out_text *out)
{
  std::size_t pos = 0;
  for (;;) {
    std::size_t start = find_prefix(context->prefixes, text + pos, len - pos);
    if (int rc = append(out, text + pos, start))
      return rc;
    pos += start;
    if (pos == len)
      return 0;

    std::size_t word_len = find_suffix(context->suffixes, text + pos, len - pos);
    if (word_len == 0) {
      if (start != 0)
        continue;  // an empty word would add nothing
      // Neither plain text nor a word (odd tables only): the next byte is
      // plain text.
      word_len = 1;
      if (int rc = append(out, text + pos, 1))
        return rc;
    } else if (int rc = append_word(context, text + pos, word_len, known, out)) {
      return rc;
    }
    pos += word_len;
  }
}

// What both expanding functions do around `expand`: check the arguments,
// keep errno, and hand the finished result over or release it after a
// failure. `expand(text, known, out)` expands the text, as `text` points to
// it, into `out`.
template <typename Expand>
int run(const tilde_context *context, const char *text, std::size_t len, char **result,
        std::size_t *result_len, Expand expand)
{
  if (context == nullptr || result == nullptr || (text == nullptr && len != 0))
    return EINVAL;
  errno_keeper keep;
  out_text out = {nullptr, 0, 0};
  home_value known = unsearched;
  int rc = first_block(len, &out);
  if (rc == 0)
    rc = expand(text != nullptr ? text : "", &known, &out);
  forget_home(&known);
  if (rc != 0) {
    std::free(out.data);
    return rc;
  }
  out.data[out.used] = '\0';
  *result = out.data;
  if (result_len != nullptr)
    *result_len = out.used;
  return 0;
}

// A result of `head` followed by `rest`, in a block of its size: text with
// no word in it, which most text that embedding programs expand is, and a
// word that its home replaces.
inline int join(const char *head, std::size_t head_len, const char *rest, std::size_t rest_len,
                char **result, std::size_t *result_len)
{
  std::size_t len;
  if (!add(head_len, rest_len, &len) || len == SIZE_MAX)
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

// tilde_context_expand_word for "~user..." words, "~" and "~/..." with no
// configured home (`configured_read`: looked for already), and arguments in
// error.
MARVESK_COLD int expand_other_word(const tilde_context *context, const char *word,
                                   std::size_t len, bool configured_read, char **result,
                                   std::size_t *result_len)
{
  return run(context, word, len, result, result_len,
             [&](const char *w, home_value *known, out_text *out) {
               if (configured_read)
                 if (int rc = settle_home(context, nullptr, known))
                   return rc;
               return append_word(context, w, len, known, out);
             });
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
  context->defaults_shaped = defaults_shaped(context->prefixes, context->suffixes);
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
  int rc = set_table(prefixes, &context->prefix_copy, &context->prefixes, index_prefixes);
  context->defaults_shaped = defaults_shaped(context->prefixes, context->suffixes);
  return rc;
}

int tilde_context_set_suffixes(tilde_context *context, const char *const *suffixes)
{
  if (context == nullptr)
    return EINVAL;
  errno_keeper keep;
  int rc = set_table(suffixes, &context->suffix_copy, &context->suffixes, index_suffixes);
  context->defaults_shaped = defaults_shaped(context->prefixes, context->suffixes);
  return rc;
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
  // Under tables of the defaults' shape a word starts at a "~".
  if (context != nullptr && context->defaults_shaped && result != nullptr && text != nullptr &&
      len != SIZE_MAX) {
    std::size_t first = find_byte(context->prefixes, text, 0, len);
    if (first == len)
      return join(text, len, "", 0, result, result_len);
    return run(context, text, len, result, result_len,
               [&](const char *t, home_value *known, out_text *out) {
                 return expand_simple(context, t, len, first, known, out);
               });
  }
  return run(context, text, len, result, result_len,
             [&](const char *t, home_value *known, out_text *out) {
               return expand_any(context, t, len, known, out);
             });
}

int tilde_context_expand_word(const tilde_context *context, const char *word, size_t len,
                              char **result, size_t *result_len)
{
  if (context != nullptr && result != nullptr && (word != nullptr || len == 0) &&
      len != SIZE_MAX) {
    if (len == 0 || word[0] != '~')
      return join(word != nullptr ? word : "", len, "", 0, result, result_len);
    if (len == 1 || word[1] == '/') {
      if (const char *home = configured_home(context))
        return join(home, std::strlen(home), word + 1, len - 1, result, result_len);
      return expand_other_word(context, word, len, true, result, result_len);
    }
  }
  return expand_other_word(context, word, len, false, result, result_len);
}
