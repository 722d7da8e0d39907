#!/bin/bash
# Runs one test in surroundings of its own, whoever runs it and on whatever locale:
#   hermetic-run.sh command [arguments...]
# A private folder holds the test's HOME, XDG folders and TMPDIR; the locale is C.UTF-8; the
# administrator's folders (/usr/sbin, /sbin: partx, blkid, mkfs) are on PATH even for a user who
# lacks them, and python3 is the system's; the caller's desktop (display, session bus) is out of
# reach. The folder goes when the test ends, read-only parts included, and so do the processes the
# test left running; both go too when this script is killed (ctest ends a test past its time limit
# with SIGKILL, and a closed terminal or a cancelled CI job kills the whole run's process group).
# The test's exit status passes through (77: skipped), unless a sanitizer reported a fault in any of
# its programs.
# With TVX_TEST_CPU_LOG naming a file, the CPU time the test took (user and system seconds, its
# processes included) is added to it as a line "user sys wall command...": where a run's time goes.
set -u
# (Found without a program started: ctest names this script by its absolute path.)
support=${BASH_SOURCE[0]%/*}
case $support in /*) ;; *) support=$PWD/$support ;; esac
root=$(mktemp -d "${TMPDIR:-/tmp}/tvx-test.XXXXXX") || exit 1
group=
remove_root() {
  # What a test left read-only (an extracted disc keeps its modes) is made writable when the first
  # try fails, so a user who is not root can remove it too.
  rm -rf "$root" 2>/dev/null || { chmod -R u+rwX "$root" 2>/dev/null; rm -rf "$root"; }
}
# What is left of the test's process group gets SIGTERM, and SIGKILL when it has not gone in 5 s.
end_group() {
  [ -n "$1" ] && kill -TERM -- "-$1" 2>/dev/null || return 0
  local i
  for i in $(seq 50); do
    kill -0 -- "-$1" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -KILL -- "-$1" 2>/dev/null
}
finish() {
  end_group "$group"
  remove_root
}
trap finish EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

# The reaper: a process beside this one that learns the test's process group, then waits for this
# script to end, however it ends (its end closes the pipe). Ended by a signal it cannot trap, this
# script removed nothing: the reaper ends the test's processes and removes the folder. It is no
# child of this script and leads a session of its own (setsid --fork), so neither way of killing a
# test reaches it: ctest ends a test past its limit by killing the script and every process
# descended from it, and a closed terminal or a cancelled CI job kills the whole run's process group
# (make, ctest and every wrapper in it).
reap() {
  trap '' INT TERM HUP
  local group=
  read -r group
  while read -r _; do :; done
  [ -d "$root" ] || exit 0
  end_group "$group"
  remove_root
}
exec {reaper}> >(exec setsid --fork bash -c "$(declare -f end_group remove_root reap)"'; root=$1; reap' \
  reaper "$root" >/dev/null 2>&1)

# One mkdir for all (a program started per folder costs more than many a test).
mkdir -m 0700 "$root/home" "$root/config" "$root/data" "$root/cache" "$root/state" "$root/runtime"
# The temporary folder is shared as /tmp is: tests that run a part as another user (nobody) make
# their folders there and hand them over; so is the sanitizers' report folder.
chmod 0755 "$root"
mkdir -m 1777 "$root/tmp" "$root/sanitizer"
export HOME=$root/home
export XDG_CONFIG_HOME=$root/config XDG_DATA_HOME=$root/data XDG_CACHE_HOME=$root/cache
export XDG_STATE_HOME=$root/state XDG_RUNTIME_DIR=$root/runtime TMPDIR=$root/tmp
unset LANGUAGE LC_ALL LC_CTYPE LC_COLLATE LC_MESSAGES LC_NUMERIC LC_TIME LC_MONETARY
export LANG=C.UTF-8
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS XAUTHORITY
case ":$PATH:" in *:/usr/sbin:*) ;; *) PATH=$PATH:/usr/sbin ;; esac
case ":$PATH:" in *:/sbin:*) ;; *) PATH=$PATH:/sbin ;; esac
# python3 is the system's, whose packages the tests' helpers use (python3-dbus, python3-gi): a
# python3 of the caller's found first on PATH (pyenv's shims, a virtual environment) lacks them, and
# a shim costs seconds of CPU a call.
if [ -x /usr/bin/python3 ]; then
  mkdir "$root/bin"
  ln -s /usr/bin/python3 "$root/bin/python3"
  PATH=$root/bin:$PATH
fi
export PATH

# In a sanitizer build every program of the test reports into the folder, whoever started it and
# wherever its output goes; a report fails the test below. The system's own libraries (Qt, X, GLib,
# D-Bus, umockdev) are not built with the sanitizers: what they are told about those comes first,
# a test's own options after them, the report folder last. umockdev's preloaded library comes
# before the sanitizer's runtime (verify_asan_link_order).
# The build's preloaded library (TVX_SANITIZER_PRELOAD) points the runtimes at the folder once they
# run; without it, their log_path does, as far as it can (tests/support/sanitizer-reports.c).
export TVX_SANITIZER_REPORTS=$root/sanitizer
asan_log= ubsan_log= tsan_log=
if [ -n "${TVX_SANITIZER_PRELOAD:-}" ] && [ -e "$TVX_SANITIZER_PRELOAD" ]; then
  case ":${LD_PRELOAD:-}:" in
    *":$TVX_SANITIZER_PRELOAD:"*) ;;
    *) export LD_PRELOAD="$TVX_SANITIZER_PRELOAD${LD_PRELOAD:+:$LD_PRELOAD}" ;;
  esac
else
  asan_log=:log_path=$root/sanitizer/asan ubsan_log=:log_path=$root/sanitizer/ubsan
  tsan_log=:log_path=$root/sanitizer/tsan
fi
export ASAN_OPTIONS="verify_asan_link_order=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}$asan_log"
export LSAN_OPTIONS="suppressions=$support/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}$ubsan_log"
export TSAN_OPTIONS="suppressions=$support/tsan.supp:die_after_fork=0${TSAN_OPTIONS:+:$TSAN_OPTIONS}$tsan_log"

# Not exec: the folder is removed after the test, and a signal to this script reaches the test.
# The test leads a process group of its own (setsid), so what it leaves running is found and ended.
# It tells the reaper its group itself, before the test's command runs: this script killed at any
# moment after the fork leaves no test the reaper does not know.
setsid -w bash -c 'reaper=$0; echo "$$" >&"$reaper"; exec "$@" {reaper}>&-' "$reaper" "$@" &
child=$!
group=$child
# Stopped (ctest's interrupt, a person's Ctrl+C): the whole test ends with SIGTERM, which a program
# started in the background cannot ignore as it ignores SIGINT.
trap 'end_group "$group"; exit 143' TERM
trap 'end_group "$group"; exit 130' INT
wait "$child"
status=$?
if [ -n "${TVX_TEST_CPU_LOG:-}" ]; then
  # `times` prints the shell's own times, then those of the processes it waited for (run here,
  # not in a pipeline's subshell, which has waited for none).
  times >"$root/times"
  cpu=$(tail -n1 "$root/times" | sed 's/[ms]/ /g' | awk '{print $1 * 60 + $2, $3 * 60 + $4}')
  echo "$cpu $SECONDS $*" >>"$TVX_TEST_CPU_LOG"
fi
# A program's processes left running would write on after the test: they end before the reports
# are read.
end_group "$group"
group=
reports=("$root"/sanitizer/*)
if [ -e "${reports[0]}" ]; then
  cat "${reports[@]}" >&2
  if grep -qE "(ERROR|WARNING|FATAL): [A-Za-z]*Sanitizer|Sanitizer CHECK failed|runtime error:" "${reports[@]}"; then
    echo "hermetic-run: a sanitizer reported a fault (above); the test fails" >&2
    exit 1
  fi
fi
exit "$status"
