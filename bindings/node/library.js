'use strict';
// Where the library's sources are, for binding.gyp: a copy in libmarvesk/
// in a packed archive (made by scripts/bundle.js), lib/glob in the tree.
const fs = require('fs');
const path = require('path');

const bundled = path.join(__dirname, 'libmarvesk');
const root = fs.existsSync(bundled) ? bundled : path.join(__dirname, '..', '..', 'lib', 'glob');
const dir = path.relative(__dirname, root);
const sources = fs.readdirSync(root).filter((f) => f.endsWith('.cpp')).sort()
  .map((f) => path.join(dir, f));

module.exports = { root, dir, sources };

if (require.main === module)
  console.log(process.argv[2] === 'dir' ? dir : sources.join('\n'));
