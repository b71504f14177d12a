#!/bin/sh
# The Python package as a user gets it: its source archive made from the
# tree, installed into a virtual environment in a scratch folder from the
# archive alone (no index, no download), and its tests run there against
# the installed package. Prints unittest's own summary.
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
