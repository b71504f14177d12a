#!/bin/sh
# marvesk-wasm and the playground in headless Chromium: builds marvesk.wasm
# in the tree, installs puppeteer-core from npm into build/browser (once),
# and runs tests/browser_test.mjs, whose TAP lines and summary it prints.
set -eu
top=$1
node "$top/bindings/wasm/build.mjs"
folder=$top/build/browser
mkdir -p "$folder"
if [ ! -e "$folder/node_modules/puppeteer-core/package.json" ]; then
  printf '{"name": "browser-test", "version": "1.0.0", "private": true}\n' >"$folder/package.json"
  (cd "$folder" && npm install --no-audit --no-fund --no-save puppeteer-core@24 >install.log 2>&1) ||
    { cat "$folder/install.log"; exit 1; }
fi
node "$top/tests/browser_test.mjs" "$top" "$folder" "$(command -v chromium)"
