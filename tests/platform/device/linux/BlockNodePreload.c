/* Preloaded by tvx-mock-drives-host into the programs it runs, beside umockdev's own preload: a
 * descriptor opened on a mocked device node reads as the block device it stands for in fstat (its
 * type and device number), as umockdev already shows it to stat by path. Programs that check the
 * descriptor they opened (dvd+rw-tools: "Block device required", growisofs matching the mount
 * table by device number) then take the mocked drive for a drive.
 *
 * umockdev keeps a block device's node as a regular file with the sticky bit, and its device number
 * as the link $UMOCKDEV_DIR/dev/.node/<name> -> "major:minor". */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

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

#define NEXT(name, type) ((type)dlsym(RTLD_NEXT, name))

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
