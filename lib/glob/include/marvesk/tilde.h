/* marvesk: tilde expansion of words inside a line of text.
 *
 * "~" and "~/path" expand to the value of HOME; "~user" and "~user/path"
 * expand to that user's home directory from the system's user database.
 * Everything outside a tilde word is copied through unchanged, and an
 * expansion is never searched again.
 *
 * Two APIs expand by the same rules:
 * - tilde_expand and tilde_expand_word, with process-wide settings, for one
 *   thread. Every string they return is newly allocated; the caller owns it
 *   and releases it with free(). Arguments are only read. Running out of
 *   memory is never reported: the library writes
 *   "marvesk: Out of virtual memory!" to standard error and calls abort().
 *   The settings are plain process-wide variables, read afresh at every
 *   use; nothing is locked, and getpwnam shares one record in the process.
 * - Expansion contexts (tilde_context_*, below), for any number of threads:
 *   each context holds its own settings, and errors are returned as errno
 *   values instead of aborting.
 * On a platform without a POSIX user database (Windows), every lookup of
 * tilde_expand and tilde_expand_word finds nobody: user-name words go to
 * the failure hook or stay unchanged. A context follows Windows' own rules
 * there, and either platform's rules anywhere (tilde_context_set_rules,
 * below).
 */
#ifndef MARVESK_TILDE_H
#define MARVESK_TILDE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The library is compiled with every other name hidden; these stay
 * visible. */
#if defined(MARVESK_BUILDING_LIBRARY) && defined(__GNUC__) && !defined(_WIN32)
#pragma GCC visibility push(default)
#endif

/* The failure hook: called with a user name (at least one character, without
 * the "~" and without the rest of the word) that the user database does not
 * know. The name is valid only while the hook runs. Return NULL to leave the
 * word unchanged, or a string from malloc() whose text replaces the "~" and
 * the user name; the library takes it over and releases it with free(). */
typedef char *tilde_hook_func(const char *user_name);

/* Expands every tilde word in `line` (not NULL) and copies all other text
 * as it is.
 *
 * Where words are: the line is read from its start. A tilde word starts at
 * the last character of the leftmost match of a prefix entry (at one
 * position the earlier entry wins), and where the text still unread begins
 * with "~": at the start of the line, and, under tables with which a match
 * would give an empty word (such as the prefix "/", or a suffix that begins
 * with "~"), after the one character that is then copied as plain text. A
 * word ends before the first "/", before the first character of a suffix
 * match (its own first character is tried too), or at the end of the line.
 * With the default tables a word starts at a "~" that begins the line or
 * follows a space or a tab, and ends before "/", a space, a newline or the
 * end: a tab starts a word but does not end one.
 *
 * HOME is read once per call, at the first "~" or "~/..." word, and again
 * after the hook has run: the hook is the only code of the caller's that
 * runs inside a call, and it may change HOME.
 *
 * Returns a new string, never NULL; release it with free(). */
char *tilde_expand(const char *line);

/* Expands one word: "~" or "~/..." from HOME (unset or empty HOME counts as
 * empty text), "~user" or "~user/..." from the user database or the failure
 * hook; any other word, and a word that cannot be expanded, comes back as an
 * unchanged copy. Each user name is looked up with one call of getpwnam and
 * then one of endpwent, except a name longer than 4096 bytes: the database
 * does not know it, so it goes to the hook whole without either call.
 * Returns a new string to release with free(), or NULL when `word` is NULL. */
char *tilde_expand_word(const char *word);

/* The prefix table: a NULL-terminated list of strings, or NULL for none.
 * Defaults to { " ~", "\t~", NULL }. Empty entries are skipped. */
extern const char *const *tilde_additional_prefixes;

/* The suffix table: a NULL-terminated list of strings, or NULL for none. A
 * word also always ends before "/". Defaults to { " ", "\n", NULL }. Empty
 * entries are skipped. */
extern const char *const *tilde_additional_suffixes;

/* Called for user names that the database does not know; NULL (the default)
 * leaves such words unchanged. */
extern tilde_hook_func *tilde_expansion_failure_hook;

/* Installed tables and their strings stay the caller's: the library never
 * changes or releases them, and they must outlive every expansion. */

/* The library's own tables, the defaults above: for a program that adds to
 * them, or puts them back. */
