/*
 * Runs the library and the reference model on one input in one described world, and returns their
 * differences as text, empty when they agree. A world is turned into process-wide state (the
 * library's tables and hook, the environment, the fake user database and ids) and, for the context
 * calls, into a fresh context. Each result is a text, a log of lookups and an error, so a wrong
 * number or order of lookups counts as much as a wrong text. Since the state is shared, a world
 * must be installed anew before each run whose log is compared, and two comparisons must not run
 * at once.
 */
#include "model_harness.h"

#include <marvesk/tilde.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fake_user_database.h"
#include "scoped_settings.h"

namespace {

// The world that world_hook answers from: the hook receives just a name, so its world has to come
// from here. install_world sets it without copying, so the world must outlive the expansions run
// in it.
const model_world *current;
// Storage behind the library's global tables, which point straight into these arrays. The hook has
// a pair of its own, so that changing tables in the middle of an expansion does not overwrite the
// arrays that were installed before it.
std::vector<const char *> prefix_slots, suffix_slots, hook_prefix_slots, hook_suffix_slots;

// Tells whether to use the library's own table object rather than a list built here with equal
// entries. Both ways are worth running: a world with the default entries and library_tables false
// passes them as a caller's table.
bool own_prefixes(const model_world &world)
{
  return world.library_tables && world.prefixes == model_default_prefixes();
}

bool own_suffixes(const model_world &world)
{
  return world.library_tables && world.suffixes == model_default_suffixes();
}

// The table as a string list, or NULL for none; a context refuses empty
// entries, which match nothing, so `skip_empty` leaves them out.
const char *const *slots_of(std::vector<const char *> &slots, const model_table &table,
                            bool skip_empty)
{
  // No table is not the same as an empty one: nullopt gives NULL, while a table without entries
  // gives a list that holds just the terminator.
  if (!table)
    return nullptr;
  // The slots borrow the characters of the table's strings, so the list is good until the table
  // changes or the same slots are filled again.
  slots.clear();
  for (const std::string &entry : *table)
    if (!skip_empty || !entry.empty())
      slots.push_back(entry.c_str());
  slots.push_back(nullptr);
  return slots.data();
}

// The copy comes from malloc because whoever receives a hook's answer releases it with free. The
// size includes the NUL; a failed allocation gives NULL, which reads as no answer.
char *copy_of(const std::string &text)
{
  char *copy = static_cast<char *>(std::malloc(text.size() + 1));
  return copy != nullptr ? static_cast<char *>(std::memcpy(copy, text.c_str(), text.size() + 1))
                         : nullptr;
}

// Hook for the global entry points. It logs itself first, so that its place among the database
// lookups can be compared with the model's order.
char *world_hook(const char *name)
{
  fake_log_note("hook", name);
  // This kind of hook replaces both global tables while the expansion that called it is still
  // under way, then answers like the others.
  if (current->hook == hook_kind::retables) {
    const model_world &w = *current;
    tilde_additional_prefixes = w.hook_prefixes == model_default_prefixes()
                                    ? library_prefixes
                                    : slots_of(hook_prefix_slots, w.hook_prefixes, false);
    tilde_additional_suffixes = w.hook_suffixes == model_default_suffixes()
                                    ? library_suffixes
                                    : slots_of(hook_suffix_slots, w.hook_suffixes, false);
  }
  std::optional<std::string> text = model_hook(*current, name);
  return text ? copy_of(*text) : nullptr;
}

// The context's counterpart of world_hook. It finds its world through `data`, not `current`, and
// logs as "user", so the two are told apart in the log. The name comes with a length and is copied
// before use as a string. An error is returned before any answer is made; an unknown name returns
// 0 and leaves *dir as it was.
int world_user_func(void *data, const char *name, std::size_t name_len, char **dir)
{
  const model_world &world = *static_cast<const model_world *>(data);
  std::string user(name, name_len);
  fake_log_note("user", user);
  if (world.user_error != 0)
    return world.user_error;
  if (std::optional<std::string> text = model_hook(world, user))
    *dir = copy_of(*text);
  return 0;
}

// Makes `world` the library's and the fake user database's.
void install_world(const model_world &world)
{
  current = &world;
  tilde_additional_prefixes =
      own_prefixes(world) ? library_prefixes : slots_of(prefix_slots, world.prefixes, false);
  tilde_additional_suffixes =
      own_suffixes(world) ? library_suffixes : slots_of(suffix_slots, world.suffixes, false);
  tilde_expansion_failure_hook = world.hook == hook_kind::none ? nullptr : world_hook;
  set_home(world.home);
  std::vector<fake_user> users;
  for (const auto &[name, home] : world.users)
    users.push_back({name, home});
  // Must come before the four calls below: fake_users resets the effective user's record, the ids
  // and the lookup error, and would undo them. It also empties the log, so each run starts from
  // nothing.
  fake_users(users);
  fake_effective_user(world.effective_home);
  // The effective user is 0 in every world, as SUDO_USER counts only for root. With a home for the
  // real user the real id becomes 1000, so that it has a record apart; otherwise both ids are 0
  // and share the effective user's record.
  fake_user_ids(world.real_home ? 1000 : 0, 0);
  fake_real_user(world.real_home);
  fake_lookup_error(world.lookup_error);
  const std::pair<const char *, const std::optional<std::string> &> variables[] = {
      {"SUDO_USER", world.sudo_user},
      {"USERPROFILE", world.profile},
      {"HOMEDRIVE", world.home_drive},
      {"HOMEPATH", world.home_path}};
  // An absent variable is removed and an empty one is set to "", since a world may hold either and
  // they are different cases.
  for (const auto &[name, value] : variables)
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
}

// A context set up as `world` says, or NULL.
owned_context context_of(const model_world &world)
{
  owned_context context = new_context();
  // These lists, and the passwd text below, end with this function while the context lives on, so
  // the harness relies on the setters not keeping pointers into them.
  std::vector<const char *> prefixes, suffixes, aliases;
  for (const std::string &alias : world.home_aliases)
    aliases.push_back(alias.c_str());
  aliases.push_back(nullptr);
  std::vector<tilde_named_dir> named;
  for (const auto &[name, dir] : world.named_dirs)
    named.push_back({name.c_str(), dir.c_str()});
  std::string passwd;
  // One passwd line for each entry: {"t", "/srv/t"} becomes "t:x:1000:1000:t:/srv/t:/bin/sh". A
  // name listed twice gives two lines, which leaves the choice between them to the library.
  for (const auto &[name, dir] : world.table_users)
    passwd += name + ":x:1000:1000:" + name + ":" + dir + ":/bin/sh\n";
  // The first setter that fails ends the chain and the result is NULL. Where the world uses the
  // library's own table the setter is skipped, so the context keeps the tables it was created
  // with. An absent context_home is passed as NULL.
  if (context == nullptr ||
      tilde_context_set_named_dirs(context.get(), named.data(), named.size()) != 0 ||
      (!world.table_users.empty() &&
       tilde_context_set_user_table(context.get(), passwd.data(), passwd.size(), nullptr) != 0) ||
      (!own_prefixes(world) &&
       tilde_context_set_prefixes(context.get(), slots_of(prefixes, world.prefixes, true)) != 0) ||
      (!own_suffixes(world) &&
       tilde_context_set_suffixes(context.get(), slots_of(suffixes, world.suffixes, true)) != 0) ||
      tilde_context_set_home(context.get(), world.context_home ? world.context_home->c_str()
                                                               : nullptr) != 0 ||
      tilde_context_set_home_aliases(context.get(), aliases.data()) != 0 ||
      tilde_context_set_flags(context.get(), world.flags) != 0 ||
      tilde_context_set_home_sources(context.get(), world.home_sources.data(),
                                     world.home_sources.size()) != 0 ||
      tilde_context_set_user_func(context.get(),
                                  world.hook == hook_kind::none ? nullptr : world_user_func,
                                  const_cast<model_world *>(&world)) != 0 ||
      // Last, so that every setting above follows the rules.
      (world.windows && tilde_context_set_rules(context.get(), TILDE_RULES_WINDOWS) != 0))
    return nullptr;
  return context;
}

// Control bytes and NULs written as \xNN, so that a report prints whole.
std::string visible(const std::string &text)
{
  // The backslash is escaped too, so that a printed \x0a can only mean a newline byte: a real
  // backslash prints as \x5c. Bytes from 0x80 up are left as they are.
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (char c : text) {
    // Where char is signed, a byte such as 0xff would be negative, pass the test for control bytes
    // and index `digits` out of range.
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f || c == '\\')
      out += std::string("\\x") + digits[u >> 4] + digits[u & 15];
    else
      out += c;
  }
  return out;
}

