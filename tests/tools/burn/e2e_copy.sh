#!/bin/bash
# Disc copies with tvx-burn along the copy window's three routes, compared byte for byte with their
# sources: drive to drive, drive to image and back, a read-only drive's raw device to a drive.
. "$(dirname "$0")/common.sh"
. "$(dirname "$0")/copy_sources.sh"
need sox cd-info cdrskin osirrox python3
make_copy_sources

texts() { (cd "$1" && cdrskin textfile_to_v07t=packs.cdt 2>/dev/null | grep -v '^cdrskin'); }

# The copy's tracks begin with the source's and hold only zeros behind (a session-at-once copy
# gives the 2 blocks behind each track to the track, where the source counts them to the pregap);
# both discs list the same tracks, types and starts and carry the same CD-Text.
same_as_source() {
    local src=$1 dst=$2 what=$3 f
    for f in "$src"/track*.pcm "$src"/track*.iso; do
        starts_with_then_zeros "$dst/$(basename "$f")" "$f" || fail "$what: $(basename "$f") differs"
    done
    [ "$(cue_tracks "$src/disc.cue")" = "$(cue_tracks "$dst/disc.cue")" ] ||
        fail "$what: the track lists differ: $(cue_tracks "$dst/disc.cue")"
    [ -n "$(texts "$src")" ] && [ "$(texts "$src")" = "$(texts "$dst")" ] || fail "$what: the CD-Text differs"
}

# Drive to drive, session at once.
"$B" copy --from sr1 --to sr0 --sao --fake-clock --export "$W/a" >"$W/size" 2>"$W/log" || fail "sr1 to sr0: $(cat "$W/log")"
starts_with "$W/a/sr1/track01.iso" "$W/data.iso" && cmp -s "$W/a/sr1/track02.pcm" "$W/tone1.pcm" ||
    fail "the source disc does not hold the fixture"
same_as_source "$W/a/sr1" "$W/a/sr0" "drive to drive"
# Session at once every index and the lead-out stay where the source has them (no run-out blocks
# inserted before a pregap).
[ "$(grep INDEX "$W/a/sr1/disc.cue")" = "$(grep INDEX "$W/a/sr0/disc.cue")" ] ||
    fail "drive to drive: the indexes moved: $(grep INDEX "$W/a/sr0/disc.cue")"
[ "$(leadout_lsn "$W/a/sr1/disc.cue")" = "$(leadout_lsn "$W/a/sr0/disc.cue")" ] || fail "drive to drive: the lead-out moved"
osirrox -indev "$W/a/sr0/track01.iso" -extract / "$W/x" >/dev/null 2>&1 || fail "osirrox of the copied data track"
diff -r "$W/F" "$W/x" >/dev/null || fail "the copied data track holds other files"
[ "$(awk '{print $2}' "$W/size")" = "$(leadout_lsn "$W/a/sr0/disc.cue")" ] ||
    fail "sized $(cat "$W/size"), the copy ends at $(leadout_lsn "$W/a/sr0/disc.cue")"

# Drive to drive asked track at once, on a drive that writes session at once: the copy is written
# session at once, with every track where the source has it and the CD-Text.
"$B" copy --from sr1 --to sr0 --fake-clock --export "$W/t" >"$W/size" 2>"$W/log" || fail "track at once: $(cat "$W/log")"
same_as_source "$W/a/sr1" "$W/t/sr0" "track at once on a session-at-once drive"
[ "$(awk '{print $2}' "$W/size")" = "$(leadout_lsn "$W/t/sr0/disc.cue")" ] || fail "track at once: sized $(cat "$W/size")"

# A drive that writes a CD-RW track at once only (copies written track at once: e2e_copy_tao.sh).
python3 - "$W/copy-sources.json" "$W/tao-only.json" <<'PY'
import json, sys
m = json.load(open(sys.argv[1]))
m["drives"].append({"device": "sr4", "sessionAtOnceCDRW": False, "medium": {"type": "blank-cd-rw"}})
json.dump(m, open(sys.argv[2], "w"))
PY

# A drive written with WRITE CONTINUE takes copies track at once, which carry no CD-Text: tvx-burn
# says so before the burn.
python3 - "$W/copy-sources.json" "$W/write-continue.json" <<'PY'
import json, sys
m = json.load(open(sys.argv[1]))
m["drives"].append({"device": "sr5", "vendor": "SONY", "product": "CD-RW  CRX140E",
                    "medium": {"type": "blank-cd-r"}})
json.dump(m, open(sys.argv[2], "w"))
PY
TVX_SIMULATED_DRIVES=$W/write-continue.json "$B" copy --from sr1 --to sr5 --fake-clock >/dev/null 2>"$W/log" ||
    fail "write continue: $(cat "$W/log")"
note=$(grep -nx "tvx-burn: note: the destination drive writes copies track at once: the source's CD-Text will be lost" \
    "$W/log" | cut -d: -f1)
[ -n "$note" ] && [ "$note" -lt "$(grep -n "^written [0-9]* of [0-9]* blocks" "$W/log" | cut -d: -f1)" ] ||
    fail "write continue: the CD-Text loss is not told before the burn: $(cat "$W/log")"

