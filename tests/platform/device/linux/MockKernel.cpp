#include "tests/platform/device/linux/MockKernel.h"

#include <linux/cdrom.h>
#include <stdlib.h>
#include <umockdev.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <thread>

#include "platform/device/Mmc.h"
#include "tests/platform/device/linux/SrIoctls.h"

namespace tvx::test {

namespace {

// udev's cdrom_id names the medium by the drive's current profile (GET CONFIGURATION).
const char* mediumPropertyOf(std::uint16_t profile) {
    switch (profile) {
        case 0x08:
            return "ID_CDROM_MEDIA_CD";
        case 0x09:
            return "ID_CDROM_MEDIA_CD_R";
        case 0x0A:
            return "ID_CDROM_MEDIA_CD_RW";
        case 0x10:
            return "ID_CDROM_MEDIA_DVD";
        case 0x11:
            return "ID_CDROM_MEDIA_DVD_R";
        case 0x12:
            return "ID_CDROM_MEDIA_DVD_RAM";
        case 0x13:
        case 0x14:
            return "ID_CDROM_MEDIA_DVD_RW";
        case 0x1A:
            return "ID_CDROM_MEDIA_DVD_PLUS_RW";
        case 0x1B:
            return "ID_CDROM_MEDIA_DVD_PLUS_R";
        case 0x2A:
            return "ID_CDROM_MEDIA_DVD_PLUS_RW_DL";
        case 0x2B:
            return "ID_CDROM_MEDIA_DVD_PLUS_R_DL";
        default:
            return nullptr;
    }
}

// udev's *_ENC values write a space as \x20.
std::string encoded(const std::string& s) {
    std::string out;
    for (char c : s) out += c == ' ' ? std::string("\\x20") : std::string(1, c);
    return out;
}

std::string underscored(std::string s) {
    for (char& c : s)
        if (c == ' ') c = '_';
    return s;
}

int minorOf(const std::string& name) {
    return std::stoi(name.substr(2));
}

}  // namespace

struct MockKernel::Node {
    DriveSpec spec;
    std::string sysPath;
    std::string scsiSysPath;  // the SCSI device the block device hangs under
    std::mutex mutex;         // the handler runs on umockdev's worker thread
    SenseFormat senseFormat = SenseFormat::Fixed;
    std::vector<Fault> faults;
    std::vector<Received> received;
    std::vector<unsigned long> cdrom;
    std::atomic<bool> mediumChanged{false};      // for the next udev "change" (syncMedia)
    std::atomic<bool> changedSinceAsked{false};  // for the next CDROM_MEDIA_CHANGED
    SrDriverState sr;
};

// Where umockdev's worker thread finds the kernel. That thread outlives the kernel: the test bed
// only asks it to quit (it is never joined), and a program's children may still send ioctls while
// the program, and then the kernel, end. Each call runs with the gate held; the kernel closes it
// first thing as it ends, after the call in flight, so no later call reads the nodes or the drives
// (it is refused, as by a node whose device went). The gate stays connected to the handler and is
// freed with it: umockdev's clients hold the handler, so no call can come after.
struct MockKernel::Gate {
    std::mutex mutex;
    MockKernel* kernel = nullptr;  // null once the kernel ends
};

namespace {

// TVX_MOCK_KERNEL_TRACE=1 prints each ioctl a node is sent, and each SG_IO command with its status
// (and the first bytes a parameter list sends), on standard error: what a client asks of the drive
// and what it gets.
bool tracing() {
    static const bool on = [] {
        const char* v = std::getenv("TVX_MOCK_KERNEL_TRACE");
        return v && *v && std::strcmp(v, "0") != 0;
    }();
    return on;
}

void traceIoctl(const std::string& name, unsigned long request, const std::optional<IoctlReply>& reply) {
    if (!tracing()) return;
    if (reply)
        std::fprintf(stderr, "mock-kernel %s: ioctl 0x%lx -> %d%s%s\n", name.c_str(), request, reply->result,
                     reply->error ? " " : "", reply->error ? std::strerror(reply->error) : "");
    else
        std::fprintf(stderr, "mock-kernel %s: ioctl 0x%lx not answered (ENOTTY)\n", name.c_str(), request);
}

std::string hex(const std::uint8_t* p, std::size_t n) {
    std::string text;
    char b[8];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%s%02x", i ? " " : "", p[i]);
        text += b;
    }
    return text;
}

void traceCommand(const std::string& name, const std::uint8_t* cdb, std::size_t n, const sg_io_hdr_t& h,
                  const std::uint8_t* sense, const std::vector<std::uint8_t>& out) {
    if (!tracing()) return;
    std::string text = hex(cdb, n);
    // Parameter lists (mode pages, cue sheets), not the blocks of a write.
    if (!out.empty() && cdb[0] != 0x2A && cdb[0] != 0xAA) text += "] out [" + hex(out.data(), out.size());
    if (h.status && sense && h.sb_len_wr >= 14)
        std::fprintf(stderr, "mock-kernel %s: SG_IO [%s] len %u -> CHECK CONDITION %x/%02x/%02x\n",
                     name.c_str(), text.c_str(), h.dxfer_len, sense[2] & 0x0F, sense[12], sense[13]);
    else
        std::fprintf(stderr, "mock-kernel %s: SG_IO [%s] len %u -> status %u resid %d\n", name.c_str(),
                     text.c_str(), h.dxfer_len, h.status, h.resid);
}

}  // namespace

