#!/usr/bin/env bash
# Torvane X installed into a prefix of its own, as `make install PREFIX=...` does it: the program
# and its resources, the desktop entry (validated, with its icon), the MIME package (each layout's
# file is recognised by its name and opened by Torvane X by default, as gio and xdg-mime answer
# with only the prefix's share folder), the icon in the hicolor theme (the SVG and a PNG of each
# size); then the installed program starts and shows its chooser.
set -euo pipefail
build=$1 src=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() {
  echo "desktop install: $*" >&2
  exit 1
}
# A per-user install (the prefix is the installing user's home here): nothing is written outside it.
HOME="$prefix" XDG_CONFIG_HOME="$prefix/.config" cmake --install "$build" --prefix "$prefix" >/dev/null
share=$prefix/share

[ -x "$prefix/bin/torvanex" ] || fail "no bin/torvanex"
[ -s "$share/torvanex/Zava32.bdb" ] || fail "no shipped drive database"
entry=$share/applications/torvanex.desktop
out=$(desktop-file-validate "$entry" 2>&1) || fail "$out"
[ -z "$out" ] || fail "$out"
grep -qx 'Icon=torvanex' "$entry" || fail "the entry names no icon"

# The icon: scalable, and each size a PNG of that size.
[ -s "$share/icons/hicolor/scalable/apps/torvanex.svg" ] || fail "no SVG icon"
xmllint --noout "$share/icons/hicolor/scalable/apps/torvanex.svg"
for size in 16 22 24 32 48 64 128 256; do
  png=$share/icons/hicolor/${size}x${size}/apps/torvanex.png
  [ "$(identify -format '%m %wx%h' "$png" 2>/dev/null)" = "PNG ${size}x${size}" ] || fail "$png is not a ${size}x${size} PNG"
done

# Every type of the package: a file named for it has that type, and Torvane X opens it.
xmllint --noout "$share/mime/packages/torvanex.xml"
[ -s "$share/mime/mime.cache" ] || fail "the install did not update the MIME database"
[ -s "$share/applications/mimeinfo.cache" ] || fail "the install did not update the desktop database"
home=$(mktemp -d)
trap 'rm -rf "$prefix" "$home"' EXIT
files=$home/files
mkdir -p "$files"
# The application the desktop opens a type with, seeing only the prefix's share folder.
default_for() {
  env -i PATH="$PATH" HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
    XDG_CONFIG_DIRS="$home/config" XDG_DATA_DIRS="$share" xdg-mime query default "$1"
}
checked=0
while read -r type pattern; do
  file=$files/layout${pattern#\*}
  printf '<?xml version="1.0"?><plist version="1.0"><dict/></plist>\n' >"$file"
  got=$(env -i PATH="$PATH" HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
    XDG_DATA_DIRS="$share" gio info -a standard::content-type "$file" | sed -n 's/.*standard::content-type: //p')
  [ "$got" = "$type" ] || fail "$file is \"$got\", not $type"
  default=$(default_for "$type")
  [ "$default" = "torvanex.desktop" ] || fail "$type opens with \"$default\""
  checked=$((checked + 1))
done < <(python3 - "$share/mime/packages/torvanex.xml" <<'PY'
import sys, xml.etree.ElementTree as ET
ns = "{http://www.freedesktop.org/standards/shared-mime-info}"
for t in ET.parse(sys.argv[1]).getroot().iter(ns + "mime-type"):
    for g in t.iter(ns + "glob"):
        print(t.get("type"), g.get("pattern"))
PY
)
[ "$checked" -ge 7 ] || fail "only $checked types checked"
# Standard disc images (.iso, .cue: the system's own types) open as the source of a copy.
for type in application/x-cd-image application/vnd.efi.iso application/x-cue; do
  default=$(default_for "$type")
  [ "$default" = "torvanex.desktop" ] || fail "$type opens with \"$default\""
done

# The installed program finds its resources and shows the chooser.
shots=$home/shots
TVX_BIN=$prefix/bin/torvanex bash "$src/scripts/gui-shot.sh" launch "$shots" | tee "$home/launch.log"
grep -q "exit status after SIGTERM: 0" "$home/launch.log" || fail "the installed program did not run"
test -s "$shots/chooser.png" || fail "no chooser"
echo "installed: $checked document types, the entry, the icon and the program"
