#!/bin/bash
# Standard disc images in and out with tvx-burn: .iso files made by genisoimage and by xorriso burn
# to the simulated CD-R and DVD+RW and read back equal; an audio CD with CD-Text (a cue sheet made
# by hand) and a mixed-mode CD copied through .cue and .bin keep their tracks, positions and
# CD-Text; a data layout written to x.iso and an audio layout to x.cue are read by isoinfo,
# osirrox, cd-info and libburn's cue reader.
. "$(dirname "$0")/common.sh"
. "$(dirname "$0")/copy_sources.sh"
need genisoimage xorriso osirrox isoinfo cd-info cdrskin sox python3
MACHINE=$SRC/platform/simdrive/examples/machine.json
DRIVES=$BUILD/tools/drives/tvx-drives
make_copy_sources

# The tracks (number, start, type) of a cue sheet as cd-info reads it, from the sheet's folder
# (cd-info looks for the sheet's files in the current one).
cue_at() { (cd "$(dirname "$1")" && cue_tracks "$(basename "$1")"); }
# The CD-Text of a simulated drive's export, as libburn reads its packs.
texts() { (cd "$1" && cdrskin textfile_to_v07t=packs.cdt 2>/dev/null | grep -v '^cdrskin'); }

# ---- .iso in: genisoimage and xorriso images onto a CD-R (both write modes) and a DVD+RW ----
make_folder "$W/iso"
genisoimage -quiet -R -J -V GENISO -o "$W/g.iso" "$W/iso" || fail "genisoimage"
xorriso -outdev "$W/x.iso" -volid XORRISO -map "$W/iso" / >/dev/null 2>&1 || fail "xorriso"
TVX_SIMULATED_DRIVES=$MACHINE "$DRIVES" image-info "$W/g.iso" >"$W/info" || fail "image-info of an .iso"
grep -q "sessions 1, tracks 1 (audio 0)" "$W/info" && grep -q "start       0  length     $(($(stat -c %s "$W/g.iso") / 2048))  mode 1" "$W/info" ||
    fail "image-info of an .iso: $(cat "$W/info")"
for run in "g sr0 --sao" "g sr0" "x sr2 --sao"; do
    set -- $run
    iso=$1
    shift
    out="$W/$iso-$*"
    TVX_SIMULATED_DRIVES=$MACHINE "$B" copy --from-image "$W/$iso.iso" --to "$@" --fake-clock --export "$out" \
        >/dev/null 2>"$W/log" || fail "$iso.iso to $*: $(cat "$W/log")"
    starts_with_then_zeros "$out/$1/track01.iso" "$W/$iso.iso" || fail "$iso.iso to $*: the track differs"
    remove_tree "$W/xt" && osirrox -indev "$out/$1/track01.iso" -extract / "$W/xt" >/dev/null 2>&1 &&
        diff -r "$W/iso" "$W/xt" >/dev/null || fail "$iso.iso to $*: osirrox reads other files"
done
isoinfo -d -i "$W/g-sr0 --sao/sr0/track01.iso" | grep -q "Volume id: GENISO" || fail "isoinfo of the burned .iso"

# ---- .cue in: an audio CD with CD-Text made by hand (a pregap in the file, a second file) ----
make_tone "$W/a1.wav" 600 330
make_tone "$W/a2.wav" 450 550
pcm_of "$W/a1.wav" >"$W/hand1.bin"
pcm_of "$W/a2.wav" >"$W/a2.pcm"
{ head -c $((150 * 2352)) /dev/zero; cat "$W/a2.pcm"; } >"$W/hand2.bin"
cat >"$W/hand.cue" <<'CUE'
TITLE "Hand Made"
PERFORMER "The Fixture"
FILE "hand1.bin" BINARY
  TRACK 01 AUDIO
    TITLE "Morning"
    INDEX 01 00:00:00
FILE "hand2.bin" BINARY
  TRACK 02 AUDIO
    TITLE "Evening"
    PERFORMER "Guest"
    INDEX 00 00:00:00
    INDEX 01 00:02:00
CUE
TVX_SIMULATED_DRIVES=$MACHINE "$B" copy --from-image "$W/hand.cue" --to sr0 --sao --fake-clock --export "$W/h" \
    >/dev/null 2>"$W/log" || fail "hand.cue to sr0: $(cat "$W/log")"
[ "$(cue_at "$W/h/sr0/disc.cue")" = "$(printf '1: 00:02:00 audio\n2: 00:12:00 audio')" ] ||
    fail "hand.cue: the copy lists $(cue_at "$W/h/sr0/disc.cue")"
texts "$W/h/sr0" >"$W/hand.txt"
for want in "Album Title         = Hand Made" "Artist Name         = The Fixture" "Track 01 Title      = Morning" \
    "Track 02 Title      = Evening" "Track 02 Artist     = Guest"; do
    grep -qF "$want" "$W/hand.txt" || fail "hand.cue: no \"$want\" in the copy's CD-Text: $(cat "$W/hand.txt")"
