#!/bin/bash
# A mixed-mode disc session at once and a CD Extra track at once on the simulated CD-R; the CD
# Extra's .kcd and .cue images copied session at once to a blank CD-R keep their second session
# where the image has it, behind the first session's lead-out, lead-in and pregap.
. "$(dirname "$0")/common.sh"
need sox osirrox cd-info isoinfo python3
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
    remove_tree "$3"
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

# Image, then copy: the second session starts where the drive's next writable address lies after
# the first was closed, which is where the image planned it (its file system points there).
for kind in kcd cue; do
    "$B" extra --image "$W/extra.$kind" --format 0x200 --fake-clock "$W/F" "$W/t1.wav" "$W/t2.wav" \
        >/dev/null 2>"$W/log" || fail "extra to .$kind: $(cat "$W/log")"
    at=$("$BUILD/tools/drives/tvx-drives" image-info "$W/extra.$kind" | awk '/track  3  session 2/ {print $6}')
    [ -n "$at" ] || fail "image-info of extra.$kind names no second session"
    "$B" copy --from-image "$W/extra.$kind" --to sr0 --sao --fake-clock --export "$W/c$kind" \
        >/dev/null 2>"$W/log" || fail "copy of extra.$kind: $(cat "$W/log")"
    info "$W/c$kind" | grep >/dev/null "session #2 starts at track  3, LSN: $at" ||
        fail "copy of extra.$kind: data session not at $at: $(info "$W/c$kind" | grep -i session)"
    python3 -c "import json; d=json.load(open('$W/c$kind/sr0/manifest.json'))
assert d['sessions'][0]['leadOutStart'] == $at - 11400, d['sessions']
assert d['events'] == ['session at once written'] * 2, d['events']" || fail "copy of extra.$kind: sessions"
    for n in 1 2; do
        starts_with_then_zeros "$W/c$kind/sr0/track0$n.pcm" "$W/e/sr0/track0$n.pcm" ||
            fail "copy of extra.$kind: track $n differs"
    done
    extract "$W/c$kind/sr0/track03.iso" "$at" "$W/z" || fail "copy of extra.$kind: data track"
    isoinfo -i "$W/c$kind/sr0/disc.iso" -T "$at" -x "/README.TXT;1" | cmp -s - "$W/F/readme.txt" ||
        fail "copy of extra.$kind: isoinfo does not read the second session at $at"
done
echo "1 passed, 0 failed"
