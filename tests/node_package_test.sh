#!/bin/sh
# The Node.js package as a user gets it: packed by npm from the tree,
# installed from the archive alone into a scratch project (no registry:
# npm's own node-gyp builds the addon against the headers of the Node.js
# that runs it), and its tests run there with node --test. Prints the
# test runner's own summary.
set -eu
top=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# Node.js from a distribution keeps its headers beside it, as node-gyp's
# nodedir: where they are, nothing is downloaded.
prefix=$(dirname "$(dirname "$(command -v node)")")
if [ -z "${npm_config_nodedir:-}" ] && [ -e "$prefix/include/node/node_api.h" ]; then
  npm_config_nodedir=$prefix
  export npm_config_nodedir
fi
cd "$top/bindings/node"
npm pack --silent --pack-destination "$scratch" >/dev/null
archive=$(ls "$scratch"/marvesk-*.tgz)
cd "$scratch"
printf '{"name": "scratch", "version": "1.0.0", "private": true}\n' >package.json
npm install --offline --no-audit --no-fund --foreground-scripts "$archive" >install.log 2>&1 ||
  { cat install.log; exit 1; }
[ -e node_modules/marvesk/build/Release/marvesk.node ] || { cat install.log; exit 1; }
# The platform's checks found what CMake's found, where that build is here.
cmake_config=$top/build/test/lib/glob/config/marvesk_config.h
[ ! -e "$cmake_config" ] || cmp "$cmake_config" node_modules/marvesk/build/config/marvesk_config.h ||
  { echo "the addon's configuration header differs from CMake's"; exit 1; }
# What the tests use beside the package, from the registry: fast-check for
# the property test, and TypeScript alone (no @types/node), which must
# take the package's types.
npm install --no-audit --no-fund --no-save fast-check@3 typescript@5 >>install.log 2>&1 ||
  { cat install.log; exit 1; }
cat >usage.ts <<'EOF2'
import marvesk, { Context, ExpansionError } from 'marvesk';
const ctx = new Context({ namedDirs: { p: '/srv/p' }, strict: true });
const expanded: string = ctx.expand('~p/x');
const spans: number = ctx.expandSpans('~p').spans.length;
let word: unknown = null;
try {
  ctx.expand('~zz9');
} catch (e) {
  if (e instanceof ExpansionError)
    word = e.word;
}
const back: string = marvesk.tildify(marvesk.untildify('~/x'));
export { expanded, spans, word, back };
EOF2
node_modules/.bin/tsc --noEmit --strict --target es2020 --module commonjs --moduleResolution node \
  --esModuleInterop usage.ts >tsc.log 2>&1 || { echo "not ok - the types do not compile"; cat tsc.log; exit 1; }
node --test node_modules/marvesk/test/ 2>&1
