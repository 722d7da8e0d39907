#!/bin/bash
# A data folder burned to the simulated CD-R track at once and session at once, and to an image.
. "$(dirname "$0")/common.sh"
need osirrox isoinfo cd-info python3
make_folder "$W/F"
"$MKIMAGE" --format 0x200 --xa --apple-extension --fake-time 1700000000 "$W/F" "$W/ref.iso" 2>/dev/null
for mode in "" --sao; do
    out="$W/out$mode"
    "$B" data --to sr0 $mode --format 0x200 --fake-time 1700000000 --export "$out" "$W/F" >"$W/size.txt" 2>"$W/log" ||
        fail "burn $mode: $(cat "$W/log")"
    starts_with_then_zeros "$out/sr0/track01.iso" "$W/ref.iso" || fail "track 1 differs from mkimage's image ($mode)"
    remove_tree "$W/x"
    osirrox -indev "$out/sr0/track01.iso" -extract / "$W/x" >/dev/null 2>&1 || fail "osirrox ($mode)"
    diff -r "$W/F" "$W/x" || fail "extracted files differ ($mode)"
    isoinfo -d -i "$out/sr0/track01.iso" | grep >/dev/null "Volume id: F" || fail "isoinfo ($mode)"
    cd-info --no-device-info --no-cddb --cue-file="$out/sr0/disc.cue" 2>/dev/null |
        grep -E >/dev/null '^ +1: 00:02:00 +000000 +(data|XA)' || fail "cd-info: track 1 is no data track at LSN 0 ($mode)"
    if [ -z "$mode" ]; then
        # The blocks of the sizing step are the disc's lead-out.
        [ "$(awk '/size:/ {print $2}' "$W/size.txt")" = "$(leadout_lsn "$out/sr0/disc.cue")" ] ||
            fail "sized $(cat "$W/size.txt"), lead-out at $(leadout_lsn "$out/sr0/disc.cue")"
    fi
done
# To an image: the bytes of the sizing step are the image's size.
bytes=$("$B" data --image "$W/d.kcd" --format 0x200 --fake-clock --size-only "$W/F" | awk '{print $2}')
[ ! -e "$W/d.kcd" ] || fail "--size-only wrote an image"
"$B" data --image "$W/d.kcd" --format 0x200 --fake-clock "$W/F" >/dev/null 2>&1 || fail "image burn"
[ "$bytes" = "$(stat -c %s "$W/d.kcd")" ] || fail "sized $bytes bytes, image has $(stat -c %s "$W/d.kcd")"
python3 "$SRC/tools/kcd_dump.py" "$W/d.kcd" >/dev/null || fail "kcd_dump cannot read the image"
echo "1 passed, 0 failed"
