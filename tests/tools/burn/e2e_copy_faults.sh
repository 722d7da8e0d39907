#!/bin/bash
# Copies that must fail, and fail before they write or as the user must see it: an unreadable
# source, a source whose plan makes no sense, crafted images, a copy onto its own source; and the
# source drive's eject.
. "$(dirname "$0")/common.sh"
. "$(dirname "$0")/copy_sources.sh"
need sox python3 osirrox cd-info
DRIVES=$BUILD/tools/drives/tvx-drives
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
# every file of the data track, and exit 0 (their sound, track by track: e2e_copy_tao.sh).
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
osirrox -indev "$W/h/sr0/track01.iso" -extract / "$W/hx" >/dev/null 2>&1 && diff -r "$W/F" "$W/hx" >/dev/null ||
    fail "no GET CONFIGURATION: the copied data track holds other files"

# ---- A data disc's source failures, on every copy route: CD and DVD sources, to a drive and to .iso ----
# Tracks of 400 blocks holding an ISO 9660 volume: full.iso's fills its track, short.iso's ends 20
# blocks before it. A block that stays unreadable (medium error) inside the volume fails the copy
# with exit 1 naming the block and the sense, and leaves no image; past the volume (in the last 152
# blocks) it is written as silence, said as a warning, and the copy holds the whole volume. A disc
# pulled out or a drive gone in those last blocks fails the copy, never as zeros. Exit 0 only where
# the copy reads back equal.
python3 - "$W" <<'PY'
import json, sys
w = sys.argv[1]
def vol(blocks, recorded, seed):
    b = bytearray((i * 7 + seed + (i >> 11)) & 0xFF for i in range(blocks * 2048))
    def desc(blk, t):
        o = blk * 2048
        b[o:o + 2048] = bytes(2048)
        b[o] = t
        b[o + 1:o + 6] = b"CD001"
        b[o + 6] = 1
        return o
    o = desc(16, 1)
    b[o + 80:o + 84] = recorded.to_bytes(4, "little")
    b[o + 84:o + 88] = recorded.to_bytes(4, "big")
    b[o + 128:o + 132] = bytes([0, 8, 8, 0])
    desc(17, 255)
    return bytes(b)
open(w + "/full.iso", "wb").write(vol(400, 400, 1))
open(w + "/short.iso", "wb").write(vol(400, 380, 2))
json.dump({"drives": [
    {"device": "sr0", "medium": {"type": "blank-cd-r"}},
    {"device": "sr2", "medium": {"type": "blank-dvd-r"}},
    {"device": "sr6", "medium": {"type": "cd-r", "sessions": [{"tracks": [{"file": "full.iso"}]}]}},
    {"device": "sr7", "medium": {"type": "cd-r", "sessions": [{"tracks": [{"file": "short.iso"}]}]}},
    {"device": "sr8", "medium": {"type": "dvd-rom", "sessions": [{"tracks": [{"file": "full.iso"}]}]}},
    {"device": "sr9", "medium": {"type": "dvd-rom", "sessions": [{"tracks": [{"file": "short.iso"}]}]}}]},
    open(w + "/data-discs.json", "w"))
