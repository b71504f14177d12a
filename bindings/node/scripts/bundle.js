'use strict';
// Before `npm pack`: copies the library's sources and headers into the
// package, for building the addon from source, the WebAssembly core of
// marvesk-wasm (built where its sources changed), and the licence in
// place of its link (npm packs no link); `node scripts/bundle.js clean`
// removes them after and puts the link back. In the tree binding.gyp
// reads the sources from lib/glob, and wasm.js the core from bindings/wasm.
const fs = require('fs');
const path = require('path');
const { spawnSync } = require('child_process');

const here = path.join(__dirname, '..');
const target = path.join(here, 'libmarvesk');
const core = path.join(here, 'wasm');
const tree = path.join(here, '..', '..');
const license = path.join(here, 'LICENSE');

if (process.argv[2] === 'clean') {
  fs.rmSync(target, { recursive: true, force: true });
  fs.rmSync(core, { recursive: true, force: true });
  fs.rmSync(license, { force: true });
  fs.symlinkSync(path.join('..', '..', 'LICENSE'), license);
} else {
  const wasm = path.join(tree, 'bindings', 'wasm');
  const built = spawnSync(process.execPath, [path.join(wasm, 'build.mjs')], { stdio: 'inherit' });
  if (built.status !== 0)
    process.exit(built.status ?? 1);
  fs.mkdirSync(core, { recursive: true });
  for (const f of ['index.mjs', 'marvesk.wasm'])
    fs.copyFileSync(path.join(wasm, f), path.join(core, f));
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
