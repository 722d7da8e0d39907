#!/bin/sh
# The copy roads: every kind of source tvx-burn copies, to every kind of destination, judged by one
# oracle (copy_oracle.py). Exit 0 means the copy reads back as its source's disc, every block of
# sound and data, every index point and every code the destination can hold, through cd-info,
# cdrdao, cdrskin and byte comparison; otherwise the copy was refused before anything was written,
# with its reason, or a note told before the burn names everything that differs. Each row states
# the verdict it must have.
#
# Sources: discs wodim -dao and cdrdao wrote on mocked drives (sound in pregaps, a hidden first
# track, a catalog number, ISRCs, CD-Text, index points after INDEX 01, a Mixed Mode disc), copied
# through the Linux back-end; pressed discs, a Mixed Mode disc and a CD Extra on simulated drives;
# .cue sheets in every index form, a .cue of two sessions and a .kcd. Destinations: a CD-R written session at once, the three writers that take
# a copy track at once (WRITE CONTINUE, a CD-RW writer without session at once, a drive refusing
# GET CONFIGURATION), and .cue, .kcd and .iso images (a .kcd is judged burned back).
#
#   tests/platform/device/linux/clients/copy_roads.sh BUILD_DIR
. "$(dirname "$0")/common.sh"
need wodim cdrdao cd-info cdrskin sox python3
burn="$build/tools/burn/tvx-burn"
[ -x "$burn" ] || { echo "SKIP: tvx-burn is not built"; exit 77; }
oracle="$here/copy_oracle.py"
export CLIENTS_STEP=2

# ---- the sounds: tones of whole CD blocks, as PCM and as WAVE -------------------------------------
tone() {  # NAME BLOCKS HZ
  sox -r 44100 -c 2 -n -r 44100 -c 2 -b 16 -e signed -L -t raw "$work/$1.pcm" synth "$(($2 * 588))s" sine "$3" vol 0.5
  sox -r 44100 -c 2 -b 16 -e signed -L -t raw "$work/$1.pcm" "$work/$1.wav"
}
tone a 450 440
tone b 375 550
tone c 450 660
tone g 150 1000
tone h 150 330
tone q 75 880
head -c $((150 * 2352)) /dev/zero > "$work/z.pcm"
make_iso data
cat "$work/h.pcm" "$work/a.pcm" > "$work/ha.pcm"
sox -r 44100 -c 2 -b 16 -e signed -L -t raw "$work/ha.pcm" "$work/ha.wav"
cat "$work/q.pcm" "$work/b.pcm" > "$work/qb.pcm"
sox -r 44100 -c 2 -b 16 -e signed -L -t raw "$work/qb.pcm" "$work/qb.wav"

# The destinations beside a source drive sr0: a CD-R written session at once (sr1), a WRITE
# CONTINUE drive (sr2), a CD-RW writer without session at once (sr3), a drive refusing GET
# CONFIGURATION (sr4); sr5 takes a .kcd burned back.
destinations='
  {"device": "sr1", "seconds": {"closeSession": 1}, "medium": {"type": "blank-cd-r"}},
  {"device": "sr2", "vendor": "SONY", "product": "CD-RW  CRX140E", "seconds": {"closeSession": 1},
   "medium": {"type": "blank-cd-r"}},
  {"device": "sr3", "sessionAtOnceCDRW": false, "seconds": {"closeSession": 1}, "medium": {"type": "blank-cd-rw"}},
  {"device": "sr4", "seconds": {"closeSession": 1}, "medium": {"type": "blank-cd-r"},
   "faults": [{"opcode": 70, "count": -1, "key": 5, "asc": 32, "ascq": 0}]},
  {"device": "sr5", "seconds": {"closeSession": 1}, "medium": {"type": "blank-cd-r"}}'
routes="sao:sr1 tao:sr2 tao:sr3 tao:sr4 cue:img.cue kcd:img.kcd iso:img.iso"
dest_name() {
  case $1 in
    sr1) echo "CD-R session at once" ;; sr2) echo "WRITE CONTINUE" ;; sr3) echo "CD-RW track at once" ;;
    sr4) echo "no GET CONFIGURATION" ;; *) echo ".${1#img.}" ;;
  esac
}

