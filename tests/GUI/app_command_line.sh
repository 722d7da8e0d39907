#!/bin/bash
# The program's questions about itself need no display: --version and --help (and -h) answer on
# standard output with status 0, with no display, no Qt platform named and no session bus, and start
# nothing (no instance folder, no preferences).
#   app_command_line.sh TORVANEX VERSION
set -u
bin=$1 version=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/app-command-line.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
mkdir -m 0700 "$work/runtime" "$work/config"
run() {
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u DBUS_SESSION_BUS_ADDRESS \
    XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config" timeout 60 "$bin" "$@" >"$work/out" 2>"$work/err"
}
run --version
status=$?
[ "$status" -eq 0 ] || fail "--version: status $status: $(head -3 "$work/err")"
[ "$(cat "$work/out")" = "Torvane X $version" ] || fail "--version says \"$(cat "$work/out")\""
[ -s "$work/err" ] && fail "--version wrote to standard error: $(head -3 "$work/err")"
for flag in --help -h; do
  run "$flag"
  status=$?
  [ "$status" -eq 0 ] || fail "$flag: status $status: $(head -3 "$work/err")"
  grep -q "^usage: torvanex \[FILE...\]" "$work/out" || fail "$flag: no usage: $(head -3 "$work/out")"
  grep -q -- "--version" "$work/out" || fail "$flag does not name --version"
  [ -s "$work/err" ] && fail "$flag wrote to standard error: $(head -3 "$work/err")"
done
left=$(find "$work/runtime" "$work/config" -mindepth 1 -print)
[ -z "$left" ] || fail "the answers started something: $left"
[ "$failures" -eq 0 ] || exit 1
echo "torvanex --version and --help answer without a display"