// Each report ends in a newline, so that several can be joined into one string of differences.
std::string describe(const char *what, const std::string &input, const std::string &got,
                     const std::string &want)
{
  return std::string(what) + " of '" + visible(input) + "': got '" + visible(got) +
         "', expected '" + visible(want) + "'\n";
}

}  // namespace

// Checks the global entry points first, then the context's expansion, spans, path contraction and
// text contraction. Differences are collected rather than returned at the first, so one failing
// round shows which calls disagree.
std::string compare_with_model(const model_world &world, const std::string &line)
{
  scoped_library_settings settings;
  scoped_home home(world.home);
  // The global entry points take C strings, so they and their models get the line up to its first
  // NUL. The context calls below take a length and get the whole line, NULs included.
  std::string text = line.substr(0, line.find('\0'));
  std::string differences;
  struct {
    const char *name;
    char *(*expand)(const char *);
    model_result (*model)(const model_world &, const std::string &);
  } entries[] = {{"tilde_expand", tilde_expand, model_expand},
                 {"tilde_expand_word", tilde_expand_word, model_expand_word}};
  for (const auto &entry : entries) {
    // Installed again for each entry point: a hook may have changed the tables in the run before,
    // and the log has to start empty.
    install_world(world);
    // In a block of its size, so that a read past the NUL is caught.
    std::unique_ptr<char[]> exact(new char[text.size() + 1]);
    std::memcpy(exact.get(), text.c_str(), text.size() + 1);
    char *block = entry.expand(exact.get());
    std::string got(block);
    std::free(block);
    model_result want = entry.model(world, text);
    if (got != want.text)
      differences += describe(entry.name, text, got, want.text);
    if (fake_log() != want.calls)
      differences += describe(entry.name, text, fake_log(), want.calls);
  }

  for (bool as_word : {false, true}) {
    const char *name = as_word ? "tilde_context_expand_word" : "tilde_context_expand";
    model_result got = context_expansion(world, line, as_word);
    model_result want = as_word ? model_context_expand_word(world, line)
                                : model_context_expand(world, line);
    if (got.error != want.error)
      differences += describe(name, line, "error " + std::to_string(got.error),
                              "error " + std::to_string(want.error));
    if (got.text != want.text)
      differences += describe(name, line, got.text, want.text);
    if (got.calls != want.calls)
      differences += describe(name, line, got.calls, want.calls);
  }

  // The spans: the same result, and each span's text part replaced by its
  // result part rebuilds it, from words that changed, in order.
  {
    model_result plain = context_expansion(world, line, false);
    model_result spanned = context_spans(world, line);
    if (spanned.error != plain.error || spanned.text != plain.text)
      differences += describe("tilde_context_expand_spans", line, spanned.text, plain.text);
    // For spans, `calls` holds a description of what is wrong with them, not a log of lookups.
    if (!spanned.calls.empty())
      differences += describe("the spans", line, spanned.calls, "");
  }

  // The home for "~" as the model finds it, so that paths under it are
  // contracted too.
  std::vector<std::string> paths = {line};
  // An error, or "~" given back unchanged, means there is no home to build a path from.
  model_result tilde_home = model_context_expand_word(world, "~");
  if (tilde_home.error == 0 && tilde_home.text != "~")
    paths.push_back(tilde_home.text + line);
  // Joined without a separator, so a directory "/home/u" gives a path inside it for the line "/x",
  // but the sibling "/home/uab" for the line "ab", which tests that a match ends at a whole
  // component.
  for (const auto &named : world.named_dirs)
    paths.push_back(named.second + line);
  for (const std::string &path : paths) {
    model_result got = context_contraction(world, path);
    model_result want = model_context_contract(world, path);
    if (got.error != want.error)
      differences += describe("tilde_context_contract", path, "error " + std::to_string(got.error),
                              "error " + std::to_string(want.error));
    if (got.text != want.text)
      differences += describe("tilde_context_contract", path, got.text, want.text);
    if (got.calls != want.calls)
      differences += describe("tilde_context_contract", path, got.calls, want.calls);
    // A contraction that changed the path must not be longer than it and must expand back to the
    // same path. It is expanded as one word, since a path may hold blanks. With aliases the way
    // back is not checked: a path spelled by an alias can come back in the home's own spelling.
    if (got.error == 0 && got.text != path) {
      if (got.text.size() > path.size())
        differences += describe("tilde_context_contract (longer)", path, got.text, path);
      model_result back = context_expansion(world, got.text, true);
      if (world.home_aliases.empty() &&
          (back.error != 0 || !model_same_path(world, back.text, path)))
        differences += describe("tilde_context_expand_word of the contraction", got.text,
                                back.text, path);
    }
  }

  // Every path of a text: the line, and the paths above between words.
  std::string text_of_paths = "a";
  // Paths p and q give "a p b q b", so each path has a plain word on both sides.
  for (const std::string &path : paths)
    text_of_paths += " " + path + " b";
  if (!(world.flags & TILDE_SHELL_QUOTES))
    for (const std::string &text : {line, text_of_paths}) {
      model_result got = context_text_contraction(world, text);
      model_result want = model_context_contract_text(world, text);
      if (got.error != want.error || got.text != want.text || got.calls != want.calls)
        differences += describe("tilde_context_contract_text", text,
                                got.text + " error " + std::to_string(got.error) + " " + got.calls,
                                want.text + " error " + std::to_string(want.error) + " " +
                                    want.calls);
      // Expanded back, a text with no word of its own is itself again, with
      // the tables of a text of words or of path lists.
      const bool usual_tables = (world.prefixes == model_default_prefixes() ||
                                 world.prefixes == model_path_list_prefixes()) &&
                                (world.suffixes == model_default_suffixes() ||
                                 world.suffixes == model_path_list_suffixes());
      // A text that already has a word to expand would not come back as itself, because that word
      // would be expanded along with the contracted paths.
      if (got.error == 0 && usual_tables && world.home_aliases.empty() &&
          model_context_words(world, text).empty()) {
        model_result back = context_expansion(world, got.text, false);
        // An expansion that fails is passed over here, whereas for a single path above it counts
        // as a difference.
        if (back.error == 0 && !model_same_path(world, back.text, text))
          differences += describe("tilde_context_expand of the text's contraction", got.text,
                                  back.text, text);
      }
    }
  return differences;
}

