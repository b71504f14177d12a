// A user database whose contents a test controls: getpwnam and endpwent
// defined in the test program take the place of the C library's, and every
// call lands in a log.
#ifndef MARVESK_TESTS_FAKE_USER_DATABASE_H
#define MARVESK_TESTS_FAKE_USER_DATABASE_H

#include <string>
#include <vector>

struct fake_user {
  std::string name;
  std::string home;
};

// Makes `users` the whole database and empties the log.
void fake_users(std::vector<fake_user> users);

// The calls since fake_users, in order, such as
// "getpwnam(nobody) hook(nobody) endpwent() ".
std::string fake_log();

// Adds "what(name) " to the log, so that a test hook shows where it ran.
void fake_log_note(const char *what, const char *name);

#endif
