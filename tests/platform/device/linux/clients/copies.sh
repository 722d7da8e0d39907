#!/bin/sh
# Discs of two sessions that growisofs and cdrskin write on mocked drives, copied by tvx-burn: a
# DVD-R grown with -M is refused to a blank DVD-R (written one session at once and closed after it,
# it would hold only the first) and to an .iso, before any command, the destination left blank as
# dvd+rw-mediainfo reads it; a CD of two sessions is copied to a blank CD-R with both, as cdrskin
# and osirrox read it back.
#
#   tests/platform/device/linux/clients/copies.sh BUILD_DIR
. "$(dirname "$0")/common.sh"
need growisofs dvd+rw-mediainfo cdrskin osirrox genisoimage
burn="$build/tools/burn/tvx-burn"
[ -x "$burn" ] || { echo "SKIP: tvx-burn is not built"; exit 77; }

make_iso first
make_iso second
drives '{"drives": [
  {"device": "sr0", "seconds": {"closeSession": 1}, "medium": {"type": "blank-dvd-r"}},
  {"device": "sr1", "seconds": {"closeSession": 1}, "medium": {"type": "blank-dvd-r"}},
  {"device": "sr2", "seconds": {"closeSession": 1}, "medium": {"type": "blank-cd-r"}},
  {"device": "sr3", "seconds": {"closeSession": 1}, "medium": {"type": "blank-cd-r"}}]}'
run_logged "$work/run.log" sh -c "
  growisofs -Z /dev/sr0 -R -J '$work/tree/first' > /dev/null 2>&1 || exit 1
  growisofs -M /dev/sr0 -R -J '$work/tree/second' > /dev/null 2>&1 || exit 1
  echo '== dvd source'; '$tvx_drives' disc 1
  echo '== dvd to dvd-r'; '$burn' --to sr1 copy --from sr0 2>&1; echo \"exit \$?\"
  echo '== dvd to iso'; '$burn' --image '$work/two.iso' copy --from sr0 2>&1; echo \"exit \$?\"
  echo '== dvd destination'; dvd+rw-mediainfo /dev/sr1 2>&1

  cdrskin -v dev=/dev/sr2 -multi -tao '$work/first.iso' > /dev/null 2>&1 || exit 1
  msinfo=\$(cdrskin dev=/dev/sr2 -msinfo 2>/dev/null | tail -1)
  xorriso -as mkisofs -quiet -J -C \"\$msinfo\" -M '$work/first.iso' -o '$work/second-session.iso' \
    '$work/tree/second' 2> /dev/null || exit 1
  cdrskin -v dev=/dev/sr2 -multi -tao '$work/second-session.iso' > /dev/null 2>&1 || exit 1
  echo '== cd to cd-r'; '$burn' --to sr3 copy --from sr2 2>&1; echo \"exit \$?\"
  echo '== cd source'; cdrskin dev=/dev/sr2 -toc 2>&1
  echo '== cd copy'; cdrskin dev=/dev/sr3 -toc 2>&1
  echo '== .'
  osirrox -indev /dev/sr3 -extract / '$work/merged' > /dev/null 2>&1"
part() { sed -n "/^== $1\$/,/^== /p" "$work/run.log" | grep -v '^== ' > "$work/part.txt"; }

part "dvd source"
expect "$work/part.txt" "sessions 2, tracks 2"
part "dvd to dvd-r"
expect "$work/part.txt" "exit 1"
expect "$work/part.txt" "error -1138"
expect "$work/part.txt" "the source disc has 2 sessions: the disc would hold only the first"
expect_not "$work/part.txt" "sense 00/00/00"
part "dvd to iso"
expect "$work/part.txt" "exit 1"
expect "$work/part.txt" "an .iso image holds a single data track"
[ ! -e "$work/two.iso" ] || fail "a refused copy left two.iso"
part "dvd destination"
expect "$work/part.txt" "Disc status:           blank"
expect "$work/part.txt" "Track State:           blank"
expect "$work/part.txt" "Free Blocks:           2298496*2KB"

part "cd to cd-r"
expect "$work/part.txt" "exit 0"
part "cd source"
grep '^track:' "$work/part.txt" > "$work/source-toc.txt"
part "cd copy"
grep '^track:' "$work/part.txt" > "$work/copy-toc.txt"
[ "$(grep -c '^track: *[0-9]' "$work/copy-toc.txt")" = 2 ] || { cat "$work/copy-toc.txt" >&2; fail "the CD copy's tracks"; }
diff "$work/source-toc.txt" "$work/copy-toc.txt" >&2 || fail "the CD copy's sessions moved"
for name in first second; do
  cmp -s "$work/merged/docs/$name.bin" "$work/tree/$name/docs/$name.bin" || fail "$name.bin read back differs"
done

echo "two-session discs of growisofs and cdrskin copied by Torvane X, or refused before any command"
