#!/bin/sh
# The media table on the Linux back-end: source discs written by growisofs (DVD+RW, a DVD-RW that
# dvd+rw-format formatted for restricted overwrite, DVD-R, DVD+R) and cdrskin (CD-R), each copied by
# tvx-burn to every medium (DVD-R, DVD+R, restricted-overwrite DVD-RW, DVD+RW, sequential DVD-RW,
# CD-R) and to an .iso (an image with an EFI partition appended behind its volume compared byte for
# byte); a DVD+R and a DVD-R of two sessions (growisofs -Z, then -M) copied to CD-R and CD-RW,
# session at once and track at once, each block where the source has it, and through a .cue and a
# .kcd to a CD-R (and refused from them to a DVD-R); of three sessions, refused for a CD, a .cue, a
# .kcd and a DVD-R, nothing written; data burns, appends with
# import, audio and blank writes to those media, and erases by tvx-drives. One oracle: exit 0 means the result reads back through outside readers
# (osirrox through the drive's node, dvd+rw-mediainfo, cdrskin -toc); any other exit means a
# refusal that names the reason and left the disc as it was. Every row is printed with its result.
#
#   tests/platform/device/linux/clients/media.sh BUILD_DIR
. "$(dirname "$0")/common.sh"
need growisofs dvd+rw-mediainfo dvd+rw-format osirrox cdrskin sox
burn="$build/tools/burn/tvx-burn"
[ -x "$burn" ] || { echo "SKIP: tvx-burn is not built"; exit 77; }
export CLIENTS_STEP=2
make_iso one
mkdir -p "$work/tree/two"
echo "two written by tvx-burn" > "$work/tree/two/two.txt"
sox -r 44100 -c 2 -n -b 16 "$work/tone.wav" synth 6 sine 440 2> /dev/null || fail "sox cannot make the tone"

# The destinations: sr1 DVD-R, sr2 DVD+R, sr3 DVD-RW (formatted for restricted overwrite in the
# run), sr4 DVD+RW, sr5 DVD-RW left sequential, sr6 CD-R.
dests='
  {"device": "sr1", "seconds": {"closeSession": 1}, "medium": {"type": "blank-dvd-r"}},
  {"device": "sr2", "seconds": {"closeSession": 1}, "medium": {"type": "blank-dvd+r"}},
  {"device": "sr3", "seconds": {"formatFull": 2, "formatQuick": 2, "closeSession": 1}, "medium": {"type": "blank-dvd-rw"}},
  {"device": "sr4", "seconds": {"formatFull": 2, "closeSession": 1}, "medium": {"type": "dvd+rw"}},
  {"device": "sr5", "seconds": {"formatQuick": 2, "closeSession": 1}, "medium": {"type": "blank-dvd-rw"}},
  {"device": "sr6", "seconds": {"closeSession": 1}, "medium": {"type": "blank-cd-r"}}'
name_of() {
  case $1 in
    sr1) echo DVD-R ;; sr2) echo DVD+R ;; sr3) echo "DVD-RW restricted" ;; sr4) echo DVD+RW ;;
    sr5) echo "DVD-RW sequential" ;; sr6) echo CD-R ;; iso) echo .iso ;;
  esac
}
# Reads tree NAME back through drive DEV into DIR (run on the drives).
readback='read_tree() { mkdir -p "$3"; osirrox -indev "/dev/$1" -extract "/$2.txt" "$3/$2.txt" > /dev/null 2>&1; }'

# An installer's layout: an EFI partition appended behind the ISO 9660 volume, named by the MBR.
head -c 1228800 /dev/urandom > "$work/efi.img"
xorriso -as mkisofs -quiet -V APP -J -o "$work/app.iso" -append_partition 2 0xef "$work/efi.img" "$work/tree/one" \
  2> "$work/xorriso.log" || { cat "$work/xorriso.log" >&2; fail "xorriso cannot make app.iso"; }

