// marvesk: tilde expansion for shell scripts, without eval. Expands (or
// contracts) each WORD given, or each item of standard input, and writes
// each result on a line of its own.
#include "marvesk_command.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "read_item.h"
#include "tilde.h"

namespace {

const char usage[] =
    "usage: marvesk [-c|--contract] [-s|--strict] [-p|--path-list] [-0|--null] [--] [WORD...]\n"
    "       marvesk --help | --version\n";

struct options {
  bool contract = false;
  bool strict = false;
  bool path_list = false;
  bool null = false;  // items and results end in NUL bytes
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
  tilde_context *context;
  std::FILE *out;
  asked_name asked;
  int status = 0;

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
    return rc != 0 ? rc : write_bytes(opt.null ? "" : "\n", 1, out);
  }
};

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
    for (const char *flag = arg + 1; *flag != '\0'; ++flag) {
      switch (*flag) {
        case 'c': opt->contract = true; break;
        case 's': opt->strict = true; break;
        case 'p': opt->path_list = true; break;
        case '0': opt->null = true; break;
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

// Expands each item of `in`, which end in `delimiter`: 0, or the status of
// a failure. A failed read is not the end of the input.
int handle_items(command *cmd, std::FILE *in, int delimiter)
{
  char *item = nullptr;
  std::size_t capacity = 0;
  int rc = 0;
  for (;;) {
    errno = 0;
    long read = read_item(&item, &capacity, delimiter, in);
    if (read < 0) {
      if (errno == ENOMEM)
        rc = failure("read error", ENOMEM);
      else if (std::ferror(in))
        rc = failure("read error", errno != 0 ? errno : EIO);
      break;
    }
    std::size_t len = static_cast<std::size_t>(read);
    if (len > 0 && item[len - 1] == static_cast<char>(delimiter))
      --len;
    if ((rc = cmd->handle(item, len, true)) != 0)
      break;
  }
  std::free(item);
  return rc;
}

// The tables of --path-list, the flags and user function of --strict.
int set_up(command *cmd)
{
  if (cmd->opt.path_list) {
    static const char *const prefixes[] = {" ~", "\t~", "=~", ":~", nullptr};
    static const char *const suffixes[] = {" ", "\n", ":", nullptr};
    if (int rc = tilde_context_set_prefixes(cmd->context, prefixes))
      return failure("cannot start", rc);
    if (int rc = tilde_context_set_suffixes(cmd->context, suffixes))
      return failure("cannot start", rc);
  }
  if (cmd->opt.strict) {
    tilde_context_set_flags(cmd->context, TILDE_STRICT);
    tilde_context_set_user_func(cmd->context, note_name, &cmd->asked);
  }
  return 0;
}

}  // namespace

int run_command(int argc, char **argv, std::FILE *in, std::FILE *out)
{
  command cmd;
  cmd.out = out;
  int first_word = 0;
  if (int rc = parse(argc, argv, &cmd.opt, &first_word, out))
    return rc < 0 ? 0 : rc;
  cmd.context = tilde_context_new();
  if (cmd.context == nullptr)
    return failure("cannot start", errno);
  int rc = set_up(&cmd);
  if (rc == 0 && first_word < argc) {
    // Each WORD whole: a word, or under --path-list a text.
    for (int i = first_word; i < argc && rc == 0; ++i)
      rc = cmd.handle(argv[i], std::strlen(argv[i]), cmd.opt.path_list);
  } else if (rc == 0) {
    rc = handle_items(&cmd, in, cmd.opt.null ? '\0' : '\n');
  }
  if (rc == 0 && (std::fflush(out) != 0 || std::ferror(out)))
    rc = failure("write error", errno != 0 ? errno : EIO);
  std::free(cmd.asked.name);
  tilde_context_free(cmd.context);
  return rc != 0 ? rc : cmd.status;
}
