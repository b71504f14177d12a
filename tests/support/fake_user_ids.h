// getuid and geteuid defined in the test program: the process's own ids
// unless a test fakes them. In a file of their own, which a program may
// link (a sanitizer's runtime asks for getuid) without the fake user
// database. Not thread-safe.
#ifndef MARVESK_TESTS_FAKE_USER_IDS_H
#define MARVESK_TESTS_FAKE_USER_IDS_H

#include <sys/types.h>

// From now on getuid gives `real` and geteuid `effective`.
void fake_user_ids(uid_t real, uid_t effective);

// From now on both give the process's own ids again.
void real_user_ids();

#endif
