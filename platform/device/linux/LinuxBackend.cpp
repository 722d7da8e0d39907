#include "platform/device/linux/LinuxBackend.h"

#include <fcntl.h>
#include <libudev.h>
#include <linux/cdrom.h>
#include <scsi/sg.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>

#include "platform/device/Mmc.h"
#include "platform/runloop/RunLoop.h"

extern char** environ;

namespace tvx::device {

namespace {

constexpr std::uint32_t kDefaultTimeoutMs = 30000;
// The driver byte of an SG_IO answer, below its DRIVER_SENSE flag (0x08) and suggestion bits.
constexpr unsigned kDriverByteMask = 0x07;
// The host status of a command to a device that is no longer connected (the kernel's
// DID_NO_CONNECT), as a USB drive unplugged in the middle of a command is answered.
constexpr unsigned kDidNoConnect = 0x01;

// Device nodes this process holds with O_EXCL. Linux lets plain opens through an exclusive one,
// so the "held exclusively" answer of the drive interface is kept here for our own holds.
std::mutex g_heldMutex;
std::set<std::string> g_held;

bool heldByUs(const std::string& node) {
    std::lock_guard<std::mutex> g(g_heldMutex);
    return g_held.count(node) != 0;
}

std::string prop(udev_device* dev, const char* key) {
    const char* v = udev_device_get_property_value(dev, key);
    return v ? v : "";
}

bool isOpticalDrive(udev_device* dev) {
    return prop(dev, "ID_CDROM") == "1";
}

// udev names the medium by the drive's current profile, one property each: ID_CDROM_MEDIA_CD,
// ID_CDROM_MEDIA_CD_R, ID_CDROM_MEDIA_DVD (pressed), ID_CDROM_MEDIA_DVD_PLUS_RW, and so on.
bool hasMediumOfFamily(udev_device* dev, const std::string& family) {
    const std::string prefix = "ID_CDROM_MEDIA_" + family;
    for (udev_list_entry* e = udev_device_get_properties_list_entry(dev); e;
         e = udev_list_entry_get_next(e)) {
        const char* name = udev_list_entry_get_name(e);
        const char* value = udev_list_entry_get_value(e);
        if (!name || !value || std::strcmp(value, "1") != 0) continue;
        const std::string n = name;
        if (n == prefix || n.rfind(prefix + "_", 0) == 0) return true;
    }
    return false;
}

// One SG_IO command on an open descriptor.
PlatformStatus sgExecute(int fd, const ScsiRequest& q, ScsiResult& r) {
    r = ScsiResult{};
    std::uint8_t sense[64] = {};
    sg_io_hdr_t h{};
    h.interface_id = 'S';
    h.cmdp = const_cast<unsigned char*>(q.cdb.data());
    h.cmd_len = q.cdbLength;
    h.dxferp = q.buffer;
    h.dxfer_len = q.buffer ? q.length : 0;
    h.dxfer_direction = q.direction == DataDirection::FromDevice ? SG_DXFER_FROM_DEV
                        : q.direction == DataDirection::ToDevice ? SG_DXFER_TO_DEV
                                                                 : SG_DXFER_NONE;
    if (!q.buffer || q.length == 0) h.dxfer_direction = SG_DXFER_NONE;
    h.sbp = sense;
    h.mx_sb_len = sizeof sense;
    h.timeout = q.timeoutMs ? q.timeoutMs : kDefaultTimeoutMs;
    if (::ioctl(fd, SG_IO, &h) < 0) {
        // A drive unplugged or powered off: the driver has let go of the device.
        if (errno == ENODEV || errno == ENXIO) return kPlatformNoDevice;
        return errno == ENOMEM ? kPlatformNoMemory : kPlatformIPCError;
    }
    if (h.host_status == kDidNoConnect) return kPlatformNoDevice;
    if (h.host_status != 0) return kPlatformIPCError;  // the bus lost the command
    // The driver gave up on it (timed out, aborted, a hard error); its sense flag alone only says
    // that sense bytes came with a finished command.
    if ((h.driver_status & kDriverByteMask) != 0) return kPlatformIPCError;
    r.transferred = h.dxfer_len >= std::uint32_t(h.resid) ? h.dxfer_len - h.resid : 0;
    r.taskStatus = h.status;
    if (h.sb_len_wr > 0) {
        normalizeSense(sense, h.sb_len_wr, r.sense);
        if (r.taskStatus == kTaskGood) r.taskStatus = kTaskCheckCondition;
    }
    return kPlatformOK;
}

struct ExclusiveHold {
    std::string node;
    int fd = -1;
    ~ExclusiveHold() { release(); }
    void release() {
        if (fd < 0) return;
        ::close(fd);
        fd = -1;
        std::lock_guard<std::mutex> g(g_heldMutex);
        g_held.erase(node);
    }
};

class LinuxTask final : public Task {
  public:
    explicit LinuxTask(std::shared_ptr<ExclusiveHold> hold) : hold_(std::move(hold)) {}

