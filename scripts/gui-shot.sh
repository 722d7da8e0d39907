#!/usr/bin/env bash
# Starts Torvane X under a virtual display with simulated drives and fresh per-user folders, and
# saves screenshots of a scenario into a folder:
#   launch    splash.png (after 1 s) and chooser.png (once it shows); checks the chooser is centred
#   document  starts on a .tvxd it writes (document.png); a second launch hands a file over and
#             exits 0; a launch without files opens nothing new; after kill -9 the next launch is
#             primary at once
#   new-data-layout  presses the chooser's Data CD mnemonic and saves the new window
#   data-layout  opens a data layout of a small folder written by tools/mklayout
#   audio-layouts  presses the chooser's Audio CD, Mixed Mode CD and CD Extra mnemonics in turn and
#             saves each new window
#   copy      a copy layout whose source is machine.json's sr1 (copy-window.png)
#   panels    disc information with its CD-Text sheet, a track being saved, drive information, the
#             progress colours (the sample's fill checked green) and the updater after an update
#             from a loopback HTTPS server
#   sheets    the layout windows' sheets and drawers, taken by the window tests' own picture steps
#             on simulated drives (the real widgets driven by QTest on the virtual display): the
#             CD-Text sheet, the burn options sheet naming the CD-Text that will be cut, the texts
#             written with "?", the tracks padded to 4 s and a DVD's earlier session left out, a
#             Mixed Mode disc's title on a drive that writes session at once and on one that cannot
#             (CD-Text off with the reason, and the result saying so), the copy's catalog number
#             and ISRCs left out track at once, the
#             alerts of a disc or an image folder without room and of 100 tracks, the erase
#             confirmation (of a written and of a blank disc), the missing-files sheet, a data
#             burn's options, progress and result sheets, the copy window made small during a copy
#             and at its least size, with its tray open, reading a disc into its temporary image and
#             waiting for a blank disc, the source speed test's question and a cancelled image's
#             result, every sheet of a burn and of a one-drive copy over its window shrunk to its
#             least size, the mixed-mode and CD Extra windows' two tabs, the data options drawer and
#             the audio options drawer
#   unreadable  the alert the real program shows over the chooser for a damaged layout file
#             (unreadable-layout.png); checks it is stacked above the chooser and has the focus
#   mp3       an MP3 CD window with a few tracks and the note of the picture left out (mp3-note.png,
#             mp3-layout.png); checks the note sits on its window and above it; SIGTERM asks to save
#             the changed layout (mp3-save-question.png) and Don't Save ends the program with 0;
#             the encoding sheet and the encode failure alert
# Usage: scripts/gui-shot.sh <scenario> <folder>
set -euo pipefail
scenario=${1:?scenario: launch, document, new-data-layout, data-layout, audio-layouts, copy, panels, sheets, unreadable or mp3}
out=$(mkdir -p "${2:?output folder}" && cd "$2" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${TVX_BIN:-$root/build/default/GUI/torvanex}
[ -x "$bin" ] || { echo "gui-shot: $bin is not built" >&2; exit 1; }

fresh=$(mktemp -d)
trap 'rm -rf "$fresh"' EXIT
for d in config runtime cache home; do mkdir -m 700 "$fresh/$d"; done
export XDG_CONFIG_HOME=$fresh/config XDG_RUNTIME_DIR=$fresh/runtime XDG_CACHE_HOME=$fresh/cache HOME=$fresh/home
export TVX_SIMULATED_DRIVES=${TVX_SIMULATED_DRIVES:-$root/platform/simdrive/examples/machine.json}
export TVX_SHOT_BIN=$bin TVX_SHOT_OUT=$out TVX_SHOT_ROOT=$root

# Helpers of the scenarios, each of which runs in its own bash under xvfb-run: they come from a
# file every such bash reads as it starts (BASH_ENV; xvfb-run's own sh would drop exported functions).
cat >"$fresh/helpers.sh" <<'HELPERS'
. "$TVX_SHOT_ROOT/tests/support/x-window.sh"
# Rests the pointer in the screen's corner, away from the windows it would hover over. It starts in
# the middle, and Xvfb moves it only once a client is connected: the move is repeated until it held.
park_pointer() {
  for _ in $(seq 20); do
    xdotool mousemove 1 1
    xdotool getmouselocation | grep -q "^x:1 y:1 " && break
    sleep 0.05
  done
}

# Whether the window ID is no longer shown.
_not_viewable() { ! xwininfo -id "$1" 2>/dev/null | grep -q "IsViewable"; }

# Prints the id of the program's alert (its window titled as the program) once one shows; fails
# when none does in time.
program_alert() { wait_for "the program's alert" _program_alert; }
_program_alert() {
  local id
  id=$(xwininfo -root -children | awk '/"Torvane X": \("torvanex"/ {print $1; exit}')
  [ -n "$id" ] && echo "$id"
}

# Runs the window tests named on standard input ("<test> <function>" lines) on this display: their
# picture steps save what they show into the output folder (each test names that folder its own way).
# TVX_SHOT_STEPS=no leaves them out (the end-to-end test checks only the real program's part).
picture_steps() {
  local test function log rc
  if [ "${TVX_SHOT_STEPS:-yes}" = no ]; then cat >/dev/null; return 0; fi
  while read -r test function; do
    log=$TVX_SHOT_OUT/${function%%:*}.log
    rc=0
    QT_QPA_PLATFORM=xcb TZ=Europe/Berlin TVX_SHOT_DIR=$TVX_SHOT_OUT TVX_LOOKS_DIR=$TVX_SHOT_OUT \
      TVX_TEST_SHOTS=$TVX_SHOT_OUT "$TVX_SHOT_TESTS/$test" "$function" >"$log" 2>&1 || rc=$?
    case $rc in
    0) ;;
    77) echo "gui-shot: $test $function skipped: $(grep -m1 SKIP "$log")" ;;
    *) tail -20 "$log" >&2; echo "gui-shot: $test $function failed" >&2; return 1 ;;
    esac
  done
}
HELPERS
export BASH_ENV=$fresh/helpers.sh
export TVX_SHOT_TESTS=$root/build/default/tests/GUI

