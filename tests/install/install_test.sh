#!/usr/bin/env bash
# Installs the built program into a private prefix as a package would, and checks what the
# desktop and software centres read: the desktop entry, the AppStream metadata, the icons, and a
# program that answers from the command line.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "install test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
id=app.marrowby.Quilp
entry=$prefix/share/applications/$id.desktop
metainfo=$prefix/share/metainfo/$id.metainfo.xml
for file in "$prefix/bin/quilp" "$entry" "$metainfo" \
  "$prefix/share/icons/hicolor/scalable/apps/$id.svg" \
  "$prefix/share/icons/hicolor/48x48/apps/$id.png" \
  "$prefix/share/icons/hicolor/256x256/apps/$id.png"; do
  [ -s "$file" ] || fail "missing $file"
done
[ -x "$prefix/bin/quilp" ] || fail "bin/quilp is not executable"
# A PNG's width and height are the big-endian words at bytes 16 and 20.
[ "$(od -An -tu1 -j16 -N8 "$prefix/share/icons/hicolor/256x256/apps/$id.png" | tr -s ' ')" = \
  " 0 0 1 0 0 0 1 0" ] || fail "the 256 px icon has another size"

desktop-file-validate "$entry" || fail "desktop entry refused"
appstreamcli validate --no-net "$metainfo" >/dev/null || {
  appstreamcli validate --no-net "$metainfo"
  fail "AppStream metadata refused"
}
grep -qx "Icon=$id" "$entry" || fail "the entry names another icon"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
  fail "the metadata launches another entry"
version=$("$prefix/bin/quilp" --version)
grep -q "<release version=\"$(echo "${version#Quilp }" | tr + .)\"" "$metainfo" ||
  fail "the metadata's release is not the program's version ($version)"

# Every command the entry runs is the installed program with options it knows.
while IFS= read -r exec; do
  set -- ${exec#Exec=}
  [ "$1" = quilp ] || fail "entry runs $1"
  shift
  for option in "$@"; do
    "$prefix/bin/quilp" --help | grep -q -- "  $option " || fail "entry uses unknown $option"
  done
done < <(grep '^Exec=' "$entry")
echo "install test: passed"
