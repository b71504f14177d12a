#!/bin/sh
# The man pages and the header name the same functions, types, settings,
# flags and error values: a name added to one and not the other fails here.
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
names <"$source/lib/glob/tilde.h" >"$work/header"
cat "$source"/man/*.3 | names >"$work/pages"
if ! diff "$work/header" "$work/pages" >"$work/diff"; then
  echo "api_names_test: names only in the header (<) or only in the man pages (>):" >&2
  cat "$work/diff" >&2
  exit 1
fi
echo "api_names_test: $(wc -l <"$work/header") names agree"
