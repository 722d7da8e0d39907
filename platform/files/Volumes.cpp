/*
 * Finds the volumes that can take temporary files by reading the mount table and asking the system
 * about each candidate. Text from readProcMounts goes through parseMounts, which splits lines into
 * fields and decodes them into entries. discoverVolumes then takes the cache folder first and the
 * remaining mounts in table order, keeping one volume per device. It reaches the system only
 * through the functions in VolumeSource, which defaultVolumeSource fills with the real calls.
 */
#include "platform/files/Volumes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/files/Files.h"

namespace tvx::files {

namespace {

constexpr std::size_t kMaxMountsBytes = 1u << 20;

// "\040" and friends: the kernel escapes blanks, tabs, newlines and backslashes in fields.
std::string unescape(std::string_view field) {
    const auto octal = [](char c) { return c >= '0' && c <= '7'; };
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // Needs a backslash with three octal digits behind it: "\040" gives 0*64 + 4*8 + 0 = 32, a
        // blank. Anything shorter is copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size() && octal(field[i + 1]) && octal(field[i + 2]) &&
            octal(field[i + 3])) {
            out.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                            (field[i + 3] - '0')));
            i += 3;
            continue;
        }
        out.push_back(field[i]);
    }
    return out;
}

// Runs of blanks count as one separator, so no field is empty. The views point into `line` and are
// good only as long as its text lives.
std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

std::vector<MountEntry> readProcMounts() {
    std::ifstream f("/proc/self/mounts", std::ios::binary);
    std::string text;
    char buf[65536];
    // The limit is tested before each read, so the text can pass it by less than one buffer. A
    // file that cannot be opened gives no text and so no entries.
    while (f && text.size() < kMaxMountsBytes) {
        f.read(buf, sizeof buf);
        // The last read usually comes up short and sets the fail state, yet gcount still tells how
        // many bytes arrived.
        text.append(buf, static_cast<std::size_t>(f.gcount()));
    }
    return parseMounts(text);
}

}  // namespace

std::vector<MountEntry> parseMounts(std::string_view text, std::size_t maxEntries) {
    std::vector<MountEntry> out;
    std::size_t pos = 0;
    while (pos < text.size() && out.size() < maxEntries) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        // Fields are split before they are unescaped; the other way round, a mount point with a
        // blank in its name would break into two fields.
        const auto f = fields(text.substr(pos, end - pos));
        pos = end + 1;
        if (f.size() < 4) continue;
        MountEntry e;
        e.device = unescape(f[0]);
        e.mountPoint = unescape(f[1]);
        e.type = unescape(f[2]);
        if (e.mountPoint.empty() || e.mountPoint[0] != '/') continue;
        std::string_view opts = f[3];
        // Options are compared whole, so "errors=remount-ro" does not count as "ro". For
        // "rw,relatime" `i` goes 0, 3, 12 and passes the size of 11, which ends the loop.
        for (std::size_t i = 0; i <= opts.size();) {
            std::size_t j = opts.find(',', i);
            if (j == std::string_view::npos) j = opts.size();
            if (opts.substr(i, j - i) == "ro") e.readOnly = true;
            i = j + 1;
        }
        out.push_back(std::move(e));
    }
    return out;
}

// The match is on the exact type name: "fuse.portal" is listed, but another "fuse." type is not
// caught by it.
bool isPseudoFileSystem(std::string_view type) {
    static const std::set<std::string_view> kPseudo = {
        "proc",        "sysfs",           "devtmpfs",    "devpts",   "tmpfs",   "ramfs",
        "securityfs",  "cgroup",          "cgroup2",     "pstore",   "bpf",     "debugfs",
        "tracefs",     "mqueue",          "hugetlbfs",   "configfs", "fusectl", "autofs",
        "binfmt_misc", "rpc_pipefs",      "nsfs",        "efivarfs", "overlay", "squashfs",
        "selinuxfs",   "fuse.gvfsd-fuse", "fuse.portal", "iso9660",  "udf",     "none"};
    return kPseudo.count(type) != 0;
}

VolumeSource defaultVolumeSource() {
    VolumeSource s;
    s.mounts = readProcMounts;
    s.space = [](const std::string& path, VolumeSpace* out) {
        struct statvfs sv {};
        if (::statvfs(path.c_str(), &sv) != 0) return false;
        // f_bavail counts the blocks open to unprivileged users, in units of f_frsize: 1000 blocks
        // of 4096 bytes are 4096000. Widening first keeps the product from overflowing a narrower
        // type.
        out->freeBytes = std::uint64_t(sv.f_bavail) * sv.f_frsize;
        out->totalBytes = std::uint64_t(sv.f_blocks) * sv.f_frsize;
        return true;
    };
    s.device = [](const std::string& path, std::uint64_t* device) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) return false;
        *device = st.st_dev;
        return true;
    };
    // Making an entry in a folder takes both write and search permission.
    s.writableRoot = [](const std::string& path) { return ::access(path.c_str(), W_OK | X_OK) == 0; };
    return s;
}

std::vector<Volume> discoverVolumes(const std::string& cacheRoot, const VolumeSource& source) {
    std::vector<Volume> out;
    std::set<std::uint64_t> devices;
    // Only `mounts` may be left unset; the other functions are called without a test.
    const std::vector<MountEntry> mounts = source.mounts ? source.mounts() : std::vector<MountEntry>{};
    auto add = [&](const std::string& name, const std::string& root) {
        std::uint64_t device = 0;
        VolumeSpace space;
        if (!source.device(root, &device) || devices.count(device)) return;
        if (!source.space(root, &space) || space.freeBytes == 0) return;
        // The device is noted only once the volume has passed, so a mount that fails the space
        // test does not block a later mount of the same device.
        devices.insert(device);
        out.push_back({volumeNumberOfDevice(device), name, root, device});
    };
    if (!cacheRoot.empty()) {
        // The cache volume is named by the mount point holding the cache folder (the longest one
        // that is a whole prefix of it).
        std::string name = "/";
        for (const MountEntry& m : mounts) {
            const std::string& mp = m.mountPoint;
            // The character after the prefix must be a slash or the end: "/home" holds
            // "/home/u/cache" but not "/homes/u", where index 5 is an "s".
            const bool prefix = mp == "/" || (cacheRoot.compare(0, mp.size(), mp) == 0 &&
                                              (cacheRoot.size() == mp.size() || cacheRoot[mp.size()] == '/'));
            if (prefix && mp.size() >= name.size()) name = mp;
        }
        // The cache folder skips the read-only, type and writable tests of the loop below. Added
        // first, it claims its device, so other mounts of that device are dropped.
        add(name, cacheRoot);
    }
    for (const MountEntry& m : mounts) {
        if (m.readOnly || isPseudoFileSystem(m.type)) continue;
        if (!source.writableRoot(m.mountPoint)) continue;
        add(m.mountPoint, m.mountPoint);
    }
    return out;
}

}  // namespace tvx::files
