#!/bin/bash
# Track extraction with tvx-drives, read back by outside programs: an audio track equals what
# cd-paranoia and cd-read read from the simulated disc's export, a data track is the ISO it holds,
# and a read-only drive's tracks are its raw sectors. Skipped with a message when a reader is missing.
set -euo pipefail
D=${TVX_BUILD_DIR:?}/tools/drives/tvx-drives
W=$(mktemp -d "${TMPDIR:-/tmp}/e2e-extract-XXXXXX")
trap 'rm -rf "$W"' EXIT
for t in cd-paranoia cd-read sox soxi genisoimage isoinfo python3; do
    command -v "$t" >/dev/null 2>&1 || { echo "SKIP: $t is not installed"; exit 77; }
done
fail() { echo "FAIL: $*" >&2; exit 1; }
cd "$W"

sox -n -r 44100 -c 2 -b 16 -e signed-integer t1.wav synth 1 sine 440
sox -n -r 44100 -c 2 -b 16 -e signed-integer t2.wav synth 1.5 sine 660
sox t1.wav -t raw -L t1.pcm
sox t2.wav -t raw -L t2.pcm
mkdir F && seq 1 20000 >F/numbers.txt && echo hello >F/readme.txt
genisoimage -quiet -R -o data.iso F
cat >audio.json <<'JSON'
{"drives": [{"device": "sr1", "medium": {"type": "cd-rom", "sessions": [{"tracks": [
   {"audio": true, "file": "t1.pcm"}, {"audio": true, "file": "t2.pcm", "pregap": 0}]}]}},
  {"device": "sr2", "medium": {"type": "cd-rom", "sessions": [{"tracks": [{"file": "data.iso"}]}]}}]}
JSON

# Audio: the WAVE file equals cd-paranoia's of the export, holds the tone and reads as CD audio.
export TVX_SIMULATED_DRIVES=$W/audio.json
"$D" extract 1 2 Track02.wav >/dev/null || fail "extract track 2"
"$D" export 1 out >/dev/null || fail "export"
cd-paranoia -q -d out/disc.cue -w 2 ref.wav >/dev/null 2>&1 || fail "cd-paranoia"
cmp Track02.wav ref.wav || fail "the WAVE file differs from cd-paranoia's"
blocks=$(( ($(stat -c %s t2.pcm) + 2351) / 2352 ))
[ "$(soxi -r Track02.wav) $(soxi -c Track02.wav) $(soxi -b Track02.wav) $(soxi -s Track02.wav)" = "44100 2 16 $((588 * blocks))" ] ||
    fail "soxi: $(soxi Track02.wav)"
cmp -i 44:0 -n "$(stat -c %s t2.pcm)" Track02.wav t2.pcm || fail "the audio differs from the tone"
rms=$(sox Track02.wav -n stat 2>&1 | awk '/RMS +amplitude/ {print $3; exit}')
awk -v r="$rms" 'BEGIN {exit !(r > 0.1)}' || fail "the extracted track is silent (RMS $rms)"
start=$("$D" disc 1 | awk '$1 == "track" && $2 == 2 {print $6}')
cd-read --cue-file=out/disc.cue --mode=audio --start="$start" --number="$blocks" --no-header \
    --output-file=read.pcm >/dev/null 2>&1 || fail "cd-read"
cmp -i 44:0 Track02.wav read.pcm || fail "the audio differs from cd-read's"

# Data: a Mode 1 track gives the ISO's bytes.
"$D" extract 2 1 Track01 >/dev/null || fail "extract the data track"
cmp -n "$(stat -c %s data.iso)" Track01 data.iso || fail "the data track differs from its ISO"
isoinfo -d -i Track01 | grep >/dev/null "Volume size" || fail "isoinfo cannot read the extracted track"

# A read-only drive: the data track's payload (from byte 16 of each raw sector), the audio's raw
# sectors. Its tracks end in 2 run-out sectors, as a disc written track at once, which the lengths
# taken from the system's table of contents leave out.
python3 - <<'PY'
import os
sync = b"\x00" + b"\xff" * 10 + b"\x00"
iso = open("data.iso", "rb").read()
with open("raw.bin", "wb") as out:
    for i in range(0, len(iso), 2048):
        out.write(sync + bytes([0, 2, 0, 1]) + iso[i:i + 2048].ljust(2048, b"\0") + bytes(288))
    out.write(bytes(2352 * 2))
    out.write(bytes(2352 * 150))
    pcm = open("t1.pcm", "rb").read()
    out.write(pcm + bytes(-len(pcm) % 2352) + bytes(2352 * 2))
