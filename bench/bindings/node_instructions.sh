#!/bin/sh
# The instructions of one call of the Node.js addon, as callgrind counts
# them, which do not drift with the machine's speed: the whole process over
# 200,000 calls less over 100,000, a hundred-thousandth of it. HOME is
# /home/user.
# Usage: bench/bindings/node_instructions.sh ADDON   (a built marvesk.node)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
addon=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
instructions() {
  HOME=/home/user valgrind --tool=callgrind --callgrind-out-file=/dev/null \
    node "$here/node_calls.js" "$addon" "$1" "$2" "$3" 2>&1 |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
for call in "expand|cd ~/src" "expandWord|~/src/app" "contract|/usr/bin"; do
  name=${call%%|*}
  text=${call#*|}
  fewer=$(instructions "$name" "$text" 100000)
  more=$(instructions "$name" "$text" 200000)
  echo "$name('$text'): $(((more - fewer) / 100000)) instructions a call"
done
