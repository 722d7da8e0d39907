#!/bin/sh
# Removes an installed Torvane X suite: every file its install wrote (the list beside this script,
# share/torvanex/installed-files), then the suite's own folders left empty, then brings the
# desktop's caches up to date. Run as the user who installed (root for a system install):
#   sh <prefix>/share/torvanex/uninstall.sh
set -eu
here=$(cd "$(dirname "$0")" && pwd -P)
list=$here/installed-files
[ -f "$list" ] || { echo "uninstall: no list of installed files at $list" >&2; exit 1; }
prefix=$(dirname "$(dirname "$here")")
# Every line is an absolute path; nothing outside the prefix but the autostart entry is listed.
while IFS= read -r file; do
  case $file in
    /*) ;;
    *) continue ;;
  esac
  if [ -L "$file" ] || [ -f "$file" ]; then
    rm -f -- "$file"
    echo "removed $file"
  fi
done < "$list"
# The suite's folders, deepest first, when nothing else (a module someone added) is left in them.
for top in "$prefix/lib/tvx-toolbox" "$prefix/lib/torvanex" "$prefix/share/torvanex"; do
  [ -d "$top" ] && find "$top" -depth -type d -empty -delete
done
share=$prefix/share
command -v update-mime-database >/dev/null && [ -d "$share/mime" ] && update-mime-database "$share/mime" || true
command -v update-desktop-database >/dev/null && [ -d "$share/applications" ] && update-desktop-database -q "$share/applications" || true
command -v gtk-update-icon-cache >/dev/null && [ -d "$share/icons/hicolor" ] && gtk-update-icon-cache -q -t -f "$share/icons/hicolor" || true
