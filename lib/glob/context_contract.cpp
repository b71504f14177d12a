// Contracting a path with a context: the home and the named directories
// become "~" and "~NAME".
#include "context.h"

#include <cstddef>

#include "named_dirs.h"
#include "tilde_base.h"

int tilde_context_contract(const tilde_context *context, const char *path, size_t len,
                           char **result, size_t *result_len)
{
  if (int rc = check_arguments(context, path, len, result))
    return rc;
  if (path == nullptr)
    path = "";
  errno_keeper keep;
  call_home home = unknown_home;
  int rc = find_home(context, configured_home(context), &home);
  if (rc == 0) {
    // The home, when it is a path from a root and not a root, matched on
    // whole path components; a named directory where it makes a result no
    // longer.
    word_pieces p = {path, len, "", 0};
    std::size_t n = home.trimmed;
    if (home.state == home_state::found && from_a_root(home.text, n) && n <= len &&
        compare_path_bytes(path, home.text, n) == 0 && (n == len || context_separator(path[n])))
      p = {"~", 1, path + n, len - n};
    std::size_t matched;
    if (const named_dir *d = best_named_dir(context->named, path, len, &matched))
      if (1 + d->name_len + (len - matched) <= p.head_len + p.rest_len)
        p = {d->name - 1, 1 + d->name_len, path + matched, len - matched};
    rc = result_of_pieces(p, result, result_len);
  }
  forget_home(&home);
  return rc;
}

