'use strict';
// Before `npm pack`: copies the library's sources and headers, and the
// licence, into the package; `node scripts/bundle.js clean` removes them
// after. In the tree binding.gyp reads them from lib/glob.
const fs = require('fs');
const path = require('path');

const here = path.join(__dirname, '..');
const target = path.join(here, 'libmarvesk');
const tree = path.join(here, '..', '..');

if (process.argv[2] === 'clean') {
  fs.rmSync(target, { recursive: true, force: true });
  fs.rmSync(path.join(here, 'LICENSE'), { force: true });
} else {
  const from = path.join(tree, 'lib', 'glob');
  fs.mkdirSync(path.join(target, 'include', 'marvesk'), { recursive: true });
  for (const f of fs.readdirSync(from))
    if (/\.(cpp|h)$/.test(f))
      fs.copyFileSync(path.join(from, f), path.join(target, f));
  fs.copyFileSync(path.join(from, 'include', 'marvesk', 'tilde.h'),
                  path.join(target, 'include', 'marvesk', 'tilde.h'));
  fs.copyFileSync(path.join(tree, 'LICENSE'), path.join(here, 'LICENSE'));
}
