#!/bin/bash
# The real program on the Linux drive back-end (a kernel mocked by umockdev, two drives) and on an X
# server of its own; the X server is killed under it, as a logout does. The program ends by the way
# Qt ends it then (status 1, "The X11 connection broke"), and it ends cleanly: no crash, and under
# AddressSanitizer no fault (the drive registry leaves the run loop it registered with before that
# loop is gone).
#   app_display_gone.sh BUILD_DIR TORVANEX
# Runs inside tests/support/x-server-run.sh (X_SERVER_PID names the server).
set -u
build=$1 bin=$2
. "$(dirname "$0")/../support/x-window.sh"
host=$build/tests/platform/device/linux/tvx-mock-drives-host
command -v umockdev-wrapper >/dev/null || { echo "SKIP: umockdev-wrapper is not installed"; exit 77; }
command -v xdotool >/dev/null || { echo "SKIP: xdotool is not installed"; exit 77; }
[ -n "${X_SERVER_PID:-}" ] || { echo "app_display_gone: run it under x-server-run.sh" >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/app-display-gone.XXXXXX")
trap 'rm -rf "$work"' EXIT
unset TVX_SIMULATED_DRIVES
export QT_QPA_PLATFORM=xcb

umockdev-wrapper "$host" "$bin" >"$work/out.log" 2>&1 &
pid=$!
if ! x_window "^New Layout$" 60 "$pid" >/dev/null; then
  cat "$work/out.log" >&2
  kill -9 "$pid" 2>/dev/null
  exit 1
fi
# The chooser shows: the drives were listed through udev on the mocked kernel by now. The pause puts
# the display's end after start-up's work; what is checked below holds whenever the display goes.
sleep 1
# Ended as a logout ends it (SIGTERM: the server removes its lock and socket; its clients lose it).
kill -TERM "$X_SERVER_PID"
status=0
if ! wait_gone "$pid"; then
  cat "$work/out.log" >&2
  echo "FAIL: the program still runs after its display went away" >&2
  kill -9 "$pid"
  exit 1
fi
wait "$pid" || status=$?
cat "$work/out.log"
if grep -q "Sanitizer" "$work/out.log"; then
  echo "FAIL: a sanitizer found a fault as the program ended" >&2
  exit 1
fi
if [ "$status" -ge 128 ]; then
  echo "FAIL: the program died of signal $((status - 128)) as it ended" >&2
  exit 1
fi
grep -q "X11 connection broke" "$work/out.log" || {
  echo "FAIL: the program ended (status $status) but not by its display going away" >&2
  exit 1
}
echo "the display went away: the program ended with status $status, cleanly"
