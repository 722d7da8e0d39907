#!/bin/sh
# tvx-burn's waits before anything is written, on the Linux back-end over the mocked kernel, on the
# real clock (as tests/tools/burn/e2e_waits.sh on the simulated drives).
#
# A drive without a disc, its tray closed (sr0) or opened by eject(1) (sr1), is refused within
# seconds on every route (data, audio, a simulation, a copy from an image or from a drive, a blank
# write), exit 1, the last line saying there is no disc in the drive it names, nothing said before
# of a disc. A stop signal (INT, TERM, HUP) sent while tvx-burn sleeps in a wait (for sr3, which
# another program holds open exclusively; for sr4, becoming ready for ever; for the next writable
# address of sr5) ends it within a moment, exit 3, "stopped before the burn: nothing was written",
# and no drive is sent a command that writes.
#
#   tests/platform/device/linux/clients/nodisc.sh BUILD_DIR
. "$(dirname "$0")/common.sh"
need python3 eject
burn="$build/tools/burn/tvx-burn"
[ -x "$burn" ] || { echo "SKIP: tvx-burn is not built"; exit 77; }
make_iso first
python3 - "$work/tone.wav" << 'PY'
import sys, wave
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(2)
    w.setsampwidth(2)
    w.setframerate(44100)
    w.writeframes(bytes(588 * 4 * 600))
PY
becoming='"key": 2, "asc": 4, "ascq": 1, "count": -1'
drives '{"drives": [
  {"device": "sr0", "medium": {"type": "none"}},
  {"device": "sr1", "medium": {"type": "none"}},
  {"device": "sr2", "medium": {"type": "cd-rom", "sessions": [{"tracks": [{"file": "'"$work"'/first.iso"}]}]}},
  {"device": "sr3", "medium": {"type": "blank-cd-r"}},
  {"device": "sr4", "medium": {"type": "blank-cd-r"},
   "faults": [{"opcode": 0, '"$becoming"'}, {"opcode": 67, '"$becoming"'},
              {"opcode": 81, '"$becoming"'}, {"opcode": 82, '"$becoming"'}]},
  {"device": "sr5", "medium": {"type": "blank-cd-r"}, "faults": [{"opcode": 82, '"$becoming"'}]}]}'

cat > "$work/rows.py" << 'PY'
import os, re, signal, subprocess, sys, time

# The stop signals as a terminal's foreground job has them: a test runs in the background with
# SIGINT ignored, and the tool leaves a signal it was started with ignored as it is.
def takenAsInATerminal():
    for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(s, signal.SIG_DFL)


burn, work, factor = sys.argv[1], sys.argv[2], float(sys.argv[3])
failures, rows = [], 0

def expect(row, ok, what):
    if not ok:
        failures.append(f"{row}: {what}")

