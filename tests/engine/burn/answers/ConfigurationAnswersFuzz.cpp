// GET CONFIGURATION answers are outside input: the current profile, the walk of the feature
// descriptors (for every feature code the engine asks about), CD Mastering's session at once and
// the Test Write bits over arbitrary bytes, in an exact-size copy so that a read past the given length is
// caught.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/burn/answers/DriveAnswers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> a(data, data + size);
    std::uint16_t profile = 0;
    parseCurrentProfile(a.data(), a.size(), &profile);
    for (std::uint16_t code : {0x0000, 0x001E, 0x0021, 0x002D, 0x002E, 0x002F, 0x0107}) {
        FeatureDescriptor f;
        if (findFeature(a.data(), a.size(), code, &f)) {
            const std::uint8_t* end = a.data() + a.size();
            if (f.data < a.data() + 12 || f.data + f.dataLength > end || f.version > 15) __builtin_trap();
            volatile std::uint8_t sum = 0;
            for (std::size_t i = 0; i < f.dataLength; ++i) sum = std::uint8_t(sum + f.data[i]);
        }
    }
    cdMasteringOffersSessionAtOnce(a.data(), a.size());
    for (std::uint16_t code : {0x002D, 0x002E, 0x002F}) featureOffersTestWrite(a.data(), a.size(), code);
    return 0;
}