case "$scenario" in
launch)
  inner='
    set -euo pipefail
    "$TVX_SHOT_BIN" & pid=$!
    park_pointer
    x_shot "$TVX_SHOT_OUT/splash.png"
    # The chooser follows the splash (3 s): its place is read once it shows and has settled.
    win=$(x_window "^New Layout$" 60 $pid)
    centred() {
      geo=$(xwininfo -id "$win")
      x=$(awk "/Absolute upper-left X/{print \$4}" <<<"$geo"); y=$(awk "/Absolute upper-left Y/{print \$4}" <<<"$geo")
      w=$(awk "/Width:/{print \$2}" <<<"$geo"); h=$(awk "/Height:/{print \$2}" <<<"$geo")
      dx=$(( 2*x + w - 1280 )); dy=$(( 2*y + h - 800 ))
      [ "${dx#-}" -le 2 ] && [ "${dy#-}" -le 2 ]
    }
    wait_for "the chooser centred" centred || true
    x_shot "$TVX_SHOT_OUT/chooser.png"
    xwininfo -root -tree > "$TVX_SHOT_OUT/windows.txt"
    echo "chooser ${w}x${h}+${x}+${y}; off centre by ${dx}/2, ${dy}/2 pixels"
    [ "${dx#-}" -le 2 ] && [ "${dy#-}" -le 2 ] || { echo "gui-shot: chooser not centred" >&2; exit 1; }
    kill -TERM $pid
    rc=0; wait $pid || rc=$?
    echo "exit status after SIGTERM: $rc"
    [ $rc = 0 ]
  '
  ;;
