#!/bin/bash
# The preview's real sound path: a private PulseAudio with a null sink, the preview bar playing a
# 999 Hz tone at half scale through Qt's audio sink, and parec recording the sink's monitor. sox
# then reads the frequency and level of what was recorded. Without a working pulseaudio the test
# says why and is skipped.
set -u
. "$(dirname "$0")/../../support/wait.sh"
player="$1"
skip() { echo "SKIP: $*"; exit 77; }
for t in pulseaudio parec sox; do command -v "$t" >/dev/null || skip "$t is not installed"; done

work=$(mktemp -d)
export XDG_RUNTIME_DIR="$work/run" HOME="$work/home"
mkdir -p "$XDG_RUNTIME_DIR" "$HOME" && chmod 700 "$XDG_RUNTIME_DIR"
unset PULSE_SERVER TVX_AUDIO_OUTPUT
pid=""
cleanup() {
  [ -n "${rec:-}" ] && kill "$rec" 2>/dev/null
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

pulseaudio --daemonize=yes --exit-idle-time=-1 -n --load="module-null-sink sink_name=tvx_null" \
  --load=module-native-protocol-unix >"$work/pa.log" 2>&1 || skip "pulseaudio does not start: $(tail -1 "$work/pa.log")"
wait_for "pulseaudio's pid file" test -s "$XDG_RUNTIME_DIR/pulse/pid"
pid=$(cat "$XDG_RUNTIME_DIR/pulse/pid" 2>/dev/null) || skip "pulseaudio wrote no pid"
pactl set-default-sink tvx_null >/dev/null 2>&1

recording() { [ -n "$(pactl list short source-outputs 2>/dev/null)" ]; }
sox -n -r 44100 -c 2 -b 16 "$work/tone.wav" synth 3 sine 999 vol 0.5 || exit 1
# Real-time playback on a loaded machine can underrun and leave gaps in the recording, so a
# recording off the mark is taken again, up to three times.
for attempt in 1 2 3; do
  parec -d tvx_null.monitor --raw --format=s16le --rate=44100 --channels=2 >"$work/rec.raw" &
  rec=$!
  # The recording stream is there before the tone plays.
  wait_for "parec's recording stream" recording || { echo "FAIL: parec did not start recording"; exit 1; }
  QT_QPA_PLATFORM=offscreen "$player" "$work/tone.wav"
  rc=$?
  # The tone's last samples are let through the monitor; a tail cut short changes neither the
  # frequency nor the level read below (the silence at both ends is trimmed).
  sleep 0.3
  kill "$rec" 2>/dev/null; wait "$rec" 2>/dev/null; rec=""
  [ $rc -eq 3 ] && skip "Qt finds no sound output on the private server"
  [ $rc -eq 0 ] || { echo "FAIL: the player ended with $rc"; exit 1; }

  stat=$(sox -t raw -r 44100 -e signed -b 16 -c 2 "$work/rec.raw" -n remix 1 silence 1 0.01 1% reverse silence 1 0.01 1% reverse stat 2>&1)
  freq=$(awk '/Rough   frequency/ {print $3}' <<<"$stat")
  rms=$(awk '/RMS     amplitude/ {print $3}' <<<"$stat")
  echo "recorded (attempt $attempt): frequency $freq, RMS $rms"
  if awk -v f="$freq" -v r="$rms" 'BEGIN { exit !(f >= 990 && f <= 1010 && r >= 0.34 && r <= 0.36) }'; then
    echo "PASS"
    exit 0
  fi
done
echo "FAIL: expected about 999 Hz at RMS 0.35"
exit 1
