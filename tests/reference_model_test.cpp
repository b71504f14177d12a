// The reference model against the case table, then the library against the
// model in many small random worlds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <string>

#include "line_cases.h"
#include "model_harness.h"
#include "reference_model.h"
#include "standard_world.h"

namespace {

TEST(ReferenceModel, AgreesWithTheCaseTable)
{
  model_world world = standard_model_world();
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

// The same as a C string: up to its first NUL.
std::string random_c_text(std::mt19937 &rng, std::size_t max_length)
{
  std::string text = random_text(rng, max_length);
  return text.substr(0, text.find('\0'));
}

// Up to nine entries: the searches note the lengths of the first eight.
model_table random_table(std::mt19937 &rng, const model_table &defaults)
{
  switch (rng() % 4) {
    case 0:
      return std::nullopt;
    case 1:
      return defaults;
    default: {
      std::vector<std::string> entries(rng() % 10);
      for (std::string &entry : entries)
        entry = random_c_text(rng, 3);
      return entries;
    }
  }
}

// A home, or the hook's answer: short and telling, or long enough to pass
// the room that a result's first block keeps.
std::optional<std::string> random_home(std::mt19937 &rng, std::size_t max_length)
{
  const std::optional<std::string> homes[] = {std::nullopt, "", "/home/u", "/a ~/"};
  if (rng() % 3 != 0)
    return homes[rng() % 4];
  return "/" + random_c_text(rng, max_length - 1);
}

// A world by Windows' rules: homes of drives and shares in both cases and
// with either separator, names of the user table that differ in case, and
// "\\" and drives among the line's bytes.
void make_windows_world(std::mt19937 &rng, model_world &world, std::string &line)
{
  world.windows = true;
  const std::optional<std::string> homes[] = {std::nullopt, "C:\\Users\\u", "c:/users/U/",
                                              "C:\\", "C:", "\\\\srv\\u\\", "/home/u",
                                              "C:\\a ~\\"};
  world.profile = homes[rng() % 8];
  world.home_drive = rng() % 2 ? std::optional<std::string>("D:") : std::nullopt;
  world.home_path = homes[rng() % 8];
  if (world.context_home && rng() % 2)
    world.context_home = homes[1 + rng() % 7];
  for (auto &named : world.named_dirs)
    if (rng() % 2)
      named.second = homes[1 + rng() % 7].value();
  // A passwd line holds no drive: its ":" would end a field.
  if (rng() % 2)
    world.table_users.push_back({"A", rng() % 2 ? "\\\\srv\\A\\" : "/home/A"});
  if (rng() % 4 == 0)
    world.home_aliases.push_back("D:\\Home\\U");
  for (char &c : line)
    if (rng() % 8 == 0)
      c = "\\C:A"[rng() % 4];
}

TEST(ReferenceModel, LibraryAgreesInRandomWorlds)
{
  std::mt19937 rng(20261222);
  // Most lines are short, where words are dense; some pass 256 bytes, where
  // tilde_expand walks them otherwise.
  const std::size_t line_lengths[] = {24, 24, 80, 600};
  for (int round = 0; round < 20000; ++round) {
    model_world world;
    world.prefixes = random_table(rng, model_default_prefixes());
    world.suffixes = random_table(rng, model_default_suffixes());
    world.library_tables = rng() % 2;
    world.home = random_home(rng, 300);
    world.users = {{"a", "/home/a"}, {"ab", "/ab/"}, {"~", "/t~"}, {"a b", ""},
                   {"b", std::string(200, 'b')}};
    world.hook = static_cast<hook_kind>(rng() % 5);
    world.hook_prefixes = random_table(rng, model_default_prefixes());
    world.hook_suffixes = random_table(rng, model_default_suffixes());
    world.hook_text = random_home(rng, 200).value_or("/hook");
    std::optional<std::string> context_home = random_home(rng, 300);
    if (context_home && !context_home->empty())
      world.context_home = context_home;
    world.effective_home = random_home(rng, 300);
    world.flags = rng() % 4;
    world.user_error = rng() % 8 == 0 ? EIO : 0;
    const int lookup_errors[] = {EIO, ENOENT};
    world.lookup_error = rng() % 8 == 0 ? lookup_errors[rng() % 2] : 0;
    // In two worlds of three, an order of some of the home's sources, each
    // of which may give a home or not.
    if (rng() % 3 != 0) {
      std::vector<int> sources = {TILDE_HOME_VARIABLE, TILDE_HOME_EFFECTIVE_USER,
                                  TILDE_HOME_REAL_USER, TILDE_HOME_SUDO_USER,
                                  TILDE_HOME_PROFILE, TILDE_HOME_DRIVE_AND_PATH};
      std::shuffle(sources.begin(), sources.end(), rng);
      sources.resize(1 + rng() % sources.size());
      world.home_sources = sources;
      world.real_home = random_home(rng, 40);
      const std::optional<std::string> sudo_users[] = {std::nullopt, "", "a", "b", "nobody"};
      world.sudo_user = sudo_users[rng() % 5];
      world.profile = random_home(rng, 40);
      world.home_drive = random_home(rng, 10);
      world.home_path = random_home(rng, 10);
    }
    // Named directories: names that are also users', dirs that are homes,
    // nested in each other, the root, relative, with trailing slashes.
    if (rng() % 2) {
      world.flags |= TILDE_REMEMBER_USERS;
      const char *names[] = {"a", "+", "-", "p", "ab", "long-name"};
      const char *dirs[] = {"/home/u", "/home", "/home/u/", "/", "//", "rel", "/a ~",
                            "/home/u/p"};
      for (const char *name : names)
        if (rng() % 3 == 0)
          world.named_dirs.push_back({name, rng() % 4 ? dirs[rng() % 8]
                                                      : random_home(rng, 40).value_or("/n")});
      for (auto &named : world.named_dirs)
        if (named.second.empty())
          named.second = "/e";
      // Other spellings of the home: another path, one inside the home,
      // the home's own, the root.
      const char *aliases[] = {"/data/home/u", "/home/u/in", "/home/u", "/", "/a ~/", "/h//"};
      for (const char *alias : aliases)
        if (rng() % 4 == 0)
          world.home_aliases.push_back(alias);
    }
    // A user table: names of the database's users and of named
    // directories among its own, a name on two lines, an empty home.
    if (rng() % 3 == 0) {
      const char *names[] = {"a", "ab", "p", "t", "t", "~"};
      const char *dirs[] = {"/srv/t", "", "/", "/home/a", "/a ~/", "rel"};
      for (const char *name : names)
        if (rng() % 2 == 0)
          world.table_users.push_back({name, dirs[rng() % 6]});
    }
    std::string line = random_text(rng, line_lengths[rng() % 4]);
    // Shell quotes: quotes and backslashes among the bytes.
    if (rng() % 3 == 0) {
      world.flags |= TILDE_SHELL_QUOTES;
      for (char &c : line)
        if (rng() % 6 == 0)
          c = "'\"\\$"[rng() % 4];
    }
    if (round % 4 == 3)
      make_windows_world(rng, world, line);
    std::string differences = compare_with_model(world, line);
    ASSERT_EQ(differences, "") << "round " << round;
    // The word at every cursor of a short line, where lookups do not fail.
    if (world.lookup_error == 0 && line.size() <= 80 && round % 4 == 0) {
      ASSERT_EQ(compare_completion_at_with_model(world, line), "") << "round " << round;
    }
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

// Texts searched a machine word at a time, then by the C library past 32
// bytes: a word's "~" at every place around those steps, at the start and
// after a first word, and words that end at each of four candidate bytes or
// at the text's end.
TEST(ReferenceModel, LibraryAgreesWhereSearchesHandOver)
{
  model_world world;
  world.home = "/home/u";
  world.users = {{"u", "/home/x"}};
  const model_table suffixes[] = {model_default_suffixes(),
                                  std::vector<std::string>{" ", "\n", ":"}};
  for (bool own : {false, true})
    for (const model_table &suffix_table : suffixes)
      for (std::size_t len : {7, 8, 9, 16, 17, 31, 32, 33, 47, 48, 49, 50, 64, 65, 100})
        for (std::size_t at = 0; at < len; ++at)
          for (const std::string &lead : {std::string(), std::string("~u ")})
            for (const char *tail : {":x/y", ""}) {
              std::string text = lead + std::string(len, 'a');
              text[lead.size() + at] = '~';
              if (at > 0)
                text[lead.size() + at - 1] = ' ';
              text += tail;
              world.prefixes = model_default_prefixes();
              world.suffixes = suffix_table;
              world.library_tables = own;
              ASSERT_EQ(compare_with_model(world, text), "") << len << ", '~' at " << at;
            }
}

// Dense home words in long texts, which are put sixteen bytes at a time:
// homes that fill sixteen bytes or not, words across the sixteen bytes'
// ends and at the text's last bytes, a home that grows the output past its
// room, tables of up to four lead and end bytes and of more.
TEST(ReferenceModel, LibraryAgreesOnDenseHomeWords)
{
  const model_table prefix_tables[] = {model_default_prefixes(),
                                       std::vector<std::string>{" ~", "\t~", "=~", ":~"},
                                       std::vector<std::string>{" ~", "\t~", "=~", ":~", ",~"}};
  const model_table suffix_tables[] = {model_default_suffixes(),
                                       std::vector<std::string>{" ", "\n", ":"},
                                       std::vector<std::string>{" ", "\n", ":", ","}};
  const char *const units[] = {"~ ", "a ~/x ", "~~ ~", " ~\t~/", ":~,~ ~=~a"};
  model_world world;
  world.users = {{"u", "/home/x"}};
  for (std::size_t home_len : {1, 2, 9, 15, 16, 17, 40}) {
    world.context_home = "/" + std::string(home_len - 1, 'h');
    for (const model_table &prefixes : prefix_tables)
      for (const model_table &suffixes : suffix_tables)
        for (const char *unit : units)
          for (std::size_t len : {63, 64, 95, 96, 97, 300, 1000}) {
            std::string text;
            while (text.size() < len)
              text += unit;
            text.resize(len);
            world.prefixes = prefixes;
            world.suffixes = suffixes;
            ASSERT_EQ(compare_with_model(world, text), "")
                << home_len << "-byte home, " << unit << " to " << len;
          }
  }
}

// Home words far apart, at every place of a block of text, with a
// user's word and a plain "~" among them.
TEST(ReferenceModel, LibraryAgreesOnSparseHomeWords)
{
  const model_table prefix_tables[] = {model_default_prefixes(),
                                       std::vector<std::string>{" ~", "\t~", "=~", ":~"}};
  model_world world;
  world.users = {{"u", "/home/x"}};
  for (std::size_t home_len : {1, 9, 16, 17}) {
    world.context_home = "/" + std::string(home_len - 1, 'h');
    for (const model_table &prefixes : prefix_tables)
      for (std::size_t gap : {5, 21, 50, 61, 70, 130}) {
        const std::string plain(gap, 'p');
        const std::string units[] = {" ~/" + plain, " ~" + plain.substr(1) + "\t~/",
                                     " ~/" + plain + " ~u/" + plain + "p~p"};
        for (const std::string &unit : units) {
          std::string text;
          while (text.size() < 1000)
            text += unit;
          world.prefixes = prefixes;
          ASSERT_EQ(compare_with_model(world, text), "")
              << home_len << "-byte home, a gap of " << gap << ": " << unit;
        }
      }
  }
}

// The library's own tables beside a caller's, and tables of nine entries,
// whose ninth is the one that matches.
TEST(ReferenceModel, LibraryAgreesWithMixedAndLongTables)
{
  std::vector<std::string> nine_prefixes, nine_suffixes;
  for (char c = '1'; c <= '8'; ++c) {
    nine_prefixes.push_back(std::string(1, c) + "~");
    nine_suffixes.push_back(std::string(1, c));
  }
  nine_prefixes.push_back("=~");
  nine_suffixes.push_back(":");
  const struct {
    model_table prefixes, suffixes;
  } tables[] = {
      {std::vector<std::string>{"ab~"}, model_default_suffixes()},
      {model_default_prefixes(), std::vector<std::string>{":"}},
      {nine_prefixes, model_default_suffixes()},
      {model_default_prefixes(), nine_suffixes},
      {nine_prefixes, nine_suffixes},
  };
  const std::string lines[] = {"ab~/x ~ a ~:b", "a=~/x:~ ~u:x a ~u\tv", "~u:v 9~ 1~u8x =~",
                               std::string(300, 'p') + " ab~ =~:x ~u:y ~"};
  for (bool own : {false, true})
    for (const auto &t : tables)
      for (const std::string &line : lines) {
        model_world world;
        world.prefixes = t.prefixes;
        world.suffixes = t.suffixes;
        world.library_tables = own;
        world.home = "/home/u";
        world.users = {{"u", "/home/x"}};
        world.hook = hook_kind::name;
        EXPECT_EQ(compare_with_model(world, line), "") << line.substr(0, 40);
      }
}

}  // namespace
