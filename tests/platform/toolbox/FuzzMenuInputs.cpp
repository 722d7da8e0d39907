// Menu interface files, file-reference properties and mountinfo text from outside.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/toolbox/MenuFile.h"
#include "platform/toolbox/Menus.h"
#include "platform/toolbox/Volumes.h"

// Feeds one arbitrary buffer to both file-reference decoders, the mount-table parser and the
// property-list reader; text that reads as a property list goes on to menu creation, where a menu
// is released if one was made.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)tb::decodeMenuFileRef(data, size);
    (void)tb::decodeMenuFileRefs(data, size);
    (void)tb::parseMountInfo(text, "user");
    if (auto v = tb::parsePlistXml(text, nullptr, tb::kMenuFileCap)) {
        tb::MenuRef m = nullptr;
        if (tb::CreateMenuFromDescription(*v, &m) == tb::noErr) tb::ReleaseMenu(m);
    }
    return 0;
}