PY
medium='{"firstLba": 398, "lastLba": 398, "count": -1, "key": 3, "asc": 17}'
tail2='{"firstLba": 398, "lastLba": 399, "count": -1, "key": 3, "asc": 17}'
pulled='{"kind": "removeMedium", "firstLba": 390, "lastLba": 399}'
gone='{"kind": "vanish", "firstLba": 390, "lastLba": 399}'
# source fault route expected-exit expected-text (asked nothing, a copy to a DVD is written session
# at once, as one to a CD on a drive that can)
while read -r src fault route want text; do
    case $src in sr6 | sr7) dst=sr0 ;; *) dst=sr2 ;; esac
    case $src in sr6 | sr8) vol=full; blocks=400 ;; *) vol=short; blocks=380 ;; esac
    what="$src $fault $route"
    d=$(with_faults "$W/data-discs.json" "$src" "[${!fault}]")
    out="$W/df-$src-$fault-$route"
    rm -f "$out.iso"
    if [ "$route" = iso ]; then
        status env TVX_SIMULATED_DRIVES="$d" "$B" copy --from "$src" --image "$out.iso" --fake-clock >/dev/null 2>"$W/log"
    else
        status env TVX_SIMULATED_DRIVES="$d" "$B" copy --from "$src" --to "$dst" --fake-clock --export "$out" \
            >/dev/null 2>"$W/log"
    fi
    [ "$(rc)" = "$want" ] && grep >/dev/null -F -- "${text//_/ }" "$W/log" || fail "$what: exit $(rc): $(cat "$W/log")"
    if [ "$route" = iso ]; then copy=$out.iso; else copy=$out/$dst/track01.iso; fi
    if [ "$want" = 0 ]; then
        # The whole volume, then the zeros written for the unreadable blocks past it.
        starts_with "$copy" "$W/$vol.iso" $((blocks * 2048)) || fail "$what: the copy does not hold the volume"
        [ "$(tail -c +$((398 * 2048 + 1)) "$copy" | head -c $((2 * 2048)) | tr -d '\0' | wc -c)" = 0 ] ||
            fail "$what: the unreadable blocks are not silence"
        [ "$route" != iso ] || "$DRIVES" image-info "$copy" >/dev/null 2>&1 || fail "$what: the .iso is refused"
    else
        [ ! -e "$out.iso" ] || fail "$what: a failed copy left $out.iso"
        # The destination disc holds less than the source, and nothing passes it off as whole.
        [ "$route" = iso ] || ! starts_with "$copy" "$W/$vol.iso" 2>/dev/null ||
            fail "$what: the failed copy's disc holds the whole source"
    fi
done <<'ROWS'
sr6 medium drive 1 block_398_of_the_source_disc_(track_1)_could_not_be_read:_sense_3/11/00
sr6 medium iso 1 block_398_of_the_source_disc_(track_1)_could_not_be_read:_sense_3/11/00
sr8 medium drive 1 block_398_of_the_source_disc_(track_1)_could_not_be_read:_sense_3/11/00
sr8 medium iso 1 block_398_of_the_source_disc_(track_1)_could_not_be_read:_sense_3/11/00
sr7 tail2 drive 0 warning:_2_blocks_at_the_end_of_track_1_could_not_be_read_and_were_written_as_silence
sr7 tail2 iso 0 warning:_2_blocks_at_the_end_of_track_1_could_not_be_read_and_were_written_as_silence
sr9 tail2 drive 0 warning:_2_blocks_at_the_end_of_track_1_could_not_be_read_and_were_written_as_silence
sr9 tail2 iso 0 warning:_2_blocks_at_the_end_of_track_1_could_not_be_read_and_were_written_as_silence
sr7 pulled iso 1 -1129
sr9 pulled drive 1 -1129
sr7 gone iso 1 -1129
sr9 gone drive 1 -1129
ROWS

# The second track's READ TRACK INFORMATION fails: the plan is refused, nothing is written.
d=$(with_faults "$W/machine.json" sr1 '[{"opcode": 82, "skip": 1, "count": 1}]')
status env TVX_SIMULATED_DRIVES="$d" "$B" copy --from sr1 --to sr0 --sao --fake-clock \
    --export "$W/q" >/dev/null 2>"$W/log"
[ "$(rc)" = 1 ] && grep >/dev/null -- "-1139" "$W/log" && grep >/dev/null -- "table of contents of the disc in /sim/bus0/sr1" "$W/log" && no_write "$W/q/sr0" || fail "failed track query: exit $(rc): $(cat "$W/log")"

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
    # Refused with the header's own code, naming the image and the session that does not fit.
    [ "$(rc)" = 1 ] && grep >/dev/null -- "-1380" "$W/log" && grep >/dev/null -- "$img.kcd cannot be copied" "$W/log" &&
        no_write "$W/$img/sr0" ||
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
