// Contracting a path with a context: the home, its other spellings and the
// named directories become "~" and "~NAME".
#include "contraction/contraction.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/tilde_base.h"

#ifdef _WIN32
#include <windows.h>

#include <cwchar>

#include "platform/windows_environment.h"
#endif

namespace marvesk::internal {

#ifdef _WIN32
// The final path of `home`, as the system opens it (through links and
// junctions), in *resolved as UTF-8, or NULL where it cannot be opened:
// 0 or ENOMEM.
int resolve_home(const char *home, char **resolved)
{
  *resolved = nullptr;
  wchar_t *wide;
  if (int rc = to_wide(home, &wide); rc != 0 || wide == nullptr)
    return rc;
  HANDLE file = CreateFileW(wide, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  std::free(wide);
  if (file == INVALID_HANDLE_VALUE)
    return 0;
  int rc = 0;
  DWORD size = GetFinalPathNameByHandleW(file, nullptr, 0, VOLUME_NAME_DOS);
  wchar_t *path = size != 0 ? static_cast<wchar_t *>(std::malloc(size * sizeof(wchar_t))) : nullptr;
  if (size != 0 && path == nullptr)
    rc = ENOMEM;
  if (path != nullptr && GetFinalPathNameByHandleW(file, path, size, VOLUME_NAME_DOS) < size) {
    // "\\?\C:\x" is C:\x, and "\\?\UNC\server\share" \\server\share.
    const wchar_t *from = path;
    if (wcsncmp(from, L"\\\\?\\UNC\\", 8) == 0) {
      from += 6;
      path[6] = L'\\';
    } else if (wcsncmp(from, L"\\\\?\\", 4) == 0) {
      from += 4;
    }
    rc = to_utf8(from, resolved);
  }
  std::free(path);
  CloseHandle(file);
  return rc;
}
#elif defined(__wasi__)
// No file system: TILDE_RESOLVE_HOME is refused, and nothing is resolved.
int resolve_home(const char *, char **resolved)
{
  *resolved = nullptr;
  return 0;
}
#else
// realpath's answer for `home`, or NULL where it has none (a home that is
// not there, or not to be read): 0 or ENOMEM.
int resolve_home(const char *home, char **resolved)
{
  errno_keeper keep;
  *resolved = realpath(home, nullptr);
  return *resolved == nullptr && errno == ENOMEM ? ENOMEM : 0;
}
#endif

}  // namespace marvesk::internal

using namespace marvesk::internal;

int tilde_context_contract(const tilde_context *context, const char *path, size_t len,
                           char **result, size_t *result_len)
{
  return contract_with_homes(context, path, len, result,
                             [=](const contraction_homes &homes, const char *text) {
                               return result_of_pieces(contract_path(context, homes, text, len),
                                                       result, result_len);
                             });
}
