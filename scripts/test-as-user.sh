#!/usr/bin/env bash
# Runs tests as an ordinary user with no locale set (LANG, LC_ALL unset) and a TMPDIR of 100
# characters, the longest the suite allows, as a person who is not root runs them. Run as root after
# a build (CI runs the whole suite so, `make test`):
#   scripts/test-as-user.sh [COMMAND...]
# COMMAND runs in the checkout; without one, the tests whose behaviour depends on who runs them
# (ctest's label `user`). The user is TEST_USER (default tvx-ci), made when missing; JOBS, when
# set, reaches the command (`make test`'s tests at once).
# For the run the build folder belongs to the user (ctest writes its logs and test lists there), and
# the folders above the checkout may be passed through by others (chmod o+x); the build folder goes
# back to root afterwards. The run must leave nothing in /tmp, its TMPDIR or the user's home
# (check-traces.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
user=${TEST_USER:-tvx-ci}
[ $# -gt 0 ] || set -- ctest --preset default -L user -j "${JOBS:-$(nproc)}"
[ "$(id -u)" = 0 ] || { echo "test-as-user: run it as root" >&2; exit 2; }
[ -f build/default/CTestTestfile.cmake ] || { echo "test-as-user: build first (make build)" >&2; exit 2; }
id "$user" >/dev/null 2>&1 || useradd --create-home --shell /bin/bash "$user"
home=$(getent passwd "$user" | cut -d: -f6)
src=$PWD

# Every folder from / to the checkout is passed through by the user.
dir=$src
while [ "$dir" != / ]; do
  if ! runuser -u "$user" -- test -x "$dir"; then
    echo "test-as-user: letting others pass through $dir (chmod o+x)"
    chmod o+x "$dir"
  fi
  dir=$(dirname "$dir")
done
runuser -u "$user" -- test -r "$src/CMakeLists.txt" || { echo "test-as-user: $user cannot read $src" >&2; exit 2; }

# The TMPDIR: every socket, path and label of a test has to fit beside one this long.
top=$(mktemp -d /tmp/tvx-user.XXXXXX)
tmpdir=$top/$(head -c $((100 - ${#top} - 1)) /dev/zero | tr '\0' t)
mkdir "$tmpdir"
chown -R "$user:" "$top"
chown -R "$user:" build/default
trap 'chown -R root: "$src/build/default"; rm -rf "$top"' EXIT
echo "test-as-user: $* as $user, TMPDIR=$tmpdir"
runuser -u "$user" -- env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$home" USER="$user" LOGNAME="$user" \
  SHELL=/bin/bash TMPDIR="$tmpdir" ${JOBS:+JOBS="$JOBS"} bash "$src/scripts/check-traces.sh" "$@"
