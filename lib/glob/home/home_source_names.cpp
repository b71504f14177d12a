// The names of the home's sources, one table for naming them and for
// reading them back: the command's options and the packages take them
// from here.
#include <marvesk/tilde.h>

#include <cerrno>
#include <cstring>

namespace marvesk::internal {

namespace {

// Each at the place of its TILDE_HOME_ value; 0 is the context's own home.
const char *const source_names[] = {"context", "home",    "effective", "real",
                                    "sudo",    "profile", "drive"};
constexpr int source_count = sizeof source_names / sizeof source_names[0];

}  // namespace

}  // namespace marvesk::internal

using namespace marvesk::internal;

const char *tilde_home_source_name(int source)
{
  return source >= 0 && source < source_count ? source_names[source] : nullptr;
}

int tilde_home_source_by_name(const char *name, int *source)
{
  if (name == nullptr || source == nullptr)
    return EINVAL;
  for (int i = 0; i < source_count; ++i)
    if (std::strcmp(source_names[i], name) == 0) {
      *source = i;
      return 0;
    }
  return EINVAL;
}
