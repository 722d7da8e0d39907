#!/bin/sh
# The drives with real quirks (platform/simdrive/examples/quirky-drives.json, and the example
# machine's sr1) under real burning programs and under Torvane X: each quirk is met by a client and
# by tvx-burn or tvx-drives, and what both make of it is compared with what the drive does.
#
#   tests/platform/device/linux/clients/quirks.sh BUILD_DIR
. "$(dirname "$0")/common.sh"
need cdrskin wodim osirrox dvd+rw-mediainfo
burn="$build/tools/burn/tvx-burn"
[ -x "$burn" ] || { echo "SKIP: tvx-burn is not built"; exit 77; }
examples="$here/../../../../../platform/simdrive/examples"
quirky="$examples/quirky-drives.json"
make_iso first
# The quirky drives close a session in a second, keeping the runs short.
quick=$(python3 -c 'import json, sys
d = json.load(open(sys.argv[1]))
for drive in d["drives"]:
    drive.setdefault("seconds", {})["closeSession"] = 1
print(json.dumps(d))' "$quirky")
part() { sed -n "/^== $1\$/,/^== /p" "$2" | grep -v '^== ' > "$work/part.txt"; }

# --- the clients ---------------------------------------------------------------------------------
# sr0 records CD-RW track at once only, sr1 rounds a requested speed down to one of its own, sr2 is
# NOT READY for a while after its tray closes, sr3 reports RECOVERED ERROR on writes it carries out,
# sr4 only reads.
drives "$quick"
run_logged "$work/clients.log" --export "$work/clients" sh -c "
  echo '== sao'; cdrskin -v dev=/dev/sr0 -sao '$work/first.iso' 2>&1 && exit 1
  echo '== tao'; cdrskin -v dev=/dev/sr0 -tao '$work/first.iso' 2>&1 || exit 1
  echo '== speeds'; cdrskin dev=/dev/sr1 --list_speeds 2>&1
  echo '== speed'; wodim -v gracetime=0 dev=/dev/sr1 speed=20 -dummy -tao '$work/first.iso' 2>&1 || exit 1
  echo '== load'; cdrskin dev=/dev/sr2 -eject 2>&1 && cdrskin dev=/dev/sr2 -load 2>&1 &&
    cdrskin dev=/dev/sr2 -atip 2>&1 && cdrskin -v dev=/dev/sr2 -tao '$work/first.iso' 2>&1 || exit 1
  echo '== recovered'; cdrskin -v dev=/dev/sr3 -tao '$work/first.iso' 2>&1 || exit 1
  echo '== reader'; cdrskin dev=/dev/sr4 -atip 2>&1; cdrskin -v dev=/dev/sr4 -tao '$work/first.iso' 2>&1 && exit 1
  dvd+rw-mediainfo /dev/sr4 2>&1
  echo '== end'"
# Session at once on the CD-RW: the drive refuses the write type and then the cue sheet (its CD
# Mastering feature is not current with a CD-RW in it), and track at once writes the disc.
part sao "$work/clients.log"
expect "$work/part.txt" "[5 2C 00] Illegal request. Command sequence error."
check_tree "$work/clients/sr0/track01.iso" first
# Its own write speeds for the CD-R, and 20x asked is 16x taken.
part speeds "$work/clients.log"
for x in 39.9xC 23.9xC 16.0xC " 8.0xC"; do expect "$work/part.txt" "$x"; done
part speed "$work/clients.log"
expect "$work/part.txt" "Starting to write CD/DVD at speed  16.0 in dummy TAO mode"
# The slow loader: cdrskin waits through its NOT READY and burns.
check_tree "$work/clients/sr2/track01.iso" first
# The recovered errors are no failures: the disc is whole.
check_tree "$work/clients/sr3/track01.iso" first
# The reader offers no write mode and refuses to burn.
part reader "$work/clients.log"
grep -q "^Supported modes: *\$" "$work/part.txt" || { cat "$work/part.txt" >&2; fail "sr4 offers write modes"; }
# The pressed DVD's physical format ends its data area with its 4000 blocks.
expect "$work/part.txt" "Legacy lead-out at:    4000*2KB=8192000"

# The example machine's sr1 refuses BUFE: libscg sees no buffer-underrun protection (cdrskin names
# BURNFREE for every drive, libburn's own, so it cannot tell).
drives "$(cat "$examples/machine.json")"
run_logged "$work/machine.log" wodim dev=/dev/sr1 -prcap
expect "$work/machine.log" "Does not support Buffer-Underrun-Free recording"

# --- Torvane X ------------------------------------------------------------------------------------
# The same drives under tvx-burn and tvx-drives through the Linux back-end.
drives "$quick"
run_logged "$work/tvx.log" --export "$work/tvx" sh -c "
  echo '== sao'; '$burn' --to sr0 --sao --format 512 data '$work/tree/first' 2>&1 && exit 1
  '$tvx_drives' disc 1
  echo '== tao'; '$burn' --to sr0 --format 512 data '$work/tree/first' 2>&1 || exit 1
  echo '== speed'; '$burn' --to sr1 --speed 20 --format 512 data '$work/tree/first' 2>&1 || exit 1
  wodim dev=/dev/sr1 -prcap 2>&1
  echo '== load'; '$tvx_drives' eject 3 && '$tvx_drives' load 3 && '$tvx_drives' disc 3 || exit 1
  '$burn' --to sr2 --format 512 data '$work/tree/first' 2>&1 || exit 1
  echo '== recovered'; '$burn' --to sr3 --format 512 data '$work/tree/first' 2>&1 || exit 1
  echo '== reader'; '$tvx_drives' disc 5
  echo '== end'"
# Session at once on the CD-RW fails with the reason and leaves it blank; track at once writes it.
part sao "$work/tvx.log"
expect "$work/part.txt" "The destination could not be opened for writing."
expect "$work/part.txt" "status blank, disc type 0x00, CD, erasable"
# 20x asked of the stepped drive: it records at 16x, which the drive reports afterwards.
part speed "$work/tvx.log"
expect "$work/part.txt" "Current write speed:  2816 kB/s"
# The slow loader is waited for after its tray closes; the recovered errors pass.
part load "$work/tvx.log"
expect "$work/part.txt" "status blank, disc type 0x00, CD"
for n in 0 1 2 3; do
  osirrox -indev "$work/tvx/sr$n/track01.iso" -extract /docs/first.bin "$work/back$n.bin" > /dev/null 2>&1 ||
    fail "sr$n: Torvane X's disc cannot be read"
  cmp -s "$work/back$n.bin" "$work/tree/first/docs/first.bin" || fail "sr$n: Torvane X's disc reads otherwise"
done
# The reader's DVD-ROM is read. (Aimed at as a destination, the engine asks for its next writable
# address for three minutes before it gives up: too long for a test.)
part reader "$work/tvx.log"
expect "$work/part.txt" "status complete, disc type 0x00, DVD"
expect "$work/part.txt" "  track  1  session 1  start       0  length    4000  mode 1"

echo "quirky drives under cdrskin, wodim and Torvane X"