    PlatformStatus executeSync(const ScsiRequest& q, ScsiResult& r) override {
        if (hold_->fd < 0) return kPlatformNotPrivileged;
        return sgExecute(hold_->fd, q, r);
    }

    PlatformStatus executeAsync(const ScsiRequest& q, RunLoop& loop,
                                std::function<void(const ScsiResult&)> done) override {
        if (hold_->fd < 0) return kPlatformNotPrivileged;
        // The worker owns all it touches: the hold, the request, the completion and a poster
        // that drops the completion if the loop has ended before the command did.
        try {
            std::thread([hold = hold_, q, poster = loop.poster(), done = std::move(done)]() mutable {
                ScsiResult result;
                if (const PlatformStatus s = sgExecute(hold->fd, q, result); s != kPlatformOK)
                    result.transport = s;
                poster.post([result, done = std::move(done)] { done(result); });
            }).detach();
        } catch (const std::system_error&) {
            return kPlatformNoResources;
        }
        return kPlatformOK;
    }

  private:
    std::shared_ptr<ExclusiveHold> hold_;
};

class LinuxTaskInterface final : public TaskInterface {
  public:
    explicit LinuxTaskInterface(std::string node) : hold_(std::make_shared<ExclusiveHold>()) {
        hold_->node = std::move(node);
    }

    PlatformStatus obtainExclusiveAccess() override {
        if (hold_->fd >= 0) return kPlatformOK;
        {
            std::lock_guard<std::mutex> g(g_heldMutex);
            if (g_held.count(hold_->node)) return kPlatformExclusiveAccess;
        }
        int fd = ::open(hold_->node.c_str(), O_RDWR | O_NONBLOCK | O_EXCL | O_CLOEXEC);
        if (fd < 0 && (errno == EACCES || errno == EROFS))
            fd = ::open(hold_->node.c_str(), O_RDONLY | O_NONBLOCK | O_EXCL | O_CLOEXEC);
        if (fd < 0)
            return errno == EBUSY    ? kPlatformExclusiveAccess
                   : errno == EACCES ? kPlatformNotPrivileged
                                     : kPlatformNoDevice;
        std::lock_guard<std::mutex> g(g_heldMutex);
        hold_->fd = fd;
        g_held.insert(hold_->node);
        return kPlatformOK;
    }

    PlatformStatus releaseExclusiveAccess() override {
        hold_->release();
        return kPlatformOK;
    }

    std::unique_ptr<Task> createTask() override { return std::make_unique<LinuxTask>(hold_); }

  private:
    std::shared_ptr<ExclusiveHold> hold_;
};

class LinuxDriveInterface final : public DriveInterface {
  public:
    explicit LinuxDriveInterface(std::string node) : node_(std::move(node)) {}