bool MockKernel::available() {
    // umockdev-wrapper preloads the library that diverts /sys, /dev and ioctls into the test bed.
    const char* preload = std::getenv("LD_PRELOAD");
    return preload && std::strstr(preload, "umockdev-preload");
}

MockKernel::MockKernel() {
    if (!available()) throw std::runtime_error("not running under umockdev-wrapper");
    // Before the test bed, which starts the worker thread: what the thread reads of the gate is
    // written before it exists (the sanitizer sees no other hand-off through umockdev).
    gate_ = new Gate;
    gate_->kernel = this;
    testbed_ = umockdev_testbed_new();
    // umockdev's preload connects every open of a /dev path to the test bed's default ioctl socket,
    // also an open that failed, and keeps an entry for it in a table of 50 that only a close frees:
    // a program that tries /dev/sr0 ... /dev/sr255 (libburn's drive scan) aborts on "fd_map_add():
    // overflow". Without the default socket a failed open adds nothing; our drives answer through
    // sockets of their own.
    std::error_code ec;
    std::filesystem::remove(std::filesystem::path(rootDir()) / "ioctl" / "_default", ec);
    // Where sysfs is mounted it has /sys/kernel; programs that look for it (libscg) otherwise warn
    // that sysfs is not mounted and wait five seconds before they go on.
    std::filesystem::create_directories(std::filesystem::path(rootDir()) / "sys" / "kernel", ec);
    handler_ = umockdev_ioctl_base_new();
    g_signal_connect_data(
        handler_, "handle-ioctl", G_CALLBACK(&MockKernel::handleIoctl), gate_,
        [](gpointer gate, GClosure*) { delete static_cast<Gate*>(gate); }, GConnectFlags(0));
}

MockKernel::~MockKernel() {
    {
        std::lock_guard<std::mutex> g(gate_->mutex);
        gate_->kernel = nullptr;
    }
    std::vector<std::string> names;
    {
        std::lock_guard<std::mutex> g(mutex_);
        for (const auto& [name, node] : nodes_) names.push_back(name);
    }
    for (const auto& n : names) umockdev_testbed_detach_ioctl(testbed_, ("/dev/" + n).c_str(), nullptr);
    // The handler reads the listener under the node's lock (through the drive it runs).
    for (const auto& [name, node] : nodes_) {
        std::lock_guard<std::mutex> g(node->mutex);
        node->spec.target->setMediumListener(nullptr);
    }
    g_object_unref(handler_);
    g_object_unref(testbed_);
}

std::string MockKernel::rootDir() const {
    gchar* root = umockdev_testbed_get_root_dir(testbed_);
    std::string out = root;
    g_free(root);
    return out;
}

std::string MockKernel::sysPath(const std::string& name) const {
    std::lock_guard<std::mutex> g(mutex_);
    auto it = nodes_.find(name);
    return it == nodes_.end() ? std::string() : it->second->sysPath;
}

