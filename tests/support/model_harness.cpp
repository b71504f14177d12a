#include "model_harness.h"

#include <marvesk/tilde.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "fake_user_database.h"
#include "scoped_settings.h"

namespace {

const model_world *current;
std::vector<const char *> prefix_slots, suffix_slots;

const char *const *slots_of(std::vector<const char *> &slots, const model_table &table)
{
  if (!table)
    return nullptr;
  slots.clear();
  for (const std::string &entry : *table)
    slots.push_back(entry.c_str());
  slots.push_back(nullptr);
  return slots.data();
}

char *world_hook(const char *name)
{
  fake_log_note("hook", name);
  std::optional<std::string> text = model_hook(*current, name);
  return text ? strdup(text->c_str()) : nullptr;
}

std::string describe(const char *what, const std::string &input, const std::string &got,
                     const std::string &want)
{
  return std::string(what) + " of '" + input + "': got '" + got + "', expected '" + want + "'\n";
}

// Makes `world` the library's and the fake user database's.
void install_world(const model_world &world)
{
  current = &world;
  tilde_additional_prefixes = slots_of(prefix_slots, world.prefixes);
  tilde_additional_suffixes = slots_of(suffix_slots, world.suffixes);
  tilde_expansion_failure_hook = world.hook == hook_kind::none ? nullptr : world_hook;
  set_home(world.home);
  std::vector<fake_user> users;
  for (const auto &[name, home] : world.users)
    users.push_back({name, home});
  fake_users(users);
}

}  // namespace

std::string compare_with_model(const model_world &world, const std::string &line)
{
  scoped_library_settings settings;
  scoped_home home(world.home);
  std::string text = line.substr(0, line.find('\0'));
  std::string differences;
  struct {
    const char *name;
    char *(*expand)(const char *);
    model_result (*model)(const model_world &, const std::string &);
  } entries[] = {{"tilde_expand", tilde_expand, model_expand},
                 {"tilde_expand_word", tilde_expand_word, model_expand_word}};
  for (const auto &entry : entries) {
    install_world(world);
    char *block = entry.expand(text.c_str());
    std::string got(block);
    std::free(block);
    model_result want = entry.model(world, text);
    if (got != want.text)
      differences += describe(entry.name, text, got, want.text);
    if (fake_log() != want.calls)
      differences += describe(entry.name, text, fake_log(), want.calls);
  }
  return differences;
}
