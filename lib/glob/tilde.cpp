#include "tilde.h"

#include <pwd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "xmalloc.h"

namespace {

const char *const default_prefixes[] = {" ~", "\t~", nullptr};
const char *const default_suffixes[] = {" ", "\n", nullptr};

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
};

// Distinct bytes as a NUL-terminated string, for strcspn.
struct byte_set {
  char bytes[256];
  std::size_t count;
};

// The stack block for a user name and its NUL: names of up to 259
// characters fit; longer ones get a heap block of their own so that they are
// looked up whole.
constexpr std::size_t user_name_scratch = 260;

}  // namespace

const char *const *tilde_additional_prefixes = default_prefixes;
const char *const *tilde_additional_suffixes = default_suffixes;
tilde_hook_func *tilde_expansion_failure_hook = nullptr;

// The length of `entry` when `text` begins with all of it, else 0; an empty
// entry never matches.
static std::size_t match_length(const char *text, const char *entry)
{
  std::size_t n = 0;
  while (entry[n] != '\0' && text[n] == entry[n])
    ++n;
  return entry[n] == '\0' ? n : 0;
}

// Table entries are a few bytes long: a plain loop measures them faster than
// a call of strlen, which the search would make at every candidate.
static std::size_t entry_length(const char *entry)
{
  std::size_t n = 0;
  while (entry[n] != '\0')
    ++n;
  return n;
}

static bool matches_any(const char *text, const char *const *table)
{
  for (; *table != nullptr; ++table)
    if (match_length(text, *table) != 0)
      return true;
  return false;
}

// Empties the set. An initialiser would clear all 256 bytes at every search,
// and the bytes past the count are never read.
static void clear(byte_set *set)
{
  set->count = 0;
  set->bytes[0] = '\0';
}

static void add_byte(byte_set *set, char c)
{
  for (std::size_t i = 0; i < set->count; ++i)
    if (set->bytes[i] == c)
      return;
  set->bytes[set->count++] = c;
  set->bytes[set->count] = '\0';
}

// The position of the first byte of `text` that is in `set`, or of its NUL.
static std::size_t span_to(const char *text, const byte_set *set)
{
  // strchrnul is several times faster than strcspn, and one byte is the
  // common case: every entry of the default prefix table ends in "~".
  if (set->count == 1)
    return static_cast<std::size_t>(strchrnul(text, set->bytes[0]) - text);
  return std::strcspn(text, set->bytes);
}

// Where the next tilde word starts: at 0 when `text` begins with "~", else at
// the last character of the leftmost prefix match (at one position the
// earlier table entry wins); the length of `text` when no word starts.
//
// The search jumps from one byte that ends some entry to the next, and tries
// there the entries that end in it. A match found this way need not win: a
// longer entry ending further on may start before it, or at the same place
// and earlier in the table; so the search goes on while such a match could
// still turn up.
static std::size_t tilde_find_prefix(const char *text)
{
  if (text[0] == '\0' || text[0] == '~')
    return 0;
  const char *const *prefixes = tilde_additional_prefixes;
  byte_set last_bytes;
  clear(&last_bytes);
  std::size_t longest = 0;
  for (const char *const *entry = prefixes; entry != nullptr && *entry != nullptr; ++entry)
    if (std::size_t n = entry_length(*entry)) {
      add_byte(&last_bytes, (*entry)[n - 1]);
      longest = std::max(longest, n);
    }
  if (last_bytes.count == 0)
    return std::strlen(text);

  bool found = false;
  std::size_t best_start = 0, best_end = 0, best_index = 0;
  std::size_t pos = 0;
  for (;;) {
    pos += span_to(text + pos, &last_bytes);
    if (text[pos] == '\0' || (found && pos + 1 > best_start + longest))
      break;
    for (std::size_t j = 0; prefixes[j] != nullptr; ++j) {
      std::size_t n = entry_length(prefixes[j]);
      if (n == 0 || n - 1 > pos || prefixes[j][n - 1] != text[pos])
        continue;
      std::size_t start = pos - (n - 1);
      bool better = !found || start < best_start || (start == best_start && j < best_index);
      if (better && match_length(text + start, prefixes[j]) == n) {
        found = true;
        best_start = start;
        best_end = pos;
        best_index = j;
      }
    }
    ++pos;
  }
  return found ? best_end : pos;
}

