#!/bin/bash
# Simulations (--simulate) on every medium a drive takes: a data burn (and a session added to a disc
# that holds one), copies from a drive and from an image, and a blank write, the erase a DVD+RW
# gets. One oracle for every row: the disc exported after the run is, byte for byte, the disc
# exported before it, and the run says why. A medium whose drive offers a test write (CD-R, CD-RW,
# DVD-R, DVD-RW recorded sequentially) ends exit 0 with the last line saying nothing was written; any
# other (DVD+R, DVD+RW, a restricted-overwrite DVD-RW) is refused, naming it, before the first
# command that writes or sets up a write (no MODE SELECT, FORMAT UNIT, BLANK, RESERVE TRACK, SEND
# CUE SHEET, WRITE, SYNCHRONIZE CACHE or CLOSE in the drive's log). Every row is printed.
. "$(dirname "$0")/common.sh"
need xorriso python3 cmp sox
T=$BUILD/tools/drives/tvx-drives
export TZ=UTC

mkdir -p "$W/one/docs"
echo "one on the disc" >"$W/one/one.txt"
head -c 200000 /dev/urandom >"$W/one/docs/one.bin"
xorriso -as mkisofs -quiet -V ONE -J -o "$W/one.iso" "$W/one" 2>/dev/null || fail "xorriso cannot make one.iso"
make_tone "$W/tone.wav" 450 440
pcm_of "$W/tone.wav" >"$W/tone.pcm"

media="cd-r cd-rw dvd-r dvd-rw dvd-rw-ro dvd+r dvd+rw dvd+rw-written"
# How the refusal names each medium without a test write.
named() {
    case $1 in
        dvd-rw-ro) echo "A restricted-overwrite DVD-RW offers no test write" ;;
        dvd+r) echo "A DVD+R offers no test write" ;;
        dvd+rw*) echo "A DVD+RW offers no test write" ;;
        *) echo "" ;;
    esac
}
nothing_said="tvx-burn: simulation: nothing was written to the disc"

rows=0
failed=0
# The same disc: every file of export $1 is in export $2 with the same bytes, and no other; of the
# manifest, what it says of the disc (its sessions and tracks), not the drive's record of commands
# (nor the export's mark of the tool that made it).
same_disc() {
    python3 - "$1" "$2" <<'PY'
import json, os, sys
sys.dont_write_bytecode = True  # nothing written beside the sources
sys.path.insert(0, os.environ["TVX_SOURCE_DIR"] + "/tests/support")
from data_extents import data_extents
a, b = sys.argv[1:3]
def files(d):
    return sorted(os.path.relpath(os.path.join(r, f), d) for r, _, fs in os.walk(d) for f in fs
                  if f not in ("commands.log", ".tvx-export"))
if not (os.path.isdir(a) and os.path.isdir(b)) or files(a) != files(b):
    sys.exit(1)
def disc(d):
    m = json.load(open(os.path.join(d, "manifest.json")))
    return {k: v for k, v in m.items() if k not in ("cueSheets", "page05", "events")}
# Equal bytes: a DVD's export is gigabytes of hole, so only what either file stores is read (the
# rest is zeros in both).
def same_bytes(p, q):
    x, y = os.open(p, os.O_RDONLY), os.open(q, os.O_RDONLY)
    if os.fstat(x).st_size != os.fstat(y).st_size:
        return False
    for fd in (x, y):
        for at, end in data_extents(fd):
            while at < end:
                n = min(end - at, 1 << 20)
                if os.pread(x, n, at) != os.pread(y, n, at):
                    return False
                at += n
    return True
for f in files(a):
    same = disc(a) == disc(b) if f == "manifest.json" else same_bytes(os.path.join(a, f), os.path.join(b, f))
    if not same:
        sys.exit(1)
PY
}
# No command that writes, or sets a write up, reached the drive.
nothing_sent() {
    [ ! -f "$1" ] || ! grep -qE '^(55|04|a1|53|5d|2a|aa|35|5b) ' "$1"
}
# row NAME ROUTE MEDIUM MEDIUM-KEY: runs ROUTE --simulate with sr1 holding MEDIUM (sr0 holding
# $SOURCE; sr1 described further by the keys $DRIVE); the verdict follows from the medium, or is the
# refusal $EXPECT with exit status $RC.
row() {
    local name=$1 route=$2 medium=$3 key=$4 dir=$W/rows/${1// /_} rc=0 result expect
    mkdir -p "$dir"
    printf '{"drives": [{"device": "sr0", "medium": %s}, {"device": "sr1", %s"medium": %s}]}\n' \
        "${SOURCE:-null}" "${DRIVE:-}" "$medium" >"$dir/drives.json"
    TVX_SIMULATED_DRIVES=$dir/drives.json "$T" export 2 "$dir/before" >/dev/null 2>&1 ||
        fail "$name: the disc cannot be exported before the run"
    TVX_SIMULATED_DRIVES=$dir/drives.json "$B" --to sr1 --fake-clock --export "$dir/after" --simulate $route \
        >"$dir/log" 2>&1 || rc=$?
    expect=${EXPECT:-$(named "$key")}
    result="FAIL (exit $rc)"
    if [ -z "$expect" ]; then
        [ $rc -eq 0 ] && [ "$(tail -n 1 "$dir/log")" = "$nothing_said" ] && grep -q '^simulated ' "$dir/log" &&
            result=simulated
    else
        [ $rc -eq "${RC:-1}" ] && grep -qF -- "$expect" "$dir/log" && nothing_sent "$dir/after/sr1/commands.log" &&
            result=refused
    fi
    same_disc "$dir/before" "$dir/after/sr1" || result="FAIL (the disc changed)"
    rows=$((rows + 1))
    printf '%-40s %-24s %s\n' "$name" "$result" \
        "$([ -z "$expect" ] && echo "exit 0, nothing written" || echo "refused: $expect")"
    case $result in FAIL*) failed=$((failed + 1)); sed 's/^/    /' "$dir/log" | tail -n 4 ;; esac
}

