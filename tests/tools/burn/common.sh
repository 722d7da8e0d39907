# Shared set-up of the tvx-burn end-to-end scripts: the tool, the simulated machine, a scratch
# folder, a data folder and two tones; `need` skips the script when a reader is missing.
set -euo pipefail
SRC=${TVX_SOURCE_DIR:?}
BUILD=${TVX_BUILD_DIR:?}
B=$BUILD/tools/burn/tvx-burn
MKIMAGE=$BUILD/tools/mkimage/mkimage
export TVX_SIMULATED_DRIVES=$SRC/platform/simdrive/examples/machine.json
W=$(mktemp -d "${TMPDIR:-/tmp}/e2e-burn-XXXXXX")
# Removes folders, what osirrox extracted with the disc's read-only modes too.
remove_tree() {
    chmod -R u+rwX "$@" 2>/dev/null || true
    rm -rf "$@"
}
trap 'remove_tree "$W"' EXIT

need() {
    for t in "$@"; do
        if ! command -v "$t" >/dev/null 2>&1; then
            echo "SKIP: $t is not installed"
            exit 77
        fi
    done
}

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# A data folder: text, a binary file of some blocks, a subfolder.
make_folder() {
    mkdir -p "$1/docs/deeper"
    echo "hello" >"$1/readme.txt"
    head -c 700000 /dev/urandom >"$1/docs/blob.bin"
    seq 1 5000 >"$1/docs/deeper/numbers.txt"
}

# A tone of exactly N CD blocks (588 frames each) at a frequency.
make_tone() {
    sox -r 44100 -c 2 -n -r 44100 -c 2 -b 16 "$1" synth "$(($2 * 588))s" sine "$3" vol 0.5
}

# The PCM sox makes of a WAVE file, as a CD holds it.
pcm_of() { sox "$1" -t raw -e signed-integer -b 16 -L -r 44100 -c 2 -; }

# True when file $1 begins with file $2 and holds only zeros behind it. A long tail (a whole DVD's
# export, gigabytes of it a hole) is read by its data extents only: through a pipe it took most of
# a script's time.
starts_with_then_zeros() {
    local n
    n=$(stat -c %s "$2")
    cmp -n "$n" "$1" "$2" || return 1
    if [ $(($(stat -c %s "$1") - n)) -lt $((64 << 20)) ]; then
        [ "$(tail -c +$((n + 1)) "$1" | tr -d '\0' | wc -c)" -eq 0 ]
        return
    fi
    python3 "$SRC/tests/support/zeros-from.py" "$1" "$n"
}

# The tracks of a cue file as cd-info lists them: number, start and type.
cue_tracks() {
    cd-info --no-device-info --no-cddb --cue-file="$1" 2>/dev/null | awk '/^ +[0-9]+: [0-9]/ {print $1, $2, $4}'
}

# The number in the leadout line of cd-info for a cue file.
leadout_lsn() {
    cd-info --no-device-info --no-cddb --cue-file="$1" 2>/dev/null | awk '/leadout/ {print $3 + 0}'
}

# The media tables' discs by name (cd-r cd-rw dvd-r dvd-rw dvd-rw-ro dvd+r dvd+rw dvd+rw-written), as
# drive descriptions give them; a written one holds $W/one.iso, which the script makes.
# The medium blank (a DVD+RW or restricted-overwrite DVD-RW: as formatted, holding nothing).
blank_of() {
    case $1 in
        cd-r) echo '{"type": "blank-cd-r"}' ;;
        cd-rw) echo '{"type": "blank-cd-rw"}' ;;
        dvd-r) echo '{"type": "blank-dvd-r"}' ;;
        dvd-rw) echo '{"type": "blank-dvd-rw"}' ;;
        dvd-rw-ro) echo '{"type": "dvd-rw-restricted"}' ;;
        dvd+r) echo '{"type": "blank-dvd+r"}' ;;
        dvd+rw) echo '{"type": "dvd+rw", "formatted": false}' ;;
        dvd+rw-written) echo "{\"type\": \"dvd+rw\", \"file\": \"$W/one.iso\"}" ;;
    esac
}
# The medium holding one.iso: one session left open for more where the medium has sessions.
written_of() {
    local f="\"sessions\": [{\"tracks\": [{\"file\": \"$W/one.iso\"}]}], \"appendable\": true"
    case $1 in
        cd-r | cd-rw | dvd-r | dvd-rw | dvd+r) echo "{\"type\": \"$1\", $f}" ;;
        dvd-rw-ro) echo "{\"type\": \"dvd-rw-restricted\", \"file\": \"$W/one.iso\"}" ;;
        dvd+rw | dvd+rw-written) echo "{\"type\": \"dvd+rw\", \"file\": \"$W/one.iso\"}" ;;
    esac
}
