// Property-list files (Info.plist, menu interface files, preferences domains) through the bounded
// reader, and alias records through their decoder.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/toolbox/Alias.h"
#include "platform/toolbox/PropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto v = tb::parsePlistXml(text, nullptr, 1 << 20)) (void)tb::writePlistXml(*v);
    (void)tb::decodeAlias(data, size);
    return 0;
}
