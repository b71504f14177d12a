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
node --test node_modules/marvesk/test/ 2>&1
