// The sources of the home for "~", one table of them: each source's value,
// its name, and how it is read; the search of a context's order, and the
// calls that name the sources.
#include "context/home_sources.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "home/user_database.h"
#include "platform/windows_environment.h"

#if MARVESK_POSIX_USERS
#include <unistd.h>
#endif
#ifdef __wasi__
#include "platform/wasi_host.h"
#endif

namespace marvesk::internal {

namespace {

// The readers of the sources (the table below): a home that would not
// outlive the call goes into home->copy.

#ifdef _WIN32
// A wide string as UTF-8 into home->copy, released by the caller; NULL
// gives nothing.
int take_wide(wchar_t *wide, call_home *home)
{
  int rc = 0;
  if (wide != nullptr && (rc = to_utf8(wide, &home->copy)) == 0)
    home->text = home->copy;
  std::free(wide);
  return rc;
}

// An environment variable, as Windows programs read the environment.
int variable_home(const wchar_t *name, call_home *home)
{
  wchar_t *value;
  if (int rc = read_variable(name, &value))
    return rc;
  return take_wide(value, home);
}

int home_variable(const tilde_context *, call_home *home)
{
  return variable_home(L"HOME", home);
}

int profile_home(const tilde_context *, call_home *home)
{
  return variable_home(L"USERPROFILE", home);
}

int drive_and_path_home(const tilde_context *, call_home *home)
{
  wchar_t *dir;
  if (int rc = drive_and_path(&dir))
    return rc;
  return take_wide(dir, home);
}

// Windows has no user database.
int record_home(const tilde_context *, call_home *)
{
  return 0;
}

constexpr auto effective_user_home = record_home;
constexpr auto real_user_home = record_home;
constexpr auto sudo_user_home = record_home;
#else
// An environment variable, when it is set and not empty.
int variable_home(const char *name, call_home *home)
{
  home->text = home_value(std::getenv(name));
  return 0;
}

int home_variable(const tilde_context *, call_home *home)
{
  return variable_home("HOME", home);
}

int profile_home(const tilde_context *, call_home *home)
{
  return variable_home("USERPROFILE", home);
}

int drive_and_path_home(const tilde_context *, call_home *home)
{
  const char *drive = home_value(std::getenv("HOMEDRIVE"));
  const char *path = home_value(std::getenv("HOMEPATH"));
  if (drive == nullptr || path == nullptr)
    return 0;
  std::size_t drive_len = std::strlen(drive), path_len = std::strlen(path);
  std::size_t size;
  if (!add_sizes(drive_len, path_len + 1, &size))
    return EOVERFLOW;
  home->copy = static_cast<char *>(std::malloc(size));
  if (home->copy == nullptr)
    return ENOMEM;
  std::memcpy(home->copy, drive, drive_len);
  std::memcpy(home->copy + drive_len, path, path_len + 1);
  home->text = home->copy;
  return 0;
}

#if MARVESK_POSIX_USERS
// The user that SUDO_USER names, while the effective user is root: NULL
// for none, or for a name that the database cannot know.
const char *sudo_user()
{
  if (geteuid() != 0)
    return nullptr;
  const char *name = std::getenv("SUDO_USER");
  if (name == nullptr || *name == '\0' || strnlen(name, user_name_limit + 1) > user_name_limit)
    return nullptr;
  return name;
}

// The record of the user that SUDO_USER names, as read_record_of_id reads
// the record of an id.
int read_sudo_record(uid_t, user_record *record, const char **dir)
{
  const char *name = sudo_user();
  return name != nullptr ? read_record(name, record, dir) : 0;
}

// A source of the user database: the home in the record that `read` reads
// for `uid`, copied, as the record lives only as long as the lookup.
int record_home(const tilde_context *context, int (*read)(uid_t, user_record *, const char **),
                uid_t uid, call_home *home)
{
  if (!asks_user_database(context))
    return 0;
  user_record record;
  record.heap = nullptr;
  const char *dir = nullptr;
  int rc = read(uid, &record, &dir);
  if (rc == 0 && dir != nullptr) {
    std::size_t size = std::strlen(dir) + 1;
    home->copy = static_cast<char *>(std::malloc(size));
    if (home->copy != nullptr)
      home->text = static_cast<char *>(std::memcpy(home->copy, dir, size));
    else
      rc = ENOMEM;
  }
  std::free(record.heap);
  return rc;
}

int effective_user_home(const tilde_context *context, call_home *home)
{
  return record_home(context, read_record_of_id, geteuid(), home);
}

int real_user_home(const tilde_context *context, call_home *home)
{
  return record_home(context, read_record_of_id, getuid(), home);
}

int sudo_user_home(const tilde_context *context, call_home *home)
{
  return record_home(context, read_sudo_record, 0, home);
}
#else
// The host's user, whose home it gives (0 or ENOMEM); there is no sudo.
int host_user_home(const tilde_context *context, call_home *home)
{
  if (!asks_user_database(context))
    return 0;
  if (int rc = read_host_user_home(&home->copy))
    return rc;
  home->text = home->copy;
  return 0;
}

int sudo_user_home(const tilde_context *, call_home *)
{
  return 0;
}

constexpr auto effective_user_home = host_user_home;
constexpr auto real_user_home = host_user_home;
#endif
#endif

// The sources, each at the place of its TILDE_HOME_ value; 0 is the
// context's own home, which no source reads. A reader sets home->text to
// what its source gives, or to NULL for nothing: 0 or an errno value.
struct home_source {
  const char *name;
  int (*read)(const tilde_context *context, call_home *home);
};

constexpr home_source sources[] = {
    {"context", nullptr},
    {"home", home_variable},
    {"effective", effective_user_home},
    {"real", real_user_home},
    {"sudo", sudo_user_home},
    {"profile", profile_home},
    {"drive", drive_and_path_home},
};
constexpr int source_count = sizeof sources / sizeof sources[0];
static_assert(source_count == max_home_sources + 1, "a table entry for each TILDE_HOME_ value");

int source_home(const tilde_context *context, int source, call_home *home)
{
  home->text = nullptr;
  return sources[source].read(context, home);
}

// Asks the context's sources from the `first` in its order on, as
// search_other_home_sources does, and sets *source (unless NULL) to the
// one that gave the home.
int search_home_sources(const tilde_context *context, std::size_t first, call_home *home,
                        int *source)
{
  for (std::size_t i = first; i < context->home_source_count; ++i) {
    if (int rc = source_home(context, context->home_sources[i], home))
      return rc;
    if (home->text != nullptr) {
      if (source != nullptr)
        *source = context->home_sources[i];
      return 0;
    }
  }
  return 0;
}

}  // namespace

void note_windows_home(call_home *home)
{
  home->trimmed = without_trailing_slashes(home->text, home->len, true);
  bool root = home->trimmed == 0 || drive_root(home->text, home->len, home->trimmed);
  home->state = root ? home_state::found_root : home_state::found;
}

int search_other_home_sources(const tilde_context *context, call_home *home)
{
  return search_home_sources(context, context->reads_home_variable ? 1 : 0, home, nullptr);
}

}  // namespace marvesk::internal

