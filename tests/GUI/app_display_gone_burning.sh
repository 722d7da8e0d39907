#!/bin/bash
# The display goes away while the real program burns: Torvane X on the Linux drive back-end (a
# kernel mocked by umockdev, its sr0 a writer with a blank CD-R) opens a data layout for that
# drive, burns it as a person does (Ctrl+B, then Return on the options sheet), and once the drive
# has taken the first WRITE the X server is killed under it, as a logout does. Qt then ends the
# program with exit(1) from the main thread while the writer thread works. The burn must end first,
# as a cancel ends it (the writer stops writing and the drive is told to finish: a SYNCHRONIZE
# CACHE after the last WRITE), and nothing the writer uses may go before it: no sanitizer report
# (under AddressSanitizer, the engine's tables freed under the writer were a use after free), no
# crash, Qt's own status.
#   app_display_gone_burning.sh BUILD_DIR TORVANEX MKLAYOUT
# Runs inside tests/support/x-server-run.sh (X_SERVER_PID names the server).
set -u
build=$1 bin=$2 mklayout=$3
. "$(dirname "$0")/../support/x-window.sh"
host=$build/tests/platform/device/linux/tvx-mock-drives-host
command -v umockdev-wrapper >/dev/null || { echo "SKIP: umockdev-wrapper is not installed"; exit 77; }
command -v xdotool >/dev/null || { echo "SKIP: xdotool is not installed"; exit 77; }
[ -n "${X_SERVER_PID:-}" ] || { echo "app_display_gone_burning: run it under x-server-run.sh" >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/app-display-gone-burning.XXXXXX")
pid=
finish() {
  [ -z "$pid" ] || kill -9 "$pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap finish EXIT
ASAN_OPTIONS="verify_asan_link_order=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export ASAN_OPTIONS
unset TVX_SIMULATED_DRIVES
export QT_QPA_PLATFORM=xcb TVX_MOCK_KERNEL_TRACE=1
fail() {
  echo "FAIL: $*" >&2
  grep -v "mock-kernel" "$work/out.log" >&2
  exit 1
}

# A layout for the mocked sr0 large enough that its burn is still at work when the display goes:
# 600 MB of a sparse file, read as fast as zeros are.
mkdir -p "$work/Burn"
truncate -s 600M "$work/Burn/large.bin"
echo "a small file beside it" > "$work/Burn/notes.txt"
"$mklayout" "$work/Burn" "$work/burn.tvxd" --drive TVXSIM "DVD-RW SIMWRITER" 1.00 >"$work/mklayout.log" 2>&1 ||
  { cat "$work/mklayout.log" >&2; exit 1; }

umockdev-wrapper "$host" --export "$work/export" "$bin" "$work/burn.tvxd" >"$work/out.log" 2>&1 &
pid=$!
window=$(x_window "^Data CD - burn$" 60 "$pid") || fail "the layout window did not show"
# No window manager hands the keyboard round: the pointer rests where no window is and the layout
# window takes the focus. Ctrl+B asks for the blank disc's options once the drive list holds the
# layout's drive; until then it is typed again.
xdotool mousemove 1279 799
xdotool windowfocus --sync "$window" 2>/dev/null
options_shown() {
  xdotool search --onlyvisible --name "^Burn Options$" >/dev/null 2>&1 && return 0
  kill -0 "$pid" 2>/dev/null || fail "the program ended before its burn options showed"
  xdotool windowfocus --sync "$window" key --clearmodifiers ctrl+b 2>/dev/null
  sleep 0.5
  xdotool search --onlyvisible --name "^Burn Options$" >/dev/null 2>&1
}
wait_for "the burn options sheet" options_shown || fail "no options sheet came for the burn"
sheet=$(x_window "^Burn Options$" 10 "$pid") || fail "the options sheet went"
# Return burns (the sheet's default button).
xdotool windowfocus --sync "$sheet" key --clearmodifiers Return 2>/dev/null
# Under way: the drive has taken a WRITE.
under_way() {
  grep -q "SG_IO \[2a" "$work/out.log" && return 0
  kill -0 "$pid" 2>/dev/null || fail "the program ended before its burn reached the drive"
  return 1
}
wait_for "the first WRITE" under_way || fail "the burn never reached the drive"
# Ended as a logout ends it (SIGTERM: the server removes its lock and socket; its clients lose it).
kill -TERM "$X_SERVER_PID"
gone() { ! kill -0 "$pid" 2>/dev/null; }
wait_for "the program to end after its display went" gone ||
  fail "the program still runs $(wait_seconds) s after its display went away"
status=0
wait "$pid" || status=$?
pid=
grep -v "mock-kernel" "$work/out.log"
if grep -q "Sanitizer" "$work/out.log"; then
  fail "a sanitizer found a fault as the program ended"
fi
[ "$status" -lt 128 ] || fail "the program died of signal $((status - 128)) as it ended"
grep -q "X11 connection broke" "$work/out.log" || fail "the program ended (status $status) but not by its display going away"
grep -q "stopping it as a cancel does" "$work/out.log" || fail "the running burn was not stopped as a cancel stops it"
# The writer stopped as a cancel stops it: no WRITE after the drive was told to write its buffer out.
commands=$(grep -o "mock-kernel sr0: SG_IO \[[0-9a-f][0-9a-f]" "$work/out.log" | sed 's/.*\[//')
last_write=$(grep -n "^2a$" <<<"$commands" | tail -n1 | cut -d: -f1)
flush=$(grep -n "^35$" <<<"$commands" | tail -n1 | cut -d: -f1)
[ -n "$flush" ] && [ "$flush" -gt "$last_write" ] || fail "the drive was never told to finish after the last WRITE"
echo "the display went away during a burn: the burn ended as cancelled, then the program with status $status"
