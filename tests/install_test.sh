#!/bin/sh
# Installs the build tree into an empty prefix and builds a C program
# against it with pkg-config, as an embedding program would; then moves the
# prefix, and does the same with a static build.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR
set -eu
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "install_test: $*" >&2; exit 1; }

# Builds and runs the embedding example and the C API test against the
# prefix $1.
check_consumer() {
  pc=$(find "$1" -name marvesk.pc)
  [ -n "$pc" ] || fail "no marvesk.pc under $1"
  flags=$(PKG_CONFIG_PATH=$(dirname "$pc") pkg-config --cflags --libs marvesk)
  # shellcheck disable=SC2086
  cc -std=c11 -Wall -Wextra -Werror -o "$work/embed" "$source/tests/consumer/embed.c" $flags
  libdir=$(dirname "$(dirname "$pc")")
  got=$(HOME=/home/u LD_LIBRARY_PATH=$libdir "$work/embed" \
    'PATH=~/bin:~marvesk-no-such-user/bin' 'a ~/x')
  want='PATH=/home/u/bin:/srv/users/marvesk-no-such-user/bin
a /home/u/x'
  [ "$got" = "$want" ] || fail "embed printed '$got'"
  # shellcheck disable=SC2086
  cc -std=c11 -pedantic -Wall -Wextra -Werror -o "$work/c_api_test" "$source/tests/c_api_test.c" $flags
  LD_LIBRARY_PATH=$libdir "$work/c_api_test" || fail "c_api_test failed against $1"
}

check_layout() {
  for file in bin/tilde-expand include/marvesk/tilde.h; do
    [ -e "$1/$file" ] || fail "missing $file"
  done
  got=$(printf '~/x\n' | HOME=/home/u "$1/bin/tilde-expand")
  [ "$got" = '~expand:   --> /home/u/x
~expand: ' ] || fail "installed tilde-expand printed '$got'"
}

cmake --install "$build" --prefix "$work/shared" >/dev/null
check_layout "$work/shared"
find "$work/shared" -name 'libmarvesk.so.*' | grep -q . || fail "no shared library"
check_consumer "$work/shared"

# marvesk.pc finds its prefix from its own place.
mv "$work/shared" "$work/moved"
check_consumer "$work/moved"

cmake -S "$source" -B "$work/static-build" -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF >/dev/null
cmake --build "$work/static-build" >/dev/null
cmake --install "$work/static-build" --prefix "$work/static" >/dev/null
check_layout "$work/static"
find "$work/static" -name libmarvesk.a | grep -q . || fail "no static library"
check_consumer "$work/static"
echo "install_test: all checks passed"
