#!/usr/bin/env bash
# Halvard on a real session bus, as outside tools see it: each rebuild posts the appearance
# notification (dbus-monitor counts them), a "Refresh" module message sent by dbus-send rebuilds
# unless its data names another application, and a command-click on an item reveals it at
# tb-simfinder through HandleAppleEvent (with no Finder running, nothing is sent).
# Runs inside its own session bus:
#   dbus-run-session -- halvard-bus.sh <tb-host> <Halvard.grwmodule> <tb-simfinder.app> <host.menus>
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../../support/wait.sh"
host=$1
module=$2
finder=$3
menus=$4
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || { echo "halvard-bus: no session bus of its own (run under dbus-run-session)"; exit 1; }
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "halvard-bus: $*"; for f in "$work"/*.out "$work"/*.err "$work"/*.log; do [ -f "$f" ] && { echo "== $f"; cat "$f"; }; done; exit 1; }
# Waits until a file holds at least N lines matching the pattern.
await() { wait_count "$1" "$2" "${3:-1}" || fail "fewer than ${3:-1} \"$2\" in $(basename "$1")"; }
count() { grep -c -- "$2" "$1" 2>/dev/null || true; }

mkdir -p "$work/tb/user/Graftwork Modules" "$work/Host.app/Contents" "$work/config/torvanex" \
  "$work/tb/user/Halvard Items"
cp -r "$module" "$work/tb/user/Graftwork Modules/"
cat > "$work/Host.app/Contents/Info.plist" <<'PLIST'
<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>CFBundleIdentifier</key><string>org.tvx.test.host</string>
<key>CFBundleName</key><string>Host</string>
</dict></plist>
PLIST
echo report > "$work/tb/user/Halvard Items/Report.txt"
python3 - "$work/config/torvanex/com.quillet.halvard.plist" <<'PY'
import plistlib, sys
plistlib.dump({'MenuDesc': [{'Kind': 'HalvardItems'}, {'Kind': 'AboutThisMac'}]}, open(sys.argv[1], 'wb'))
PY
export TB_ROOT="$work/tb" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state" \
  TB_SIMULATED_LAUNCH=1 TB_PEER_LOG_DIR="$work" TB_PEER_QUIT_AFTER=60
notice=com.apple.appearance.appMenuTitleChangedNotification

dbus-monitor --session "type='signal',interface='org.tvx.Toolbox.Notification'" > "$work/notify.out" 2>&1 &
pids+=($!)
dbus-monitor --session "member=HandleAppleEvent" > "$work/events.out" 2>&1 &
pids+=($!)
wait_monitor "$work/notify.out" || fail "dbus-monitor did not start"
wait_monitor "$work/events.out" || fail "dbus-monitor did not start"

# The first rebuild, at the host's first run-loop entry.
"$host" --serve --bundle "$work/Host.app" --menus "$menus" > "$work/host.out" 2> "$work/host.err" &
pids+=($!)
await "$work/host.out" "^ready"
await "$work/host.out" "notification $notice" 1
await "$work/notify.out" "string \"$notice\"" 1

send() { dbus-send --session --type=signal /org/tvx/Graftwork org.tvx.Graftwork.Message string:Refresh "array:byte:$1"; }
utf16() { printf '%s' "$1" | iconv -f UTF-8 -t UTF-16BE | od -An -tx1 -v | tr -s ' \n' ',' | sed 's/^,//; s/,$//; s/\([0-9a-f][0-9a-f]\)/0x\1/g'; }
# "Refresh" with no data rebuilds; one naming another application does not; one naming this host does.
send ""
await "$work/host.out" "notification $notice" 2
send "$(utf16 org.tvx.other)"
send "$(utf16 org.tvx.test.host)"
await "$work/host.out" "notification $notice" 3
# Nothing tells that a rebuild did not happen: a wrong one would come within moments of the right
# one, so the count is looked at again after a moment (a sound host passes however long it waits).
sleep 0.5
[ "$(count "$work/host.out" "notification $notice")" -eq 3 ] || fail "a Refresh naming another application rebuilt"
await "$work/notify.out" "string \"$notice\"" 3
grep -v '^[0-9]\+: ' "$work/host.err" | grep . && fail "a diagnostic line without its process number"

# A command-click on the item with no Finder running sends nothing.
click=$'wait-run-loop-entry\nkey kcod=55 kmod=256 chars=\nopen-menu apple\nchoose 1\n'
printf '%s' "$click" > "$work/click.script"
"$host" --session --bundle "$work/Host.app" --menus "$menus" "$work/click.script" > "$work/click1.out" 2>&1 ||
  fail "the host did not run the click"
# The host has ended, so what it sent is on the bus: a marker sent now reaches the monitor after it.
dbus-send --session --type=signal /org/tvx/Marker org.tvx.Marker.HandleAppleEvent
await "$work/events.out" "path=/org/tvx/Marker"
[ "$(count "$work/events.out" "member=HandleAppleEvent")" -eq 1 ] || fail "an event went out with no Finder running"

# With tb-simfinder up, the same click reveals the item there. It is started with SIGINT ignored,
# as a script's background job is, and a SIGINT then goes unheard.
env --ignore-signal=INT "$finder/Contents/Linux/tb-simfinder" > "$work/finder.out" 2>&1 &
pids+=($!)
await "$work/finder.out" '"ready":true'
kill -INT "${pids[-1]}"
"$host" --session --bundle "$work/Host.app" --menus "$menus" "$work/click.script" > "$work/click2.out" 2>&1 ||
  fail "the host did not run the click"
await "$work/tb-simfinder.log" '"class":"misc","id":"mvis"'
grep -q "\"path\":\"$work/tb/user/Halvard Items/Report.txt\"" "$work/tb-simfinder.log" || fail "the reveal named another item"
grep -q '"launch":false' "$work/tb-simfinder.log" || fail "the reveal came as a launch event"
await "$work/events.out" "member=HandleAppleEvent" 2
await "$work/tb-simfinder.log" '"activated":true'
echo "halvard-bus: all checks passed"
