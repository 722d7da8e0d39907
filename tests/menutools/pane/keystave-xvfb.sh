#!/usr/bin/env bash
# KeystavePane in the preferences program and KeystaveTutorial on an X server of the test's own
# (run under xvfb-run, with a session bus of its own). The pane's striped table is read from a
# screenshot with convert; the tutorial's windows are measured with xdotool and xprop while a
# compositing manager runs. Screenshots are left in <shots> to be looked at.
#   keystave-xvfb.sh <tvx-preferences> <KeystavePane.prefPane> <shots folder>
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../../support/x-window.sh"
prefs=$1
pane=$2
shots=$3
for tool in xdotool import convert xprop xcompmgr dbus-run-session; do
  command -v "$tool" >/dev/null || { echo "keystave-xvfb: skipped, $tool is not installed"; exit 77; }
done
[ -n "${DISPLAY:-}" ] || { echo "keystave-xvfb: no X server of its own (run under xvfb-run)"; exit 1; }
if [ -z "${KEYSTAVE_XVFB_IN_BUS:-}" ]; then
  KEYSTAVE_XVFB_IN_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi
mkdir -p "$shots"
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "keystave-xvfb: $*"; cat "$work"/*.err 2>/dev/null || true; exit 1; }
# A command that fails outside fail() says where, instead of ending the test without a word.
trap 'echo "keystave-xvfb: line $LINENO failed: $BASH_COMMAND"' ERR
px() { convert "$1" -format "%[pixel:p{$2,$3}]" info:; }
# The first window of a name whose geometry is W x H; prints "id x y".
window_sized() { wait_for "a window \"$1\" of $2 x $3" _window_sized "$@"; }
_window_sized() {
  for w in $(xdotool search --onlyvisible --name "$1" 2>/dev/null); do
    g=$(xdotool getwindowgeometry "$w" 2>/dev/null || true)
    if grep -q "Geometry: $2x$3" <<<"$g"; then
      pos=$(sed -n 's/.*Position: \([0-9]*\),\([0-9]*\).*/\1 \2/p' <<<"$g")
      echo "$w $pos"
      return 0
    fi
  done
  return 1
}

export HOME=$work/home XDG_CONFIG_HOME=$work/cfg TB_ROOT=$work/tb TB_SIMULATED_LAUNCH=1
mkdir -p "$HOME" "$TB_ROOT/user/Applications"
for app in Alpha Beta; do
  mkdir -p "$TB_ROOT/user/Applications/$app.app/Contents/Linux"
  printf '<?xml version="1.0"?><plist version="1.0"><dict><key>CFBundleIdentifier</key><string>org.example.%s</string></dict></plist>' \
    "$app" >"$TB_ROOT/user/Applications/$app.app/Contents/Info.plist"
done
python3 - <<'PY'
import os, plistlib, struct
root = os.environ['TB_ROOT']
def alias(name):
    p = os.path.realpath(os.path.join(root, 'user', 'Applications', name + '.app'))
    st = os.stat(p)
    b = p.encode()
    return struct.pack('>IHHQQ', 0x7462616C, 1, len(b), st.st_dev, st.st_ino) + b
items = {'_AliasRecord': alias('Alpha')}
for i, t in enumerate(['Open', 'Close', 'Save', 'Print', 'Page Setup', 'Find', 'Replace']):
    k = ':File:%s:' % t
    items[k] = {'kc': -1, 'cK': 0x61 + i, 'mod': 0x900}
    items[k + 'o:'] = {'kc': -1, 'cK': 0x6F + i, 'mod': 0x100, 't': t}
d = {'CustomSettings': {'org.example.Alpha': items,
                        'org.example.Beta': {'_AliasRecord': alias('Beta'), ':E:Z:o:': {'kc': 122, 't': 'Zap'}}},
     'ExcludeList': [{'ID': 'org.example.Beta', 'DisplayName': 'Beta', 'Comment': 'Added by hand',
                      'Path': os.path.join(root, 'user', 'Applications', 'Beta.app')}]}
os.makedirs(os.path.join(os.environ['XDG_CONFIG_HOME'], 'torvanex'))
with open(os.path.join(os.environ['XDG_CONFIG_HOME'], 'torvanex', 'com.quillet.keystave.plist'), 'wb') as f:
    plistlib.dump(d, f)
PY

