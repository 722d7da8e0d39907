#!/bin/sh
# What a kernel does around a drive, met by real programs and by Torvane X: a drive that vanishes in
# the middle of a burn ends it with an error within seconds (never "burning done"); a drive held
# exclusively by one program is refused to another (EBUSY), so nothing is written under it; and
# read(2) of a node gives the disc's 2048-byte user data, as the sr driver does (libcdio reads the
# file system so; an audio disc's blocks do not read).
#
#   tests/platform/device/linux/clients/mishaps.sh BUILD_DIR
. "$(dirname "$0")/common.sh"
need cdrskin cd-info python3
burn="$build/tools/burn/tvx-burn"
[ -x "$burn" ] || { echo "SKIP: tvx-burn is not built"; exit 77; }

make_iso first
mkdir -p "$work/big"
head -c 4000000 /dev/urandom > "$work/big/big.bin"
xorriso -as mkisofs -quiet -V big -o "$work/big.iso" "$work/big" 2> /dev/null || fail "xorriso cannot make big.iso"

# --- a drive that vanishes after some blocks are written -------------------------------------------
drives '{"drives": [
  {"device": "sr0", "faults": [{"kind": "vanish", "opcode": 42, "skip": 20}], "medium": {"type": "blank-cd-r"}},
  {"device": "sr1", "faults": [{"kind": "vanish", "opcode": 42, "skip": 20}], "medium": {"type": "blank-cd-r"}}]}'
# Within seconds: 15 in a normal build, more in a sanitizer build, whose programs run slower.
factor=${TVX_TEST_TIME_FACTOR:-1}
start=$(date +%s)
rc=0
on_drives timeout $((60 * factor)) "$burn" --to sr0 data "$work/big" > "$work/vanish-tvx.log" 2>&1 || rc=$?
took=$(($(date +%s) - start))
[ $rc -ne 0 ] && [ $rc -ne 124 ] || { cat "$work/vanish-tvx.log" >&2; fail "tvx-burn on a vanished drive: exit $rc"; }
[ $took -le $((15 * factor)) ] || fail "tvx-burn took $took s to give up on a vanished drive"
expect "$work/vanish-tvx.log" "The drive is not available"
rc=0
on_drives timeout 60 cdrskin -v dev=/dev/sr1 -tao "$work/big.iso" > "$work/vanish-cdrskin.log" 2>&1 || rc=$?
[ $rc -ne 0 ] && [ $rc -ne 124 ] || { cat "$work/vanish-cdrskin.log" >&2; fail "cdrskin on a vanished drive: exit $rc"; }
expect_not "$work/vanish-cdrskin.log" "burning done"

# --- a drive held exclusively by another program ---------------------------------------------------
# A stand-in for a program busy with the drive (cdrskin blanking it): it holds the node with O_EXCL
# until told to let go. Meanwhile tvx-burn waits for the drive and writes nothing, and cdrskin cannot
# have it; once let go, tvx-burn burns.
cat > "$work/hold.py" << 'EOF'
import os, sys, time
fd = os.open(sys.argv[1], os.O_RDONLY | os.O_NONBLOCK | os.O_EXCL)
print("held", flush=True)
while not os.path.exists(sys.argv[2]):
    time.sleep(0.1)
EOF
drives '{"drives": [{"device": "sr0", "seconds": {"closeSession": 1}, "medium": {"type": "blank-cd-r"}}]}'
run_logged "$work/held.log" --export "$work/held" bash -c ". '$wait_sh'
  python3 '$work/hold.py' /dev/sr0 '$work/let-go' > '$work/holder.txt' 2>&1 &
  wait_for_line '$work/holder.txt' held || { cat '$work/holder.txt'; exit 1; }
  echo '== second open'
  python3 -c 'import os; os.open(\"/dev/sr0\", os.O_RDONLY | os.O_NONBLOCK | os.O_EXCL)' 2>&1 | tail -1
  echo '== cdrskin'; cdrskin -v dev=/dev/sr0 -tao '$work/first.iso' 2>&1
  echo '== tvx-burn held'; timeout 5 '$burn' --to sr0 --format 512 data '$work/tree/first' > /dev/null 2>&1; echo \"exit \$?\"
  echo '== disc held'; '$tvx_drives' disc 1
  touch '$work/let-go'; wait
  echo '== tvx-burn free'; '$burn' --to sr0 --format 512 data '$work/tree/first' > /dev/null 2>&1; echo \"exit \$?\"
  echo '== end'"
part() { sed -n "/^== $1\$/,/^== /p" "$log" > "$work/part.txt"; }
log="$work/held.log"
part "second open"
expect "$work/part.txt" "Device or resource busy"
part cdrskin
expect_not "$work/part.txt" "burning done"
part "tvx-burn held"
expect "$work/part.txt" "exit 124"
part "disc held"
expect "$work/part.txt" "status blank"
part "tvx-burn free"
expect "$work/part.txt" "exit 0"
check_tree "$work/held/sr0/track01.iso" first

# --- read(2) of a node ------------------------------------------------------------------------------
drives '{"drives": [
  {"device": "sr0", "medium": {"type": "cd-r", "sessions": [{"tracks": [{"file": "'"$work"'/first.iso"}]}]}},
  {"device": "sr1", "medium": {"type": "cd-rom", "sessions": [{"tracks": [{"audio": true, "blocks": 3000}]}]}},
  {"device": "sr2", "medium": {"type": "none"}}]}'
run_logged "$work/read.log" sh -c "
  dd if=/dev/sr0 of='$work/node.iso' bs=65536 2>&1
  echo '== pread'
  python3 -c 'import os; fd = os.open(\"/dev/sr0\", os.O_RDONLY); print(os.pread(fd, 5, 16 * 2048 + 1)); print(\"end\", os.lseek(fd, 0, 2))'
  echo '== audio'; dd if=/dev/sr1 of=/dev/null bs=2048 count=1 2>&1
  echo '== none'; dd if=/dev/sr2 of=/dev/null bs=2048 count=1 2>&1
  echo '== cd-info'; cd-info --no-cddb --no-device-info /dev/sr0 2>&1
  echo '== end'"
cmp -s "$work/node.iso" "$work/first.iso" || fail "the node's data differs from the image burned"
log="$work/read.log"
part pread
expect "$work/part.txt" "b'CD001'"
expect "$work/part.txt" "end $(wc -c < "$work/first.iso")"
part audio
expect "$work/part.txt" "Input/output error"
part none
expect "$work/part.txt" "No medium found"
part cd-info
expect "$work/part.txt" "CD-ROM with ISO 9660 filesystem"
expect "$work/part.txt" "Volume     : first"

echo "mishaps on mocked drives: a vanished drive, a drive held by another program, read(2) of a node"
