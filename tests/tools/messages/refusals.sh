#!/bin/bash
# mklayout refuses a format code no window offers; tvx-convert says why each file failed, and names
# a WAVE without sound as the burn names it.
set -u
export LC_ALL=C
tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT
fail=0
check() {  # description, expected exit, expected text, command...
  local what=$1 rc=$2 text=$3
  shift 3
  local out got
  out=$("$@" 2>&1)
  got=$?
  if [ "$got" != "$rc" ] || [[ "$out" != *"$text"* ]]; then
    echo "FAIL: $what: exit $got (wanted $rc), output: $out" >&2
    fail=1
  fi
}

mkdir -p "$tmp/src" && echo x > "$tmp/src/a.txt"
check "mklayout --format 0x999" 2 "mklayout: 0x999 is no data format" \
  "$TVX_MKLAYOUT" "$tmp/src" "$tmp/a.tvxd" --format 0x999
check "mklayout --format text" 2 "mklayout: hfs is no data format" \
  "$TVX_MKLAYOUT" "$tmp/src" "$tmp/a.tvxd" --format hfs
[ ! -e "$tmp/a.tvxd" ] || { echo "FAIL: a refused layout was written" >&2; fail=1; }
check "mklayout --format 0x201" 0 "" "$TVX_MKLAYOUT" "$tmp/src" "$tmp/b.tvxd" --format 0x201 --image "$tmp/x.kcd"

printf 'not audio at all' > "$tmp/bad.wav"
check "tvx-convert of no audio" 1 \
  "tvx-convert: cannot convert $tmp/bad.wav: the source is no audio file this program decodes" \
  "$TVX_CONVERT" "$tmp/bad.wav" "$tmp/out.aif"
check "tvx-convert of a missing file" 1 \
  "tvx-convert: cannot convert $tmp/gone.wav: the source cannot be read: No such file or directory" \
  "$TVX_CONVERT" "$tmp/gone.wav" "$tmp/out.aif"
check "tvx-convert to another kind" 1 "ends in neither .wav nor .aif" \
  "$TVX_CONVERT" "$tmp/bad.wav" "$tmp/out.mp3"
# A failed file was converted to nothing: no "SRC -> DST" for it.
out=$("$TVX_CONVERT" "$tmp/bad.wav" "$tmp/out.aif" 2>/dev/null)
[ -z "$out" ] || { echo "FAIL: tvx-convert announces a file it did not write: $out" >&2; fail=1; }

# A whole WAVE of no samples (44.1 kHz stereo 16-bit, its data chunk empty).
printf 'RIFF\x24\0\0\0WAVEfmt \x10\0\0\0\x01\0\x02\0\x44\xac\0\0\x10\xb1\x02\0\x04\0\x10\0data\0\0\0\0' \
  > "$tmp/empty.wav"
check "tvx-convert of an empty WAVE" 1 \
  "tvx-convert: cannot convert $tmp/empty.wav: the audio file holds no sound" \
  "$TVX_CONVERT" "$tmp/empty.wav" "$tmp/out.aif"
check "tvx-burn of an empty WAVE" 1 "$tmp/empty.wav\" cannot be decoded: The audio file holds no sound" \
  "$TVX_BURN" audio --image "$tmp/e.cue" "$tmp/empty.wav"
exit $fail
