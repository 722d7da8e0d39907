#!/bin/sh
# tvx-drives erase on mocked drives: a disc that is not rewritable (a CD-R), and no disc (the tray
# open, or closed on nothing), are refused before BLANK is sent; a stop signal while the drive blanks
# ends the tool at once, saying the drive may go on blanking, and lets the drive go, unless the
# tool was started with it ignored.
#
#   tests/platform/device/linux/clients/erase.sh BUILD_DIR
. "$(dirname "$0")/common.sh"
need python3 cdrskin
# BLANK on a node: the trace of every command the drives are sent.
blank_sent() { grep -E "^mock-kernel sr0: SG_IO \[a1 " "$1" || true; }

# --- a CD-R ------------------------------------------------------------------------------------------
make_iso first
drives '{"drives": [{"device": "sr0", "medium": {"type": "cd-r", "sessions": [{"tracks": [
  {"file": "'"$work"'/first.iso"}]}]}}]}'
rc=0
TVX_MOCK_KERNEL_TRACE=1 on_drives "$tvx_drives" erase 1 quick > "$work/cdr.log" 2>&1 || rc=$?
[ $rc -eq 1 ] || { cat "$work/cdr.log" >&2; fail "erase of a CD-R: exit $rc"; }
expect "$work/cdr.log" "/sr0 is not rewritable: it cannot be erased"
[ -z "$(blank_sent "$work/cdr.log")" ] || fail "erase of a CD-R sent BLANK: $(blank_sent "$work/cdr.log")"

# --- no disc to erase: the tray open, or closed on nothing ---------------------------------------------
# Refused before BLANK, in the words `tvx-drives disc` says it with.
for row in "tray open" "no disc"; do
  if [ "$row" = "tray open" ]; then
    drives '{"drives": [{"device": "sr0", "medium": {"type": "cd-rw", "sessions": [{"tracks": [
      {"file": "'"$work"'/first.iso"}]}]}}]}'
    first="'$tvx_drives' eject 1 && "
    says="no disc, tray open; there is nothing to erase"
  else
    drives '{"drives": [{"device": "sr0", "medium": {"type": "none"}}]}'
    first=
    says="/sr0: no disc; there is nothing to erase"
  fi
  rc=0
  TVX_MOCK_KERNEL_TRACE=1 on_drives sh -c "$first'$tvx_drives' erase 1 quick" > "$work/none.log" 2>&1 || rc=$?
  [ $rc -eq 1 ] || { cat "$work/none.log" >&2; fail "erase, $row: exit $rc"; }
  expect "$work/none.log" "$says"
  [ -z "$(blank_sent "$work/none.log")" ] || fail "erase, $row: BLANK sent: $(blank_sent "$work/none.log")"
  echo "row: erase, $row: refused before BLANK"
done

# --- a stop signal while the drive blanks, as the caller left it ---------------------------------------
# Ctrl+C (INT), a closed terminal (HUP) and a stop asked of the process (TERM) end the tool at once,
# saying the drive may go on blanking, and let the drive go (another program can open it
# exclusively again); the drives' clock stands still (step 0), so the blanking lasts until then.
# The same signal started ignored (`nohup`, a script's background job) is left ignored: the erase
# runs on to its end (the clock moves then) and the disc reads blank. Each row sets the signal's
# disposition itself: a job started in the background here would inherit SIGINT ignored.
failed=0
# row_fails WHAT: the row is wrong in WHAT; the table goes on, so every row's result is seen.
row_fails() {
  echo "FAIL: erase, $row: $1" >&2
  sed 's/^/    /' "$work/erase.txt" >&2
  row_bad=1
}
for sig in INT TERM HUP; do
  for left in default ignored; do
    row="$sig $left" row_bad=0
    if [ $left = default ]; then
      how="--default-signal=INT,TERM,HUP" step=0 seconds=3600
    else
      how="--default-signal=INT,TERM,HUP --ignore-signal=$sig" step=5 seconds=20
    fi
    drives '{"drives": [{"device": "sr0", "seconds": {"blankFull": '$seconds'},
      "medium": {"type": "cd-rw", "sessions": [{"tracks": [{"file": "'"$work"'/first.iso"}]}]}}]}'
    rm -f "$work/sig.log" "$work/erase.txt" "$work/info.txt"
    TVX_MOCK_KERNEL_TRACE=1 CLIENTS_STEP=$step run_logged "$work/sig.log" bash -c ". '$wait_sh'
      env $how '$tvx_drives' erase 1 full > '$work/erase.txt' 2>&1 &
      eraser=\$!
      wait_for_line '$work/sig.log' 'SG_IO \[a1 ' || exit 1
      kill -$sig \$eraser
      wait \$eraser
      echo \"erase: exit \$?\" >> '$work/erase.txt'
      python3 -c 'import os; os.open(\"/dev/sr0\", os.O_RDONLY | os.O_NONBLOCK | os.O_EXCL); print(\"free\")'
      [ $left = default ] || cdrskin dev=/dev/sr0 -minfo > '$work/info.txt' 2>&1 || true"
    said=$(grep -v '^erase: exit' "$work/erase.txt" | tail -n1)
    if [ $left = default ]; then
      grep -qx "erase: exit 3" "$work/erase.txt" || row_fails "not exit 3"
      case $said in
        "tvx-drives: cancelled; the drive may go on blanking the disc in "*) ;;
        *) row_fails "the last line is \"$said\"" ;;
      esac
    else
      grep -qx "erase: exit 0" "$work/erase.txt" && [ "$said" = erased ] || row_fails "not erased"
      grep -q "disk status: *empty" "$work/info.txt" || row_fails "the disc is not blank: $(cat "$work/info.txt")"
    fi
    grep -qx free "$work/sig.log" || row_fails "the drive was not let go"
    echo "row: erase, $row: $(tail -n1 "$work/erase.txt"), $said"
    failed=$((failed + row_bad))
  done
done
[ $failed -eq 0 ] || fail "$failed of the 6 stop signals' rows"

echo "tvx-drives erase on mocked drives: a CD-R and no disc refused before BLANK, stop signals while blanking"