document)
  inner='
    set -euo pipefail
    # A step that fails leaves no instance behind holding the caller'"'"'s output open.
    pid=
    trap '"'"'[ -z "$pid" ] || kill -9 $pid 2>/dev/null || true'"'"' EXIT
    sig="<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>Signature</key><string>QOR TVX 9988</string></dict></plist>"
    cd "$HOME"
    for n in a b c; do printf "%s" "$sig" > "$n.tvxd"; done
    "$TVX_SHOT_BIN" a.tvxd & pid=$!
    park_pointer
    x_window "^Data CD - a$" 60 $pid >/dev/null
    x_shot "$TVX_SHOT_OUT/document.png"
    if xdotool search --onlyvisible --name "^New Layout$" >/dev/null; then echo "gui-shot: the chooser showed" >&2; exit 1; fi
    # A temporary file of the running instance (it cleared its folders when it started).
    tmpd="$XDG_CACHE_HOME/torvane-x/QORTVX_TEMPDIR_1456AHG"
    mkdir -p -m 700 "$tmpd"; printf x > "$tmpd/tvxt1"
    start=$(date +%s%N)
    # The launches that hand over end by themselves (the program gives a silent primary 10 s); the
    # bound only keeps a launch that wrongly stays from holding the test.
    rc=0; timeout 60 "$TVX_SHOT_BIN" b.tvxd || rc=$?
    echo "second launch: exit $rc after $(( ($(date +%s%N) - start) / 1000000 )) ms"
    [ -f "$tmpd/tvxt1" ] && echo "the first instance'"'"'s temporary files stayed"
    x_window "^Data CD - b$" 60 $pid >/dev/null
    before=$(xwininfo -root -tree | grep -c "Data CD -" || true)
    rc=0; timeout 60 "$TVX_SHOT_BIN" || rc=$?
    echo "launch without files: exit $rc"
    # A window it wrongly opened would show within moments; nothing tells that none came.
    sleep 0.5
    after=$(xwininfo -root -tree | grep -c "Data CD -" || true)
    [ "$before" = "$after" ] || { echo "gui-shot: a launch without files opened a window" >&2; exit 1; }
    xwininfo -root -tree > "$TVX_SHOT_OUT/windows.txt"
    import -window root "$TVX_SHOT_OUT/two-documents.png"
    { kill -9 $pid; wait $pid; } 2>/dev/null || true
    # Primary means it opens the window itself; a launch that took itself for a second one would
    # hand over to nobody and end. How long a loaded machine takes to start it does not matter.
    "$TVX_SHOT_BIN" c.tvxd & pid=$!
    win=$(x_window "^Data CD - c$" 60 $pid) || { echo "gui-shot: after kill -9 the next launch ended without a window" >&2; exit 1; }
    echo "after kill -9 the next launch is primary"
    xdotool windowfocus --sync "$win"
    xdotool key ctrl+w
    # Its exit is waited for (bounded only so that a program that stays fails instead of hanging).
    if ! wait_gone $pid; then echo "gui-shot: closing the last window did not end the program" >&2; exit 1; fi
    rc=0; wait $pid || rc=$?
    pid=
    echo "closing the last window ended the program: exit $rc"
    [ $rc = 0 ]
  '
  ;;
new-data-layout)
  # The chooser's Data CD mnemonic opens a new data layout window (new-data-layout.png).
  inner='
    set -euo pipefail
    "$TVX_SHOT_BIN" & pid=$!
    park_pointer
    win=$(x_window "^New Layout$" 60 $pid)
    xdotool windowfocus --sync "$win"
    xdotool key alt+d
    x_window "^Data CD - " 60 $pid >/dev/null
    x_shot "$TVX_SHOT_OUT/new-data-layout.png"
    kill -TERM $pid
    rc=0; wait $pid || rc=$?
    [ $rc = 0 ]
  '
  ;;
