// The C++ twin of embed.c: the same settings and output, through
// <marvesk/tilde.hpp>.
#include <marvesk/tilde.hpp>

#include <cstring>
#include <iostream>
#include <string>

namespace {

// "." and ".." would lead out of /srv/users: they stay unexpanded.
char *unknown_user(const char *user_name)
{
  std::string name(user_name);
  return name == "." || name == ".." ? nullptr : strdup(("/srv/users/" + name).c_str());
}

}  // namespace

int main(int argc, char **argv)
{
  static const char *const prefixes[] = {" ~", "\t~", "=~", ":~", nullptr};
  static const char *const suffixes[] = {" ", "\n", ":", nullptr};
  marvesk::settings_guard settings(prefixes, suffixes, unknown_user);
  for (int i = 1; i < argc; ++i)
    std::cout << marvesk::expand(argv[i]) << '\n';
  return 0;
}
