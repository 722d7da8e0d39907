#!/bin/bash
# --export DIR writes each drive's folder afresh: burns of every kind and a copy one after another
# into the same DIR leave in DIR/<drive>/ what an export of that burn alone into an empty folder
# holds, nothing of the discs before it, and no partial folder.
. "$(dirname "$0")/common.sh"
need sox
make_folder "$W/Photos"
make_tone "$W/song.wav" 500 440
out="$W/out"
step=0
# Runs a burn with --export into the shared folder and into a fresh one; the drives' files match.
burn() {
    step=$((step + 1))
    "$B" "$@" --fake-clock --export "$out" >/dev/null 2>"$W/log" || fail "step $step ($*): $(cat "$W/log")"
    "$B" "$@" --fake-clock --export "$W/fresh$step" >/dev/null 2>"$W/log" || fail "step $step again: $(cat "$W/log")"
    for drive in "$W/fresh$step"/*; do
        name=$(basename "$drive")
        got=$(cd "$out/$name" && find . | sort)
        want=$(cd "$drive" && find . | sort)
        [ "$got" = "$want" ] || fail "step $step ($*): $out/$name holds $(echo $got), not $(echo $want)"
    done
    left=$(find "$out" -maxdepth 1 -name '.*' ! -name . -print)
    [ -z "$left" ] || fail "step $step left $left"
}
burn data --to sr0 "$W/Photos"
grep -q . <(find "$out/sr0" -name 'track01.iso') || fail "the data burn's export holds no track01.iso"
burn audio --to sr0 "$W/song.wav"
[ ! -e "$out/sr0/track01.iso" ] && [ ! -e "$out/sr0/disc.iso" ] ||
    fail "the audio disc's export keeps the data disc's images: $(ls "$out/sr0")"
burn copy --from sr1 --to sr0
burn mixed --to sr0 "$W/Photos" "$W/song.wav"
burn data --to sr0 "$W/Photos"
[ ! -e "$out/sr0/track02.pcm" ] || fail "the data disc's export keeps the mixed disc's audio track"
echo "every export holds its own disc only"