PY
iso_blocks=$(( $(stat -c %s data.iso) / 2048 ))
t1_blocks=$(( ($(stat -c %s t1.pcm) + 2351) / 2352 ))
cat >reader.json <<JSON
{"drives": [{"device": "sr3", "kind": "reader", "medium": {"type": "raw-cd", "file": "raw.bin",
  "tracks": [{"blocks": $((iso_blocks + 2))}, {"audio": true, "blocks": $((t1_blocks + 2)), "pregap": 150}]}}]}
JSON
export TVX_SIMULATED_DRIVES=$W/reader.json
n=1
"$D" extract "$n" 1 raw1 >/dev/null || fail "extract the reader's data track"
cmp -n "$(stat -c %s data.iso)" raw1 data.iso || fail "the reader's data track differs"
"$D" extract "$n" 2 raw2.wav >/dev/null || fail "extract the reader's audio track"
cmp -i 44:0 -n "$(stat -c %s t1.pcm)" raw2.wav t1.pcm || fail "the reader's audio differs"
# A read-only drive's track whose sound reaches the next track's pregap: the disc lists it, and
# extraction takes it, to its last block, as a copy does.
head -c $((150 * 2352)) /dev/zero >gap.pcm
cat t1.pcm gap.pcm t2.pcm >full.bin
t2_blocks=$(( ($(stat -c %s t2.pcm) + 2351) / 2352 ))
truncate -s $(((t1_blocks + 150 + t2_blocks) * 2352)) full.bin
cat >full.json <<JSON
{"drives": [{"device": "sr3", "kind": "reader", "medium": {"type": "raw-cd", "file": "full.bin",
  "tracks": [{"audio": true, "blocks": $t1_blocks}, {"audio": true, "blocks": $t2_blocks, "pregap": 150}]}}]}
JSON
export TVX_SIMULATED_DRIVES=$W/full.json
"$D" disc 1 | grep -q "^  track  1  session 1  start       0  length $(printf '%7d' "$t1_blocks")  audio" ||
    fail "the reader's track 1 is not listed whole: $("$D" disc 1)"
"$D" extract 1 1 full1.wav >/dev/null || fail "extract the reader's track 1"
[ "$(soxi -s full1.wav)" = $((588 * t1_blocks)) ] || fail "the reader's track 1 lost blocks: $(soxi full1.wav)"
cmp -i 44:0 full1.wav t1.pcm || fail "the reader's track 1 differs from its sound"
# Sound in a pregap (INDEX 00) goes with a track's blocks, as a track-at-once copy keeps it: at the
# end of the audio track before it, or at the track's own start where no audio track comes before
# (the disc's first track, a hidden track; a track behind a data track). Every audio track saved in
# turn, the files' samples are the disc's blocks from its first audio block to its end, as its
# export holds them, and the extraction says where each pregap's sound went.
head -c $((300 * 2352)) /dev/urandom >hidden.pcm
sox -n -r 44100 -c 2 -b 16 -e signed-integer g.wav synth 1 sine 330
sox g.wav -t raw -L g.pcm
pregap_row() {  # name, tracks (JSON), the block the audio begins at, the notes expected
    local name=$1 tracks=$2 from=$3 notes=$4 n
    printf '{"drives": [{"device": "sr1", "medium": {"type": "cd-rom", "sessions": [{"tracks": [%s]}]}}]}\n' \
        "$tracks" >pregap.json
    export TVX_SIMULATED_DRIVES=$W/pregap.json
    rm -rf pout && "$D" export 1 pout >/dev/null || fail "$name: export"
    : >saved.pcm
    : >notes.txt
    for n in $("$D" disc 1 | awk '$1 == "track" && $NF == "audio" {print $2}'); do
        "$D" extract 1 "$n" "p$n.wav" >/dev/null 2>>notes.txt || fail "$name: extract track $n"
        tail -c +45 "p$n.wav" >>saved.pcm
    done
    tail -c +$((from * 2352 + 1)) pout/disc.bin | cmp -s - saved.pcm ||
        fail "$name: the saved tracks are not the disc's blocks from block $from ($(stat -c %s saved.pcm) bytes saved)"
    [ "$(cat notes.txt)" = "$notes" ] || fail "$name: the extraction says: $(cat notes.txt)"
}
pregap_row "sound in the pregaps between audio tracks" \
    '{"audio": true, "file": "t1.pcm"}, {"audio": true, "file": "t2.pcm", "pregap": 150, "pregapFile": "g.pcm"},
     {"audio": true, "file": "t1.pcm", "pregap": 75, "pregapFile": "g.pcm"}' 0 \
    "extract: note: the file of track 1 ends with the 150 blocks up to track 2, whose pregap holds sound (that track's own file begins at its first block)
