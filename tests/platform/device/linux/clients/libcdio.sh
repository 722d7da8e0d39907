#!/bin/sh
# libcdio's cd-info and cd-read on discs Torvane X burned through the Linux back-end (tvx-burn on a
# mocked drive): tracks, sessions, CD-Text and blocks as the drive's export says; iso-info and
# iso-read read a data disc's file system through a stdio stream on the node (fopen, fread), as the
# sr driver serves it.
#
#   tests/platform/device/linux/clients/libcdio.sh BUILD_DIR
. "$(dirname "$0")/common.sh"
need cd-info cd-read iso-info iso-read sox
burn="$build/tools/burn/tvx-burn"
[ -x "$burn" ] || { echo "SKIP: tvx-burn is not built"; exit 77; }

make_iso first
mkdir -p "$work/vol2" && echo "a later session" > "$work/vol2/later.txt"
sox -n -r 44100 -c 2 -b 16 "$work/one.wav" synth 4 sine 440 gain -6
sox -n -r 44100 -c 2 -b 16 "$work/two.wav" synth 3 sine 660 gain -6
drives '{"drives": [
  {"device": "sr0", "seconds": {"closeSession": 1}, "medium": {"type": "blank-cd-r"}},
  {"device": "sr1", "seconds": {"closeSession": 1}, "medium": {"type": "blank-cd-r"}},
  {"device": "sr2", "seconds": {"closeSession": 1}, "medium": {"type": "blank-cd-r"}},
  {"device": "sr3", "seconds": {"closeSession": 1}, "medium": {"type": "blank-cd-r"}}]}'
# sr0 audio with CD-Text, sr1 data, sr2 mixed mode, sr3 two data sessions; then each read by libcdio.
run_logged "$work/run.log" --export "$work/out" sh -c "
  set -e
  '$burn' --to sr0 --sao --cd-text --disc-title 'Cdio Album' --track-text '1:Low Tone' \
    --track-text '2:High Tone' audio '$work/one.wav' '$work/two.wav'
  '$burn' --to sr1 --format 512 --close data '$work/tree/first'
  '$burn' --to sr2 --format 512 mixed '$work/tree/first' '$work/one.wav'
  '$burn' --to sr3 --format 512 data '$work/tree/first'
  '$burn' --to sr3 --format 512 data '$work/vol2'
  for n in 0 1 2 3; do echo \"== sr\$n\"; cd-info --no-cddb --no-device-info /dev/sr\$n 2>&1 || true; done
  cd-read --no-header -m audio -s 0 -n 75 -o '$work/audio.raw' -C /dev/sr0
  echo '== iso-info'; iso-info --no-header -i /dev/sr1 -l
  iso-read -i /dev/sr1 -e /docs/first.bin -o '$work/iso-read.bin'"
part() { sed -n "/^== $1\$/,/^== /p" "$work/run.log" > "$work/part.txt"; }

part sr0
expect "$work/part.txt" "  1: 00:02:00  000000 audio"
grep -qE "^  2: [0-9:]+  [0-9]+ audio" "$work/part.txt" || fail "sr0: no second audio track"
expect "$work/part.txt" "TITLE: Cdio Album"
expect "$work/part.txt" "TITLE: High Tone"
# The first second of audio, block for block as the drive holds it.
head -c $((75 * 2352)) "$work/out/sr0/track01.pcm" | cmp -s - "$work/audio.raw" || fail "cd-read audio differs"

part sr1
expect "$work/part.txt" "  1: 00:02:00  000000 data"

part sr2
expect "$work/part.txt" "  1: 00:02:00  000000 data"
expect "$work/part.txt" "  2: "
expect "$work/part.txt" " audio"

part sr3
# The second session's track after the first track (its 102 blocks of file system padded to a CD
# track's least, 300, and 2 run-out blocks), the first session's lead-out (6750), the next lead-in
# (4500) and its pregap (150); the kernel's multisession offset names it.
expect "$work/part.txt" "  2: 02:38:02  011702 data"
expect "$work/part.txt" "Last CD Session LSN: 11702"

part iso-info
expect "$work/part.txt" "first.txt"
expect "$work/part.txt" "/docs/:"
cmp -s "$work/iso-read.bin" "$work/tree/first/docs/first.bin" || fail "iso-read of the node differs"

echo "cd-info and cd-read on audio, data, mixed and multisession discs burned by tvx-burn; iso-info and iso-read on the node"