extern const char *const tilde_default_prefixes[]; /* " ~", "\t~", NULL */
extern const char *const tilde_default_suffixes[]; /* " ", "\n", NULL */

/* Tables for texts that list paths, such as "PATH=~/bin:~/sbin": words also
 * start after "=" and ":", and end before ":". For either API: install
 * them as the settings above, or copy them into a context. */
extern const char *const tilde_path_list_prefixes[]; /* " ~", "\t~", "=~", ":~", NULL */
extern const char *const tilde_path_list_suffixes[]; /* " ", "\n", ":", NULL */

/* Tables for free text, such as a log's lines: words and paths start at
 * the text's start and after a space, a tab, a newline, a quote (", ', `),
 * an opening bracket ("(", "[", "{", "<"), "=" or ",", and end before a
 * space, a tab, a newline, a quote, a closing bracket or ",". Not ":",
 * which Windows paths hold: what follows the home in a path stays as it
 * is. Contracting a text with them and expanding the result with them
 * gives the text back, but for what the text's own tilde words expand
 * to. */
extern const char *const tilde_free_text_prefixes[]; /* " ~", "\t~", "\n~", "\"~", "'~", "`~", "(~", "[~", "{~", "<~", "=~", ",~", NULL */
extern const char *const tilde_free_text_suffixes[]; /* " ", "\t", "\n", "\"", "'", "`", ")", "]", "}", ">", ",", NULL */

/* Expansion contexts.
 *
 * A context holds what the settings above hold for the process: a prefix
 * and a suffix table, and what to do for users; plus a home directory of its
 * own and flags. Words start and end as for tilde_expand, and expand as for
 * tilde_expand_word, with these differences:
 * - Texts are given with their length: a NUL byte is an ordinary character,
 *   of a word and of the result. A user name holding one, or longer than
 *   4096 bytes, is never looked up in the user database.
 * - "~" and "~/..." take the context's home if it has one; else, in the
 *   order of tilde_context_set_home_sources, the first source that gives
 *   one, asked once per call and again after the user function has run;
 *   else the word stays unchanged. The platform's order: HOME, when set and
 *   not empty, then the effective user's home directory from the user
 *   database (unless TILDE_NO_USER_DATABASE). Under Windows' rules HOME is not read:
 *   USERPROFILE, when set and not empty, then HOMEDRIVE followed by
 *   HOMEPATH, when both are (whatever the flags; read with the
 *   wide-character calls and given as UTF-8).
 * - "~NAME" and "~NAME/..." take the directory of NAME when it is one of
 *   the context's named directories (tilde_context_set_named_dirs), else
 *   its home in the context's user table (tilde_context_set_user_table),
 *   before the user database and the user function. A home directory that
 *   is empty (a user record's, a table's, or a user function's text) gives
 *   the empty text: "~ann/x" gives "/x".
 * - "~user" and "~user/..." take the user's home directory from the user
 *   database, read with getpwnam_r (never endpwent); for a name it does not
 *   know (or with TILDE_NO_USER_DATABASE), the context's user function, if
 *   any, is asked; else the word stays unchanged. The database does not
 *   know a name when its lookup finds no record and returns 0, ENOENT or
 *   ESRCH; any other failure of the lookup is an error. Under
 *   TILDE_REMEMBER_USERS the context asks the database once per name and
 *   keeps its answer (a home, or that it does not know the name; not an
 *   error) until its flags are set again or it is freed, up to 1 MiB of
 *   names and homes, past which names are looked up each time; the user
 *   function is still asked each time. Under Windows' rules on Windows,
 *   which has no such database, the user's own name (USERNAME, compared without case) gives
 *   the profile directory as "~" does, and another name the directory of
 *   that name beside the profile directory, when it is there; a name that
 *   is no single such directory ("." or "..", one that holds ":" or ends
 *   in "." or " ") is nobody's.
 * - Under TILDE_STRICT, a tilde word that cannot be expanded fails with
 *   ENOENT.
 * - Under TILDE_SHELL_QUOTES, quoting counts as the POSIX shell reads it:
 *   outside quotes a backslash quotes the next byte; '...' quotes
 *   everything up to the next '; inside "..." a backslash quotes ", \, $,
 *   ` and a newline, and nothing else; an unterminated quote runs to the
 *   end of the text. A prefix or a suffix counts only where none of its
 *   bytes is quoted, and a word is expanded only when its tilde-prefix,
 *   from "~" to the first unquoted "/" or the word's end, holds no quoted
 *   byte (quote characters count as quoted); quotes and backslashes stay
 *   as they are. So "echo '~/x' ~/y" gives "echo '~/x' /home/u/y", and
 *   "a ~/\"my dir\"" gives "a /home/u/\"my dir\"".
 * - A home's trailing slashes (the home for "~", a named directory and a
 *   user's home alike) are dropped, and the text after the word follows: where that text
 *   does not begin with "/", a home made only of slashes gives "/". So
 *   with HOME=/home/u/, "~/x" gives "/home/u/x" and "~" gives "/home/u";
 *   with HOME=/, "~/x" gives "/x" and "~" gives "/". In a text, the text
 *   after a word is the rest of the text (a word ends before its first
 *   "/"); for tilde_context_expand_word, the rest of the word.
 * - Under Windows' rules "\\" ends a user name and separates as "/" does, in words
 *   and in homes: "~\\x" and "~ann\\x" are words of the home and of ann,
 *   trailing "\\" are dropped, and a drive's root keeps its own ("C:\\"
 *   gives "~" as "C:\\" and "~\\x" as "C:\\x"). Under TILDE_SHELL_QUOTES a
 *   backslash quotes there too, as the shell has it.
 *
 * Every function below that returns int returns 0, or an errno value and
 * changes nothing else: on failure *result is untouched, nothing leaks, and
 * errno keeps its value. The error values: EINVAL (an argument below says
 * when), ENOMEM (out of memory), EOVERFLOW (a size that cannot be counted),
 * ENOENT (under TILDE_STRICT), ERANGE (a user database record larger than
 * 1 MiB), and any value that the user database or the user function
 * returns.
 *
 * Threads: setting a context up (tilde_context_new and the setters) is not
 * thread-safe. Once it is set up, any number of threads may expand with
 * one context at the same time: expanding only reads it, but for the
 * lookups it remembers, which the threads share safely. Besides the
 * context, expanding reads the sources of the home (only when the context
 * has no home; once per call, and again after the user function has run)
 * and the user database, and nothing else of the process. */