namespace {

// `call(context, text, len, &block, &len)` on `text` with a context set up
// from `world`, in `world`.
template <typename Call>
model_result context_call(const model_world &world, const std::string &text, Call call)
{
  // Common frame of the context calls: sets up the world, runs `call` once and packs its outcome.
  // The error -1 stands for a context that could not be set up.
  scoped_library_settings settings;
  scoped_home home(world.home);
  owned_context context = context_of(world);
  if (context == nullptr)
    return {"", "", -1};
  // Comes after the context is made, so that the log is emptied last and holds the lookups of the
  // call alone.
  install_world(world);
  // In a block of its size, with no NUL after it, so that a read past the
  // end is caught.
  std::unique_ptr<char[]> exact(new char[text.size()]);
  std::memcpy(exact.get(), text.data(), text.size());
  char *block = nullptr;
  std::size_t len = 0;
  int error = call(context.get(), exact.get(), text.size(), &block, &len);
  model_result got{"", fake_log(), error};
  // The length decides how much is copied, so NULs inside the result survive. A missing terminator
  // is added to the text, where it makes the comparison fail and shows in the report.
  if (block != nullptr) {
    got.text.assign(block, len);
    if (block[len] != '\0')
      got.text += "<no NUL after the result>";
  }
  std::free(block);
  return got;
}

}  // namespace

