// marvesk for C++, over the C API of <marvesk/tilde.h>, which documents the
// rules and errors:
// - expand, expand_word and settings_guard use the process-wide settings.
//   The text of every argument ends at its first NUL byte, as it does for
//   the C functions; a settings_guard changes the settings for the whole
//   process while it lives, and is no more thread-safe than they are.
// - expander is an expansion context as a value: set it up, then call its
//   const members from any number of threads at once.
#ifndef MARVESK_TILDE_HPP
#define MARVESK_TILDE_HPP

#include <marvesk/tilde.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace marvesk {

// A tilde word that an expander could not expand: the errno value, as
// std::system_error has it (so that handlers of that still catch it), the
// word's place in the text and the reason (a TILDE_FAILED_ value), and a
// message that names the word ("~zz9: no such user").
class expansion_error : public std::system_error {
 public:
  expansion_error(int error, std::size_t start, std::size_t length, int reason,
                  std::string_view word)
      : std::system_error(error, std::generic_category()),
        start_(start),
        length_(length),
        reason_(reason),
        message_(described(error, reason, word))
  {
  }
  std::size_t start() const noexcept { return start_; }
  std::size_t length() const noexcept { return length_; }
  int reason() const noexcept { return reason_; }
  const char *what() const noexcept override { return message_.c_str(); }

 private:
  // The library's message; for a reason it does not know, the word.
  static std::string described(int error, int reason, std::string_view word)
  {
    tilde_failure failure = {0, word.size(), reason};
    char *message = nullptr;
    int rc = tilde_failure_describe(word.data(), word.size(), &failure, error, &message);
    if (rc == ENOMEM)
      throw std::bad_alloc();
    if (rc != 0)
      return std::string(word);
    std::unique_ptr<char, void (*)(void *)> owned(message, std::free);
    return std::string(owned.get());
  }

  std::size_t start_, length_;
  int reason_;
  std::string message_;
};

namespace detail {

struct free_block {
  void operator()(char *block) const noexcept { std::free(block); }
};

// The text of a block from the C API; the block is released in any case.
inline std::string take(char *block)
{
  std::unique_ptr<char, free_block> owned(block);
  return std::string(owned.get());
}

// An exception thrown by a user function, kept while it crosses the C
// frames of the expansion that called it, on the thread that called it.
inline std::exception_ptr &pending_exception()
{
  thread_local std::exception_ptr pending;
  return pending;
}

// Throws for an errno value from the context API: std::bad_alloc for ENOMEM,
// std::system_error for the others.
inline void check(int rc)
{
  if (rc == ENOMEM)
    throw std::bad_alloc();
  if (rc != 0)
    throw std::system_error(rc, std::generic_category());
}

// The result of a context call, released in any case; rethrows what a user
// function threw during the call, and throws expansion_error for a
// `failure` of a word of `text` (NULL: none known).
inline std::string take_result(int rc, char *block, std::size_t len,
                               const tilde_failure *failure = nullptr,
                               std::string_view text = {})
{
  std::unique_ptr<char, free_block> owned(block);
  if (std::exception_ptr thrown = std::exchange(pending_exception(), nullptr))
    std::rethrow_exception(thrown);
  if (rc != 0 && rc != ENOMEM && failure != nullptr && failure->reason != 0)
    throw expansion_error(rc, failure->start, failure->len, failure->reason,
                          text.substr(failure->start, failure->len));
  check(rc);
  return std::string(owned.get(), len);
}

}  // namespace detail

// `line` with every tilde word expanded, as tilde_expand does.
inline std::string expand(std::string_view line)
{
  return detail::take(tilde_expand(std::string(line).c_str()));
}

// One word expanded, as tilde_expand_word does.
inline std::string expand_word(std::string_view word)
{
  return detail::take(tilde_expand_word(std::string(word).c_str()));
}

