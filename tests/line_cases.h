// Lines and their expansions, run both against the library and through the
// driver. The setting is the same for both: the default tables, HOME set to
// "/home/u", a user "me" whose home is "/home/me", and no user "nobody".
#ifndef MARVESK_TESTS_LINE_CASES_H
#define MARVESK_TESTS_LINE_CASES_H

struct line_case {
  const char *line;
  const char *expansion;
};

inline constexpr line_case line_cases[] = {
    {"", ""},
    {"abc", "abc"},
    {"~", "/home/u"},
    {"~/x", "/home/u/x"},
    {"a ~/x", "a /home/u/x"},
    {"a~b", "a~b"},
    {" ~", " /home/u"},
    {"x\t~", "x\t/home/u"},
    {"~ ~", "/home/u /home/u"},
    {"~ ", "/home/u "},
    {"~\n~", "/home/u\n~"},            // a newline ends a word but starts none
    {"~\ta ~", "~\ta /home/u"},        // a tab starts no word after a tilde
    {"~~", "~~"},                      // the user "~" is unknown
    {"~/a b ~/c", "/home/u/a b /home/u/c"},
    {"~me", "/home/me"},
    {"~me/x y", "/home/me/x y"},       // a suffix after the slash ends nothing
    {"~me//x", "/home/me//x"},
    {"a ~me b\t~me/", "a /home/me b\t/home/me/"},
    {"~nobody/x ~", "~nobody/x /home/u"},
    {"~/~me", "/home/u/~me"},          // a tilde after a slash is plain text
    {"  ~  ~/", "  /home/u  /home/u/"},
    {"%s %n %% ~", "%s %n %% /home/u"},
    {"a\r ~\r", "a\r ~\r"},            // "~\r" names a user
    {"a\r ~", "a\r /home/u"},
    {"\xff ~/\xff", "\xff /home/u/\xff"},
    {"Done", "Done"},
    {"done ", "done "},
    {" quit", " quit"},
    {"exit!", "exit!"},
};

#endif
