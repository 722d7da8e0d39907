#!/bin/bash
# A full single-layer DVD-R burned by tvx-burn to a simulated drive: its export read back by
# xorriso; the exported image, put in a drive as a written DVD-R, read back whole by tvx-drives
# extract, and copied with that one drive as the copy window does it: read to an .iso, then written
# to a blank DVD-R put in its place. Every run stays under 64 MB of peak memory whatever the disc holds (times
# TVX_MEMORY_FACTOR in a sanitizer build, whose shadow memory grows with it). The folder is sparse
# files and the exports keep their holes, so the run needs little disk.
. "$(dirname "$0")/common.sh"
need xorriso isoinfo python3 cmp
D=$BUILD/tools/drives/tvx-drives
export XDG_CACHE_HOME=$W/cache

# Runs a command and writes its peak resident memory in KB to the file $1; the command's status
# is the status. Descriptors stay open for it (fd 3 carries extracted data).
peak() {
    python3 - "$@" <<'PY'
import resource, subprocess, sys
status = subprocess.call(sys.argv[2:], close_fds=False)
with open(sys.argv[1], "w") as f:
    print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss, file=f)
sys.exit(status)
PY
}
ceiling_kb=$((65536 * ${TVX_MEMORY_FACTOR:-1}))
under_64mb() { [ "$(cat "$1")" -lt $ceiling_kb ] || fail "$2 peaked at $(cat "$1") KB (ceiling $ceiling_kb KB)"; }

# 4.69 GB in four sparse files, random bytes at the head and the tail of each: 99.6% of the disc.
size=1172000000
mkdir "$W/F"
for i in 0 1 2 3; do
    head -c 65536 /dev/urandom >"$W/head$i"
    head -c 65536 /dev/urandom >"$W/tail$i"
    cp "$W/head$i" "$W/F/part$i"
    dd if="$W/tail$i" of="$W/F/part$i" bs=65536 seek=$((size - 65536)) oflag=seek_bytes conv=notrunc status=none
    truncate -s $size "$W/F/part$i"
done
echo "the last file" >"$W/F/readme.txt"
cat >"$W/dvd.json" <<'JSON'
{"drives": [{"device": "sr0", "medium": {"type": "blank-dvd-r"}}]}
JSON

TVX_SIMULATED_DRIVES=$W/dvd.json peak "$W/burn.kb" "$B" data --sao --no-xa --to sr0 --format 0x200 \
    --fake-clock --export "$W/out" "$W/F" >/dev/null 2>"$W/log" || fail "burn: $(cat "$W/log")"
under_64mb "$W/burn.kb" "tvx-burn"
iso=$W/out/sr0/track01.iso
blocks=$(isoinfo -d -i "$iso" | awk '/Volume size is/ {print $4}')
[ "$blocks" -gt 2280000 ] && [ "$blocks" -le 2298496 ] || fail "the disc holds $blocks blocks"
[ "$(stat -c %s "$iso")" -ge $((blocks * 2048)) ] || fail "the exported track is $(stat -c %s "$iso") bytes"
[ "$(du -k "$iso" | cut -f1)" -lt 65536 ] || fail "the export takes $(du -k "$iso" | cut -f1) KB on disk"

# Each file's size, head and tail as xorriso reads them: the tail of the last lies at the disc's end.
args=(-indev "$iso" -osirrox on -extract /readme.txt "$W/readme.txt")
for i in 0 1 2 3; do
    args+=(-extract_cut "/part$i" 0 65536 "$W/h$i" -extract_cut "/part$i" $((size - 65536)) 65536 "$W/t$i")
done
xorriso "${args[@]}" -find / -type f -exec lsdl -- >"$W/xorriso" 2>&1 || fail "xorriso: $(tail -n 5 "$W/xorriso")"
cmp -s "$W/readme.txt" "$W/F/readme.txt" || fail "readme.txt differs"
for i in 0 1 2 3; do
    grep -q " $size .*'/part$i'" "$W/xorriso" || fail "part$i: $(grep "part$i" "$W/xorriso")"
    cmp -s "$W/h$i" "$W/head$i" && cmp -s "$W/t$i" "$W/tail$i" || fail "part$i differs at its head or tail"