# A cue sheet whose gap (INDEX 00 to INDEX 01 inside its FILE) holds a tone: a copy session at once
# writes the tone there, not silence, and keeps both indexes.
sox -n -r 44100 -c 2 -b 16 -e signed -L -t raw "$W/ga.raw" synth "$((300 * 588))s" sine 440 vol 0.5
sox -n -r 44100 -c 2 -b 16 -e signed -L -t raw "$W/gg.raw" synth "$((150 * 588))s" sine 1000 vol 0.5
sox -n -r 44100 -c 2 -b 16 -e signed -L -t raw "$W/gb.raw" synth "$((200 * 588))s" sine 660 vol 0.5
cat "$W/ga.raw" "$W/gg.raw" "$W/gb.raw" >"$W/gap.bin"
printf 'FILE "gap.bin" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    INDEX 00 00:04:00\n    INDEX 01 00:06:00\n' \
    >"$W/gap.cue"
"$B" copy --from-image "$W/gap.cue" --to sr0 --sao --fake-clock --export "$W/gc" >/dev/null 2>"$W/log" ||
    fail "cue with a gap: $(cat "$W/log")"
n=$(stat -c %s "$W/gc/sr0/disc.bin")
[ "$n" -ge $((450 * 2352)) ] && cmp -n "$n" "$W/gc/sr0/disc.bin" "$W/gap.bin" ||
    fail "cue with a gap: the copy is not the sheet's sound, its gap's tone among it"
[ "$(grep INDEX "$W/gc/sr0/disc.cue")" = "$(grep INDEX "$W/gap.cue")" ] || fail "cue with a gap: the indexes moved"

# A disc without gaps between its tracks cannot be copied track at once without moving them: the
# copy is refused before anything is written.
python3 - "$W/tao-only.json" "$W/gapless.json" <<'PY'
import json, sys
m = json.load(open(sys.argv[1]))
m["drives"][1]["medium"]["sessions"][0]["tracks"][2]["pregap"] = 0
json.dump(m, open(sys.argv[2], "w"))
PY
if TVX_SIMULATED_DRIVES=$W/gapless.json "$B" copy --from sr1 --to sr4 --fake-clock --export "$W/g" >/dev/null 2>"$W/log"; then
    fail "a gapless disc was copied track at once"
fi
grep -q "error -1135" "$W/log" || fail "gapless: no reason given: $(cat "$W/log")"
! grep -q "^2a " "$W/g/sr4/commands.log" || fail "gapless: the refused copy wrote to the disc"

# Drive to image and back.
"$B" copy --from sr1 --image "$W/c.kcd" --size-only --fake-clock >"$W/size" 2>"$W/log" || fail "sizing: $(cat "$W/log")"
"$B" copy --from sr1 --image "$W/c.kcd" --fake-clock >/dev/null 2>"$W/log" || fail "sr1 to image: $(cat "$W/log")"
[ "$(awk '{print $2}' "$W/size")" = "$(stat -c %s "$W/c.kcd")" ] || fail "sized $(cat "$W/size"), wrote $(stat -c %s "$W/c.kcd")"
python3 "$SRC/tools/kcd_dump.py" "$W/c.kcd" | python3 -c '
import json, sys
d = json.load(sys.stdin)
assert d["sessionCount"] == 1 and d["trackCount"] == 3, d
assert [t["kind"] for t in d["tracks"]] == [1, 0, 0], d["tracks"]
assert [t["startAddress"] for t in d["tracks"]] == [0, 750, 1900], d["tracks"]
assert d["cdTextLength"] > 0, d["cdTextLength"]
' || fail "the image records"
"$B" copy --from-image "$W/c.kcd" --to sr0 --sao --fake-clock --export "$W/b" >/dev/null 2>"$W/log" ||
    fail "image to sr0: $(cat "$W/log")"
same_as_source "$W/a/sr1" "$W/b/sr0" "image to drive"

# A read-only drive, read through its raw device: each track is the fixture's user data.
"$B" copy --from sr3 --to sr0 --sao --fake-clock --export "$W/r" >/dev/null 2>"$W/log" || fail "sr3 to sr0: $(cat "$W/log")"
starts_with "$W/r/sr0/track01.iso" "$W/data.iso" || fail "raw copy: the data track differs"
starts_with "$W/r/sr0/track02.pcm" "$W/tone1.pcm" || fail "raw copy: track 2 differs"
starts_with "$W/r/sr0/track03.pcm" "$W/tone2.pcm" || fail "raw copy: track 3 differs"

# The machine's pressed CD carries its CD-Text into the copy.
TVX_SIMULATED_DRIVES=$SRC/platform/simdrive/examples/machine.json \
    "$B" copy --from sr1 --to sr0 --sao --fake-clock --export "$W/m" >/dev/null 2>"$W/log" || fail "machine: $(cat "$W/log")"
texts "$W/m/sr0" | grep >/dev/null "Demo Album" || fail "machine: no disc title in the copy's CD-Text"
# A disc written track at once: the 2 run-out blocks behind each track cannot be read. A copy
# writes them as silence and says so, track by track.
cat >"$W/tao.json" <<JSON
{"drives": [{"device": "sr0", "medium": {"type": "blank-cd-r"}},
  {"device": "sr1", "medium": {"type": "cd-r", "sessions": [{"tracks": [
     {"audio": true, "file": "$W/tone1.pcm", "trackAtOnce": true},
     {"audio": true, "file": "$W/tone2.pcm", "trackAtOnce": true}]}]}}]}
JSON
TVX_SIMULATED_DRIVES=$W/tao.json "$B" copy --from sr1 --to sr0 --sao --fake-clock >/dev/null 2>"$W/log" ||
    fail "copy of a track-at-once disc: $(cat "$W/log")"
for t in 1 2; do
    grep -qx "tvx-burn: warning: 2 blocks at the end of track $t could not be read and were written as silence" "$W/log" ||
        fail "no warning of track $t's unread run-out: $(cat "$W/log")"
done
echo "1 passed, 0 failed"
