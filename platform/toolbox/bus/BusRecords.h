// What toolbox processes tell each other over the session bus, and the checks everything received
// passes before it is handed over: names (and the strings of a process record) are valid UTF-8 of
// at most 255 bytes, data and notification information at most 64 KiB. Anything else is dropped.
// Pure functions over what arrived; the transports only move bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tb::bus {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t kBusNameCap = 255;
inline constexpr std::size_t kBusDataCap = 64 * 1024;
inline constexpr std::size_t kBusPathCap = 4096;

// Names on the bus.
inline constexpr const char* kProcessBusNamePrefix = "org.tvx.Toolbox.Process.P";
inline constexpr const char* kProcessObjectPath = "/org/tvx/Toolbox";
inline constexpr const char* kProcessInterface = "org.tvx.Toolbox.Process";
inline constexpr const char* kNotificationInterface = "org.tvx.Toolbox.Notification";
inline constexpr const char* kNotificationMember = "Post";
inline constexpr const char* kModuleObjectPath = "/org/tvx/Graftwork";
inline constexpr const char* kModuleInterface = "org.tvx.Graftwork";
inline constexpr const char* kModuleMember = "Message";

struct ProcessRecord {
    std::string busName;
    std::int32_t pid = 0;
    std::string name;
    std::string type;     // four characters ("APPL")
    std::string creator;  // four characters ("????" when none)
    std::string bundleIdentifier;
    std::string bundlePath;
    bool backgroundOnly = false;
    std::uint64_t startTime = 0;       // clock ticks after boot (/proc/<pid>/stat)
    std::uint64_t activationTime = 0;  // microseconds of the monotonic clock; 0: never activated
    bool operator==(const ProcessRecord&) const = default;
};

// {low 32 bits of the start time, pid}: unique while the process lives, never reused soon after.
struct ProcessSerialNumber {
    std::uint32_t highLongOfPSN = 0;
    std::uint32_t lowLongOfPSN = 0;
    bool operator==(const ProcessSerialNumber&) const = default;
};
ProcessSerialNumber serialNumberOf(const ProcessRecord& record);

struct DistributedNotification {
    std::string name;
    std::string object;
    Bytes info;
};

struct ModuleMessage {
    std::string name;
    Bytes data;
};

using PropertyValue = std::variant<std::string, bool, std::uint64_t>;
using PropertyList = std::vector<std::pair<std::string, PropertyValue>>;

bool isValidUtf8(std::string_view text);
// A name: valid UTF-8, 1 to 255 bytes.
bool isAcceptableName(std::string_view name);

std::optional<DistributedNotification> decodeNotification(std::string_view name, std::string_view object,
                                                          std::span<const std::uint8_t> info);
std::optional<ModuleMessage> decodeModuleMessage(std::string_view name, std::span<const std::uint8_t> data);
// The record of another process from its properties; nullopt when a property has a wrong type,
// a string is not acceptable or the name, start time or bundle path is missing. Unknown
// properties are ignored (later versions may add some).
std::optional<ProcessRecord> decodeProcessRecord(const std::string& busName, std::int32_t pid,
                                                 const PropertyList& properties);
// The properties of a record, as they are published.
PropertyList encodeProcessRecord(const ProcessRecord& record);

// The start time of a process from its /proc/<pid>/stat text; nullopt when the text is no stat line.
std::optional<std::uint64_t> startTimeFromStat(std::string_view statText);

}  // namespace tb::bus
