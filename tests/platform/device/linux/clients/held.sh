#!/bin/sh
# A drive another program holds, on every route and on both back-ends: on the mocked kernel cdrskin
# holds the destination and wodim the source of a copy (each waits for its track's data with the
# drive open exclusively); the simulated drives are held by "heldByOtherSeconds". Each
# route ends after the one wait for the drive (16 s) with -1178 naming the drive, and no drive is
# sent a command that writes.
#
#   tests/platform/device/linux/clients/held.sh BUILD_DIR
. "$(dirname "$0")/common.sh"
need wodim cdrskin python3
burn="$build/tools/burn/tvx-burn"
[ -x "$burn" ] || { echo "SKIP: tvx-burn is not built"; exit 77; }
factor=${TVX_TEST_TIME_FACTOR:-1}
# One wait of 16 s, with room for a slow machine; two waits (32 s) are too many.
limit=$((28 * factor))
make_iso first

# route | tvx-burn's arguments, or "erase" for tvx-drives erase 1 | the held drive | its side
cat > "$work/routes" << ROUTES
data burn|data --to sr0 $work/tree/first|sr0|drive
data burn importing the last session|data --to sr0 --import-last-session $work/tree/first|sr0|drive
blank write|blank --to sr0|sr0|drive
image copy|copy --from-image $work/first.iso --to sr0|sr0|drive
drive copy, destination held|copy --from sr2 --to sr0|sr0|drive
drive copy, source held|copy --from sr3 --to sr1|sr3|source drive
erase|erase|sr0|drive
ROUTES

# Runs every route of the table at once (a second apart) on BACKEND; each one's output and then
# "rc N took S" into $work/BACKEND.N.
cat > "$work/run_all.sh" << 'RUN'
backend=$1 work=$2 burn=$3 drives=$4
n=0
pids=
while IFS='|' read -r what args drive side; do
  n=$((n + 1))
  (
    out=$work/$backend.$n
    start=$(date +%s)
    if [ "$args" = erase ]; then
      "$drives" erase 1 quick > "$out" 2>&1
    elif [ "$backend" = simulated ]; then
      # shellcheck disable=SC2086 # the arguments are words of the table
      "$burn" $args --fake-clock --export "$work/export.$n" > "$out" 2>&1
    else
      # shellcheck disable=SC2086
      "$burn" $args > "$out" 2>&1
    fi
    echo "rc $? took $(($(date +%s) - start))" >> "$out"
  ) &
  pids="$pids $!"
  sleep 1
done < "$work/routes"
# shellcheck disable=SC2086
wait $pids
RUN

# The commands that write or change a disc or its write set-up: WRITE(10/12), RESERVE TRACK, SEND
# CUE SHEET, BLANK, CLOSE, FORMAT UNIT, SEND OPC, MODE SELECT, SYNCHRONIZE CACHE.
write_ops='^(2a|aa|53|5d|a1|5b|04|54|55|35) '

# check BACKEND: every row said -1178 naming its drive within the limit.
bad=0
check() {
  n=0
  while IFS='|' read -r what args drive side; do
    n=$((n + 1))
    out=$work/$1.$n
    took=$(sed -n 's/^rc [0-9]* took //p' "$out")
    if grep -q "^rc 1 " "$out" && grep -q -- "-1178" "$out" &&
      grep -qi "the $side [^ ]*/$drive is in use by another application" "$out" && [ "${took:-999}" -le "$limit" ]; then
      echo "row: $what | $1 | -1178 naming $drive after $took s: pass"
    else
      echo "row: $what | $1 | FAIL:" >&2
      cat "$out" >&2
      bad=1
    fi
  done < "$work/routes"
}

