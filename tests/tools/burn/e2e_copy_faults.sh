#!/bin/bash
# Copies that must fail, and fail before they write or as the user must see it: an unreadable
# source, a source whose plan makes no sense, crafted images, a copy onto its own source; and the
# source drive's eject.
. "$(dirname "$0")/common.sh"
. "$(dirname "$0")/copy_sources.sh"
need sox python3 osirrox cd-info
make_copy_sources
status() { set +e; "$@"; echo $? >"$W/rc"; set -e; }
rc() { cat "$W/rc"; }
no_write() { [ -f "$1/commands.log" ] && ! grep >/dev/null "^2a " "$1/commands.log"; }

# A description of the machine with faults added to one drive.
with_faults() {
    python3 - "$1" "$2" "$3" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
for drive in d["drives"]:
    if drive["device"] == sys.argv[2]:
        drive["faults"] = json.loads(sys.argv[3])
json.dump(d, open(sys.argv[1] + ".faulty.json", "w"))
PY
    echo "$1.faulty.json"
}

# READ CD failing for ever at block 500 of the machine's pressed CD: exit 1 naming -1129 and the
# drive's sense.
cp "$SRC/platform/simdrive/examples/machine.json" "$W/machine.json"
d=$(with_faults "$W/machine.json" sr1 '[{"opcode": 190, "firstLba": 500, "lastLba": 500, "count": -1}]')
status env TVX_SIMULATED_DRIVES="$d" "$B" copy --from sr1 --to sr0 --sao --fake-clock >/dev/null 2>"$W/log"
[ "$(rc)" = 1 ] && grep >/dev/null -- "-1129" "$W/log" && grep >/dev/null "(03h, 11h, 00h), Medium Error" "$W/log" ||
    fail "unreadable source: exit $(rc): $(cat "$W/log")"

# A destination that refuses GET CONFIGURATION is not known to write session at once: the copy
# falls back to track at once and says so before anything else. The pressed CD of the machine (its
# tracks without gaps between them) is then refused (-1135) before any write; the copy sources
# (gaps of 150 blocks, a data track whose volume ends before its last 2 blocks) are copied with
# every track where the source has it, every file of the data track, and exit 0.
gc_note="tvx-burn: note: the destination drive did not answer GET CONFIGURATION, so it is not known to write session at once"
d=$(with_faults "$W/machine.json" sr0 '[{"opcode": 70, "count": -1, "key": 5, "asc": 32, "ascq": 0}]')
status env TVX_SIMULATED_DRIVES="$d" "$B" copy --from sr1 --to sr0 --fake-clock --export "$W/g" >/dev/null 2>"$W/log"
[ "$(rc)" = 1 ] && grep -n >/dev/null -- "-1135" "$W/log" && no_write "$W/g/sr0" ||
    fail "no GET CONFIGURATION, pressed CD: exit $(rc): $(cat "$W/log")"
[ "$(grep -n -F "$gc_note" "$W/log" | cut -d: -f1)" = 1 ] && [ "$(grep -n -- "-1135" "$W/log" | head -n 1 | cut -d: -f1)" -gt 1 ] ||
    fail "no GET CONFIGURATION, pressed CD: the fallback is not told first: $(cat "$W/log")"
d=$(with_faults "$W/copy-sources.json" sr0 '[{"opcode": 70, "count": -1, "key": 5, "asc": 32, "ascq": 0}]')
status env TVX_SIMULATED_DRIVES="$d" "$B" copy --from sr1 --to sr0 --fake-clock --export "$W/h" >/dev/null 2>"$W/log"
[ "$(rc)" = 0 ] && grep >/dev/null -F "$gc_note" "$W/log" ||
    fail "no GET CONFIGURATION, copy sources: exit $(rc): $(cat "$W/log")"
[ "$(cue_tracks "$W/h/sr1/disc.cue")" = "$(cue_tracks "$W/h/sr0/disc.cue")" ] ||
    fail "no GET CONFIGURATION: the tracks moved: $(cue_tracks "$W/h/sr0/disc.cue")"
