#!/bin/bash
# The media table: every route tvx-burn takes (data burn, append with import, Mixed Mode, audio, CD
# Extra, copy from a drive and from an .iso, .cue and .kcd, blank write) to every medium a drive
# takes (CD-R, CD-RW, DVD-R, DVD-RW sequential and in restricted overwrite, DVD+R, DVD+RW blank and
# written), on simulated drives. One oracle for every row: exit 0 means the disc reads back as it
# should through outside readers (osirrox reads the files of the last session from the block the
# disc's manifest gives it, isoinfo behind an audio session; an audio track is the tone's samples); any other exit means the run was
# refused before the first command that writes (no WRITE, RESERVE TRACK, SEND CUE SHEET, CLOSE,
# BLANK or FORMAT UNIT in the drive's log), saying the reason the row names. Each row states the
# verdict it must have; every row is printed with its result. A copy to a DVD says nothing of track
# at once or CD-Text: a DVD is written at once and holds none.
#
#   e2e_media.sh [GROUP]
# GROUP runs the rows whose destination is one medium (ctest runs each as a test of its own, so
# that none of them comes near its limit on a loaded machine): cd_r (with the nearly full CD-R),
# cd_rw, dvd_r (with the copies onto a blank, a written and the same DVD-R), dvd_rw (sequential),
# dvd_rw_ro (restricted overwrite), dvd_plus_r or dvd_plus_rw (blank and written). Without one,
# every row.
. "$(dirname "$0")/common.sh"
case ${1:-all} in
    cd_r) media="cd-r" ;;
    cd_rw) media="cd-rw" ;;
    dvd_r) media="dvd-r" ;;
    dvd_rw) media="dvd-rw" ;;
    dvd_rw_ro) media="dvd-rw-ro" ;;
    dvd_plus_r) media="dvd+r" ;;
    dvd_plus_rw) media="dvd+rw dvd+rw-written" ;;
    all) media="cd-r cd-rw dvd-r dvd-rw dvd-rw-ro dvd+r dvd+rw dvd+rw-written" ;;
    *) fail "no group of media $1 (cd_r, cd_rw, dvd_r, dvd_rw, dvd_rw_ro, dvd_plus_r, dvd_plus_rw)" ;;
esac
# Whether the group writes to medium $1.
in_group() { case " $media " in *" $1 "*) return 0 ;; *) return 1 ;; esac }
need osirrox xorriso isoinfo sox python3 cmp
export TZ=UTC

# ---- what is written -----------------------------------------------------------------------------
tree() {  # NAME: a folder of a text file and a binary one
    mkdir -p "$W/$1/docs"
    echo "$1 on the disc" >"$W/$1/$1.txt"
    head -c 200000 /dev/urandom >"$W/$1/docs/$1.bin"
}
tree one
tree two
xorriso -as mkisofs -quiet -V ONE -J -o "$W/one.iso" "$W/one" 2>/dev/null || fail "xorriso cannot make one.iso"
make_tone "$W/tone.wav" 450 440
pcm_of "$W/tone.wav" >"$W/tone.pcm"
printf '{"drives": [{"device": "sr0", "medium": {"type": "blank-cd-r"}}]}\n' >"$W/cd.json"
TVX_SIMULATED_DRIVES=$W/cd.json "$B" --image "$W/tone.cue" audio "$W/tone.wav" >/dev/null 2>&1 ||
    fail "the .cue of the tone cannot be made"
TVX_SIMULATED_DRIVES=$W/cd.json "$B" --image "$W/one.kcd" --format 0x200 data "$W/one" >/dev/null 2>&1 ||
    fail "the .kcd of the tree cannot be made"

# ---- the media -----------------------------------------------------------------------------------
# Every medium a copy reads from, whatever the group writes to.
sources="cd-r cd-rw dvd-r dvd-rw dvd-rw-ro dvd+r dvd+rw-written"
dvd() { case $1 in dvd*) return 0 ;; *) return 1 ;; esac }
audio_cd='{"type": "cd-r", "sessions": [{"tracks": [{"audio": true, "file": "'$W/tone.pcm'"}]}]}'