std::string MockKernel::addDrive(const DriveSpec& spec, bool announce) {
    const int minor = minorOf(spec.name);
    const std::string m = std::to_string(minor);
    const std::string devPath = "/devices/pci0000:00/0000:00:1f.2/ata" + std::to_string(minor + 1) + "/host" +
                                m + "/target" + m + ":0:0/" + m + ":0:0:0/block/" + spec.name;
    // The block device (removable, as sr registers every drive: util-linux eject asks), then its
    // SCSI device with the attributes programs read of a drive (/sys/block/srN/device/type, vendor,
    // model, rev), padded as the kernel shows INQUIRY's fields.
    auto padded = [](std::string s, std::size_t n) {
        s.resize(std::max(n, s.size()), ' ');
        return s.substr(0, n);
    };
    const std::string scsiPath = devPath.substr(0, devPath.rfind("/block/"));
    const std::string record =
        "P: " + devPath + "\nN: " + spec.name + "\nE: SUBSYSTEM=block\nE: DEVNAME=/dev/" + spec.name +
        "\nA: dev=11:" + m + "\nA: removable=1\n\nP: " + scsiPath +
        "\nE: SUBSYSTEM=scsi\nE: DEVTYPE=scsi_device\nA: type=5\nA: vendor=" + padded(spec.vendor, 8) +
        "\nA: model=" + padded(spec.model, 16) + "\nA: rev=" + padded(spec.revision, 4) + "\n";
    GError* error = nullptr;
    if (!umockdev_testbed_add_from_string(testbed_, record.c_str(), &error)) {
        const std::string why = error ? error->message : "?";
        g_clear_error(&error);
        throw std::runtime_error("umockdev refuses the drive: " + why);
    }
    auto node = std::make_shared<Node>();
    node->spec = spec;
    node->sysPath = "/sys" + devPath;
    node->scsiSysPath = "/sys" + scsiPath;
    {
        // The kernel links a block device to the SCSI device it belongs to.
        std::error_code ec;
        std::filesystem::create_symlink("../..", std::filesystem::path(rootDir() + node->sysPath) / "device",
                                        ec);
    }
    node->sr.address.host = minor;
    writeUevent(*node);
    if (!umockdev_testbed_attach_ioctl(testbed_, ("/dev/" + spec.name).c_str(), handler_, &error)) {
        const std::string why = error ? error->message : "?";
        g_clear_error(&error);
        throw std::runtime_error("umockdev cannot answer the node's ioctls: " + why);
    }
    Node* raw = node.get();
    spec.target->setMediumListener([raw] {
        raw->mediumChanged = true;
        raw->changedSinceAsked = true;
    });
    {
        std::lock_guard<std::mutex> g(mutex_);
        nodes_[spec.name] = node;
    }
    if (announce) umockdev_testbed_uevent(testbed_, node->sysPath.c_str(), "add");
    return node->sysPath;
}

void MockKernel::removeDrive(const std::string& name) {
    std::shared_ptr<Node> node;
    {
        std::lock_guard<std::mutex> g(mutex_);
        auto it = nodes_.find(name);
        if (it == nodes_.end()) return;
        node = it->second;
        nodes_.erase(it);
    }
    {
        std::lock_guard<std::mutex> g(node->mutex);
        node->spec.target->setMediumListener(nullptr);
    }
    umockdev_testbed_uevent(testbed_, node->sysPath.c_str(), "remove");
    umockdev_testbed_detach_ioctl(testbed_, ("/dev/" + name).c_str(), nullptr);
    umockdev_testbed_remove_device(testbed_, node->sysPath.c_str());
    umockdev_testbed_remove_device(testbed_, node->scsiSysPath.c_str());
    // umockdev leaves the /sys/block link behind; the name may come again with the next drive.
    std::error_code ec;
    std::filesystem::remove(std::filesystem::path(rootDir()) / "sys" / "block" / name, ec);
}

