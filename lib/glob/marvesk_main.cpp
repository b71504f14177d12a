// marvesk: tilde expansion for shell scripts, without eval. Expands (or
// contracts) each WORD given, or each item of standard input, and writes
// each result on a line of its own.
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

// Status 2: the message, and for a usage error the usage line.
[[noreturn]] void usage_error(const char *message, const char *argument)
{
  std::fprintf(stderr, "marvesk: %s '%s'\n%s", message, argument, usage);
  std::exit(2);
}

// Status 2: what failed, and why. An item's bytes are written as they
// are, as the messages of --strict write a name.
[[noreturn]] void failure(const char *what, int error, const char *item = nullptr,
                          std::size_t item_len = 0)
{
  std::fputs("marvesk: ", stderr);
  std::fputs(what, stderr);
  if (item != nullptr) {
    std::fputs(" '", stderr);
    std::fwrite(item, 1, item_len, stderr);
    std::fputs("'", stderr);
  }
  std::fprintf(stderr, ": %s\n", std::strerror(error));
  std::exit(2);
}

void put(const char *text, std::size_t len)
{
  if (std::fwrite(text, 1, len, stdout) != len)
    failure("write error", errno);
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
  asked_name asked;
  int status = 0;

  // Expands or contracts one item: a word, or with `as_text` a text whose
  // words the tables find. Returns after writing the result, or the
  // refusal's message under --strict.
  void handle(const char *item, std::size_t len, bool as_text)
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
      return;
    }
    if (rc != 0)
      failure(opt.contract ? "cannot contract" : "cannot expand", rc, item, len);
    put(result, result_len);
    put(opt.null ? "" : "\n", 1);
    std::free(result);
  }
};

// Sets the options from the arguments before the first WORD; returns the
// index of that WORD.
int parse(int argc, char **argv, options *opt)
{
  int i = 1;
  for (; i < argc; ++i) {
    const char *arg = argv[i];
    if (std::strcmp(arg, "--") == 0)
      return i + 1;
    if (arg[0] != '-' || arg[1] == '\0')
      return i;  // a WORD ("-" alone is one too)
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
        put(usage, sizeof usage - 1);
        if (std::fflush(stdout) != 0)
          failure("write error", errno);
        std::exit(0);
      } else if (std::strcmp(arg, "--version") == 0) {
        static const char version[] = "marvesk " MARVESK_VERSION "\n";
        put(version, sizeof version - 1);
        if (std::fflush(stdout) != 0)
          failure("write error", errno);
        std::exit(0);
      } else {
        usage_error("unknown option", arg);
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
          usage_error("unknown option", option);
        }
      }
    }
  }
  return i;
}

}  // namespace

int main(int argc, char **argv)
{
  command cmd;
  int first_word = parse(argc, argv, &cmd.opt);
  cmd.context = tilde_context_new();
  if (cmd.context == nullptr)
    failure("cannot start", errno);
  if (cmd.opt.path_list) {
    static const char *const prefixes[] = {" ~", "\t~", "=~", ":~", nullptr};
    static const char *const suffixes[] = {" ", "\n", ":", nullptr};
    if (int rc = tilde_context_set_prefixes(cmd.context, prefixes))
      failure("cannot start", rc);
    if (int rc = tilde_context_set_suffixes(cmd.context, suffixes))
      failure("cannot start", rc);
  }
  if (cmd.opt.strict) {
    tilde_context_set_flags(cmd.context, TILDE_STRICT);
    tilde_context_set_user_func(cmd.context, note_name, &cmd.asked);
  }

  if (first_word < argc) {
    // Each WORD whole: a word, or under --path-list a text.
    for (int i = first_word; i < argc; ++i)
      cmd.handle(argv[i], std::strlen(argv[i]), cmd.opt.path_list);
  } else {
    int delimiter = cmd.opt.null ? '\0' : '\n';
    char *item = nullptr;
    std::size_t capacity = 0;
    for (;;) {
      errno = 0;
      long read = read_item(&item, &capacity, delimiter, stdin);
      if (read < 0)
        break;
      std::size_t len = static_cast<std::size_t>(read);
      if (len > 0 && item[len - 1] == static_cast<char>(delimiter))
        --len;
      cmd.handle(item, len, true);
    }
    if (errno == ENOMEM)
      failure("read error", ENOMEM);
    if (std::ferror(stdin))
      failure("read error", errno != 0 ? errno : EIO);
    std::free(item);
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout))
    failure("write error", errno != 0 ? errno : EIO);
  std::free(cmd.asked.name);
  tilde_context_free(cmd.context);
  return cmd.status;
}
