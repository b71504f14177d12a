// A context's life and settings: made, set up, released.
#include "context/context.h"
#include "context/home_sources.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "home/home_aliases.h"
#include "home/named_dirs.h"
#include "home/remembered_users.h"
#include "platform/wasi_host.h"
#include "walk/search_index.h"
#include "base/string_block.h"

namespace marvesk::internal {

namespace {

// Copies the NULL-terminated `table` into one block, or fails with EINVAL
// for an empty entry.
int copy_table(const char *const *table, char **copy)
{
  // The count leaves out the closing NULL: {"a", "b", NULL} gives 2, and a table holding only NULL
  // gives 0. An empty entry ends the call before pack_strings runs, so *copy is untouched on that
  // path.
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

// Installs a copy of `table` in `*copy` and indexes it with
// `index_table`; the old copy goes only once the new one is made.
template <typename Index_table>
int set_table(const char *const *table, char **copy, Index_table index_table)
{
  // A NULL table skips the copy, so block stays NULL: the old copy is still released, and
  // index_table is called with NULL.
  char *block = nullptr;
  if (table != nullptr)
    if (int rc = copy_table(table, &block))
      return rc;
  // From here until index_table returns, the context's index may still refer to entries of the
  // released block, so nothing may read it in between. No step after this one reports a failure.
  std::free(*copy);
  *copy = block;
  index_table(reinterpret_cast<const char *const *>(block));
  return 0;
}

// Notes whether configured_home reads HOME, after the home, the order or
// the rules changed: only by POSIX rules, which its callers then follow.
// Windows programs read it as wide characters, which needs a copy.
void note_home_variable(tilde_context *context)
{
  // With the POSIX default order and no home set this is true: configured_home then reads HOME,
  // and search_other_home_sources starts at index 1 so as not to ask it twice. Were the flag left
  // true after a home is set, configured_home would pass over context->home.
  context->reads_home_variable = !platform_windows && !context->windows &&
                                 context->home == nullptr &&
                                 context->home_sources[0] == TILDE_HOME_VARIABLE;
}

// Trusts its callers for the ranges: each source must fit an unsigned char, and count must not
// exceed the room in home_sources. The fixed orders hold two entries, and
// tilde_context_set_home_sources checks a caller's list first.
void install_home_sources(tilde_context *context, const int *sources, std::size_t count)
{
  for (std::size_t i = 0; i < count; ++i)
    context->home_sources[i] = static_cast<unsigned char>(sources[i]);
  context->home_source_count = static_cast<unsigned char>(count);
  context->rules_home_sources = false;
  note_home_variable(context);
}

// The order of the context's rules, which changes with them.
void install_rules_home_sources(tilde_context *context)
{
  install_home_sources(context, context->windows ? windows_home_sources : posix_home_sources,
                       rules_home_source_count);
  // Set after the call above, which clears it. While it is true, tilde_context_set_rules swaps in
  // the other rules' order; an order the caller chose is kept.
  context->rules_home_sources = true;
}

}  // namespace

}  // namespace marvesk::internal

using namespace marvesk::internal;

// malloc leaves the fields unset, so they are given their empty or default values here before any
// setter or tilde_context_free reads them.
tilde_context *tilde_context_new(void)
{
  tilde_context *context = static_cast<tilde_context *>(std::malloc(sizeof(tilde_context)));
  if (context == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  context->prefix_copy = nullptr;
  context->suffix_copy = nullptr;
  context->windows = platform_windows;
  context->prefixes = default_prefix_index;
  context->suffixes = context_default_suffix_index;
  context->home = nullptr;
  context->named = no_named_dirs;
  context->table_users = no_user_table;
  context->aliases = no_home_aliases;
  context->user_func = nullptr;
  context->user_data = nullptr;
  context->flags = 0;
  context->users = nullptr;
  // Must come after windows and home are set: the first picks the order, and both decide
  // reads_home_variable.
  install_rules_home_sources(context);
  return context;
}

// Takes NULL as nothing to do. user_data is not released, as the context only holds the caller's
// pointer.
void tilde_context_free(tilde_context *context)
{
  if (context == nullptr)
    return;
  std::free(context->prefix_copy);
  std::free(context->suffix_copy);
  std::free(context->home);
  free_named_dirs(&context->named);
  free_user_table(&context->table_users);
  free_home_aliases(&context->aliases);
  free_remembered_users(context->users);
  std::free(context);
}

int tilde_context_set_prefixes(tilde_context *context, const char *const *prefixes)
{
  if (context == nullptr)
    return EINVAL;
  errno_keeper keep;
  return set_table(prefixes, &context->prefix_copy, [context](const char *const *copy) {
    index_prefixes(copy, &context->prefixes, &context->prefix_masks);
  });
}

int tilde_context_set_suffixes(tilde_context *context, const char *const *suffixes)
{
  if (context == nullptr)
    return EINVAL;
  errno_keeper keep;
  // Unlike the prefixes, the suffix index depends on the rules, which is why
  // tilde_context_set_rules builds it again.
  return set_table(suffixes, &context->suffix_copy, [context](const char *const *copy) {
    index_context_suffixes(copy, context->windows, &context->suffixes);
  });
}

// NULL takes the home away, so that the sources are asked again; an empty string is refused. The
// copy is made before the old home is released, so ENOMEM leaves the old one in place.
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
  note_home_variable(context);
  return 0;
}

int tilde_context_set_home_sources(tilde_context *context, const int *sources, size_t count)
{
  if (context == nullptr || (sources == nullptr && count != 0))
    return EINVAL;
  // Indexed by source value, with slot 0 unused because 0 stands for the context's own home and is
  // refused. Refusing repeats also bounds count: with values 1 to 6 allowed, a list of seven must
  // repeat one and gives EINVAL. The whole list is checked before any of it is installed.
  bool named[max_home_sources + 1] = {};
  for (std::size_t i = 0; i < count; ++i) {
    int source = sources[i];
    if (source < 1 || source > static_cast<int>(max_home_sources) || named[source])
      return EINVAL;
    named[source] = true;
  }
  if (count == 0)
    install_rules_home_sources(context);
  else
    install_home_sources(context, sources, count);
  return 0;
}

int tilde_context_set_home_aliases(tilde_context *context, const char *const *aliases)
{
  if (context == nullptr)
    return EINVAL;
  errno_keeper keep;
  home_aliases table;
  if (int rc = copy_home_aliases(aliases, context->windows, &table))
    return rc;
  free_home_aliases(&context->aliases);
  context->aliases = table;
  return 0;
}

int tilde_context_set_user_func(tilde_context *context, tilde_user_func *func, void *data)
{
  if (context == nullptr)
    return EINVAL;
  // Both are kept as given, not copied, so data must stay valid for as long as lookups may call
  // func. With a NULL func, ask_caller gives no home and no error.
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
  if (int rc = copy_named_dirs(dirs, count, context->windows, &table))
    return rc;
  free_named_dirs(&context->named);
  context->named = table;
  return 0;
}

#ifdef __wasi__
// The JavaScript package's user function: the host's function `id` (0:
// none), which it calls by number, as WebAssembly passes no function.
extern "C" __attribute__((visibility("default"))) int marvesk_wasm_set_user_func(
    tilde_context *context, int id)
{
  // The id travels in the pointer's bits and is not an address. Id 0 clears both the function and
  // its data.
  return tilde_context_set_user_func(context, id != 0 ? ask_host_user : nullptr,
                                     reinterpret_cast<void *>(static_cast<std::intptr_t>(id)));
}
#endif

int tilde_context_set_user_table(tilde_context *context, const char *text, size_t len,
                                 size_t *bad_line)
{
  if (context == nullptr || (text == nullptr && len != 0))
    return EINVAL;
  errno_keeper keep;
  // Starts empty, so a NULL text with length 0 replaces the current table with an empty one.
  user_table table = no_user_table;
  std::size_t line = 0;
  if (text != nullptr)
    if (int rc = read_user_table(text, len, context->windows, &table, &line)) {
      // The line number is passed on only with EINVAL; after another error, or success, *bad_line
      // keeps its old value.
      if (bad_line != nullptr && rc == EINVAL)
        *bad_line = line;
      return rc;
    }
  free_user_table(&context->table_users);
  context->table_users = table;
  return 0;
}

int tilde_context_set_rules(tilde_context *context, int rules)
{
  if (context == nullptr || (rules != TILDE_RULES_POSIX && rules != TILDE_RULES_WINDOWS))
    return EINVAL;
  bool windows = rules == TILDE_RULES_WINDOWS;
  // Nothing depends on the rules being set again to the same value, so the tables and their
  // indexes stay as they are.
  if (windows == context->windows)
    return 0;
  errno_keeper keep;
  // What the rules decide is made again from the caller's settings, all of
  // it before any is replaced.
  named_dirs named = no_named_dirs;
  user_table users = no_user_table;
  home_aliases aliases = no_home_aliases;
  int rc = copy_named_dirs_by_rules(context->named, windows, &named);
  // Each step runs only if the one before succeeded. All three read the tables the context still
  // holds, so those can be released only afterwards.
  if (rc == 0 && (rc = read_user_table_again(context->table_users, windows, &users)) == 0)
    rc = copy_home_aliases(context->aliases.given, windows, &aliases);
  if (rc != 0) {
    // A step that was not reached left its table at the empty value set above. The aliases need no
    // release here, since they are copied last and rc is then the result of that copy.
    free_named_dirs(&named);
    free_user_table(&users);
    return rc;
  }
  free_named_dirs(&context->named);
  free_user_table(&context->table_users);
  free_home_aliases(&context->aliases);
  context->named = named;
  context->table_users = users;
  context->aliases = aliases;
  // Must precede the home source calls below, which read context->windows.
  context->windows = windows;
  // Indexes the same entries again under the new rules; the strings do not change, so suffix_copy
  // stays as it is.
  index_context_suffixes(context->suffixes.table.entries, windows, &context->suffixes);
  if (context->rules_home_sources)
    install_rules_home_sources(context);
  else
    note_home_variable(context);
  return 0;
}

int tilde_context_rules(const tilde_context *context)
{
  if (context == nullptr)
    return 0;
  return context->windows ? TILDE_RULES_WINDOWS : TILDE_RULES_POSIX;
}

unsigned tilde_context_flags(const tilde_context *context)
{
  return context != nullptr ? context->flags : 0;
}

int tilde_context_set_flags(tilde_context *context, unsigned flags)
{
  if (context == nullptr || (flags & ~known_flags) != 0)
    return EINVAL;
  errno_keeper keep;
  remembered_users *users = nullptr;
  // A new store is made even when the flag was already set, so setting the flags again forgets the
  // users remembered so far. If it cannot be made, the old store and flags both stay.
  if ((flags & TILDE_REMEMBER_USERS) && (users = new_remembered_users()) == nullptr)
    return ENOMEM;
  free_remembered_users(context->users);
  // Keeps users non-NULL exactly while TILDE_REMEMBER_USERS is set; recall and look_up in
  // context_asker test the pointer, not the flag.
  context->users = users;
  context->flags = flags;
  return 0;
}

