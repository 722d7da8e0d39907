// Hand-edited preference files and layout documents go through the bounded reader.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/prefs/PlistFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    plist_t root = nullptr;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    tvx::prefs::PlistLimits limits;
    limits.maxBytes = 1u << 20;
    if (tvx::prefs::parseXmlPlist(bytes, &root, limits) == tvx::prefs::PlistRead::Ok) {
        (void)tvx::prefs::xmlBytes(root);
        plist_free(root);
    }
    return 0;
}
