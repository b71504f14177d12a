#!/bin/sh
# The Rust crate as its users meet it, offline: its tests in the tree;
# clippy and rustfmt where they are installed; the packaged crate unpacked
# into a scratch folder and tested from the archive alone; a crate outside
# the tree that depends on it by path, built and run; and, given an
# installed libmarvesk ($2, a prefix), the crate linked to it through
# pkg-config (MARVESK_SYSTEM=1). Ends with one line of counts:
# "rust: P passed, F failed, S skipped"; cargo's test counts are its own.
set -u
top=$1
prefix=${2:-}
crate=$top/bindings/rust
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export CARGO_TARGET_DIR="$top/build/rust"
# A failing user database for the crate's tests, through the nss_wrapper
# of the machine's own architecture (the compiler's library path says).
wrapper=$(cc -print-file-name=libnss_wrapper.so 2>/dev/null || true)
case $wrapper in
  /*) [ -e "$wrapper" ] && export MARVESK_NSS_WRAPPER="$wrapper" ;;
esac
passed=0
failed=0
skipped=0

# Runs cargo test with the arguments that follow and adds its counts.
tests() {
  log=$scratch/test.log
  cargo test --offline "$@" >"$log" 2>&1
  status=$?
  cat "$log"
  # "test result: ok. 9 passed; 0 failed; 0 ignored; ..."
  counts=$(sed -n 's/^test result: [A-Za-z]*\. \([0-9]*\) passed; \([0-9]*\) failed; \([0-9]*\) ignored.*/\1 \2 \3/p' "$log")
  if [ -z "$counts" ] || { [ "$status" -ne 0 ] && ! echo "$counts" | grep -qv ' 0 [0-9]*$'; }; then
    echo "cargo test $* did not run its tests"
    failed=$((failed + 1))
    return
  fi
  while read -r p f s; do
    passed=$((passed + p))
    failed=$((failed + f))
    skipped=$((skipped + s))
  done <<EOF2
$counts
EOF2
}

# Counts one check: its command, after the words that name it.
check() {
  name=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    echo "FAILED: $name"
    failed=$((failed + 1))
  fi
}

cd "$crate" || exit 1
tests
# The platform's checks found what CMake's found, where that build is here.
cmake_config=$top/build/test/lib/glob/config/marvesk_config.h
if [ -e "$cmake_config" ]; then
  crate_config=$(ls -t "$CARGO_TARGET_DIR"/debug/build/marvesk-*/out/config/marvesk_config.h | head -n 1)
  check "the configuration header of the checks" cmp "$cmake_config" "$crate_config"
fi
if cargo clippy --version >/dev/null 2>&1; then
  check "cargo clippy" cargo clippy --offline --all-targets -- -D warnings
else
  echo "skipped: cargo clippy is not installed"
  skipped=$((skipped + 1))
fi
if cargo fmt --version >/dev/null 2>&1; then
  check "cargo fmt --check" cargo fmt --check
else
  echo "skipped: rustfmt is not installed"
  skipped=$((skipped + 1))
fi

# The packaged crate, from its archive alone.
if cargo package --offline --allow-dirty --no-verify >"$scratch/package.log" 2>&1; then
  mkdir "$scratch/unpacked"
  tar -xzf "$CARGO_TARGET_DIR"/package/marvesk-*.crate -C "$scratch/unpacked"
  (cd "$scratch"/unpacked/marvesk-* && export CARGO_TARGET_DIR="$scratch/unpacked-target" &&
    cargo test --offline) >"$scratch/unpacked.log" 2>&1
  cat "$scratch/unpacked.log"
  counts=$(sed -n 's/^test result: [A-Za-z]*\. \([0-9]*\) passed; \([0-9]*\) failed.*/\1 \2/p' "$scratch/unpacked.log" |
    awk '{ p += $1; f += $2 } END { print p + 0, f + 0 }')
  read -r p f <<EOF2
$counts
EOF2
  if [ "$p" -eq 0 ]; then f=$((f + 1)); fi
  passed=$((passed + p))
  failed=$((failed + f))
else
  cat "$scratch/package.log"
  echo "FAILED: cargo package"
  failed=$((failed + 1))
fi

# A crate of a user's, outside the tree, on this one by path.
mkdir -p "$scratch/consumer/src"
cat >"$scratch/consumer/Cargo.toml" <<EOF2
[package]
name = "consumer"
version = "0.1.0"
edition = "2021"

