'use strict';
// marvesk's contexts for Node.js on the addon: the library, compiled into
// it, through Context. A string gives a string (positions in UTF-16 code
// units), a Buffer gives a Buffer (positions in bytes). The types and
// their documents are in index.d.ts.
const util = require('util');
const native = require('./addon.js').addon;

/** A tilde word that could not be expanded: an Error with code, errno, start, length, reason and word. */
class ExpansionError extends Error {}
Object.defineProperty(ExpansionError.prototype, 'name', { value: 'ExpansionError' });

// The errors the addon throws: with `code` and a negative `errno`, as
// Node's own system errors have them, and for a word its place, reason
// and text.
function makeError(message, errno, start, length, reason, word) {
  const error = start === undefined ? new Error(message) : new ExpansionError(message);
  error.code = util.getSystemErrorName(-errno);
  error.errno = -errno;
  if (start !== undefined)
    Object.assign(error, { start, length, reason, word });
  return error;
}
native.setup(makeError);

const sourceNames = native.homeSourceNames;
const optionNames = new Set(['home', 'namedDirs', 'strict', 'userDatabase', 'rememberUsers',
  'shellQuotes', 'prefixes', 'suffixes', 'userFunc', 'homeSources', 'homeAliases', 'resolveHome',
  'userTable', 'rules']);

function fail(name, expected, value) {
  const error = new TypeError(`${name}: expected ${expected}, got ${typeof value}`);
  error.code = 'ERR_INVALID_ARG_TYPE';
  throw error;
}

function text(value) {
  return typeof value === 'string' || Buffer.isBuffer(value);
}

function texts(name, value) {
  if (value == null)
    return null;
  if (!Array.isArray(value) || !value.every(text))
    fail(name, 'an array of strings or Buffers', value);
  return value;
}

