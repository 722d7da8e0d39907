#!/bin/bash
# Sessions other programs wrote, appended to with --import-last-session: first sessions of xorriso
# (its own -outdev, and -as mkisofs -R) and of genisoimage -R -J, with long, mixed-case, spaced and
# accented names and a symbolic link, on a CD-R and a DVD-R (no --sao: a DVD is planned session at
# once). The new session's Joliet tree keeps every earlier item under its Rock Ridge name at its
# blocks (xorriso and isoinfo read it), its ISO 9660 tree names them as a burn of the same tree does
# (isoinfo), every file reads back through osirrox, and the link is left out with a note, never
# written as an empty file. Without the import, tvx-burn says the earlier files will not show.
. "$(dirname "$0")/common.sh"
need xorriso osirrox isoinfo genisoimage iconv python3

src=$W/src
mkdir -p "$src/Long Folder Name/Sub Folder" "$W/new"
echo "a document" >"$src/Long Folder Name/My Document With Spaces.txt"
echo mixed >"$src/MixedCase.TXT"
echo accented >"$src/Ünïcödé name.txt"
long="A rather long file name of sixty characters, Mixed Case.bin"
head -c 300000 /dev/urandom >"$src/Long Folder Name/Sub Folder/$long"
ln -s "Long Folder Name/My Document With Spaces.txt" "$src/latest"
echo new >"$W/new/new.txt"

# The tree a burn of the same files makes, for the ISO 9660 names of the new session.
mkdir -p "$W/same"
cp -r "$src/." "$W/same/"
rm "$W/same/latest"
cp "$W/new/new.txt" "$W/same/"
"$B" data --format 0x200 --image "$W/same.iso" "$W/same" >/dev/null 2>"$W/log" || fail "same tree: $(tail -2 "$W/log")"

# The drive closes a session in a second, not in a real drive's 15: the burns wait for it in real time.
describe() {  # medium type, track file
    python3 - "$W/drives.json" "$1" "$2" <<'PY'
import json, sys
out, kind, track = sys.argv[1:]
json.dump({"drives": [{"device": "sr0", "vendor": "TVXSIM", "product": "DVD-RW SIMWRITER",
                       "revision": "1.00", "seconds": {"closeSession": 1},
                       "medium": {"type": kind, "appendable": True,
                       "sessions": [{"tracks": [{"file": track}]}]}}]}, open(out, "w"))
PY
}
last_start() {
    python3 -c "import json,sys; print([t['start'] for t in json.load(open(sys.argv[1]))['tracks']][-1])" \
        "$W/out/sr0/manifest.json"
}
# "lba size path" of every file with data, as xorriso reads a session (Rock Ridge or Joliet names).
xorriso_files() {  # image, session start
    xorriso -indev "$1" -load sbsector "$2" -joliet on -find / -exec report_lba 2>/dev/null |
        sed -n "s/^File data lba: *[0-9]* *, *\([0-9]*\) *, *[0-9]* *, *\([0-9]*\) *, '\(.*\)'\$/\1 \2 \3/p" | sort
}
# The names of an isoinfo listing, folder by folder, without extents ("." and ".." left out).
names() {
    sed -n 's/^Directory listing of \(.*\)$/D \1/p; s/^[d-][^[]*\[[^]]*\]  \(.*\)$/  \1/p' | grep -v '^  \.\.\? *$'
}

n=0
isoinfo -l -i "$W/same.iso" | names >"$W/same.names"
for maker in outdev mkisofs genisoimage; do
    rm -f "$W/first.iso"
    case $maker in
    outdev) xorriso -outdev "stdio:$W/first.iso" -map "$src" / -commit >/dev/null 2>"$W/log" ;;
    mkisofs) xorriso -as mkisofs -quiet -R -o "$W/first.iso" "$src" 2>"$W/log" ;;
    genisoimage) genisoimage -quiet -R -J -joliet-long -input-charset utf-8 -o "$W/first.iso" "$src" 2>"$W/log" ;;
    esac || fail "$maker: $(tail -2 "$W/log")"
    xorriso_files "$W/first.iso" 0 >"$W/first.files"
    grep -qF "/Long Folder Name/Sub Folder/$long" "$W/first.files" || fail "$maker: $(cat "$W/first.files")"
    for medium in cd-r dvd-r; do
        what="$maker on $medium"
        describe $medium "$W/first.iso"
        rm -rf "$W/out"
        TVX_SIMULATED_DRIVES=$W/drives.json "$B" data --to sr0 --import-last-session --format 0x200 \
            --export "$W/out" "$W/new" >/dev/null 2>"$W/log" || fail "$what: $(tail -3 "$W/log")"
        grep -q '^tvx-burn: note: imported session 1 (from block 0, "' "$W/log" || fail "$what: $(cat "$W/log")"
        grep -qF 'tvx-burn: note: left out "latest" (a symbolic link to "Long Folder Name/My Document With Spaces.txt")' \
            "$W/log" || fail "$what: the link is not named: $(cat "$W/log")"
        disc=$W/out/sr0/disc.iso
        at=$(last_start)
        [ "$at" -gt 0 ] || fail "$what: the new session at $at"
        # Joliet: every earlier file under its Rock Ridge name, at its blocks; then the new one.
        xorriso_files "$disc" "$at" >"$W/second.files"
        { cat "$W/first.files"; grep ' /new.txt$' "$W/second.files"; } | sort >"$W/expected.files"
        diff "$W/expected.files" "$W/second.files" >&2 || fail "$what: the Joliet tree differs from the first session's"
        isoinfo -J -j iso8859-1 -l -i "$disc" -T "$at" | iconv -f iso8859-1 -t utf-8 >"$W/joliet.lst"
        grep -qF "  $long" "$W/joliet.lst" || fail "$what: isoinfo lists no \"$long\""
        grep -qF "  Ünïcödé name.txt" "$W/joliet.lst" || fail "$what: isoinfo lists no accented name"
        if grep -qi '  latest' "$W/joliet.lst"; then fail "$what: the link was written"; fi
        # ISO 9660: the names a burn of the same tree gives them.
        isoinfo -l -i "$disc" -T "$at" | names >"$W/iso.names"
        diff "$W/same.names" "$W/iso.names" >&2 || fail "$what: ISO 9660 names differ from a burn of the same tree"
        # Every file reads back, the earlier ones where the first session put them.
        remove_tree "$W/x"
        osirrox -joliet on -indev "$disc" -load sbsector "$at" -extract / "$W/x" >/dev/null 2>&1 ||
            fail "$what: osirrox"
        (cd "$W/same" && find . -type f) | while IFS= read -r f; do
            cmp -s "$W/same/$f" "$W/x/$f" || fail "$what: $f reads back otherwise"
        done
        [ ! -e "$W/x/latest" ] || fail "$what: osirrox finds a \"latest\""
        n=$((n + 1))
    done
done

# Without the import, the earlier files are out of sight, and tvx-burn says so before it burns.
for medium in cd-r dvd-r; do
    describe $medium "$W/first.iso"
    TVX_SIMULATED_DRIVES=$W/drives.json "$B" data --to sr0 --format 0x200 "$W/new" >/dev/null 2>"$W/log" ||
        fail "$medium without import: $(tail -3 "$W/log")"
    grep -qF "tvx-burn: note: the files of the disc's earlier sessions will not show in the new one" "$W/log" ||
        fail "$medium without import: nothing said: $(cat "$W/log")"
    n=$((n + 1))
done
echo "$n passed, 0 failed"