# Copies the source named by ARGS (--from sr0 or --from-image FILE) to every destination, on the
# simulated drives of $work/$NAME/drives.json, into $work/$NAME/<destination>. The source's own
# disc is exported into $work/$NAME/src when it is a drive's.
copy_everywhere() {  # NAME ARGS...
  name=$1
  shift
  dir="$work/$name"
  for r in $routes; do
    dst=${r#*:}
    out="$dir/$dst.out"
    rm -rf "$out"
    mkdir -p "$out"
    rc=0
    case $dst in
      sr*) TVX_SIMULATED_DRIVES="$dir/drives.json" "$burn" --to "$dst" --fake-clock --export "$out" copy "$@" \
             > /dev/null 2> "$out/log" || rc=$? ;;
      *) TVX_SIMULATED_DRIVES="$dir/drives.json" "$burn" --image "$dir/$dst" --fake-clock --export "$out" copy "$@" \
           > /dev/null 2> "$out/log" || rc=$? ;;
    esac
    echo "$rc" > "$out/rc"
  done
  if [ -d "$dir/sr1.out/sr0" ] && [ ! -d "$dir/src" ]; then cp -r "$dir/sr1.out/sr0" "$dir/src"; fi
}

# The same through the mocked kernel, for a disc a real program writes first (SETUP, run there).
copy_everywhere_mocked() {  # NAME SETUP
  name=$1
  dir="$work/$name"
  mkdir -p "$dir"
  cmds="$2"
  for r in $routes; do
    dst=${r#*:}
    mkdir -p "$dir/$dst.out"
    case $dst in
      sr*) to="--to $dst" ;;
      *) to="--image '$dir/$dst'" ;;
    esac
    cmds="$cmds
      rc=0; '$burn' $to copy --from sr0 > /dev/null 2> '$dir/$dst.out/log' || rc=\$?; echo \$rc > '$dir/$dst.out/rc'"
  done
  printf '{"drives": [{"device": "sr0", "seconds": {"closeSession": 1}, "medium": {"type": "blank-cd-r"}},%s]}\n' \
    "$destinations" > "$work/drives.json"
  run_logged "$dir/run.log" --export "$dir/export" sh -c "$cmds"
  cp -r "$dir/export/sr0" "$dir/src"
  # A drive whose disc stayed blank exports its manifest alone.
  for d in sr1 sr2 sr3 sr4; do [ ! -d "$dir/export/$d" ] || cp -r "$dir/export/$d" "$dir/$d.out/$d"; done
}

