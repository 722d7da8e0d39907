#!/bin/bash
# A .cue's FLAGS, CATALOG and ISRC carried by a copy: session at once the catalog number and each
# ISRC go into the cue sheet and the flags become the tracks' control bits, and cd-info reads them
# off the copy; track at once the flags still do, and the catalog number and ISRCs are named in a
# note before the burn; a .cue image keeps them all, a .kcd none, and says so, naming each track's
# own flags. A code no disc can hold is named and left out instead of failing the copy.
. "$(dirname "$0")/common.sh"
need sox cd-info python3
make_tone "$W/a.wav" 400 440
make_tone "$W/b.wav" 300 660
pcm_of "$W/a.wav" >"$W/a.pcm"
pcm_of "$W/b.wav" >"$W/b.pcm"
cat "$W/a.pcm" "$W/b.pcm" >"$W/codes.bin"
cat >"$W/codes.cue" <<'CUE'
CATALOG 0123456789012
FILE "codes.bin" BINARY
  TRACK 01 AUDIO
    FLAGS PRE DCP
    ISRC DEXYZ2600001
    INDEX 01 00:00:00
  TRACK 02 AUDIO
    FLAGS 4CH
    ISRC usabc2612345
    INDEX 01 00:05:25
CUE
python3 - "$SRC/platform/simdrive/examples/machine.json" "$W/drives.json" <<'PY'
import json, sys
m = json.load(open(sys.argv[1]))
m["drives"].append({"device": "sr4", "sessionAtOnceCDRW": False, "medium": {"type": "blank-cd-rw"}})
json.dump(m, open(sys.argv[2], "w"))
PY
export TVX_SIMULATED_DRIVES=$W/drives.json
# cd-info's flags of track N: copy permitted, channels, pre-emphasis.
flags_of() {
    cd-info --no-device-info --no-cddb --cue-file="$1" 2>/dev/null | awk -v n="$2:" '$1 == n {print $6, $7, $8}'
}

# Session at once.
"$B" copy --from-image "$W/codes.cue" --to sr0 --fake-clock --export "$W/sao" >/dev/null 2>"$W/log" ||
    fail "session at once: $(cat "$W/log")"
! grep -q "note:" "$W/log" || fail "session at once: a note of something lost: $(cat "$W/log")"
cue=$W/sao/sr0/disc.cue
for want in "CATALOG 0123456789012" "ISRC DEXYZ2600001" "ISRC USABC2612345"; do
    grep -qx " *$want" "$cue" || fail "session at once: no \"$want\" in the copy: $(cat "$cue")"
done
info=$(cd-info --no-device-info --no-cddb --cue-file="$cue" 2>&1)
grep -qF "Media Catalog Number (MCN): 0123456789012" <<<"$info" || fail "cd-info reads no catalog number: $info"
[ "$(flags_of "$cue" 1)" = "yes 2 yes" ] || fail "track 1: copy, channels, pre-emphasis \"$(flags_of "$cue" 1)\""
[ "$(flags_of "$cue" 2)" = "no 4 no" ] || fail "track 2: copy, channels, pre-emphasis \"$(flags_of "$cue" 2)\""
cmp "$W/sao/sr0/disc.bin" "$W/codes.bin" || fail "session at once: the copy is not the sheet's sound"

# Track at once (the drive's own 2-second gap before track 2): the flags are written with each
# track, the codes told before the burn.
sed 's/^\(    ISRC usabc.*\)/\1\n    PREGAP 00:02:00/' "$W/codes.cue" >"$W/gap.cue"
"$B" copy --from-image "$W/gap.cue" --to sr4 --fake-clock --export "$W/tao" >/dev/null 2>"$W/log" ||
    fail "track at once: $(cat "$W/log")"
note="tvx-burn: note: the copy is written track at once, which carries no catalog number, ISRCs or index points after INDEX 01; not written: the source's catalog number 0123456789012 and ISRCs of tracks 1 and 2"
at=$(grep -nxF "$note" "$W/log" | cut -d: -f1)
[ -n "$at" ] && [ "$at" -lt "$(grep -n "^written [0-9]* of" "$W/log" | cut -d: -f1)" ] ||
    fail "track at once: the codes lost are not told before the burn: $(cat "$W/log")"
[ "$(flags_of "$W/tao/sr4/disc.cue" 1)" = "yes 2 yes" ] || fail "track at once: track 1's flags: $(flags_of "$W/tao/sr4/disc.cue" 1)"

# A .kcd keeps none of them: said before it is written, each track's flags by name.
"$B" copy --from-image "$W/codes.cue" --image "$W/copy.kcd" --fake-clock >/dev/null 2>"$W/log" ||
    fail "to an image: $(cat "$W/log")"
grep -qxF "tvx-burn: note: a .kcd image keeps no catalog number, ISRCs, track flags or index points after INDEX 01; not written: the source's catalog number 0123456789012, ISRCs of tracks 1 and 2, pre-emphasis and copy flags of track 1 and four-channel flag of track 2" \
    "$W/log" || fail "to an image: no note: $(cat "$W/log")"
# A .cue keeps them all, as cd-info reads them off it, and has nothing to tell.
"$B" copy --from-image "$W/codes.cue" --image "$W/copy.cue" --fake-clock >/dev/null 2>"$W/log" ||
    fail "to a .cue: $(cat "$W/log")"
! grep -q "note:" "$W/log" || fail "to a .cue: a note of something lost: $(cat "$W/log")"
grep -qx "CATALOG 0123456789012" "$W/copy.cue" || fail "to a .cue: no catalog number: $(cat "$W/copy.cue")"
[ "$(flags_of "$W/copy.cue" 1)" = "yes 2 yes" ] && [ "$(flags_of "$W/copy.cue" 2)" = "no 4 no" ] ||
    fail "to a .cue: the flags: $(cat "$W/copy.cue")"
grep -qx " *ISRC USABC2612345" "$W/copy.cue" || fail "to a .cue: no ISRC: $(cat "$W/copy.cue")"

# Codes no disc holds are named and left out; the copy goes on.
sed -e 's/^CATALOG .*/CATALOG 12345/' -e 's/ISRC DEXYZ2600001/ISRC DE-XYZ-26-00001/' "$W/codes.cue" >"$W/bad.cue"
"$B" copy --from-image "$W/bad.cue" --to sr0 --fake-clock --export "$W/bad" >/dev/null 2>"$W/log" ||
    fail "codes no disc holds: $(cat "$W/log")"
grep -qF 'the source'"'"'s catalog number "12345" is not the 13 digits a disc holds and is not written' "$W/log" ||
    fail "a bad catalog number is not named: $(cat "$W/log")"
grep -qF 'the ISRC "DE-XYZ-26-00001" of track 1 is not the 5 letters or digits and 7 digits a disc holds' "$W/log" ||
    fail "a bad ISRC is not named: $(cat "$W/log")"
grep -qx " *ISRC USABC2612345" "$W/bad/sr0/disc.cue" || fail "the good ISRC was not written beside the bad one"
echo "1 passed, 0 failed"
