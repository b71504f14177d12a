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
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$source/tests/consumer_checks.sh"

cmake --install "$build" --prefix "$work/shared" >/dev/null
check_layout "$work/shared"
check_shared_library "$work/shared"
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
