#include "home/remembered_users.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace marvesk::internal {

namespace {

// One name's outcome, its name (and home) in the same block after it.
struct remembered_user {
  remembered_user *next;
  std::size_t name_len;
  const char *home;  // NULL: not known
};

const char *name_of(const remembered_user *entry)
{
  return reinterpret_cast<const char *>(entry + 1);
}

constexpr std::size_t bucket_count = 256;

// A name's bucket, from its length and its first and last eight bytes
// (names differ mostly at their ends), or for a shorter name from all its
// bytes (FNV-1a).
std::size_t bucket_of(const char *name, std::size_t len)
{
  std::uint64_t hash = 14695981039346656037u;
  if (len >= 8) {
    std::uint64_t first, last;
    std::memcpy(&first, name, 8);
    std::memcpy(&last, name + len - 8, 8);
    hash = (first * 0x9e3779b97f4a7c15u) ^ (last * 0xc2b2ae3d27d4eb4fu) ^ len;
    hash ^= hash >> 29;
  } else {
    for (std::size_t i = 0; i < len; ++i)
      hash = (hash ^ static_cast<unsigned char>(name[i])) * 1099511628211u;
  }
  return static_cast<std::size_t>(hash ^ (hash >> 32)) % bucket_count;
}

const remembered_user *find(const remembered_user *entry, const char *name, std::size_t len)
{
  for (; entry != nullptr; entry = entry->next)
    if (entry->name_len == len && std::memcmp(name_of(entry), name, len) == 0)
      return entry;
  return nullptr;
}

}  // namespace

// Each bucket is a list that only grows at its head: an entry is filled in
// before the head points to it (release), and read after the head is read
// (acquire).
struct remembered_users {
  std::atomic<std::size_t> bytes;
  std::atomic<remembered_user *> heads[bucket_count];
};

remembered_users *new_remembered_users()
{
  void *block = std::malloc(sizeof(remembered_users));
  if (block == nullptr)
    return nullptr;
  remembered_users *users = static_cast<remembered_users *>(block);
  new (&users->bytes) std::atomic<std::size_t>(0);
  for (std::atomic<remembered_user *> &head : users->heads)
    new (&head) std::atomic<remembered_user *>(nullptr);
  return users;
}

void free_remembered_users(remembered_users *users)
{
  if (users == nullptr)
    return;
  for (std::atomic<remembered_user *> &head : users->heads)
    for (remembered_user *entry = head.load(std::memory_order_relaxed); entry != nullptr;) {
      remembered_user *next = entry->next;
      std::free(entry);
      entry = next;
    }
  std::free(users);
}

bool recall_user(const remembered_users *users, const char *name, std::size_t len,
                 const char **home)
{
  const std::atomic<remembered_user *> &head = users->heads[bucket_of(name, len)];
  const remembered_user *entry = find(head.load(std::memory_order_acquire), name, len);
  if (entry == nullptr)
    return false;
  *home = entry->home;
  return true;
}

void remember_user(remembered_users *users, const char *name, std::size_t len, const char *home)
{
  std::size_t home_size = home != nullptr ? std::strlen(home) + 1 : 0;
  // Neither term can be near SIZE_MAX: the name and the home are in memory.
  if (len > remembered_limit || home_size > remembered_limit)
    return;
  std::size_t size = sizeof(remembered_user) + len + home_size;
  std::size_t kept = users->bytes.load(std::memory_order_relaxed);
  do {
    if (size > remembered_limit - kept)
      return;
  } while (!users->bytes.compare_exchange_weak(kept, kept + size, std::memory_order_relaxed));
  remembered_user *entry = static_cast<remembered_user *>(std::malloc(size));
  if (entry == nullptr) {
    users->bytes.fetch_sub(size, std::memory_order_relaxed);
    return;
  }
  char *text = reinterpret_cast<char *>(entry + 1);
  std::memcpy(text, name, len);
  entry->name_len = len;
  entry->home = home != nullptr ? static_cast<char *>(std::memcpy(text + len, home, home_size))
                                : nullptr;
  std::atomic<remembered_user *> &head = users->heads[bucket_of(name, len)];
  remembered_user *first = head.load(std::memory_order_acquire);
  do {
    if (find(first, name, len) != nullptr) {
      std::free(entry);
      users->bytes.fetch_sub(size, std::memory_order_relaxed);
      return;
    }
    entry->next = first;
  } while (!head.compare_exchange_weak(first, entry, std::memory_order_release,
                                       std::memory_order_acquire));
}

}  // namespace marvesk::internal
