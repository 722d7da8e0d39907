#!/bin/bash
# Track-at-once copies of audio CDs keep every block of sound. On each writer that takes a copy
# track at once (a WRITE CONTINUE drive, a CD-RW writer without session at once, a drive that
# refuses GET CONFIGURATION), from an authoring drive, a read-only drive's raw device and a .cue
# image whose tracks hold sound to their last sample, every audio track of the copy holds its
# source's sound to the last sample: the drive's run-out follows it, and each track behind starts 2
# blocks later. Blocks that hold no sound (a disc's own run-out) make way instead, so a disc written
# track at once copies with every start in place. The drive writes a silent gap of its own before
# each track: a pregap that holds sound (the read-only drive's and the .cue's gap tone) goes at the
# end of the track before it, every sample in its order, said before the burn, and what follows
# starts later. A data track that would move is refused before anything is written. Session at
# once, a read-only drive's pregap is copied as the disc holds it.
. "$(dirname "$0")/common.sh"
. "$(dirname "$0")/copy_sources.sh"
need sox cd-info osirrox python3
make_copy_sources

# The sources beside copy_sources': tone1, a 150-block gap holding a third tone, then tone2, each
# to its last sample, as a read-only drive's raw sectors (sr7) and as a .cue image; and a CD Extra
# whose audio session ends in sound (sr8).
sox -r 44100 -c 2 -n -b 16 -e signed -L -t raw "$W/gap.raw" synth "$((150 * 588))s" sine 1000 vol 0.5
cat "$W/tone1.pcm" "$W/gap.raw" "$W/tone2.pcm" >"$W/full.bin"
cat "$W/tone1.pcm" "$W/gap.raw" >"$W/tone1gap.pcm"
printf 'FILE "full.bin" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    INDEX 00 %s\n    INDEX 01 %s\n' \
    "$(printf '%02d:%02d:%02d' $((TONE1_BLOCKS / 4500)) $((TONE1_BLOCKS / 75 % 60)) $((TONE1_BLOCKS % 75)))" \
    "$(printf '%02d:%02d:%02d' $(((TONE1_BLOCKS + 150) / 4500)) $(((TONE1_BLOCKS + 150) / 75 % 60)) $(((TONE1_BLOCKS + 150) % 75)))" \
    >"$W/full.cue"
python3 - "$W" "$TONE1_BLOCKS" "$TONE2_BLOCKS" <<'PY'
import json, sys
w, one, two = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
m = json.load(open(w + "/copy-sources.json"))
m["drives"] += [
    {"device": "sr4", "sessionAtOnceCDRW": False, "medium": {"type": "blank-cd-rw"}},
    {"device": "sr5", "vendor": "SONY", "product": "CD-RW  CRX140E", "medium": {"type": "blank-cd-r"}},
    {"device": "sr6", "medium": {"type": "blank-cd-r"},
     "faults": [{"opcode": 70, "count": -1, "key": 5, "asc": 32, "ascq": 0}]},
    {"device": "sr7", "kind": "reader", "medium": {"type": "raw-cd", "file": "full.bin", "tracks": [
        {"audio": True, "blocks": one}, {"audio": True, "blocks": two, "pregap": 150}]}},
    {"device": "sr8", "medium": {"type": "cd-r", "sessions": [
        {"tracks": [{"audio": True, "file": "tone1.pcm"}, {"audio": True, "file": "tone2.pcm"}]},
        {"tracks": [{"file": "data.iso"}]}]}},
]
json.dump(m, open(w + "/tao.json", "w"))
PY
export TVX_SIMULATED_DRIVES=$W/tao.json

# cd-info's starts of a cue file's tracks, in blocks.
starts() {
    cd-info --no-device-info --no-cddb --cue-file="$1" 2>/dev/null | awk '/^ +[0-9]+: [0-9]/ {printf "%d ", $3}'
}

# Source: how it is named to tvx-burn, the tone of each audio track in order, the starts its copy
# must have (the run-out of a track ending in sound, and a pregap's sound at its end, move what
# follows), the data track's number, the note told before the burn.
moved="tvx-burn: note: the copy is written track at once, and the drive writes a silent gap of its own before each track: the sound in the pregap of track 2 is written at the end of the track before it, every sample in its order, and the tracks behind start later"
sources=(
    "sr1|--from sr1|tone1 tone2|0 750 1902|1|"
    "sr3|--from sr3|tone1 tone2|0 752 1904|1|"
    "sr7|--from sr7|tone1gap tone2|0 1302||$moved"
    "cue|--from-image $W/full.cue|tone1gap tone2|0 1302||$moved"
)
for writer in sr4 sr5 sr6; do
    for row in "${sources[@]}"; do
        IFS='|' read -r name from tones want data note <<<"$row"
        what="$name to $writer"
        out="$W/$name-$writer"
        # shellcheck disable=SC2086
        "$B" copy $from --to "$writer" --fake-clock --export "$out" >/dev/null 2>"$W/log" ||
            fail "$what: $(cat "$W/log")"
        if [ -n "$note" ]; then
            at=$(grep -nxF "$note" "$W/log" | cut -d: -f1)
            [ -n "$at" ] && [ "$at" -lt "$(grep -n "^written [0-9]* of" "$W/log" | cut -d: -f1)" ] ||
                fail "$what: the pregap's sound moved is not told before the burn: $(cat "$W/log")"
        fi
        n=0
        for tone in $tones; do
            n=$((n + 1))
            [ -n "$data" ] && n=$((n + 1)) && data=
            starts_with_then_zeros "$out/$writer/track0$n.pcm" "$W/$tone.pcm" ||
                fail "$what: track $n does not hold $tone to its last sample"
        done
        [ "$(starts "$out/$writer/disc.cue")" = "$want " ] ||
            fail "$what: the tracks start at $(starts "$out/$writer/disc.cue"), not $want"
        if [ -e "$out/$writer/track01.iso" ]; then
            remove_tree "$W/x"
            osirrox -indev "$out/$writer/track01.iso" -extract / "$W/x" >/dev/null 2>&1 && diff -r "$W/F" "$W/x" >/dev/null ||
                fail "$what: the data track holds other files"
        fi
    done
done

# A CD Extra whose audio ends in sound cannot be copied track at once without moving its data
# session: refused before any write, saying why.
if "$B" copy --from sr8 --to sr4 --fake-clock --export "$W/extra" >/dev/null 2>"$W/log"; then
    fail "a CD Extra was copied track at once with its data session moved"
fi
grep -qF "track 3 cannot be copied track at once: tracks 1 and 2 hold sound in the blocks the drive's run-out takes, and keeping it moves this data track by 4 blocks" \
    "$W/log" || fail "CD Extra: the refusal does not say why: $(cat "$W/log")"
! grep -q "^2a " "$W/extra/sr4/commands.log" || fail "CD Extra: the refused copy wrote to the disc"

# Session at once a read-only drive's disc is copied block for block, its gap's tone among them.
"$B" copy --from sr7 --to sr0 --sao --fake-clock --export "$W/sao" >/dev/null 2>"$W/log" ||
    fail "sr7 session at once: $(cat "$W/log")"
cmp "$W/sao/sr0/disc.bin" "$W/full.bin" || fail "sr7 session at once: the copy is not the disc's sound"
echo "1 passed, 0 failed"
