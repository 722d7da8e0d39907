#!/bin/bash
# Runs a command on an X server of its own:
#   x-server-run.sh [-s "server arguments"] command [arguments...]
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

# shellcheck disable=SC2086 # the server's arguments are words
Xvfb -displayfd 3 -nolisten tcp $server_args 3>"$dir/display" 2>"$dir/server.log" &
server=$!
for _ in $(seq 600); do
  grep -q . "$dir/display" 2>/dev/null && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.1
done
number=$(head -n1 "$dir/display" 2>/dev/null)
if [ -z "$number" ]; then
  echo "x-server-run: the X server did not start:" >&2
  cat "$dir/server.log" >&2
  exit 1
fi
DISPLAY=":$number" "$@"
