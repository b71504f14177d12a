// Where tilde words start and end: the searches that both APIs share, and
// what they know of a table. Private to the library.
//
// The searches are defined here so that they are inlined into each API's
// loop: on a short line a call costs as much as the search. They come in two
// builds: one for a text with a length, in which a NUL is an ordinary byte,
// and one for a text that ends at its NUL.
#ifndef MARVESK_TILDE_SEARCH_H
#define MARVESK_TILDE_SEARCH_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

inline constexpr const char *default_prefixes[] = {" ~", "\t~", nullptr};
inline constexpr const char *default_suffixes[] = {" ", "\n", nullptr};

// Tables are short: the lengths of their first entries are noted once, so
// that a search does not measure an entry at every candidate byte.
constexpr std::size_t noted_entries = 8;

// A table and the bytes at which its matches are tried: the last byte of
// each prefix entry, or "/" and the first byte of each suffix entry.
struct table_index {
  const char *const *entries;          // NULL-terminated list
  char bytes[257];                     // the distinct candidate bytes, NUL-terminated
  std::size_t count;                   // how many of them
  std::size_t longest;                 // the longest entry's length
  std::size_t length[noted_entries];   // the first entries' lengths
  // Prefixes: every entry is two bytes long and ends in the one candidate
  // byte, as the defaults do; a word then starts at the first candidate
  // that follows one of the entries' first bytes, `leads`.
  bool pairs;
  char leads[257];
  // Suffixes: every entry is one byte long, as the defaults are; a word then
  // ends at the first candidate byte.
  bool single_bytes;
  // Up to four candidates, each repeated to fill a word (the first fills
  // the places left), for tests of a machine word's bytes at once.
  std::uint64_t patterns[4];
  // Which bytes are candidates and which are leads, for texts with a
  // length: filled only by index_members, as the other searches never read
  // them.
  bool member[256];
  bool lead_member[256];
};

