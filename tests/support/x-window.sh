# Sourced by the scripts that drive a real program on an X server with xdotool.
#
# x_window PATTERN [SECONDS [PID]]: prints the id of the first shown window whose name matches
# PATTERN, waiting up to SECONDS (30); says so on stderr and returns 1 if none showed. With a PID,
# the wait ends as soon as that process has ended (a program that died shows no window), saying so.
# It asks again every 0.2 s rather than using xdotool's --sync: a window that goes while xdotool
# walks the tree (a progress sheet, a fading note) ends that xdotool with BadWindow, and such a
# moment must not end the wait.
x_window() {
  local end=$((SECONDS + ${2:-30})) w pid=${3:-}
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
      echo "no shown window named like \"$1\" after ${2:-30} s" >&2
      return 1
    fi
    sleep 0.2
  done
}
