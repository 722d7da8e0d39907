#!/usr/bin/env bash
# The real application copying a disc on a simulated machine, driven by the keys a user presses,
# and the copy compared byte for byte with its source:
#   - a machine whose sr1 holds a short disc of two tones and whose sr0 holds a blank CD-R and
#     exports its disc at each ejection; a CD Copy layout naming sr1 as source and sr0 as
#     destination;
#   - torvanex opened on the layout: Ctrl+B (the disc is read to disk first, then the options
#     sheet), Ctrl+D (the copy), Return (the result's OK, which ejects the copy and so exports it);
#   - each exported track begins with the bytes of its source tone.
# Screenshots: copy-window, copy-options, copy-result (.png) in the folder given
# (build/default/gui-e2e-copy by default); look at them.
# Usage: xvfb-run -a scripts/gui-e2e-copy.sh [folder]. Exits 77 (skipped) with a message where it
# cannot run: no display, a tool or the build missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/tests/support/x-window.sh"
bin=${TVX_BIN:-$root/build/default/GUI/torvanex}
skip() {
  echo "gui-e2e-copy: SKIPPED: $*" >&2
  exit 77
}
fail() {
  echo "gui-e2e-copy: FAILED: $*" >&2
  exit 1
}

if [ -z "${TVX_E2E_INNER:-}" ]; then
  [ -x "$bin" ] || skip "$bin is not built"
  for tool in xdotool xwininfo import python3 cmp; do
    command -v "$tool" >/dev/null || skip "$tool is missing (scripts/install-deps.sh)"
  done
  out=$(mkdir -p "${1:-$root/build/default/gui-e2e-copy}" && cd "${1:-$root/build/default/gui-e2e-copy}" && pwd)
  if command -v Xvfb >/dev/null; then
    exec "$root/tests/support/x-server-run.sh" -s '-screen 0 1280x800x24' env TVX_E2E_INNER=1 bash "$0" "$out"
  fi
  [ -n "${DISPLAY:-}" ] || skip "no display and no Xvfb"
  TVX_E2E_INNER=1 exec bash "$0" "$out"
fi

out=$1
fresh=$(mktemp -d)
pid=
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
  rm -rf "$fresh"
}
trap cleanup EXIT
for d in config runtime cache home; do mkdir -m 700 "$fresh/$d"; done
export XDG_CONFIG_HOME=$fresh/config XDG_RUNTIME_DIR=$fresh/runtime XDG_CACHE_HOME=$fresh/cache HOME=$fresh/home
rm -f "$out"/copy-*.png

window() {
  x_window "^$1\$" "${2:-30}" "$pid" || true
}
shot() { x_shot "$out/$1.png"; }

# Two tones of raw CD audio (1000 and 800 blocks) and the machine.
python3 - "$fresh" <<'PY'
import json, math, struct, sys
d = sys.argv[1]
for name, blocks, hz in (("tone1.pcm", 1000, 440), ("tone2.pcm", 800, 880)):
    frames = blocks * 588
    with open(f"{d}/{name}", "wb") as f:
        f.write(b"".join(struct.pack("<hh", v, v) for v in
                         (int(8000 * math.sin(2 * math.pi * hz * i / 44100)) for i in range(frames))))
machine = {"drives": [
    {"device": "sr0", "vendor": "TVXSIM", "product": "DVD-RW SIMWRITER", "revision": "1.00",
     "interconnect": "ATAPI", "exportOnEject": f"{d}/export", "medium": {"type": "blank-cd-r", "minutes": 80}},
    {"device": "sr1", "vendor": "TVXSIM", "product": "DVD-RW SIMWRITER", "revision": "2.00",
     "interconnect": "ATAPI", "medium": {"type": "cd-r", "sessions": [{"tracks": [
         {"audio": True, "file": "tone1.pcm"}, {"audio": True, "file": "tone2.pcm"}]}],
         "cdText": [{"title": "Two Tones", "performer": "Torvane Players"}, {"title": "Low"}, {"title": "High"}]}}]}
json.dump(machine, open(f"{d}/machine.json", "w"), indent=2)
PY
export TVX_SIMULATED_DRIVES=$fresh/machine.json
cat >"$HOME/Copy.tvxc" <<XML
<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>
<key>Signature</key><string>QOR TVX 9988</string>
<key>Source Vendor</key><string>TVXSIM</string><key>Source Model</key><string>DVD-RW SIMWRITER</string>
<key>Source Version</key><string>2.00</string>
<key>Destination Vendor</key><string>TVXSIM</string><key>Destination Model</key><string>DVD-RW SIMWRITER</string>
<key>Destination Version</key><string>1.00</string><key>Destination Path</key><string></string>
</dict></plist>
XML

"$bin" "$HOME/Copy.tvxc" &
pid=$!
xdotool mousemove 1 1
win=$(window "Disc Copy - Copy")
[ -n "$win" ] || fail "no copy window"
shot copy-window

xdotool windowfocus --sync "$win"
xdotool key ctrl+b
[ -n "$(window "Burn Options" 120)" ] || fail "no options sheet after the read"
shot copy-options
xdotool key ctrl+d
[ -n "$(window "Burn Result" 180)" ] || fail "no result"
shot copy-result
xdotool key Return
wait_for "the export at the ejection" test -d "$fresh/export/1" || fail "the copy was not exported at its ejection"
for n in 1 2; do
  src=$fresh/tone$n.pcm
  dst=$fresh/export/1/track0$n.pcm
  cmp -n "$(stat -c %s "$src")" "$src" "$dst" >/dev/null || fail "track $n differs from its source"
done
stop
echo "gui-e2e-copy: passed: both tracks copied byte for byte; screenshots in $out"
