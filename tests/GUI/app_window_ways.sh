#!/bin/bash
# The real program's windows as a window manager (openbox) sees them, on simulated drives: every
# window carries the application's icon (_NET_WM_ICON); the panels (disc and drive information,
# erase, preferences, the database updater, About) and the sheets (the open and save panels) ask
# the window manager for no maximise button and no maximise function (_MOTIF_WM_HINTS, which most
# window managers follow button by button; openbox follows them only for the whole frame and still
# draws its button) and can be closed (_NET_WM_ALLOWED_ACTIONS); a layout window keeps its button.
# The panels are opened as a person does, by their keys and through the menus.
#   app_window_ways.sh SOURCE_DIR TORVANEX [SHOTS_FOLDER]
# Runs inside tests/support/x-server-run.sh. With a shots folder, a screenshot of each step goes there.
set -u
src=$1 bin=$2 shots=${3:-}
. "$src/tests/support/x-window.sh"
for tool in xdotool xprop openbox; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
[ -n "${DISPLAY:-}" ] || { echo "app_window_ways: run it under x-server-run.sh" >&2; exit 2; }
[ -z "$shots" ] || mkdir -p "$shots"
work=$(mktemp -d "${TMPDIR:-/tmp}/app-window-ways.XXXXXX")
pids=()
finish() {
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap finish EXIT
export TVX_SIMULATED_DRIVES=$src/platform/simdrive/examples/machine.json
export QT_QPA_PLATFORM=xcb
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
shot() { [ -z "$shots" ] || import -window root "$shots/$1.png"; }

start_openbox "$work/openbox.log" || { echo "FAIL: openbox did not start" >&2; exit 1; }
pids+=($OPENBOX_PID)

"$bin" >"$work/out.log" 2>&1 &
pid=$!
pids+=($pid)

# The window of the program named exactly NAME, once the window manager manages it (it has set the
# allowed actions); its id in hex.
managed() {
  local name=$1 w
  w=$(x_window "^$name\$" 60 "$pid") || { cat "$work/out.log" >&2; return 1; }
  wait_for "openbox to manage \"$name\"" managed_by_wm "$w" || return 1
  printf '0x%x\n' "$w"
}
managed_by_wm() { xprop -id "$1" _NET_WM_ALLOWED_ACTIONS 2>/dev/null | grep -q "_NET_WM_ACTION"; }
# Checks the window named NAME: its icon, and whether it may be maximised (KIND: panel or window).
check() {
  local name=$1 kind=$2 w actions icon
  w=$(managed "$name") || { fail "no window \"$name\""; return 1; }
  actions=$(xprop -id "$w" _NET_WM_ALLOWED_ACTIONS)
  icon=$(xprop -id "$w" -len 8 _NET_WM_ICON)
  # flags, functions, decorations: a maximise button (decoration 0x40) and function (0x10) count
  # only where the flags say the field is given (0x2, 0x1); without them the manager gives all.
  read -r flags functions decorations _ < <(xprop -id "$w" _MOTIF_WM_HINTS | sed 's/.*= //; s/,//g')
  maximise=no
  if [ -z "$flags" ] || (((flags & 2) == 0 || (decorations & 0x40) != 0)); then maximise=button; fi
  if [ -n "$flags" ] && (((flags & 1) != 0 && (functions & 0x10) != 0)); then maximise=$maximise+function; fi
  echo "\"$name\" ($w): motif hints $flags $functions $decorations; maximise: $maximise"
  echo "  icon: $(head -n1 <<<"$icon")"
  grep -q "_NET_WM_ICON(CARDINAL)" <<<"$icon" || fail "\"$name\" carries no icon"
  grep -q "_NET_WM_ACTION_CLOSE" <<<"$actions" || fail "\"$name\" cannot be closed"
  if [ "$kind" = panel ]; then
    [ "$maximise" = no ] || fail "\"$name\" has a maximise $maximise"
  else
    [ "$maximise" != no ] || fail "\"$name\" has no maximise button"
  fi
  shot "$(tr ' ' - <<<"$name" | tr -cd 'A-Za-z0-9-')"
  return 0
}
# Presses KEYS in the window named NAME once it has the focus.
press() {
  local w
  w=$(x_window "^$1\$" 30 "$pid") || return 1
  xdotool windowactivate --sync "$w" 2>/dev/null || xdotool windowfocus --sync "$w" 2>/dev/null
  shift
  xdotool key --delay 150 "$@"
}

# The chooser is a window of its own.
check "New Layout" window
press "New Layout" ctrl+i
check "Disc Information" panel
press "New Layout" ctrl+e
check "Erase Disc" panel
press "New Layout" ctrl+comma
check "Preferences" panel
press "New Layout" alt+t r
check "Drive Information" panel
press "New Layout" alt+t u
check "Update Drive Database" panel
press "New Layout" alt+h a
check "About Torvane X" panel
# The open panel, a sheet of the chooser; Escape ends it.
press "New Layout" ctrl+o
check "Open" panel
press "Open" Escape
# A layout window, and its save panel.
press "New Layout" alt+d
name=$(xdotool getwindowname "$(x_window "^Data CD - " 60 "$pid")")
check "$name" window
press "$name" ctrl+s
check "Save( As)?" panel
press "Save( As)?" Escape

kill -TERM "$pid"
status=0
wait "$pid" || status=$?
[ "$status" = 0 ] || { cat "$work/out.log" >&2; fail "the program ended with status $status after SIGTERM"; }
[ "$failures" = 0 ] || exit 1
echo "every window carries the icon; panels and sheets ask for no maximise, the layout window does"
