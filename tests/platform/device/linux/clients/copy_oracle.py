#!/usr/bin/env python3
"""The one oracle of the copy roads' table: judges a copy against the disc its source holds.

    copy_oracle.py ROUTE REF RESULT LOG RC
    copy_oracle.py -      each line of standard input one such row (its fields tab-separated), a verdict a line

ROUTE   sao (a drive written session at once), tao (a drive written track at once), cue, kcd (the
        .kcd burned back session at once) or iso
REF     the source disc: a folder whose disc.cue places every sector of disc.bin at its address
        (block N at byte N x 2352), with packs.cdt when it has CD-Text
RESULT  the copy, described the same way: a drive's export folder, the copy's .cue, or the .iso
LOG     what tvx-burn told (its notes start "tvx-burn: note: "); RC its exit status

Prints one verdict: "equal" (every block of sound and data, every index point and code read back
equal), "noted: WHAT; ..." (what differs, every item named by a note told before the burn),
"refused: REASON" (nothing written: no track, cue sheet or image), or "FAIL: WHY". The disc is read
by programs we did not write: cd-info (track list, flags, catalog number), cdrdao show-toc (index
points, ISRCs, track modes), cdrskin (CD-Text packs), and byte comparison.
"""
import json
import os
import re
import subprocess
import sys

RAW = 2352


def run(cmd, cwd=None):
    p = subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                       errors="replace")
    return p.stdout


def cue_of(path):
    return os.path.join(path, "disc.cue") if os.path.isdir(path) else path


def bin_of(cue):
    m = re.search(r'^FILE "([^"]+)"', open(cue, errors="replace").read(), re.M)
    return os.path.join(os.path.dirname(cue), m.group(1))


def packs_of(cue):
    """The CD-Text packs beside a described disc: an export's packs.cdt, a .cue's CDTEXTFILE."""
    folder = os.path.dirname(cue)
    if os.path.exists(os.path.join(folder, "packs.cdt")):
        return os.path.join(folder, "packs.cdt")
    m = re.search(r'^CDTEXTFILE "([^"]+)"', open(cue, errors="replace").read(), re.M)
    return os.path.join(folder, m.group(1)) if m else None


def facts(cue):
    """What outside readers tell of a described disc."""
    folder, name = os.path.split(os.path.abspath(cue))
    info = run(["cd-info", "--no-device-info", "--no-cddb", "--cue-file=" + name], cwd=folder)
    tracks, leadout = {}, None
    for line in info.splitlines():
        m = re.match(r"\s*(\d+): \S+\s+(\d+) (\w+)\s*(.*)$", line)
        if not m:
            continue
        n, lsn = int(m.group(1)), int(m.group(2))
        if n == 170:
            leadout = lsn
            continue
        rest = m.group(4).split()
        tracks[n] = {"start": lsn, "type": m.group(3), "flags": " ".join(rest[1:4]) if m.group(3) == "audio" else ""}
    mcn = re.search(r"Media Catalog Number \(MCN\): (\d+)", info)
    toc = run(["cdrdao", "show-toc", name], cwd=folder)
    for block in re.split(r"\n(?=TRACK\s+\d+)", toc):
        m = re.match(r"TRACK\s+(\d+)\s+Mode (\S+):", block)
        if not m or int(m.group(1)) not in tracks:
            continue
        t = tracks[int(m.group(1))]
        t["mode"] = m.group(2)
        isrc = re.search(r"ISRC (.+)", block)
        t["isrc"] = isrc.group(1).replace(" ", "") if isrc else ""
    # Index points as the sheet gives them, at their addresses (every sheet here places block N at
    # byte N x 2352): cdrdao takes INDEX 02 and on as counted from INDEX 01, and cd-info shows
    # INDEX 01 alone.
    number = None
    for line in open(cue, errors="replace"):
        w = line.split()
        if len(w) >= 2 and w[0] == "TRACK":
            number = int(w[1])
        elif len(w) == 3 and w[0] == "INDEX" and number in tracks:
            mm, ss, ff = (int(x) for x in w[2].split(":"))
            tracks[number].setdefault("index", {})[int(w[1])] = (mm * 60 + ss) * 75 + ff
    for t in tracks.values():
        index = t.get("index", {})
        t["pregap"] = index[1] - index[0] if 0 in index and 1 in index else 0
        t["indexes"] = [index[k] for k in sorted(index) if k >= 2]
    text = ""
    packs = packs_of(cue)
    if packs and os.path.exists(packs):
        text = "\n".join(l for l in run(["cdrskin", "textfile_to_v07t=" + packs]).splitlines()
                         if not l.startswith("cdrskin"))
    return {"tracks": tracks, "leadout": leadout, "mcn": mcn.group(1) if mcn else "", "cdtext": text,
            "bin": bin_of(cue), "toc": toc}


