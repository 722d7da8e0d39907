// Drive answers the burn engine acts on: every reader over arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/burn/answers/DriveAnswers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An exact-size copy, so reads past the given length are caught.
    std::vector<std::uint8_t> a(data, data + size);
    DiscSummary d;
    parseDiscSummary(a.data(), a.size(), &d);
    std::int32_t frame;
    parseLeadInStart(a.data(), a.size(), &frame);
    TrackSummary t;
    parseTrackSummary(a.data(), a.size(), &t);
    std::size_t offset;
    std::uint16_t list;
    if (size > 0) locateModePage(a.data(), a.size(), a[0] & 0x3F, &offset, &list);
    std::uint8_t type;
    currentCapacityType(a.data(), a.size(), &type);
    findFormatDescriptor(a.data(), a.size(), 0x26, &offset);
    bufferFillPercent(a.data(), a.size());
    bool rewritable = false;
    parseATIPDisc(a.data(), a.size(), &rewritable);
    capabilitiesOfferCDTestWrite(a.data(), a.size(), rewritable);
    return 0;
}
