// INQUIRY answers are outside input: the identity read from arbitrary bytes, in an exact-size copy
// so that a read past the given length is caught; what it gives is printable text of fixed width.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/burn/answers/DriveAnswers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> a(data, data + size);
    InquiryIdentity id;
    if (!parseInquiry(a.data(), a.size(), &id)) return 0;
    if (std::strlen(id.vendor) != 8 || std::strlen(id.product) != 16 || std::strlen(id.revision) != 4 ||
        id.deviceType > 0x1F)
        __builtin_trap();
    for (const char* text : {id.vendor, id.product, id.revision})
        for (const char* c = text; *c; ++c)
            if (*c < 0x20 || *c > 0x7E) __builtin_trap();
    return 0;
}
