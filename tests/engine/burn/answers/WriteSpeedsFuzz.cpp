// The write speed list of the capabilities page (MODE SENSE page 2Ah) is outside input: its
// decoders over arbitrary bytes, in an exact-size copy so that a read past the given length is
// caught. Every speed given is one of the page's descriptors, none of them 0.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/burn/answers/DiscAnswers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> a(data, data + size);
    const std::vector<std::uint16_t> speeds = GDT_WriteSpeedsFromCapabilities(a.data(), a.size());
    if (speeds.size() > a.size() / 4) __builtin_trap();
    for (std::uint16_t s : speeds)
        if (s == 0) __builtin_trap();
    const int current = GDT_WriteSpeedFromCapabilities(a.data(), a.size());
    if (current > 0xFFFF) __builtin_trap();
    return 0;
}