// The details of the searches.
namespace search {

inline bool is_member(const table_index &index, char c)
{
  return index.member[static_cast<unsigned char>(c)];
}

template <bool counted>
inline bool at_end(const char *text, std::size_t pos, std::size_t len)
{
  return counted ? pos == len : text[pos] == '\0';
}

inline bool is_lead(const table_index &prefixes, char c)
{
  for (const char *lead = prefixes.leads; *lead != '\0'; ++lead)
    if (*lead == c)
      return true;
  return false;
}

// Entries are a few bytes long: a plain loop measures them faster than a
// call of strlen.
constexpr std::size_t entry_length(const char *entry)
{
  std::size_t n = 0;
  while (entry[n] != '\0')
    ++n;
  return n;
}

// Empties the index of `table`. An initialiser would clear all 256 member
// flags at every call of the process-wide API, and the bytes past the count
// are never read.
constexpr void clear(const char *const *table, table_index *index)
{
  index->entries = table;
  index->bytes[0] = '\0';
  index->count = 0;
  index->longest = 0;
  index->leads[0] = '\0';
}

// Fills index->patterns from the candidate bytes.
constexpr void note_patterns(table_index *index)
{
  for (std::size_t i = 0; i < 4; ++i) {
    char c = i < index->count ? index->bytes[i] : index->bytes[0];
    index->patterns[i] = 0x0101010101010101u * static_cast<unsigned char>(c);
  }
}

// Adds `c` to the NUL-terminated set `bytes` of `*count` bytes.
constexpr void add_byte(char *bytes, std::size_t *count, char c)
{
  for (std::size_t i = 0; i < *count; ++i)
    if (bytes[i] == c)
      return;
  bytes[(*count)++] = c;
  bytes[*count] = '\0';
}

inline std::size_t length_of(const table_index &index, std::size_t j)
{
  return j < noted_entries ? index.length[j] : entry_length(index.entries[j]);
}

// Whether the `left` bytes at `text` (a NUL-terminated text: any count, as
// its NUL stops the comparison) begin with `entry`, which is not empty.
inline bool begins_with(const char *text, std::size_t left, const char *entry)
{
  std::size_t n = 0;
  while (entry[n] != '\0' && n < left && text[n] == entry[n])
    ++n;
  return entry[n] == '\0';
}

// Bytes tried one at a time before a search of the C library takes over:
// its call costs more than a short line. A text that ends at its NUL has no
// member table: only a word's first bytes are tried so, and only against a
// few candidates; its plain text, where runs are longer, goes to the C
// library's search at once.
constexpr std::size_t scanned_inline = 16;
constexpr std::size_t few_candidates = 4;

inline bool is_one_of(const table_index &index, char c)
{
  for (std::size_t i = 0; i < index.count; ++i)
    if (index.bytes[i] == c)
      return true;
  return false;
}

// The position from `pos` on of the first candidate byte of `index`, or of
// the text's end.
template <bool counted, bool in_word = false>
inline std::size_t span_to(const char *text, std::size_t pos, std::size_t len,
                           const table_index &index)
{
  if (counted) {
    std::size_t stop = len - pos < scanned_inline ? len : pos + scanned_inline;
    for (; pos < stop; ++pos)
      if (is_member(index, text[pos]))
        return pos;
    if (pos == len)
      return pos;
  } else if (in_word && index.count <= few_candidates) {
    for (std::size_t stop = pos + scanned_inline; pos < stop; ++pos)
      if (text[pos] == '\0' || is_one_of(index, text[pos]))
        return pos;
  }
  const char *from = text + pos;
  if (counted) {
    if (index.count == 1) {
      const void *hit = std::memchr(from, index.bytes[0], len - pos);
      return hit != nullptr ? static_cast<std::size_t>(static_cast<const char *>(hit) - text)
                            : len;
    }
    while (pos < len && !is_member(index, text[pos]))
      ++pos;
    return pos;
  }
#ifdef MARVESK_HAVE_STRCHRNUL
  // Where the platform has it, strchrnul is about twice as fast as strcspn
  // over plain text, and one byte is the common case: every entry of the
  // default prefix table ends in "~".
  if (index.count == 1)
    return pos + static_cast<std::size_t>(strchrnul(from, index.bytes[0]) - from);
#endif
  return pos + std::strcspn(from, index.bytes);
}

// The entry of `prefixes` that ends at `pos` and starts first (the longest;
// of equal ones the earlier in the table): its index, or SIZE_MAX when none
// ends there. The bytes up to `pos` are all in the text.
inline std::size_t entry_ending_at(const table_index &prefixes, const char *text, std::size_t pos)
{
  std::size_t best = SIZE_MAX, best_len = 0;
  const char *const *entries = prefixes.entries;
  for (std::size_t j = 0; entries[j] != nullptr; ++j) {
    std::size_t n = length_of(prefixes, j);
    if (n > best_len && n - 1 <= pos && entries[j][n - 1] == text[pos] &&
        begins_with(text + pos - (n - 1), n, entries[j])) {
      best = j;
      best_len = n;
    }
  }
  return best;
}

// The search jumps from one byte that ends some entry to the next, and tries
// there the entries that end in it. A match found this way need not win: a
// longer entry ending within the next few bytes may start before it, or at
// the same place and earlier in the table; those bytes are tried too.
template <bool counted>
inline std::size_t prefix(const table_index &prefixes, const char *text, std::size_t len)
{
  if (at_end<counted>(text, 0, len) || text[0] == '~')
    return 0;
  if (prefixes.count == 0)
    return counted ? len : std::strlen(text);
  if (prefixes.pairs) {
    // No entry ends at 0; a match ending later starts after the first one.
    for (std::size_t pos = 1;; ++pos) {
      pos = span_to<counted>(text, pos, len, prefixes);
      if (at_end<counted>(text, pos, len) || is_lead(prefixes, text[pos - 1]))
        return pos;
    }
  }

  std::size_t pos = 0, best;
  for (;; ++pos) {
    pos = span_to<counted>(text, pos, len, prefixes);
    if (at_end<counted>(text, pos, len))
      return pos;
    if ((best = entry_ending_at(prefixes, text, pos)) != SIZE_MAX)
      break;
  }
  std::size_t best_end = pos;
  std::size_t best_start = pos + 1 - length_of(prefixes, best);
  // A match ending at `end` starts after best_start once
  // end + 1 > best_start + longest.
  for (std::size_t end = pos + 1;
       end + 1 <= best_start + prefixes.longest && !at_end<counted>(text, end, len); ++end) {
    std::size_t j = entry_ending_at(prefixes, text, end);
    if (j == SIZE_MAX)
      continue;
    std::size_t start = end + 1 - length_of(prefixes, j);
    if (start < best_start || (start == best_start && j < best)) {
      best = j;
      best_start = start;
      best_end = end;
    }
  }
  return best_end;
}

// The search jumps between bytes that are "/" or begin some entry.
template <bool counted>
inline std::size_t suffix(const table_index &suffixes, const char *word, std::size_t len)
{
  if (suffixes.single_bytes)
    return span_to<counted, true>(word, 0, len, suffixes);
  for (std::size_t pos = 0;; ++pos) {
    pos = span_to<counted, true>(word, pos, len, suffixes);
    if (at_end<counted>(word, pos, len) || word[pos] == '/')
      return pos;
    for (const char *const *entry = suffixes.entries; *entry != nullptr; ++entry)
      if ((*entry)[0] != '\0' && begins_with(word + pos, counted ? len - pos : SIZE_MAX, *entry))
        return pos;
  }
}

// The table of no entries, which stands for a NULL table.
inline constexpr const char *no_entries[] = {nullptr};

// Indexes a table that is there. These also run when the library is
// compiled, where g++ under the sanitizers cannot compare a table's address
// with NULL.
constexpr void index_prefix_entries(const char *const *table, table_index *index)
{
  clear(table, index);
  bool pairs = true;
  std::size_t lead_count = 0;
  for (std::size_t j = 0; table[j] != nullptr; ++j) {
    std::size_t n = entry_length(table[j]);
    if (j < noted_entries)
      index->length[j] = n;
    if (n == 0)
      continue;  // never matches
    add_byte(index->bytes, &index->count, table[j][n - 1]);
    if (n > index->longest)
      index->longest = n;
    pairs = pairs && n == 2;
    if (pairs)
      add_byte(index->leads, &lead_count, table[j][0]);
  }
  index->pairs = pairs && index->count == 1;
  note_patterns(index);
}

constexpr void index_suffix_entries(const char *const *table, table_index *index)
{
  clear(table, index);
  add_byte(index->bytes, &index->count, '/');
  bool single_bytes = true;
  for (const char *const *entry = table; *entry != nullptr; ++entry)
    if ((*entry)[0] != '\0') {
      add_byte(index->bytes, &index->count, (*entry)[0]);
      single_bytes = single_bytes && (*entry)[1] == '\0';
    }
  index->single_bytes = single_bytes;
  note_patterns(index);
}

}  // namespace search

