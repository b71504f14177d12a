/*
 * Reduces a NULL-terminated table of strings to its distinct deciding bytes: the last of a prefix,
 * the first of a suffix. `index_members` reads the collected bytes, so it must run after either
 * indexer.
 */
#include "tilde_search.h"

const char *const default_prefixes[] = {" ~", "\t~", nullptr};
const char *const default_suffixes[] = {" ", "\n", nullptr};

// Empties the index of `table`. An initialiser would clear all 256 member
// flags at every call of the process-wide API, and the bytes past the count
// are never read.
static void clear(const char *const *table, table_index *index)
{
  index->entries = table;
  index->bytes[0] = '\0';
  index->count = 0;
  index->longest = 0;
}

static void add_byte(table_index *index, char c)
{
  // Skipping duplicates bounds the list by the distinct byte values, however long the table.
  for (std::size_t i = 0; i < index->count; ++i)
    if (index->bytes[i] == c)
      return;
  index->bytes[index->count++] = c;
  index->bytes[index->count] = '\0';
}

void index_prefixes(const char *const *table, table_index *index)
{
  clear(table, index);
  for (std::size_t j = 0; table != nullptr && table[j] != nullptr; ++j) {
    std::size_t n = search::entry_length(table[j]);
    if (j < noted_entries)
      index->length[j] = n;
    if (n != 0) {
      // Both default prefixes end in '~', so they leave one byte and a `longest` of 2.
      add_byte(index, table[j][n - 1]);
      if (n > index->longest)
        index->longest = n;
    }
  }
}

void index_suffixes(const char *const *table, table_index *index)
{
  clear(table, index);
  // Goes in even for a null table; the defaults then give '/', ' ' and '\n'.
  add_byte(index, '/');
  for (const char *const *entry = table; entry != nullptr && *entry != nullptr; ++entry)
    if ((*entry)[0] != '\0')
      add_byte(index, (*entry)[0]);
}

void index_members(table_index *index)
{
  std::memset(index->member, 0, sizeof index->member);
  // Without the cast, a signed char above 127 would index before the array.
  for (std::size_t i = 0; i < index->count; ++i)
    index->member[static_cast<unsigned char>(index->bytes[i])] = true;
}
