#!/bin/bash
# Imported sessions with tvx-burn on the simulated drives. One table of where imported items may
# go: only as a session added to the disc they were read from (another drive, an image file:
# refused before any command that writes, with the reason; the same disc: burned, and the earlier
# files read back byte for byte by osirrox). One table of what each format shows of them, appended
# to a disc of our own and to one xorriso wrote: the ISO 9660 and Joliet volumes show every earlier
# file; an HFS or HFS Plus volume reaches no block before its own start and shows only the new
# files (hfsutils and 7-Zip list it so), which the burn says before it starts. And the notes around
# them: a link left out (in the words of the format written), an earlier session that boots, a drive
# that refuses READ TRACK INFORMATION on a CD-R, a DVD+R and a DVD-R, a folder holding every name of
# the session imported, an earlier item named "..", a mixed-mode disc refused on an appendable disc
# without the earlier-files note.
. "$(dirname "$0")/common.sh"
need osirrox xorriso genisoimage 7z hmount hls humount isoinfo python3 sox
status() { set +e; "$@"; echo $? >"$W/rc"; set -e; }
rc() { cat "$W/rc"; }
writes() { grep -E "^(2a|aa|53|5d|a1|5b|04|54|55|35) " "$1/commands.log" || true; }

mkdir -p "$W/old/photos" "$W/new/added"
echo "kept" >"$W/old/readme.txt"
head -c 400000 /dev/urandom >"$W/old/photos/beach.jpg"
echo "new" >"$W/new/added/today.txt"
"$B" data --image "$W/ours.iso" --format 0x202 --fake-time 1700000000 "$W/old" >/dev/null 2>"$W/log" ||
    fail "our first session: $(tail -2 "$W/log")"
# xorriso's first session holds a link beside the files (Rock Ridge), which no new session holds.
cp -r "$W/old" "$W/theirs"
ln -s readme.txt "$W/theirs/latest"
xorriso -as mkisofs -quiet -R -J -V XORRISO -o "$W/theirs.iso" "$W/theirs" 2>"$W/log" ||
    fail "xorriso's first session: $(tail -2 "$W/log")"
# A first session that boots: an El Torito record whose catalog and image are files of it.
mkdir -p "$W/boot"
cp -r "$W/old/." "$W/boot/"
head -c 2048 /dev/urandom >"$W/boot/boot.img"
xorriso -as mkisofs -quiet -R -J -b boot.img -no-emul-boot -boot-load-size 4 -c boot.cat \
    -o "$W/boots.iso" "$W/boot" 2>"$W/log" || fail "xorriso's bootable session: $(tail -2 "$W/log")"

describe() {  # sr0's first session, sr1's (or blank), extra drive keys as JSON for sr0
    python3 - "$W/drives.json" "$@" <<'PY'
import json, sys
out, first, second = sys.argv[1:4]
extra = json.loads(sys.argv[4]) if len(sys.argv) > 4 else {}
def medium(f):
    if f == "blank":
        return {"type": "blank-cd-r"}
    return {"type": "cd-r", "appendable": True, "sessions": [{"tracks": [{"file": f}]}]}
sr0 = {"device": "sr0", "vendor": "TVXSIM", "product": "DVD-RW SIMWRITER", "revision": "1.00",
       "medium": medium(first)}
sr0.update(extra)
json.dump({"drives": [sr0, {"device": "sr1", "medium": medium(second)}]}, open(out, "w"))
PY
}
export TVX_SIMULATED_DRIVES=$W/drives.json
# Start block and file of the last data track of an export.
last_track() {
    python3 - "$1/manifest.json" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
t = [t for t in d["tracks"] if not t["audio"]][-1]
print(t["start"], "%s/track%02d.iso" % (sys.argv[1].rsplit("/", 1)[0], t["number"]), len(d["sessions"]))
PY
}
# The earlier files and the new one, read from the session at block $2 of the whole disc $1.
reads_all() {
    remove_tree "$W/x"
    osirrox -joliet on -indev "$1" -load sbsector "$2" -extract / "$W/x" >/dev/null 2>&1 || return 1
    cmp -s "$W/old/readme.txt" "$W/x/readme.txt" && cmp -s "$W/old/photos/beach.jpg" "$W/x/photos/beach.jpg" &&
        cmp -s "$W/new/added/today.txt" "$W/x/added/today.txt"
}
n=0

