#!/bin/sh
# While `tvx-drives erase` erases a CD-RW on the mocked kernel, the drive's tray is locked: another
# program that opens it meanwhile, with START STOP UNIT through SG_IO (as cdrdao does) or with the
# CD-ROM eject call, is refused (the drive says it is busy or its removal prevented; the kernel's
# call is refused while the node is held) and the erase ends with the disc erased. However the
# run ends (erased, the drive refusing BLANK, Ctrl+C), the lock is let go (PREVENT ALLOW MEDIUM
# REMOVAL 1 before BLANK, 0 at the end) and an eject afterwards opens the tray.
#
#   tests/platform/device/linux/clients/tray.sh BUILD_DIR
. "$(dirname "$0")/common.sh"
need python3 eject
make_iso first

# A second program's ejects, each on a plain open of the node (no O_EXCL, as cdrdao opens it): START
# STOP UNIT with LoEj through SG_IO, then the CD-ROM eject call; prints what each met.
cat > "$work/startstop.py" << 'PY'
import ctypes, fcntl, os, sys
class SgIoHdr(ctypes.Structure):
    _fields_ = [("interface_id", ctypes.c_int), ("dxfer_direction", ctypes.c_int),
                ("cmd_len", ctypes.c_ubyte), ("mx_sb_len", ctypes.c_ubyte),
                ("iovec_count", ctypes.c_ushort), ("dxfer_len", ctypes.c_uint),
                ("dxferp", ctypes.c_void_p), ("cmdp", ctypes.c_void_p), ("sbp", ctypes.c_void_p),
                ("timeout", ctypes.c_uint), ("flags", ctypes.c_uint), ("pack_id", ctypes.c_int),
                ("usr_ptr", ctypes.c_void_p), ("status", ctypes.c_ubyte),
                ("masked_status", ctypes.c_ubyte), ("msg_status", ctypes.c_ubyte),
                ("sb_len_wr", ctypes.c_ubyte), ("host_status", ctypes.c_ushort),
                ("driver_status", ctypes.c_ushort), ("resid", ctypes.c_int),
                ("duration", ctypes.c_uint), ("info", ctypes.c_uint)]
SG_IO, SG_DXFER_NONE = 0x2285, -1
cdb = (ctypes.c_ubyte * 6)(0x1B, 0, 0, 0, 0x02, 0)
sense = (ctypes.c_ubyte * 32)()
h = SgIoHdr(interface_id=ord("S"), dxfer_direction=SG_DXFER_NONE, cmd_len=6, mx_sb_len=32,
            cmdp=ctypes.addressof(cdb), sbp=ctypes.addressof(sense), timeout=10000)
fd = os.open(sys.argv[1], os.O_RDWR | os.O_NONBLOCK)
fcntl.ioctl(fd, SG_IO, h)
print("start stop: status %d sense %02X/%02X/%02X" % (h.status, sense[2] & 0x0F, sense[12], sense[13]))
CDROMEJECT = 0x5309
try:
    fcntl.ioctl(fd, CDROMEJECT)
    print("eject call: opened")
except OSError as e:
    print("eject call: refused, " + os.strerror(e.errno))
PY

# run END: erases sr0 (a CD-RW); while the drive blanks, the other programs try to open the tray.
# END is erased, refused (the drive refuses BLANK) or interrupted (Ctrl+C during the blank).
cat > "$work/run.sh" << 'RUN'
. "$1"
end=$2 work=$3 tvx_drives=$4
log=$work/kernel.$end.log
# Ctrl+C as a terminal sends it: a background job starts with SIGINT ignored, which the tool keeps.
env --default-signal=INT "$tvx_drives" erase 1 quick > "$work/erase.$end" 2>&1 &
erase=$!
if [ "$end" != refused ]; then
  wait_for_line "$log" 'SG_IO \[a1' || exit 1
  echo "== others" >&2
  python3 "$work/startstop.py" /dev/sr0 >&2
  echo "== others end" >&2
  [ "$end" = interrupted ] && kill -INT $erase
fi
wait $erase
echo "rc $?" >> "$work/erase.$end"
echo "== after" >&2
eject -r /dev/sr0 && echo "eject after: exit 0" >&2
RUN

bad=0
for end in erased refused interrupted; do
  faults=
  [ $end = refused ] && faults=', "faults": [{"opcode": 161, "count": -1, "key": 3, "asc": 81}]'
  # The blank lasts a minute on the drive's clock (12 of its commands): time for the others.
  drives '{"drives": [{"device": "sr0", "seconds": {"blankMinimal": 60},
    "medium": {"type": "cd-rw", "sessions": [{"tracks": [{"file": "'"$work"'/first.iso"}]}]}'"$faults"'}]}'
  log=$work/kernel.$end.log
  rc=0
  TVX_MOCK_KERNEL_TRACE=1 on_drives bash "$work/run.sh" "$wait_sh" $end "$work" "$tvx_drives" > "$log" 2>&1 || rc=$?
  [ $rc -eq 0 ] || { grep -v "^mock-kernel" "$log" >&2; fail "$end: the mocked kernel's run (exit $rc)"; }
  out=$work/erase.$end
  # The drive's commands: PREVENT 1 before BLANK, PREVENT 0 after it, before the eject after.
  sed -n 's/^mock-kernel sr0: SG_IO \[\([^]]*\)\].*/\1/p' "$log" > "$work/commands.$end"
  order=$(awk '$1 == "1e" { printf "1e.%s ", $5 } $1 == "a1" { printf "a1 " }' "$work/commands.$end")
  why=
  case $end in
    erased) grep -q "^erased$" "$out" && grep -q "^rc 0$" "$out" || why="the erase did not end erased" ;;
    refused) grep -q "^rc 1$" "$out" || why="the refused erase did not fail" ;;
    interrupted) grep -q "^rc 3$" "$out" || why="Ctrl+C did not end the erase" ;;
  esac
  case $order in
    "1e.01 a1 1e.00 "*) ;;
    *) why="$why; PREVENT/BLANK order: $order" ;;
  esac
  if [ $end != refused ]; then
    sed -n '/^== others$/,/^== others end$/p' "$log" > "$work/others.$end"
    grep -qE "start stop: status 2 sense (05/53/02|02/04/07)" "$work/others.$end" ||
      why="$why; START STOP was not refused"
    grep -q "eject call: refused" "$work/others.$end" || why="$why; the eject call opened the tray"
  fi
  grep -q "eject after: exit 0" "$log" || why="$why; the tray did not open afterwards"
  if [ -z "$why" ]; then
    echo "row: tvx-drives erase, $end | locked while erasing ($order): pass"
  else
    echo "row: tvx-drives erase, $end | FAIL: $why" >&2
    grep -v "^mock-kernel" "$log" >&2
    cat "$out" >&2
    bad=1
  fi
done
[ $bad -eq 0 ] || fail "the tray was not locked while the drive erased"
echo "tvx-drives erase on the mocked kernel: the tray locked while erasing, let go however it ended"