typedef struct tilde_context tilde_context;

/* Answers for a user name the context is asked about: 0 with *dir set to a
 * string from malloc() (the library takes it over and releases it) to expand
 * the word to that text; 0 with *dir left NULL when the name is unknown to
 * this function; any other value is an errno value that ends the expansion
 * and is returned by it (a string set in *dir then is released too). `name`
 * is NUL-terminated and also given with its length (it may hold NUL bytes
 * when the text did); it is valid only during the call. `data` is what was
 * given to tilde_context_set_user_func. It may be called from several
 * threads at once when they share the context. */
typedef int tilde_user_func(void *data, const char *name, size_t name_len, char **dir);

#define TILDE_STRICT 1u           /* a word that cannot be expanded fails with ENOENT */
#define TILDE_NO_USER_DATABASE 2u /* never consult the system's user database */
#define TILDE_REMEMBER_USERS 4u   /* each user name is looked up once */
#define TILDE_SHELL_QUOTES 8u     /* quoted and escaped text is not expanded */
#define TILDE_RESOLVE_HOME 16u /* contraction also matches the home with its symbolic links resolved */

typedef struct tilde_named_dir {
  const char *name; /* the NAME of "~NAME": not empty, no "/" (under Windows' rules no "\\") */
  const char *dir;  /* what it stands for: not empty */
} tilde_named_dir;

/* A new context: the default tables (" ~", "\t~" and " ", "\n"), no home of
 * its own, no user function, no flags. Returns NULL with errno set to ENOMEM
 * when memory runs out. Release it with tilde_context_free. */
tilde_context *tilde_context_new(void);

/* Releases `context` and all it holds; NULL is fine. */
void tilde_context_free(tilde_context *context);

/* Installs a copy of a NULL-terminated table (NULL for none, as for the
 * settings above): the caller's strings may go away at once. EINVAL for a
 * NULL context or an empty entry; the context keeps its table on failure. */
int tilde_context_set_prefixes(tilde_context *context, const char *const *prefixes);
int tilde_context_set_suffixes(tilde_context *context, const char *const *suffixes);

