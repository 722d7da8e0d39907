// Fuzzes what plug-ins and other processes hand the contextual-menu code: a plug-in's Info.plist,
// a command list and a selection, each decoded from the fuzzer's bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/toolbox/AECoercion.h"
#include "platform/toolbox/ContextualMenus.h"
#include "platform/toolbox/PlugIn.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t which = data[0] % 3;
    ++data;
    --size;
    if (which == 0) {
        if (auto p = tb::parsePlistXml(std::string_view(reinterpret_cast<const char*>(data), size), nullptr,
                                       64 * 1024))
            tb::ReadPlugInInfo(*p);
        return 0;
    }
    const auto desc = tb::decodeAEDesc(data, size);
    if (!desc) return 0;
    if (which == 1) {
        std::vector<tb::PluginMenuItem> items;
        tb::ConvertPluginItemList(&items, *desc, 1);
        return 0;
    }
    long count = 0;
    if (tb::AECountItems(*desc, &count) == tb::noErr)
        for (long i = count; i >= 1; --i) {
            tb::AEDesc ref;
            if (tb::AEGetNthDesc(*desc, i, tb::typeFSRef, &ref) != tb::noErr) break;
        }
    tb::AEDesc out;
    tb::AECoerceDesc(*desc, tb::typeFSS, &out);
    tb::AECoerceDesc(*desc, tb::typeUnicodeText, &out);
    return 0;
}
