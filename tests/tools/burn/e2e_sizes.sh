#!/bin/bash
# The sizing line and the progress count of a burn tell the same blocks. "size:" names what the
# burn takes on the disc (the lead-out cd-info reads back) and the blocks it will write, and the
# progress ends at "written N of N blocks" with that N: track at once (the drive writes its own
# pregaps and run-outs, the disc takes more than is written), session at once (the pregap before
# the first track is written and lies before block 0), for copies of audio and data, plain burns,
# a DVD and an image file. A file system smaller than a CD track's least length (300 blocks) takes
# those 300 on the disc, and a data track followed by audio the gap before it, as its cue sheet
# writes them.
. "$(dirname "$0")/common.sh"
need sox cd-info
make_folder "$W/F"
mkdir -p "$W/T"
echo tiny >"$W/T/tiny.txt"
make_tone "$W/t1.wav" 400 440
make_tone "$W/t2.wav" 300 660
"$MKIMAGE" --format 0x200 --fake-time 1700000000 "$W/F" "$W/data.iso" 2>/dev/null || fail "mkimage"
pcm_of "$W/t1.wav" >"$W/t1.pcm"
pcm_of "$W/t2.wav" >"$W/t2.pcm"
cat "$W/t1.pcm" "$W/t2.pcm" >"$W/tones.bin"
printf 'FILE "tones.bin" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    PREGAP 00:02:00\n    INDEX 01 00:05:25\n' >"$W/tones.cue"
cat >"$W/m.json" <<'JSON'
{"drives": [
  {"device": "sr0", "medium": {"type": "blank-cd-r"}},
  {"device": "sr1", "sessionAtOnceCDRW": false, "medium": {"type": "blank-cd-rw"}},
  {"device": "sr2", "product": "DVD+RW SIMWRITER", "medium": {"type": "dvd+rw", "formatted": false}}
]}
JSON
export TVX_SIMULATED_DRIVES=$W/m.json

# What is burned, and where: a drive (its disc read back) or an image file.
rows=(
    "audio --to sr0 $W/t1.wav $W/t2.wav"
    "audio --to sr0 --sao $W/t1.wav $W/t2.wav"
    "data --to sr0 $W/F"
    "data --to sr0 --sao $W/F"
    "mixed --to sr0 $W/F $W/t1.wav"
    "data --to sr2 $W/F"
    "data --to sr0 $W/T"
    "data --to sr0 --sao $W/T"
    "mixed --to sr0 $W/T $W/t1.wav"
    "mixed --to sr0 --sao $W/T $W/t1.wav"
    "extra --to sr0 $W/T $W/t1.wav"
    "extra --to sr0 --sao $W/T $W/t1.wav"
    "copy --from-image $W/tones.cue --to sr1"
    "copy --from-image $W/tones.cue --to sr0 --sao"
    "copy --from-image $W/data.iso --to sr1"
    "copy --from-image $W/data.iso --to sr0 --sao"
    "audio --image $W/a.cue $W/t1.wav $W/t2.wav"
    "copy --from-image $W/tones.cue --image $W/c.kcd"
)
n=0
for row in "${rows[@]}"; do
    n=$((n + 1))
    rm -rf "$W/out" "$W/a.cue" "$W/a.bin" "$W/c.kcd"
    # shellcheck disable=SC2086
    "$B" $row --fake-clock --export "$W/out" >"$W/size" 2>"$W/log" || fail "$row: $(cat "$W/log")"
    written=$(sed -n 's/^written \([0-9]*\) of \([0-9]*\) blocks$/\1 \2/p' "$W/log")
    [ -n "$written" ] || fail "$row: no progress count: $(cat "$W/log")"
    read -r done total <<<"$written"
    [ "$done" = "$total" ] || fail "$row: $written"
    case $row in
    *--image*)
        size=$(sed -n 's/^size: \([0-9]*\) bytes, \([0-9]*\) blocks to write$/\2/p' "$W/size") ;;
    *)
        read -r disc size <<<"$(sed -n 's/^size: \([0-9]*\) blocks on the disc, \([0-9]*\) blocks to write$/\1 \2/p' "$W/size")"
        cue=$(ls "$W"/out/sr*/disc.cue 2>/dev/null || true)
        if [ -n "$cue" ]; then
            [ "$disc" = "$(leadout_lsn "$cue")" ] ||
                fail "$row: $(cat "$W/size"), but the disc's lead-out is at $(leadout_lsn "$cue")"
        fi ;;
    esac
    [ -n "$size" ] || fail "$row: the size line does not give the blocks to write: $(cat "$W/size")"
    [ "$size" = "$total" ] || fail "$row: the size line says $(cat "$W/size"), the progress $written"
done
echo "$n passed, 0 failed"