/* Installs a copy of `home` as the context's home directory, or removes it
 * with NULL. EINVAL for a NULL context or an empty home. */
int tilde_context_set_home(tilde_context *context, const char *home);

/* The sources of the home for "~", for tilde_context_set_home_sources. */
#define TILDE_HOME_VARIABLE 1       /* HOME, when set and not empty */
#define TILDE_HOME_EFFECTIVE_USER 2 /* the effective user's record in the user database */
#define TILDE_HOME_REAL_USER 3      /* the real user's record */
#define TILDE_HOME_SUDO_USER 4      /* the record of the user that SUDO_USER names, only while the effective user is root */
#define TILDE_HOME_PROFILE 5        /* USERPROFILE, when set and not empty */
#define TILDE_HOME_DRIVE_AND_PATH 6 /* HOMEDRIVE followed by HOMEPATH, when both are set and not empty */

/* The order in which sources are asked for the home of "~" (and of
 * contraction), after the context's own home, which always comes first:
 * `count` of the values above, each at most once; NULL and 0 give back the
 * order of the context's rules (HOME, then the effective user, by POSIX
 * rules; USERPROFILE, then HOMEDRIVE and HOMEPATH, by Windows'), which
 * changes with them. Every source may be named on
 * every platform: the environment is read as the platform reads it (on
 * Windows with the wide-character calls, given as UTF-8), and a source of
 * the user database finds nothing where the context does not ask it
 * (Windows, another platform's rules, TILDE_NO_USER_DATABASE). The first source that gives a home is the one:
 * a variable that is unset or empty, a user the database does not know
 * (SUDO_USER naming nobody, or longer than 4096 bytes) and SUDO_USER while
 * the effective user is not root give none, and the next source is asked;
 * an error of the user database ends the expansion, as for "~user". Set
 * an order where the platform's does not fit: the user database first
 * where HOME may be another program's (a sandbox's, a remote login's), the
 * invoking user's record under sudo, USERPROFILE for a program that runs
 * on both kinds of system. EINVAL for a NULL context, NULL sources with a
 * count, an unknown value or one given twice; the context keeps its order
 * on failure. */
int tilde_context_set_home_sources(tilde_context *context, const int *sources, size_t count);

/* The home that "~" takes now, as its source gives it (trailing slashes
 * kept), and where it came from: *home a new string from malloc() (free
 * it), *home_len its length unless NULL, *source a TILDE_HOME_ value, or 0
 * for the context's own home, unless NULL. EINVAL for a NULL context or
 * home; ENOENT when no source gives one; the user database's errors as for
 * expansion; on failure nothing is set. */
int tilde_context_home(const tilde_context *context, char **home, size_t *home_len, int *source);

/* The name of a source, as tilde_context_home gives it: "context" for 0
 * (the context's own home), "home", "effective", "real", "sudo",
 * "profile" and "drive" for the TILDE_HOME_ values in their order; NULL
 * for any other value. */
const char *tilde_home_source_name(int source);

/* The source of one of those exact names: 0 with *source set ("context"
 * gives 0); EINVAL for a NULL argument or any other name, *source
 * unchanged. */
int tilde_home_source_by_name(const char *name, int *source);

/* Other spellings of the home, for contraction alone: a NULL-terminated
 * table (NULL for none), copied. A path that is an alias, or begins with
 * one and then a separator, contracts to "~" as it would under the home,
 * by the same rules (whole components, from a root, not a root alone).
 * Under TILDE_RESOLVE_HOME the home with every symbolic link resolved
 * (realpath; once per call, never the path being contracted) is one more
 * alias. Among the home, its aliases and the named directories the
 * shortest result wins; a tie goes to a named directory, then to the home,
 * then to the earlier alias. Expanding the result gives the path under the
 * home's own spelling. EINVAL for a NULL context or an empty entry; the
 * context keeps its aliases on failure. */
int tilde_context_set_home_aliases(tilde_context *context, const char *const *aliases);

/* Installs the user function and its data (NULL for none). EINVAL for a
 * NULL context. */
int tilde_context_set_user_func(tilde_context *context, tilde_user_func *func, void *data);

