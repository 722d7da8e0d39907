#!/bin/sh
# growisofs and dvd+rw-mediainfo on mocked drives: a DVD+RW and a DVD-R written with -Z; the media
# as dvd+rw-mediainfo and tvx-drives see them; the files read back through the drive by osirrox.
# (-M reads the last session's volume descriptor with pread(2) on the node itself, which the mocked
# kernel does not serve: only commands reach the drive.)
#
#   tests/platform/device/linux/clients/growisofs.sh BUILD_DIR
. "$(dirname "$0")/common.sh"
need growisofs dvd+rw-mediainfo osirrox genisoimage

mkdir -p "$work/a"
head -c 300000 /dev/urandom > "$work/a/first.bin"
drives '{"drives": [
  {"device": "sr0", "seconds": {"formatFull": 2, "closeSession": 1}, "medium": {"type": "dvd+rw"}},
  {"device": "sr1", "seconds": {"closeSession": 1}, "medium": {"type": "blank-dvd-r"}}]}'
run_logged "$work/run.log" sh -c "
  set -e
  for n in 0 1; do
    echo \"== blank sr\$n\"; dvd+rw-mediainfo /dev/sr\$n
    growisofs -Z /dev/sr\$n -R -J '$work/a'
    echo \"== grown sr\$n\"; dvd+rw-mediainfo /dev/sr\$n; '$tvx_drives' disc \$((n + 1))
    osirrox -indev /dev/sr\$n -extract / '$work/back'\$n 2>&1
  done"
part() { sed -n "/^== $1\$/,/^== /p" "$work/run.log" > "$work/part.txt"; }
part "blank sr1"
expect "$work/part.txt" "Mounted Media:         11h, DVD-R Sequential"
expect "$work/part.txt" "Disc status:           blank"
expect "$work/part.txt" "Current Write Speed:   16.0x1385=22160KB/s"
part "grown sr0"
expect "$work/part.txt" "Mounted Media:         1Ah, DVD+RW"
expect "$work/part.txt" "status complete, disc type 0x00, DVD, erasable"
part "grown sr1"
expect "$work/part.txt" "Mounted Media:         11h, DVD-R Sequential"
expect "$work/part.txt" "Disc status:           appendable"
expect "$work/part.txt" "sessions 1, tracks 1"
for n in 0 1; do
  cmp -s "$work/back$n/first.bin" "$work/a/first.bin" || fail "sr$n: first.bin read back differs"
done

echo "growisofs and dvd+rw-mediainfo on mocked drives: DVD+RW and DVD-R written with -Z"