# ---- copies: one machine per source, the source written first by a real program --------------------
# With --export, every disc is exported into NAME/export, and the discs written over at random
# (which the drives do not export) are read back by readom into NAME/<drive>.read, as long as app.iso.
copies() {  # NAME MEDIUM WRITER [--export]
  dir="$work/$1"
  export_to=
  [ "${4:-}" != --export ] || export_to="--export $dir/export"
  mkdir -p "$dir"
  printf '{"drives": [{"device": "sr0", "seconds": {"formatFull": 2, "formatQuick": 2, "closeSession": 1}, "medium": %s},%s]}\n' \
    "$2" "$dests" > "$dir/drives.json"
  cmds="$readback
    dvd+rw-format -force /dev/sr3 > /dev/null 2>&1
    $3 > '$dir/writer.log' 2>&1 || echo 'the source could not be written' >> '$dir/writer.log'"
  for d in sr1 sr2 sr3 sr4 sr5 sr6; do
    cmds="$cmds
      rc=0; '$burn' --to $d copy --from sr0 > '$dir/$d.log' 2>&1 || rc=\$?; echo \$rc > '$dir/$d.rc'
      read_tree $d one '$dir/$d.back'; dvd+rw-mediainfo /dev/$d > '$dir/$d.info' 2>&1"
    case $d in sr3 | sr4) [ -z "$export_to" ] || cmds="$cmds
      readom dev=/dev/$d f='$dir/$d.read' sectors=0-$(($(stat -c %s "$work/app.iso") / 2048)) > /dev/null 2>&1" ;;
    esac
  done
  cmds="$cmds
    rc=0; '$burn' --image '$dir/copy.iso' copy --from sr0 > '$dir/iso.log' 2>&1 || rc=\$?; echo \$rc > '$dir/iso.rc'"
  # shellcheck disable=SC2086
  umockdev-wrapper "$host" --step 2 --drives "$dir/drives.json" $export_to sh -c "$cmds; true" > "$dir/run.log" 2>&1 ||
    { cat "$dir/run.log" >&2; fail "$1: the run failed"; }
  if [ -f "$dir/copy.iso" ]; then
    mkdir -p "$dir/iso.back"
    osirrox -indev "$dir/copy.iso" -extract /one.txt "$dir/iso.back/one.txt" > /dev/null 2>&1 || true
  fi
}
copies dvd+rw '{"type": "dvd+rw", "formatted": false}' "growisofs -Z /dev/sr0='$work/one.iso'" &
copies dvd-rw-ro '{"type": "blank-dvd-rw"}' "dvd+rw-format -force /dev/sr0 && growisofs -Z /dev/sr0='$work/one.iso'" &
copies dvd-r '{"type": "blank-dvd-r"}' "growisofs -Z /dev/sr0='$work/one.iso'" &
copies dvd+r '{"type": "blank-dvd+r"}' "growisofs -Z /dev/sr0='$work/one.iso'" &
copies cd-r '{"type": "blank-cd-r"}' "cdrskin dev=/dev/sr0 -sao '$work/one.iso'" &
copies dvd+rw-app '{"type": "dvd+rw", "formatted": false}' "growisofs -Z /dev/sr0='$work/app.iso'" --export &
copies dvd-rw-ro-app '{"type": "blank-dvd-rw"}' "dvd+rw-format -force /dev/sr0 && growisofs -Z /dev/sr0='$work/app.iso'" \
  --export &

# ---- the other routes, on one machine --------------------------------------------------------------
dir="$work/routes"
mkdir -p "$dir"
printf '{"drives": [{"device": "sr0", "medium": {"type": "blank-cd-rw"}},%s,
  {"device": "sr7", "seconds": {"formatFull": 2, "formatQuick": 2}, "medium": {"type": "blank-dvd-rw"}},
  {"device": "sr8", "seconds": {"formatFull": 2, "formatQuick": 2}, "medium": {"type": "blank-dvd-rw"}},
  {"device": "sr9", "medium": {"type": "blank-cd-r"}}]}\n' "$dests" > "$dir/drives.json"
