'use strict';
// Before `npm pack`: copies the library's sources and headers into the
// package, and the licence in place of its link (npm packs no link);
// `node scripts/bundle.js clean` removes them after and puts the link
// back. In the tree binding.gyp reads them from lib/glob.
const fs = require('fs');
const path = require('path');

const here = path.join(__dirname, '..');
const target = path.join(here, 'libmarvesk');
const tree = path.join(here, '..', '..');
const license = path.join(here, 'LICENSE');

if (process.argv[2] === 'clean') {
  fs.rmSync(target, { recursive: true, force: true });
  fs.rmSync(license, { force: true });
  fs.symlinkSync(path.join('..', '..', 'LICENSE'), license);
} else {
  // The library's folders but its programs and exports: sources, headers,
  // compile_flags, the list of sources and the checks.
  const from = path.join(tree, 'lib', 'glob');
  const wanted = (f) => /\.(cpp|h)$/.test(f) || ['compile_flags', 'sources', 'README'].includes(f);
  const copy = (folder) => {
    for (const entry of fs.readdirSync(path.join(from, folder), { withFileTypes: true })) {
      const name = path.join(folder, entry.name);
      if (entry.isDirectory() && !['programs', 'exports'].includes(name)) {
        copy(name);
      } else if (entry.isFile() && wanted(entry.name)) {
        fs.mkdirSync(path.join(target, folder), { recursive: true });
        fs.copyFileSync(path.join(from, name), path.join(target, name));
      }
    }
  };
  copy('');
  fs.rmSync(license, { force: true });
  fs.copyFileSync(path.join(tree, 'LICENSE'), license);
}
