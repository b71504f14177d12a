/* Forced ahead of every C++ source of a musl build: libstdc++'s headers ask
 * glibc's version, which musl does not have. */
#define __GLIBC_PREREQ(major, minor) 0