step() {  # NAME COMMAND: its exit into NAME.rc, its output into NAME.log
  cmds="$cmds
    rc=0; $2 > '$dir/$1.log' 2>&1 || rc=\$?; echo \$rc > '$dir/$1.rc'"
}
cmds="$readback
  dvd+rw-format -force /dev/sr3 > /dev/null 2>&1
  dvd+rw-format -force /dev/sr7 > /dev/null 2>&1
  growisofs -Z /dev/sr8='$work/one.iso' > /dev/null 2>&1"
for d in sr1 sr2 sr3 sr4 sr5 sr6; do
  [ $d = sr6 ] || step "audio-$d" "'$burn' --to $d audio '$work/tone.wav'"
  [ $d = sr6 ] || cmds="$cmds; dvd+rw-mediainfo /dev/$d > '$dir/audio-$d.info' 2>&1"
  step "data-$d" "'$burn' --to $d --format 0x200 data '$work/tree/one'"
  cmds="$cmds; read_tree $d one '$dir/data-$d.back'"
done
for d in sr3 sr4; do
  step "append-$d" "'$burn' --to $d --import-last-session --format 0x200 data '$work/tree/two'"
  cmds="$cmds; read_tree $d one '$dir/append-$d.back'; read_tree $d two '$dir/append-$d.back'"
done
step "audio-sr9" "'$burn' --to sr9 audio '$work/tone.wav'"
cmds="$cmds; cdrskin dev=/dev/sr9 -toc > '$dir/audio-sr9.toc' 2>&1"
step "blank-sr7" "'$burn' --to sr7 blank"
cmds="$cmds; dvd+rw-mediainfo /dev/sr7 > '$dir/blank-sr7.info' 2>&1"
step "erase-sr7" "'$tvx_drives' erase 8 quick"
cmds="$cmds; dvd+rw-mediainfo /dev/sr7 > '$dir/erase-sr7.info' 2>&1"
step "erase-sr8" "'$tvx_drives' erase 9 quick"
cmds="$cmds; dvd+rw-mediainfo /dev/sr8 > '$dir/erase-sr8.info' 2>&1"
step "burn-sr0" "'$burn' --to sr0 --format 0x200 data '$work/tree/one'"
step "erase-sr0" "'$tvx_drives' erase 1 quick"
cmds="$cmds; cdrskin dev=/dev/sr0 -toc > '$dir/erase-sr0.toc' 2>&1"
umockdev-wrapper "$host" --step 2 --drives "$dir/drives.json" sh -c "$cmds; true" > "$dir/run.log" 2>&1 ||
  { cat "$dir/run.log" >&2; fail "routes: the run failed"; } &

