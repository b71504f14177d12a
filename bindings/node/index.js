'use strict';
// marvesk's contexts for Node.js: the library, compiled into the addon,
// through Context. A string gives a string (positions in UTF-16 code
// units), a Buffer gives a Buffer (positions in bytes). The types and
// their documents are in index.d.ts.
const native = require('./build/Release/marvesk.node');

const sourceNames = Object.keys(native.homeSources);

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

// The result of a call on `text`: the addon gives a short one for a
// Buffer as a Latin-1 string, which Node's pool makes a Buffer of faster
// than the addon can.
function result(text, out) {
  return typeof out === 'string' && typeof text !== 'string' ? Buffer.from(out, 'latin1') : out;
}

// The options as the addon takes them, in order.
function nativeArguments(options) {
  if (options == null || typeof options !== 'object')
    fail('options', 'an object', options);
  const { home = null, namedDirs = null, userFunc = null, homeSources = null } = options;
  if (home !== null && !text(home))
    fail('home', 'a string or a Buffer', home);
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
      return native.homeSources[s];
    });
  }
  const f = native.flags;
  const flags = (options.strict ? f.strict : 0) |
    (options.userDatabase === false ? f.noUserDatabase : 0) |
    (options.rememberUsers ? f.rememberUsers : 0) | (options.shellQuotes ? f.shellQuotes : 0) |
    (options.resolveHome ? f.resolveHome : 0);
  return [home, named, flags, texts('prefixes', options.prefixes),
    texts('suffixes', options.suffixes), userFunc, sources,
    texts('homeAliases', options.homeAliases)];
}

class Context {
  #handle;
  #userFunc; // the addon's reference to it is weak: this one keeps it

  constructor(options = {}) {
    const args = nativeArguments(options);
    this.#userFunc = args[5];
    this.#handle = native.create(...args);
  }

  expand(text) { return result(text, native.expand(this.#handle, text)); }
  expandWord(word) { return result(word, native.expandWord(this.#handle, word)); }
  contract(path) { return result(path, native.contract(this.#handle, path)); }
  contractText(text) { return result(text, native.contractText(this.#handle, text)); }
  expandSpans(text) { return native.expandSpans(this.#handle, text); }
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
  Context,
  pathListPrefixes: Object.freeze(native.pathListPrefixes),
  pathListSuffixes: Object.freeze(native.pathListSuffixes),
  untildify: (path) => shared.expandWord(path),
  tildify: (path) => shared.contract(path),
};
