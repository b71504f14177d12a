'use strict';
// Where the library's sources are, for binding.gyp: a copy in libmarvesk/
// beside this folder in a packed archive (made by scripts/bundle.js),
// lib/glob in the tree;
// the sources its list names, the flags of its compile_flags, and the
// configuration header that its checks give with the compiler at hand.
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');

const bundled = path.join(__dirname, '..', 'libmarvesk');
const root = fs.existsSync(bundled) ? bundled : path.join(__dirname, '..', '..', '..', 'lib', 'glob');
const dir = path.relative(__dirname, root);
const sources = fs.readFileSync(path.join(root, 'sources'), 'utf8').split('\n')
  .map((line) => line.trim()).filter((line) => line !== '' && !line.startsWith('#'))
  .map((f) => path.join(dir, f));

const windows = process.platform === 'win32';
const flags = fs.readFileSync(path.join(root, 'compile_flags'), 'utf8').split('\n')
  .map((line) => line.trim().split(/\s+/))
  .filter(([kind]) => kind === (windows ? 'msvc' : 'gcc') || kind === 'both')
  .map(([, flag]) => flag);

// Writes build/config/marvesk_config.h from the checks that compile and
// link here, and gives its folder.
function configure() {
  const folder = path.join('build', 'config');
  fs.mkdirSync(path.join(__dirname, folder), { recursive: true });
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'marvesk-checks-'));
  const [compiler, ...first] = (process.env.CXX || (windows ? 'cl' : 'c++')).split(/\s+/);
  const lines = ['/* What this platform has, from the checks of lib/glob/checks. */'];
  const checks = fs.readdirSync(path.join(root, 'checks'))
    .filter((f) => /^MARVESK_HAVE_\w+\.cpp$/.test(f)).sort();
  for (const check of checks) {
    const name = check.slice(0, -'.cpp'.length);
    const source = path.join(root, 'checks', check);
    const program = path.join(work, name + (windows ? '.exe' : ''));
    const args = windows ? ['/nologo', ...flags, source, `/Fe${program}`]
      : [...flags, source, '-o', program];
    if (spawnSync(compiler, [...first, ...args], { cwd: work, stdio: 'ignore' }).status === 0)
      lines.push(`#define ${name} 1`);
  }
  fs.rmSync(work, { recursive: true, force: true });
  fs.writeFileSync(path.join(__dirname, folder, 'marvesk_config.h'), `${lines.join('\n')}\n`);
  return folder;
}

module.exports = { root, dir, sources, flags };

const asked = { dir: () => [dir], flags: () => flags, sources: () => sources, config: () => [configure()] };
if (require.main === module)
  console.log((asked[process.argv[2]] || asked.sources)().join('\n'));
