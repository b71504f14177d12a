// getdelim, with which the programs read their input where it is.
#include <cstdio>

int main()
{
  char *line = nullptr;
  std::size_t size = 0;
  return getdelim(&line, &size, 0, stdin) > 0;
}
