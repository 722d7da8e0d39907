#!/usr/bin/env bash
# halvard-menu on a desktop of the test's own: an X server (xvfb-run), a session bus
# (dbus-run-session), a status area (tray-host, XEmbed) and a file manager (a stand-in owning
# org.freedesktop.FileManager1). The icon shows in the status area; a click on it opens Halvard's
# Apple menu (screenshots saved); choosing a folder of the items folder asks the file manager to
# show it, command-choosing a file reveals it (ShowItems), I on a hovered item shows its information
# (ShowItemProperties); Recent Documents lists what another
# program recorded in recently-used.xbel (written by GLib) and opens it; the global key and
# `halvard-menu --show` open the menu too; a SIGHUP it was started ignoring goes unheard; SIGTERM (a
# session's logout) ends it with status 0. Then
# the same with a StatusNotifierWatcher on the bus (the icon is a StatusNotifierItem, clicked
# through its Activate method), and SIGHUP ends it with status 0.
#   dbus-run-session -- xvfb-run -a halvard-menu-x.sh <halvard-menu> <tray-host> <Halvard.grwmodule> <standins.py> [shots]
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../../support/x-window.sh"
menu=$1
tray=$2
module=$3
standins=$4
shots=${5:-}
for tool in xdotool import /usr/bin/python3; do
  command -v "$tool" >/dev/null || { echo "halvard-menu-x: skipped, $tool is not installed"; exit 77; }
done
[ -n "${DISPLAY:-}" ] && [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || { echo "halvard-menu-x: skipped, no display or bus"; exit 77; }
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "halvard-menu-x: $*"; for f in menu.out menu.err tray.out calls.log launch.log; do echo "== $f"; cat "$work/$f" 2>/dev/null; done; exit 1; }
await() { wait_for_line "$1" "$2" || fail "no \"$2\" in $(basename "$1")"; }
# The program's visible windows other than its icon: the open menus.
popups() { xdotool search --onlyvisible --class halvard-menu 2>/dev/null | grep -vx "${icon:-none}" | wc -l; }
await_popups() { wait_for "$1 open menus" _popups_at_least "$1" || fail "no menu open ($(popups) windows)"; }
_popups_at_least() { [ "$(popups)" -ge "$1" ]; }
await_closed() { wait_for "the menus to close" _no_popups || fail "the menu stayed open"; }
_no_popups() { [ "$(popups)" -eq 0 ]; }
shot() { [ -z "$shots" ] || x_shot "$shots/$1.png"; }
[ -z "$shots" ] || mkdir -p "$shots"

export TB_ROOT="$work/tb" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state"
export TB_SIMULATED_LAUNCH=1 TB_LAUNCH_LOG="$work/launch.log" DBUS_SYSTEM_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS"
mkdir -p "$TB_ROOT/user/Graftwork Modules" "$TB_ROOT/user/Halvard Items/Projects" "$XDG_CONFIG_HOME/torvanex" \
  "$XDG_DATA_HOME" "$work/docs"
cp -r "$module" "$TB_ROOT/user/Graftwork Modules/"
echo notes > "$TB_ROOT/user/Halvard Items/Notes.txt"
echo sums > "$work/docs/Budget.ods"
/usr/bin/python3 - "$XDG_CONFIG_HOME/torvanex/com.quillet.halvard.plist" "$work/docs/Budget.ods" \
  "$XDG_DATA_HOME/recently-used.xbel" <<'PY'
import ctypes, plistlib, sys
plistlib.dump({'MenuDesc': [{'Kind': 'HalvardItems'}, {'Kind': 'Separator'},
                            {'Kind': 'RecentDocs', 'Title': 'Recent Documents'}]}, open(sys.argv[1], 'wb'))
# What a spreadsheet program would have recorded, written by GLib's bookmark file (called directly:
# its constructor is not introspected).
glib = ctypes.CDLL('libglib-2.0.so.0')
glib.g_bookmark_file_new.restype = ctypes.c_void_p
glib.g_filename_to_uri.restype = ctypes.c_char_p
b = ctypes.c_void_p(glib.g_bookmark_file_new())
uri = glib.g_filename_to_uri(sys.argv[2].encode(), None, None)
glib.g_bookmark_file_set_mime_type(b, uri, b'application/vnd.oasis.opendocument.spreadsheet')
glib.g_bookmark_file_add_application(b, uri, b'calc', b'calc %u')
assert glib.g_bookmark_file_to_file(b, sys.argv[3].encode(), None)
PY
/usr/bin/python3 "$standins" "$work/calls.log" filemanager &
pids+=($!)
await "$work/calls.log" '"ready": true'
"$tray" > "$work/tray.out" &
pids+=($!)
await "$work/tray.out" "tray ready"
# --show with none running has nothing to show, and says so.
if "$menu" --show > "$work/show.out" 2>&1; then fail "--show with none running succeeded"; fi
grep -q "not running" "$work/show.out" || fail "--show with none running said: $(cat "$work/show.out")"
# Started as `nohup` starts a program: SIGHUP ignored (below, it stays so).
env --ignore-signal=HUP "$menu" > "$work/menu.out" 2> "$work/menu.err" &
pids+=($!)
await "$work/menu.out" "ready, 1 module(s), key ctrl+alt+h"
await "$work/tray.out" "^docked"
read -r _ icon ix iy < <(grep '^docked' "$work/tray.out" | head -1)
shot status-area

