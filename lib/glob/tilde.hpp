// marvesk for C++: the C API of <marvesk/tilde.h> with std::string results
// and a scoped way to change the settings.
//
// The text of every argument ends at its first NUL byte, as it does for the
// C functions. The settings are process-wide and not thread-safe: a
// settings_guard changes them for the whole process while it lives.
#ifndef MARVESK_TILDE_HPP
#define MARVESK_TILDE_HPP

#include <marvesk/tilde.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

namespace marvesk {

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

}  // namespace marvesk

#endif
