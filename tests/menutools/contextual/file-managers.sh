#!/usr/bin/env bash
# The contextual items in the desktop's file managers, on a session bus of the test's own:
# `tvx-contextual --install` writes Dolphin service menus, Nautilus scripts, Nemo actions and
# Thunar custom actions (beside the user's own) for every item a selection can bring (Halvard's
# items and VantrelCM's commands), each shown only for the selections it applies to: the table of
# file_manager_conditions.py judges every item x every selection x every file manager as each
# file manager reads its files. What a file manager cannot hold (Halvard's image preview, a
# submenu) is named by the install, and each line of its output is printed once. The service
# menu's action runs as Dolphin runs it (its Exec read by GLib's key-file parser, split as a shell
# would, %F the selected paths), a Thunar action as Thunar runs it (%F the quoted paths), a Nemo
# action as Nemo runs it (%F the paths in its quotes), a Nautilus script as Nautilus runs it (in
# the selection's folder, the names as arguments): VantrelCM's commands reach the browser,
# Halvard's add the file to the items folder and gather two into a new folder. An item the
# selection is not offered fails, with a desktop notice (Nautilus shows every script for any
# selection); --uninstall removes what --install wrote and nothing else (the user's own script and
# Thunar action stay as they were), and the folders --install made once they are empty, never one
# that was there before nor one holding a user's file. Where no Vantrel Browser is installed
# VantrelCM's commands are left out, and the output says why; the output says a running Thunar
# shows the change after `thunar -q`. What an item chosen in a file manager could not do (a name
# already in Halvard Items, no browser to hand a file to) fails it and is told in a desktop notice.
#   dbus-run-session -- file-managers.sh <tvx-contextual> <Halvard.grwmodule> <VantrelCM.plugin> <tb-simbrowser.app>
#                       <notification server stand-in>
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../../support/wait.sh"
program=$1
halvard=$2
vantrel=$3
browser=$4
notifications=$5
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || { echo "file-managers: skipped, no session bus"; exit 77; }
command -v /usr/bin/python3 >/dev/null || { echo "file-managers: skipped, no python3"; exit 77; }
work=$(mktemp -d)
cleanup() {
  [ -z "${notices_pid:-}" ] || kill "$notices_pid" 2>/dev/null || true
  [ -f "$work/peers/tb-simbrowser.log" ] && for p in $(grep -o '"pid":[0-9]*' "$work/peers/tb-simbrowser.log" | cut -d: -f2 | sort -u); do
    kill "$p" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "file-managers: $*"; for f in "$work"/*.out "$work"/*.err "$work"/peers/*.log; do [ -f "$f" ] && { echo "== $f"; cat "$f"; }; done; exit 1; }
await() { wait_for_line "$1" "$2" || fail "no \"$2\" in $(basename "$1")"; }

# The system's configuration is the test's own too (the machine's /etc/xdg may hold Thunar's actions).
export TB_ROOT="$work/tb" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state" \
  TB_PEER_LOG_DIR="$work/peers" TB_PEER_QUIT_AFTER=60 HOME="$work/home" XDG_CONFIG_DIRS="$work/xdg"
unset TB_SIMULATED_LAUNCH
mkdir -p "$TB_ROOT/user/Graftwork Modules" "$TB_ROOT/user/Contextual Menu Items" "$TB_ROOT/user/Applications" \
  "$work/docs" "$work/peers" "$HOME" "$XDG_DATA_HOME/nautilus/scripts"
cp -r "$halvard" "$TB_ROOT/user/Graftwork Modules/"
cp -r "$vantrel" "$TB_ROOT/user/Contextual Menu Items/"
cp -r "$browser" "$TB_ROOT/user/Applications/Vantrel Browser.app"
# Installed in a folder whose name needs quoting in every format.
mkdir -p "$work/bin dir"
cp "$program" "$work/bin dir/tvx-contextual"
program="$work/bin dir/tvx-contextual"
# A preference pane whose hardware test counts its runs: the menus tvx-contextual builds are never
# shown, so no item chosen here needs its answer and the tool must never run.
pane="$TB_ROOT/user/PreferencePanes/Counter.prefPane/Contents"
mkdir -p "$pane/Linux" "$pane/Resources"
cat > "$pane/Info.plist" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>CFBundleName</key><string>Counter</string>
<key>CFBundleExecutable</key><string>Counter.so</string>
<key>NSPrefPaneHardwareTest</key><string>test.sh</string></dict></plist>
XML
: > "$pane/Linux/Counter.so"
printf '#!/bin/sh\necho run >> "%s"\n' "$work/hardware-test.runs" > "$pane/Resources/test.sh"
chmod 755 "$pane/Linux/Counter.so" "$pane/Resources/test.sh"
# An empty folder of the user's own, where --install makes the one inside it.
mkdir -p "$XDG_DATA_HOME/nemo"
echo "letter" > "$work/docs/Letter 1.txt"
echo "other" > "$work/docs/Other.txt"
printf '#!/bin/sh\necho mine\n' > "$XDG_DATA_HOME/nautilus/scripts/Mine"
mkdir -p "$XDG_CONFIG_HOME/Thunar"
# The user's own actions as Thunar keeps them: translated names (xml:lang), a comment, their own
# order and layout. They must come back byte for byte.
cat > "$XDG_CONFIG_HOME/Thunar/uca.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<actions>
<!-- my actions: keep them in this order -->
<action>
	<icon>utilities-terminal</icon>
	<name>Open Terminal Here</name>
	<name xml:lang="de">Terminal hier öffnen</name>
	<name xml:lang="fr">Ouvrir un terminal ici</name>
	<unique-id>1234567890-1</unique-id>
	<command>exo-open --working-directory %f --launch TerminalEmulator</command>
	<description>Mine &amp; only mine</description>
	<description xml:lang="de">Meins &amp; nur meins</description>
	<patterns>*</patterns>
	<startup-notify/>
	<directories/>
</action>
<action>
	<icon>edit-find</icon>
	<name>Search  Here</name>
	<unique-id>1234567890-2</unique-id>
	<command>catfish --path=%f</command>
	<description><![CDATA[Find <files> & folders]]></description>
	<patterns>*</patterns>
	<directories/>
</action>
</actions>
XML
cp "$XDG_CONFIG_HOME/Thunar/uca.xml" "$work/uca.original"

"$notifications" > "$work/notices.out" &
notices_pid=$!
await "$work/notices.out" "^ready"

# With no browser installed (nor running), VantrelCM's command cannot act, and says so; --install
# leaves its commands out of the file managers' menus and says why.
mv "$TB_ROOT/user/Applications/Vantrel Browser.app" "$work/Vantrel Browser.app"
if "$program" --command "Show in Vantrel Browser" "$work/docs/Other.txt" > "$work/nobrowser.out" 2>&1; then
  fail "a command that could not act exited 0"
fi
grep -q "could not act: the application .* is not installed" "$work/nobrowser.out" ||
  fail "no reason given: $(cat "$work/nobrowser.out")"
await "$work/notices.out" '"summary": "\\"Show in Vantrel Browser\\" could not act"'
"$program" --install > "$work/install.out" 2> "$work/install.err" || fail "--install without a browser failed"
once() { [ -z "$(sort "$1" | uniq -d)" ] || fail "lines printed twice by $(basename "$1" .out): $(sort "$1" | uniq -d)"; }
once "$work/install.out"
for t in "Show in Vantrel Browser" "Get Info with Vantrel Browser"; do
  grep -qF "left out \"$t\": no Vantrel Browser (signature 'acVT') is installed" "$work/install.out" ||
    fail "--install does not say why \"$t\" is left out: $(cat "$work/install.out")"
  [ ! -e "$XDG_DATA_HOME/nautilus/scripts/$t" ] || fail "\"$t\" was installed with no browser to open"
  ! grep -qx "Name=$t" "$XDG_DATA_HOME"/kio/servicemenus/tvx-contextual*.desktop || fail "a service-menu action \"$t\""
  ! grep -q "<name>$t</name>" "$XDG_CONFIG_HOME/Thunar/uca.xml" || fail "a Thunar action \"$t\""
done
[ -x "$XDG_DATA_HOME/nautilus/scripts/Add to Halvard Items" ] || fail "Halvard's item was left out with VantrelCM's"
mv "$work/Vantrel Browser.app" "$TB_ROOT/user/Applications/Vantrel Browser.app"

"$program" --install > "$work/install.out" 2> "$work/install.err" || fail "--install failed"
once "$work/install.out"
grep -qF 'run `thunar -q`' "$work/install.out" || fail "--install does not say how a running Thunar shows the actions"
# Halvard's image preview is a picture in a submenu: no file manager's action holds one.
[ "$(grep "^left out" "$work/install.out")" = \
  'left out "Preview": what it offers is its submenu, which a file manager'"'"'s action cannot show' ] ||
  fail "the items left out with the browser installed: $(grep "^left out" "$work/install.out")"
# Nautilus cannot hide a script: the install names each item that applies to fewer selections.
for t in "Get Info with Vantrel Browser" "Show in Vantrel Browser" "Use as Desktop Picture" "Gather into New Folder"; do
  grep -q "^Nautilus shows \"$t\" for any selection" "$work/install.out" || fail "no word on Nautilus and \"$t\""
done
! grep -q '^Nautilus shows "Add to Halvard Items"' "$work/install.out" || fail "Nautilus and an item for any selection"

# Every item x every selection x every file manager, as each file manager reads its files.
samples="$work/samples"
mkdir -p "$samples/dir" "$samples/dir2"
printf 'a\n' > "$samples/a.txt"
printf 'b\n' > "$samples/b.txt"
for f in a.png b.png; do printf '\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\1\0\0\0\1\x08\x06\0\0\0\x1f\x15\xc4\x89' > "$samples/$f"; done
/usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/file_manager_conditions.py" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$samples" \
  > "$work/conditions.out" 2>&1 || fail "the file managers' conditions"
cat "$work/conditions.out"

# Dolphin: the action's Exec, read and split as the file manager does, %F the selected paths.
/usr/bin/python3 - "$XDG_DATA_HOME/kio/servicemenus" "Show in Vantrel Browser" "$work/docs/Letter 1.txt" > "$work/dolphin.out" 2> "$work/dolphin.err" <<'PY' || fail "the service menu's action failed"
import os, subprocess, sys
from gi.repository import GLib
folder, title, selection = sys.argv[1], sys.argv[2], sys.argv[3:]
for name in sorted(os.listdir(folder)):
    k = GLib.KeyFile()
    k.load_from_file(os.path.join(folder, name), GLib.KeyFileFlags.NONE)
    assert k.get_string('Desktop Entry', 'Type') == 'Service'
    for group in k.get_groups()[0]:
        if group.startswith('Desktop Action ') and k.get_string(group, 'Name') == title:
            ok, argv = GLib.shell_parse_argv(k.get_string(group, 'Exec'))
            argv = [a.replace('%%', '%') for a in argv]
            i = argv.index('%F')
            sys.exit(subprocess.run(argv[:i] + selection + argv[i + 1:]).returncode)
sys.exit('no action ' + title)
PY
await "$work/peers/tb-simbrowser.log" '"launch":true,"class":"misc","id":"mvis"'
grep '"launch":true' "$work/peers/tb-simbrowser.log" | grep -q "Letter 1.txt" || fail "the browser's event names no file"

# Thunar: the custom action's command with %F replaced by the quoted paths, split as a shell would.
/usr/bin/python3 - "$XDG_CONFIG_HOME/Thunar/uca.xml" "Get Info with Vantrel Browser" "$work/docs/Letter 1.txt" \
  > "$work/thunar.out" 2> "$work/thunar.err" <<'PY' || fail "the Thunar action failed"
import subprocess, sys
import xml.etree.ElementTree as ET
from gi.repository import GLib
actions = ET.parse(sys.argv[1]).getroot().findall('action')
assert any(a.findtext('name') == 'Open Terminal Here' for a in actions), 'the user action is gone'
for a in actions:
    if a.findtext('name') == sys.argv[2]:
        command = a.findtext('command').replace('%F', ' '.join(GLib.shell_quote(p) for p in sys.argv[3:]))
        ok, argv = GLib.shell_parse_argv(command)
        sys.exit(subprocess.run(argv).returncode)
sys.exit('no action ' + sys.argv[2])
PY
await "$work/peers/tb-simbrowser.log" '"launch":false,"class":"FNDR","id":"sinf"'

# Nemo: %F replaced by the paths, each in the action's quotes, the line split as GLib splits it.
mkdir -p "$work/docs/gather"
echo one > "$work/docs/gather/First note.txt"
echo two > "$work/docs/gather/Second.txt"
/usr/bin/python3 - "$XDG_DATA_HOME/nemo/actions" "Gather into New Folder" "$work/docs/gather/First note.txt" \
  "$work/docs/gather/Second.txt" > "$work/nemo.out" 2> "$work/nemo.err" <<'PY' || fail "the Nemo action failed"
import os, subprocess, sys
from gi.repository import GLib
folder, title, selection = sys.argv[1], sys.argv[2], sys.argv[3:]
for name in sorted(os.listdir(folder)):
    k = GLib.KeyFile()
    k.load_from_file(os.path.join(folder, name), GLib.KeyFileFlags.NONE)
    if k.get_string('Nemo Action', 'Name') != title:
        continue
    try:
        quote = {'single': "'", 'double': '"', 'backtick': '`'}.get(k.get_string('Nemo Action', 'Quote'), '')
    except GLib.Error:
        quote = ''  # none: the paths go in bare
    line = k.get_string('Nemo Action', 'Exec').replace('%F', ' '.join(quote + p + quote for p in selection))
    ok, argv = GLib.shell_parse_argv(line)
    sys.exit(subprocess.run(argv).returncode)
sys.exit('no action ' + title)
PY
gathered=$(find "$work/docs/gather" -mindepth 1 -maxdepth 1 -type d)
[ "$(cd "$gathered" 2>/dev/null && ls)" = "First note.txt"$'\n'"Second.txt" ] ||
  fail "Gather did not put both files in a new folder: $(find "$work/docs/gather")"

# Nautilus: in the folder, the names as arguments.
(cd "$work/docs" && NAUTILUS_SCRIPT_SELECTED_FILE_PATHS="$work/docs/Letter 1.txt"$'\n' \
  "$XDG_DATA_HOME/nautilus/scripts/Add to Halvard Items" "Letter 1.txt") > "$work/nautilus.out" 2> "$work/nautilus.err" \
  || fail "the Nautilus script failed"
items="$TB_ROOT/user/Halvard Items"
ls "$items" | grep -q "Letter 1.txt" || fail "nothing added to the items folder: $(ls "$items" 2>&1)"
# Added again: the name is taken there, and the person is told so.
if (cd "$work/docs" && "$XDG_DATA_HOME/nautilus/scripts/Add to Halvard Items" "Letter 1.txt") \
  > "$work/again.out" 2> "$work/again.err"; then
  fail "adding a name already in Halvard Items said nothing"
fi
grep -qF 'Could not add "Letter 1.txt" to Halvard Items - an item with the same name is already there.' \
  "$work/again.err" || fail "no word on the name already there: $(cat "$work/again.err")"
await "$work/notices.out" '"summary": "Add Failed", "body": "Could not add \\"Letter 1.txt\\" to Halvard Items'
[ "$(ls "$items" | grep -c "Letter 1.txt")" = 1 ] || fail "the items folder: $(ls "$items")"

# Two files: VantrelCM offers nothing for them, and the script says so.
if (cd "$work/docs" && "$XDG_DATA_HOME/nautilus/scripts/Show in Vantrel Browser" "Letter 1.txt" Other.txt) \
  > "$work/two.out" 2> "$work/two.err"; then
  fail "a command not offered for two files ran"
fi
grep -q "not offered" "$work/two.err" || fail "no word on a command not offered"
# Nautilus shows every script: one chosen for a selection it does not apply to says so where the
# person sees it.
if (cd "$work/docs" && "$XDG_DATA_HOME/nautilus/scripts/Gather into New Folder" "Other.txt") \
  > "$work/gather1.out" 2> "$work/gather1.err"; then
  fail "Gather ran for one file"
fi
await "$work/notices.out" '"summary": "\\"Gather into New Folder\\" is not offered"'
# The user's own file in a folder --install made: the folder stays.
echo "[Desktop Entry]" > "$XDG_DATA_HOME/kio/servicemenus/mine.desktop"
[ -s "$XDG_DATA_HOME/tvx-contextual/made-folders" ] || fail "--install kept no record of the folders it made"

# Installed twice (the second replaces the first's), the user's actions lead unchanged and ours follow.
"$program" --install > "$work/install2.out" 2> "$work/install2.err" || fail "the second --install failed"
/usr/bin/python3 - "$XDG_CONFIG_HOME/Thunar/uca.xml" "$work/uca.original" <<'PY' || fail "Thunar's actions after --install"
import sys
import xml.etree.ElementTree as ET
actions = ET.parse(sys.argv[1]).getroot().findall('action')
ids = [a.findtext('unique-id') for a in actions]
assert ids[:2] == ['1234567890-1', '1234567890-2'], ids
assert sorted(ids[2:]) == ['tvx-contextual-%d' % i for i in range(1, len(ids) - 1)] and len(ids) > 2, ids
text, original = open(sys.argv[1], encoding='utf-8').read(), open(sys.argv[2], encoding='utf-8').read()
end = original.rindex('</actions>')
assert text.startswith(original[:end].rstrip()), 'the user\'s actions changed'
PY
"$program" --uninstall > "$work/uninstall.out" || fail "--uninstall failed"
cmp "$XDG_CONFIG_HOME/Thunar/uca.xml" "$work/uca.original" || {
  diff "$work/uca.original" "$XDG_CONFIG_HOME/Thunar/uca.xml"
  fail "Thunar's actions are not the user's own, byte for byte, after --uninstall"
}
[ -z "$(ls "$XDG_DATA_HOME/kio/servicemenus" | grep '^tvx-contextual')" ] || fail "service menus stayed"
[ ! -e "$work/hardware-test.runs" ] ||
  fail "the pane's hardware test ran $(wc -l < "$work/hardware-test.runs") times, for no item that needed it"
[ "$(ls "$XDG_DATA_HOME/nautilus/scripts")" = "Mine" ] || fail "Nautilus scripts: $(ls "$XDG_DATA_HOME/nautilus/scripts")"
# The folders --install made go once empty; the user's own (made before, or holding their file) stay.
for gone in nemo/actions tvx-contextual; do
  [ ! -e "$XDG_DATA_HOME/$gone" ] || fail "$gone, made by --install, stayed after --uninstall: $(ls -A "$XDG_DATA_HOME/$gone")"
done
for kept in nemo kio/servicemenus/mine.desktop nautilus/scripts; do
  [ -e "$XDG_DATA_HOME/$kept" ] || fail "--uninstall removed the user's $kept"
done
[ -d "$XDG_CONFIG_HOME/Thunar" ] || fail "--uninstall removed the user's Thunar folder"
# A file that is no Thunar list is left alone by both.
printf '<actions><action>' > "$XDG_CONFIG_HOME/Thunar/uca.xml"
"$program" --install > "$work/broken.out" 2>&1 || true
[ "$(cat "$XDG_CONFIG_HOME/Thunar/uca.xml")" = '<actions><action>' ] || fail "a broken uca.xml was written over"
grep -q "cannot be read; left as it is" "$work/broken.out" || fail "no word on the broken uca.xml"
"$program" --uninstall > /dev/null 2>&1 || true
# Without one, --install makes a list Thunar reads, and --uninstall leaves the user without one.
rm "$XDG_CONFIG_HOME/Thunar/uca.xml"
"$program" --install > /dev/null || fail "--install without uca.xml failed"
xmllint --noout "$XDG_CONFIG_HOME/Thunar/uca.xml" || fail "the new uca.xml is no XML"
"$program" --uninstall > /dev/null || fail "--uninstall failed"
[ ! -e "$XDG_CONFIG_HOME/Thunar/uca.xml" ] || fail "--uninstall left a uca.xml of our making: $(cat "$XDG_CONFIG_HOME/Thunar/uca.xml")"

# The system's actions (Thunar's defaults, which a user without a uca.xml of their own sees): the
# installed file holds them and ours, and --uninstall gives the user back no file of their own. The
# first of XDG_CONFIG_DIRS that has one counts.
mkdir -p "$work/xdg-empty" "$work/xdg/Thunar" "$work/xdg-later/Thunar"
cat > "$work/xdg/Thunar/uca.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<actions>
<action>
	<icon>utilities-terminal</icon>
	<name>Open Terminal Here</name>
	<unique-id>1-1</unique-id>
	<command>exo-open --working-directory %f --launch TerminalEmulator</command>
	<description>Example for a custom action</description>
	<patterns>*</patterns>
	<startup-notify/>
	<directories/>
</action>
</actions>
XML
printf '<?xml version="1.0" encoding="UTF-8"?>\n<actions>\n</actions>\n' > "$work/xdg-later/Thunar/uca.xml"
export XDG_CONFIG_DIRS="relative/xdg:$work/xdg-empty:$work/xdg:$work/xdg-later"
"$program" --install > "$work/system-install.out" || fail "--install beside the system's actions failed"
/usr/bin/python3 - "$XDG_CONFIG_HOME/Thunar/uca.xml" <<'PY' || fail "the system's actions are not in the installed uca.xml"
import sys
import xml.etree.ElementTree as ET
ids = [a.findtext('unique-id') for a in ET.parse(sys.argv[1]).getroot().findall('action')]
assert ids[0] == '1-1' and len(ids) > 1 and all(i.startswith('tvx-contextual-') for i in ids[1:]), ids
PY
"$program" --uninstall > "$work/system-uninstall.out" || fail "--uninstall beside the system's actions failed"
[ ! -e "$XDG_CONFIG_HOME/Thunar/uca.xml" ] || {
  diff "$work/xdg/Thunar/uca.xml" "$XDG_CONFIG_HOME/Thunar/uca.xml"
  fail "--uninstall left the user a uca.xml of their own: Thunar would no longer follow the system's"
}
# A user who changed the list after the install keeps their file, without our actions.
"$program" --install > /dev/null || fail "the third --install failed"
sed -i 's|<name>Open Terminal Here</name>|<name>My Terminal</name>|' "$XDG_CONFIG_HOME/Thunar/uca.xml"
"$program" --uninstall > /dev/null || fail "the third --uninstall failed"
grep -q "My Terminal" "$XDG_CONFIG_HOME/Thunar/uca.xml" || fail "the user's own change went"
if grep -q "tvx-contextual-" "$XDG_CONFIG_HOME/Thunar/uca.xml"; then fail "our actions stayed"; fi
echo "file-managers: ok"