// Whether a string's UTF-8 gives it back: not where it holds a lone
// surrogate, which UTF-8 cannot carry. The addon says so of the strings it
// reads, by doing nothing and giving back undefined: it is asked again
// with `mode` true, and the result is built of the string's own units.
const lone = /[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/g;
const wellFormed = typeof String.prototype.isWellFormed === 'function'
  ? (s) => s.isWellFormed() : (s) => s.search(lone) < 0;

// A call that makes one text of another, which gives back undefined for a
// string with a lone surrogate. The addon gives a short result for a
// Buffer as a Latin-1 string, which Node's pool makes a Buffer of faster
// than the addon can.
function textCall(call, handle, text) {
  const out = call(handle, text);
  return typeof out === 'string' && typeof text !== 'string' ? Buffer.from(out, 'latin1') : out;
}

// The options as the addon takes them, in order.
function nativeArguments(options) {
  if (options == null || typeof options !== 'object')
    fail('options', 'an object', options);
  for (const name of Object.keys(options))
    if (!optionNames.has(name)) {
      const error = new TypeError(`options: unknown option '${name}'`);
      error.code = 'ERR_INVALID_ARG_VALUE';
      throw error;
    }
  const { home = null, namedDirs = null, userFunc = null, homeSources = null } = options;
  const { userTable = null, rules = null } = options;
  if (home !== null && !text(home))
    fail('home', 'a string or a Buffer', home);
  if (userTable !== null && !text(userTable))
    fail('userTable', 'a string or a Buffer', userTable);
  if (rules !== null && typeof rules !== 'string')
    fail('rules', "'posix' or 'windows'", rules);
  if (rules !== null && !Object.prototype.hasOwnProperty.call(native.rules, rules)) {
    const error = new TypeError(`rules: expected 'posix' or 'windows', got '${rules}'`);
    error.code = 'ERR_INVALID_ARG_VALUE';
    throw error;
  }
  let named = null;
  if (namedDirs !== null) {
    const pairs = namedDirs instanceof Map ? [...namedDirs] : Object.entries(namedDirs);
    named = pairs.flat();
    if (typeof namedDirs !== 'object' || !named.every(text))
      fail('namedDirs', 'an object or a Map of strings', namedDirs);
  }
  if (userFunc !== null && typeof userFunc !== 'function')
    fail('userFunc', 'a function', userFunc);
  let sources = null;
  if (homeSources !== null) {
    if (!Array.isArray(homeSources))
      fail('homeSources', `an array of ${sourceNames.slice(1).join(', ')}`, homeSources);
    sources = homeSources.map((s) => {
      if (sourceNames.indexOf(s) < 1)
        fail('homeSources', `one of ${sourceNames.slice(1).join(', ')}`, s);
      return sourceNames.indexOf(s);
    });
  }
  const f = native.flags;
  const flags = (options.strict ? f.strict : 0) |
    (options.userDatabase === false ? f.noUserDatabase : 0) |
    (options.rememberUsers ? f.rememberUsers : 0) | (options.shellQuotes ? f.shellQuotes : 0) |
    (options.resolveHome ? f.resolveHome : 0);
  return [home, named, flags, texts('prefixes', options.prefixes),
    texts('suffixes', options.suffixes), userFunc, sources,
    texts('homeAliases', options.homeAliases), userTable, rules === null ? 0 : native.rules[rules]];
}

// A string with lone surrogates goes through UTF-8 with each as U+FFFD,
// one code unit as it is: the results are built from the string's own
// units outside the words.
function ownWordOf(text, error) {
  if (error instanceof ExpansionError)
    error.word = text.slice(error.start, error.start + error.length);
  return error;
}

// The expansion of such a string: its own units between the words that
// changed, and what those became.
function expandedOwn(text, expanded) {
  let out = '', copied = 0;
  const spans = expanded.spans.map((s) => {
    out += text.slice(copied, s.textStart);
    const resultStart = out.length;
    out += expanded.result.slice(s.resultStart, s.resultStart + s.resultLen);
    copied = s.textStart + s.textLen;
    return { textStart: s.textStart, textLen: s.textLen, resultStart, resultLen: s.resultLen };
  });
  return { result: out + text.slice(copied), spans };
}

// A word's expansion of such a string: what its "~" and name became, then
// its own units for the units that the result ends with as the word does.
function expandedOwnWord(word, result) {
  const passed = word.replace(lone, '\ufffd');
  let same = 0;
  while (same + 1 < word.length && same < result.length &&
         result[result.length - 1 - same] === passed[passed.length - 1 - same])
    ++same;
  return result.slice(0, result.length - same) + word.slice(word.length - same);
}

// Long strings go to the addon as their UTF-8, written into a Buffer kept
// for the purpose, and their expansion comes back in another, read as a
// string: Node-API copies a long string out and makes one several times
// slower. Up to 16 Mi code units of text; Buffers past 8 MiB are let go
// after their call. A call that the user function makes during another,
// which is using the Buffers, goes the direct way.
const longText = 1024, longest = 16 << 20, kept = 8 << 20;
const scratch = { text: Buffer.alloc(0), result: Buffer.alloc(0), busy: false };

function grown(buffer, size) {
  return buffer.length >= size ? buffer : Buffer.allocUnsafeSlow(Math.max(size, 2 * buffer.length));
}

function expandLong(handle, text) {
  scratch.busy = true;
  try {
    scratch.text = grown(scratch.text, 3 * text.length);
    const n = scratch.text.write(text);
    scratch.result = grown(scratch.result, 3 * n);
    const out = native.expand(handle, scratch.text.subarray(0, n), true, scratch.result, 0);
    if (typeof out !== 'number')
      return out;
    return out >= 0 ? scratch.result.latin1Slice(0, out) : scratch.result.utf8Slice(0, ~out);
  } finally {
    scratch.busy = false;
    if (scratch.text.length > kept)
      scratch.text = Buffer.alloc(0);
    if (scratch.result.length > kept)
      scratch.result = Buffer.alloc(0);
  }
}

class Context {
  #handle;
  #userFunc; // the addon's reference to it is weak: this one keeps it

  constructor(options = {}) {
    const args = nativeArguments(options);
    this.#userFunc = args[5];
    this.#handle = native.create(...args);
  }

  expand(text) {
    if (typeof text === 'string' && text.length >= longText && text.length <= longest &&
        !scratch.busy && wellFormed(text))
      return expandLong(this.#handle, text);
    const out = textCall(native.expand, this.#handle, text);
    return out !== undefined ? out : this.#expandOwn(text).result;
  }

  expandWord(word) {
    // A text without "~" has no word to change.
    if (typeof word === 'string' && word.indexOf('~') < 0)
      return word;
    const out = textCall(native.expandWord, this.#handle, word);
    if (out !== undefined)
      return out;
    try {
      return expandedOwnWord(word, native.expandWord(this.#handle, word, true));
    } catch (e) {
      throw ownWordOf(word, e);
    }
  }

  contract(path) {
    const out = textCall(native.contract, this.#handle, path);
    return out !== undefined ? out : native.contract(this.#handle, path, true);
  }

  contractText(text) {
    const out = textCall(native.contractText, this.#handle, text);
    return out !== undefined ? out : native.contractText(this.#handle, text, true);
  }

  expandSpans(text) {
    const out = native.expandSpans(this.#handle, text);
    return out !== undefined ? out : this.#expandOwn(text);
  }

  // The expansion and spans of a string with a lone surrogate, which the
  // addon declined: read with U+FFFD, and built of the string's own units.
  #expandOwn(text) {
    try {
      return expandedOwn(text, native.expandSpans(this.#handle, text, true));
    } catch (e) {
      throw ownWordOf(text, e);
    }
  }

  complete(prefix, max = 0) { return native.complete(this.#handle, prefix, max); }
  completeAt(text, cursor, max = 0) {
    if (!Number.isInteger(cursor) || cursor < 0 || cursor > text.length) {
      const error = new RangeError(`cursor: ${cursor} is outside the text`);
      error.code = 'ERR_OUT_OF_RANGE';
      throw error;
    }
    return native.completeAt(this.#handle, text, cursor, max);
  }

  home() {
    const found = native.home(this.#handle);
    return found && { home: found.home, source: sourceNames[found.source] };
  }
}

const shared = new Context();

module.exports = {
  backend: 'native',
  Context,
  ExpansionError,
  pathListPrefixes: Object.freeze(native.pathListPrefixes),
  pathListSuffixes: Object.freeze(native.pathListSuffixes),
  freeTextPrefixes: Object.freeze(native.freeTextPrefixes),
  freeTextSuffixes: Object.freeze(native.freeTextSuffixes),
  untildify: (path) => shared.expandWord(path),
  tildify: (path) => shared.contract(path),
};
