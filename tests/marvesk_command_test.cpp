// marvesk, the command for scripts, as a real process: its bytes on
// standard output and standard error, and its status, for each option.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "driver_session.h"
#include "process.h"

namespace {

using namespace std::string_literals;

// Runs the command as a child process and compares its standard output, standard error and exit
// status, byte for byte, with what the tests expect. Most tests write a table of command_case rows
// and hand it to check, which starts a new process for each row and reports a mismatch under the
// row's name. Tests that need a running conversation, a shell redirection or two runs side by side
// start the process themselves. Usage errors are compared with the synopsis the command itself
// prints, so its text isn't repeated here.
struct command_case {
  const char *name;
  std::vector<std::string> args;
  std::string input;
  // Compared whole, so a line's final newline counts. Expected text that holds NUL bytes needs the
  // s suffix on its literal: without it the string would end at the first NUL.
  std::string out;
  std::string err;
  // The exit code, not waitpid's raw value: 0 for success, 1 when an item is refused or no home is
  // found, 2 for errors of usage, reading, writing or memory.
  int status;
  // "NAME=value" sets a variable and a bare "NAME" removes it: {"HOME=/"} makes the root the home,
  // {"HOME"} leaves none set.
  std::vector<std::string> env = {};  // changes to the test environment
};

// The command under test: this build's, or another build of it (strict
// POSIX, musl, i386) named by MARVESK_TEST_COMMAND, which runs beside the
// driver of the same build.
std::string command_path()
{
  const char *other = std::getenv("MARVESK_TEST_COMMAND");
  // An empty variable counts as unset, so MARVESK_TEST_COMMAND= still runs this build's command.
  return other != nullptr && other[0] != '\0' ? other : MARVESK_COMMAND_PATH;
}

// The command's help, and its synopsis, which a usage error repeats: the
// lines before its options.
std::string help()
{
  process_result r = run({command_path(), "--help"}, test_environment({}), "");
  // EXPECT rather than ASSERT, because an ASSERT can only return from a function without a value.
  EXPECT_TRUE(ended_normally_with(r, 0));
  EXPECT_EQ(r.err, "");
  return r.out;
}

// Cuts the help text just before its "options:" line. The newline that ends the synopsis is kept,
// so an expected usage error is the message, a newline and this text, with nothing after it.
std::string synopsis()
{
  std::string text = help();
  std::size_t options = text.find("options:\n");
  // If the marker isn't found, options is npos and substr returns the whole help: the test fails
  // here with the text shown, and nothing throws.
  EXPECT_NE(options, std::string::npos) << text;
  return text.substr(0, options);
}

// Uses EXPECT throughout, so one wrong row doesn't keep the rows after it from running.
void check(const std::vector<command_case> &cases)
{
  for (const command_case &c : cases) {
    // The path is both the program to start and its argv[0]; the row's arguments follow it.
    std::vector<std::string> argv = {command_path()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    process_result r = run(argv, test_environment(c.env), c.input);
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
    // The status printed on failure is waitpid's encoding, not the exit code: on Linux an exit
    // with 2 shows as 512.
    EXPECT_TRUE(ended_normally_with(r, c.status)) << c.name << ": status " << r.status;
  }
}

// Each argument is one word, so only a tilde at its start counts: "a b ~" stays as it is, and the
// blank in "~/a b" ends nothing. Under -p a tilde also counts after the = and after each colon. A
// user nobody knows is no error without -s; the word comes out unchanged with status 0.
TEST(Command, Words)
{
  // Homes are joined without doubling the slash: with HOME=/ the word "~/x" gives "/x", not "//x",
  // while a bare "~" still gives "/".
  check({
      {"each word whole", {"~/x", "~me", "a b ~", "~nobody", "~/a b"}, "",
       "/home/u/x\n/home/me\na b ~\n~nobody\n/home/u/a b\n", "", 0},
      {"a home's trailing slash", {"~sl/x", "~sl"}, "", "/home/sl/x\n/home/sl\n", "", 0},
      {"the root", {"~/x", "~"}, "", "/x\n/\n", "", 0, {"HOME=/"}},
      {"HOME unset: the effective user", {"~/x"}, "", "/home/effective/x\n", "", 0, {"HOME"}},
      {"a path list", {"-p", "PATH=~/bin:~me/sbin:/usr/bin"}, "",
       "PATH=/home/u/bin:/home/me/sbin:/usr/bin\n", "", 0},
      {"a path list, spelt long", {"--path-list", "a=~/x:~me"}, "", "a=/home/u/x:/home/me\n", "",
       0},
      {"a path list, : right after a bare ~", {"-p", "PATH=~:~/x:~"}, "",
       "PATH=/home/u:/home/u/x:/home/u\n", "", 0},
      {"a word of 100,000 bytes", {"~/" + std::string(100000, 'x')}, "",
       "/home/u/" + std::string(100000, 'x') + "\n", "", 0},
      {"- first is a word", {"-", "~"}, "", "-\n/home/u\n", "", 0},
      {"words end at the first non-option", {"~", "-c"}, "", "/home/u\n-c\n", "", 0},
      {"-- ends the options", {"--", "-c", "-"}, "", "-c\n-\n", "", 0},
      {"an empty word", {""}, "", "\n", "", 0},
      {"NUL after each result", {"-0", "~", "a"}, "", "/home/u\0a\0"s, "", 0},
  });
}

// Without words the command reads items from standard input, and by default each line is text, in
// which a tilde may begin any blank-separated word: "~/b ~me/c" expands twice. Under -w the item
// is a single word, so the second tilde of "~/notes ~me" stays.
TEST(Command, StandardInput)
{
  // Each result gets its end mark even where the last item had none, but empty input gives no
  // output at all. A carriage return belongs to the word before it, so "~\r" isn't a bare tilde
  // and stays, while "~/a\r" expands and keeps its \r.
  check({
      {"lines", {}, "a ~\n~/b ~me/c\nno tilde\n", "a /home/u\n/home/u/b /home/me/c\nno tilde\n",
       "", 0},
      {"a last line without its newline", {}, "~\n~/x", "/home/u\n/home/u/x\n", "", 0},
      {"no input", {}, "", "", "", 0},
      {"empty lines", {}, "\n\n", "\n\n", "", 0},
      {"a carriage return is data", {}, "~\r\n~/a\r\n", "~\r\n/home/u/a\r\n", "", 0},
      {"a path list", {"-p"}, "PATH=~/bin:~/sbin\n", "PATH=/home/u/bin:/home/u/sbin\n", "", 0},
      {"items in NUL bytes", {"-0"}, "a ~\0~/b\nc\0~"s, "a /home/u\0/home/u/b\nc\0/home/u\0"s,
       "", 0},
      {"items in NUL bytes, spelt long", {"--null"}, "~\0b ~me"s, "/home/u\0b /home/me\0"s, "",
       0},
      {"items as words", {"-w"}, "~/notes ~me\n~me/a b\nx ~\n~",
       "/home/u/notes ~me\n/home/me/a b\nx ~\n/home/u\n", "", 0},
      {"items as words in NUL bytes, spelt long", {"--words", "-0"}, "~/a\nb\0~me\0"s,
       "/home/u/a\nb\0/home/me\0"s, "", 0},
      {"items as words, which are texts under -p", {"-wp"}, "P=~/x:~me\n",
       "P=/home/u/x:/home/me\n", "", 0},
      {"items as words, refused", {"-sw"}, "~ghost/x y\n~/a b\n", "/home/u/a b\n",
       "marvesk: ~ghost: no such user\n", 1},
  });
}

// A home matches only up to a slash or the end of the path, which is why /home/user2/x is left
// alone when the home is /home/u. What follows the home is copied as it stands: "/home/u//x"
// becomes "~//x".
TEST(Command, Contraction)
{
  check({
      {"words", {"-c", "/home/u/src", "/home/u", "/home/user2/x", "/etc", "/home/u//x"}, "",
       "~/src\n~\n/home/user2/x\n/etc\n~//x\n", "", 0},
      {"lines", {"--contract"}, "/home/u/a b\n/tmp\n", "~/a b\n/tmp\n", "", 0},
      {"a home with a trailing slash", {"-c", "/srv/x"}, "", "~/x\n", "", 0, {"HOME=/srv/"}},
      {"the root never contracts", {"-c", "/x"}, "", "/x\n", "", 0, {"HOME=/"}},
  });
}

// Under -s an item with an unknown user writes nothing to standard output, not even an empty line,
// and the items after it still run. In "b ~ghost c" the whole line is dropped. The message names
// the tilde word up to its slash, so "~ghost/x" is reported as "~ghost", and the final status is
// 1.
TEST(Command, Strict)
{
  check({
      {"a word refused, the others go on", {"-s", "~ghost/x", "~/y", "~nobody"}, "", "/home/u/y\n",
       "marvesk: ~ghost: no such user\nmarvesk: ~nobody: no such user\n", 1},
      {"lines refused", {"--strict"}, "a ~me\nb ~ghost c\n", "a /home/me\n",
       "marvesk: ~ghost: no such user\n", 1},
      {"every word known", {"-s", "~me", "a"}, "", "/home/me\na\n", "", 0},
      {"a name that begins with NUL is named", {"-s"}, "~\0x/y\n"s, "",
       "marvesk: ~\0x: no such user\n"s, 1},
      {"flags together", {"-sc0", "/home/u/x"}, "", "~/x\0"s, "", 0},
  });
}

// Directories given with -d act like users: they expand as ~NAME and win over a user of the same
// name. In contraction the longest directory wins: with the home /home/u and proj at
// /home/u/src/proj, the path /home/u/src/proj/lib becomes "~proj/lib", not "~/src/proj/lib".
TEST(Command, NamedDirectories)
{
  // Begins with a newline because the messages below are written without their own.
  const std::string bad = "\n" + synopsis();
  // NAME ends at the first =, so "p=/a=b" gives the directory "/a=b". Options are checked before
  // any word is written: one bad -d leaves standard output empty even where a valid one came
  // before it. Names are matched whole, whichever of "a" and "ab" is given first.
  check({
      {"expanded", {"-d", "proj=/srv/proj", "~proj/src", "~proj", "~me"}, "",
       "/srv/proj/src\n/srv/proj\n/home/me\n", "", 0},
      {"contracted, as a prompt would", {"-c", "-d", "proj=/home/u/src/proj", "/home/u/src/proj/lib",
                                         "/home/u/doc"},
       "", "~proj/lib\n~/doc\n", "", 0},
      {"spelt long, with = or apart", {"--dir=a=/a", "--dir", "b=/b", "~a", "~b/x"}, "",
       "/a\n/b/x\n", "", 0},
      {"attached, and among other flags", {"-da=/a", "-cd", "b=/b", "/a/x", "/b"}, "",
       "~a/x\n~b\n", "", 0},
      {"a name that is also a user's", {"-d", "me=/elsewhere", "~me/x"}, "", "/elsewhere/x\n", "",
       0},
      {"DIR may hold =", {"-d", "p=/a=b", "~p"}, "", "/a=b\n", "", 0},
      {"+ and -", {"-d", "+=/cwd", "-d", "-=/old", "~+/x", "~-"}, "", "/cwd/x\n/old\n", "", 0},
      {"lines", {"-d", "p=/p/"}, "~p/x a=~p\n/p\nb ~p\n", "/p/x a=~p\n/p\nb /p\n", "", 0},
      {"lines, contracted", {"-c", "-d", "p=/p/"}, "/p/x\n/q\n", "~p/x\n/q\n", "", 0},
      {"no NAME=DIR", {"-d"}, "", "", "marvesk: option needs NAME=DIR '-d'" + bad, 2},
      {"no NAME=DIR, spelt long", {"--dir"}, "", "", "marvesk: option needs NAME=DIR '--dir'" + bad,
       2},
      {"no =", {"-d", "p"}, "", "", "marvesk: invalid NAME=DIR 'p'" + bad, 2},
      {"an empty NAME", {"-d", "=/x"}, "", "", "marvesk: invalid NAME=DIR '=/x'" + bad, 2},
      {"an empty DIR", {"-d", "p="}, "", "", "marvesk: invalid NAME=DIR 'p='" + bad, 2},
      {"a NAME with /", {"-d", "a/b=/x"}, "", "", "marvesk: invalid NAME=DIR 'a/b=/x'" + bad, 2},
      {"a NAME given twice", {"-d", "p=/a", "--dir=q=/q", "-d", "p=/b", "~p"}, "", "",
       "marvesk: NAME given twice 'p=/b'" + bad, 2},
      {"a NAME that begins an earlier one", {"-d", "ab=/x", "-d", "a=/y", "~a", "~ab"}, "",
       "/y\n/x\n", "", 0},
      {"a NAME that an earlier one begins", {"-d", "a=/y", "-d", "ab=/x", "~a", "~ab"}, "",
       "/y\n/x\n", "", 0},
      {"a refused NAME after valid ones", {"-d", "a=/a", "-d", "b/c=/x", "~a"}, "", "",
       "marvesk: invalid NAME=DIR 'b/c=/x'" + bad, 2},
  });
}

// Under -q a tilde inside quotes stays, and so does one whose user name is quoted, as in ~"me"/x;
// quotes after the slash don't matter and are copied. A quote left open reaches only to the end of
// its line, so "~/y" on the line after "a '~/x" expands.
TEST(Command, ShellQuotes)
{
  check({
      {"lines", {"-q"}, "echo '~/x' ~/y\na \"b ~/c\n~me/\"d e\"\n",
       "echo '~/x' /home/u/y\na \"b ~/c\n/home/me/\"d e\"\n", "", 0},
      {"a quote ends with its line", {"--shell-quotes"}, "a '~/x\n~/y\n", "a '~/x\n/home/u/y\n",
       "", 0},
      {"words", {"-q", "~\"me\"/x", "~/'a b'"}, "", "~\"me\"/x\n/home/u/'a b'\n", "", 0},
      {"a path list", {"-qp", "P=~/a:'~/b'"}, "", "P=/home/u/a:'~/b'\n", "", 0},
  });
}

TEST(Command, Completion)
{
  // The rows below list users by name, so their output holds only when the command reads the test
  // user database.
  MARVESK_NEEDS_THIS_BUILD();
  const std::string bad = "\n" + synopsis();
  // Users and -d names come out as one sorted list, without tildes. A prefix that matches nothing
  // is no error: the output is empty and the status 0.
  check({
      {"names of users and directories", {"-d", "alpha=/a", "--complete", "al"}, "",
       "albert\nalice\nalpha\n", "", 0},
      {"after NUL bytes", {"-0", "--complete", "al"}, "", "albert\0alice\0"s, "", 0},
      {"none", {"--complete", "zzz"}, "", "", "", 0},
      {"its PREFIX after =", {"--complete=alb"}, "", "albert\n", "", 0},
      {"no PREFIX", {"--complete"}, "", "", "marvesk: option needs PREFIX '--complete'" + bad, 2},
      {"a WORD beside it", {"--complete", "a", "~"}, "", "",
       "marvesk: a WORD beside --complete '~'" + bad, 2},
  });
}

// Lines are expanded many at a time: what comes out is what the items give
// one by one (as they do when they end in NUL bytes), across the command's
// blocks of input and for lines longer than a block.
TEST(Command, LinesInRunsAsItemByItem)
{
  // The long piece must stay last: the loop recognises it by its index, 12 of 0 to 12.
  const std::string pieces[] = {"~", "~/x", " ~me", "\t~", "a=~/b", "~nobody", "~me/", "/abs",
                                "rel", " ", "~~", "x~", "~/" + std::string(70000, 'l')};
  // Both hold the same items in the same order and differ only in the byte that ends each one.
  std::string lines, items;
  // A fixed seed makes the same input on every run, so a failure can be repeated. The unsigned
  // arithmetic below wraps around by definition.
  unsigned seed = 7;
  for (int i = 0; i < 20000; ++i) {
    std::string line;
    for (int n = 0; n < 3; ++n) {
      seed = seed * 1103515245u + 12345u;
      // Takes the upper bits, because the low bits of such a generator repeat after a short cycle.
      unsigned k = (seed >> 16) % std::size(pieces);
      // Only every 2000th line may keep a long piece: 10 lines with at most 3 each, about 2 MB.
      // Without this, some 4,600 of the 60,000 picks would be long, over 300 MB.
      if (k + 1 == std::size(pieces) && i % 2000 != 0)
        k = 0;  // a few long lines
      line += pieces[k];
    }
    lines += line + "\n";
    // Must be the character '\0': the string "\0" would add nothing.
    items += line + '\0';
  }
  process_result by_lines = run({command_path()}, test_environment({}), lines);
  process_result by_items = run({command_path(), "-0"}, test_environment({}), items);
  // ASSERT, because the output of a failed run says nothing about how the two ways compare.
  ASSERT_TRUE(ended_normally_with(by_lines, 0));
  ASSERT_TRUE(ended_normally_with(by_items, 0));
  // No piece holds a newline or a NUL, so each NUL in this output ends an item and can be turned
  // into a newline without touching data.
  std::string items_as_lines = by_items.out;
  for (char &c : items_as_lines)
    if (c == '\0')
      c = '\n';
  EXPECT_EQ(by_lines.out.size(), items_as_lines.size());
  // EXPECT_TRUE keeps a failure from printing two strings of megabytes; the sizes above give a
  // first hint.
  EXPECT_TRUE(by_lines.out == items_as_lines);
}

// Each line's result is written before the command reads on: a program
// that writes a line and waits for its answer gets it.
TEST(Command, AnswersEachLineBeforeReadingOn)
{
  child_process child = spawn({command_path()}, test_environment({}));
  // 10 is the length of "/home/u/a" with its newline, and 11 below that of "b /home/me" with its
  // own. The child's input stays open in between, so a command that held its output back until the
  // end of input would never give this answer.
  process_result first = converse(child, "~/a\n", 10, 20000);
  EXPECT_EQ(first.out, "/home/u/a\n");
  process_result second = converse(child, "b ~me\n", 11, 20000);
  EXPECT_EQ(second.out, "b /home/me\n");
  // Closes the child's input, which the command must take as a normal end with status 0.
  process_result end = finish(child, "");
  EXPECT_TRUE(ended_normally_with(end, 0));
}

// Where the home comes from: --home, the sources of --home-from in their
// order, and --home-source, which names the one that gives it. The test
// user database's record of this uid has /home/effective; SUDO_USER counts
// only for root.
TEST(Command, HomeSources)
{
  const std::string usage = synopsis();
  // Bare names, so each variable is removed: a value inherited from the machine that runs the
  // tests, or from sudo, could otherwise change the results.
  const std::vector<std::string> none_set = {"SUDO_USER", "USERPROFILE", "HOMEDRIVE",
                                             "HOMEPATH"};
  // Puts the removals before the row's own changes, so that a later "SUDO_USER=alice" still takes
  // effect. The vector is taken by value, and none_set stays as it is for the next row.
  auto with = [&none_set](std::vector<std::string> changes) {
    changes.insert(changes.begin(), none_set.begin(), none_set.end());
    return changes;
  };
  // The suite may run as root or not. As root the sudo source gives alice's home; otherwise it
  // gives none and the next source in the row, HOME, is used.
  const std::string sudo_home = geteuid() == 0 ? "/home/alice" : "/home/u";
  // Sources are tried from left to right and the first that gives a home wins: "drive,real,home"
  // reports "real" when the drive variables are unset. If none does, a word stays unchanged with
  // status 0, but --home-source fails with 1. A home from --home is reported as "context", a name
  // that --home-from itself refuses.
  check({
      {"--home", {"--home", "/srv/h", "~/x", "~", "~me"}, "", "/srv/h/x\n/srv/h\n/home/me\n", "",
       0, with({})},
      {"--home, contracted", {"--home=/srv/h/", "-c", "/srv/h/x", "/home/u/x"}, "",
       "~/x\n/home/u/x\n", "", 0, with({})},
      {"the user database first", {"--home-from", "effective,home", "~/x"}, "",
       "/home/effective/x\n", "", 0, with({})},
      {"the real user", {"--home-from=real", "~"}, "", "/home/effective\n", "", 0, with({})},
      {"the invoking user under sudo", {"--home-from", "sudo,home", "~/x"}, "",
       sudo_home + "/x\n", "", 0, with({"SUDO_USER=alice"})},
      {"sudo, SUDO_USER unset", {"--home-from", "sudo,home", "~/x"}, "", "/home/u/x\n", "", 0,
       with({})},
      {"USERPROFILE", {"--home-from", "profile,drive", "~/x"}, "", "/p/x\n", "", 0,
       with({"USERPROFILE=/p", "HOMEDRIVE=/d", "HOMEPATH=/e"})},
      {"HOMEDRIVE and HOMEPATH", {"--home-from", "profile,drive", "~/x"}, "", "/d/e/x\n", "", 0,
       with({"HOMEDRIVE=/d", "HOMEPATH=/e"})},
      {"no source gives one", {"--home-from", "profile", "~/x"}, "", "~/x\n", "", 0, with({})},
      {"lines take the same home", {"--home-from", "effective"}, "~/a ~\n",
       "/home/effective/a /home/effective\n", "", 0, with({})},
      {"which source: HOME", {"--home-source"}, "", "home\n", "", 0, with({})},
      {"which source: HOME unset", {"--home-source"}, "", "effective\n", "", 0, with({"HOME"})},
      {"which source: --home", {"--home", "/h", "--home-source"}, "", "context\n", "", 0,
       with({})},
      {"which source, in order", {"--home-from", "drive,real,home", "--home-source", "-0"}, "",
       "real\0"s, "", 0, with({})},
      {"which source: none", {"--home-from", "profile,drive", "--home-source"}, "", "",
       "marvesk: ~: no home directory\n", 1, with({})},
      {"an unknown source", {"--home-from", "home,bogus", "~"}, "", "",
       "marvesk: unknown home source 'bogus'\n" + usage, 2},
      {"a source given twice", {"--home-from=effective,home,effective", "~"}, "", "",
       "marvesk: home source given twice 'effective'\n" + usage, 2},
      {"an empty list", {"--home-from=", "~"}, "", "", "marvesk: unknown home source ''\n" + usage,
       2},
      {"the context's own home, which --home gives", {"--home-from", "context", "~"}, "", "",
       "marvesk: unknown home source 'context'\n" + usage, 2},
      {"an empty DIR", {"--home=", "~"}, "", "", "marvesk: invalid DIR ''\n" + usage, 2},
      {"no value", {"--home"}, "", "", "marvesk: option needs DIR '--home'\n" + usage, 2},
      {"a WORD beside --home-source", {"--home-source", "~"}, "", "",
       "marvesk: a WORD beside --home-source '~'\n" + usage, 2},
  });
}

// Contraction through other spellings of the home (--alias, and
// --resolve-home through a symbolic link made for the test), and of every
// path of an item (-t), from arguments and from standard input.
TEST(Command, ContractionEverywhere)
{
  const std::string usage = synopsis();
  // An array, not a pointer to a literal, because mkdtemp writes the directory's name over the
  // X's.
  char made[] = "/tmp/marvesk-command-XXXXXX";
  ASSERT_NE(mkdtemp(made), nullptr);
  // The temporary directory may itself be reached through a link. real has to be the fully
  // resolved path, since that is what --resolve-home compares with. realpath allocates the result
  // here, so it is freed once copied.
  char *resolved = realpath(made, nullptr);
  ASSERT_NE(resolved, nullptr);
  const std::string real = std::string(resolved) + "/real", link = std::string(made) + "/link";
  std::free(resolved);
  ASSERT_EQ(mkdir(real.c_str(), 0700), 0);
  ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
  const std::vector<std::string> alias = {"--alias", "/data/home/u", "-d", "proj=/srv/p"};
  // Puts the shared options in front, because options end at the first word: after
  // "/data/home/u/src" they would be taken as words themselves.
  auto with = [&alias](std::vector<std::string> args) {
    args.insert(args.begin(), alias.begin(), alias.end());
    return args;
  };
  // Without -t a line is one path, so "/home/u/a b" contracts whole. With -t each path in the line
  // is found, also after a quote, a bracket or =, but not in the middle of a word: "x/home/u"
  // stays. With HOME set to the link, the real path contracts only under --resolve-home.
  check({
      {"an alias", with({"-c", "/data/home/u/src", "/data/home/u", "/data/home/user2"}), "",
       "~/src\n~\n/data/home/user2\n", "", 0},
      {"lines, each a path", with({"-c"}), "/home/u/a b\n/data/home/u\n/srv/p/x\nrel\n/tmp",
       "~/a b\n~\n~proj/x\nrel\n/tmp\n", "", 0},
      {"lines after empty lines", {"-c"}, "a\n\n/home/u/x\n\n\n/home/u\n", "a\n\n~/x\n\n\n~\n", "", 0},
      {"lines in NUL bytes", {"-c0"}, "/home/u/a\0/x\0"s, "~/a\0/x\0"s, "", 0},
      {"every path of each line", with({"-ct"}),
       "journal: /home/u/x and /srv/p/y\ncd /data/home/u && ls x/home/u\n",
       "journal: ~/x and ~proj/y\ncd ~ && ls x/home/u\n", "", 0},
      {"every path of a log's lines",
       {"-ct"},
       "  File \"/home/u/run.py\", line 3\nrm: cannot remove '/home/u/x': Permission denied\n"
       "(cwd=/home/u/src) [/home/u/a, /home/u/b] {\"p\": \"/home/u/j\"} <`/home/u`>\n"
       "/home/u/x.c:12:5: error: x\n",
       "  File \"~/run.py\", line 3\nrm: cannot remove '~/x': Permission denied\n"
       "(cwd=~/src) [~/a, ~/b] {\"p\": \"~/j\"} <`~`>\n~/x.c:12:5: error: x\n",
       "", 0},
      {"every path of a WORD", {"--contract", "--text", "cp /home/u/a /etc/b"}, "",
       "cp ~/a /etc/b\n", "", 0},
      {"every path of a path list", {"-ctp", "PATH=/home/u/bin:/usr/bin"}, "",
       "PATH=~/bin:/usr/bin\n", "", 0},
      {"quoted paths stay", {"-ctq"}, "echo \"/home/u/a\" /home/u/b\n",
       "echo \"/home/u/a\" ~/b\n", "", 0},
      {"the home through a link", {"-c", "--resolve-home", real + "/x", link + "/y"}, "",
       "~/x\n~/y\n", "", 0, {"HOME=" + link}},
      {"the home's link unresolved", {"-c", real + "/x"}, "", real + "/x\n", "", 0,
       {"HOME=" + link}},
      {"-t without -c", {"-t", "/home/u"}, "", "", "marvesk: --text without '--contract'\n" + usage,
       2},
      {"an empty alias", {"--alias=", "-c", "/x"}, "", "", "marvesk: invalid DIR ''\n" + usage, 2},
      {"two aliases", {"-c", "--alias", "/a", "--alias", "/b", "/a/x", "/b/y"}, "", "~/x\n~/y\n",
       "", 0},
      {"lines of paths beside a NAME with a newline", {"-c", "-d", "a\nb=/srv/p"}, "/srv/p\n",
       "~a\nb\n", "", 0},
  });
  // The link and the inner directory go first, since rmdir removes only an empty directory.
  unlink(link.c_str());
  rmdir(real.c_str());
  rmdir(made);
}

// Users of another machine from a passwd file.
TEST(Command, UserTable)
{
  const std::string usage = synopsis();
  char made[] = "/tmp/marvesk-command-XXXXXX";
  ASSERT_NE(mkdtemp(made), nullptr);
  const std::string good = std::string(made) + "/passwd", bad = std::string(made) + "/bad";
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before the command reads it. The \r\n ending and the line that begins with + must both be
  // accepted: the rows expect no message, and ann's home without a \r.
  std::ofstream(good) << "ann:x:1:1:Ann:/srv/ann:/bin/sh\r\n+::::::\n";
  std::ofstream(bad) << "ann:x:1:1:Ann:/srv/ann:/bin/sh\n\nbob:x:2:2\n";
  check({
      {"a user of the file", {"--users", good, "~ann/x", "~zz9"}, "", "/srv/ann/x\n~zz9\n", "", 0},
      {"from standard input", {"--users=" + good}, "a ~ann\n", "a /srv/ann\n", "", 0},
      {"a line the library refuses", {"--users", bad, "~ann"}, "", "",
       "marvesk: '" + bad + "', line 3: not a user's passwd(5) line\n", 2},
      {"no such file", {"--users", good + "x", "~ann"}, "", "",
       "marvesk: cannot read '" + good + "x': No such file or directory\n", 2},
      {"an empty FILE", {"--users=", "~ann"}, "", "", "marvesk: invalid FILE ''\n" + usage, 2},
  });
  unlink(good.c_str());
  unlink(bad.c_str());
  rmdir(made);
}

// Another machine's rules: Windows' on this one, in both directions and
// from standard input, and POSIX's as they are here.
TEST(Command, Rules)
{
  const std::string usage = synopsis();
  // Leaves USERPROFILE as the only Windows variable with a home, so the results can't come from
  // HOMEDRIVE and HOMEPATH.
  const std::vector<std::string> profile = {"USERPROFILE=C:\\Users\\Ann", "HOMEDRIVE",
                                            "HOMEPATH"};
  check({
      {"the profile, and \\ separating", {"--rules", "windows", "~\\x", "~/y", "~me\\z"}, "",
       "C:\\Users\\Ann\\x\nC:\\Users\\Ann/y\n~me\\z\n", "", 0, profile},
      {"contracted without case",
       {"--rules=windows", "-c", "-d", "proj=C:\\Src\\Proj", "c:/src/proj/x", "C:\\SRC\\Proj\\y"},
       "", "~proj/x\n~proj\\y\n", "", 0, profile},
      {"every path of a log line", {"--rules", "windows", "-ct"},
       "copy \"c:\\users\\ann\\a b\" (C:/Users/Ann/c)\n", "copy \"~\\a b\" (~/c)\n", "", 0,
       profile},
      {"a NAME that holds \\", {"--rules", "windows", "-c", "-d", "a\\b=C:\\x", "C:\\x"}, "", "",
       "marvesk: invalid NAME=DIR 'a\\b=C:\\x'\n" + usage, 2, profile},
      {"POSIX rules", {"--rules", "posix", "~\\x", "~/x"}, "", "~\\x\n/home/u/x\n", "", 0,
       profile},
      {"unknown rules", {"--rules", "mac", "~"}, "", "", "marvesk: unknown rules 'mac'\n" + usage,
       2},
      {"no rules", {"--rules"}, "", "", "marvesk: option needs RULES '--rules'\n" + usage, 2},
  });
}

TEST(Command, UsageAndStatus)
{
  const std::string usage = synopsis();
  // rfind with position 0 looks only at the start of the text, so this checks a prefix.
  EXPECT_EQ(usage.rfind("usage: marvesk ", 0), 0u) << usage;
  // An unknown letter is reported alone, not with its group: "-cx" gives '-x'. Long options must
  // match in full, so "--cont" isn't taken for --contract. The row of 100,000 bytes checks that a
  // message isn't cut short.
  check({
      {"version", {"--version"}, "", "marvesk " MARVESK_VERSION "\n", "", 0},
      {"an unknown short option", {"-x", "~"}, "", "", "marvesk: unknown option '-x'\n" + usage,
       2},
      {"an unknown option among known ones", {"-cx"}, "", "", "marvesk: unknown option '-x'\n" + usage,
       2},
      {"an unknown long option", {"--bogus"}, "", "", "marvesk: unknown option '--bogus'\n" + usage,
       2},
      {"an abbreviated long option", {"--cont", "/x"}, "", "",
       "marvesk: unknown option '--cont'\n" + usage, 2},
      {"a value given to an option that takes none", {"--strict=yes", "~"}, "", "",
       "marvesk: unknown option '--strict=yes'\n" + usage, 2},
      {"an unknown option of control bytes, written as it is", {"-c\x1b"}, "", "",
       "marvesk: unknown option '-\x1b'\n" + usage, 2},
      {"an unknown long option of 100,000 bytes", {"--" + std::string(100000, 'q')}, "", "",
       "marvesk: unknown option '--" + std::string(100000, 'q') + "'\n" + usage, 2},
  });
}

// What needs this build's command: the test user database preloaded, and
// a heap that fails.
TEST(Command, NoHomeDirectory)
{
  MARVESK_NEEDS_THIS_BUILD();
  // No HOME, and a user database that knows nobody.
  const std::vector<std::string> nobody = {"HOME", "NSS_WRAPPER_PASSWD=/dev/null"};
  // Without a home, "~" is refused under -s with a message of its own, not as an unknown user, and
  // the word after it is still written.
  check({
      {"a home word", {"-s", "~/x", "a"}, "", "a\n", "marvesk: ~: no home directory\n", 1, nobody},
      {"a home word after a user's: each message names its own word", {"-s", "~nosuch", "~"}, "",
       "", "marvesk: ~nosuch: no such user\nmarvesk: ~: no home directory\n", 1, nobody},
  });
}

#if defined(FAIL_BIG_ALLOCATIONS_LIBRARY) && !defined(MARVESK_SANITIZED)
TEST(Command, OutOfMemory)
{
  MARVESK_NEEDS_THIS_BUILD();
  // The row's value replaces any other LD_PRELOAD, so the user database wrapper has to be named
  // here beside the library that makes allocations fail.
  const std::string preload =
      "LD_PRELOAD=" NSS_WRAPPER_LIBRARY ":" FAIL_BIG_ALLOCATIONS_LIBRARY;
  // The home is 100,001 bytes long, so a result that contains it can't fit in an allocation under
  // the limit of 65,536, while short words like "a" still can.
  const std::vector<std::string> big_home = {preload, "MARVESK_TEST_ALLOCATION_LIMIT=65536",
                                             "HOME=/" + std::string(100000, 'h')};
  const std::string long_path = "/" + std::string(100000, 'p');
  // What was finished before the failure must still come out: "a" and "b" are written, then the
  // command stops with status 2. The limit of 256 in the last row is small enough to fail before
  // any word is handled.
  check({
      {"a word", {"a", "~/x"}, "", "a\n", "marvesk: cannot expand '~/x': Cannot allocate memory\n",
       2, big_home},
      {"a line", {}, "b\nc ~/x\n", "b\n",
       "marvesk: cannot expand 'c ~/x': Cannot allocate memory\n", 2, big_home},
      {"a path", {"-c", long_path}, "", "",
       "marvesk: cannot contract '" + long_path + "': Cannot allocate memory\n", 2, big_home},
      {"the context", {"~"}, "", "", "marvesk: cannot start: Cannot allocate memory\n", 2,
       {preload, "MARVESK_TEST_ALLOCATION_LIMIT=256"}},
  });
}
#endif

// The shell takes the argument after its script as $0, here the command's path. exec puts the
// command in the shell's place, so the status is the command's own. Opening / for reading
// succeeds, and the error comes only with the read.
TEST(Command, ReadErrors)
{
  // A directory as standard input: the first read fails.
  process_result r = run({"/bin/sh", "-c", "exec \"$0\" </", command_path()},
                         test_environment({}), "");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "marvesk: read error: Is a directory\n");
  EXPECT_TRUE(ended_normally_with(r, 2)) << r.status;
}

TEST(Command, WriteErrors)
{
  // /dev/full fails when something is written to it. Empty input gives no output, so that run must
  // end with status 0 and no message; "~\n" must end with 2.
  for (const char *input : {"", "~\n"}) {
    process_result r = run({"/bin/sh", "-c", "exec \"$0\" \"$@\" >/dev/full", command_path()},
                           test_environment({}), input);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string(*input != '\0' ? "marvesk: write error: No space left on device\n"
                                                : ""));
    EXPECT_TRUE(ended_normally_with(r, *input != '\0' ? 2 : 0)) << r.status;
  }
  for (const char *option : {"-c", "-ct"}) {  // a block of lines at once
    process_result r = run({"/bin/sh", "-c", "exec \"$0\" \"$@\" >/dev/full", command_path(),
                            option},
                           test_environment({}), "/x\n/y\n");
    EXPECT_EQ(r.err, "marvesk: write error: No space left on device\n") << option;
    EXPECT_TRUE(ended_normally_with(r, 2)) << option;
  }
  // Help and version text have to report a failed write just as results do.
  for (const char *argument : {"~", "--help", "--version"}) {
    process_result r = run({"/bin/sh", "-c", "exec \"$0\" \"$@\" >/dev/full", command_path(),
                            argument},
                           test_environment({}), "");
    EXPECT_EQ(r.err, "marvesk: write error: No space left on device\n") << argument;
    EXPECT_TRUE(ended_normally_with(r, 2)) << argument;
  }
  // A write that goes only part of the way: a file under a size limit (two
  // blocks of the shell's, its signal ignored) keeps the output's first
  // bytes, and the rest is an error.
  char made[] = "/tmp/marvesk-command-XXXXXX";
  ASSERT_NE(mkdtemp(made), nullptr);
  const std::string file = std::string(made) + "/out";
  // The paths lie outside the home, so the output would equal the input with or without -c. The
  // 200 lines make 7,090 bytes, well over a limit of two blocks, whether the shell counts 512 or
  // 1,024 bytes to a block.
  std::string lines;
  for (int i = 0; i < 200; ++i)
    lines += "/usr/lib/x86_64-linux-gnu/lib" + std::to_string(i) + ".so\n";
  // An ignored signal stays ignored across exec, so a write past the limit returns an error
  // instead of killing the command. Each round's redirection empties the file first, so its
  // content comes from that option alone.
  for (const char *option : {"", "-c", "-ct"}) {
    // $2 unquoted: no option is no argument.
    process_result r = run({"/bin/sh", "-c", "trap '' XFSZ; ulimit -f 2; exec \"$0\" $2 >\"$1\"",
                            command_path(), file, option},
                           test_environment({}), lines);
    EXPECT_EQ(r.err, "marvesk: write error: File too large\n") << option;
    EXPECT_TRUE(ended_normally_with(r, 2)) << option;
    std::ifstream written(file, std::ios::binary);
    std::string kept((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
    // Both bounds matter: an empty file would mean that no part was written, and a full one that
    // the limit never took effect.
    EXPECT_TRUE(!kept.empty() && kept.size() < lines.size()) << option << ": " << kept.size();
    // The bytes kept must be the first ones of the output, with none skipped or written twice when
    // the write was cut short.
    EXPECT_EQ(kept, lines.substr(0, kept.size())) << option;
  }
  unlink(file.c_str());
  rmdir(made);
}

}  // namespace