# ---- The pane: stripes on the screen ----
"$prefs" "$pane" >"$work/prefs.out" 2>"$work/prefs.err" &
pids+=($!)
read -r win wx wy < <(window_sized Keystave 640 460) || fail "no preferences window"
shot=$shots/pane-shortcuts.png
# The table's viewport: the first stripe (row 1) lies one pitch (18) below its top. The window is
# shot again until its table is drawn.
x=$((wx + 200))
first=
striped() {
  import -window root "$shot"
  column=$(convert "$shot" -crop "1x300+$x+$wy" txt:-)
  # No stripe yet is not a failure: the table may not be drawn; shoot again.
  first=$(grep '#EDF3FE' <<<"$column" | head -1 | sed 's/^0,\([0-9]*\):.*/\1/' || true)
  [ -n "$first" ]
}
wait_for "a stripe under x=$x" striped || fail "no stripe under x=$x"
top=$((wy + first - 18))
for dy in 20 60; do [ "$(px "$shot" "$x" $((top + dy)))" = "srgb(237,243,254)" ] || fail "no stripe at y=$dy"; done
case "$(px "$shot" "$x" $((top + 40)))" in white | "srgb(255,255,255)") ;; *) fail "row 2 is not white" ;; esac
row=$(convert "$shot" -crop "640x1+$wx+$((top + 60))" txt:-)
grep -q '#E6E6E6' <<<"$row" || fail "no column line"
# A selected odd row shows the selection over its stripe. (The pauses between the events are a
# person's pace: two clicks, not a double click.)
xdotool mousemove "$x" $((top + 27))
sleep 0.3
xdotool click 1
sleep 0.3
xdotool click 1
selected() {
  import -window root "$shots/pane-selected.png"
  sel=$(px "$shots/pane-selected.png" "$x" $((top + 20)))
  case "$sel" in "srgb(237,243,254)" | "srgb(255,255,255)" | white) return 1 ;; esac
}
wait_for "the selection over the first stripe" selected || fail "the selected row shows $sel"
echo "keystave-xvfb: selection colour $sel"
# The exclude list's tab.
xdotool mousemove $((wx + 138)) $((wy + 50)) click 1
x_shot "$shots/pane-exclude.png"
kill "${pids[0]}"

# ---- The tutorial: place, size, fade and one window left ----
xcompmgr >/dev/null 2>&1 &
pids+=($!)
tutorial=$pane/Contents/Resources/KeystaveTutorial.app/Contents/Linux/KeystaveTutorial
"$tutorial" >"$work/tutorial.out" 2>"$work/tutorial.err" &
pids+=($!)
read -r first_win tx ty < <(window_sized KeystaveTutorial 300 170) || fail "no tutorial window"
# The menu-bar strip: the tutorial's window at 0,0.
bar_h=
menu_bar() {
  for w in $(xdotool search --onlyvisible --class KeystaveTutorial 2>/dev/null); do
    # A window that closed between the search and this question is passed over.
    g=$(xdotool getwindowgeometry "$w" 2>/dev/null | tr '\n' ' ' || true)
    h=$(sed -n 's/.*Position: 0,0 .*Geometry: [0-9]*x\([0-9]*\).*/\1/p' <<<"$g")
    [ -n "$h" ] && bar_h=$h
  done
  [ -n "$bar_h" ]
}
wait_for "the menu-bar strip" menu_bar || fail "no menu-bar strip"
[ "$tx" = 25 ] && [ "$ty" = $((180 + bar_h)) ] || fail "tutorial window at $tx,$ty (menu bar $bar_h)"
x_shot "$shots/tutorial-1.png"
# Watch the first window's opacity (xprop -spy prints every change), then open the practice menu
# (the last title of the strip) and move over its second item.
xprop -spy -id "$first_win" _NET_WM_WINDOW_OPACITY >"$work/opacity.log" 2>/dev/null &
spy=$!
pids+=($spy)
# xprop tells the value it found first, then every change: a change before it listens is lost.
wait_for "xprop to watch the opacity" test -s "$work/opacity.log" || fail "xprop -spy said nothing"
# The pauses are a person's pace (the menu opens, then the pointer moves over it); the picture is of
# the fades under way, and the wait below waits for their end.
xdotool mousemove 147 8 click 1
sleep 0.15
xdotool mousemove 160 56
sleep 0.3
import -window root "$shots/tutorial-3.png"
# The fades end with one tutorial window left.
tutorial_windows() {
  for w in $(xdotool search --onlyvisible --name KeystaveTutorial 2>/dev/null); do xdotool getwindowgeometry "$w"; done |
    grep -c "Geometry: 300x170" || true
}
faded() { [ "$(tutorial_windows)" = 1 ] && [ "$(grep -c '= ' "$work/opacity.log" || true)" -ge 3 ]; }
wait_for "one tutorial window after three opacity steps" faded || true
kill "$spy" 2>/dev/null || true
opacities=$(sed -n 's/.*= //p' "$work/opacity.log")
echo "keystave-xvfb: opacities of the first window while it fades: $(tr '\n' ' ' <<<"$opacities")"
sorted=$(sort -n -r <<<"$opacities" | tr '\n' ' ')
[ "$(wc -l <<<"$opacities")" -ge 3 ] && [ "$(tr '\n' ' ' <<<"$opacities")" = "$sorted" ] ||
  fail "the opacity did not fall step by step: $opacities"
n=$(tutorial_windows)
[ "$n" = 1 ] || fail "$n tutorial windows after the fades"
xdotool key Escape
echo "keystave-xvfb: ok"
