#include "platform/simdrive/SimMmcDrive.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/core/ByteOrder.h"

namespace tvx::simdrive {

using device::DataDirection;
using device::ScsiRequest;
using device::ScsiResult;

namespace {

constexpr std::size_t kPage05Length = 0x32 + 2;
constexpr std::size_t kMaxLeadInCapture = 4u << 20;

// Products of the one vendor whose drives take the vendor WRITE CONTINUE command.
const char* const kWriteContinueProducts[] = {
    "CD-RW  CRX110E", "CD-RW  CRX100E", "CD-RW  CRX120E", "CD-RW  CRX510E", "CD-RW  CRX140E",
    "CD-RW  CRX140S", "CD-RW  CRX500E", "CD-RW  CRX145S", "CD-RW  CRX145E", "CD-RW  CRX160S",
    "CD-RW  CRX160E", "CD-RW  CRX700E", "CD-RW  CRX10U",  "CD-RW  CRX75L",  "CD-RW  CRX200E",
    "CD-RW  CRX168E", "CD-RW  CRX175A",
};

struct Fail {
    std::uint8_t key, asc, ascq;
};
constexpr Fail kInvalidCdb{5, 0x24, 0};
constexpr Fail kInvalidParam{5, 0x26, 0};
constexpr Fail kSequence{5, 0x2C, 0};
constexpr Fail kBadWriteAddress{5, 0x21, 0x02};
constexpr Fail kLbaRange{5, 0x21, 0x00};
constexpr Fail kIllegalMode{5, 0x64, 0x00};
constexpr Fail kCannotWrite{5, 0x30, 0x05};

std::optional<SectorForm> formForBlockType(std::uint8_t dbt) {
    switch (dbt) {
        case 0:
            return SectorForm::Audio;
        case 8:
            return SectorForm::Mode1;
        case 9:
            return SectorForm::Mode2;
        case 10:
            return SectorForm::Mode2Form1;
        case 12:
            return SectorForm::Mode2Form2;
        case 13:
            return SectorForm::Mode2Mixed;
        default:
            return std::nullopt;  // raw block types need raw recording, which the drive lacks
    }
}

// Cue sheet data forms (bits 5-0) and what the host sends for them.
struct CueForm {
    bool known = false;
    bool host = false;  // false: the drive generates the blocks
    SectorForm form = SectorForm::Audio;
    bool audio = false;
};
CueForm cueForm(std::uint8_t dataForm) {
    switch (dataForm & 0x3F) {
        case 0x00:
            return {true, true, SectorForm::Audio, true};
        case 0x01:
            return {true, false, SectorForm::Audio, true};
        case 0x10:
            return {true, true, SectorForm::Mode1, false};
        case 0x11:
            return {true, true, SectorForm::Mode1Raw, false};
        case 0x14:
            return {true, false, SectorForm::Mode1, false};
        case 0x20:
            return {true, true, SectorForm::Mode2, false};
        case 0x21:
            return {true, true, SectorForm::Mode1Raw, false};
        case 0x24:
            return {true, false, SectorForm::Mode2, false};
        case 0x30:
            return {true, true, SectorForm::Mode2, false};
        case 0x31:
            return {true, true, SectorForm::Mode1Raw, false};
        case 0x34:
            return {true, false, SectorForm::Mode2, false};
        default:
            return {};
    }
}

struct CueRegion {
    std::int32_t start = 0, end = 0;
    std::uint8_t tno = 0, index = 0, ctlAdr = 0, dataForm = 0;
    bool host = false;
    SectorForm form = SectorForm::Audio;
    std::uint32_t blockSize() const { return host ? hostBlockSize(form) : 0; }
};

void copyPadded(std::uint8_t* dst, const std::string& s, std::size_t n) {
    std::fill_n(dst, n, std::uint8_t(' '));
    std::copy_n(s.begin(), std::min(n, s.size()), dst);
}

void putMsf4(std::uint8_t* p, std::int32_t lba) {
    const Msf m = lbaToMsf(lba);
    p[0] = 0;
    p[1] = m.m;
    p[2] = m.s;
    p[3] = m.f;
}

// The CD-Text packs in a captured lead-in: every 4 six-bit symbols give 3 bytes, every 24 give
// one 18-byte pack; the packs repeat through the lead-in, so the first cycle is kept.
std::vector<CdTextPack> packsFromLeadIn(const std::vector<std::uint8_t>& raw) {
    std::vector<CdTextPack> packs;
    for (std::size_t off = 0; off + 24 <= raw.size(); off += 24) {
        CdTextPack p{};
        for (int g = 0; g < 6; ++g) {
            const std::uint8_t* s = &raw[off + g * 4];
            p[g * 3] = std::uint8_t((s[0] & 0x3F) << 2 | (s[1] & 0x3F) >> 4);
            p[g * 3 + 1] = std::uint8_t((s[1] & 0x0F) << 4 | (s[2] & 0x3F) >> 2);
            p[g * 3 + 2] = std::uint8_t((s[2] & 0x03) << 6 | (s[3] & 0x3F));
        }
        if (!packs.empty() && p == packs.front()) break;
        packs.push_back(p);
        if (packs.size() >= 2048) break;
    }
    return packs;
}

}  // namespace

struct SimMmcDrive::State {
    std::optional<SimMedium> medium;
    bool trayOpen = false;
    bool prevent = false;
    bool unitAttention = false;
    Nanos readyAt{0};
    Nanos busyUntil{0};
    std::uint8_t busyAscq = 0x07;
    std::array<std::uint8_t, kPage05Length> page05{};
    bool justLinkOn = false;
    std::uint16_t readSpeed = 0, writeSpeed = 0;

    // Session at once: the regions of the accepted cue sheet and the next address the host writes.
    struct Sao {
        std::vector<CueRegion> regions;
        std::int32_t writePos = 0;
        std::int32_t leadOut = 0;
        std::uint8_t leadOutForm = 0;
        bool testWrite = false;
        std::vector<std::uint8_t> leadInRaw;
    };
    std::optional<Sao> sao;
    std::optional<SimMedium> testSnapshot;
    std::uint8_t openTrackBlockType = 0xFF;
    bool underran = false;

    // The drive's buffer, drained at the write speed while recording.
    std::uint64_t bufferFill = 0;
    Nanos bufferAt{0};

    std::vector<DriveFault> faults;
    WriteRecord record;
    std::array<std::uint8_t, 18> lastSense{};
};

SimMmcDrive::SimMmcDrive(SimDriveSpec spec, Clock& clock)
    : spec_(std::move(spec)), clock_(clock), s_(std::make_unique<State>()) {
    auto& p = s_->page05;
    p[0] = 0x05;
    p[1] = 0x32;
    p[2] = 0x01;  // track at once
    p[3] = 0x04;  // data track, no further session
    p[4] = 0x08;  // Mode 1
    putBE16(&p[14], 150);
    s_->writeSpeed = spec_.maxCDWriteKBs;
    s_->readSpeed = spec_.maxCDReadKBs;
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
        s_->sao.reset();
        s_->testSnapshot.reset();
        s_->unitAttention = announce && spec_.unitAttentionOnChange;
        if (announce) s_->readyAt = clock_.monotonicNow() + spec_.becomingReady;
    }
    if (announce) mediumChanged();
}

void SimMmcDrive::removeMedium() {
    {
        std::lock_guard<std::mutex> g(mutex_);
        s_->medium.reset();
        s_->trayOpen = true;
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
    return s_->writeSpeed;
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
        if (s_->trayOpen != open) {
            s_->trayOpen = open;
            changed = s_->medium.has_value();
            if (open) {
                s_->sao.reset();
                if (s_->testSnapshot) s_->medium = std::move(s_->testSnapshot);
                s_->testSnapshot.reset();
            } else if (changed) {
                s_->unitAttention = spec_.unitAttentionOnChange;
                s_->readyAt = clock_.monotonicNow() + spec_.becomingReady;
            }
        }
    }
    if (changed) mediumChanged();
    return kPlatformOK;
}

// --- command execution ------------------------------------------------------------------------

namespace {

class Exec {
  public:
    Exec(const SimDriveSpec& spec, Clock& clock, SimMmcDrive::State& s, const ScsiRequest& q, ScsiResult& r)
        : spec_(spec), clock_(clock), s_(s), q_(q), r_(r), c_(q.cdb.data()) {}

    // Answers true when the medium changed (tray moved by START STOP UNIT).
    bool run();

  private:
    void fail(Fail f) { device::setCheckCondition(r_, f.key, f.asc, f.ascq); }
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
            fail(kInvalidCdb);
            return false;
        }
        return true;
    }

    bool mediumPresent() const { return s_.medium && !s_.trayOpen; }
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
    void fillBuffer(std::uint64_t bytes);

    bool applyFaults();
    bool precheck();

    void testUnitReady() {}
    void requestSense();
    void inquiry();
    void startStop(bool& changed);
    void readFormatCapacities();
    void formatUnit();
    void readCapacity();
    void read(bool twelve);
    void readCd();
    void write(bool vendor);
    void syncCache();
    void readToc();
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

    // Writing helpers.
    bool writeTao(std::int32_t lba, std::uint32_t count, bool vendor);
    bool writeSao(std::int32_t lba, std::uint32_t count, bool vendor);
    bool writeRandom(std::int32_t lba, std::uint32_t count);
    void beginTestWriteIfAsked(bool testWrite);
    void finishSession(bool appendable);
    void finalizeSao();
    Fail closeOpenTrack(SimTrack& t);
    std::vector<std::uint8_t> page05(int pc) const;
    std::vector<std::uint8_t> page2A() const;
    std::vector<std::uint8_t> page30(int pc) const;
    bool readableUserData(const SimTrack& t, std::int32_t lba, std::uint8_t* out, Fail& why) const;
    std::vector<std::uint8_t> rawSector(std::int32_t lba, const SimTrack& t) const;

    const SimDriveSpec& spec_;
    Clock& clock_;
    SimMmcDrive::State& s_;
    const ScsiRequest& q_;
    ScsiResult& r_;
    const std::uint8_t* c_;
};

