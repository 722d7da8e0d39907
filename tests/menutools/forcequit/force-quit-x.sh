#!/usr/bin/env bash
# The Force Quit window on a desktop of the test's own (xvfb-run, openbox): it lists the
# applications of the desktop's windows; Force Quit ends the chosen one with SIGTERM, and one that
# ignores it with SIGKILL once the person confirms; the application that started Force Quit (part
# of its session) is ended only after asking, and Cancel there keeps it; a window of another
# machine is left out. Real X key events.
#   xvfb-run -a force-quit-x.sh <tvx-force-quit> <x-app> [shots]
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../../support/wait.sh"
forcequit=$1
xapp=$2
shots=${3:-}
for tool in xdotool xprop import openbox; do
  command -v "$tool" >/dev/null || { echo "force-quit-x: skipped, $tool is not installed"; exit 77; }
done
[ -n "${DISPLAY:-}" ] || { echo "force-quit-x: skipped, no display"; exit 77; }
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "force-quit-x: $*"; xprop -root _NET_CLIENT_LIST; for w in $(xdotool search --onlyvisible --name . 2>/dev/null); do echo "window $w: $(xdotool getwindowname "$w")"; done; cat "$work"/*.out 2>/dev/null; exit 1; }
until_true() {  # what, command...
  local what=$1; shift
  wait_for "$what" "$@" || fail "$what"
}
# Ended: no such process, or one that waits to be reaped.
gone() { local s; s=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) || return 0; [ -z "$s" ] || [ "$s" = Z ]; }
alive() { ! gone "$1"; }
clients() { xprop -root _NET_CLIENT_LIST 2>/dev/null | grep -o '0x[0-9a-f]*' | wc -l; }
window() { xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; }
# A key pressed in a window (found by its title) once the window manager has made it active.
press() {
  local w
  w=$(xdotool search --onlyvisible --name "$1" | head -1)
  [ -n "$w" ] || fail "no window \"$1\""
  xdotool windowactivate --sync "$w" 2>/dev/null || true
  until_true "\"$1\" is not active" sh -c "[ \"\$(xdotool getactivewindow 2>/dev/null)\" = $w ]"
  xdotool key "$2"
}
shot() { [ -z "$shots" ] || import -window root "$shots/$1.png"; }
[ -z "$shots" ] || mkdir -p "$shots"
export HOME="$work"

# The two applications first, one after the other, then the window manager, which takes on the
# windows already there in the order they came (a window mapped while it starts could be missed).
"$xapp" Polite > "$work/polite.out" &
polite=$!
pids+=($polite)
until_true "Polite has no window" window "^Polite$"
"$xapp" Stubborn --ignore-term > "$work/stubborn.out" &
stubborn=$!
pids+=($stubborn)
until_true "Stubborn has no window" window "^Stubborn$"
# A window of a client on another machine (WM_CLIENT_MACHINE): its _NET_WM_PID is no process of
# this one, so it is never listed, and the local process that happens to have that number (this
# x-app itself, here) is never signalled.
"$xapp" Remote --machine far-away.example.invalid > "$work/remote.out" &
remote=$!
pids+=($remote)
until_true "Remote has no window" window "^Remote$"
openbox --sm-disable > "$work/openbox.out" 2>&1 &
pids+=($!)
until_true "the window manager lists no windows" sh -c "[ \$(xprop -root _NET_CLIENT_LIST | grep -o '0x[0-9a-f]*' | wc -l) -ge 3 ]"
# The application Force Quit is started from: part of its session.
"$xapp" Session -- "$forcequit" --grace 1 > "$work/session.out" &
session=$!
pids+=($session)
until_true "no Force Quit window" window "^Force Quit Applications$"
# Force Quit itself: Session's child, which Session never reaps.
forcequit_pid=$(ps -o pid= --ppid "$session" | tr -d ' ' | head -1)
[ -n "$forcequit_pid" ] || fail "Session started no Force Quit"
shot force-quit

# The first application (Polite) is selected: Force Quit ends it with SIGTERM.
press "^Force Quit Applications$" Return
until_true "Polite did not end" gone "$polite"
alive "$stubborn" || fail "Stubborn ended too"
# Stubborn, first now, ignores SIGTERM: after the grace period Force Quit asks, and forces it.
until_true "the list still shows Polite" sh -c "! xdotool search --name '^Polite$' >/dev/null"
press "^Force Quit Applications$" Return
until_true "no question about Stubborn" window "Stubborn.*did not quit"
alive "$stubborn" || fail "Stubborn ended without being forced"
shot did-not-quit
press "Stubborn.*did not quit" Return
until_true "Stubborn was not forced to quit" gone "$stubborn"

# Session is part of Force Quit's session: it asks first, and Cancel (Escape) keeps it.
until_true "the list still shows Stubborn" sh -c "! xdotool search --name '^Stubborn$' >/dev/null"
press "^Force Quit Applications$" Return
until_true "no question about Session" window "Force .*Session.* to quit"
shot session
press "Force .*Session.* to quit" Escape
until_true "the question stayed open" sh -c "! xdotool search --onlyvisible --name 'Force .*Session.* to quit' >/dev/null"
alive "$session" || fail "Session ended although the question was cancelled"
window "^Force Quit Applications$" || fail "the Force Quit window closed with the question"
# Escape closes the window.
press "^Force Quit Applications$" Escape
until_true "the Force Quit window stayed open" sh -c "! xdotool search --onlyvisible --name '^Force Quit Applications$' >/dev/null"
alive "$remote" || fail "the remote window's process number was signalled"
# With its window closed Force Quit ends by itself, with status 0, before the test cleans up: in a
# sanitizer build its checks at exit (leaks, a use after free while it tears down) run whole, and
# their report fails the test. Unreaped, it keeps its status (/proc/PID/stat's last field).
until_true "Force Quit did not end after its window closed" gone "$forcequit_pid"
exit_code=$(awk '{print $NF}' "/proc/$forcequit_pid/stat" 2>/dev/null) || exit_code=
[ -z "$exit_code" ] || [ "$exit_code" = 0 ] ||
  fail "Force Quit ended with wait status $exit_code (exit $((exit_code >> 8)), signal $((exit_code & 127)))"
echo "force-quit-x: ok"
