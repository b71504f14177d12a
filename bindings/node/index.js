'use strict';
// marvesk for Node.js: the library through the addon prebuilt for this
// platform (addon.js), or through its WebAssembly core where none loads
// or MARVESK_WASM=1 asks for it (wasm.js), with the same API and results.
// `backend` says which: 'native' or 'wasm'.
module.exports = require('./addon.js').addon !== null ? require('./native.js') : require('./wasm.js');