model_result context_expansion(const model_world &world, const std::string &text, bool as_word)
{
  return context_call(world, text, as_word ? tilde_context_expand_word : tilde_context_expand);
}

model_result context_contraction(const model_world &world, const std::string &path)
{
  return context_call(world, path, tilde_context_contract);
}

model_result context_text_contraction(const model_world &world, const std::string &text)
{
  return context_call(world, text, tilde_context_contract_text);
}

// Returns the expansion with the log replaced by a verdict on the spans: empty `calls` means that
// they are sound.
model_result context_spans(const model_world &world, const std::string &text)
{
  tilde_span *spans = nullptr;
  std::size_t count = 0;
  // The lambda fits a call with two more outputs into the shape context_call expects, and passes
  // the spans out through its captures.
  model_result got = context_call(
      world, text,
      [&spans, &count](const tilde_context *context, const char *t, std::size_t n, char **block,
                       std::size_t *len) {
        return tilde_context_expand_spans(context, t, n, block, len, &spans, &count);
      });
  got.calls.clear();
  if (got.error != 0)
    return got;
  std::size_t len = got.text.size();
  // Rebuilt from the text and the spans, which must be in order, within
  // both, and each a change.
  std::string rebuilt;
  std::size_t text_at = 0, result_at = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const tilde_span &s = spans[i];
    // The order of these tests matters: starts are checked against the previous ends before they
    // are subtracted, as unsigned values would wrap, and the bounds before compare, which throws
    // on a start past the end. Text between spans must be equal in both; a span itself must
    // differ.
    if (s.text_start < text_at || s.text_start + s.text_len > text.size() ||
        s.result_start < result_at || s.result_start + s.result_len > len ||
        s.result_start - result_at != s.text_start - text_at ||
        text.compare(text_at, s.text_start - text_at, got.text, result_at,
                     s.result_start - result_at) != 0 ||
        text.compare(s.text_start, s.text_len, got.text, s.result_start, s.result_len) == 0) {
      got.calls = "span " + std::to_string(i) + " is wrong ";
      break;
    }
    rebuilt += text.substr(text_at, s.text_start - text_at) +
               got.text.substr(s.result_start, s.result_len);
    // With "a ~ b" and the home "/home/u", the span is 2+1 in the text and 2+7 in the result. The
    // next gap is then measured from 3 and from 9, and the tail " b" is added after the loop.
    text_at = s.text_start + s.text_len;
    result_at = s.result_start + s.result_len;
  }
  // The tail is taken from the text, not the result, so a change after the last span that no span
  // reports makes the two differ.
  rebuilt += text.substr(text_at);
  if (got.calls.empty() && rebuilt != got.text)
    got.calls = "the spans do not rebuild the result ";
  // No spans must mean a NULL array, and a NULL array no spans.
  if ((count == 0) != (spans == nullptr))
    got.calls += "spans and their count disagree ";
  std::free(spans);
  return got;
}

