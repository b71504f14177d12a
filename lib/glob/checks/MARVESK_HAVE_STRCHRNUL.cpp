// strchrnul, which C libraries differ on: the searches of texts that end at
// their NUL use it where it is.
#include <cstring>

int main()
{
  return strchrnul("a", 'a') != nullptr ? 0 : 1;
}
