// The volumes temporary files may go to: the user's cache volume first (its folder stands for the
// start-up volume's), then every mounted volume we can write at its root that is not read-only,
// not held in memory (tmpfs, ramfs) nor a pseudo file system, and has free space. Volume numbers
// are those of catalog information; names are mount points.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tvx::files {

struct MountEntry {
    std::string device;
    std::string mountPoint;
    std::string type;
    bool readOnly = false;
};

// Parses /proc/self/mounts text (octal escapes decoded); malformed lines are skipped. At most
// `maxEntries` entries are read.
std::vector<MountEntry> parseMounts(std::string_view text, std::size_t maxEntries = 4096);

// True for file system types that hold no user data on a disk (proc, sysfs, tmpfs, ramfs ...).
bool isPseudoFileSystem(std::string_view type);

struct VolumeSpace {
    std::uint64_t freeBytes = 0;
    std::uint64_t totalBytes = 0;
};

// Where the volume facts come from; each part has a real default (tests replace them).
struct VolumeSource {
    std::function<std::vector<MountEntry>()> mounts;                             // /proc/self/mounts
    std::function<bool(const std::string& path, VolumeSpace* out)> space;        // statvfs
    std::function<bool(const std::string& path, std::uint64_t* device)> device;  // stat
    std::function<bool(const std::string& path)> writableRoot;                   // access(W_OK|X_OK)
};
VolumeSource defaultVolumeSource();

struct Volume {
    std::uint32_t number = 0;  // catalog information's volume number
    std::string name;          // the mount point
    std::string root;          // where its temporary folder lies
    std::uint64_t device = 0;
};

// The cache volume (`cacheRoot`, when it can be made) and then the other candidate volumes, one
// per device, each with free space.
std::vector<Volume> discoverVolumes(const std::string& cacheRoot, const VolumeSource& source);

}  // namespace tvx::files
