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
text=$(cd "$out/sr0" && cdrskin textfile_to_v07t=packs.cdt 2>/dev/null)
grep >/dev/null "Album" <<<"$text" || fail "no disc title in the CD-Text"
grep >/dev/null "Two" <<<"$text" || fail "no track 2 title in the CD-Text"

dump() { python3 "$SRC/tools/kcd_dump.py" "$1"; }
"$B" audio --image "$W/a.kcd" --pause 2:2 --fake-clock "$W/t1.wav" "$W/t2.wav" >"$W/size.txt" 2>/dev/null ||
    fail "image burn"
[ "$(awk '{print $2}' "$W/size.txt")" = "$(stat -c %s "$W/a.kcd")" ] || fail "sized bytes differ from the image"
dump "$W/a.kcd" | python3 -c '
import json, sys
d = json.load(sys.stdin)
t = d["tracks"]
assert [x["startAddress"] for x in t] == [0, 1152], t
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
echo "1 passed, 0 failed"
