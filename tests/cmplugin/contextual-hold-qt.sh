#!/usr/bin/env bash
# Press-and-hold on a screen: a toolbox program that is the Finder (bundle type 'FNDR', creator
# 'MACS') with Halvard and "CMNoHands": holding the primary button for 1.3 s opens the contextual
# menu (the screenshot is saved); with the option key held, nothing opens.
#   xvfb-run -a contextual-hold-qt.sh <tb-host> <Halvard.grwmodule> <host.menus> [shot.png]
set -euo pipefail
host=$1
module=$2
menus=$3
shot=${4:-}
name=contextual-hold-qt
# shellcheck source=qt-common.sh
source "$(dirname "$0")/qt-common.sh"
mkdir -p "$work/tb/user/Graftwork Modules" "$work/tb/user/Halvard Items" "$work/Finder.app/Contents" \
  "$work/config/torvanex" "$work/docs"
cp -r "$module" "$work/tb/user/Graftwork Modules/"
cat > "$work/Finder.app/Contents/Info.plist" <<'PLIST'
<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>CFBundleName</key><string>Finder</string>
<key>CFBundlePackageType</key><string>FNDR</string>
<key>CFBundleSignature</key><string>MACS</string>
</dict></plist>
PLIST
python3 - "$work/config/torvanex/com.quillet.halvard.plist" <<'PY'
import plistlib, sys
plistlib.dump({'CMNoHands': True}, open(sys.argv[1], 'wb'))
PY
echo report > "$work/docs/Report.txt"
export TB_ROOT="$work/tb" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state" \
  TB_SIMULATED_LAUNCH=1
"$host" --qt --no-appkit --bundle "$work/Finder.app" --menus "$menus" --select "$work/docs/Report.txt" \
  --quit-after 60 > "$work/host.out" 2> "$work/host.err" &
hostpid=$!
await "$work/host.out" "^ready window="
win=$(grep -o 'ready window=[0-9]*' "$work/host.out" | cut -d= -f2)
base=$(host_windows)  # the window and the menu-bar strip
# The hold itself lasts 1.3 s: a person holding the button.
xdotool mousemove --window "$win" 200 20 mousedown 1 sleep 1.3
await_windows $((base + 1))
[ -n "$shot" ] && import -window root "$shot"
xdotool mouseup 1 key Escape
await "$work/host.out" "context-menu status=-128 type=0"
# With option held: the hold opens nothing (the field then still takes the typed key).
xdotool mousemove --window "$win" 200 20 keydown alt mousedown 1 sleep 1.3 mouseup 1 keyup alt
xdotool type y
await "$work/host.out" 'field "y"'
[ "$(grep -c "context-menu status" "$work/host.out" || true)" = 1 ] || fail "a hold with option held opened a menu"
echo "contextual-hold-qt: ok"
