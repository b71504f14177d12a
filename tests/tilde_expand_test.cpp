// Line expansion: where words start and end, and the tables.
#include <marvesk/tilde.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fake_environment.h"
#include "line_cases.h"
#include "model_harness.h"
#include "standard_world.h"

namespace {

using TildeExpand = standard_world;

TEST_F(TildeExpand, SharedLineCases)
{
  for (const line_case &c : line_cases) {
    std::string before = c.line;
    EXPECT_EQ(expanded(tilde_expand, c.line), c.expansion) << "line: " << before;
    EXPECT_EQ(c.line, before) << "the argument is only read";
  }
}

TEST_F(TildeExpand, ExpansionsAreNeverSearchedAgain)
{
  scoped_home home("/a ~");
  EXPECT_EQ(expanded(tilde_expand, "~ x"), "/a ~ x");
}

// HOME is found by its whole name, wherever it stands among the variables,
// and as the caller last set it, through the environment's own string too.
TEST_F(TildeExpand, HomeIsTheVariableOfThatName)
{
  scoped_home home(std::nullopt);
  const char *neighbours[] = {"HOM", "HOMEX", "HOME_", "home", "XHOME"};
  for (const char *name : neighbours)
    setenv(name, "/not-home", 1);
  EXPECT_EQ(expanded(tilde_expand, "~ ~/a"), " /a") << "HOME unset";
  setenv("HOME", "/h", 1);
  EXPECT_EQ(expanded(tilde_expand, "~ ~/a"), "/h /h/a");
  owned_context owner = new_context();
  tilde_context *context = owner.get();
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context_expanded(context, "~ ~/a"), "/h /h/a");

  static char entry[] = "HOME=/put";
  putenv(entry);
  EXPECT_EQ(expanded(tilde_expand, "~"), "/put");
  std::memcpy(entry, "HOME=/new", sizeof entry);
  EXPECT_EQ(context_expanded(context, "~"), "/new");
  setenv("HOME", "/h", 1);  // the environment lets go of `entry`
  for (const char *name : neighbours)
    unsetenv(name);
}

// A hook that declines, after the words before it have read HOME.
char *decline(const char *) { return nullptr; }

// Programs that keep their environment elsewhere answer getenv themselves:
// HOME is what getenv says, asked once per call and again after the hook or
// the user function has run.
TEST_F(TildeExpand, HomeComesFromGetenv)
{
  struct getenv_guard {
    getenv_guard() { fake_getenv_home("/from-getenv"); }
    ~getenv_guard() { fake_getenv_home(std::nullopt); }
  } guard;
  owned_context owner = new_context();
  tilde_context *context = owner.get();
  ASSERT_NE(context, nullptr);
  struct {
    const char *text;
    std::string (*expand)(tilde_context *, const char *);
    const char *expansion;
    std::size_t lookups;
  } cases[] = {
      {"~ ~/a", [](tilde_context *, const char *t) { return expanded(tilde_expand, t); },
       "/from-getenv /from-getenv/a", 1},
      {"~ ~nobody ~/b", [](tilde_context *, const char *t) { return expanded(tilde_expand, t); },
       "/from-getenv ~nobody /from-getenv/b", 2},
      {"~/a", [](tilde_context *, const char *t) { return expanded(tilde_expand_word, t); },
       "/from-getenv/a", 1},
      {"x ~", [](tilde_context *c, const char *t) { return context_expanded(c, t); },
       "x /from-getenv", 1},
      {"~ ~nobody ~/b", [](tilde_context *c, const char *t) { return context_expanded(c, t); },
       "/from-getenv ~nobody /from-getenv/b", 2},
      {"~/a", [](tilde_context *c, const char *t) { return context_expanded(c, t, true); },
       "/from-getenv/a", 1},
  };
  tilde_expansion_failure_hook = decline;
  ASSERT_EQ(tilde_context_set_user_func(
                context, [](void *, const char *, std::size_t, char **) { return 0; }, nullptr),
            0);
  for (const auto &c : cases) {
    fake_getenv_home("/from-getenv");
    EXPECT_EQ(c.expand(context, c.text), c.expansion) << c.text;
    EXPECT_EQ(getenv_home_lookups(), c.lookups) << c.text;
  }
}

