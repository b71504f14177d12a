// marvesk: tilde expansion for shell scripts, without eval. Expands (or
// contracts) each WORD given, or each item of standard input, and writes
// each result on a line of its own.
#include "marvesk_command.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include <marvesk/tilde.h>

#include "read_item.h"

namespace {

// Every option, in the order of the help: the parser, the help and the
// rule of which options read standard input item by item all come from
// this table.
enum option_id {
  contract, text, strict, path_list, shell_quotes, null, words, dir, users, rules, home,
  home_from, home_source, alias, resolve_home, complete, help, version
};

struct options;

struct option_spec {
  char short_name;     // '\0' for a long name alone
  const char *long_name;
  const char *value;   // the name of its value, or NULL for none
  const char *help;
  // Given, whether it keeps standard input from being expanded many lines
  // at a call (NULL: never).
  bool (*item_by_item)(const options &opt);
};

bool always(const options &opt);
bool names_with_newlines(const options &opt);

// An option reads standard input item by item where lines cannot be
// expanded many at a call: under -s a refusal ends only its own item, under
// -q a line's quote must end with it, under -0 a NUL cannot be a table's,
// words have no call for a text, and lines that are each one path to
// contract cannot hold a ~NAME whose NAME has a newline; --complete and
// --home-source read no input.
constexpr option_spec option_table[] = {
    {'c', "contract", nullptr, "contract paths: the home gives ~, a named directory ~NAME",
     nullptr},
    {'t', "text", nullptr, "with -c: contract every path of each item, as in a log", nullptr},
    {'s', "strict", nullptr, "refuse an item with a word that cannot be expanded (status 1)",
     always},
    {'p', "path-list", nullptr, "words also start after = and :, and end before :", nullptr},
    {'q', "shell-quotes", nullptr, "leave quoted and escaped text as it is", always},
    {'0', "null", nullptr, "items and results end in NUL bytes instead of newlines", always},
    {'w', "words", nullptr, "each item of standard input is one WORD, as an argument is", always},
    {'d', "dir", "NAME=DIR", "~NAME stands for DIR (may be repeated)", names_with_newlines},
    {'\0', "users", "FILE", "~NAME also from the passwd(5) lines of FILE", nullptr},
    {'\0', "rules", "RULES", "paths by posix or windows rules, on any platform", nullptr},
    {'\0', "home", "DIR", "~ stands for DIR", nullptr},
    {'\0', "home-from", "LIST", "the home from the first source of LIST that gives one", nullptr},
    {'\0', "home-source", nullptr, "write which source gives the home", always},
    {'\0', "alias", "DIR", "contraction also takes DIR for the home (may be repeated)", nullptr},
    {'\0', "resolve-home", nullptr, "contraction also takes the home with its links resolved",
     nullptr},
    {'\0', "complete", "PREFIX", "write the names that complete ~PREFIX", always},
    {'\0', "help", nullptr, "write this help", nullptr},
    {'\0', "version", nullptr, "write the version", nullptr},
};
constexpr int option_count = sizeof option_table / sizeof option_table[0];

const char synopsis[] =
    "usage: marvesk [OPTION]... [--] [WORD...]\n"
    "       marvesk [OPTION]... --complete PREFIX\n"
    "       marvesk [OPTION]... --home-source\n";

// The sources that --home-from may name, each once: the library's names
// of the TILDE_HOME_ values ("context", 0, is --home's).
constexpr int home_source_count = TILDE_HOME_DRIVE_AND_PATH;

struct options {
  bool given[option_count] = {};
  const char *complete = nullptr;  // the PREFIX of --complete
  const char *home = nullptr;      // the DIR of --home
  int sources[home_source_count] = {};  // of --home-from, in its order
  std::size_t source_count = 0;
  tilde_named_dir *dirs = nullptr;  // from -d, pointing into argv
  std::size_t dir_count = 0;
  const char **aliases = nullptr;  // from --alias, pointing into argv, NULL-terminated
  std::size_t alias_count = 0;
  const char *users = nullptr;  // the FILE of --users
  int rules = 0;                // of --rules; 0: the platform's
};

// Status 2 for every failure but a refusal of --strict, which ends the
// command at once.
constexpr int failed = 2;

// The message, the argument it is about (a NAME=DIR as its two halves),
// and the synopsis.
int usage_error(const char *message, const char *argument, const char *dir = nullptr)
{
  std::fprintf(stderr, "marvesk: %s '%s%s%s'\n%s", message, argument, dir != nullptr ? "=" : "",
               dir != nullptr ? dir : "", synopsis);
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

// Flushes what was written: 0, or the failure.
int flush(std::FILE *out)
{
  if (std::fflush(out) == 0 && !std::ferror(out))
    return 0;
  return failure("write error", errno != 0 ? errno : EIO);
}

// The help: the synopsis, then a line for each option of the table.
int write_help(std::FILE *out)
{
  std::fputs(synopsis, out);
  std::fputs("options:\n", out);
  for (const option_spec &o : option_table) {
    char names[64];
    std::snprintf(names, sizeof names, "%c%c%s--%s%s%s", o.short_name != '\0' ? '-' : ' ',
                  o.short_name != '\0' ? o.short_name : ' ', o.short_name != '\0' ? ", " : "  ",
                  o.long_name, o.value != nullptr ? " " : "", o.value != nullptr ? o.value : "");
    std::fprintf(out, "  %-24s%s\n", names, o.help);
  }
  std::fputs("sources of the home, for --home-from:", out);
  for (int source = 1; source <= home_source_count; ++source)
    std::fprintf(out, " %s", tilde_home_source_name(source));
  std::fputs("\n", out);
  return flush(out);
}

// The library's message for the word of `item` that --strict refuses: 0,
// or the status of a failure. The word's bytes are written as they are,
// a NUL among them.
int refusal(const char *item, std::size_t len, const tilde_failure &refused, int error)
{
  char *message = nullptr;
  if (int rc = tilde_failure_describe(item, len, &refused, error, &message))
    return failure("cannot expand", rc, item, len);
  std::fputs("marvesk: ", stderr);
  std::fwrite(message, 1, refused.len + std::strlen(message + refused.len), stderr);
  std::fputs("\n", stderr);
  std::free(message);
  return 0;
}

struct command {
  options opt;
  tilde_context *context = nullptr;
  tilde_context *lines = nullptr;  // for runs of lines, with "\n~" a prefix
  std::FILE *out;
  int status = 0;

  char delimiter() const { return opt.given[null] ? '\0' : '\n'; }
  // An item of standard input is a text, or under -w what an argument is.
  bool items_are_texts() const { return !opt.given[words] || opt.given[path_list]; }

  // Expands or contracts one item: a word, or with `as_text` a text whose
  // words the tables find. Returns 0 after writing the result, or the
  // refusal's message under --strict; else the failure's status.
  int handle(const char *item, std::size_t len, bool as_text)
  {
    char *result = nullptr;
    std::size_t result_len = 0;
    tilde_failure refused = {0, 0, 0};
    int rc = opt.given[contract]
                 ? (opt.given[text] ? tilde_context_contract_text
                                    : tilde_context_contract)(context, item, len, &result,
                                                              &result_len)
             : as_text ? tilde_context_expand_report(context, item, len, &result, &result_len,
                                                     nullptr, nullptr, &refused)
                       : tilde_context_expand_word_report(context, item, len, &result,
                                                          &result_len, &refused);
    if (rc == ENOENT && opt.given[strict] && refused.reason != 0) {
      status = 1;
      return refusal(item, len, refused, rc);
    }
    if (rc != 0)
      return failure(opt.given[contract] ? "cannot contract" : "cannot expand", rc, item, len);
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
      auto call = opt.given[contract] ? tilde_context_contract_text : tilde_context_expand;
      if (call(lines, items, len, &result, &result_len) == 0) {
        int rc = write_block(out, result, result_len);
        std::free(result);
        return rc == 0 ? 0 : failure("write error", errno != 0 ? errno : EIO);
      }
    }
    for (std::size_t from = 0; from < len;) {
      const char *item = items + from;
      const char *end = static_cast<const char *>(std::memchr(item, delimiter(), len - from));
      std::size_t item_len = static_cast<std::size_t>(end - item);
      if (int rc = handle(items + from, item_len, items_are_texts()))
        return rc;
      from += item_len + 1;
    }
    return 0;
  }
};

// The sources of the comma-separated LIST of --home-from, in order: 0, or
// the status of a usage error that names an unknown or repeated one.
int take_sources(options *opt, char *list)
{
  opt->source_count = 0;
  bool named[home_source_count + 1] = {};
  for (char *name = list;; ++name) {
    char *comma = std::strchr(name, ',');
    if (comma != nullptr)
      *comma = '\0';
    int source = 0;
    if (tilde_home_source_by_name(name, &source) != 0 || source == 0)
      return usage_error("unknown home source", name);
    if (named[source])
      return usage_error("home source given twice", name);
    named[source] = true;
    opt->sources[opt->source_count++] = source;
    if (comma == nullptr)
      return 0;
    name = comma;
  }
}

// The rules of --rules, by name.
int take_rules(options *opt, const char *name)
{
  opt->rules = std::strcmp(name, "posix") == 0     ? TILDE_RULES_POSIX
               : std::strcmp(name, "windows") == 0 ? TILDE_RULES_WINDOWS
                                                   : 0;
  return opt->rules != 0 ? 0 : usage_error("unknown rules", name);
}

// Takes the value of an option that has one, spelt `spelt`. A NAME=DIR
// argument is split in place at its first "=": which NAMEs and DIRs are
// valid is the context's to say.
int take_value(options *opt, option_id id, char *value, const char *spelt)
{
  if (value == nullptr) {
    char message[32];
    std::snprintf(message, sizeof message, "option needs %s", option_table[id].value);
    return usage_error(message, spelt);
  }
  if (id == complete) {
    opt->complete = value;
    return 0;
  }
  if (id == home) {
    opt->home = value;
    return *value != '\0' ? 0 : usage_error("invalid DIR", value);
  }
  if (id == home_from)
    return take_sources(opt, value);
  if (id == users) {
    opt->users = value;
    return *value != '\0' ? 0 : usage_error("invalid FILE", value);
  }
  if (id == rules)
    return take_rules(opt, value);
  if (id == alias) {
    opt->aliases[opt->alias_count++] = value;
    opt->aliases[opt->alias_count] = nullptr;
    return *value != '\0' ? 0 : usage_error("invalid DIR", value);
  }
  char *equals = std::strchr(value, '=');
  if (equals == nullptr)
    return usage_error("invalid NAME=DIR", value);
  *equals = '\0';
  opt->dirs[opt->dir_count++] = {value, equals + 1};
  return 0;
}

// Marks option `id` as given: 0 to go on, -1 after --help or
// --version, or the status of a failure.
int take_option(options *opt, option_id id, std::FILE *out)
{
  opt->given[id] = true;
  if (id == help)
    return write_help(out) != 0 ? failed : -1;
  if (id == version) {
    static const char text[] = "marvesk " MARVESK_VERSION "\n";
    return write_bytes(text, sizeof text - 1, out) != 0 || flush(out) != 0 ? failed : -1;
  }
  return 0;
}

// The option of `--NAME` or `--NAME=VALUE` (*value then points at VALUE),
// or -1.
int long_option(char *arg, char **value)
{
  const char *name = arg + 2;
  char *equals = std::strchr(arg, '=');
  std::size_t len = equals != nullptr ? static_cast<std::size_t>(equals - name) : std::strlen(name);
  for (int id = 0; id < option_count; ++id) {
    const option_spec &o = option_table[id];
    if (std::strncmp(o.long_name, name, len) == 0 && o.long_name[len] == '\0' &&
        (equals == nullptr || o.value != nullptr)) {
      *value = equals != nullptr ? equals + 1 : nullptr;
      return id;
    }
  }
  return -1;
}

int short_option(char c)
{
  for (int id = 0; id < option_count; ++id)
    if (option_table[id].short_name == c && c != '\0')
      return id;
  return -1;
}

// One argument of long options: 0 to go on, -1 after --help or --version,
// or the status of a failure. *i moves past a value taken from the next
// argument.
int parse_long(int argc, char **argv, int *i, options *opt, std::FILE *out)
{
  char *arg = argv[*i], *value = nullptr;
  int id = long_option(arg, &value);
  if (id < 0)
    return usage_error("unknown option", arg);
  if (option_table[id].value != nullptr && value == nullptr && *i + 1 < argc)
    value = argv[++*i];
  if (option_table[id].value != nullptr)
    if (int rc = take_value(opt, static_cast<option_id>(id), value, arg))
      return rc;
  return take_option(opt, static_cast<option_id>(id), out);
}

// One argument of short options, together: a value is the rest of the
// argument, or the next one.
int parse_short(int argc, char **argv, int *i, options *opt, std::FILE *out)
{
  for (char *flag = argv[*i] + 1; *flag != '\0'; ++flag) {
    int id = short_option(*flag);
    char spelt[3] = {'-', *flag, '\0'};
    if (id < 0)
      return usage_error("unknown option", spelt);
    if (option_table[id].value != nullptr) {
      char *value = flag[1] != '\0' ? flag + 1 : *i + 1 < argc ? argv[++*i] : nullptr;
      if (int rc = take_value(opt, static_cast<option_id>(id), value, spelt))
        return rc;
      return take_option(opt, static_cast<option_id>(id), out);
    }
    if (int rc = take_option(opt, static_cast<option_id>(id), out))
      return rc;
  }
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
    int rc = arg[1] == '-' ? parse_long(argc, argv, &i, opt, out)
                           : parse_short(argc, argv, &i, opt, out);
    if (rc != 0)
      return rc;
  }
  *first = i;
  return 0;
}

