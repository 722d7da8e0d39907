#!/bin/bash
# Plans that cannot be written are refused before any command that writes, on every route, with
# the true reason and no drive sense of a refusal that is not the drive's: a copy or a blank write
# onto a disc that is not blank (CD-R and DVD-R, from a drive and from an image); a drive another
# program holds (blank, copies from an image and from a drive, source or destination held, data and
# audio burns); several sessions to an .iso or to a DVD-R; a cut .cue/.bin. What can be written is:
# a two-session CD copied to a blank CD-R keeps both sessions. And a Ctrl+C before the burn.
. "$(dirname "$0")/common.sh"
need python3 cd-info isoinfo
DRIVES=$BUILD/tools/drives/tvx-drives
status() { set +e; "$@"; echo $? >"$W/rc"; set -e; }
rc() { cat "$W/rc"; }
# The commands a drive was sent that write or change its disc or its write set-up: WRITE(10/12),
# RESERVE TRACK, SEND CUE SHEET, BLANK, CLOSE, FORMAT UNIT, SEND OPC, MODE SELECT, SYNCHRONIZE CACHE.
writes() { grep -E "^(2a|aa|53|5d|a1|5b|04|54|55|35) " "$1/commands.log" || true; }
# READ CD, READ(10), READ(12): a block of the disc read.
reads() { grep -E "^(be|28|a8) " "$1/commands.log" || true; }

make_folder "$W/F"
mkdir -p "$W/G"
seq 1 20000 >"$W/G/second-session.txt"
"$MKIMAGE" --format 0x200 --fake-time 1700000000 "$W/F" "$W/one.iso" 2>/dev/null || fail "mkimage one"
"$MKIMAGE" --format 0x200 --fake-time 1700000000 "$W/G" "$W/two.iso" 2>/dev/null || fail "mkimage two"
make_tone "$W/tone.wav" 300 440
python3 - "$W" <<'PY'
import json, sys
w = sys.argv[1]
one = {"tracks": [{"file": "one.iso"}]}
two = {"tracks": [{"file": "two.iso"}]}
held = 20  # seconds: longer than one wait for the drive (16 s), shorter than two
json.dump({"drives": [
    {"device": "sr0", "medium": {"type": "blank-cd-r"}},
    {"device": "sr1", "medium": {"type": "cd-r", "sessions": [one]}},
    {"device": "sr2", "medium": {"type": "blank-dvd-r"}},
    {"device": "sr4", "medium": {"type": "cd-r", "sessions": [one], "appendable": True}},
    {"device": "sr5", "medium": {"type": "dvd-r", "sessions": [one], "appendable": True}},
    {"device": "sr6", "medium": {"type": "cd-r", "sessions": [one, two]}},
    {"device": "sr7", "medium": {"type": "dvd-r", "sessions": [one, two]}},
    {"device": "sr8", "heldByOtherSeconds": held, "medium": {"type": "blank-cd-r"}},
    {"device": "sr9", "heldByOtherSeconds": held, "medium": {"type": "cd-r", "sessions": [one]}},
    {"device": "sr10", "medium": {"type": "dvd+rw", "formatted": True}}]},
    open(w + "/refusals.json", "w"))
PY
export TVX_SIMULATED_DRIVES=$W/refusals.json

# The sources made as images: a one-session CD, a two-session CD and a two-session DVD (.kcd).
"$B" copy --from sr1 --image "$W/one.kcd" --fake-clock >/dev/null 2>&1 || fail "one.kcd"
"$B" copy --from sr6 --image "$W/two-cd.kcd" --fake-clock >/dev/null 2>&1 || fail "two-cd.kcd"
"$B" copy --from sr7 --image "$W/two-dvd.kcd" --fake-clock >/dev/null 2>&1 || fail "two-dvd.kcd"
[ "$("$DRIVES" image-info "$W/two-dvd.kcd" | grep -c '^  track')" = 2 ] || fail "two-dvd.kcd holds other tracks"

# what | drive whose log must show no write | expected exit | text | arguments of tvx-burn
n=0
while IFS='|' read -r what quiet want text args; do
    [ -n "$what" ] || continue
    n=$((n + 1))
    out=$W/run$n
    # shellcheck disable=SC2086 # the arguments are words of the table
    status "$B" $args --fake-clock --export "$out" >/dev/null 2>"$W/log"
    [ "$(rc)" = "$want" ] && grep >/dev/null -F -- "$text" "$W/log" ||
        fail "$what: exit $(rc), wanted $want and \"$text\": $(cat "$W/log")"
    [ -z "$(writes "$out/$quiet")" ] || fail "$what: $quiet was sent: $(writes "$out/$quiet")"
    # A refusal of the plan is no answer of a drive: no sense is told for it.
    ! grep >/dev/null "sense 00/00/00" "$W/log" || fail "$what: a sense told for a refusal: $(cat "$W/log")"
