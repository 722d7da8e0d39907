// tvx-mock-drives-host: builds a mocked kernel with optical drives and runs a program on it.
//
//   umockdev-wrapper tvx-mock-drives-host [--drives FILE] [--export DIR] [--step SECONDS]
//                                         PROGRAM [ARGS...]
//
// Without --drives, sr0 is a writer ("TVXSIM DVD-RW SIMWRITER") with a blank CD-R and sr1 a second
// writer on USB ("TVXSIM BD-RE SIMBURNER") with a finished data CD. With --drives, the drives of a
// drive description file (platform/simdrive/DriveDescription.h, for instance
// platform/simdrive/examples/machine.json), each under its "device" name on the bus its
// "interconnect" names. Their SG_IO and the sr driver's other ioctls are answered by simulated drives
// in this process for as long as the program runs (a shell script may run several programs in
// turn); its exit status is ours. TVX_MOCK_KERNEL_TRACE=1 prints every ioctl and command.
//
// The drives run on a clock of their own that moves on by --step seconds (1 by default) with each
// command they answer: a drive's background work (blanking, formatting, closing a session, becoming
// ready after a load) lasts as many commands as it lasts seconds, however fast the program polls.
//
// With --export, what each drive holds afterwards is exported into DIR/<device> (track files, cue
// sheet, CD-Text packs, manifest) for outside readers: a blank disc as its manifest alone, a DVD+RW
// or a DVD-RW in restricted overwrite as the image of its whole capacity (sparse), a drive with no
// disc as a folder holding no disc's files. Each folder is written afresh, as tvx-burn --export
// writes it (platform/simdrive/ExportFolder.h), so nothing of what a drive held before the program
// ran stays; one holding files no export wrote is refused before the program runs (exit 2), with
// nothing touched.
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/simdrive/DiscExport.h"
#include "platform/simdrive/DriveDescription.h"
#include "platform/simdrive/ExportFolder.h"
#include "platform/simdrive/SimMmcDrive.h"
#include "tests/platform/device/linux/MockKernel.h"

extern char** environ;

using namespace tvx::simdrive;
using tvx::test::MockKernel;

namespace {

// A drive whose clock moves on by one step before each command it answers.
class SteppedTarget final : public tvx::device::ScsiTarget {
  public:
    SteppedTarget(std::shared_ptr<SimMmcDrive> drive, tvx::FakeClock& clock, tvx::Nanos step)
        : drive_(std::move(drive)), clock_(clock), step_(step) {
        drive_->setMediumListener([this] { mediumChanged(); });
    }
    ~SteppedTarget() override { drive_->setMediumListener(nullptr); }

    tvx::device::ScsiResult execute(const tvx::device::ScsiRequest& q) override {
        clock_.advance(step_);
        return drive_->execute(q);
    }
    std::optional<MediumState> medium() const override { return drive_->medium(); }
    bool trayOpen() const override { return drive_->trayOpen(); }
    tvx::PlatformStatus setTray(bool open) override { return drive_->setTray(open); }

