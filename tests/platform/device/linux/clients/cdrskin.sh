#!/bin/sh
# cdrskin (libburn) on mocked drives: it finds them, describes their media as tvx-drives does, and
# burns, blanks and formats; every disc it writes is read back by tvx-drives and osirrox.
#
#   tests/platform/device/linux/clients/cdrskin.sh BUILD_DIR
. "$(dirname "$0")/common.sh"
need cdrskin osirrox

# --- the drives it finds ---------------------------------------------------------------------------
drives '{"drives": [
  {"device": "sr0", "medium": {"type": "blank-cd-r"}},
  {"device": "sr1", "vendor": "SIMVEND", "product": "CD-RW SIMBURN", "interconnect": "USB",
   "readsDVD": false, "medium": {"type": "none"}}]}'
run_logged "$work/devices.txt" cdrskin --devices
expect "$work/devices.txt" "(2 found)"
expect "$work/devices.txt" "dev='/dev/sr0'  rwr-r- :  'TVXSIM  '  'DVD-RW SIMWRITER'"
expect "$work/devices.txt" "dev='/dev/sr1'  rwr-r- :  'SIMVEND '  'CD-RW SIMBURN'"

# --- media described as tvx-drives describes them ---------------------------------------------------
drives '{"drives": [
  {"device": "sr0", "medium": {"type": "blank-cd-r"}},
  {"device": "sr1", "medium": {"type": "cd-r", "appendable": true, "sessions": [{"tracks": [{"blocks": 3000}]}]}},
  {"device": "sr2", "medium": {"type": "blank-cd-rw", "minutes": 74}},
  {"device": "sr3", "medium": {"type": "blank-dvd-r"}},
  {"device": "sr4", "medium": {"type": "dvd+rw"}}]}'
run_logged "$work/media.txt" sh -c "
  for n in 0 1 2 3 4; do echo \"== sr\$n\"; cdrskin dev=/dev/sr\$n -minfo -atip 2>&1; done
  for n in 1 2 3 4 5; do echo \"== disc \$n\"; '$tvx_drives' disc \$n; done"
# One drive's part of the output: from its "== name" line to the next.
part() { sed -n "/^== $1\$/,/^== /p" "$work/media.txt" > "$work/part.txt"; }
# cdrskin's disc status, tvx-drives' words for it.
status_word() { case $1 in empty) echo blank ;; incomplete/appendable) echo appendable ;; *) echo "$1" ;; esac; }
n=1
for dev in sr0 sr1 sr2 sr3 sr4; do
  part "$dev"
  cp "$work/part.txt" "$work/theirs.txt"
  type=$(field "$work/theirs.txt" "Mounted media type:")
  status=$(status_word "$(field "$work/theirs.txt" "disk status:")")
  room=$(field "$work/theirs.txt" "Remaining writable size:")
  nwa=$(field "$work/theirs.txt" "Next writable address:")
  erasable=$(grep -c "Disk Is erasable" "$work/theirs.txt" || true)
  part "disc $n"
  ours=$(sed -n 's/^status \([a-z]*\),.*/\1/p' "$work/part.txt")
  same "$dev status" "$status" "$ours"
  [ "$erasable" = 1 ] && expect "$work/part.txt" "erasable"
  free=$(sed -n 's/^free blocks \([0-9]*\),.*/\1/p' "$work/part.txt")
  case $type in
    CD-R | CD-RW | DVD-R*) same "$dev free blocks" "$room" "$free" ;;
    DVD+RW) [ -z "$room" ] && [ "$ours" = complete ] || fail "$dev: a formatted DVD+RW reads as one complete track" ;;
    *) fail "$dev: unexpected medium \"$type\"" ;;
  esac
  # A blank CD's room ends where its ATIP says the lead-out starts (an address, not a count of
  # frames: the disc's block 0 lies 150 frames into them).
  if [ "$ours" = blank ] && [ "${type#CD}" != "$type" ]; then
    leadout=$(grep -m1 'ATIP start of lead out:' "$work/theirs.txt" | sed 's/.*out: *\([0-9]*\).*/\1/')
    same "$dev ATIP lead-out start" "$leadout" "$free"
  fi
  # The next writable address is where tvx-drives' last track ends and the next session begins.
  [ "$dev" = sr1 ] && same "sr1 next writable address" "$nwa" 14400
  n=$((n + 1))
