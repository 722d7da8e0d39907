#!/bin/bash
# Failures and cancels of tvx-burn end as the user must see them.
. "$(dirname "$0")/common.sh"
need cd-info python3
DRIVES=$BUILD/tools/drives/tvx-drives
FIX=$SRC/tests/fixtures/burn
make_folder "$W/F"
status() { set +e; "$@"; echo $? >"$W/rc"; set -e; }

# WRITE failing without sense from block 100: exit 1 naming -1191 and the sense text.
status env TVX_SIMULATED_DRIVES="$FIX/write-fails.json" "$B" data --to sr0 --fake-clock "$W/F" >/dev/null 2>"$W/log"
[ "$(cat "$W/rc")" = 1 ] || fail "write failure: exit $(cat "$W/rc")"
grep >/dev/null -- "-1191" "$W/log" && grep >/dev/null "No Sense code." "$W/log" || fail "write failure: $(cat "$W/log")"

# No next writable address on an appendable disc: -1123 before any WRITE, the disc unchanged.
status env TVX_SIMULATED_DRIVES="$FIX/no-next-writable.json" "$B" data --to sr0 --fake-clock --export "$W/n" "$W/F" \
    >/dev/null 2>"$W/log"
[ "$(cat "$W/rc")" = 1 ] && grep >/dev/null -- "-1123" "$W/log" || fail "no address: exit $(cat "$W/rc"): $(cat "$W/log")"
[ -f "$W/n/sr0/commands.log" ] || fail "no address: no command log"
! grep >/dev/null "^2a " "$W/n/sr0/commands.log" || fail "no address: a WRITE(10) was sent"
cd-info --no-device-info --no-cddb --cue-file="$W/n/sr0/disc.cue" 2>/dev/null | grep >/dev/null "leadout" ||
    fail "no address: the disc does not read back"
[ "$(cd-info --no-device-info --no-cddb --cue-file="$W/n/sr0/disc.cue" 2>/dev/null | grep -c '^ *[0-9]: ')" = 1 ] ||
    fail "no address: the disc changed"

# A cancel after 500 blocks: exit 3, track and session closed.
if command -v sox >/dev/null; then
    make_tone "$W/t.wav" 3000 440
    status "$B" audio --to sr0 --cancel-after 500 --fake-clock --export "$W/c" "$W/t.wav" >/dev/null 2>"$W/log"
    [ "$(cat "$W/rc")" = 3 ] || fail "cancel: exit $(cat "$W/rc"): $(cat "$W/log")"
    grep >/dev/null '"close track 1"' "$W/c/sr0/manifest.json" || fail "cancel: track not closed"
    grep >/dev/null '"close session"' "$W/c/sr0/manifest.json" || fail "cancel: session not closed"
    # A cancel that comes once the last block is written cancels nothing: the disc is complete,
    # exit 0, and the run says the cancel came too late.
    "$B" audio --to sr0 --fake-clock "$W/t.wav" >/dev/null 2>"$W/log" || fail "whole audio burn: $(cat "$W/log")"
    total=$(sed -n 's/^written \([0-9]*\) of \([0-9]*\) blocks$/\2/p' "$W/log")
    [ -n "$total" ] || fail "no block count: $(cat "$W/log")"
    status "$B" audio --to sr0 --cancel-after "$total" --fake-clock --export "$W/late" "$W/t.wav" >/dev/null 2>"$W/log"
    [ "$(cat "$W/rc")" = 0 ] || fail "late cancel: exit $(cat "$W/rc"): $(cat "$W/log")"
    grep >/dev/null "note: the cancel came too late" "$W/log" || fail "late cancel: not said: $(cat "$W/log")"
    grep >/dev/null '"close session"' "$W/late/sr0/manifest.json" || fail "late cancel: session not closed"
    [ "$(cd-info --no-device-info --no-cddb --cue-file="$W/late/sr0/disc.cue" 2>/dev/null | grep -c '^ *[0-9]: ')" = 1 ] ||
        fail "late cancel: the disc does not read back whole"
fi

# An .iso or .cue image burn cancelled or failed leaves nothing under its name (nor a temporary
# file); an .iso that is not a whole volume is refused when read, naming what is missing.
for image in c.iso c.cue; do
    status "$B" data --image "$W/$image" --cancel-after 100 --fake-clock "$W/F" >/dev/null 2>"$W/log"
    [ "$(cat "$W/rc")" = 3 ] || fail "cancelled $image: exit $(cat "$W/rc"): $(cat "$W/log")"
    [ ! -e "$W/$image" ] && [ ! -e "$W/c.bin" ] || fail "cancelled $image: a file is left under its name"
    [ -z "$(find "$W" -maxdepth 1 -name '.*part-*')" ] || fail "cancelled $image: a temporary file is left"
done
"$B" data --image "$W/whole.iso" --fake-clock "$W/F" >/dev/null 2>"$W/log" || fail "whole iso: $(cat "$W/log")"
"$DRIVES" image-info "$W/whole.iso" >/dev/null 2>"$W/log" || fail "whole iso: image-info: $(cat "$W/log")"
blocks=$(($(stat -c %s "$W/whole.iso") / 2048))
head -c $((blocks / 2 * 2048)) "$W/whole.iso" >"$W/half.iso"
head -c $((40 * 2048)) /dev/zero >"$W/zeros.iso"
status "$DRIVES" image-info "$W/half.iso" >/dev/null 2>"$W/log"
[ "$(cat "$W/rc")" = 1 ] && grep >/dev/null -F "half.iso is cut short: the last $((blocks - blocks / 2)) blocks" "$W/log" &&
    grep >/dev/null -F "the volume records $blocks blocks" "$W/log" ||
    fail "half iso: image-info exit $(cat "$W/rc"): $(cat "$W/log")"
