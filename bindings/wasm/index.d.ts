/**
 * A text: a string gives a string (positions in UTF-16 code units), a
 * Uint8Array a Uint8Array, and under Node.js a Buffer a Buffer (positions
 * in bytes). A word ends before "/"; by POSIX rules a "\" is an ordinary
 * character, of a name too, and under Windows' rules it separates as "/"
 * does.
 */
type Text = string | Uint8Array;

/** Where the home of `~` may come from, in the order given: 'home' reads `env.HOME`; 'effective' and 'real' give the user's home under Node.js (os.userInfo()), nothing in a browser; 'sudo' gives nothing. */
export type HomeSource = 'home' | 'effective' | 'real' | 'sudo' | 'profile' | 'drive';

export interface ContextOptions {
  /** The context's own home, asked before any source. */
  home?: Text | null;
  /** `~NAME` for each name: its directory. */
  namedDirs?: Record<string, Text> | Map<Text, Text> | null;
  /** A word that cannot be expanded throws (code 'ENOENT'). */
  strict?: boolean;
  /** false: the user's home is not asked for ('effective', 'real'); there is no user database. */
  userDatabase?: boolean;
  /** Accepted, as the native package takes it. */
  rememberUsers?: boolean;
  /** Quoted and escaped text is not expanded. */
  shellQuotes?: boolean;
  /** Where words start (entries such as " ~"); null: the library's own. */
  prefixes?: Text[] | null;
  /** Where words end (entries such as " "); null: the library's own. */
  suffixes?: Text[] | null;
  /** Answers for user names: a directory, or null for unknown. What it throws propagates. */
  userFunc?: ((name: string) => Text | null | undefined) | null;
  /** The order of the sources of the home (by POSIX rules: 'home', then 'effective'). */
  homeSources?: HomeSource[] | null;
  /** Other spellings of the home, for contraction alone. */
  homeAliases?: Text[] | null;
  /** Throws when true: WebAssembly has no file system to resolve the home in. */
  resolveHome?: false;
  /** Users as passwd(5) lines: `~NAME` is looked up there after the named directories, before the user function. */
  userTable?: Text | null;
  /** The rules of paths: 'posix' (the default) or 'windows'. */
  rules?: 'posix' | 'windows' | null;
}

/** A tilde word that expansion changed: in the text, and in the result. */
export interface Span {
  textStart: number;
  textLen: number;
  resultStart: number;
  resultLen: number;
}

/** What a word that fails throws; other failures throw an Error with `code` and `errno` alone. */
export class ExpansionError extends Error {
  /** The errno value's name: 'ENOENT', ... */
  code: string;
  /** The errno value, negative as in Node's system errors. */
  errno: number;
  /** The word's place in the text. */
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
  /** Frees the context now (else the collector does); later calls throw. */
  close(): void;
}

/** One instance of the module: its classes and tables. */
export interface Marvesk {
  Context: typeof Context;
  ExpansionError: typeof ExpansionError;
  /** Words start also after "=" and ":", and end before ":" (PATH-like lists). */
  pathListPrefixes: readonly string[];
  pathListSuffixes: readonly string[];
  /** Words and paths also start after quotes, brackets, "=" and ",", and end before quotes, brackets and ",". */
  freeTextPrefixes: readonly string[];
  freeTextSuffixes: readonly string[];
  /** The path with its leading `~` expanded, by a shared default context. */
  untildify<T extends Text>(path: T): T;
  /** The path with the home it begins with written as `~`, on whole components. */
  tildify<T extends Text>(path: T): T;
}

export interface LoadOptions {
  /** marvesk.wasm's bytes or its compiled module, where the host has them. */
  wasm?: BufferSource | WebAssembly.Module;
  /** The environment that contexts read (HOME, USERPROFILE, ...), at each call: process.env under Node.js, else {}. */
  env?: Record<string, string | undefined>;
}

/** The module, from marvesk.wasm beside index.mjs (fetched; read from the file under Node.js). */
export function load(options?: LoadOptions): Promise<Marvesk>;
/** The same at once: under Node.js 20.16 and later, or with `options.wasm`. */
export function loadSync(options?: LoadOptions): Marvesk;
