#!/bin/bash
# Sessions appended to a CD-R, a CD-RW and a DVD-R in ISO 9660, ISO 9660 with Joliet and a hybrid:
# the first session written in Tokyo, the next ones in UTC. On a CD the earlier session is imported:
# its files keep their blocks, their names alike but for letter case (Joliet keeps both) and their
# dates (isoinfo lists them as the first session does). Every session reads back by isoinfo and
# osirrox at the block the drive gave it; a DVD's next session starts at its incomplete track, its
# earlier session imported as a CD's is, and is written session at once without being asked.
. "$(dirname "$0")/common.sh"
need isoinfo osirrox python3
# 2024-05-01 00:30 in Tokyo is 30 April in UTC: a date moved by the zone shows in isoinfo.
stamp=202405010030
mkdir -p "$W/s1/Dated/Twin" "$W/s1/dated" "$W/s2/new" "$W/s3"
echo lower >"$W/s1/ab.txt"
echo "upper case" >"$W/s1/Ab.txt"
head -c 300000 /dev/urandom >"$W/s1/Dated/Twin/blob.bin"
echo y >"$W/s1/dated/y.txt"
echo second >"$W/s2/new/second.txt"
echo third >"$W/s3/third.txt"
find "$W/s1" -exec env TZ=Asia/Tokyo touch -t $stamp {} +

# The description of sr0 holding the sessions whose track files are given.
describe() {  # type, files...
    python3 - "$W/drives.json" "$@" <<'PY'
import json, sys
out, kind, files = sys.argv[1], sys.argv[2], sys.argv[3:]
json.dump({"drives": [{"device": "sr0", "vendor": "TVXSIM", "product": "DVD-RW SIMWRITER",
                       "revision": "1.00", "medium": {"type": kind, "appendable": True,
                       "sessions": [{"tracks": [{"file": f}]} for f in files]}}]}, open(out, "w"))
PY
}
# Start block and file of the last data track of an export.
last_track() {
    python3 - "$1/sr0/manifest.json" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
t = [t for t in d["tracks"] if not t["audio"]][-1]
print(t["start"], "%s/track%02d.iso" % (sys.argv[1].rsplit("/", 1)[0], t["number"]))
PY
}
all_starts() {
    python3 -c "import json,sys; print(' '.join(str(t['start']) for t in json.load(open(sys.argv[1]))['tracks'] if not t['audio']))" "$1/sr0/manifest.json"
}
listing() {  # image, session start, joliet?
    local j=()
    [ "$3" = J ] && j=(-J)
    isoinfo -l -i "$1" "${j[@]}" -T "$2" | sed -n 's/^\([d-]\)[^ ]* *[0-9]* *[0-9]* *[0-9]* *\([0-9]*\) \(... .. ....\) \[ *\([0-9]*\) \(..\)\]  \(.*\)$/\1 \2 \3 \4 \5 \6/p; s/^Directory listing of /D /p' |
        grep -v ' \.\.\? *$'
}
# Every line of session A's listing (files with their extent, size, date and flags) is in session B's.
carried() {  # image, start A, start B, J?
    listing "$1" "$2" "$4" | grep -v '^d' >"$W/a.lst"
    listing "$1" "$3" "$4" >"$W/b.lst"
    while IFS= read -r line; do
        grep -qxF -e "$line" "$W/b.lst" || { echo "missing in session at $3: $line"; cat "$W/a.lst" "$W/b.lst"; return 1; }
    done <"$W/a.lst"
}
extract_session() {  # image, start, folder
    remove_tree "$3"
    osirrox -joliet on -indev "$1" -load sbsector "$2" -extract / "$3" >/dev/null 2>&1
}

