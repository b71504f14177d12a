#!/bin/sh
# The source release as a user gets it: scripts/release, run twice, gives
# the same bytes and a sum that checks; the archive, unpacked into an empty
# folder, builds, passes its tests and installs from there alone, so that a
# file the archive misses fails here.
# Usage: release_test.sh SOURCE_DIR JOBS
set -eu
source=$(cd "$1" && pwd)
jobs=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "release_test: $*" >&2; exit 1; }

archive=$("$source/scripts/release")
first=$(cat "$archive.sha256")
"$source/scripts/release" >/dev/null
[ "$(cat "$archive.sha256")" = "$first" ] || fail "two runs of scripts/release differ"
(cd "$(dirname "$archive")" && sha256sum --check --quiet "$(basename "$archive").sha256") ||
  fail "the sum does not check"

mkdir "$work/unpacked"
tar -xzf "$archive" -C "$work/unpacked"
tree=$work/unpacked/$(basename "$archive" .tar.gz)
[ -f "$tree/CMakeLists.txt" ] || fail "the archive holds no $(basename "$tree")/"
cmake -S "$tree" -B "$work/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$work/build" --parallel "$jobs"
ctest --test-dir "$work/build" --output-on-failure --parallel "$jobs"
cmake --install "$work/build" --prefix "$work/prefix"
version=$(basename "$tree" | sed 's/^marvesk-//')
got=$("$work/prefix/bin/marvesk" --version)
[ "$got" = "marvesk $version" ] || fail "the installed marvesk says '$got'"
echo "release_test: $(basename "$archive") ($first) builds, passes its tests and installs"