// Tries every cursor with one context and returns the first difference, or "" for none.
std::string compare_completion_at_with_model(const model_world &world, const std::string &text)
{
  scoped_library_settings settings;
  scoped_home home(world.home);
  owned_context context = context_of(world);
  if (context == nullptr)
    return "no context";
  install_world(world);
  const auto words = model_context_words(world, text);
  // A set, so that a name known from several sources is expected once, and the names in byte
  // order.
  std::set<std::string> known;
  for (const auto &[name, dir] : world.named_dirs)
    known.insert(name);
  for (const auto &[name, dir] : world.table_users)
    known.insert(name);
  if (!(world.flags & TILDE_NO_USER_DATABASE))
    for (const auto &[name, dir] : world.users)
      known.insert(name);
  // The cursor also takes the place after the last byte, where a word at the text's end is still
  // being typed.
  for (std::size_t cursor = 0; cursor <= text.size(); ++cursor) {
    // Outside every word the expected range is empty and lies at the cursor, with no names.
    std::size_t want_start = cursor, want_len = 0;
    // A cursor before the word's first byte is outside it, one right after its last byte inside.
    // For a word of 3 bytes at 2, cursors 3 to 5 count.
    for (const auto &[start, len] : words)
      if (start < cursor && cursor <= start + len) {
        want_start = start;
        want_len = len;
      }
    std::string want_names;
    if (want_len != 0) {
      // What is typed so far, without the word's first byte: for the word "~ab" at 2 and the
      // cursor at 4 it is "a". Right after the "~" it is empty, and all known names are expected.
      std::string prefix = text.substr(want_start + 1, cursor - want_start - 1);
      for (const std::string &name : known)
        if (name.compare(0, prefix.size(), prefix) == 0)
          want_names += name + " ";
    }
    char **names = nullptr;
    std::size_t start = 0, len = 0, count = 0;
    int rc = tilde_context_complete_at(context.get(), text.data(), text.size(), cursor, 0, &start,
                                       &len, &names, &count);
    std::string got_names;
    for (std::size_t i = 0; i < count; ++i)
      got_names += std::string(names[i]) + " ";
    // This single free releases the names as well as the array, so they are copied into got_names
    // first.
    std::free(names);
    if (rc != 0 || start != want_start || len != want_len || got_names != want_names)
      return "at " + std::to_string(cursor) + " of " + visible(text) + ": got " +
             std::to_string(start) + "+" + std::to_string(len) + " " + visible(got_names) +
             "(error " + std::to_string(rc) + "), the model " + std::to_string(want_start) + "+" +
             std::to_string(want_len) + " " + visible(want_names);
  }
  return "";
}
