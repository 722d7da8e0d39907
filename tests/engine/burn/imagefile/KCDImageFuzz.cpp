// Fuzzes the disc-image header and record reader: a valid image is changed by the input's
// patches (and cut or lengthened), then opened and read through every track and the CD-Text.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/burn/imagefile/KCDImageFile.h"

namespace {

std::vector<std::uint8_t> makeTemplate() {
    KCDHeader h;
    h.magic = kKCDMagic;
    h.creationTime = 1700000000;
    h.sessionCount = 2;
    h.trackCount = 3;
    std::uint32_t at = kKCDHeaderSize;
    h.cdTextOffset = at;
    h.cdTextLength = 96;
    at += 96;
    const std::uint32_t sizes[3] = {64, 2352, 2048};
    const std::uint32_t blocks[3] = {5, 2, 3};
    for (int i = 0; i < 3; ++i) {
        KCDTRACK& t = h.tracks[i];
        t.number = std::uint16_t(i + 1);
        t.kind = i == 2 ? 1 : 0;
        t.blockSize = sizes[i];
        t.fileOffset = at;
        t.length = sizes[i] * blocks[i];
        at += t.length;
    }
    h.sessions[0] = KCDSESSION{1, 2, 1, 1, 0, 0, 0};
    h.sessions[1] = KCDSESSION{3, 1, 1, 1, 1, 1, 11400};
    std::vector<std::uint8_t> file(at);
    KCDEncodeHeader(h, file.data());
    for (std::uint32_t i = kKCDHeaderSize; i < at; ++i) file[i] = std::uint8_t(i * 31);
    return file;
}

int memfd() {
    static int fd = ::memfd_create("kcd-fuzz", 0);
    return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::vector<std::uint8_t> base = makeTemplate();
    std::vector<std::uint8_t> file = base;
    std::size_t i = 0;
    if (size >= 2) {
        // A signed change of the file's length, up to +-32767 bytes.
        const int delta = std::int16_t(data[0] | (data[1] << 8));
        const long length = std::max<long>(0, long(file.size()) + delta);
        file.resize(std::size_t(length), 0xA5);
        i = 2;
    }
    // Patches: 3 bytes of offset, 1 byte of length, then the bytes.
    while (i + 4 <= size && !file.empty()) {
        const std::size_t offset =
            (data[i] | (data[i + 1] << 8) | (std::size_t(data[i + 2]) << 16)) % file.size();
        std::size_t n = data[i + 3] % 33;
        i += 4;
        n = std::min({n, size - i, file.size() - offset});
        std::memcpy(file.data() + offset, data + i, n);
        i += n;
    }

    KCDHeader h;
    const tvx::Status decoded = KCDDecodeHeader(file.data(), file.size(), file.size(), &h);

    const int fd = memfd();
    if (fd < 0 || ::ftruncate(fd, 0) != 0) return 0;
    if (!file.empty() && ::pwrite(fd, file.data(), file.size(), 0) != ssize_t(file.size())) return 0;
    const std::string path = "/proc/self/fd/" + std::to_string(fd);

    CDImageFile image;
    const tvx::Status s = image.Open(path.c_str(), false);
    if ((s == 0) != (decoded == 0)) __builtin_trap();
    if (s != 0) return 0;
    std::uint16_t sessions = 0, tracks = 0;
    image.CDImageInfo(&sessions, &tracks);
    if (sessions > kKCDMaxSessions || tracks > kKCDMaxTracks) __builtin_trap();
    for (std::uint16_t k = 1; k <= sessions; ++k) {
        KCDSESSION rec;
        if (image.GetSessionInfo(k, &rec) != 0) __builtin_trap();
        if (rec.trackCount != 0 && rec.firstTrack + rec.trackCount - 1 > tracks) __builtin_trap();
    }
    std::vector<std::uint8_t> buffer;
    for (std::uint16_t k = 1; k <= tracks; ++k) {
        KCDTRACK t;
        if (image.GetTrackInfo(k, &t) != 0) __builtin_trap();
        if (t.blockSize == 0 || t.blockSize > kKCDMaxBlockSize) __builtin_trap();
        if (std::uint64_t(t.fileOffset) + t.length > file.size()) __builtin_trap();
        std::uint32_t blockSize = 0;
        const std::uint32_t blocks = image.OpenTrack(k, &blockSize);
        buffer.resize(std::size_t(blockSize) * 4);
        std::uint32_t read = 0, n;
        while ((n = image.ReadData(buffer.data(), 4)) > 0) {
            if (n > 4) __builtin_trap();
            read += n;
        }
        if (read != blocks) __builtin_trap();
    }
    void* raw = nullptr;
    std::uint32_t length = 0;
    image.GetCDTextRawData(&raw, &length);
    if (length > kKCDMaxCDTextLength) __builtin_trap();
    std::free(raw);
    image.Close();
    return 0;
}
