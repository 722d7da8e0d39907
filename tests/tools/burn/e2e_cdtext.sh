#!/bin/bash
# CD-Text is written session at once only: --cd-text without --sao burns an audio, mixed-mode or
# CD Extra disc session at once, and cd-info reads its title; on a drive that cannot write session
# at once (a WRITE CONTINUE drive, a CD-RW writer without session at once) the burn is refused
# before anything is written, saying why. Never exit 0 with the texts left out.
. "$(dirname "$0")/common.sh"
need sox cd-info python3
make_tone "$W/t1.wav" 400 440
make_tone "$W/t2.wav" 300 660
mkdir -p "$W/F" && echo "a file" >"$W/F/readme.txt"
python3 - "$SRC/platform/simdrive/examples/machine.json" "$W/drives.json" <<'PY'
import json, sys
m = json.load(open(sys.argv[1]))
m["drives"] += [
    {"device": "sr4", "sessionAtOnceCDRW": False, "medium": {"type": "blank-cd-rw"}},
    {"device": "sr5", "vendor": "SONY", "product": "CD-RW  CRX140E", "medium": {"type": "blank-cd-r"}},
]
json.dump(m, open(sys.argv[2], "w"))
PY
export TVX_SIMULATED_DRIVES=$W/drives.json

for kind in audio mixed extra; do
    content=("$W/t1.wav" "$W/t2.wav")
    [ "$kind" = audio ] || content=("$W/F" "${content[@]}")
    "$B" "$kind" --to sr0 --cd-text --disc-title "Title of $kind" --track-text 2:Second --fake-clock \
        --export "$W/$kind" "${content[@]}" >/dev/null 2>"$W/log" || fail "$kind: $(cat "$W/log")"
    python3 -c 'import json, sys; assert json.load(open(sys.argv[1])).get("cueSheets"), "no cue sheet"' \
        "$W/$kind/sr0/manifest.json" || fail "$kind: not written session at once"
    info=$(cd "$W/$kind/sr0" && cd-info --no-device-info --no-cddb --cue-file=disc.cue 2>&1)
    grep -qF "TITLE: Title of $kind" <<<"$info" || fail "$kind: cd-info reads no disc title: $info"
    grep -qF "TITLE: Second" <<<"$info" || fail "$kind: cd-info reads no track title: $info"

    for drive in sr4 sr5; do
        rc=0
        "$B" "$kind" --to "$drive" --cd-text --disc-title "Title of $kind" --fake-clock --export "$W/$kind-$drive" \
            "${content[@]}" >/dev/null 2>"$W/log" || rc=$?
        [ "$rc" = 2 ] || fail "$kind to $drive: exit $rc, not 2: $(cat "$W/log")"
        grep -q "^tvx-burn: --cd-text needs session at once, and the drive $drive .*; burn without --cd-text$" \
            "$W/log" || fail "$kind to $drive: no reason given: $(cat "$W/log")"
        [ -f "$W/$kind-$drive/$drive/commands.log" ] && ! grep -q "^2a " "$W/$kind-$drive/$drive/commands.log" ||
            fail "$kind to $drive: the refused burn wrote to the disc"
    done
done
echo "1 passed, 0 failed"
