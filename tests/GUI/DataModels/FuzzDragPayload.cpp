// Reads arbitrary bytes as both kinds of private drag data, and writes back what it read.
#include <cstdlib>

#include "GUI/DataModels/DragPayload.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (auto nodes = tvx::gui::decodeNodeDrag(data, size)) {
        if (tvx::gui::encodeNodeDrag(*nodes).size() != size) std::abort();
    }
    if (auto rows = tvx::gui::decodeSessionDrag(data, size)) {
        if (tvx::gui::encodeSessionDrag(*rows).size() != size) std::abort();
    }
    return 0;
}
