'use strict';
// The addon prebuilt for this platform (platform.js): `addon`, or null
// with `why` saying what kept it: none for this platform, one that does
// not load, or MARVESK_WASM=1.
const fs = require('fs');
const { tag, file } = require('./platform.js');

let addon = null, why = null;
if (process.env.MARVESK_WASM === '1') {
  why = 'MARVESK_WASM=1 chose the WebAssembly core';
} else if (!fs.existsSync(file)) {
  why = `no addon is prebuilt for ${tag}`;
} else {
  try {
    addon = require(file);
  } catch (e) {
    why = `the addon for ${tag} does not load (${e.message})`;
  }
}

module.exports = { addon, why };
