#include "reference_model.h"

#include <marvesk/tilde.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <tuple>
#include <vector>

namespace {

bool match_at(const std::string &text, std::size_t i, const std::string &entry)
{
  return !entry.empty() && text.compare(i, entry.size(), entry) == 0;
}

// Whether `c` separates path components by the world's rules.
bool separates(const model_world &world, char c)
{
  return c == '/' || (world.windows && c == '\\');
}

// The place of the first separator of `text` from `from` on, or npos.
std::size_t first_separator(const model_world &world, const std::string &text,
                            std::size_t from = 0)
{
  return text.find_first_of(world.windows ? "/\\" : "/", from);
}

// The position of the last character of the leftmost prefix match (the
// earlier entry at one position), 0 when the text begins with "~", or the
// text's length.
std::size_t word_start(const model_world &world, const std::string &text)
{
  if (text.empty() || text[0] == '~')
    return 0;
  if (!world.prefixes)
    return text.size();
  for (std::size_t i = 0; i < text.size(); ++i)
    for (const std::string &entry : *world.prefixes)
      if (match_at(text, i, entry))
        return i + entry.size() - 1;
  return text.size();
}

// The length of the word at the start of `text`.
std::size_t word_length(const model_world &world, const std::string &text)
{
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (separates(world, text[i]))
      return i;
    if (world.suffixes)
      for (const std::string &entry : *world.suffixes)
        if (match_at(text, i, entry))
          return i;
  }
  return text.size();
}

// Longer user names are never looked up.
constexpr std::size_t longest_looked_up = 4096;

}  // namespace

model_table model_path_list_prefixes()
{
  return std::vector<std::string>{" ~", "\t~", "=~", ":~"};
}

model_table model_path_list_suffixes()
{
  return std::vector<std::string>{" ", "\n", ":"};
}

model_table model_default_prefixes()
{
  return std::vector<std::string>{" ~", "\t~"};
}

model_table model_default_suffixes()
{
  return std::vector<std::string>{" ", "\n"};
}

std::optional<std::string> model_hook(const model_world &world, const std::string &name)
{
  switch (world.hook) {
    case hook_kind::text:
      return world.hook_text;
    case hook_kind::name:
      return "[" + name + "]";
    default:
      return std::nullopt;
  }
}

model_result model_expand_word(const model_world &world, const std::string &word)
{
  if (word.empty() || word[0] != '~')
    return {word, ""};
  if (word.size() == 1 || word[1] == '/')
    return {world.home.value_or("") + word.substr(1), ""};

  std::size_t slash = word.find('/');
  std::string name = word.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
  std::string rest = slash == std::string::npos ? "" : word.substr(slash);
  bool looked_up = name.size() <= longest_looked_up;
  model_result r{word, looked_up ? "getpwnam(" + name + ") " : ""};
  auto user = looked_up ? world.users.find(name) : world.users.end();
  if (user != world.users.end()) {
    r.text = user->second + rest;
  } else if (world.hook != hook_kind::none) {
    r.calls += "hook(" + name + ") ";
    if (std::optional<std::string> text = model_hook(world, name))
      r.text = *text + rest;
  }
  if (looked_up)
    r.calls += "endpwent() ";
  return r;
}

namespace {

// The line loop of both APIs, with `expand_word` for each word; the first
// error ends it.
// `expand_word(world, word, after)` expands a word, and `after` is the text
// that follows it; it may change the world's tables for the rest of the
// line.
template <typename Expand_word>
model_result expand_line(model_world world, std::string rest, Expand_word expand_word)
{
  model_result r;
  for (;;) {
    std::size_t start = word_start(world, rest);
    r.text += rest.substr(0, start);
    rest.erase(0, start);
    std::size_t end = word_length(world, rest);
    if (start == 0 && end == 0) {
      if (rest.empty())
        return r;
      // Neither plain text nor a word: the next character is plain text.
      r.text += rest[0];
      rest.erase(0, 1);
      continue;
    }
    model_result word = expand_word(world, rest.substr(0, end), rest.substr(end));
    r.calls += word.calls;
    if (word.error != 0)
      return {"", r.calls, word.error};
    r.text += word.text;
    rest.erase(0, end);
  }
}

}  // namespace