    PlatformStatus query(const ScsiRequest& q, ScsiResult& r) override {
        if (heldByUs(node_)) return kPlatformExclusiveAccess;
        const int fd = ::open(node_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return errno == EBUSY ? kPlatformExclusiveAccess : kPlatformNoDevice;
        const PlatformStatus s = sgExecute(fd, q, r);
        ::close(fd);
        return s;
    }

    PlatformStatus getTrayState(bool& open) override {
        const int fd = ::open(node_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return kPlatformNoDevice;
        const int st = ::ioctl(fd, CDROM_DRIVE_STATUS, CDSL_CURRENT);
        ::close(fd);
        if (st < 0) return kPlatformError;
        open = st == CDS_TRAY_OPEN;
        return kPlatformOK;
    }

    PlatformStatus setTrayState(bool open) override {
        const int fd = ::open(node_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return kPlatformNoDevice;
        const int rc = ::ioctl(fd, open ? CDROMEJECT : CDROMCLOSETRAY, 0);
        ::close(fd);
        return rc < 0 ? kPlatformError : kPlatformOK;
    }

    std::shared_ptr<TaskInterface> taskInterface() override {
        return std::make_shared<LinuxTaskInterface>(node_);
    }

  private:
    std::string node_;
};

std::string interconnectName(const std::string& bus) {
    if (bus == "ata") return "ATAPI";
    if (bus == "usb") return "USB";
    if (bus == "scsi") return "SCSI";
    if (bus == "ieee1394") return "FireWire";
    std::string up = bus;
    for (auto& c : up) c = char(std::toupper(static_cast<unsigned char>(c)));
    return up;
}

// udev writes spaces in model names as "\x20" in the *_ENC values and "_" in the plain ones.
// Drive names in their numbers' order: sr2 before sr10 (then by path, for names alike).
bool driveNameBefore(const std::string& a, const std::string& b, const std::string& pathA,
                     const std::string& pathB) {
    auto split = [](const std::string& s) {
        std::size_t i = s.size();
        while (i > 0 && std::isdigit(static_cast<unsigned char>(s[i - 1]))) --i;
        std::string digits = s.substr(i);
        digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
        return std::make_tuple(s.substr(0, i), digits.size(), digits);
    };
    const auto ka = split(a), kb = split(b);
    if (ka != kb) return ka < kb;
    return pathA < pathB;
}

std::string decodeUdev(const std::string& encoded) {
    std::string out;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] == '\\' && i + 3 < encoded.size() && encoded[i + 1] == 'x' &&
            std::isxdigit(static_cast<unsigned char>(encoded[i + 2])) &&
            std::isxdigit(static_cast<unsigned char>(encoded[i + 3]))) {
            out += char(std::stoi(encoded.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            out += encoded[i];
        }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

}  // namespace

std::vector<MountEntry> parseMountTable(const std::string& text) {
    auto unescape = [](const std::string& s) {
        std::string out;
        for (std::size_t i = 0; i < s.size(); ++i) {
            if (s[i] == '\\' && i + 3 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])) &&
                std::isdigit(static_cast<unsigned char>(s[i + 2])) &&
                std::isdigit(static_cast<unsigned char>(s[i + 3]))) {
                out += char(((s[i + 1] - '0') << 6) | ((s[i + 2] - '0') << 3) | (s[i + 3] - '0'));
                i += 3;
            } else {
                out += s[i];
            }
        }
        return out;
    };
    std::vector<MountEntry> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string source, point;
        if (!(fields >> source >> point)) continue;
        out.push_back({unescape(source), unescape(point)});
    }
    return out;
}

PlatformStatus spawnDetached(const std::vector<std::string>& argv) {
    if (argv.empty()) return kPlatformBadArgument;
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
        return kPlatformUnsupported;
    // Reap the child in the background so no zombie is left; the request itself is not waited for.
    std::thread([pid] {
        int status = 0;
        ::waitpid(pid, &status, 0);
    }).detach();
    return kPlatformOK;
}

LinuxBackend::LinuxBackend() : udev_(udev_new()) {}

LinuxBackend::~LinuxBackend() {
    stop();
    std::lock_guard<std::mutex> u(udevMutex_);
    if (udev_) udev_unref(udev_);
}

PlatformStatus LinuxBackend::start(RunLoop& loop, DriveEventSink& sink) {
    std::lock_guard<std::mutex> g(mutex_);
    std::lock_guard<std::mutex> u(udevMutex_);
    if (!udev_) return kPlatformNoResources;
    monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
    if (!monitor_) return kPlatformNoResources;
    udev_monitor_filter_add_match_subsystem_devtype(monitor_, "block", "disk");
    if (udev_monitor_enable_receiving(monitor_) < 0) {
        udev_monitor_unref(monitor_);
        monitor_ = nullptr;
        return kPlatformNoResources;
    }
    loop_ = &loop;
    sink_ = &sink;
    monitorSource_ =
        loop.addFd(udev_monitor_get_fd(monitor_), POLLIN, [this](short) { onMonitorReadable(); });
    return kPlatformOK;
}

void LinuxBackend::stop() {
    std::lock_guard<std::mutex> g(mutex_);
    if (loop_ && monitorSource_) loop_->removeFd(monitorSource_);
    monitorSource_ = 0;
    loop_ = nullptr;
    sink_ = nullptr;
    std::lock_guard<std::mutex> u(udevMutex_);
    if (monitor_) udev_monitor_unref(monitor_);
    monitor_ = nullptr;
}

void LinuxBackend::onMonitorReadable() {
    DriveEventSink* sink;
    std::string action, path;
    bool optical, hasMedium, mediaChange;
    {
        std::lock_guard<std::mutex> g(mutex_);
        if (!monitor_ || !sink_) return;
        std::lock_guard<std::mutex> u(udevMutex_);
        udev_device* dev = udev_monitor_receive_device(monitor_);
        sink = sink_;
        if (!dev) return;
        action = udev_device_get_action(dev) ? udev_device_get_action(dev) : "";
        path = udev_device_get_syspath(dev) ? udev_device_get_syspath(dev) : "";
        optical = isOpticalDrive(dev);
        hasMedium = prop(dev, "ID_CDROM_MEDIA") == "1";
        mediaChange = prop(dev, "DISK_MEDIA_CHANGE") == "1";
        udev_device_unref(dev);
    }
    if (path.empty()) return;
    if (action == "add" && optical) {
        {
            std::lock_guard<std::mutex> g(mutex_);
            mediumSeen_[path] = hasMedium;
        }
        sink->drivesAppeared({path});
    } else if (action == "remove") {
        // Only drives leave the registry: a USB stick going is none of its business. udev sends
        // a removed device's properties along; a drive we listed counts even without them.
        bool known;
        {
            std::lock_guard<std::mutex> g(mutex_);
            known = mediumSeen_.erase(path) != 0;
        }
        if (optical || known) sink->drivesDisappeared({path});
    } else if (action == "change" && optical) {
        bool changed;
        {
            std::lock_guard<std::mutex> g(mutex_);
            auto [it, inserted] = mediumSeen_.emplace(path, hasMedium);
            changed = inserted ? hasMedium : it->second != hasMedium;
            it->second = hasMedium;
        }
        if (changed || mediaChange) sink->mediaChanged({path + "/medium"});
    }
}

std::vector<std::string> LinuxBackend::presentDrives() {
    std::vector<std::pair<std::string, bool>> found;  // path, medium present
    {
        std::lock_guard<std::mutex> u(udevMutex_);
        if (!udev_) return {};
        udev_enumerate* en = udev_enumerate_new(udev_);
        if (!en) return {};
        udev_enumerate_add_match_subsystem(en, "block");
        udev_enumerate_add_match_property(en, "ID_CDROM", "1");
        udev_enumerate_scan_devices(en);
        for (udev_list_entry* e = udev_enumerate_get_list_entry(en); e; e = udev_list_entry_get_next(e)) {
            const char* syspath = udev_list_entry_get_name(e);
            udev_device* dev = udev_device_new_from_syspath(udev_, syspath);
            if (!dev) continue;
            const char* type = udev_device_get_devtype(dev);
            if (type && std::strcmp(type, "disk") == 0)
                found.emplace_back(syspath, prop(dev, "ID_CDROM_MEDIA") == "1");
            udev_device_unref(dev);
        }
        udev_enumerate_unref(en);
    }
    std::vector<std::string> out;
    {
        std::lock_guard<std::mutex> g(mutex_);
        for (const auto& [path, medium] : found) {
            mediumSeen_[path] = medium;
            out.push_back(path);
        }
    }
    std::sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) {
        return driveNameBefore(a.substr(a.rfind('/') + 1), b.substr(b.rfind('/') + 1), a, b);
    });
    return out;
}