/* Installs another machine's users: `len` bytes of passwd(5) lines
 * ("name:password:uid:gid:gecos:dir:shell", seven fields) at `text`, of
 * which the name and the directory count. "~NAME" looks NAME up in this
 * table after the named directories and before the user database, and a
 * directory that is empty is the empty home, as a record's. Blank lines
 * (nothing but spaces and tabs) are skipped, a line may end in "\r\n", the
 * last needs no newline, and a line whose name begins with "+" or "-" (NIS's)
 * is skipped; where a name is on several lines the first stands. Under
 * Windows' rules names match ignoring ASCII case. The table copies what it
 * keeps, and its names are among those that completion gives. NULL text
 * and 0 clear the table. EINVAL for a NULL context, NULL text with a
 * length, and a line without seven fields or with a name that is empty or
 * holds a NUL byte, which also sets *bad_line (unless NULL) to its number,
 * counted from 1; ENOMEM; EOVERFLOW. The context keeps its table on
 * failure. */
int tilde_context_set_user_table(tilde_context *context, const char *text, size_t len,
                                 size_t *bad_line);

/* Installs a copy of `count` named directories (NULL and 0 for none). EINVAL
 * for a NULL context, NULL dirs with a count, an empty or NULL name or dir,
 * a name holding "/", or a name given twice; the context keeps its table on
 * failure. Names are compared byte for byte: "+" and "-" give "~+" and
 * "~-". */
int tilde_context_set_named_dirs(tilde_context *context, const tilde_named_dir *dirs,
                                 size_t count);

/* Sets the flags: any of TILDE_STRICT, TILDE_NO_USER_DATABASE,
 * TILDE_REMEMBER_USERS, TILDE_SHELL_QUOTES and TILDE_RESOLVE_HOME. Forgets the lookups the context remembered. EINVAL
 * for a NULL context or an unknown flag; ENOMEM when memory runs out for
 * TILDE_REMEMBER_USERS, and the context keeps its flags. */
int tilde_context_set_flags(tilde_context *context, unsigned flags);

/* The context's flags as last set (0 for a new context); 0 for NULL. */
unsigned tilde_context_flags(const tilde_context *context);

/* The rules a context follows: its platform's for a new context (POSIX
 * rules, Windows' on Windows), either of them on any platform, for paths
 * of another machine. Windows' rules: "\\" separates as "/" does, the
 * home comes from USERPROFILE, then HOMEDRIVE and HOMEPATH (HOME is not
 * read), and contraction takes ASCII letters without case (the sections
 * above say "under Windows' rules"). POSIX rules: "/" alone separates,
 * case counts, and the home comes from HOME, then the user database.
 * The user database is asked only under the platform's own rules. */
#define TILDE_RULES_POSIX 1
#define TILDE_RULES_WINDOWS 2

/* Sets the rules; what depends on them (the named directories, the user
 * table, the home aliases, and the order of the home's sources unless it
 * was set) follows, and every other setting is kept. EINVAL for a NULL
 * context, another value, or Windows' rules while a named directory's
 * NAME holds "\\"; ENOMEM; the context keeps its rules on failure. */
int tilde_context_set_rules(tilde_context *context, int rules);

/* The context's rules, TILDE_RULES_POSIX or TILDE_RULES_WINDOWS; 0 for
 * NULL. */
int tilde_context_rules(const tilde_context *context);

/* Expands every tilde word in the `len` bytes at `text` (NULL is fine when
 * `len` is 0). On success *result is a new string from malloc(), also
 * NUL-terminated, that the caller releases with free(); *result_len, unless
 * `result_len` is NULL, is its length. EINVAL for a NULL context or result,
 * or a NULL text with a length. */
int tilde_context_expand(const tilde_context *context, const char *text, size_t len,
                         char **result, size_t *result_len);

/* Expands the `len` bytes at `word` as one word, which may hold "/" and
 * anything else; results and errors as for tilde_context_expand. */
int tilde_context_expand_word(const tilde_context *context, const char *word, size_t len,
                              char **result, size_t *result_len);