# ---- two DVD sessions onto a CD -----------------------------------------------------------------------
# growisofs -Z, then -M with a second tree: the second session's volume names the first's files too.
# Copied to a CD-R and a CD-RW, each by a drive writing session at once and by one writing track at
# once (WRITE CONTINUE; a CD-RW writer without session at once); every disc exported. Saved as a
# .cue and as a .kcd, each burned to a CD-R (sr6, sr7) and to a DVD-R (sr8, which takes one session
# and refuses). Then a third session, 2,720 blocks behind the second as a DVD's later borders lie,
# where no CD can start one: the copy to a CD-R (sr5) is refused and the CD-R stays blank; so are
# the copies to a .cue and a .kcd, whose readers place a later session as a CD's, and nothing is
# written; and the copy to a DVD-R (sr8) names no image as a way out.
mkdir -p "$work/tree/three"
echo "three written by growisofs" > "$work/tree/three/three.txt"
sessions_to_cd() {  # NAME MEDIUM
  dir="$work/$1"
  mkdir -p "$dir"
  printf '{"drives": [{"device": "sr0", "seconds": {"closeSession": 1}, "medium": %s},
    {"device": "sr1", "seconds": {"closeSession": 1}, "medium": {"type": "blank-cd-r"}},
    {"device": "sr2", "seconds": {"closeSession": 1}, "medium": {"type": "blank-cd-rw"}},
    {"device": "sr3", "vendor": "SONY", "product": "CD-RW  CRX140E", "seconds": {"closeSession": 1},
     "medium": {"type": "blank-cd-r"}},
    {"device": "sr4", "sessionAtOnceCDRW": false, "seconds": {"closeSession": 1}, "medium": {"type": "blank-cd-rw"}},
    {"device": "sr5", "seconds": {"closeSession": 1}, "medium": {"type": "blank-cd-r"}},
    {"device": "sr6", "seconds": {"closeSession": 1}, "medium": {"type": "blank-cd-r"}},
    {"device": "sr7", "seconds": {"closeSession": 1}, "medium": {"type": "blank-cd-r"}},
    {"device": "sr8", "seconds": {"closeSession": 1}, "medium": {"type": "blank-dvd-r"}}]}\n' \
    "$2" > "$dir/drives.json"
  cmds="$readback
    growisofs -Z /dev/sr0='$work/one.iso' > '$dir/writer.log' 2>&1 &&
      growisofs -M /dev/sr0 -J -R '$work/tree/two' >> '$dir/writer.log' 2>&1 ||
      echo 'the source could not be written' >> '$dir/writer.log'"
  for d in sr1 sr2 sr3 sr4; do
    cmds="$cmds
      rc=0; '$burn' --to $d copy --from sr0 > '$dir/$d.log' 2>&1 || rc=\$?; echo \$rc > '$dir/$d.rc'
      read_tree $d one '$dir/$d.back'; read_tree $d two '$dir/$d.back'"
  done
  for i in cue:sr6 kcd:sr7; do
    img=${i%%:*} d=${i#*:}
    cmds="$cmds
      rc=0; '$burn' --image '$dir/c.$img' copy --from sr0 > '$dir/$img.log' 2>&1 || rc=\$?; echo \$rc > '$dir/$img.rc'
      rc=0; '$burn' --to $d copy --from-image '$dir/c.$img' > '$dir/$img-$d.log' 2>&1 || rc=\$?
      echo \$rc > '$dir/$img-$d.rc'; read_tree $d one '$dir/$img-$d.back'; read_tree $d two '$dir/$img-$d.back'
      rc=0; '$burn' --to sr8 copy --from-image '$dir/c.$img' > '$dir/$img-sr8.log' 2>&1 || rc=\$?
      echo \$rc > '$dir/$img-sr8.rc'"
  done
  cmds="$cmds; dvd+rw-mediainfo /dev/sr8 > '$dir/sr8.info' 2>&1"
  umockdev-wrapper "$host" --step 2 --drives "$dir/drives.json" --export "$dir/export" sh -c "$cmds; true" \
    > "$dir/run.log" 2>&1 || { cat "$dir/run.log" >&2; fail "$1: the run failed"; }
  cmds="growisofs -Z /dev/sr0='$work/one.iso' > '$dir/writer3.log' 2>&1
    for t in two three; do growisofs -M /dev/sr0 -J -R '$work/tree/'\$t >> '$dir/writer3.log' 2>&1; done
    rc=0; '$burn' --to sr5 copy --from sr0 > '$dir/three.log' 2>&1 || rc=\$?; echo \$rc > '$dir/three.rc'
    cdrskin dev=/dev/sr5 -minfo > '$dir/three.info' 2>&1
    for img in cue kcd; do
      rc=0; '$burn' --image '$dir/three/c.'\$img copy --from sr0 > '$dir/three-'\$img.log 2>&1 || rc=\$?
      echo \$rc > '$dir/three-'\$img.rc
    done
    rc=0; '$burn' --to sr8 copy --from sr0 > '$dir/three-sr8.log' 2>&1 || rc=\$?; echo \$rc > '$dir/three-sr8.rc'
    dvd+rw-mediainfo /dev/sr8 > '$dir/three-sr8.info' 2>&1"
  mkdir -p "$dir/three"
  umockdev-wrapper "$host" --step 2 --drives "$dir/drives.json" sh -c "$cmds; true" > "$dir/run3.log" 2>&1 ||
    { cat "$dir/run3.log" >&2; fail "$1: the run of three sessions failed"; }
}
sessions_to_cd sessions-dvd+r '{"type": "blank-dvd+r"}' &
sessions_to_cd sessions-dvd-r '{"type": "blank-dvd-r"}' &

