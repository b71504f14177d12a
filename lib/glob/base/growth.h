// How every block that grows by doubling grows, in the library and in the
// programs alike: the first API's +20 rule is its own and stays beside it.
#ifndef MARVESK_GROWTH_H
#define MARVESK_GROWTH_H

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace marvesk::internal {

// The capacity that a block of `capacity` items takes to hold `need` of
// them (need <= limit): twice as many, so that many items cost few
// reallocations, at least `need`, and at most `limit`.
constexpr std::size_t grown_capacity(std::size_t capacity, std::size_t need, std::size_t limit)
{
  std::size_t grown = capacity <= limit / 2 ? capacity * 2 : limit;
  return grown < need ? need : grown;
}

// Makes room in `*block`, from malloc and of `*capacity` items, for `need`
// items, by grown_capacity. 0, ENOMEM or EOVERFLOW; the block stays on
// failure.
template <typename Item>
int grow_items(Item **block, std::size_t *capacity, std::size_t need)
{
  if (need <= *capacity)
    return 0;
  constexpr std::size_t limit = SIZE_MAX / sizeof(Item);
  if (need > limit)
    return EOVERFLOW;
  std::size_t grown = grown_capacity(*capacity, need, limit);
  void *data = std::realloc(*block, grown * sizeof(Item));
  if (data == nullptr)
    return ENOMEM;
  *block = static_cast<Item *>(data);
  *capacity = grown;
  return 0;
}

}  // namespace marvesk::internal

#endif