bool Exec::applyFaults() {
    const std::uint8_t op = q_.opcode();
    for (auto it = s_.faults.begin(); it != s_.faults.end(); ++it) {
        DriveFault& f = *it;
        if (f.opcode >= 0 && f.opcode != op) continue;
        if (f.ranged) {
            std::int64_t lba = 0, count = 0;
            if (op == 0x28 || op == 0x2A) {
                lba = std::int32_t(getBE32(c_ + 2));
                count = getBE16(c_ + 7);
            } else if (op == 0xA8) {
                lba = std::int32_t(getBE32(c_ + 2));
                count = getBE32(c_ + 6);
            } else if (op == 0xBE) {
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
    const std::uint8_t op = q_.opcode();
    // Commands that report neither a pending unit attention nor a busy drive.
    const bool quiet = op == 0x12 || op == 0x03 || op == 0x46 || op == 0x4A;
    if (quiet) return true;
    if (s_.unitAttention && mediumPresent()) {
        s_.unitAttention = false;
        fail({6, 0x28, 0x00});
        return false;
    }
    const bool needsMedium = op == 0x00 || op == 0x04 || op == 0x25 || op == 0x28 || op == 0x2A ||
                             op == 0x35 || op == 0x43 || op == 0x51 || op == 0x52 || op == 0x53 ||
                             op == 0x5B || op == 0x5D || op == 0xA1 || op == 0xA8 || op == 0xBE || op == 0xE1;
    const Nanos now = clock_.monotonicNow();
    if ((needsMedium || op == 0x1B || op == 0x23 || op == 0x5C) && now < s_.busyUntil) {
        fail({2, 0x04, s_.busyAscq});
        // Progress indication, as drives give it during long operations.
        r_.sense[15] = 0x80;
        return false;
    }
    if (!needsMedium) return true;
    if (!mediumPresent()) {
        fail({2, 0x3A, std::uint8_t(s_.trayOpen ? 0x02 : 0x01)});
        return false;
    }
    if (profile() == Profile::None) {
        fail({2, 0x30, 0x00});  // incompatible medium installed
        return false;
    }
    if (now < s_.readyAt) {
        fail({2, 0x04, 0x01});
        return false;
    }
    return true;
}

bool Exec::run() {
    bool changed = false;
    if (applyFaults()) return false;
    if (!precheck()) return false;
    switch (q_.opcode()) {
        case 0x00:
            testUnitReady();
            break;
        case 0x03:
            requestSense();
            break;
        case 0x04:
            formatUnit();
            break;
        case 0x12:
            inquiry();
            break;
        case 0x1B:
            startStop(changed);
            break;
        case 0x1E:
            s_.prevent = (c_[4] & 0x01) != 0;
            break;
        case 0x23:
            readFormatCapacities();
            break;
        case 0x25:
            readCapacity();
            break;
        case 0x28:
            read(false);
            break;
        case 0x2A:
            write(false);
            break;
        case 0x35:
            syncCache();
            break;
        case 0x43:
            readToc();
            break;
        case 0x46:
            getConfiguration();
            break;
        case 0x4A:
            eventStatus();
            break;
        case 0x51:
            discInfo();
            break;
        case 0x52:
            trackInfo();
            break;
        case 0x53:
            reserveTrack();
            break;
        case 0x55:
            modeSelect();
            break;
        case 0x5A:
            modeSense();
            break;
        case 0x5B:
            closeTrackSession();
            break;
        case 0x5C:
            bufferCapacity();
            break;
        case 0x5D:
            sendCueSheet();
            break;
        case 0xA1:
            blank();
            break;
        case 0xA8:
            read(true);
            break;
        case 0xBB:
            setSpeed();
            break;
        case 0xBE:
            readCd();
            break;
        case 0xE1:
            if (SimMmcDrive::takesWriteContinue(spec_.vendor, spec_.product))
                write(true);
            else
                fail({5, 0x20, 0x00});
            break;
        default:
            fail({5, 0x20, 0x00});
            break;
    }
    return changed;
}

void Exec::requestSense() {
    std::array<std::uint8_t, 18> d{};
    d[0] = 0x70;
    d[7] = 10;
    const Nanos now = clock_.monotonicNow();
    if (s_.unitAttention && mediumPresent()) {
        s_.unitAttention = false;
        d[2] = 6;
        d[12] = 0x28;
    } else if (now < s_.busyUntil) {
        d[2] = 2;
        d[12] = 0x04;
        d[13] = s_.busyAscq;
        d[15] = 0x80;
    } else if (!mediumPresent()) {
        d[2] = 2;
        d[12] = 0x3A;
        d[13] = s_.trayOpen ? 2 : 1;
    }
    deliver(d.data(), d.size(), c_[4]);
}

void Exec::inquiry() {
    if (c_[1] & 0x01) {  // vital product data pages are not offered
        fail(kInvalidCdb);
        return;
    }
    std::uint8_t d[96] = {};
    d[0] = 0x05;  // CD/DVD device
    d[1] = 0x80;  // removable medium
    d[2] = 0x00;
    d[3] = 0x32;  // response data format 2
    d[4] = sizeof d - 5;
    copyPadded(d + 8, spec_.vendor, 8);
    copyPadded(d + 16, spec_.product, 16);
    copyPadded(d + 32, spec_.revision, 4);
    deliver(d, sizeof d, getBE16(c_ + 3));
}

void Exec::startStop(bool& changed) {
    const bool loej = c_[4] & 0x02;
    const bool start = c_[4] & 0x01;
    if (!loej) {
        if (start && !mediumPresent()) fail({2, 0x3A, std::uint8_t(s_.trayOpen ? 0x02 : 0x01)});
        return;
    }
    if (!start) {
        if (s_.prevent) {
            fail({5, 0x53, 0x02});
            return;
        }
        if (s_.trayOpen) return;
        s_.trayOpen = true;
        s_.sao.reset();
        if (s_.testSnapshot) s_.medium = std::move(s_.testSnapshot);
        s_.testSnapshot.reset();
        changed = s_.medium.has_value();
        return;
    }
    if (!s_.trayOpen) return;
    s_.trayOpen = false;
    if (s_.medium) {
        changed = true;
        s_.unitAttention = spec_.unitAttentionOnChange;
        s_.readyAt = clock_.monotonicNow() + spec_.becomingReady;
    }
}

void Exec::readFormatCapacities() {
    std::vector<std::uint8_t> d(12, 0);
    auto descriptor = [&](std::uint32_t blocks, std::uint8_t typeByte, std::uint32_t param) {
        std::uint8_t e[8];
        putBE32(e, blocks);
        e[4] = typeByte;
        putBE24(e + 5, param);
        d.insert(d.end(), e, e + 8);
    };
    std::uint8_t* cur = d.data() + 4;
    if (!mediumPresent()) {
        putBE32(cur, 2295104);
        cur[4] = 0x03;  // no medium: the drive's largest capacity
        putBE24(cur + 5, 2048);
    } else {
        const SimMedium& md = *s_.medium;
        const std::uint32_t bs = 2048;
        if (md.profile == Profile::DVDPlusRW) {
            putBE32(cur, md.capacity);
            cur[4] = md.formatted ? 0x02 : 0x01;
            putBE24(cur + 5, bs);
            descriptor(md.capacity, 0x26 << 2, 0);
        } else if (md.profile == Profile::DVDRWSequential || md.profile == Profile::DVDRWRestricted) {
            putBE32(cur, md.capacity);
            cur[4] = 0x02;
            putBE24(cur + 5, bs);
            descriptor(md.capacity, 0x00 << 2, 16);  // full format
            descriptor(md.capacity, 0x15 << 2, 16);  // quick
        } else {
            const bool blankRecordable =
                md.blank() && md.profile != Profile::CDROM && md.profile != Profile::DVDROM;
            putBE32(cur, blankRecordable ? md.capacity : md.lastLeadOutStart);
            cur[4] = 0x02;
            putBE24(cur + 5, bs);
        }
    }
    d[3] = static_cast<std::uint8_t>(d.size() - 4);
    deliver(d, getBE16(c_ + 7));
}

void Exec::formatUnit() {
    if ((c_[1] & 0x17) != 0x11) {  // FmtData with format code 1 is the only form drives of this kind take
        fail(kInvalidCdb);
        return;
    }
    if (!dataOut(12)) return;
    const std::uint8_t* p = q_.buffer;
    if (getBE16(p + 2) != 8) {
        fail(kInvalidParam);
        return;
    }
    const bool immed = p[1] & 0x02;
    const std::uint8_t type = p[8] >> 2;
    const std::uint32_t blocks = getBE32(p + 4);
    SimMedium& md = m();
    if (md.profile != Profile::DVDPlusRW || type != 0x26) {
        fail({5, 0x30, 0x06});
        return;
    }
    const bool full = blocks == 0 || (p[11] & 0x01);
    if (blocks != 0 && blocks != 0xFFFFFFFFu && blocks != md.capacity) {
        fail(kInvalidParam);
        return;
    }
    md = dvdPlusRW(true);  // formatting leaves a blank, fully writable disc
    s_.record.events.push_back(full ? "format full" : "format quick");
    if (immed) {
        s_.busyUntil = clock_.monotonicNow() + (full ? spec_.formatFull : spec_.formatQuick);
        s_.busyAscq = 0x04;
    }
}

void Exec::readCapacity() {
    SimMedium& md = m();
    std::int32_t last = -1;
    for (const auto& t : md.tracks)
        if (t.complete || t.written)
            last = std::max(last, t.complete ? t.end() - 1 : t.start + std::int32_t(t.written) - 1);
    if (!md.sessions.empty() && md.lastClosedSession())
        last = std::max(last, md.lastClosedSession()->leadOutStart - 1);
    std::uint8_t d[8];
    putBE32(d, static_cast<std::uint32_t>(std::max(last, 0)));
    putBE32(d + 4, 2048);
    deliver(d, 8, 8);
}

bool Exec::readableUserData(const SimTrack& t, std::int32_t lba, std::uint8_t* out, Fail& why) const {
    if (t.isAudio()) {
        why = kIllegalMode;
        return false;
    }
    if (t.unreadableTail && lba >= t.end() - std::int32_t(t.unreadableTail)) {
        why = {3, 0x11, 0x05};
        return false;
    }
    const auto sec = s_.medium->store.read(lba);
    if (!sec) {
        std::memset(out, 0, 2048);  // recorded by the drive (pregap, padding)
        return true;
    }
    switch (sec->form) {
        case SectorForm::Mode1:
        case SectorForm::Mode2Form1:
        case SectorForm::DVD:
            std::memcpy(out, sec->bytes.data(), 2048);
            return true;
        case SectorForm::Mode1Raw:
            std::memcpy(out, sec->bytes.data() + 16, 2048);
            return true;
        case SectorForm::Mode2:
            if (sec->bytes[2] & 0x20) break;  // Form 2 sector: no 2048-byte user data
            std::memcpy(out, sec->bytes.data() + 8, 2048);
            return true;
        default:
            break;
    }
    why = kIllegalMode;
    return false;
}

void Exec::read(bool twelve) {
    const std::int32_t lba = std::int32_t(getBE32(c_ + 2));
    const std::uint32_t count = twelve ? getBE32(c_ + 6) : getBE16(c_ + 7);
    if (count == 0) return;
    if (q_.direction != DataDirection::FromDevice || !q_.buffer || q_.length < std::uint64_t(count) * 2048) {
        fail(kInvalidCdb);
        return;
    }
    std::uint8_t* out = q_.buffer;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::int32_t a = lba + std::int32_t(i);
        const SimTrack* t = m().trackAt(a);
        if (!t || a < t->start) {
            r_.transferred = std::uint64_t(i) * 2048;
            fail(kLbaRange);
            return;
        }
        Fail why{};
        if (!readableUserData(*t, a, out + std::size_t(i) * 2048, why)) {
            r_.transferred = std::uint64_t(i) * 2048;
            fail(why);
            return;
        }
    }
    r_.transferred = std::uint64_t(count) * 2048;
}

std::vector<std::uint8_t> Exec::rawSector(std::int32_t lba, const SimTrack& t) const {
    return rawSectorOf(*s_.medium, t, lba);
}

void Exec::readCd() {
    const std::uint8_t expected = (c_[1] >> 2) & 0x07;
    const std::int32_t lba = std::int32_t(getBE32(c_ + 2));
    const std::uint32_t count = getBE24(c_ + 6);
    const std::uint8_t fields = c_[9];
    const std::uint8_t sub = c_[10] & 0x07;
    if (expected > 5 || (sub != 0 && sub != 1 && sub != 2 && sub != 4)) {
        fail(kInvalidCdb);
        return;
    }
    if (count == 0) return;
    std::vector<std::uint8_t> out;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::int32_t a = lba + std::int32_t(i);
        const SimTrack* t = m().trackAt(a);
        if (!t) {
            fail(kLbaRange);
            break;
        }
        if (t->unreadableTail && a >= t->end() - std::int32_t(t->unreadableTail)) {
            fail({3, 0x11, 0x05});
            break;
        }
        const std::vector<std::uint8_t> raw = rawSector(a, *t);
        // The sector type as the drive sees it: 1 CD-DA, 2 Mode 1, 4 Mode 2 Form 1, 5 Mode 2 Form 2.
        std::uint8_t type = 1;
        bool form2 = false;
        if (!t->isAudio()) {
            form2 = raw[15] == 2 && (raw[18] & 0x20);
            type = raw[15] == 1 ? 2 : (form2 ? 5 : 4);
        }
        if (expected != 0 && expected != type && !(expected == 3 && type >= 3)) {
            fail(kIllegalMode);
            break;
        }
        std::vector<std::uint8_t> sector;
        if (type == 1) {
            if (fields & 0xF8) sector = raw;
        } else {
            if (fields & 0x80) sector.insert(sector.end(), raw.begin(), raw.begin() + 12);
            if (fields & 0x20) sector.insert(sector.end(), raw.begin() + 12, raw.begin() + 16);
            if (type == 2) {
                if (fields & 0x10) sector.insert(sector.end(), raw.begin() + 16, raw.begin() + 2064);
                if (fields & 0x08) sector.insert(sector.end(), raw.begin() + 2064, raw.end());
            } else if (expected == 3) {
                if (fields & 0x10) sector.insert(sector.end(), raw.begin() + 16, raw.end());
            } else {
                if (fields & 0x40) sector.insert(sector.end(), raw.begin() + 16, raw.begin() + 24);
                const std::size_t userEnd = form2 ? 2348 : 2072;
                if (fields & 0x10) sector.insert(sector.end(), raw.begin() + 24, raw.begin() + userEnd);
                if (fields & 0x08) sector.insert(sector.end(), raw.begin() + userEnd, raw.end());
            }
        }
        if (fields & 0x06) sector.insert(sector.end(), (fields & 0x06) == 0x02 ? 294 : 296, 0);
        if (sub == 1) sector.insert(sector.end(), 96, 0);
        if (sub == 2) sector.insert(sector.end(), 16, 0);
        if (sub == 4) sector.insert(sector.end(), 96, 0);
        if (out.size() + sector.size() > q_.length) {
            fail(kInvalidCdb);
            break;
        }
        out.insert(out.end(), sector.begin(), sector.end());
    }
    if (q_.buffer && q_.direction == DataDirection::FromDevice) {
        std::copy(out.begin(), out.end(), q_.buffer);
        r_.transferred = out.size();
    }
}

void Exec::drain() {
    const Nanos now = clock_.monotonicNow();
    const bool recording = s_.sao || (mediumPresent() && m().openTrack());
    if (recording && s_.bufferFill) {
        const double seconds = std::chrono::duration<double>(now - s_.bufferAt).count();
        const double drained = seconds * s_.writeSpeed * 1000.0;
        if (drained >= double(s_.bufferFill)) {
            s_.bufferFill = 0;
            // Ran dry while recording: without buffer-underrun protection the laser stops mid-track.
            if (spec_.underrunFails && !(s_.page05[2] & 0x40)) s_.underran = true;
        } else {
            s_.bufferFill -= std::uint64_t(drained);
        }
    }
    s_.bufferAt = now;
}

void Exec::fillBuffer(std::uint64_t bytes) {
    drain();
    s_.bufferFill = std::min<std::uint64_t>(s_.bufferFill + bytes, std::uint64_t(spec_.bufferKB) * 1024);
}

void Exec::beginTestWriteIfAsked(bool testWrite) {
    if (testWrite && !s_.testSnapshot) s_.testSnapshot = *s_.medium;
}

void Exec::write(bool vendor) {
    std::int32_t lba = 0;
    std::uint32_t count = 0;
    if (!vendor) {
        lba = std::int32_t(getBE32(c_ + 2));
        count = getBE16(c_ + 7);
        if (count == 0) return;
    }
    SimMedium& md = m();
    if (md.profile == Profile::CDROM || md.profile == Profile::DVDROM ||
        (!spec_.writesCD && isCD(md.profile)) || (!spec_.writesDVD && isDVD(md.profile))) {
        fail(kCannotWrite);
        return;
    }
    if (q_.direction != DataDirection::ToDevice || !q_.buffer) {
        fail(kInvalidCdb);
        return;
    }
    drain();
    if (s_.underran) {
        fail({3, 0x0C, 0x09});  // the track was cut when the buffer ran empty
        return;
    }
    bool ok;
    if (md.profile == Profile::DVDPlusRW) {
        if (vendor) {
            fail(kIllegalMode);
            return;
        }
        ok = writeRandom(lba, count);
    } else if (s_.sao)
        ok = writeSao(lba, count, vendor);
    else
        ok = writeTao(lba, count, vendor);
    if (ok) r_.transferred = q_.length;
}

bool Exec::writeRandom(std::int32_t lba, std::uint32_t count) {
    SimMedium& md = m();
    if (q_.length != std::uint64_t(count) * 2048) {
        fail(kInvalidCdb);
        return false;
    }
    if (lba < 0 || std::uint64_t(lba) + count > md.capacity) {
        fail(kLbaRange);
        return false;
    }
    if (!md.formatted) md = dvdPlusRW(true);  // a write to a blank DVD+RW starts its format
    md.store.write(lba, SectorForm::DVD, q_.buffer, count);
    fillBuffer(q_.length);
    return true;
}

bool Exec::writeTao(std::int32_t lba, std::uint32_t count, bool vendor) {
    SimMedium& md = m();
    const auto& p = s_.page05;
    const std::uint8_t writeType = p[2] & 0x0F;
    const bool cd = isCD(md.profile);
    if (cd && writeType == 2) {  // session at once without a cue sheet
        fail(kSequence);
        return false;
    }
    // DVD+R takes no write parameters: its drives ignore page 05.
    if (cd ? writeType > 1 : (md.profile != Profile::DVDPlusR && writeType != 0 && writeType != 2)) {
        fail(kIllegalMode);
        return false;
    }
    std::optional<SectorForm> form =
        cd ? formForBlockType(p[4] & 0x0F) : std::optional<SectorForm>(SectorForm::DVD);
    if (!form) {
        fail(kIllegalMode);
        return false;
    }
    const std::uint32_t bs = hostBlockSize(*form);
    if (vendor) {
        if (q_.length % bs) {
            fail(kInvalidCdb);
            return false;
        }
        count = q_.length / bs;
    } else if (q_.length != std::uint64_t(count) * bs) {
        fail(kInvalidCdb);
        return false;
    }
    SimTrack* t = md.openTrack();
    // Disc at once on DVD-R/-RW writes lead-in, data and lead-out in one pass, so the size must be
    // reserved before the first block.
    const bool dvdDao =
        (md.profile == Profile::DVDR || md.profile == Profile::DVDRWSequential) && writeType == 2;
    if (dvdDao && !(t && t->reserved)) {
        fail(kSequence);
        return false;
    }
    std::int32_t nwa;
    if (t) {
        nwa = t->start + std::int32_t(t->written);
        if (t->written && s_.openTrackBlockType != (p[4] & 0x0F) && cd) {
            fail(kIllegalMode);  // the block type may not change inside a track
            return false;
        }
    } else {
        const auto next = md.nextTrackStart();
        if (!next) {
            fail(kBadWriteAddress);
            return false;
        }
        nwa = *next;
    }
    if (vendor) lba = nwa;
    if (lba != nwa) {
        fail(kBadWriteAddress);
        return false;
    }
    const std::uint32_t room =
        t && t->reserved ? t->size - t->written
                         : std::uint32_t(std::max<std::int64_t>(0, std::int64_t(md.capacity) - nwa));
    if (count > room) {
        fail(t && t->reserved ? Fail{5, 0x63, 0x00} : kLbaRange);
        return false;
    }
    if (cd && (!t || t->written == 0) && ((p[3] & 0x04) != 0) != (*form != SectorForm::Audio)) {
        fail(kIllegalMode);  // track mode and data block type disagree
        return false;
    }
    beginTestWriteIfAsked(p[2] & 0x10);
    SimMedium& w = m();
    if (!t) {
        if (w.sessions.empty() || w.sessions.back().complete) {
            SimSession s;
            s.number = w.nextSessionNumber();
            s.firstTrack = s.lastTrack = w.nextTrackNumber();
            s.complete = false;
            s.format = p[8];
            w.sessions.push_back(s);
        }
        SimTrack nt;
        nt.number = w.nextTrackNumber();
        nt.session = w.sessions.back().number;
        nt.start = nwa;
        nt.pregap = cd ? 150 : 0;
        nt.complete = false;
        w.tracks.push_back(nt);
        w.sessions.back().lastTrack = nt.number;
        t = &w.tracks.back();
    }
    if (t->written == 0) {
        t->control = cd ? (p[3] & 0x0F) : 4;
        t->form = *form;
        t->dataMode = *form == SectorForm::Audio ? 0 : (*form == SectorForm::Mode1 ? 1 : (cd ? 2 : 1));
        s_.openTrackBlockType = p[4] & 0x0F;
        if (t->pregap) w.store.writeZeros(t->start - std::int32_t(t->pregap), *form, t->pregap);
    }
    w.store.write(lba, *form, q_.buffer, count);
    t->written += count;
    fillBuffer(q_.length);
    return true;
}

bool Exec::writeSao(std::int32_t lba, std::uint32_t count, bool vendor) {
    auto& sao = *s_.sao;
    if (!vendor && lba != sao.writePos) {
        fail(kBadWriteAddress);
        return false;
    }
    // Walk the regions from the write position: the blocks must match each region's size.
    std::int32_t pos = sao.writePos;
    std::uint64_t bytes = 0;
    std::uint32_t blocks = 0;
    struct Piece {
        std::int32_t lba;
        SectorForm form;
        std::uint64_t offset;
        std::uint32_t count;
    };
    std::vector<Piece> pieces;
    auto regionAt = [&](std::int32_t a) -> const CueRegion* {
        for (const auto& r : sao.regions)
            if (a >= r.start && a < r.end) return &r;
        return nullptr;
    };
    while (vendor ? bytes < q_.length : blocks < count) {
        const CueRegion* r = regionAt(pos);
        if (!r) {
            fail(kBadWriteAddress);  // past the lead-out of the cue sheet
            return false;
        }
        if (!r->host) {
            pos = r->end;
            continue;
        }
        const std::uint32_t bs = r->blockSize();
        std::uint32_t n = std::uint32_t(r->end - pos);
        if (vendor)
            n = std::min<std::uint64_t>(n, (q_.length - bytes) / bs);
        else
            n = std::min(n, count - blocks);
        if (n == 0) {
            fail(kInvalidCdb);
            return false;
        }
        pieces.push_back({pos, r->form, bytes, n});
        bytes += std::uint64_t(n) * bs;
        blocks += n;
        pos += std::int32_t(n);
    }
    if (bytes != q_.length) {
        fail(kInvalidCdb);
        return false;
    }
    SimMedium& md = m();
    for (const Piece& pc : pieces) {
        if (pc.form == SectorForm::LeadInText) {
            const std::size_t n = std::size_t(pc.count) * 96;
            if (sao.leadInRaw.size() < kMaxLeadInCapture)
                sao.leadInRaw.insert(sao.leadInRaw.end(), q_.buffer + pc.offset, q_.buffer + pc.offset + n);
        }
        md.store.write(pc.lba, pc.form, q_.buffer + pc.offset, pc.count);
    }
    // Skip drive-generated regions up to the next host block.
    while (const CueRegion* r = regionAt(pos)) {
        if (r->host) break;
        pos = r->end;
    }
    sao.writePos = pos;
    fillBuffer(bytes);
    return true;
}

void Exec::finishSession(bool appendable) {
    SimMedium& md = m();
    SimSession& s = md.sessions.back();
    s.complete = true;
    s.leadOutStart = md.tracks.back().end();
    md.appendable = appendable;
    md.finalized = !appendable;
    if (appendable && !md.nextTrackStart()) {
        md.appendable = false;
        md.finalized = true;
    }
}

void Exec::finalizeSao() {
    auto sao = std::move(*s_.sao);
    s_.sao.reset();
    SimMedium& md = m();
    const std::int32_t leadOut = sao.leadOut;
    SimSession s;
    s.number = md.nextSessionNumber();
    s.complete = false;
    std::vector<SimTrack> tracks;
    for (const CueRegion& r : sao.regions) {
        if (r.tno == 0 || r.tno == 0xAA) continue;
        if (tracks.empty() || tracks.back().number != r.tno) {
            SimTrack t;
            t.number = r.tno;
            t.session = s.number;
            t.control = r.ctlAdr >> 4;
            t.start = r.start;
            tracks.push_back(t);
        }
        SimTrack& t = tracks.back();
        const CueForm f = cueForm(r.dataForm);
        if (r.index == 0) {
            t.pregap += std::uint32_t(r.end - r.start);
            t.start = r.end;
        } else if (r.index == 1) {
            t.start = r.start;
            t.form = f.form;
            t.dataMode = f.audio ? 0 : ((r.dataForm & 0x30) == 0x10 ? 1 : 2);
            if (r.dataForm == 0x20) t.form = SectorForm::Mode2;
        } else {
            t.indexes.push_back(r.start);
        }
        if (!r.host) md.store.writeZeros(r.start, f.form, std::uint32_t(r.end - r.start));
    }
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const std::int32_t next =
            i + 1 < tracks.size() ? tracks[i + 1].start - std::int32_t(tracks[i + 1].pregap) : leadOut;
        tracks[i].size = std::uint32_t(next - tracks[i].start);
        tracks[i].written = tracks[i].size;
    }
    if (tracks.empty()) return;
    s.firstTrack = tracks.front().number;
    s.lastTrack = tracks.back().number;
    s.format = 0x00;
    for (const auto& t : tracks)
        if (t.dataMode == 2) s.format = 0x20;
    for (const CueRegion& r : sao.regions)
        if (r.tno == 0 && (r.dataForm & 0x3F) == 0x24) s.format = 0x20;
    md.sessions.push_back(s);
    for (auto& t : tracks) md.tracks.push_back(t);
    if (!sao.leadInRaw.empty() && md.sessions.size() == 1) md.cdText = packsFromLeadIn(sao.leadInRaw);
    const std::uint8_t multi = s_.page05[3] >> 6;
    finishSession(multi == 3);
    md.sessions.back().leadOutStart = leadOut;
    s_.record.events.push_back("session at once written");
    if (sao.testWrite && s_.testSnapshot) {
        s_.medium = std::move(s_.testSnapshot);
        s_.record.events.push_back("test write discarded");
    }
    s_.testSnapshot.reset();
    s_.bufferFill = 0;
}

