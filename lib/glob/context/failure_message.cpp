// What a word's failure says: the reasons' messages, and the whole message
// that names the word, as every caller (C++, the command, the packages)
// shows it.
#include <marvesk/tilde.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "context/context.h"
#include "base/tilde_base.h"

namespace marvesk::internal {

namespace {

const char *const reason_messages[] = {
    nullptr,                       // 0: no reason
    "no such user",                // TILDE_FAILED_UNKNOWN_USER
    "no home directory",           // TILDE_FAILED_NO_HOME
    "the user database failed",    // TILDE_FAILED_LOOKUP
    "the user function failed",    // TILDE_FAILED_USER_FUNC
};
constexpr int reason_count = sizeof reason_messages / sizeof reason_messages[0];

// strerror_r comes in two kinds: POSIX's returns an int and fills the
// buffer, GNU's (which g++ asks for) returns the text, maybe not the
// buffer. An overload takes whichever this C library has; strerror itself
// may share one buffer among threads.
[[maybe_unused]] const char *error_text_of(int rc, const char *buffer)
{
  return rc == 0 || buffer[0] != '\0' ? buffer : nullptr;
}

[[maybe_unused]] const char *error_text_of(const char *text, const char *)
{
  return text;
}

// The text of errno value `error`, in `buffer` or static.
const char *error_text(int error, char *buffer, std::size_t size)
{
  buffer[0] = '\0';
#ifdef _WIN32
  const char *text = strerror_s(buffer, size, error) == 0 ? buffer : nullptr;
#else
  const char *text = error_text_of(strerror_r(error, buffer, size), buffer);
#endif
  if (text == nullptr) {
    std::snprintf(buffer, size, "Unknown error %d", error);
    text = buffer;
  }
  return text;
}

}  // namespace

}  // namespace marvesk::internal

using namespace marvesk::internal;

const char *tilde_failure_message(int reason)
{
  return reason > 0 && reason < reason_count ? reason_messages[reason] : nullptr;
}

int tilde_failure_describe(const char *text, size_t len, const tilde_failure *failure, int error,
                           char **message)
{
  if (text == nullptr || failure == nullptr || message == nullptr || failure->start > len ||
      failure->len > len - failure->start)
    return EINVAL;
  const char *why = tilde_failure_message(failure->reason);
  if (why == nullptr)
    return EINVAL;
  errno_keeper keep;
  char buffer[256];
  const char *cause = nullptr;
  if (error != 0 &&
      (failure->reason == TILDE_FAILED_LOOKUP || failure->reason == TILDE_FAILED_USER_FUNC))
    cause = error_text(error, buffer, sizeof buffer);
  std::size_t why_len = std::strlen(why), cause_len = cause != nullptr ? std::strlen(cause) : 0;
  std::size_t size;
  if (!add_sizes(failure->len, why_len + cause_len + 5, &size))
    return EOVERFLOW;
  char *out = static_cast<char *>(std::malloc(size));
  if (out == nullptr)
    return ENOMEM;
  char *next = out;
  std::memcpy(next, text + failure->start, failure->len);
  next += failure->len;
  std::memcpy(next, ": ", 2);
  std::memcpy(next + 2, why, why_len);
  next += 2 + why_len;
  if (cause != nullptr) {
    std::memcpy(next, ": ", 2);
    std::memcpy(next + 2, cause, cause_len);
    next += 2 + cause_len;
  }
  *next = '\0';
  *message = out;
  return 0;
}
