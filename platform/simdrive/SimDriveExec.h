// The simulated drive's inside, shared by the files that answer its commands: the drive's state
// and the one command being answered. Not for use outside platform/simdrive.
#pragma once

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/ByteOrder.h"
#include "platform/device/Mmc.h"
#include "platform/simdrive/CueSheet.h"
#include "platform/simdrive/SimMmcDrive.h"

namespace tvx::simdrive {

namespace detail {

// Write Parameters page length, header included (MMC, Write Parameters mode page: page length 0x32).
inline constexpr std::size_t kPage05Length = 0x32 + 2;
inline constexpr std::size_t kMaxLeadInCapture = 4u << 20;

using Fail = mmc::SenseCode;

// Fields of the Write Parameters mode page the drive keeps (MMC, Write Parameters mode page).
namespace wp {
inline constexpr std::size_t kWriteType = 2;      // BUFE, LS_V, Test Write, write type (bits 3-0)
inline constexpr std::size_t kTrackMode = 3;      // multi-session (bits 7-6), FP, copy, track mode (bits 3-0)
inline constexpr std::size_t kDataBlockType = 4;  // bits 3-0
inline constexpr std::size_t kSessionFormat = 8;
inline constexpr std::size_t kAudioPauseLength = 14;  // two bytes
inline constexpr std::uint8_t kBufe = 0x40;
inline constexpr std::uint8_t kTestWrite = 0x10;
inline constexpr std::uint8_t kLowNibble = 0x0F;      // write type, track mode, data block type
inline constexpr std::uint8_t kDataTrack = 0x04;      // track mode bit 2 (as the CTL bit of a data track)
inline constexpr std::uint8_t kTrackAtOnce = 1;       // write types
inline constexpr std::uint8_t kSessionAtOnce = 2;     // on DVD-R/-RW: disc at once
inline constexpr std::uint8_t kMultiSessionNext = 3;  // multi-session field: the next session allowed
}  // namespace wp

inline void copyPadded(std::uint8_t* dst, const std::string& s, std::size_t n) {
    std::fill_n(dst, n, std::uint8_t(' '));
    std::copy_n(s.begin(), std::min(n, s.size()), dst);
}

// An address as MSF in four bytes (0, M, S, F), as MMC reports them with the MSF bit.
inline void putMsf4(std::uint8_t* p, std::int32_t lba) {
    const Msf m = lbaToMsf(lba);
    p[0] = 0;
    p[1] = m.m;
    p[2] = m.s;
    p[3] = m.f;
}

}  // namespace detail

struct SimMmcDrive::State {
    std::optional<SimMedium> medium;
    bool trayOpen = false;
    bool ejected = false;  // the tray opened on a disc since the eject handler last ran
    bool prevent = false;
    bool unitAttention = false;
    Nanos readyAt{0};
    Nanos busyUntil{0};
    Nanos busyFrom{0};  // when the background operation began, for its progress
    std::uint8_t busyAscq = mmc::asc::kQualOperationInProgress;
    std::array<std::uint8_t, detail::kPage05Length> page05{};
    bool justLinkOn = false;
    // The speeds asked for by SET CD SPEED (kMaximumSpeed: the fastest), kept across media: the
    // speed in effect is worked out for the medium in the drive (Exec::writeSpeedKBs).
    static constexpr std::uint16_t kMaximumSpeed = 0xFFFF;
    std::uint16_t readSpeed = kMaximumSpeed, writeSpeed = kMaximumSpeed;

    // Session at once: the regions of the accepted cue sheet and the next address the host writes.
    struct Sao {
        std::vector<CueRegion> regions;
        std::int32_t writePos = 0;
        std::int32_t leadOut = 0;
        std::uint8_t leadOutForm = 0;
        bool testWrite = false;
        std::vector<std::uint8_t> leadInRaw;
        std::string mcn;
        std::vector<std::pair<int, std::string>> isrcs;
    };
    std::optional<Sao> sao;
    std::optional<SimMedium> testSnapshot;
    std::uint8_t openTrackBlockType = 0xFF;
    bool underran = false;
    // What the last SYNCHRONIZE CACHE closed by itself: a CLOSE of it may follow.
    std::optional<std::uint16_t> flushClosedTrack;
    bool flushClosedSession = false;

