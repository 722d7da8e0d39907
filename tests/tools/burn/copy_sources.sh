# The source discs of the copy scripts, made in $W: a data ISO of 600 blocks and two tones (1000
# and 800 blocks of raw PCM) for the authoring drive sr1, and raw.bin, the same tracks as a read-only
# drive's raw sectors (each track followed by 2 run-out sectors, as a disc written track at once
# has them, and 150 pregap sectors before each audio track). Sourced after common.sh.
DATA_BLOCKS=600
TONE1_BLOCKS=1000
TONE2_BLOCKS=800

make_copy_sources() {
    make_folder "$W/F"
    "$MKIMAGE" --format 0x200 --fake-time 1700000000 "$W/F" "$W/data.iso" 2>/dev/null || fail "mkimage"
    [ "$(stat -c %s "$W/data.iso")" -le $((DATA_BLOCKS * 2048)) ] || fail "the data ISO outgrew $DATA_BLOCKS blocks"
    truncate -s $((DATA_BLOCKS * 2048)) "$W/data.iso"
    make_tone "$W/tone1.wav" $TONE1_BLOCKS 440
    make_tone "$W/tone2.wav" $TONE2_BLOCKS 880
    pcm_of "$W/tone1.wav" >"$W/tone1.pcm"
    pcm_of "$W/tone2.wav" >"$W/tone2.pcm"
    cp "$SRC/tests/fixtures/burn/copy-sources.json" "$W/"
    python3 - "$W" <<'PY'
import sys
w = sys.argv[1]
SYNC = b"\x00" + b"\xff" * 10 + b"\x00"
def bcd(n):
    return (n // 10) << 4 | (n % 10)
def data_sector(lba, user):
    m, s, f = (lba + 150) // 4500, (lba + 150) // 75 % 60, (lba + 150) % 75
    return SYNC + bytes([bcd(m), bcd(s), bcd(f), 1]) + user + bytes(288)
with open(w + "/raw.bin", "wb") as out:
    iso = open(w + "/data.iso", "rb").read()
    lba = 0
    for i in range(0, len(iso), 2048):
        out.write(data_sector(lba, iso[i:i + 2048]))
        lba += 1
    out.write(bytes(2352 * 2))          # run-out of the data track
    for name in ("tone1.pcm", "tone2.pcm"):
        out.write(bytes(2352 * 150))    # pregap
        out.write(open(w + "/" + name, "rb").read())
        out.write(bytes(2352 * 2))      # run-out
PY
    # A comparison of silence proves nothing: the tones must carry sound.
    for t in tone1 tone2; do
        rms=$(sox -t raw -e signed-integer -b 16 -L -r 44100 -c 2 "$W/$t.pcm" -n stat 2>&1 | awk '/RMS +amplitude/ {print $3; exit}')
        awk -v r="$rms" 'BEGIN {exit !(r > 0.1)}' || fail "$t.pcm is silent (RMS $rms)"
    done
    export TVX_SIMULATED_DRIVES="$W/copy-sources.json"
}

# True when file $1 begins with the bytes of file $2 (its first $3 bytes when given).
starts_with() {
    local n=${3:-$(stat -c %s "$2")}
    cmp -n "$n" "$1" "$2" >/dev/null
}
