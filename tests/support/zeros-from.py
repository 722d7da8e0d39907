#!/usr/bin/env python3
# Exits 0 when every byte of FILE from byte START on is zero, 1 otherwise:
#   zeros-from.py FILE START
# Only the file's data extents are read (SEEK_DATA, SEEK_HOLE): a whole DVD's export is gigabytes of
# hole, which a pipe through tr would read byte by byte.
import errno
import os
import sys

fd = os.open(sys.argv[1], os.O_RDONLY)
at, end = int(sys.argv[2]), os.fstat(fd).st_size
while at < end:
    try:
        at = os.lseek(fd, at, os.SEEK_DATA)
    except OSError as e:
        if e.errno != errno.ENXIO:
            raise
        break  # a hole to the end
    hole = os.lseek(fd, at, os.SEEK_HOLE)
    while at < hole:
        block = os.pread(fd, min(1 << 20, hole - at), at)
        if block.strip(b"\0"):
            sys.exit(1)
        at += len(block)
