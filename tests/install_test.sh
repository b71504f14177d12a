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

# A marvesk.pc that names its prefix (as distributions build) is installed
# under DESTDIR, as a package's files are staged, and pkg-config is told
# where that root is.
cache=$build/CMakeCache.txt
if [ "$(sed -n 's/^MARVESK_RELOCATABLE_PKG_CONFIG:BOOL=//p' "$cache")" = OFF ]; then
  under=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$cache")
  DESTDIR=$work/shared cmake --install "$build" >/dev/null
  PKG_CONFIG_SYSROOT_DIR=$work/shared
  export PKG_CONFIG_SYSROOT_DIR
  # The staged command looks for the library where the prefix will be.
  LD_LIBRARY_PATH=$(dirname "$(find "$work/shared" -name 'libmarvesk.so.1' | head -n 1)")
  export LD_LIBRARY_PATH
else
  under=
  cmake --install "$build" --prefix "$work/shared" >/dev/null
fi
check_layout "$work/shared$under"
cmp -s "$source/LICENSE" "$work/shared$under/share/doc/marvesk/LICENSE" ||
  fail "the licence is not installed as share/doc/marvesk/LICENSE"
check_shared_library "$work/shared$under"
check_pkg_config "$work/shared$under"
check_cmake_consumer cmake_c "$work/shared$under"
check_cmake_consumer cmake_cxx "$work/shared$under"

# The CMake package and a relocatable marvesk.pc find their prefix from
# their place; pkg-config finds a staged one from its root.
mv "$work/shared" "$work/moved"
[ -z "$under" ] || PKG_CONFIG_SYSROOT_DIR=$work/moved
check_pkg_config "$work/moved$under"
check_cmake_consumer cmake_cxx "$work/moved$under"
unset PKG_CONFIG_SYSROOT_DIR

configure "$source" "$work/static-build" -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF
cmake --build "$work/static-build" >/dev/null
cmake --install "$work/static-build" --prefix "$work/static" >/dev/null
check_layout "$work/static"
check_static_library "$work/static"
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
