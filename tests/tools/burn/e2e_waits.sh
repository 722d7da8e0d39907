#!/bin/bash
# The waits of tvx-burn before anything is written, on the real clock.
#
# A drive without a disc (its tray closed or open) is no drive on its way: every route to it (data,
# audio, a simulation, a copy from an image or from a drive, a blank write), and a copy from an empty
# source drive, ends within seconds, exit 1, its last line saying there is no disc in the drive it
# names, with nothing said before of a disc it does not hold (no note, no size).
#
# A stop signal (INT, TERM, HUP) ends every wait the burn meets before it writes: for a drive another
# program holds, for a drive becoming ready, for the disc's next writable address. Each is sent once
# the tool sleeps in its wait; the tool ends within a moment, exit 3, its last line saying nothing
# was written, and the drive was sent no command that writes.
. "$(dirname "$0")/common.sh"
need python3 sox
make_folder "$W/F"
make_tone "$W/tone.wav" 600 440
"$MKIMAGE" "$W/F" "$W/source.iso" >/dev/null 2>&1
# sr4 answers "becoming ready" (2/04/01) to every question of its disc, for ever; sr5 so to READ
# TRACK INFORMATION alone, and its next writable address never comes.
cat >"$W/drives.json" <<JSON
{"drives": [
  {"device": "sr0", "medium": {"type": "none"}},
  {"device": "sr1", "medium": {"type": "none"}, "faults": [{"kind": "removeMedium", "count": 1}]},
  {"device": "sr2", "medium": {"type": "cd-rom", "sessions": [{"tracks": [{"file": "source.iso"}]}]}},
  {"device": "sr3", "heldByOtherSeconds": 86400, "medium": {"type": "blank-cd-r"}},
  {"device": "sr4", "medium": {"type": "blank-cd-r"},
   "faults": [{"opcode": 0, "key": 2, "asc": 4, "ascq": 1, "count": -1},
              {"opcode": 67, "key": 2, "asc": 4, "ascq": 1, "count": -1},
              {"opcode": 81, "key": 2, "asc": 4, "ascq": 1, "count": -1},
              {"opcode": 82, "key": 2, "asc": 4, "ascq": 1, "count": -1}]},
  {"device": "sr5", "medium": {"type": "blank-cd-r"},
   "faults": [{"opcode": 82, "key": 2, "asc": 4, "ascq": 1, "count": -1}]},
  {"device": "sr6", "medium": {"type": "blank-cd-r"}},
  {"device": "sr7", "medium": {"type": "none"}}
]}
JSON
export TVX_SIMULATED_DRIVES=$W/drives.json

python3 - "$B" "$W" "${TVX_TEST_TIME_FACTOR:-1}" <<'PY'
import os, signal, subprocess, sys, time

# The stop signals as a terminal's foreground job has them: a test runs in the background with
# SIGINT ignored, and the tool leaves a signal it was started with ignored as it is.
def takenAsInATerminal():
    for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(s, signal.SIG_DFL)


burn, w, factor = sys.argv[1], sys.argv[2], float(sys.argv[3])
failures, rows = [], 0

def expect(row, ok, what):
    if not ok:
        failures.append(f"{row}: {what}")

def routes(to):
    return {"data": ["data", "--to", to, w + "/F"],
            "audio": ["audio", "--to", to, w + "/tone.wav"],
            "simulate": ["data", "--simulate", "--to", to, w + "/F"],
            "copy from image": ["copy", "--from-image", w + "/source.iso", "--to", to],
            "copy from drive": ["copy", "--from", "sr2", "--to", to],
            "blank": ["blank", "--to", to]}

# ---- Empty drives: refused within seconds. A run past the bound is killed (a stop signal would
# not be heard where the fault lies). ----
bound = 20 * factor
cases = [(route, args, drive, tray) for drive, tray in [("sr0", ""), ("sr1", " (its tray is open)")]
         for route, args in routes(drive).items()]
