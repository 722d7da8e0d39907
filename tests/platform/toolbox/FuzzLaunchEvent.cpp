// Fuzzes the launch event a launched program receives: the bytes arrive in a memory file its
// parent made (sealed or not), pass the file checks and then the capped event codec.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "platform/toolbox/AppleEvents.h"
#include "platform/toolbox/Launch.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int fd = ::memfd_create("fuzz-launch-event", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return 0;
    if (size && ::write(fd, data, size) != ssize_t(size)) {
        ::close(fd);
        return 0;
    }
    // The first byte decides whether the sender sealed its file.
    if (size && (data[0] & 1)) ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE);
    if (auto bytes = tb::readLaunchEventFile(fd))
        if (auto event = tb::decodeAEDesc(bytes->data(), bytes->size())) (void)tb::AEEventClass(*event);
    ::close(fd);
    return 0;
}
