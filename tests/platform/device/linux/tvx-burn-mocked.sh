#!/bin/sh
# tools/burn/tvx-burn through the Linux drive back-end: each burn runs under umockdev-wrapper on a
# mocked sr0 (a simulated writer with a blank CD-R behind SG_IO), and the disc it wrote is exported
# and read back with isoinfo, cd-info and cdrskin.
#
#   tests/platform/device/linux/tvx-burn-mocked.sh BUILD_DIR
set -eu
build=$1
host="$build/tests/platform/device/linux/tvx-mock-drives-host"
burn="$build/tools/burn/tvx-burn"
work=$(mktemp -d "${TMPDIR:-/tmp}/tvx-burn-mocked-XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
expect() {  # expect FILE TEXT: the file holds the text
  grep -qF -- "$2" "$1" || { cat "$1" >&2; fail "no \"$2\" in $(basename "$1")"; }
}

# A track-at-once data burn, ISO 9660 with Joliet (format 0x200).
mkdir -p "$work/MOCKVOL/docs"
echo "written through the Linux back-end" > "$work/MOCKVOL/readme.txt"
head -c 300000 /dev/urandom > "$work/MOCKVOL/docs/blob.bin"
umockdev-wrapper "$host" --export "$work/data" "$burn" --to sr0 --format 512 --close data "$work/MOCKVOL" \
  > "$work/data.log" 2>&1 || { cat "$work/data.log" >&2; fail "data burn"; }
isoinfo -d -i "$work/data/sr0/track01.iso" > "$work/isoinfo.txt"
expect "$work/isoinfo.txt" "Volume id: MOCKVOL"
isoinfo -i "$work/data/sr0/track01.iso" -J -x /docs/blob.bin > "$work/blob.back"
cmp -s "$work/blob.back" "$work/MOCKVOL/docs/blob.bin" || fail "the file read back differs"
cd-info --no-device-info --no-cddb --cue-file="$work/data/sr0/disc.cue" > "$work/cd-info-data.txt" 2>&1 || true
expect "$work/cd-info-data.txt" "  1: 00:02:00  000000 XA"  # CD-ROM XA, the default
expect "$work/cd-info-data.txt" "Volume     : MOCKVOL"

# A session-at-once audio burn with CD-Text.
sox -n -r 44100 -c 2 -b 16 "$work/one.wav" synth 4 sine 440 gain -6
sox -n -r 48000 -c 2 -b 16 "$work/two.wav" synth 3 sine 660 gain -6
umockdev-wrapper "$host" --export "$work/audio" "$burn" --to sr0 --sao --cd-text \
  --disc-title "Mocked Album" --disc-performer "The Testers" \
  --track-text "1:First Song" --track-text "2:Second Song" audio "$work/one.wav" "$work/two.wav" \
  > "$work/audio.log" 2>&1 || { cat "$work/audio.log" >&2; fail "audio burn"; }
cd-info --no-device-info --no-cddb --cue-file="$work/audio/sr0/disc.cue" > "$work/cd-info-audio.txt" 2>&1 || true
expect "$work/cd-info-audio.txt" "  1: 00:02:00  000000 audio"
expect "$work/cd-info-audio.txt" "TITLE: Mocked Album"
expect "$work/cd-info-audio.txt" "PERFORMER: The Testers"
expect "$work/cd-info-audio.txt" "TITLE: Second Song"
(cd "$work/audio/sr0" && cdrskin textfile_to_v07t=packs.cdt) > "$work/v07t.txt" 2>&1
expect "$work/v07t.txt" "Mocked Album"
expect "$work/v07t.txt" "Track 02 Title      = Second Song"
echo "tvx-burn through the mocked sr0: data and audio discs read back"

# The host's --export follows the tools' rule for an export folder: a drive's folder is written
# afresh (the data disc exported where the audio disc was holds what its export alone holds, no
# audio track or CD-Text packs beside it), and one holding a file no export wrote is refused before
# the program runs, the file left as it was.
umockdev-wrapper "$host" --export "$work/audio" "$burn" --to sr0 --format 512 --close data "$work/MOCKVOL" \
  > "$work/again.log" 2>&1 || { cat "$work/again.log" >&2; fail "data burn into the audio disc's export"; }
got=$(cd "$work/audio/sr0" && find . | sort)
want=$(cd "$work/data/sr0" && find . | sort)
[ "$got" = "$want" ] || fail "the data disc's export beside the audio disc's holds $(echo $got), not $(echo $want)"
mkdir -p "$work/own/sr0"
echo "the person's own notes" > "$work/own/sr0/notes.txt"
rc=0
umockdev-wrapper "$host" --export "$work/own" sh -c 'touch "$1"' sh "$work/ran" > "$work/own.log" 2>&1 || rc=$?
[ $rc = 2 ] || { cat "$work/own.log" >&2; fail "an export folder holding the person's file: exit $rc, not 2"; }
expect "$work/own.log" "export: $work/own/sr0 holds notes.txt, which no export wrote"
[ ! -e "$work/ran" ] || fail "the program ran though its export folder was refused"
[ "$(ls -A "$work/own/sr0")" = notes.txt ] && grep -qx "the person's own notes" "$work/own/sr0/notes.txt" ||
  fail "the refused export folder changed: $(ls -A "$work/own/sr0")"
echo "the mocked drives' exports replace an earlier export only, and never a person's files"