/* Contracts the `len` bytes at `path` (NULL is fine when `len` is 0), the
 * reverse of expanding "~" and "~NAME". The candidates are the home that
 * tilde_context_expand uses for "~" (the context's home, else HOME when set
 * and not empty, else the effective user's record unless
 * TILDE_NO_USER_DATABASE), giving "~", and each named directory, giving
 * "~NAME", each without its trailing slashes. A candidate matches when the
 * path is that directory, or begins with it followed by "/": that part
 * becomes "~" or "~NAME" and the rest follows unchanged ("/home/u//x"
 * gives "~//x"). The match is on whole path components: with the home
 * /home/u, "/home/user2/x" and "/home/u2" stay as they are. A directory
 * made only of slashes, or one that does not begin with "/", never
 * matches, nor does a named directory shorter than its "~NAME". Of the
 * candidates that match, the one whose result is shortest wins; on a tie,
 * a named directory over the home, then the earlier in the table. When
 * none matches, the result is a copy. NUL bytes are ordinary bytes. Other
 * users' homes are not contracted ("~alice" is never produced). Whenever
 * the result differs from the path, tilde_context_expand_word of the
 * result gives the path back; it is never longer than the path. Results,
 * errors and memory as for tilde_context_expand.
 * Under Windows' rules the candidate is the home for "~" by them, a
 * directory matches when it begins with "/", "\\" (a share's "\\\\") or a
 * drive ("C:\\", "c:/"), but is not a root alone ("C:\\"), and the
 * comparison takes ASCII letters without case and "\\" as "/", on whole
 * components ended by either: with the home C:\\Users\\Ann,
 * "c:/users/ann/x" gives "~/x". The rest keeps its own separators, and
 * expanding the result gives the path back with the directory's own
 * spelling of the part that was contracted ("C:\\Users\\Ann/x"). */
int tilde_context_contract(const tilde_context *context, const char *path, size_t len,
                           char **result, size_t *result_len);

/* Contracts every path of the `len` bytes at `text` and copies the rest: a
 * path starts where a tilde word of the context's tables may start (the
 * text's start, and where each prefix entry that ends in "~" has its "~")
 * when it begins with "/" (under Windows' rules also "\\" or a drive), and ends
 * before a suffix entry's match or at the text's end (a path holds at least
 * its first byte); each is contracted as tilde_context_contract does. Under TILDE_SHELL_QUOTES, quoted text is left
 * as it is. For a text with no tilde word of its own, tilde_context_expand
 * of the result gives the text back (under an alias: the home's spelling).
 * Results, errors and memory as for tilde_context_contract. */
int tilde_context_contract_text(const tilde_context *context, const char *text, size_t len,
                                char **result, size_t *result_len);

typedef struct tilde_span {
  size_t text_start, text_len;     /* a tilde word in the text */
  size_t result_start, result_len; /* what stands for it in the result */
} tilde_span;

/* As tilde_context_expand, and also *spans: one span for each tilde word
 * whose expansion differs from it, in order, in one block from malloc()
 * that the caller releases with free() (NULL when *span_count is 0).
 * On failure neither *result nor *spans is set. EINVAL also for a NULL
 * spans or span_count. */
int tilde_context_expand_spans(const tilde_context *context, const char *text, size_t len,
                               char **result, size_t *result_len,
                               tilde_span **spans, size_t *span_count);

#define TILDE_FAILED_UNKNOWN_USER 1 /* under TILDE_STRICT: nothing knows the NAME of "~NAME" */
#define TILDE_FAILED_NO_HOME 2      /* under TILDE_STRICT: no home for "~" */
#define TILDE_FAILED_LOOKUP 3       /* the user database's lookup failed, or its record was too large */
#define TILDE_FAILED_USER_FUNC 4    /* the user function returned an error */

typedef struct tilde_failure {
  size_t start, len; /* the tilde word in the text, as a span's text part */
  int reason;        /* a TILDE_FAILED_ value */
} tilde_failure;

/* As tilde_context_expand_spans, where `spans` and `span_count` may both be
 * NULL (no spans wanted; EINVAL for one alone) and `failure` may be NULL:
 * when the expansion fails on a tilde word, its errno value is returned as
 * ever and *failure says which word and why ("a ~zz9/x b" under
 * TILDE_STRICT: ENOENT and {2, 4, TILDE_FAILED_UNKNOWN_USER}). On success,
 * and on a failure that belongs to no word (EINVAL, ENOMEM, EOVERFLOW),
 * *failure is untouched. */
int tilde_context_expand_report(const tilde_context *context, const char *text, size_t len,
                                char **result, size_t *result_len, tilde_span **spans,
                                size_t *span_count, tilde_failure *failure);

