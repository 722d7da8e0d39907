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

# ---- Where the person points --export ----
# Only what an export of ours wrote is ever replaced: a folder holding anything else is refused
# before the burn, with nothing removed; the folder the person stands in is written into, never
# replaced; nothing beside the drive's folder is touched. Each row's own files (and the folder the
# shell stands in) are the same after it as before.
own() {  # a file of the person's own
    mkdir -p "$(dirname "$1")"
    echo "the person's own $(basename "$1")" >"$1"
}
mine() {  # the person's own files under $1, with what each holds
    (cd "$1" && { grep -rlx "the person's own .*" . || true; } | sort | xargs -r md5sum)
}
rows=0
bad=0
row() {  # row NAME EXPECTED(refused|written) FOLDER-TO-STAND-IN EXPORT-ARG
    local name=$1 expected=$2 at=$3 arg=$4 rc=0 before after inode why=
    rows=$((rows + 1))
    before=$(mine "$T")
    inode=$(stat -c %i "$at")
    (cd "$at" && "$B" data --to sr0 --fake-clock --export "$arg" "$W/Photos") >"$W/out.txt" 2>"$W/log" || rc=$?
    after=$(mine "$T")
    case $expected in
        refused)
            [ $rc = 2 ] || why="exit $rc"
            grep -qF "tvx-burn: export: " "$W/log" || why="$why; no reason told"
            [ ! -s "$W/out.txt" ] || why="$why; burned before the refusal"
            ;;
        written)
            [ $rc = 0 ] || why="exit $rc"
            [ -f "$T/sr0/track01.iso" ] || why="$why; no export in $T/sr0"
            ;;
    esac
    [ "$before" = "$after" ] || why="$why; the person's files changed: $(diff <(echo "$before") <(echo "$after") | tr '\n' ' ' || true)"
    [ "$(stat -c %i "$at")" = "$inode" ] && [ -d "$at" ] || why="$why; the folder the shell stands in was replaced"
    if [ -n "$why" ]; then
        echo "row: $name: FAIL:${why#;} $(tail -2 "$W/log")" >&2
        bad=$((bad + 1))
    else
        echo "row: $name: $expected"
    fi
}
T=$W/T
remove_tree "$T" && own "$T/sr0/notes.txt" && own "$T/sr0/track01.iso"
row "the person's files in DIR/sr0" refused "$W" "$T"
remove_tree "$T" && own "$T/sr0/disc.iso"
row "a lone disc.iso of the person's in DIR/sr0" refused "$W" "$T"
remove_tree "$T" && own "$T/.sr0.partial/draft.txt"
row "a .sr0.partial of the person's beside DIR/sr0" written "$W" "$T"
remove_tree "$T" && own "$T/notes.txt" && mkdir "$T/sr0"
row "DIR given as ., holding the person's files" written "$T" .
row "an earlier export in DIR/sr0, DIR given as ." written "$T" .
row "DIR/sr0 the folder the shell stands in, DIR by name" written "$T/sr0" "$T"
own "$T/sr0/notes.txt"
row "DIR/sr0 the folder the shell stands in, holding the person's files" refused "$T/sr0" "$T"
[ $bad = 0 ] || fail "$bad of $rows rows of where --export points"
echo "$rows rows of where --export points: only an export's own files are replaced"