// Indexes `table` (NULL for none; empty entries are skipped) for
// find_prefix and find_suffix. The index points to the table, which must
// outlive it.
inline void index_prefixes(const char *const *table, table_index *index)
{
  search::index_prefix_entries(table != nullptr ? table : search::no_entries, index);
}

inline void index_suffixes(const char *const *table, table_index *index)
{
  search::index_suffix_entries(table != nullptr ? table : search::no_entries, index);
}

// Fills index->member and index->lead_member.
constexpr void index_members(table_index *index)
{
  for (bool &member : index->member)
    member = false;
  for (bool &lead : index->lead_member)
    lead = false;
  for (std::size_t i = 0; i < index->count; ++i)
    index->member[static_cast<unsigned char>(index->bytes[i])] = true;
  for (const char *lead = index->leads; *lead != '\0'; ++lead)
    index->lead_member[static_cast<unsigned char>(*lead)] = true;
}

// The indexes of the library's own tables, made when it is compiled:
// nothing can change those tables.
constexpr table_index full_index(const char *const *table,
                                 void (*index_table)(const char *const *, table_index *))
{
  table_index index{};
  index_table(table, &index);
  index_members(&index);
  return index;
}
inline constexpr table_index default_prefix_index =
    full_index(default_prefixes, search::index_prefix_entries);
inline constexpr table_index default_suffix_index =
    full_index(default_suffixes, search::index_suffix_entries);

// The tables' shape for which expand loops of their own serve: as with the
// defaults, every prefix is two bytes ending in "~", and the suffixes are at
// most three bytes other than "~", one each. A word then starts at a "~"
// that begins the text, follows a word or follows one of the prefixes' first
// bytes, and ends before the next suffix byte or "/". The suffixes' index
// has its members.
inline bool defaults_shaped(const table_index &prefixes, const table_index &suffixes)
{
  return prefixes.pairs && prefixes.bytes[0] == '~' && suffixes.single_bytes &&
         suffixes.count <= 4 && !search::is_member(suffixes, '~');
}

