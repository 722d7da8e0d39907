#!/bin/sh
# tvx-drives erase on mocked drives: a disc that is not rewritable (a CD-R), and no disc (the tray
# open, or closed on nothing), are refused before BLANK is sent; Ctrl+C while the drive blanks ends the tool at once, saying the drive may go on
# blanking, and lets the drive go (another program can open it exclusively again).
#
#   tests/platform/device/linux/clients/erase.sh BUILD_DIR
. "$(dirname "$0")/common.sh"
need python3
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

# --- Ctrl+C while the drive blanks -------------------------------------------------------------------
# The drives' clock stands still (step 0): the blanking lasts until the tool is interrupted.
drives '{"drives": [{"device": "sr0", "seconds": {"blankFull": 3600},
  "medium": {"type": "cd-rw", "sessions": [{"tracks": [{"file": "'"$work"'/first.iso"}]}]}}]}'
TVX_MOCK_KERNEL_TRACE=1 CLIENTS_STEP=0 run_logged "$work/int.log" bash -c ". '$wait_sh'
  '$tvx_drives' erase 1 full > '$work/erase.txt' 2>&1 &
  eraser=\$!
  wait_for_line '$work/int.log' 'SG_IO \[a1 ' || exit 1
  kill -INT \$eraser
  wait \$eraser
  echo \"erase: exit \$?\" >> '$work/erase.txt'
  python3 -c 'import os; os.open(\"/dev/sr0\", os.O_RDONLY | os.O_NONBLOCK | os.O_EXCL); print(\"free\")'"
expect "$work/erase.txt" "erase: exit 3"
expect "$work/erase.txt" "cancelled; the drive may go on blanking the disc in"
expect "$work/int.log" "free"

echo "tvx-drives erase on mocked drives: a CD-R and no disc refused before BLANK, Ctrl+C while blanking"
