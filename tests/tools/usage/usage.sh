#!/bin/bash
# usage.sh TVX-BURN TVX-DRIVES TVX-CONVERT TVX-MP3ENC MKIMAGE MKLAYOUT TVX-BDB VERSION
set -u
burn=$1 drives=$2 convert=$3 mp3enc=$4 mkimage=$5 mklayout=$6 bdb=$7 version=$8
work=$(mktemp -d "${TMPDIR:-/tmp}/tools-usage.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# --help (and -h): the usage on standard output, nothing on standard error, status 0.
for tool in "$burn" "$drives" "$convert" "$mp3enc" "$mkimage" "$mklayout" "$bdb"; do
  name=$(basename "$tool")
  for flag in --help -h; do
    "$tool" "$flag" >"$work/out" 2>"$work/err"
    status=$?
    [ "$status" -eq 0 ] || fail "$name $flag: status $status"
    grep -q "^usage: $name" "$work/out" || fail "$name $flag: no usage on standard output: $(cat "$work/out")"
    [ -s "$work/err" ] && fail "$name $flag wrote to standard error: $(cat "$work/err")"
  done
done

# --version: the tool's name and the suite's version, on standard output, status 0.
for tool in "$burn" "$drives" "$convert" "$mp3enc" "$mkimage" "$mklayout" "$bdb"; do
  name=$(basename "$tool")
  "$tool" --version >"$work/out" 2>"$work/err"
  status=$?
  [ "$status" -eq 0 ] || fail "$name --version: status $status"
  [ "$(cat "$work/out")" = "$name (Torvane X) $version" ] || fail "$name --version says \"$(cat "$work/out")\""
  [ -s "$work/err" ] && fail "$name --version wrote to standard error: $(cat "$work/err")"
done

# A wrong argument: status 2 and the argument named on standard error, above the usage.
expect_named() {  # WHAT-TO-FIND TOOL ARGS...
  local find=$1 tool=$2
  shift 2
  "$tool" "$@" >"$work/out" 2>"$work/err"
  local status=$?
  [ "$status" -eq 2 ] || fail "$(basename "$tool") $*: status $status, not 2"
  grep -qF -- "$find" "$work/err" || fail "$(basename "$tool") $*: \"$find\" not named: $(head -n1 "$work/err")"
  grep -q "^usage: " "$work/err" || fail "$(basename "$tool") $*: no usage after the error"
}
mkdir "$work/folder"
expect_named "--bogus" "$burn" --bogus data "$work/folder" --image "$work/x.iso"
expect_named "--speed" "$burn" --speed fast data "$work/folder" --image "$work/x.iso"
expect_named "frobnicate" "$drives" frobnicate
expect_named "erase" "$drives" erase 1
expect_named "-z" "$convert" -z a.wav b.wav
expect_named "unknown option --bogus" "$convert" --bogus a.wav b.wav
expect_named "-e" "$convert" -d "$work" -e mp3 a.wav
expect_named "-z" "$mp3enc" -z a.wav b.mp3
expect_named "unknown option --bogus" "$mp3enc" --bogus a.wav b.mp3
expect_named "-b needs a number, not fast" "$mp3enc" -b fast a.wav b.mp3
expect_named "has no OUT" "$mp3enc" a.wav
expect_named "--bogus" "$mkimage" --bogus "$work/folder" "$work/x.iso"
expect_named "--session-start" "$mkimage" --session-start many "$work/folder" "$work/x.iso"
expect_named "extra" "$mkimage" "$work/folder" "$work/x.iso" extra
expect_named "unknown option --bogus" "$mklayout" "$work/folder" "$work/x.tvxd" --bogus
expect_named "unknown option --bogus" "$mklayout" --bogus "$work/folder" "$work/x.tvxd"
expect_named "unknown option --version2" "$mklayout" --version2
expect_named "hfs is no data format" "$mklayout" "$work/folder" "$work/x.tvxd" --format hfs
expect_named "frobnicate" "$bdb" frobnicate
expect_named "dump takes one FILE.bdb" "$bdb" dump

# tvx-convert says why a file failed, once: one line a file.
printf 'not audio at all' > "$work/noise.wav"
"$convert" "$work/noise.wav" "$work/out.aif" >"$work/out" 2>"$work/err"
status=$?
[ "$status" -eq 1 ] || fail "tvx-convert of a file that is no audio: status $status"
grep -q "^tvx-convert: cannot convert $work/noise.wav: ." "$work/err" ||
  fail "tvx-convert gives no reason: $(cat "$work/err")"
[ "$(wc -l <"$work/err")" -eq 1 ] || fail "tvx-convert says more than its reason once: $(cat "$work/err")"
"$convert" "$work/noise.wav" "$work/out.mp3" >"$work/out" 2>"$work/err"
grep -q "^tvx-convert: cannot convert $work/noise.wav: .*ends in neither .wav nor .aif" "$work/err" ||
  fail "tvx-convert to .mp3 gives no reason: $(cat "$work/err")"
[ "$(wc -l <"$work/err")" -eq 1 ] || fail "tvx-convert to .mp3 says more than its reason once: $(cat "$work/err")"

# tvx-burn's progress names its phases in words, and the closing step once, as such. Every phase a
# burn went through is told, however quick: a drive that closes at once, on the fake clock, ends a
# burn of a few blocks between two of the tool's looks at its progress.
echo "a file" > "$work/folder/a.txt"
cat > "$work/drive.json" <<'JSON'
{"drives": [{"device": "sr0", "medium": {"type": "blank-cd-r"}}]}
JSON
TVX_SIMULATED_DRIVES=$work/drive.json "$burn" data --to sr0 --close --fake-clock "$work/folder" >"$work/out" 2>"$work/err"
status=$?
[ "$status" -eq 0 ] || fail "a burn on the simulated sr0: status $status: $(tail -3 "$work/err")"
phases=$(sed -nE 's/^(preparing|filling the cache|writing|closing)( .*)?$/\1/p' "$work/err" | uniq | paste -sd,)
case "$phases" in
  *"filling the cache,writing,closing") ;;
  *) fail "the phases told were \"$phases\", not filling, writing and closing: $(cat "$work/err")" ;;
esac
grep -qE "^writing +[0-9]+%" "$work/err" || fail "no progress line naming its phase: $(head -5 "$work/err")"
[ "$(grep -c "^closing$" "$work/err")" -eq 1 ] || fail "the closing step is not one line: $(cat "$work/err")"
grep -q "^phase" "$work/err" && fail "a phase shown as a number: $(grep -m1 "^phase" "$work/err")"

[ "$failures" -eq 0 ] || exit 1
echo "every tool: --help, wrong arguments named, reasons given"