done <<ROWS
copy from a drive to an appendable CD-R|sr4|1|the disc in /sim/bus0/sr4 is not blank (appendable)|copy --from sr1 --to sr4
copy from a drive to an appendable DVD-R|sr5|1|the disc in /sim/bus0/sr5 is not blank (appendable)|copy --from sr1 --to sr5
copy from an image to an appendable CD-R|sr4|1|error -1140|copy --from-image $W/one.kcd --to sr4
copy from an image to an appendable DVD-R|sr5|1|error -1140|copy --from-image $W/one.kcd --to sr5
blank write to an appendable DVD-R|sr5|1|A blank write is written on a blank disc only|blank --to sr5
blank write to an appendable CD-R|sr4|1|A blank write is written on a blank disc only|blank --to sr4
blank write, drive held|sr8|1|The drive /sim/bus0/sr8 is in use by another application|blank --to sr8
copy from an image, destination held|sr8|1|The drive /sim/bus0/sr8 is in use by another application|copy --from-image $W/one.kcd --to sr8
copy from a drive, destination held|sr8|1|The drive /sim/bus0/sr8 is in use by another application|copy --from sr1 --to sr8
copy from a drive, source held|sr0|1|The source drive /sim/bus0/sr9 is in use by another application|copy --from sr9 --to sr0
copy from a drive to an image, source held|sr9|1|The source drive /sim/bus0/sr9 is in use by another application|copy --from sr9 --image $W/held.kcd
data burn, drive held|sr8|1|The drive /sim/bus0/sr8 is in use by another application|data --to sr8 $W/F
audio burn, drive held|sr8|1|error -1178|audio --to sr8 $W/tone.wav
two-session CD to a blank DVD-R|sr2|1|would hold only the first|copy --from sr6 --to sr2
two-session DVD to a blank DVD-R|sr2|1|would hold only the first|copy --from sr7 --to sr2
two-session DVD image to a blank DVD-R|sr2|1|error -1138|copy --from-image $W/two-dvd.kcd --to sr2
two-session CD to .iso|sr6|1|an .iso image holds a single data track, and the source disc has 2 sessions|copy --from sr6 --image $W/x.iso
two-session DVD to .iso|sr7|1|an .iso image holds a single data track|copy --from sr7 --image $W/x.iso
two-session image to .iso|sr0|1|error -1374|copy --from-image $W/two-cd.kcd --image $W/x.iso
audio burn to .iso|sr0|1|an .iso image holds a single data track|audio --image $W/x.iso $W/tone.wav
two-session DVD to a DVD+RW|sr10|1|holds one session, read from its start|copy --from sr7 --to sr10
ROWS
[ ! -e "$W/x.iso" ] && [ ! -e "$W/held.kcd" ] || fail "a refused copy left an image"
# An .iso refused for a disc of two sessions says so once, with its code.
status "$B" copy --from sr6 --image "$W/x.iso" 2>"$W/log"
[ "$(grep -c "iso image" "$W/log")" = 1 ] && grep >/dev/null "error -1374: The image .* an .iso image holds a single data track, and the source disc has 2 sessions" "$W/log" ||
    fail "the .iso refusal of two sessions: $(cat "$W/log")"
