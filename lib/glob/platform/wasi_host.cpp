// The host's side of WebAssembly under WASI: imports of the module
// "marvesk", which the JavaScript package supplies. getenv is defined here
// in place of the C library's, which would read a copy of the environment
// made at start: the host's is read at each call, as a native program's.
#include "platform/wasi_host.h"

#ifdef __wasi__
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#define MARVESK_HOST_IMPORT(name) __attribute__((import_module("marvesk"), import_name(name)))

// The value of the variable named by the `len` bytes at `name`, up to
// `room` bytes of it at `value`: its whole length, or -1 when it is unset.
MARVESK_HOST_IMPORT("getenv")
extern "C" long marvesk_host_getenv(const char *name, std::size_t len, char *value,
                                    std::size_t room);

// The same for the home of the host's user.
MARVESK_HOST_IMPORT("user_home")
extern "C" long marvesk_host_user_home(char *value, std::size_t room);

// The user function `id`'s answer for a name, as tilde_user_func answers.
MARVESK_HOST_IMPORT("user")
extern "C" int marvesk_host_user(int id, const char *name, std::size_t len, char **dir);

namespace marvesk::internal {

namespace {

// A value the host gives by `read(buffer, room)`, in *text (from malloc,
// grown to fit, NUL-terminated): 0, -1 where the host has none, or ENOMEM.
template <typename Read>
int read_host_value(char **text, std::size_t *room, Read read)
{
  for (;;) {
    long len = read(*text, *room);
    if (len < 0)
      return -1;
    auto need = static_cast<std::size_t>(len);
    if (need < *room) {
      (*text)[need] = '\0';
      return 0;
    }
    char *grown = static_cast<char *>(std::realloc(*text, need + 1));
    if (grown == nullptr)
      return ENOMEM;
    *text = grown;
    *room = need + 1;
  }
}

// The variables read so far, each in a block of its own, so that what
// getenv gave for one stays while another is read.
struct variable {
  char *name;
  char *value;
  std::size_t room;
  variable *next;
};
variable *variables;

variable *variable_named(const char *name)
{
  for (variable *v = variables; v != nullptr; v = v->next)
    if (std::strcmp(v->name, name) == 0)
      return v;
  auto *v = static_cast<variable *>(std::calloc(1, sizeof(variable)));
  std::size_t size = std::strlen(name) + 1;
  if (v == nullptr || (v->name = static_cast<char *>(std::malloc(size))) == nullptr) {
    std::free(v);
    return nullptr;
  }
  std::memcpy(v->name, name, size);
  v->next = variables;
  variables = v;
  return v;
}

}  // namespace

int ask_host_user(void *data, const char *name, std::size_t len, char **dir)
{
  return marvesk_host_user(static_cast<int>(reinterpret_cast<std::intptr_t>(data)), name, len,
                           dir);
}

int read_host_user_home(char **home)
{
  *home = nullptr;
  std::size_t room = 0;
  int rc = read_host_value(home, &room, marvesk_host_user_home);
  if (rc == 0)
    return 0;
  std::free(*home);
  *home = nullptr;
  return rc == ENOMEM ? ENOMEM : 0;
}

}  // namespace marvesk::internal

using namespace marvesk::internal;

// Out of memory, a variable reads as unset: getenv has no error of its own.
extern "C" char *getenv(const char *name)
{
  variable *v = variable_named(name);
  if (v == nullptr)
    return nullptr;
  std::size_t len = std::strlen(name);
  int rc = read_host_value(&v->value, &v->room, [name, len](char *value, std::size_t room) {
    return marvesk_host_getenv(name, len, value, room);
  });
  return rc == 0 ? v->value : nullptr;
}
#endif
