// A kernel for the Linux drive back-end, mocked with umockdev: optical drives in a udev tree (the
// properties udev's cdrom_id gives them), device nodes whose SG_IO ioctls are answered by a
// simulated drive and whose CD-ROM ioctls move its tray, uevents for hot-plug and medium changes,
// and a mount table. The process must run under umockdev-wrapper.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/device/sim/ScsiTarget.h"
#include "tests/support/SgIoTarget.h"

typedef struct _UMockdevTestbed UMockdevTestbed;
typedef struct _UMockdevIoctlBase UMockdevIoctlBase;
typedef struct _UMockdevIoctlClient UMockdevIoctlClient;

namespace tvx::test {

class MockKernel {
  public:
    struct DriveSpec {
        std::string name = "sr0";  // sr<minor>
        std::string vendor = "TVXSIM";
        std::string model = "DVD-RW SIMWRITER";
        std::string revision = "1.00";
        std::string bus = "ata";
        std::shared_ptr<device::ScsiTarget> target;
    };

    // What the next SG_IO on a node meets instead of (or on top of) the drive's answer.
    struct Fault {
        int ioctlErrno = 0;             // the ioctl itself fails with this errno
        std::uint8_t hostStatus = 0;    // the bus lost the command
        std::uint8_t driverStatus = 0;  // the driver gave up on it
        int residual = -1;              // a short transfer: this many bytes were not moved
    };

    // One SG_IO as the handler received it.
    struct Received {
        std::vector<std::uint8_t> cdb;
        int direction = SG_DXFER_NONE;
        std::uint32_t length = 0;
        std::uint32_t timeoutMs = 0;
        std::vector<std::uint8_t> dataOut;  // the bytes sent to the drive
    };

    MockKernel();
    ~MockKernel();
    MockKernel(const MockKernel&) = delete;
    MockKernel& operator=(const MockKernel&) = delete;

    // True when the process runs under umockdev-wrapper (without it nothing is mocked).
    static bool available();

    // Adds a drive; with `announce` an "add" uevent tells listeners. Answers its sysfs path.
    std::string addDrive(const DriveSpec& spec, bool announce = true);
    // Sends the "remove" uevent and takes the drive out of the tree.
    void removeDrive(const std::string& name);
    // A disk that is no optical drive (a USB stick "sdb"): its "add" or "remove" uevent only.
    void plugOtherDisk(const std::string& name, bool present);
    // Brings the udev media properties of every drive whose medium came or went up to date and
    // sends their "change" uevents, as udev does after the kernel's media event.
    void syncMedia();

    void failNext(const std::string& name, Fault fault);
    void setSenseFormat(const std::string& name, SenseFormat format);
    std::vector<Received> received(const std::string& name);
    void clearReceived(const std::string& name);
    // CD-ROM ioctls (tray moves and status) the node was sent.
    std::vector<unsigned long> cdromIoctls(const std::string& name);

    // Lines of the mocked /proc/self/mounts.
    void setMounts(const std::string& text);

    std::string sysPath(const std::string& name) const;
    std::string rootDir() const;

  private:
    struct Node;
    struct Gate;
    static int handleIoctl(UMockdevIoctlBase* handler, UMockdevIoctlClient* client, void* gate);
    bool answer(Node& node, UMockdevIoctlClient* client);
    void writeUevent(Node& node);

    UMockdevTestbed* testbed_ = nullptr;
    UMockdevIoctlBase* handler_ = nullptr;
    Gate* gate_ = nullptr;  // freed with the handler, after its last call
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Node>> nodes_;  // by device name
};

// A stand-in udisksctl first on PATH for as long as it lives: each run records its arguments, so
// the exact argument vector of an unmount or mount request is seen and nothing is really unmounted.
class UdisksctlStandIn {
  public:
    UdisksctlStandIn();
    ~UdisksctlStandIn();
    UdisksctlStandIn(const UdisksctlStandIn&) = delete;
    UdisksctlStandIn& operator=(const UdisksctlStandIn&) = delete;

    // The argument vectors of the runs so far, waiting (a few seconds at most) until `count` have
    // run: requests are started and not waited for.
    std::vector<std::vector<std::string>> runs(std::size_t count);

  private:
    std::string dir_;
    std::string oldPath_;
};

}  // namespace tvx::test
