// Fuzzes what a host decodes from the bus: a notification (name, object, information), a module
// message and a process record, each cut from the input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/toolbox/bus/BusRecords.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tb::bus;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::size_t a = size / 3, b = 2 * size / 3;
    const std::span<const std::uint8_t> rest(data + b, size - b);
    decodeNotification(std::string_view(text).substr(0, a), std::string_view(text).substr(a, b - a), rest);
    decodeModuleMessage(std::string_view(text).substr(0, a), rest);
    PropertyList props;
    const char* keys[] = {"Name",       "Type",           "Creator",   "BundleIdentifier",
                          "BundlePath", "BackgroundOnly", "StartTime", "ActivationTime"};
    std::size_t pos = 0;
    while (pos + 2 <= size) {
        const char* key = keys[data[pos] % 8];
        const std::size_t len = std::min<std::size_t>(data[pos + 1], size - pos - 2);
        const std::string_view piece = std::string_view(text).substr(pos + 2, len);
        switch (data[pos] % 3) {
            case 0:
                props.emplace_back(key, std::string(piece));
                break;
            case 1:
                props.emplace_back(key, !piece.empty());
                break;
            default:
                props.emplace_back(key, std::uint64_t(piece.size()));
        }
        pos += 2 + len;
    }
    decodeProcessRecord("org.tvx.Toolbox.Process.P1", 1, props);
    startTimeFromStat(text);
    return 0;
}
