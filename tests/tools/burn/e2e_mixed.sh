#!/bin/bash
# A mixed-mode disc session at once and a CD Extra track at once on the simulated CD-R.
. "$(dirname "$0")/common.sh"
need sox osirrox cd-info python3
make_folder "$W/F"
make_tone "$W/t1.wav" 1000 440
make_tone "$W/t2.wav" 2000 660
info() { cd-info --no-device-info --no-cddb --cue-file="$1/sr0/disc.cue" 2>/dev/null; }
# Track N's start in the exported cue sheet, as an LSN.
cue_start() {
    python3 - "$1/sr0/disc.cue" "$2" <<'PY'
import re, sys
lines = open(sys.argv[1]).read().splitlines()
track = None
for l in lines:
    m = re.match(r"\s*TRACK (\d+)", l)
    if m:
        track = int(m.group(1))
    m = re.match(r"\s*INDEX 01 (\d+):(\d+):(\d+)", l)
    if m and track == int(sys.argv[2]):
        print((int(m.group(1)) * 60 + int(m.group(2))) * 75 + int(m.group(3)))
PY
}
extract() {  # image, session start, folder
    rm -rf "$3"
    osirrox -displacement "-$2" -indev "$1" -extract / "$3" >/dev/null 2>&1 || return 1
    diff -r "$W/F" "$3"
}

"$B" mixed --to sr0 --sao --format 0x200 --fake-clock --export "$W/m" "$W/F" "$W/t1.wav" >/dev/null 2>&1 ||
    fail "mixed burn"
start=$(cue_start "$W/m" 2)
info "$W/m" | grep -E >/dev/null "^ +2: [0-9:]+ +0*$start +audio" || fail "mixed: track 2 is not audio at $start"
extract "$W/m/sr0/track01.iso" 0 "$W/x" || fail "mixed: data track"

"$B" extra --to sr0 --format 0x200 --fake-clock --export "$W/e" "$W/F" "$W/t1.wav" "$W/t2.wav" \
    >"$W/size.txt" 2>&1 || fail "extra burn"
start2=$(cue_start "$W/e" 2)
info "$W/e" | grep -E >/dev/null "^ +2: [0-9:]+ +0*$start2 +audio" || fail "extra: track 2 is not audio at $start2"
# The data session where planning put it: (1000 + 2) + (150 + 2000 + 2) + 11400.
info "$W/e" | grep >/dev/null "session #2 starts at track  3, LSN: 14554" || fail "extra: data session not at 14554"
python3 -c "import json,sys; d=json.load(open('$W/e/sr0/manifest.json')); assert len(d['sessions']) == 2" ||
    fail "extra: not two sessions"
extract "$W/e/sr0/track03.iso" 14554 "$W/y" || fail "extra: data track"
echo "1 passed, 0 failed"
