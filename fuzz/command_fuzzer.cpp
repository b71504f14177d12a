// Fuzz target of the command for scripts: bytes become its options (named
// directories among them), its WORDs or its standard input, and a HOME; run in this process with the
// fake user database, its output must be the reference model's expansion
// (or contraction) of each item, and its status 0; under --strict, 0 or 1.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fake_user_database.h"
#include "marvesk_command.h"
#include "reference_model.h"
#include "scoped_settings.h"

namespace {

// Ends by abort, since a fuzzing engine records a crash but would take a normal return as a pass.
[[noreturn]] void finding(const std::string &what, const std::string &input)
{
  std::fprintf(stderr, "%s, for input of %zu bytes\n", what.c_str(), input.size());
  std::abort();
}

// Each item: NUL-terminated for WORDs, which a NUL cuts short as argv does.
std::vector<std::string> split(const std::string &text, char delimiter)
{
  std::vector<std::string> items;
  std::size_t from = 0;
  // Empty items in the middle are kept, but a final delimiter opens no further item: "a\n\nb\n"
  // gives "a", "" and "b", as does "a\n\nb". Empty text gives no items.
  while (from < text.size()) {
    std::size_t end = text.find(delimiter, from);
    if (end == std::string::npos)
      end = text.size();
    items.push_back(text.substr(from, end - from));
    from = end + 1;
  }
  return items;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
  if (size == 0)
    return 0;
  // The first byte picks the options, one bit each, and the rest is payload: 0x11 is --contract
  // with WORDs, and a lone byte leaves the payload empty.
  unsigned flags = data[0];
  const std::string rest(reinterpret_cast<const char *>(data + 1), size - 1);
  const bool contract = flags & 1, strict = flags & 2, path_list = flags & 4, null = flags & 8;
  const bool words = flags & 16;
  scoped_library_settings settings;
  scoped_home home(flags & 32 ? std::optional<std::string>("/home/u") : std::nullopt);
  // These homes are repeated in the model's world below; change both together, or correct output
  // will be reported as a difference.
  fake_users({{"me", "/home/me"}, {"a", "/a/"}, {"r", "/"}});
  fake_effective_user(std::string("/eff"));

  std::vector<std::string> args = {"marvesk"};
  if (contract)
    args.push_back("--contract");
  if (strict)
    args.push_back("-s");
  if (path_list)
    args.push_back("--path-list");
  if (null)
    args.push_back("-0");
  if (flags & 128)
    args.push_back("-q");
  if (flags & 64) {
    // Both spellings of the option are covered, separate and joined by "=". "me" is also a user
    // with another home, so the output shows which of the two wins.
    args.push_back("-d");
    args.push_back("p=/srv/p/");
    args.push_back("--dir=me=/named");
  }
  std::vector<std::string> items;
  std::string input;
  if (words) {
    // Keeps a payload item that starts with "-" from being read as an option.
    args.push_back("--");
    items = split(rest, '\0');
    for (const std::string &item : items)
      args.push_back(item);
  } else {
    input = rest;
    items = split(rest, null ? '\0' : '\n');
  }
  std::vector<char *> argv;
  // These pointers lead into the strings of `args`, which must not grow or change from here on.
  for (std::string &arg : args)
    argv.push_back(arg.data());
  argv.push_back(nullptr);

  // A file, as the command reads its descriptor.
  std::FILE *in = std::tmpfile();
  if (in != nullptr && (std::fwrite(input.data(), 1, input.size(), in) != input.size() ||
                        std::fflush(in) != 0))
    finding("no input file", rest);
  if (in != nullptr)
    std::rewind(in);
  char *written = nullptr;
  std::size_t written_len = 0;
  std::FILE *out = open_memstream(&written, &written_len);
  if (in == nullptr || out == nullptr)
    finding("no streams", rest);
  int status = run_command(static_cast<int>(argv.size() - 1), argv.data(), in, out);
  // The buffer and length of open_memstream are dependable only after a flush or close, so `out`
  // is closed before they are read; the buffer is then ours to free.
  std::fclose(in);
  std::fclose(out);
  // Built with the length because under -0 the output holds NULs.
  std::string got(written, written_len);
  std::free(written);

  if (strict) {
    if (status != 0 && status != 1)
      finding("status " + std::to_string(status) + " under --strict", rest);
    return 0;
  }
  model_world world;
  world.prefixes = path_list ? std::vector<std::string>{" ~", "\t~", "=~", ":~"}
                             : std::vector<std::string>{" ~", "\t~"};
  world.suffixes = path_list ? std::vector<std::string>{" ", "\n", ":"}
                             : std::vector<std::string>{" ", "\n"};
  if (flags & 32)
    world.home = "/home/u";
  world.users = {{"me", "/home/me"}, {"a", "/a/"}, {"r", "/"}};
  world.effective_home = "/eff";
  if (flags & 64)
    world.named_dirs = {{"p", "/srv/p/"}, {"me", "/named"}};
  if (flags & 128)
    world.flags |= TILDE_SHELL_QUOTES;
  std::string want;
  for (const std::string &item : items) {
    // --contract takes precedence; plain WORDs have a model function of their own, while
    // --path-list sends them through the one used for lines.
    model_result r = contract          ? model_context_contract(world, item)
                     : words && !path_list ? model_context_expand_word(world, item)
                                        : model_context_expand(world, item);
    // The last item gets its terminator even if the input lacked one. With WORDs, -0 changes only
    // this ending, not the splitting.
    want += r.text + (null ? '\0' : '\n');
  }
  if (status != 0 || got != want)
    finding("status " + std::to_string(status) + ", output differs from the model", rest);
  return 0;
}