# ---- Where imported items may go ----
refused="The imported folder \"photos\" refers to files on the disc it was read from; burn to that disc, or remove the imported items"
for row in "another drive" "the image writer" "the same drive and disc"; do
    describe "$W/ours.iso" "$W/theirs.iso"
    remove_tree "$W/out" "$W/image.iso"
    case $row in
        "another drive") args=(--import-from sr0 --to sr1) ;;
        "the image writer") args=(--import-from sr0 --image "$W/image.iso") ;;
        *) args=(--import-from sr0 --to sr0) ;;
    esac
    status "$B" data "${args[@]}" --format 0x200 --fake-clock --export "$W/out" "$W/new" >/dev/null 2>"$W/log"
    if [ "$row" = "the same drive and disc" ]; then
        [ "$(rc)" = 0 ] || fail "$row: $(tail -3 "$W/log")"
        read -r at _ sessions < <(last_track "$W/out/sr0")
        [ "$sessions" = 2 ] || fail "$row: $sessions sessions"
        reads_all "$W/out/sr0/disc.iso" "$at" || fail "$row: the earlier files do not read back"
    else
        [ "$(rc)" = 1 ] || fail "$row: exit $(rc): $(tail -3 "$W/log")"
        grep -qxF "tvx-burn: $refused" "$W/log" || fail "$row: $(tail -3 "$W/log")"
        [ ! -e "$W/image.iso" ] || fail "$row: an image was written"
        # The drives the run used: the one read from, and the destination drive.
        [ -f "$W/out/sr0/commands.log" ] || fail "$row: sr0 was not exported"
        for d in sr0 sr1; do
            [ -f "$W/out/$d/commands.log" ] || continue
            [ -z "$(writes "$W/out/$d")" ] || fail "$row: $d was written to: $(writes "$W/out/$d")"
        done
    fi
    n=$((n + 1))
done

# ---- What each format shows of the earlier files ----
for first in ours theirs; do
    for format in 1 2 0x201 0x202; do
        what="$format on $first"
        describe "$W/$first.iso" blank
        remove_tree "$W/out"
        "$B" data --to sr0 --import-last-session --format "$format" --fake-clock --export "$W/out" "$W/new" \
            >/dev/null 2>"$W/log" || fail "$what: $(tail -3 "$W/log")"
        case $format in 1 | 0x201) volume="HFS" ;; *) volume="HFS Plus" ;; esac
        note="tvx-burn: note: the $volume volume of the new session will not show the files of the disc's earlier sessions"
        line=$(grep -nF "$note" "$W/log" | cut -d: -f1 | head -1 || true)
        [ -n "$line" ] || fail "$what: no note that the $volume volume leaves the earlier files out: $(cat "$W/log")"
        first_progress=$(grep -n "%  cache" "$W/log" | cut -d: -f1 | head -1 || true)
        [ -z "$first_progress" ] || [ "$line" -lt "$first_progress" ] || fail "$what: the note came after the burn began"
        case $format in
            1 | 2) grep -qF "choose a format with ISO 9660 to keep them in sight" "$W/log" || fail "$what: note" ;;
            *) grep -qF "its ISO 9660 and Joliet volumes show them" "$W/log" || fail "$what: note" ;;
        esac
        # The link left out is told in the words of the format written.
        case $format in
            1 | 2) written="$volume, whose volume shows no item of an earlier session" ;;
            *) written="ISO 9660, Joliet and $volume: its ISO 9660 and Joliet volumes hold no links, and its $volume volume shows no item of an earlier session" ;;
        esac
        link='tvx-burn: note: left out "latest" (a symbolic link to "readme.txt"): the new session is written in '
        if [ $first = theirs ]; then
            grep -qxF "$link$written" "$W/log" || fail "$what: the link left out is not told as \"$written\": $(grep -F 'left out' "$W/log")"
        fi
        read -r at track _ < <(last_track "$W/out/sr0")
        # The HFS volume holds the new files only: no imported file, no empty imported folder.
        case $format in
            1 | 0x201)
                hmount "$track" >/dev/null 2>&1 || fail "$what: hmount"
                hls -R >"$W/ls" 2>&1 || { humount >/dev/null 2>&1; fail "$what: hls"; }
                humount >/dev/null 2>&1
                listing=$(tr -s ' \n' ' ' <"$W/ls")
                ;;
            *)
                7z l -thfs "$track" >"$W/ls" 2>&1 || fail "$what: 7z: $(tail -3 "$W/ls")"
                listing=$(tr -s ' \n' ' ' <"$W/ls")
                ;;
        esac
        case $listing in *today.txt*) ;; *) fail "$what: the new file is not in the $volume volume: $listing" ;; esac
        case $listing in *readme.txt* | *beach.jpg* | *photos*) fail "$what: earlier items in the $volume volume: $listing" ;; esac
        # The ISO 9660 and Joliet volumes of a hybrid show every earlier file.
        case $format in 0x201 | 0x202) reads_all "$W/out/sr0/disc.iso" "$at" || fail "$what: osirrox" ;; esac
        n=$((n + 1))
    done