# A click on the icon opens the Apple menu at the pointer.
xdotool mousemove "$ix" "$iy" click 1
await_popups 1
shot apple-menu
# Items: Notes.txt, Projects, (separator), Recent Documents. The folder: Down Down Return.
xdotool key Down Down Return
await "$work/calls.log" "\"call\": \"ShowFolders\".*Halvard%20Items/Projects\""
await_closed

# Command-choosing (Ctrl here) the file reveals it in its folder.
xdotool mousemove "$ix" "$iy" click 1
await_popups 1
xdotool key Down ctrl+Return
await "$work/calls.log" "\"call\": \"ShowItems\".*Halvard%20Items/Notes.txt\""
await_closed

# Recent Documents: what the spreadsheet program recorded, opened from here.
xdotool mousemove "$ix" "$iy" click 1
await_popups 1
xdotool key Down Down Down Right
await_popups 2
shot recent-documents
xdotool key Return
await "$work/launch.log" "Budget.ods"
await_closed

# I on an item hovered with the mouse asks the file manager for its information window, also in
# a menu opened again after Escape closed the last one (whose key release no menu saw).
for round in 1 2 3; do
  xdotool mousemove "$ix" "$iy" click 1
  await_popups 1
  menu_win=$(xdotool search --onlyvisible --class halvard-menu | grep -vx "$icon" | head -1)
  eval "$(xdotool getwindowgeometry --shell "$menu_win")"
  xdotool mousemove $((X + 40)) $((Y + 12)) sleep 0.2 mousemove $((X + 42)) $((Y + 13)) sleep 0.2
  xdotool key i
  wait_count "$work/calls.log" '"call": "ShowItemProperties".*Halvard%20Items/Notes.txt' "$round" ||
    fail "I after a hover did nothing (round $round)"
  [ "$round" != 1 ] || shot information-key
  xdotool key Escape
  await_closed
done

# One per session: a second one says so and leaves, and the status area keeps one icon.
timeout 20 "$menu" > "$work/second.out" 2>&1 || fail "a second halvard-menu failed: $(cat "$work/second.out")"
grep -q "already running" "$work/second.out" || fail "a second halvard-menu said: $(cat "$work/second.out")"
# An icon the second one docked would show within moments; nothing tells that none came, so the
# count is looked at after a moment (a sound program passes however long this waits).
sleep 0.5
[ "$(grep -c '^docked' "$work/tray.out")" = 1 ] || fail "$(grep -c '^docked' "$work/tray.out") icons docked"

# The global key, then --show.
xdotool mousemove 300 300 key ctrl+alt+h
await_popups 1
xdotool key Escape
await_closed
"$menu" --show
await_popups 1
xdotool key Escape
await_closed

# A closed terminal (SIGHUP) it was started ignoring goes unheard: the menu still opens.
kill -HUP "${pids[-1]}"
"$menu" --show || fail "halvard-menu ended on the SIGHUP it was started ignoring"
await_popups 1
xdotool key Escape
await_closed

# The session's end (logout sends SIGTERM): halvard-menu quits whole, with status 0 (a sanitizer
# build checks its exit too).
gone() { local s; s=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) || return 0; [ -z "$s" ] || [ "$s" = Z ]; }
kill -TERM "${pids[-1]}"
wait_for "halvard-menu to end on SIGTERM" gone "${pids[-1]}" || fail "halvard-menu did not end on SIGTERM"
status=0
wait "${pids[-1]}" || status=$?
[ "$status" = 0 ] || fail "halvard-menu ended with status $status on SIGTERM"

# Where the panel hosts StatusNotifierItems (KDE, Xfce, Cinnamon, GNOME's AppIndicator extension),
# the icon registers with the panel's watcher, and the panel's click is a call of Activate.
icon=none
/usr/bin/python3 "$standins" "$work/calls.log" watcher &
pids+=($!)
await_count() { wait_count "$1" "$2" "$3" || fail "fewer than $3 \"$2\" in $(basename "$1")"; }
await_count "$work/calls.log" '"ready": true' 2
env --default-signal=HUP "$menu" > "$work/menu.out" 2> "$work/menu.err" &
pids+=($!)
await "$work/calls.log" '"call": "RegisterStatusNotifierItem"'
item=$(grep '"call": "RegisterStatusNotifierItem"' "$work/calls.log" | tail -1)
name=$(sed 's/.*"name": "\([^"]*\)".*/\1/' <<<"$item")
path=$(sed 's/.*"path": "\([^"]*\)".*/\1/' <<<"$item")
xdotool mousemove 600 20
/usr/bin/python3 -c 'import dbus, sys
dbus.Interface(dbus.SessionBus().get_object(sys.argv[1], sys.argv[2]), "org.kde.StatusNotifierItem").Activate(600, 20)' \
  "$name" "$path"
await_popups 1
shot apple-menu-sni
xdotool key Down Down Return
await "$work/calls.log" "\"call\": \"ShowFolders\".*Halvard%20Items/Projects\"\]}$"
await_closed
# Its terminal closed (SIGHUP, taken by default here): it quits whole, with status 0.
kill -HUP "${pids[-1]}"
wait_for "halvard-menu to end on SIGHUP" gone "${pids[-1]}" || fail "halvard-menu did not end on SIGHUP"
status=0
wait "${pids[-1]}" || status=$?
[ "$status" = 0 ] || fail "halvard-menu ended with status $status on SIGHUP"
echo "halvard-menu-x: ok"
