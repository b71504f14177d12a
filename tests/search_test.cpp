// The searches for candidate bytes, tested straight: every text length from
// 0 to 40, every start, a candidate at every place or none, a second one
// after it, bytes that differ from a candidate by one bit, and texts that
// begin at every offset of a machine word, each in a block that ends where
// the text does. Built twice: as the platform has it, and with the portable
// search that big-endian machines use.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <initializer_list>
#include <memory>

#include "walk/search_words.h"

using namespace marvesk::internal;

namespace {

int failures = 0;

// The first byte of `text` from `pos` on that `is_candidate`, or `len`.
template <typename Candidate>
std::size_t plain_search(const char *text, std::size_t pos, std::size_t len, Candidate is_candidate)
{
  while (pos < len && !is_candidate(text[pos]))
    ++pos;
  return pos;
}

// A byte that is no candidate of `index` and that looks like one: the
// candidate with one bit changed, a NUL, 0xff, a letter.
char filler(const table_index &index, std::size_t i)
{
  const char tries[] = {static_cast<char>(index.bytes[0] ^ 0x80), static_cast<char>(index.bytes[0] ^ 1),
                        '\0', static_cast<char>(0xff), 'a', static_cast<char>(index.bytes[0] ^ 0x40)};
  for (std::size_t k = 0;; ++k) {
    char c = tries[(i + k) % sizeof tries];
    if (!contains(index.candidates, c))
      return c;
  }
}

// Every text, start and place for the index's candidates; `find` is the
// search under test.
template <typename Find>
void check_all(const char *name, const table_index &index, Find find)
{
  for (std::size_t offset = 0; offset < 8; ++offset)
    for (std::size_t len = 0; len <= 40; ++len)
      for (std::size_t hit = 0; hit <= len; ++hit)  // hit == len: none
        for (std::size_t second = hit; second <= len; ++second) {
          if (second != hit && second != len && second != hit + 1 && second != len - 1)
            continue;  // a second candidate right after the first, or last
          std::unique_ptr<char[]> block(new char[offset + len]);
          char *text = block.get() + offset;
          for (std::size_t i = 0; i < len; ++i)
            text[i] = filler(index, i);
          if (hit < len)
            text[hit] = index.bytes[hit % index.count];
          if (second < len)
            text[second] = index.bytes[(second + 1) % index.count];
          for (std::size_t pos = 0; pos <= len; ++pos) {
            std::size_t want = plain_search(text, pos, len,
                                            [&index](char c) { return contains(index.candidates, c); });
            std::size_t got = find(index, text, pos, len);
            if (got != want && failures++ < 20)
              std::printf("%s: length %zu, offset %zu, start %zu, candidates at %zu and %zu: got %zu, "
                          "expected %zu\n",
                          name, len, offset, pos, hit, second, got, want);
          }
        }
}

table_index suffixes(const char *const *table)
{
  suffix_index index;
  index_suffixes(table, &index);
  return index.table;
}

// A text that ends at its NUL, searched with an index made in memory that
// held other bytes: none of them may count as a candidate. The text is
// made of the byte that memory held, with one candidate past the bytes
// tried one at a time.
void check_dirty_memory()
{
  static const char *const four[] = {" ", "\n", ":", nullptr};
  alignas(suffix_index) unsigned char memory[sizeof(suffix_index)];
  std::memset(memory, 'a', sizeof memory);
  suffix_index *index = new (memory) suffix_index;
  index_suffixes(four, index);
  for (std::size_t hit = 0; hit < 64; ++hit) {
    std::string text(64, 'a');
    text[hit] = ':';
    std::size_t got = find_candidate<false>(index->table, text.c_str(), 0, not_counted);
    if (got != hit && failures++ < 20)
      std::printf("find_candidate at a NUL, an index in used memory: candidate at %zu, got %zu\n",
                  hit, got);
  }
}

}  // namespace

int main()
{
  check_dirty_memory();
  static const char *const two[] = {" ", nullptr};
  static const char *const four[] = {" ", "\n", ":", nullptr};
  static const char *const five[] = {" ", "\n", ":", "=", nullptr};
  for (const table_index &index :
       {default_prefix_index.table, suffixes(two), default_suffix_index.table, suffixes(four),
        suffixes(five)})
    check_all("find_candidate", index, find_candidate<true>);
  // Sixteen bytes at a time, for up to four candidates.
  for (const table_index &index :
       {default_prefix_index.table, suffixes(two), default_suffix_index.table, suffixes(four)})
    check_all("find_wide", index, machine_words::find_wide<machine_word_patterns>);
  std::printf("%s: %d failures\n", MARVESK_SEARCH_NAME, failures);
  return failures == 0 ? 0 : 1;
}
