// What WebAssembly under WASI asks its host (the JavaScript package) for:
// the environment, the user's home, and the answers of the user function.
// Private to the library.
#ifndef MARVESK_WASI_HOST_H
#define MARVESK_WASI_HOST_H

#ifdef __wasi__
#include <cstddef>

namespace marvesk::internal {

// The home of the host's user in *home (from malloc), or NULL for none:
// 0 or ENOMEM.
int read_host_user_home(char **home);

// A user function (tilde_user_func) that asks the host's function whose
// number `data` is.
int ask_host_user(void *data, const char *name, std::size_t len, char **dir);

}  // namespace marvesk::internal
#endif

#endif
