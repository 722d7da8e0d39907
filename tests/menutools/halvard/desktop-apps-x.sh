#!/usr/bin/env bash
# The desktop's running applications named by their own desktop entries (DesktopAppsTest.cpp):
# an X server (x-server-run.sh), openbox, and three applications whose windows say who they are in
# the ways toolkits do, beside desktop entries of tools that start the same programs.
#   x-server-run.sh desktop-apps-x.sh <test program> <x-app>
set -euo pipefail
test=$1
xapp=$2
for tool in openbox xprop; do
  command -v "$tool" >/dev/null || { echo "desktop-apps-x: skipped, $tool is not installed"; exit 77; }
done
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
apps=$work/data/applications
mkdir -p "$apps" "$work/bin" "$work/home"
entry() {  # file, name, exec, [more lines]
  printf '[Desktop Entry]\nType=Application\nName=%s\nExec=%s\n%s' "$2" "$3" "${4:-}" > "$apps/$1"
}
# The file manager and its bulk renamer: one program.
entry thunar-bulk-rename.desktop "Bulk Rename" "thunar --bulk-rename %F"
entry thunar.desktop "Thunar File Manager" "thunar %F"
# A GTK application naming its entry, whose program is started by a launcher; a tool of the program.
entry org.example.Gallery.desktop "Gallery" "gallery-launcher %U"
entry gallery-tool.desktop "Gallery Tool" "gallery --tool"
# An application whose entry claims its WM_CLASS; a tool of the program.
entry pictures.desktop "Pictures" "/opt/pictures/run" "StartupWMClass=Pix
"
entry viewer-tool.desktop "Viewer Tool" "viewer --new-window"
for p in thunar gallery viewer; do cp "$xapp" "$work/bin/$p"; done

. "$(dirname "$0")/../../support/x-window.sh"
clients() { xprop -root _NET_CLIENT_LIST 2>/dev/null | grep -o '0x[0-9a-f]*' | wc -l; }
# What the desktop looked like when a wait ended without what it waited for.
tell_desktop() {
  {
    echo "desktop-apps-x: openbox $(kill -0 "$openbox" 2>/dev/null && echo runs || echo "has ended"); it said:"
    cat "$work/openbox.out"
    echo "openbox's state: $(cut -d' ' -f3 /proc/$openbox/stat 2>/dev/null), waiting in $(cat /proc/$openbox/wchan 2>/dev/null)"
    cat /proc/$openbox/stack 2>/dev/null | head -5
    echo "managed windows: $(xprop -root _NET_CLIENT_LIST 2>&1)"
    echo "top-level windows:"
    xwininfo -root -children 2>&1 | grep -E '^ +0x' | while read -r id rest; do
      echo "  $id $rest; $(xwininfo -id "$id" 2>&1 | grep -o "Map State: .*"); $(xprop -id "$id" WM_STATE 2>&1 | head -1)"
    done
  } >&2
}
start_openbox "$work/openbox.out" || { tell_desktop; exit 1; }
openbox=$OPENBOX_PID
pids+=($openbox)
"$work/bin/thunar" Files --wm-class thunar Thunar > /dev/null &
pids+=($!)
"$work/bin/gallery" Photos --wm-class gallery Gallery --application-id org.example.Gallery > /dev/null &
pids+=($!)
"$work/bin/viewer" Pix --wm-class pix Pix > /dev/null &
pids+=($!)
three_managed() { [ "$(clients)" -ge 3 ]; }
wait_for "openbox to manage the three windows" three_managed || { tell_desktop; exit 1; }
# Only the test's own entries are the desktop's applications.
HOME=$work/home XDG_DATA_HOME=$work/data XDG_DATA_DIRS=$work/none XDG_CONFIG_HOME=$work/config "$test"