done

# ---- Notes ----
# An earlier session that starts a computer: the new one carries no boot record, and says so.
describe "$W/boots.iso" blank
remove_tree "$W/out"
"$B" data --to sr0 --import-last-session --format 0x200 --fake-clock --export "$W/out" "$W/new" >/dev/null \
    2>"$W/log" || fail "bootable: $(tail -3 "$W/log")"
grep -qF "tvx-burn: note: the disc's earlier session starts a computer (its El Torito boot record); the new session carries no boot record" "$W/log" ||
    fail "bootable: no note: $(cat "$W/log")"
read -r at _ _ < <(last_track "$W/out/sr0")
remove_tree "$W/x"
osirrox -indev "$W/out/sr0/disc.iso" -load sbsector "$at" -extract / "$W/x" >/dev/null 2>&1 || fail "bootable: osirrox"
cmp -s "$W/boot/boot.img" "$W/x/boot.img" || fail "bootable: the boot image is no file of the new session"
n=$((n + 1))
# A drive that refuses READ TRACK INFORMATION (05/24/00): said as such, for the medium, nothing written.
refuse='"faults": [{"opcode": 82, "count": -1, "key": 5, "asc": 36, "ascq": 0}]'
for medium in cd-r dvd+r dvd-r; do
    describe "$W/ours.iso" blank "{$refuse, \"medium\": {\"type\": \"$medium\", \"appendable\": true,
        \"sessions\": [{\"tracks\": [{\"file\": \"$W/ours.iso\"}]}]}}"
    remove_tree "$W/out"
    status "$B" data --to sr0 --import-last-session --fake-clock --export "$W/out" "$W/new" >/dev/null 2>"$W/log"
    [ "$(rc)" = 2 ] || fail "$medium, READ TRACK INFORMATION refused: exit $(rc): $(cat "$W/log")"
    case $medium in
        cd-r) where="so where the disc's session 1 begins cannot be learned" ;;
        *) where="so where the disc's sessions begin (a DVD has no table of contents to tell it) cannot be learned" ;;
    esac
    grep "^tvx-burn: no session is imported: the drive refused READ TRACK INFORMATION for track [0-9]* " "$W/log" |
        grep -qF "(sense 5/24/00), $where" || fail "$medium, READ TRACK INFORMATION refused: $(cat "$W/log")"
    [ -z "$(writes "$W/out/sr0")" ] || fail "$medium, READ TRACK INFORMATION refused: written to: $(writes "$W/out/sr0")"
    n=$((n + 1))
done
# A folder holding every name of the session imported: each earlier item is named as left out for
# the folder's own, which shows in its place, and the note of the earlier files advises no option
# the burn was given.
mkdir -p "$W/same/photos"
echo "the new readme" >"$W/same/readme.txt"
echo "the new beach" >"$W/same/photos/beach.jpg"
describe "$W/ours.iso" blank
remove_tree "$W/out"
"$B" data --to sr0 --import-last-session --format 0x200 --fake-clock --export "$W/out" "$W/same" >/dev/null \
    2>"$W/log" || fail "every name taken: $(tail -3 "$W/log")"