// Tests of a machine word's bytes at once, for texts with a length: eight
// bytes where registers have 64 bits, four where they have 32.
namespace words {

using word = std::size_t;
constexpr std::size_t width = sizeof(word);

// The `n` bytes at `p` (`width` or half of it) as the low bytes of a word.
inline word load(const char *p, std::size_t n)
{
  if (n == width) {
    word v;
    std::memcpy(&v, p, width);
    return v;
  }
  // A half word: the type of that size.
  using half = std::conditional_t<width == 8, std::uint32_t, std::uint16_t>;
  half v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The high bit of each byte of `v` that is zero, and no other bit: no carry
// crosses from one byte into the next.
inline word zero_bytes(word v)
{
  constexpr word low7 = ~word{0} / 0xff * 0x7f;
  return ~(((v & low7) + low7) | v | low7);
}

// The high bit of each byte of `v` that is one of the first `n` patterns'.
template <std::size_t n>
inline word hits(const std::uint64_t *patterns, word v)
{
  word marked = 0;
  for (std::size_t i = 0; i < n; ++i)
    marked |= zero_bytes(v ^ static_cast<word>(patterns[i]));
  return marked;
}

// The position of the first byte sought among those loaded from `pos` on,
// of which `marked` (not 0) marks the bytes sought: from the marks where
// the lowest address is the lowest byte, else (big-endian machines, and
// the tests' MARVESK_PORTABLE_SEARCH) by trying the bytes.
template <typename Sought>
inline std::size_t first_hit(const char *text, std::size_t pos, word marked, Sought is_sought)
{
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ && \
    !defined(MARVESK_PORTABLE_SEARCH)
  (void)text;
  (void)is_sought;
  int zeros = width == 8 ? __builtin_ctzll(marked) : __builtin_ctz(static_cast<unsigned>(marked));
  return pos + static_cast<std::size_t>(zeros) / 8;
#else
  (void)marked;
  while (!is_sought(text[pos]))
    ++pos;
  return pos;
#endif
}

// The position from `pos` on of the first byte sought, or `len`: the tests
// go a word at a time while more than two words are left. Then two loads
// that may overlap, of a word or of half a word, cover what is left without
// a loop over bytes, whose exit costs a short line as much again.
template <std::size_t n, typename Sought>
inline std::size_t find(const char *text, std::size_t pos, std::size_t len,
                        const std::uint64_t *patterns, Sought is_sought)
{
  for (; len - pos > 2 * width; pos += width)
    if (word marked = hits<n>(patterns, load(text + pos, width)))
      return first_hit(text, pos, marked, is_sought);
  std::size_t left = len - pos;
  if (left >= width / 2) {
    std::size_t size = left >= width ? width : width / 2;
    word mask = size == width ? ~word{0} : ~word{0} >> (4 * width);
    std::size_t tail = len - size;
    word head_hits = hits<n>(patterns, load(text + pos, size)) & mask;
    word tail_hits = hits<n>(patterns, load(text + tail, size)) & mask;
    if (head_hits != 0)
      return first_hit(text, pos, head_hits, is_sought);
    return tail_hits != 0 ? first_hit(text, tail, tail_hits, is_sought) : len;
  }
  for (; pos < len; ++pos)
    if (is_sought(text[pos]))
      return pos;
  return len;
}

}  // namespace words

// The position from `pos` on of the first candidate byte of `index`, which
// has only one, in the `len` bytes at `text`; `len` when there is none. A
// long text goes to the C library's search after a few tests.
inline std::size_t find_byte(const table_index &index, const char *text, std::size_t pos,
                             std::size_t len)
{
  char c = index.bytes[0];
  auto is_c = [c](char b) { return b == c; };
  constexpr std::size_t tested_inline = 32;
  if (len - pos <= tested_inline + 16)
    return words::find<1>(text, pos, len, index.patterns, is_c);
  std::size_t stop = pos + tested_inline;
  std::size_t found = words::find<1>(text, pos, stop, index.patterns, is_c);
  if (found != stop)
    return found;
  const void *hit = std::memchr(text + stop, c, len - stop);
  return hit != nullptr ? static_cast<std::size_t>(static_cast<const char *>(hit) - text) : len;
}

// The same for an index of at most four candidate bytes, which has its
// members.
inline std::size_t find_any(const table_index &index, const char *text, std::size_t pos,
                            std::size_t len)
{
  return words::find<4>(text, pos, len, index.patterns,
                         [&index](char b) { return search::is_member(index, b); });
}

// Where the word that starts before `pos` ends under suffixes of the
// defaults' shape. Most words are "~" alone: the byte at `pos` is tried
// first.
inline std::size_t word_end(const table_index &suffixes, const char *text, std::size_t pos,
                            std::size_t len)
{
  return pos == len || search::is_member(suffixes, text[pos]) ? pos
                                                              : find_any(suffixes, text, pos, len);
}

// Where the next tilde word starts in the `len` bytes at `text`: at 0 when
// the text begins with "~", else at the last character of the leftmost
// prefix match (at one position the earlier table entry wins); `len` when
// no word starts.
inline std::size_t find_prefix(const table_index &prefixes, const char *text, std::size_t len)
{
  return search::prefix<true>(prefixes, text, len);
}

// The same for a text that ends at its NUL: its length when no word starts.
inline std::size_t find_prefix(const table_index &prefixes, const char *text)
{
  return search::prefix<false>(prefixes, text, 0);
}

// The length of the word at the start of the `len` bytes at `word`: it ends
// before the first "/", before a suffix match (its first character is tested
// too) or at the end of the text.
inline std::size_t find_suffix(const table_index &suffixes, const char *word, std::size_t len)
{
  return search::suffix<true>(suffixes, word, len);
}

// The same for a word that ends at its NUL.
inline std::size_t find_suffix(const table_index &suffixes, const char *word)
{
  return search::suffix<false>(suffixes, word, 0);
}

#endif