std::vector<std::string> LinuxBackend::presentMedia() {
    std::vector<std::string> out;
    for (const auto& p : presentDrives())
        if (mediumOf(p)) out.push_back(p + "/medium");
    return out;
}

bool LinuxBackend::pathResolves(const std::string& drivePath) {
    std::lock_guard<std::mutex> u(udevMutex_);
    if (!udev_) return false;
    udev_device* dev = udev_device_new_from_syspath(udev_, drivePath.c_str());
    if (!dev) return false;
    udev_device_unref(dev);
    return true;
}

std::string LinuxBackend::deviceNode(const std::string& drivePath) {
    std::lock_guard<std::mutex> u(udevMutex_);
    if (!udev_) return {};
    udev_device* dev = udev_device_new_from_syspath(udev_, drivePath.c_str());
    if (!dev) return {};
    const char* node = udev_device_get_devnode(dev);
    std::string out = node && isOpticalDrive(dev) ? node : "";
    udev_device_unref(dev);
    return out;
}

PlatformStatus LinuxBackend::readProperties(const std::string& drivePath, DriveProperties& out) {
    std::lock_guard<std::mutex> u(udevMutex_);
    if (!udev_) return kPlatformNoResources;
    udev_device* dev = udev_device_new_from_syspath(udev_, drivePath.c_str());
    if (!dev) return kPlatformNoDevice;
    out = DriveProperties{};
    out.authoring = true;  // every sr device takes SCSI commands through SG_IO
    out.interconnect = interconnectName(prop(dev, "ID_BUS"));
    out.vendor =
        decodeUdev(prop(dev, "ID_VENDOR_ENC").empty() ? prop(dev, "ID_VENDOR") : prop(dev, "ID_VENDOR_ENC"));
    out.product =
        decodeUdev(prop(dev, "ID_MODEL_ENC").empty() ? prop(dev, "ID_MODEL") : prop(dev, "ID_MODEL_ENC"));
    out.revision = prop(dev, "ID_REVISION");
    udev_device_unref(dev);
    return kPlatformOK;
}