subprocess.run(["eject", "/dev/sr1"], check=True)
for drive, tray in [("sr0", ""), ("sr1", " (its tray is open)")]:
    routes = {"data": ["data", "--to", drive, work + "/tree/first"],
              "audio": ["audio", "--to", drive, work + "/tone.wav"],
              "simulate": ["data", "--simulate", "--to", drive, work + "/tree/first"],
              "copy from image": ["copy", "--from-image", work + "/first.iso", "--to", drive],
              "copy from drive": ["copy", "--from", "sr2", "--to", drive],
              "blank": ["blank", "--to", drive]}
    for route, args in routes.items():
        rows += 1
        row = f"{route} | {drive}"
        start = time.monotonic()
        p = subprocess.Popen([burn] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            out, err = p.communicate(timeout=20 * factor)
        except subprocess.TimeoutExpired:
            p.kill()
            out, err = p.communicate()
            expect(row, False, f"still running after {20 * factor:.0f} s: {err}")
            continue
        print(f"row: {row}: exit {p.returncode} after {time.monotonic() - start:.2f} s")
        lines = err.rstrip("\n").split("\n")
        want = (r"tvx-burn: There is no disc in the drive \S*/" + drive + re.escape(tray) +
                ": put one in and try again.")
        expect(row, p.returncode == 1, f"exit {p.returncode}: {err}")
        expect(row, re.fullmatch(want, lines[-1]) is not None, f"last line {lines[-1]!r}")
        expect(row, len(lines) == 2 and lines[0].startswith("tvx-burn: error -1148: "), f"said before: {lines}")
        expect(row, out == "", f"on standard output: {out!r}")

seen = set()  # where the tool's main thread was found, for a row whose tool never slept

def where(pid):
    try:
        return open(f"/proc/{pid}/wchan").read()
    except OSError:
        return ""

def sleeping(pid):
    # The tool's main thread asleep: in one of the waits, which are its only sleeps before a burn.
    at = where(pid)
    seen.add(at)
    return "nanosleep" in at

# sr3 held open exclusively by another program, as a burning program holds its drive.
holder = subprocess.Popen([sys.executable, "-c", "import os, sys, time\n"
                           "os.open('/dev/sr3', os.O_RDONLY | os.O_NONBLOCK | os.O_EXCL)\n"
                           "print('held', flush=True)\ntime.sleep(600)"], stdout=subprocess.PIPE, text=True)
assert holder.stdout.readline().strip() == "held"
probe = subprocess.Popen(["sleep", "30"])
deadline = time.monotonic() + 5 * factor
while not sleeping(probe.pid) and time.monotonic() < deadline:
    time.sleep(0.01)
told = sleeping(probe.pid)
probe.kill()
probe.wait()
waits = {"held drive": "sr3", "drive becoming ready": "sr4", "next writable address": "sr5"}
for what, drive in waits.items() if told else []:
    for sig in ["INT", "TERM", "HUP"]:
        rows += 1
        row = f"SIG{sig} | {what}"
        print(f"== {row}", flush=True)
        p = subprocess.Popen([burn, "data", "--to", drive, work + "/tree/first"], stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, text=True,
                             preexec_fn=takenAsInATerminal)
        deadline = time.monotonic() + 30 * factor
        seen.clear()
        asleep = False
        while not asleep and p.poll() is None and time.monotonic() < deadline:
            asleep = sleeping(p.pid)
            time.sleep(0 if asleep else 0.01)
        if p.poll() is not None or not asleep:
            p.kill()
            expect(row, False, f"the tool never waited (found in {sorted(seen)}): exit {p.wait()}: {p.stderr.read()}")
            continue
        sent = time.monotonic()
        p.send_signal(getattr(signal, "SIG" + sig))
        try:
            p.wait(timeout=30 * factor)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()
        took = time.monotonic() - sent
        err = p.stderr.read()
        print(f"row: {row}: exit {p.returncode} {took:.2f} s after the signal")
        expect(row, took <= 3 * factor, f"ended {took:.1f} s after the signal")
        expect(row, p.returncode == 3, f"exit {p.returncode}: {err}")
        last = err.rstrip("\n").split("\n")[-1]
        expect(row, last == "tvx-burn: stopped before the burn: nothing was written", f"last line {last!r}")
holder.kill()
for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0 if told else 77)
PY
rc=0
TVX_MOCK_KERNEL_TRACE=1 on_drives python3 "$work/rows.py" "$burn" "$work" "${TVX_TEST_TIME_FACTOR:-1}" \
  > "$work/run.log" 2>&1 || rc=$?
grep "^row: \|^FAIL: " "$work/run.log"
[ $rc -ne 77 ] || { echo "SKIP: /proc/PID/wchan does not show a sleeping process here: the stops' rows cannot run"; exit 77; }
[ $rc -eq 0 ] || { grep -v "^mock-kernel" "$work/run.log" >&2; fail "a row failed (exit $rc)"; }
# The commands that write or change a disc or its write set-up (as clients/held.sh names them):
# none reached a drive during the stops' rows.
write_ops='^(2a|aa|53|5d|a1|5b|04|54|55|35) '
sed -n '/^== SIG/,$p' "$work/run.log" | sed -n 's/^mock-kernel \(sr[0-9]*\): SG_IO \[\([^]]*\)\].*/\1 \2/p' |
  grep -E "^sr[0-9]+ ${write_ops#^}" > "$work/writes" || true
[ ! -s "$work/writes" ] || { cat "$work/writes" >&2; fail "a drive was sent a command that writes"; }
echo "no disc told at once, and every stop heard in the waits, on the mocked kernel"
