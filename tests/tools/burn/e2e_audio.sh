#!/bin/bash
# Audio burned session at once with CD-Text to the simulated CD-R, and to an image.
. "$(dirname "$0")/common.sh"
need sox cdrskin python3
make_tone "$W/t1.wav" 1000 440
make_tone "$W/t2.wav" 2000 660
out="$W/out"
"$B" audio --to sr0 --sao --cd-text --disc-title Album --track-text 1:One --track-text 2:Two --fake-clock \
    --export "$out" "$W/t1.wav" "$W/t2.wav" >/dev/null 2>"$W/log" || fail "burn: $(cat "$W/log")"
for n in 1 2; do
    pcm_of "$W/t$n.wav" >"$W/t$n.pcm"
    starts_with_then_zeros "$out/sr0/track0$n.pcm" "$W/t$n.pcm" || fail "track $n PCM differs"
done
# An audio disc has no data blocks: its export holds no disc.iso (it held an empty one).
[ ! -e "$out/sr0/disc.iso" ] || fail "an audio disc's export holds a disc.iso"
[ -s "$out/sr0/disc.cue" ] || fail "no disc.cue in the export"
text=$(cd "$out/sr0" && cdrskin textfile_to_v07t=packs.cdt 2>/dev/null)
grep >/dev/null "Album" <<<"$text" || fail "no disc title in the CD-Text"
grep >/dev/null "Two" <<<"$text" || fail "no track 2 title in the CD-Text"

# Floating-point sources, what most audio editors export, burn as they sound in sox (within one
# step of its 16-bit rounding), never as silence: 32-bit float WAVE at 44.1 kHz and 64-bit AIFC.
sox -D -n -r 44100 -c 2 -e float -b 32 "$W/f32.wav" synth "$((500 * 588))s" sine 440 sine 660 gain -6
sox -D -n -r 44100 -c 1 -e float -b 64 "$W/f64.aifc" synth "$((300 * 588))s" sine 1000 gain -1
"$B" audio --to sr0 --sao --fake-clock --export "$out/float" "$W/f32.wav" "$W/f64.aifc" >/dev/null 2>"$W/log" ||
    fail "float burn: $(cat "$W/log")"
n=0
for f in f32.wav f64.aifc; do
    n=$((n + 1))
    sox -D "$W/$f" -t raw -e signed-integer -b 16 -L -r 44100 -c 2 "$W/$f.pcm"
    python3 - "$out/float/sr0/track0$n.pcm" "$W/$f.pcm" <<'EOF2' || fail "track $n ($f) is not the sound of its file"
import array, sys
got = array.array("h", open(sys.argv[1], "rb").read())
want = array.array("h", open(sys.argv[2], "rb").read())
assert len(got) >= len(want), (len(got), len(want))
worst = max(abs(a - b) for a, b in zip(got, want))
assert worst <= 1, "differs by %d steps" % worst
assert max(abs(v) for v in want) > 16000, "the reference is silent"
assert not any(got[len(want):]), "sound after the end of the file"
EOF2
done

dump() { python3 "$SRC/tools/kcd_dump.py" "$1"; }
"$B" audio --image "$W/a.kcd" --pause 2:2 --fake-clock "$W/t1.wav" "$W/t2.wav" >"$W/size.txt" 2>/dev/null ||
    fail "image burn"
[ "$(awk '{print $2}' "$W/size.txt")" = "$(stat -c %s "$W/a.kcd")" ] || fail "sized bytes differ from the image"
dump "$W/a.kcd" | python3 -c '
import json, sys
d = json.load(sys.stdin)
t = d["tracks"]
assert [x["startAddress"] for x in t] == [0, 1150], t
assert [x["pregap"] for x in t] == [150, 150], t
' || fail "image track records"
"$B" audio --image "$W/b.kcd" --pause 2:2 --cd-text --disc-title Album --fake-clock "$W/t1.wav" "$W/t2.wav" \
    >/dev/null 2>&1 || fail "image burn with CD-Text"
dump "$W/b.kcd" | python3 -c '
import json, sys
d = json.load(sys.stdin)
assert d["cdTextOffset"] == 93774, d["cdTextOffset"]
' || fail "CD-Text offset"
# A track file that cannot be decoded is refused before anything is written, and named.
printf 'these are notes, not sound' >"$W/notes.wav"
if "$B" audio --to sr0 --fake-clock "$W/t1.wav" "$W/notes.wav" >/dev/null 2>"$W/log"; then
    fail "a track that cannot be decoded was burned"
