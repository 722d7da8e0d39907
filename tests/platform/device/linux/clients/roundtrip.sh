#!/bin/sh
# Torvane X the other way round: discs that cdrskin, wodim and cdrdao write on mocked drives are
# read by tvx-drives (disc, CD-Text, track extraction), a session cdrskin appended is imported by
# tvx-burn into the next one, and tvx-burn copies such discs equal.
#
#   tests/platform/device/linux/clients/roundtrip.sh BUILD_DIR
. "$(dirname "$0")/common.sh"
need cdrskin wodim cdrdao osirrox sox
burn="$build/tools/burn/tvx-burn"
[ -x "$burn" ] || { echo "SKIP: tvx-burn is not built"; exit 77; }

make_iso first
make_iso second
make_iso third
rm "$work/third.iso"  # Torvane X makes its own session of that tree
sox -n -r 44100 -c 2 -b 16 "$work/one.wav" synth 5 sine 440 gain -6
sox -n -r 44100 -c 2 -b 16 "$work/two.wav" synth 4 sine 660 gain -6
for n in one two; do sox "$work/$n.wav" -t raw "$work/$n.pcm"; done
cat > "$work/album.toc" << TOC
CD_DA
CD_TEXT {
  LANGUAGE_MAP { 0 : EN }
  LANGUAGE 0 { TITLE "Copied Album" PERFORMER "The Copiers" }
}
TRACK AUDIO
CD_TEXT { LANGUAGE 0 { TITLE "First Copy" PERFORMER "The Copiers" } }
FILE "$work/one.wav" 0
TRACK AUDIO
CD_TEXT { LANGUAGE 0 { TITLE "Second Copy" PERFORMER "The Copiers" } }
FILE "$work/two.wav" 0
TOC

