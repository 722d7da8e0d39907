#!/usr/bin/env bash
# The real binary under Xvfb: splash then a centred chooser, SIGTERM ends it with status 0; a launch
# by document shows only that document, a second launch hands its file over and exits 0, after
# kill -9 the next launch is primary, and closing the last window ends the program. A layout file cut
# short is told by an alert above the chooser, with the focus, saying it is cut short. An MP3 CD layout
# whose picture is left out shows its note on its window; SIGTERM asks to save the changed layout and
# Don't Save ends the program with 0.
set -euo pipefail
src=$1 bin=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
TVX_BIN=$bin bash "$src/scripts/gui-shot.sh" launch "$out" | tee "$out/launch.log"
grep -q "exit status after SIGTERM: 0" "$out/launch.log"
test -s "$out/splash.png" && test -s "$out/chooser.png"
TVX_BIN=$bin bash "$src/scripts/gui-shot.sh" document "$out" | tee "$out/document.log"
grep -q "second launch: exit 0" "$out/document.log"
grep -q "the first instance's temporary files stayed" "$out/document.log"
grep -q "closing the last window ended the program: exit 0" "$out/document.log"
grep -q '"Data CD - b"' "$out/windows.txt"
TVX_BIN=$bin bash "$src/scripts/gui-shot.sh" unreadable "$out" | tee "$out/unreadable-run.log"
grep -q "Return put the alert away; the chooser stays" "$out/unreadable-run.log"
grep -q "no dictionary: cut short" "$out/unreadable.log"
if grep -q "nested too deeply" "$out/unreadable.log"; then exit 1; fi
test -s "$out/unreadable-layout.png"
TVX_BIN=$bin TVX_MKLAYOUT=$(dirname "$bin")/../tools/mklayout/mklayout TVX_SHOT_STEPS=no \
  bash "$src/scripts/gui-shot.sh" mp3 "$out" | tee "$out/mp3-run.log"
grep -q "exit status after SIGTERM and Don't Save: 0" "$out/mp3-run.log"
test -s "$out/mp3-note.png" && test -s "$out/mp3-save-question.png"
