/* marvesk: tilde expansion of words inside a line of text.
 *
 * "~" and "~/path" expand to the value of HOME; "~user" and "~user/path"
 * expand to that user's home directory from the system's user database.
 * Everything outside a tilde word is copied through unchanged, and an
 * expansion is never searched again.
 *
 * Memory: every string returned by these functions is newly allocated; the
 * caller owns it and releases it with free(). Arguments are only read.
 * Running out of memory is never reported: the library writes
 * "marvesk: Out of virtual memory!" to standard error and calls abort().
 *
 * Threads: the settings below are plain process-wide variables, read afresh
 * at every use. Nothing is locked; the environment and the user database
 * are not safe for concurrent use either. Use the library from one thread.
 */
#ifndef MARVESK_TILDE_H
#define MARVESK_TILDE_H

#ifdef __cplusplus
extern "C" {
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
 * Returns a new string, never NULL; release it with free(). */
char *tilde_expand(const char *line);

/* Expands one word: "~" or "~/..." from HOME (unset or empty HOME counts as
 * empty text), "~user" or "~user/..." from the user database or the failure
 * hook; any other word, and a word that cannot be expanded, comes back as an
 * unchanged copy.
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

#ifdef __cplusplus
}
#endif

#endif
