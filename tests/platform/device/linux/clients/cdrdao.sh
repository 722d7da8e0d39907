#!/bin/sh
# cdrdao on mocked drives: the table of contents of a pressed audio CD and of a disc Torvane X
# burned, a disc-at-once write of a toc file with CD-Text, one with a media catalog number and ISRCs
# (read back by cdrdao, cd-info and the export's cue sheet), and blanking a CD-RW.
#
#   tests/platform/device/linux/clients/cdrdao.sh BUILD_DIR
. "$(dirname "$0")/common.sh"
need cdrdao sox cd-info
burn="$build/tools/burn/tvx-burn"
[ -x "$burn" ] || { echo "SKIP: tvx-burn is not built"; exit 77; }

sox -n -r 44100 -c 2 -b 16 "$work/one.wav" synth 5 sine 440 gain -6
sox -n -r 44100 -c 2 -b 16 "$work/two.wav" synth 4 sine 660 gain -6
cat > "$work/album.toc" << TOC
CD_DA
CD_TEXT {
  LANGUAGE_MAP { 0 : EN }
  LANGUAGE 0 { TITLE "Dao Album" PERFORMER "The Readers" }
}
TRACK AUDIO
CD_TEXT { LANGUAGE 0 { TITLE "First Dao" PERFORMER "The Readers" } }
FILE "$work/one.wav" 0
TRACK AUDIO
CD_TEXT { LANGUAGE 0 { TITLE "Second Dao" PERFORMER "The Writers" } }
PREGAP 00:02:00
FILE "$work/two.wav" 0
TOC
drives '{"drives": [
  {"device": "sr0", "medium": {"type": "cd-rom", "sessions": [{"tracks": [
     {"audio": true, "blocks": 1500}, {"audio": true, "blocks": 900, "pregap": 0}]}],
     "cdText": [{"title": "Pressed Album", "performer": "Press"}, {"title": "One"}, {"title": "Two"}]}},
  {"device": "sr1", "seconds": {"closeSession": 1}, "medium": {"type": "blank-cd-r"}},
  {"device": "sr2", "seconds": {"closeSession": 1}, "medium": {"type": "blank-cd-r"}},
  {"device": "sr3", "seconds": {"blankMinimal": 3},
   "medium": {"type": "cd-rw", "sessions": [{"tracks": [{"blocks": 1000}]}]}}]}'
run_logged "$work/run.log" --export "$work/out" sh -c "
  set -e
  cdrdao read-toc --device /dev/sr0 '$work/pressed.toc'
  cdrdao write --device /dev/sr1 --driver generic-mmc:0x10 -n '$work/album.toc'
  '$tvx_drives' disc 2
  '$tvx_drives' cdtext 2 > '$work/album-text.txt'
  cdrdao read-toc --device /dev/sr1 '$work/album-back.toc'
  '$burn' --to sr2 --sao audio '$work/one.wav' '$work/one.wav'
  cdrdao read-toc --device /dev/sr2 '$work/ours.toc'
  cdrdao blank --device /dev/sr3 --blank-mode minimal
  '$tvx_drives' disc 4"

# The pressed disc: two audio tracks, the second straight after the first, and its CD-Text.
expect "$work/pressed.toc" "TRACK AUDIO"
[ "$(grep -c '^TRACK AUDIO' "$work/pressed.toc")" = 2 ] || { cat "$work/pressed.toc"; fail "pressed: 2 tracks"; }
expect "$work/pressed.toc" 'FILE "data.wav" 0 00:20:00'
expect "$work/pressed.toc" 'FILE "data.wav" 00:20:00 00:12:00'
expect "$work/pressed.toc" 'TITLE "Pressed Album"'
expect "$work/pressed.toc" 'TITLE "Two"'
# Its sub-channel read as position data with valid CRCs.
expect "$work/run.log" "PQ sub-channel reading (audio track) is supported, data format is BCD."
expect_not "$work/run.log" "CRC errors"
# cdrdao's disc read back by tvx-drives: a track of 5 s, then one of 4 s behind its 2-second pregap;
# its CD-Text (written into the lead-in when the driver is told the drive can: cdrdao's table of
# drives does not know ours) as the toc gave it, and again by cdrdao.
expect "$work/run.log" "  track  1  session 1  start       0  length     375  audio"
expect "$work/run.log" "  track  2  session 1  start     525  length     300  audio"
printf '%s\n' "disc title: Dao Album" "disc performer: The Readers" "track 1 title: First Dao" \
  "track 1 performer: The Readers" "track 2 title: Second Dao" "track 2 performer: The Writers" \
  | diff - "$work/album-text.txt" >&2 || fail "cdrdao's CD-Text read back differs"
expect "$work/album-back.toc" 'TITLE "Second Dao"'
expect "$work/album-back.toc" 'START 00:02:00'
for n in one two; do
  sox "$work/$n.wav" -t raw "$work/$n.pcm"
done
cmp -s "$work/one.pcm" "$work/out/sr1/track01.pcm" || fail "cdrdao's first track read back differs"
cmp -s "$work/two.pcm" "$work/out/sr1/track02.pcm" || fail "cdrdao's second track read back differs"
# Torvane X's disc read by cdrdao: two audio tracks of exactly their 5 s each, gapless: session at
# once adds no silence behind a track (that run-out belongs to track at once).
[ "$(grep -c '^TRACK AUDIO' "$work/ours.toc")" = 2 ] || { cat "$work/ours.toc"; fail "ours: 2 tracks"; }
expect "$work/ours.toc" 'FILE "data.wav" 0 00:05:00'
expect "$work/ours.toc" 'FILE "data.wav" 00:05:00 00:05:00'
# Blanked.
expect "$work/run.log" "status blank, disc type 0x00, CD, erasable"

# --- a media catalog number and ISRCs, written by cdrdao and read back ------------------------------
cat > "$work/codes.toc" << TOC
CD_DA
CATALOG "0123456789012"
TRACK AUDIO
ISRC "DEXYZ2600001"
FILE "$work/one.wav" 0
TRACK AUDIO
ISRC "USABC2612345"
FILE "$work/two.wav" 0
TOC
drives '{"drives": [{"device": "sr0", "seconds": {"closeSession": 1}, "medium": {"type": "blank-cd-r"}}]}'
run_logged "$work/codes.log" --export "$work/codes" sh -c "
  set -e
  cdrdao write --device /dev/sr0 --driver generic-mmc:0x10 -n '$work/codes.toc'
  cdrdao read-toc --device /dev/sr0 '$work/codes-back.toc'
  echo '== cd-info'; cd-info --no-cddb --no-device-info /dev/sr0 2>&1 || true"
expect "$work/codes-back.toc" 'CATALOG "0123456789012"'
expect "$work/codes-back.toc" 'ISRC "DEXYZ2600001"'
expect "$work/codes-back.toc" 'ISRC "USABC2612345"'
sed -n '/^== cd-info$/,$p' "$work/codes.log" > "$work/codes-info.txt"
expect "$work/codes-info.txt" "Media Catalog Number (MCN): 0123456789012"
expect "$work/codes-info.txt" "DEXYZ2600001"
expect "$work/codes/sr0/disc.cue" "CATALOG 0123456789012"
expect "$work/codes/sr0/disc.cue" "ISRC USABC2612345"
cd-info --no-device-info --no-cddb --cue-file="$work/codes/sr0/disc.cue" > "$work/codes-cue.txt" 2>&1 || true
expect "$work/codes-cue.txt" "Media Catalog Number (MCN): 0123456789012"

echo "cdrdao on mocked drives: read-toc, write with CD-Text, catalog number and ISRCs, blank"
