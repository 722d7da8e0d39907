#!/usr/bin/env bash
# VantrelCM in tb-host (no Halvard) with a test plug-in beside it, on a session bus of its own:
# its two commands show for one file and not for two files, an empty selection or a record;
# "Show in Vantrel Browser" with no browser running starts the browser found by creator in the
# Applications folder with the event; "Get Info" with it running sends the event and brings it to
# the front; dbus-monitor sees the events. Only the factory is exported.
#   dbus-run-session -- vantrel-host.sh <tb-host> <VantrelCM.plugin> <TestCM.plugin> <tb-simbrowser.app>
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../support/wait.sh"
host=$1
vantrel=$2
testcm=$3
browser=$4
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || { echo "vantrel-host: no session bus of its own (run under dbus-run-session)"; exit 1; }
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  pkill -TERM -P $$ 2>/dev/null || true
  [ -f "$work/browser.pid" ] && kill "$(cat "$work/browser.pid")" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "vantrel-host: $*"; for f in "$work"/*.out "$work"/*.err "$work"/*.log; do [ -f "$f" ] && { echo "== $f"; cat "$f"; }; done; exit 1; }
await() { wait_for_line "$1" "$2" || fail "no \"$2\" in $(basename "$1")"; }

exports=$(nm -D --defined-only "$vantrel/Contents/Linux/VantrelCM.so" | awk '{print $3}')
[ "$exports" = "VantrelCMFactory" ] || fail "VantrelCM exports: $exports"

plugins="$work/tb/user/Contextual Menu Items"
mkdir -p "$plugins" "$work/tb/user/Applications" "$work/docs"
cp -r "$vantrel" "$testcm" "$plugins/"
cp -r "$browser" "$work/tb/user/Applications/Vantrel Browser.app"
echo a > "$work/docs/a.txt"
echo b > "$work/docs/b.txt"
export TB_ROOT="$work/tb" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state" \
  TB_PEER_LOG_DIR="$work" TB_PEER_QUIT_AFTER=60
unset TB_SIMULATED_LAUNCH

dbus-monitor --session "member=HandleAppleEvent" > "$work/events.out" 2>&1 &
pids+=($!)
wait_monitor "$work/events.out" || fail "dbus-monitor did not start"

# Which selections get the commands.
cat > "$work/show.script" <<SCRIPT
context-menu files=$work/docs/a.txt
context-menu files=$work/docs/a.txt,$work/docs/b.txt
context-menu files=
context-menu record
SCRIPT
"$host" --session "$work/show.script" > "$work/show.out" 2> "$work/show.err" || fail "tb-host failed"
shown=$(awk '/^contextual-menu shown/{n++} /Vantrel Browser/{v[n]++} /Test Alpha/{t[n]++} END{for(i=1;i<=4;i++) printf "%d/%d ", v[i], t[i]}' "$work/show.out")
[ "$shown" = "2/1 0/1 0/1 0/1 " ] || fail "commands per selection (Vantrel/Test): $shown"
grep -q '"Get Info with Vantrel Browser"' "$work/show.out" || fail "no Get Info command"
grep -q '"Show in Vantrel Browser"' "$work/show.out" || fail "no Show command"

# Command 2 with no browser: the browser is launched with the event. Items: the test plug-in's
# three (Alpha, its separator, Beta), then Get Info (4) and Show (5).
cat > "$work/launch.script" <<SCRIPT
answer 5
context-menu files=$work/docs/a.txt
SCRIPT
"$host" --session "$work/launch.script" > "$work/launch.out" 2> "$work/launch.err" || fail "tb-host failed"
grep -q "context-menu status=-128 type=0" "$work/launch.out" || fail "a plug-in command answers cancelled"
await "$work/tb-simbrowser.log" '"launch":true,"class":"misc","id":"mvis"'
grep '"launch":true' "$work/tb-simbrowser.log" | grep -q "$work/docs/a.txt" || fail "the launch event names no file"
grep -o '"pid":[0-9]*' "$work/tb-simbrowser.log" | head -1 | cut -d: -f2 > "$work/browser.pid"

# Command 1 with the browser running: the event goes to it and it comes to the front.
cat > "$work/info.script" <<SCRIPT
answer 4
context-menu files=$work/docs/a.txt
SCRIPT
"$host" --session "$work/info.script" > "$work/info.out" 2> "$work/info.err" || fail "tb-host failed"
await "$work/tb-simbrowser.log" '"launch":false,"class":"FNDR","id":"sinf"'
await "$work/tb-simbrowser.log" '"activated":true'
[ "$(grep -c '"launch":true' "$work/tb-simbrowser.log")" = 1 ] || fail "the running browser was launched again"
await "$work/events.out" "member=HandleAppleEvent"
echo "vantrel-host: ok"