audio-layouts)
  # New Audio CD, Mixed Mode CD and CD Extra windows from the chooser (audio-layout.png,
  # mixed-layout.png, extra-layout.png); each is closed before the chooser is asked again.
  inner='
    set -euo pipefail
    "$TVX_SHOT_BIN" & pid=$!
    park_pointer
    for entry in "a Audio CD audio" "m Mixed Mode CD mixed" "e CD Extra extra"; do
      set -- $entry
      key=$1; name=$(echo "$entry" | cut -d" " -f2- | sed "s/ [a-z]*$//"); file=${!#}
      win=$(x_window "^New Layout$" 60 $pid)
      xdotool windowfocus --sync "$win"
      xdotool key "alt+$key"
      layout=$(x_window "^$name - " 60 $pid)
      x_shot "$TVX_SHOT_OUT/$file-layout.png"
      xdotool windowfocus --sync "$layout"
      xdotool key ctrl+n
    done
    kill -TERM $pid
    rc=0; wait $pid || rc=$?
    [ $rc = 0 ]
  '
  ;;
data-layout)
  # A data layout of a small folder written by mklayout, opened on the simulated machine
  # (data-layout.png).
  export TVX_MKLAYOUT=${TVX_MKLAYOUT:-$root/build/default/tools/mklayout/mklayout}
  inner='
    set -euo pipefail
    mkdir -p "$HOME/Pictures/Holiday 2026" "$HOME/Documents/Letters"
    head -c 150000 /dev/urandom > "$HOME/Pictures/Holiday 2026/beach.jpg"
    head -c 90000 /dev/urandom > "$HOME/Pictures/Holiday 2026/harbour.jpg"
    printf "Dear reader,\n" > "$HOME/Documents/Letters/letter.txt"
    head -c 2500000 /dev/urandom > "$HOME/Documents/report.pdf"
    "$TVX_MKLAYOUT" "$HOME/Pictures" "$HOME/Backup.tvxd" --format 0x200 --drive TVXSIM "DVD-RW SIMWRITER" 1.00
    "$TVX_SHOT_BIN" "$HOME/Backup.tvxd" & pid=$!
    park_pointer
    x_window "^Data CD - Backup" 60 $pid >/dev/null
    x_shot "$TVX_SHOT_OUT/data-layout.png"
    kill -TERM $pid
    rc=0; wait $pid || rc=$?
    [ $rc = 0 ]
  '
  ;;
copy)
  # The disc copy window reading machine.json's sr1 (its USB icon, its audio disc and two tracks).
  inner='
    set -euo pipefail
    cat > "$HOME/Copy.tvxc" <<XML
<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>
<key>Signature</key><string>QOR TVX 9988</string>
<key>Source Vendor</key><string>SONY</string><key>Source Model</key><string>CD-RW  CRX140E</string>
<key>Source Version</key><string>1.0n</string>
<key>Destination Vendor</key><string>TVXSIM</string><key>Destination Model</key><string>DVD-RW SIMWRITER</string>
<key>Destination Version</key><string>1.00</string><key>Destination Path</key><string></string>
</dict></plist>
XML
    "$TVX_SHOT_BIN" "$HOME/Copy.tvxc" & pid=$!
    park_pointer
    x_window "^Disc Copy - Copy" 60 $pid >/dev/null
    x_shot "$TVX_SHOT_OUT/copy-window.png"
    kill -TERM $pid
    rc=0; wait $pid || rc=$?
    [ $rc = 0 ]
  '
  ;;
panels)
  # The panels over simulated drives (READ CD slowed so a track is seen being saved), and the
  # updater fetching a newer database from a loopback HTTPS server with a certificate made now:
  # disc-info.png, extraction.png, device-info.png, preferences.png (checked green at a filled
  # segment of the sample), updater.png.
  shots=${TVX_PANEL_SHOTS:-$root/build/default/tools/panelshots/panel-shots}
  [ -x "$shots" ] || { echo "gui-shot: $shots is not built" >&2; exit 1; }
  export TVX_PANEL_SHOTS_BIN=$shots
  serve=$fresh/serve; mkdir -p "$serve"
  cat > "$fresh/machine.json" <<'JSON'
{"drives": [
  {"device": "sr0", "vendor": "TVXSIM", "product": "DVD-RW SIMWRITER", "revision": "1.00",
   "interconnect": "ATAPI", "bufferKB": 2048, "medium": {"type": "blank-cd-r", "minutes": 80}},
  {"device": "sr1", "vendor": "SONY", "product": "CD-RW  CRX140E", "revision": "1.0n", "interconnect": "USB",
   "readsDVD": false, "faults": [{"opcode": 190, "count": -1, "delayMs": 40, "key": 0, "asc": 0}],
   "medium": {"type": "cd-rom", "sessions": [{"tracks": [
      {"audio": true, "blocks": 13500}, {"audio": true, "blocks": 9000, "pregap": 0}]}],
      "cdText": [{"title": "Demo Album", "performer": "Torvane Players"}, {"title": "Opening"}, {"title": "Closing"}]}}
]}
JSON
  # A database one version above the shipped one, served over HTTPS.
  python3 - "$root/build/default/resources/Zava32.bdb" "$serve/Zava32.bdb" <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