# ---- appends with import to discs growisofs and cdrskin -multi left open for more -------------------
# The session added is a few blocks of file system: on the CD-R, fewer than the 300 a CD track holds
# at least.
adir="$work/appends"
mkdir -p "$adir"
printf '{"drives": [
  {"device": "sr0", "seconds": {"closeSession": 1}, "medium": {"type": "blank-dvd-r"}},
  {"device": "sr1", "seconds": {"closeSession": 1}, "medium": {"type": "blank-dvd+r"}},
  {"device": "sr2", "seconds": {"closeSession": 1}, "medium": {"type": "blank-dvd-rw"}},
  {"device": "sr3", "seconds": {"closeSession": 1}, "medium": {"type": "blank-cd-r"}}]}\n' > "$adir/drives.json"
acmds="$readback
  for d in sr0 sr1 sr2; do growisofs -Z /dev/\$d='$work/one.iso' > /dev/null 2>&1; done
  cdrskin dev=/dev/sr3 -multi '$work/one.iso' > /dev/null 2>&1"
for d in sr0 sr1 sr2 sr3; do
  acmds="$acmds
    rc=0; '$burn' --to $d --import-last-session --format 0x200 data '$work/tree/two' > '$adir/$d.log' 2>&1 || rc=\$?
    echo \$rc > '$adir/$d.rc'; read_tree $d one '$adir/$d.back'; read_tree $d two '$adir/$d.back'"
done
umockdev-wrapper "$host" --step 2 --drives "$adir/drives.json" sh -c "$acmds; true" > "$adir/run.log" 2>&1 ||
  { cat "$adir/run.log" >&2; fail "appends: the run failed"; } &
wait

# ---- the oracle --------------------------------------------------------------------------------------
rows=0
failed=0
verdict() {  # ROW OK? WANT
  rows=$((rows + 1))
  result=FAIL
  [ "$2" = yes ] && result=$([ "$3" = ok ] && echo ok || echo refused)
  printf '%-52s %-8s %s\n' "$1" "$result" "$([ "$3" = ok ] && echo "exit 0, reads back" || echo "refused: $3")"
  [ $result != FAIL ] || failed=$((failed + 1))
}
# ok DIR NAME TREE: exit 0 and the tree's text read back.
same_text() { cmp -s "$1/$2.txt" "$work/tree/$2/$2.txt"; }
for src in dvd+rw dvd-rw-ro dvd-r dvd+r cd-r; do
  dir="$work/$src"
  for d in sr1 sr2 sr3 sr4 sr5 sr6; do
    good=no
    [ "$(cat "$dir/$d.rc")" = 0 ] && same_text "$dir/$d.back" one && good=yes
    # A DVD+R is closed (finalized) where its source is: growisofs leaves a DVD-R and a DVD+R open
    # for more, cdrskin -sao closes its CD-R, a disc written at random reads as complete.
    case $src in dvd-r | dvd+r) state=appendable ;; *) state=complete ;; esac
    [ $d != sr2 ] || grep -q "Disc status: *$state" "$dir/$d.info" || good=no
    verdict "copy $src -> $(name_of $d)" $good ok
  done
  good=no
  [ "$(cat "$dir/iso.rc")" = 0 ] && same_text "$dir/iso.back" one && good=yes
  verdict "copy $src -> .iso" $good ok
