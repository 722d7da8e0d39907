#!/usr/bin/env bash
# KeystaveModule in a real window: tb-host --qt with the module, on an X server of the test's own
# (run under xvfb-run). option-D typed by xdotool performs the menu item and never reaches the
# focused field; Delete still deletes one character. The screenshot (the menu-bar strip with the
# Edit menu open) is left at <shot> to be looked at.
#   keystave-x.sh <tb-host> <KeystaveModule.grwmodule> <menus> <shot.png>
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../../support/x-window.sh"
host=$1
module=$2
menus=$3
shot=$4
for tool in xdotool import; do
  command -v "$tool" >/dev/null || { echo "keystave-x: skipped, $tool is not installed"; exit 77; }
done
[ -n "${DISPLAY:-}" ] || { echo "keystave-x: no X server of its own (run under xvfb-run)"; exit 1; }
work=$(mktemp -d)
hostpid=
cleanup() {
  if [ -n "$hostpid" ]; then kill "$hostpid" 2>/dev/null || true; wait "$hostpid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "keystave-x: $*"; cat "$work/host.out" "$work/host.err"; exit 1; }
await() { wait_for_line "$work/host.out" "$1" || fail "no \"$1\" in the action log"; }

mkdir -p "$work/tb/user/Graftwork Modules"
cp -r "$module" "$work/tb/user/Graftwork Modules/"
TB_ROOT="$work/tb" XDG_CONFIG_HOME="$work/config" "$host" --qt --menus "$menus" > "$work/host.out" 2> "$work/host.err" &
hostpid=$!
await "^ready"
grep -q "^slot sendEvent: patched" "$work/host.out" || fail "the module did not patch sendEvent:"
window=$(sed -n 's/^ready window=//p' "$work/host.out")
xdotool windowfocus --sync "$window"
xdotool type --delay 30 ab
await '^field "ab"'
xdotool key alt+d
await "^command dash menu=129 item=1"
xdotool key BackSpace
await '^field "a"'
[ "$(grep -c '^field' "$work/host.out")" -eq 3 ] || fail "option-D reached the field"
# The Edit menu open under the strip, for the screenshot.
xdotool mousemove 70 10 click 1
x_shot "$shot"
echo "keystave-x: all checks passed; screenshot at $shot"