// The length of the word at the start of `word`: it ends before the first
// "/", before a suffix match (the word's first character is tested too) or
// at the end of the text. The search jumps between bytes that are "/" or
// begin some entry.
static std::size_t tilde_find_suffix(const char *word)
{
  if (word[0] == '\0')
    return 0;
  const char *const *suffixes = tilde_additional_suffixes;
  byte_set stops;
  clear(&stops);
  add_byte(&stops, '/');
  for (const char *const *entry = suffixes; entry != nullptr && *entry != nullptr; ++entry)
    if ((*entry)[0] != '\0')
      add_byte(&stops, (*entry)[0]);

  std::size_t pos = 0;
  for (;; ++pos) {
    pos += span_to(word + pos, &stops);
    if (word[pos] == '\0' || word[pos] == '/' ||
        (suffixes != nullptr && matches_any(word + pos, suffixes)))
      return pos;
  }
}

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

  e->looked_up = true;
  const char *home = nullptr;
  if (const struct passwd *entry = getpwnam(user_name))
    home = entry->pw_dir;
  else if (tilde_hook_func *hook = tilde_expansion_failure_hook)
    home = e->hook_text = hook(user_name);
  if (user_name != scratch)
    std::free(user_name);

  if (home != nullptr) {
    e->head = home;
    e->head_len = std::strlen(home);
    e->rest = name + name_len;
    e->rest_len = len - 1 - name_len;
  }
}

// Sorts the word of `len` characters at `word` by its first two characters
// (plain, home or user-name word) and finds the pieces of its expansion. A
// word that cannot be expanded is its own head.
static void resolve_word(const char *word, std::size_t len, word_expansion *e)
{
  *e = {word, len, "", 0, nullptr, false};
  if (len == 0 || word[0] != '~')
    return;
  if (len > 1 && word[1] != '/') {
    start_user_word(word, len, e);
    return;
  }
  // Unset and empty HOME alike leave the rest of the word alone.
  const char *home = std::getenv("HOME");
  e->head = home != nullptr ? home : "";
  e->head_len = std::strlen(e->head);
  e->rest = word + 1;
  e->rest_len = len - 1;
}

// The user database's record is copied out by now: closing it comes last.
static void finish_word(word_expansion *e)
{
  std::free(e->hook_text);
  if (e->looked_up)
    endpwent();
}

static std::size_t expansion_length(const word_expansion *e)
{
  return xadd(e->head_len, e->rest_len);
}

// Copies the expansion to `to`, without a terminator.
static void copy_expansion(char *to, const word_expansion *e)
{
  std::memcpy(to, e->head, e->head_len);
  std::memcpy(to + e->head_len, e->rest, e->rest_len);
}

// Makes room for `len` more characters and a terminator. A block that is too
// small grows to the old capacity plus `len` plus 20.
static void reserve(text_buffer *out, std::size_t len)
{
  if (out->capacity < xadd(xadd(out->used, len), 1)) {
    out->capacity = xadd(out->capacity, xadd(len, 20));
    out->data = xrealloc(out->data, xadd(out->capacity, 1));
  }
}

static void put(text_buffer *out, const char *text, std::size_t len)
{
  reserve(out, len);
  std::memcpy(out->data + out->used, text, len);
  out->used += len;
}

char *tilde_expand(const char *line)
{
  text_buffer result = {nullptr, 0, 0};
  const char *cursor = line;
  for (;;) {
    std::size_t start = tilde_find_prefix(cursor);
    put(&result, cursor, start);
    cursor += start;

    std::size_t word_len = tilde_find_suffix(cursor);
    if (start == 0 && word_len == 0) {
      if (*cursor == '\0')
        break;
      // Only odd tables get here, such as the prefix "/" or a suffix that
      // begins with "~": the next character is plain text, not the end.
      put(&result, cursor, 1);
      ++cursor;
      continue;
    }

    word_expansion e;
    resolve_word(cursor, word_len, &e);
    cursor += word_len;
    std::size_t len = expansion_length(&e);
    reserve(&result, len);
    copy_expansion(result.data + result.used, &e);
    result.used += len;
    finish_word(&e);
  }
  result.data[result.used] = '\0';
  return result.data;
}

char *tilde_expand_word(const char *word)
{
  if (word == nullptr)
    return nullptr;
  word_expansion e;
  resolve_word(word, std::strlen(word), &e);
  std::size_t len = expansion_length(&e);
  char *result = xmalloc(xadd(len, 1));
  copy_expansion(result, &e);
  result[len] = '\0';
  finish_word(&e);
  return result;
}
