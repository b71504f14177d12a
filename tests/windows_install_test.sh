#!/bin/sh
# What a Windows program finds after cmake --install: installs the build
# tree into an empty prefix, builds the embedding example against that
# prefix alone, with find_package and by hand, and runs it under the
# emulator with the prefix's bin folder as the only place for DLLs.
# Usage: windows_install_test.sh BUILD_DIR SOURCE_DIR TOOLCHAIN_FILE C_COMPILER EMULATOR
set -eu
build=$1
source=$2
toolchain=$3
cc=$4
emulator=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "windows_install_test: $*" >&2; exit 1; }

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
for file in include/marvesk/tilde.h include/marvesk/tilde.hpp bin/tilde-expand.exe; do
  [ -e "$prefix/$file" ] || fail "missing $file"
done
if [ -e "$prefix/lib/libmarvesk.dll.a" ]; then
  [ -e "$prefix/bin/libmarvesk.dll" ] || fail "an import library without its DLL"
elif [ ! -e "$prefix/lib/libmarvesk.a" ]; then
  fail "no library in $prefix/lib"
fi

# Built by hand: the headers and the library of the prefix.
"$cc" -std=c11 -o "$work/embed.exe" "$source/tests/consumer/embed.c" \
  -I"$prefix/include" -L"$prefix/lib" -lmarvesk

# Built with find_package.
cmake -S "$source/tests/consumer/cmake_c" -B "$work/cmake" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake" >/dev/null

for program in "$work/embed.exe" "$work/cmake/embed.exe"; do
  got=$(WINEPATH="$prefix/bin" $emulator "$program" 'PATH=~/bin:~ghost/bin' | tr -d '\r')
  case $got in
    PATH=*/bin:/srv/users/ghost/bin) ;;
    *) fail "$program printed '$got'" ;;
  esac
done
echo "windows_install_test: all checks passed"
