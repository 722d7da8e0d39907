#!/bin/bash
# A CD Extra in every data format, burned track at once and session at once on the simulated
# CD-R, and the same disc written to an image and copied: the data session follows the audio
# session and reads back whole, by hfsutils (HFS), 7-Zip (HFS Plus) and osirrox (ISO 9660).
. "$(dirname "$0")/common.sh"
need sox osirrox 7z hmount hls hcopy humount python3
mkdir -p "$W/F/docs"
echo "hello" >"$W/F/readme.txt"
head -c 900000 /dev/urandom >"$W/F/docs/blob.bin"
make_tone "$W/t1.wav" 400 440
make_tone "$W/t2.wav" 600 660
export HOME=$W/home
mkdir -p "$HOME"

# The data session's first block and its exported track, from the manifest.
data_track() {
    python3 - "$1/sr0/manifest.json" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
assert len(d["sessions"]) == 2, d["sessions"]
t = [t for t in d["tracks"] if not t["audio"]]
assert len(t) == 1, d["tracks"]
print(t[0]["start"], "%s/track%02d.iso" % (sys.argv[1].rsplit("/", 1)[0], t[0]["number"]))
PY
}
check_hfs() {  # track image
    hmount "$1" >/dev/null 2>&1 || return 1
    hcopy -r :readme.txt "$W/h-readme" && hcopy -r :docs:blob.bin "$W/h-blob" || { humount; return 1; }
    humount
    cmp -s "$W/h-readme" "$W/F/readme.txt" && cmp -s "$W/h-blob" "$W/F/docs/blob.bin"
}
check_hfsplus() {  # track image
    remove_tree "$W/p"
    7z x -y -thfs -o"$W/p" "$1" >/dev/null 2>&1 || return 1
    diff -r "$W/F" "$W/p/F" >/dev/null
}
check_iso() {  # track image, session start, upper (ISO 9660 names without Joliet)
    remove_tree "$W/x"
    osirrox -displacement "-$2" -indev "$1" -extract / "$W/x" >/dev/null 2>&1 || return 1
    [ "${3:-}" = upper ] || { diff -r "$W/F" "$W/x" >/dev/null; return; }
    cmp -s "$W/F/readme.txt" "$W/x/README.TXT" && cmp -s "$W/F/docs/blob.bin" "$W/x/DOCS/BLOB.BIN"
}
check() {  # export folder, format, what
    local at track
    read -r at track < <(data_track "$1") || fail "$3: no data session"
    case $2 in
        1) check_hfs "$track" || fail "$3: hfsutils" ;;
        2) check_hfsplus "$track" || fail "$3: 7z" ;;
        0x100) check_iso "$track" "$at" upper || fail "$3: osirrox" ;;
        0x200) check_iso "$track" "$at" || fail "$3: osirrox" ;;
        0x101) check_hfs "$track" && check_iso "$track" "$at" upper || fail "$3: hybrid" ;;
        0x201) check_hfs "$track" && check_iso "$track" "$at" || fail "$3: hybrid" ;;
        0x102) check_hfsplus "$track" && check_iso "$track" "$at" upper || fail "$3: hybrid" ;;
        0x202) check_hfsplus "$track" && check_iso "$track" "$at" || fail "$3: hybrid" ;;
    esac
}

n=0
for format in 1 2 0x100 0x200 0x101 0x102 0x201 0x202; do
    for mode in tao sao; do
        opt=()
        [ $mode = sao ] && opt=(--sao)
        what="format $format $mode"
        "$B" extra --to sr0 "${opt[@]}" --format "$format" --fake-clock --export "$W/b$format$mode" \
            "$W/F" "$W/t1.wav" "$W/t2.wav" >/dev/null 2>"$W/log" || fail "$what burn: $(tail -3 "$W/log")"
        check "$W/b$format$mode" "$format" "$what burn"
        image=$W/i$format$mode.$([ $mode = sao ] && echo cue || echo kcd)
        "$B" extra --image "$image" --format "$format" --fake-clock "$W/F" "$W/t1.wav" "$W/t2.wav" \
            >/dev/null 2>"$W/log" || fail "$what image: $(tail -3 "$W/log")"
        "$B" copy --from-image "$image" --to sr0 "${opt[@]}" --fake-clock --export "$W/c$format$mode" \
            >/dev/null 2>"$W/log" || fail "$what copy of ${image##*.}: $(tail -3 "$W/log")"
        check "$W/c$format$mode" "$format" "$what copy"
        rm -rf "$W/b$format$mode" "$W/c$format$mode" "$image"*
        n=$((n + 2))
    done
done
echo "$n passed, 0 failed"