n=0
for medium in cd-r cd-rw dvd-r; do
    for format in 0x100 0x200 0x201; do
        what="$medium $format"
        TZ=Asia/Tokyo "$B" data --image "$W/s1.iso" --format "$format" --fake-time 1714491000 "$W/s1" \
            >/dev/null 2>"$W/log" || fail "$what first session: $(tail -2 "$W/log")"
        import=(--import-last-session)
        tracks=("$W/s1.iso")
        starts=(0)
        for step in 2 3; do
            describe "$medium" "${tracks[@]}"
            rm -rf "$W/out"
            TZ=UTC TVX_SIMULATED_DRIVES=$W/drives.json "$B" data --to sr0 "${import[@]}" --format "$format" \
                --fake-time 1765000000 --export "$W/out" "$W/s$step" >/dev/null 2>"$W/log" ||
                fail "$what session $step: $(tail -3 "$W/log")"
            read -r at track < <(last_track "$W/out")
            [ "$at" -gt "${starts[-1]}" ] || fail "$what session $step at block $at"
            disc=$W/out/sr0/disc.iso
            extract_session "$disc" "$at" "$W/x" || fail "$what session $step: osirrox"
            for f in $(cd "$W/s$step" && find . -type f | cut -c3-); do
                if [ $format = 0x100 ]; then
                    cmp -s "$W/s$step/$f" "$W/x/$(echo "$f" | tr a-z A-Z)" || fail "$what session $step: $f"
                else
                    cmp -s "$W/s$step/$f" "$W/x/$f" || fail "$what session $step: $f"
                fi
            done
            for j in I J; do
                [ $j = J ] && [ $format = 0x100 ] && continue
                carried "$disc" "${starts[-1]}" "$at" $j || fail "$what session $step ($j) carries not all"
            done
            for f in ab.txt Ab.txt Dated/Twin/blob.bin dated/y.txt; do
                [ $format = 0x100 ] && break
                cmp -s "$W/s1/$f" "$W/x/$f" || fail "$what session $step: earlier $f"
            done
            # Every earlier session still reads where the disc has it.
            for s in $(all_starts "$W/out"); do
                isoinfo -d -i "$disc" -T "$s" >/dev/null 2>&1 || fail "$what: session at $s lost"
            done
            cp "$track" "$W/t$step.iso"
            tracks+=("$W/t$step.iso")
            starts+=("$at")
            n=$((n + 1))
        done
    done
done
# A disc whose last data session holds no readable volume: the import refuses, naming that session,
# instead of taking the session before it (a new session would then hide the unreadable one's files).
head -c $((300 * 2048)) /dev/zero >"$W/blank.iso"
describe cd-r "$W/s1.iso" "$W/blank.iso"
rm -rf "$W/out"
if TVX_SIMULATED_DRIVES=$W/drives.json "$B" data --to sr0 --import-last-session --export "$W/out" "$W/s2" \
    >/dev/null 2>"$W/log"; then
    fail "an unreadable last session: the burn went on with an earlier one"
fi
grep -q "last data session (session 2, from block [0-9]*) holds no readable ISO 9660 volume" "$W/log" ||
    fail "an unreadable last session: $(tail -2 "$W/log")"
if [ -f "$W/out/sr0/manifest.json" ]; then
    [ "$(all_starts "$W/out" | wc -w)" = 2 ] || fail "an unreadable last session: a session was written"
fi
n=$((n + 1))

