// A context's output for the walk: a block sized for the text, which
// grows by the library's policy, the home and user words put into it, and
// the frame around a walk that hands the result over. Private to the
// library, and included only by the files whose walks put into it (a text,
// its spans): all of it stays internal to each, since the compiler passes
// the output in registers only to functions whose every caller it sees.
#ifndef MARVESK_CONTEXT_OUTPUT_H
#define MARVESK_CONTEXT_OUTPUT_H

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "context/context.h"
#include "context/home_sources.h"
#include "context/context_users.h"
#include "base/growth.h"
#include "home/named_dirs.h"
#include "walk/search_index.h"
#include "base/tilde_base.h"
#include "base/tilde_output.h"
#include "walk/tilde_word.h"
#include "home/user_name.h"

namespace marvesk::internal {

namespace {

// A context's growth: to a capacity of at least `need` characters, by
// grown_capacity, with a byte more for the NUL. 0, ENOMEM or EOVERFLOW;
// the block stays as it was on failure. It takes and gives the block by value: a block whose address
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
  // *reason, unless `reason` is NULL, as output_step has it.
  int put_user_word(const tilde_word &word, int *reason = nullptr);
  int take(output_step step);
};

// An output as a step that called out left it, and its error.
// `reason`: for an error of a user word, which TILDE_FAILED_ value it is
// (0 where it belongs to no word, as ENOMEM does).
struct output_step {
  context_output out;
  int error;
  int reason;
};

// Whether an error with `reason` is a word's failure: running out and
// sizes belong to no word, nor does a user function's EINVAL.
inline bool word_failed(int rc, int reason)
{
  return reason != 0 && rc != ENOMEM && rc != EOVERFLOW && rc != EINVAL;
}

// Why a home word failed with `rc`: no home (ENOENT, under TILDE_STRICT),
// else the lookup of a source of the home.
inline int home_word_reason(int rc)
{
  return rc == ENOENT ? TILDE_FAILED_NO_HOME : TILDE_FAILED_LOOKUP;
}

inline int context_output::take(output_step step)
{
  *this = step.out;
  return step.error;
}

inline int context_output::put_user_word(const tilde_word &word, int *reason)
{
  output_step step = put_found_user_word(*this, word);
  if (reason != nullptr)
    *reason = step.reason;
  return take(step);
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
  std::size_t head;
  const char *text;
  if (MARVESK_RARELY(home->state != home_state::found)) {
    if (home->state == home_state::not_looked_for)
      if (int rc = find_home(context, configured_home(context), home))
        return rc;
    if (home->state == home_state::none)
      return take(put_homeless_word(*this, word));
    text = home->text;
    head = home->trimmed;
    if (home->state == home_state::found_root) {
      dir_head root = head_of(text, home->len, home->trimmed, word, context->windows);
      text = root.text;
      head = root.len;
    }
  } else {
    text = home->text;
    head = home->trimmed;
  }
  return put_pieces({text, head, rest_of(word), rest_len_of(word)}, word.len);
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
  release_home(&home);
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

output_step grow_output(context_output out, std::size_t len, std::size_t consumed)
{
  text_block &block = out.block;
  std::size_t unread = static_cast<std::size_t>(block.end - block.next) - out.spare - consumed;
  std::size_t need;
  if (!add_sizes(len, unread, &need) || !add_sizes(need, used_of(block), &need))
    return {out, EOVERFLOW, 0};
  grown_block grown = grow_to(block, need);
  if (grown.error != 0)
    return {out, grown.error, 0};
  block = grown.block;
  out.spare = static_cast<std::size_t>(block.end - block.next) - unread - len;
  return {out, 0, 0};
}

// A home word when there is no home: unchanged, or ENOENT.
output_step put_homeless_word(context_output out, tilde_word word)
{
  int rc = out.context->flags & TILDE_STRICT ? ENOENT : out.put(word.text, word.len);
  return {out, rc, 0};
}

// A directory the context holds, in place of the word's tilde-prefix.
output_step put_held_dir(context_output out, const tilde_word &word, const char *dir,
                         std::size_t len, std::size_t trimmed)
{
  dir_head head = head_of(dir, len, trimmed, word, out.context->windows);
  int rc = out.put_pieces({head.text, head.len, rest_of(word), rest_len_of(word)}, word.len);
  return {out, rc, 0};
}

// The named directory, else the user table's home, else the user's home
// directory, else the user function's text, else the word unchanged (or
// ENOENT).
output_step put_found_user_word(context_output out, tilde_word word)
{
  const named_dirs &named = out.context->named;
  const named_dir *d =
      named.count != 0 ? find_named_dir(named, user_name_of(word), word.name_len) : nullptr;
  if (d != nullptr)
    return put_held_dir(out, word, d->dir, d->dir_len, d->trimmed);
  const user_table &table = out.context->table_users;
  const table_user *u = table.count != 0 ? find_table_user(table, user_name_of(word),
                                                           word.name_len, out.context->windows)
                                         : nullptr;
  if (u != nullptr)
    return put_held_dir(out, word, u->dir, u->dir_len, u->trimmed);
  // Field by field: the record's buffer is filled only by a lookup.
  context_asker asker;
  asker.context = out.context;
  asker.record.heap = nullptr;
  asker.user_text = nullptr;
  asker.user_code_ran = false;
  const char *home;
  int rc = resolve_user_name(word, asker, &home);
  int reason = asker.user_code_ran ? TILDE_FAILED_USER_FUNC : TILDE_FAILED_LOOKUP;
  if (rc == 0 && home == nullptr && (out.context->flags & TILDE_STRICT)) {
    rc = ENOENT;
    reason = TILDE_FAILED_UNKNOWN_USER;
  }
  if (rc == 0) {
    reason = 0;  // what putting fails with belongs to no word
    word_pieces p = {word.text, word.len, "", 0};
    if (home != nullptr) {
      std::size_t len = std::strlen(home);
      // The rules asked once, not at each trailing byte.
      bool windows = out.context->windows;
      std::size_t trimmed = windows ? without_trailing_slashes(home, len, true)
                                    : without_trailing_slashes(home, len, false);
      dir_head head = head_of(home, len, trimmed, word, windows);
      p = {head.text, head.len, rest_of(word), rest_len_of(word)};
    }
    rc = out.put_pieces(p, word.len);
  }
  release_user_word(&asker);
  if (asker.user_code_ran)
    forget_home(out.home);
  return {out, rc, rc != 0 ? reason : 0};
}

}  // namespace

}  // namespace marvesk::internal

#endif
