# Shared by the contextual-menu screen tests (sourced): skips (exit 77) without xdotool, ImageMagick
# or a display, makes the work folder ($work) removed at exit with the host ($hostpid), and gives
# fail, await and await_windows. The sourcing script sets $name first.
for tool in xdotool import; do
  command -v "$tool" > /dev/null || { echo "$name: SKIPPED (no $tool)"; exit 77; }
done
[ -n "${DISPLAY:-}" ] || { echo "$name: SKIPPED (no display; run under xvfb-run)"; exit 77; }
work=$(mktemp -d)
hostpid=
cleanup() {
  [ -n "$hostpid" ] && kill "$hostpid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "$name: $*"; cat "$work/host.out" "$work/host.err" 2>/dev/null; exit 1; }
. "$(dirname "${BASH_SOURCE[0]}")/../support/wait.sh"
# Waits until a file holds a line matching the pattern.
await() { wait_for_line "$1" "$2" || fail "no \"$2\" in $(basename "$1")"; }
# The visible windows of the host (its window and any open pop-up menu).
host_windows() { xdotool search --onlyvisible --class "tb-host" 2>/dev/null | wc -l; }
# Waits until the host shows at least N windows.
await_windows() { wait_for "$1 windows of the host" _host_shows "$1" || fail "the host never showed $1 windows"; }
_host_shows() { [ "$(host_windows)" -ge "$1" ]; }
