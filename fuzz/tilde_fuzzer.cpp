// Fuzz target: bytes become a world (the prefix and suffix tables, the hook,
// HOME, a context's home, flags, user function and rules, and whether
// default tables are the library's own) and a line, which may hold NUL bytes; both
// APIs must agree with the reference model on the results, the errors and
// the calls to the user database and the hook.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "model_harness.h"
#include "reference_model.h"

namespace {

struct reader {
  const std::uint8_t *data;
  std::size_t size;

  std::uint8_t byte()
  {
    if (size == 0)
      return 0;
    --size;
    return *data++;
  }

  // Up to `max` bytes, cut at a NUL: C strings cannot hold one. Its length
  // takes two bytes where one cannot count that far.
  std::string text(std::size_t max)
  {
    std::size_t count = byte();
    if (max > 255)
      count = count << 8 | byte();
    std::size_t length = std::min<std::size_t>(count % (max + 1), size);
    std::string out(reinterpret_cast<const char *>(data), length);
    data += length;
    size -= length;
    return out.substr(0, out.find('\0'));
  }

  std::string rest()
  {
    std::string out(reinterpret_cast<const char *>(data), size);
    size = 0;
    return out;
  }
};

// Two bits of `flags` choose: the default table, none, or a custom one.
model_table read_table(reader &in, unsigned choice, const std::vector<std::string> &defaults)
{
  if (choice == 0)
    return defaults;
  if (choice == 1)
    return std::nullopt;
  // Up to 33: the searches note the lengths of the first 32, and make
  // masks of prefix tables of up to 32.
  std::vector<std::string> entries(in.byte() % 34);
  for (std::string &entry : entries)
    entry = in.text(4);
  return entries;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
  reader in{data, size};
  unsigned flags = in.byte();
  model_world world;
  world.prefixes = read_table(in, flags & 3, {" ~", "\t~"});
  world.suffixes = read_table(in, (flags >> 2) & 3, {" ", "\n"});
  world.hook = static_cast<hook_kind>((flags >> 4) & 3);
  if (world.hook == hook_kind::text)
    world.hook_text = in.text(200);
  switch ((flags >> 6) & 3) {
    case 0:
      break;  // HOME unset
    case 1:
      world.home = "";
      break;
    case 2:
      world.home = "/home/u";
      break;
    default:
      world.home = in.text(300);
  }
  unsigned context = in.byte();
  switch (context & 3) {
    case 0:
      break;  // no home of its own
    case 1:
      world.context_home = "/ctx";
      break;
    default:
      if (std::string home = in.text(300); !home.empty())
        world.context_home = home;
  }
  world.flags = (context >> 2) & 3;
  if (context & 16)
    world.effective_home = context & 32 ? in.text(300) : "/eff";
  if (context & 64)
    world.user_error = EIO;
  if (context & 128)
    world.lookup_error = EIO;
  world.users = {{"me", "/home/me"}, {"a", "/a/"}, {"~", "/t~"}, {"a b", "/ab"}, {"x", ""},
                 {"b", std::string(200, 'b')}};
  // The library's own tables where the defaults are chosen; a hook that
  // installs tables of its own, the library's or others: the last bytes
  // before the line.
  unsigned last = in.byte();
  world.library_tables = last & 1;
  if (last & 2) {
    world.hook = hook_kind::retables;
    world.hook_prefixes = read_table(in, (last >> 2) & 3, {" ~", "\t~"});
    world.hook_suffixes = read_table(in, (last >> 4) & 3, {" ", "\n"});
  }
  // Other spellings of the home, for contraction.
  if (last & 64)
    world.home_aliases = {"/" + in.text(40), "/data/home/u"};
  // A user table: a name of the database's and one of the input's, each
  // with a dir of the input's, as fields of passwd lines hold them.
  if (last & 128) {
    auto field = [](std::string s) {
      for (char &c : s)
        if (c == ':' || c == '\n' || c == '\0')
          c = '_';
      return s;
    };
    std::string name = field(in.text(8));
    if (name.empty() || name[0] == '+' || name[0] == '-')
      name = "t" + name;
    world.table_users = {{"a", field(in.text(40))}, {name, field(in.text(40))}};
  }
  // Windows' rules for the context, with the profile, the drive and the
  // path that their order of the home's sources reads.
  unsigned rules = in.byte();
  world.windows = rules & 1;
  if (world.windows && (rules & 2))
    world.profile = in.text(40);
  if (world.windows && (rules & 4)) {
    world.home_drive = "D:";
    world.home_path = in.text(40);
  }
  std::string line = in.rest();

  std::string differences = compare_with_model(world, line);
  if (!differences.empty()) {
    std::fputs(differences.c_str(), stderr);
    std::abort();
  }
  return 0;
}
