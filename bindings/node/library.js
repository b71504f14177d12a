'use strict';
// Where the library's sources are, for binding.gyp: a copy in libmarvesk/
// in a packed archive (made by scripts/bundle.js), lib/glob in the tree;
// and the flags it is compiled with, from its compile_flags.
const fs = require('fs');
const path = require('path');

const bundled = path.join(__dirname, 'libmarvesk');
const root = fs.existsSync(bundled) ? bundled : path.join(__dirname, '..', '..', 'lib', 'glob');
const dir = path.relative(__dirname, root);
const sources = fs.readdirSync(root).filter((f) => f.endsWith('.cpp')).sort()
  .map((f) => path.join(dir, f));

const compiler = process.platform === 'win32' ? 'msvc' : 'gcc';
const flags = fs.readFileSync(path.join(root, 'compile_flags'), 'utf8').split('\n')
  .map((line) => line.trim().split(/\s+/)).filter(([kind]) => kind === compiler || kind === 'both')
  .map(([, flag]) => flag);

module.exports = { root, dir, sources, flags };

const asked = { dir: [dir], flags, sources };
if (require.main === module)
  console.log((asked[process.argv[2]] || sources).join('\n'));
