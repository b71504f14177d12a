// marvesk's contexts as WebAssembly, for browsers, Deno, Bun and Node.js:
// the library compiled for wasm32-wasi (marvesk.wasm, beside this file),
// with its host here: the environment, the user's home and the user
// function. A string gives a string (positions in UTF-16 code units), a
// Uint8Array a Uint8Array (a Buffer a Buffer; positions in bytes). The
// types and their documents are in index.d.ts.
const node = typeof process === 'object' && typeof process.versions?.node === 'string';
// Node's modules, where there is Node: fetch reads no file: URL there, and
// the user's home comes from os. Taken at once where Node.js gives them so
// (20.16 and later), which keeps this module free of a top-level await, so
// that CommonJS may require it; else imported by load().
let nodeFs = null, nodeOs = null, nodeBuffer = null;
if (node && typeof process.getBuiltinModule === 'function')
  [nodeFs, nodeOs, nodeBuffer] = ['node:fs', 'node:os', 'node:buffer'].map((m) => process.getBuiltinModule(m));

async function importNodeModules() {
  if (node && nodeFs === null)
    [nodeFs, nodeOs, nodeBuffer] = await Promise.all([import('node:fs'), import('node:os'), import('node:buffer')]);
}

/** A tilde word that could not be expanded: an Error with code, errno, start, length, reason and word. */
export class ExpansionError extends Error {}
Object.defineProperty(ExpansionError.prototype, 'name', { value: 'ExpansionError' });

// The library's errno values under WASI, by name, and the numbers that
// Node's own system errors give them (negative), else Linux's.
const wasiErrors = { 1: 'E2BIG', 2: 'EACCES', 8: 'EBADF', 25: 'EILSEQ', 27: 'EINTR', 28: 'EINVAL',
  29: 'EIO', 44: 'ENOENT', 48: 'ENOMEM', 52: 'ENOSYS', 61: 'EOVERFLOW', 63: 'EPERM', 68: 'ERANGE',
  71: 'ESRCH' };
const linuxErrno = { E2BIG: 7, EACCES: 13, EBADF: 9, EILSEQ: 84, EINTR: 4, EINVAL: 22, EIO: 5,
  ENOENT: 2, ENOMEM: 12, ENOSYS: 38, EOVERFLOW: 75, EPERM: 1, ERANGE: 34, ESRCH: 3 };
const EINVAL = 28, EIO = 29, ENOENT = 44, ENOMEM = 48;
const reasons = { 1: 'unknown-user', 2: 'no-home', 3: 'lookup', 4: 'user-func' };
const errorText = { EINVAL: 'Invalid argument', ENOENT: 'No such file or directory',
  ENOMEM: 'Cannot allocate memory', EOVERFLOW: 'Value too large for defined data type',
  ERANGE: 'Numerical result out of range', EIO: 'Input/output error' };

function systemError(rc, message, ErrorClass = Error) {
  const code = wasiErrors[rc] ?? `E${rc}`;
  const error = new ErrorClass(message ?? errorText[code] ?? code);
  error.code = code;
  const number = nodeOs?.constants.errno[code] ?? linuxErrno[code];
  error.errno = number !== undefined ? -number : -rc;
  return error;
}

function typeError(message, code = 'ERR_INVALID_ARG_TYPE') {
  const error = new TypeError(message);
  error.code = code;
  return error;
}

function fail(name, expected, value) {
  throw typeError(`${name}: expected ${expected}, got ${typeof value}`);
}

const isBytes = (value) => value instanceof Uint8Array;
const isText = (value) => typeof value === 'string' || isBytes(value);
const encoder = new TextEncoder();
const decoder = new TextDecoder();

