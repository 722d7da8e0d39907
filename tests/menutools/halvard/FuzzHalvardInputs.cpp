// What reaches Halvard from outside: menu descriptions in its settings domain, file names and
// ".hidden" lists of folders, routing messages from the kernel and Apple events from other processes.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "menutools/halvard/FolderScanner.h"
#include "menutools/halvard/HalvardState.h"
#include "menutools/halvard/ItemKinds.h"
#include "menutools/halvard/KeySpec.h"
#include "menutools/halvard/NetworkAddress.h"
#include "platform/toolbox/AppleEvents.h"
#include "platform/toolbox/Volumes.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Item kinds that reach for the user's folders find a scratch root instead.
    static char root[] = "/tmp/fuzz-halvard-XXXXXX";
    if (::mkdtemp(root)) ::setenv("TB_ROOT", root, 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    halvard::KeySpec spec;
    (void)halvard::ApplyNameRules(text, &spec);
    halvard::ParseKeySpec(spec, text);
    (void)halvard::ParseHiddenNames(text);
    (void)halvard::DefaultRouteInterface(data, size);
    (void)halvard::FirstIPv4AddressOf(data, size, size > 0 ? data[0] : 1);
    (void)tb::parseMountedDevices(text);
    if (auto e = tb::decodeAEDesc(data, size)) {
        (void)tb::encodeAEDesc(*e);
        for (tb::DescType t :
             {tb::typeText, tb::typeFileURL, tb::typeUnicodeText, tb::typeSInt32, tb::typeSInt16})
            (void)tb::AECoerceDesc(*e, t);
    }
    if (auto v = tb::parsePlistXml(text, nullptr, 1024 * 1024)) {
        tb::MenuRef m = nullptr;
        if (tb::CreateNewMenu(0, 0, &m) == tb::noErr) {
            halvard::BuildItemsFromDescription(&*v, m, nullptr);
            halvard::ResetModuleState();
            halvard::DeleteItemsAndSubmenus(m, 1, tb::CountMenuItems(m));
            tb::ReleaseMenu(m);
        }
    }
    return 0;
}
