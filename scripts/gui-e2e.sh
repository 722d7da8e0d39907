#!/usr/bin/env bash
# The real application burning a Data CD layout on the simulated machine, driven by the keys a
# user presses, and the written disc read back by outside tools:
#   - a fixture folder and its layout (tools/mklayout: ISO 9660 + Joliet, drive sr0), a copy of
#     the example machine whose sr0 exports its disc at each ejection;
#   - torvanex opened on the layout: the window, the properties sheet of a file, the options drawer
#     on both tabs; then Ctrl+B (options sheet), Ctrl+D (burn and close the disc), Return (the
#     result's OK, which ejects the disc and so exports it);
#   - the exported track01.iso listed by isoinfo equals `find` of the fixture, and what osirrox
#     extracts equals the fixture (diff -r);
#   - a second layout naming a file deleted first, burned to an image file: its missing-files sheet.
# Screenshots: window, properties, drawer-volume, drawer-session, options, progress, result and
# missing-files (.png) in the folder given (build/default/gui-e2e by default); look at them.
# Usage: xvfb-run -a scripts/gui-e2e.sh [folder]. Exits 77 (skipped) with a message where it
# cannot run: no display, a tool or the build missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/tests/support/x-window.sh"
bin=${TVX_BIN:-$root/build/default/GUI/torvanex}
mklayout=${TVX_MKLAYOUT:-$root/build/default/tools/mklayout/mklayout}
skip() {
  echo "gui-e2e: SKIPPED: $*" >&2
  exit 77
}
fail() {
  echo "gui-e2e: FAILED: $*" >&2
  exit 1
}

if [ -z "${TVX_E2E_INNER:-}" ]; then
  [ -x "$bin" ] || skip "$bin is not built"
  [ -x "$mklayout" ] || skip "$mklayout is not built"
  for tool in xdotool xwininfo import isoinfo osirrox python3; do
    command -v "$tool" >/dev/null || skip "$tool is missing (scripts/install-deps.sh)"
  done
  out=$(mkdir -p "${1:-$root/build/default/gui-e2e}" && cd "${1:-$root/build/default/gui-e2e}" && pwd)
  # A screen of its own, large and deep enough for the window and its sheets.
  if command -v Xvfb >/dev/null; then
    exec "$root/tests/support/x-server-run.sh" -s '-screen 0 1280x800x24' env TVX_E2E_INNER=1 bash "$0" "$out"
  fi
  [ -n "${DISPLAY:-}" ] || skip "no display and no Xvfb"
  TVX_E2E_INNER=1 exec bash "$0" "$out"
fi