done
# The appended partition is copied with the volume: each copy holds the image byte for byte (its
# trailing zeros aside: a DVD+RW holds zeros behind what was written), and an ordinary image is
# copied by its volume, as long as the image file, not as the DVD+RW's whole formatted area.
equal_bytes() {  # COPY IMAGE: COPY holds IMAGE, then zeros only (a shorter COPY: IMAGE ends in zeros)
  local have want
  have=$(stat -c %s "$1") want=$(stat -c %s "$2")
  if [ "$have" -lt "$want" ]; then
    cmp -s -n "$have" "$1" "$2" && python3 "$zeros_from" "$2" "$have"
  else
    cmp -s -n "$want" "$1" "$2" && python3 "$zeros_from" "$1" "$want"
  fi
}
for src in dvd+rw-app dvd-rw-ro-app; do
  dir="$work/$src"
  for d in sr1 sr2 sr3 sr4 sr5 sr6; do
    good=no
    copy="$dir/export/$d/disc.iso"
    case $d in sr3 | sr4) copy="$dir/$d.read" ;; esac
    [ "$(cat "$dir/$d.rc")" = 0 ] && equal_bytes "$copy" "$work/app.iso" && good=yes
    verdict "copy $src -> $(name_of $d) (byte for byte)" $good ok
  done
  good=no
  [ "$(cat "$dir/iso.rc")" = 0 ] && equal_bytes "$dir/copy.iso" "$work/app.iso" && good=yes
  verdict "copy $src -> .iso (byte for byte)" $good ok
done
for src in dvd+rw dvd-rw-ro; do
  good=no
  [ "$(cat "$work/$src/iso.rc")" = 0 ] && cmp -s "$work/$src/copy.iso" "$work/one.iso" && good=yes
  verdict "copy $src -> .iso (sized by its volume)" $good ok
done