done
starts_with_then_zeros "$W/h/sr0/track02.pcm" "$W/a2.pcm" || fail "hand.cue: track 2 differs"

# A sheet the reader cannot follow is refused with its line and reason.
sed 's/TRACK 02 AUDIO/TRACK 02 CDG/' "$W/hand.cue" >"$W/bad.cue"
TVX_SIMULATED_DRIVES=$MACHINE "$B" copy --from-image "$W/bad.cue" --to sr0 --sao --fake-clock >/dev/null 2>"$W/log" &&
    fail "a CDG track was copied"
grep -q "bad.cue line 8: track type CDG is not supported" "$W/log" || fail "the refusal: $(cat "$W/log")"

# ---- .cue out and in: the mixed-mode CD of copy_sources.sh, session at once ----
"$B" copy --from sr1 --image "$W/m.cue" --fake-clock --export "$W/s" >/dev/null 2>"$W/log" || fail "sr1 to m.cue: $(cat "$W/log")"
[ "$(cue_at "$W/s/sr1/disc.cue")" = "$(cue_at "$W/m.cue")" ] || fail "m.cue lists $(cue_at "$W/m.cue")"
"$B" copy --from-image "$W/m.cue" --to sr0 --sao --fake-clock --export "$W/b" >/dev/null 2>"$W/log" ||
    fail "m.cue to sr0: $(cat "$W/log")"
[ "$(cue_at "$W/s/sr1/disc.cue")" = "$(cue_at "$W/b/sr0/disc.cue")" ] || fail "the copy of m.cue lists $(cue_at "$W/b/sr0/disc.cue")"
[ -n "$(texts "$W/s/sr1")" ] && [ "$(texts "$W/s/sr1")" = "$(texts "$W/b/sr0")" ] || fail "m.cue: the CD-Text differs"
for f in "$W/s/sr1"/track*; do
    starts_with_then_zeros "$W/b/sr0/$(basename "$f")" "$f" || fail "m.cue: $(basename "$f") differs"
done
osirrox -indev "$W/b/sr0/track01.iso" -extract / "$W/mx" >/dev/null 2>&1 && diff -r "$W/F" "$W/mx" >/dev/null ||
    fail "m.cue: the data track holds other files"

# ---- Layouts written to x.iso and x.cue ----
"$B" --image "$W/layout.iso" --format 512 data "$W/iso" >/dev/null 2>"$W/log" || fail "data layout to .iso: $(cat "$W/log")"
isoinfo -d -i "$W/layout.iso" | grep -q "Volume id: ISO" || fail "isoinfo -d of layout.iso"
osirrox -indev "$W/layout.iso" -extract / "$W/lx" >/dev/null 2>&1 && diff -r "$W/iso" "$W/lx" >/dev/null ||
    fail "osirrox of layout.iso"
"$B" --image "$W/layout2.iso" audio "$W/a1.wav" >/dev/null 2>"$W/log" && fail "an audio layout went into an .iso"
grep -qi "an .iso image holds a single data track" "$W/log" || fail "the .iso refusal: $(cat "$W/log")"

"$B" --image "$W/album.cue" --sao --cd-text --disc-title "Image Album" --disc-performer "The Testers" \
    --track-text "1:First Song" --track-text "2:Second Song" audio "$W/a1.wav" "$W/a2.wav" >/dev/null 2>"$W/log" ||
    fail "audio layout to .cue: $(cat "$W/log")"
(cd "$W" && cd-info --no-device-info --no-cddb --cue-file=album.cue) >"$W/album.txt" 2>&1
for want in "  1: 00:02:00  000000 audio" "000600 audio" "TITLE: Image Album" "PERFORMER: The Testers" \
    "TITLE: Second Song"; do
    grep -qF "$want" "$W/album.txt" || fail "cd-info of album.cue: no \"$want\" in $(cat "$W/album.txt")"
done
cmp -s <(head -c $((600 * 2352)) "$W/album.bin") "$W/hand1.bin" || fail "album.bin: track 1 differs"
# libburn's cue reader takes the sheet and its CD-Text file; only the medium (a file, no CD) stops it.
(cd "$W" && cdrskin -v --allow_emulated_drives dev=stdio:/dev/null -sao -text cuefile=album.cue) >"$W/cdrskin.log" 2>&1 || true
grep -q "Cue sheet file" "$W/cdrskin.log" && fail "cdrskin refuses album.cue: $(cat "$W/cdrskin.log")"
grep -q "audio track prohibited by non-CD" "$W/cdrskin.log" || fail "cdrskin did not read album.cue: $(cat "$W/cdrskin.log")"
echo "1 passed, 0 failed"
