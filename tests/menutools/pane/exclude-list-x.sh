#!/usr/bin/env bash
# The shipped exclude list end to end, on an X server of the test's own (run under
# x-server-run.sh, with a session bus of its own): KeystaveModule and Halvard in the user's
# modules folder, and in Halvard's items folder an item with option-M, a key without the command
# key that only the module hands to the menus before the window. The preferences program showing
# KeystavePane is started twice:
#   1. before the pane's first load its host is on no list: the module acts and option-M opens
#      the item; the pane then merges the shipped list, which names the program;
#   2. started again, the program is excluded: the module leaves it alone, option-M opens nothing,
#      and command-Q (which reaches the menus without the module) still quits it.
#   exclude-list-x.sh <tvx-preferences> <KeystavePane.prefPane> <KeystaveModule.grwmodule>
#                     <Halvard.grwmodule> <appprefs-module>
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../../support/x-window.sh"
prefs=$1
pane=$2
keystave=$3
halvard=$4
appprefs=$5
for tool in xdotool dbus-run-session python3; do
  command -v "$tool" >/dev/null || { echo "exclude-list-x: skipped, $tool is not installed"; exit 77; }
done
[ -n "${DISPLAY:-}" ] || { echo "exclude-list-x: no X server of its own (run under x-server-run.sh)"; exit 1; }
if [ -z "${EXCLUDE_LIST_X_IN_BUS:-}" ]; then
  EXCLUDE_LIST_X_IN_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi
work=$(mktemp -d)
pid=
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "exclude-list-x: $*"; cat "$work"/*.err 2>/dev/null || true; exit 1; }
trap 'echo "exclude-list-x: line $LINENO failed: $BASH_COMMAND"' ERR
# Polls until a command succeeds, for at most a minute (a loaded machine takes seconds).
until_true() {
  local why=$1
  shift
  wait_for "$why" "$@" || fail "$why"
}

export HOME=$work/home XDG_CONFIG_HOME=$work/cfg XDG_DATA_HOME=$work/data XDG_STATE_HOME=$work/state
export TB_ROOT=$work/tb TB_SIMULATED_LAUNCH=1 TB_LAUNCH_LOG=$work/launches.log
unset TVX_EXCLUDE_LIST_URL
modules="$TB_ROOT/user/Graftwork Modules"
items="$TB_ROOT/user/Halvard Items"
mkdir -p "$HOME" "$modules" "$items" "$XDG_CONFIG_HOME/torvanex"
cp -r "$keystave" "$halvard" "$modules/"
echo note >"$items/Notes-*[opt+M]*"
python3 - "$XDG_CONFIG_HOME/torvanex/com.quillet.halvard.plist" <<'PY'
import plistlib, sys
plistlib.dump({'MenuDesc': [{'Kind': 'HalvardItems'}]}, open(sys.argv[1], 'wb'))
PY
bundle=$(cd "$(dirname "$prefs")/../.." && pwd)
excluded() { "$appprefs" excluded com.quillet.keystave "$bundle"; }
[ "$(excluded)" = no ] || fail "the program is excluded before the pane ever loaded"
opened() { grep -c 'Notes' "$TB_LAUNCH_LOG" 2>/dev/null || true; }

# Starts the program with the pane, waits for its window and gives it the keyboard.
start() {
  "$prefs" "$pane" >"$work/prefs$1.out" 2>"$work/prefs$1.err" &
  pid=$!
  win=$(x_window Keystave 60 "$pid") || fail "no preferences window"
  xdotool windowfocus --sync "$win"
}

# ---- 1. Not yet excluded: the module acts ----
start 1
until_true "the pane did not merge its list (the program is not excluded)" test "$(excluded)" = yes
xdotool key alt+m
until_true "option-M did not open the item where the module acts" test "$(opened)" = 1
kill "$pid"
wait "$pid" 2>/dev/null || true
pid=

# ---- 2. Excluded: the module leaves the program alone ----
start 2
xdotool key alt+m ctrl+q
wait_gone "$pid" || fail "command-Q did not quit the program"
wait "$pid" 2>/dev/null || true
pid=
[ "$(opened)" = 1 ] || fail "option-M opened the item in the excluded program"
echo "exclude-list-x: ok"
