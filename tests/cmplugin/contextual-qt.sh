#!/usr/bin/env bash
# Contextual menus on a screen: tb-host --qt with Halvard and VantrelCM installed, a right click
# in its window pops up the menu (the host's items, Halvard's fitting items, VantrelCM's commands);
# the screenshot is saved, Escape dismisses it and the host logs a cancelled menu.
#   xvfb-run -a contextual-qt.sh <tb-host> <Halvard.grwmodule> <VantrelCM.plugin> <host.menus> [shot.png]
set -euo pipefail
host=$1
module=$2
vantrel=$3
menus=$4
shot=${5:-}
command -v xdotool > /dev/null || { echo "contextual-qt: SKIPPED (no xdotool)"; exit 0; }
[ -n "${DISPLAY:-}" ] || { echo "contextual-qt: SKIPPED (no display; run under xvfb-run)"; exit 0; }
work=$(mktemp -d)
hostpid=
cleanup() {
  [ -n "$hostpid" ] && kill "$hostpid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "contextual-qt: $*"; cat "$work/host.out" "$work/host.err" 2>/dev/null; exit 1; }
await() {
  for _ in $(seq 100); do grep -q -- "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
  fail "no \"$2\" in $(basename "$1")"
}
mkdir -p "$work/tb/user/Graftwork Modules" "$work/tb/user/Contextual Menu Items" "$work/tb/user/Halvard Items" "$work/docs"
cp -r "$module" "$work/tb/user/Graftwork Modules/"
cp -r "$vantrel" "$work/tb/user/Contextual Menu Items/"
echo report > "$work/docs/Report.txt"
export TB_ROOT="$work/tb" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state" \
  TB_SIMULATED_LAUNCH=1
"$host" --qt --no-appkit --menus "$menus" --select "$work/docs/Report.txt" --quit-after 60 > "$work/host.out" 2> "$work/host.err" &
hostpid=$!
await "$work/host.out" "^ready window="
win=$(grep -o 'ready window=[0-9]*' "$work/host.out" | cut -d= -f2)
sleep 0.5
xdotool mousemove --window "$win" 200 60
xdotool click 3
sleep 1
[ -n "$shot" ] && import -window root "$shot"
popups=$(xdotool search --onlyvisible --class "tb-host" 2>/dev/null | wc -l)
xdotool key Escape
await "$work/host.out" "context-menu status=-128 type=0"
[ "$popups" -ge 2 ] || fail "no pop-up window was visible ($popups windows)"
echo "contextual-qt: ok"
