// The home for "~": what one call found, and where a context's order of
// sources finds it. The table of the sources in home_sources.cpp is the one
// place that knows each: its value, its name and how it is read.
#ifndef MARVESK_HOME_SOURCES_H
#define MARVESK_HOME_SOURCES_H

#include <marvesk/tilde.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "base/tilde_base.h"
#include "context/context.h"

namespace marvesk::internal {

// The order of the home's sources for a context that sets none, by POSIX
// rules and by Windows'.
constexpr int posix_home_sources[] = {TILDE_HOME_VARIABLE, TILDE_HOME_EFFECTIVE_USER};
constexpr int windows_home_sources[] = {TILDE_HOME_PROFILE, TILDE_HOME_DRIVE_AND_PATH};
constexpr std::size_t rules_home_source_count = 2;

// An environment variable's value where it gives a home: set and not
// empty; else NULL.
inline const char *home_value(const char *value)
{
  return value != nullptr && *value != '\0' ? value : nullptr;
}

// The home directory for "~" that needs no lookup and no copy: the
// context's, else HOME when it is the first source; NULL when neither
// gives one.
inline const char *configured_home(const tilde_context *context)
{
  if (!context->reads_home_variable)
    return context->home;
  return home_value(std::getenv("HOME"));
}

// The home for "~" as one call found it. It is looked for at the first
// word that needs it, and again after the user function has run, as that
// may change the environment. `found_root`: found, and a root whose head
// depends on the text after the word (head_of).
enum class home_state { not_looked_for, none, found, found_root };

inline bool home_found(home_state state)
{
  return state == home_state::found || state == home_state::found_root;
}

struct call_home {
  home_state state;
  const char *text;     // found: the home
  std::size_t len;      // its length
  std::size_t trimmed;  // its length without the trailing slashes
  char *copy;           // a home that had to be copied; `text` points to it
};

constexpr call_home unknown_home = {home_state::not_looked_for, nullptr, 0, 0, nullptr};

// Releases what the home holds, at a call's end. Most calls copied no
// home: the test spares the call of free.
inline void release_home(call_home *home)
{
  if (home->copy != nullptr)
    std::free(home->copy);
}

// Releases the home and makes it one to look for again.
inline void forget_home(call_home *home)
{
  release_home(home);
  *home = unknown_home;
}

// Asks the sources of the context's order that configured_home did not,
// until one gives a home: 0 with home->text set to it (NULL for none),
// copied into home->copy where it would not outlive the call; else an
// errno value.
MARVESK_OUT_OF_LINE int search_other_home_sources(const tilde_context *context, call_home *home);

// Notes the home's trimmed length and state by Windows' rules: out of line,
// as most contexts follow POSIX rules.
MARVESK_OUT_OF_LINE void note_windows_home(call_home *home);

// Finds the home for "~": `configured`, what configured_home gave, else
// (when that is NULL) the other sources. 0 or an errno value.
inline int find_home(const tilde_context *context, const char *configured, call_home *home)
{
  home->text = configured;
  if (configured == nullptr)
    if (int rc = search_other_home_sources(context, home))
      return rc;
  if (home->text == nullptr) {
    home->state = home_state::none;
    return 0;
  }
  home->len = std::strlen(home->text);
  if (MARVESK_RARELY(context->windows)) {
    note_windows_home(home);
    return 0;
  }
  home->trimmed = without_trailing_slashes(home->text, home->len, false);
  home->state = home->trimmed == 0 ? home_state::found_root : home_state::found;
  return 0;
}

}  // namespace marvesk::internal

#endif