void MockKernel::plugOtherDisk(const std::string& name, bool present) {
    const std::string devPath =
        "/devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/host9/target9:0:0/9:0:0:0/block/" + name;
    const std::string sysPath = "/sys" + devPath;
    if (present) {
        const std::string record = "P: " + devPath + "\nN: " + name +
                                   "\nE: SUBSYSTEM=block\nE: DEVNAME=/dev/" + name +
                                   "\nE: DEVTYPE=disk\nE: ID_BUS=usb\nE: ID_TYPE=disk\nA: dev=8:16\n";
        GError* error = nullptr;
        if (!umockdev_testbed_add_from_string(testbed_, record.c_str(), &error)) {
            g_clear_error(&error);
            throw std::runtime_error("umockdev refuses the disk");
        }
        umockdev_testbed_uevent(testbed_, sysPath.c_str(), "add");
    } else {
        umockdev_testbed_uevent(testbed_, sysPath.c_str(), "remove");
        umockdev_testbed_remove_device(testbed_, sysPath.c_str());
        std::error_code ec;
        std::filesystem::remove(std::filesystem::path(rootDir()) / "sys" / "block" / name, ec);
    }
}

void MockKernel::writeUevent(Node& node) {
    const DriveSpec& s = node.spec;
    const int minor = minorOf(s.name);
    std::string text = "DEVNAME=/dev/" + s.name +
                       "\nDEVTYPE=disk\nSUBSYSTEM=block\nMAJOR=11\nMINOR=" + std::to_string(minor) +
                       "\nID_CDROM=1\nID_CDROM_CD=1\nID_CDROM_CD_R=1\nID_CDROM_CD_RW=1\n" +
                       "ID_CDROM_DVD=1\nID_CDROM_DVD_R=1\nID_CDROM_DVD_RW=1\nID_CDROM_DVD_PLUS_R=1\n" +
                       "ID_CDROM_DVD_PLUS_RW=1\nID_TYPE=cd\nID_BUS=" + s.bus +
                       "\nID_VENDOR=" + underscored(s.vendor) + "\nID_VENDOR_ENC=" + encoded(s.vendor) +
                       "\nID_MODEL=" + underscored(s.model) + "\nID_MODEL_ENC=" + encoded(s.model) +
                       "\nID_REVISION=" + s.revision + "\n";
    if (!s.target->trayOpen() && s.target->medium()) {
        // What the drive itself says of the medium, asked the way cdrom_id asks.
        std::uint8_t config[8] = {};
        device::ScsiRequest q;
        q.cdb = {mmc::op::kGetConfiguration, 0x01, 0, 0, 0, 0, 0, 0, sizeof config};  // the current profile
        q.cdbLength = 10;
        q.buffer = config;
        q.length = sizeof config;
        q.direction = device::DataDirection::FromDevice;
        const device::ScsiResult r = s.target->execute(q);
        const std::uint16_t profile = r.taskStatus == device::kTaskGood && r.transferred >= 8
                                          ? std::uint16_t(config[6] << 8 | config[7])
                                          : 0;
        const auto state = s.target->medium();
        const char* media = mediumPropertyOf(profile);
        if (!media) media = state->isDVD ? "ID_CDROM_MEDIA_DVD" : "ID_CDROM_MEDIA_CD";
        text += "ID_CDROM_MEDIA=1\n" + std::string(media) + "=1\n";
    }
    umockdev_testbed_set_attribute(testbed_, node.sysPath.c_str(), "uevent", text.c_str());
}

void MockKernel::syncMedia() {
    std::vector<std::shared_ptr<Node>> changed;
    {
        std::lock_guard<std::mutex> g(mutex_);
        for (const auto& [name, node] : nodes_)
            if (node->mediumChanged.exchange(false)) changed.push_back(node);
    }
    for (const auto& node : changed) {
        writeUevent(*node);
        umockdev_testbed_uevent(testbed_, node->sysPath.c_str(), "change");
    }
}

void MockKernel::failNext(const std::string& name, Fault fault) {
    std::lock_guard<std::mutex> g(mutex_);
    std::lock_guard<std::mutex> n(nodes_.at(name)->mutex);
    nodes_.at(name)->faults.push_back(fault);
}

void MockKernel::setSenseFormat(const std::string& name, SenseFormat format) {
    std::lock_guard<std::mutex> g(mutex_);
    std::lock_guard<std::mutex> n(nodes_.at(name)->mutex);
    nodes_.at(name)->senseFormat = format;
}

