// A module for the loader's tests, built twice (TestModuleA, TestModuleB): it patches
// LMGetMenuFlash so that a chain of patches shows its order in the number it answers
// (10 * what the replaced code answers + its own digit), and logs its entry and its messages.
#include <cstdint>

#include "platform/graftwork/Graftwork.h"
#include "platform/toolbox/Exports.h"

namespace {

using FlashProc = std::int16_t (*)();
FlashProc g_replaced = nullptr;
int g_entries = 0;

std::int16_t patchedFlash() {
    return std::int16_t(g_replaced() * 10 + TEST_MODULE_DIGIT);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void GRWBundleMain(tb::Bundle* bundle) {
    ++g_entries;
    grwprintf("%s entry %d from %s\n", TEST_MODULE_NAME, g_entries,
              bundle ? bundle->identifier().c_str() : "-");
    g_replaced = reinterpret_cast<FlashProc>(GRWPatchCreate(reinterpret_cast<const void*>(&LMGetMenuFlash),
                                                            reinterpret_cast<const void*>(&patchedFlash)));
}

extern "C" __attribute__((visibility("default"))) void* GRWBundleMessage(const char* name,
                                                                         const tb::PlistData* data) {
    std::string bytes;
    if (data)
        for (std::uint8_t b : *data) bytes += char(b);
    grwprintf("%s message %s [%s]\n", TEST_MODULE_NAME, name, data ? bytes.c_str() : "no data");
    return nullptr;
}
