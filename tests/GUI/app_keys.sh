#!/usr/bin/env bash
# The real program's keys on an X server without a window manager (nobody else hands the keyboard
# from window to window), driven by xdotool with the pointer away from every window:
#   - a layout window takes its own keys again (Ctrl+B opens its burn options) once a sheet went with
#     Escape, and once the Open panel (Ctrl+O, an application key typed into the window) went with
#     Escape;
#   - Ctrl+Q typed into the Open panel ends the program, with status 0.
# Usage: app_keys.sh <torvanex> <mklayout>. Exits 77 (skipped), saying why, where it cannot run.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bin=$1 mklayout=$2
skip() {
  echo "app_keys: SKIPPED: $*" >&2
  exit 77
}
fail() {
  echo "app_keys: FAILED: $*" >&2
  exit 1
}
if [ -z "${TVX_KEYS_INNER:-}" ]; then
  for tool in xdotool xwininfo; do
    command -v "$tool" >/dev/null || skip "$tool is missing (scripts/install-deps.sh)"
  done
  [ -x "$bin" ] || skip "$bin is not built"
  [ -x "$mklayout" ] || skip "$mklayout is not built"
  TVX_KEYS_INNER=1 exec "$root/tests/support/x-server-run.sh" bash "$0" "$@"
fi
. "$root/tests/support/x-window.sh"

fresh=$(mktemp -d)
pid=
cleanup() {
  if [ -n "$pid" ]; then
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$fresh"
}
trap cleanup EXIT
for d in config runtime cache home; do mkdir -m 700 "$fresh/$d"; done
export XDG_CONFIG_HOME=$fresh/config XDG_RUNTIME_DIR=$fresh/runtime XDG_CACHE_HOME=$fresh/cache HOME=$fresh/home
export TVX_SIMULATED_DRIVES=$root/platform/simdrive/examples/machine.json
mkdir -p "$HOME/Keys"
printf 'one\n' >"$HOME/Keys/one.txt"
"$mklayout" "$HOME/Keys" "$HOME/Keys.tvxd" --drive TVXSIM "DVD-RW SIMWRITER" 1.00 >/dev/null

"$bin" "$HOME/Keys.tvxd" &
pid=$!
win=$(x_window '^Data CD - Keys$' 60 "$pid") || fail "no layout window"
# The pointer rests where no window is: keys reach only the window that has the focus.
park() {
  xdotool mousemove 1279 799
}
park
xdotool windowfocus --sync "$win"

# Shows the burn options with Ctrl+B typed into the window; puts them away with Escape, typed once
# the sheet has the keyboard (shown is not enough: on a busy machine the key went to the window
# before the sheet took the focus).
options() {
  local sheet
  xdotool key ctrl+b
  sheet=$(x_window '^Burn Options$' 20 "$pid") || fail "Ctrl+B $1 opened no burn options"
  wait_for "the burn options to take the keyboard" has_focus "$sheet" || fail "the burn options $1 never took the keyboard"
  xdotool key Escape
  wait_for "the burn options to go" no_window '^Burn Options$' || fail "Escape left the burn options up"
}
no_window() { ! xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; }
has_focus() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]; }
options "in the window"
options "after a sheet went"
echo "app_keys: the window takes its keys again after a sheet"

xdotool key ctrl+o
panel=$(x_window 'Open' 20 "$pid") || fail "Ctrl+O opened no panel"
panel_name=$(xdotool getwindowname "$panel" 2>/dev/null || echo Open)
xdotool key Escape
wait_for "the Open panel to go" no_window "^$panel_name\$" || fail "Escape left the Open panel up"
park
options "after the Open panel went"
echo "app_keys: the window takes its keys again after a file panel"

# Ctrl+Q typed into a panel: the program ends. (Not into the burn options: a burn being set up
# holds the quit back, as a running one does.)
xdotool key ctrl+o
x_window 'Open' 20 "$pid" >/dev/null || fail "Ctrl+O opened no panel"
xdotool key ctrl+q
wait_gone "$pid" || fail "Ctrl+Q in the Open panel did not end the program"
status=0
wait "$pid" || status=$?
pid=
[ "$status" -eq 0 ] || fail "the program ended with status $status"
echo "app_keys: Ctrl+Q in the Open panel ended the program: exit 0"