/* As tilde_context_expand_word, and when the word fails, *failure (unless
 * `failure` is NULL) as tilde_context_expand_report gives it: the word's
 * tilde-prefix ({0, 4, TILDE_FAILED_UNKNOWN_USER} for "~zz9/x" under
 * TILDE_STRICT) and why. On success, and on a failure that belongs to no
 * word (EINVAL, ENOMEM, EOVERFLOW, as a user function's EINVAL and ENOMEM
 * do), *failure is untouched. */
int tilde_context_expand_word_report(const tilde_context *context, const char *word, size_t len,
                                     char **result, size_t *result_len, tilde_failure *failure);

/* What a reason says: "no such user", "no home directory", "the user
 * database failed" and "the user function failed" for the TILDE_FAILED_
 * values in their order; NULL for any other value. */
const char *tilde_failure_message(int reason);

/* The message of a word's failure, as the command and the packages show
 * it: in *message, a new NUL-terminated string from malloc() (free it),
 * the word (the `failure->len` bytes of `text` from `failure->start`),
 * ": " and tilde_failure_message(failure->reason), and for
 * TILDE_FAILED_LOOKUP and TILDE_FAILED_USER_FUNC with an `error` other
 * than 0 also ": " and strerror(error): "~zz9: no such user", "~ann: the
 * user database failed: Input/output error". `len` is the text's length.
 * EINVAL for a NULL argument, an unknown reason or a word outside the
 * text; ENOMEM; on failure *message is untouched. */
int tilde_failure_describe(const char *text, size_t len, const tilde_failure *failure, int error,
                           char **message);

/* Where byte position `offset` of a text stands in its expansion, given the
 * `count` spans that tilde_context_expand_spans gave for it (NULL is fine
 * when `count` is 0): the position of a word's "~" gives the start of its
 * replacement; a position inside the word (past its "~", before its end)
 * gives the end of the replacement; any other position moves by what the
 * spans before it changed. So a cursor keeps its place in the text around
 * it, and one inside a word that changed goes to the end of what replaced
 * it. */
size_t tilde_span_offset(const tilde_span *spans, size_t count, size_t offset);

/* The names NAME for which "~NAME" would expand, that begin with the `len`
 * bytes at `prefix`: the context's named directories, and unless
 * TILDE_NO_USER_DATABASE the user database's names; sorted bytewise, each
 * once, at most `max` of them (0: no limit). *names is one block from
 * malloc(), released with free(): *count pointers to NUL-terminated
 * strings, then a NULL, then the strings. Errors as for expansion, and
 * EINVAL for a NULL context, names or count, or a NULL prefix with a
 * length; on failure *names and *count are untouched. The user database is
 * read with its enumeration (setpwent, getpwent, endpwent), which is the
 * process's own: the library's own calls take turns, but other code that
 * enumerates at the same time (tilde_expand's endpwent among it) is not
 * covered. Windows has no user names. */
int tilde_context_complete(const tilde_context *context, const char *prefix, size_t len,
                           size_t max, char ***names, size_t *count);

/* The tilde word of the `len` bytes at `text` (NULL is fine when `len` is
 * 0) in which byte position `cursor` (0 to len) stands, as
 * tilde_context_expand finds words (the context's tables; under
 * TILDE_SHELL_QUOTES a quoted word is none): when the cursor is past the
 * word's "~" and no further than the end of its NAME (the bytes before its
 * first "/" or its end), *word_start and *word_len give the "~NAME" part,
 * and *names and *count the names that complete the NAME bytes before the
 * cursor, as tilde_context_complete gives them (at most `max`; 0: no
 * limit), in one block that the caller releases with free(). Otherwise
 * *word_start is the cursor, *word_len and *count are 0 and *names is
 * NULL. Errors as for tilde_context_complete, and EINVAL also for a NULL
 * text with a length, a cursor past `len`, or a NULL word_start or
 * word_len; on failure nothing is set. */
int tilde_context_complete_at(const tilde_context *context, const char *text, size_t len,
                              size_t cursor, size_t max, size_t *word_start, size_t *word_len,
                              char ***names, size_t *count);

#if defined(MARVESK_BUILDING_LIBRARY) && defined(__GNUC__) && !defined(_WIN32)
#pragma GCC visibility pop
#endif

#ifdef __cplusplus
}
#endif

#endif
