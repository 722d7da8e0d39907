#!/usr/bin/env bash
# The suite installed as a person installs it, and started from the install.
#  1. For one user (`make install PREFIX=$HOME/.local` as anyone): everything lands in the prefix,
#     the autostart entry in $XDG_CONFIG_HOME/autostart naming the installed halvard-menu.
#  2. Staged for a package (DESTDIR, prefix /usr): everything lands in DESTDIR, the autostart entry
#     in its etc/xdg/autostart; the list of installed files names the final places.
#  3. Every installed program and library finds the suite's libraries relative to itself (ldd: all
#     found, no build path; run paths only $ORIGIN-relative); desktop-file-validate passes every
#     installed entry.
#  4. With the build tree hidden (a mount namespace, where the system allows one) and
#     LD_LIBRARY_PATH unset, each program starts from the per-user install: torvanex shows its
#     chooser; halvard-menu loads the installed modules and registers its status item, whose menu
#     opens; tvx-preferences shows the installed KeystavePane; KeystaveTutorial shows its window;
#     tvx-contextual --install writes the file managers' entries and one of them runs; tvx-force-quit
#     lists the windows and ends the chosen application. No program maps a file of the build tree.
#  5. share/torvanex/uninstall.sh removes what the install wrote and the file managers' actions
#     tvx-contextual --install added; the user's own actions stay byte for byte.
#   dbus-run-session -- x-server-run.sh suite-install.sh <build> <src> <x-app> <tray-host> <standins.py> [shots]
set -euo pipefail
build=$(cd "$1" && pwd -P)
src=$2
xapp=$3
tray=$4
standins=$5
shots=${6:-}
say() { echo "suite-install: $*"; }
fail() {
  say "$*"
  for f in "$work"/*.out "$work"/*.err "$work"/calls.log; do [ -f "$f" ] && { echo "== $f"; cat "$f"; }; done
  exit 1
}

if [ "${SUITE_INSTALL_INSIDE:-}" != yes ]; then
  for tool in xdotool import openbox desktop-file-validate ldd readelf /usr/bin/python3; do
    command -v "$tool" >/dev/null || { say "skipped, $tool is not installed"; exit 77; }
  done
  [ -n "${DISPLAY:-}" ] && [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || { say "skipped, no display or bus"; exit 77; }
  work=$(mktemp -d)
  # The screenshots of the inner run are kept, whatever happened.
  trap '[ -z "$shots" ] || { mkdir -p "$shots" && cp "$work"/shots/*.png "$shots/" 2>/dev/null; }; rm -rf "$work"' EXIT
  home=$work/home
  prefix=$home/.local
  mkdir -p "$home" "$work/helpers"
  cp "$xapp" "$tray" "$work/helpers/"
  # A sanitizer build's report library (tests/support/sanitizer-reports.c) lies in the build tree,
  # which the programs below do not see: they load a copy, and report where every test's programs do.
  if [ -n "${TVX_SANITIZER_PRELOAD:-}" ] && [ -e "$TVX_SANITIZER_PRELOAD" ]; then
    cp "$TVX_SANITIZER_PRELOAD" "$work/helpers/"
    reports_library=$work/helpers/${TVX_SANITIZER_PRELOAD##*/}
    LD_PRELOAD=${LD_PRELOAD:-}
    LD_PRELOAD=${LD_PRELOAD//"$TVX_SANITIZER_PRELOAD"/$reports_library}
    export LD_PRELOAD TVX_SANITIZER_PRELOAD=$reports_library
  fi
  etc_entry=/etc/xdg/autostart/halvard-menu.desktop
  etc_before=$([ -e "$etc_entry" ] && stat -c %Y "$etc_entry" || echo none)

  # 1. For one user.
  HOME=$home XDG_CONFIG_HOME=$home/.config cmake --install "$build" --prefix "$prefix" > "$work/install.out" ||
    fail "the per-user install failed"
  entry=$home/.config/autostart/halvard-menu.desktop
  [ -f "$entry" ] || fail "no autostart entry in \$XDG_CONFIG_HOME/autostart"
  grep -qx "Exec=$prefix/bin/halvard-menu" "$entry" || fail "the autostart entry starts $(grep ^Exec= "$entry")"
  while IFS= read -r f; do
    case $f in "$home"/*) ;; *) fail "the per-user install wrote $f" ;; esac
  done < "$prefix/share/torvanex/installed-files"
  [ "$etc_before" = "$([ -e "$etc_entry" ] && stat -c %Y "$etc_entry" || echo none)" ] ||
    fail "the per-user install wrote $etc_entry"
  for f in bin/torvanex bin/halvard-menu bin/tvx-contextual bin/tvx-force-quit bin/tvx-preferences bin/tb-scselect \
    lib/torvanex/libtvx_toolbox.so lib/torvanex/libtvx_graftwork.so \
    "lib/tvx-toolbox/Graftwork Modules/Halvard.grwmodule/Contents/Linux/Halvard.so" \
    "lib/tvx-toolbox/Graftwork Modules/KeystaveModule.grwmodule/Contents/Linux/KeystaveModule.so" \
    "lib/tvx-toolbox/Contextual Menu Items/VantrelCM.plugin/Contents/Linux/VantrelCM.so" \
    lib/tvx-toolbox/PreferencePanes/KeystavePane.prefPane/Contents/Linux/KeystavePane.so \
    lib/tvx-toolbox/PreferencePanes/KeystavePane.prefPane/Contents/Resources/KeystaveTutorial.app/Contents/Linux/KeystaveTutorial \
    lib/tvx-toolbox/Applications/Preferences.app/Contents/Linux/tvx-preferences share/torvanex/uninstall.sh; do
    [ -e "$prefix/$f" ] || fail "not installed: $f"
  done
  for f in bin/tb-host bin/tb-simfinder bin/tb-simbrowser; do
    [ ! -e "$prefix/$f" ] || fail "a test stand-in was installed: $f"
  done

  # 2. Staged for a package.
  stage=$work/stage
  HOME=$home XDG_CONFIG_HOME=$home/.config DESTDIR=$stage cmake --install "$build" --prefix /usr > "$work/stage.out" ||
    fail "the staged install failed"
  grep -qx "Exec=/usr/bin/halvard-menu" "$stage/etc/xdg/autostart/halvard-menu.desktop" ||
    fail "no staged autostart entry naming /usr/bin/halvard-menu"
  while IFS= read -r f; do
    case $f in /usr/* | /etc/xdg/autostart/*) [ -e "$stage$f" ] || [ -L "$stage$f" ] || fail "listed, not staged: $f" ;;
      *) fail "the staged list names $f" ;; esac
  done < "$stage/usr/share/torvanex/installed-files"
  [ "$(find "$home/.config/autostart" -type f | wc -l)" = 1 ] || fail "the staged install wrote into the user's autostart"

  # 3. Run paths and entries, in both trees.
  elves=0
  while IFS= read -r -d '' f; do
    [ "$(head -c 4 "$f" | od -An -c | tr -d ' ')" = "177ELF" ] || continue
    elves=$((elves + 1))
    out=$(env -u LD_LIBRARY_PATH ldd "$f" 2>&1) || fail "ldd $f: $out"
    ! grep -q "not found" <<<"$out" || fail "$f: $(grep 'not found' <<<"$out")"
    ! grep -qF "$build" <<<"$out" || fail "$f loads from the build tree: $(grep -F "$build" <<<"$out")"
    runpath=$(readelf -d "$f" | sed -n 's/.*R\(UN\)\{0,1\}PATH.*\[\(.*\)\]/\2/p')
    case $runpath in "" | '$ORIGIN'*) ;; *) fail "$f has the run path $runpath" ;; esac
    grep -qF ":" <<<"$runpath" && fail "$f has more than one run path: $runpath"
  done < <(find "$prefix" "$stage" -type f -print0)
  [ "$elves" -ge 20 ] || fail "only $elves programs and libraries installed"
  while IFS= read -r -d '' f; do
    out=$(desktop-file-validate "$f" 2>&1) || fail "desktop-file-validate $f: $out"
    [ -z "$out" ] || fail "desktop-file-validate $f: $out"
  done < <(find "$prefix" "$stage" "$home/.config/autostart" -name '*.desktop' -print0)
  say "installed for one user and staged: $elves programs and libraries, entries valid"

  # The user's own file-manager actions, beside which tvx-contextual --install puts the suite's.
  data=$home/.local/share
  mkdir -p "$home/.config/Thunar" "$data/nautilus/scripts" "$data/nemo/actions" "$data/kio/servicemenus"
  cat > "$home/.config/Thunar/uca.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<actions>
<action>
	<icon>utilities-terminal</icon>
	<name>Open Terminal Here</name>
	<unique-id>1234567890-1</unique-id>
	<command>exo-open --working-directory %f --launch TerminalEmulator</command>
	<description>Mine &amp; only mine</description>
	<patterns>*</patterns>
	<directories/>
</action>
</actions>
XML
  printf '#!/bin/sh\necho mine\n' > "$data/nautilus/scripts/Mine"
  printf '[Nemo Action]\nName=Mine\nExec=true %%F\nSelection=any\nExtensions=any;\n' > "$data/nemo/actions/mine.nemo_action"
  printf '[Desktop Entry]\nType=Service\nActions=mine;\n\n[Desktop Action mine]\nName=Mine\nExec=true %%F\n' \
    > "$data/kio/servicemenus/mine.desktop"
  own=("$home/.config/Thunar/uca.xml" "$data/nautilus/scripts/Mine" "$data/nemo/actions/mine.nemo_action"
    "$data/kio/servicemenus/mine.desktop")
  mkdir "$work/own"
  for f in "${own[@]}"; do cp "$f" "$work/own/${f//\//_}"; done

  # 4. Started from the install, the build tree out of reach where the system allows it.
  export SUITE_INSTALL_INSIDE=yes SUITE_WORK=$work
  if unshare -c -m --keep-caps true 2>/dev/null && command -v setpriv >/dev/null; then
    # A copy of the suite installed for the whole machine (the Local domain) is hidden too: the
    # programs would scan it beside the per-user install and say what they refuse there.
    unshare -c -m --keep-caps bash -c 'mount -t tmpfs -o size=1m none "$1" && shift &&
      { [ ! -d /usr/local/lib/tvx-toolbox ] || mount -t tmpfs -o size=1m none /usr/local/lib/tvx-toolbox; } &&
      exec setpriv --inh-caps=-all --ambient-caps=-all -- "$@"' _ "$build" \
      bash "$0" "$build" "$src" "$xapp" "$tray" "$standins" "$shots"
  else
    say "no mount namespace here: the build tree stays visible (checked by the programs' mapped files)"
    bash "$0" "$build" "$src" "$xapp" "$tray" "$standins" "$shots"
  fi


  # 5. Undone from the prefix itself, by the user in their session: the file managers' actions
  # tvx-contextual --install added go too (they would run the program removed), and the user's own
  # stay byte for byte.
  grep -q "<unique-id>tvx-contextual-" "$home/.config/Thunar/uca.xml" || fail "no Thunar action of the suite to remove"
  HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$data sh "$prefix/share/torvanex/uninstall.sh" \
    > "$work/uninstall.out" || fail "uninstall.sh failed"
  for f in "${own[@]}"; do
    cmp -s "$f" "$work/own/${f//\//_}" || fail "the user's own $f changed: $(cat "$f" 2>&1)"
  done
  # What is left is the desktop's caches the install brought up to date, the user's own items (the
  # items folder is in $XDG_DATA_HOME, here inside the prefix) and actions, nothing of the suite.
  left=$(find "$prefix" "$home/.config/autostart" "$home/.config/Thunar" \( -type f -o -type l \) -print |
    grep -v "^$prefix/share/\(mime\|applications\|icons\|tvx-toolbox\)/" | grep -vxF "$(printf '%s\n' "${own[@]}")" || true)
  [ -z "$left" ] || fail "left after uninstall: $left"
  say "ok"
  exit 0
fi

# Inside: the per-user install only.
work=$SUITE_WORK
home=$work/home
prefix=$home/.local
helpers=$work/helpers
. "$src/tests/support/x-window.sh"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT
# The screenshots go to the work folder (the build tree may be hidden); the outer run copies them.
shot() { x_shot "$work/shots/$1.png"; }
mkdir -p "$work/shots"
gone() { local s; s=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) || return 0; [ -z "$s" ] || [ "$s" = Z ]; }
await() { wait_for_line "$1" "$2" || fail "no \"$2\" in $(basename "$1")"; }
# A program's mapped files name nothing of the build tree.
unmapped() {
  ! grep -qF "$build/" "/proc/$1/maps" 2>/dev/null || fail "$2 maps $(grep -F "$build/" "/proc/$1/maps" | head -3)"
}
if [ -e "$build/CMakeCache.txt" ]; then say "the build tree is visible"; else say "the build tree is out of reach"; fi
# The environment a desktop session gives, and nothing of the build.
session=(env -i PATH="$prefix/bin:/usr/bin:/bin" HOME="$home" DISPLAY="$DISPLAY"
  DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS" DBUS_SYSTEM_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS"
  XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" XDG_STATE_HOME="$home/.local/state"
  XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$work/runtime" LANG=C.UTF-8)
# A sanitizer build's programs keep what the test wrapper told them: the suppressions for the
# uninstrumented libraries, and where their reports go (a report there fails the test).
for option in ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS TSAN_OPTIONS TVX_SANITIZER_REPORTS; do
  [ -z "${!option:-}" ] || session+=("$option=${!option}")
done
[ -z "${TVX_SANITIZER_PRELOAD:-}" ] || session+=(LD_PRELOAD="$TVX_SANITIZER_PRELOAD")
run() { "${session[@]}" "$@"; }
# Started in the background as the program itself (env execs it: $! is the program's process).
start() {
  local out=$1
  shift
  "${session[@]}" "$@" > "$work/$out.out" 2> "$work/$out.err" &
  pid=$!
  pids+=($pid)
}
stop() {
  kill -TERM "$1" 2>/dev/null || true
  for _ in $(seq 100); do gone "$1" && return 0; sleep 0.1; done
  kill -KILL "$1" 2>/dev/null || true
}
mkdir -p -m 0700 "$work/runtime"
mkdir -p "$home/docs"
echo "letter" > "$home/docs/Letter.txt"

start_openbox "$work/openbox.out" || exit 1
pids+=($OPENBOX_PID)

# torvanex: its chooser.
start torvanex "$prefix/bin/torvanex"
x_window "^New Layout$" 60 > /dev/null || fail "torvanex showed no chooser"
unmapped $pid torvanex
shot chooser
stop $pid

# halvard-menu: the installed modules load, its status item registers, its menu opens.
/usr/bin/python3 "$standins" "$work/calls.log" watcher filemanager &
pids+=($!)
await "$work/calls.log" '"ready": true'
start menu "$prefix/bin/halvard-menu"
await "$work/menu.out" "ready, 2 module(s)"
await "$work/calls.log" '"call": "RegisterStatusNotifierItem"'
unmapped $pid halvard-menu
item=$(grep '"call": "RegisterStatusNotifierItem"' "$work/calls.log" | tail -1)
name=$(sed 's/.*"name": "\([^"]*\)".*/\1/' <<<"$item")
path=$(sed 's/.*"path": "\([^"]*\)".*/\1/' <<<"$item")
xdotool mousemove 600 20
/usr/bin/python3 -c 'import dbus, sys
dbus.Interface(dbus.SessionBus().get_object(sys.argv[1], sys.argv[2]), "org.kde.StatusNotifierItem").Activate(600, 20)' \
  "$name" "$path"
menu_open() { [ -n "$(xdotool search --onlyvisible --class halvard-menu 2>/dev/null)" ]; }
wait_for "the status item's menu" menu_open || fail "the status item's menu did not open"
shot status-menu
xdotool key Escape
stop $pid

# tvx-preferences with the installed pane, found in the System domain; the tutorial inside it.
pane=$prefix/lib/tvx-toolbox/PreferencePanes/KeystavePane.prefPane
start preferences "$prefix/bin/tvx-preferences" "$pane"
x_window "^KeystavePane$" 30 > /dev/null || fail "tvx-preferences showed no KeystavePane"
unmapped $pid tvx-preferences
# What a machine-wide copy (visible only where no mount namespace hides it) holds is not ours to judge.
! grep "skipped\|refused" "$work/preferences.err" | grep -v ": \(Graftwork: module \|preference pane \)/usr/local/lib/tvx-toolbox/" |
  grep -q . || fail "$(cat "$work/preferences.err")"
shot preferences
stop $pid
start tutorial "$pane/Contents/Resources/KeystaveTutorial.app/Contents/Linux/KeystaveTutorial"
x_window "KeystaveTutorial: Welcome" 30 > /dev/null || fail "KeystaveTutorial showed no window"
unmapped $pid KeystaveTutorial
shot tutorial
# Its practice menu, the second title of its menu-bar strip.
xdotool mousemove 147 8 click 1
x_window "KeystaveTutorial: The menu is open" 30 > /dev/null || fail "the tutorial's menu did not open"
shot tutorial-menu
xdotool key Escape
stop $pid
stop $pid

# tvx-contextual: the file managers' entries name the installed program, and one runs it.
run "$prefix/bin/tvx-contextual" --install > "$work/contextual.out" 2> "$work/contextual.err" || fail "tvx-contextual --install failed"
script="$home/.local/share/nautilus/scripts/Add to Halvard Items"
grep -qF "$prefix/bin/tvx-contextual" "$script" || fail "the Nautilus script runs $(tail -1 "$script")"
(cd "$home/docs" && run "$script" Letter.txt) > "$work/command.out" 2>&1 || fail "the installed command failed"
[ -L "$home/.local/share/tvx-toolbox/Halvard Items/Letter.txt" ] || fail "Add to Halvard Items did not add the letter"
# They stay for the uninstall to remove.

# tvx-force-quit: the desktop's windows listed; the chosen application ends.
start polite "$helpers/x-app" Polite
polite=$pid
x_window "^Polite$" 30 > /dev/null || fail "no Polite window"
start forcequit "$prefix/bin/tvx-force-quit"
w=$(x_window "^Force Quit Applications$" 30) || fail "no Force Quit window"
unmapped $pid tvx-force-quit
shot force-quit
xdotool windowactivate --sync "$w" 2>/dev/null || true
active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]; }
wait_for "the Force Quit window to be active" active "$w" || fail "the Force Quit window never became active"
xdotool key Return
wait_for "the listed application to end" gone $polite || fail "Force Quit did not end the application it listed"
say "every installed program started from the install"
