#!/usr/bin/env bash
# The dependency check (scripts/install-deps.sh, which `make build` and `make test` run first) by an
# ordinary user on a machine where everything is installed: it passes, says nothing, and installs
# nothing, whether or not it can leave its stamp. Each row is a scratch checkout holding a copy of
# the script, its stamp (scripts/../build/.install-deps.stamp) as `make deps` by root leaves it:
#  1. the build folder and a stamp of root's, older than the package database (a package was
#     installed since): the check runs again and cannot touch the stamp;
#  2. a build folder of root's without a stamp: the check cannot make one;
#  3. a build folder of the user's: the check leaves its stamp there.
# Root runs the check as nobody; an ordinary user runs it themselves, the folders made read-only
# (root passes every permission check, so that form needs another user; and a file's owner may set
# its times whatever its mode, so only root's run has the stamp itself refuse). apt-get and sudo are
# stand-ins that only say they were asked: a machine missing a package skips the test.
#   deps-check-by-anyone.sh SOURCE_DIR
set -euo pipefail
src=$(cd "$1" && pwd -P)
say() { echo "deps-check-by-anyone: $*"; }

work=$(mktemp -d)
trap 'chmod -R u+rwX "$work" 2>/dev/null; rm -rf "$work"' EXIT
chmod 0755 "$work"
mkdir "$work/bin"
for tool in apt-get sudo; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/asked"\nexit 1\n' "$tool" "$work" >"$work/bin/$tool"
  chmod 0755 "$work/bin/$tool"
done
: >"$work/asked"
chmod 0666 "$work/asked"

session=(env -i PATH="$work/bin:/usr/local/bin:/usr/bin:/bin" HOME=/nonexistent LANG=C.UTF-8)
if [ "$(id -u)" = 0 ]; then
  command -v setpriv >/dev/null || { say "skipped, setpriv is not installed"; exit 77; }
  id nobody >/dev/null 2>&1 || { say "skipped, there is no user nobody"; exit 77; }
  as_user() { setpriv --reuid="$(id -u nobody)" --regid="$(id -g nobody)" --clear-groups "${session[@]}" "$@"; }
  # What `make deps` as root leaves: root's folders and stamp, which nobody cannot write.
  lock() { :; }
else
  as_user() { "${session[@]}" "$@"; }
  # The same refusal for an ordinary user: folders and a stamp they cannot write.
  lock() { chmod a-w "$@"; }
fi
as_user test -x "$work/bin/apt-get" ||
  { say "skipped, the user cannot reach $work (a TMPDIR of root's alone)"; exit 77; }

# checkout NAME: a scratch checkout holding the script; the stamp's folder is NAME/build.
checkout() {
  mkdir -p "$work/$1/scripts"
  cp "$src/scripts/install-deps.sh" "$work/$1/scripts/"
  chmod -R a+rX "$work/$1"
}
rows=0
bad=0
# row NAME CHECKOUT: the check as the user passes, silent, asking apt-get nothing.
row() {
  local name=$1 dir=$work/$2 rc=0
  rows=$((rows + 1))
  as_user bash "$dir/scripts/install-deps.sh" >"$work/out" 2>&1 || rc=$?
  if [ -s "$work/asked" ]; then
    say "skipped, packages are missing here: $(cat "$work/asked")"
    exit 77
  fi
  if [ $rc -ne 0 ] || [ -s "$work/out" ]; then
    bad=$((bad + 1))
    say "FAIL $name: exit $rc"
    sed 's/^/    /' "$work/out"
  else
    say "ok   $name"
  fi
}

# 1. A stamp of root's, older than the package database and the script.
checkout stale
mkdir "$work/stale/build"
touch -d @1 "$work/stale/build/.install-deps.stamp"
lock "$work/stale/build/.install-deps.stamp" "$work/stale/build" "$work/stale"
row "a stale stamp the user cannot touch" stale

# 2. No stamp, in a folder the user cannot write.
checkout none
mkdir "$work/none/build"
lock "$work/none/build" "$work/none"
row "no stamp, a build folder the user cannot write" none

# 3. The user's own build folder: the stamp is left.
checkout own
mkdir "$work/own/build"
[ "$(id -u)" != 0 ] || chown -R nobody: "$work/own/build"
row "the user's own build folder" own
if [ ! -f "$work/own/build/.install-deps.stamp" ]; then
  bad=$((bad + 1))
  say "FAIL the check left no stamp in a build folder of the user's"
fi

echo "$rows rows, $bad failed"
[ $bad -eq 0 ]
