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
mkdir "$scratch/bin" "$scratch/project"
ln -s "$(command -v node)" "$scratch/bin/node"
ln -s "$(command -v npm)" "$scratch/bin/npm"
cd "$scratch/project"
printf '{"name": "scratch", "version": "1.0.0", "private": true}\n' >package.json
PATH=$scratch/bin npm install --offline --ignore-scripts --no-audit --no-fund "$archive" \
  >install.log 2>&1 || { cat install.log; exit 1; }
MARVESK_WASM=$scratch/project/node_modules/marvesk-wasm/index.mjs PATH=$scratch/bin \
  node --test "$top/bindings/wasm/test/" 2>&1