# ---- the oracle ----------------------------------------------------------------------------------
rows=0
failed=0
# The files of tree NAME in the last data session of export DIR/sr1 (osirrox at its start).
reads_back() {  # DIR NAME...
    local dir=$1 start file name
    shift
    read -r start file < <(python3 - "$dir/sr1/manifest.json" "${CHECK:-files}" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
t = [t for t in d["tracks"] if not t["audio"]]
# On a CD (CD-R, CD-RW) the track an append wrote holds at least 300 blocks: a reader taking the
# session's first 32 blocks at once fails on a shorter track's run-out, which this image would not
# show.
short = sys.argv[2] == "append" and d.get("profile") in (9, 10) and t and t[-1]["size"] < 300
print(t[-1]["start"] if t and not short else -1, "%s/disc.iso" % sys.argv[1].rsplit("/", 1)[0])
PY
) || return 1
    [ "$start" -ge 0 ] || return 1
    for name in "$@"; do
        # osirrox where the disc's first blocks hold a volume; isoinfo behind an audio session.
        remove_tree "$dir/x"
        mkdir -p "$dir/x"
        if ! osirrox -joliet on -indev "$file" -load sbsector "$start" -extract "/$name.txt" "$dir/x/$name.txt" \
            -extract "/docs/$name.bin" "$dir/x/$name.bin" >/dev/null 2>&1; then
            isoinfo -J -i "$file" -T "$start" -x "/$name.txt" >"$dir/x/$name.txt" 2>/dev/null &&
                isoinfo -J -i "$file" -T "$start" -x "/docs/$name.bin" >"$dir/x/$name.bin" 2>/dev/null || return 1
        fi
        cmp -s "$dir/x/$name.txt" "$W/$name/$name.txt" && cmp -s "$dir/x/$name.bin" "$W/$name/docs/$name.bin" ||
            return 1
    done
}
# The tone in the first audio track of export DIR/sr1.
sounds_back() {
    python3 - "$1/sr1/manifest.json" "$W/tone.pcm" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
a = [t for t in d["tracks"] if t["audio"]]
tone = open(sys.argv[2], "rb").read()
sys.exit(0 if a and open("%s/track%02d.pcm" % (sys.argv[1].rsplit("/", 1)[0], a[0]["number"]), "rb").read().startswith(tone) else 1)
PY
}
# No command that writes reached the drive.
nothing_written() {
    [ ! -f "$1/sr1/commands.log" ] || ! grep -qE '^(2a|53|5d|5b|a1|04|aa|35) ' "$1/sr1/commands.log"
}
# row NAME ROUTE MEDIUM EXPECT: runs ROUTE with sr1 holding MEDIUM; EXPECT is "ok" or the reason
# a refusal must give.
row() {
    local name=$1 route=$2 medium=$3 expect=$4 dir=$W/rows/$1 rc=0 result
    mkdir -p "$dir"
    printf '{"drives": [{"device": "sr0", "medium": %s}, {"device": "sr1", "medium": %s}]}\n' \
        "${SOURCE:-null}" "$medium" >"$dir/drives.json"
    TVX_SIMULATED_DRIVES=$dir/drives.json "$B" --to sr1 --fake-clock --export "$dir/out" $route >"$dir/log" 2>&1 ||
        rc=$?
    if [ "$expect" = ok ]; then
        result=FAIL
        if [ $rc -eq 0 ]; then
            case ${CHECK:-files} in
                append) reads_back "$dir/out" one two && result=ok ;;
                sound) sounds_back "$dir/out" && result=ok ;;
                both) reads_back "$dir/out" one && sounds_back "$dir/out" && result=ok ;;
                written) [ -f "$dir/out/sr1/manifest.json" ] && result=ok ;;
                *) reads_back "$dir/out" one && result=ok ;;
            esac
        fi
    else
        result="FAIL (exit $rc)"
        [ $rc -ne 0 ] && grep -qF -- "$expect" "$dir/log" && nothing_written "$dir/out" && result=refused
    fi
    # A note that would be untrue of the row (a DVD copy is written at once, with no CD-Text).
    if [ -n "${UNTRUE:-}" ] && grep -qF -- "$UNTRUE" "$dir/log"; then result="FAIL (says \"$UNTRUE\")"; fi
    rows=$((rows + 1))
    printf '%-44s %-10s %s\n' "$name" "$result" "$([ "$expect" = ok ] && echo "exit 0, reads back" || echo "refused: $expect")"
    case $result in FAIL*) failed=$((failed + 1)); sed 's/^/    /' "$dir/log" | tail -n 3 ;; esac
}
needs_cd="needs a CD"

