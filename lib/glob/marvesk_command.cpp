// marvesk: tilde expansion for shell scripts, without eval. Expands (or
// contracts) each WORD given, or each item of standard input, and writes
// each result on a line of its own.
#include "marvesk_command.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "read_item.h"
#include "tilde_base.h"
#include "tilde.h"

namespace {

const char usage[] =
    "usage: marvesk [-c|--contract] [-s|--strict] [-p|--path-list] [-q|--shell-quotes]\n"
    "               [-0|--null] [-d|--dir NAME=DIR]... [--] [WORD...]\n"
    "       marvesk [-0|--null] [-d|--dir NAME=DIR]... --complete PREFIX\n"
    "       marvesk --help | --version\n";

struct options {
  bool contract = false;
  bool strict = false;
  bool path_list = false;
  bool quotes = false;  // texts are read with the shell's quoting
  bool null = false;  // items and results end in NUL bytes
  const char *complete = nullptr;  // the PREFIX of --complete
  tilde_named_dir *dirs = nullptr;  // from -d, pointing into argv
  std::size_t dir_count = 0;
};

// Status 2 for every failure but a refusal of --strict, which ends the
// command at once.
constexpr int failed = 2;

// The message, and the usage line.
int usage_error(const char *message, const char *argument)
{
  std::fprintf(stderr, "marvesk: %s '%s'\n%s", message, argument, usage);
  return failed;
}

// What failed, and why. An item's bytes are written as they are, as the
// messages of --strict write a name.
int failure(const char *what, int error, const char *item = nullptr, std::size_t item_len = 0)
{
  std::fputs("marvesk: ", stderr);
  std::fputs(what, stderr);
  if (item != nullptr) {
    std::fputs(" '", stderr);
    std::fwrite(item, 1, item_len, stderr);
    std::fputs("'", stderr);
  }
  std::fprintf(stderr, ": %s\n", std::strerror(error));
  return failed;
}

// 0, or the failure of a write.
int write_bytes(const char *text, std::size_t len, std::FILE *out)
{
  return std::fwrite(text, 1, len, out) == len ? 0 : failure("write error", errno);
}

// Writes `text` and flushes it: the status of --help and --version.
int write_and_flush(const char *text, std::size_t len, std::FILE *out)
{
  if (int rc = write_bytes(text, len, out))
    return rc;
  return std::fflush(out) == 0 ? 0 : failure("write error", errno);
}

// The user name that the context asked about last: under --strict, that is
// the one that could not be expanded. The function knows nobody.
struct asked_name {
  char *name = nullptr;
  std::size_t len = 0;
};

int note_name(void *data, const char *name, std::size_t name_len, char **)
{
  asked_name *asked = static_cast<asked_name *>(data);
  char *copy = static_cast<char *>(std::realloc(asked->name, name_len + 1));
  if (copy == nullptr)
    return ENOMEM;
  std::memcpy(copy, name, name_len + 1);
  asked->name = copy;
  asked->len = name_len;
  return 0;
}

struct command {
  options opt;
  tilde_context *context = nullptr;
  tilde_context *lines = nullptr;  // for runs of lines, with "\n~" a prefix
  std::FILE *out;
  asked_name asked;
  int status = 0;

  char delimiter() const { return opt.null ? '\0' : '\n'; }