for item in readme.txt 'photos\beach.jpg'; do
    grep -qxF "tvx-burn: note: left out \"$item\": the folder burned holds an item of that name, which takes its place" "$W/log" ||
        fail "every name taken: $item is not told as left out: $(cat "$W/log")"
done
grep -qF "tvx-burn: note: the files of the disc's earlier sessions will not show in the new one" "$W/log" ||
    fail "every name taken: no note of the earlier files: $(cat "$W/log")"
if grep -F "note:" "$W/log" | grep -qF -- "--import-last-session"; then
    fail "every name taken: a note advises an option the burn was given: $(grep -F -- "--import-last-session" "$W/log")"
fi
read -r at _ _ < <(last_track "$W/out/sr0")
remove_tree "$W/x"
osirrox -joliet on -indev "$W/out/sr0/disc.iso" -load sbsector "$at" -extract / "$W/x" >/dev/null 2>&1 ||
    fail "every name taken: osirrox"
cmp -s "$W/same/readme.txt" "$W/x/readme.txt" && cmp -s "$W/same/photos/beach.jpg" "$W/x/photos/beach.jpg" ||
    fail "every name taken: the folder's own files do not read back in the earlier ones' place"
n=$((n + 1))
# An earlier item whose Joliet record is named "..": imported under another name, told in a note,
# and read back under it from the new session (the record is crafted: no writer makes one; a
# session without Rock Ridge, whose names would be taken first).
mkdir -p "$W/dotted"
echo "kept under another name" >"$W/dotted/xy"
genisoimage -quiet -J -V DOTTED -o "$W/dotted.iso" "$W/dotted" 2>"$W/log" ||
    fail "dotted first session: $(tail -2 "$W/log")"
python3 - "$W/dotted.iso" <<'PY' || fail "dotted first session: no Joliet record of xy"
import struct, sys
f = open(sys.argv[1], "r+b")
for sector in range(16, 32):
    f.seek(sector * 2048)
    d = f.read(2048)
    if d[0] == 2 and d[88:91] in (b"%/@", b"%/C", b"%/E"):
        extent, size = struct.unpack_from("<I", d, 158)[0], struct.unpack_from("<I", d, 166)[0]
        f.seek(extent * 2048)
        records = f.read(size)
        at = records.find(b"\x04\x00x\x00y")
        if at < 0:
            sys.exit(1)
        f.seek(extent * 2048 + at + 1)
        f.write(b"\x00.\x00.")
        sys.exit(0)
sys.exit(1)
PY
describe "$W/dotted.iso" blank
remove_tree "$W/out"
"$B" data --to sr0 --import-last-session --format 0x200 --fake-clock --export "$W/out" "$W/new" >/dev/null \
    2>"$W/log" || fail "an item named ..: $(tail -3 "$W/log")"
grep -qxF 'tvx-burn: note: ".." is named "__": "." and ".." name a folder itself and the folder above it' "$W/log" ||
    fail "an item named ..: not told as renamed: $(cat "$W/log")"
read -r at _ _ < <(last_track "$W/out/sr0")
remove_tree "$W/x"
osirrox -joliet on -indev "$W/out/sr0/disc.iso" -load sbsector "$at" -extract / "$W/x" >/dev/null 2>&1 ||
    fail "an item named ..: osirrox"
cmp -s "$W/dotted/xy" "$W/x/__" || fail "an item named ..: it does not read back as __"
n=$((n + 1))
# A mixed-mode disc on an appendable disc: refused for what it is, with no note of earlier files.
make_tone "$W/tone.wav" 300 440
describe "$W/ours.iso" blank
status "$B" mixed --to sr0 --fake-clock "$W/new" "$W/tone.wav" >/dev/null 2>"$W/log"
[ "$(rc)" = 1 ] || fail "mixed on an appendable disc: exit $(rc)"
grep -qF "is written on a blank disc only" "$W/log" || fail "mixed on an appendable disc: $(cat "$W/log")"
if grep -qF "earlier sessions" "$W/log"; then fail "mixed on an appendable disc: $(cat "$W/log")"; fi
n=$((n + 1))
echo "$n passed, 0 failed"
