# Sourced by the suite's scripts: waits for a state with a deadline, never a fixed sleep.
#
# wait_for WHAT COMMAND [ARGS...]: runs COMMAND every 0.1 s until it succeeds; when the deadline
# passes first, says on stderr what it waited for and how long, and returns 1.
# The deadline: TVX_WAIT_SECONDS when set, else a share of the test's own time limit
# (TVX_TEST_SECONDS, which tests/CMakeLists.txt gives every test): a wait ends, saying why, well
# before ctest would kill the test without a word. A busy or a 2-core machine gets the whole room
# the limit allows, a quick machine loses nothing (the wait ends as soon as the state is there).
wait_seconds() {
  if [ -n "${TVX_WAIT_SECONDS:-}" ]; then
    echo "$TVX_WAIT_SECONDS"
  else
    # Two fifths of the limit: a test that waits for several things in turn mostly waits for one.
    echo $(((${TVX_TEST_SECONDS:-120} * 2 + 4) / 5))
  fi
}

wait_for() {
  local what=$1 limit
  shift
  limit=$(wait_seconds)
  local end=$((SECONDS + limit))
  while ! "$@"; do
    if [ "$SECONDS" -ge "$end" ]; then
      echo "waited $limit s for $what; it did not come" >&2
      return 1
    fi
    sleep 0.1
  done
}

# wait_for_line FILE TEXT: the file holds a line with TEXT (grep's pattern).
wait_for_line() {
  wait_for "\"$2\" in $(basename "$1")" grep -qs -- "$2" "$1"
}

# wait_gone PID: the process has ended.
wait_gone() {
  wait_for "process $1 to end" _wait_pid_gone "$1"
}
_wait_pid_gone() { ! kill -0 "$1" 2>/dev/null; }

# wait_monitor FILE: the dbus-monitor writing FILE watches the bus. Once it has become a monitor it
# prints the loss of its own name; a signal sent before then would pass unseen.
wait_monitor() {
  wait_for "dbus-monitor to watch the bus ($(basename "$1"))" grep -qs "member=NameLost" "$1"
}

# wait_count FILE TEXT N: the file holds at least N lines with TEXT.
wait_count() {
  wait_for "$3 \"$2\" in $(basename "$1")" _wait_count "$@"
}
_wait_count() { [ "$(grep -c -- "$2" "$1" 2>/dev/null || true)" -ge "$3" ]; }