[dependencies]
marvesk = { path = "$crate" }
EOF2
cat >"$scratch/consumer/src/main.rs" <<'EOF2'
fn main() -> Result<(), marvesk::Error> {
    std::env::set_var("HOME", "/home/c");
    let ctx = marvesk::Context::builder().home("/home/u").named_dir("proj", "/srv/p").build()?;
    println!("{}", String::from_utf8_lossy(&ctx.expand(b"cd ~/src ~proj")?));
    println!("{}", marvesk::contract_path("/home/c/x")?.display());
    Ok(())
}
EOF2
out=$(cd "$scratch/consumer" && CARGO_TARGET_DIR="$scratch/consumer/target" \
  cargo run --offline --quiet 2>"$scratch/consumer.log")
check "a crate outside the tree" [ "$out" = "cd /home/u/src /srv/p
~/x" ]
[ "$out" = "cd /home/u/src /srv/p
~/x" ] || { echo "the consumer printed: $out"; cat "$scratch/consumer.log"; }

# The compiler, its flags and the archiver, taken from the environment in
# the order of the cc crate: each tool a script that notes its name and
# arguments and runs the real one.
tools=$scratch/tools
mkdir "$tools"
for name in dash under host target plain; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/log"\nexec c++ "$@"\n' "$name" "$tools" >"$tools/cxx-$name"
  printf '#!/bin/sh\necho "ar-%s" >>"%s/log"\nexec ar "$@"\n' "$name" "$tools" >"$tools/ar-$name"
  chmod +x "$tools/cxx-$name" "$tools/ar-$name"
done
triple=$(rustc -vV | sed -n 's/^host: //p')
under=$(echo "$triple" | tr - _)
# Builds the consumer with the settings given; the tools that ran, one a
# line, each with the last flag it was given before its -c.
built_with() {
  : >"$tools/log"
  (cd "$scratch/consumer" && env "$@" CARGO_TARGET_DIR="$scratch/tools-target" \
    cargo build --offline --quiet) >"$scratch/tools.log" 2>&1 || { cat "$scratch/tools.log" >&2; return 1; }
  sed -n 's/^\([a-z]*\) .* \(-D[A-Z_]*\) -c .*/\1 \2/p; /^ar-/p' "$tools/log" | sort -u
}
check "CXX_<target> as written before all else" [ "$(built_with \
  "CXX_$triple=$tools/cxx-dash" "CXX_$under=$tools/cxx-under" "HOST_CXX=$tools/cxx-host" \
  "CXX=$tools/cxx-plain" "CXXFLAGS_$triple=-DFROM_DASH" "CXXFLAGS=-DFROM_PLAIN" \
  "AR_$triple=$tools/ar-dash" "AR=$tools/ar-plain")" = "ar-dash
dash -DFROM_DASH" ]
check "CXX_<target> with underscores before HOST_CXX" [ "$(built_with \
  "CXX_$under=$tools/cxx-under" "HOST_CXX=$tools/cxx-host" "CXX=$tools/cxx-plain" \
  "CXXFLAGS_$under=-DFROM_UNDER" "HOST_CXXFLAGS=-DFROM_HOST" "AR_$under=$tools/ar-under" \
  "HOST_AR=$tools/ar-host")" = "ar-under
under -DFROM_UNDER" ]
check "HOST_CXX, not TARGET_CXX, when not cross compiling" [ "$(built_with \
  "HOST_CXX=$tools/cxx-host" "TARGET_CXX=$tools/cxx-target" "CXX=$tools/cxx-plain" \
  "HOST_CXXFLAGS=-DFROM_HOST" "TARGET_CXXFLAGS=-DFROM_TARGET" "CXXFLAGS=-DFROM_PLAIN" \
  "HOST_AR=$tools/ar-host" "TARGET_AR=$tools/ar-target" "AR=$tools/ar-plain")" = "ar-host
host -DFROM_HOST" ]
check "CXX, CXXFLAGS and AR alone" [ "$(built_with "CXX=$tools/cxx-plain" \
  "CXXFLAGS=-DFROM_PLAIN" "AR=$tools/ar-plain")" = "ar-plain
plain -DFROM_PLAIN" ]

# The crate on an installed library.
pc=
[ -z "$prefix" ] ||
  pc=$(ls "$prefix"/lib/pkgconfig/marvesk.pc "$prefix"/lib/*/pkgconfig/marvesk.pc 2>/dev/null | head -n 1)
if [ -n "$pc" ]; then
  libdir=$(dirname "$(dirname "$pc")")
  export MARVESK_SYSTEM=1 PKG_CONFIG_PATH="${pc%/*}" LD_LIBRARY_PATH="$libdir"
  export CARGO_TARGET_DIR="$scratch/system-target"
  tests
else
  echo "skipped: no installed libmarvesk given"
  skipped=$((skipped + 1))
fi

echo "rust: $passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
