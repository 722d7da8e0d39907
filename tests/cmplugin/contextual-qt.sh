#!/usr/bin/env bash
# Contextual menus on a screen: tb-host --qt with Halvard and VantrelCM installed, a right click
# in its text field pops up the menu (the host's items, Halvard's fitting items, VantrelCM's
# commands), and only that menu; the screenshot is saved, Escape dismisses it, the host logs a
# cancelled menu and typing reaches the field again.
#   xvfb-run -a contextual-qt.sh <tb-host> <Halvard.grwmodule> <VantrelCM.plugin> <host.menus> [shot.png]
set -euo pipefail
host=$1
module=$2
vantrel=$3
menus=$4
shot=${5:-}
name=contextual-qt
# shellcheck source=qt-common.sh
source "$(dirname "$0")/qt-common.sh"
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
base=$(host_windows)  # the window and the menu-bar strip
xdotool mousemove --window "$win" 200 60 click 3
await_windows $((base + 1))
[ -n "$shot" ] && import -window root "$shot"
xdotool key Escape
await "$work/host.out" "context-menu status=-128 type=0"
# One menu: once ours is gone no other (Qt's own for the field) stands in the way of the keys.
xdotool type x
await "$work/host.out" 'field "x"'
[ "$(host_windows)" -eq "$base" ] || fail "a second menu was shown after ours"
echo "contextual-qt: ok"