    // The drive's buffer, drained at the write speed while recording.
    std::uint64_t bufferFill = 0;
    Nanos bufferAt{0};

    std::vector<DriveFault> faults;
    bool vanished = false;  // a Vanish fault took the drive away
    bool vanishReported = false;
    WriteRecord record;
    std::vector<std::uint8_t> readBatch;  // room for the sectors a read fetches at once
    std::array<std::uint8_t, 18> lastSense{};

    // The tray opens with whatever disc it holds (a test write's disc comes out as it was before);
    // answers whether a disc left the drive.
    bool openTray() {
        if (trayOpen) return false;
        trayOpen = true;
        busyUntil = Nanos{0};  // work on the disc ends with the disc out of reach
        sao.reset();
        flushClosedTrack.reset();
        flushClosedSession = false;
        if (testSnapshot) medium = std::move(testSnapshot);
        testSnapshot.reset();
        ejected = medium.has_value();
        return ejected;
    }
};

namespace detail {

using device::DataDirection;
using device::ScsiRequest;
using device::ScsiResult;

// One command being answered: the drive's state under its lock, the request and the result.
class Exec {
  public:
    Exec(const SimDriveSpec& spec, Clock& clock, SimMmcDrive::State& s, const ScsiRequest& q, ScsiResult& r)
        : spec_(spec), clock_(clock), s_(s), q_(q), r_(r), c_(q.cdb.data()) {}

    // Answers true when the medium changed (tray moved by START STOP UNIT).
    bool run();
    // The write speed in effect for the medium in the drive.
    std::uint16_t writeSpeedKBs() const;

  private:
    void fail(Fail f) { mmc::setCheckCondition(r_, f); }
    void deliver(const std::uint8_t* data, std::size_t n, std::size_t allocation) {
        if (q_.direction != DataDirection::FromDevice || !q_.buffer) return;
        const std::size_t count = std::min({n, allocation, std::size_t(q_.length)});
        std::copy_n(data, count, q_.buffer);
        r_.transferred = count;
    }
    void deliver(const std::vector<std::uint8_t>& d, std::size_t allocation) {
        deliver(d.data(), d.size(), allocation);
    }
    bool dataOut(std::uint32_t expected) {
        if (q_.direction != DataDirection::ToDevice || !q_.buffer || q_.length < expected) {
            fail(mmc::sense::kInvalidFieldInCdb);
            return false;
        }
        return true;
    }

    bool mediumPresent() const { return s_.medium && !s_.trayOpen; }
    // A background operation (blank, format, closing) lasting `d` on the clock: NOT READY with this
    // qualifier until it ends, and its progress in the sense-key specific bytes meanwhile.
    void startBusy(Nanos d, std::uint8_t ascq) {
        s_.busyFrom = clock_.monotonicNow();
        s_.busyUntil = s_.busyFrom + d;
        s_.busyAscq = ascq;
    }
    // The same work asked for without the Immed bit: the drive holds the command until it is done.
    void startOrHold(bool immed, Nanos d, std::uint8_t ascq) {
        if (immed)
            startBusy(d, ascq);
        else
            clock_.sleepFor(d);
    }
    // Fills bytes 15-17 of a NOT READY sense: SKSV and the progress in 65536ths.
    void putProgress(std::array<std::uint8_t, 18>& sense) const {
        const auto total = (s_.busyUntil - s_.busyFrom).count();
        const auto done = (clock_.monotonicNow() - s_.busyFrom).count();
        const std::uint32_t part =
            total > 0 ? std::uint32_t(std::clamp<double>(double(done) / double(total), 0.0, 1.0) * 0xFFFF)
                      : 0;
        sense[15] = mmc::asc::kSenseKeySpecificValid;
        sense[16] = std::uint8_t(part >> 8);
        sense[17] = std::uint8_t(part);
    }
    Fail noMedium() const {
        return s_.trayOpen ? mmc::sense::kNoMediumTrayOpen : mmc::sense::kNoMediumTrayClosed;
    }
    SimMedium& m() { return *s_.medium; }
    // The current profile: a closed CD-R reads as CD-ROM, as drives report it.
    Profile profile() const {
        if (!mediumPresent()) return Profile::None;
        const SimMedium& md = *s_.medium;
        // A drive names only profiles of its own list: what it cannot write it reads as ROM, and a
        // DVD in a CD drive is no medium it knows.
        if (isDVD(md.profile) && !spec_.readsDVD) return Profile::None;
        if (isDVD(md.profile) && !spec_.writesDVD) return Profile::DVDROM;
        if (isCD(md.profile) && !spec_.writesCD) return Profile::CDROM;
        if (md.profile == Profile::CDR && !md.tracks.empty() && md.finalized) return Profile::CDROM;
        return md.profile;
    }
    bool sequential() const {
        const Profile p = profile();
        return p == Profile::CDR || p == Profile::CDRW || p == Profile::DVDR ||
               p == Profile::DVDRWSequential || p == Profile::DVDPlusR;
    }
    void drain();
    // The write speeds of the medium in the drive, fastest first (empty: continuous), its fastest,
    // and the speed in effect.
    std::vector<std::uint16_t> writeSpeedList() const;
    std::uint16_t maxWriteKBs() const;
    std::uint16_t maxReadKBs() const;
    void fillBuffer(std::uint64_t bytes);

