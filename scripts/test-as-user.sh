#!/usr/bin/env bash
# Runs the tests whose behaviour depends on who runs them (ctest's label `user`: the user's id,
# another user, a file's permissions) as an ordinary user with no locale set (LANG, LC_ALL unset),
# as a person who is not root runs them; the rest of the suite runs alike for every user (its
# locale, HOME and XDG folders are the test wrapper's). Run as root after a build (CI does, after
# `make test`):
#   scripts/test-as-user.sh [USER]      (default tvx-ci; made when missing)
# For the run the build folder belongs to the user (ctest writes its logs and test lists there), and
# the folders above the checkout may be passed through by others (chmod o+x); the build folder goes
# back to root afterwards. The run must leave nothing in /tmp or the user's home (check-traces.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
user=${1:-tvx-ci}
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

chown -R "$user:" build/default
trap 'chown -R root: "$src/build/default"' EXIT
runuser -u "$user" -- env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$home" USER="$user" LOGNAME="$user" \
  SHELL=/bin/bash bash "$src/scripts/check-traces.sh" ctest --preset default -L user -j "${JOBS:-$(nproc)}"
