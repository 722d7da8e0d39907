#!/bin/sh
# A simulation the drive cannot give is refused before the drive is taken, on the mocked kernel: a
# DVD+RW (no test write) whose file system is mounted, and the same held by another program (an
# O_EXCL open, as cdrskin or wodim hold a drive while they write). `tvx-burn --simulate` says the
# medium has no test write at once (exit 1), requests no unmount through udisksctl, does not wait
# for the other program's hold and sends the drive no command that writes.
#
#   tests/platform/device/linux/clients/simulate.sh BUILD_DIR
. "$(dirname "$0")/common.sh"
need python3
burn="$build/tools/burn/tvx-burn"
[ -x "$burn" ] || { echo "SKIP: tvx-burn is not built"; exit 77; }
make_iso first
factor=${TVX_TEST_TIME_FACTOR:-1}
# At once: well below the 16 s a held drive is waited for.
limit=$((8 * factor))

mkdir -p "$work/bin"
cat > "$work/bin/udisksctl" << STANDIN
#!/bin/sh
echo "udisksctl \$*" >> "$work/udisksctl.log"
STANDIN
chmod +x "$work/bin/udisksctl"

# run STATE: the simulation on sr0 in STATE; its output, exit and time into $work/STATE.
cat > "$work/run.sh" << 'RUN'
state=$1 work=$2 burn=$3
start=$(date +%s)
"$burn" data --to sr0 --simulate "$work/tree/first" > "$work/$state" 2>&1
echo "rc $? took $(($(date +%s) - start))" >> "$work/$state"
RUN

drives '{"drives": [{"device": "sr0", "medium": {"type": "dvd+rw", "file": "'"$work"'/first.iso"}}]}'
rc=0
TVX_MOCK_KERNEL_TRACE=1 on_drives bash -c ". '$wait_sh'
  export PATH='$work/bin':\$PATH
  mkdir -p \"\$UMOCKDEV_DIR/proc/self\"
  printf '/dev/sr0 /media/user/FIRST iso9660 ro 0 0\n' > \"\$UMOCKDEV_DIR/proc/self/mounts\"
  echo '== mounted' >&2
  sh '$work/run.sh' mounted '$work' '$burn'
  python3 -c 'import os, sys, time
fd = os.open(sys.argv[1], os.O_RDONLY | os.O_NONBLOCK | os.O_EXCL)
print(\"holding\", flush=True)
time.sleep(600)' /dev/sr0 > '$work/holder.log' 2>&1 &
  holder=\$!
  wait_for_line '$work/holder.log' holding || { cat '$work/holder.log'; exit 1; }
  python3 -c 'import os, sys; os.open(sys.argv[1], os.O_RDONLY | os.O_NONBLOCK | os.O_EXCL)' /dev/sr0 2>&1 | tail -1
  echo '== held' >&2
  sh '$work/run.sh' held '$work' '$burn'
  echo '== end' >&2
  kill \$holder" > "$work/kernel.log" 2>&1 || rc=$?
[ $rc -eq 0 ] || { grep -v "^mock-kernel" "$work/kernel.log" >&2; fail "the mocked kernel's run (exit $rc)"; }
grep -q "Device or resource busy" "$work/kernel.log" || fail "the holder does not hold the drive"

said="tvx-burn: A DVD+RW offers no test write: a simulation would write the disc in /sys/"
bad=0
for state in mounted held; do
  out=$work/$state
  took=$(sed -n 's/^rc [0-9]* took //p' "$out")
  if grep -q "^rc 1 " "$out" && grep -qF -- "$said" "$out" && [ "${took:-999}" -le "$limit" ]; then
    echo "row: DVD+RW $state, --simulate | refused at once ($took s): pass"
  else
    echo "row: DVD+RW $state, --simulate | FAIL:" >&2
    cat "$out" >&2
    bad=1
  fi
done
if [ -s "$work/udisksctl.log" ]; then
  cat "$work/udisksctl.log" >&2
  fail "an unmount was requested for a simulation that was refused"
fi
sed -n '/^== mounted$/,/^== end$/p' "$work/kernel.log" | sed -n 's/^mock-kernel \(sr[0-9]*\): SG_IO \[\([^]]*\)\].*/\1 \2/p' |
  grep -E "^sr[0-9]+ (2a|aa|53|5d|a1|5b|04|54|55|35) " > "$work/writes" || true
[ ! -s "$work/writes" ] || { cat "$work/writes" >&2; fail "the drive was sent a command that writes"; }
[ $bad -eq 0 ] || fail "a simulation was not refused at once"
echo "a simulation on a mounted or held DVD+RW: refused at once, nothing unmounted, nothing written"