# --- the mocked kernel -----------------------------------------------------------------------------
drives '{"drives": [
  {"device": "sr0", "medium": {"type": "blank-cd-r"}},
  {"device": "sr1", "medium": {"type": "blank-cd-r"}},
  {"device": "sr2", "medium": {"type": "cd-r", "sessions": [{"tracks": [{"file": "'"$work"'/first.iso"}]}]}},
  {"device": "sr3", "medium": {"type": "cd-rw", "sessions": [{"tracks": [{"file": "'"$work"'/first.iso"}]}],
   "appendable": true}}]}'
mkfifo "$work/track0" "$work/track3"
rc=0
TVX_MOCK_KERNEL_TRACE=1 on_drives bash -c ". '$wait_sh'
  sleep 600 > '$work/track0' &
  feeder0=\$!
  sleep 600 > '$work/track3' &
  feeder3=\$!
  cdrskin -v dev=/dev/sr0 -dummy -tao tsize=1000s - < '$work/track0' > '$work/cdrskin.log' 2>&1 &
  cdrskin=\$!
  wodim -v dev=/dev/sr3 -dummy -tao tsize=1000s - < '$work/track3' > '$work/wodim.log' 2>&1 &
  wodim=\$!
  wait_for_line '$work/wodim.log' 'Waiting for reader process' || { cat '$work/wodim.log'; exit 1; }
  wait_for_line '$work/cdrskin.log' 'Waiting for reader process' || { cat '$work/cdrskin.log'; exit 1; }
  for node in sr0 sr3; do
    python3 -c 'import os, sys; os.open(sys.argv[1], os.O_RDONLY | os.O_NONBLOCK | os.O_EXCL)' /dev/\$node 2>&1 | tail -1
  done
  echo '== held' >&2
  sh '$work/run_all.sh' kernel '$work' '$burn' '$tvx_drives'
  echo '== free' >&2
  kill \$wodim \$cdrskin \$feeder0 \$feeder3" > "$work/kernel.log" 2>&1 || rc=$?
[ $rc -eq 0 ] || { grep -v "^mock-kernel" "$work/kernel.log" >&2; fail "the mocked kernel's run (exit $rc)"; }
# Both holders hold their drive exclusively, as the kernel shows another program.
[ "$(grep -c "Device or resource busy" "$work/kernel.log")" = 2 ] || fail "wodim and cdrskin do not both hold their drive"
check kernel
sed -n '/^== held$/,/^== free$/p' "$work/kernel.log" | sed -n 's/^mock-kernel \(sr[0-9]*\): SG_IO \[\([^]]*\)\].*/\1 \2/p' |
  grep -E "^sr[0-9]+ ${write_ops#^}" > "$work/kernel-writes" || true
[ ! -s "$work/kernel-writes" ] || { cat "$work/kernel-writes" >&2; fail "a drive was sent a command that writes"; }

# --- the simulated drives --------------------------------------------------------------------------
cat > "$work/simulated.json" << DRIVES
{"drives": [
  {"device": "sr0", "heldByOtherSeconds": 600, "medium": {"type": "blank-cd-r"}},
  {"device": "sr1", "medium": {"type": "blank-cd-r"}},
  {"device": "sr2", "medium": {"type": "cd-r", "sessions": [{"tracks": [{"file": "$work/first.iso"}]}]}},
  {"device": "sr3", "heldByOtherSeconds": 600,
   "medium": {"type": "cd-rw", "sessions": [{"tracks": [{"file": "$work/first.iso"}]}]}}]}
DRIVES
TVX_SIMULATED_DRIVES=$work/simulated.json sh "$work/run_all.sh" simulated "$work" "$burn" "$tvx_drives"
check simulated
for log in "$work"/export.*/sr*/commands.log; do
  [ -e "$log" ] || continue
  ! grep -qE "$write_ops" "$log" || { grep -E "$write_ops" "$log" >&2; fail "$log: a command that writes"; }
done
[ $bad -eq 0 ] || fail "a route did not tell the held drive"

echo "a held drive on every route, on the mocked kernel and the simulated drives: -1178 naming the drive"
