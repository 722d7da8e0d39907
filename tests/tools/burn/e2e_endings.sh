#!/bin/bash
# Every way a running burn is stopped ends tvx-burn alike: its own --cancel-after, Ctrl+C (SIGINT),
# a closed terminal (SIGHUP) and a stop asked of the process (SIGTERM). The drive closes what was
# written, its tray locked from before the first write and let go at the end, an image writer leaves
# no temporary file, exit 3, and the last line says in plain words what is left under the
# destination's name. A signal the tool was started with ignored (`nohup` ignores SIGHUP, a
# script's background job SIGINT) stays ignored: the burn runs on to a whole disc.
. "$(dirname "$0")/common.sh"
need python3 cd-info osirrox
make_folder "$W/F"
head -c 16000000 /dev/urandom >"$W/F/large.bin"
"$MKIMAGE" --format 0x200 "$W/F" "$W/source.iso" >/dev/null 2>&1
# The copies' source disc of some 8,000 blocks is read slowly (each read command takes 30 ms), and
# so is the CD-R written (each write 30 ms), so a signal sent once the writing has begun finds the
# burn running, however fast the machine. The writer's background work takes no time.
cat >"$W/drives.json" <<JSON
{"drives": [
  {"device": "sr0", "product": "DVD-RW SIMWRITER", "medium": {"type": "blank-cd-r", "minutes": 80},
   "seconds": {"closeSession": 0, "becomingReady": 0},
   "faults": [{"opcode": 42, "count": -1, "delayMs": 30, "key": 0, "asc": 0}]},
  {"device": "sr1", "product": "DVD-ROM SIMREADER",
   "medium": {"type": "cd-rom", "sessions": [{"tracks": [{"file": "source.iso"}]}]},
   "faults": [{"opcode": 40, "count": -1, "delayMs": 30, "key": 0, "asc": 0},
              {"opcode": 190, "count": -1, "delayMs": 30, "key": 0, "asc": 0}]}
]}
JSON
export TVX_SIMULATED_DRIVES=$W/drives.json

python3 - "$B" "$W" "${TVX_TEST_TIME_FACTOR:-1}" <<'PY'
import json, os, signal, subprocess, sys, time
burn, w, factor = sys.argv[1], sys.argv[2], float(sys.argv[3])
failures = []

def run(how, dest, row, left="default"):
    out = os.path.join(w, row)
    os.mkdir(out)
    # The images are copies of the disc in sr1; the CD-R is written track at once, with the folder.
    if dest == "sr0":
        args = [burn, "data", "--to", "sr0", "--export", os.path.join(out, "export"), os.path.join(w, "F")]
    else:
        args = [burn, "copy", "--from", "sr1", "--image", os.path.join(out, "copy" + dest)]
    if how == "cancel-after":
        args += ["--cancel-after", "100"]
    if left == "ignored":
        args += ["--format", "0x200"]  # ISO 9660 with Joliet, for osirrox to read back
    log = open(os.path.join(out, "log"), "wb")

    # The signals as a caller leaves them: taken by default (a terminal's foreground job), or the
    # one sent ignored.
    def leave():
        for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            signal.signal(s, signal.SIG_DFL)
        if left == "ignored":
            signal.signal(getattr(signal, "SIG" + how), signal.SIG_IGN)

    p = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=log, preexec_fn=leave)
    if how != "cancel-after":
        # Sent once the first blocks are written: the burn runs then, whatever the machine's load.
        deadline = time.monotonic() + 60 * factor
        while b"\nwriting" not in open(os.path.join(out, "log"), "rb").read():
            if p.poll() is not None or time.monotonic() > deadline:
                break
            time.sleep(0.05)
        p.send_signal(getattr(signal, "SIG" + how))
    rc = p.wait(timeout=120 * factor)
    return rc, open(os.path.join(out, "log"), "rb").read(), out

def expect(row, ok, what):
    if not ok:
        failures.append(f"{row}: {what}")

