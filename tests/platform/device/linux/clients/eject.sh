#!/bin/sh
# util-linux eject on a mocked drive, as on a real one: it finds the node a removable whole disk
# that nothing mounts, opens the tray with the CD-ROM eject call and closes it again with -t; the
# drive then has its disc back, for tvx-drives and for a reader. -T toggles the tray by the drive's
# status (asked with no slot, as sr answers it) and -x sets its speed (CDROM_SELECT_SPEED).
#
#   tests/platform/device/linux/clients/eject.sh BUILD_DIR
. "$(dirname "$0")/common.sh"
need eject isoinfo

make_iso first
drives '{"drives": [{"device": "sr0", "medium": {"type": "cd-rom", "sessions": [{"tracks": [
  {"file": "first.iso"}]}]}}]}'
run_logged "$work/run.log" sh -c "
  set -e
  eject -v /dev/sr0
  echo '== out'; '$tvx_drives' list | grep -F 'disc \"'
  '$tvx_drives' disc 1 || echo \"disc: exit \$?\"
  eject -t /dev/sr0
  echo '== in'; '$tvx_drives' list | grep -F 'disc \"'
  isoinfo -d -i /dev/sr0
  echo '== toggled out'; eject -T /dev/sr0; '$tvx_drives' list | grep -F 'disc \"'
  echo '== toggled in'; eject -T /dev/sr0; '$tvx_drives' list | grep -F 'disc \"'
  echo '== speed'; eject -x 4 /dev/sr0; echo \"speed: exit \$?\"
  echo '== end'"
expect "$work/run.log" "trying to eject using CD-ROM eject command"
expect "$work/run.log" "CD-ROM eject command succeeded"
part() { sed -n "/^== $1\$/,/^== /p" "$work/run.log" > "$work/part.txt"; }
part out
expect "$work/part.txt" "disc \"No Disc\", tray open"
# tvx-drives disc says it as list does, not as the drive's sense.
expect "$work/part.txt" "no disc, tray open"
expect "$work/part.txt" "disc: exit 1"
expect_not "$work/part.txt" "sense"
part in
expect "$work/part.txt" "disc \"Data Disc\", tray closed"
part "toggled out"
expect "$work/part.txt" "disc \"No Disc\", tray open"
part "toggled in"
expect "$work/part.txt" "disc \"Data Disc\", tray closed"
part speed
expect "$work/part.txt" "speed: exit 0"
expect_not "$work/part.txt" "failed"
expect "$work/run.log" "Volume id: first"

echo "eject on a mocked drive: the tray opened and closed (also toggled), the disc back, the speed set"
