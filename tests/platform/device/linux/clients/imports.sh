#!/bin/sh
# Discs other programs wrote on mocked drives, their last session imported by tvx-burn into the
# next one: two sessions of xorriso (Rock Ridge, its own commands) on a CD-R and on a DVD-R, and two
# of growisofs (-Z, then -M, with -R) on a DVD-R. The session Torvane X imports is the one cdrskin
# -msinfo and xorriso -toc call the last; the disc it appends reads back whole through the drive
# (osirrox), the earlier files under their Rock Ridge names, their link left out and named in the
# words of the format written (ISO 9660 and Joliet, or a hybrid with HFS Plus). A DVD+R
# growisofs wrote, in a drive that refuses READ TRACK INFORMATION, is refused for what it is.
#
#   tests/platform/device/linux/clients/imports.sh BUILD_DIR
. "$(dirname "$0")/common.sh"
need cdrskin growisofs osirrox
burn="$build/tools/burn/tvx-burn"
[ -x "$burn" ] || { echo "SKIP: tvx-burn is not built"; exit 77; }

mkdir -p "$work/one/Long Folder Name" "$work/two/Second Folder" "$work/three"
echo "a document" > "$work/one/Long Folder Name/My Document With Spaces.txt"
echo mixed > "$work/one/MixedCase.TXT"
head -c 200000 /dev/urandom > "$work/two/Second Folder/A Rather Long Name Of Mixed Case.bin"
ln -s "Long Folder Name/My Document With Spaces.txt" "$work/one/latest"
echo third > "$work/three/third.txt"
# More than the 300 blocks libisoburn reads ahead of a session's volume (a CD track's least length).
head -c 700000 /dev/urandom > "$work/three/third.bin"

drives '{"drives": [
  {"device": "sr0", "seconds": {"closeSession": 1}, "medium": {"type": "blank-cd-r"}},
  {"device": "sr1", "seconds": {"closeSession": 1}, "medium": {"type": "blank-dvd-r"}},
  {"device": "sr2", "seconds": {"closeSession": 1}, "medium": {"type": "blank-dvd-r"}}]}'
run_logged "$work/run.log" sh -c "
  set -e
  for n in 0 1; do
    xorriso -outdev /dev/sr\$n -close off -map '$work/one' / -commit
    xorriso -dev /dev/sr\$n -close off -map '$work/two' / -commit
  done
  growisofs -Z /dev/sr2 -R '$work/one'
  growisofs -M /dev/sr2 -R '$work/two'
  for n in 0 1 2; do
    echo \"== toc sr\$n\"
    xorriso -indev /dev/sr\$n -toc 2>&1
    echo \"msinfo: \$(cdrskin dev=/dev/sr\$n -msinfo 2>/dev/null | tail -1)\"
    echo \"== burn sr\$n\"
    format=0x200; [ \$n != 2 ] || format=0x202
    '$burn' --to sr\$n --format \$format --import-last-session data '$work/three' 2>&1
    echo \"== read sr\$n\"
    osirrox -indev /dev/sr\$n -joliet on -extract / '$work/back'\$n 2>&1
    echo '== .'
  done"
part() { sed -n "/^== $1\$/,/^== /p" "$work/run.log" | grep -v '^== ' > "$work/$2"; }