  // Expands or contracts one item: a word, or with `as_text` a text whose
  // words the tables find. Returns 0 after writing the result, or the
  // refusal's message under --strict; else the failure's status.
  int handle(const char *item, std::size_t len, bool as_text)
  {
    auto call = opt.contract ? tilde_context_contract
                : as_text    ? tilde_context_expand
                             : tilde_context_expand_word;
    char *result = nullptr;
    std::size_t result_len = 0;
    asked.len = 0;  // a user name has at least one byte, which may be NUL
    int rc = call(context, item, len, &result, &result_len);
    if (rc == ENOENT && opt.strict) {
      if (asked.len != 0) {
        std::fputs("marvesk: ~", stderr);
        std::fwrite(asked.name, 1, asked.len, stderr);
        std::fputs(": no such user\n", stderr);
      } else {
        std::fputs("marvesk: ~: no home directory\n", stderr);
      }
      status = 1;
      return 0;
    }
    if (rc != 0)
      return failure(opt.contract ? "cannot contract" : "cannot expand", rc, item, len);
    rc = write_bytes(result, result_len, out);
    std::free(result);
    char end = delimiter();
    return rc != 0 ? rc : write_bytes(&end, 1, out);
  }

  // Whole items, each followed by the delimiter, handled as texts: all in
  // one call where there is a context for lines, which gives what the items
  // give one by one; else, or when that fails, one at a time, so that a
  // failure names its item.
  int handle_items(const char *items, std::size_t len)
  {
    if (lines != nullptr) {
      char *result = nullptr;
      std::size_t result_len = 0;
      if (tilde_context_expand(lines, items, len, &result, &result_len) == 0) {
        int rc = write_bytes(result, result_len, out);
        std::free(result);
        return rc;
      }
    }
    for (std::size_t from = 0; from < len;) {
      const char *item = items + from;
      const char *end = static_cast<const char *>(std::memchr(item, delimiter(), len - from));
      std::size_t item_len = static_cast<std::size_t>(end - item);
      if (int rc = handle(items + from, item_len, true))
        return rc;
      from += item_len + 1;
    }
    return 0;
  }
};

// Adds the named directory of a NAME=DIR argument, split in place at its
// first "=": 0, or the status of a usage error.
int add_dir(options *opt, char *argument, const char *option)
{
  if (argument == nullptr)
    return usage_error("option needs NAME=DIR", option);
  char *equals = std::strchr(argument, '=');
  std::size_t name_len = equals != nullptr ? static_cast<std::size_t>(equals - argument) : 0;
  bool separated = false;
  for (std::size_t i = 0; i < name_len; ++i)
    separated = separated || context_separator(argument[i]);
  if (name_len == 0 || equals[1] == '\0' || separated)
    return usage_error("invalid NAME=DIR", argument);
  for (std::size_t i = 0; i < opt->dir_count; ++i)
    if (std::strncmp(opt->dirs[i].name, argument, name_len) == 0 &&
        opt->dirs[i].name[name_len] == '\0')
      return usage_error("NAME given twice", argument);
  *equals = '\0';
  opt->dirs[opt->dir_count++] = {argument, equals + 1};
  return 0;
}

// Sets the options from the arguments before the first WORD and *first to
// the index of that WORD. Returns 0 to go on, -1 after --help or
// --version, or the status of a failure.
int parse(int argc, char **argv, options *opt, int *first, std::FILE *out)
{
  int i = 1;
  for (; i < argc; ++i) {
    const char *arg = argv[i];
    if (std::strcmp(arg, "--") == 0) {
      *first = i + 1;
      return 0;
    }
    if (arg[0] != '-' || arg[1] == '\0')
      break;  // a WORD ("-" alone is one too)
    if (arg[1] == '-') {
      if (std::strcmp(arg, "--contract") == 0)
        opt->contract = true;
      else if (std::strcmp(arg, "--strict") == 0)
        opt->strict = true;
      else if (std::strcmp(arg, "--path-list") == 0)
        opt->path_list = true;
      else if (std::strcmp(arg, "--null") == 0)
        opt->null = true;
      else if (std::strcmp(arg, "--shell-quotes") == 0)
        opt->quotes = true;
      else if (std::strcmp(arg, "--complete") == 0) {
        if (i + 1 == argc)
          return usage_error("option needs PREFIX", arg);
        opt->complete = argv[++i];
      } else if (std::strcmp(arg, "--dir") == 0 || std::strncmp(arg, "--dir=", 6) == 0) {
        char *value = arg[5] == '=' ? argv[i] + 6 : i + 1 < argc ? argv[++i] : nullptr;
        if (int rc = add_dir(opt, value, "--dir"))
          return rc;
      }
      else if (std::strcmp(arg, "--help") == 0) {
        int rc = write_and_flush(usage, sizeof usage - 1, out);
        return rc != 0 ? rc : -1;
      } else if (std::strcmp(arg, "--version") == 0) {
        static const char version[] = "marvesk " MARVESK_VERSION "\n";
        int rc = write_and_flush(version, sizeof version - 1, out);
        return rc != 0 ? rc : -1;
      } else {
        return usage_error("unknown option", arg);
      }
      continue;
    }
    for (char *flag = argv[i] + 1; *flag != '\0'; ++flag) {
      if (*flag == 'd') {
        // NAME=DIR is the rest of the argument, or the next one.
        char *value = flag[1] != '\0' ? flag + 1 : i + 1 < argc ? argv[++i] : nullptr;
        if (int rc = add_dir(opt, value, "-d"))
          return rc;
        break;
      }
      switch (*flag) {
        case 'c': opt->contract = true; break;
        case 's': opt->strict = true; break;
        case 'p': opt->path_list = true; break;
        case '0': opt->null = true; break;
        case 'q': opt->quotes = true; break;
        default: {
          char option[3] = {'-', *flag, '\0'};
          return usage_error("unknown option", option);
        }
      }
    }
  }
  *first = i;
  return 0;
}

// The items of `in`, read a block at a time: each run of whole items goes
// to handle_items, an item that the input ends without its delimiter to
// handle. What was written goes out before each read, so that an item's
// result is out before the command waits for the next. 0, or the status
// of a failure; a failed read is not the end of the input.
int handle_input(command *cmd, std::FILE *in)
{
  const char delimiter = cmd->delimiter();
  std::size_t capacity = std::size_t{1} << 16, kept = 0;
  char *buffer = static_cast<char *>(std::malloc(capacity));
  if (buffer == nullptr)
    return failure("read error", ENOMEM);
  int rc = 0;
  for (;;) {
    if (std::fflush(cmd->out) != 0) {
      rc = failure("write error", errno);
      break;
    }
    long got = read_block(in, buffer + kept, capacity - kept);
    if (got < 0) {
      rc = failure("read error", errno != 0 ? errno : EIO);
      break;
    }
    std::size_t len = kept + static_cast<std::size_t>(got);
    if (got == 0) {
      if (len > 0)
        rc = cmd->handle(buffer, len, true);
      break;
    }
    // The items end at the last delimiter; what was kept holds none.
    std::size_t whole = len;
    while (whole > kept && buffer[whole - 1] != delimiter)
      --whole;
    if (whole == kept)
      whole = 0;
    if (whole > 0 && (rc = cmd->handle_items(buffer, whole)) != 0)
      break;
    kept = len - whole;
    std::memmove(buffer, buffer + whole, kept);
    if (kept > capacity / 2)  // a long item: room for more of it
      if (int grown = grow_items(&buffer, &capacity, capacity + 1)) {
        rc = failure("read error", grown);
        break;
      }
  }
  std::free(buffer);
  return rc;
}

// The names that complete "~" and the PREFIX of --complete, each followed
// by the delimiter: 0, or the status of a failure.
int write_completions(const command &cmd)
{
  char **names = nullptr;
  std::size_t count = 0;
  const char *prefix = cmd.opt.complete;
  if (int rc = tilde_context_complete(cmd.context, prefix, std::strlen(prefix), 0, &names, &count))
    return failure("cannot complete", rc, prefix, std::strlen(prefix));
  const char end = cmd.delimiter();
  int rc = 0;
  for (std::size_t i = 0; i < count && rc == 0; ++i) {
    rc = write_bytes(names[i], std::strlen(names[i]), cmd.out);
    if (rc == 0)
      rc = write_bytes(&end, 1, cmd.out);
  }
  std::free(names);
  return rc;
}

// Sets a context up as the options say: the tables of --path-list
// (`lines_too`: and "\n~" among the prefixes), the named directories,
// remembered lookups.
int set_up(const options &opt, tilde_context *context, bool lines_too)
{
  static const char *const path_suffixes[] = {" ", "\n", ":", nullptr};
  const char *prefixes[6] = {" ~", "\t~"};  // the context keeps a copy
  std::size_t n = 2;
  if (opt.path_list) {
    prefixes[n++] = "=~";
    prefixes[n++] = ":~";
  }
  if (lines_too)
    prefixes[n++] = "\n~";
  prefixes[n] = nullptr;
  int rc = 0;
  if (opt.path_list || lines_too)
    rc = tilde_context_set_prefixes(context, prefixes);
  if (rc == 0 && opt.path_list)
    rc = tilde_context_set_suffixes(context, path_suffixes);
  if (rc == 0)
    rc = tilde_context_set_named_dirs(context, opt.dirs, opt.dir_count);
  if (rc == 0)
    rc = tilde_context_set_flags(context, TILDE_REMEMBER_USERS | (opt.strict ? TILDE_STRICT : 0) |
                                              (opt.quotes ? TILDE_SHELL_QUOTES : 0));
  return rc;
}

}  // namespace

