# Shared by the scripts that run real burning and reading programs on mocked drives: each script
# sources this file with the build folder as $1, describes its drives in $work/drives.json and runs
# programs on them with `on_drives CMD...` (one mocked kernel for CMD and everything it starts).
set -eu
build=$1
here=$(cd "$(dirname "$0")" && pwd)
# The suite's waits (bash): a command run on the drives that waits for a state sources it.
wait_sh=$(cd "$here/../../../../support" && pwd)/wait.sh
zeros_from=${wait_sh%/*}/zeros-from.py
host="$build/tests/platform/device/linux/tvx-mock-drives-host"
tvx_drives="$build/tools/drives/tvx-drives"
# wodim locks its FIFO in memory: 4 MB by default and 12 MB mapped, more than the 8 MB an ordinary
# user may lock. The mocked drives need no more than 1 MB.
export CDR_FIFOSIZE=1m
work=$(mktemp -d "${TMPDIR:-/tmp}/tvx-clients-XXXXXX")
# Removes folders, what osirrox extracted with the disc's read-only modes too.
remove_tree() {
  chmod -R u+rwX "$@" 2>/dev/null || true
  rm -rf "$@"
}
trap '[ -n "${KEEP_WORK:-}" ] || remove_tree "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
# A program the test needs and the machine lacks: the test shows as skipped, saying which.
need() {
  for p in "$@"; do
    command -v "$p" > /dev/null 2>&1 || { echo "SKIP: $p is not installed (scripts/install-deps.sh)"; exit 77; }
  done
}
# expect FILE TEXT: the file holds the text.
expect() {
  grep -qF -- "$2" "$1" || { cat "$1" >&2; fail "no \"$2\" in $(basename "$1")"; }
}
# expect_not FILE TEXT: the file does not hold the text.
expect_not() {
  ! grep -qF -- "$2" "$1" || { cat "$1" >&2; fail "\"$2\" in $(basename "$1")"; }
}
# field FILE LABEL: what follows "LABEL" up to the end of its first line, blanks trimmed.
field() {
  grep -m1 -F -- "$2" "$1" | sed "s|.*$2||; s|^[[:space:]]*||; s|[[:space:]]*\$||"
}
# same LABEL A B: two readings agree.
same() {
  [ "$2" = "$3" ] || fail "$1: \"$2\" and \"$3\" differ"
}
# drives JSON: the drives of the next runs (a drive description, platform/simdrive/DriveDescription.h).
drives() {
  printf '%s\n' "$1" > "$work/drives.json"
}
# on_drives [--export DIR] CMD...: runs CMD on the described drives; its output goes to stdout.
# The drives' clock moves 5 s with each command: a program polling a drive through its background
# work (closing a session, blanking, becoming ready) still meets it busy, in a few polls rather than
# one per second of it, each of which the program waits out in real time.
on_drives() {
  umockdev-wrapper "$host" --step "${CLIENTS_STEP:-5}" --drives "$work/drives.json" "$@"
}
# run_logged LOG CMD...: runs CMD on the drives, its output into LOG; a failure shows the log.
run_logged() {
  log=$1
  shift
  rc=0
  on_drives "$@" > "$log" 2>&1 || rc=$?
  [ $rc -eq 0 ] || { cat "$log" >&2; fail "$* (exit $rc)"; }
}
# A small data tree and its ISO 9660 image: $work/tree/<name>, $work/<name>.iso.
make_iso() {
  mkdir -p "$work/tree/$1/docs"
  echo "$1 written by a real burning program" > "$work/tree/$1/$1.txt"
  head -c 150000 /dev/urandom > "$work/tree/$1/docs/$1.bin"
  xorriso -as mkisofs -quiet -V "$1" -J -o "$work/$1.iso" "$work/tree/$1" 2> "$work/xorriso.log" ||
    { cat "$work/xorriso.log" >&2; fail "xorriso cannot make $1.iso"; }
}
# check_tree ISO NAME: the files of tree NAME read back by osirrox from the image ISO.
check_tree() {
  remove_tree "$work/back"
  # The folder exists first: osirrox would make it with the disc's read-only mode and then, for
  # anyone but root, could not write the second file into it.
  mkdir -p "$work/back"
  osirrox -indev "$1" -extract "/$2.txt" "$work/back/$2.txt" -extract "/docs/$2.bin" "$work/back/$2.bin" \
    > /dev/null 2>&1 || fail "osirrox cannot read $2 from $1"
  cmp -s "$work/back/$2.txt" "$work/tree/$2/$2.txt" || fail "$2.txt read back differs"
  cmp -s "$work/back/$2.bin" "$work/tree/$2/docs/$2.bin" || fail "$2.bin read back differs"
}
need umockdev-wrapper xorriso