std::shared_ptr<DriveInterface> LinuxBackend::openDriveInterface(const std::string& drivePath) {
    const std::string node = deviceNode(drivePath);
    if (node.empty()) return nullptr;
    return std::make_shared<LinuxDriveInterface>(node);
}

std::optional<MediumDescription> LinuxBackend::mediumOf(const std::string& drivePath) {
    MediumDescription m;
    std::string node;
    {
        std::lock_guard<std::mutex> u(udevMutex_);
        if (!udev_) return std::nullopt;
        udev_device* dev = udev_device_new_from_syspath(udev_, drivePath.c_str());
        if (!dev) return std::nullopt;
        const bool present = prop(dev, "ID_CDROM_MEDIA") == "1";
        if (present) {
            const char* name = udev_device_get_sysname(dev);
            m.deviceName = name ? name : "";
            m.isCD = hasMediumOfFamily(dev, "CD");
            m.isDVD = !m.isCD && hasMediumOfFamily(dev, "DVD");
            const char* n = udev_device_get_devnode(dev);
            node = n ? n : "";
        }
        udev_device_unref(dev);
        if (!present) return std::nullopt;
    }
    std::optional<MediumDescription> out;
    {
        m.registryPath = drivePath + "/medium";
        if (m.isCD && !node.empty()) {
            m.rawDevicePath = node;
            // The full TOC as the registry of the original platform kept it (READ TOC format 2).
            std::vector<std::uint8_t> toc(4 + 11 * 100);
            ScsiRequest q;
            mmc::placeCdb(q.cdb, mmc::readTocCdb(true, mmc::toc::kRawToc, 1, std::uint16_t(toc.size())));
            q.cdbLength = 10;
            q.buffer = toc.data();
            q.length = std::uint32_t(toc.size());
            q.direction = DataDirection::FromDevice;
            ScsiResult r;
            LinuxDriveInterface drive(node);
            if (drive.query(q, r) == kPlatformOK && r.taskStatus == kTaskGood && r.transferred >= 4) {
                const std::size_t len = std::min<std::size_t>(r.transferred, 2u + ((toc[0] << 8) | toc[1]));
                toc.resize(len);
                m.toc = std::move(toc);
            }
        }
        out = std::move(m);
    }
    return out;
}

std::string LinuxBackend::mediumDeviceName(const std::string& drivePath) {
    std::lock_guard<std::mutex> u(udevMutex_);
    if (!udev_) return {};
    udev_device* dev = udev_device_new_from_syspath(udev_, drivePath.c_str());
    if (!dev) return {};
    const char* name = udev_device_get_sysname(dev);
    std::string out = prop(dev, "ID_CDROM_MEDIA") == "1" && name ? name : "";
    udev_device_unref(dev);
    return out;
}

std::vector<MountEntry> LinuxBackend::mountTable() {
    std::ifstream in("/proc/self/mounts");
    std::stringstream text;
    text << in.rdbuf();
    return parseMountTable(text.str());
}

PlatformStatus LinuxBackend::requestUnmount(const std::string& deviceName) {
    if (!isSafeDeviceName(deviceName)) return kPlatformBadArgument;
    return spawnDetached({"udisksctl", "unmount", "--no-user-interaction", "-b", "/dev/" + deviceName});
}

PlatformStatus LinuxBackend::requestMount(const std::string& deviceName) {
    if (!isSafeDeviceName(deviceName)) return kPlatformBadArgument;
    return spawnDetached({"udisksctl", "mount", "--no-user-interaction", "-b", "/dev/" + deviceName});
}

}  // namespace tvx::device