    bool applyFaults();
    // The mode page a MODE SELECT(10) carries or a MODE SENSE(10) asks for; -1 for other commands.
    int modePageOfCommand() const;
    bool precheck();
    void dispatch(bool& changed);

    void testUnitReady() {}
    void requestSense();
    void inquiry();
    void startStop(bool& changed);
    void readFormatCapacities();
    void formatUnit();
    void readCapacity();
    void read(bool twelve);
    void readCd();
    void readSubChannel();
    void write(bool vendor);
    void syncCache();
    void readToc();
    void readDvdStructure();
    void readHeader();
    void getPerformance();
    void sendOpcInformation();
    void getConfiguration();
    void eventStatus();
    void discInfo();
    void trackInfo();
    void reserveTrack();
    void modeSelect();
    void modeSense();
    void closeTrackSession();
    void bufferCapacity();
    void sendCueSheet();
    void blank();
    void setSpeed();
    void setStreaming();
    void applySpeeds(std::uint32_t readKBs, std::uint32_t writeKBs);

    // Writing helpers.
    bool writeTao(std::int32_t lba, std::uint32_t count, bool vendor);
    bool writeSao(std::int32_t lba, std::uint32_t count, bool vendor);
    bool writeRandom(std::int32_t lba, std::uint32_t count);
    void beginTestWriteIfAsked(bool testWrite);
    void finishSession(bool appendable);
    void finalizeSao();
    Fail closeOpenTrack(SimTrack& t);
    // Closes the open session, the disc too unless `appendable`; a test write's disc comes back.
    void closeSessionNow(bool appendable);
    // The flush of a write that real drives finish on it: the track of a track-at-once CD, the
    // whole disc of a disc-at-once DVD-R/-RW.
    void finishOnFlush();
    // A CLOSE that meets what the flush closed: GOOD, or the drive's refusal.
    void closeAfterFlush();
    std::vector<std::uint8_t> page01(int pc) const;
    std::vector<std::uint8_t> page05(int pc) const;
    std::vector<std::uint8_t> page2A() const;
    std::vector<std::uint8_t> page30(int pc) const;
    // `ahead`: the sectors from `lba` on the command reads, which the cursor fetches in one go.
    bool readableUserData(const SimTrack& t, std::int32_t lba, SectorCursor& sectors, std::uint32_t ahead,
                          std::uint8_t* out, Fail& why) const;

    const SimDriveSpec& spec_;
    Clock& clock_;
    SimMmcDrive::State& s_;
    const ScsiRequest& q_;
    ScsiResult& r_;
    const std::uint8_t* c_;
    bool mediumLeft_ = false;        // a RemoveMedium fault took the disc out before this command
    std::optional<Fail> recovered_;  // a RECOVERED ERROR fault reports this after the command ran
};

}  // namespace detail

}  // namespace tvx::simdrive
