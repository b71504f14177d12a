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
  const from = path.join(tree, 'lib', 'glob');
  fs.mkdirSync(path.join(target, 'include', 'marvesk'), { recursive: true });
  for (const f of fs.readdirSync(from))
    if (/\.(cpp|h)$/.test(f) || f === 'compile_flags')
      fs.copyFileSync(path.join(from, f), path.join(target, f));
  fs.copyFileSync(path.join(from, 'include', 'marvesk', 'tilde.h'),
                  path.join(target, 'include', 'marvesk', 'tilde.h'));
  fs.rmSync(license, { force: true });
  fs.copyFileSync(path.join(tree, 'LICENSE'), license);
}