using namespace marvesk::internal;

int tilde_context_home(const tilde_context *context, char **home, size_t *home_len, int *source)
{
  if (context == nullptr || home == nullptr)
    return EINVAL;
  errno_keeper keep;
  call_home found = unknown_home;
  found.text = context->home;
  int from = 0;
  int rc = context->home != nullptr ? 0 : search_home_sources(context, 0, &found, &from);
  if (rc == 0 && found.text == nullptr)
    rc = ENOENT;
  if (rc == 0) {
    std::size_t len = std::strlen(found.text);
    char *copy = found.copy;  // a copy already is handed over
    found.copy = nullptr;
    if (copy == nullptr && (copy = static_cast<char *>(std::malloc(len + 1))) != nullptr)
      std::memcpy(copy, found.text, len + 1);
    if (copy == nullptr) {
      rc = ENOMEM;
    } else {
      *home = copy;
      if (home_len != nullptr)
        *home_len = len;
      if (source != nullptr)
        *source = from;
    }
  }
  release_home(&found);
  return rc;
}

const char *tilde_home_source_name(int source)
{
  return source >= 0 && source < source_count ? sources[source].name : nullptr;
}

int tilde_home_source_by_name(const char *name, int *source)
{
  if (name == nullptr || source == nullptr)
    return EINVAL;
  for (int i = 0; i < source_count; ++i)
    if (std::strcmp(sources[i].name, name) == 0) {
      *source = i;
      return 0;
    }
  return EINVAL;
}
