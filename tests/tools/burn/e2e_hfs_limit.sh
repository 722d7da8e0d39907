#!/bin/bash
# The largest file HFS describes, 2,147,483,647 bytes, burned to an image alone and beside another
# file, as HFS and as an ISO 9660 + HFS hybrid: hfsutils lists it at its size, isoinfo too, and its
# first and last bytes lie that far apart in the image. One byte more is refused before anything
# is written, naming the file and the limit. The source is a sparse file and the images keep its
# holes, so the script needs little disc space. A plan past the blocks any burn holds (6 TB of
# sparse files) is refused with both numbers, not as "nothing to burn".
. "$(dirname "$0")/common.sh"
need hmount hls humount isoinfo python3
LIMIT=2147483647
HEAD_MARK=tvx-hfs-limit-head
TAIL_MARK=tvx-hfs-limit-tail

# A sparse file of $2 bytes with the marks at its head and its tail.
make_big() {
    : >"$1"
    truncate -s "$2" "$1"
    printf '%s' "$HEAD_MARK" | dd of="$1" conv=notrunc status=none
    printf '%s' "$TAIL_MARK" | dd of="$1" bs=1 seek=$(($2 - ${#TAIL_MARK})) conv=notrunc status=none
}

# The distance between the two marks in an image, read by its data extents only.
mark_distance() {
    python3 - "$1" "$HEAD_MARK" "$TAIL_MARK" <<'EOF'
import os, sys
sys.dont_write_bytecode = True  # nothing written beside the sources
sys.path.insert(0, os.environ["TVX_SOURCE_DIR"] + "/tests/support")
from data_extents import data_extents
fd = os.open(sys.argv[1], os.O_RDONLY)
marks = {m.encode(): [] for m in sys.argv[2:]}
for at, end in data_extents(fd):
    block = os.pread(fd, end - at, at)
    for m, found in marks.items():
        i = block.find(m)
        while i >= 0:
            found.append(at + i)
            i = block.find(m, i + 1)
head, tail = marks.values()
if len(head) != 1 or len(tail) != 1:
    sys.exit("marks found %d and %d times" % (len(head), len(tail)))
print(tail[0] - head[0])
EOF
}

mkdir -p "$W/alone" "$W/pair"
make_big "$W/alone/huge.bin" $LIMIT
# The sparse source is the test's premise: a scratch file system that fills it gets no test.
if [ $(($(stat -c %b "$W/alone/huge.bin") * $(stat -c %B "$W/alone/huge.bin"))) -gt $((64 << 20)) ]; then
    echo "SKIP: the scratch folder's file system ($(df --output=fstype "$W" | tail -1)) cannot hold a sparse 2 GB file"
    exit 77
fi
cp --sparse=always "$W/alone/huge.bin" "$W/pair/huge.bin"
seq 1 200000 >"$W/pair/numbers.txt"

export HOME="$W"  # hfsutils keeps its mounted volume there
for folder in alone pair; do
    for format in 1 0x101; do
        img="$W/$folder-$format.iso"
        "$B" data --image "$img" --format $format --fake-clock "$W/$folder" >/dev/null 2>"$W/log" ||
            fail "$folder as $format: $(cat "$W/log")"
        hmount "$img" >/dev/null 2>&1 || fail "$folder as $format: hmount"
        hls -l >"$W/ls" 2>&1 || fail "$folder as $format: hls: $(cat "$W/ls")"
        humount >/dev/null 2>&1
        grep -qE " $LIMIT .*huge\.bin$" "$W/ls" || fail "$folder as $format: hls does not list huge.bin at $LIMIT bytes: $(cat "$W/ls")"
        if [ "$folder" = pair ]; then
            grep -qE " $(stat -c %s "$W/pair/numbers.txt") .*numbers\.txt$" "$W/ls" ||
                fail "$folder as $format: numbers.txt: $(cat "$W/ls")"
        fi
        if [ "$format" = 0x101 ]; then
            isoinfo -l -i "$img" | grep -qE " $LIMIT .*HUGE\.BIN;1" ||
                fail "$folder as $format: isoinfo does not list HUGE.BIN at $LIMIT bytes"
        fi
        distance=$(mark_distance "$img") || fail "$folder as $format: the file's marks: $distance"
        [ "$distance" = $((LIMIT - ${#TAIL_MARK})) ] ||
            fail "$folder as $format: the file's last bytes lie $distance bytes behind its first"
        rm -f "$img"
    done
done

# One byte more: refused before the image is made, with the file and the limit named.
truncate -s $((LIMIT + 1)) "$W/alone/huge.bin"
for format in 1 0x101; do
    img="$W/over-$format.iso"
    if "$B" data --image "$img" --format $format --fake-clock "$W/alone" >/dev/null 2>"$W/log"; then
        fail "one byte more as $format was written"
    fi
    grep -qF "$W/alone/huge.bin: data fork over 2 GiB: an HFS fork holds at most 2 GiB (2,147,483,647 bytes)" "$W/log" ||
        fail "one byte more as $format: the refusal does not name the file and the limit: $(cat "$W/log")"
    grep -q "error -1214" "$W/log" || fail "one byte more as $format: not the builder's own code: $(cat "$W/log")"
    [ ! -e "$img" ] || fail "one byte more as $format: an image was left"
done
mkdir "$W/huge"
# One truncate makes them all: one for each file took most of the script's time.
truncate -s 4294965248 "$W"/huge/f{1..1500}.bin
if "$B" data --image "$W/huge.iso" --format 0x200 --fake-clock "$W/huge" >/dev/null 2>"$W/log"; then
    fail "6 TB was written"
fi
grep -q "error -1136" "$W/log" &&
    grep -qF "The burn needs 3,145,726,636 blocks, more than the 2,147,483,647 any disc or image of a burn holds." "$W/log" ||
    fail "6 TB: $(cat "$W/log")"
[ ! -e "$W/huge.iso" ] || fail "6 TB: an image was left"
echo "1 passed, 0 failed"