# A first session whose Joliet root directory's size disagrees in its two byte orders. Readers take
# the little-endian half (the Linux kernel, libisofs, isoinfo), and so does the import. Where only
# the root's own "." record disagrees (4096 bytes little-endian, 2048 big-endian, file data behind
# the root), libisofs reads that data as directory records and refuses session 1 wherever it loads
# it (an osirrox that loads the image at block 0 before the session it is given does: the "file
# recorded in interleaved mode" once reported of this disc); the session appended after it reads
# back whole. Where the descriptor's
# record disagrees too (2048 little-endian, 4096 big-endian, a folder's directory behind the
# root), the appended session shows session 1's root as those readers list it, with no file of the
# folder behind it in the root.
mkdir -p "$W/j1" "$W/j2/docs" "$W/jn"
echo one >"$W/j1/one.txt"
head -c 100000 /dev/urandom >"$W/j1/blob.bin"
echo two >"$W/j2/docs/two.txt"
echo top >"$W/j2/top.txt"
echo added >"$W/jn/added.txt"
damage_joliet_root() {  # tree, image, where (dot | both), little-endian size, big-endian size
    "$B" data --image "$2" --format 0x200 "$1" >/dev/null 2>&1 || fail "damaged first session: $2"
    python3 - "$2" "$3" "$4" "$5" <<'PY'
import struct, sys
path, where, le, be = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
d = bytearray(open(path, "rb").read())
svd = next(b * 2048 for b in range(16, 32) if d[b * 2048] == 2 and d[b * 2048 + 88:b * 2048 + 90] == b"%/")
root = struct.unpack("<I", d[svd + 156 + 2:svd + 156 + 6])[0] * 2048
for at in [root] + ([svd + 156] if where == "both" else []):
    d[at + 10:at + 18] = struct.pack("<I", le) + struct.pack(">I", be)  # ECMA-119 9.1.4
open(path, "wb").write(d)
PY
}
joliet_root() {  # image: the block of its Joliet root directory
    python3 -c '
import struct, sys
d = open(sys.argv[1], "rb").read()
svd = next(b * 2048 for b in range(16, 32) if d[b * 2048] == 2 and d[b * 2048 + 88:b * 2048 + 90] == b"%/")
print(struct.unpack("<I", d[svd + 158:svd + 162])[0])' "$1"
}
damaged_row() {  # what, tree, where, little-endian size, big-endian size, the note's words on the records
    local what=$1 at
    damage_joliet_root "$2" "$W/damaged.iso" "$3" "$4" "$5"
    describe cd-r "$W/damaged.iso"
    rm -rf "$W/out"
    TVX_SIMULATED_DRIVES=$W/drives.json "$B" data --to sr0 --import-last-session --format 0x200 --fake-clock \
        --export "$W/out" "$W/jn" >/dev/null 2>"$W/log" || fail "$what: $(tail -2 "$W/log")"
    # Told before the burn: the records, their sizes, and what readers make of them.
    local records="Joliet root directory (block $(joliet_root "$W/damaged.iso")) sizes that disagree: $6"
    grep -qF "note: the disc's session 1 (from block 0) gives its $records" "$W/log" ||
        fail "$what: no note names the records: $(grep note: "$W/log")"
    read -r at _ < <(last_track "$W/out")
    # Session 1 as isoinfo lists it, and the file added, in the new session: isoinfo's listing and
    # osirrox's files.
    { isoinfo -J -f -i "$W/damaged.iso"; echo /added.txt; } | sort >"$W/expect.lst"
    isoinfo -J -f -i "$W/out/sr0/disc.iso" -T "$at" | sort | diff "$W/expect.lst" - >"$W/diff" ||
        fail "$what: isoinfo lists the new session otherwise: $(cat "$W/diff")"
    remove_tree "$W/x"
    osirrox -joliet on -load sbsector "$at" -indev "$W/out/sr0/disc.iso" -extract / "$W/x" >/dev/null 2>&1 ||
        fail "$what: osirrox refuses the new session"
    (cd "$W/x" && find . -type f | cut -c2- | sort) | diff <(grep -v '/docs$' "$W/expect.lst") - >"$W/diff" ||
        fail "$what: osirrox reads the new session's files otherwise: $(cat "$W/diff")"
    for f in $(cd "$2" && find . -type f | cut -c3-); do
        cmp -s "$2/$f" "$W/x/$f" || fail "$what: $f"
    done
    cmp -s "$W/jn/added.txt" "$W/x/added.txt" || fail "$what: added.txt"
    n=$((n + 1))
}
damaged_row "a Joliet root whose \".\" record disagrees" "$W/j1" dot 4096 2048 \
    "its volume descriptor's record 2048 bytes, its own \".\" record 4096 bytes little-endian and 2048 big-endian. The new session shows that root's items as isoinfo reads them, 2048 bytes; the Linux kernel and libisofs (mount, osirrox) take 4096 bytes"
damaged_row "a Joliet root whose records disagree, a folder behind it" "$W/j2" both 2048 4096 \
    "2048 bytes little-endian and 4096 big-endian in its volume descriptor's record and in its own \".\" record. The new session shows that root's items as isoinfo reads them, 2048 bytes, as the Linux kernel and libisofs do too"

