// The inputs that the benchmarks of the tree share: the short lines, as
// embedding programs mostly expand them, each with the prefix table it is
// expanded with, and the units that long texts repeat.
#ifndef MARVESK_BENCH_INPUTS_H
#define MARVESK_BENCH_INPUTS_H

#include <cstddef>
#include <string>

// Words also start after "=" and ":", as in PATH-like settings.
inline const char *const custom_prefixes[] = {" ~", "\t~", "=~", ":~", nullptr};

struct short_line {
  const char *text;
  const char *const *prefixes;  // NULL: the library's own
};

inline const short_line short_lines[] = {
    {"ls -l", nullptr},
    {"~", nullptr},
    {"cd ~/src", nullptr},
    {"cp ~/src/project12/main.c ~/backup/123.c", nullptr},
    {"vim ~/.config/nvim/init.lua ~/notes/todo.md ~/a ~/b", nullptr},
    {"less ~root/.profile", nullptr},
    {"PATH=~/bin:~/.local/bin:/usr/bin", custom_prefixes},
};
constexpr int short_line_count = sizeof short_lines / sizeof short_lines[0];

inline const std::string plain_unit = "the quick brown fox jumps over the lazy dog. ";
inline const std::string dense_unit = "~ ";
inline const std::string mixed_unit = "a ~/x ";

// `unit` repeated to `size` bytes.
inline std::string repeated(const std::string &unit, std::size_t size)
{
  std::string text;
  text.reserve(size + unit.size());
  while (text.size() < size)
    text += unit;
  text.resize(size);
  return text;
}

#endif
