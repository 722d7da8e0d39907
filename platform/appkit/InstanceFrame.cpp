/*
 * Turns a list of paths into one length-prefixed byte string and back. The parser keeps no state
 * between calls and starts again at byte 0 each time, so a caller passes all bytes received so far
 * until the answer is no longer NeedMore.
 */
#include "platform/appkit/InstanceFrame.h"

#include <cstring>

#include "platform/core/ByteOrder.h"

namespace tvx::appkit {

namespace {
constexpr char kMagic[4] = {'T', 'V', 'X', '1'};
}

FrameParse parseInstanceFrame(const std::uint8_t* data, std::size_t size, std::vector<std::string>* paths,
                              std::size_t* used) {
    paths->clear();
    if (size > kFrameMaxBytes) return FrameParse::Bad;
    // Comparing just the bytes present refuses a wrong start at once, while "TV" alone passes and
    // waits for more.
    const std::size_t magic = std::min<std::size_t>(size, 4);
    if (std::memcmp(data, kMagic, magic) != 0) return FrameParse::Bad;
    if (size < 8) return FrameParse::NeedMore;
    const std::uint32_t count = getBE32(data + 4);
    if (count > kFrameMaxPaths) return FrameParse::Bad;
    std::size_t at = 8;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (size - at < 4) return FrameParse::NeedMore;
        const std::uint32_t length = getBE32(data + at);
        at += 4;
        // The length is judged before its bytes are awaited, so an impossible length ends in Bad
        // instead of NeedMore without end.
        if (length == 0 || length > kFrameMaxPathBytes || at + length > kFrameMaxBytes)
            return FrameParse::Bad;
        if (size - at < length) return FrameParse::NeedMore;
        const char* p = reinterpret_cast<const char*>(data + at);
        if (p[0] != '/' || std::memchr(p, '\0', length) != nullptr) return FrameParse::Bad;
        paths->emplace_back(p, length);
        at += length;
    }
    if (used) *used = at;
    return FrameParse::Complete;
}

std::string encodeInstanceFrame(const std::vector<std::string>& paths) {
    std::string out(kMagic, 4);
    std::uint8_t n[4];
    putBE32(n, static_cast<std::uint32_t>(paths.size()));
    out.append(reinterpret_cast<const char*>(n), 4);
    for (const auto& p : paths) {
        putBE32(n, static_cast<std::uint32_t>(p.size()));
        out.append(reinterpret_cast<const char*>(n), 4);
        out += p;
    }
    return out;
}

}  // namespace tvx::appkit