// A table given as a vector; `null_table` stands for no table at all.
using table = std::vector<const char *>;
const table null_table = {};

struct table_case {
  table prefixes;
  table suffixes;
  const char *line;
  const char *expansion;
};

const table default_prefixes = {" ~", "\t~"};
const table default_suffixes = {" ", "\n"};

const table_case table_cases[] = {
    // Without a prefix table only a tilde at the start starts a word.
    {null_table, default_suffixes, "a ~/x", "a ~/x"},
    {null_table, default_suffixes, "~/x", "/home/u/x"},
    {null_table, default_suffixes, "~ ~", "/home/u ~"},
    // Without a suffix table a word ends only at "/" or the end: user " b".
    {default_prefixes, null_table, "a ~ b", "a ~ b"},
    {default_prefixes, null_table, "a ~/x y", "a /home/u/x y"},
    {null_table, null_table, "~me/a ~", "/home/me/a ~"},
    // The word starts at the prefix's last character.
    {{"=~"}, default_suffixes, "a=~/x", "a=/home/u/x"},
    {{"="}, default_suffixes, "a=~/x", "a=~/x"},
    // At one position the earlier entry wins, whatever its length...
    {{"=", "=~"}, default_suffixes, "a=~/x", "a=~/x"},
    {{"=~", "="}, default_suffixes, "a=~/x", "a=/home/u/x"},
    // ...and the leftmost position wins, whatever the order.
    {{"b~", "ab"}, default_suffixes, "ab~", "ab~"},
    {{"=", " ~", "\t~"}, default_suffixes, "a=b\t~c", "a=b\t~c"},
    {{"=~", ":~"}, default_suffixes, "PATH=~/bin:~me/bin:~", "PATH=/home/u/bin:/home/me/bin:/home/u"},
    // A match must lie wholly inside the line, also at its end.
    {{"=~~"}, default_suffixes, "a=~", "a=~"},
    {{"x", "=~"}, default_suffixes, "x=~", "x=~"},
    // Many entries that share their bytes.
    {table(1000, " ~"), default_suffixes, "a ~", "a /home/u"},
    {default_prefixes, table(1000, " "), "~ a ~/b", "/home/u a /home/u/b"},
    // Multi-character suffixes end a word before their first character.
    {default_prefixes, {"::"}, "~me::x", "/home/me::x"},
    {default_prefixes, {"::"}, "~me:x", "~me:x"},
    // The tilde itself is tried against the suffixes.
    {default_prefixes, {"~"}, "~abc", "~abc"},
    // Empty entries are skipped.
    {{"", " ~"}, {"", " "}, "a ~ ~/x", "a /home/u /home/u/x"},
    // Tables that find neither plain text nor a word: the next character is
    // plain text and the search goes on.
    {{"/"}, default_suffixes, "a/b", "a/b"},
    {{"/"}, default_suffixes, "x/~/y", "x//home/u/y"},
    {{" "}, default_suffixes, "a ~", "a /home/u"},
    {{"~"}, {"~"}, "~~ ~", "~~ ~"},
};

model_table model_table_of(const table &entries)
{
  if (entries.empty())
    return std::nullopt;
  return std::vector<std::string>(entries.begin(), entries.end());
}

// The table as a string list, or null for `null_table`.
const char *const *install(std::vector<const char *> &slots, const table &entries)
{
  if (entries.empty())
    return nullptr;
  slots = entries;
  slots.push_back(nullptr);
  return slots.data();
}