data[6:10] = struct.pack("<I", struct.unpack("<I", data[6:10])[0] + 1)
open(sys.argv[2], "wb").write(data)
PY
  openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 \
    -keyout "$fresh/key.pem" -out "$fresh/cert.pem" 2>/dev/null
  coproc SERVER { exec python3 "$root/tests/support/https_test_server.py" "$fresh/cert.pem" "$fresh/key.pem" "$serve"; }
  read -r port <&"${SERVER[0]}"
  trap 'kill $SERVER_PID 2>/dev/null; rm -rf "$fresh"' EXIT
  export TVX_SHOT_BDB_URL="https://127.0.0.1:$port/files/Zava32.bdb" TVX_SHOT_BDB_CA=$fresh/cert.pem
  export TVX_SHOT_MACHINE=$fresh/machine.json
  inner='
    set -euo pipefail
    "$TVX_PANEL_SHOTS_BIN" "$TVX_SHOT_MACHINE" "$TVX_SHOT_OUT" | tee "$TVX_SHOT_OUT/panel-shots.txt"
  '
  ;;
sheets)
  inner='
    set -euo pipefail
    picture_steps <<LIST
AudioArea/test_audio_window theCDTextSheetEndsAsItsCancelDoes
AudioArea/test_audio_window theOptionsDrawerShowsItsTextWhole
BurnFlow/test_layout_burn theOptionsSheetNamesTheCDTextThatWillBeCut
BurnFlow/test_layout_burn theOptionsSheetListsPaddedTracksAndChangedTexts
BurnFlow/test_layout_burn ninetyNineTracksBesideDataAreRefusedAtBurn
BurnFlow/test_layout_burn theDiscTitleIsWrittenOrToldMissing:Mixed CD, session at once
BurnFlow/test_layout_burn theDiscTitleIsWrittenOrToldMissing:Mixed CD, track at once
Erase/test_panel_erase startAsksNamingTheDiscAndDriveAndItsCancelsEraseNothing
Erase/test_panel_erase theLineAndTheQuestionSayWhatTheDiscHolds
BurnFlow/test_burn_from_window missingFilesReplaceOneDeleteTheOther
BurnFlow/test_burn_from_window burnsADataLayoutToABlankCDR
BurnFlow/test_burn_from_window aSparseFileLargerThanTheDiscDoesNotFit
BurnFlow/test_burn_from_window anImageTooLargeForItsFolderIsRefusedWithBothNumbers
BurnFlow/test_burn_from_window anAppendedSessionSaysTheEarlierFilesWillNotShow
CDCopyLayout/test_copy_window nothingOverlapsWhenSmall
CDCopyLayout/test_copy_window driveToImageToDrive
CDCopyLayout/test_copy_window theOptionsSheetNamesTheCodesACopyLeavesOut:track at once
CDCopyLayout/test_copy_window singleDrive
CDCopyLayout/test_copy_window speedTest
CDCopyLayout/test_copy_window aCancelledImageIsDeletedOrKeptAsPartial
BurnFlow/test_burn_from_window theSheetsLieWithinTheSmallestWindow
CDCopyLayout/test_copy_window theSheetsLieWithinTheSmallestWindow
Window/test_audio_data_windows screenshots
DataArea/test_data_window screenshots
LIST
  '
  ;;
