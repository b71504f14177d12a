#include "fake_user_database.h"

#include <pwd.h>

#include <cstdlib>
#include <cstring>

namespace {

std::vector<fake_user> database;
struct passwd record;

// A fixed log: the calls come from inside the library, where a test may be
// counting allocations.
char log_text[1 << 20];
std::size_t log_size;

void append(const char *text, std::size_t len)
{
  if (len > sizeof log_text - log_size)
    std::abort();
  std::memcpy(log_text + log_size, text, len);
  log_size += len;
}

}  // namespace

void fake_users(std::vector<fake_user> users)
{
  database = std::move(users);
  log_size = 0;
}

std::string fake_log()
{
  return std::string(log_text, log_size);
}

void fake_log_note(const char *what, const char *name)
{
  append(what, std::strlen(what));
  append("(", 1);
  append(name, std::strlen(name));
  append(") ", 2);
}

extern "C" struct passwd *getpwnam(const char *name)
{
  fake_log_note("getpwnam", name);
  for (fake_user &user : database)
    if (user.name == name) {
      record = {};
      record.pw_name = user.name.data();
      record.pw_dir = user.home.data();
      return &record;
    }
  return nullptr;
}

extern "C" void endpwent()
{
  append("endpwent() ", 11);
}
