#!/bin/sh
# wodim (libscg) on mocked drives: its capability report and ATIP read as the drive's own answers,
# a disc-at-once audio burn and a track-at-once data burn, read back by tvx-drives, outside readers
# and readom.
#
#   tests/platform/device/linux/clients/wodim.sh BUILD_DIR
. "$(dirname "$0")/common.sh"
need wodim readom sox cd-info

drives '{"drives": [
  {"device": "sr0", "seconds": {"closeSession": 1}, "medium": {"type": "blank-cd-r"}},
  {"device": "sr1", "seconds": {"closeSession": 1}, "medium": {"type": "blank-cd-r", "minutes": 74}}]}'

# -prcap: page 2A as the drive answers it; the raw modes it cannot record are not offered.
run_logged "$work/prcap.txt" wodim dev=/dev/sr0 -prcap
expect "$work/prcap.txt" "Identification : 'DVD-RW SIMWRITER'"
expect "$work/prcap.txt" "Does write CD-R media"
expect "$work/prcap.txt" "Does support Buffer-Underrun-Free recording"
expect "$work/prcap.txt" "Maximum write speed:  8448 kB/s (CD  48x, DVD  6x)"
expect "$work/prcap.txt" "Buffer size in KB: 2048"
run_logged "$work/atip.txt" wodim dev=/dev/sr1 -atip
expect "$work/atip.txt" "Supported modes: TAO PACKET SAO"
expect_not "$work/atip.txt" "SAO/R96"
expect "$work/atip.txt" "ATIP start of lead in:  -11625 (97:27/00)"
expect "$work/atip.txt" "ATIP start of lead out: 332850 (74:00/00)"

# A disc-at-once audio burn and a track-at-once data burn, each on its own drive.
make_iso first
sox -n -r 44100 -c 2 -b 16 "$work/one.wav" synth 5 sine 440 gain -6
sox -n -r 44100 -c 2 -b 16 "$work/two.wav" synth 4 sine 660 gain -6
run_logged "$work/burns.log" --export "$work/out" sh -c "
  wodim -v gracetime=0 dev=/dev/sr0 -dao -audio -pad '$work/one.wav' '$work/two.wav' &&
  wodim -v gracetime=0 dev=/dev/sr1 -tao -data '$work/first.iso' &&
  readom dev=/dev/sr1 f='$work/readom.iso' &&
  '$tvx_drives' disc 1 && '$tvx_drives' disc 2"
expect "$work/burns.log" "tracks 2 (audio 2)"
expect "$work/burns.log" "  track  2  session 1  start     375  length"
expect "$work/burns.log" "  track  1  session 1  start       0  length     302  mode 1"
check_tree "$work/out/sr1/track01.iso" first
# readom (from wodim's package) reads the data disc through the drive: the image as written.
size=$(wc -c < "$work/first.iso")
head -c "$size" "$work/readom.iso" | cmp -s - "$work/first.iso" || fail "readom's image differs"
cd-info --no-device-info --no-cddb --cue-file="$work/out/sr0/disc.cue" > "$work/audio-info.txt" 2>&1 || true
expect "$work/audio-info.txt" "  2: 00:07:00  000375 audio"

echo "wodim on mocked drives: capabilities, ATIP, disc-at-once audio, track-at-once data read by readom"