for f in "$W/h/sr1"/track*; do
    n=$(($(stat -c %s "$f") - 2 * 2352))
    starts_with "$W/h/sr0/$(basename "$f")" "$f" "$n" || fail "no GET CONFIGURATION: $(basename "$f") differs"
done
osirrox -indev "$W/h/sr0/track01.iso" -extract / "$W/hx" >/dev/null 2>&1 && diff -r "$W/F" "$W/hx" >/dev/null ||
    fail "no GET CONFIGURATION: the copied data track holds other files"

# The second track's READ TRACK INFORMATION fails: the plan is refused, nothing is written.
d=$(with_faults "$W/machine.json" sr1 '[{"opcode": 82, "skip": 1, "count": 1}]')
status env TVX_SIMULATED_DRIVES="$d" "$B" copy --from sr1 --to sr0 --sao --fake-clock \
    --export "$W/q" >/dev/null 2>"$W/log"
[ "$(rc)" = 1 ] && grep >/dev/null -- "-1123" "$W/log" && no_write "$W/q/sr0" || fail "failed track query: exit $(rc): $(cat "$W/log")"

# Crafted images: a second session starting at 5000, and a first session whose track runs past the
# lead-out the second session's start implies. Both refused before any write.
make_tone "$W/short.wav" 1000 440
"$B" extra --image "$W/e.kcd" --fake-clock "$W/F" "$W/short.wav" >/dev/null 2>&1 || fail "the two-session image"
craft() {
    python3 - "$W/e.kcd" "$1" "$2" <<'PY'
import struct, sys
src, start, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
b = bytearray(open(src, "rb").read())
struct.pack_into("<i", b, 1198 + 90 + 18, start)       # session 2's start address
struct.pack_into("<i", b, 10110 + 842 + 720, start)    # its track's start address
open(out, "wb").write(b)
PY
}
craft 5000 "$W/early.kcd"
craft 12000 "$W/overlap.kcd"
for img in early overlap; do
    status "$B" copy --from-image "$W/$img.kcd" --to sr0 --fake-clock --export "$W/$img" >/dev/null 2>"$W/log"
    [ "$(rc)" = 1 ] && grep >/dev/null -- "-1123" "$W/log" && no_write "$W/$img/sr0" ||
        fail "crafted image $img: exit $(rc): $(cat "$W/log")"
done

# A copy onto its own source: refused, the image unchanged.
"$B" copy --from sr1 --image "$W/c.kcd" --fake-clock >/dev/null 2>&1 || fail "the source image"
sum=$(md5sum <"$W/c.kcd")
status "$B" copy --from-image "$W/c.kcd" --image "$W/c.kcd" --fake-clock >/dev/null 2>"$W/log"
[ "$(rc)" = 1 ] && grep >/dev/null -- "-1122" "$W/log" || fail "image onto itself: exit $(rc): $(cat "$W/log")"
[ "$(md5sum <"$W/c.kcd")" = "$sum" ] || fail "image onto itself: the image changed"
status "$B" copy --from sr0 --to sr0 --fake-clock >/dev/null 2>"$W/log"
[ "$(rc)" = 1 ] && grep >/dev/null -- "-1122" "$W/log" || fail "drive onto itself: exit $(rc): $(cat "$W/log")"

# The source ejects its disc after the last read: removal allowed, then START STOP UNIT eject.
"$B" copy --from sr1 --to sr0 --sao --eject-source --fake-clock --export "$W/j" >/dev/null 2>"$W/log" ||
    fail "eject: $(cat "$W/log")"
tail -n 3 "$W/j/sr1/commands.log" | python3 -c '
import sys
lines = [l.split() for l in sys.stdin.read().splitlines()]
allow = [i for i, l in enumerate(lines) if l[0] == "1e" and int(l[4], 16) & 3 == 0]
eject = [i for i, l in enumerate(lines) if l[0] == "1b" and int(l[4], 16) & 3 == 2]
assert allow and eject and allow[-1] < eject[-1], lines
' || fail "eject: $(tail -n 3 "$W/j/sr1/commands.log")"
echo "1 passed, 0 failed"
