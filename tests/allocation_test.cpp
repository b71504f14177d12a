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
// each word its home (7 characters) and the five characters after it: 42
// times it is 252 characters, walked as a short line, 43 times 258, walked
// as a long one, and the one more word costs the one more block.
TEST_F(Allocation, GrowthIsTheSameForShortAndLongLines)
{
  using sizes = std::vector<std::size_t>;
  const sizes blocks_42 = {21,  46,  71,  96,  121, 146, 173, 200, 227, 252,
                           277, 302, 329, 356, 383, 408, 433, 458, 485, 512};
  sizes blocks_43 = blocks_42;
  blocks_43.push_back(539);
  std::string line;
  for (int words = 1; words <= 80; ++words) {
    line += "~/a b ";
    sizes got = allocation_sizes(line.c_str());
    if (words == 2) {
      EXPECT_EQ(got, (sizes{21, 46}));
    } else if (words == 42) {
      EXPECT_EQ(got, blocks_42);
    } else if (words == 43) {
      EXPECT_EQ(got, blocks_43);
    }
    // Each block holds the result so far and grows by more than 20: the
    // reallocations are at most one a word.
    ASSERT_FALSE(got.empty());
    EXPECT_GE(got.back(), line.size() / 6 * 12 + 1) << words << " words";
    for (std::size_t i = 1; i < got.size(); ++i)
      EXPECT_GT(got[i], got[i - 1] + 20) << words << " words, block " << i;
    EXPECT_LE(got.size(), static_cast<std::size_t>(words) + 1) << words << " words";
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
  owned_context owner = new_context();
  tilde_context *context = owner.get();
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
}

}  // namespace