void Exec::syncCache() {
    s_.underran = false;
    if (s_.sao) {
        if (s_.sao->writePos >= s_.sao->leadOut) finalizeSao();
        return;
    }
    s_.bufferFill = 0;
}

Fail Exec::closeOpenTrack(SimTrack& t) {
    SimMedium& md = m();
    if (t.reserved) {
        if (t.written < t.size)
            md.store.writeZeros(t.start + std::int32_t(t.written), t.form,
                                t.size - t.written);  // padded by the drive
    } else {
        if (t.written == 0) return {5, 0x2C, 0x04};
        t.size = t.written;
        if (isCD(md.profile)) {
            md.store.writeZeros(t.end(), t.form, 2);
            t.size += 2;  // run-out
            t.unreadableTail = 2;
        }
    }
    t.written = t.size;
    t.complete = true;
    s_.openTrackBlockType = 0xFF;
    s_.underran = false;
    s_.record.events.push_back("close track " + std::to_string(t.number));
    return {0, 0, 0};
}

void Exec::closeTrackSession() {
    const bool immed = c_[1] & 0x01;
    const std::uint8_t fn = c_[2] & 0x07;
    const std::uint16_t number = getBE16(c_ + 4);
    SimMedium& md = m();
    if (md.profile == Profile::DVDPlusRW) {
        if (fn == 0 || fn == 1 || fn == 2) {
            if (fn != 1) s_.busyUntil = Nanos{0};  // ends a background format
            return;
        }
        fail(kInvalidCdb);
        return;
    }
    if (!sequential()) {
        fail(kCannotWrite);
        return;
    }
    if (fn == 1) {
        if (s_.sao) {
            fail(kSequence);
            return;
        }
        for (auto& t : md.tracks) {
            if (t.number != number) continue;
            if (t.complete) {
                fail(kInvalidCdb);
                return;
            }
            const Fail f = closeOpenTrack(t);
            if (f.key) fail(f);
            return;
        }
        fail(kInvalidCdb);
        return;
    }
    const bool plusR = md.profile == Profile::DVDPlusR;
    if (fn != 2 && !(plusR && (fn == 5 || fn == 6))) {
        fail(kInvalidCdb);
        return;
    }
    if (s_.sao) {
        if (s_.sao->writePos >= s_.sao->leadOut)
            finalizeSao();
        else
            fail(s_.sao->writePos == s_.sao->regions.front().start ? Fail{5, 0x2C, 0x04}
                                                                   : Fail{5, 0x72, 0x03});
        return;
    }
    if (md.sessions.empty() || md.sessions.back().complete) return;  // nothing open: nothing to close
    for (auto& t : md.tracks) {
        if (t.complete) continue;
        // A DVD is written in 16-block ECC blocks: the drive pads the last one of a reservation.
        const bool lastEccBlock = isDVD(md.profile) && t.written && t.size - t.written < 16;
        if (t.reserved && t.written < t.size && !lastEccBlock) {
            fail({5, 0x72, 0x04});
            return;
        }
        const Fail f = closeOpenTrack(t);
        if (f.key) {
            fail(f);
            return;
        }
    }
    // An empty open session (a track reserved and dropped) leaves nothing to close.
    const bool testWrite = s_.testSnapshot.has_value();
    // A DVD+R session stays open for more unless the disc is finalized (functions 5 and 6); disc at
    // once on DVD-R/-RW always closes the disc.
    const bool dvdDao =
        (md.profile == Profile::DVDR || md.profile == Profile::DVDRWSequential) && (s_.page05[2] & 0x0F) == 2;
    finishSession(plusR ? fn == 2 : !dvdDao && (s_.page05[3] >> 6) == 3);
    s_.record.events.push_back("close session");
    if (testWrite) {
        s_.medium = std::move(s_.testSnapshot);
        s_.testSnapshot.reset();
        s_.record.events.push_back("test write discarded");
    }
    if (immed) {
        s_.busyUntil = clock_.monotonicNow() + spec_.closeSession;
        s_.busyAscq = 0x07;
    }
}