status "$B" copy --from-image "$W/zeros.iso" --to sr0 --fake-clock >/dev/null 2>"$W/log"
[ "$(cat "$W/rc")" = 1 ] && grep >/dev/null -F "zeros.iso is not a disc image: it has no volume descriptors at block 16" "$W/log" ||
    fail "zeros iso: copy exit $(cat "$W/rc"): $(cat "$W/log")"

# An image that cannot grow past the file size limit: exit 1 naming -1377; the header still reads.
head -c 4000000 /dev/urandom >"$W/F/big.bin"
status bash -c "trap '' XFSZ; ulimit -f 2000; exec \"$B\" data --image \"$W/d.kcd\" --format 0x200 --fake-clock \"$W/F\"" \
    >/dev/null 2>"$W/log"
[ "$(cat "$W/rc")" = 1 ] && grep >/dev/null -- "-1377" "$W/log" || fail "file size limit: exit $(cat "$W/rc"): $(cat "$W/log")"
python3 "$SRC/tools/kcd_dump.py" "$W/d.kcd" >"$W/dump.json" || fail "file size limit: kcd_dump cannot read the image"
python3 -c "import json; d=json.load(open('$W/dump.json')); assert d['trackCount'] == 1 and not d['complete'], d" ||
    fail "file size limit: kcd_dump disagrees"

# An image burn cancelled after 1000 blocks stays marked incomplete: image-info says so, a copy from
# it is refused naming the file; the same burn to its end gives an image that is copied.
head -c 6000000 /dev/urandom >"$W/F/six.bin"
status "$B" data --image "$W/c.kcd" --cancel-after 1000 --fake-clock "$W/F" >/dev/null 2>"$W/log"
[ "$(cat "$W/rc")" = 3 ] || fail "cancelled image: exit $(cat "$W/rc"): $(cat "$W/log")"
python3 "$SRC/tools/kcd_dump.py" "$W/c.kcd" >"$W/dump.json" || fail "cancelled image: kcd_dump cannot read it"
python3 -c "import json; d=json.load(open('$W/dump.json')); assert not d['complete'], d" ||
    fail "cancelled image: its header says complete"
status "$DRIVES" image-info "$W/c.kcd" >"$W/info" 2>"$W/log"
[ "$(cat "$W/rc")" = 1 ] && grep >/dev/null "c.kcd: the image is incomplete" "$W/log" ||
    fail "cancelled image: image-info exit $(cat "$W/rc"): $(cat "$W/info" "$W/log")"
status "$B" copy --from-image "$W/c.kcd" --image "$W/copy.kcd" --fake-clock >/dev/null 2>"$W/log"
[ "$(cat "$W/rc")" = 1 ] && grep >/dev/null -- "-1378" "$W/log" && grep >/dev/null "c.kcd: .*cancelled" "$W/log" ||
    fail "cancelled image: copy exit $(cat "$W/rc"): $(cat "$W/log")"
"$B" data --image "$W/w.kcd" --fake-clock "$W/F" >/dev/null 2>"$W/log" || fail "whole image: $(cat "$W/log")"
"$DRIVES" image-info "$W/w.kcd" >"$W/info" 2>"$W/log" || fail "whole image: image-info: $(cat "$W/log")"
"$B" copy --from-image "$W/w.kcd" --image "$W/w.iso" --fake-clock >/dev/null 2>"$W/log" ||
    fail "whole image: copy: $(cat "$W/log")"

# Sources that cannot be burned: each refusal gives its own code and names the file with the reason.
head -c 5000 /dev/urandom >"$W/garbage.kcd"
head -c 200000 "$W/w.kcd" >"$W/short.kcd"
printf 'FILE "gone.bin" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n' >"$W/nobin.cue"
printf 'these are notes, not sound' >"$W/notes.wav"
head -c 200000 /dev/zero | tr '\0' j >"$W/junk.kcd"
while IFS='|' read -r args code why; do
    # shellcheck disable=SC2086
    status "$B" --to sr0 --fake-clock $args >/dev/null 2>"$W/log"
    [ "$(cat "$W/rc")" = 1 ] && grep >/dev/null -- "error $code:" "$W/log" && grep >/dev/null -F "$why" "$W/log" ||
        fail "$args: exit $(cat "$W/rc"), not $code with \"$why\": $(cat "$W/log")"
done <<EOF_CASES
copy --from-image $W/missing.kcd|-1371|missing.kcd: it is missing or cannot be read
copy --from-image $W/garbage.kcd|-1376|garbage.kcd: it is shorter than a disc image's header
copy --from-image $W/junk.kcd|-1376|junk.kcd: its header is not one of a disc image
copy --from-image $W/short.kcd|-1379|short.kcd: the image was cut short
copy --from-image $W/nobin.cue|-1376|nobin.cue line 1: the file gone.bin cannot be opened
audio $W/notes.wav|-2008|The audio file "$W/notes.wav" cannot be decoded
audio $W/absent.wav|-43|The audio file "$W/absent.wav" cannot be decoded
EOF_CASES

# The DVD+RW blank write.
"$B" blank --to sr2 --fake-clock >/dev/null 2>"$W/log" || fail "blank write: $(cat "$W/log")"
echo "1 passed, 0 failed"
