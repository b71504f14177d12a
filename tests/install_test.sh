#!/bin/sh
# What an embedding program finds: installs the build tree into an empty
# prefix and builds programs against it with pkg-config and with CMake's
# find_package, in C and in C++; moves the prefix and builds again; does the
# same with a static build; and builds marvesk inside another project.
# Programs are built with the compilers and flags of the build under test.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR C_COMPILER C_FLAGS CXX_COMPILER CXX_FLAGS
set -eu
build=$1
source=$2
cc=$3
cflags=$4
cxx=$5
cxxflags=$6
consumers=$source/tests/consumer
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "install_test: $*" >&2; exit 1; }

# Configures the CMake project $1 in $2 with the compilers of the build
# under test and the options that follow.
configure() {
  src=$1
  dir=$2
  shift 2
  cmake -S "$src" -B "$dir" -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="$cflags" \
    -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$cxxflags" "$@" >/dev/null
}

want='PATH=/home/u/bin:/srv/users/marvesk-no-such-user/bin
a /home/u/x
cd ~../x'

# Runs the embedding example $1 (with LD_LIBRARY_PATH $2) and checks what it
# prints.
check_embed() {
  got=$(HOME=/home/u LD_LIBRARY_PATH=$2 "$1" 'PATH=~/bin:~marvesk-no-such-user/bin' 'a ~/x' 'cd ~../x')
  [ "$got" = "$want" ] || fail "$1 printed '$got'"
}

# The C programs built with the flags that pkg-config gives for prefix $1.
check_pkg_config() {
  pc=$(find "$1" -name marvesk.pc)
  [ -n "$pc" ] || fail "no marvesk.pc under $1"
  flags=$(PKG_CONFIG_PATH=$(dirname "$pc") pkg-config --cflags --libs marvesk)
  libdir=$(dirname "$(dirname "$pc")")
  for program in consumer/embed c_api_test; do
    out=$work/$(basename "$program")
    # shellcheck disable=SC2086
    "$cc" $cflags -std=c11 -pedantic -Wall -Wextra -Werror -o "$out" "$source/tests/$program.c" $flags
  done
  check_embed "$work/embed" "$libdir"
  LD_LIBRARY_PATH=$libdir "$work/c_api_test" || fail "c_api_test failed against $1"

  # The README's example from threads.
  # shellcheck disable=SC2086
  "$cc" $cflags -std=c11 -pedantic -Wall -Wextra -Werror -D_POSIX_C_SOURCE=200809L -pthread \
    -o "$work/threads" "$source/tests/consumer/threads.c" $flags
  got=$(HOME=/home/u LD_LIBRARY_PATH=$libdir "$work/threads" 'PATH=~/bin:~marvesk-no-such-user/bin' 'a ~/x' 'cd ~../x')
  [ "$got" = "$want" ] || fail "threads printed '$got'"
}

# A CMake project of tests/consumer built against prefix $2.
check_cmake_consumer() {
  dir=$work/consumer-$1
  rm -rf "$dir"
  configure "$consumers/$1" "$dir" -DCMAKE_PREFIX_PATH="$2"
  cmake --build "$dir" >/dev/null
  check_embed "$dir/embed" ""
}

check_layout() {
  for file in bin/tilde-expand include/marvesk/tilde.h include/marvesk/tilde.hpp \
      share/man/man1/tilde-expand.1 share/man/man3/tilde_expand.3 \
      share/man/man3/tilde_expand_word.3 share/man/man3/tilde_context.3 \
      share/man/man3/tilde_context_expand.3; do
    [ -e "$1/$file" ] || fail "missing $file"
  done
  # The driver records the C library alone, but for a sanitizer's runtime.
  case "$cflags $cxxflags" in
    *-fsanitize=*) ;;
    *)
      needed=$(objdump -p "$1/bin/tilde-expand" | awk '$1 == "NEEDED" { print $2 }' | grep -v '^libc\.so' || true)
      [ -z "$needed" ] || fail "tilde-expand records $needed" ;;
  esac
  got=$(printf '~/x\n' | HOME=/home/u "$1/bin/tilde-expand")
  [ "$got" = '~expand:   --> /home/u/x
~expand: ' ] || fail "installed tilde-expand printed '$got'"
}

cmake --install "$build" --prefix "$work/shared" >/dev/null
check_layout "$work/shared"
library=$(find "$work/shared" -name 'libmarvesk.so.*.*')
[ -n "$library" ] || fail "no versioned shared library"
soname=$(objdump -p "$library" | awk '$1 == "SONAME" { print $2 }')
[ "$soname" = libmarvesk.so.0 ] || fail "SONAME is '$soname'"
extra=$(nm -D --defined-only "$library" | awk '{ print $3 }' | grep -v '^tilde_' || true)
[ -z "$extra" ] || fail "the shared library exports more than the tilde_ names: $extra"
check_pkg_config "$work/shared"
check_cmake_consumer cmake_c "$work/shared"
check_cmake_consumer cmake_cxx "$work/shared"

# Both marvesk.pc and the CMake package find their prefix from their place.
mv "$work/shared" "$work/moved"
check_pkg_config "$work/moved"
check_cmake_consumer cmake_cxx "$work/moved"

configure "$source" "$work/static-build" -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF
cmake --build "$work/static-build" >/dev/null
cmake --install "$work/static-build" --prefix "$work/static" >/dev/null
check_layout "$work/static"
find "$work/static" -name libmarvesk.a | grep -q . || fail "no static library"
check_pkg_config "$work/static"
check_cmake_consumer cmake_c "$work/static"

dir=$work/subdirectory
configure "$consumers/subdirectory" "$dir" -DMARVESK_SOURCE_DIR="$source"
cmake --build "$dir" --target embed >/dev/null
check_embed "$dir/embed" ""

for page in "$source"/man/tilde-expand.1 "$source"/man/tilde_expand.3 "$source"/man/tilde_context.3; do
  warnings=$(groff -man -ww -z "$page" 2>&1)
  [ -z "$warnings" ] || fail "groff warns about $page: $warnings"
done
echo "install_test: all checks passed"