fi
grep >/dev/null -F "$W/notes.wav" "$W/log" || fail "the refusal does not name the file: $(cat "$W/log")"
# CD-Text longer than a disc holds: the texts to be cut are named and nothing is written unless
# the caller says to go on.
long=$(printf 'L%.0s' $(seq 159))
args=(--cd-text --disc-title "$long" --disc-performer "$long" --fake-clock)
tracks=()
for n in $(seq 10); do
    args+=(--track-text "$n:$long:$long")
    tracks+=("$W/t1.wav")
done
rc=0
"$B" audio --image "$W/long.kcd" "${args[@]}" "${tracks[@]}" >/dev/null 2>"$W/log" || rc=$?
[ "$rc" = 4 ] || fail "long CD-Text: exit $rc, not 4: $(cat "$W/log")"
[ ! -e "$W/long.kcd" ] || fail "long CD-Text: an image was written"
grep >/dev/null -F "will be cut: disc title, disc performer, track 1 title, track 1 performer," "$W/log" ||
    fail "long CD-Text: the texts are not named: $(cat "$W/log")"
grep >/dev/null -F "track 10 performer" "$W/log" || fail "long CD-Text: track 10 not named: $(cat "$W/log")"
"$B" audio --image "$W/long.kcd" --cut-cd-text "${args[@]}" "${tracks[@]}" >/dev/null 2>"$W/log" ||
    fail "long CD-Text with --cut-cd-text: $(cat "$W/log")"
grep >/dev/null -F "will be cut: disc title" "$W/log" || fail "the cut is not said when going on"
[ -s "$W/long.kcd" ] || fail "long CD-Text with --cut-cd-text wrote no image"

# What tvx-burn cannot do as asked is an error naming it (exit 2) or a note before the burn, never
# dropped with exit 0: texts and pauses for tracks the burn does not have, CD-Text onto a disc that
# holds a session already (a disc holds it in its first session's lead-in), and pauses track at
# once (the drive writes 2 seconds before each track whatever is asked). A refused burn sends no
# WRITE to the drive.
cat >"$W/appendable.json" <<JSON
{"drives": [{"device": "sr0", "medium": {"type": "blank-cd-r"}},
  {"device": "sr1", "medium": {"type": "cd-r", "appendable": true,
   "sessions": [{"tracks": [{"audio": true, "blocks": 400}]}]}}]}
JSON
# Arguments | exit | the line told (whole) | where it is told: "before" a burn's first block, or "-".
rows=(
    "audio --to sr0 --pause 5:1 $W/t1.wav $W/t2.wav|2|tvx-burn: --pause names track 5, but the burn has 2 audio tracks|-"
    "audio --to sr0 --track-text 3:Three $W/t1.wav $W/t2.wav|2|tvx-burn: --track-text names track 3, but the burn has 2 audio tracks|-"
    "data --to sr0 --track-text 1:One $W|2|tvx-burn: --track-text names track 1, but the burn has no audio tracks|-"
    "audio --to sr1 --sao --cd-text --disc-title Album $W/t1.wav|2|tvx-burn: --cd-text is written in the lead-in of a disc's first session only, and the disc in sr1 holds a session already; burn without --cd-text|-"
    "audio --to sr0 --pause 2:0 $W/t1.wav $W/t2.wav|0|tvx-burn: note: the burn is written track at once, where the drive writes a 2-second pause before each track: the pause asked for track 2 is not kept (session at once keeps it)|before"
)
for row in "${rows[@]}"; do
    IFS='|' read -r args want line when <<<"$row"
    rm -rf "$W/row"
    rc=0
    # shellcheck disable=SC2086
    TVX_SIMULATED_DRIVES=$W/appendable.json "$B" $args --fake-clock --export "$W/row" >/dev/null 2>"$W/log" || rc=$?
    [ "$rc" = "$want" ] || fail "$args: exit $rc, not $want: $(cat "$W/log")"
    at=$(grep -nxF "$line" "$W/log" | head -1 | cut -d: -f1)
    [ -n "$at" ] || fail "$args: not told \"$line\": $(cat "$W/log")"
    if [ "$when" = before ]; then
        [ "$at" -lt "$(grep -n "^written [0-9]* of" "$W/log" | cut -d: -f1)" ] || fail "$args: told after the burn"
    fi
    if [ "$rc" != 0 ] && [ -e "$W/row" ]; then
        ! grep -q "^2a " "$W/row"/*/commands.log || fail "$args: a refused burn wrote to the disc"
    fi
done
echo "1 passed, 0 failed"
