#!/bin/sh
# What only asks a drive takes nothing from it, on the mocked kernel: `tvx-burn --size-only` (a copy
# from a drive and a data burn) and the media speed query (`tvx-drives speed`, the speed menu of the
# windows' options sheet) run with both drives' file systems mounted, free and then held by another
# program (an O_EXCL open, as cdrskin or wodim hold a drive while they write; plain opens pass it).
# Each answers at once with its size or speed range (exit 0), requests no unmount through udisksctl
# and sends no command that is not a question.
#
#   tests/platform/device/linux/clients/asked.sh BUILD_DIR
. "$(dirname "$0")/common.sh"
need python3
burn="$build/tools/burn/tvx-burn"
[ -x "$burn" ] || { echo "SKIP: tvx-burn is not built"; exit 77; }
make_iso first

# A udisksctl first on PATH that only records each request it is sent.
mkdir -p "$work/bin"
cat > "$work/bin/udisksctl" << STANDIN
#!/bin/sh
echo "udisksctl \$*" >> "$work/udisksctl.log"
STANDIN
chmod +x "$work/bin/udisksctl"

# row | the program's arguments | what its output holds
cat > "$work/rows" << ROWS
copy, size only|$burn copy --from sr2 --to sr0 --size-only|size: 
data, size only|$burn data --to sr0 --size-only $work/tree/first|size: 
speed of a blank CD-R|$tvx_drives speed 1|write-once, write speeds 
ROWS

# run STATE: each row on the drives in STATE (free or held); its output and exit into $work/STATE.N.
cat > "$work/run_rows.sh" << 'RUN'
state=$1 work=$2
n=0
while IFS='|' read -r what args holds; do
  n=$((n + 1))
  # shellcheck disable=SC2086 # the arguments are words of the table
  $args > "$work/$state.$n" 2>&1
  echo "rc $?" >> "$work/$state.$n"
done < "$work/rows"
RUN

drives '{"drives": [
  {"device": "sr0", "medium": {"type": "blank-cd-r"}},
  {"device": "sr2", "medium": {"type": "cd-r", "sessions": [{"tracks": [{"file": "'"$work"'/first.iso"}]}]}}]}'
rc=0
TVX_MOCK_KERNEL_TRACE=1 on_drives bash -c ". '$wait_sh'
  export PATH='$work/bin':\$PATH
  mkdir -p \"\$UMOCKDEV_DIR/proc/self\"
  printf '/dev/sr0 /media/user/BLANK iso9660 ro 0 0\n/dev/sr2 /media/user/FIRST iso9660 ro 0 0\n' \
    > \"\$UMOCKDEV_DIR/proc/self/mounts\"
  echo '== free' >&2
  sh '$work/run_rows.sh' free '$work'
  python3 -c 'import os, sys, time
fds = [os.open(p, os.O_RDONLY | os.O_NONBLOCK | os.O_EXCL) for p in sys.argv[1:]]
print(\"holding\", flush=True)
time.sleep(600)' /dev/sr0 /dev/sr2 > '$work/holder.log' 2>&1 &
  holder=\$!
  wait_for_line '$work/holder.log' holding || { cat '$work/holder.log'; exit 1; }
  python3 -c 'import os, sys; os.open(sys.argv[1], os.O_RDONLY | os.O_NONBLOCK | os.O_EXCL)' /dev/sr0 2>&1 | tail -1
  echo '== held' >&2
  sh '$work/run_rows.sh' held '$work'
  echo '== end' >&2
  kill \$holder" > "$work/kernel.log" 2>&1 || rc=$?
[ $rc -eq 0 ] || { grep -v "^mock-kernel" "$work/kernel.log" >&2; fail "the mocked kernel's run (exit $rc)"; }
grep -q "Device or resource busy" "$work/kernel.log" || fail "the holder does not hold the drive"

# The commands that are no question: anything that sends data, or none, but TEST UNIT READY (00)
# and the sr driver's own polls; the questions are answered through plain opens of the node.
bad=0
for state in free held; do
  n=0
  while IFS='|' read -r what args holds; do
    n=$((n + 1))
    out=$work/$state.$n
    if grep -q "^rc 0$" "$out" && grep -qF -- "$holds" "$out"; then
      echo "row: $what | $state | $(grep -F -- "$holds" "$out" | head -1): pass"
    else
      echo "row: $what | $state | FAIL:" >&2
      cat "$out" >&2
      bad=1
    fi
  done < "$work/rows"
done
if [ -s "$work/udisksctl.log" ]; then
  cat "$work/udisksctl.log" >&2
  fail "an unmount was requested of a drive that was only asked"
fi
# SET CD SPEED (bb), SET STREAMING (b6), and anything that writes or changes a disc.
sed -n '/^== free$/,/^== end$/p' "$work/kernel.log" | sed -n 's/^mock-kernel \(sr[0-9]*\): SG_IO \[\([^]]*\)\].*/\1 \2/p' |
  grep -E "^sr[0-9]+ (bb|b6|2a|aa|53|5d|a1|5b|04|54|55|35) " > "$work/not-asked" || true
[ ! -s "$work/not-asked" ] || { cat "$work/not-asked" >&2; fail "a drive was sent a command that is no question"; }
[ $bad -eq 0 ] || fail "a row did not answer at once"
echo "size only and the speed query, free and held, on the mocked kernel: asked, nothing taken"
