#!/usr/bin/env bash
# The desktop entry validates, and the MIME package gives every document extension a glob; the
# entry opens standard disc images as well.
set -euo pipefail
src=$1
out=$(desktop-file-validate "$src/resources/torvanex.desktop" 2>&1) || { echo "$out"; exit 1; }
if [ -n "$out" ]; then echo "$out"; exit 1; fi
xmllint --noout "$src/resources/torvanex-mime.xml"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/mime/packages"
cp "$src/resources/torvanex-mime.xml" "$tmp/mime/packages/"
update-mime-database "$tmp/mime"
for ext in tvxd tvxa tvxm tvxe tvx3 tvxc kcd; do
  grep -q ":\*\.$ext$" "$tmp/mime/globs2" || { echo "no glob for .$ext"; cat "$tmp/mime/globs2"; exit 1; }
done
# The desktop entry names every type of the package.
for t in $(grep -o 'type="application/x-torvanex-[a-z0-9-]*"' "$src/resources/torvanex-mime.xml" | cut -d'"' -f2); do
  grep -q "$t;" "$src/resources/torvanex.desktop" || { echo "$t missing from MimeType="; exit 1; }
done
# Standard disc images open too, by the system's own types for .iso and .cue.
for t in application/x-cd-image application/vnd.efi.iso application/x-cue; do
  grep -q "$t;" "$src/resources/torvanex.desktop" || { echo "$t missing from MimeType="; exit 1; }
done
echo "desktop entry and MIME globs ok"