std::vector<MockKernel::Received> MockKernel::received(const std::string& name) {
    std::lock_guard<std::mutex> g(mutex_);
    std::lock_guard<std::mutex> n(nodes_.at(name)->mutex);
    return nodes_.at(name)->received;
}

void MockKernel::clearReceived(const std::string& name) {
    std::lock_guard<std::mutex> g(mutex_);
    std::lock_guard<std::mutex> n(nodes_.at(name)->mutex);
    nodes_.at(name)->received.clear();
    nodes_.at(name)->cdrom.clear();
}

std::vector<unsigned long> MockKernel::cdromIoctls(const std::string& name) {
    std::lock_guard<std::mutex> g(mutex_);
    std::lock_guard<std::mutex> n(nodes_.at(name)->mutex);
    return nodes_.at(name)->cdrom;
}

void MockKernel::setMounts(const std::string& text) {
    const std::filesystem::path dir = std::filesystem::path(rootDir()) / "proc" / "self";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "mounts", std::ios::trunc) << text;
}

int MockKernel::handleIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* gate) {
    auto* g = static_cast<Gate*>(gate);
    std::lock_guard<std::mutex> open(g->mutex);
    MockKernel* kernel = g->kernel;
    if (!kernel) {
        umockdev_ioctl_client_complete(client, -1, ENXIO);  // the node's kernel has ended
        return TRUE;
    }
    const std::string devnode = umockdev_ioctl_client_get_devnode(client);
    std::shared_ptr<Node> node;
    {
        std::lock_guard<std::mutex> g(kernel->mutex_);
        auto it = kernel->nodes_.find(devnode.substr(devnode.rfind('/') + 1));
        if (it != kernel->nodes_.end()) node = it->second;
    }
    if (!node) {
        umockdev_ioctl_client_complete(client, -1, ENXIO);
        return TRUE;
    }
    return kernel->answer(*node, client) ? TRUE : FALSE;
}

