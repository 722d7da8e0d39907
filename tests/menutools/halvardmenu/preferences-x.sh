#!/usr/bin/env bash
# tvx-preferences with Halvard installed: its menu bar has an Apple menu, which Halvard takes (the
# items folder's entries show in it when it is clicked open) leaving out what nothing on the
# desktop reads, as halvard-menu does (the Dock's items; Location, where NetworkManager does not
# answer), and Quit Preferences (ctrl+Q) quits.
#   xvfb-run -a preferences-x.sh <tvx-preferences> <Halvard.grwmodule> [shots]
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../../support/wait.sh"
prefs=$1
module=$2
shots=${3:-}
for tool in xdotool import /usr/bin/python3; do
  command -v "$tool" >/dev/null || { echo "preferences-x: skipped, $tool is not installed"; exit 77; }
done
[ -n "${DISPLAY:-}" ] || { echo "preferences-x: skipped, no display"; exit 77; }
work=$(mktemp -d)
pid=
cleanup() { [ -z "$pid" ] || kill "$pid" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
fail() { echo "preferences-x: $*"; cat "$work/prefs.err" "$work/launch.log" 2>/dev/null; exit 1; }
until_true() {
  local what=$1; shift
  wait_for "$what" "$@" || fail "$what"
}
export TB_ROOT="$work/tb" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state"
# No system bus: NetworkManager does not answer. Launches are recorded, never made.
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/no-system-bus" TB_SIMULATED_LAUNCH=1 TB_LAUNCH_LOG="$work/launch.log"
mkdir -p "$TB_ROOT/user/Graftwork Modules" "$TB_ROOT/user/Halvard Items" "$XDG_CONFIG_HOME/torvanex"
cp -r "$module" "$TB_ROOT/user/Graftwork Modules/"
echo notes > "$TB_ROOT/user/Halvard Items/Notes.txt"
/usr/bin/python3 -c 'import plistlib, sys; plistlib.dump({"MenuDesc": [
  {"Kind": "DockMenu"}, {"Kind": "DockPrefs"}, {"Kind": "Location"}, {"Kind": "HalvardItems"}]}, open(sys.argv[1], "wb"))' \
  "$XDG_CONFIG_HOME/torvanex/com.quillet.halvard.plist"
"$prefs" 2> "$work/prefs.err" &
pid=$!
until_true "no window" sh -c "xdotool search --onlyvisible --class tvx-preferences >/dev/null 2>&1"
! grep -q "couldnt find the apple menu" "$work/prefs.err" || fail "Halvard found no Apple menu"
# The bar's first title, at the top left.
xdotool mousemove 20 8 click 1
until_true "the Apple menu did not open" sh -c "[ \$(xdotool search --onlyvisible --class tvx-preferences | wc -l) -ge 3 ]"
[ -z "$shots" ] || { mkdir -p "$shots"; import -window root "$shots/preferences-apple-menu.png"; }
# The first item is the items folder's Notes.txt: the Dock's items and Location are not there.
xdotool key Down Return
until_true "the menu's first item was not Notes.txt" grep -qs "Notes.txt" "$work/launch.log"
xdotool key ctrl+q
until_true "Quit Preferences did not quit" sh -c "! kill -0 $pid 2>/dev/null"
pid=
echo "preferences-x: ok"