TEST_F(TildeExpand, CustomTables)
{
  for (const table_case &c : table_cases) {
    std::vector<const char *> prefix_slots, suffix_slots;
    tilde_additional_prefixes = install(prefix_slots, c.prefixes);
    tilde_additional_suffixes = install(suffix_slots, c.suffixes);
    EXPECT_EQ(expanded(tilde_expand, c.line), c.expansion) << "line: " << c.line;

    model_world world = standard_model_world();
    world.prefixes = model_table_of(c.prefixes);
    world.suffixes = model_table_of(c.suffixes);
    EXPECT_EQ(compare_with_model(world, c.line), "");
  }
}

// A hook that removes the prefix table while an expansion runs.
char *drop_prefixes(const char *)
{
  tilde_additional_prefixes = nullptr;
  return nullptr;
}

// A hook that changes an entry of the table in force, in place.
const char *changing_prefixes[] = {" ~", nullptr};
char *change_prefix(const char *)
{
  changing_prefixes[0] = "=~";
  return nullptr;
}

// Hooks that install tables of another shape than those in force: a
// prefix of three bytes, and the library's own tables in place of a suffix
// that begins with "~". The rest of the line is walked as the new tables
// are shaped.
const char *const three_byte_prefix[] = {"ab~", nullptr};
char *install_three_byte_prefix(const char *)
{
  tilde_additional_prefixes = three_byte_prefix;
  return nullptr;
}

char *install_library_tables(const char *)
{
  tilde_additional_prefixes = library_prefixes;
  tilde_additional_suffixes = library_suffixes;
  return nullptr;
}

// Plain text in front of a line: short lines and lines of 256 characters
// or more are walked differently, and the hook may run in either.
const std::string line_paddings[] = {"", std::string(240, 'p') + " ", std::string(300, 'p') + " "};

TEST_F(TildeExpand, TablesAreReadAfterTheHook)
{
  for (const std::string &padding : line_paddings) {
    tilde_additional_prefixes = library_prefixes;
    tilde_expansion_failure_hook = drop_prefixes;
    EXPECT_EQ(expanded(tilde_expand, (padding + "~nobody ~ ~").c_str()),
              padding + "~nobody ~ ~");

    changing_prefixes[0] = " ~";
    tilde_additional_prefixes = changing_prefixes;
    tilde_expansion_failure_hook = change_prefix;
    EXPECT_EQ(expanded(tilde_expand, (padding + "a ~/x ~nobody a=~ ~").c_str()),
              padding + "a /home/u/x ~nobody a=/home/u ~");

    tilde_additional_prefixes = library_prefixes;
    tilde_expansion_failure_hook = install_three_byte_prefix;
    EXPECT_EQ(expanded(tilde_expand, (padding + "~nobody ab~/x").c_str()),
              padding + "~nobody ab/home/u/x");

    static const char *const suffixes_with_tilde[] = {"~/", " ", nullptr};
    tilde_additional_prefixes = library_prefixes;
    tilde_additional_suffixes = suffixes_with_tilde;
    tilde_expansion_failure_hook = install_library_tables;
    EXPECT_EQ(expanded(tilde_expand, (padding + "~nobody~/y").c_str()),
              padding + "~nobody/home/u/y");
  }
}

// A hook that moves HOME: the words after it see the new value.
char *move_home(const char *)
{
  setenv("HOME", "/moved", 1);
  return nullptr;
}

TEST_F(TildeExpand, HomeIsReadAgainAfterTheHook)
{
  tilde_expansion_failure_hook = move_home;
  for (const std::string &padding : line_paddings) {
    setenv("HOME", "/home/u", 1);
    EXPECT_EQ(expanded(tilde_expand, (padding + "~ ~/a ~nobody ~/b").c_str()),
              padding + "/home/u /home/u/a ~nobody /moved/b");
  }
}

TEST_F(TildeExpand, LongLinesAndLongExpansions)
{
  std::string plain(100000, 'p');
  EXPECT_EQ(expanded(tilde_expand, plain.c_str()), plain);

  std::string words, expected;
  for (int i = 0; i < 20000; ++i) {
    words += "~ ~me/x ";
    expected += "/home/u /home/me/x ";
  }
  EXPECT_EQ(expanded(tilde_expand, words.c_str()), expected);
}

}  // namespace
