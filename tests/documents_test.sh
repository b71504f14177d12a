#!/bin/sh
# The documents agree with the tree: every place that states the version
# (debian/changelog, NEWS.md, the man pages) states the project's own, and
# every code listing of the README that names the file it shows is that
# file, byte for byte.
# Usage: documents_test.sh SOURCE_DIR VERSION
set -eu
source=$1
version=$2
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

head -n 1 "$source/debian/changelog" | grep -q "^marvesk ($version) " ||
  fail "debian/changelog does not begin with version $version"
# NEWS.md's first version is the project's.
news=$(sed -n 's/^## \([0-9][0-9.]*\) .*/\1/p' "$source/NEWS.md" | head -n 1)
[ "$news" = "$version" ] || fail "NEWS.md begins with version '$news', not $version"
for page in "$source"/man/*.[13]; do
  # A page of one line points to another and states nothing.
  grep -q '^\.so ' "$page" && continue
  grep -q "^\.TH .* \"marvesk $version\" " "$page" || fail "${page#"$source"/} does not state $version"
done

# The README's text between fences alternates with the listings: a listing
# is followed by the text that may say "(this program is `FILE`".
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
awk -v dir="$work" 'BEGIN { RS = "```" }
  NR % 2 == 0 { sub(/^[^\n]*\n/, ""); listing = $0; next }
  NR > 1 {
    text = $0
    gsub(/\n/, " ", text)
    if (match(text, /this program is +`[^`]+`/)) {
      named = substr(text, RSTART, RLENGTH)
      sub(/^this program is +`/, "", named)
      sub(/`$/, "", named)
      n++
      printf "%s", listing > (dir "/" n ".listing")
      print named > (dir "/" n ".file")
    }
  }' "$source/README.md"
listings=0
for listing in "$work"/*.listing; do
  [ -e "$listing" ] || break
  file=$(cat "${listing%.listing}.file")
  listings=$((listings + 1))
  cmp -s "$listing" "$source/$file" || {
    fail "the README's listing of $file differs from it:"
    diff "$listing" "$source/$file" || true
  }
done
[ "$listings" -gt 0 ] || fail "no listing of the README names its file"
[ "$failures" -eq 0 ] && echo "the version and $listings listings agree"
[ "$failures" -eq 0 ]