for m in $media; do
    blank=$(blank_of "$m")
    row "data $m" "--format 0x200 data $W/one" "$blank" "$m"
    case $m in
        cd-r | cd-rw | dvd-r | dvd-rw | dvd+r) row "append $m" "data $W/one" "$(written_of "$m")" "$m" ;;
    esac
    row "copy .iso -> $m" "copy --from-image $W/one.iso" "$blank" "$m"
    SOURCE=$(written_of cd-r) row "copy cd-r -> $m" "copy --from sr0" "$blank" "$m"
    row "blank write $m" "blank" "$blank" "$m"
done
# The other layouts on a CD-R and a DVD+RW: audio (track at once and session at once), Mixed Mode,
# CD Extra. On a DVD an audio CD is refused for what it is, as without the switch.
for m in cd-r dvd+rw; do
    blank=$(blank_of "$m")
    rc="" audio="" mixed=""
    if [ $m = dvd+rw ]; then
        rc=2 audio="An audio CD needs a CD" mixed="A Mixed Mode disc holds audio tracks, and an audio CD needs a CD"
    fi
    RC=$rc EXPECT=$audio row "audio $m" "audio $W/tone.wav" "$blank" "$m"
    RC=$rc EXPECT=$audio row "audio sao $m" "--sao audio $W/tone.wav" "$blank" "$m"
    RC=$rc EXPECT=$mixed row "mixed $m" "--sao --format 0x200 mixed $W/one $W/tone.wav" "$blank" "$m"
done
# A CD Extra writes two sessions, and a copy of a disc of two writes both: a simulation keeps nothing
# of the first, so the second would have no place. Refused on a CD-R; on a DVD+RW for its audio.
RC=2 EXPECT="acts out one session only" row "extra cd-r" "--format 0x200 extra $W/one $W/tone.wav" \
    "$(blank_of cd-r)" cd-r
RC=2 EXPECT="A CD Extra holds audio tracks, and an audio CD needs a CD" row "extra dvd+rw" \
    "--format 0x200 extra $W/one $W/tone.wav" "$(blank_of dvd+rw)" dvd+rw
audio_cd='{"type": "cd-rom", "sessions": [{"tracks": [{"audio": true, "blocks": 300}]}]}'
SOURCE=$audio_cd EXPECT="The source disc holds 1 audio track, and an audio CD needs a CD" \
    row "copy audio cd -> dvd+rw" "copy --from sr0" "$(blank_of dvd+rw)" dvd+rw
# A closed disc is refused for being closed, as without the switch: a data burn for the session it
# cannot take, a copy and a blank write for a disc that is not blank.
closed_cdr="{\"type\": \"cd-r\", \"sessions\": [{\"tracks\": [{\"file\": \"$W/one.iso\"}]}]}"
EXPECT="The disc in the drive is closed" row "data closed cd-r" "data $W/one" "$closed_cdr" cd-r
EXPECT="is not blank (complete)" row "copy .iso -> closed cd-r" "copy --from-image $W/one.iso" \
    "$closed_cdr" cd-r
# Drives that do not say which disc they hold: one refuses GET CONFIGURATION (05/20/00, as a drive
# from before it), one answers it without a current profile (as some USB bridges pass it on). A CD
# known to be there (the drive reads its ATIP, which no DVD has) is simulated, the drive's
# capabilities page saying it test-writes it; any other disc is refused before anything is written,
# and a closed CD for being closed.
unknown_said="tvx-burn: The drive /sim/bus0/sr1 does not say which disc it holds, nor that it can test-write it: \
a simulation could write the disc. Burn without simulation, or simulate in a drive that says which disc it holds."
for how in refused no-profile; do
    case $how in
        refused) drive='"faults": [{"opcode": 70, "count": -1, "key": 5, "asc": 32}], ' ;;
        no-profile) drive='"noCurrentProfile": true, ' ;;
    esac
    for m in dvd+r dvd+rw cd-r cd-rw; do
        case $m in cd-*) said="" ;; *) said=$unknown_said ;; esac
        DRIVE=$drive EXPECT=$said row "data $m, configuration $how" "--format 0x200 data $W/one" \
            "$(blank_of $m)" "$m"
    done
    DRIVE=$drive EXPECT=$unknown_said row "blank write dvd+rw, configuration $how" "blank" \
        "$(blank_of dvd+rw)" dvd+rw
    DRIVE=$drive EXPECT="The disc in the drive is closed" row "data closed cd-r, configuration $how" \
        "data $W/one" "$closed_cdr" cd-r
done
two_sessions='{"type": "cd-r", "sessions": [{"tracks": [{"file": "'$W/one.iso'"}]}, {"tracks": [{"file": "'$W/one.iso'"}]}], "appendable": true}'
SOURCE=$two_sessions EXPECT="the copy writes 2, as the source holds them" row "copy 2 sessions -> cd-r" \
    "copy --from sr0" "$(blank_of cd-r)" cd-r

echo "$rows rows, $failed failed"
[ $failed -eq 0 ] || fail "$failed of $rows rows"
