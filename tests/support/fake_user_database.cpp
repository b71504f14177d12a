/*
 * Serves user lookups from a vector and two optional homes, and writes the calls as text into a
 * fixed buffer. fake_users clears the homes, the error, the faked ids and the log, so the other
 * setters have to come after it. getpwnam and getpwent share one static record whose strings
 * belong to the vector, while the reentrant lookups copy theirs into the caller's buffer.
 */
#include "fake_user_database.h"

#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::vector<fake_user> database;
std::optional<std::string> effective_home;
std::optional<std::string> real_home;
int lookup_error;
struct passwd record;
char empty[] = "";

// A fixed log: the calls come from inside the library, where a test may be
// counting allocations.
char log_text[1 << 20];
std::size_t log_size;

void append(const char *text, std::size_t len)
{
  // log_size never passes the buffer's size, so the subtraction cannot wrap. A full log ends the
  // program instead of dropping calls.
  if (len > sizeof log_text - log_size)
    std::abort();
  std::memcpy(log_text + log_size, text, len);
  log_size += len;
}

const fake_user *find(const char *name)
{
  for (const fake_user &user : database)
    if (user.name == name)
      return &user;
  return nullptr;
}

// Fills `entry` as a reentrant lookup does: its strings in `buffer`.
int fill(const std::string &name, const std::string &home, struct passwd *entry, char *buffer,
         std::size_t size, struct passwd **result)
{
  // Both strings need their NULs: "me" and "/h" take 2 + 2 + 2 = 6 bytes, and a buffer of 5 gives
  // ERANGE with `*result` still null.
  if (name.size() + home.size() + 2 > size)
    return ERANGE;
  *entry = {};
  entry->pw_passwd = entry->pw_gecos = entry->pw_shell = empty;
  entry->pw_name = std::strcpy(buffer, name.c_str());
  entry->pw_dir = std::strcpy(buffer + name.size() + 1, home.c_str());
  *result = entry;
  return 0;
}

}  // namespace

void fake_users(std::vector<fake_user> users)
{
  database = std::move(users);
  effective_home.reset();
  real_home.reset();
  real_user_ids();
  lookup_error = 0;
  log_size = 0;
}

void fake_effective_user(std::optional<std::string> home)
{
  effective_home = std::move(home);
}

void fake_real_user(std::optional<std::string> home)
{
  real_home = std::move(home);
}

void fake_lookup_error(int error)
{
  lookup_error = error;
}

std::string fake_log()
{
  return std::string(log_text, log_size);
}

void fake_log_note(const char *what, std::string_view name)
{
  append(what, std::strlen(what));
  append("(", 1);
  append(name.data(), name.size());
  append(") ", 2);
}

extern "C" struct passwd *getpwnam(const char *name)
{
  fake_log_note("getpwnam", name);
  const fake_user *user = find(name);
  if (user == nullptr)
    return nullptr;
  // Overwrites what an earlier getpwnam or getpwent returned.
  record = {};
  record.pw_name = const_cast<char *>(user->name.c_str());
  record.pw_dir = const_cast<char *>(user->home.c_str());
  return &record;
}

extern "C" void endpwent()
{
  append("endpwent() ", 11);
}

namespace {
std::size_t enumerated;  // the next user of getpwent
}

extern "C" void setpwent()
{
  append("setpwent() ", 11);
  enumerated = 0;
}

// The users in order; with a lookup error, that error at once.
extern "C" struct passwd *getpwent()
{
  // Null means the end as well as a failure. Only a failure sets errno, so a caller that tells
  // them apart has to clear errno first.
  if (lookup_error != 0) {
    errno = lookup_error;
    return nullptr;
  }
  if (enumerated >= database.size())
    return nullptr;
  const fake_user &user = database[enumerated++];
  record = {};
  record.pw_name = const_cast<char *>(user.name.c_str());
  record.pw_dir = const_cast<char *>(user.home.c_str());
  return &record;
}

extern "C" int getpwnam_r(const char *name, struct passwd *entry, char *buffer, std::size_t size,
                          struct passwd **result)
{
  fake_log_note("getpwnam_r", name);
  *result = nullptr;
  if (lookup_error != 0)
    return lookup_error;
  const fake_user *user = find(name);
  // An unknown user is no error: the return value is 0 and `*result` stays null.
  return user != nullptr ? fill(user->name, user->home, entry, buffer, size, result) : 0;
}

extern "C" int getpwuid_r(uid_t id, struct passwd *entry, char *buffer, std::size_t size,
                          struct passwd **result)
{
  const uid_t effective_id = geteuid();
  if (id == effective_id)
    append("getpwuid_r() ", 13);
  else {
    char number[24];
    std::snprintf(number, sizeof number, "%lu", static_cast<unsigned long>(id));
    fake_log_note("getpwuid_r", number);
  }
  *result = nullptr;
  if (lookup_error != 0)
    return lookup_error;
  // Tested before the real user, so when both ids are equal the effective user's record answers
  // and real_home is not consulted.
  if (id == effective_id)
    return effective_home ? fill("effective", *effective_home, entry, buffer, size, result) : 0;
  return id == getuid() && real_home ? fill("real", *real_home, entry, buffer, size, result) : 0;
}
