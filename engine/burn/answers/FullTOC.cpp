/*
 * Walks the fixed-size descriptors behind the answer's header and turns a descriptor's time into a
 * block address.
 */
#include "engine/burn/answers/FullTOC.h"

#include <algorithm>

#include "platform/core/ByteOrder.h"
#include "platform/core/Msf.h"

std::vector<FullTOCDescriptor> fullTOCDescriptors(const std::uint8_t* answer, std::size_t received) {
    std::vector<FullTOCDescriptor> out;
    if (answer == nullptr || received < kTOCHeaderSize) return out;
    // The length field leaves out its own two bytes: 46 there ends the data at byte 48, four
    // descriptors behind the header.
    const std::size_t end = std::min<std::size_t>(received, std::size_t(tvx::getBE16(answer)) + 2);
    for (std::size_t off = kTOCHeaderSize; off + kTOCDescriptorSize <= end; off += kTOCDescriptorSize) {
        const std::uint8_t* p = answer + off;
        out.push_back({p[0], p[3], p[8], p[9], p[10]});
    }
    return out;
}

std::int64_t fullTOCAddress(const FullTOCDescriptor& d) {
    return tvx::msf::framesOf(d.pmin, d.psec, d.pframe) - tvx::msf::kLbaZeroFrames;
}
