#!/bin/sh
# The Python package as a user gets it, and its tests run against the
# installed package each time: its abi3 wheel, built from the tree by
# Debian's python3 (`-m build --no-isolation`, the machine's setuptools and
# wheel), free of compiler warnings, installed into a fresh virtual
# environment (no system site packages, no index) whose PATH holds no
# compiler; and its source archive, installed into another from the
# archive alone. Prints unittest's own summary for each.
set -eu
top=$1
# A failing user database for the package's tests, through the nss_wrapper
# of the machine's own architecture (the compiler's library path says).
wrapper=$(cc -print-file-name=libnss_wrapper.so 2>/dev/null || true)
case $wrapper in
  /*) [ -e "$wrapper" ] && export MARVESK_NSS_WRAPPER="$wrapper" ;;
esac
python=${PYTHON:-/usr/bin/python3}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$top/bindings/python"
"$python" -m build --wheel --no-isolation --outdir "$scratch/wheel" . >"$scratch/wheel.log" 2>&1 &&
  rm -rf build marvesk.egg-info ||
  { cat "$scratch/wheel.log"; exit 1; }
wheel=$(ls "$scratch"/wheel/marvesk-*-cp310-abi3-*.whl) ||
  { echo "no cp310-abi3 wheel: $(ls "$scratch/wheel")"; exit 1; }
if grep -E ': (warning|error):' "$scratch/wheel.log"; then
  echo "the wheel's build warned"
  exit 1
fi
"$python" -m venv "$scratch/wheel-env"
PATH=$scratch/wheel-env/bin "$scratch/wheel-env/bin/pip" install -q --no-index "$wheel"
wheel_status=0
(cd "$scratch" && PATH=$scratch/wheel-env/bin "$scratch/wheel-env/bin/python" -m unittest \
  discover -v -s "$top/bindings/python/tests" 2>&1) || wheel_status=1
"$python" setup.py -q egg_info --egg-base "$scratch" sdist --dist-dir "$scratch" >/dev/null
archive=$(ls "$scratch"/marvesk-*.tar.gz)
# The machine's setuptools and wheel build it: --system-site-packages.
"$python" -m venv --system-site-packages "$scratch/env"
"$scratch/env/bin/pip" install -q --no-build-isolation --no-index "$archive"
mkdir "$scratch/unpacked"
tar -xzf "$archive" -C "$scratch/unpacked"
# The platform's checks find what CMake's found, where that build is here.
cmake_config=$top/build/test/lib/glob/config/marvesk_config.h
if [ -e "$cmake_config" ]; then
  (cd "$scratch"/unpacked/marvesk-* && "$python" setup.py -q build_ext -t "$scratch/build" -b "$scratch/lib" >/dev/null)
  cmp "$cmake_config" "$scratch/build/config/marvesk_config.h" ||
    { echo "the extension's configuration header differs from CMake's"; exit 1; }
fi
cd "$scratch"
"$scratch/env/bin/python" -m unittest discover -v -s "$scratch"/unpacked/marvesk-*/tests 2>&1
exit "$wheel_status"
