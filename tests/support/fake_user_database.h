// A user database whose contents a test controls: getpwnam, getpwnam_r,
// getpwuid_r and the enumeration (setpwent, getpwent, endpwent) defined in
// the test program take the place of the C library's, and every call but
// getpwent lands in a log. Not thread-safe.
#ifndef MARVESK_TESTS_FAKE_USER_DATABASE_H
#define MARVESK_TESTS_FAKE_USER_DATABASE_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fake_user_ids.h"

struct fake_user {
  std::string name;
  std::string home;
};

// Makes `users` the whole database, with no effective user's record and no
// failing lookups, the process's own user ids (fake_user_ids.h), and
// empties the log.
void fake_users(std::vector<fake_user> users);

// The home directory in the effective user's record (getpwuid_r), or
// nullopt for no record.
void fake_effective_user(std::optional<std::string> home);

// The home directory in the real user's record, when its id is not the
// effective user's (the same record when it is), or nullopt for no record.
void fake_real_user(std::optional<std::string> home);

// Makes every getpwnam_r and getpwuid_r fail with `error` (0: none).
void fake_lookup_error(int error);

// The calls since fake_users, in order, such as
// "getpwnam(nobody) hook(nobody) endpwent() getpwnam_r(me) getpwuid_r() ";
// getpwuid_r of an id other than the effective user's shows it, as
// "getpwuid_r(1000) ".
std::string fake_log();

// Adds "what(name) " to the log, so that a test hook shows where it ran.
void fake_log_note(const char *what, std::string_view name);

#endif