# sr0: a data session of Torvane X, one cdrskin appends (xorriso grows its image from the first
# session as tvx-drives extracts it) and a third of Torvane X that imports cdrskin's. sr1: wodim's audio disc. sr2: cdrdao's audio disc
# with CD-Text, copied to sr3. sr4: cdrskin's closed data disc, copied to sr5.
blank='{"type": "blank-cd-r"}'
drives "{\"drives\": [
  {\"device\": \"sr0\", \"seconds\": {\"closeSession\": 1}, \"medium\": $blank},
  {\"device\": \"sr1\", \"seconds\": {\"closeSession\": 1}, \"medium\": $blank},
  {\"device\": \"sr2\", \"seconds\": {\"closeSession\": 1}, \"medium\": $blank},
  {\"device\": \"sr3\", \"seconds\": {\"closeSession\": 1}, \"medium\": $blank},
  {\"device\": \"sr4\", \"seconds\": {\"closeSession\": 1}, \"medium\": $blank},
  {\"device\": \"sr5\", \"seconds\": {\"closeSession\": 1}, \"medium\": $blank}]}"
run_logged "$work/run.log" --export "$work/out" sh -c "
  set -e
  '$burn' --to sr0 --format 512 --no-xa data '$work/tree/first'
  msinfo=\$(cdrskin dev=/dev/sr0 -msinfo 2>/dev/null | tail -1)
  '$tvx_drives' extract 1 1 '$work/first-session.iso'
  xorriso -as mkisofs -quiet -J -C \"\$msinfo\" -M '$work/first-session.iso' -o '$work/second-session.iso' \\
    '$work/tree/second'
  cdrskin -v dev=/dev/sr0 -multi -tao '$work/second-session.iso'
  echo '== two sessions'; '$tvx_drives' disc 1; echo '== .'
  '$burn' --to sr0 --format 512 --import-last-session data '$work/tree/third'
  echo '== three sessions'; '$tvx_drives' disc 1; echo '== .'
  osirrox -indev /dev/sr0 -extract / '$work/merged'

  wodim -v gracetime=0 dev=/dev/sr1 -dao -audio '$work/one.wav' '$work/two.wav'
  '$tvx_drives' extract 2 1 '$work/wodim1.wav'
  '$tvx_drives' extract 2 2 '$work/wodim2.wav'

  cdrdao write --device /dev/sr2 --driver generic-mmc:0x10 -n '$work/album.toc'
  '$burn' --to sr3 --sao --close copy --from sr2
  echo '== cdrdao disc'; '$tvx_drives' disc 3; '$tvx_drives' cdtext 3
  echo '== cdrdao copy'; '$tvx_drives' disc 4; '$tvx_drives' cdtext 4; echo '== .'

  cdrskin -v dev=/dev/sr4 -sao '$work/first.iso'
  '$burn' --to sr5 --sao --close copy --from sr4
  echo '== cdrskin disc'; '$tvx_drives' disc 5
  echo '== cdrskin copy'; '$tvx_drives' disc 6; echo '== .'"
part() { sed -n "/^== $1\$/,/^== /p" "$work/run.log" | grep -v '^== ' > "$work/$2"; }

# The session cdrskin appended, and the one Torvane X made with cdrskin's imported: every file of
# the three trees through the drive, the first two kept where they were written.
part "two sessions" two.txt
expect "$work/two.txt" "sessions 2, tracks 2 (audio 0)"
part "three sessions" three.txt
expect "$work/three.txt" "sessions 3, tracks 3 (audio 0)"
for name in first second third; do
  cmp -s "$work/merged/docs/$name.bin" "$work/tree/$name/docs/$name.bin" || fail "$name.bin read back differs"
  cmp -s "$work/merged/$name.txt" "$work/tree/$name/$name.txt" || fail "$name.txt read back differs"
done
# The third session's own volume (its volume space size counts from block 0; its track is padded
# to a CD track's least length, 300 blocks) holds the third tree, not the imported files again.
start=$(sed -n 's/.*"start": *\([0-9]*\).*/\1/p' "$work/out/sr0/manifest.json" | tail -n 1)
set -- $(od -An -tu1 -j $((16 * 2048 + 80)) -N 4 "$work/out/sr0/track03.iso")
blocks=$(($1 + $2 * 256 + $3 * 65536 + $4 * 16777216 - start))
[ "$blocks" -gt 0 ] && [ "$blocks" -lt 146 ] ||
  fail "the third session holds the imported files again ($blocks blocks of its own)"
[ "$(wc -c < "$work/out/sr0/track03.iso")" -ge $((300 * 2048)) ] || fail "the third session's track is shorter than a CD's least"

# wodim's audio tracks extracted by tvx-drives, sample for sample. wodim writes disc at once with a
# 2-second pregap before the second track taken from the end of the first track's audio (its cue
# sheet puts track 2's index 0 at 00:05:00, 150 blocks before the first file ends): the first track
# is the 225 blocks before that pregap, as the sub-channel and READ TRACK INFORMATION tell, and its
# extraction keeps the pregap's sound behind them, the first file whole.
for n in 1 2; do
  sox "$work/wodim$n.wav" -t raw "$work/wodim$n.pcm"
done
cmp -s "$work/one.pcm" "$work/wodim1.pcm" || fail "wodim's first track extracted differs"
cmp -s "$work/wodim2.pcm" "$work/two.pcm" || fail "wodim's second track extracted differs"
expect "$work/run.log" "track 1: 375 blocks of 2352 bytes"

# The copies: the same tracks, CD-Text and blocks as the discs they were copied from.
part "cdrdao disc" cdrdao.txt
part "cdrdao copy" cdrdao-copy.txt
expect "$work/cdrdao.txt" "track 2 title: Second Copy"
diff "$work/cdrdao.txt" "$work/cdrdao-copy.txt" >&2 || fail "the copy of cdrdao's disc reads otherwise"
for t in track01.pcm track02.pcm; do
  cmp -s "$work/out/sr2/$t" "$work/out/sr3/$t" || fail "the copy's $t differs"
done
part "cdrskin disc" cdrskin.txt
part "cdrskin copy" cdrskin-copy.txt
expect "$work/cdrskin.txt" "tracks 1 (audio 0)"
diff "$work/cdrskin.txt" "$work/cdrskin-copy.txt" >&2 || fail "the copy of cdrskin's disc reads otherwise"
cmp -s "$work/out/sr4/track01.iso" "$work/out/sr5/track01.iso" || fail "the copy's data track differs"
check_tree "$work/out/sr5/track01.iso" first

echo "discs of cdrskin, wodim and cdrdao read, imported and copied by Torvane X"