unreadable)
  # A layout file cut short: the real program opens nothing in its place, shows the chooser and
  # over it an alert saying why, stacked above it and holding the keyboard focus; Return puts the
  # alert away and leaves the chooser.
  inner='
    set -euo pipefail
    printf "%s" "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>Signature</key><str" \
      >"$HOME/Broken.tvxd"
    "$TVX_SHOT_BIN" "$HOME/Broken.tvxd" 2>"$TVX_SHOT_OUT/unreadable.log" & pid=$!
    park_pointer
    chooser=$(x_window "^New Layout$" 60 $pid)
    alert=$(program_alert) || { echo "gui-shot: no alert for the damaged layout" >&2; exit 1; }
    # The root'"'"'s children are listed from the top of the stack down.
    stacked() {
      order=$(xwininfo -root -children | awk "/^ +0x/ {print \$1}")
      above=$(grep -n -x "$alert" <<<"$order" | cut -d: -f1)
      below=$(grep -n -x "$(printf "0x%x" "$chooser")" <<<"$order" | cut -d: -f1)
      [ -n "$above" ] && [ -n "$below" ] && [ "$above" -lt "$below" ] &&
        [ "$(xdotool getwindowfocus)" = "$((alert))" ]
    }
    wait_for "the alert above the chooser, holding the focus" stacked || true
    xwininfo -root -tree > "$TVX_SHOT_OUT/windows.txt"
    echo "alert $alert at $above from the top, chooser at $below; focus on $(printf "0x%x" "$(xdotool getwindowfocus)")"
    [ "$above" -lt "$below" ] || { echo "gui-shot: the alert is under the chooser" >&2; exit 1; }
    [ "$(xdotool getwindowfocus)" = "$((alert))" ] || { echo "gui-shot: the alert has no focus" >&2; exit 1; }
    import -window root "$TVX_SHOT_OUT/unreadable-layout.png"
    xdotool key Return
    wait_for "the alert to go" _not_viewable "$alert" || { echo "gui-shot: Return left the alert" >&2; exit 1; }
    xdotool search --onlyvisible --name "^New Layout$" >/dev/null
    echo "Return put the alert away; the chooser stays"
    kill -TERM $pid
    rc=0; wait $pid || rc=$?
    grep "cannot be read" "$TVX_SHOT_OUT/unreadable.log" || true
    [ $rc = 0 ]
  '
  ;;