done

# --- track at once and session at once data burns ---------------------------------------------------
make_iso first
make_iso second
drives '{"drives": [
  {"device": "sr0", "seconds": {"closeSession": 3}, "medium": {"type": "blank-cd-r"}},
  {"device": "sr1", "medium": {"type": "blank-cd-r", "minutes": 74}}]}'
run_logged "$work/data.log" --export "$work/data" sh -c "
  cdrskin -v dev=/dev/sr0 -tao '$work/first.iso' && cdrskin -v dev=/dev/sr1 -sao '$work/second.iso' &&
  '$tvx_drives' disc 1 && '$tvx_drives' disc 2"
expect "$work/data.log" "  track  1  session 1  start       0  length"
check_tree "$work/data/sr0/track01.iso" first
check_tree "$work/data/sr1/track01.iso" second
cd-info --no-device-info --no-cddb --cue-file="$work/data/sr1/disc.cue" > "$work/sao.txt" 2>&1 || true
expect "$work/sao.txt" "  1: 00:02:00  000000 data"

# --- a second session after -multi, read through the drive by xorriso --------------------------------
drives '{"drives": [{"device": "sr0", "seconds": {"closeSession": 2}, "medium": {"type": "blank-cd-r"}}]}'
run_logged "$work/multi.log" --export "$work/multi" sh -c "
  cdrskin -v dev=/dev/sr0 -multi -tao '$work/first.iso' || exit 1
  msinfo=\$(cdrskin dev=/dev/sr0 -msinfo 2>/dev/null | tail -1)
  echo \"msinfo \$msinfo\"
  xorriso -as mkisofs -quiet -V second -J -C \"\$msinfo\" -M '$work/first.iso' -o '$work/second-session.iso' \
    '$work/tree/second' 2>&1 || exit 1
  cdrskin -v dev=/dev/sr0 -multi -tao '$work/second-session.iso' || exit 1
  '$tvx_drives' disc 1
  osirrox -indev /dev/sr0 -extract / '$work/merged' 2>&1"
expect "$work/multi.log" "msinfo 0,11702"
expect "$work/multi.log" "sessions 2, tracks 2 (audio 0)"
expect "$work/multi.log" "  track  2  session 2  start   11702"
cmp -s "$work/merged/docs/first.bin" "$work/tree/first/docs/first.bin" || fail "first session's file lost"
cmp -s "$work/merged/docs/second.bin" "$work/tree/second/docs/second.bin" || fail "second session's file differs"

# --- an audio disc at once with CD-Text --------------------------------------------------------------
sox -n -r 44100 -c 2 -b 16 -t raw "$work/one.raw" synth 5 sine 440 gain -6
sox -n -r 44100 -c 2 -b 16 -t raw "$work/two.raw" synth 4 sine 660 gain -6
cat > "$work/sheet.v07t" << 'SHEET'
Input Sheet Version = 0.7T
Text Code = 8859
Language Code = English
Album Title = Clients Album
Artist Name = The Mockers
Track 01 Title = Opening Tune
Track 01 Artist = The Mockers
Track 02 Title = Closing Tune
Track 02 Artist = The Mockers
SHEET
drives '{"drives": [{"device": "sr0", "medium": {"type": "blank-cd-r"}}]}'
run_logged "$work/audio.log" --export "$work/audio" sh -c "
  cdrskin -v dev=/dev/sr0 -sao input_sheet_v07t='$work/sheet.v07t' -audio -swab '$work/one.raw' '$work/two.raw' &&
  '$tvx_drives' disc 1 && '$tvx_drives' cdtext 1"
