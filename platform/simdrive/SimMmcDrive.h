// A simulated CD/DVD writer that answers SCSI MMC commands as real drives do: the standard data
// layouts, sense codes, the write state machine of track-at-once and session-at-once recording,
// background operations that answer NOT READY until they end on the injectable clock, and fault
// injection. It records what it was sent (cue sheets, write parameters) so that tests can export
// the written disc and read it back with outside tools.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/device/Mmc.h"
#include "platform/device/sim/ScsiTarget.h"
#include "platform/simdrive/SimMedium.h"

namespace tvx::simdrive {

struct SimDriveSpec {
    std::string vendor = "TVXSIM";
    std::string product = "DVD-RW SIMWRITER";
    std::string revision = "1.00";
    bool readsDVD = true;
    bool writesCD = true;
    bool writesDVD = true;
    bool bufe = true;       // buffer-underrun protection through the BUFE bit of page 05
    bool justLink = false;  // the vendor page 0x30
    std::uint16_t bufferKB = 2048;
    std::uint16_t maxCDWriteKBs = 48 * 176;
    std::uint16_t maxCDReadKBs = 48 * 176;
    std::uint16_t maxDVDWriteKBs = 16 * 1385;
    std::uint16_t maxDVDReadKBs = 16 * 1385;
    // The write speeds (KB/s) the drive offers on each kind of medium. Empty: any speed up to the
    // maximum. Listed: a requested speed between two is rounded down to the lower one (below the
    // slowest: the slowest), and the page 2A reports the list of the medium in the drive.
    std::vector<std::uint16_t> cdrWriteSpeeds, cdrwWriteSpeeds, dvdWriteSpeeds;
    // Session at once on CD-RW media (some drives record CD-RW track at once only).
    bool sessionAtOnceCDRW = true;
    // How long the background operations run on the clock.
    Nanos blankMinimal = std::chrono::seconds(20);
    Nanos blankFull = std::chrono::seconds(120);
    Nanos formatQuick = std::chrono::seconds(10);
    Nanos formatFull = std::chrono::seconds(120);
    Nanos closeSession = std::chrono::seconds(15);
    Nanos becomingReady = std::chrono::seconds(0);  // after a load
    // Report a medium change once as UNIT ATTENTION 6/28/00 to the next command. Off by default:
    // the operating system's own media polling takes that report before applications see it.
    bool unitAttentionOnChange = false;
    // A buffer that runs empty in the middle of a track, without BUFE set in page 05, spoils the
    // recording: the next WRITE fails with 3/0C/09. Off by default.
    bool underrunFails = false;
    // A CLOSE TRACK or CLOSE SESSION on what the flush already closed (a track-at-once CD track, a
    // disc-at-once DVD-R/-RW): most drives answer GOOD; some refuse it with a CHECK CONDITION, this
    // sense (05/2C/00, say).
    std::optional<mmc::SenseCode> closeAfterFlushRefused;
    // GET CONFIGURATION answered without a current profile (0000h, no feature current), as some USB
    // bridges pass it on. (A drive from before the command refuses it: a fault of opcode 46h.)
    bool noCurrentProfile = false;
};

// A fault of the drive itself (the back-end's faults act before the drive is reached).
struct DriveFault {
    // What the fault does: a CHECK CONDITION with the sense below (with RECOVERED ERROR, key 1, the
    // drive carries the command out and then reports the recovery), or one of the mishaps a run
    // meets: the command never reaches the drive (a transport failure); the drive goes away (this
    // and every later command fail as with no device, and the registry loses the drive); the disc
    // leaves the drive (the tray opens just before the command, which then runs without it).
    enum class Kind { Sense, Transport, Vanish, RemoveMedium };
    Kind kind = Kind::Sense;
    int opcode = -1;  // -1: any command
    int page = -1;    // MODE SELECT(10) and MODE SENSE(10): only those of this page
    int skip = 0;     // matching commands that pass first
    // An opcode: the fault waits for the first command of it (which may itself match) before any
    // command counts, so a fault can be placed after a point of a run however many polls came
    // before it. -1: from the first command on.
    int armedBy = -1;
    int count = 1;              // then this many fail; -1: for ever
    std::int64_t firstLba = 0;  // with `ranged`: only READ/WRITE/READ CD touching [firstLba, lastLba]
    std::int64_t lastLba = 0;
    bool ranged = false;
    std::uint8_t key = 3, asc = 0x11, ascq = 0;
    bool zeroSense = false;  // CHECK CONDITION whose sense bytes are all zero
    Nanos delay{0};          // the command takes this long on the clock (and then runs)
};

// One cue sheet the drive accepted, and each page 05 it was sent.
struct WriteRecord {
    std::vector<std::vector<std::uint8_t>> cueSheets;
    std::vector<std::vector<std::uint8_t>> page05History;
    std::vector<std::string> events;  // "close track 1", "close session", "blank minimal", ...
};

class SimMmcDrive final : public device::ScsiTarget {
  public:
    explicit SimMmcDrive(SimDriveSpec spec = {}, Clock& clock = tvx::processClock());
    ~SimMmcDrive() override;

    device::ScsiResult execute(const device::ScsiRequest& request) override;
    std::optional<MediumState> medium() const override;
    bool trayOpen() const override;
    PlatformStatus setTray(bool open) override;

    // Puts a disc in the drive (closing the tray) or takes it out (leaving the tray open). A disc
    // put in without `announce` was there from the start: no event, no unit attention.
    void insertMedium(SimMedium medium, bool announce = true);
    void removeMedium();
    bool hasMedium() const;
    // A copy of the disc as it stands (also while the tray is open).
    std::optional<SimMedium> mediumSnapshot() const;

    void addFault(DriveFault fault);
    void clearFaults();
    // Runs once, outside the drive's lock, when a Vanish fault takes the drive away (the loader of
    // a drive description unplugs it from its back-end there).
    void setVanishHandler(std::function<void()> handler);

    const SimDriveSpec& spec() const { return spec_; }
    WriteRecord writeRecord() const;
    bool prevented() const;
    // The write speed in effect for the medium in the drive.
    std::uint16_t currentWriteSpeedKBs() const;

    // Runs after each ejection of a disc (by the tray or by START STOP UNIT), outside the drive's
    // lock, with the disc as it was ejected and what the drive was sent.
    using EjectHandler = std::function<void(const SimMedium&, const WriteRecord&)>;
    void setEjectHandler(EjectHandler handler);

    // True when the identity is one that takes the vendor WRITE CONTINUE command.
    static bool takesWriteContinue(const std::string& vendor, const std::string& product);

    struct State;

  private:
    void afterChange(bool changed);

    SimDriveSpec spec_;
    EjectHandler ejectHandler_;
    std::function<void()> vanishHandler_;
    Clock& clock_;
    mutable std::mutex mutex_;
    std::unique_ptr<State> s_;
};

}  // namespace tvx::simdrive