mp3)
  # An MP3 CD layout of a folder of a few tracks and a cover picture (written by mklayout), opened
  # by the real program: the note that leaves the picture out (mp3-note.png), then the window with
  # its tracks (mp3-layout.png) and the question SIGTERM asks about it. The encoding sheet and the alert of an encode that failed are taken
  # by the window tests' own picture steps (mp3-encoding-sheet.png, mp3-encoding-failed.png).
  export TVX_MKLAYOUT=${TVX_MKLAYOUT:-$root/build/default/tools/mklayout/mklayout}
  inner='
    set -euo pipefail
    album="$HOME/Music/Summer Album"
    mkdir -p "$album"
    sox -n -r 44100 -c 2 -b 16 "$album/01 Morning.wav" synth 3 sine 440
    sox -n -r 44100 -c 2 -b 16 "$album/02 Harbour.wav" synth 4 sine 660
    sox -n -r 44100 -c 2 -b 16 "$HOME/t.wav" synth 5 sine 550
    lame --quiet -b 128 "$HOME/t.wav" "$album/03 Evening.mp3"
    rm "$HOME/t.wav"
    printf "\xff\xd8\xff\xe0 not much of a picture" > "$album/cover.jpg"
    "$TVX_MKLAYOUT" "$album" "$HOME/Summer.tvx3" --drive TVXSIM "DVD-RW SIMWRITER" 1.00
    "$TVX_SHOT_BIN" "$HOME/Summer.tvx3" 2>"$TVX_SHOT_OUT/mp3.log" & pid=$!
    park_pointer
    # A step that fails leaves no instance behind holding the caller'"'"'s output open.
    trap '"'"'[ -z "$pid" ] || kill -9 $pid 2>/dev/null || true'"'"' EXIT
    win=$(x_window "^MP3 CD - Summer" 60 $pid)
    note=$(program_alert) || { echo "gui-shot: no note of the picture left out" >&2; exit 1; }
    # The note opens while the layout is read, before its window shows; it sits on the window,
    # centred across its top, above it in the stack (the root'"'"'s children are listed from the top).
    geometry() { xwininfo -id "$1" | awk '"'"'/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} /Width:/{w=$2} /Height:/{h=$2} END{print x, y, w, h}'"'"'; }
    on_window() {
      read -r nx ny nw nh < <(geometry "$note")
      read -r wx wy ww wh < <(geometry "$win")
      order=$(xwininfo -root -children | awk "/^ +0x/ {print \$1}")
      above=$(grep -n -x "$note" <<<"$order" | cut -d: -f1)
      below=$(grep -n -x "$(printf "0x%x" "$win")" <<<"$order" | cut -d: -f1)
      off=$(( 2*nx + nw - 2*wx - ww ))
      [ "$ny" = "$wy" ] && [ "${off#-}" -le 2 ] && [ "$nx" -ge "$wx" ] && [ $(( nx + nw )) -le $(( wx + ww )) ] &&
        [ -n "$above" ] && [ -n "$below" ] && [ "$above" -lt "$below" ]
    }
    wait_for "the note on its window, above it" on_window || true
    echo "note ${nw}x${nh}+${nx}+${ny} at $above from the top; window ${ww}x${wh}+${wx}+${wy} at $below"
    [ "$ny" = "$wy" ] && [ "${off#-}" -le 2 ] && [ "$nx" -ge "$wx" ] && [ $(( nx + nw )) -le $(( wx + ww )) ] ||
      { echo "gui-shot: the note is not on its window" >&2; exit 1; }
    [ "$above" -lt "$below" ] || { echo "gui-shot: the note is under its window" >&2; exit 1; }
    import -window root "$TVX_SHOT_OUT/mp3-note.png"
    xdotool windowfocus --sync "$note"
    xdotool key Return
    wait_for "the note to go" _not_viewable "$note" || { echo "gui-shot: Return left the note" >&2; exit 1; }
    x_shot "$TVX_SHOT_OUT/mp3-layout.png"
    # The layout changed by the picture left out is unsaved: SIGTERM asks whether to save it, and
    # Don'"'"'t Save (its key, Ctrl+D) lets the program end.
    kill -TERM $pid
    ask=$(program_alert) || { echo "gui-shot: SIGTERM did not ask to save the changed layout" >&2; exit 1; }
    x_shot "$TVX_SHOT_OUT/mp3-save-question.png"
    xdotool windowfocus --sync "$ask"
    xdotool key ctrl+d
    if ! wait_gone $pid; then echo "gui-shot: Don'"'"'t Save did not end the program" >&2; exit 1; fi
    rc=0; wait $pid || rc=$?
    pid=
    echo "exit status after SIGTERM and Don'"'"'t Save: $rc"
    [ $rc = 0 ]
    picture_steps <<LIST
MP3CDLayout/test_mp3_window aCancelledEncodeAndADVDLeaveTheLayoutAtRest:Cancel
MP3CDLayout/test_mp3_window whatTheEncoderCannotTakeIsNamed
LIST
  '
  ;;
*)
  echo "gui-shot: unknown scenario $scenario (launch, document, new-data-layout, data-layout, audio-layouts, copy, panels, sheets, unreadable, mp3)" >&2
  exit 2
  ;;
esac

# A step that fails outside its own message names itself (the scenario's line, counted from its
# opening quote) rather than ending the scenario without a word.
"$root/tests/support/x-server-run.sh" -s '-screen 0 1280x800x24' bash -c "trap 'echo \"gui-shot: $scenario: line \$LINENO failed\" >&2' ERR;$inner"
if [ "$scenario" = panels ]; then
  read -r x y < <(awk '/^fill-probe/{print $2, $3}' "$out/panel-shots.txt")
  pixel=$(convert "$out/preferences.png" -format "%[pixel:p{$x,$y}]" info:)
  echo "sample's filled segment at $x,$y: $pixel"
  python3 - "$pixel" <<'PY' || { echo "gui-shot: the filled segment is not green" >&2; exit 1; }
import re, sys
r, g, b = (float(v) for v in re.findall(r"[\d.]+", sys.argv[1])[:3])
sys.exit(0 if g > r + 10 and g > b + 10 else 1)
PY
fi
echo "screenshots in $out"