out=$1
fresh=$(mktemp -d)
pid=
# Ends the application: asked first, then forced (it refuses to quit while a burn runs).
stop() {
  kill -TERM "$pid" 2>/dev/null || true
  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=
}
cleanup() {
  [ -z "$pid" ] || stop
  chmod -R u+rwX "$fresh" 2>/dev/null || true  # osirrox extracts with the disc's read-only modes
  rm -rf "$fresh"
}
trap cleanup EXIT
for d in config runtime cache home; do mkdir -m 700 "$fresh/$d"; done
export XDG_CONFIG_HOME=$fresh/config XDG_RUNTIME_DIR=$fresh/runtime XDG_CACHE_HOME=$fresh/cache HOME=$fresh/home
rm -f "$out"/*.png

# Waits (at most $2 seconds) for a visible window titled exactly $1; prints its id.
window() {
  x_window "^$1\$" "${2:-30}" "$pid" || true
}
gone() { wait_for "the $1 window to go" _not_in_tree "$1" || fail "the $1 window stayed"; }
_not_in_tree() { ! xwininfo -root -tree | grep -q "\"$1\":"; }
# The screen no longer shows the picture FILE (pixels compared: two files of one picture differ in
# their time stamps).
_screen_differs() {
  import -window root "$fresh/now.png"
  [ "$(compare -metric AE "$1" "$fresh/now.png" null: 2>&1 | awk '{print $1}')" != 0 ]
}
shot() { x_shot "$out/$1.png"; }
width() { xdotool getwindowgeometry "$1" | awk -F'[ x]+' '/Geometry/{print $3}'; }

# The fixture and its layout.
disc=$HOME/disc
mkdir -p "$disc/Photos/Holiday" "$disc/Photos/empty"
head -c 150000 /dev/urandom >"$disc/Photos/beach.jpg"
head -c 90000 /dev/urandom >"$disc/Photos/Holiday/harbour.jpg"
printf 'Dear reader,\n' >"$disc/Photos/Holiday/letter.txt"
"$mklayout" "$disc/Photos" "$HOME/Backup.tvxd" --format 0x200 --drive TVXSIM "DVD-RW SIMWRITER" 1.00
python3 - "$root/platform/simdrive/examples/machine.json" "$fresh/machine.json" "$fresh/export" <<'PY'
import json, sys
machine = json.load(open(sys.argv[1]))
for d in machine["drives"]:
    if d["device"] == "sr0":
        d["exportOnEject"] = sys.argv[3]
        d["medium"] = {"type": "blank-cd-r", "minutes": 80}
        # The drive still closes the session in the background, for one second of the real clock
        # this program runs on rather than fifteen.
        d["seconds"] = {"closeSession": 1}
json.dump(machine, open(sys.argv[2], "w"), indent=2)
PY
export TVX_SIMULATED_DRIVES=$fresh/machine.json

"$bin" "$HOME/Backup.tvxd" &
pid=$!
xdotool mousemove 1 1
win=$(window "Data CD - Backup")
[ -n "$win" ] || fail "no Data CD window"
shot window

# The properties of the first file (the fourth row: disc, Photos, Holiday, beach.jpg).
xdotool windowfocus --sync "$win"
xdotool mousemove --window "$win" 140 204 click --repeat 2 --delay 80 1
[ -n "$(window "File Properties" 10)" ] || fail "no properties sheet"
shot properties
xdotool key Escape
gone "File Properties"

# The options drawer (its button ends the tools row, at the right edge), on both tabs.
w=$(width "$win")
xdotool mousemove --window "$win" $((w - 58)) 123 click 1
wider() { [ "$(width "$win")" -gt "$1" ]; }
wait_for "the drawer to open" wider "$w" || fail "the drawer did not open"
shot drawer-volume
dw=$(width "$win")
xdotool mousemove --window "$win" $((dw - 216)) 136 click 1
wait_for "the Sessions tab" _screen_differs "$out/drawer-volume.png" || fail "the Sessions tab did not show"
shot drawer-session
# The drawer stays open for the burn (the row's button moves as the window widens).
xdotool mousemove 1 1

# Burn: Ctrl+B, Ctrl+D on the options sheet, Return on the result.
xdotool windowfocus --sync "$win"
xdotool key ctrl+b
[ -n "$(window "Burn Options" 60)" ] || fail "no options sheet"
shot options
xdotool key ctrl+d
[ -n "$(window "Burning" 30)" ] || fail "the burn did not start"
# The burn under way: shot at once (a screen that settles is one whose burn has ended).
import -window root "$out/progress.png"
[ -n "$(window "Burn Result" 180)" ] || fail "no result"
shot result
xdotool key Return
wait_for "the export at the ejection" test -d "$fresh/export/1" || fail "the disc was not exported at its ejection"

track=$fresh/export/1/track01.iso
listed=$(isoinfo -J -f -i "$track" | sort)
found=$(cd "$disc" && find . -mindepth 1 | sed 's|^\.||' | sort)
[ "$listed" = "$found" ] || fail "isoinfo lists $(printf '\n%s' "$listed") for $(printf '\n%s' "$found")"
osirrox -indev "$track" -extract / "$fresh/extracted" >/dev/null 2>&1 || fail "osirrox could not extract"
diff -r "$disc" "$fresh/extracted" || fail "the extracted disc differs from the folder"
echo "gui-e2e: burned and read back: $(echo "$listed" | wc -l) items"

# A second layout naming a file deleted since, to an image file: the missing-files sheet.
mkdir -p "$HOME/letters"
printf 'kept\n' >"$HOME/letters/kept.txt"
printf 'gone\n' >"$HOME/letters/gone.txt"
"$mklayout" "$HOME/letters" "$HOME/Letters.tvxd" --image "$HOME/Letters.kcd"
rm "$HOME/letters/gone.txt"
# The second launch hands the document to the first and ends; a sanitizer build on a loaded
# machine takes well over 10 s to start, so only a launch that hangs is failed, saying so.
timeout 120 "$bin" "$HOME/Letters.tvxd" || fail "the second launch ended with exit $?"
win2=$(window "Data CD - Letters")
[ -n "$win2" ] || fail "no second window"
xdotool windowfocus --sync "$win2"
xdotool key ctrl+b
[ -n "$(window "Missing Files" 30)" ] || fail "no missing-files sheet"
shot missing-files
xdotool key Escape

stop
echo "gui-e2e: passed; screenshots in $out"
