'use strict';
// Builds the addon from the library's sources with node-gyp (npm's own,
// which npm names in npm_config_node_gyp when it runs a script, else the
// one beside the npm on PATH) in native/, and puts it where the package
// loads it: prebuilds/<platform>-<arch>/marvesk.node (platform.js).
const fs = require('fs');
const path = require('path');
const { spawnSync } = require('child_process');
const { tag, file } = require('../platform.js');

function nodeGyp() {
  if (process.env.npm_config_node_gyp)
    return process.env.npm_config_node_gyp;
  for (const folder of (process.env.PATH || '').split(path.delimiter)) {
    const npm = path.join(folder, 'npm');
    if (fs.existsSync(npm)) {
      const gyp = path.join(fs.realpathSync(npm), '..', '..', 'node_modules', 'node-gyp', 'bin', 'node-gyp.js');
      if (fs.existsSync(gyp))
        return gyp;
    }
  }
  throw new Error('node-gyp not found: run this with npm (npm run build)');
}

const native = path.join(__dirname, '..', 'native');
const built = spawnSync(process.execPath, [nodeGyp(), 'rebuild', `--directory=${native}`],
  { stdio: 'inherit' });
if (built.status !== 0)
  process.exit(built.status ?? 1);
fs.mkdirSync(path.dirname(file), { recursive: true });
// A new file, renamed into place: a process may have the old one loaded.
fs.copyFileSync(path.join(native, 'build', 'Release', 'marvesk.node'), `${file}.new`);
fs.renameSync(`${file}.new`, file);
console.log(`built prebuilds/${tag}/marvesk.node`);
