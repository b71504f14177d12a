/**
 * Node.js's Buffer, as far as these types use it: declared here, so that
 * they need no @types/node (whose Buffer is one of these).
 */
interface Buffer extends Uint8Array {
  equals(other: Uint8Array): boolean;
}

/**
 * A text: a string gives a string, a Buffer a Buffer. A word ends before
 * "/"; on POSIX a "\" is an ordinary character, of a name too ("~a\b" is
 * the user "a\b"), and under Windows' rules it separates as "/" does
 * ("~\x", "~ann\x"). A user record whose home is empty gives the empty
 * text ("~ann/x" gives "/x").
 */
type Text = string | Buffer;

/** Where the home of `~` may come from, in the order given. */
export type HomeSource = 'home' | 'effective' | 'real' | 'sudo' | 'profile' | 'drive';

export interface ContextOptions {
  /** The context's own home, asked before any source. */
  home?: Text | null;
  /** `~NAME` for each name: its directory. */
  namedDirs?: Record<string, Text> | Map<Text, Text> | null;
  /** A word that cannot be expanded throws (code 'ENOENT'). */
  strict?: boolean;
  /** false: never ask the system's user database. */
  userDatabase?: boolean;
  /** Each user name is looked up once. */
  rememberUsers?: boolean;
  /** Quoted and escaped text is not expanded. */
  shellQuotes?: boolean;
  /** Where words start (entries such as " ~"); null: the library's own. */
  prefixes?: Text[] | null;
  /** Where words end (entries such as " "); null: the library's own. */
  suffixes?: Text[] | null;
  /** Answers for user names: a directory, or null for unknown. What it throws propagates. */
  userFunc?: ((name: string) => Text | null | undefined) | null;
  /** The order of the sources of the home (the platform's by default). */
  homeSources?: HomeSource[] | null;
  /** Other spellings of the home, for contraction alone. */
  homeAliases?: Text[] | null;
  /** Contraction also matches the home with its symbolic links resolved. */
  resolveHome?: boolean;
  /** Another machine's users, as passwd(5) lines: `~NAME` is looked up there after the named directories, before the user database. A line that is not a user's throws a TypeError that names it. */
  userTable?: Text | null;
  /** Another platform's rules for paths, on any platform: `'windows'` (`\\` separates as `/` does, `~` is `USERPROFILE`, contraction ignores ASCII case, this machine's user database is not asked) or `'posix'`; the platform's by default. */
  rules?: 'posix' | 'windows' | null;
}

/** A tilde word that expansion changed: in the text, and in the result. */
export interface Span {
  textStart: number;
  textLen: number;
  resultStart: number;
  resultLen: number;
}

/**
 * What a word that fails throws (`instanceof` works); other failures throw
 * an Error with `code` and `errno` alone.
 */
export class ExpansionError extends Error {
  /** The errno value's name, as Node's system errors have it: 'ENOENT', ... */
  code: string;
  /** The errno value, negative as in Node's system errors. */
  errno: number;
  /** The word's place in the text: UTF-16 code units of a string, bytes of a Buffer. */
  start: number;
  length: number;
  reason: 'unknown-user' | 'no-home' | 'lookup' | 'user-func';
  /** The word, of the text's type. */
  word: Text;
}

export class Context {
  constructor(options?: ContextOptions);
  /** Every tilde word of the text expanded. */
  expand<T extends Text>(text: T): T;
  /** The text expanded as one word, which may hold any character. */
  expandWord<T extends Text>(word: T): T;
  /** The path with the home or a named directory it begins with as `~` or `~NAME`. */
  contract<T extends Text>(path: T): T;
  /** Every path of the text contracted, the rest copied. */
  contractText<T extends Text>(text: T): T;
  /** The expansion, and where each word that changed stands. */
  expandSpans<T extends Text>(text: T): { result: T; spans: Span[] };
  /** The names NAME of `~NAME` that begin with the prefix, sorted; at most `max` (0: all). */
  complete<T extends Text>(prefix: T, max?: number): T[];
  /** The `~NAME` word at the cursor and the names that complete it. */
  completeAt<T extends Text>(text: T, cursor: number, max?: number):
    { wordStart: number; wordLen: number; names: T[] };
  /** The home that `~` takes now and its source ('context' for the context's own); null for none. */
  home(): { home: string; source: 'context' | HomeSource } | null;
}

/** Words start also after "=" and ":", and end before ":" (PATH-like lists). An unknown option throws a TypeError. */
export const pathListPrefixes: readonly string[];
export const pathListSuffixes: readonly string[];
/** Tables for free text such as a log's lines: words and paths also start after quotes, brackets, "=" and ",", and end before quotes, brackets and ",". */
export const freeTextPrefixes: readonly string[];
export const freeTextSuffixes: readonly string[];
/** What runs the library: the addon prebuilt for this platform, or the WebAssembly core where none loads (or MARVESK_WASM=1). */
export const backend: 'native' | 'wasm';
/** The path with its leading `~` or `~user` expanded, by a shared default context. */
export function untildify<T extends Text>(path: T): T;
/** The path with the home it begins with written as `~`, on whole components. */
export function tildify<T extends Text>(path: T): T;

declare const marvesk: {
  backend: typeof backend;
  Context: typeof Context;
  ExpansionError: typeof ExpansionError;
  pathListPrefixes: typeof pathListPrefixes;
  pathListSuffixes: typeof pathListSuffixes;
  freeTextPrefixes: typeof freeTextPrefixes;
  freeTextSuffixes: typeof freeTextSuffixes;
  untildify: typeof untildify;
  tildify: typeof tildify;
};
export default marvesk;
