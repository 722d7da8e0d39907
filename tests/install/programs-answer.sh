#!/usr/bin/env bash
# Every program the install puts in place answers --help and --version as a person first asks it,
# from the install, with no display, no Wayland, no session bus and no Qt platform named: status 0,
# a usage naming the program (--help), the suite's version (--version), nothing on standard error,
# and nothing started (no instance folder, no preferences, no runtime files). The table names every
# installed program; one installed beside them that the table does not name fails too. The
# uninstall script is asked too: its usage for --help, a refusal for anything else, and nothing
# removed either way until it runs without arguments.
#   programs-answer.sh BUILD_DIR VERSION
set -uo pipefail
build=$(cd "$1" && pwd -P)
version=$2
. "$(dirname "${BASH_SOURCE[0]}")/../support/wait.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
home=$work/home
prefix=$home/.local
mkdir -p "$home"
HOME=$home XDG_CONFIG_HOME=$home/.config cmake --install "$build" --prefix "$prefix" >"$work/install.out" 2>&1 || {
  tail -n 30 "$work/install.out"
  echo "programs-answer: the install failed"
  exit 1
}

# Each installed program: its place in the prefix, and the name its usage gives it.
programs=(
  "bin/torvanex torvanex"
  "bin/halvard-menu halvard-menu"
  "bin/tvx-contextual tvx-contextual"
  "bin/tvx-force-quit tvx-force-quit"
  "bin/tvx-preferences tvx-preferences"
  "bin/tb-scselect tb-scselect"
  "lib/tvx-toolbox/Applications/Preferences.app/Contents/Linux/tvx-preferences tvx-preferences"
  "lib/tvx-toolbox/PreferencePanes/KeystavePane.prefPane/Contents/Resources/KeystaveTutorial.app/Contents/Linux/KeystaveTutorial KeystaveTutorial"
)
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Every program installed is in the table: the programs in bin, and those inside the bundles.
listed=$(for row in "${programs[@]}"; do echo "${row%% *}"; done | sort)
found=$(cd "$prefix" && {
  find bin -mindepth 1 -maxdepth 1 \( -type f -o -type l \) -executable -print
  find lib -type f -path '*/Contents/Linux/*' ! -name '*.so' -executable -print
} | sort)
extra=$(comm -13 <(echo "$listed") <(echo "$found"))
[ -z "$extra" ] || fail "installed, and not in the table: $(echo $extra)"

limit=$(($(wait_seconds) / 4 + 10))
for row in "${programs[@]}"; do
  path=${row%% *} name=${row#* }
  program=$prefix/$path
  [ -x "$program" ] || { fail "$path is not installed"; continue; }
  for flag in --help --version; do
    rm -rf "$work/session" && mkdir -p "$work/session/config" "$work/session/data" "$work/session/cache" &&
      mkdir -m 0700 "$work/session/runtime"
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u DBUS_SESSION_BUS_ADDRESS -u LD_LIBRARY_PATH \
      HOME="$home" XDG_CONFIG_HOME="$work/session/config" XDG_DATA_HOME="$work/session/data" \
      XDG_CACHE_HOME="$work/session/cache" XDG_RUNTIME_DIR="$work/session/runtime" \
      timeout -k 5 "$limit" "$program" "$flag" >"$work/out" 2>"$work/err" </dev/null
    status=$?
    what="$path $flag"
    if [ "$status" -ne 0 ]; then
      fail "$what: status $status$([ "$status" -eq 124 ] && echo " (no answer in $limit s)"): $(head -c 300 "$work/err")"
      continue
    fi
    [ -s "$work/err" ] && fail "$what wrote to standard error: $(head -c 300 "$work/err")"
    if [ "$flag" = --help ]; then
      grep -qi "^usage: .*$name" "$work/out" || fail "$what: no usage naming $name: $(head -c 300 "$work/out")"
    else
      grep -qF "$version" "$work/out" || fail "$what: no version $version: $(head -c 300 "$work/out")"
      [ "$(wc -l <"$work/out")" -le 2 ] || fail "$what says more than its name and version: $(head -c 300 "$work/out")"
    fi
    left=$(cd "$work/session" && find . -mindepth 2 -print)
    [ -z "$left" ] || fail "$what started something: $(echo $left)"
  done
done

# The uninstall script beside them answers as it is asked, and removes nothing unless run without
# arguments: --help prints its usage, anything else is refused with its usage on standard error.
# The file managers' actions tvx-contextual --install adds (which it also removes) are in place, so
# a run that uninstalled shows in the user's folders as well as in the prefix.
uninstall=$prefix/share/torvanex/uninstall.sh
actions=(env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS HOME="$home" XDG_CONFIG_HOME="$home/.config"
  XDG_DATA_HOME="$home/.local/share")
"${actions[@]}" "$prefix/bin/tvx-contextual" --install >"$work/actions.out" 2>&1 ||
  fail "tvx-contextual --install: $(head -c 300 "$work/actions.out")"
ls "$home/.local/share/nautilus/scripts" >/dev/null 2>&1 || fail "tvx-contextual --install wrote no Nautilus script"
snapshot() { (cd "$home" && find . -printf '%y %m %s %p\n' | sort); }
snapshot >"$work/before"
# Each row: the arguments, the status, and where the usage goes (out or err).
rows=(
  "--help|0|out"
  "-h|0|out"
  "--version|2|err"
  "--yes|2|err"
  "remove|2|err"
  "--help now|2|err"
)
for row in "${rows[@]}"; do
  IFS='|' read -r words want where <<<"$row"
  read -ra argv <<<"$words"
  "${actions[@]}" timeout -k 5 "$limit" sh "$uninstall" "${argv[@]}" >"$work/out" 2>"$work/err" </dev/null
  status=$?
  what="uninstall.sh $words"
  [ "$status" -eq "$want" ] || fail "$what: status $status, not $want: $(head -c 300 "$work/err")"
  other=err
  [ "$where" = out ] || other=out
  grep -q "^usage: uninstall.sh" "$work/$where" || fail "$what: no usage on standard $where: $(head -c 300 "$work/$where")"
  [ ! -s "$work/$other" ] || fail "$what wrote to standard $other: $(head -c 300 "$work/$other")"
  snapshot >"$work/after"
  cmp -s "$work/before" "$work/after" || fail "$what removed or changed: $(diff "$work/before" "$work/after" | head -n 8 | tr '\n' ' ')"
done
# Without arguments it uninstalls: the same table row by which the ones above are known to have
# removed nothing.
"${actions[@]}" sh "$uninstall" >"$work/out" 2>"$work/err" </dev/null || fail "uninstall.sh: $(head -c 300 "$work/err")"
[ ! -e "$prefix/bin/torvanex" ] || fail "uninstall.sh without arguments left bin/torvanex"
[ -z "$(ls "$home/.local/share/nautilus/scripts" 2>/dev/null)" ] ||
  fail "uninstall.sh without arguments left the file managers' actions: $(ls "$home/.local/share/nautilus/scripts")"
[ "$failures" -eq 0 ] || exit 1
echo "programs-answer: ${#programs[@]} installed programs answer --help and --version without a display;" \
  "uninstall.sh answers ${#rows[@]} ways and removes nothing until run without arguments"
