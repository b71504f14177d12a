/*
 * Gives the ids a test has set while `faked` is on, and otherwise asks the next definition of the
 * same function.
 */
#include "fake_user_ids.h"

#include <dlfcn.h>
#include <unistd.h>

namespace {

bool faked;
uid_t real_id, effective_id;

// The C library's own function of that name.
uid_t own_id(const char *name)
{
  // RTLD_NEXT passes over this program's own definition, which would call itself without end.
  auto call = reinterpret_cast<uid_t (*)()>(dlsym(RTLD_NEXT, name));
  return call();
}

}  // namespace

void fake_user_ids(uid_t real, uid_t effective)
{
  faked = true;
  real_id = real;
  effective_id = effective;
}

void real_user_ids()
{
  faked = false;
}

extern "C" uid_t getuid()
{
  return faked ? real_id : own_id("getuid");
}

extern "C" uid_t geteuid()
{
  return faked ? effective_id : own_id("geteuid");
}