done

# The exported image as a written DVD-R in a drive: tvx-drives extract gives the whole track back,
# compared with the export (its holes are taken as zeros, not read).
cat >"$W/written.json" <<JSON
{"drives": [{"device": "sr0", "medium": {"type": "dvd-r", "sessions": [{"tracks": [{"file": "$W/out/sr0/disc.iso"}]}]}}]}
JSON
cat >"$W/same.py" <<'PY'
import os, sys
fd = os.open(sys.argv[1], os.O_RDONLY)
size = os.fstat(fd).st_size
stream = sys.stdin.buffer
at = 0
while at < size:
    try:
        data = os.lseek(fd, at, os.SEEK_DATA)
    except OSError:
        data = size
    if data > at:  # a hole: the extract holds zeros there
        n = data - at
        while n:
            chunk = stream.read(min(n, 1 << 20))
            if not chunk or chunk.count(0) != len(chunk):
                sys.exit("differs in the hole at %d" % (data - n))
            n -= len(chunk)
        at = data
        continue
    hole = min(os.lseek(fd, at, os.SEEK_HOLE), size)
    while at < hole:
        want = os.pread(fd, min(hole - at, 1 << 20), at)
        if stream.read(len(want)) != want:
            sys.exit("differs at %d" % at)
        at += len(want)
if stream.read(1):
    sys.exit("the extract is longer than the track")
PY
TVX_SIMULATED_DRIVES=$W/written.json peak "$W/extract.kb" "$D" extract 1 1 /dev/fd/3 3>&1 >/dev/null 2>"$W/log" |
    python3 "$W/same.py" "$iso" || fail "tvx-drives extract: $(cat "$W/log")"
under_64mb "$W/extract.kb" "tvx-drives extract"

# The one-drive copy: the written disc read to an image (its empty blocks left as holes, so it takes
# little disk), a blank DVD-R put in the drive, the image written to it. The copy holds the disc's
# blocks and then only zeros; the files are compared by their data extents, not read through
# their holes.
TVX_SIMULATED_DRIVES=$W/written.json peak "$W/read.kb" "$B" copy --from sr0 --image "$W/copy.iso" \
    --fake-clock >/dev/null 2>"$W/log" || fail "copy to an image: $(cat "$W/log")"
under_64mb "$W/read.kb" "tvx-burn copy to an image"
[ "$(du -k "$W/copy.iso" | cut -f1)" -lt 65536 ] || fail "the copy's image takes $(du -k "$W/copy.iso" | cut -f1) KB on disk"
TVX_SIMULATED_DRIVES=$W/dvd.json peak "$W/write.kb" "$B" copy --from-image "$W/copy.iso" --to sr0 --sao \
    --fake-clock --export "$W/copy" >/dev/null 2>"$W/log" || fail "copy from the image: $(cat "$W/log")"
under_64mb "$W/write.kb" "tvx-burn copy from an image"
cat >"$W/holds.py" <<'PY'
import os, sys
sys.dont_write_bytecode = True  # nothing written beside the sources
sys.path.insert(0, os.environ["TVX_SOURCE_DIR"] + "/tests/support")
from data_extents import data_extents
# Does file A hold file B and then only zeros? Bytes outside both files' data extents are zeros.
a, b = (os.open(p, os.O_RDONLY) for p in sys.argv[1:3])
size_a, size_b = os.fstat(a).st_size, os.fstat(b).st_size
if size_a < size_b:
    sys.exit("%s is shorter than %s" % tuple(sys.argv[1:3]))
for fd in (a, b):
    for at, end in data_extents(fd):
        while at < end:
            n = min(end - at, 1 << 20)
            x = os.pread(a, n, at)
            y = os.pread(b, n, at) if at < size_b else b""
            if x[:len(y)] != y or x[len(y):].strip(b"\0"):
                sys.exit("differs within %d bytes from %d" % (n, at))
            at += n
PY
python3 "$W/holds.py" "$W/copy/sr0/track01.iso" "$iso" || fail "the copied disc differs"
echo "1 passed, 0 failed"
