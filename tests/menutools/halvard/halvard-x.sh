#!/usr/bin/env bash
# Halvard in a real window: tb-host --qt with Halvard.grwmodule on an X server of the test's own
# (run under xvfb-run). The items folder holds two pictures made by convert; their preview
# submenus show them fitted into the 128 x 128 square (pixel probes of screenshots), and the
# address item puts its text on the desktop's clipboard (xclip). The screenshots (the Apple menu
# open with each preview) are left next to <shot.png> to be looked at.
#   halvard-x.sh <tb-host> <Halvard.grwmodule> <menus> <shot.png>
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../../support/wait.sh"
host=$1
module=$2
menus=$3
shot=$4
for tool in xdotool import convert xclip xwininfo; do
  command -v "$tool" >/dev/null || { echo "halvard-x: skipped, $tool is not installed"; exit 77; }
done
[ -n "${DISPLAY:-}" ] || { echo "halvard-x: no X server of its own (run under xvfb-run)"; exit 1; }
work=$(mktemp -d)
hostpid=
cleanup() {
  if [ -n "$hostpid" ]; then kill "$hostpid" 2>/dev/null || true; wait "$hostpid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "halvard-x: $*" >&2; cat "$work/host.out" "$work/host.err" >&2; exit 1; }
# Polls until a command succeeds, within the test's share of its limit: a loaded machine (a
# sanitizer build beside other tests) takes seconds for what is otherwise instant.
until_true() {
  local why=$1
  shift
  wait_for "$why" "$@" || fail "$why"
}
await() { until_true "no \"$1\" in the action log" grep -q -- "$1" "$work/host.out"; }

items="$work/tb/user/Halvard Items"
mkdir -p "$work/tb/user/Graftwork Modules" "$work/config/torvanex" "$items"
cp -r "$module" "$work/tb/user/Graftwork Modules/"
convert -size 256x64 xc:'#ff0000' "$items/a-red.png"
convert -size 64x64 xc:'#0000ff' "$items/b-blue.png"
python3 - "$work/config/torvanex/com.quillet.halvard.plist" <<'PY'
import plistlib, sys
plistlib.dump({'MenuDesc': [{'Kind': 'HalvardItems'}, {'Kind': 'Separator'}, {'Kind': 'IPAddress'},
                            {'Kind': 'AboutThisMac'}],
               'InMenuPreviews': True}, open(sys.argv[1], 'wb'))
PY
TB_ROOT="$work/tb" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" TB_SIMULATED_LAUNCH=1 \
  "$host" --qt --menus "$menus" > "$work/host.out" 2> "$work/host.err" &
hostpid=$!
await "^ready"

# The bounding box of the pixels of one colour in a screenshot: "width height left top".
box() {
  convert "$1" -fill black +opaque "$2" -fill white -opaque "$2" -format '%@' info: |
    sed 's/^\([0-9]*\)x\([0-9]*\)+\([0-9]*\)+\([0-9]*\)$/\1 \2 \3 \4/'
}
# The geometry of the smallest top-level window on screen holding a point: "left top width height".
# Only mapped windows count: Qt keeps a closed menu's window, unmapped, where it was.
windowAt() {
  local id
  for id in $(xwininfo -root -children | sed -n 's/^ *\(0x[0-9a-f]\+\) .*/\1/p'); do
    xwininfo -id "$id" 2>/dev/null | awk '/Absolute upper-left X:/ { x = $NF } /Absolute upper-left Y:/ { y = $NF }
      /^ *Width:/ { w = $NF } /^ *Height:/ { h = $NF } /Map State: IsViewable/ { v = 1 } END { if (v) print x, y, w, h }'
  done | awk -v x="$1" -v y="$2" '$1 <= x && x < $1 + $3 && $2 <= y && y < $2 + $4 { print $3 * $4, $0 }' |
    sort -n | head -1 | cut -d' ' -f2-
}
shownAt() { [ -n "$(windowAt "$1" "$2")" ]; }
# Opens the Apple menu (after closing whatever menu is open) and sets ax ay aw ah to its geometry.
openApple() {
  xdotool key Escape key Escape
  until_true "a menu stayed open after Escape" eval '! shownAt 30 40'
  xdotool mousemove 20 10 click 1
  until_true "the Apple menu did not open" shownAt 30 40
  read -r ax ay aw ah <<< "$(windowAt 30 40)"
}
# Hovers item N of the Apple menu (items are 22 px high below a 10 px margin) and waits for its
# preview submenu to show a picture of a colour in the box "width height left top" (within the
# submenu); the screenshot is kept.
preview() {
  openApple
  local y=$((ay + 10 + ($1 - 1) * 22))
  xdotool mousemove $((ax + 40)) "$y"
  until_true "no preview submenu opened for item $1" shownAt $((ax + aw + 5)) "$y"
  read -r sx sy sw sh <<< "$(windowAt $((ax + aw + 5)) "$y")"
  [ "$sw $sh" = "140 128" ] || fail "the preview submenu is ${sw}x${sh}, not 140x128"
  drawn() {
    import -window root "$3"
    convert "$3" -crop "${sw}x${sh}+${sx}+${sy}" +repage "$work/sub.png"
    [ "$(box "$work/sub.png" "$2")" = "$4" ]
  }
  wait_for "the picture of item $1 at $4" drawn "$@" ||
    fail "the picture of item $1 is drawn at $(box "$work/sub.png" "$2"), not $4"
}
# 256 x 64 is drawn 128 x 32, 48 px below the item's top; 64 x 64 at its size, 32 px in.
preview 1 '#ff0000' "${shot%.png}-red.png" "128 32 0 48"
preview 2 '#0000ff' "${shot%.png}-blue.png" "64 64 32 32"

# Choosing the address item puts its text on the desktop's clipboard.
openApple
xdotool mousemove $((ax + 40)) $((ay + 56)) click 1
await "^command "
address=
copied() {
  address=$(xclip -o -selection clipboard 2>/dev/null || true)
  [[ "$address" =~ ^([0-9]+\.){3}[0-9]+$|^No\ IP\ Address$ ]]
}
until_true "the clipboard holds no address" copied
echo "halvard-x: all checks passed; screenshots at ${shot%.png}-red.png and -blue.png (address $address)"
