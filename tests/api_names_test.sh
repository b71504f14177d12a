#!/bin/sh
# The man pages and the header name the same functions, types, settings,
# flags and error values, and the DLL's module definition file exports the
# header's functions and settings, each function with a page of its name:
# a name added to one and not the others fails here.
# Usage: api_names_test.sh SOURCE_DIR
set -eu
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# tilde_ and TILDE_ names, and errno names (E and capitals, less the man
# pages' section headings), from standard input.
names() {
  grep -v '^\.TH' | grep -oE '\b(tilde_[a-z_]*[a-z]|TILDE_[A-Z_]*[A-Z]|E[A-Z]{3,})\b' |
    grep -vxE 'ENVIRONMENT|ERRORS|EXAMPLES' | sort -u
}
names <"$source/lib/glob/include/marvesk/tilde.h" >"$work/header"
cat "$source"/man/*.3 | names >"$work/pages"
if ! diff "$work/header" "$work/pages" >"$work/diff"; then
  echo "api_names_test: names only in the header (<) or only in the man pages (>):" >&2
  cat "$work/diff" >&2
  exit 1
fi
# Functions and settings: the tilde_ names less the types.
grep -E '^tilde_' "$work/header" | grep -vxE 'tilde_(context|hook_func|user_func|named_dir|span|failure)' >"$work/exported"
sed -n 's/^  \(tilde_[a-z_]*\).*/\1/p' "$source/lib/glob/exports/libmarvesk.def" | sort >"$work/def"
if ! diff "$work/exported" "$work/def" >"$work/diff"; then
  echo "api_names_test: names only in the header (<) or only in libmarvesk.def (>):" >&2
  cat "$work/diff" >&2
  exit 1
fi
# Every function has a page of its own name (man 3 NAME finds it), and a
# page that points to another points to one that is there.
# (The .def file marks the settings and tables, which are data, as DATA.)
for name in $(sed -n 's/^  \(tilde_[a-z_]*\)$/\1/p' "$source/lib/glob/exports/libmarvesk.def"); do
  page=$source/man/$name.3
  if [ ! -e "$page" ]; then
    echo "api_names_test: $name has no page man/$name.3" >&2
    exit 1
  fi
  target=$(sed -n 's/^\.so man3\///p' "$page")
  if [ -n "$target" ] && [ ! -e "$source/man/$target" ]; then
    echo "api_names_test: man/$name.3 points to man3/$target, which is not there" >&2
    exit 1
  fi
done
echo "api_names_test: $(wc -l <"$work/header") names agree"
