# The data extents of a file: where its bytes are stored, its holes passed over (SEEK_DATA,
# SEEK_HOLE). A whole DVD's export is gigabytes of hole; the tests read only what is written.
import errno
import os


def data_extents(fd, at=0):
    """Yields (start, end) of each data extent of the open file `fd` from byte `at` on."""
    size = os.fstat(fd).st_size
    while at < size:
        try:
            at = os.lseek(fd, at, os.SEEK_DATA)
        except OSError as e:
            if e.errno != errno.ENXIO:
                raise
            return  # a hole to the end
        end = min(os.lseek(fd, at, os.SEEK_HOLE), size)
        yield at, end
        at = end
