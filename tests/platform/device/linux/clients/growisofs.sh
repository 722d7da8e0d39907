#!/bin/sh
# growisofs and dvd+rw-mediainfo on mocked drives: a DVD+RW, a DVD-R and a DVD-RW that dvd+rw-format
# formatted for restricted overwrite written with -Z, then grown with -M (which reads the last
# session's volume descriptor through the node itself); the media as dvd+rw-mediainfo and tvx-drives
# see them; the files read back through the drive by osirrox. Then tvx-burn --simulate on each grown
# disc: refused on the DVD+RW and the restricted-overwrite DVD-RW, which have no test write, acted out
# on the DVD-R; each reads back through the drive as it did before.
#
#   tests/platform/device/linux/clients/growisofs.sh BUILD_DIR
. "$(dirname "$0")/common.sh"
need growisofs dvd+rw-mediainfo dvd+rw-format osirrox genisoimage

burn="$build/tools/burn/tvx-burn"
mkdir -p "$work/a" "$work/b" "$work/c"
echo "never written" > "$work/c/simulated.txt"
head -c 300000 /dev/urandom > "$work/a/first.bin"
head -c 200000 /dev/urandom > "$work/b/second.bin"
drives '{"drives": [
  {"device": "sr0", "seconds": {"formatFull": 2, "closeSession": 1}, "medium": {"type": "dvd+rw"}},
  {"device": "sr1", "seconds": {"closeSession": 1}, "medium": {"type": "blank-dvd-r"}},
  {"device": "sr2", "seconds": {"formatFull": 2, "formatQuick": 2, "closeSession": 1},
   "medium": {"type": "blank-dvd-rw"}}]}'
run_logged "$work/run.log" sh -c "
  set -e
  dvd+rw-format -force /dev/sr2 > /dev/null 2>&1
  for n in 0 1 2; do
    echo \"== blank sr\$n\"; dvd+rw-mediainfo /dev/sr\$n
    growisofs -Z /dev/sr\$n -R -J '$work/a'
    echo \"== grown sr\$n\"; dvd+rw-mediainfo /dev/sr\$n; '$tvx_drives' disc \$((n + 1))
    osirrox -indev /dev/sr\$n -extract / '$work/back'\$n 2>&1
    growisofs -M /dev/sr\$n -R -J '$work/b'
    echo \"== merged sr\$n\"; '$tvx_drives' disc \$((n + 1))
    osirrox -indev /dev/sr\$n -extract / '$work/merged'\$n 2>&1
    rc=0; '$burn' --to sr\$n --simulate data '$work/c' > '$work/simulate'\$n.log 2>&1 || rc=\$?
    echo \$rc > '$work/simulate'\$n.rc
    osirrox -indev /dev/sr\$n -extract / '$work/simulated'\$n 2>&1
  done"
part() { sed -n "/^== $1\$/,/^== /p" "$work/run.log" > "$work/part.txt"; }
part "blank sr1"
expect "$work/part.txt" "Mounted Media:         11h, DVD-R Sequential"
expect "$work/part.txt" "Disc status:           blank"
expect "$work/part.txt" "Current Write Speed:   16.0x1385=22160KB/s"
# The drive's Real Time Streaming: GET PERFORMANCE, the write performance in effect and the speeds.
expect "$work/part.txt" "Write Performance:     16.0x1385=22160KB/s@[0 -> 2298495]"
expect "$work/part.txt" "Speed Descriptor#0:    00/2298495 R@16.0x1385=22160KB/s W@16.0x1385=22160KB/s"
# The pre-recorded lead-in names the maker (0Eh); the control data zone gives the recordable area (10h).
expect "$work/part.txt" "Media ID:              TVXSIM-R01"
expect "$work/part.txt" "READ DVD STRUCTURE[#10h]:"
expect "$work/part.txt" "Legacy lead-out at:    2298496*2KB=4707319808"
part "grown sr0"
expect "$work/part.txt" "Mounted Media:         1Ah, DVD+RW"
expect "$work/part.txt" "Media ID:              TVXSIM  /W01"  # from the ADIP (11h)
expect "$work/part.txt" "status complete, disc type 0x00, DVD, erasable"
part "grown sr1"
expect "$work/part.txt" "Mounted Media:         11h, DVD-R Sequential"
expect "$work/part.txt" "Disc status:           appendable"
expect "$work/part.txt" "sessions 1, tracks 1"
part "merged sr1"
expect "$work/part.txt" "sessions 2, tracks 2"
# Restricted overwrite: one track of fixed packets of 16 blocks, writable from its start.
part "grown sr2"
expect "$work/part.txt" "Mounted Media:         13h, DVD-RW Restricted Overwrite"
expect "$work/part.txt" "Next Writable Address: 0*2KB"
expect "$work/part.txt" "Fixed Packet Size:     16*2KB"
expect "$work/part.txt" "status complete, disc type 0x00, DVD, erasable"
for n in 0 1 2; do
  cmp -s "$work/back$n/first.bin" "$work/a/first.bin" || fail "sr$n: first.bin read back differs"
  # The grown disc holds both: the first session's file was found through the node's read(2).
  cmp -s "$work/merged$n/first.bin" "$work/a/first.bin" || fail "sr$n: first.bin lost by -M"
  cmp -s "$work/merged$n/second.bin" "$work/b/second.bin" || fail "sr$n: second.bin read back differs"
done

# A simulation writes nothing: where the disc has no test write it is refused, naming the medium,
# before any write; on the DVD-R the drive acts it out and keeps nothing.
for n in 0 1 2; do
  case $n in
    0) said="A DVD+RW offers no test write" rc=1 ;;
    1) said="tvx-burn: simulation: nothing was written to the disc" rc=0 ;;
    2) said="A restricted-overwrite DVD-RW offers no test write" rc=1 ;;
  esac
  same "sr$n: the exit status of the simulation" "$rc" "$(cat "$work/simulate$n.rc")"
  expect "$work/simulate$n.log" "$said"
  diff -r "$work/merged$n" "$work/simulated$n" > /dev/null 2>&1 || fail "sr$n: the disc changed in a simulation"
done

echo "growisofs and dvd+rw-mediainfo on mocked drives: DVD+RW, DVD-R and DVD-RW written with -Z and grown with -M"
