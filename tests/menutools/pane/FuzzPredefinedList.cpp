// The predefined exclude list's validator over any body a server may send.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "menutools/pane/ExcludeListSync.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto list = validatePredefinedList(std::string_view(reinterpret_cast<const char*>(data), size));
    if (list && list->size() > kPredefinedListMaxEntries) __builtin_trap();
    return 0;
}
