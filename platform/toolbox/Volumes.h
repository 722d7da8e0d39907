// Mounted volumes as the menu tools list them: "/" first, then block-device file systems and the
// mount points under /media, /run/media/$USER and /mnt, in mount order; pseudo file systems are
// left out. They come from /proc/self/mountinfo, read through a bounded reader.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tb {

struct VolumeInfo {
    std::string mountPoint;
    std::string fsType;
    std::string source;
    bool operator==(const VolumeInfo&) const = default;
};

inline constexpr std::size_t kMountInfoCap = 1024 * 1024;
inline constexpr std::size_t kMountInfoLineCap = 8192;

// Parses mountinfo text (escapes such as \040 decoded); malformed lines are skipped.
std::vector<VolumeInfo> parseMountInfo(std::string_view text, std::string_view user);
// The volumes of this process's mount namespace.
std::vector<VolumeInfo> mountedVolumes();

// The device numbers (st_dev) of every mount of the table, pseudo file systems included.
std::vector<std::uint64_t> parseMountedDevices(std::string_view text);
// Whether a volume with this device number is mounted. With a simulated table that table alone
// decides.
bool IsDeviceMounted(std::uint64_t device);
// Tests replace /proc/self/mountinfo with their own text; nullopt restores the real table.
void SetSimulatedMountInfo(std::optional<std::string> text);
bool HasSimulatedMountInfo();

}  // namespace tb