void Exec::reserveTrack() {
    const std::uint32_t size = getBE32(c_ + 5);
    SimMedium& md = m();
    if (!sequential()) {
        fail(kCannotWrite);
        return;
    }
    if (s_.sao || md.openTrack()) {
        SimTrack* t = md.openTrack();
        if (s_.sao || (t && (!t->reserved || t->written))) {
            fail(kSequence);
            return;
        }
    }
    if (size == 0) {
        fail(kInvalidCdb);
        return;
    }
    const auto next = md.nextTrackStart();
    if (!next) {
        fail(kBadWriteAddress);
        return;
    }
    const bool cd = isCD(md.profile);
    std::uint32_t blocks = cd ? size : (size + 15) & ~15u;
    if (std::int64_t(*next) + blocks > std::int64_t(md.capacity) || md.nextTrackNumber() > 99) {
        fail(cd ? kInvalidCdb : Fail{5, 0x72, 0x05});
        return;
    }
    beginTestWriteIfAsked(s_.page05[2] & 0x10);
    SimMedium& w = m();
    if (w.sessions.empty() || w.sessions.back().complete) {
        SimSession s;
        s.number = w.nextSessionNumber();
        s.firstTrack = w.nextTrackNumber();
        s.complete = false;
        w.sessions.push_back(s);
    }
    SimTrack t;
    t.number = w.nextTrackNumber();
    t.session = w.sessions.back().number;
    t.start = *next;
    t.pregap = cd ? 150 : 0;
    t.size = blocks;
    t.reserved = true;
    t.complete = false;
    w.tracks.push_back(t);
    w.sessions.back().lastTrack = t.number;
    s_.record.events.push_back("reserve track " + std::to_string(t.number) + " " + std::to_string(blocks));
}

