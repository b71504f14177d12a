#!/bin/sh
# The instructions of one call of the Node.js addon, as callgrind counts
# them inside the addon's function for the call (the library, Node-API and
# V8 beneath it included; the JavaScript around it not), which do not
# drift with the machine's speed: over 200,000 calls less over 100,000, a
# hundred-thousandth of it. HOME is /home/user.
# Usage: bench/bindings/node_instructions.sh ADDON   (a built marvesk.node)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
addon=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
instructions() {
  HOME=/home/user valgrind --tool=callgrind --callgrind-out-file=/dev/null --collect-atstart=no \
    --toggle-collect="$1" node "$here/node_calls.js" "$addon" "$2" "$3" "$4" 2>&1 |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
for call in "context_expand|expand|cd ~/src" "context_expand_word|expandWord|~/src/app" \
    "context_contract|contract|/usr/bin"; do
  function=${call%%|*}
  rest=${call#*|}
  name=${rest%%|*}
  text=${rest#*|}
  fewer=$(instructions "$function" "$name" "$text" 100000)
  more=$(instructions "$function" "$name" "$text" 200000)
  echo "$name('$text'): $(((more - fewer) / 100000)) instructions a call"
done
