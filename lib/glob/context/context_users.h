// How a context resolves a user name for resolve_user_name (user_name.h):
// the user database through getpwnam_r and the lookups it remembers, then
// the user function. Private to the library.
#ifndef MARVESK_CONTEXT_USERS_H
#define MARVESK_CONTEXT_USERS_H

#include <cstddef>
#include <cstdlib>

#include "context/context.h"
#include "home/remembered_users.h"
#include "home/user_database.h"

namespace marvesk::internal {

// Errors are errno values; what the home found points into is released
// with release_user_word.
struct context_asker {
  const tilde_context *context;
  user_record record;
  char *user_text;     // the user function's string
  bool user_code_ran;  // the environment may differ

  bool may_use_database() const { return asks_user_database(context); }
  bool copies_name(bool database) const { return database || context->user_func != nullptr; }
  static char *allocate(std::size_t size) { return static_cast<char *>(std::malloc(size)); }
  bool recall(const char *name, std::size_t len, const char **home) const
  {
    return context->users != nullptr && recall_user(context->users, name, len, home);
  }
  int look_up(const char *name, std::size_t len, const char **home)
  {
    int rc = read_record(name, &record, home);
    if (rc == 0 && context->users != nullptr)
      remember_user(context->users, name, len, *home);
    return rc;
  }

  int ask_caller(const char *name, std::size_t len, const char **home)
  {
    if (context->user_func == nullptr)
      return 0;
    user_code_ran = true;
    int rc = context->user_func(context->user_data, name, len, &user_text);
    if (rc == 0)
      *home = user_text;
    return rc;
  }
};

// Most words hold no block: the tests spare the calls of free.
inline void release_user_word(context_asker *asker)
{
  if (asker->user_text != nullptr)
    std::free(asker->user_text);
  if (asker->record.heap != nullptr)
    std::free(asker->record.heap);
}

}  // namespace marvesk::internal

#endif
