/* Preloaded by tvx-mock-drives-host into the programs it runs, beside umockdev's own preload: a
 * descriptor opened on a mocked device node reads as the block device it stands for in fstat (its
 * type and device number), as umockdev already shows it to stat by path. Programs that check the
 * descriptor they opened (dvd+rw-tools: "Block device required", growisofs matching the mount
 * table by device number) then take the mocked drive for a drive.
 *
 * umockdev keeps a block device's node as a regular file with the sticky bit, and its device number
 * as the link $UMOCKDEV_DIR/dev/.node/<name> -> "major:minor".
 *
 * It also gives the nodes what the kernel's block layer gives a drive's node, between the processes
 * of a test: an O_EXCL open of a node another open holds exclusively fails with EBUSY (a flock on the
 * node's file stands for the claim), and read(2), pread(2) and lseek(2) to the end serve the
 * medium's 2048-byte user data through READ(10) and READ CAPACITY on the node, as the sr driver does:
 * EIO where a block does not read (an audio track), ENOMEDIUM without a disc, end of file past it.
 * A duplicated descriptor (dup, dup2, F_DUPFD) reads and takes ioctls as the one it copies: umockdev
 * answers only the descriptors an open gave it. A stdio stream opened on a node for reading (fopen,
 * fread, fseek: libcdio reads an ISO 9660 volume so) is served as read(2) serves it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/cdrom.h>
#include <scsi/sg.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#define NEXT(name, type) ((type)dlsym(RTLD_NEXT, name))

static ssize_t raw_readlink(const char* path, char* buf, size_t n) {
    return syscall(SYS_readlinkat, AT_FDCWD, path, buf, n);
}

/* Turns the answer for `fd` into a block device's when the descriptor is a mocked block node. */
static void as_block_node(int fd, mode_t* mode, dev_t* rdev) {
    const char* root = getenv("UMOCKDEV_DIR");
    if (!root || !S_ISREG(*mode) || !(*mode & S_ISVTX)) return;
    char link[64], target[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = raw_readlink(link, target, sizeof target - 1);
    if (n <= 0) return;
    target[n] = '\0';
    const size_t rootLength = strlen(root);
    if (strncmp(target, root, rootLength) != 0 || strncmp(target + rootLength, "/dev/", 5) != 0) return;
    char node[4096], number[32];
    snprintf(node, sizeof node, "%s/dev/.node/%s", root, target + rootLength + 5);
    for (char* p = node + rootLength + 11; *p; ++p)
        if (*p == '/') *p = '_';
    const ssize_t m = raw_readlink(node, number, sizeof number - 1);
    unsigned major_ = 0, minor_ = 0;
    if (m <= 0) return;
    number[m] = '\0';
    if (sscanf(number, "%u:%u", &major_, &minor_) != 2) return;
    *mode = (*mode & ~(S_IFMT | S_ISVTX)) | S_IFBLK;
    *rdev = makedev(major_, minor_);
}

int fstat(int fd, struct stat* st) {
    const int r = NEXT("fstat", int (*)(int, struct stat*))(fd, st);
    if (r == 0) as_block_node(fd, &st->st_mode, &st->st_rdev);
    return r;
}

int fstat64(int fd, struct stat64* st) {
    const int r = NEXT("fstat64", int (*)(int, struct stat64*))(fd, st);
    if (r == 0) as_block_node(fd, &st->st_mode, &st->st_rdev);
    return r;
}

int __fxstat(int version, int fd, struct stat* st) {
    const int r = NEXT("__fxstat", int (*)(int, int, struct stat*))(version, fd, st);
    if (r == 0) as_block_node(fd, &st->st_mode, &st->st_rdev);
    return r;
}

int __fxstat64(int version, int fd, struct stat64* st) {
    const int r = NEXT("__fxstat64", int (*)(int, int, struct stat64*))(version, fd, st);
    if (r == 0) as_block_node(fd, &st->st_mode, &st->st_rdev);
    return r;
}

/* True when `fd` is open on a mocked block node. */
static int is_block_node(int fd) {
    struct stat st;
    if (NEXT("fstat", int (*)(int, struct stat*))(fd, &st) != 0) return 0;
    mode_t mode = st.st_mode;
    dev_t rdev = 0;
    as_block_node(fd, &mode, &rdev);
    return S_ISBLK(mode);
}

/* An O_EXCL open claims the node; a claim held by another open is EBUSY. Plain opens pass. */
static int claimed(int fd, int flags) {
    if (fd < 0 || !(flags & O_EXCL) || (flags & O_CREAT) || !is_block_node(fd)) return fd;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
    close(fd);
    errno = EBUSY;
    return -1;
}

static mode_t mode_arg(int flags, va_list ap) {
    return (flags & (O_CREAT | O_TMPFILE)) ? (mode_t)va_arg(ap, int) : 0;
}

int open(const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = mode_arg(flags, ap);
    va_end(ap);
    return claimed(NEXT("open", int (*)(const char*, int, ...))(path, flags, mode), flags);
}

int open64(const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = mode_arg(flags, ap);
    va_end(ap);
    return claimed(NEXT("open64", int (*)(const char*, int, ...))(path, flags, mode), flags);
}

int openat(int dir, const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = mode_arg(flags, ap);
    va_end(ap);
    return claimed(NEXT("openat", int (*)(int, const char*, int, ...))(dir, path, flags, mode), flags);
}

int openat64(int dir, const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = mode_arg(flags, ap);
    va_end(ap);
    return claimed(NEXT("openat64", int (*)(int, const char*, int, ...))(dir, path, flags, mode), flags);
}

int __open_2(const char* path, int flags) {
    return claimed(NEXT("__open_2", int (*)(const char*, int))(path, flags), flags);
}

int __open64_2(const char* path, int flags) {
    return claimed(NEXT("__open64_2", int (*)(const char*, int))(path, flags), flags);
}

enum { kBlock = 2048, kBlocksPerCommand = 32 };

/* One command on the node. Answers 0 on GOOD, else the errno the sr driver gives for its sense. */
static int command(int fd, const uint8_t* cdb, int cdbLength, void* data, unsigned length) {
    uint8_t sense[32] = {0};
    sg_io_hdr_t h;
    memset(&h, 0, sizeof h);
    h.interface_id = 'S';
    h.cmdp = (unsigned char*)cdb;
    h.cmd_len = (unsigned char)cdbLength;
    h.dxferp = data;
    h.dxfer_len = length;
    h.dxfer_direction = SG_DXFER_FROM_DEV;
    h.sbp = sense;
    h.mx_sb_len = sizeof sense;
    h.timeout = 30000;
    if (ioctl(fd, SG_IO, &h) < 0) return errno;
    if (h.host_status || (h.driver_status & 0x07)) return EIO;
    if (h.status == 0 && h.resid == 0) return 0;
    const int key = sense[0] >= 0x72 ? sense[1] & 0x0F : sense[2] & 0x0F;
    const int asc = sense[0] >= 0x72 ? sense[2] : sense[12];
    if (key == 2 && asc == 0x3A) return ENOMEDIUM;
    if (key == 5 && asc == 0x21) return ENOSPC; /* past the last block: the end of the device */
    return EIO;
}

/* The number of 2048-byte blocks the medium holds; 0 with errno set when there are none. */
static uint64_t capacity_blocks(int fd) {
    const uint8_t cdb[10] = {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    uint8_t a[8] = {0};
    const int e = command(fd, cdb, 10, a, sizeof a);
    if (e) {
        errno = e;
        return 0;
    }
    return ((uint64_t)a[0] << 24 | (uint64_t)a[1] << 16 | (uint64_t)a[2] << 8 | a[3]) + 1;
}

static ssize_t read_blocks(int fd, void* buf, size_t n, uint64_t offset, uint8_t* blocks);

/* A descriptor of its own on the node `fd` is open on, for the commands a read sends: umockdev
 * answers the ioctls of the descriptor an open gave, not of its duplicates (dd reads a dup2'd 0). */
static int command_fd(int fd) {
    const char* root = getenv("UMOCKDEV_DIR");
    char link[64], target[4096], node[4200];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = raw_readlink(link, target, sizeof target - 1);
    if (!root || n <= 0) return -1;
    target[n] = '\0';
    const size_t rootLength = strlen(root);
    if (strncmp(target, root, rootLength) != 0) return -1;
    snprintf(node, sizeof node, "%s", target + rootLength);
    return NEXT("open", int (*)(const char*, int, ...))(node, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

/* Reads `n` bytes from byte `offset` of the medium's user data. */
static ssize_t read_node(int fd, void* buf, size_t n, uint64_t offset) {
    uint8_t* blocks = malloc(kBlocksPerCommand * kBlock);
    const int cfd = command_fd(fd);
    if (!blocks || cfd < 0) {
        free(blocks);
        if (cfd >= 0) close(cfd);
        errno = blocks ? EIO : ENOMEM;
        return -1;
    }
    const ssize_t r = read_blocks(cfd, buf, n, offset, blocks);
    const int e = errno;
    free(blocks);
    close(cfd);
    errno = e;
    return r;
}

/* READ(10) of `count` blocks from `lba` into `blocks`. */
static int read10(int fd, uint64_t lba, uint64_t count, uint8_t* blocks) {
    const uint8_t cdb[10] = {0x28,
                             0,
                             (uint8_t)(lba >> 24),
                             (uint8_t)(lba >> 16),
                             (uint8_t)(lba >> 8),
                             (uint8_t)lba,
                             0,
                             0,
                             (uint8_t)count,
                             0};
    return command(fd, cdb, 10, blocks, (unsigned)(count * kBlock));
}

static ssize_t read_blocks(int fd, void* buf, size_t n, uint64_t offset, uint8_t* blocks) {
    size_t done = 0;
    while (done < n) {
        const uint64_t at = offset + done;
        const uint64_t lba = at / kBlock;
        const size_t skip = (size_t)(at % kBlock);
        size_t want = n - done;
        uint64_t count = (skip + want + kBlock - 1) / kBlock;
        if (count > kBlocksPerCommand) count = kBlocksPerCommand;
        if (lba > 0xFFFFFFFFull) break;
        int e = read10(fd, lba, count, blocks);
        if (e && count > 1) {
            /* Some of them do not read (past the end, a track's run-out): one at a time up to the
             * first that fails, as the block layer completes the good part of a request. */
            uint64_t good = 0;
            while (good < count && (e = read10(fd, lba + good, 1, blocks + good * kBlock)) == 0) ++good;
            if (good) {
                count = good;
                e = 0;
            }
        }
        if (e == ENOSPC) break; /* the end of the medium */
        if (e) {
            if (done) break; /* what was read is answered; the error comes with the next read */
            errno = e;
            return -1;
        }
        const size_t avail = (size_t)count * kBlock - skip;
        if (want > avail) want = avail;
        memcpy((uint8_t*)buf + done, blocks + skip, want);
        done += want;
    }
    return (ssize_t)done;
}

ssize_t read(int fd, void* buf, size_t n) {
    if (!is_block_node(fd)) return NEXT("read", ssize_t(*)(int, void*, size_t))(fd, buf, n);
    off64_t (*seek)(int, off64_t, int) = NEXT("lseek64", off64_t(*)(int, off64_t, int));
    const off64_t at = seek(fd, 0, SEEK_CUR);
    if (at < 0) return -1;
    const ssize_t r = read_node(fd, buf, n, (uint64_t)at);
    if (r > 0) seek(fd, at + r, SEEK_SET);
    return r;
}

ssize_t pread(int fd, void* buf, size_t n, off_t offset) {
    if (!is_block_node(fd)) return NEXT("pread", ssize_t(*)(int, void*, size_t, off_t))(fd, buf, n, offset);
    if (offset < 0) {
        errno = EINVAL;
        return -1;
    }
    return read_node(fd, buf, n, (uint64_t)offset);
}

ssize_t pread64(int fd, void* buf, size_t n, off64_t offset) {
    if (!is_block_node(fd))
        return NEXT("pread64", ssize_t(*)(int, void*, size_t, off64_t))(fd, buf, n, offset);
    if (offset < 0) {
        errno = EINVAL;
        return -1;
    }
    return read_node(fd, buf, n, (uint64_t)offset);
}

/* The bytes of user data the medium in node `fd` holds, into `bytes`; -1 with errno when it cannot
 * tell. */
static int medium_bytes(int fd, off64_t* bytes) {
    const int cfd = command_fd(fd);
    if (cfd < 0) {
        errno = EIO;
        return -1;
    }
    errno = 0;
    const uint64_t blocks = capacity_blocks(cfd);
    const int e = errno;
    close(cfd);
    if (!blocks && e) {
        errno = e;
        return -1;
    }
    *bytes = (off64_t)(blocks * kBlock);
    return 0;
}

/* The end of a node is the end of its medium's data. */
static off64_t seek_node(int fd, off64_t offset, int whence, off64_t (*seek)(int, off64_t, int)) {
    if (whence != SEEK_END || !is_block_node(fd)) return seek(fd, offset, whence);
    off64_t end = 0;
    if (medium_bytes(fd, &end) != 0) return -1;
    return seek(fd, end + offset, SEEK_SET);
}

off_t lseek(int fd, off_t offset, int whence) {
    return (off_t)seek_node(fd, offset, whence, NEXT("lseek64", off64_t(*)(int, off64_t, int)));
}

off64_t lseek64(int fd, off64_t offset, int whence) {
    return seek_node(fd, offset, whence, NEXT("lseek64", off64_t(*)(int, off64_t, int)));
}

/* True when an open other than `fd` holds the node exclusively (an O_EXCL open's flock). */
static int held_by_another(int fd) {
    const int probe = command_fd(fd);
    if (probe < 0) return 0;
    int held = 0;
    if (flock(probe, LOCK_EX | LOCK_NB) == 0)
        flock(probe, LOCK_UN);
    else
        held = flock(fd, LOCK_EX | LOCK_NB) != 0; /* succeeds only where `fd` is the holder */
    close(probe);
    return held;
}

/* An ioctl umockdev did not take (ENOTTY from the regular file behind a duplicated descriptor) goes
 * again through a descriptor of our own on the same node; a request the node does not know fails
 * there the same way. The CD-ROM eject call is refused with EBUSY while another open holds the node,
 * as the cdrom driver refuses it while the drive is open more than once (a program writing a disc
 * keeps it open exclusively). */
int ioctl(int fd, unsigned long request, ...) {
    va_list ap;
    va_start(ap, request);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    int (*next)(int, unsigned long, ...) = NEXT("ioctl", int (*)(int, unsigned long, ...));
    if (request == CDROMEJECT && is_block_node(fd) && held_by_another(fd)) {
        errno = EBUSY;
        return -1;
    }
    const int r = next(fd, request, arg);
    if (r != -1 || errno != ENOTTY || !is_block_node(fd)) return r;
    const int cfd = command_fd(fd);
    if (cfd < 0) {
        errno = ENOTTY;
        return -1;
    }
    const int again = next(cfd, request, arg);
    const int e = errno;
    close(cfd);
    errno = e;
    return again;
}

/* A stdio stream on a node for reading: its reads and seeks go where read(2) and lseek(2) go. */
struct node_stream {
    int fd;
    off64_t at;
};

static ssize_t stream_read(void* cookie, char* buf, size_t n) {
    struct node_stream* s = cookie;
    const ssize_t r = read_node(s->fd, buf, n, (uint64_t)s->at);
    if (r > 0) s->at += r;
    return r;
}

static int stream_seek(void* cookie, off64_t* offset, int whence) {
    struct node_stream* s = cookie;
    off64_t base = whence == SEEK_SET ? 0 : s->at;
    if (whence == SEEK_END) {
        if (medium_bytes(s->fd, &base) != 0) return -1;
    } else if (whence != SEEK_SET && whence != SEEK_CUR) {
        errno = EINVAL;
        return -1;
    }
    if (base + *offset < 0) {
        errno = EINVAL;
        return -1;
    }
    s->at = base + *offset;
    *offset = s->at;
    return 0;
}

static int stream_close(void* cookie) {
    struct node_stream* s = cookie;
    const int r = close(s->fd);
    free(s);
    return r;
}

/* Only a read-only stream on a path under /dev can be a node's. */
static FILE* open_stream(const char* path, const char* mode, FILE* (*next)(const char*, const char*)) {
    if (!path || !mode || strncmp(path, "/dev/", 5) != 0 || mode[0] != 'r' || strchr(mode, '+'))
        return next(path, mode);
    const int fd = NEXT("open", int (*)(const char*, int, ...))(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0 || !is_block_node(fd)) {
        if (fd >= 0) close(fd);
        return next(path, mode);
    }
    struct node_stream* s = malloc(sizeof *s);
    cookie_io_functions_t io = {stream_read, NULL, stream_seek, stream_close};
    FILE* f = s ? fopencookie(s, "r", io) : NULL;
    if (!f) {
        free(s);
        close(fd);
        errno = ENOMEM;
        return NULL;
    }
    s->fd = fd;
    s->at = 0;
    /* fileno() of the stream is the node's descriptor, as for any stream on a file: genisoimage -M
     * reads the last session through it with lseek and read (served above). */
    f->_fileno = fd;
    return f;
}

FILE* fopen(const char* path, const char* mode) {
    return open_stream(path, mode, NEXT("fopen", FILE * (*)(const char*, const char*)));
}

FILE* fopen64(const char* path, const char* mode) {
    return open_stream(path, mode, NEXT("fopen64", FILE * (*)(const char*, const char*)));
}
