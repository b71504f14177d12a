// The reference model against the case table, then the library against the
// model in many small random worlds.
#include <gtest/gtest.h>

#include <cerrno>
#include <algorithm>
#include <random>
#include <string>

#include "line_cases.h"
#include "model_harness.h"
#include "reference_model.h"

namespace {

TEST(ReferenceModel, AgreesWithTheCaseTable)
{
  model_world world;
  world.prefixes = std::vector<std::string>{" ~", "\t~"};
  world.suffixes = std::vector<std::string>{" ", "\n"};
  world.home = "/home/u";
  world.users = {{"me", "/home/me"}};
  for (const line_case &c : line_cases)
    EXPECT_EQ(model_expand(world, c.line).text, c.expansion) << c.line;
}

// Text from a few characters, so that tildes, slashes, blanks and table
// entries meet often.
std::string random_text(std::mt19937 &rng, std::size_t max_length)
{
  static const std::string alphabet("~~/ \t\n=:ab\0", 12);
  std::string text(std::uniform_int_distribution<std::size_t>(0, max_length)(rng), ' ');
  for (char &c : text)
    c = alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(rng)];
  return text;
}

model_table random_table(std::mt19937 &rng, const std::vector<std::string> &defaults)
{
  switch (rng() % 4) {
    case 0:
      return std::nullopt;
    case 1:
      return defaults;
    default: {
      std::vector<std::string> entries(rng() % 4);
      for (std::string &entry : entries) {
        entry = random_text(rng, 3);
        entry.erase(std::min(entry.find('\0'), entry.size()));  // a C string's end
      }
      return entries;
    }
  }
}

TEST(ReferenceModel, LibraryAgreesInRandomWorlds)
{
  std::mt19937 rng(20261222);
  const std::optional<std::string> homes[] = {std::nullopt, "", "/home/u", "/a ~/"};
  for (int round = 0; round < 20000; ++round) {
    model_world world;
    world.prefixes = random_table(rng, {" ~", "\t~"});
    world.suffixes = random_table(rng, {" ", "\n"});
    world.home = homes[rng() % 4];
    world.users = {{"a", "/home/a"}, {"ab", "/ab/"}, {"~", "/t~"}, {"a b", ""}};
    world.hook = static_cast<hook_kind>(rng() % 4);
    world.hook_text = "/hook";
    const std::optional<std::string> context_homes[] = {std::nullopt, "/ctx", "~ x"};
    world.context_home = context_homes[rng() % 3];
    world.effective_home = homes[rng() % 4];
    world.flags = rng() % 4;
    world.user_error = rng() % 8 == 0 ? EIO : 0;
    const int lookup_errors[] = {EIO, ENOENT};
    world.lookup_error = rng() % 8 == 0 ? lookup_errors[rng() % 2] : 0;
    std::string line = random_text(rng, 24);
    std::string differences = compare_with_model(world, line);
    ASSERT_EQ(differences, "") << "round " << round;
  }
}

// Every byte value as an entry, and long entries: the searches keep sets of
// candidate bytes, which must hold all 255 without overflowing.
TEST(ReferenceModel, LibraryAgreesWithLargeTables)
{
  std::vector<std::string> every_byte;
  for (int c = 1; c < 256; ++c)
    every_byte.push_back(std::string(1, static_cast<char>(c)));
  std::vector<std::string> long_entries = {std::string(300, 'a') + "~", std::string(299, 'a'),
                                           "a~"};
  std::string text;
  for (int c = 255; c > 0; --c)
    text += static_cast<char>(c);
  const std::string lines[] = {text, "x ~ ~/y", std::string(600, 'a') + "~ ~a", "~" + text};

  for (const model_table &prefixes : {model_table(every_byte), model_table(long_entries)})
    for (const model_table &suffixes : {model_table(every_byte), model_table(long_entries)})
      for (const std::string &line : lines) {
        model_world world;
        world.prefixes = prefixes;
        world.suffixes = suffixes;
        world.home = "/home/u";
        world.hook = hook_kind::name;
        EXPECT_EQ(compare_with_model(world, line), "");
      }
}

}  // namespace
