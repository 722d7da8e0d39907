#!/usr/bin/env bash
# KeystaveTutorial on an X server of the test's own, keyed by real X events (xdotool): the practice
# menu opened from the menu-bar strip, its second item hovered, command-option-K pressed. The menu
# stays open, the window shows step 4 ("Done!") and the item its new shortcut (screenshot); Delete
# over it shows step 5.
#   xvfb-run -a tutorial-x.sh <KeystaveTutorial.app> [shot.png]
set -Eeuo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../../support/wait.sh"
# A step that fails says which (xdotool ends with no word of its own on some X errors).
trap 'echo "tutorial-x: failed at line $LINENO: $BASH_COMMAND" >&2' ERR
app=$1
shot=${2:-}
for tool in xdotool import; do
  command -v "$tool" >/dev/null || { echo "tutorial-x: skipped, $tool is not installed"; exit 77; }
done
[ -n "${DISPLAY:-}" ] || { echo "tutorial-x: skipped, no display"; exit 77; }
work=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "tutorial-x: $*"; cat "$work/err" 2>/dev/null; exit 1; }
# Waits until a window whose name matches is shown.
await_window() { wait_for "a window named \"$1\"" _named_shown "$1" || fail "no window named \"$1\""; }
_named_shown() { xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; }
# Whether a window is shown still. Counting the program's windows would not do: a text window
# fading out may be on screen or gone by the time they are counted.
shown() { xdotool search --onlyvisible --class KeystaveTutorial 2>/dev/null | grep -qx "$1"; }
export TB_ROOT="$work/tb" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
"$app/Contents/Linux/KeystaveTutorial" >"$work/out" 2>"$work/err" &
pid=$!
await_window "KeystaveTutorial: Welcome"
# The practice menu is the second title of the menu-bar strip at the top of the screen.
xdotool mousemove 147 8 click 1
await_window "KeystaveTutorial: The menu is open"
# The second item ("Give Me a Shortcut") lies under the first, each row about 22 pixels high.
for y in 40 44 48 52 56; do
  xdotool mousemove 200 "$y"
  xdotool search --onlyvisible --name "KeystaveTutorial: Press your shortcut" >/dev/null 2>&1 && break
done
await_window "KeystaveTutorial: Press your shortcut"
# The window under the pointer is the practice menu's own (asked again for a while: a text window
# fading in or out may lie over it for a moment, and such a window, named by its step, goes soon).
menu_under_pointer() {
  # Asking for the window under the pointer fails (BadWindow) if that window goes meanwhile.
  menu=$(xdotool getmouselocation --shell 2>/dev/null | sed -n 's/^WINDOW=//p') || menu=
  shown "$menu" && ! xdotool getwindowname "$menu" 2>/dev/null | grep -q '^KeystaveTutorial:'
}
menu=
wait_for "the practice menu under the pointer" menu_under_pointer || fail "no practice menu under the pointer"
xdotool key ctrl+alt+k
await_window "KeystaveTutorial: Done!"
# Asked again rather than by the id found before: under load a window that was only passing
# under the pointer may have been taken for the menu.
wait_for "the practice menu under the pointer after the shortcut" menu_under_pointer ||
  fail "the practice menu closed"
[ -n "$shot" ] && import -window root "$shot"
xdotool key BackSpace
await_window "KeystaveTutorial: Shortcut removed"
wait_for "the practice menu under the pointer after Delete" menu_under_pointer ||
  fail "the practice menu closed at Delete"
xdotool key Escape
echo "tutorial-x: ok"