# Several sessions are refused at planning, before a block of the source was read.
for run in 14:sr6 15:sr7 17:sr6 18:sr7; do
    [ -z "$(reads "$W/run${run%:*}/${run#*:}")" ] || fail "run $run read its source: $(reads "$W/run${run%:*}/${run#*:}")"
done

# What can be written is: a two-session CD, from the drive and from its image, to a blank CD-R keeps
# both sessions at their places, each track as on the source.
"$B" copy --from sr6 --to sr0 --fake-clock --export "$W/two" >/dev/null 2>"$W/log" || fail "two sessions: $(cat "$W/log")"
"$B" copy --from-image "$W/two-cd.kcd" --to sr0 --fake-clock --export "$W/twoimg" >/dev/null 2>"$W/log" ||
    fail "two sessions from the image: $(cat "$W/log")"
for copy in two twoimg; do
    [ "$(grep -c "REM SESSION" "$W/$copy/sr0/disc.cue")" = "$(grep -c "REM SESSION" "$W/two/sr6/disc.cue")" ] &&
        [ -n "$(cue_tracks "$W/two/sr6/disc.cue")" ] &&
        [ "$(cue_tracks "$W/$copy/sr0/disc.cue")" = "$(cue_tracks "$W/two/sr6/disc.cue")" ] ||
        fail "$copy: the sessions moved: $(cue_tracks "$W/$copy/sr0/disc.cue")"
    for f in "$W/two/sr6"/track*.iso; do
        cmp -s -n "$(stat -c %s "$f")" "$W/$copy/sr0/$(basename "$f")" "$f" || fail "$copy: $(basename "$f") differs"
    done
done
isoinfo -d -i "$W/two/sr0/track02.iso" | grep >/dev/null "Volume size is" || fail "the second session's volume"

# ---- A cut .cue/.bin: refused by image-info and by the copy before any write, naming the file and
# both sizes; the same sheet whole is taken. The volume of one.iso records its blocks. ----
blocks=$(($(stat -c %s "$W/one.iso") / 2048))
python3 - "$W" <<'PY'
import sys
w = sys.argv[1]
iso = open(w + "/one.iso", "rb").read()
def bcd(n):
    return (n // 10) << 4 | (n % 10)
with open(w + "/whole.bin", "wb") as out:
    for lba in range(len(iso) // 2048):
        m, s, f = (lba + 150) // 4500, (lba + 150) // 75 % 60, (lba + 150) % 75
        out.write(b"\0" + b"\xff" * 10 + b"\0" + bytes([bcd(m), bcd(s), bcd(f), 1]) + iso[lba * 2048:lba * 2048 + 2048] + bytes(288))
PY
head -c $((blocks / 2 * 2352)) "$W/whole.bin" >"$W/cut.bin"
for b in whole cut; do printf 'FILE "%s.bin" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n' $b >"$W/$b.cue"; done
"$DRIVES" image-info "$W/whole.cue" >/dev/null 2>"$W/log" || fail "image-info whole.cue: $(cat "$W/log")"
status "$DRIVES" image-info "$W/cut.cue" 2>"$W/log"
[ "$(rc)" = 1 ] && grep >/dev/null -F "track 1 in cut.bin is cut short: its volume records $blocks blocks ($((blocks * 2352)) bytes of cut.bin), the file holds $((blocks / 2)) sectors" "$W/log" ||
    fail "image-info cut.cue: exit $(rc): $(cat "$W/log")"
status "$B" copy --from-image "$W/cut.cue" --to sr0 --fake-clock --export "$W/cut" >/dev/null 2>"$W/log"
[ "$(rc)" = 1 ] && grep >/dev/null -- "-1379" "$W/log" && grep >/dev/null "cut.bin is cut short" "$W/log" &&
    [ -z "$(writes "$W/cut/sr0")" ] || fail "copy of cut.cue: exit $(rc): $(cat "$W/log")"
# A FILE given by its absolute path, the sheet elsewhere.
mkdir -p "$W/sheets"
printf 'FILE "%s" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n' "$W/whole.bin" >"$W/sheets/far.cue"
"$DRIVES" image-info "$W/sheets/far.cue" 2>"$W/log" | grep >/dev/null "length *$blocks " ||
    fail "image-info of a sheet naming an absolute path: $(cat "$W/log")"

# ---- Ctrl+C in the first moments: the tool says it was stopped before the burn, nothing written. The
# signal is sent at once (blocked until the tool takes it), long before the burn could start. ----
python3 - "$B" "$W" <<'PY' || fail "Ctrl+C: $(cat "$W/log")"
import signal, subprocess, sys
burn, w = sys.argv[1], sys.argv[2]
signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGINT})
# Taken as a terminal's foreground job takes it: a test runs in the background, SIGINT ignored, and
# the tool leaves a signal it was started with ignored as it is.
p = subprocess.Popen([burn, "copy", "--from", "sr1", "--to", "sr0", "--fake-clock", "--export", w + "/int"],
                     stdout=subprocess.DEVNULL, stderr=open(w + "/log", "w"),
                     preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
p.send_signal(signal.SIGINT)
rc = p.wait(timeout=120)
log = open(w + "/log").read()
assert rc == 3 and log.endswith("tvx-burn: stopped before the burn: nothing was written\n"), (rc, log)
PY
[ -z "$(writes "$W/int/sr0")" ] || fail "Ctrl+C: sr0 was sent $(writes "$W/int/sr0")"
echo "1 passed, 0 failed"
