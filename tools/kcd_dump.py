#!/usr/bin/env python3
"""Dumps a disc-image file (.kcd) as JSON: header, session and track records, CD-Text extent.

Written from the file layout alone (little-endian numbers at fixed offsets), so that tests can
compare the engine's reading and writing with an independent reader.

    kcd_dump.py image.kcd            JSON on stdout; exit status 2 when the file is not an image
    kcd_dump.py a.kcd b.kcd ...      a JSON list, one entry per file (null for a non-image)
"""
import json
import struct
import sys

HEADER_SIZE = 93774
MAGIC = 0xCD77CD88
INCOMPLETE_MAGIC = 0xCD77CD00  # an image whose writing did not finish
SESSION_BASE, SESSION_SIZE = 1108, 90   # session k (1-based) at 1108 + 90 k
TRACK_BASE, TRACK_SIZE = 9268, 842      # track k (1-based) at 9268 + 842 k


def u16(b, o):
    return struct.unpack_from("<H", b, o)[0]


def u32(b, o):
    return struct.unpack_from("<I", b, o)[0]


def i32(b, o):
    return struct.unpack_from("<i", b, o)[0]


def session(b, k):
    o = SESSION_BASE + SESSION_SIZE * k
    return {
        "firstTrack": u16(b, o + 0),
        "trackCount": u16(b, o + 2),
        "sao": b[o + 4],
        "alwaysOne": b[o + 8],
        "kind": u16(b, o + 12),
        "closeDisc": b[o + 14],
        "startAddress": i32(b, o + 18),
    }


def track(b, k):
    o = TRACK_BASE + TRACK_SIZE * k
    return {
        "number": u16(b, o + 0),
        "kind": u16(b, o + 4),
        "reserved6": u16(b, o + 6),
        "blockSize": u32(b, o + 282),
        "fileOffset": u32(b, o + 286),
        "length": u32(b, o + 290),
        "reserved294": u32(b, o + 294),
        "reserved298": u32(b, o + 298),
        "text": b[o + 302:o + 316].hex(),
        "reserved316": b[o + 316],
        "pregap": u16(b, o + 324),
        "reserved326": u16(b, o + 326),
        "reserved328": list(struct.unpack_from("<98I", b, o + 328)),
        "startAddress": i32(b, o + 720),
    }


def dump(path):
    with open(path, "rb") as f:
        b = f.read(HEADER_SIZE)
        f.seek(0, 2)
        size = f.tell()
    if len(b) < HEADER_SIZE or u32(b, 0) not in (MAGIC, INCOMPLETE_MAGIC):
        return None
    sessions, tracks = u16(b, 1196), u16(b, 10108)
    return {
        "fileSize": size,
        "magic": u32(b, 0),
        "complete": u32(b, 0) == MAGIC,
        "reserved8": u16(b, 8),
        "creationTime": u32(b, 10),
        "reserved398": [u32(b, 398), u32(b, 402), u32(b, 406)],
        "reserved410": u16(b, 410),
        "reserved412": [u32(b, 412), u32(b, 416), u32(b, 420), u32(b, 424)],
        "sessionCount": sessions,
        "trackCount": tracks,
        "sessions": [session(b, k) for k in range(1, min(sessions, 99) + 1)],
        "tracks": [track(b, k) for k in range(1, min(tracks, 99) + 1)],
        "cdTextOffset": u32(b, 93508),
        "cdTextLength": u32(b, 93512),
    }


def main():
    if len(sys.argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 1
    if len(sys.argv) > 2:
        json.dump([dump(p) for p in sys.argv[1:]], sys.stdout, indent=1)
        print()
        return 0
    d = dump(sys.argv[1])
    if d is None:
        print("not a disc-image file", file=sys.stderr)
        return 2
    json.dump(d, sys.stdout, indent=1)
    print()
    return 0


if __name__ == "__main__":
    sys.exit(main())
