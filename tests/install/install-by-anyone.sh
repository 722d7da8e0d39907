#!/usr/bin/env bash
# The suite installed by an ordinary user into a folder of their own outside their home, as
# `make install PREFIX=/opt/...` does it (the user who runs the test, or nobody when root runs it):
#  1. The install ends well: halvard-menu's autostart entry goes to the user's own
#     $XDG_CONFIG_HOME/autostart (the system's folder is not theirs) and the output says so; it
#     names the installed program; nothing is written outside the prefix and that entry.
#  2. uninstall.sh removes it all, and the folders the install made (the prefix, the autostart
#     folder) once empty, down to the desktop's caches it made there; the folders that were there
#     before stay.
#  3. An install stopped halfway (a file where a folder must go) has written uninstall.sh and the
#     list of what it wrote first: the uninstall removes every file the install left.
#   install-by-anyone.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd -P)
say() { echo "install-by-anyone: $*"; }
fail() {
  say "$*"
  for f in "$work"/*.out; do [ -f "$f" ] && { echo "== $f"; tail -n 30 "$f"; }; done
  exit 1
}

work=$(mktemp -d)
trap 'chmod -R u+rwX "$work" 2>/dev/null; rm -rf "$work"' EXIT
chmod 0755 "$work"
user=$work/user
mkdir -p "$user/home" "$user/config" "$user/opt" "$user/opt2"

# The command line as the ordinary user, in a session of their own. Root runs it as nobody: the
# build folder's install_manifest.txt (cmake writes it at the end of every install) is a file of
# nobody's in a mount namespace of the test's own, the build folder itself stays as it is.
session=(env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$user/home" XDG_CONFIG_HOME="$user/config" LANG=C.UTF-8)
if [ "$(id -u)" = 0 ]; then
  for tool in setpriv unshare; do
    command -v "$tool" >/dev/null || { say "skipped, $tool is not installed"; exit 77; }
  done
  id nobody >/dev/null 2>&1 || { say "skipped, there is no user nobody"; exit 77; }
  chown -R nobody: "$user"
  as_nobody=(setpriv --reuid="$(id -u nobody)" --regid="$(id -g nobody)" --clear-groups)
  "${as_nobody[@]}" test -r "$build/cmake_install.cmake" ||
    { say "skipped, nobody cannot read the build folder $build"; exit 77; }
  unshare -m true 2>/dev/null || { say "skipped, no mount namespace here"; exit 77; }
  manifest=$build/install_manifest.txt
  [ -e "$manifest" ] || : >"$manifest"
  stand_in=$user/install_manifest.txt
  : >"$stand_in"
  chown nobody: "$stand_in"
  as_user() {
    unshare -m sh -c 'mount --bind "$1" "$2" && shift 2 && exec "$@"' _ "$stand_in" "$manifest" \
      "${as_nobody[@]}" "${session[@]}" "$@"
  }
else
  as_user() { "${session[@]}" "$@"; }
fi
as_user test -w "$user/opt" || { say "skipped, the user cannot reach $user/opt (a TMPDIR of root's alone)"; exit 77; }
if as_user sh -c 'test -w /etc/xdg/autostart || { [ ! -e /etc/xdg/autostart ] && test -w /etc/xdg; }'; then
  say "skipped, this user may write /etc/xdg/autostart"
  exit 77
fi
system_entry=/etc/xdg/autostart/halvard-menu.desktop
system_before=$([ -e "$system_entry" ] && stat -c %Y "$system_entry" || echo none)

# 1. Installed outside the home.
prefix=$user/opt/torvanex
as_user cmake --install "$build" --prefix "$prefix" >"$work/install.out" 2>&1 ||
  fail "the install by an ordinary user failed"
entry=$user/config/autostart/halvard-menu.desktop
[ -f "$entry" ] || fail "no autostart entry in the user's \$XDG_CONFIG_HOME/autostart"
grep -qx "Exec=$prefix/bin/halvard-menu" "$entry" || fail "the autostart entry starts $(grep ^Exec= "$entry")"
grep -qF "starts at login for this user only: /etc/xdg/autostart is not theirs to write: $entry" "$work/install.out" ||
  fail "the install does not say where the autostart entry went"
for f in bin/torvanex bin/halvard-menu bin/tvx-preferences share/torvanex/uninstall.sh share/applications/torvanex.desktop; do
  [ -e "$prefix/$f" ] || fail "not installed: $f"
done
while IFS= read -r f; do
  case $f in "$prefix"/* | "$entry") ;; *) fail "the install wrote $f" ;; esac
done <"$prefix/share/torvanex/installed-files"
[ "$system_before" = "$([ -e "$system_entry" ] && stat -c %Y "$system_entry" || echo none)" ] ||
  fail "the install wrote $system_entry"

# 2. Uninstalled: nothing is left, not even the folders it made; the user's own stay.
as_user sh "$prefix/share/torvanex/uninstall.sh" >"$work/uninstall.out" 2>&1 || fail "uninstall.sh failed"
left=$(find "$user/opt" "$user/config" -mindepth 1 -print)
[ -z "$left" ] || fail "left after the uninstall: $left"
[ -d "$user/opt" ] && [ -d "$user/config" ] || fail "the uninstall removed a folder it did not make"
say "installed by an ordinary user outside their home, the entry in their own autostart, all undone"

# 3. Stopped halfway: what it wrote is undone.
prefix=$user/opt2/torvanex
mkdir -p "$prefix/share"
[ "$(id -u)" != 0 ] || chown -R nobody: "$user/opt2"
echo "in the way" >"$prefix/share/mime"
if as_user cmake --install "$build" --prefix "$prefix" >"$work/halfway.out" 2>&1; then
  fail "the install went on past a file in the place of a folder"
fi
[ -x "$prefix/share/torvanex/uninstall.sh" ] || fail "an install stopped halfway left no uninstall.sh"
written=$(find "$prefix" "$user/config" \( -type f -o -type l \) ! -path "$prefix/share/mime" -print | sort)
[ "$(wc -l <<<"$written")" -ge 10 ] || fail "the install stopped before it wrote much: $written"
unlisted=$(comm -23 <(echo "$written") <(sort -u "$prefix/share/torvanex/installed-files"))
[ -z "$unlisted" ] || fail "written and not listed: $unlisted"
as_user sh "$prefix/share/torvanex/uninstall.sh" >"$work/uninstall2.out" 2>&1 || fail "uninstall.sh failed"
left=$(find "$user/opt2" "$user/config" -mindepth 1 ! -path "$prefix" ! -path "$prefix/share" ! -path "$prefix/share/mime" -print)
[ -z "$left" ] || fail "left after the uninstall of an install stopped halfway: $left"
say "an install stopped halfway is undone by the uninstall.sh it wrote first"
