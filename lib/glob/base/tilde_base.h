// What every part of the library may use: how a function is inlined or kept
// out of line, sums of sizes that cannot wrap, the growth of a block of
// items (growth.h), a directory without its trailing slashes. Private to
// the library.
#ifndef MARVESK_TILDE_BASE_H
#define MARVESK_TILDE_BASE_H

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/growth.h"
#include "marvesk_config.h"

// What the walk calls at every piece of a text is inlined into it; the
// rarer paths stay out of line (and, cold, out of the way), so that the
// walk keeps its registers. Each use stands where a figure of
// bench/README.md shows that it pays, on x86_64 or i386. A WebAssembly
// engine allocates the registers again, and the module forced to inline
// the walks into each caller is twice the size: there the compiler
// chooses.
#if defined(__GNUC__)
#if defined(__wasm__)
#define MARVESK_INLINE inline
#else
#define MARVESK_INLINE inline __attribute__((always_inline))
#endif
#define MARVESK_OUT_OF_LINE __attribute__((noinline))
#define MARVESK_COLD __attribute__((noinline, cold))
#define MARVESK_RARELY(condition) __builtin_expect(!!(condition), 0)
#else
#define MARVESK_INLINE inline
#define MARVESK_OUT_OF_LINE
#define MARVESK_COLD
#define MARVESK_RARELY(condition) (condition)
#endif

// The searches a machine word or sixteen bytes at a time: in vectors
// where the processor has them (SSE2, WebAssembly's SIMD128:
// base/bytes16.h), unless the build asks for portable searches (the tests'
// MARVESK_PORTABLE_SEARCH) or none of them (MARVESK_GENERIC_WALK).
#if (defined(__SSE2__) || defined(__wasm_simd128__)) && !defined(MARVESK_PORTABLE_SEARCH) && \
    !defined(MARVESK_GENERIC_WALK)
#define MARVESK_VECTORS 1
#endif

namespace marvesk::internal {

// MARVESK_GENERIC_WALK compiles out the fast searches and the policies the
// walks keep for tables of particular shapes: every text then takes the
// walk that any tables take, a byte at a time, which must give the same
// results.
#ifdef MARVESK_GENERIC_WALK
constexpr bool generic_walk = true;
#else
constexpr bool generic_walk = false;
#endif

// The platforms: POSIX, with its user database and realpath; Windows; and
// WebAssembly under WASI, which has neither, and whose host (JavaScript)
// gives the environment, the effective user's home and the user function
// (platform/wasi_host.cpp).
#if defined(_WIN32) || defined(__wasi__)
#define MARVESK_POSIX_USERS 0
#else
#define MARVESK_POSIX_USERS 1
#endif

// A new context follows Windows' own rules there (the profile directory
// for "~", "\\" as a separator as well as "/", contraction without case),
// and any context may be set to either platform's rules. The first API's
// rules are the same everywhere. `windows` below: a context's rules are
// Windows'.
#ifdef _WIN32
constexpr bool platform_windows = true;
#else
constexpr bool platform_windows = false;
#endif

// The byte that also separates a context's path components under Windows'
// rules, besides "/": the searches and sorts that test it apart from "/"
// take it from here.
constexpr char windows_separator = '\\';

// Whether `c` (a byte, or a wide character of Windows' calls) separates a
// context's path components.
template <typename Char>
constexpr bool context_separator(Char c, bool windows)
{
  return c == Char{'/'} || (windows && c == Char{windows_separator});
}

// An ASCII capital as its small letter; any other byte as it is.
constexpr char ascii_small(char c)
{
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// A byte as a context compares paths in a contraction: itself, and under
// Windows' rules an ASCII capital as its small letter and "\\" as "/".
constexpr char path_byte(char c, bool windows)
{
  if (!windows)
    return c;
  return c == windows_separator ? '/' : ascii_small(c);
}

// The order of the `n` bytes at `a` and at `b` as memcmp gives it, of the
// bytes as a context compares paths.
inline int compare_path_bytes(const char *a, const char *b, std::size_t n, bool windows)
{
  if (!windows)
    return std::memcmp(a, b, n);
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(path_byte(a[i], true));
    unsigned char y = static_cast<unsigned char>(path_byte(b[i], true));
    if (x != y)
      return x < y ? -1 : 1;
  }
  return 0;
}

// Whether a directory of `trimmed` bytes at `dir` (without its trailing
// separators) may stand for the start of a path in a contraction: a path
// from a root, and not a root alone. A root is "/"; under Windows' rules
// also "\\" (a share's "\\\\" among them) and a drive's ("C:\\", "c:/").
inline bool from_a_root(const char *dir, std::size_t trimmed, bool windows)
{
  if (trimmed == 0)
    return false;
  if (context_separator(dir[0], windows))
    return true;
  char letter = path_byte(dir[0], windows);
  return windows && trimmed > 2 && letter >= 'a' && letter <= 'z' && dir[1] == ':' &&
         context_separator(dir[2], true);
}

// The length of the `len` bytes at `dir` without their trailing
// separators, as a context trims its homes.
inline std::size_t without_trailing_slashes(const char *dir, std::size_t len, bool windows)
{
  while (len > 0 && context_separator(dir[len - 1], windows))
    --len;
  return len;
}

// The place of the lowest bit set in `bits`, which is not 0.
inline std::size_t lowest_bit(std::uint32_t bits)
{
#if defined(__GNUC__)
  return static_cast<std::size_t>(__builtin_ctz(bits));
#else
  std::size_t n = 0;
  for (; (bits & 1) == 0; bits >>= 1)
    ++n;
  return n;
#endif
}

// a + b into *sum; false when the sum cannot be counted.
inline bool add_sizes(std::size_t a, std::size_t b, std::size_t *sum)
{
  if (b > SIZE_MAX - a)
    return false;
  *sum = a + b;
  return true;
}

}  // namespace marvesk::internal

#endif