cases.append(("copy from an empty source", ["copy", "--from", "sr7", "--to", "sr6"], "sr7", ""))
for route, args, drive, tray in cases:
    rows += 1
    row = f"{route} | {drive}"
    start = time.monotonic()
    p = subprocess.Popen([burn] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        out, err = p.communicate(timeout=bound)
    except subprocess.TimeoutExpired:
        p.kill()
        out, err = p.communicate()
        expect(row, False, f"still running after {bound:.0f} s: {err}")
        continue
    took = time.monotonic() - start
    print(f"row: {row}: exit {p.returncode} after {took:.2f} s", file=sys.stderr)
    expect(row, p.returncode == 1, f"exit {p.returncode}: {out}{err}")
    lines = err.rstrip("\n").split("\n")
    side = "source drive" if "source" in route else "drive"
    want = f"tvx-burn: There is no disc in the {side} /sim/bus0/{drive}{tray}: put one in and try again."
    expect(row, lines[-1] == want, f"last line {lines[-1]!r}, not {want!r}")
    # Before it only the code's own line: nothing of a disc the drive does not hold.
    expect(row, lines[:-1] == ["tvx-burn: error -1148: There is no disc in the drive. Put a disc in it and try again."],
           f"said before: {lines[:-1]}")
    expect(row, out == "", f"on standard output: {out!r}")

# ---- Stops during the waits ----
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

probe = subprocess.Popen(["sleep", "30"])
deadline = time.monotonic() + 5 * factor
while not sleeping(probe.pid) and time.monotonic() < deadline:
    time.sleep(0.01)
told = sleeping(probe.pid)
probe.kill()
probe.wait()
if not told:
    # The empty drives' rows ran; the stops' cannot be sent at a known moment here.
    for f in failures:
        print("FAIL:", f, file=sys.stderr)
    if failures:
        sys.exit(1)
    print("SKIP: /proc/PID/wchan does not show a sleeping process here: the stops' rows cannot run")
    sys.exit(77)

write_ops = {"2a", "aa", "53", "5d", "a1", "5b", "04", "54", "55", "35"}
waits = {"held drive": ["data", "--to", "sr3", w + "/F"],
         "drive becoming ready": ["data", "--to", "sr4", w + "/F"],
         "next writable address": ["data", "--to", "sr5", w + "/F"],
         "held drive, copy": ["copy", "--from-image", w + "/source.iso", "--to", "sr3"]}
for what, args in waits.items():
    for sig in ["INT", "TERM", "HUP"]:
        rows += 1
        row = f"SIG{sig} | {what}"
        out = os.path.join(w, f"{sig}-{what.replace(' ', '-').replace(',', '')}")
        p = subprocess.Popen([burn] + args + ["--export", out], stdout=subprocess.DEVNULL,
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
        print(f"row: {row}: exit {p.returncode} {took:.2f} s after the signal", file=sys.stderr)
        # Within a second, with room for a loaded machine to end the process.
        expect(row, took <= 3 * factor, f"ended {took:.1f} s after the signal")
        expect(row, p.returncode == 3, f"exit {p.returncode}: {err}")
        last = err.rstrip("\n").split("\n")[-1]
        expect(row, last == "tvx-burn: stopped before the burn: nothing was written", f"last line {last!r}")
        drive = args[args.index("--to") + 1]
        log = os.path.join(out, drive, "commands.log")
        sent_ops = [l.split(" ")[0] for l in open(log)] if os.path.exists(log) else []
        expect(row, os.path.exists(log), "no export of the drive")
        expect(row, not write_ops & set(sent_ops), f"sent commands that write: {write_ops & set(sent_ops)}")

for f in failures:
    print("FAIL:", f, file=sys.stderr)
bad = len({f.split(':')[0] for f in failures})
print(f"{rows - bad} passed, {bad} failed")
sys.exit(1 if failures else 0)
PY
