# Sourced by the scripts that drive a real program on an X server with xdotool.
#
# x_window PATTERN [SECONDS [PID]]: prints the id of the first shown window whose name matches
# PATTERN; says so on stderr and returns 1 if none showed in time. In a test the time is the share
# of the test's own limit that tests/support/wait.sh gives every wait; SECONDS (30) only where no
# test runs it (scripts/gui-shot.sh by hand). With a PID, the wait ends as soon as that process has
# ended (a program that died shows no window), saying so.
# It asks again every 0.2 s rather than using xdotool's --sync: a window that goes while xdotool
# walks the tree (a progress sheet, a fading note) ends that xdotool with BadWindow, and such a
# moment must not end the wait.
. "$(dirname "${BASH_SOURCE[0]}")/wait.sh"
x_window() {
  local limit w pid=${3:-}
  if [ -n "${TVX_TEST_SECONDS:-}${TVX_WAIT_SECONDS:-}" ]; then limit=$(wait_seconds); else limit=${2:-30}; fi
  local end=$((SECONDS + limit))
  while :; do
    w=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1) || true
    if [ -n "$w" ]; then
      echo "$w"
      return 0
    fi
    if [ -n "$pid" ] && ! kill -0 "$pid" 2>/dev/null; then
      echo "no window named like \"$1\": the program (process $pid) has ended" >&2
      return 1
    fi
    if [ "$SECONDS" -ge "$end" ]; then
      echo "no shown window named like \"$1\" after $limit s" >&2
      return 1
    fi
    sleep 0.2
  done
}

# start_openbox LOG: starts openbox on the display, its output into LOG, and waits until it has
# started whole (it runs its --startup command then); OPENBOX_PID names it. A window mapped while
# openbox was still starting, after it had taken the screen (_NET_SUPPORTING_WM_CHECK on the root),
# was seen to stay unmapped and unmanaged for good, with openbox idle: a test maps its windows
# only after this. Says why and returns 1 when openbox did not start in time.
start_openbox() {
  local log=$1
  rm -f "$log.ready"
  openbox --sm-disable --startup "touch '$log.ready'" >"$log" 2>&1 &
  OPENBOX_PID=$!
  if ! wait_for "openbox to start" _openbox_started "$log"; then
    echo "openbox $(kill -0 "$OPENBOX_PID" 2>/dev/null && echo "runs" || echo "has ended"); it said:" >&2
    cat "$log" >&2
    return 1
  fi
}
_openbox_started() {
  [ -e "$1.ready" ] && xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"
}

# x_shot FILE: a screenshot of the screen once it stands still (a sheet that slides in, a window
# still being drawn): the screen is read every 0.1 s until two readings in turn are the same, for at
# most a few seconds; a screen still moving then (a fade, a blinking caret) is shot as it is. The
# pictures are for a person to look at: nothing checks them, so a screen that never settles fails
# nothing.
x_shot() {
  local last= now _
  for _ in $(seq 20); do
    now=$(import -window root rgb:- 2>/dev/null | md5sum) || now=
    [ -n "$last" ] && [ "$now" = "$last" ] && break
    last=$now
    sleep 0.1
  done
  import -window root "$1"
}
