// HOME as both APIs read it. Private to the library.
#ifndef MARVESK_ENVIRONMENT_H
#define MARVESK_ENVIRONMENT_H

// The value of HOME, or NULL: what getenv("HOME") returns.
const char *home_variable();

#endif
