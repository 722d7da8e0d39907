#!/bin/bash
# Runs a command (a test run) and fails when it left anything in the system's temporary folder or
# changed anything in the home folder of the user who ran it:
#   scripts/check-traces.sh ctest --test-dir build/default ...
# Entries of /tmp (or $TMPDIR) that were there before, or that other processes make during the run
# and own by another user, are not counted, nor the X servers' shared socket folder (.X11-unix,
# made by the first server and kept, as on any desktop). The command's own status comes first.
set -u
tmp=${TMPDIR:-/tmp}
home=${HOME:?}
before=$(mktemp "$tmp/check-traces.XXXXXX")
stamp=$(mktemp "$tmp/check-traces-stamp.XXXXXX")
trap 'rm -f "$before" "$stamp"' EXIT
ls -A "$tmp" | sort > "$before"
# The stamp's time is the start: what the home holds that is newer came from the run.
touch "$stamp"
sleep 1

"$@"
status=$?

left=$(ls -A "$tmp" | sort | comm -13 "$before" - | while read -r name; do
  case "$name" in "$(basename "$before")" | "$(basename "$stamp")" | .X11-unix) continue ;; esac
  [ -O "$tmp/$name" ] && echo "$tmp/$name"
done)
changed=$(find "$home" -xdev -newer "$stamp" ! -path "$home" 2>/dev/null | grep -v -e "^$home/.cache/ccache" || true)
if [ -n "$left" ]; then
  echo "check-traces: left in $tmp:" >&2
  echo "$left" >&2
fi
if [ -n "$changed" ]; then
  echo "check-traces: changed in $home:" >&2
  echo "$changed" >&2
fi
[ "$status" -eq 0 ] || exit "$status"
[ -z "$left" ] && [ -z "$changed" ]
