#!/bin/bash
# The menu tools' questions about themselves need no display: --help (and -h) print the usage and
# --version the name and version, on standard output with status 0 and nothing on standard error,
# with no display, no Qt platform named and no session bus, and start nothing (no settings, no
# runtime folder, no module loaded). A wrong option of a program without windows gets its usage on
# standard error, with status 2.
#   program-questions.sh VERSION PROGRAM...
set -u
version=$1
shift
work=$(mktemp -d "${TMPDIR:-/tmp}/program-questions.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
mkdir -m 0700 "$work/runtime" "$work/config" "$work/data" "$work/home"
run() {
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u DBUS_SESSION_BUS_ADDRESS HOME="$work/home" \
    XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
    TB_ROOT="$work/tb" timeout 30 "$@" >"$work/out" 2>"$work/err"
}
for program in "$@"; do
  name=$(basename "$program")
  run "$program" --version
  status=$?
  [ "$status" -eq 0 ] || fail "$name --version: status $status: $(head -3 "$work/err")"
  [ "$(cat "$work/out")" = "$name (Torvane X) $version" ] || fail "$name --version says \"$(cat "$work/out")\""
  [ -s "$work/err" ] && fail "$name --version wrote to standard error: $(head -3 "$work/err")"
  for flag in --help -h; do
    run "$program" "$flag"
    status=$?
    [ "$status" -eq 0 ] || fail "$name $flag: status $status: $(head -3 "$work/err")"
    grep -q "^usage: $name" "$work/out" || fail "$name $flag: no usage: $(head -3 "$work/out")"
    grep -q -- "--version" "$work/out" || fail "$name $flag does not name --version"
    [ -s "$work/err" ] && fail "$name $flag wrote to standard error: $(head -3 "$work/err")"
  done
  # The programs with windows take Qt's options too, which Qt reads once it has a display.
  case $name in
    tb-scselect | tvx-contextual)
      run "$program" --bogus
      status=$?
      [ "$status" -eq 2 ] || fail "$name --bogus: status $status"
      grep -q -- "--bogus" "$work/err" || grep -q "^usage: $name" "$work/err" ||
        fail "$name --bogus: neither named nor the usage shown: $(head -3 "$work/err")"
      ;;
  esac
done
left=$(find "$work/runtime" "$work/config" "$work/data" "$work/home" "$work/tb" -mindepth 1 -print 2>/dev/null)
[ -z "$left" ] || fail "the answers started something: $left"
[ "$failures" -eq 0 ] || exit 1
echo "the menu tools answer --help and --version without a display"
