#!/bin/sh
# Removes an installed Torvane X suite: the file managers' actions `tvx-contextual --install` added
# for the user running it, every file its install wrote (the list beside this script,
# share/torvanex/installed-files), then the folders the install made (installed-folders) and the
# suite's own folders when nothing else is left in them, then brings the desktop's caches up to
# date. Run as the user who installed (root for a system install):
#   sh <prefix>/share/torvanex/uninstall.sh
# It takes no argument: --help (or -h) prints its usage and an unknown word is refused, both with
# nothing removed, so that asking it what it does never does it.
set -eu
usage() {
  cat <<'TEXT'
usage: uninstall.sh [--help]
Removes the Torvane X suite installed in the prefix this script lies in: the file managers'
actions tvx-contextual --install added for the user running it, every file the install wrote
(the list share/torvanex/installed-files), then the folders it made, once they are empty.
Run without arguments, as the user who installed (root for a system install).
  -h, --help  this text; nothing is removed
TEXT
}
if [ $# -gt 0 ]; then
  case $1 in
    -h | --help)
      [ $# -eq 1 ] && { usage; exit 0; }
      shift ;;
  esac
  echo "uninstall.sh: unknown argument: $1 (nothing was removed)" >&2
  usage >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd -P)
list=$here/installed-files
[ -f "$list" ] || { echo "uninstall: no list of installed files at $list" >&2; exit 1; }
prefix=$(dirname "$(dirname "$here")")
share=$prefix/share
# Read before the files go (the list of folders is one of them): deepest first.
folders=$(awk '/^\// { print gsub("/", "/"), $0 }' "$here/installed-folders" 2>/dev/null | sort -rn | cut -d' ' -f2- || true)
# The file managers' actions `tvx-contextual --install` added for the user running this (each one
# runs the program about to go) are removed by that program, first: the user's own actions stay as
# they are. Run by root with another user's HOME (sudo may keep it), they are left alone: root would
# rewrite that user's files as its own.
contextual=$prefix/bin/tvx-contextual
if [ -x "$contextual" ] && grep -qxF -- "$contextual" "$list"; then
  if [ -n "${HOME:-}" ] && [ -O "$HOME" ]; then
    "$contextual" --uninstall || echo "uninstall: the file managers' actions were not all removed" >&2
  else
    echo "uninstall: ${HOME:-the home folder} is not yours: the file managers' actions that tvx-contextual --install added there are left" >&2
  fi
fi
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
# Only a file the desktop's tools made from the suite's own is left: the folder may go.
only_caches() {
  [ -z "$(find "$1" -mindepth 1 ! -type d ! -name mimeinfo.cache ! -name icon-theme.cache -print 2>/dev/null | head -n 1)" ]
}
# The folders the install made, when they are empty. The desktop's caches in a folder the install
# made were made from the suite's files alone once nothing else is there: they go with it.
printf '%s\n' "$folders" | while IFS= read -r dir; do
  [ -n "$dir" ] && [ -d "$dir" ] && [ ! -L "$dir" ] || continue
  case $dir in
    "$share/mime")
      # The database update-mime-database wrote from the packages folder, now gone.
      [ -d "$dir/packages" ] || find "$dir" -mindepth 1 -delete 2>/dev/null || true ;;
    "$share/applications" | "$share/icons/hicolor")
      only_caches "$dir" && rm -f -- "$dir/mimeinfo.cache" "$dir/icon-theme.cache" ;;
  esac
  rmdir -- "$dir" 2>/dev/null && echo "removed $dir/" || true
done
command -v update-mime-database >/dev/null && [ -d "$share/mime" ] && update-mime-database "$share/mime" || true
command -v update-desktop-database >/dev/null && [ -d "$share/applications" ] && update-desktop-database -q "$share/applications" || true
command -v gtk-update-icon-cache >/dev/null && [ -d "$share/icons/hicolor" ] && gtk-update-icon-cache -q -t -f "$share/icons/hicolor" || true
