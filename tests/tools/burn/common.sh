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

# The number in the leadout line of cd-info for a cue file.
leadout_lsn() {
    cd-info --no-device-info --no-cddb --cue-file="$1" 2>/dev/null | awk '/leadout/ {print $3 + 0}'
}