bool MockKernel::answer(Node& node, UMockdevIoctlClient* client) {
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    std::lock_guard<std::mutex> g(node.mutex);
    device::ScsiTarget& target = *node.spec.target;
    if (request != SG_IO) {
        // A call of the sr and cdrom drivers: the argument is a number or points at a structure.
        IoctlArg a;
        a.value = arg && arg->data ? *reinterpret_cast<const unsigned long*>(arg->data) : 0;
        UMockdevIoctlData* top = nullptr;
        a.memory = [arg, &top](std::size_t n) -> std::uint8_t* {
            GError* error = nullptr;
            top = arg ? umockdev_ioctl_data_resolve(arg, 0, n, &error) : nullptr;
            g_clear_error(&error);
            return top ? top->data : nullptr;
        };
        a.pointee = [&top](std::size_t offset, std::size_t n) -> std::uint8_t* {
            GError* error = nullptr;
            UMockdevIoctlData* d = top ? umockdev_ioctl_data_resolve(top, offset, n, &error) : nullptr;
            g_clear_error(&error);
            return d ? d->data : nullptr;
        };
        if (node.changedSinceAsked.exchange(false)) node.sr.mediaChanged = true;
        const std::optional<IoctlReply> reply = answerSrIoctl(target, node.sr, request, a);
        traceIoctl(node.spec.name, request, reply);
        if (!reply) return false;  // umockdev answers ENOTTY, as a driver that does not know the request
        node.cdrom.push_back(request);
        umockdev_ioctl_client_complete(client, reply->result, reply->error);
        return true;
    }

    GError* error = nullptr;
    UMockdevIoctlData* header = umockdev_ioctl_data_resolve(arg, 0, sizeof(sg_io_hdr_t), &error);
    if (!header) {
        g_clear_error(&error);
        umockdev_ioctl_client_complete(client, -1, EFAULT);
        return true;
    }
    auto* h = reinterpret_cast<sg_io_hdr_t*>(header->data);
    if (h->interface_id != 'S' || h->cmd_len == 0 || h->cmd_len > 16) {
        umockdev_ioctl_client_complete(client, -1, EINVAL);
        return true;
    }
    Fault fault;
    if (!node.faults.empty()) {
        fault = node.faults.front();
        node.faults.erase(node.faults.begin());
    }
    if (fault.ioctlErrno) {
        umockdev_ioctl_client_complete(client, -1, fault.ioctlErrno);
        return true;
    }
    // Resolving copies the caller's memory here; what is written to the copies goes back when the
    // ioctl completes.
    auto resolve = [&](std::size_t offset, std::size_t length) -> std::uint8_t* {
        if (length == 0) return nullptr;
        UMockdevIoctlData* d = umockdev_ioctl_data_resolve(header, offset, length, &error);
        g_clear_error(&error);
        return d ? d->data : nullptr;
    };
    const std::uint8_t* cdb = resolve(offsetof(sg_io_hdr_t, cmdp), h->cmd_len);
    std::uint8_t* data = resolve(offsetof(sg_io_hdr_t, dxferp), h->dxfer_len);
    std::uint8_t* sense = resolve(offsetof(sg_io_hdr_t, sbp), h->mx_sb_len);
    if (!cdb || (h->dxfer_len && !data)) {
        umockdev_ioctl_client_complete(client, -1, EFAULT);
        return true;
    }
    Received got;
    got.cdb.assign(cdb, cdb + h->cmd_len);
    got.direction = h->dxfer_direction;
    got.length = h->dxfer_len;
    got.timeoutMs = h->timeout;
    if (h->dxfer_direction == SG_DXFER_TO_DEV && data)
        got.dataOut.assign(data, data + std::min<std::uint32_t>(h->dxfer_len, 64));
    node.received.push_back(std::move(got));

    if (fault.hostStatus || fault.driverStatus) {
        // Lost on the way: the drive never saw it.
        h->status = 0;
        h->masked_status = 0;
        h->host_status = fault.hostStatus;
        h->driver_status = fault.driverStatus;
        h->sb_len_wr = 0;
        h->resid = int(h->dxfer_len);
        h->info = SG_INFO_CHECK;
    } else {
        if (const int gone = answerSgIo(target, *h, cdb, data, sense, node.senseFormat); gone) {
            traceIoctl(node.spec.name, request, IoctlReply{-1, gone});
            umockdev_ioctl_client_complete(client, -1, gone);
            return true;
        }
        if (fault.residual >= 0) h->resid = fault.residual;
        traceCommand(node.spec.name, cdb, h->cmd_len, *h, sense, node.received.back().dataOut);
    }
    umockdev_ioctl_client_complete(client, 0, 0);
    return true;
}

UdisksctlStandIn::UdisksctlStandIn() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/tvx-udisksctl-XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a folder for the stand-in");
    dir_ = pattern;
    {
        // One file per run, written whole before it appears.
        std::ofstream s(dir_ + "/udisksctl");
        s << "#!/bin/sh\nf='" << dir_
          << "/run.'$$\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$f.tmp\"\n"
          << "mv \"$f.tmp\" \"$f\"\n";
    }
    std::filesystem::permissions(dir_ + "/udisksctl", std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    oldPath_ = path ? path : "";
    ::setenv("PATH", (dir_ + ":" + oldPath_).c_str(), 1);
}

UdisksctlStandIn::~UdisksctlStandIn() {
    ::setenv("PATH", oldPath_.c_str(), 1);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

std::vector<std::vector<std::string>> UdisksctlStandIn::runs(std::size_t count) {
    std::vector<std::filesystem::path> files;
    for (int i = 0; i < 500; ++i) {
        files.clear();
        for (const auto& e : std::filesystem::directory_iterator(dir_)) {
            const std::string name = e.path().filename().string();
            if (name.rfind("run.", 0) == 0 && name.find(".tmp") == std::string::npos)
                files.push_back(e.path());
        }
        if (files.size() >= count) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::sort(files.begin(), files.end());
    std::vector<std::vector<std::string>> out;
    for (const auto& f : files) {
        std::ifstream in(f);
        std::vector<std::string> args;
        for (std::string l; std::getline(in, l);) args.push_back(l);
        out.push_back(std::move(args));
    }
    return out;
}

}  // namespace tvx::test
