#!/bin/sh
# The mocked kernel's export (tvx-mock-drives-host --export) says what each drive holds when the
# program ends, whatever an earlier run left in the folder: a disc a client blanked is its manifest
# alone (no track, no image of what it held), a DVD+RW a client wrote over is the image it holds
# now. Each row first exports the disc as it was into the folder, then runs the client on the same
# disc with the same folder; an outside reader says in the same run what the drive holds.
#
#   tests/platform/device/linux/clients/exports.sh BUILD_DIR
. "$(dirname "$0")/common.sh"
need cdrskin wodim growisofs osirrox python3
burn="$build/tools/burn/tvx-burn"
make_iso first
make_iso second
cd_rw='{"type": "cd-rw", "sessions": [{"tracks": [{"file": "'"$work"'/first.iso"}]}]}'
dvd_rw='{"type": "dvd+rw", "file": "'"$work"'/first.iso"}'

# The files an export folder holds besides its record, one a line, sorted.
files_of() { (cd "$1" && find . -type f ! -name .tvx-export | sed 's|^\./||' | sort); }
# The number of tracks the export's manifest names.
tracks_of() { python3 -c 'import json, sys; print(len(json.load(open(sys.argv[1])).get("tracks") or []))' "$1"; }

rows=0
# row NAME MEDIUM KIND COMMAND: the disc as it was exported first, then COMMAND on it; KIND says what
# the disc holds afterwards: blank, or the tree `second`.
row() {
  name=$1 out="$work/$1"
  drives '{"drives": [{"device": "sr0", "seconds": {"blankMinimal": 2, "blankFull": 4, "formatFull": 2},
    "medium": '"$2"'}]}'
  run_logged "$work/$name.before.log" --export "$out" true
  [ -f "$out/sr0/disc.iso" ] || fail "$name: the disc as it was is not exported: $(files_of "$out/sr0")"
  # Read through the drive in the same run: what the drive holds at the end.
  if [ $3 = blank ]; then reader="cdrskin dev=/dev/sr0 -minfo"; else
    reader="osirrox -indev /dev/sr0 -extract /second.txt '$work/$name.txt'"; fi
  run_logged "$work/$name.log" --export "$out" sh -c "$4 && $reader"
  case $3 in
    blank)
      grep -q "disk status: *empty" "$work/$name.log" || { cat "$work/$name.log" >&2; fail "$name: the disc is not blank"; }
      [ "$(files_of "$out/sr0")" = manifest.json ] ||
        fail "$name: the blanked disc's export holds $(files_of "$out/sr0" | tr '\n' ' ')"
      [ "$(tracks_of "$out/sr0/manifest.json")" = 0 ] || fail "$name: the blanked disc's manifest names tracks"
      ;;
    second)
      check_tree "$out/sr0/disc.iso" second
      cmp -s "$work/$name.txt" "$work/tree/second/second.txt" || fail "$name: the drive reads another disc"
      ;;
  esac
  rows=$((rows + 1))
  echo "row: $name: the export holds what the disc holds ($3)"
}

row cdrskin-blank "$cd_rw" blank "cdrskin -v dev=/dev/sr0 blank=fast"
row wodim-blank "$cd_rw" blank "wodim -v dev=/dev/sr0 blank=fast"
row tvx-drives-erase "$cd_rw" blank "'$tvx_drives' erase 1 quick"
row growisofs-dvd+rw "$dvd_rw" second "growisofs -use-the-force-luke=tty -Z /dev/sr0='$work/second.iso'"
row tvx-burn-dvd+rw "$dvd_rw" second "'$burn' --to sr0 --format 0x200 data '$work/tree/second'"
row xorriso-dvd+rw "$dvd_rw" second "xorriso -outdev /dev/sr0 -blank as_needed -map '$work/tree/second' / -commit"

echo "the mocked kernel's export after a client: $rows rows, each what the disc holds at the end"
