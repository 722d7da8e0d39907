#!/bin/bash
# Runs one test in surroundings of its own, whoever runs it and on whatever locale:
#   hermetic-run.sh command [arguments...]
# A private folder holds the test's HOME, XDG folders and TMPDIR; the locale is C.UTF-8; the
# administrator's folders (/usr/sbin, /sbin: partx, blkid, mkfs) are on PATH even for a user who
# lacks them; the caller's desktop (display, session bus) is out of reach. The folder goes when the
# test ends, read-only parts included. The test's exit status passes through (77: skipped).
# With TVX_TEST_CPU_LOG naming a file, the CPU time the test took (user and system seconds, its
# processes included) is added to it as a line "user sys wall command...": where a run's time goes.
set -u
root=$(mktemp -d "${TMPDIR:-/tmp}/tvx-test.XXXXXX") || exit 1
finish() {
  # What a test left read-only (an extracted disc keeps its modes) is made writable when the first
  # try fails, so a user who is not root can remove it too.
  rm -rf "$root" 2>/dev/null || { chmod -R u+rwX "$root" 2>/dev/null; rm -rf "$root"; }
}
trap finish EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

# One mkdir for all (a program started per folder costs more than many a test).
mkdir -m 0700 "$root/home" "$root/config" "$root/data" "$root/cache" "$root/state" "$root/runtime"
# The temporary folder is shared as /tmp is: tests that run a part as another user (nobody) make
# their folders there and hand them over.
chmod 0755 "$root"
mkdir -m 1777 "$root/tmp"
export HOME=$root/home
export XDG_CONFIG_HOME=$root/config XDG_DATA_HOME=$root/data XDG_CACHE_HOME=$root/cache
export XDG_STATE_HOME=$root/state XDG_RUNTIME_DIR=$root/runtime TMPDIR=$root/tmp
unset LANGUAGE LC_ALL LC_CTYPE LC_COLLATE LC_MESSAGES LC_NUMERIC LC_TIME LC_MONETARY
export LANG=C.UTF-8
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS XAUTHORITY
case ":$PATH:" in *:/usr/sbin:*) ;; *) PATH=$PATH:/usr/sbin ;; esac
case ":$PATH:" in *:/sbin:*) ;; *) PATH=$PATH:/sbin ;; esac
export PATH

# Not exec: the folder is removed after the test, and a signal to this script reaches the test.
"$@" &
child=$!
trap 'kill -TERM "$child" 2>/dev/null; wait "$child"; exit 143' TERM
trap 'kill -INT "$child" 2>/dev/null; wait "$child"; exit 130' INT
wait "$child"
status=$?
if [ -n "${TVX_TEST_CPU_LOG:-}" ]; then
  # `times` prints the shell's own times, then those of the processes it waited for (run here,
  # not in a pipeline's subshell, which has waited for none).
  times >"$root/times"
  cpu=$(tail -n1 "$root/times" | sed 's/[ms]/ /g' | awk '{print $1 * 60 + $2, $3 * 60 + $4}')
  echo "$cpu $SECONDS $*" >>"$TVX_TEST_CPU_LOG"
fi
exit "$status"