void Exec::sendCueSheet() {
    const std::uint32_t length = getBE24(c_ + 6);
    SimMedium& md = m();
    if (!isCD(md.profile) || md.profile == Profile::CDROM) {
        fail(kCannotWrite);
        return;
    }
    if ((s_.page05[2] & 0x0F) != 2 || md.openTrack() ||
        (!md.sessions.empty() && !md.sessions.back().complete)) {
        fail(kSequence);
        return;
    }
    if (length == 0 || length % 8 || q_.direction != DataDirection::ToDevice || !q_.buffer ||
        q_.length < length) {
        fail({5, 0x1A, 0x00});
        return;
    }
    const auto next = md.nextTrackStart();
    if (!next) {
        fail(kBadWriteAddress);
        return;
    }
    const std::uint8_t* p = q_.buffer;
    const std::size_t n = length / 8;
    struct Entry {
        std::uint8_t ctlAdr, tno, index, form;
        std::int32_t lba;
    };
    std::vector<Entry> es;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* e = p + i * 8;
        if ((e[0] & 0x0F) != 1) continue;  // catalogue number and ISRC entries carry no position
        if (e[6] >= 60 || e[7] >= 75) {
            fail(kInvalidParam);
            return;
        }
        es.push_back({e[0], e[1], e[2], e[3], msfToLba(e[5], e[6], e[7])});
    }
    if (es.size() < 3 || es.front().tno != 0 || es.back().tno != 0xAA) {
        fail(kInvalidParam);
        return;
    }
    const int firstTrack = md.nextTrackNumber();
    std::int32_t prevLba = es.front().lba;
    const std::int32_t sessionStart = *next - 150;  // the first pregap
    SimMmcDrive::State::Sao sao;
    const Entry& leadIn = es.front();
    const bool textLeadIn = (leadIn.form & 0xC0) == 0x40 && (leadIn.form & 0x3F) == 0x01;
    if (!textLeadIn && (!cueForm(leadIn.form).known || cueForm(leadIn.form).host || (leadIn.form & 0xC0))) {
        fail(kInvalidParam);
        return;
    }
    if (textLeadIn && md.sessions.size() > 0) {  // text goes only into the first lead-in
        fail(kInvalidParam);
        return;
    }
    if (leadIn.lba != sessionStart) {
        fail(kInvalidParam);
        return;
    }
    int curTrack = 0, curIndex = -1;
    for (std::size_t i = 1; i < es.size(); ++i) {
        const Entry& e = es[i];
        const CueForm f = cueForm(e.form);
        if (!f.known || (e.form & 0xC0)) {
            fail(kInvalidParam);
            return;
        }
        const bool dataCtl = (e.ctlAdr >> 4) & 0x04;
        if (dataCtl == f.audio) {  // CTL and data form must agree
            fail(kInvalidParam);
            return;
        }
        if (e.tno == 0xAA) {
            if (i + 1 != es.size() || e.index != 1 || f.host || curIndex < 1) {
                fail(kInvalidParam);
                return;
            }
        } else if (e.tno == curTrack) {
            if (e.index != curIndex + 1) {  // index points of a track follow each other
                fail(kInvalidParam);
                return;
            }
            curIndex = e.index;
        } else {
            // Tracks follow each other by one, each reaching index 1 before the next begins.
            const int expected = curTrack == 0 ? firstTrack : curTrack + 1;
            if (e.tno != expected || e.tno > 99 || e.index > 1 || (curTrack != 0 && curIndex < 1)) {
                fail(kInvalidParam);
                return;
            }
            curTrack = e.tno;
            curIndex = e.index;
        }
        // Positions increase; the first pregap may share the lead-in entry's position.
        if (i == 1 ? e.lba < prevLba : e.lba <= prevLba) {
            fail(kInvalidParam);
            return;
        }
        prevLba = e.lba;
    }
    // The first track begins at the session start, and its pregap lasts at least two seconds:
    // index 1 lies at the next writable address or later.
    if (es[1].lba != sessionStart) {
        fail(kInvalidParam);
        return;
    }
    for (const Entry& e : es)
        if (e.tno == firstTrack && e.index == 1 && e.lba < *next) {
            fail(kInvalidParam);
            return;
        }
    if (es.back().lba > md.lastLeadOutStart) {
        fail({5, 0x21, 0x00});
        return;
    }
    if (textLeadIn) {
        CueRegion r;
        r.start = md.atipLeadInStart;
        r.end = es[1].lba;
        r.tno = 0;
        r.dataForm = leadIn.form;
        r.ctlAdr = leadIn.ctlAdr;
        r.host = true;
        r.form = SectorForm::LeadInText;
        if (r.end > r.start) sao.regions.push_back(r);
    }
    for (std::size_t i = 1; i + 1 < es.size(); ++i) {
        CueRegion r;
        r.start = es[i].lba;
        r.end = es[i + 1].lba;
        r.tno = es[i].tno;
        r.index = es[i].index;
        r.ctlAdr = es[i].ctlAdr;
        r.dataForm = es[i].form;
        const CueForm f = cueForm(es[i].form);
        r.host = f.host;
        r.form = f.form;
        if (r.end > r.start) sao.regions.push_back(r);
    }
    sao.leadOut = es.back().lba;
    sao.leadOutForm = es.back().form;
    sao.writePos = sao.regions.empty() ? sao.leadOut : sao.regions.front().start;
    while (true) {  // the host starts at the first block it supplies
        const CueRegion* r = nullptr;
        for (const auto& x : sao.regions)
            if (sao.writePos >= x.start && sao.writePos < x.end) r = &x;
        if (!r || r->host) break;
        sao.writePos = r->end;
    }
    sao.testWrite = s_.page05[2] & 0x10;
    beginTestWriteIfAsked(sao.testWrite);
    s_.sao = std::move(sao);
    s_.record.cueSheets.emplace_back(p, p + length);
    r_.transferred = length;
}