// Installs a prefix table, a suffix table and a failure hook (each may be
// null, as for the C settings) and puts the previous three back when the
// guard goes out of scope, also when an exception leaves the block. The
// tables must outlive the guard.
class settings_guard {
 public:
  settings_guard(const char *const *prefixes, const char *const *suffixes,
                 tilde_hook_func *hook) noexcept
      : prefixes_(tilde_additional_prefixes),
        suffixes_(tilde_additional_suffixes),
        hook_(tilde_expansion_failure_hook)
  {
    tilde_additional_prefixes = prefixes;
    tilde_additional_suffixes = suffixes;
    tilde_expansion_failure_hook = hook;
  }

  ~settings_guard()
  {
    tilde_additional_prefixes = prefixes_;
    tilde_additional_suffixes = suffixes_;
    tilde_expansion_failure_hook = hook_;
  }

  settings_guard(const settings_guard &) = delete;
  settings_guard &operator=(const settings_guard &) = delete;

 private:
  const char *const *prefixes_;
  const char *const *suffixes_;
  tilde_hook_func *hook_;
};

// What an expander asks about a user name that the user database does not
// know: the home directory, or nullopt when it does not know the name
// either. It may throw; the exception reaches the caller of expand.
using user_function = std::function<std::optional<std::string>(std::string_view name)>;

// The word at a cursor and the names that complete it, as
// tilde_context_complete_at gives them: word_len 0 for none.
struct word_completion {
  std::size_t word_start = 0, word_len = 0;
  std::vector<std::string> names;
};

// The home that "~" takes and where it came from, as tilde_context_home
// gives them: `source` a TILDE_HOME_ value, or 0 for the expander's own.
struct home_directory {
  std::string path;
  int source = 0;
};

// An expansion context as a movable value. The setters throw std::bad_alloc
// when memory runs out and std::system_error (EINVAL) for an empty table
// entry, an empty home, an order of the home's sources or a named
// directory that the C API refuses; expand,
// expand_word and contract throw std::bad_alloc for ENOMEM, expand and
// expand_word expansion_error for a word they cannot expand, and all
// std::system_error with the errno value for other errors.
class expander {
 public:
  expander() : context_(tilde_context_new())
  {
    if (context_ == nullptr)
      throw std::bad_alloc();
  }
  expander(expander &&other) noexcept
      : context_(std::exchange(other.context_, nullptr)), users_(std::move(other.users_))
  {
  }
  expander &operator=(expander &&other) noexcept
  {
    std::swap(context_, other.context_);
    std::swap(users_, other.users_);
    return *this;
  }

  // An expander with the tables for texts that list paths
  // (PATH=~/bin:~/sbin): words also start after "=" and ":", and end
  // before ":".
  static expander path_list()
  {
    expander e;
    detail::check(tilde_context_set_prefixes(e.context_, tilde_path_list_prefixes));
    detail::check(tilde_context_set_suffixes(e.context_, tilde_path_list_suffixes));
    return e;
  }
  ~expander() { tilde_context_free(context_); }
  expander(const expander &) = delete;
  expander &operator=(const expander &) = delete;

  // An empty table is no table: nothing matches it.
  expander &set_prefixes(const std::vector<std::string> &entries)
  {
    return set_table(tilde_context_set_prefixes, entries);
  }
  expander &set_suffixes(const std::vector<std::string> &entries)
  {
    return set_table(tilde_context_set_suffixes, entries);
  }

  // The home directory of "~", or nullopt for none of the expander's own.
  expander &set_home(const std::optional<std::string> &home)
  {
    detail::check(tilde_context_set_home(context_, home ? home->c_str() : nullptr));
    return *this;
  }

  // The order in which the sources of the home are asked, TILDE_HOME_
  // values as tilde_context_set_home_sources takes them; an empty list
  // gives back the platform's.
  expander &set_home_sources(const std::vector<int> &sources)
  {
    detail::check(tilde_context_set_home_sources(context_, sources.data(), sources.size()));
    return *this;
  }

