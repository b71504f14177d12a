// The expansion rules written out plainly and slowly, apart from the
// library's code, to check it against: what a line or a word must become,
// and the calls on the user database and the hook it must make on the way.
#ifndef MARVESK_TESTS_REFERENCE_MODEL_H
#define MARVESK_TESTS_REFERENCE_MODEL_H

#include <map>
#include <optional>
#include <string>
#include <vector>

// A table, or nullopt for a null one.
using model_table = std::optional<std::vector<std::string>>;

enum class hook_kind {
  none,      // no hook is set
  declines,  // the hook returns null
  text,      // the hook returns hook_text
  name,      // the hook returns "[name]", so that the name it got shows
  retables,  // the hook returns null and installs hook_prefixes and
             // hook_suffixes, which govern the rest of the line (a context's
             // user function declines, and changes nothing)
};

struct model_world {
  model_table prefixes;
  model_table suffixes;
  std::optional<std::string> home;           // nullopt: HOME is unset
  std::map<std::string, std::string> users;  // name -> home directory
  hook_kind hook = hook_kind::none;
  std::string hook_text;  // what a hook_kind::text hook returns
  // What a hook_kind::retables hook installs: a table equal to the defaults
  // as the library's own.
  model_table hook_prefixes;
  model_table hook_suffixes;

  // For an expansion context, which asks its user function where the other
  // API asks the hook, and answers as the hook would unless `user_error`.
  std::optional<std::string> context_home;    // nullopt: none of its own
  std::optional<std::string> effective_home;  // the effective user's record
  unsigned flags = 0;                         // TILDE_STRICT, ..._NO_USER_DATABASE, ...
  // The context's named directories, in the order of its table.
  std::vector<std::pair<std::string, std::string>> named_dirs;
  // The context's user table, a name and a dir for each line (the first
  // line of a name stands).
  std::vector<std::pair<std::string, std::string>> table_users;
  std::vector<std::string> home_aliases;  // other spellings of the home, for contraction
  int user_error = 0;                         // what the user function fails with
  int lookup_error = 0;                       // what getpwnam_r and getpwuid_r fail with
  // The context's order of the home's sources (TILDE_HOME_ values; empty:
  // the platform's), and what the sources past HOME and the effective
  // user's record read. The effective user is root.
  std::vector<int> home_sources;
  std::optional<std::string> real_home;  // the real user's record, when that is another user
  std::optional<std::string> sudo_user, profile, home_drive, home_path;  // nullopt: unset

  // A table equal to the defaults is installed as the library's own (the
  // settings' initial values, a new context's tables) instead of a copy.
  bool library_tables = false;

  // A context by Windows' rules, on this POSIX machine: "\\" separates too,
  // the home comes from the profile, then the drive and path, the user
  // database is never asked, and the user table and contraction ignore
  // ASCII case.
  bool windows = false;
};

// The default tables, as model tables.
model_table model_default_prefixes();
model_table model_default_suffixes();
// The tables of path lists, as model tables.
model_table model_path_list_prefixes();
model_table model_path_list_suffixes();

// What the failure hook returns for a name.
std::optional<std::string> model_hook(const model_world &world, const std::string &name);

struct model_result {
  std::string text;
  // The calls, in the words of fake_user_database.h's log:
  // "getpwnam(name) hook(name) endpwent() ", or for a context
  // "getpwnam_r(name) user(name) getpwuid_r() ".
  std::string calls;
  int error = 0;  // a context's errno value, with `text` left empty
};

// tilde_expand and tilde_expand_word: the text ends at its first NUL.
model_result model_expand(const model_world &world, const std::string &line);
model_result model_expand_word(const model_world &world, const std::string &word);

// tilde_context_expand and tilde_context_expand_word: every byte counts.
model_result model_context_expand(const model_world &world, const std::string &text);
model_result model_context_expand_word(const model_world &world, const std::string &word);

// tilde_context_contract: the home for "~" and the named directories,
// without their trailing slashes, become "~" and "~NAME" where the path is
// one or begins with one and "/"; the shortest result wins, on a tie a
// named directory, then the earlier.
model_result model_context_contract(const model_world &world, const std::string &path);
// Whether two paths are the same as the world's rules compare them in a
// contraction (by Windows' rules ASCII letters without case, and "\\" as
// "/").
bool model_same_path(const model_world &world, const std::string &a, const std::string &b);

// tilde_context_contract_text, without TILDE_SHELL_QUOTES: each path (a
// "/" at the text's start or at a prefix entry's "~", up to a suffix
// entry's match after it) contracted as model_context_contract does.
model_result model_context_contract_text(const model_world &world, const std::string &text);

// The tilde words that a context finds in `text` (each it would expand,
// whatever it expands to), as their start and length, in order.
std::vector<std::pair<std::size_t, std::size_t>> model_context_words(const model_world &world,
                                                                     const std::string &text);

#endif