extract: note: the file of track 2 ends with the 75 blocks up to track 3, whose pregap holds sound (that track's own file begins at its first block); the sound of its pregap (150 blocks) is at the end of track 1's file
extract: note: the sound of track 3's pregap (75 blocks) is at the end of track 2's file"
pregap_row "a hidden track before the first" \
    '{"audio": true, "file": "t1.pcm", "pregap": 450, "pregapFile": "hidden.pcm"}, {"audio": true, "file": "t2.pcm", "pregap": 0}' 0 \
    "extract: note: the file of track 1 begins with the 300 blocks of its pregap, which hold sound (no audio track before it keeps them)"
pregap_row "sound in the pregap behind a data track" \
    '{"file": "data.iso"}, {"audio": true, "file": "t2.pcm", "pregap": 150, "pregapFile": "g.pcm"}' \
    "$(stat -c %s data.iso | awk '{print $1 / 2048}')" \
    "extract: note: the file of track 2 begins with the 150 blocks of its pregap, which hold sound (no audio track before it keeps them)"
# A track written track at once ends in 2 run-out blocks the drive cannot read: they come out as
# silence, and the extraction says so.
cat >tao.json <<'JSON'
{"drives": [{"device": "sr4", "medium": {"type": "cd-r", "sessions": [{"tracks": [
   {"audio": true, "file": "t1.pcm", "trackAtOnce": true}]}]}}]}
JSON
export TVX_SIMULATED_DRIVES=$W/tao.json
"$D" extract 1 1 tao.wav >/dev/null 2>warn.txt || fail "extract the track-at-once track"
grep -qx "extract: warning: 2 blocks at the end of track 1 could not be read and were written as silence" warn.txt ||
    fail "no warning of the unread run-out: $(cat warn.txt)"
cmp -i 44:0 -n "$(stat -c %s t1.pcm)" tao.wav t1.pcm || fail "the track-at-once track differs"
# A read error inside the track: no WAVE under the chosen name that looks whole; what was read
# is kept as name.partial.wav, and the error and that file are named.
sox -n -r 44100 -c 2 -b 16 -e signed-integer t5.wav synth 5 sine 440
sox t5.wav -t raw -L t5.pcm
cat >bad.json <<'JSON'
{"drives": [{"device": "sr5", "faults": [{"opcode": 190, "firstLba": 100, "lastLba": 100, "count": -1,
   "key": 3, "asc": 17, "ascq": 5}],
  "medium": {"type": "cd-rom", "sessions": [{"tracks": [{"audio": true, "file": "t5.pcm"}]}]}}]}
JSON
export TVX_SIMULATED_DRIVES=$W/bad.json
rc=0
"$D" extract 1 1 bad.wav >/dev/null 2>err.txt || rc=$?
[ "$rc" = 1 ] || fail "a read error ended the extraction with $rc: $(cat err.txt)"
[ ! -e bad.wav ] || fail "a WAVE that looks whole was left after a read error"
grep -q "^extract: track 1 could not be read whole: reading stopped after 100 of 375 blocks$" err.txt ||
    fail "the failure is not told: $(cat err.txt)"
grep -q "^error -1177: " err.txt || fail "the error is not named: $(cat err.txt)"
grep -q "^extract: block 100 of the source disc (track 1) could not be read: sense 3/11/05 " err.txt ||
    fail "the block and the sense are not named: $(cat err.txt)"
grep -q "^extract: the 100 blocks read before the error are kept in bad.partial.wav$" err.txt ||
    fail "the partial file is not named: $(cat err.txt)"
[ "$(soxi -s bad.partial.wav)" = $((100 * 588)) ] || fail "the partial file: $(soxi bad.partial.wav)"
cmp -i 44:0 -n $((100 * 2352)) bad.partial.wav t5.pcm || fail "the partial file's audio differs"
# A disc pulled out in the track's last blocks is no unreadable run-out: no zeros, an error.
cat >gone.json <<'JSON'
{"drives": [{"device": "sr6", "faults": [{"opcode": 190, "firstLba": 300, "lastLba": 300, "count": -1,
   "kind": "removeMedium"}],
  "medium": {"type": "cd-rom", "sessions": [{"tracks": [{"audio": true, "file": "t5.pcm"}]}]}}]}
JSON
export TVX_SIMULATED_DRIVES=$W/gone.json
rc=0
"$D" extract 1 1 gone.wav >/dev/null 2>err.txt || rc=$?
[ "$rc" = 1 ] || fail "a disc pulled out ended the extraction with $rc: $(cat err.txt)"
[ ! -e gone.wav ] || fail "a WAVE was left after the disc was pulled out"
grep -q "sense 2/3A/" err.txt || fail "the removal is not named: $(cat err.txt)"
! grep -q "written as silence" err.txt || fail "a pulled-out disc was read as silence: $(cat err.txt)"
[ -z "$(find . -name '.*part-*')" ] || fail "a temporary file was left: $(find . -name '.*part-*')"
echo "1 passed, 0 failed"
