#!/bin/bash
# Runs a command (a test run) and fails when it left anything in the system's temporary folders
# ($TMPDIR, /tmp, /var/tmp, /dev/shm, and the trash folders there), changed anything in the home
# folder of the user who ran it, or left a process of its own running:
#   scripts/check-traces.sh ctest --test-dir build/default ...
# Entries that were there before, or that other processes make during the run and own by another
# user, are not counted, nor the X servers' shared socket folder (.X11-unix, made by the first
# server and kept, as on any desktop). The run's processes are known by a mark in their environment,
# which whatever they start inherits. The command's own status comes first.
set -u
tmp=${TMPDIR:-/tmp}
home=${HOME:?}
folders=("$tmp")
for d in /tmp /var/tmp /dev/shm; do
  [ -d "$d" ] && [ "$d" != "$tmp" ] && folders+=("$d")
done
state=$(mktemp -d "$tmp/check-traces.XXXXXX")
trap 'rm -rf "$state"' EXIT
# What a folder holds: its entries, and those of the trash folders in it (a move to the trash from
# that volume lands there, in folders made once per user).
holds() {
  ls -A "$1" | sed "s|^|$1/|"
  find "$1" -mindepth 1 -maxdepth 3 -path "$1/.Trash*" -user "$(id -u)" 2>/dev/null
}
for i in "${!folders[@]}"; do holds "${folders[$i]}" | sort >"$state/before.$i"; done
# The stamp's time is the start: what the home holds that is newer came from the run.
touch "$state/stamp"
sleep 1

mark=TVX_CHECK_TRACES_RUN=$$.$(date +%s%N)
env "$mark" "$@"
status=$?

left=$(for i in "${!folders[@]}"; do
  holds "${folders[$i]}" | sort | comm -13 "$state/before.$i" - | while read -r path; do
    case "$path" in "$state" | */.X11-unix) continue ;; esac
    [ -O "$path" ] && echo "$path"
  done
done)
# A build the command runs keeps its compiler cache in ~/.cache/ccache (and may make ~/.cache for it).
changed=$(find "$home" -xdev -newer "$state/stamp" ! -path "$home" 2>/dev/null | grep -v -e "^$home/.cache/ccache" -e "^$home/.cache$" || true)
# Processes that carry the run's mark and outlived it.
running=$(grep -lsxzF "$mark" /proc/[0-9]*/environ 2>/dev/null | while read -r f; do
  pid=${f#/proc/}
  pid=${pid%/environ}
  echo "$pid $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)"
done)
if [ -n "$left" ]; then
  echo "check-traces: left in the temporary folders:" >&2
  echo "$left" >&2
fi
if [ -n "$changed" ]; then
  echo "check-traces: changed in $home:" >&2
  echo "$changed" >&2
fi
if [ -n "$running" ]; then
  echo "check-traces: still running after the command:" >&2
  echo "$running" >&2
fi
[ "$status" -eq 0 ] || exit "$status"
[ -z "$left" ] && [ -z "$changed" ] && [ -z "$running" ]