void Exec::blank() {
    const bool immed = c_[1] & 0x10;
    const std::uint8_t type = c_[1] & 0x07;
    SimMedium& md = m();
    if (!md.erasable) {
        fail({5, 0x30, 0x06});  // write-once media cannot be blanked
        return;
    }
    if (md.profile == Profile::DVDPlusRW) {
        fail(kIllegalMode);
        return;
    }
    if (type > 1) {
        fail(kInvalidCdb);
        return;
    }
    SimMedium fresh = md.profile == Profile::CDRW ? blankCDRW() : blankDVDRW();
    fresh.capacity = md.capacity;
    fresh.atipLeadInStart = md.atipLeadInStart;
    fresh.lastLeadOutStart = md.lastLeadOutStart;
    md = std::move(fresh);
    s_.sao.reset();
    s_.testSnapshot.reset();
    s_.record.events.push_back(type == 0 ? "blank full" : "blank minimal");
    if (immed) {
        s_.busyUntil = clock_.monotonicNow() + (type == 0 ? spec_.blankFull : spec_.blankMinimal);
        s_.busyAscq = 0x07;
    }
}

void Exec::setSpeed() {
    const std::uint16_t rd = getBE16(c_ + 2);
    const std::uint16_t wr = getBE16(c_ + 4);
    const bool dvd = isDVD(profile());
    const std::uint16_t maxR = dvd ? spec_.maxDVDReadKBs : spec_.maxCDReadKBs;
    const std::uint16_t maxW = dvd ? spec_.maxDVDWriteKBs : spec_.maxCDWriteKBs;
    const std::uint16_t minW = dvd ? 1385 : 176;
    s_.readSpeed = std::min(rd, maxR);
    s_.writeSpeed = std::clamp<std::uint16_t>(wr, std::min(minW, maxW), maxW);
}

void Exec::bufferCapacity() {
    drain();
    const std::uint64_t size = std::uint64_t(spec_.bufferKB) * 1024;
    std::uint8_t d[12] = {};
    putBE16(d, 10);
    if (c_[1] & 0x01) {
        d[3] = 1;
        putBE32(d + 8, std::uint32_t((size - s_.bufferFill) / 2048));
    } else {
        putBE32(d + 4, std::uint32_t(size));
        putBE32(d + 8, std::uint32_t(size - s_.bufferFill));
    }
    deliver(d, sizeof d, getBE16(c_ + 7));
}

void Exec::eventStatus() {
    if (!(c_[1] & 0x01)) {  // only polled operation
        fail(kInvalidCdb);
        return;
    }
    std::uint8_t d[8] = {};
    putBE16(d, 6);
    d[2] = 0x04;  // media class
    d[3] = 0x10;
    d[5] = (s_.trayOpen ? 0x01 : 0) | (mediumPresent() ? 0x02 : 0);
    deliver(d, sizeof d, getBE16(c_ + 7));
}

// --- the disc's structure ---------------------------------------------------------------------

void Exec::readToc() {
    const bool msf = c_[1] & 0x02;
    const std::uint8_t format = c_[2] & 0x0F;
    const std::uint8_t number = c_[6];
    const std::size_t alloc = getBE16(c_ + 7);
    SimMedium& md = m();
    const bool cd = isCD(md.profile);
    std::vector<std::uint8_t> d(4, 0);
    auto finish = [&] {
        putBE16(d.data(), std::uint16_t(d.size() - 2));
        deliver(d, alloc);
    };
    auto addr = [&](std::uint8_t* p, std::int32_t lba) {
        if (msf)
            putMsf4(p, lba);
        else
            putBE32(p, std::uint32_t(lba));
    };
    std::vector<const SimTrack*> closed;
    for (const auto& t : md.tracks) {
        const SimSession* s = nullptr;
        for (const auto& x : md.sessions)
            if (x.number == t.session) s = &x;
        if (s && s->complete) closed.push_back(&t);
    }
    if (format == 0 || format == 1) {
        if (closed.empty()) {
            fail(kInvalidCdb);  // nothing recorded in a closed session
            return;
        }
        const SimSession* lastS = md.lastClosedSession();
        if (format == 1) {
            const SimTrack* firstInLast = nullptr;
            for (const SimTrack* t : closed)
                if (t->session == lastS->number) {
                    firstInLast = t;
                    break;
                }
            d[2] = 1;
            d[3] = std::uint8_t(lastS->number);
            std::uint8_t e[8] = {};
            e[1] = std::uint8_t(0x10 | firstInLast->control);
            e[2] = std::uint8_t(firstInLast->number);
            addr(e + 4, firstInLast->start);
            d.insert(d.end(), e, e + 8);
            finish();
            return;
        }
        d[2] = std::uint8_t(closed.front()->number);
        d[3] = std::uint8_t(closed.back()->number);
        if (number != 0xAA && number > closed.back()->number) {
            fail(kInvalidCdb);
            return;
        }
        for (const SimTrack* t : closed) {
            if (number == 0xAA || t->number < number) continue;
            std::uint8_t e[8] = {};
            e[1] = std::uint8_t(0x10 | t->control);
            e[2] = std::uint8_t(t->number);
            addr(e + 4, t->start);
            d.insert(d.end(), e, e + 8);
        }
        std::uint8_t e[8] = {};
        e[1] = std::uint8_t(0x10 | closed.back()->control);
        e[2] = 0xAA;
        addr(e + 4, lastS->leadOutStart);
        d.insert(d.end(), e, e + 8);
        finish();
        return;
    }
    if (!cd) {
        fail(kInvalidCdb);
        return;
    }
    if (format == 2) {
        std::vector<std::uint8_t> full = md.fullToc();
        if (full.empty()) {
            fail(kInvalidCdb);
            return;
        }
        d.assign(full.begin(), full.begin() + 4);
        for (std::size_t off = 4; off + 11 <= full.size(); off += 11)
            if (full[off] >= number) d.insert(d.end(), full.begin() + off, full.begin() + off + 11);
        finish();
        return;
    }
    if (format == 4) {
        if (md.profile == Profile::CDROM) {
            fail(kInvalidCdb);
            return;
        }
        std::uint8_t a[24] = {};
        a[0] = 0x80 | 0x50 | 0x04;  // indicative target writing power, reference speed
        a[1] = 0x40;                // unrestricted use
        a[2] = 0x80 | (md.profile == Profile::CDRW ? 0x40 : 0x00);  // disc type: CD-RW
        const Msf in = lbaToMsf(md.atipLeadInStart);
        const Msf out = lbaToMsf(md.lastLeadOutStart);
        a[4] = in.m;
        a[5] = in.s;
        a[6] = in.f;
        a[8] = out.m;
        a[9] = out.s;
        a[10] = out.f;
        d.insert(d.end(), a, a + 24);
        finish();
        return;
    }
    if (format == 5) {
        for (const auto& pk : md.cdText) d.insert(d.end(), pk.begin(), pk.end());
        finish();
        return;
    }
    fail(kInvalidCdb);
}

