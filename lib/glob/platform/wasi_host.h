// What WebAssembly under WASI asks its host (the JavaScript package) for:
// the environment, the user's home, and the answers of the user function.
// Private to the library.
#ifndef MARVESK_WASI_HOST_H
#define MARVESK_WASI_HOST_H

#ifdef __wasi__
namespace marvesk::internal {

// The home of the host's user in *home (from malloc), or NULL for none:
// 0 or ENOMEM.
int read_host_user_home(char **home);

}  // namespace marvesk::internal
#endif

#endif
