#!/bin/sh
# cdparanoia on a mocked drive holding an audio CD: it finds the drive as the sr driver shows it
# (SG_IO through the block layer's host adaptor emulation, a reserved buffer as large as the queue
# takes, asked on a duplicated descriptor), lists the tracks tvx-drives lists and rips each sample
# for sample as the drive holds it.
#
#   tests/platform/device/linux/clients/cdparanoia.sh BUILD_DIR
. "$(dirname "$0")/common.sh"
need cdparanoia sox python3

# The sg ioctls cdparanoia asks of the node, on its own descriptor and a duplicate, answered as the
# block layer answers them for sr: host adaptor emulation, a reserved size kept up to the queue's
# 64 KB (a negative one refused), and no sg table size (the sg driver's own call).
cat > "$work/sg.py" <<'PY'
import errno, fcntl, os, struct
SG_EMULATED_HOST, SG_GET_RESERVED_SIZE, SG_SET_RESERVED_SIZE, SG_GET_SG_TABLESIZE = 0x2203, 0x2272, 0x2275, 0x227F
def get(fd, req):
    return struct.unpack("i", fcntl.ioctl(fd, req, b"\0" * 4))[0]
def fails(fd, req, arg=b"\0" * 4):
    try:
        fcntl.ioctl(fd, req, arg)
        return "ok"
    except OSError as e:
        return errno.errorcode[e.errno]
fd = os.open("/dev/sr0", os.O_RDONLY | os.O_NONBLOCK)
for name, d in (("own", fd), ("dup", os.dup(fd))):
    print(name, "emulated", get(d, SG_EMULATED_HOST))
    for size in (4096, 1 << 20, 32768):
        fcntl.ioctl(d, SG_SET_RESERVED_SIZE, struct.pack("i", size))
        print(name, "reserved", size, get(d, SG_GET_RESERVED_SIZE))
    print(name, "negative", fails(d, SG_SET_RESERVED_SIZE, struct.pack("i", -1)))
    print(name, "tablesize", fails(d, SG_GET_SG_TABLESIZE))
PY

# Two tones as raw CD audio (16-bit little-endian stereo, whole blocks): 3 s and 2 s.
sox -n -r 44100 -c 2 -b 16 -e signed -L -t raw "$work/one.pcm" synth 3 sine 440 gain -6
sox -n -r 44100 -c 2 -b 16 -e signed -L -t raw "$work/two.pcm" synth 2 sine 660 gain -6
drives '{"drives": [{"device": "sr0", "medium": {"type": "cd-rom", "sessions": [{"tracks": [
  {"audio": true, "file": "one.pcm"}, {"audio": true, "file": "two.pcm"}]}]}}]}'
run_logged "$work/run.log" --export "$work/out" sh -c "
  set -e
  echo '== ioctls'; python3 '$work/sg.py'
  echo '== probe'; cdparanoia -v -d /dev/sr0 -Q 2>&1
  echo '== tvx-drives'; '$tvx_drives' disc 1
  cdparanoia -q -d /dev/sr0 -r 1 '$work/one.raw'
  cdparanoia -q -d /dev/sr0 -r 2 '$work/two.raw'"
part() { sed -n "/^== $1\$/,/^== /p" "$work/run.log" > "$work/part.txt"; }
part ioctls
for d in own dup; do
  expect "$work/part.txt" "$d emulated 1"
  expect "$work/part.txt" "$d reserved 4096 4096"
  expect "$work/part.txt" "$d reserved 1048576 65536"
  expect "$work/part.txt" "$d reserved 32768 32768"
  expect "$work/part.txt" "$d negative EINVAL"
  expect "$work/part.txt" "$d tablesize ENOTTY"
done
part probe
expect "$work/part.txt" "Drive is ATAPI (using SG_IO host adaptor emulation)"
expect "$work/part.txt" "Setting default read size to 27 sectors (63504 bytes)."
expect "$work/part.txt" "Expected command set reads OK."
# The table of contents as the drive gives it: track 2 after its two-second pregap.
expect "$work/part.txt" "  1.      375 [00:05.00]        0 [00:00.00]    no   no  2"
expect "$work/part.txt" "  2.      150 [00:02.00]      375 [00:05.00]    no   no  2"
part tvx-drives
expect "$work/part.txt" "track  2  session 1  start     375  length     150"
# Track 2 is the second tone; track 1 the first, then track 2's pregap of silence.
cmp -s "$work/two.raw" "$work/two.pcm" || fail "track 2 ripped differs from the tone burned"
cmp -s "$work/two.raw" "$work/out/sr0/track02.pcm" || fail "track 2 ripped differs from the drive's export"
head -c "$(wc -c < "$work/one.pcm")" "$work/one.raw" | cmp -s - "$work/one.pcm" || fail "track 1 ripped differs"
[ "$(tail -c $((150 * 2352)) "$work/one.raw" | tr -d '\0' | wc -c)" -eq 0 ] || fail "track 1 ends in more than silence"

echo "cdparanoia on a mocked drive: probed as on the sr driver, tracks listed and ripped as held"
