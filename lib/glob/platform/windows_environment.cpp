// Windows' environment, read with the wide-character calls, and UTF-8 as
// wide characters: what the home's sources, the users' directories and
// contraction's resolved home read.
#include "platform/windows_environment.h"

#ifdef _WIN32
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace marvesk::internal {

// Environment values and names are short (32,767 characters at most), so
// the sizes fit an int.
int to_utf8(const wchar_t *wide, char **utf8)
{
  int len = static_cast<int>(wcslen(wide));
  int size = WideCharToMultiByte(CP_UTF8, 0, wide, len, nullptr, 0, nullptr, nullptr);
  *utf8 = static_cast<char *>(std::malloc(static_cast<std::size_t>(size) + 1));
  if (*utf8 == nullptr)
    return ENOMEM;
  WideCharToMultiByte(CP_UTF8, 0, wide, len, *utf8, size, nullptr, nullptr);
  (*utf8)[size] = '\0';
  return 0;
}

int read_variable(const wchar_t *name, wchar_t **value)
{
  *value = nullptr;
  for (DWORD size = GetEnvironmentVariableW(name, nullptr, 0); size > 1;) {
    std::free(*value);
    *value = static_cast<wchar_t *>(std::malloc(size * sizeof(wchar_t)));
    if (*value == nullptr)
      return ENOMEM;
    DWORD len = GetEnvironmentVariableW(name, *value, size);
    if (len < size) {
      if (len == 0) {  // unset in between
        std::free(*value);
        *value = nullptr;
      }
      return 0;
    }
    size = len;  // it grew in between: the size it needs now
  }
  return 0;
}

int to_wide(const char *name, wchar_t **wide)
{
  *wide = nullptr;
  int len = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, nullptr, 0);
  if (len <= 1)
    return 0;
  *wide = static_cast<wchar_t *>(std::malloc(static_cast<std::size_t>(len) * sizeof(wchar_t)));
  if (*wide == nullptr)
    return ENOMEM;
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, *wide, len);
  return 0;
}

int drive_and_path(wchar_t **dir)
{
  *dir = nullptr;
  wchar_t *drive, *path;
  if (int rc = read_variable(L"HOMEDRIVE", &drive))
    return rc;
  int rc = read_variable(L"HOMEPATH", &path);
  if (rc == 0 && drive != nullptr && path != nullptr) {
    std::size_t drive_len = wcslen(drive), path_len = wcslen(path);
    *dir = static_cast<wchar_t *>(std::malloc((drive_len + path_len + 1) * sizeof(wchar_t)));
    if (*dir != nullptr) {
      std::memcpy(*dir, drive, drive_len * sizeof(wchar_t));
      std::memcpy(*dir + drive_len, path, (path_len + 1) * sizeof(wchar_t));
    } else {
      rc = ENOMEM;
    }
  }
  std::free(drive);
  std::free(path);
  return rc;
}

}  // namespace marvesk::internal
#endif
