'use strict';
// Where the addon prebuilt for this platform is, as node-gyp-build names
// its folders: prebuilds/<platform>-<arch>/marvesk.node, with "-musl"
// after the arch where the C library is musl.
const path = require('path');

// A Linux whose Node.js reports no glibc runs on musl.
function libc() {
  if (process.platform !== 'linux')
    return '';
  const header = process.report && process.report.getReport().header;
  return header && header.glibcVersionRuntime ? '' : '-musl';
}

const tag = `${process.platform}-${process.arch}${libc()}`;
module.exports = { tag, file: path.join(__dirname, 'prebuilds', tag, 'marvesk.node') };
