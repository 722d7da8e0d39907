#!/bin/bash
# Gapless audio: one continuous tone cut in two WAVE files at a point inside a block, burned with a
# pause of 0 session at once to the simulated CD-R and to a .cue image. What reaches the disc is
# the tone itself: each file's sound padded only to a whole block, the second right behind the
# first, no silence between them; cd-info reads the tracks' lengths as the files' lengths rounded
# up to whole blocks.
. "$(dirname "$0")/common.sh"
need sox cd-info python3

# 400 blocks and 123 frames, then 350 blocks and 77 frames (588 frames a block).
cut=$((400 * 588 + 123))
rest=$((350 * 588 + 77))
sox -D -r 44100 -c 2 -n -r 44100 -c 2 -b 16 "$W/tone.wav" synth "$((cut + rest))s" sine 440 vol 0.5
sox -D "$W/tone.wav" "$W/a.wav" trim 0s "${cut}s"
sox -D "$W/tone.wav" "$W/b.wav" trim "${cut}s"
pcm_of "$W/tone.wav" >"$W/tone.pcm"
blocks_a=401
blocks_b=351

# The tone as a disc must hold it: each part padded with zeros to its last block, nothing else.
python3 - "$W/tone.pcm" "$cut" "$W/want.bin" <<'EOF'
import sys
tone = open(sys.argv[1], "rb").read()
cut = int(sys.argv[2]) * 4
pad = lambda b: b + bytes(-len(b) % 2352)
open(sys.argv[3], "wb").write(pad(tone[:cut]) + pad(tone[cut:]))
EOF

# cd-info's track list of a cue file: the LSN of track 2 and of the lead-out.
lsns() {
    cd-info --no-device-info --no-cddb --cue-file="$1" 2>/dev/null |
        awk '$1 == "2:" {t = $3 + 0} /leadout/ {l = $3 + 0} END {print t, l}'
}

check_lengths() {
    local got
    got=$(lsns "$1")
    [ "$got" = "$blocks_a $((blocks_a + blocks_b))" ] ||
        fail "$2: cd-info reads track 2 and the lead-out at \"$got\", not \"$blocks_a $((blocks_a + blocks_b))\""
}

# The drive route: the disc from LBA 0 (track 1's INDEX 01) to its lead-out.
"$B" audio --to sr0 --sao --pause 2:0 --fake-clock --export "$W/out" "$W/a.wav" "$W/b.wav" \
    >/dev/null 2>"$W/log" || fail "SAO burn: $(cat "$W/log")"
cmp "$W/out/sr0/disc.bin" "$W/want.bin" || fail "the disc is not the tone (drive route)"
check_lengths "$W/out/sr0/disc.cue" "drive route"

# The image route: a .cue image holds the same sectors.
"$B" audio --image "$W/t.cue" --pause 2:0 --fake-clock "$W/a.wav" "$W/b.wav" >/dev/null 2>"$W/log" ||
    fail "image burn: $(cat "$W/log")"
cmp "$W/t.bin" "$W/want.bin" || fail "the image is not the tone (.cue route)"
check_lengths "$W/t.cue" ".cue route"

# A pause keeps its length exactly: 2 seconds are 150 blocks of silence before track 2, no more.
"$B" audio --to sr0 --sao --pause 2:2 --fake-clock --export "$W/out2" "$W/a.wav" "$W/b.wav" \
    >/dev/null 2>"$W/log" || fail "SAO burn with a pause: $(cat "$W/log")"
got=$(lsns "$W/out2/sr0/disc.cue")
[ "$got" = "$((blocks_a + 150)) $((blocks_a + 150 + blocks_b))" ] ||
    fail "a pause of 2 s: cd-info reads \"$got\""
echo "1 passed, 0 failed"
