// The home's paths of a text, found by a search for the home's first and
// last bytes where the processor has vectors: the bytes are copied
// sixty-four, then sixteen, at a time as the search reads them, and the
// output falls behind the text at each contraction. Elsewhere, and for the
// last bytes, the search goes from one "/" to the next.
#include "contraction/home_paths.h"

#include <cstdint>
#include <cstring>

#include "contraction/contraction.h"
#include "base/copy_bytes.h"
#include "base/tilde_base.h"

#include "base/bytes16.h"

namespace marvesk::internal {

namespace {

// Where the walk over every path stands: whether a path runs on through
// the byte before `known`. It moves only where a lead byte that is no end
// byte leaves the question open, and never back.
struct path_walk {
  std::size_t known;
  bool in_path;
};

MARVESK_OUT_OF_LINE void walk_to(const home_paths &r, path_walk *w, const char *text,
                                 std::size_t c)
{
  for (std::size_t k = w->known; k < c; ++k) {
    if (w->in_path)
      w->in_path = !contains(*r.ends, text[k]);
    else
      w->in_path = text[k] == '/' && (k == 0 || lead_before(*r.leads, text, k));
  }
  w->known = c;
}

// Whether the home's path begins at text[c], where the home's bytes are:
// after a lead byte or at the start, and followed by "/", an end byte or
// the text's end. A lead that is an end byte ends any path before it.
MARVESK_INLINE bool home_path_at(const home_paths &r, path_walk *w, const char *text,
                                 std::size_t c, std::size_t len)
{
  const std::size_t h = r.home_len;
  if (c != 0 && !lead_before(*r.leads, text, c))
    return false;
  if (h > len - c || !contraction::same_path_bytes(text + c, r.home, h, false))
    return false;
  // One test of the byte after the home: which it is, "/" or an end byte,
  // is a matter of chance in a stream of paths.
  if (c + h != len && !contains(*r.after, text[c + h]))
    return false;
  if (c != 0 && !contains(*r.ends, text[c - 1])) {
    walk_to(r, w, text, c);
    if (w->in_path)
      return false;
  }
  w->known = c + 1;
  w->in_path = true;
  return true;
}

#ifdef MARVESK_VECTORS
// The vector loops put text[c] at base + c for any c past the paths
// contracted, so that plain bytes move only the place read and a
// contraction takes its bytes from base alone; an integer, as base lies
// before the block once a path is contracted.
MARVESK_INLINE char *place_of(std::uintptr_t base, std::size_t c)
{
  return reinterpret_cast<char *>(base + c);
}

// Among paths that come a line apart or closer, which sixteens hold one is
// a matter of chance, and a branch on it misses often: sixty-four bytes at
// a time, a branch for them and one for each candidate (the home's first
// and last bytes in their places), where more than h + 126 bytes are left
// from i: a contraction's bytes after the home are read sixty-four on.
// Stores the bytes and contracts the paths that begin in them; returns
// where the bytes to read next begin.
MARVESK_INLINE std::size_t contract_sixty_four(const home_paths &r, path_walk *walk,
                                               const char *text, std::size_t len, std::size_t i,
                                               std::uintptr_t *base, bytes16 first,
                                               bytes16 last)
{
  const std::size_t h = r.home_len;
  std::uint64_t bits = 0;
  for (std::size_t k = 0; k < 64; k += 16) {
    bytes16 v = load16(text + i + k);
    store16(place_of(*base, i + k), v);
    bits |= std::uint64_t{bits16(both16(equal16(v, first), equal16(load16(text + i + k + h - 1),
                                                                   last)))}
            << k;
  }
  std::size_t next = i + 64;
  while (bits != 0) {
    std::size_t c = i + static_cast<unsigned>(__builtin_ctzll(bits));
    bits &= bits - 1;
    if (!home_path_at(r, walk, text, c, len))
      continue;
    *place_of(*base, c) = '~';
    *base -= h - 1;
    std::size_t end = c + h;
    for (std::size_t k = 0; k < 64; k += 16)
      store16(place_of(*base, end + k), load16(text + end + k));
    // No path begins inside the home; no branch on where it ends.
    std::size_t skip = end - i;
    bits &= skip < 64 ? ~std::uint64_t{0} << (skip & 63) : 0;
    next = end > next ? end : next;
  }
  return next;
}
#endif

}  // namespace

char *contract_home_paths(const home_paths &rules, const char *text, std::size_t len, char *out)
{
  // A copy that no byte the output writes can change, kept in registers.
  const home_paths r = rules;
  const std::size_t h = r.home_len;
  path_walk walk = {0, false};
  std::size_t i = 0;  // the bytes before it are written
#ifdef MARVESK_VECTORS
  // Candidates: the home's first and last bytes in their places.
  const bytes16 first = spread16(r.home[0]), last = spread16(r.home[h - 1]);
  std::uintptr_t base = reinterpret_cast<std::uintptr_t>(out);
  const std::size_t stop_sixty_four = len > h + 126 ? len - h - 126 : 0;
  while (i < stop_sixty_four)
    i = contract_sixty_four(r, &walk, text, len, i, &base, first, last);
  // The last load's last byte is text[i + h + 14].
  const std::size_t stop = len >= h + 15 ? len - h - 14 : 0;
  while (i < stop) {
    bytes16 v = load16(text + i);
    bytes16 w = load16(text + i + h - 1);
    store16(place_of(base, i), v);
    unsigned bits = bits16(both16(equal16(v, first), equal16(w, last)));
    std::size_t next = i + 16;
    for (; bits != 0; bits &= bits - 1) {
      std::size_t c = i + static_cast<unsigned>(__builtin_ctz(bits));
      if (home_path_at(r, &walk, text, c, len)) {
        *place_of(base, c) = '~';
        base -= h - 1;
        next = c + h;
        break;
      }
    }
    i = next;
  }
  out = place_of(base, i);
#endif
  std::size_t run = i;  // where the bytes not yet written begin
  for (; i < len; ++i) {
    const void *slash = std::memchr(text + i, '/', len - i);
    if (slash == nullptr)
      break;
    i = static_cast<std::size_t>(static_cast<const char *>(slash) - text);
    if (home_path_at(r, &walk, text, i, len)) {
      copy_bytes(out, text + run, i - run);
      out += i - run;
      *out++ = '~';
      run = i + h;
      i = run - 1;
    }
  }
  copy_bytes(out, text + run, len - run);
  return out + (len - run);
}

}  // namespace marvesk::internal
