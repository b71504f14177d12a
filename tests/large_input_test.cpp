// Strings past 2 GiB: sizes beyond a signed 32-bit count neither wrap nor
// cut the result short.
#include <marvesk/tilde.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "scoped_settings.h"

// Strings that large need a 64-bit address space, and more memory than
// ThreadSanitizer's shadow of them leaves the machine.
#if SIZE_MAX > 0xffffffffu && !defined(__SANITIZE_THREAD__)
namespace {

// True when `text` of `len` characters is `head`, `middle_len` copies of
// 'a', then `tail`.
bool has_shape(const char *text, std::size_t len, const std::string &head,
               std::size_t middle_len, const std::string &tail)
{
  if (len != head.size() + middle_len + tail.size())
    return false;
  const char *middle = text + head.size();
  return std::memcmp(text, head.data(), head.size()) == 0 &&
         std::all_of(middle, middle + middle_len, [](char c) { return c == 'a'; }) &&
         std::memcmp(middle + middle_len, tail.data(), tail.size()) == 0;
}

TEST(LargeInput, PastTwoGibibytes)
{
  scoped_home home("/home/u");
  const std::size_t middle = (std::size_t{1} << 31) + 5;
  std::string line = "~/";
  line.append(middle, 'a');
  line += " ~";

  char *result = tilde_expand(line.c_str());
  EXPECT_TRUE(has_shape(result, std::strlen(result), "/home/u/", middle, " /home/u"));
  std::free(result);

  result = tilde_expand_word(line.c_str());
  EXPECT_TRUE(has_shape(result, std::strlen(result), "/home/u/", middle, " ~"));
  std::free(result);
}

}  // namespace
#endif
