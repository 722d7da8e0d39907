/*
 * Reads a regular file whole into memory or reports why it could not. Type and size are taken from
 * the open descriptor, so they describe the file that is then read, and with a result other than
 * Ok the output string is left empty.
 */
#include "platform/toolbox/TextFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tb {

TextFileRead ReadTextFile(const std::string& path, std::size_t cap, std::string* out) {
    out->clear();
    // Without O_NONBLOCK, opening a FIFO would wait for a writer before fstat could refuse it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? TextFileRead::Missing : TextFileRead::IoError;
    struct stat st {};
    TextFileRead result = TextFileRead::Ok;
    if (::fstat(fd, &st) != 0) {
        result = TextFileRead::IoError;
    } else if (!S_ISREG(st.st_mode)) {
        result = TextFileRead::NotRegular;
    } else if (std::size_t(st.st_size) > cap) {
        result = TextFileRead::TooLarge;
    } else {
        char buf[16384];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                result = TextFileRead::IoError;
                break;
            }
            if (n == 0) break;
            // Checked before appending, so a file of exactly cap bytes still passes.
            if (out->size() + std::size_t(n) > cap) {  // it grew while we read
                result = TextFileRead::TooLarge;
                break;
            }
            out->append(buf, std::size_t(n));
        }
    }
    ::close(fd);
    if (result != TextFileRead::Ok) out->clear();
    return result;
}

}  // namespace tb
