#!/bin/bash
# x_window (x-window.sh) stops waiting for a window once the program it waits for has ended, and
# says so, instead of waiting out its time. Runs under x-server-run.sh.
set -u
. "$(dirname "$0")/x-window.sh"
command -v xdotool >/dev/null || { echo "SKIP: xdotool is not installed"; exit 77; }
(sleep 0.5; exit 3) &
pid=$!
start=$SECONDS
if x_window "^No Such Window$" 60 "$pid" 2>"${TMPDIR:-/tmp}/x-window-test.err"; then
  echo "FAIL: a window was found" >&2
  exit 1
fi
waited=$((SECONDS - start))
grep -q "has ended" "${TMPDIR:-/tmp}/x-window-test.err" || { echo "FAIL: no reason given" >&2; exit 1; }
rm -f "${TMPDIR:-/tmp}/x-window-test.err"
[ "$waited" -le 5 ] || { echo "FAIL: waited $waited s for a program that had ended" >&2; exit 1; }
echo "the wait ended with the program, after $waited s"
