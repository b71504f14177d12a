#!/bin/sh
# The Debian packages as a user gets them: builds them and the source
# package (the build runs the test suite), checks both with lintian, unpacks
# the three packages into an empty root with dpkg-deb, and builds and runs
# the consumer programs against that root alone, so that a file missing
# from a package fails here.
# Usage: debian_package_test.sh SOURCE_DIR
set -eu
source=$(cd "$1" && pwd)
cc=cc
cflags=
cxx=c++
cxxflags=
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$source/tests/consumer_checks.sh"

"$source/scripts/debian-packages"
packages=$source/build/debian
version=$(cd "$source" && dpkg-parsechangelog -S Version)
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)

# Errors and warnings fail; what lintian only suggests does not.
lintian --fail-on error,warning "$packages/marvesk_${version}_$arch.changes"

root=$work/root
for package in libmarvesk1 libmarvesk-dev marvesk-tools; do
  dpkg-deb -x "$packages/${package}_${version}_$arch.deb" "$root"
done
prefix=$root/usr
# The root's command finds the root's library, as the system's finds
# /usr's.
LD_LIBRARY_PATH=$prefix/lib/$multiarch
export LD_LIBRARY_PATH
check_layout "$prefix"
# Each package carries the licence, as Debian's copyright file.
for package in libmarvesk1 libmarvesk-dev marvesk-tools; do
  grep -q '^License: Expat$' "$prefix/share/doc/$package/copyright" ||
    fail "$package carries no licence"
done
check_shared_library "$prefix"
# The command links the library: its package depends on the library's.
dpkg-deb -f "$packages/marvesk-tools_${version}_$arch.deb" Depends | grep -q 'libmarvesk1 (' ||
  fail "marvesk-tools does not depend on libmarvesk1"
# marvesk.pc names /usr, as the system's own: pkg-config puts the root
# before it.
grep -qx 'prefix=/usr' "$prefix/lib/$multiarch/pkgconfig/marvesk.pc" ||
  fail "marvesk.pc does not name /usr"
PKG_CONFIG_SYSROOT_DIR=$root
export PKG_CONFIG_SYSROOT_DIR
check_pkg_config "$prefix"
check_cmake_consumer cmake_c "$prefix"
check_cmake_consumer cmake_cxx "$prefix"

# The static library, linked by its path, beside the shared one.
"$cc" -std=c11 -pedantic -Wall -Wextra -Werror -I"$prefix/include" -o "$work/embed-static" \
  "$consumers/embed.c" "$prefix/lib/$multiarch/libmarvesk.a"
if objdump -p "$work/embed-static" | grep -q 'NEEDED.*libmarvesk'; then
  fail "a program linked with libmarvesk.a records the shared library"
fi
check_embed "$work/embed-static" ""

# The package's version is the programs'.
got=$("$prefix/bin/marvesk" --version)
[ "$got" = "marvesk $version" ] || fail "marvesk --version printed '$got' in package $version"
echo "debian_package_test: all checks passed"
