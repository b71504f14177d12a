#!/bin/sh
# The Node.js package as a user gets it: packed by npm from the tree (which
# builds the addon for this platform into prebuilds/ with npm's own
# node-gyp, and the WebAssembly core with clang), installed from the
# archive alone into a scratch project whose PATH holds only node and npm,
# with no scripts run, and its tests run there with node --test on each
# backend: the prebuilt addon, and the WebAssembly core (MARVESK_WASM=1).
# Prints the test runner's own summary for each.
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
npm pack --silent --pack-destination "$scratch" >"$scratch/pack.log" 2>&1 ||
  { cat "$scratch/pack.log"; exit 1; }
archive=$(ls "$scratch"/marvesk-*.tgz)
# The platform's checks found what CMake's found, where that build is here.
cmake_config=$top/build/test/lib/glob/config/marvesk_config.h
[ ! -e "$cmake_config" ] || cmp "$cmake_config" native/build/config/marvesk_config.h ||
  { echo "not ok - the addon's configuration header differs from CMake's"; exit 1; }
# The archive: a prebuilt addon and the core, no build at install.
listing=$(tar -tzf "$archive")
tag=$(node -p "require('$top/bindings/node/platform.js').tag")
for f in "prebuilds/$tag/marvesk.node" wasm/index.mjs wasm/marvesk.wasm; do
  echo "$listing" | grep -qx "package/$f" || { echo "not ok - the archive lacks $f"; exit 1; }
done
if echo "$listing" | grep -qx package/binding.gyp; then
  echo "not ok - the archive has a binding.gyp at its root"
  exit 1
fi
. "$top/tests/npm_archive.sh"
install_archive "$archive"
# What the tests use beside the package, from the registry: fast-check for
# the property test, and TypeScript alone (no @types/node), which must
# take the package's types.
PATH=$scratch/bin npm install --no-audit --no-fund --no-save fast-check@3 typescript@5 \
  >>install.log 2>&1 || { cat install.log; exit 1; }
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
const backend: 'native' | 'wasm' = marvesk.backend;
export { expanded, spans, word, back, backend };
EOF2
PATH=$scratch/bin node node_modules/typescript/bin/tsc --noEmit --strict --target es2020 \
  --module commonjs --moduleResolution node --esModuleInterop usage.ts >tsc.log 2>&1 ||
  { echo "not ok - the types do not compile"; cat tsc.log; exit 1; }
status=0
PATH=$scratch/bin node --test node_modules/marvesk/test/ 2>&1 || status=1
MARVESK_WASM=1 PATH=$scratch/bin node --test node_modules/marvesk/test/ 2>&1 || status=1
exit "$status"