  private:
    std::shared_ptr<SimMmcDrive> drive_;
    tvx::FakeClock& clock_;
    tvx::Nanos step_;
};

struct HostedDrive {
    MockKernel::DriveSpec spec;
    std::shared_ptr<SimMmcDrive> drive;
};

SimDriveSpec quickDrive() {
    SimDriveSpec spec;
    spec.blankMinimal = spec.blankFull = spec.formatQuick = spec.formatFull = spec.closeSession =
        tvx::Nanos(0);
    return spec;
}

std::vector<HostedDrive> defaultDrives(tvx::Clock& clock) {
    std::vector<HostedDrive> out(2);
    out[0].drive = std::make_shared<SimMmcDrive>(quickDrive(), clock);
    out[0].drive->insertMedium(blankCDR(), false);

    SimDriveSpec spec = quickDrive();
    spec.product = "BD-RE SIMBURNER";
    spec.revision = "2.10";
    out[1].drive = std::make_shared<SimMmcDrive>(spec, clock);
    TrackSource t;
    t.blocks = 5000;
    out[1].drive->insertMedium(writtenDisc(Profile::CDROM, {{{t}}}, false), false);
    out[1].spec.name = "sr1";
    out[1].spec.model = spec.product;
    out[1].spec.revision = spec.revision;
    out[1].spec.bus = "usb";
    return out;
}

// The udev bus name of a description's interconnect.
std::string busOf(const std::string& interconnect) {
    if (interconnect == "USB") return "usb";
    if (interconnect == "SCSI") return "scsi";
    if (interconnect == "FireWire") return "ieee1394";
    return "ata";
}

std::vector<HostedDrive> describedDrives(const std::string& file, tvx::Clock& clock) {
    LoadedDrives loaded;
    std::string why;
    if (!loadDriveDescriptionFile(file, loaded, &why, clock)) throw std::runtime_error(file + ": " + why);
    std::vector<HostedDrive> out;
    for (const std::string& path : loaded.paths) {
        tvx::device::DriveProperties p;
        loaded.backend->readProperties(path, p);
        HostedDrive h;
        h.drive = loaded.drives.at(path);
        h.spec.name = path.substr(path.rfind('/') + 1);
        h.spec.vendor = p.vendor;
        h.spec.model = p.product;
        h.spec.revision = p.revision;
        h.spec.bus = busOf(p.interconnect);
        if (h.spec.name.rfind("sr", 0) != 0) throw std::runtime_error(file + ": a mocked drive is named srN");
        out.push_back(std::move(h));
    }
    return out;
}

// Every drive's folder is written afresh, as the tools write theirs, whatever the drive holds now:
// nothing of an earlier disc stays beside this one (a disc blanked or taken out leaves none of the
// files it had), and a folder holding anything no export wrote is left as it is.
bool exportAll(const std::vector<HostedDrive>& drives, const std::string& dir, const char* self) {
    bool ok = true;
    for (const HostedDrive& h : drives) {
        const auto medium = h.drive->mediumSnapshot();
        const WriteRecord record = h.drive->writeRecord();
        std::string why;
        if (!writeExportFolder(
                dir + "/" + h.spec.name,
                [&](const std::string& into, std::string* error) {
                    return !medium || exportDisc(*medium, record, into, error);
                },
                &why)) {
            std::fprintf(stderr, "%s: export of %s: %s\n", self, h.spec.name.c_str(), why.c_str());
            ok = false;
        }
    }
    return ok;
}

// Why a drive's export folder cannot take its disc (someone's own files in it), told before the
// program runs; empty when every one can.
std::string exportRefusal(const std::vector<HostedDrive>& drives, const std::string& dir) {
    for (const HostedDrive& h : drives)
        if (std::string why = exportFolderRefusal(dir + "/" + h.spec.name); !why.empty()) return why;
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    const char* self = argv[0];
    std::string exportDir, drivesFile;
    double stepSeconds = 1;
    int i = 1;
    for (; i + 1 < argc && argv[i][0] == '-' && argv[i][1] == '-'; i += 2) {
        const std::string opt = argv[i];
        if (opt == "--export")
            exportDir = argv[i + 1];
        else if (opt == "--drives")
            drivesFile = argv[i + 1];
        else if (opt == "--step")
            stepSeconds = std::atof(argv[i + 1]);
        else
            break;
    }
    if (i >= argc || stepSeconds < 0) {
        std::fprintf(
            stderr,
            "usage: umockdev-wrapper %s [--drives FILE] [--export DIR] [--step SECONDS] PROGRAM [ARGS...]\n",
            self);
        return 2;
    }
    if (!MockKernel::available()) {
        std::fprintf(stderr, "%s: run me under umockdev-wrapper\n", self);
        return 2;
    }
    try {
        tvx::FakeClock clock;
        const auto step = std::chrono::duration_cast<tvx::Nanos>(std::chrono::duration<double>(stepSeconds));
        std::vector<HostedDrive> drives =
            drivesFile.empty() ? defaultDrives(clock) : describedDrives(drivesFile, clock);
        if (!exportDir.empty())
            if (const std::string refused = exportRefusal(drives, exportDir); !refused.empty()) {
                std::fprintf(stderr, "%s: export: %s\n", self, refused.c_str());
                return 2;
            }
        MockKernel kernel;
        for (HostedDrive& h : drives) {
            h.spec.target = std::make_shared<SteppedTarget>(h.drive, clock, step);
            kernel.addDrive(h.spec, false);
        }

        // The program runs on the mocked kernel's drives: a description of simulated drives left in
        // the environment (the demo mode's) would put it on those instead.
        ::unsetenv("TVX_SIMULATED_DRIVES");
        // Our preload first: umockdev's answers stat by path, ours fstat of an open node.
        const char* preload = std::getenv("LD_PRELOAD");
        ::setenv("LD_PRELOAD",
                 (std::string(TVX_BLOCKNODE_PRELOAD) + (preload ? std::string(":") + preload : "")).c_str(),
                 1);
        pid_t pid = 0;
        if (posix_spawnp(&pid, argv[i], nullptr, nullptr, argv + i, environ) != 0) {
            std::perror(argv[i]);
            return 127;
        }
        int status = 0;
        if (waitpid(pid, &status, 0) < 0) return 1;
        if (!exportDir.empty() && !exportAll(drives, exportDir, self)) return 1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", self, e.what());
        return 1;
    }
}
