#!/bin/sh
# The shared library's ABI beside the one kept in abi/libmarvesk.abi: only
# additions may differ. A name gone, or a type that a name reaches changed
# (a struct's layout, a parameter, a return type), fails.
# Usage: abi_test.sh ABIDIFF BASELINE LIBRARY HEADERS_DIR
set -eu
status=0
report=$("$1" --no-added-syms --headers-dir2 "$4" "$2" "$3") || status=$?
if [ "$status" -ne 0 ]; then
  echo "$report"
  echo "abi_test: the ABI differs from $2 other than by additions (abidiff status $status)" >&2
  exit 1
fi
echo "abi_test: the ABI is the baseline's, or adds to it"
