// A second launch's hand-over frame comes from another process.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/appkit/InstanceFrame.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> paths;
    std::size_t used = 0;
    if (tvx::appkit::parseInstanceFrame(data, size, &paths, &used) == tvx::appkit::FrameParse::Complete) {
        if (used > size || paths.size() > tvx::appkit::kFrameMaxPaths) __builtin_trap();
        for (const auto& p : paths)
            if (p.empty() || p[0] != '/') __builtin_trap();
    }
    return 0;
}
