'use strict';
// marvesk for Node.js on the WebAssembly core of marvesk-wasm (its copy in
// wasm/; in the tree, bindings/wasm), where no prebuilt addon loads: the
// same API. The system's user database is /etc/passwd, read when the
// first context that asks it is made; its records follow the context's
// userTable, which is asked first, as the library asks its table before
// the database. The effective user's home is os.userInfo().homedir.
const fs = require('fs');
const path = require('path');

function core() {
  const copy = path.join(__dirname, 'wasm', 'index.mjs');
  const file = fs.existsSync(copy) ? copy : path.join(__dirname, '..', 'wasm', 'index.mjs');
  try {
    return require(file).loadSync();
  } catch (e) {
    if (e.code !== 'ERR_REQUIRE_ESM')
      throw e;
    throw new Error(`marvesk: ${require('./addon.js').why}, and its WebAssembly core needs ` +
      'Node.js 20.19 or later (require of an ES module)');
  }
}
const m = core();

// The records of /etc/passwd (seven fields, a name), as bytes: null where
// there is none.
let records;
function systemUsers() {
  if (records !== undefined)
    return records;
  let text = null;
  try {
    text = fs.readFileSync('/etc/passwd', 'latin1');
  } catch {
    return (records = null);
  }
  const lines = text.split('\n').filter((line) => {
    const fields = line.replace(/\r$/, '').split(':');
    return fields.length === 7 && fields[0] !== '' && !line.includes('\0');
  });
  return (records = Buffer.from(lines.join('\n'), 'latin1'));
}

// The options with the system's users after the context's own table,
// where the context asks the user database: by the platform's own rules,
// unless userDatabase is false. Options the core refuses go to it as
// they are.
function withUsers(options) {
  if (options === null || typeof options !== 'object' || options.userDatabase === false ||
      (options.rules ?? 'posix') !== 'posix' || process.platform === 'win32')
    return options;
  const own = options.userTable ?? null;
  if (own !== null && typeof own !== 'string' && !(own instanceof Uint8Array))
    return options;
  const users = systemUsers();
  if (users === null)
    return options;
  const table = own === null ? users : Buffer.concat([Buffer.from(own), Buffer.from('\n'), users]);
  return { ...options, userTable: table };
}

class Context extends m.Context {
  constructor(options = {}) {
    super(withUsers(options));
  }
}

let shared = null;
const sharedContext = () => shared ?? (shared = new Context());

// The core's module, but for the contexts that read the system's users.
module.exports = {
  ...m,
  backend: 'wasm',
  Context,
  untildify: (p) => sharedContext().expandWord(p),
  tildify: (p) => sharedContext().contract(p),
};