# A cancelled append: the session closed with the blocks written so far is the disc's last, the one
# readers open. The cancel says what the disc now shows there (the burn's names once its directories
# were written whole, no files at all before that) and where the earlier files still are; both are
# read back at the blocks it names.
mkdir -p "$W/many" "$W/big"
head -c 600000 /dev/urandom >"$W/big/new.bin"
for i in $(seq 1 1500); do echo "$i" >"$W/many/a-longer-name-for-file-$i.txt"; done
"$B" data --image "$W/c1.iso" --format 0x200 "$W/s1" >/dev/null 2>&1 || fail "cancelled append: session 1"
cancel_row() {  # what, medium, tree, blocks, expected words, mode flags...
    local what=$1 medium=$2 tree=$3 after=$4 words=$5 rc=0 at earlier
    shift 5
    describe "$medium" "$W/c1.iso"
    rm -rf "$W/out"
    TVX_SIMULATED_DRIVES=$W/drives.json "$B" data --to sr0 --import-last-session --format 0x200 "$@" \
        --cancel-after "$after" --fake-clock --export "$W/out" "$tree" >/dev/null 2>"$W/log" || rc=$?
    [ $rc = 3 ] || fail "$what: exit $rc: $(tail -2 "$W/log")"
    read -r at _ < <(last_track "$W/out")
    grep -q "^tvx-burn: cancelled; the disc now ends with session 2 (from block $at), closed after [0-9]* of its [0-9]* blocks$words" "$W/log" ||
        fail "$what: the cancel does not say what the disc shows: $(tail -1 "$W/log")"
    earlier=$(sed -n 's/.*still in session 1 (from block \([0-9]*\)).*/\1/p' "$W/log")
    [ -n "$earlier" ] || fail "$what: the earlier session is not named: $(tail -1 "$W/log")"
    # The earlier files at the block named, as osirrox and isoinfo read them.
    remove_tree "$W/x"
    osirrox -joliet on -load sbsector "$earlier" -indev "$W/out/sr0/disc.iso" -extract / "$W/x" >/dev/null 2>&1 ||
        fail "$what: osirrox cannot read session 1 at block $earlier"
    for f in ab.txt Ab.txt Dated/Twin/blob.bin dated/y.txt; do
        cmp -s "$W/s1/$f" "$W/x/$f" || fail "$what: session 1's $f"
        isoinfo -J -i "$W/out/sr0/disc.iso" -T "$earlier" -x "/$f" | cmp -s - "$W/s1/$f" ||
            fail "$what: isoinfo reads session 1's $f otherwise"
    done
    # The last session: its names (and the earlier files through them), or nothing.
    remove_tree "$W/x"
    if osirrox -joliet on -load sbsector "$at" -indev "$W/out/sr0/disc.iso" -extract /ab.txt "$W/x/ab.txt" \
        >/dev/null 2>&1 && cmp -s "$W/s1/ab.txt" "$W/x/ab.txt"; then
        [ -n "${words##*no files*}" ] || fail "$what: the last session shows files, the cancel says none"
        isoinfo -J -l -i "$W/out/sr0/disc.iso" -T "$at" | grep -q "$(ls "$tree" | head -n 1)" ||
            fail "$what: the last session does not list the burn's files"
    else
        [ -z "${words##*no files*}" ] || fail "$what: the last session shows no files, the cancel says it does"
    fi
    n=$((n + 1))
}
cancel_row "cancelled append, directories written (CD-R)" cd-r "$W/big" 100 ": a reader opens a disc's last session and lists this burn's files there.*"
cancel_row "cancelled append, directories not written (CD-R)" cd-r "$W/many" 1 ", too few for its file system: a reader opens a disc's last session and finds no files there.*"
cancel_row "cancelled append, directories written (CD-RW)" cd-rw "$W/big" 100 ": a reader opens a disc's last session and lists this burn's files there.*"
cancel_row "cancelled append, directories written (DVD+R)" dvd+r "$W/big" 100 ": a reader opens a disc's last session and lists this burn's files there.*"
echo "$n passed, 0 failed"