int run_command(int argc, char **argv, std::FILE *in, std::FILE *out)
{
  command cmd;
  cmd.out = out;
  // Room for a named directory in every argument.
  cmd.opt.dirs = static_cast<tilde_named_dir *>(
      std::malloc((static_cast<std::size_t>(argc) + 1) * sizeof(tilde_named_dir)));
  if (cmd.opt.dirs == nullptr)
    return failure("cannot start", ENOMEM);
  int first_word = 0;
  int rc = parse(argc, argv, &cmd.opt, &first_word, out);
  if (rc == 0 && cmd.opt.complete != nullptr && first_word < argc)
    rc = usage_error("a WORD beside --complete", argv[first_word]);
  if (rc != 0) {
    std::free(cmd.opt.dirs);
    return rc < 0 ? 0 : rc;
  }
  // Lines of standard input are expanded many at a time, in one call, unless
  // each must be handled alone: under --strict a refusal ends only its own
  // item, a NUL cannot be a table's, and a line's quote must end with it.
  const bool by_runs = first_word == argc && cmd.opt.complete == nullptr && !cmd.opt.contract &&
                       !cmd.opt.strict && !cmd.opt.null && !cmd.opt.quotes;
  cmd.context = tilde_context_new();
  if (cmd.context == nullptr || (rc = set_up(cmd.opt, cmd.context, false)) != 0 ||
      (by_runs && ((cmd.lines = tilde_context_new()) == nullptr ||
                   (rc = set_up(cmd.opt, cmd.lines, true)) != 0))) {
    rc = failure("cannot start", rc != 0 ? rc : ENOMEM);
  } else {
    if (cmd.opt.strict)
      tilde_context_set_user_func(cmd.context, note_name, &cmd.asked);
    if (cmd.opt.complete != nullptr) {
      rc = write_completions(cmd);
    } else if (first_word < argc) {
      // Each WORD whole: a word, or under --path-list a text.
      for (int i = first_word; i < argc && rc == 0; ++i)
        rc = cmd.handle(argv[i], std::strlen(argv[i]), cmd.opt.path_list);
    } else {
      rc = handle_input(&cmd, in);
    }
    if (rc == 0 && (std::fflush(out) != 0 || std::ferror(out)))
      rc = failure("write error", errno != 0 ? errno : EIO);
  }
  std::free(cmd.asked.name);
  std::free(cmd.opt.dirs);
  tilde_context_free(cmd.lines);
  tilde_context_free(cmd.context);
  return rc != 0 ? rc : cmd.status;
}