void Exec::discInfo() {
    if (c_[1] & 0x07) {
        fail(kInvalidCdb);
        return;
    }
    SimMedium& md = m();
    std::uint8_t d[34] = {};
    putBE16(d, 32);
    std::uint8_t status = 2, last = 3;
    int sessions = 0, firstInLast = 1, lastInLast = 1;
    const bool open = !md.sessions.empty() && !md.sessions.back().complete;
    if (md.profile == Profile::DVDPlusRW) {
        status = md.formatted ? 3 : 0;
        last = md.formatted ? 3 : 0;
        sessions = 1;
        d[7] = md.formatted ? 0x03 : 0x00;
    } else if (md.blank()) {
        status = 0;
        last = 0;
        sessions = 1;
    } else if (open) {
        status = 1;
        last = 1;
        sessions = md.sessions.back().number;
        firstInLast = md.sessions.back().firstTrack;
        // The invisible track follows unless the last track is still being written; a reserved
        // track has it behind it.
        const SimTrack& lastTrack = md.tracks.back();
        lastInLast = lastTrack.number + (!lastTrack.complete && !lastTrack.reserved ? 0 : 1);
    } else if (md.appendable && !md.finalized) {
        status = 1;
        last = 0;
        sessions = static_cast<int>(md.sessions.size()) + 1;
        firstInLast = lastInLast = md.nextTrackNumber();
    } else {
        status = 2;
        last = 3;
        sessions = static_cast<int>(md.sessions.size());
        firstInLast = md.sessions.back().firstTrack;
        lastInLast = md.sessions.back().lastTrack;
    }
    d[2] = std::uint8_t((md.erasable ? 0x10 : 0) | last << 2 | status);
    d[3] = 1;
    d[4] = std::uint8_t(sessions);
    d[5] = std::uint8_t(firstInLast);
    d[6] = std::uint8_t(lastInLast);
    d[9] = std::uint8_t(sessions >> 8);
    d[10] = std::uint8_t(firstInLast >> 8);
    d[11] = std::uint8_t(lastInLast >> 8);
    d[7] |= 0x20;  // unrestricted use
    std::uint8_t discType = 0x00;
    for (const auto& s : md.sessions)
        if (s.format) discType = s.format;
    d[8] = isCD(md.profile) ? discType : 0;
    if (isCD(md.profile) && md.profile != Profile::CDROM && status != 2) {
        const auto next = md.nextTrackStart();
        std::int32_t leadIn = md.blank() || open || !next ? md.atipLeadInStart : *next - 150 - 4500;
        if (open &&
            md.sessions.back().number > 1) {  // a later session's lead-in lies before its first pregap
            for (const auto& t : md.tracks)
                if (t.number == md.sessions.back().firstTrack) leadIn = t.start - 150 - 4500;
        }
        putMsf4(d + 16, leadIn);
        putMsf4(d + 20, md.lastLeadOutStart);
    } else {
        std::fill(d + 16, d + 24, 0xFF);
    }
    deliver(d, sizeof d, getBE16(c_ + 7));
}

void Exec::trackInfo() {
    const std::uint8_t type = c_[1] & 0x03;
    const std::uint32_t value = getBE32(c_ + 2);
    SimMedium& md = m();
    const SimTrack* t = nullptr;
    bool invisible = false;
    auto invisibleNumber = [&] { return md.nextTrackNumber(); };
    if (type == 1) {
        const SimTrack* writing = nullptr;
        for (const auto& x : md.tracks)
            if (!x.complete && !x.reserved) writing = &x;
        if (value == 0xFF) {
            if (writing)
                t = writing;
            else
                invisible = true;
        } else if (value == std::uint32_t(invisibleNumber()) && !writing) {
            invisible = true;
        } else {
            for (const auto& x : md.tracks)
                if (std::uint32_t(x.number) == value) t = &x;
        }
    } else if (type == 0) {
        t = md.trackAt(std::int32_t(value));
        if (!t) {
            const auto next = md.nextTrackStart();
            if (next && std::int32_t(value) >= *next && value < md.capacity) invisible = true;
        }
    } else if (type == 2) {
        for (const auto& x : md.tracks)
            if (std::uint32_t(x.session) == value) {
                t = &x;
                break;
            }
        if (!t && value == std::uint32_t(md.nextSessionNumber()) && md.nextTrackStart()) invisible = true;
    } else {
        fail(kInvalidCdb);
        return;
    }
    if (invisible && !md.nextTrackStart()) invisible = false;
    if (!t && !invisible) {
        fail(kInvalidCdb);
        return;
    }
    std::uint8_t d[36] = {};
    putBE16(d, 34);
    const bool cd = isCD(md.profile);
    if (invisible) {
        const std::int32_t start = *md.nextTrackStart();
        const int number = invisibleNumber();
        d[2] = std::uint8_t(number);
        d[3] = std::uint8_t(md.nextSessionNumber());
        d[5] = 0x04 | (md.profile == Profile::DVDR || md.profile == Profile::DVDRWSequential ? 0x01 : 0);
        d[6] = 0x40 | 0x0F;  // blank, data mode unknown
        d[7] = 0x01;         // NWA valid
        putBE32(d + 8, std::uint32_t(start));
        putBE32(d + 12, std::uint32_t(start));
        const std::uint32_t free = md.capacity - std::uint32_t(start);
        putBE32(d + 16, free);
        putBE32(d + 24, free);
        putBE32(d + 28, 0);
        d[32] = std::uint8_t(number >> 8);
    } else {
        d[2] = std::uint8_t(t->number);
        d[3] = std::uint8_t(t->session);
        d[32] = std::uint8_t(t->number >> 8);
        d[33] = std::uint8_t(t->session >> 8);
        d[5] = t->control & 0x0F;
        const std::uint8_t mode = t->isAudio() ? 0x0F : t->dataMode;
        putBE32(d + 8, std::uint32_t(t->start));
        if (t->complete) {
            d[6] = mode;
            putBE32(d + 24, t->size);
            putBE32(d + 28, std::uint32_t(t->end() - 1 - std::int32_t(t->unreadableTail)));
            d[7] = 0x02;  // last recorded address valid
        } else {
            const std::uint32_t nwa = std::uint32_t(t->start) + t->written;
            d[6] =
                std::uint8_t((t->reserved ? 0x80 : 0) | (t->written ? 0 : 0x40) | (t->written ? mode : 0x0F));
            d[7] = 0x01 | (t->written ? 0x02 : 0);
            putBE32(d + 12, nwa);
            const std::uint32_t free = t->reserved ? t->size - t->written : md.capacity - nwa;
            putBE32(d + 16, free);
            putBE32(d + 24, t->reserved ? t->size : t->written + free);
            if (t->written) putBE32(d + 28, nwa - 1);
        }
        if (!cd && md.profile == Profile::DVDPlusRW) d[6] &= 0x0F;
    }
    deliver(d, sizeof d, getBE16(c_ + 7));
}

// --- configuration ---------------------------------------------------------------------------

void Exec::getConfiguration() {
    const std::uint8_t rt = c_[1] & 0x03;
    const std::uint16_t startFeature = getBE16(c_ + 2);
    if (rt == 3) {
        fail(kInvalidCdb);
        return;
    }
    const Profile cur = profile();
    std::vector<std::uint16_t> profiles;
    if (spec_.readsDVD) {
        if (spec_.writesDVD) {
            profiles.push_back(0x1B);
            profiles.push_back(0x1A);
            profiles.push_back(0x14);
            profiles.push_back(0x13);
            profiles.push_back(0x11);
        }
        profiles.push_back(0x10);
    }
    if (spec_.writesCD) {
        profiles.push_back(0x0A);
        profiles.push_back(0x09);
    }
    profiles.push_back(0x08);
    const auto hasProfile = [&](std::uint16_t p) {
        return std::find(profiles.begin(), profiles.end(), p) != profiles.end();
    };
    const bool cd = isCD(cur), dvd = isDVD(cur);
    struct Feature {
        std::uint16_t code;
        std::uint8_t version;
        bool persistent, current;
        std::vector<std::uint8_t> data;
    };
    std::vector<Feature> fs;
    {
        std::vector<std::uint8_t> pl;
        for (std::uint16_t p : profiles) {
            pl.push_back(std::uint8_t(p >> 8));
            pl.push_back(std::uint8_t(p));
            pl.push_back(p == std::uint16_t(cur) ? 0x01 : 0x00);
            pl.push_back(0);
        }
        fs.push_back({0x0000, 0, true, true, pl});
    }
    fs.push_back({0x0001, 1, true, true, {0, 0, 0, 2, 0, 0, 0, 0}});  // core: ATAPI
    fs.push_back(
        {0x0003, 0, true, true, {std::uint8_t(0x20 | 0x08 | 0x01), 0, 0, 0}});  // tray, eject, can lock
    fs.push_back({0x0010, 0, false, cd || dvd, {0, 0, 0x08, 0x00, 0, std::uint8_t(dvd ? 16 : 1), 0, 0}});
    fs.push_back({0x001D, 0, false, cd, {}});
    fs.push_back({0x001E, 1, false, cd, {0, 0, 0, 0}});
    if (spec_.readsDVD) fs.push_back({0x001F, 0, false, dvd, {}});
    if (hasProfile(0x1A))
        fs.push_back({0x0020,
                      0,
                      false,
                      cur == Profile::DVDPlusRW,
                      {0x00, 0x23, 0x2F, 0x5F, 0, 0, 0x08, 0, 0, 0x10, 0, 0}});
    if (hasProfile(0x09) || hasProfile(0x11)) {
        const bool current = cur == Profile::CDR || cur == Profile::CDRW || cur == Profile::DVDR ||
                             cur == Profile::DVDRWSequential;
        fs.push_back({0x0021, 1, false, current, {0x00, 0xFF, 0x00, 0x01, 0x01, 0, 0, 0}});
    }
    if (hasProfile(0x1A))
        fs.push_back({0x0023, 0, false, cur == Profile::DVDPlusRW || cur == Profile::DVDRWSequential, {}});
    if (hasProfile(0x1A)) fs.push_back({0x002A, 0, false, cur == Profile::DVDPlusRW, {0x01, 0, 0, 0}});
    if (hasProfile(0x1B)) fs.push_back({0x002B, 0, false, cur == Profile::DVDPlusR, {0x01, 0, 0, 0}});
    if (spec_.writesCD) {
        const bool current = cur == Profile::CDR || cur == Profile::CDRW;
        // Data block types 0, 8, 9, 10, 12 and 13, as track at once writes them.
        fs.push_back({0x002D,
                      2,
                      false,
                      current,
                      {std::uint8_t((spec_.bufe ? 0x40 : 0) | 0x06 | 0x01), 0, 0x37, 0x01}});
        fs.push_back({0x002E,
                      0,
                      false,
                      current,
                      {std::uint8_t((spec_.bufe ? 0x40 : 0) | 0x20 | 0x04 | 0x02), 0, 0, 0}});
        // maximum cue sheet length in the last three bytes
        std::uint8_t* mx = fs.back().data.data() + 1;
        putBE24(mx, 0xFFFF);
    }
    if (hasProfile(0x11)) {
        const bool current = cur == Profile::DVDR || cur == Profile::DVDRWSequential;
        fs.push_back(
            {0x002F, 1, false, current, {std::uint8_t((spec_.bufe ? 0x40 : 0) | 0x04 | 0x02), 0, 0, 0}});
    }
    fs.push_back({0x0100, 0, true, true, {}});
    fs.push_back({0x0105, 0, true, true, {}});
    std::vector<std::uint8_t> d(8, 0);
    putBE16(d.data() + 6, std::uint16_t(cur));
    for (const Feature& f : fs) {
        if (rt == 2 ? f.code != startFeature : f.code < startFeature) continue;
        if (rt == 1 && !f.current) continue;
        d.push_back(std::uint8_t(f.code >> 8));
        d.push_back(std::uint8_t(f.code));
        d.push_back(std::uint8_t(f.version << 2 | (f.persistent ? 2 : 0) | (f.current ? 1 : 0)));
        d.push_back(std::uint8_t(f.data.size()));
        d.insert(d.end(), f.data.begin(), f.data.end());
    }
    putBE32(d.data(), std::uint32_t(d.size() - 4));
    deliver(d, getBE16(c_ + 7));
}

