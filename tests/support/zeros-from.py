#!/usr/bin/env python3
# Exits 0 when every byte of FILE from byte START on is zero, 1 otherwise:
#   zeros-from.py FILE START
# Only the file's data extents are read: a whole DVD's export is gigabytes of hole, which a pipe
# through tr would read byte by byte.
import os
import sys

sys.dont_write_bytecode = True  # nothing written beside the sources
from data_extents import data_extents

fd = os.open(sys.argv[1], os.O_RDONLY)
for at, end in data_extents(fd, int(sys.argv[2])):
    while at < end:
        block = os.pread(fd, min(1 << 20, end - at), at)
        if block.strip(b"\0"):
            sys.exit(1)
        at += len(block)
