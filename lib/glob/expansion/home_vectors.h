// The search of home words where the processor has vectors: the text's
// bytes copied sixteen or sixty-four at a time as they are read, and the
// home words among them put in place. Elsewhere it is empty, and the search
// goes from one "~" to the next (expansion/home_words.h). Private to the
// library.
#ifndef MARVESK_HOME_VECTORS_H
#define MARVESK_HOME_VECTORS_H

#include <cstddef>
#include <cstdint>

#include "base/copy_bytes.h"
#include "expansion/context_output.h"
#include "expansion/home_word_sort.h"
#include "walk/search_index.h"
#include "base/tilde_base.h"

#include "base/bytes16.h"

namespace marvesk::internal {

namespace {

#ifdef MARVESK_VECTORS
// Prefix pairs and suffixes of up to four candidate bytes each (the
// defaults, the path-list and Windows' tables) sort the "~" of sixteen
// bytes at once: one after a pair's first byte (`leads`) starts a word, the
// home word where a candidate byte (`ends`) follows it and the call's home
// is found, else the walk's word. The slots past a table's bytes repeat
// its first.
constexpr std::size_t sorted_bytes = 4;

inline bytes16 any_of(const bytes16 (&set)[sorted_bytes], bytes16 v)
{
  return either16(either16(equal16(v, set[0]), equal16(v, set[1])),
                  either16(equal16(v, set[2]), equal16(v, set[3])));
}

// What the search of sixteen bytes at a time keeps through a call: the
// sorter, and a found home of up to sixteen bytes as a vector, stored whole
// past the room it takes into that of the text not yet read (more than
// sixteen bytes of it are left), which the bytes after the word then
// overwrite: `growth`, its length less the "~"'s, where `stored`.
struct sixteen_search {
  bool sorted;  // the tables have the sorter's shape, and the text is long enough
  bytes16 leads[sorted_bytes];
  bytes16 ends[sorted_bytes];
  bytes16 home;
  bool stored;
  std::size_t growth;
};

// Fills the sorter's slots where the tables have that shape: false else.
inline bool sort_by(const prefix_index &prefixes, const suffix_index &suffixes,
                    sixteen_search *search)
{
  const table_index &ends = suffixes.table;
  bool usable = prefixes.pairs && ends.count != 0 && ends.count <= sorted_bytes;
  std::size_t leads = 0;
  for (std::size_t j = 0; usable && prefixes.table.entries[j] != nullptr; ++j) {
    if (search::length_of(prefixes.table, j) == 0)
      continue;
    usable = leads < sorted_bytes;
    if (usable)
      search->leads[leads++] = spread16(prefixes.table.entries[j][0]);
  }
  usable = usable && leads != 0;
  for (std::size_t k = 0; usable && k < sorted_bytes; ++k) {
    search->leads[k] = search->leads[k < leads ? k : 0];
    search->ends[k] = spread16(ends.bytes[k < ends.count ? k : 0]);
  }
  return usable;
}

// The sorter pays from some lines of text on: on shorter ones, making it
// costs more than it saves.
constexpr std::size_t sorted_search_from = 256;

inline sixteen_search sixteen_search_of(const context_output &out, std::size_t len)
{
  sixteen_search search;
  search.sorted = len >= sorted_search_from && sort_by(out.prefixes(), out.suffixes(), &search);
  search.home = spread16('~');
  search.stored = false;
  search.growth = 0;
  return search;
}

// Takes the call's home where it is found and was not yet (a user
// function may have had it looked for again).
MARVESK_INLINE void note_home(sixteen_search *search, const call_home &home)
{
  if (home.state != home_state::found) {
    search->stored = false;
  } else if (!search->stored && home.trimmed - 1 < 16) {  // 1 to 16: 0 wraps
    char bytes[16] = {};
    copy_bytes(bytes, home.text, home.trimmed);
    search->home = load16(bytes);
    search->stored = true;
    search->growth = home.trimmed - 1;
  }
}

// Where the vector loop puts, kept apart from the output, whose fields the
// stores of text could change as far as the compiler knows (it would read
// them again after each): the place of text[c] in the output is base + c,
// for any c past the words put, and the output's spare room is
// limit - base (the block's end less the text's length), so that neither
// moves with plain text and a home word adds its growth to base alone.
// Integers, as the output may be shorter than the text read (a user word
// can shrink it) and base then lies before the block. The output has its
// fields again before any call and at the end.
struct sixteen_cursor {
  std::uintptr_t base;
  std::uintptr_t limit;
};

MARVESK_INLINE sixteen_cursor cursor_of(const context_output &out, std::size_t c,
                                        std::size_t len)
{
  return {reinterpret_cast<std::uintptr_t>(out.block.next) - c,
          reinterpret_cast<std::uintptr_t>(out.block.end) - len};
}

MARVESK_INLINE char *place_of(const sixteen_cursor &to, std::size_t c)
{
  return reinterpret_cast<char *>(to.base + c);
}

MARVESK_INLINE void leave_cursor(context_output &out, const sixteen_cursor &to, std::size_t c)
{
  out.block.next = place_of(to, c);
  out.spare = to.limit - to.base;
}

// The place of the lowest bit set in `bits`, which has one.
MARVESK_INLINE std::size_t lowest_bit(std::uint64_t bits)
{
  return static_cast<unsigned>(__builtin_ctzll(bits));
}

// Puts the home word at text[c] through the output, which grows the block
// where it lacks the room, and takes the output's place again: 0, or the
// put's error. The caller stores the bytes after the word again.
MARVESK_INLINE int put_home_word_through(context_output &out, sixteen_cursor &to,
                                         const char *text, std::size_t c, std::size_t len)
{
  leave_cursor(out, to, c);
  if (int rc = put_home_word_at(out, text, c, len))
    return rc;
  to = cursor_of(out, c + 1, len);
  return 0;
}

// Puts the home word at text[c], for which the block has room, as the
// vector, and stores again the sixteen bytes after it where they now go.
MARVESK_INLINE void put_stored_home(sixteen_cursor &to, const char *text, std::size_t c,
                                    const sixteen_search &search)
{
  store16(place_of(to, c), search.home);
  to.base += search.growth;
  store16(place_of(to, c + 1), load16(text + c + 1));
}

// The sixteen bytes at text + i (which has bytes before and after them),
// whose "~" are `tildes`, sorted at once: their home words put up to the
// first word for the walk. False with *at at that word, else true. The
// block has room for eight home words.
MARVESK_INLINE bool put_sorted_sixteen(sixteen_cursor &to, const char *text, std::size_t i,
                                       bytes16 tildes, const sixteen_search &search,
                                       std::size_t *at)
{
  unsigned words = bits16(both16(tildes, any_of(search.leads, load16(text + i - 1))));
  unsigned ends = bits16(any_of(search.ends, load16(text + i + 1)));
  unsigned walk = words & ~ends;
  walk &= 0u - walk;  // the first
  for (unsigned homes = words & ends & (walk - 1); homes != 0; homes &= homes - 1)
    put_stored_home(to, text, i + lowest_bit(homes), search);
  if (walk == 0)
    return true;
  *at = i + lowest_bit(walk);
  return false;
}

// The "~" of the sixteen bytes at text + i (`bits`) sorted one by one, the
// home words put up to the first word for the walk: 0 with *walk set and
// *at at that word, or with the bits all sorted; else the first error,
// which leaves the output as the failed put did.
template <bool pairs>
MARVESK_INLINE int put_tildes_one_by_one(context_output &out, sixteen_cursor &to,
                                         const char *text, std::size_t len, std::size_t i,
                                         unsigned bits, std::size_t begun, bool found,
                                         const sixteen_search &search, std::size_t *at,
                                         bool *walk)
{
  for (; bits != 0; bits &= bits - 1) {
    std::size_t c = i + lowest_bit(bits);
    tilde_at kind = sort_tilde_at<pairs, true>(out, text, c, begun, len, found);
    if (kind == tilde_at::plain)
      continue;
    if (kind == tilde_at::walk_word) {
      *at = c;
      *walk = true;
      return 0;
    }
    if (!search.stored || MARVESK_RARELY(to.base + search.growth > to.limit)) {
      if (int rc = put_home_word_through(out, to, text, c, len))
        return rc;
      store16(place_of(to, c + 1), load16(text + c + 1));
    } else {
      put_stored_home(to, text, c, search);
    }
  }
  return 0;
}

// The sixteen bytes at text + j, while more than thirty-one are left from
// j, stored before their "~" are sorted: the block has room for the text
// not yet read as it is. After a home word the bytes that follow it are
// stored again where they now go. Sixteen bytes hold at most eight home
// words ("~" and a suffix's byte): where the block has room for them all
// (`room` is less than the spare room), they are sorted at once. 0 with
// *walk set and *at at the first word for the walk, or with the sixteen
// put; else the first error.
template <bool pairs>
MARVESK_INLINE int put_sixteen(context_output &out, sixteen_cursor &to, const char *text,
                               std::size_t len, std::size_t j, std::size_t begun, bool found,
                               const sixteen_search &search, std::size_t room, std::size_t *at,
                               bool *walk)
{
  bytes16 v = load16(text + j);
  store16(place_of(to, j), v);
  bytes16 tildes = equal16(v, spread16('~'));
  unsigned bits = bits16(tildes);
  if (bits == 0)
    return 0;
  // One "~" costs less sorted alone.
  if ((bits & (bits - 1)) != 0 && j != 0 && room < to.limit - to.base) {
    *walk = !put_sorted_sixteen(to, text, j, tildes, search, at);
    return 0;
  }
  return put_tildes_one_by_one<pairs>(out, to, text, len, j, bits, begun, found, search, at,
                                      walk);
}

// Where the home is stored and the tables are pairs, sixty-four bytes at a
// time. Among tildes that come a line apart or closer (a stream of paths),
// which sixteens hold one is a matter of chance, and a branch on it missed
// one time in three; a branch for each sixty-four bytes and one for each
// "~" miss half as often. Five "~" or more are put sixteen bytes at a time,
// sorted at once. A home word's bytes after it are read sixty-four bytes
// on, hence the margin.
constexpr std::size_t sixty_four_margin = 128;

// Stores the sixty-four bytes after the home word at text[c] where they
// now go: past the sixty-four bytes that hold it, whatever its place.
MARVESK_INLINE void restore_after(sixteen_cursor &to, const char *text, std::size_t c)
{
  for (std::size_t k = 1; k < 64; k += 16)
    store16(place_of(to, c + k), load16(text + c + k));
}

// The "~" of the sixty-four bytes at text + j, which it stores, as bits.
MARVESK_INLINE std::uint64_t store_sixty_four(sixteen_cursor &to, const char *text, std::size_t j)
{
  std::uint64_t bits = 0;
  for (std::size_t k = 0; k < 64; k += 16) {
    bytes16 v = load16(text + j + k);
    store16(place_of(to, j + k), v);
    bits |= std::uint64_t{bits16(equal16(v, spread16('~')))} << k;
  }
  return bits;
}

// Whether `bits` has more than four bits set.
MARVESK_INLINE bool more_than_four(std::uint64_t bits)
{
  for (int k = 0; k < 4; ++k)
    bits &= bits - 1;
  return bits != 0;
}

// A "~" of the sixty-four bytes that is no home word the vector puts, or
// whose home the block has no room for: sorted as the walk would. 0 with
// *walk set and *at there for the walk's word, else the first error.
template <bool pairs>
MARVESK_INLINE int put_unusual_tilde(context_output &out, sixteen_cursor &to, const char *text,
                                     std::size_t len, std::size_t c, std::size_t begun,
                                     std::size_t *at, bool *walk)
{
  tilde_at kind = sort_tilde_at<pairs, true>(out, text, c, begun, len, true);
  if (kind == tilde_at::plain)
    return 0;
  if (kind == tilde_at::walk_word) {
    *at = c;
    *walk = true;
    return 0;
  }
  if (int rc = put_home_word_through(out, to, text, c, len))
    return rc;
  restore_after(to, text, c);
  return 0;
}

// The sixty-four bytes at text + j, more than sixty-four bytes from the
// text's end, as put_sixteen puts sixteen.
template <bool pairs>
MARVESK_INLINE int put_sixty_four(context_output &out, sixteen_cursor &to, const char *text,
                                  std::size_t len, std::size_t j, std::size_t begun,
                                  const sixteen_search &search, std::size_t room,
                                  std::size_t *at, bool *walk)
{
  std::uint64_t bits = store_sixty_four(to, text, j);
  if (bits == 0)
    return 0;
  if (more_than_four(bits)) {
    for (std::size_t k = 0; k < 64 && !*walk; k += 16)
      if (int rc = put_sixteen<pairs>(out, to, text, len, j + k, begun, true, search, room, at,
                                      walk))
        return rc;
    return 0;
  }
  const byte_set &leads = out.prefixes().leads;
  const byte_set &ends = out.suffixes().table.candidates;
  for (; bits != 0; bits &= bits - 1) {
    std::size_t c = j + lowest_bit(bits);
    if (MARVESK_RARELY(c == 0 || !lead_before(leads, text, c) ||
                       !contains(ends, text[c + 1]) || to.base + search.growth > to.limit)) {
      if (int rc = put_unusual_tilde<pairs>(out, to, text, len, c, begun, at, walk))
        return rc;
      if (*walk)
        return 0;
      continue;
    }
    store16(place_of(to, c), search.home);
    to.base += search.growth;
    restore_after(to, text, c);
  }
  return 0;
}

// The search from *i, sixty-four bytes at a time where it can, then
// sixteen, while more than thirty-one bytes are left: 0 with *i where the
// sixteens end, or with *walk set and *at at the first word for the walk;
// else the first error. The next bytes are read whatever the words were,
// so that their search need not wait for the words before: words a line
// apart or closer cost half the time they would.
template <bool pairs>
MARVESK_INLINE int put_by_vectors(const char *text, std::size_t len, std::size_t *i,
                                  std::size_t begun, context_output &out,
                                  const sixteen_search &search, std::size_t *at, bool *walk)
{
  const bool found = out.home->state == home_state::found;
  // The growth past which eight home words have no room; none fits where
  // the sixteens are not sorted at once.
  const std::size_t room = pairs && search.sorted && search.stored ? 8 * search.growth : SIZE_MAX;
  std::size_t j = *i;
  sixteen_cursor to = cursor_of(out, j, len);
  int rc = 0;
  if (pairs && search.stored)
    for (; rc == 0 && !*walk && len - j >= sixty_four_margin; j += 64)
      rc = put_sixty_four<pairs>(out, to, text, len, j, begun, search, room, at, walk);
  for (; rc == 0 && !*walk && len - j >= 32; j += 16)
    rc = put_sixteen<pairs>(out, to, text, len, j, begun, found, search, room, at, walk);
  if (rc != 0)
    return rc;
  leave_cursor(out, to, *walk ? *at : j);
  *i = j;
  return 0;
}
#else
struct sixteen_search {};
inline sixteen_search sixteen_search_of(const context_output &, std::size_t) { return {}; }
inline void note_home(sixteen_search *, const call_home &) {}
#endif

}  // namespace

}  // namespace marvesk::internal

#endif
