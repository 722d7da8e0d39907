#!/bin/bash
# Runs a command on an X server of its own:
#   x-server-run.sh [-s "server arguments"] command [arguments...]
# The command finds the server's process in X_SERVER_PID (a test of a display going away ends it).
# The server chooses a free display number itself and writes it back (-displayfd), so tests
# started side by side never pick the same number, as xvfb-run -a can when two look at once.
set -u
server_args="-screen 0 1280x800x24"
if [ "${1:-}" = -s ]; then
  server_args=$2
  shift 2
fi
command -v Xvfb >/dev/null || { echo "x-server-run: Xvfb is not installed" >&2; exit 77; }

dir=$(mktemp -d "${TMPDIR:-/tmp}/x-server-run.XXXXXX")
server=
finish() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
  fi
  rm -rf "$dir"
}
trap finish EXIT
trap 'exit 143' TERM INT

# -noreset: the server never starts over when its last client leaves (a test that launches programs
# in turn has none connected in between). Starting over compiles the keymap again with xkbcomp,
# which under load can fail, and then the server ends and the next program dies at its start.
# A server that does not come up is tried again (three times in all), saying why.
start_server() {
  : >"$dir/display"
  # shellcheck disable=SC2086 # the server's arguments are words
  Xvfb -displayfd 3 -nolisten tcp -noreset $server_args 3>"$dir/display" 2>"$dir/server.log" &
  server=$!
  for _ in $(seq 600); do
    grep -q . "$dir/display" 2>/dev/null && return 0
    kill -0 "$server" 2>/dev/null || break
    sleep 0.1
  done
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  server=
  return 1
}
for attempt in 1 2 3; do
  start_server && break
  echo "x-server-run: the X server did not start (attempt $attempt of 3):" >&2
  cat "$dir/server.log" >&2
  [ "$attempt" -lt 3 ] || exit 1
  sleep 1
done
number=$(head -n1 "$dir/display")
status=0
DISPLAY=":$number" X_SERVER_PID=$server "$@" || status=$?
# A server that ended under the command explains what failed there (unless the command ended it).
if [ "$status" -ne 0 ] && ! kill -0 "$server" 2>/dev/null; then
  echo "x-server-run: the X server ended during the command; its log:" >&2
  cat "$dir/server.log" >&2
fi
exit "$status"