model_result model_expand(const model_world &world, const std::string &line)
{
  // The first API's rules are POSIX's everywhere.
  model_world posix = world;
  posix.windows = false;
  // The text ends at its first NUL, as for the C functions.
  return expand_line(posix, line.substr(0, line.find('\0')),
                     [](model_world &w, const std::string &word, const std::string &) {
                       model_result r = model_expand_word(w, word);
                       if (w.hook == hook_kind::retables && r.calls.find("hook(") != r.calls.npos) {
                         w.prefixes = w.hook_prefixes;
                         w.suffixes = w.hook_suffixes;
                       }
                       return r;
                     });
}

// A lookup that fails with ENOENT or ESRCH found nobody; other errors end
// the expansion.
static bool lookup_fails(const model_world &world)
{
  return world.lookup_error != 0 && world.lookup_error != ENOENT && world.lookup_error != ESRCH;
}

namespace {

// What one call keeps: the home for "~", found once per call and again
// after the user function has run; under TILDE_REMEMBER_USERS, the
// names it has looked up.
struct effective_record {
  bool read = false;
  std::optional<std::string> home;
  std::set<std::string> looked_up;
};

// A directory as it stands before the rest of a path: without its trailing
// separators.
std::string trimmed(const model_world &world, std::string dir)
{
  while (!dir.empty() && separates(world, dir.back()))
    dir.pop_back();
  return dir;
}

// A context's home before the text that follows its word: without its
// trailing separators; unless that text begins with one, the root, all
// separators, is "/", and by Windows' rules a drive's root ("C:\\") keeps
// its own.
std::string home_before(const model_world &world, const std::string &home,
                        const std::string &after)
{
  std::string head = trimmed(world, home);
  bool separator_after = !after.empty() && separates(world, after[0]);
  if (head.empty() && !home.empty() && !separator_after)
    head = "/";
  if (world.windows && head.size() == 2 && home.size() > 2 && head[1] == ':' && !separator_after)
    head = home.substr(0, 3);
  return head;
}

// A variable's value, when it is set and not empty.
std::optional<std::string> set_value(const std::optional<std::string> &variable)
{
  return variable && !variable->empty() ? variable : std::nullopt;
}

// A record of the user database for a source of the home: `call` is what
// asks for it; a lookup that fails with ENOENT or ESRCH finds nobody.
int source_record(const model_world &world, const std::string &call,
                  const std::optional<std::string> &record, std::string &calls,
                  std::optional<std::string> *found)
{
  calls += call;
  if (lookup_fails(world))
    return world.lookup_error;
  if (world.lookup_error == 0)
    *found = record;
  return 0;
}

// What one source of the home gives. 0, or the lookup's error.
int source_home(const model_world &world, int source, std::string &calls,
                std::optional<std::string> *found)
{
  const bool database = !(world.flags & TILDE_NO_USER_DATABASE) && !world.windows;
  switch (source) {
  case TILDE_HOME_VARIABLE:
    *found = set_value(world.home);
    return 0;
  case TILDE_HOME_EFFECTIVE_USER:
    return database ? source_record(world, "getpwuid_r() ", world.effective_home, calls, found)
                    : 0;
  case TILDE_HOME_REAL_USER:
    if (!database)
      return 0;
    return world.real_home
               ? source_record(world, "getpwuid_r(1000) ", world.real_home, calls, found)
               : source_record(world, "getpwuid_r() ", world.effective_home, calls, found);
  case TILDE_HOME_SUDO_USER: {
    std::optional<std::string> name = set_value(world.sudo_user);
    if (!database || !name || name->size() > longest_looked_up)
      return 0;
    auto user = world.users.find(*name);
    std::optional<std::string> record;
    if (user != world.users.end())
      record = user->second;
    return source_record(world, "getpwnam_r(" + *name + ") ", record, calls, found);
  }
  case TILDE_HOME_PROFILE:
    *found = set_value(world.profile);
    return 0;
  default:
    if (set_value(world.home_drive) && set_value(world.home_path))
      *found = *world.home_drive + *world.home_path;
    return 0;
  }
}

// The home for "~" by a context's rule: its own, else the first source of
// its order that gives one (HOME, then the effective user's record, when
// it has none), found once per call. 0, or a lookup's error; the calls go
// to `calls`.
int home_for_tilde(const model_world &world, effective_record &effective, std::string &calls,
                   std::optional<std::string> *found)
{
  if (world.context_home) {
    *found = world.context_home;
    return 0;
  }
  if (!effective.read) {
    std::vector<int> order = world.home_sources;
    if (order.empty() && world.windows)
      order = {TILDE_HOME_PROFILE, TILDE_HOME_DRIVE_AND_PATH};
    else if (order.empty())
      order = {TILDE_HOME_VARIABLE, TILDE_HOME_EFFECTIVE_USER};
    std::optional<std::string> home;
    for (int source : order) {
      if (int rc = source_home(world, source, calls, &home))
        return rc;
      if (home)
        break;
    }
    effective.read = true;
    effective.home = home;
  }
  *found = effective.home;
  return 0;
}

// The user database's home for `name`, asked unless remembered; a name
// that holds a NUL or is longer than the database takes is never asked.
int database_home(const model_world &world, const std::string &name, effective_record &effective,
                  std::string &calls, std::optional<std::string> *found)
{
  if ((world.flags & TILDE_NO_USER_DATABASE) || world.windows || name.find('\0') != std::string::npos ||
      name.size() > longest_looked_up)
    return 0;
  bool remembered = (world.flags & TILDE_REMEMBER_USERS) && effective.looked_up.count(name);
  if (!remembered) {
    calls += "getpwnam_r(" + name + ") ";
    if (lookup_fails(world))
      return world.lookup_error;
    effective.looked_up.insert(name);
  }
  auto user = world.users.find(name);
  if (world.lookup_error == 0 && user != world.users.end())
    *found = user->second;
  return 0;
}

// The user function's answer for `name`, after which the effective record
// is read again.
int user_function_home(const model_world &world, const std::string &name,
                       effective_record &effective, std::string &calls,
                       std::optional<std::string> *found)
{
  if (world.hook == hook_kind::none)
    return 0;
  calls += "user(" + name + ") ";
  effective.read = false;
  effective.home.reset();
  if (world.user_error != 0)
    return world.user_error;
  // The function's answer is a C string: it ends at its first NUL.
  if ((*found = model_hook(world, name)))
    *found = (*found)->substr(0, (*found)->find('\0'));
  return 0;
}

// An ASCII capital as its small letter.
char ascii_lower(char c)
{
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool is_letter(char c)
{
  return ascii_lower(c) >= 'a' && ascii_lower(c) <= 'z';
}

// Whether two names are the same but for ASCII case.
bool same_letters(const std::string &a, const std::string &b)
{
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

// The home for "~NAME": a named directory, else the user table, else the
// user database, else the user function.
int home_for_name(const model_world &world, const std::string &name, effective_record &effective,
                  std::string &calls, std::optional<std::string> *found)
{
  for (const auto &[named, dir] : world.named_dirs)
    if (named == name)
      *found = dir;
  for (auto user = world.table_users.begin(); !*found && user != world.table_users.end(); ++user)
    if (world.windows ? same_letters(user->first, name) : user->first == name)
      *found = user->second;
  if (!*found)
    if (int rc = database_home(world, name, effective, calls, found))
      return rc;
  return *found ? 0 : user_function_home(world, name, effective, calls, found);
}

model_result context_word(const model_world &world, const std::string &word,
                          const std::string &after, effective_record &effective)
{
  if (word.empty() || word[0] != '~')
    return {word, ""};
  bool home_word = word.size() == 1 || separates(world, word[1]);
  std::size_t slash = first_separator(world, word);
  std::string name =
      home_word ? "" : word.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
  std::string rest = word.substr(1 + name.size());
  model_result r{word, ""};
  std::optional<std::string> found;
  int rc = home_word ? home_for_tilde(world, effective, r.calls, &found)
                     : home_for_name(world, name, effective, r.calls, &found);
  if (rc != 0)
    return {"", r.calls, rc};
  if (found)
    r.text = home_before(world, *found, rest + after) + rest;
  else if (world.flags & TILDE_STRICT)
    return {"", r.calls, ENOENT};
  return r;
}

// Which bytes the POSIX shell's quoting quotes: a backslash outside quotes
// and the byte after it; '...' whole; "..." whole, where a backslash
// before one of " \ $ ` and a newline keeps that byte from ending it. The
// quoting characters count as quoted.
std::vector<bool> quoted_bytes(const std::string &t)
{
  std::vector<bool> q(t.size(), false);
  enum { outside, single, dbl } state = outside;
  for (std::size_t i = 0; i < t.size(); ++i) {
    char c = t[i];
    if (state == single) {
      q[i] = true;
      if (c == '\'')
        state = outside;
    } else if (state == dbl) {
      q[i] = true;
      if (c == '"')
        state = outside;
      else if (c == '\\' && i + 1 < t.size() &&
               std::string("\"\\$`\n").find(t[i + 1]) != std::string::npos)
        q[++i] = true;
    } else if (c == '\\') {
      q[i] = true;
      if (i + 1 < t.size())
        q[++i] = true;
    } else if (c == '\'' || c == '"') {
      q[i] = true;
      state = c == '"' ? dbl : single;
    }
  }
  return q;
}

bool unquoted(const std::vector<bool> &q, std::size_t from, std::size_t to)
{
  for (std::size_t i = from; i < to; ++i)
    if (q[i])
      return false;
  return true;
}

// Whether `entry` matches at byte i with none of its bytes quoted.
bool unquoted_match(const std::string &text, const std::vector<bool> &q, std::size_t i,
                    const std::string &entry)
{
  return match_at(text, i, entry) && unquoted(q, i, i + entry.size());
}

// Where the next word starts from `pos`: at an unquoted "~" there, else at
// the last byte of the leftmost unquoted prefix match; the text's size for
// none.
std::size_t quoted_word_start(const model_world &world, const std::string &text,
                              const std::vector<bool> &q, std::size_t pos)
{
  if (pos < text.size() && text[pos] == '~' && !q[pos])
    return pos;
  if (!world.prefixes)
    return text.size();
  for (std::size_t i = pos; i < text.size(); ++i)
    for (const std::string &entry : *world.prefixes)
      if (unquoted_match(text, q, i, entry))
        return i + entry.size() - 1;
  return text.size();
}

// Where the word from `start` ends: before an unquoted "/" or an unquoted
// suffix match, or at the text's end.
std::size_t quoted_word_end(const model_world &world, const std::string &text,
                            const std::vector<bool> &q, std::size_t start)
{
  std::size_t end = start;
  for (; end < text.size(); ++end) {
    if (separates(world, text[end]) && !q[end])
      return end;
    if (world.suffixes)
      for (const std::string &entry : *world.suffixes)
        if (unquoted_match(text, q, end, entry))
          return end;
  }
  return end;
}

// expand_line's rules, where a prefix or a suffix counts only with none of
// its bytes quoted, a "/" ends a word only unquoted, and a word with a
// quoted byte stays.
template <typename Expand_word>
model_result expand_quoted_line(const model_world &world, const std::string &text,
                                Expand_word expand_word)
{
  std::vector<bool> q = quoted_bytes(text);
  model_result r;
  for (std::size_t pos = 0;;) {
    std::size_t start = quoted_word_start(world, text, q, pos);
    r.text += text.substr(pos, start - pos);
    if (start == text.size())
      return r;
    std::size_t end = quoted_word_end(world, text, q, start);
    if (end == start && start == pos) {
      r.text += text[start];  // neither plain text nor a word before it
      ++end;
    } else if (end != start && unquoted(q, start, end)) {
      model_result word = expand_word(world, text.substr(start, end - start), text.substr(end));
      r.calls += word.calls;
      if (word.error != 0)
        return {"", r.calls, word.error};
      r.text += word.text;
    } else {
      r.text += text.substr(start, end - start);
    }
    pos = end;
  }
}

}  // namespace

model_result model_context_expand_word(const model_world &world, const std::string &word)
{
  effective_record effective;
  if (world.flags & TILDE_SHELL_QUOTES) {
    // The tilde-prefix runs to the first unquoted "/".
    std::vector<bool> q = quoted_bytes(word);
    std::size_t slash = 0;
    while (slash < word.size() && !(word[slash] == '/' && !q[slash]))
      ++slash;
    if (!unquoted(q, 0, slash))
      return {word, ""};
  }
  return context_word(world, word, "", effective);
}

model_result model_context_expand(const model_world &world, const std::string &text)
{
  effective_record effective;
  if (world.flags & TILDE_SHELL_QUOTES)
    return expand_quoted_line(world, text,
                              [&effective](const model_world &w, const std::string &word,
                                           const std::string &after) {
                                return context_word(w, word, after, effective);
                              });
  return expand_line(world, text,
                     [&effective](const model_world &w, const std::string &word,
                                  const std::string &after) {
                       return context_word(w, word, after, effective);
                     });
}

std::vector<std::pair<std::size_t, std::size_t>> model_context_words(const model_world &world,
                                                                     const std::string &text)
{
  std::vector<std::pair<std::size_t, std::size_t>> words;
  auto note = [&](const model_world &, const std::string &word, const std::string &after) {
    if (!word.empty() && word[0] == '~')
      words.push_back({text.size() - after.size() - word.size(), word.size()});
    return model_result{word, ""};
  };
  if (world.flags & TILDE_SHELL_QUOTES)
    expand_quoted_line(world, text, note);
  else
    expand_line(world, text, note);
  return words;
}

namespace {

// Whether a trimmed directory is a path from a root, and not a root alone:
// from "/", and by Windows' rules also from "\\" or a drive ("C:\\").
bool from_a_root(const model_world &world, const std::string &d)
{
  if (d.empty())
    return false;
  if (separates(world, d[0]))
    return true;
  return world.windows && d.size() > 2 && is_letter(d[0]) && d[1] == ':' &&
         separates(world, d[2]);
}

// Whether `path` begins with `d`, by Windows' rules ASCII letters without
// case and "\\" as "/".
bool begins_with(const model_world &world, const std::string &path, const std::string &d)
{
  if (path.size() < d.size())
    return false;
  for (std::size_t i = 0; i < d.size(); ++i) {
    char x = path[i], y = d[i];
    if (world.windows && separates(world, x) && separates(world, y))
      continue;
    if (world.windows ? ascii_lower(x) != ascii_lower(y) : x != y)
      return false;
  }
  return true;
}

// The contraction of `path` with the home for "~" found: the candidates,
// each as (the result's length, 0 for a named directory, its place) and
// the result: the root, relative directories and a named directory
// shorter than its "~NAME" never contract; whole components only. The
// home's aliases give "~" as the home does, after it.
std::string contracted_path(const model_world &world, const std::optional<std::string> &home,
                            const std::string &path)
{
  std::optional<std::tuple<std::size_t, int, std::size_t, std::string>> best;
  auto consider = [&](const std::string &dir, const std::string &word, int kind,
                      std::size_t place) {
    std::string d = trimmed(world, dir);
    // Under shell quotes a backslash quotes: a word's prefix ends at "/".
    bool quotes = world.flags & TILDE_SHELL_QUOTES;
    if (!from_a_root(world, d) || !begins_with(world, path, d) ||
        (path.size() != d.size() && !separates(world, path[d.size()])) ||
        (quotes && path.size() != d.size() && path[d.size()] == '\\') || word.size() > d.size())
      return;
    std::string result = word + path.substr(d.size());
    auto candidate = std::make_tuple(result.size(), kind, place, result);
    if (!best || candidate < *best)
      best = candidate;
  };
  if (home) {
    consider(*home, "~", 1, 0);
    for (std::size_t i = 0; i < world.home_aliases.size(); ++i)
      consider(world.home_aliases[i], "~", 1, i + 1);
  }
  for (std::size_t i = 0; i < world.named_dirs.size(); ++i)
    consider(world.named_dirs[i].second, "~" + world.named_dirs[i].first, 0, i);
  return best ? std::get<3>(*best) : path;
}

// The entries of a context's copy of `table`: a context refuses empty
// entries, which match nothing.
std::vector<std::string> context_entries(const model_table &table)
{
  std::vector<std::string> entries;
  if (table)
    for (const std::string &entry : *table)
      if (!entry.empty())
        entries.push_back(entry);
  return entries;
}

// Whether one of `suffixes` matches text[k...].
bool suffix_at_in(const std::vector<std::string> &suffixes, const std::string &text,
                  std::size_t k)
{
  for (const std::string &s : suffixes)
    if (text.compare(k, s.size(), s) == 0)
      return true;
  return false;
}

// Whether a path may start at text[i]: a "/" (by Windows' rules also a
// "\\" or a drive's letter and ":") at the text's start or where a prefix
// entry's "~" would be.
bool path_starts(const model_world &world, const std::vector<std::string> &prefixes,
                 const std::string &text, std::size_t i)
{
  bool drive = world.windows && is_letter(text[i]) && i + 1 < text.size() && text[i + 1] == ':';
  if (!separates(world, text[i]) && !drive)
    return false;
  if (i == 0)
    return true;
  for (const std::string &p : prefixes) {
    std::size_t n = p.size() - 1;
    if (p.back() == '~' && n <= i && text.compare(i - n, n, p, 0, n) == 0)
      return true;
  }
  return false;
}

}  // namespace

bool model_same_path(const model_world &world, const std::string &a, const std::string &b)
{
  return a.size() == b.size() && begins_with(world, a, b);
}

model_result model_context_contract(const model_world &world, const std::string &path)
{
  model_result r{path, ""};
  std::optional<std::string> home;
  effective_record effective;
  if (int rc = home_for_tilde(world, effective, r.calls, &home))
    return {"", r.calls, rc};
  r.text = contracted_path(world, home, path);
  return r;
}

model_result model_context_contract_text(const model_world &world, const std::string &text)
{
  model_result r{"", ""};
  std::optional<std::string> home;
  effective_record effective;
  if (int rc = home_for_tilde(world, effective, r.calls, &home))
    return {"", r.calls, rc};
  const std::vector<std::string> prefixes = context_entries(world.prefixes);
  const std::vector<std::string> suffixes = context_entries(world.suffixes);
  for (std::size_t i = 0; i < text.size();) {
    if (!path_starts(world, prefixes, text, i)) {
      r.text += text[i++];
      continue;
    }
    std::size_t end = i + 1;
    while (end < text.size() && !suffix_at_in(suffixes, text, end))
      ++end;
    std::string path = text.substr(i, end - i);
    std::string contracted = contracted_path(world, home, path);
    // Kept only where its "~" or "~NAME" is the whole word that expansion
    // would find.
    std::string out = contracted + text.substr(end);
    std::size_t head = std::min(first_separator(world, contracted), contracted.size());
    for (std::size_t k = 0; k < head && contracted != path; ++k)
      if (suffix_at_in(suffixes, out, k))
        contracted = path;
    r.text += contracted;
    i = end;
  }
  return r;
}
