// Guards that put the process-wide state back as it was, also when a failed
// assertion leaves a test early: HOME and the library's three settings; the
// owner of a context; and the results of both APIs as strings.
#ifndef MARVESK_TESTS_SCOPED_SETTINGS_H
#define MARVESK_TESTS_SCOPED_SETTINGS_H

#include <marvesk/tilde.hpp>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// Sets HOME to `value`, or unsets it for nullopt.
inline void set_home(const std::optional<std::string> &value)
{
  if (value)
    setenv("HOME", value->c_str(), 1);
  else
    unsetenv("HOME");
}

// Sets HOME as set_home does, for the guard's life.
class scoped_home {
 public:
  explicit scoped_home(const std::optional<std::string> &value)
  {
    if (const char *old = std::getenv("HOME"))
      saved_ = old;
    set_home(value);
  }
  ~scoped_home() { set_home(saved_); }
  scoped_home(const scoped_home &) = delete;
  scoped_home &operator=(const scoped_home &) = delete;

 private:
  std::optional<std::string> saved_;
};

// The library's own tables, as the settings hold them when the program
// starts.
inline const char *const *const library_prefixes = tilde_additional_prefixes;
inline const char *const *const library_suffixes = tilde_additional_suffixes;

// Keeps the library's three settings as they are and puts them back on exit.
struct scoped_library_settings : marvesk::settings_guard {
  scoped_library_settings()
      : settings_guard(tilde_additional_prefixes, tilde_additional_suffixes,
                       tilde_expansion_failure_hook)
  {
  }
};

// A context that is released when its owner goes, also when a failed
// assertion leaves a test early.
struct context_deleter {
  void operator()(tilde_context *context) const { tilde_context_free(context); }
};
using owned_context = std::unique_ptr<tilde_context, context_deleter>;

// A new context, or an empty owner when memory runs out.
inline owned_context new_context()
{
  return owned_context(tilde_context_new());
}

// The result of `expand` as a std::string, with the block released.
template <typename Expand>
std::string expanded(Expand expand, const char *text)
{
  char *block = expand(text);
  std::string out(block);
  std::free(block);
  return out;
}

// What `context` makes of `text` (as one word with `as_word`): the result,
// or "error N" for the errno value N.
inline std::string context_expanded(const tilde_context *context, std::string_view text,
                                    bool as_word = false)
{
  char *block = nullptr;
  std::size_t len = 0;
  int rc = (as_word ? tilde_context_expand_word : tilde_context_expand)(context, text.data(),
                                                                        text.size(), &block, &len);
  std::string out = rc == 0 ? std::string(block, len) : "error " + std::to_string(rc);
  std::free(block);
  return out;
}

#endif
