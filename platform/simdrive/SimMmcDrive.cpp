#include "platform/simdrive/SimMmcDrive.h"

#include "platform/simdrive/SimDriveExec.h"

namespace tvx::simdrive {

using detail::Exec;
using device::ScsiResult;

namespace {

// Products of the one vendor whose drives take the vendor WRITE CONTINUE command.
const char* const kWriteContinueProducts[] = {
    "CD-RW  CRX110E", "CD-RW  CRX100E", "CD-RW  CRX120E", "CD-RW  CRX510E", "CD-RW  CRX140E",
    "CD-RW  CRX140S", "CD-RW  CRX500E", "CD-RW  CRX145S", "CD-RW  CRX145E", "CD-RW  CRX160S",
    "CD-RW  CRX160E", "CD-RW  CRX700E", "CD-RW  CRX10U",  "CD-RW  CRX75L",  "CD-RW  CRX200E",
    "CD-RW  CRX168E", "CD-RW  CRX175A",
};

}  // namespace

SimMmcDrive::SimMmcDrive(SimDriveSpec spec, Clock& clock)
    : spec_(std::move(spec)), clock_(clock), s_(std::make_unique<State>()) {
    auto& p = s_->page05;
    p[0] = mmc::page::kWriteParameters;
    p[1] = std::uint8_t(detail::kPage05Length - 2);
    p[detail::wp::kWriteType] = detail::wp::kTrackAtOnce;
    p[detail::wp::kTrackMode] = detail::wp::kDataTrack;  // no further session
    p[detail::wp::kDataBlockType] = 0x08;                // Mode 1
    putBE16(&p[detail::wp::kAudioPauseLength], 150);
}

SimMmcDrive::~SimMmcDrive() = default;

bool SimMmcDrive::takesWriteContinue(const std::string& vendor, const std::string& product) {
    if (vendor.compare(0, 4, "SONY") != 0) return false;
    for (const char* p : kWriteContinueProducts)
        if (product.compare(0, std::strlen(p), p) == 0) return true;
    return false;
}

void SimMmcDrive::insertMedium(SimMedium medium, bool announce) {
    {
        std::lock_guard<std::mutex> g(mutex_);
        s_->medium = std::move(medium);
        s_->trayOpen = false;
        s_->busyUntil = Nanos{0};  // the work on the disc before it ended with that disc
        s_->sao.reset();
        s_->testSnapshot.reset();
        s_->unitAttention = announce && spec_.unitAttentionOnChange;
        s_->readSpeed = s_->writeSpeed = State::kMaximumSpeed;  // a new medium starts at full speed
        if (announce) s_->readyAt = clock_.monotonicNow() + spec_.becomingReady;
    }
    if (announce) mediumChanged();
}

void SimMmcDrive::removeMedium() {
    {
        std::lock_guard<std::mutex> g(mutex_);
        s_->medium.reset();
        s_->trayOpen = true;
        s_->busyUntil = Nanos{0};  // a blank, format or close ends with its disc
        s_->sao.reset();
        s_->testSnapshot.reset();
    }
    mediumChanged();
}

bool SimMmcDrive::hasMedium() const {
    std::lock_guard<std::mutex> g(mutex_);
    return s_->medium && !s_->trayOpen;
}

std::optional<SimMedium> SimMmcDrive::mediumSnapshot() const {
    std::lock_guard<std::mutex> g(mutex_);
    return s_->medium;
}

void SimMmcDrive::addFault(DriveFault fault) {
    std::lock_guard<std::mutex> g(mutex_);
    s_->faults.push_back(fault);
}

void SimMmcDrive::clearFaults() {
    std::lock_guard<std::mutex> g(mutex_);
    s_->faults.clear();
}

void SimMmcDrive::setVanishHandler(std::function<void()> handler) {
    std::lock_guard<std::mutex> g(mutex_);
    vanishHandler_ = std::move(handler);
}

WriteRecord SimMmcDrive::writeRecord() const {
    std::lock_guard<std::mutex> g(mutex_);
    return s_->record;
}

bool SimMmcDrive::prevented() const {
    std::lock_guard<std::mutex> g(mutex_);
    return s_->prevent;
}

std::uint16_t SimMmcDrive::currentWriteSpeedKBs() const {
    std::lock_guard<std::mutex> g(mutex_);
    device::ScsiRequest none;
    ScsiResult unused;
    return Exec(spec_, clock_, *s_, none, unused).writeSpeedKBs();
}

std::optional<device::ScsiTarget::MediumState> SimMmcDrive::medium() const {
    std::lock_guard<std::mutex> g(mutex_);
    if (!s_->medium || s_->trayOpen) return std::nullopt;
    MediumState st;
    st.isCD = isCD(s_->medium->profile);
    st.isDVD = isDVD(s_->medium->profile);
    st.toc = s_->medium->fullToc();
    st.rawImagePath = s_->medium->rawImagePath;
    return st;
}

bool SimMmcDrive::trayOpen() const {
    std::lock_guard<std::mutex> g(mutex_);
    return s_->trayOpen;
}

PlatformStatus SimMmcDrive::setTray(bool open) {
    bool changed = false;
    {
        std::lock_guard<std::mutex> g(mutex_);
        // A program that locked the tray (PREVENT ALLOW MEDIUM REMOVAL) keeps it shut: the system
        // opens it no more than START STOP UNIT does.
        if (open && s_->prevent && !s_->trayOpen) return kPlatformExclusiveAccess;
        if (open) {
            changed = s_->openTray();
        } else if (s_->trayOpen) {
            s_->trayOpen = false;
            changed = s_->medium.has_value();
            if (changed) {
                s_->unitAttention = spec_.unitAttentionOnChange;
                s_->readSpeed = s_->writeSpeed = State::kMaximumSpeed;
                s_->readyAt = clock_.monotonicNow() + spec_.becomingReady;
            }
        }
    }
    afterChange(changed);
    return kPlatformOK;
}

void SimMmcDrive::setEjectHandler(EjectHandler handler) {
    std::lock_guard<std::mutex> g(mutex_);
    ejectHandler_ = std::move(handler);
}

void SimMmcDrive::afterChange(bool changed) {
    std::optional<SimMedium> ejected;
    WriteRecord record;
    EjectHandler handler;
    {
        std::lock_guard<std::mutex> g(mutex_);
        if (s_->ejected && ejectHandler_ && s_->medium) {
            ejected = s_->medium;
            record = s_->record;
            handler = ejectHandler_;
        }
        s_->ejected = false;
    }
    if (changed) mediumChanged();
    if (handler) handler(*ejected, record);
}

// --- command gating and dispatch ------------------------------------------------------------------

namespace detail {

namespace op = mmc::op;

int Exec::modePageOfCommand() const {
    if (q_.opcode() == op::kModeSense10) return c_[2] & 0x3F;
    if (q_.opcode() != op::kModeSelect10 || !q_.buffer || q_.length < 8) return -1;
    const std::size_t at = 8 + getBE16(q_.buffer + 6);  // behind the header and block descriptors
    return at < q_.length ? q_.buffer[at] & 0x3F : -1;
}

bool Exec::applyFaults() {
    const std::uint8_t code = q_.opcode();
    for (DriveFault& f : s_.faults)
        if (f.armedBy == code) f.armedBy = -1;
    for (auto it = s_.faults.begin(); it != s_.faults.end(); ++it) {
        DriveFault& f = *it;
        if (f.armedBy >= 0) continue;
        if (f.opcode >= 0 && f.opcode != code) continue;
        if (f.page >= 0 && modePageOfCommand() != f.page) continue;
        if (f.ranged) {
            std::int64_t lba = 0, count = 0;
            if (code == op::kRead10 || code == op::kWrite10) {
                lba = std::int32_t(getBE32(c_ + 2));
                count = getBE16(c_ + 7);
            } else if (code == op::kRead12) {
                lba = std::int32_t(getBE32(c_ + 2));
                count = getBE32(c_ + 6);
            } else if (code == op::kReadCd) {
                lba = std::int32_t(getBE32(c_ + 2));
                count = getBE24(c_ + 6);
            } else {
                continue;
            }
            if (count == 0 || lba + count - 1 < f.firstLba || lba > f.lastLba) continue;
        }
        if (f.skip > 0) {
            --f.skip;
            continue;
        }
        if (f.delay.count() > 0) clock_.sleepFor(f.delay);
        if (f.kind != DriveFault::Kind::Sense) {
            const DriveFault::Kind kind = f.kind;
            if (f.count > 0 && --f.count == 0) s_.faults.erase(it);
            switch (kind) {
                case DriveFault::Kind::Transport:
                    r_.transport = kPlatformIPCError;
                    return true;
                case DriveFault::Kind::Vanish:
                    s_.vanished = true;
                    r_.transport = kPlatformNoDevice;
                    return true;
                default:  // the disc is pulled out; the command meets an empty drive
                    mediumLeft_ = s_.openTray();
                    return false;
            }
        }
        if (f.key == mmc::key::kRecoveredError && !f.zeroSense) {
            // A recovered error: the command is carried out, then reported with the recovery.
            if (f.count > 0 && --f.count == 0) s_.faults.erase(it);
            recovered_ = {f.key, f.asc, f.ascq};
            return false;
        }
        const bool fails = f.zeroSense || f.key || f.asc || f.ascq;
        if (fails) {
            if (f.zeroSense) {
                r_.taskStatus = device::kTaskCheckCondition;
                r_.sense.fill(0);
            } else {
                device::setCheckCondition(r_, f.key, f.asc, f.ascq);
            }
        }
        if (f.count > 0 && --f.count == 0) s_.faults.erase(it);
        if (fails) return true;
        break;
    }
    return false;
}

bool Exec::precheck() {
    const std::uint8_t code = q_.opcode();
    // Commands that report neither a pending unit attention nor a busy drive.
    const bool quiet = code == op::kInquiry || code == op::kRequestSense || code == op::kGetConfiguration ||
                       code == op::kGetEventStatusNotification;
    if (quiet) return true;
    if (s_.unitAttention && mediumPresent()) {
        s_.unitAttention = false;
        fail(mmc::sense::kMediumMayHaveChanged);
        return false;
    }
    const bool needsMedium =
        code == op::kTestUnitReady || code == op::kFormatUnit || code == op::kReadCapacity ||
        code == op::kRead10 || code == op::kWrite10 || code == op::kSynchronizeCache ||
        code == op::kReadTocPmaAtip || code == op::kReadDiscInformation ||
        code == op::kReadTrackInformation || code == op::kReserveTrack || code == op::kCloseTrackSession ||
        code == op::kSendCueSheet || code == op::kBlank || code == op::kRead12 || code == op::kReadCd ||
        code == op::kWriteContinue || code == op::kReadDvdStructure || code == op::kReadSubChannel ||
        code == op::kReadHeader || code == op::kSendOpcInformation;
    const Nanos now = clock_.monotonicNow();
    if ((needsMedium || code == op::kStartStopUnit || code == op::kReadFormatCapacities ||
         code == op::kReadBufferCapacity) &&
        now < s_.busyUntil) {
        fail({mmc::key::kNotReady, mmc::asc::kLogicalUnitNotReady, s_.busyAscq});
        // Progress indication, as drives give it during long operations.
        putProgress(r_.sense);
        return false;
    }
    if (!needsMedium) return true;
    if (!mediumPresent()) {
        fail(noMedium());
        return false;
    }
    if (profile() == Profile::None) {
        fail(mmc::sense::kIncompatibleMediumInstalled);
        return false;
    }
    if (now < s_.readyAt) {
        fail(mmc::sense::kBecomingReady);
        return false;
    }
    return true;
}

bool Exec::run() {
    bool changed = false;
    if (s_.vanished) {
        r_.transport = kPlatformNoDevice;
        return false;
    }
    if (applyFaults()) return false;
    if (!precheck()) return mediumLeft_;
    dispatch(changed);
    if (recovered_ && r_.taskStatus == device::kTaskGood) {
        const std::uint64_t moved = r_.transferred;
        fail(*recovered_);
        r_.transferred = moved;  // the data went through
    }
    return changed || mediumLeft_;
}

void Exec::dispatch(bool& changed) {
    // What a flush closed stays "just closed" until the disc is written, changed or left.
    switch (q_.opcode()) {
        case op::kWrite10:
        case op::kWriteContinue:
        case op::kReserveTrack:
        case op::kSendCueSheet:
        case op::kBlank:
        case op::kFormatUnit:
        case op::kStartStopUnit:
            s_.flushClosedTrack.reset();
            s_.flushClosedSession = false;
            break;
        default:
            break;
    }
    switch (q_.opcode()) {
        case op::kTestUnitReady:
            testUnitReady();
            break;
        case op::kRequestSense:
            requestSense();
            break;
        case op::kFormatUnit:
            formatUnit();
            break;
        case op::kInquiry:
            inquiry();
            break;
        case op::kStartStopUnit:
            startStop(changed);
            break;
        case op::kPreventAllowMediumRemoval:
            s_.prevent = (c_[4] & 0x01) != 0;
            break;
        case op::kReadFormatCapacities:
            readFormatCapacities();
            break;
        case op::kReadCapacity:
            readCapacity();
            break;
        case op::kRead10:
            read(false);
            break;
        case op::kWrite10:
            write(false);
            break;
        case op::kSynchronizeCache:
            syncCache();
            break;
        case op::kReadTocPmaAtip:
            readToc();
            break;
        case op::kGetConfiguration:
            getConfiguration();
            break;
        case op::kGetEventStatusNotification:
            eventStatus();
            break;
        case op::kReadDiscInformation:
            discInfo();
            break;
        case op::kReadTrackInformation:
            trackInfo();
            break;
        case op::kReserveTrack:
            reserveTrack();
            break;
        case op::kModeSelect10:
            modeSelect();
            break;
        case op::kModeSense10:
            modeSense();
            break;
        case op::kCloseTrackSession:
            closeTrackSession();
            break;
        case op::kReadBufferCapacity:
            bufferCapacity();
            break;
        case op::kSendCueSheet:
            sendCueSheet();
            break;
        case op::kBlank:
            blank();
            break;
        case op::kRead12:
            read(true);
            break;
        case op::kReadDvdStructure:
            readDvdStructure();
            break;
        case op::kSetCdSpeed:
            setSpeed();
            break;
        case op::kSetStreaming:
            setStreaming();
            break;
        case op::kReadCd:
            readCd();
            break;
        case op::kReadSubChannel:
            readSubChannel();
            break;
        case op::kReadHeader:
            readHeader();
            break;
        case op::kGetPerformance:
            getPerformance();
            break;
        case op::kSendOpcInformation:
            sendOpcInformation();
            break;
        case op::kWriteContinue:
            if (SimMmcDrive::takesWriteContinue(spec_.vendor, spec_.product))
                write(true);
            else
                fail(mmc::sense::kInvalidCommandOperationCode);
            break;
        default:
            fail(mmc::sense::kInvalidCommandOperationCode);
            break;
    }
}

}  // namespace detail

device::ScsiResult SimMmcDrive::execute(const device::ScsiRequest& request) {
    ScsiResult r;
    bool changed;
    std::function<void()> vanished;
    {
        std::lock_guard<std::mutex> g(mutex_);
        Exec e(spec_, clock_, *s_, request, r);
        changed = e.run();
        if (r.taskStatus == device::kTaskCheckCondition) s_->lastSense = r.sense;
        if (s_->vanished && !s_->vanishReported) {
            s_->vanishReported = true;
            vanished = vanishHandler_;
        }
    }
    afterChange(changed);
    if (vanished) vanished();
    return r;
}

}  // namespace tvx::simdrive
