# shellcheck shell=sh disable=SC2154,SC2088
# (the variables come from the script that sources this; the quoted tildes
# are input)
# What an embedding program finds in an installed tree, as functions for
# the scripts that make such trees (install_test.sh, debian_package_test.sh).
# They read: $source, the source tree; $work, a scratch folder; $cc,
# $cflags, $cxx and $cxxflags, the compilers and flags to build with.
consumers=$source/tests/consumer

fail() { echo "$(basename "$0"): $*" >&2; exit 1; }

# Configures the CMake project $1 in $2 with the compilers under test and
# the options that follow.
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
  case $flags in
    *"$1"*) ;;
    *) fail "pkg-config's flags name nothing under $1: $flags" ;;
  esac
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
    -o "$work/threads" "$consumers/threads.c" $flags
  got=$(HOME=/home/u LD_LIBRARY_PATH=$libdir "$work/threads" 'PATH=~/bin:~marvesk-no-such-user/bin' 'a ~/x' 'cd ~../x')
  [ "$got" = "$want" ] || fail "threads printed '$got'"

  # The README's example for line editors.
  # shellcheck disable=SC2086
  "$cc" $cflags -std=c11 -pedantic -Wall -Wextra -Werror -o "$work/line_editor" \
    "$consumers/line_editor.c" $flags
  got=$(HOME=/home/u LD_LIBRARY_PATH=$libdir "$work/line_editor" "cd ~/src 'a ~/b' ~al" 20)
  [ "$got" = "cd /home/u/src 'a ~/b' ~al
cursor 20 -> 26
~alpha
~alps" ] || fail "line_editor printed '$got'"
}

# A CMake project of tests/consumer built against prefix $2.
check_cmake_consumer() {
  dir=$work/consumer-$1
  rm -rf "$dir"
  configure "$consumers/$1" "$dir" -DCMAKE_PREFIX_PATH="$2"
  cmake --build "$dir" >/dev/null
  check_embed "$dir/embed" ""
}

# The programs, headers and manual pages under prefix $1; a page may be
# compressed.
check_layout() {
  for file in bin/tilde-expand bin/marvesk include/marvesk/tilde.h include/marvesk/tilde.hpp; do
    [ -e "$1/$file" ] || fail "missing $file"
  done
  for page in man1/tilde-expand.1 man1/marvesk.1 man3/tilde_expand.3 man3/tilde_expand_word.3 \
      man3/tilde_context.3 man3/tilde_context_expand.3 man3/tilde_context_contract.3; do
    [ -e "$1/share/man/$page" ] || [ -e "$1/share/man/$page.gz" ] || fail "missing share/man/$page"
  done
  # The programs record the C library alone, but for a sanitizer's runtime
  # and, for the command, the shared library when there is one, whose
  # functions it then does not define.
  case "$cflags $cxxflags" in
    *-fsanitize=*) ;;
    *)
      needed=$(objdump -p "$1/bin/tilde-expand" | awk '$1 == "NEEDED" { print $2 }' | grep -v '^libc\.so' || true)
      [ -z "$needed" ] || fail "tilde-expand records $needed"
      library=
      [ -z "$(find "$1" -name 'libmarvesk.so*')" ] || library=libmarvesk.so.1
      needed=$(objdump -p "$1/bin/marvesk" | awk '$1 == "NEEDED" { print $2 }' | grep -v '^libc\.so' | tr '\n' ' ')
      [ "$needed" = "${library:+$library }" ] || fail "marvesk records '$needed'"
      defined=$(nm "$1/bin/marvesk" 2>/dev/null | awk '$2 ~ /^[Tt]$/ && $3 ~ /^tilde_/ { print $3 }')
      [ -z "$library" ] || [ -z "$defined" ] || fail "marvesk defines library functions: $defined" ;;
  esac
  got=$(printf '~/x\n' | HOME=/home/u "$1/bin/tilde-expand")
  [ "$got" = '~expand:   --> /home/u/x
~expand: ' ] || fail "installed tilde-expand printed '$got'"
  got=$(HOME=/home/u "$1/bin/marvesk" '~/x')
  [ "$got" = /home/u/x ] || fail "installed marvesk printed '$got'"
  # One version everywhere: the command's, marvesk.pc's and the CMake
  # package's.
  version=$("$1/bin/marvesk" --version | sed -n 's/^marvesk //p')
  pc=$(find "$1" -name marvesk.pc)
  grep -qx "Version: $version" "$pc" || fail "marvesk.pc does not state $version"
  config=$(find "$1" -name marvesk-config-version.cmake)
  grep -q "^set(PACKAGE_VERSION \"$version\")$" "$config" ||
    fail "the CMake package does not state $version"
}

# The shared library under prefix $1: named for the installed programs'
# version, its SONAME of that version's major number, and the tilde_ names
# alone exported, each in a version node of 1 (MARVESK_1.0, MARVESK_1.1, MARVESK_1.2).
check_shared_library() {
  version=$("$1/bin/marvesk" --version | sed -n 's/^marvesk //p')
  library=$(find "$1" -name "libmarvesk.so.$version")
  [ -n "$library" ] || fail "no shared library libmarvesk.so.$version under $1"
  soname=$(objdump -p "$library" | awk '$1 == "SONAME" { print $2 }')
  [ "$soname" = "libmarvesk.so.${version%%.*}" ] || fail "SONAME is '$soname' for $version"
  extra=$(nm -D --defined-only "$library" | awk '{ print $3 }' |
    grep -vE '^(tilde_[a-z_]+@@MARVESK_1\.[0-9]+|MARVESK_1\.[0-9]+)$' || true)
  [ -z "$extra" ] || fail "the shared library exports other names or versions: $extra"
}

# The static library under prefix $1 defines the tilde_ names and otherwise
# only names of its own namespace, hidden (a shared object built from it
# exports nothing else), so a C program's own names never clash with it.
check_static_library() {
  archive=$(find "$1" -name libmarvesk.a)
  [ -n "$archive" ] || fail "no static library under $1"
  # i386's position-independent code calls the compiler's own hidden
  # helpers, which every object defines.
  extra=$(nm -g --defined-only "$archive" | awk 'NF == 3 { print $3 }' |
    grep -v -e '^tilde_' -e '7marvesk8internal' -e '^__x86\.get_pc_thunk\.' || true)
  [ -z "$extra" ] || fail "the static library defines names outside its own: $extra"
  # ELF objects record visibility; other formats have none to check.
  case "$cflags $cxxflags" in
    *-fsanitize=*) ;;
    *)
      visible=$(readelf -sW "$archive" 2>/dev/null |
        awk '$5 != "LOCAL" && $6 == "DEFAULT" && $7 != "UND" && ($4 == "FUNC" || $4 == "OBJECT") { print $8 }' |
        grep -v '^tilde_' || true)
      [ -z "$visible" ] || fail "the static library leaves inner names visible: $visible" ;;
  esac
  pc=$(find "$1" -name marvesk.pc)
  flags=$(PKG_CONFIG_PATH=$(dirname "$pc") pkg-config --cflags --libs --static marvesk)
  # shellcheck disable=SC2086
  "$cc" $cflags -std=c11 -Wall -Wextra -Werror -o "$work/own_names" "$consumers/own_names.c" $flags ||
    fail "a program with names of its own does not link against $archive"
  got=$(HOME=/home/u "$work/own_names")
  [ "$got" = /home/u/x ] || fail "own_names printed '$got'"
}
