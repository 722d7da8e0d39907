/*
 * Reads the kernel's mount table and answers two questions from it: which volumes to show, and
 * whether a device number is mounted. Both go through readMountInfo, which returns the simulated
 * text when one is set, and then through a parser that works on plain text and skips lines it
 * cannot use. The simulated text is state of the whole process and affects later queries until it
 * is reset with nullopt.
 */
#include "platform/toolbox/Volumes.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace tb {

namespace {

// "\040" and the like: mountinfo writes space, tab, newline and backslash as octal escapes.
std::string unescape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        // The first digit stops at 3 so the value fits a byte: \377 is 3*64 + 7*8 + 7 = 255, and
        // \040 is 32, a space. A backslash without three such digits is copied as it is.
        if (s[i] == '\\' && s.size() - i >= 4 && s[i + 1] >= '0' && s[i + 1] <= '3' && s[i + 2] >= '0' &&
            s[i + 2] <= '7' && s[i + 3] >= '0' && s[i + 3] <= '7') {
            out.push_back(char((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    // Runs of blanks count as one separator, and fields past the 64th are dropped.
    while (i < line.size() && out.size() < 64) {
        while (i < line.size() && line[i] == ' ') ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ') ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

// The whole type name must match, so a FUSE type not listed here, such as fuse.sshfs, can still be
// shown when it is mounted in a user place.
bool isPseudo(std::string_view fs) {
    static const std::string_view pseudo[] = {
        "proc",       "sysfs",     "devtmpfs",    "devpts",          "tmpfs",      "cgroup",    "cgroup2",
        "securityfs", "pstore",    "debugfs",     "tracefs",         "mqueue",     "hugetlbfs", "configfs",
        "fusectl",    "bpf",       "autofs",      "binfmt_misc",     "rpc_pipefs", "nsfs",      "ramfs",
        "efivarfs",   "selinuxfs", "fuse.portal", "fuse.gvfsd-fuse", "overlay",    "squashfs"};
    return std::find(std::begin(pseudo), std::end(pseudo), fs) != std::end(pseudo);
}

// "/media/usb" is under "/media", while "/media" itself and "/mediafoo" are not. The size test
// comes first and keeps the index in range.
bool under(std::string_view path, std::string_view folder) {
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}

std::optional<std::string>& simulatedMountInfo() {
    static std::optional<std::string> text;
    return text;
}

std::string readMountInfo() {
    if (simulatedMountInfo()) return *simulatedMountInfo();
    std::string text;
    const int fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char buf[16384];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            // A read error ends the loop like the end of the file, and the text gathered so far is
            // used.
            if (n <= 0) break;
            text.append(buf, std::size_t(n));
            // Checked after appending, so the text can pass the cap by less than one buffer.
            if (text.size() >= kMountInfoCap) break;
        }
        ::close(fd);
    }
    return text;
}

}  // namespace

std::vector<std::uint64_t> parseMountedDevices(std::string_view text) {
    std::vector<std::uint64_t> devices;
    std::size_t pos = 0;
    std::size_t lines = 0;
    while (pos < text.size() && lines++ < 10000) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (line.size() > kMountInfoLineCap) continue;
        const auto f = fields(line);
        if (f.size() < 3) continue;
        // The third field is major:minor; "8:1" becomes makedev(8, 1), which can be compared with
        // st_dev.
        const std::string_view mm = f[2];
        const auto colon = mm.find(':');
        if (colon == std::string_view::npos || colon == 0 || colon + 1 == mm.size() || mm.size() > 24)
            continue;
        unsigned long long major = 0, minor = 0;
        bool ok = true;
        for (std::size_t i = 0; i < mm.size() && ok; ++i) {
            if (i == colon) continue;
            if (mm[i] < '0' || mm[i] > '9')
                ok = false;
            else if (i < colon)
                major = major * 10 + unsigned(mm[i] - '0');
            else
                minor = minor * 10 + unsigned(mm[i] - '0');
        }
        if (!ok || major > 0xFFFFFFFFull || minor > 0xFFFFFFFFull) continue;
        devices.push_back(makedev(unsigned(major), unsigned(minor)));
    }
    return devices;
}

bool IsDeviceMounted(std::uint64_t device) {
    // The table is read anew on each call; if it cannot be opened the list is empty and the answer
    // is false.
    const auto devices = parseMountedDevices(readMountInfo());
    return std::find(devices.begin(), devices.end(), device) != devices.end();
}

void SetSimulatedMountInfo(std::optional<std::string> text) {
    simulatedMountInfo() = std::move(text);
}

bool HasSimulatedMountInfo() {
    return simulatedMountInfo().has_value();
}

std::vector<VolumeInfo> parseMountInfo(std::string_view text, std::string_view user) {
    std::vector<VolumeInfo> volumes;
    std::size_t pos = 0;
    std::size_t lines = 0;
    const std::string runMedia = "/run/media/" + std::string(user);
    while (pos < text.size() && lines++ < 10000) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (line.size() > kMountInfoLineCap) continue;
        const auto f = fields(line);
        // id parent major:minor root mount-point options [optional...] - type source super-options
        auto dash = std::find(f.begin(), f.end(), std::string_view("-"));
        // In "25 1 8:2 / / rw shared:1 - ext4 /dev/sda2 rw" the dash is field 7 counted from 0, so
        // the type is ext4 and the source /dev/sda2. Without optional fields the dash is field 6
        // and the line has 10 fields, the fewest accepted.
        if (f.size() < 10 || dash == f.end() || dash - f.begin() < 6 || f.end() - dash < 3) continue;
        VolumeInfo v{unescape(f[4]), unescape(*(dash + 1)), unescape(*(dash + 2))};
        if (v.mountPoint.empty() || v.mountPoint[0] != '/') continue;
        const bool root = v.mountPoint == "/";
        const bool pseudo = isPseudo(v.fsType);
        const bool block = v.source.rfind("/dev/", 0) == 0;
        const bool userPlace = under(v.mountPoint, "/media") ||
                               (!user.empty() && under(v.mountPoint, runMedia)) ||
                               under(v.mountPoint, "/mnt");
        // Root is kept whatever its type, so an overlay root still shows. Elsewhere a pseudo type
        // is dropped even under /media, and other types need a /dev/ source or a user place: a
        // network share on /mnt/nas stays, the same share on /srv goes.
        if (!root && (pseudo || !(block || userPlace))) continue;
        // A later mount on the same point hides the earlier one.
        volumes.erase(std::remove_if(volumes.begin(), volumes.end(),
                                     [&](const VolumeInfo& o) { return o.mountPoint == v.mountPoint; }),
                      volumes.end());
        // Root goes to the front, where mountedVolumes looks for it.
        if (root)
            volumes.insert(volumes.begin(), std::move(v));
        else
            volumes.push_back(std::move(v));
    }
    return volumes;
}

std::vector<VolumeInfo> mountedVolumes() {
    const std::string text = readMountInfo();
    std::string user;
    if (const passwd* pw = ::getpwuid(::getuid())) user = pw->pw_name;
    auto v = parseMountInfo(text, user);
    // The result starts with "/" in any case: if the table gave none, an entry with empty type and
    // source takes its place.
    if (v.empty() || v.front().mountPoint != "/") v.insert(v.begin(), VolumeInfo{"/", "", ""});
    return v;
}

}  // namespace tb