def sectors(f, first, count):
    with open(f["bin"], "rb") as b:
        b.seek(first * RAW)
        data = b.read(count * RAW)
    return data + bytes(count * RAW - len(data))


def comparable(data, audio):
    """A block as both sides must hold it: audio whole, data from its mode byte on to its user data's
    end (a gap between sessions holds no sector header)."""
    if audio:
        return data
    out = bytearray()
    for i in range(0, len(data), RAW):
        s = data[i:i + RAW]
        out += s[16:2064] if s[15] == 1 else s[16:2072]
    return bytes(out)


def extents(f):
    """Each track's blocks: from its pregap's first block to the next track's, or the lead-out."""
    numbers = sorted(f["tracks"])
    out = {}
    for i, n in enumerate(numbers):
        t = f["tracks"][n]
        end = f["leadout"]
        if i + 1 < len(numbers):
            nxt = f["tracks"][numbers[i + 1]]
            end = nxt["start"] - nxt.get("pregap", 0)
        out[n] = (t["start"] - t.get("pregap", 0), t["start"], end)
    return out


def strip(data):
    return data.rstrip(b"\0")


def named(notes, what):
    """Whether a note told before the burn names one difference."""
    kind, _, track = what.partition(" of track ")
    for note in notes:
        if kind == "catalog number" and "catalog number" in note:
            return True
        if kind == "CD-Text" and "CD-Text" in note:
            return True
        words = {"ISRC": r"ISRCs? of", "flags": r"flags? of", "index points": r"index points after INDEX 01 of",
                 "pregap": r"pregaps? of", "start": r"pregaps? of"}.get(kind)
        if words and re.search(words + r" tracks? (\d+(?:, \d+)*(?: and \d+)?)", note):
            for m in re.finditer(words + r" tracks? (\d+(?:, \d+)*(?: and \d+)?)", note):
                if track in re.findall(r"\d+", m.group(1)):
                    return True
    return False


def differences(ref, got, track_at_once):
    """What of the source the copy does not hold as the source does."""
    diff = []
    if ref["mcn"] != got["mcn"]:
        diff.append("catalog number")
    if ref["cdtext"] != got["cdtext"]:
        diff.append("CD-Text")
    r_ext, g_ext = extents(ref), extents(got)
    if sorted(ref["tracks"]) != sorted(got["tracks"]):
        return diff + ["the tracks: %s, not %s" % (sorted(got["tracks"]), sorted(ref["tracks"]))]
    numbers = sorted(ref["tracks"])
    for i, n in enumerate(numbers):
        r, g = ref["tracks"][n], got["tracks"][n]
        audio = r["type"] == "audio"
        if r["type"] != g["type"]:
            diff.append("type of track %d" % n)
        if r["flags"] != g["flags"]:
            diff.append("flags of track %d" % n)
        if r.get("isrc") != g.get("isrc"):
            diff.append("ISRC of track %d" % n)
        if [x - r["start"] for x in r["indexes"]] != [x - g["start"] for x in g["indexes"]]:
            diff.append("index points of track %d" % n)
        if track_at_once:
            # The drive writes its own gaps and run-outs, and what follows moves: each track holds
            # its source's blocks, then the sound of the pregap behind it, every sample in order.
            _, start, end = r_ext[n]
            want = comparable(sectors(ref, start, end - start), audio)
            if i + 1 < len(numbers):
                pfirst, pstart, _ = r_ext[numbers[i + 1]]
                gap = sectors(ref, pfirst, pstart - pfirst)
                if audio and ref["tracks"][numbers[i + 1]]["type"] == "audio" and strip(gap):
                    want += gap
                    diff.append("pregap of track %d" % numbers[i + 1])
            _, gstart, gend = g_ext[n]
            have = comparable(sectors(got, gstart, gend - gstart), audio)
            if strip(have) != strip(want):
                diff.append("sound of track %d" % n if audio else "data of track %d" % n)
            continue
        if r.get("pregap") != g.get("pregap"):
            diff.append("pregap of track %d" % n)
        if r["start"] != g["start"]:
            diff.append("start of track %d" % n)
    if not track_at_once:
        # Every block of sound and data at its address: the tracks and their pregaps.
        for n in numbers:
            first, _, end = r_ext[n]
            audio = ref["tracks"][n]["type"] == "audio"
            if comparable(sectors(ref, first, end - first), audio) != comparable(sectors(got, first, end - first), audio):
                diff.append("sound of track %d" % n if audio else "data of track %d" % n)
        if ref["leadout"] != got["leadout"]:
            diff.append("lead-out at %s, not %s" % (got["leadout"], ref["leadout"]))
    return diff