// The length of the whole items of the `len` bytes at `buffer`, of which
// the first `kept` hold no delimiter: up to the last delimiter, or 0.
std::size_t whole_items(const char *buffer, std::size_t len, std::size_t kept, char delimiter)
{
  std::size_t whole = len;
  while (whole > kept && buffer[whole - 1] != delimiter)
    --whole;
  return whole == kept ? 0 : whole;
}

// Moves the `kept` bytes of an item not yet whole from `whole` on to the
// buffer's start, and for a long item makes room for more of it: 0, or the
// status of a failure.
int keep_item(char **buffer, std::size_t *capacity, std::size_t whole, std::size_t kept)
{
  std::memmove(*buffer, *buffer + whole, kept);
  if (kept <= *capacity / 2)
    return 0;
  int grown = grow_buffer(buffer, capacity, *capacity + 1);
  return grown != 0 ? failure("read error", grown) : 0;
}

// The items of `in`, read a block at a time: each run of whole items goes
// to handle_items, an item that the input ends without its delimiter to
// handle. What was written goes out before each read, so that an item's
// result is out before the command waits for the next. 0, or the status
// of a failure; a failed read is not the end of the input.
int handle_input(command *cmd, std::FILE *in)
{
  const char delimiter = cmd->delimiter();
  char *buffer = nullptr;
  std::size_t capacity = 0, kept = 0;
  if (int grown = grow_buffer(&buffer, &capacity, std::size_t{1} << 16))
    return failure("read error", grown);
  int rc = 0;
  for (;;) {
    if ((rc = flush(cmd->out)) != 0)
      break;
    long got = read_block(in, buffer + kept, capacity - kept);
    if (got < 0) {
      rc = failure("read error", errno != 0 ? errno : EIO);
      break;
    }
    std::size_t len = kept + static_cast<std::size_t>(got);
    if (got == 0) {
      if (len > 0)
        rc = cmd->handle(buffer, len, cmd->items_are_texts());
      break;
    }
    std::size_t whole = whole_items(buffer, len, kept, delimiter);
    if (whole > 0 && (rc = cmd->handle_items(buffer, whole)) != 0)
      break;
    kept = len - whole;
    if ((rc = keep_item(&buffer, &capacity, whole, kept)) != 0)
      break;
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

// The name of the source that gives the home, followed by the delimiter:
// 0, 1 when none gives one, or the status of a failure.
int write_home_source(const command &cmd)
{
  char *dir = nullptr;
  int source = 0;
  int rc = tilde_context_home(cmd.context, &dir, nullptr, &source);
  std::free(dir);
  if (rc == ENOENT) {
    std::fputs("marvesk: ~: no home directory\n", stderr);
    return 1;
  }
  if (rc != 0)
    return failure("cannot find the home", rc);
  const char end = cmd.delimiter();
  const char *name = tilde_home_source_name(source);
  rc = write_bytes(name, std::strlen(name), cmd.out);
  return rc != 0 ? rc : write_bytes(&end, 1, cmd.out);
}

// The library's table `table` with `more` after it, in *copy (from
// malloc): 0 or ENOMEM.
int extend_table(const char *const *table, const char *more, const char ***copy)
{
  std::size_t n = 0;
  while (table[n] != nullptr)
    ++n;
  *copy = static_cast<const char **>(std::malloc((n + 2) * sizeof(const char *)));
  if (*copy == nullptr)
    return ENOMEM;
  std::memcpy(*copy, table, n * sizeof(const char *));
  (*copy)[n] = more;
  (*copy)[n + 1] = nullptr;
  return 0;
}

// The named directory that the context refuses, when the table fails
// with EINVAL: the first entry with which a table of the entries before it
// fails. An entry that fails alone is invalid; else its NAME comes twice.
// The status of the usage error.
int refused_dir(tilde_context *context, const options &opt)
{
  std::size_t k = 1;
  while (k < opt.dir_count && tilde_context_set_named_dirs(context, opt.dirs, k) == 0)
    ++k;
  const tilde_named_dir &refused = opt.dirs[k - 1];
  bool alone = tilde_context_set_named_dirs(context, &refused, 1) == 0;
  return usage_error(alone ? "NAME given twice" : "invalid NAME=DIR", refused.name, refused.dir);
}

// Sets a context's tables as the options say: those of --path-list
// (`lines_too`: and "\n~" among the prefixes). 0 or an errno value.
int set_tables(const options &opt, tilde_context *context, bool lines_too)
{
  // The library's tables (the first API's defaults are a context's too),
  // and for runs of lines "\n~" among the prefixes; the context keeps a
  // copy. Lines that are each one path to contract start at a newline
  // and end at the next.
  const bool paths = opt.given[path_list];
  const bool line_paths = lines_too && opt.given[contract] && !opt.given[text];
  // Every path of free text, as in a log, unless the items list paths.
  const bool free_text = opt.given[contract] && opt.given[text] && !paths;
  static const char *const newline_prefixes[] = {"\n~", nullptr};
  static const char *const newline_suffixes[] = {"\n", nullptr};
  const char *const *table = paths       ? tilde_path_list_prefixes
                             : free_text ? tilde_free_text_prefixes
                                         : tilde_default_prefixes;
  int rc = 0;
  if (line_paths) {
    rc = tilde_context_set_prefixes(context, newline_prefixes);
  } else if (lines_too) {
    const char **prefixes;
    if ((rc = extend_table(table, "\n~", &prefixes)) == 0)
      rc = tilde_context_set_prefixes(context, prefixes);
    std::free(prefixes);
  } else if (paths || free_text) {
    rc = tilde_context_set_prefixes(context, table);
  }
  if (rc == 0 && line_paths)
    rc = tilde_context_set_suffixes(context, newline_suffixes);
  else if (rc == 0 && (paths || free_text))
    rc = tilde_context_set_suffixes(context, paths ? tilde_path_list_suffixes
                                                   : tilde_free_text_suffixes);
  return rc;
}

// Sets a context up as the options say: its tables, the named
// directories, remembered lookups. 0 or an errno value: EINVAL only for a
// refused NAME=DIR, since the tables and flags are the command's own.
int set_up(const options &opt, tilde_context *context, bool lines_too)
{
  // The rules first: they decide which NAMEs are valid.
  int rc = opt.rules != 0 ? tilde_context_set_rules(context, opt.rules) : 0;
  if (rc == 0)
    rc = set_tables(opt, context, lines_too);
  if (rc == 0)
    rc = tilde_context_set_named_dirs(context, opt.dirs, opt.dir_count);
  if (rc == 0)
    rc = tilde_context_set_home(context, opt.home);
  if (rc == 0)
    rc = tilde_context_set_home_sources(context, opt.sources, opt.source_count);
  if (rc == 0)
    rc = tilde_context_set_home_aliases(context, opt.aliases);
  if (rc == 0)
    rc = tilde_context_set_flags(context, TILDE_REMEMBER_USERS |
                                              (opt.given[strict] ? TILDE_STRICT : 0) |
                                              (opt.given[shell_quotes] ? TILDE_SHELL_QUOTES : 0) |
                                              (opt.given[resolve_home] ? TILDE_RESOLVE_HOME : 0));
  return rc;
}

bool always(const options &)
{
  return true;
}

bool names_with_newlines(const options &opt)
{
  if (!opt.given[contract] || opt.given[text])
    return false;
  for (std::size_t i = 0; i < opt.dir_count; ++i)
    if (std::strchr(opt.dirs[i].name, '\n') != nullptr)
      return true;
  return false;
}

// Whether standard input may be expanded many lines at a call, as the
// option table says.
bool by_runs(const options &opt)
{
  for (int id = 0; id < option_count; ++id)
    if (opt.given[id] && option_table[id].item_by_item != nullptr &&
        option_table[id].item_by_item(opt))
      return false;
  return true;
}

// The whole of the file at `path` into *text (from malloc, which the
// caller releases) and *len: 0 or an errno value.
int read_file(const char *path, char **text, std::size_t *len)
{
  *text = nullptr;
  *len = 0;
  std::FILE *file = std::fopen(path, "rb");
  if (file == nullptr)
    return errno;
  std::size_t capacity = 0;
  int rc = 0;
  for (;;) {
    if ((rc = grow_buffer(text, &capacity, *len + 4096)) != 0)
      break;
    std::size_t got = std::fread(*text + *len, 1, capacity - *len, file);
    *len += got;
    if (got == 0) {
      rc = std::ferror(file) ? (errno != 0 ? errno : EIO) : 0;
      break;
    }
  }
  std::fclose(file);
  return rc;
}

// Gives both contexts the user table of --users: 0, or the status of a
// failure, which names the file (and the line the library refuses).
int set_users(command *cmd)
{
  char *text;
  std::size_t len, bad_line = 0;
  int rc = read_file(cmd->opt.users, &text, &len);
  if (rc != 0) {
    std::free(text);
    return failure("cannot read", rc, cmd->opt.users, std::strlen(cmd->opt.users));
  }
  for (tilde_context *context : {cmd->context, cmd->lines})
    if (rc == 0 && context != nullptr)
      rc = tilde_context_set_user_table(context, text, len, &bad_line);
  std::free(text);
  if (rc == EINVAL) {
    std::fprintf(stderr, "marvesk: '%s', line %zu: not a user's passwd(5) line\n",
                 cmd->opt.users, bad_line);
    return failed;
  }
  return rc == 0 ? 0 : failure("cannot start", rc);
}

// Makes the contexts: 0, or the status of a failure.
int start(command *cmd, bool lines_too)
{
  cmd->context = tilde_context_new();
  int rc = cmd->context != nullptr ? set_up(cmd->opt, cmd->context, false) : ENOMEM;
  if (rc == 0 && lines_too) {
    cmd->lines = tilde_context_new();
    rc = cmd->lines != nullptr ? set_up(cmd->opt, cmd->lines, true) : ENOMEM;
  }
  if (rc == EINVAL)
    return refused_dir(cmd->context, cmd->opt);
  if (rc != 0)
    return failure("cannot start", rc);
  return cmd->opt.users != nullptr ? set_users(cmd) : 0;
}

// Runs what the options ask for: 0, or the status of a failure.
int run(command *cmd, int first_word, int argc, char **argv, std::FILE *in)
{
  if (cmd->opt.complete != nullptr)
    return write_completions(*cmd);
  if (cmd->opt.given[home_source])
    return write_home_source(*cmd);
  if (first_word == argc)
    return handle_input(cmd, in);
  // Each WORD whole: a word, or under --path-list a text.
  for (int i = first_word; i < argc; ++i)
    if (int rc = cmd->handle(argv[i], std::strlen(argv[i]), cmd->opt.given[path_list]))
      return rc;
  return 0;
}

}  // namespace

int run_command(int argc, char **argv, std::FILE *in, std::FILE *out)
{
  command cmd;
  cmd.out = out;
  // Room for a named directory in every argument.
  cmd.opt.dirs = static_cast<tilde_named_dir *>(
      std::malloc((static_cast<std::size_t>(argc) + 1) * sizeof(tilde_named_dir)));
  cmd.opt.aliases = static_cast<const char **>(
      std::malloc((static_cast<std::size_t>(argc) + 1) * sizeof(const char *)));
  if (cmd.opt.dirs == nullptr || cmd.opt.aliases == nullptr) {
    std::free(cmd.opt.dirs);
    std::free(cmd.opt.aliases);
    return failure("cannot start", ENOMEM);
  }
  cmd.opt.aliases[0] = nullptr;
  int first_word = 0;
  int rc = parse(argc, argv, &cmd.opt, &first_word, out);
  if (rc == 0 && cmd.opt.complete != nullptr && first_word < argc)
    rc = usage_error("a WORD beside --complete", argv[first_word]);
  if (rc == 0 && cmd.opt.given[home_source] && first_word < argc)
    rc = usage_error("a WORD beside --home-source", argv[first_word]);
  if (rc == 0 && cmd.opt.given[home_source] && cmd.opt.complete != nullptr)
    rc = usage_error("--complete beside", "--home-source");
  if (rc == 0 && cmd.opt.given[text] && !cmd.opt.given[contract])
    rc = usage_error("--text without", "--contract");
  if (rc == 0)
    rc = start(&cmd, first_word == argc && by_runs(cmd.opt));
  if (rc == 0)
    rc = run(&cmd, first_word, argc, argv, in);
  if (rc == 0)
    rc = flush(out);
  std::free(cmd.opt.dirs);
  std::free(cmd.opt.aliases);
  tilde_context_free(cmd.lines);
  tilde_context_free(cmd.context);
  return rc < 0 ? 0 : rc != 0 ? rc : cmd.status;
}
