#!/usr/bin/env python3
"""Dumps a supported-drive database (Zava32.bdb) as the JSON source it was built from.

Written from the file layout alone, so that tests can compare the program's writer and reader
with an independent reader:

  header, 140 bytes: 88 88 B7 BD, 00 10, the version (unsigned 32-bit little-endian) at byte 6;
  records of 129 bytes from byte 140 until a record whose first byte is 0 or the end of the file;
  in a record: vendor at 33 (9 bytes, NUL-terminated), model at 42 (31 bytes, NUL-terminated),
  capability fields from byte 73 (little-endian). Speed sets are printed as x-speeds: bit 0 is 1x,
  bit n is 2n x.

    bdb_dump.py FILE.bdb    JSON on stdout; exit status 2 when the file is not a drive database
"""
import json
import struct
import sys

HEADER_SIZE = 140
RECORD_SIZE = 129
SIGNATURE = bytes([0x88, 0x88, 0xB7, 0xBD, 0x00, 0x10])

# (name, offset in the record, struct format); speed sets are marked.
FIELDS = [
    ("bAdapterNum", 73, "B"), ("bSCSI_ID", 74, "B"), ("bLUN", 75, "B"),
    ("wDriveType", 76, "<H"), ("wBaseModel", 78, "<H"),
    ("bReadCDDA", 80, "B"), ("bSwapCDDA", 81, "B"), ("bReadSubChannel", 82, "B"),
    ("bValueInBCD", 83, "B"), ("bReWritable", 84, "B"), ("bTAO", 85, "B"), ("bDAO", 86, "B"),
    ("bVPW", 87, "B"), ("bFPW", 88, "B"), ("bRawDAO", 89, "B"), ("bSAO", 90, "B"),
    ("dwCDRSpeedFlag", 91, "<I"), ("dwRWSpeedFlag", 95, "<I"),
    ("bOnlyWrite10", 99, "B"), ("bBurnProof", 100, "B"),
    ("dwReserved1", 101, "<I"), ("dwReserved2", 105, "<I"),
    ("dwDVDRSpeedFlag", 109, "<I"), ("dwDVDRWSpeedFlag", 113, "<I"),
    ("wNotInSupportedList", 117, "<H"), ("wDisableJustSpeed", 119, "<H"),
    ("wOverburn", 121, "<H"), ("wHAIType", 123, "<H"),
    ("bCDText", 125, "B"), ("bWriteSubChannel", 126, "B"), ("bAESpeed", 127, "B"),
    ("bBUNFormat", 128, "B"),
]
SPEED_SETS = {"dwCDRSpeedFlag", "dwRWSpeedFlag", "dwDVDRSpeedFlag", "dwDVDRWSpeedFlag"}


def text(field):
    end = field.find(b"\0")
    return field[: end if end >= 0 else len(field)].decode("ascii", "replace")


def speeds(value):
    return [1 if bit == 0 else 2 * bit for bit in range(32) if value & (1 << bit)]


def dump(data):
    if len(data) < HEADER_SIZE or data[:6] != SIGNATURE:
        return None
    version = struct.unpack_from("<I", data, 6)[0]
    drives = []
    offset = HEADER_SIZE
    while offset + RECORD_SIZE <= len(data) and data[offset] != 0:
        rec = data[offset: offset + RECORD_SIZE]
        drive = {"vendor": text(rec[33:42]), "model": text(rec[42:73])}
        for name, at, fmt in FIELDS:
            value = struct.unpack_from(fmt, rec, at)[0]
            drive[name] = speeds(value) if name in SPEED_SETS else value
        drives.append(drive)
        offset += RECORD_SIZE
    return {"version": version, "drives": drives}


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[-1].strip(), file=sys.stderr)
        return 2
    with open(sys.argv[1], "rb") as f:
        data = f.read(1 << 20 | 1)
    result = dump(data)
    if result is None:
        print("not a drive database: " + sys.argv[1], file=sys.stderr)
        return 2
    print(json.dumps(result, indent=2))
    return 0


if __name__ == "__main__":
    sys.exit(main())