for n in 0 1 2; do
  part "toc sr$n" toc.txt
  part "burn sr$n" burn.txt
  # xorriso's last session and cdrskin's -msinfo start agree, and that is the session imported.
  last=$(sed -n 's/^ISO session *: *\([0-9]*\) *, *\([0-9]*\) *,.*/\1 \2/p' "$work/toc.txt" | tail -1)
  [ "${last%% *}" = 2 ] || { cat "$work/toc.txt" >&2; fail "sr$n: xorriso finds no second session"; }
  msinfo=$(field "$work/toc.txt" "msinfo:")
  same "sr$n: start of the last session" "${last#* }" "${msinfo%%,*}"
  expect "$work/burn.txt" "tvx-burn: note: imported session 2 (from block ${last#* }, "
  # The link left out is told in the words of the format written (growisofs's disc gets a hybrid).
  case $n in
    2) written="ISO 9660, Joliet and HFS Plus: its ISO 9660 and Joliet volumes hold no links, and its HFS Plus volume shows no item of an earlier session" ;;
    *) written="ISO 9660 and Joliet, which hold no links" ;;
  esac
  expect "$work/burn.txt" "tvx-burn: note: left out \"latest\" (a symbolic link to \"Long Folder Name/My Document With Spaces.txt\"): the new session is written in $written"
  expect_not "$work/burn.txt" "error"
  # Every file of the three trees through the drive, the earlier ones under their own names.
  b=$work/back$n
  cmp -s "$b/Long Folder Name/My Document With Spaces.txt" "$work/one/Long Folder Name/My Document With Spaces.txt" ||
    fail "sr$n: the first session's document reads back otherwise"
  cmp -s "$b/MixedCase.TXT" "$work/one/MixedCase.TXT" || fail "sr$n: MixedCase.TXT reads back otherwise"
  cmp -s "$b/Second Folder/A Rather Long Name Of Mixed Case.bin" \
    "$work/two/Second Folder/A Rather Long Name Of Mixed Case.bin" || fail "sr$n: the second session's file reads back otherwise"
  cmp -s "$b/third.txt" "$work/three/third.txt" || fail "sr$n: third.txt reads back otherwise"
  cmp -s "$b/third.bin" "$work/three/third.bin" || fail "sr$n: third.bin reads back otherwise"
  [ ! -e "$b/latest" ] || fail "sr$n: the link was written as a file"
done

# ---- a DVD+R growisofs wrote, in a drive that refuses READ TRACK INFORMATION --------------------
# A DVD has no table of contents: with its tracks unknown, the import says the drive would not tell
# where the sessions begin, never that the disc holds no data session, and nothing is written.
drives '{"drives": [{"device": "sr0", "seconds": {"closeSession": 1}, "medium": {"type": "blank-dvd+r"}}]}'
run_logged "$work/plus.log" --export "$work/plus" sh -c "
  growisofs -Z /dev/sr0 -R '$work/one' && growisofs -M /dev/sr0 -R '$work/two'"
sessions=$(python3 -c '
import json, sys
m = json.load(open(sys.argv[1] + "/manifest.json"))
print(json.dumps([{"tracks": [{"file": "%s/track%02d.iso" % (sys.argv[1], t["number"])}
                             for t in m["tracks"] if t["session"] == s["number"]]} for s in m["sessions"]]))' \
  "$work/plus/sr0")
drives '{"drives": [{"device": "sr0", "medium": {"type": "dvd+r", "appendable": true, "sessions": '"$sessions"'},
  "faults": [{"opcode": 82, "count": -1, "key": 5, "asc": 36, "ascq": 0}]}]}'
rc=0
TVX_MOCK_KERNEL_TRACE=1 on_drives "$burn" --to sr0 --format 0x200 --import-last-session data "$work/three" \
  > "$work/refused.log" 2>&1 || rc=$?
[ $rc -eq 2 ] || { cat "$work/refused.log" >&2; fail "DVD+R, READ TRACK INFORMATION refused: exit $rc"; }
expect "$work/refused.log" "(sense 5/24/00), so where the disc's sessions begin (a DVD has no table of contents to tell it) cannot be learned"
expect_not "$work/refused.log" "holds no data session"
writes=$(grep -E "^mock-kernel sr0: SG_IO \[(2a|aa|53|5d|a1|5b|04|54|55|35) " "$work/refused.log" || true)
[ -z "$writes" ] || fail "DVD+R, READ TRACK INFORMATION refused: written to: $writes"

echo "sessions of xorriso (CD-R, DVD-R) and growisofs (DVD-R) imported by Torvane X, read back through the drive;"
echo "a growisofs DVD+R in a drive that refuses READ TRACK INFORMATION told as such"