// Lone surrogates go to the library as the three bytes that UTF-8 would
// give a surrogate of their own (as WTF-8 does), and come back from them:
// the text outside the words keeps its very code units.
const lone = /[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/;
const wellFormed = typeof String.prototype.isWellFormed === 'function'
  ? (s) => s.isWellFormed() : (s) => !lone.test(s);

function encodeOwn(text) {
  const out = [];
  for (let i = 0; i < text.length; ++i) {
    let c = text.charCodeAt(i);
    const next = i + 1 < text.length ? text.charCodeAt(i + 1) : 0;
    if (c >= 0xd800 && c < 0xdc00 && next >= 0xdc00 && next < 0xe000) {
      c = 0x10000 + ((c - 0xd800) << 10) + (next - 0xdc00);
      ++i;
    }
    if (c < 0x80)
      out.push(c);
    else if (c < 0x800)
      out.push(0xc0 | (c >> 6), 0x80 | (c & 63));
    else if (c < 0x10000)
      out.push(0xe0 | (c >> 12), 0x80 | ((c >> 6) & 63), 0x80 | (c & 63));
    else
      out.push(0xf0 | (c >> 18), 0x80 | ((c >> 12) & 63), 0x80 | ((c >> 6) & 63), 0x80 | (c & 63));
  }
  return Uint8Array.from(out);
}

// UTF-8 with lone surrogates as encodeOwn writes them; any other byte that
// begins no character is U+FFFD, as TextDecoder has it.
function decodeOwn(bytes) {
  let out = '';
  for (let i = 0; i < bytes.length;) {
    const b = bytes[i];
    const n = b < 0x80 ? 1 : b >= 0xc2 && b < 0xe0 ? 2 : b >= 0xe0 && b < 0xf0 ? 3 : b >= 0xf0 && b < 0xf5 ? 4 : 0;
    let c = n === 1 ? b : b & (0xff >> (n + 1));
    let k = 1;
    for (; k < n && i + k < bytes.length && (bytes[i + k] & 0xc0) === 0x80; ++k)
      c = (c << 6) | (bytes[i + k] & 63);
    const whole = n !== 0 && k === n && (n < 3 || c >= (n === 3 ? 0x800 : 0x10000)) && c < 0x110000;
    out += whole ? String.fromCodePoint(c) : '\ufffd';
    i += whole ? n : Math.max(k, 1);
  }
  return out;
}

// How many UTF-16 code units the UTF-8 bytes at [from, to) make.
function unitsOf(bytes, from, to) {
  let units = 0;
  for (let i = from; i < to; ++i) {
    const b = bytes[i];
    if ((b & 0xc0) !== 0x80)
      units += b >= 0xf0 ? 2 : 1;
  }
  return units;
}

// The byte where the UTF-16 code unit `unit` of the UTF-8 bytes begins;
// inside a character, where the next one does.
function byteOfUnit(bytes, unit) {
  let units = 0, i = 0;
  while (i < bytes.length && units < unit) {
    const b = bytes[i];
    const n = b < 0x80 ? 1 : b < 0xe0 ? 2 : b < 0xf0 ? 3 : 4;
    units += n === 4 ? 2 : 1;
    i += n;
  }
  return Math.min(i, bytes.length);
}

// The module's files, beside this one.
const wasmUrl = new URL('marvesk.wasm', import.meta.url);

function readWasmSync() {
  if (!nodeFs)
    throw new Error('loadSync: only under Node.js 20.16 or later, or with options.wasm; load() fetches marvesk.wasm');
  return nodeFs.readFileSync(wasmUrl);
}

async function readWasm() {
  if (nodeFs)
    return nodeFs.promises.readFile(wasmUrl);
  const response = await fetch(wasmUrl);
  if (!response.ok)
    throw new Error(`marvesk.wasm: ${response.status} ${response.statusText}`);
  return response.arrayBuffer();
}

/** What `load` gives: the classes and tables of one instance of the module. */
// Up to `room` bytes of `data` at `at`: a short value byte by byte, which
// costs less than a call of set.
function copyInto(u8, at, data, room) {
  const n = Math.min(data.length, room);
  if (n > 64)
    return u8.set(data.subarray(0, n), at);
  for (let i = 0; i < n; ++i)
    u8[at + i] = data[i];
}

function sameBytes(u8, at, len, bytes) {
  if (bytes.length !== len)
    return false;
  for (let i = 0; i < len; ++i)
    if (u8[at + i] !== bytes[i])
      return false;
  return true;
}

function makeModule(wasmModule, options) {
  const env = options.env ?? (node ? process.env : {});
  let x = null;  // the instance's exports
  // Views of the memory as it is now: it may grow in any call.
  // Views of the memory, made again only when it has grown, which detaches
  // the buffer they view (their length is then 0): asking the memory for
  // its buffer at each read would cost more.
  let bytesView = new Uint8Array(0), wordsView = null;
  function refresh() {
    bytesView = new Uint8Array(x.memory.buffer);
    wordsView = new DataView(x.memory.buffer);
  }
  const view = () => (bytesView.length !== 0 ? bytesView : (refresh(), bytesView));
  const words = () => (bytesView.length !== 0 ? wordsView : (refresh(), wordsView));

  // What the library's callbacks leave for the call under way to throw.
  let pending = null;
  // The user functions by number, held weakly: a context holds its own,
  // so that one whose function holds the context is collected with it.
  const userFuncs = new Map();
  let nextFunc = 1;

  // A copy of the bytes (or string) in a block from the module's malloc,
  // NUL-terminated: its address and length, or an address of 0.
  function place(data) {
    const ptr = x.malloc(data.length + 1);
    if (ptr === 0)
      return 0;
    const u8 = view();
    u8.set(data, ptr);
    u8[ptr + data.length] = 0;
    return ptr;
  }

  function stringBytes(text) {
    return wellFormed(text) ? encoder.encode(text) : encodeOwn(text);
  }

  // Writes the host's value (a string or null) for the library: its whole
  // length in UTF-8, up to `room` bytes of it at `at`; -1 for none. `last`
  // keeps the value last given there and its bytes: most calls read the
  // same HOME.
  function hostValue(last, value, at, room) {
    if (value === null || value === undefined)
      return -1;
    if (last.value !== value) {
      last.data = stringBytes(String(value));
      last.value = value;
    }
    copyInto(view(), at, last.data, room);
    return last.data.length;
  }

  // Short ASCII text, the common case, is read without a decoder.
  function decodeBytes(u8, from, to, own) {
    if (to - from <= 64) {
      let ascii = '';
      for (let i = from; i < to; ++i) {
        const b = u8[i];
        if (b >= 0x80)
          return (own ? decodeOwn : (d) => decoder.decode(d))(u8.subarray(from, to));
        ascii += String.fromCharCode(b);
      }
      return ascii;
    }
    if (own)
      return decodeOwn(u8.subarray(from, to));
    // Node.js makes a string of ASCII bytes faster as Latin-1.
    if (nodeBuffer?.isAscii?.(u8.subarray(from, to)))
      return nodeBuffer.Buffer.from(u8.buffer, from, to - from).latin1Slice(0, to - from);
    return decoder.decode(u8.subarray(from, to));
  }
  const name = (ptr, len) => decodeBytes(view(), ptr, ptr + len, true);
  // The names getenv is asked are the library's own strings: each is read
  // once at its place, and again only where the bytes there differ.
  const variables = new Map();
  function variableAt(ptr, len) {
    const known = variables.get(ptr);
    if (known !== undefined && sameBytes(view(), ptr, len, known.bytes))
      return known;
    const v = { key: name(ptr, len), bytes: view().slice(ptr, ptr + len), value: undefined, data: null };
    variables.set(ptr, v);
    return v;
  }
  const userHome = { value: undefined, data: null };

  const imports = {
    marvesk: {
      getenv: (ptr, len, at, room) => {
        const v = variableAt(ptr, len);
        return hostValue(v, env[v.key], at, room);
      },
      user_home: (at, room) => hostValue(userHome, nodeOs ? nodeOs.userInfo().homedir : null, at, room),
      user: (id, ptr, len, dir) => {
        const func = userFuncs.get(id)?.deref();
        if (func === undefined)
          return 0;
        try {
          const answer = func(name(ptr, len));
          if (answer === null || answer === undefined)
            return 0;
          if (!isText(answer))
            throw typeError(`userFunc's result: expected a string, a Buffer or null, got ${typeof answer}`);
          const data = typeof answer === 'string' ? stringBytes(answer) : answer;
          if (data.indexOf(0) >= 0)
            throw typeError("userFunc's result: holds a NUL");
          const copy = place(data);
          if (copy === 0)
            return ENOMEM;
          words().setUint32(dir, copy, true);
          return 0;
        } catch (e) {
          pending = e;
          return EIO;
        }
      },
    },
    // The C library's output: its one message on running out of memory.
    wasi_snapshot_preview1: {
      fd_write: (fd, iovs, count, written) => {
        const w = words();
        let text = '', total = 0;
        for (let i = 0; i < count; ++i) {
          const at = w.getUint32(iovs + 8 * i, true), len = w.getUint32(iovs + 8 * i + 4, true);
          text += decoder.decode(view().subarray(at, at + len));
          total += len;
        }
        if (fd === 2 && text.trim() !== '')
          console.error(text.trimEnd());
        w.setUint32(written, total, true);
        return 0;
      },
      fd_close: () => 0,
      fd_seek: () => 70, // ESPIPE
    },
  };
  const instance = new WebAssembly.Instance(wasmModule, imports);
  x = instance.exports;
  x._initialize();

  const cLength = (ptr) => view().indexOf(0, ptr) - ptr;
  const cString = (ptr) => decoder.decode(view().subarray(ptr, ptr + cLength(ptr)));
  const table = (symbol) => {
    const out = [];
    const w = words();
    for (let at = x[symbol].value; ; at += 4) {
      const entry = w.getUint32(at, true);
      if (entry === 0)
        return Object.freeze(out);
      out.push(cString(entry));
    }
  };
  const sourceNames = [];
  for (let i = 0; x.tilde_home_source_name(i) !== 0; ++i)
    sourceNames.push(cString(x.tilde_home_source_name(i)));
  const rules = { posix: 1, windows: 2 };
  const flags = { strict: 1, noUserDatabase: 2, rememberUsers: 4, shellQuotes: 8, resolveHome: 16 };

  // A call's text in the module's memory, as `release` lets it go: its
  // bytes, and how to make results of its type.
  function textArg(value, what = 'expected a string or a Buffer') {
    if (typeof value === 'string')
      return stringArg(value);
    if (isBytes(value))
      return { string: false, buffer: node && Buffer.isBuffer(value), ptr: place(value), len: value.length };
    throw typeError(what);
  }
  // A string's bytes, written in place: ASCII a byte a unit, else UTF-8
  // (WTF-8 for one with a lone surrogate).
  function stringArg(text) {
    const n = text.length;
    let ascii = n <= 64;
    for (let i = 0; ascii && i < n; ++i)
      ascii = text.charCodeAt(i) < 0x80;
    if (ascii) {
      const ptr = x.malloc(n + 1);
      if (ptr !== 0) {
        const u8 = view();
        for (let i = 0; i < n; ++i)
          u8[ptr + i] = text.charCodeAt(i);
        u8[ptr + n] = 0;
      }
      return { string: true, ascii: true, own: false, ptr, len: n };
    }
    if (!wellFormed(text)) {
      const data = encodeOwn(text);
      return { string: true, ascii: false, own: true, ptr: place(data), len: data.length };
    }
    const room = 3 * n;
    const ptr = x.malloc(room + 1);
    if (ptr === 0)
      return { string: true, ascii: false, own: false, ptr, len: 0 };
    const { written } = encoder.encodeInto(text, view().subarray(ptr, ptr + room));
    view()[ptr + written] = 0;
    return { string: true, ascii: false, own: false, ptr, len: written };
  }
  function release(t) {
    if (t.ptr !== 0)
      x.free(t.ptr);
  }
  // Bytes of the module's memory as a value of the text's type.
  // A string past the host's longest is the RangeError of the Node.js
  // package's addon.
  function result(t, ptr, len) {
    try {
      if (t.string)
        return decodeBytes(view(), ptr, ptr + len, t.own);
      // A Buffer from Node's pool costs less than one over a copy's memory.
      return t.buffer ? nodeBuffer.Buffer.from(view().subarray(ptr, ptr + len)) : view().slice(ptr, ptr + len);
    } catch (e) {
      if (!(e instanceof RangeError) && e.code !== 'ERR_STRING_TOO_LONG')
        throw e;
      const error = new RangeError('the result is longer than a string or a Buffer can be');
      error.code = 'ERR_OUT_OF_RANGE';
      throw error;
    }
  }
  // A position in the text's bytes in its own units.
  const position = (t, byte) => (t.string && !t.ascii ? unitsOf(view(), t.ptr, t.ptr + byte) : byte);
  // Positions of increasing places in UTF-8 bytes at `base` in code units,
  // each counted on from the one before; bytes where `units` is false.
  function positions(units, base) {
    if (!units)
      return (byte) => byte;
    let byte = 0, counted = 0;
    return (to) => {
      counted += unitsOf(view(), base + byte, base + to);
      byte = to;
      return counted;
    };
  }

  // Room for a call's results: the out-parameters, the failure, the spans'
  // count; one block for each call under way (a user function may call).
  // Every call takes its block with enter() and gives it back with
  // leave() in a finally (no closure a call: the calls are short).
  const scratches = [];
  let depth = 0;
  function enter() {
    if (scratches.length === depth) {
      const block = x.malloc(64);
      if (block === 0)
        throw systemError(ENOMEM);
      scratches.push(block);
    }
    pending = null;
    return scratches[depth++];
  }
  const leave = () => { --depth; };

  // The error of a failed call on `t`: what a user function threw during
  // it, else one for the word that the failure at `f` names, else for rc.
  function callError(rc, t, f) {
    if (pending !== null) {
      const e = pending;
      pending = null;
      return e;
    }
    const w = f !== undefined ? words() : null;
    const reason = w ? w.getInt32(f + 8, true) : 0;
    if (reason === 0)
      return systemError(rc);
    const start = w.getUint32(f, true), len = w.getUint32(f + 4, true);
    const described = x.tilde_failure_describe(t.ptr, t.len, f, rc, f + 16);
    if (described !== 0)
      return systemError(described);
    // The message begins with the word, which may hold a NUL.
    const at = words().getUint32(f + 16, true);
    const bytes = view().subarray(at, at + len + cLength(at + len));
    const message = t.own ? decodeOwn(bytes) : decoder.decode(bytes);
    x.free(at);
    const error = systemError(rc, message, ExpansionError);
    const first = position(t, start);
    error.start = first;
    error.length = position(t, start + len) - first;
    error.reason = reasons[reason] ?? 'lookup';
    error.word = result(t, t.ptr + start, len);
    return error;
  }

  // Calls that make one text of another: expansion reports its failure.
  // A call's text in the module's memory, or ENOMEM.
  function placedText(text) {
    const t = textArg(text);
    if (t.ptr === 0)
      throw systemError(ENOMEM);
    return t;
  }

  function textCall(handle, text, call) {
    const t = placedText(text);
    let s = 0;
    try {
      s = enter();
      words().setInt32(s + 24, 0, true);
      const rc = call(handle, t, s);
      if (rc !== 0)
        throw callError(rc, t, call.reports ? s + 16 : undefined);
      const w = words();
      const ptr = w.getUint32(s, true);
      try {
        return result(t, ptr, w.getUint32(s + 4, true));
      } finally {
        x.free(ptr);
      }
    } finally {
      if (s !== 0)
        leave();
      release(t);
    }
  }
  const expandCall = Object.assign((h, t, s) => x.tilde_context_expand_report(h, t.ptr, t.len, s, s + 4, 0, 0, s + 16), { reports: true });
  const wordCall = Object.assign((h, t, s) => x.tilde_context_expand_word_report(h, t.ptr, t.len, s, s + 4, s + 16), { reports: true });
  const contractCall = (h, t, s) => x.tilde_context_contract(h, t.ptr, t.len, s, s + 4);
  const contractTextCall = (h, t, s) => x.tilde_context_contract_text(h, t.ptr, t.len, s, s + 4);

  // A C string setting (home, a table's entry): EINVAL-free text, or a TypeError.
  function cText(value, what) {
    if (!isText(value))
      fail(what, 'a string or a Buffer', value);
    const data = typeof value === 'string' ? stringBytes(value) : value;
    if (data.indexOf(0) >= 0)
      throw typeError(`${what}: holds a NUL`, 'ERR_INVALID_ARG_VALUE');
    return data;
  }

  // Sets one of the library's settings from blocks it copies, freed after.
  function withBlocks(datas, call) {
    const blocks = datas.map(place);
    try {
      if (blocks.includes(0))
        throw systemError(ENOMEM);
      return call(blocks);
    } finally {
      for (const b of blocks)
        if (b !== 0)
          x.free(b);
    }
  }
  function setting(rc, what) {
    if (rc === EINVAL)
      throw typeError(`${what}: ${errorText.EINVAL}`, 'ERR_INVALID_ARG_VALUE');
    if (rc !== 0)
      throw systemError(rc);
  }
  function setTable(handle, entries, what, setter) {
    if (!Array.isArray(entries) || !entries.every(isText))
      fail(what, 'an array of strings or Buffers', entries);
    const datas = entries.map((e) => cText(e, what));
    withBlocks(datas, (blocks) => withBlocks([new Uint8Array(4 * (blocks.length + 1))], ([list]) => {
      const w = words();
      blocks.forEach((b, i) => w.setUint32(list + 4 * i, b, true));
      w.setUint32(list + 4 * blocks.length, 0, true);
      setting(setter(handle, list), what);
    }));
  }

  const optionNames = new Set(['home', 'namedDirs', 'strict', 'userDatabase', 'rememberUsers',
    'shellQuotes', 'prefixes', 'suffixes', 'userFunc', 'homeSources', 'homeAliases', 'resolveHome',
    'userTable', 'rules']);

  function checkOptions(options) {
    if (options == null || typeof options !== 'object')
      fail('options', 'an object', options);
    for (const key of Object.keys(options))
      if (!optionNames.has(key))
        throw typeError(`options: unknown option '${key}'`, 'ERR_INVALID_ARG_VALUE');
    if (options.resolveHome)
      throw typeError('resolveHome: WebAssembly has no file system to resolve the home in', 'ERR_INVALID_ARG_VALUE');
    if (options.rules != null && !Object.prototype.hasOwnProperty.call(rules, options.rules)) {
      if (typeof options.rules !== 'string')
        fail('rules', "'posix' or 'windows'", options.rules);
      throw typeError(`rules: expected 'posix' or 'windows', got '${options.rules}'`, 'ERR_INVALID_ARG_VALUE');
    }
    if (options.userFunc != null && typeof options.userFunc !== 'function')
      fail('userFunc', 'a function', options.userFunc);
  }

  function setUp(handle, options) {
    const f = (options.strict ? flags.strict : 0) | (options.userDatabase === false ? flags.noUserDatabase : 0) |
      (options.rememberUsers ? flags.rememberUsers : 0) | (options.shellQuotes ? flags.shellQuotes : 0);
    setting(x.tilde_context_set_flags(handle, f), 'flags');
    // The rules first: they decide which NAMEs are valid.
    if (options.rules != null)
      setting(x.tilde_context_set_rules(handle, rules[options.rules]), 'rules');
    if (options.home != null)
      withBlocks([cText(options.home, 'home')], ([b]) => {
        const rc = x.tilde_context_set_home(handle, b);
        if (rc === EINVAL)
          throw typeError('home: empty', 'ERR_INVALID_ARG_VALUE');
        setting(rc, 'home');
      });
    if (options.namedDirs != null)
      setNamedDirs(handle, options.namedDirs);
    if (options.prefixes != null)
      setTable(handle, options.prefixes, 'prefixes', x.tilde_context_set_prefixes);
    if (options.suffixes != null)
      setTable(handle, options.suffixes, 'suffixes', x.tilde_context_set_suffixes);
    if (options.homeSources != null)
      setHomeSources(handle, options.homeSources);
    if (options.homeAliases != null)
      setTable(handle, options.homeAliases, 'homeAliases', x.tilde_context_set_home_aliases);
    if (options.userTable != null)
      setUserTable(handle, options.userTable);
  }

  function setNamedDirs(handle, namedDirs) {
    if (typeof namedDirs !== 'object')
      fail('namedDirs', 'an object or a Map of strings', namedDirs);
    const pairs = namedDirs instanceof Map ? [...namedDirs] : Object.entries(namedDirs);
    if (!pairs.flat().every(isText))
      fail('namedDirs', 'an object or a Map of strings', namedDirs);
    const datas = pairs.flat().map((v) => cText(v, 'namedDirs'));
    withBlocks(datas, (blocks) => withBlocks([new Uint8Array(4 * blocks.length + 1)], ([list]) => {
      const w = words();
      blocks.forEach((b, i) => w.setUint32(list + 4 * i, b, true));
      setting(x.tilde_context_set_named_dirs(handle, list, pairs.length), 'namedDirs');
    }));
  }

  function setHomeSources(handle, sources) {
    const names = sourceNames.slice(1).join(', ');
    if (!Array.isArray(sources))
      fail('homeSources', `an array of ${names}`, sources);
    const values = sources.map((s) => {
      const i = sourceNames.indexOf(s);
      if (i < 1)
        fail('homeSources', `one of ${names}`, s);
      return i;
    });
    withBlocks([new Uint8Array(4 * values.length + 1)], ([list]) => {
      const w = words();
      values.forEach((v, i) => w.setInt32(list + 4 * i, v, true));
      setting(x.tilde_context_set_home_sources(handle, list, values.length), 'homeSources');
    });
  }

  function setUserTable(handle, passwd) {
    if (!isText(passwd))
      fail('userTable', 'a string or a Buffer', passwd);
    const data = typeof passwd === 'string' ? stringBytes(passwd) : passwd;
    withBlocks([data, new Uint8Array(4)], ([text, line]) => {
      const rc = x.tilde_context_set_user_table(handle, text, data.length, line);
      if (rc === EINVAL)
        throw typeError(`userTable: line ${words().getUint32(line, true)} is not a user's passwd(5) line`);
      setting(rc, 'userTable');
    });
  }

  // Contexts that are forgotten are freed by the collector.
  const forgotten = new FinalizationRegistry(({ handle, id }) => {
    x.tilde_context_free(handle);
    userFuncs.delete(id);
  });

  class Context {
    #handle;
    #id = 0;
    #userFunc = null; // what the module's weak reference needs held

    constructor(options = {}) {
      checkOptions(options);
      const handle = x.tilde_context_new();
      if (handle === 0)
        throw systemError(ENOMEM);
      try {
        setUp(handle, options);
        if (options.userFunc != null) {
          this.#id = nextFunc++;
          this.#userFunc = options.userFunc;
          userFuncs.set(this.#id, new WeakRef(options.userFunc));
          setting(x.marvesk_wasm_set_user_func(handle, this.#id), 'userFunc');
        }
      } catch (e) {
        x.tilde_context_free(handle);
        userFuncs.delete(this.#id);
        throw e;
      }
      this.#handle = handle;
      forgotten.register(this, { handle, id: this.#id }, this);
    }

    #live() {
      if (!this.#handle)
        throw new Error('the context is closed');
      return this.#handle;
    }

    /** Frees the context now; later calls throw. */
    close() {
      if (this.#handle) {
        forgotten.unregister(this);
        x.tilde_context_free(this.#handle);
        userFuncs.delete(this.#id);
        this.#handle = 0;
        this.#userFunc = null;
      }
    }

    expand(text) { return textCall(this.#live(), text, expandCall); }
    expandWord(word) { return textCall(this.#live(), word, wordCall); }
    contract(path) { return textCall(this.#live(), path, contractCall); }
    contractText(text) { return textCall(this.#live(), text, contractTextCall); }

    expandSpans(text) {
      const handle = this.#live();
      const t = placedText(text);
      let s = 0;
      try {
        s = enter();
        words().setInt32(s + 24, 0, true);
        const rc = x.tilde_context_expand_report(handle, t.ptr, t.len, s, s + 4, s + 8, s + 12, s + 16);
        if (rc !== 0)
          throw callError(rc, t, s + 16);
        const w = words();
        const ptr = w.getUint32(s, true), len = w.getUint32(s + 4, true);
        const spansPtr = w.getUint32(s + 8, true), count = w.getUint32(s + 12, true);
        try {
          const out = result(t, ptr, len);
          // The spans are in order: their places are counted on from the last.
          // (An ASCII text's expansion may be other than ASCII.)
          const inText = positions(t.string && !t.ascii, t.ptr), inResult = positions(t.string, ptr);
          const spans = [];
          for (let i = 0; i < count; ++i) {
            const at = spansPtr + 16 * i;
            const ts = w.getUint32(at, true), tl = w.getUint32(at + 4, true);
            const rs = w.getUint32(at + 8, true), rl = w.getUint32(at + 12, true);
            const textStart = inText(ts), resultStart = inResult(rs);
            spans.push({ textStart, textLen: inText(ts + tl) - textStart, resultStart,
              resultLen: inResult(rs + rl) - resultStart });
          }
          return { result: out, spans };
        } finally {
          x.free(ptr);
          if (spansPtr !== 0)
            x.free(spansPtr);
        }
      } finally {
        if (s !== 0)
          leave();
        release(t);
      }
    }

    complete(prefix, max = 0) {
      const handle = this.#live();
      const t = placedText(prefix);
      let s = 0;
      try {
        s = enter();
        const rc = x.tilde_context_complete(handle, t.ptr, t.len, max, s, s + 4);
        if (rc !== 0)
          throw systemError(rc);
        const w = words();
        return takeNames(t, w.getUint32(s, true), w.getUint32(s + 4, true));
      } finally {
        if (s !== 0)
          leave();
        release(t);
      }
    }

    completeAt(text, cursor, max = 0) {
      const handle = this.#live();
      if (!isText(text))
        throw typeError('expected a string or a Buffer');
      if (!Number.isInteger(cursor) || cursor < 0 || cursor > text.length)
        throw Object.assign(new RangeError(`cursor: ${cursor} is outside the text`), { code: 'ERR_OUT_OF_RANGE' });
      const t = placedText(text);
      let s = 0;
      try {
        const at = t.string ? byteOfUnit(view().subarray(t.ptr, t.ptr + t.len), cursor) : cursor;
        s = enter();
        const rc = x.tilde_context_complete_at(handle, t.ptr, t.len, at, max, s + 8, s + 12, s, s + 4);
        if (rc !== 0)
          throw systemError(rc);
        const w = words();
        const start = w.getUint32(s + 8, true), len = w.getUint32(s + 12, true);
        const names = takeNames(t, w.getUint32(s, true), w.getUint32(s + 4, true));
        // Outside a word, the cursor as it was given.
        const wordStart = len !== 0 ? position(t, start) : cursor;
        return { wordStart, wordLen: len !== 0 ? position(t, start + len) - wordStart : 0, names };
      } finally {
        if (s !== 0)
          leave();
        release(t);
      }
    }

    home() {
      const handle = this.#live();
      const s = enter();
      try {
        const rc = x.tilde_context_home(handle, s, s + 4, s + 8);
        if (rc === ENOENT)
          return null;
        if (rc !== 0)
          throw systemError(rc);
        const w = words();
        const ptr = w.getUint32(s, true), len = w.getUint32(s + 4, true);
        const home = decodeOwn(view().subarray(ptr, ptr + len));
        x.free(ptr);
        return { home, source: sourceNames[w.getInt32(s + 8, true)] };
      } finally {
        leave();
      }
    }
  }

  // The names of a completion's block, of the prefix's type; the block freed.
  function takeNames(t, block, count) {
    const names = [];
    const w = words();
    for (let i = 0; i < count; ++i) {
      const at = w.getUint32(block + 4 * i, true);
      names.push(result(t, at, cLength(at)));
    }
    if (block !== 0)
      x.free(block);
    return names;
  }

  const shared = new Context();
  return Object.freeze({
    Context,
    ExpansionError,
    pathListPrefixes: table('tilde_path_list_prefixes'),
    pathListSuffixes: table('tilde_path_list_suffixes'),
    freeTextPrefixes: table('tilde_free_text_prefixes'),
    freeTextSuffixes: table('tilde_free_text_suffixes'),
    untildify: (path) => shared.expandWord(path),
    tildify: (path) => shared.contract(path),
  });
}

/**
 * The module, from marvesk.wasm beside this file (fetched; read with fs
 * under Node.js), or from `options.wasm` (its bytes or a
 * WebAssembly.Module); `options.env` is the environment that contexts
 * read (`HOME`, ...): process.env under Node.js, else {}.
 */
export async function load(options = {}) {
  await importNodeModules();
  let wasm = options.wasm ?? await readWasm();
  if (!(wasm instanceof WebAssembly.Module))
    wasm = await WebAssembly.compile(wasm);
  return makeModule(wasm, options);
}

/** The same as `load`, at once: under Node.js 20.16 and later, or with `options.wasm`. */
export function loadSync(options = {}) {
  let wasm = options.wasm ?? readWasmSync();
  if (!(wasm instanceof WebAssembly.Module))
    wasm = new WebAssembly.Module(wasm);
  return makeModule(wasm, options);
}