  // The home that "~" takes now, or nullopt when no source gives one.
  std::optional<home_directory> home() const
  {
    char *path = nullptr;
    std::size_t len = 0;
    int source = 0;
    int rc = tilde_context_home(context_, &path, &len, &source);
    if (rc == ENOENT)
      return std::nullopt;
    return home_directory{detail::take_result(rc, path, len), source};
  }

  // Other spellings of the home, for contraction; an empty list removes
  // them.
  expander &set_home_aliases(const std::vector<std::string> &aliases)
  {
    return set_table(tilde_context_set_home_aliases, aliases);
  }
  // Contraction also matches the home with its symbolic links resolved.
  expander &resolve_home(bool resolve) { return set_flag(TILDE_RESOLVE_HOME, resolve); }

  expander &set_strict(bool strict) { return set_flag(TILDE_STRICT, strict); }
  expander &use_user_database(bool use) { return set_flag(TILDE_NO_USER_DATABASE, !use); }
  expander &set_shell_quotes(bool quotes) { return set_flag(TILDE_SHELL_QUOTES, quotes); }
  // Setting any flag forgets what was remembered.
  expander &remember_users(bool remember) { return set_flag(TILDE_REMEMBER_USERS, remember); }
  // The flags as last set: TILDE_ values, as tilde_context_flags gives them.
  unsigned flags() const { return tilde_context_flags(context_); }
  // TILDE_RULES_POSIX or TILDE_RULES_WINDOWS, on any platform.
  expander &set_rules(int rules)
  {
    detail::check(tilde_context_set_rules(context_, rules));
    return *this;
  }
  int rules() const { return tilde_context_rules(context_); }

  // Each pair is a NAME of "~NAME" and its directory; an empty list removes
  // the table. The strings end at their first NUL byte.
  expander &set_named_dirs(const std::vector<std::pair<std::string, std::string>> &dirs)
  {
    std::vector<tilde_named_dir> table;
    table.reserve(dirs.size());
    for (const auto &[name, dir] : dirs)
      table.push_back({name.c_str(), dir.c_str()});
    detail::check(tilde_context_set_named_dirs(context_, table.data(), table.size()));
    return *this;
  }

  // Another machine's users, as passwd(5) lines; an empty text removes
  // them. A line the library refuses throws std::system_error (EINVAL),
  // whose what() names the line: "user table, line 3: Invalid argument".
  expander &set_user_table(std::string_view passwd)
  {
    std::size_t bad_line = 0;
    int rc = tilde_context_set_user_table(context_, passwd.empty() ? nullptr : passwd.data(),
                                          passwd.size(), &bad_line);
    if (rc == EINVAL)
      throw std::system_error(rc, std::generic_category(),
                              "user table, line " + std::to_string(bad_line));
    detail::check(rc);
    return *this;
  }

  // An empty function removes it.
  expander &set_user_function(user_function users)
  {
    auto held = users ? std::make_unique<user_function>(std::move(users)) : nullptr;
    detail::check(tilde_context_set_user_func(context_, held ? answer : nullptr, held.get()));
    users_ = std::move(held);
    return *this;
  }

  // The text whole, NUL bytes included, with every tilde word expanded; a
  // word that cannot be expanded throws expansion_error.
  std::string expand(std::string_view text) const
  {
    char *block = nullptr;
    std::size_t len = 0;
    tilde_failure failure = {0, 0, 0};
    int rc = tilde_context_expand_report(context_, text.data(), text.size(), &block, &len,
                                         nullptr, nullptr, &failure);
    return detail::take_result(rc, block, len, &failure, text);
  }

  // The text as one word, expanded; as expand, it throws expansion_error.
  std::string expand_word(std::string_view word) const
  {
    char *block = nullptr;
    std::size_t len = 0;
    tilde_failure failure = {0, 0, 0};
    int rc = tilde_context_expand_word_report(context_, word.data(), word.size(), &block, &len,
                                              &failure);
    return detail::take_result(rc, block, len, &failure, word);
  }