for m in $media; do
    blank=$(blank_of "$m")
    written=$(written_of "$m")
    # Nothing to a DVD is written track at once.
    UNTRUE=
    if dvd "$m"; then UNTRUE="track at once"; fi
    # Data burn, and a session appended with the last one imported.
    row "data $m" "--format 0x200 data $W/one" "$blank" ok
    case $m in
        dvd+rw) ;;  # its written form is the row below
        dvd-rw-ro | dvd+rw-written)
            row "append+import $m" "--import-last-session --format 0x200 data $W/two" "$written" \
                "which a burn writes over from its first block" ;;
        *) CHECK=append row "append+import $m" "--import-last-session --format 0x200 data $W/two" "$written" ok ;;
    esac
    # Audio, Mixed Mode and CD Extra: a CD only.
    if dvd "$m"; then
        row "audio $m" "audio $W/tone.wav" "$blank" "$needs_cd"
        row "mixed $m" "--format 0x200 mixed $W/one $W/tone.wav" "$blank" "$needs_cd"
        row "extra $m" "--format 0x200 extra $W/one $W/tone.wav" "$blank" "$needs_cd"
    else
        CHECK=sound row "audio $m" "audio $W/tone.wav" "$blank" ok
        CHECK=both row "mixed $m" "--format 0x200 mixed $W/one $W/tone.wav" "$blank" ok
        CHECK=both row "extra $m" "--format 0x200 extra $W/one $W/tone.wav" "$blank" ok
    fi
    # Copies from image files.
    row "copy .iso -> $m" "copy --from-image $W/one.iso" "$blank" ok
    row "copy .kcd -> $m" "copy --from-image $W/one.kcd" "$blank" ok
    if dvd "$m"; then
        row "copy audio .cue -> $m" "copy --from-image $W/tone.cue" "$blank" "$needs_cd"
    else
        CHECK=sound row "copy audio .cue -> $m" "copy --from-image $W/tone.cue" "$blank" ok
    fi
    # Copies from a drive: every written medium as a source, and an audio CD.
    for s in $sources; do
        SOURCE=$(written_of "$s") row "copy $s -> $m" "copy --from sr0" "$blank" ok
    done
    if dvd "$m"; then
        SOURCE=$audio_cd row "copy audio-cd -> $m" "copy --from sr0" "$blank" "$needs_cd"
    else
        CHECK=sound SOURCE=$audio_cd row "copy audio-cd -> $m" "copy --from sr0" "$blank" ok
    fi
    # A blank write: on a blank disc, or one written at random.
    CHECK=written row "blank write $m" "blank" "$blank" ok
done
UNTRUE=
# A copy from a blank disc, and a written disc given to a copy.
if in_group dvd-r; then
    SOURCE='{"type": "blank-dvd-r"}' row "copy blank dvd-r -> dvd-r" "copy --from sr0" "$(blank_of dvd-r)" "is blank"
    SOURCE=$(written_of dvd-r) row "copy dvd-r -> written dvd-r" "copy --from sr0" "$(written_of dvd-r)" "not blank"
    SOURCE=$(written_of dvd-r) row "copy dvd-r onto its own drive" "copy --from sr1" "$(written_of dvd-r)" \
        "one drive copies through a temporary image"
fi

# A CD-R nearly full: an appendable disc whose audio session leaves N blocks free (a 74-minute
# disc's 332,850 blocks, less the session and the 11,400 blocks before the next one). A data session
# of fewer than 300 blocks of files takes 302 there (a CD track's least length and its 2 run-out
# blocks), session at once as track at once: with 301 free it is refused for its room, before the
# cue sheet or the first write.
nearly_full() {
    echo "{\"type\": \"cd-r\", \"minutes\": 74, \"appendable\": true,
      \"sessions\": [{\"tracks\": [{\"audio\": true, \"blocks\": $((321450 - $1))}]}]}"
}
for mode in sao tao; do
    in_group cd-r || break
    flag=$([ $mode = sao ] && echo --sao || true)
    row "append cd-r, 302 blocks free ($mode)" "$flag --format 0x200 data $W/one" "$(nearly_full 302)" ok
    row "append cd-r, 301 blocks free ($mode)" "$flag --format 0x200 data $W/one" "$(nearly_full 301)" \
        "The burn needs 302 blocks; the disc has 301 blocks free"
done

# A DVD's size line tells what the drive reserves and is sent: the blocks the track holds in whole
# ECC blocks, no CD's least track length.
for m in dvd-r dvd-rw dvd+r dvd-rw-ro; do
    in_group "$m" || continue
    dir=$W/rows/data\ $m
    rows=$((rows + 1))
    result=$(python3 - "$dir/log" "$dir/out/sr1/commands.log" <<'PY'
import re, sys
size = re.search(r"size: (\d+) blocks on the disc, (\d+) blocks to write", open(sys.argv[1]).read())
writes = reserved = 0
for line in open(sys.argv[2]):
    b = line.split()
    if b and b[0] == "2a":
        writes += int(b[7] + b[8], 16)
    if b and b[0] == "53":
        reserved = int("".join(b[5:9]), 16)
on, sent = map(int, size.groups()) if size else (-1, -2)
ok = on == sent == writes and on % 16 == 0 and reserved in (0, on)
print("ok" if ok else "FAIL (size line %d/%d, written %d, reserved %d)" % (on, sent, writes, reserved))
PY
)
    printf '%-44s %s\n' "size line data $m" "$result"
    case $result in FAIL*) failed=$((failed + 1)) ;; esac
done

echo "$rows rows, $failed failed"
[ $failed -eq 0 ] || fail "$failed of $rows rows"