def nothing_written(result, route):
    if route in ("cue", "kcd", "iso"):
        return not os.path.exists(result)
    path = os.path.join(result, "manifest.json")
    if not os.path.exists(path):  # a blank disc has no export
        return True
    manifest = json.load(open(path))
    return not manifest.get("tracks") and not manifest.get("cueSheets")


FACTS = {}


def facts_of(cue):
    """The facts of a described disc, read once: the same source is judged against many copies."""
    key = os.path.abspath(cue)
    if key not in FACTS:
        FACTS[key] = facts(cue)
    return FACTS[key]


def judge(route, ref_dir, result, log, rc):
    told = open(log, errors="replace").read().splitlines()
    # What is told before the burn's first block: the notes after it come too late to choose.
    before = []
    for line in told:
        if line.startswith("written "):
            break
        before.append(line)
    notes = [l[len("tvx-burn: note: "):] for l in before if l.startswith("tvx-burn: note: ")]
    if rc != "0":
        if not nothing_written(result, route):
            return "FAIL: exit %s, and the copy wrote" % rc
        reasons = [l[len("tvx-burn: "):] for l in told if l.startswith("tvx-burn: ") and "note:" not in l]
        return "refused: " + " / ".join(reasons)
    ref = facts_of(cue_of(ref_dir))
    if route == "iso":
        # An .iso holds a data track's user data, block by block.
        numbers = sorted(ref["tracks"])
        first, start, end = extents(ref)[numbers[0]]
        if len(numbers) != 1 or ref["tracks"][numbers[0]]["type"] == "audio":
            return "FAIL: an .iso was written of a disc that is no single data track"
        want = b"".join(s[16:2064] if s[15] == 1 else s[24:2072]
                        for s in (sectors(ref, b, 1) for b in range(start, end)))
        with open(result, "rb") as f:
            have = f.read()
        return "equal" if strip(have) == strip(want) else "FAIL: the .iso holds other data"
    if not os.path.exists(cue_of(result)):
        return "FAIL: the copy reads as no disc"
    got = facts(cue_of(result))
    if not got["tracks"]:
        return "FAIL: the copy reads as no disc: " + got["toc"][-300:]
    diff = differences(ref, got, route == "tao")
    unnamed = [d for d in diff if not named(notes, d)]
    if unnamed:
        return "FAIL: " + "; ".join(unnamed) + " (notes: " + " | ".join(notes) + ")"
    return "noted: " + "; ".join(diff) if diff else "equal"


def main():
    if sys.argv[1:] == ["-"]:
        for line in sys.stdin:
            if line.strip():
                print(judge(*line.rstrip("\n").split("\t")), flush=True)
    else:
        print(judge(*sys.argv[1:6]))


if __name__ == "__main__":
    main()