expect "$work/audio.log" "tracks 2 (audio 2)"
expect "$work/audio.log" "Clients Album"
expect "$work/audio.log" "Closing Tune"
cd-info --no-device-info --no-cddb --cue-file="$work/audio/sr0/disc.cue" > "$work/audio-info.txt" 2>&1 || true
expect "$work/audio-info.txt" "TITLE: Opening Tune"
expect "$work/audio-info.txt" "PERFORMER: The Mockers"

# --- blanking a CD-RW, fast and all ------------------------------------------------------------------
for how in fast all; do
  drives '{"drives": [{"device": "sr0", "seconds": {"blankMinimal": 4, "blankFull": 8},
    "medium": {"type": "cd-rw", "sessions": [{"tracks": [{"blocks": 2000}]}]}}]}'
  run_logged "$work/blank-$how.log" sh -c "
    cdrskin -v dev=/dev/sr0 blank=$how && cdrskin dev=/dev/sr0 -minfo && '$tvx_drives' disc 1"
  expect "$work/blank-$how.log" "disk status:              empty"
  expect "$work/blank-$how.log" "status blank, disc type 0x00, CD, erasable"
done

# --- while cdrskin blanks, the drive is busy to Torvane X, not without a disc --------------------------
# The blanking outlasts the test: once cdrskin shows its progress, tvx-drives lists the drive.
drives '{"drives": [{"device": "sr0", "seconds": {"blankFull": 3600},
  "medium": {"type": "cd-rw", "sessions": [{"tracks": [{"blocks": 2000}]}]}}]}'
run_logged "$work/busy.log" bash -c ". '$wait_sh'
  cdrskin -v dev=/dev/sr0 blank=all > '$work/blanking.log' 2>&1 &
  blanker=\$!
  wait_for_line '$work/blanking.log' 'blanking ( done' || { cat '$work/blanking.log'; kill \$blanker; exit 1; }
  '$tvx_drives' list
  kill \$blanker"
expect "$work/busy.log" "status \"Drive Busy\""
expect "$work/busy.log" "disc unknown: the drive is at work on it for another program"
expect_not "$work/busy.log" "No Disc"

# --- a DVD+RW formatted and burned, read back through the drive --------------------------------------
drives '{"drives": [{"device": "sr0", "seconds": {"formatFull": 5},
  "medium": {"type": "dvd+rw", "formatted": false}}]}'
run_logged "$work/dvd.log" sh -c "
  cdrskin -v dev=/dev/sr0 blank=format_overwrite && cdrskin -v dev=/dev/sr0 '$work/first.iso' &&
  '$tvx_drives' disc 1 && osirrox -indev /dev/sr0 -extract / '$work/dvd' 2>&1"
expect "$work/dvd.log" "status complete, disc type 0x00, DVD, erasable"
cmp -s "$work/dvd/docs/first.bin" "$work/tree/first/docs/first.bin" || fail "DVD+RW file read back differs"

# --- a DVD-RW formatted for overwrite (FORMAT UNIT), burned, read back through the drive -------------
drives '{"drives": [{"device": "sr0", "seconds": {"formatQuick": 3, "formatFull": 5},
  "medium": {"type": "blank-dvd-rw"}}]}'
run_logged "$work/dvdrw.log" sh -c "
  cdrskin -v dev=/dev/sr0 blank=format_overwrite && cdrskin dev=/dev/sr0 -minfo &&
  cdrskin -v dev=/dev/sr0 '$work/first.iso' && '$tvx_drives' disc 1 &&
  osirrox -indev /dev/sr0 -extract / '$work/dvdrw' 2>&1"
expect "$work/dvdrw.log" "Mounted media type:       DVD-RW restricted overwrite"
expect "$work/dvdrw.log" "status complete, disc type 0x00, DVD, erasable"
cmp -s "$work/dvdrw/docs/first.bin" "$work/tree/first/docs/first.bin" || fail "DVD-RW file read back differs"

echo "cdrskin on mocked drives: devices, media, data, multisession, audio with CD-Text, blanking (busy to others), DVD+RW, DVD-RW overwrite"
