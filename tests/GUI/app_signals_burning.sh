#!/bin/bash
# A stop signal reaches the real program while it burns, as the caller left it: Torvane X on the
# Linux drive back-end (a kernel mocked by umockdev, its sr0 a slow writer with a blank CD-R) burns
# a data layout as a person does (Ctrl+B, then Return on the options sheet), and once the drive has
# taken a WRITE the program gets SIGINT (Ctrl+C in its terminal), SIGTERM (a stop asked of it) or
# SIGHUP (its terminal closed). Taken, each is a quit, and a quit while a window burns is refused:
# the alert says the window is still working, the burn runs on and closes the disc. Started with
# the signal ignored (`nohup`, a script's background job), the program never hears it: no alert,
# the burn runs on and the program quits by Ctrl+Q with status 0. Either way the burn ends with its
# result and the disc reads back whole (osirrox on the mocked kernel's export).
#   app_signals_burning.sh BUILD_DIR TORVANEX MKLAYOUT
# Runs inside tests/support/x-server-run.sh.
set -u
build=$1 bin=$2 mklayout=$3
. "$(dirname "$0")/../support/x-window.sh"
host=$build/tests/platform/device/linux/tvx-mock-drives-host
for tool in umockdev-wrapper xdotool osirrox; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
[ -n "${DISPLAY:-}" ] || { echo "app_signals_burning: run it under x-server-run.sh" >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/app-signals-burning.XXXXXX")
pid=
finish() {
  [ -z "$pid" ] || kill -9 "$pid" 2>/dev/null
  wait 2>/dev/null
  chmod -R u+rwX "$work" 2>/dev/null
  rm -rf "$work"
}
trap finish EXIT
ASAN_OPTIONS="verify_asan_link_order=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export ASAN_OPTIONS
unset TVX_SIMULATED_DRIVES
export QT_QPA_PLATFORM=xcb TVX_MOCK_KERNEL_TRACE=1

# A layout of some 1,500 blocks for the mocked sr0, whose every WRITE takes 30 ms: the burn runs for
# seconds after its first WRITE, however fast the machine.
mkdir -p "$work/Burn"
head -c 3000000 /dev/urandom >"$work/Burn/large.bin"
echo "a small file beside it" >"$work/Burn/notes.txt"
"$mklayout" "$work/Burn" "$work/burn.tvxd" --format 0x200 --drive TVXSIM "DVD-RW SIMWRITER" 1.00 \
  >"$work/mklayout.log" 2>&1 || { cat "$work/mklayout.log" >&2; exit 1; }
cat >"$work/drives.json" <<JSON
{"drives": [{"device": "sr0", "product": "DVD-RW SIMWRITER", "medium": {"type": "blank-cd-r"},
  "faults": [{"opcode": 42, "count": -1, "delayMs": 30, "key": 0, "asc": 0}]}]}
JSON

failures=0
row_fails() {
  echo "FAIL: $row: $*" >&2
  grep -v "mock-kernel" "$dir/out.log" | sed 's/^/    /' >&2
  failures=$((failures + 1))
}
# The program's shown windows.
shown() { xdotool search --onlyvisible --pid "$app" 2>/dev/null | wc -l; }
# Types KEYS into the first shown window named like PATTERN.
keys() {
  local w
  w=$(x_window "$1" 10 "$pid") || return 1
  shift
  xdotool windowfocus --sync "$w" key --clearmodifiers "$@" 2>/dev/null
}
options_shown() {
  xdotool search --onlyvisible --name "^Burn Options$" >/dev/null 2>&1 && return 0
  kill -0 "$pid" 2>/dev/null || return 1
  xdotool windowfocus --sync "$window" key --clearmodifiers ctrl+b 2>/dev/null
  sleep 0.5
  xdotool search --onlyvisible --name "^Burn Options$" >/dev/null 2>&1
}
writing() { grep -q "SG_IO \[2a" "$dir/out.log" || { kill -0 "$pid" 2>/dev/null && return 1; }; }
more_windows() { [ "$(shown)" -gt "$1" ] || ! kill -0 "$pid" 2>/dev/null; }
done_or_gone() {
  xdotool search --onlyvisible --name "^Burn Result$" >/dev/null 2>&1 || ! kill -0 "$pid" 2>/dev/null
}
gone() { ! kill -0 "$pid" 2>/dev/null; }

for sig in HUP TERM INT; do
  for left in default ignored; do
    row="$sig $left" dir=$work/$sig-$left
    mkdir -p "$dir"
    how="--default-signal=INT,TERM,HUP"
    [ $left = default ] || how="$how --ignore-signal=$sig"
    # shellcheck disable=SC2086 # the dispositions are words
    env $how XDG_CONFIG_HOME="$dir/config" umockdev-wrapper "$host" --drives "$work/drives.json" \
      --export "$dir/export" "$bin" "$work/burn.tvxd" >"$dir/out.log" 2>&1 &
    pid=$!
    window=$(x_window "^Data CD - burn$" 60 "$pid") || { row_fails "the layout window did not show"; continue; }
    app=$(xdotool getwindowpid "$window")
    # No window manager hands the keyboard round: the pointer rests where no window is.
    xdotool mousemove 1279 799
    wait_for "the burn options sheet" options_shown || { row_fails "no options sheet came"; kill -9 "$pid"; continue; }
    keys "^Burn Options$" Return
    wait_for "the first WRITE" writing || { row_fails "the burn never reached the drive"; kill -9 "$pid"; continue; }
    before=$(shown)
    kill -"$sig" "$app"
    if [ $left = default ]; then
      # Said: an alert comes over the burn's progress, which goes on.
      wait_for "the alert" more_windows "$before" && kill -0 "$pid" 2>/dev/null ||
        row_fails "no alert came after SIG$sig; the program $(gone && echo ended || echo runs)"
    fi
    wait_for "the burn's end" done_or_gone
    gone && row_fails "the program ended after SIG$sig"
    if ! gone; then
      # At the end: the layout window and the result, and the alert when there was one.
      want=2
      [ $left = ignored ] || want=3
      [ "$(shown)" = $want ] || row_fails "$(shown) windows at the end of the burn, not $want"
      xdotool search --onlyvisible --name "^Burn Result$" >/dev/null 2>&1 || row_fails "no burn result"
      x_shot "$dir/end.png"
      if [ $left = ignored ]; then
        # Away with the result, then Ctrl+Q quits.
        keys "^Burn Result$" Return
        keys "^Data CD - burn$" ctrl+q
        wait_for "the program to quit" gone || row_fails "Ctrl+Q did not quit"
      else
        # The refused quit's alert stays up, holding the keys; the disc was closed before the result
        # showed, so the program is ended here as a power cut would end it.
        kill -9 "$app"
      fi
    fi
    status=0
    wait "$pid" || status=$?
    pid=
    [ $left = default ] || [ $status = 0 ] || row_fails "status $status"
    # The disc: the track closed, the files read back.
    mkdir -p "$dir/back"
    osirrox -joliet on -indev "$dir/export/sr0/track01.iso" -extract / "$dir/back" >/dev/null 2>&1
    for f in large.bin notes.txt; do
      cmp -s "$work/Burn/$f" "$dir/back/Burn/$f" || cmp -s "$work/Burn/$f" "$dir/back/$f" ||
        row_fails "$f does not read back from the disc"
    done
    echo "row: SIG$sig $left: status $status, $(ls "$dir/export/sr0" 2>/dev/null | tr '\n' ' ')"
  done
done
[ $failures = 0 ] || exit 1
echo "a stop signal during a burn: taken, the quit is refused with an alert; ignored, unheard; the disc whole"
