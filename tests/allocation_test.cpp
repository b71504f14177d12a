// Who allocates what, seen through a spy on the heap: the result block's
// growth, one exact block per word, and the hook's string released.
#include <marvesk/tilde.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "alloc_spy.h"
#include "standard_world.h"

namespace {

using Allocation = standard_world;

std::vector<std::size_t> allocation_sizes(const char *line)
{
  alloc_spy_start();
  char *result = tilde_expand(line);
  std::vector<heap_call> calls = allocations(alloc_spy_stop());
  std::free(result);
  std::vector<std::size_t> sizes;
  for (const heap_call &call : calls)
    sizes.push_back(call.bytes);
  return sizes;
}

// The capacity grows by the appended length plus 20; the block is one byte
// larger than the capacity.
TEST_F(Allocation, ResultBlockGrowth)
{
  using sizes = std::vector<std::size_t>;
  EXPECT_EQ(allocation_sizes(""), sizes{21});
  EXPECT_EQ(allocation_sizes("abc"), sizes{24});
  EXPECT_EQ(allocation_sizes("~/a b ~/c"), (sizes{21, 43}));
  scoped_home home(std::string(30, 'h'));
  EXPECT_EQ(allocation_sizes("~"), (sizes{21, 71}));
}

// Short lines and long ones are walked differently; their blocks follow the
// same rule. "~/a b " repeated puts nothing before the first word, then for
// each word its home and the five characters after it.
TEST_F(Allocation, GrowthIsTheSameForShortAndLongLines)
{
  std::string line;
  for (int words = 1; words <= 80; ++words) {
    line += "~/a b ";
    std::size_t capacity = 0, used = 0;
    std::vector<std::size_t> expected;
    auto reserve = [&](std::size_t len) {
      if (len >= capacity - used) {
        capacity += len + 20;
        expected.push_back(capacity + 1);
      }
      used += len;
    };
    reserve(0);
    for (int i = 0; i < words; ++i) {
      reserve(std::strlen("/home/u"));
      reserve(5);
    }
    EXPECT_EQ(allocation_sizes(line.c_str()), expected) << line.size() << " characters";
  }
}

TEST_F(Allocation, NullWordAllocatesNothing)
{
  alloc_spy_start();
  EXPECT_EQ(tilde_expand_word(nullptr), nullptr);
  EXPECT_TRUE(alloc_spy_stop().empty());
  EXPECT_EQ(fake_log(), "");
}

// The hook's string, taken over by the library.
char *hook_block;
char *hook_remembers(const char *)
{
  return hook_block = strdup("/hooked");
}

TEST_F(Allocation, HookStringIsReleased)
{
  tilde_expansion_failure_hook = hook_remembers;
  alloc_spy_start();
  char *result = tilde_expand_word("~x/y");
  std::vector<heap_call> calls = alloc_spy_stop();
  EXPECT_STREQ(result, "/hooked/y");
  std::free(result);

  bool released = false;
  for (const heap_call &call : calls)
    released = released || (call.kind == heap_call::free_call && call.block == hook_block);
  EXPECT_TRUE(released);
}

// A word costs one allocation for its result, of exactly its length plus
// one, and nothing it allocates outlives the call but the result.
TEST_F(Allocation, OneExactBlockPerWord)
{
  for (const char *word : {"", "plain", "~", "~/x", "~me/x", "~nobody/x"}) {
    alloc_spy_start();
    char *result = tilde_expand_word(word);
    std::vector<heap_call> calls = alloc_spy_stop();
    ASSERT_EQ(calls.size(), 1u) << "word: " << word;
    EXPECT_EQ(calls[0].bytes, std::strlen(result) + 1) << "word: " << word;
    EXPECT_NE(result, word);
    std::free(result);
  }
}

// A user name too long for the stack gets a block of its own, which goes
// before the call returns: only the result is left, in both APIs.
TEST_F(Allocation, LongUserNamesLeaveOnlyTheResult)
{
  const std::string name(300, 'n');
  fake_users({{"me", "/home/me"}, {name, "/home/long"}});
  const std::string word = "~" + name + "/x", unknown = "~" + name + "m", line = "a " + word;
  tilde_context *context = tilde_context_new();
  ASSERT_NE(context, nullptr);
  struct {
    const char *name;
    std::function<char *()> expand;
  } cases[] = {
      {"tilde_expand_word", [&] { return tilde_expand_word(word.c_str()); }},
      {"tilde_expand_word, unknown", [&] { return tilde_expand_word(unknown.c_str()); }},
      {"tilde_expand", [&] { return tilde_expand(line.c_str()); }},
      {"tilde_context_expand",
       [&] {
         char *result = nullptr;
         EXPECT_EQ(tilde_context_expand(context, line.data(), line.size(), &result, nullptr), 0);
         return result;
       }},
      {"tilde_context_expand_word, unknown",
       [&] {
         char *result = nullptr;
         EXPECT_EQ(tilde_context_expand_word(context, unknown.data(), unknown.size(), &result,
                                             nullptr),
                   0);
         return result;
       }},
  };
  for (const auto &c : cases) {
    alloc_spy_start();
    char *result = c.expand();
    std::vector<heap_call> calls = alloc_spy_stop();
    EXPECT_EQ(blocks_left(calls), 1u) << c.name;
    std::free(result);
  }
  tilde_context_free(context);
}

}  // namespace
