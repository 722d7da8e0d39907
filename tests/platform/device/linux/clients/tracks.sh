#!/bin/sh
# The write roads real programs end with a flush alone: wodim and cdrskin close each track-at-once CD
# track by SYNCHRONIZE CACHE (several tracks, data and audio), and cdrskin finishes a disc-at-once
# DVD-R/-RW by it. Each disc reads back as the tracks written, through tvx-drives, cd-info and
# osirrox, also on a drive that refuses the CLOSE TRACK coming after the flush.
#
#   tests/platform/device/linux/clients/tracks.sh BUILD_DIR
. "$(dirname "$0")/common.sh"
need wodim cdrskin sox cd-info osirrox

make_iso first
make_iso second
make_iso third
sox -n -r 44100 -c 2 -b 16 "$work/t1.wav" synth 5 sine 440 gain -6
sox -n -r 44100 -c 2 -b 16 "$work/t2.wav" synth 4 sine 550 gain -6
sox -n -r 44100 -c 2 -b 16 "$work/t3.wav" synth 6 sine 660 gain -6
for n in 1 2 3; do sox "$work/t$n.wav" -t raw "$work/t$n.raw"; done

# --- track at once, three tracks: wodim and cdrskin, data and audio ------------------------------
# sr3 refuses a CLOSE TRACK of a track the flush closed, as some drives do; the programs never send one.
drives '{"drives": [
  {"device": "sr0", "seconds": {"closeSession": 1}, "medium": {"type": "blank-cd-r"}},
  {"device": "sr1", "seconds": {"closeSession": 1}, "medium": {"type": "blank-cd-r"}},
  {"device": "sr2", "seconds": {"closeSession": 1}, "medium": {"type": "blank-cd-r"}},
  {"device": "sr3", "seconds": {"closeSession": 1}, "closeAfterFlush": "refuse", "medium": {"type": "blank-cd-r"}}]}'
run_logged "$work/tao.log" --export "$work/tao" sh -c "
  wodim -v gracetime=0 dev=/dev/sr0 -tao -audio '$work/t1.wav' '$work/t2.wav' '$work/t3.wav' &&
  wodim -v gracetime=0 dev=/dev/sr1 -tao -data '$work/first.iso' '$work/second.iso' '$work/third.iso' &&
  cdrskin -v dev=/dev/sr2 -tao -audio '$work/t1.wav' '$work/t2.wav' '$work/t3.wav' &&
  cdrskin -v dev=/dev/sr3 -tao -data '$work/first.iso' '$work/second.iso' '$work/third.iso' &&
  for n in 1 2 3 4; do echo \"== disc \$n\"; '$tvx_drives' disc \$n; done"
part() { sed -n "/^== $1\$/,/^== /p" "$work/tao.log" > "$work/part.txt"; }
# Each track ends with its two run-out blocks; the next begins after a pregap of 150.
# Audio: 375, 300 and 450 blocks. Data: the images' sizes, padded to the shortest track a CD takes
# (300 blocks, 4 seconds) by the programs.
blocks() {
  n=$(($(wc -c < "$1") / 2048))
  [ "$n" -ge 300 ] && echo "$n" || echo 300
}
d1=$(blocks "$work/first.iso")
d2=$(blocks "$work/second.iso")
d3=$(blocks "$work/third.iso")
for disc in 1 3; do
  part "disc $disc"
  expect "$work/part.txt" "tracks 3 (audio 3)"
  expect "$work/part.txt" "  track  1  session 1  start       0  length     377"
  expect "$work/part.txt" "  track  2  session 1  start     527  length     302"
  expect "$work/part.txt" "  track  3  session 1  start     979  length     452"
done
for disc in 2 4; do
  part "disc $disc"
  expect "$work/part.txt" "tracks 3 (audio 0)"
  s2=$((d1 + 2 + 150))
  s3=$((s2 + d2 + 2 + 150))
  expect "$work/part.txt" "$(printf '  track  1  session 1  start %7d  length %7d' 0 $((d1 + 2)))"
  expect "$work/part.txt" "$(printf '  track  2  session 1  start %7d  length %7d' "$s2" $((d2 + 2)))"
  expect "$work/part.txt" "$(printf '  track  3  session 1  start %7d  length %7d' "$s3" $((d3 + 2)))"
done
for dev in sr1 sr3; do
  n=1
  for name in first second third; do
    check_tree "$work/tao/$dev/track0$n.iso" "$name"
    n=$((n + 1))
  done
done
# cd-info reads the same three tracks from each exported audio disc.
for dev in sr0 sr2; do
  cd-info --no-device-info --no-cddb --cue-file="$work/tao/$dev/disc.cue" > "$work/info-$dev.txt" 2>&1 || true
  expect "$work/info-$dev.txt" "  1: 00:02:00  000000 audio"
  expect "$work/info-$dev.txt" "  2: 00:09:02  000527 audio"
  expect "$work/info-$dev.txt" "  3: 00:15:04  000979 audio"
done

# --- disc at once on DVD-R and DVD-RW: cdrskin -sao, and cdrskin's own choice on a DVD-RW -----------
drives '{"drives": [
  {"device": "sr0", "seconds": {"closeSession": 1}, "medium": {"type": "blank-dvd-r"}},
  {"device": "sr1", "seconds": {"closeSession": 1}, "medium": {"type": "blank-dvd-rw"}},
  {"device": "sr2", "seconds": {"closeSession": 1}, "medium": {"type": "blank-dvd-rw"}}]}'
run_logged "$work/dvd.log" sh -c "
  cdrskin -v dev=/dev/sr0 -sao '$work/first.iso' && cdrskin -v dev=/dev/sr1 -sao '$work/second.iso' &&
  cdrskin -v dev=/dev/sr2 '$work/third.iso' &&
  for n in 0 1 2; do echo \"== sr\$n\"; '$tvx_drives' disc \$((n + 1)); cdrskin dev=/dev/sr\$n -minfo 2>&1;
    osirrox -indev /dev/sr\$n -extract / '$work/dvd-sr'\$n 2>&1; done"
n=0
for name in first second third; do
  sed -n "/^== sr$n\$/,/^== /p" "$work/dvd.log" > "$work/part.txt"
  expect "$work/part.txt" "status complete"
  expect "$work/part.txt" "disk status:              complete"
  cmp -s "$work/dvd-sr$n/docs/$name.bin" "$work/tree/$name/docs/$name.bin" || fail "sr$n: $name.bin read back differs"
  cmp -s "$work/dvd-sr$n/$name.txt" "$work/tree/$name/$name.txt" || fail "sr$n: $name.txt read back differs"
  n=$((n + 1))
done

echo "track at once on CD by the flush (wodim, cdrskin; data, audio) and disc at once on DVD-R/-RW (cdrskin)"
