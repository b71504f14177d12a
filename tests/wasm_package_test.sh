#!/bin/sh
# The WebAssembly package as a user gets it: packed by npm from the tree
# (which builds marvesk.wasm with clang), installed from the archive alone
# into a scratch project whose PATH holds only node and npm, with no
# scripts run, and the Node.js package's rows run against it with node
# --test. Prints the test runner's own summary.
set -eu
top=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$top/bindings/wasm"
npm pack --silent --pack-destination "$scratch" >"$scratch/pack.log" 2>&1 ||
  { cat "$scratch/pack.log"; exit 1; }
archive=$(ls "$scratch"/marvesk-wasm-*.tgz)
. "$top/tests/npm_archive.sh"
install_archive "$archive"
# The package's types, with TypeScript alone (no @types/node), from the
# registry.
PATH=$scratch/bin npm install --no-audit --no-fund --no-save typescript@5 >>install.log 2>&1 ||
  { cat install.log; exit 1; }
cat >usage.mts <<'EOF2'
import { load, loadSync, type Marvesk } from 'marvesk-wasm';
const marvesk: Marvesk = await load({ env: { HOME: '/home/u' } });
const ctx = new marvesk.Context({ namedDirs: { p: '/srv/p' }, strict: true, rules: 'posix' });
const expanded: string = ctx.expand('~p/x');
const bytes: Uint8Array = ctx.expand(new Uint8Array([126]));
let word: unknown = null;
try {
  ctx.expand('~zz9');
} catch (e) {
  if (e instanceof marvesk.ExpansionError)
    word = e.word;
}
ctx.close();
const again: Marvesk = loadSync({ wasm: new Uint8Array(0) });
export { expanded, bytes, word, again };
EOF2
PATH=$scratch/bin node node_modules/typescript/bin/tsc --noEmit --strict --target es2022 \
  --module nodenext --moduleResolution nodenext --lib es2022,dom usage.mts >tsc.log 2>&1 ||
  { echo "not ok - the types do not compile"; cat tsc.log; exit 1; }
MARVESK_WASM=$scratch/project/node_modules/marvesk-wasm/index.mjs PATH=$scratch/bin \
  node --test "$top/bindings/wasm/test/" 2>&1
