#!/usr/bin/env bash
# The session bus as outside tools see two toolbox hosts: busctl lists them and reads their
# records, dbus-send reaches a test module (and an oversized message does not), dbus-monitor shows
# a notification a host posts, the front process follows Activate, and a SIGINT a host was started
# ignoring goes unheard.
# Runs inside its own session bus: dbus-run-session -- bus-cli.sh <tb-host> <test module bundle>
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../../../support/wait.sh"
host=$1
module=$2
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || { echo "bus-cli: no session bus of its own (run under dbus-run-session)"; exit 1; }
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "bus-cli: $*"; for f in "$work"/*.out "$work"/*.err; do echo "== $f"; cat "$f"; done; exit 1; }
# Waits until a file holds a line matching the pattern.
await() { wait_for_line "$1" "$2" || fail "no \"$2\" in $(basename "$1")"; }

mkdir -p "$work/tb/user/Graftwork Modules" "$work/Host.app/Contents"
cp -r "$module" "$work/tb/user/Graftwork Modules/"
cat > "$work/Host.app/Contents/Info.plist" <<'PLIST'
<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>CFBundleIdentifier</key><string>org.tvx.test.host</string>
<key>CFBundleName</key><string>Host</string>
<key>CFBundleSignature</key><string>TVXH</string>
</dict></plist>
PLIST

dbus-monitor --session "type='signal',interface='org.tvx.Toolbox.Notification'" > "$work/monitor.out" 2>&1 &
pids+=($!)
wait_monitor "$work/monitor.out" || fail "dbus-monitor did not start"

# A is started with SIGINT ignored, as a script's background job is (it stays so, below).
TB_ROOT="$work/tb" env --ignore-signal=INT "$host" --serve --bundle "$work/Host.app" > "$work/a.out" 2> "$work/a.err" &
a=$!
pids+=($a)
await "$work/a.out" "^ready"
TB_ROOT="$work/none" "$host" --serve --post-notification org.tvx.test.Hello > "$work/b.out" 2> "$work/b.err" &
b=$!
pids+=($b)
await "$work/b.out" "^ready"
nameA=org.tvx.Toolbox.Process.P$a
nameB=org.tvx.Toolbox.Process.P$b
prop() { busctl --user get-property "$1" /org/tvx/Toolbox org.tvx.Toolbox.Process "$2"; }

busctl --user list | grep -q "^$nameA " || fail "busctl does not list $nameA"
[ "$(prop "$nameA" Creator)" = 's "TVXH"' ] || fail "Creator reads $(prop "$nameA" Creator)"
[ "$(prop "$nameA" BundleIdentifier)" = 's "org.tvx.test.host"' ] || fail "BundleIdentifier reads wrong"

# The posting host's notification is on the bus, and every host (the poster too) received it.
await "$work/monitor.out" 'string "org.tvx.test.Hello"'
await "$work/a.out" 'notification org.tvx.test.Hello object="tb-host" info=0'
await "$work/b.out" 'notification org.tvx.test.Hello'

# A module message reaches the test module; one past the 64 KiB cap is dropped, and the host runs on.
dbus-send --session --type=signal /org/tvx/Graftwork org.tvx.Graftwork.Message string:Ping array:byte:0x41
await "$work/a.err" "A message Ping \[A\]"
# (busctl takes the bytes one argument each; one dbus-send argument cannot hold them.)
busctl --user emit /org/tvx/Graftwork org.tvx.Graftwork Message say Edge 65536 $(yes 66 | head -n 65536)
await "$work/a.err" "A message Edge \[BBBB"
busctl --user emit /org/tvx/Graftwork org.tvx.Graftwork Message say Big 65537 $(yes 66 | head -n 65537)
dbus-send --session --type=signal /org/tvx/Graftwork org.tvx.Graftwork.Message string:After array:byte:
await "$work/a.err" "A message After \[no data\]"
! grep -q "message Big" "$work/a.err" || fail "the oversized message was delivered"

# A SIGINT the host was started ignoring goes unheard: it still takes a message.
kill -INT "$a"
dbus-send --session --type=signal /org/tvx/Graftwork org.tvx.Graftwork.Message string:StillHere array:byte:0x41
await "$work/a.err" "A message StillHere \[A\]"

# B came up last, so it is in front; A is after it is activated.
t() { prop "$1" ActivationTime | cut -d' ' -f2; }
[ "$(t "$nameB")" -gt "$(t "$nameA")" ] || fail "the later host is not in front"
busctl --user call "$nameA" /org/tvx/Toolbox org.tvx.Toolbox.Process Activate
await "$work/a.out" "^activated"
[ "$(t "$nameA")" -gt "$(t "$nameB")" ] || fail "Activate did not bring A to the front"
echo "bus-cli: all checks passed"