for dest in [".iso", ".cue", ".kcd", "sr0"]:
    for how in ["cancel-after", "INT", "TERM", "HUP"]:
        row = f"{how}{dest.replace('.', '-')}"
        rc, log, out = run(how, dest, row)
        text = log.decode("ascii", "replace")
        expect(row, rc == 3, f"exit {rc}: {text}")
        # Every byte of what it said is text: no stray bytes of memory in a line.
        expect(row, all(b in b"\n\t" or 0x20 <= b < 0x7f for b in log), f"bytes that are no text: {log!r}")
        last = text.rstrip("\n").split("\n")[-1]
        name = os.path.join(out, "copy" + dest)
        want = {".iso": f"tvx-burn: cancelled; nothing was written under {name}",
                ".cue": f"tvx-burn: cancelled; nothing was written under {name}",
                ".kcd": f"tvx-burn: cancelled; the image is incomplete: {name}",
                "sr0": "tvx-burn: cancelled"}[dest]
        expect(row, last == want, f"last line {last!r}, not {want!r}")
        left = sorted(os.listdir(out))
        if dest in (".iso", ".cue"):
            expect(row, left == ["log"], f"left beside the log: {left}")
        elif dest == ".kcd":
            expect(row, left == ["copy.kcd", "log"], f"left beside the log: {left}")
            dump = subprocess.run([sys.executable, os.environ["TVX_SOURCE_DIR"] + "/tools/kcd_dump.py",
                                   name], capture_output=True, text=True)
            expect(row, dump.returncode == 0 and not json.loads(dump.stdout)["complete"],
                   f"the image is not marked incomplete: {dump.stdout} {dump.stderr}")
        else:
            path = os.path.join(out, "export", "sr0", "manifest.json")
            manifest = open(path).read() if os.path.exists(path) else ""
            expect(row, '"close track 1"' in manifest and '"close session"' in manifest,
                   "the track or session was left open")
            toc = subprocess.run(["cd-info", "--no-device-info", "--no-cddb",
                                  "--cue-file=" + os.path.join(out, "export", "sr0", "disc.cue")],
                                 capture_output=True, text=True)
            expect(row, "leadout" in toc.stdout, f"the disc does not read back: {toc.stdout}")
            # The tray was locked before the first command that writes, and let go at the end.
            path = os.path.join(out, "export", "sr0", "commands.log")
            ops = [l.split() for l in open(path)] if os.path.exists(path) else []
            ops = [(c[0], c[4] if len(c) > 4 else "") for c in ops if c]
            writing = [i for i, (op, _) in enumerate(ops) if op in ("2a", "55", "5b", "35")]
            prevent = [(i, b4) for i, (op, b4) in enumerate(ops) if op == "1e"]
            expect(row, writing and any(b4 == "01" and i < writing[0] for i, b4 in prevent),
                   "the tray was not locked before the first write")
            expect(row, prevent and writing and prevent[-1][1] == "00" and prevent[-1][0] > writing[-1],
                   "the tray was left locked")
# Started with the signal ignored: the burn goes on, exit 0, and the disc holds the folder whole.
for how in ["INT", "TERM", "HUP"]:
    row = f"{how}-ignored-sr0"
    rc, log, out = run(how, "sr0", row, left="ignored")
    text = log.decode("ascii", "replace")
    expect(row, rc == 0, f"exit {rc}: {text}")
    expect(row, "cancelled" not in text, f"it says it was cancelled: {text}")
    iso = os.path.join(out, "export", "sr0", "track01.iso")
    back = os.path.join(out, "back")
    os.mkdir(back)
    read = subprocess.run(["osirrox", "-joliet", "on", "-indev", iso, "-extract", "/", back], capture_output=True, text=True)
    lost = [name for name in ["readme.txt", "large.bin", "docs/blob.bin", "docs/deeper/numbers.txt"]
            if not os.path.exists(os.path.join(back, name))
            or open(os.path.join(w, "F", name), "rb").read() != open(os.path.join(back, name), "rb").read()]
    expect(row, read.returncode == 0 and not lost, f"{lost} do not read back from the disc")
rows = 19
for f in failures:
    print("FAIL:", f, file=sys.stderr)
print(f"{rows - len({f.split(':')[0] for f in failures})} passed, {len({f.split(':')[0] for f in failures})} failed")
sys.exit(1 if failures else 0)
PY