  // The path with the home for "~" contracted, as tilde_context_contract
  // does.
  std::string contract(std::string_view path) const { return call(tilde_context_contract, path); }

  // Every path of the text contracted, as tilde_context_contract_text does.
  std::string contract_text(std::string_view text) const
  {
    return call(tilde_context_contract_text, text);
  }

  // The text expanded, and where each word that changed went, as
  // tilde_context_expand_spans gives them.
  std::pair<std::string, std::vector<tilde_span>> expand_spans(std::string_view text) const
  {
    char *block = nullptr;
    std::size_t len = 0;
    tilde_span *spans = nullptr;
    std::size_t count = 0;
    int rc = tilde_context_expand_spans(context_, text.data(), text.size(), &block, &len, &spans,
                                        &count);
    std::unique_ptr<char, detail::free_block> owned(reinterpret_cast<char *>(spans));
    std::string result = detail::take_result(rc, block, len);
    return {std::move(result), std::vector<tilde_span>(spans, spans + count)};
  }

  // The names that complete "~" and `prefix`, as tilde_context_complete
  // gives them (at most `max`; 0: all).
  std::vector<std::string> complete(std::string_view prefix, std::size_t max = 0) const
  {
    char **names = nullptr;
    std::size_t count = 0;
    detail::check(tilde_context_complete(context_, prefix.data(), prefix.size(), max, &names,
                                         &count));
    std::unique_ptr<char, detail::free_block> owned(reinterpret_cast<char *>(names));
    return std::vector<std::string>(names, names + count);
  }

  // The "~NAME" word of `text` in which `cursor` stands and the names that
  // complete it, as tilde_context_complete_at gives them.
  word_completion complete_at(std::string_view text, std::size_t cursor,
                              std::size_t max = 0) const
  {
    word_completion c;
    char **names = nullptr;
    std::size_t count = 0;
    detail::check(tilde_context_complete_at(context_, text.data(), text.size(), cursor, max,
                                            &c.word_start, &c.word_len, &names, &count));
    std::unique_ptr<char, detail::free_block> owned(reinterpret_cast<char *>(names));
    c.names.assign(names, names + count);
    return c;
  }

 private:
  // One of the context's functions on `text`, whole.
  std::string call(decltype(tilde_context_expand) *function, std::string_view text) const
  {
    char *block = nullptr;
    std::size_t len = 0;
    int rc = function(context_, text.data(), text.size(), &block, &len);
    return detail::take_result(rc, block, len);
  }

  expander &set_table(int (*set)(tilde_context *, const char *const *),
                      const std::vector<std::string> &entries)
  {
    std::vector<const char *> table;
    table.reserve(entries.size() + 1);
    for (const std::string &entry : entries)
      table.push_back(entry.c_str());
    table.push_back(nullptr);
    detail::check(set(context_, table.data()));
    return *this;
  }

  expander &set_flag(unsigned flag, bool on)
  {
    unsigned now = flags();
    detail::check(tilde_context_set_flags(context_, on ? now | flag : now & ~flag));
    return *this;
  }

  // The user function seen from C: no exception may cross the library's
  // frames, so one is kept for take_result to rethrow.
  static int answer(void *data, const char *name, std::size_t name_len, char **dir) noexcept
  {
    try {
      std::optional<std::string> home =
          (*static_cast<user_function *>(data))(std::string_view(name, name_len));
      if (!home)
        return 0;
      *dir = static_cast<char *>(std::malloc(home->size() + 1));
      if (*dir == nullptr)
        return ENOMEM;
      std::memcpy(*dir, home->c_str(), home->size() + 1);
      return 0;
    } catch (...) {
      detail::pending_exception() = std::current_exception();
      return ECANCELED;
    }
  }

  tilde_context *context_;
  // On the heap, so that its address, which the context holds, survives a
  // move of the expander.
  std::unique_ptr<user_function> users_;
};

}  // namespace marvesk

#endif