std::vector<std::uint8_t> Exec::page05(int pc) const {
    std::vector<std::uint8_t> p(s_.page05.begin(), s_.page05.end());
    if (pc == 1) {  // changeable bits
        std::fill(p.begin() + 2, p.end(), 0xFF);
        p[2] = std::uint8_t((spec_.bufe ? 0x40 : 0) | 0x20 | 0x10 | 0x0F);
        p[6] = p[9] = 0;
        p[7] = 0x3F;
        p[4] = 0x0F;
    } else if (pc == 2) {  // defaults
        std::fill(p.begin() + 2, p.end(), 0);
        const bool dvdSeq = profile() == Profile::DVDR || profile() == Profile::DVDRWSequential;
        p[2] = dvdSeq ? 0x00 : 0x01;
        p[3] = 0x04;
        p[4] = 0x08;
        putBE16(&p[14], 150);
    }
    p[0] = 0x80 | 0x05;
    return p;
}

std::vector<std::uint8_t> Exec::page2A() const {
    std::vector<std::uint8_t> p(32 + 4, 0);
    p[0] = 0x80 | 0x2A;
    p[1] = std::uint8_t(p.size() - 2);
    p[2] = 0x03 | (spec_.readsDVD ? 0x08 | 0x10 : 0);  // CD-R, CD-RW read; DVD-ROM, DVD-R read
    p[3] = (spec_.writesCD ? 0x01 | 0x02 | 0x04 : 0) | (spec_.writesDVD ? 0x10 : 0);  // test write
    p[4] = 0x70 | (spec_.bufe ? 0x80 : 0);                // multi-session, mode 2 forms, BUF
    p[5] = 0x01 | 0x02 | 0x04 | 0x20 | 0x40;              // CD-DA commands, accurate, R-W, ISRC, UPC
    p[6] = 0x20 | 0x08 | (s_.prevent ? 0x02 : 0) | 0x01;  // tray, eject, lock state, lock
    p[7] = 0x00;
    putBE16(&p[8], spec_.maxCDReadKBs);
    putBE16(&p[10], 256);
    putBE16(&p[12], spec_.bufferKB);
    putBE16(&p[14], s_.readSpeed);
    putBE16(&p[18], spec_.maxCDWriteKBs);
    putBE16(&p[20], s_.writeSpeed);
    putBE16(&p[28], s_.writeSpeed);
    putBE16(&p[30], 1);
    putBE16(&p[34], spec_.maxCDWriteKBs);
    return p;
}

std::vector<std::uint8_t> Exec::page30(int pc) const {
    std::vector<std::uint8_t> p(8, 0);
    p[0] = 0x80 | 0x30;
    p[1] = 6;
    p[2] = pc == 1 ? 0 : 0x01;
    p[3] = pc == 1 ? 0x01 : (pc == 2 ? 0 : (s_.justLinkOn ? 1 : 0));
    return p;
}

void Exec::modeSense() {
    const int pc = c_[2] >> 6;
    const std::uint8_t page = c_[2] & 0x3F;
    if (pc == 3) {
        fail({5, 0x39, 0x00});
        return;
    }
    std::vector<std::uint8_t> d(8, 0);
    auto add = [&](const std::vector<std::uint8_t>& p) { d.insert(d.end(), p.begin(), p.end()); };
    if (page == 0x05 || page == 0x3F) add(page05(pc));
    if ((page == 0x2A || page == 0x3F)) {
        std::vector<std::uint8_t> p = page2A();
        if (pc == 1) std::fill(p.begin() + 2, p.end(), 0);
        add(p);
    }
    if ((page == 0x30 || page == 0x3F) && spec_.justLink) add(page30(pc));
    if (d.size() == 8) {
        fail(kInvalidCdb);
        return;
    }
    putBE16(d.data(), std::uint16_t(d.size() - 2));
    deliver(d, getBE16(c_ + 7));
}

void Exec::modeSelect() {
    if (!(c_[1] & 0x10)) {
        fail(kInvalidCdb);
        return;
    }
    const std::uint32_t length = getBE16(c_ + 7);
    if (length == 0) return;
    if (!dataOut(length)) return;
    if (length < 8) {
        fail({5, 0x1A, 0x00});
        return;
    }
    const std::uint8_t* p = q_.buffer;
    const std::uint16_t bdl = getBE16(p + 6);
    if (bdl != 0 && bdl != 8) {
        fail(kInvalidParam);
        return;
    }
    std::size_t off = 8 + bdl;
    auto next05 = s_.page05;
    bool justLink = s_.justLinkOn;
    bool saw05 = false;
    while (off + 2 <= length) {
        const std::uint8_t code = p[off] & 0x3F;
        const std::size_t plen = std::size_t(p[off + 1]) + 2;
        if (off + plen > length) {
            fail({5, 0x1A, 0x00});
            return;
        }
        const std::uint8_t* pg = p + off;
        if (code == 0x05) {
            if (plen != kPage05Length) {
                fail(kInvalidParam);
                return;
            }
            const std::vector<std::uint8_t> mask = page05(1);
            for (std::size_t i = 2; i < plen; ++i)
                if ((pg[i] & ~mask[i]) != (s_.page05[i] & ~mask[i])) {
                    fail(kInvalidParam);
                    return;
                }
            const std::uint8_t writeType = pg[2] & 0x0F;
            const std::uint8_t dbt = pg[4] & 0x0F;
            const std::uint8_t trackMode = pg[3] & 0x0F;
            const std::uint8_t multi = pg[3] >> 6;
            const bool validDbt = dbt <= 3 || (dbt >= 8 && dbt <= 13);
            if (writeType > 4 || writeType == 3 || !validDbt || multi == 2 ||
                (pg[8] != 0x00 && pg[8] != 0x10 && pg[8] != 0x20)) {
                fail(kInvalidParam);
                return;
            }
            const Profile prof = profile();
            if ((prof == Profile::DVDR || prof == Profile::DVDRWSequential) && writeType != 0 &&
                writeType != 2) {
                fail(kInvalidParam);
                return;
            }
            if ((isCD(prof) || prof == Profile::None) && writeType <= 1) {
                // In track-at-once and packet recording the track mode must fit the block type.
                const bool dataMode = trackMode & 0x04;
                if (dbt <= 3 ? dataMode : !dataMode) {
                    fail(kInvalidParam);
                    return;
                }
            }
            std::copy(pg, pg + plen, next05.begin());
            next05[0] = 0x05;
            saw05 = true;
        } else if (code == 0x30 && spec_.justLink) {
            if (plen != 8) {
                fail(kInvalidParam);
                return;
            }
            justLink = pg[3] & 0x01;
        } else {
            fail(kInvalidParam);
            return;
        }
        off += plen;
    }
    s_.page05 = next05;
    s_.justLinkOn = justLink;
    if (saw05) s_.record.page05History.emplace_back(next05.begin(), next05.end());
}

}  // namespace

device::ScsiResult SimMmcDrive::execute(const device::ScsiRequest& request) {
    ScsiResult r;
    bool changed;
    {
        std::lock_guard<std::mutex> g(mutex_);
        Exec e(spec_, clock_, *s_, request, r);
        changed = e.run();
        if (r.taskStatus == device::kTaskCheckCondition) s_->lastSense = r.sense;
    }
    if (changed) mediumChanged();
    return r;
}

}  // namespace tvx::simdrive