# Both sessions on the CD where the DVD has them: the files of both read through the drive from the
# last session, and every data block of the copy at the source's address.
for src in dvd+r dvd-r; do
  dir="$work/sessions-$src"
  for d in sr1:"CD-R" sr2:"CD-RW" sr3:"CD-R track at once" sr4:"CD-RW track at once"; do
    n=${d%%:*}
    good=no
    [ "$(cat "$dir/$n.rc")" = 0 ] && same_text "$dir/$n.back" one && same_text "$dir/$n.back" two &&
      equal_bytes "$dir/export/$n/disc.iso" "$dir/export/sr0/disc.iso" && good=yes
    verdict "copy two-session $src -> ${d#*:}" $good ok
  done
  # Through an image to a CD-R: both sessions where the source has them, as the direct copy.
  for i in cue:sr6 kcd:sr7; do
    img=${i%%:*} n=${i#*:}
    good=no
    [ "$(cat "$dir/$img.rc")" = 0 ] && [ "$(cat "$dir/$img-$n.rc")" = 0 ] && same_text "$dir/$img-$n.back" one &&
      same_text "$dir/$img-$n.back" two && equal_bytes "$dir/export/$n/disc.iso" "$dir/export/sr0/disc.iso" &&
      good=yes
    verdict "copy two-session $src -> .$img -> CD-R" $good ok
  done
  # To a DVD-R, which takes one session: refused before RESERVE TRACK, the DVD-R left blank.
  for img in cue kcd; do
    good=no
    [ "$(cat "$dir/$img-sr8.rc")" != 0 ] && grep -q "error -1138" "$dir/$img-sr8.log" &&
      grep -q "the disc would hold only the first. Copy it to a .kcd image." "$dir/$img-sr8.log" &&
      grep -q "Disc status: *blank" "$dir/sr8.info" && good=yes
    verdict "copy two-session $src -> .$img -> DVD-R" $good "one session only"
  done
  good=no
  [ "$(cat "$dir/three.rc")" != 0 ] && grep -q "This disc cannot be copied to a CD" "$dir/three.log" &&
    grep -q "disk status: *empty" "$dir/three.info" && good=yes
  verdict "copy three-session $src -> CD-R" $good "sessions closer than a CD's"
  # A .cue or .kcd reader finds a later session only a CD's gap behind the one before: an image of
  # these sessions would move the third away from its volume's blocks (or not open). Nothing written.
  for img in cue kcd; do
    good=no
    [ "$(cat "$dir/three-$img.rc")" != 0 ] && grep -q "error -1138" "$dir/three-$img.log" &&
      grep -q "Session 3 of the source disc starts at block [0-9]*, 2720 blocks behind the end of session 2" \
        "$dir/three-$img.log" &&
      grep -q "This disc cannot be saved as a .cue or .kcd image, nor copied to a CD." "$dir/three-$img.log" &&
      [ -z "$(ls -A "$dir/three")" ] && good=yes
    verdict "copy three-session $src -> .$img" $good "sessions closer than a CD's"
  done
  good=no
  [ "$(cat "$dir/three-sr8.rc")" != 0 ] && grep -q "error -1138" "$dir/three-sr8.log" &&
    grep -q "so no CD, .cue or .kcd image holds them either" "$dir/three-sr8.log" &&
    grep -q "Disc status: *blank" "$dir/three-sr8.info" && good=yes
  verdict "copy three-session $src -> DVD-R" $good "one session only, no image"
done

dir="$work/routes"
for d in sr1 sr2 sr3 sr4 sr5; do
  good=no
  # Nothing written: a sequential disc still blank, one written at random still as it was.
  [ "$(cat "$dir/audio-$d.rc")" != 0 ] && grep -q "needs a CD" "$dir/audio-$d.log" &&
    grep -q "Disc status: *\(blank\|other\)" "$dir/audio-$d.info" && good=yes
  verdict "audio -> $(name_of $d)" $good "needs a CD"
done
for d in sr1 sr2 sr3 sr4 sr5; do
  good=no
  [ "$(cat "$dir/data-$d.rc")" = 0 ] && same_text "$dir/data-$d.back" one && good=yes
  verdict "data -> $(name_of $d)" $good ok
done
good=no
[ "$(cat "$dir/data-sr6.rc")" = 0 ] && same_text "$dir/data-sr6.back" one && good=yes
verdict "data -> CD-R" $good ok
for d in sr0:"DVD-R (growisofs)" sr1:"DVD+R (growisofs)" sr2:"DVD-RW sequential (growisofs)" \
  sr3:"CD-R (cdrskin -multi)"; do
  good=no
  [ "$(cat "$adir/${d%%:*}.rc")" = 0 ] && same_text "$adir/${d%%:*}.back" one && same_text "$adir/${d%%:*}.back" two &&
    good=yes
  verdict "append with import -> ${d#*:}" $good ok
done
for d in sr3 sr4; do
  good=no
  [ "$(cat "$dir/append-$d.rc")" != 0 ] && grep -q "which a burn writes over from its first block" "$dir/append-$d.log" &&
    same_text "$dir/append-$d.back" one && good=yes
  verdict "append with import -> $(name_of $d)" $good "written over from block 0"
done
good=no
[ "$(cat "$dir/audio-sr9.rc")" = 0 ] && grep -q "track: *1 lba: .* control: 0 " "$dir/audio-sr9.toc" && good=yes
verdict "audio -> CD-R (cdrskin -toc)" $good ok
good=no
[ "$(cat "$dir/blank-sr7.rc")" = 0 ] && grep -q "Restricted Overwrite" "$dir/blank-sr7.info" && good=yes
verdict "blank write -> DVD-RW restricted" $good ok
for d in sr7 sr8; do
  good=no
  [ "$(cat "$dir/erase-$d.rc")" = 0 ] && grep -q "DVD-RW Sequential" "$dir/erase-$d.info" &&
    grep -q "Disc status: *blank" "$dir/erase-$d.info" && good=yes
  verdict "erase $([ $d = sr7 ] && echo "DVD-RW restricted" || echo "written DVD-RW sequential")" $good ok
done
good=no
[ "$(cat "$dir/burn-sr0.rc")" = 0 ] && [ "$(cat "$dir/erase-sr0.rc")" = 0 ] && ! grep -q "track:  *1 " "$dir/erase-sr0.toc" &&
  good=yes
verdict "erase written CD-RW (cdrskin -toc)" $good ok

echo "$rows rows, $failed failed"
[ $failed -eq 0 ] || fail "$failed of $rows rows"
echo "the media table on mocked drives: copies of discs growisofs and cdrskin wrote, burns and erases"