# One machine description per drive source: the source as sr0, the destinations beside it.
machine() {  # NAME MEDIUM
  mkdir -p "$work/$1"
  printf '{"drives": [{"device": "sr0", "medium": %s},%s]}\n' "$2" "$destinations" > "$work/$1/drives.json"
  for f in "$work"/*.pcm "$work"/*.iso; do ln -sf "$f" "$work/$1/"; done
}
blank_machine() {
  mkdir -p "$work/back"
  printf '{"drives": [{"device": "sr0", "medium": {"type": "blank-cd-r"}}]}\n' > "$work/back/drives.json"
}
blank_machine

# One row for the oracle: the copy of source NAME on ROUTE to DESTINATION, beside its source's disc.
row() {  # NAME ROUTE DESTINATION
  dir="$work/$1"
  out="$dir/$3.out"
  case $2 in
    sao | tao) result="$out/$3" ;;
    cue) result="$dir/img.cue" ;;
    iso) result="$dir/img.iso" ;;
    kcd)
      result="$dir/img.kcd"
      if [ "$(cat "$out/rc")" = 0 ]; then
        # A .kcd is read back as the disc it burns: session at once onto a blank CD-R (one that
        # does not burn reads as no disc).
        TVX_SIMULATED_DRIVES="$work/back/drives.json" "$burn" --to sr0 --sao --fake-clock --export "$out/back" \
          copy --from-image "$dir/img.kcd" > /dev/null 2> "$out/back.log" || cat "$out/back.log" >&2
        result="$out/back/sr0"
      fi
      ;;
  esac
  printf '%s\t%s\t%s\t%s\t%s\n' "$2" "$dir/src" "$result" "$out/log" "$(cat "$out/rc")"
}

# ---- the sources ---------------------------------------------------------------------------------
# wodim writes each later track's 2-second pregap over the end of the track before it.
copy_everywhere_mocked wodim "wodim -v gracetime=0 dev=/dev/sr0 -dao -audio '$work/a.wav' '$work/b.wav' '$work/c.wav' > '$work/wodim.log' 2>&1 || exit 1"

# cdrdao: a hidden first track (START inside track 1's file), sound in track 2's pregap, a
# catalog number, ISRCs, a copy flag and CD-Text.
cat > "$work/roads.toc" << TOC
CD_DA
CATALOG "0123456789012"
CD_TEXT {
  LANGUAGE_MAP { 0 : EN }
  LANGUAGE 0 { TITLE "Copy Roads" PERFORMER "The Tones" }
}
TRACK AUDIO
ISRC "DEXYZ2600001"
CD_TEXT { LANGUAGE 0 { TITLE "Hidden Start" PERFORMER "The Tones" } }
FILE "$work/ha.wav" 0
START 00:02:00
TRACK AUDIO
COPY
ISRC "USABC2612345"
CD_TEXT { LANGUAGE 0 { TITLE "Count-In" PERFORMER "The Tones" } }
FILE "$work/qb.wav" 0
START 00:01:00
TRACK AUDIO
CD_TEXT { LANGUAGE 0 { TITLE "Plain" PERFORMER "The Tones" } }
FILE "$work/c.wav" 0
TOC
copy_everywhere_mocked cdrdao "cdrdao write --device /dev/sr0 --driver generic-mmc:0x10 -n '$work/roads.toc' > '$work/cdrdao.log' 2>&1 || exit 1"

# cdrdao: index points 2 and 3 in track 1, and the 2-second pregap a drive writing track at once
# keeps. (The oracle's cdrdao reads a sheet's INDEX 02 as counted from INDEX 01: on the first track
# that is the same.)
cat > "$work/index.toc" << TOC
CD_DA
TRACK AUDIO
FILE "$work/a.wav" 0
INDEX 00:02:00
INDEX 00:04:00
TRACK AUDIO
PREGAP 00:02:00
FILE "$work/b.wav" 0
TOC
copy_everywhere_mocked cdrdao-index "cdrdao write --device /dev/sr0 --driver generic-mmc:0x10 -n '$work/index.toc' > '$work/cdrdao-index.log' 2>&1 || exit 1"

# A Mixed Mode disc wodim wrote session at once: its data track, then audio behind a pregap longer
# than a drive writing track at once puts there, in the audio track's mode.
copy_everywhere_mocked wodim-mixed "wodim -v gracetime=0 dev=/dev/sr0 -dao -data '$work/data.iso' -audio '$work/a.wav' '$work/b.wav' > '$work/wodim-mixed.log' 2>&1 || exit 1"

# A pressed CD with CD-Text; one with a catalog number, ISRCs, flags and a pregap holding sound.
machine pressed '{"type": "cd-rom", "sessions": [{"tracks": [
  {"audio": true, "file": "a.pcm"}, {"audio": true, "file": "b.pcm"}, {"audio": true, "file": "c.pcm"}]}],
  "cdText": [{"title": "Pressed", "performer": "Press"}, {"title": "One"}, {"title": "Two"}, {"title": "Three"}]}'
copy_everywhere pressed --from sr0
machine codes '{"type": "cd-rom", "mcn": "4006381333931", "sessions": [{"tracks": [
  {"audio": true, "file": "a.pcm", "isrc": "DEXYZ2600001", "preEmphasis": true},
  {"audio": true, "file": "b.pcm", "pregapFile": "g.pcm", "isrc": "USABC2612345", "copy": true}]}]}'
copy_everywhere codes --from sr0
# A data CD (its volume padded to the 300 blocks of the shortest track), and a read-only drive's
# disc, read through its raw device, whose track 2's pregap holds a tone.
truncate -s $((300 * 2048)) "$work/data.iso"
machine data '{"type": "cd-rom", "sessions": [{"tracks": [{"file": "data.iso"}]}]}'
copy_everywhere data --from sr0
cat "$work/a.pcm" "$work/g.pcm" "$work/b.pcm" > "$work/raw.bin"
machine reader '{"type": "raw-cd", "file": "raw.bin", "tracks": [{"audio": true, "blocks": 450},
  {"audio": true, "blocks": 375, "pregap": 150}]}'
sed -i 's/{"device": "sr0", "medium"/{"device": "sr0", "kind": "reader", "medium"/' "$work/reader/drives.json"
ln -sf "$work/raw.bin" "$work/reader/"
copy_everywhere reader --from sr0
# Its disc is the raw file (a reader's sectors are not exported), placed by the drive's sheet.
cp "$work/raw.bin" "$work/reader/src/disc.bin"
# Mixed Mode: a data track, then audio behind the 150-block pregap of the change of mode.
machine mixed '{"type": "cd-rom", "sessions": [{"tracks": [
  {"file": "data.iso"}, {"audio": true, "file": "a.pcm"}, {"audio": true, "file": "b.pcm"}]}]}'
copy_everywhere mixed --from sr0
# A CD Extra: an audio session with CD-Text, a data session.
machine extra '{"type": "cd-r", "sessions": [{"tracks": [{"audio": true, "file": "a.pcm"},
  {"audio": true, "file": "b.pcm"}]}, {"format": 32, "tracks": [{"file": "data.iso", "mode": 2}]}],
  "cdText": [{"title": "Extra"}, {"title": "One"}, {"title": "Two"}, {"title": ""}]}'
copy_everywhere extra --from sr0

# Cue sheets, each placing block N of its .bin at address N, so each is its own reference (one with
# PREGAP, whose silence no file holds, has a reference of its own).
cue_source() {  # NAME SHEET FILES...
  name=$1
  mkdir -p "$work/$name"
  printf "$2" > "$work/$name/disc.cue"
  shift 2
  cat "$@" > "$work/$name/disc.bin"
  printf '{"drives": [{"device": "sr0", "medium": {"type": "blank-cd-r"}},%s]}\n' "$destinations" \
    > "$work/$name/drives.json"
  mkdir -p "$work/$name/src"
  cp "$work/$name/disc.cue" "$work/$name/disc.bin" "$work/$name/src/"
}
cue_source cue-gap 'FILE "disc.bin" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    INDEX 00 00:06:00\n    INDEX 01 00:08:00\n' \
  "$work/a.pcm" "$work/g.pcm" "$work/b.pcm"
copy_everywhere cue-gap --from-image "$work/cue-gap/disc.cue"
cue_source cue-hidden 'FILE "disc.bin" BINARY\n  TRACK 01 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:02:00\n  TRACK 02 AUDIO\n    INDEX 01 00:08:00\n' \
  "$work/h.pcm" "$work/a.pcm" "$work/b.pcm"
copy_everywhere cue-hidden --from-image "$work/cue-hidden/disc.cue"
cue_source cue-hidden-silent 'FILE "disc.bin" BINARY\n  TRACK 01 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:02:00\n  TRACK 02 AUDIO\n    INDEX 00 00:08:00\n    INDEX 01 00:10:00\n' \
  "$work/z.pcm" "$work/a.pcm" "$work/z.pcm" "$work/b.pcm"
copy_everywhere cue-hidden-silent --from-image "$work/cue-hidden-silent/disc.cue"
cue_source cue-index-0100 'FILE "disc.bin" BINARY\n  TRACK 01 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:01:00\n  TRACK 02 AUDIO\n    INDEX 01 00:07:00\n' \
  "$work/q.pcm" "$work/a.pcm" "$work/b.pcm"
copy_everywhere cue-index-0100 --from-image "$work/cue-index-0100/disc.cue"
cue_source cue-pregap 'FILE "disc.bin" BINARY\n  TRACK 01 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:02:00\n  TRACK 02 AUDIO\n    INDEX 01 00:08:00\n' \
  "$work/z.pcm" "$work/a.pcm" "$work/b.pcm"
printf 'FILE "pregap.bin" BINARY\n  TRACK 01 AUDIO\n    PREGAP 00:02:00\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    INDEX 01 00:06:00\n' \
  > "$work/cue-pregap/pregap.cue"
cat "$work/a.pcm" "$work/b.pcm" > "$work/cue-pregap/pregap.bin"
copy_everywhere cue-pregap --from-image "$work/cue-pregap/pregap.cue"
cue_source cue-index02 'FILE "disc.bin" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n    INDEX 02 00:03:00\n  TRACK 02 AUDIO\n    INDEX 00 00:06:00\n    INDEX 01 00:08:00\n' \
  "$work/a.pcm" "$work/z.pcm" "$work/b.pcm"
copy_everywhere cue-index02 --from-image "$work/cue-index02/disc.cue"
cue_source cue-codes 'CATALOG 0123456789012\nFILE "disc.bin" BINARY\n  TRACK 01 AUDIO\n    FLAGS PRE DCP\n    ISRC DEXYZ2600001\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    FLAGS 4CH\n    ISRC USABC2612345\n    INDEX 00 00:06:00\n    INDEX 01 00:08:00\n' \
  "$work/a.pcm" "$work/z.pcm" "$work/b.pcm"
copy_everywhere cue-codes --from-image "$work/cue-codes/disc.cue"
# The CD Extra's own export: REM SESSION, the gap between the sessions in its .bin, CD-Text packs.
mkdir -p "$work/cue-sessions"
cp -r "$work/extra/src" "$work/cue-sessions/src"
printf '{"drives": [{"device": "sr0", "medium": {"type": "blank-cd-r"}},%s]}\n' "$destinations" > "$work/cue-sessions/drives.json"
copy_everywhere cue-sessions --from-image "$work/cue-sessions/src/disc.cue"
# A .kcd of the pressed CD: its reference is the pressed disc.
mkdir -p "$work/kcd"
cp -r "$work/pressed/src" "$work/kcd/src"
printf '{"drives": [{"device": "sr0", "medium": {"type": "blank-cd-r"}},%s]}\n' "$destinations" > "$work/kcd/drives.json"
TVX_SIMULATED_DRIVES="$work/pressed/drives.json" "$burn" --image "$work/kcd/pressed.kcd" --fake-clock copy --from sr0 \
  > /dev/null 2>&1 || fail "the pressed disc cannot be copied to a .kcd"
copy_everywhere kcd --from-image "$work/kcd/pressed.kcd"

# ---- the table -----------------------------------------------------------------------------------
# Source | destination | verdict. "equal": read back as the source; "noted: ...": these differ, each
# named by a note before the burn; "refused: ...": nothing written, for this reason.
table=$(cat << 'TABLE'
wodim|sr1|equal
wodim|sr2|noted: pregap of track 2; pregap of track 3
wodim|sr3|noted: pregap of track 2; pregap of track 3
wodim|sr4|noted: pregap of track 2; pregap of track 3
wodim|img.cue|equal
wodim|img.kcd|noted: pregap of track 2; pregap of track 3
wodim|img.iso|refused: an .iso image holds a single data track
cdrdao|sr1|equal
cdrdao|sr2|refused: track 1 cannot be copied track at once: its pregap holds 150 blocks of sound before the disc's first track (a hidden track), where a drive writing track at once writes silence
cdrdao|sr3|refused: track 1 cannot be copied track at once: its pregap holds 150 blocks of sound before the disc's first track (a hidden track), where a drive writing track at once writes silence
cdrdao|sr4|refused: track 1 cannot be copied track at once: its pregap holds 150 blocks of sound before the disc's first track (a hidden track), where a drive writing track at once writes silence
cdrdao|img.cue|equal
cdrdao|img.kcd|noted: catalog number; ISRC of track 1; pregap of track 1; start of track 1; flags of track 2; ISRC of track 2; pregap of track 2
cdrdao|img.iso|refused: an .iso image holds a single data track
cdrdao-index|sr1|equal
cdrdao-index|sr2|noted: index points of track 1
cdrdao-index|sr3|noted: index points of track 1
cdrdao-index|sr4|noted: index points of track 1
cdrdao-index|img.cue|equal
cdrdao-index|img.kcd|noted: index points of track 1
cdrdao-index|img.iso|refused: an .iso image holds a single data track
wodim-mixed|sr1|equal
wodim-mixed|sr2|noted: pregap of track 3
wodim-mixed|sr3|noted: pregap of track 3
wodim-mixed|sr4|noted: pregap of track 3
wodim-mixed|img.cue|equal
wodim-mixed|img.kcd|noted: pregap of track 3
wodim-mixed|img.iso|refused: an .iso image holds a single data track
pressed|sr1|equal
pressed|sr2|noted: CD-Text
pressed|sr3|noted: CD-Text
pressed|sr4|noted: CD-Text
pressed|img.cue|equal
pressed|img.kcd|equal
pressed|img.iso|refused: an .iso image holds a single data track
codes|sr1|equal
codes|sr2|noted: catalog number; ISRC of track 1; pregap of track 2; ISRC of track 2
codes|sr3|noted: catalog number; ISRC of track 1; pregap of track 2; ISRC of track 2
codes|sr4|noted: catalog number; ISRC of track 1; pregap of track 2; ISRC of track 2
codes|img.cue|equal
codes|img.kcd|noted: catalog number; flags of track 1; ISRC of track 1; flags of track 2; ISRC of track 2; pregap of track 2
codes|img.iso|refused: an .iso image holds a single data track
data|sr1|equal
data|sr2|equal
data|sr3|equal
data|sr4|equal
data|img.cue|equal
data|img.kcd|equal
data|img.iso|equal
reader|sr1|equal
reader|sr2|noted: pregap of track 2
reader|sr3|noted: pregap of track 2
reader|sr4|noted: pregap of track 2
reader|img.cue|equal
reader|img.kcd|noted: pregap of track 2
reader|img.iso|refused: an .iso image holds a single data track
mixed|sr1|equal
mixed|sr2|equal
mixed|sr3|equal
mixed|sr4|equal
mixed|img.cue|equal
mixed|img.kcd|equal
mixed|img.iso|refused: an .iso image holds a single data track
extra|sr1|equal
extra|sr2|refused: track 3 cannot be copied track at once: tracks 1 and 2 hold sound in the blocks the drive's run-out takes, and keeping it moves this data track by 4 blocks
extra|sr3|refused: track 3 cannot be copied track at once: tracks 1 and 2 hold sound in the blocks the drive's run-out takes, and keeping it moves this data track by 4 blocks
extra|sr4|refused: track 3 cannot be copied track at once: tracks 1 and 2 hold sound in the blocks the drive's run-out takes, and keeping it moves this data track by 4 blocks
extra|img.cue|equal
extra|img.kcd|equal
extra|img.iso|refused: an .iso image holds a single data track
cue-gap|sr1|equal
cue-gap|sr2|noted: pregap of track 2
cue-gap|sr3|noted: pregap of track 2
cue-gap|sr4|noted: pregap of track 2
cue-gap|img.cue|equal
cue-gap|img.kcd|noted: pregap of track 2
cue-gap|img.iso|refused: an .iso image holds a single data track
cue-hidden|sr1|equal
cue-hidden|sr2|refused: track 1 cannot be copied track at once: its pregap holds 150 blocks of sound before the disc's first track (a hidden track), where a drive writing track at once writes silence
cue-hidden|sr3|refused: track 1 cannot be copied track at once: its pregap holds 150 blocks of sound before the disc's first track (a hidden track), where a drive writing track at once writes silence
cue-hidden|sr4|refused: track 1 cannot be copied track at once: its pregap holds 150 blocks of sound before the disc's first track (a hidden track), where a drive writing track at once writes silence
cue-hidden|img.cue|equal
cue-hidden|img.kcd|noted: pregap of track 1; start of track 1
cue-hidden|img.iso|refused: an .iso image holds a single data track
cue-hidden-silent|sr1|equal
cue-hidden-silent|sr2|equal
cue-hidden-silent|sr3|equal
cue-hidden-silent|sr4|equal
cue-hidden-silent|img.cue|equal
cue-hidden-silent|img.kcd|equal
cue-hidden-silent|img.iso|refused: an .iso image holds a single data track
cue-index-0100|sr1|equal
cue-index-0100|sr2|refused: track 1 cannot be copied track at once: its pregap holds 75 blocks of sound before the disc's first track (a hidden track), where a drive writing track at once writes silence
cue-index-0100|sr3|refused: track 1 cannot be copied track at once: its pregap holds 75 blocks of sound before the disc's first track (a hidden track), where a drive writing track at once writes silence
cue-index-0100|sr4|refused: track 1 cannot be copied track at once: its pregap holds 75 blocks of sound before the disc's first track (a hidden track), where a drive writing track at once writes silence
cue-index-0100|img.cue|equal
cue-index-0100|img.kcd|noted: pregap of track 1; start of track 1
cue-index-0100|img.iso|refused: an .iso image holds a single data track
cue-pregap|sr1|equal
cue-pregap|sr2|refused: track 1 cannot be copied track at once: it ends 0 blocks before track 2, where a drive writing track at once puts 152 blocks of its own (its run-out and pregap)
cue-pregap|sr3|refused: track 1 cannot be copied track at once: it ends 0 blocks before track 2, where a drive writing track at once puts 152 blocks of its own (its run-out and pregap)
cue-pregap|sr4|refused: track 1 cannot be copied track at once: it ends 0 blocks before track 2, where a drive writing track at once puts 152 blocks of its own (its run-out and pregap)
cue-pregap|img.cue|equal
cue-pregap|img.kcd|equal
cue-pregap|img.iso|refused: an .iso image holds a single data track
cue-index02|sr1|equal
cue-index02|sr2|noted: index points of track 1
cue-index02|sr3|noted: index points of track 1
cue-index02|sr4|noted: index points of track 1
cue-index02|img.cue|equal
cue-index02|img.kcd|noted: index points of track 1
cue-index02|img.iso|refused: an .iso image holds a single data track
cue-codes|sr1|equal
cue-codes|sr2|noted: catalog number; ISRC of track 1; ISRC of track 2
cue-codes|sr3|noted: catalog number; ISRC of track 1; ISRC of track 2
cue-codes|sr4|noted: catalog number; ISRC of track 1; ISRC of track 2
cue-codes|img.cue|equal
cue-codes|img.kcd|noted: catalog number; flags of track 1; ISRC of track 1; flags of track 2; ISRC of track 2
cue-codes|img.iso|refused: an .iso image holds a single data track
cue-sessions|sr1|equal
cue-sessions|sr2|refused: track 3 cannot be copied track at once: tracks 1 and 2 hold sound in the blocks the drive's run-out takes, and keeping it moves this data track by 4 blocks
cue-sessions|sr3|refused: track 3 cannot be copied track at once: tracks 1 and 2 hold sound in the blocks the drive's run-out takes, and keeping it moves this data track by 4 blocks
cue-sessions|sr4|refused: track 3 cannot be copied track at once: tracks 1 and 2 hold sound in the blocks the drive's run-out takes, and keeping it moves this data track by 4 blocks
cue-sessions|img.cue|equal
cue-sessions|img.kcd|equal
cue-sessions|img.iso|refused: an .iso image holds a single data track
kcd|sr1|equal
kcd|sr2|noted: CD-Text
kcd|sr3|noted: CD-Text
kcd|sr4|noted: CD-Text
kcd|img.cue|equal
kcd|img.kcd|equal
kcd|img.iso|refused: an .iso image holds a single data track
TABLE
)
sources="wodim cdrdao cdrdao-index wodim-mixed pressed codes data reader mixed extra cue-gap cue-hidden cue-hidden-silent cue-index-0100
  cue-pregap cue-index02 cue-codes cue-sessions kcd"
: > "$work/rows"
for name in $sources; do
  for r in $routes; do row "$name" "${r%%:*}" "${r#*:}" >> "$work/rows"; done
done
python3 "$oracle" - < "$work/rows" > "$work/verdicts"
failed=0
printf '%-18s %-22s %s\n' "source" "destination" "verdict" > "$work/results"
n=0
for name in $sources; do
  for r in $routes; do
    dst=${r#*:}
    n=$((n + 1))
    got=$(sed -n "${n}p" "$work/verdicts")
    want=$(printf '%s\n' "$table" | awk -F'|' -v s="$name" -v d="$dst" '$1 == s && $2 == d {print $3}')
    printf '%-18s %-22s %s\n' "$name" "$(dest_name "$dst")" "$got" >> "$work/results"
    ok=
    case $want in
      refused:*) case $got in "refused: "*"${want#refused: }"*) ok=y ;; esac ;;
      *) if [ "$got" = "$want" ]; then ok=y; fi ;;
    esac
    if [ -z "$ok" ]; then
      failed=$((failed + 1))
      echo "FAIL: $name to $(dest_name "$dst"): $got (the table says: ${want:-nothing})" >&2
    fi
  done
done
cat "$work/results"
[ "$failed" = 0 ] || fail "$failed rows of the copy roads read back otherwise than the table says"
echo "the copy roads: every source to every destination, as the table says"
