// The simulated drive's work on the whole medium and the recording speed: BLANK, FORMAT UNIT,
// READ FORMAT CAPACITIES, SEND OPC INFORMATION, SET CD SPEED, SET STREAMING, GET PERFORMANCE and
// READ BUFFER CAPACITY.
#include "platform/simdrive/SimDriveExec.h"

namespace tvx::simdrive::detail {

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
        fail(mmc::sense::kInvalidFieldInCdb);
        return;
    }
    if (!dataOut(12)) return;
    const std::uint8_t* p = q_.buffer;
    if (getBE16(p + 2) != 8) {
        fail(mmc::sense::kInvalidFieldInParameterList);
        return;
    }
    const bool immed = p[1] & 0x02;
    const std::uint8_t type = p[8] >> 2;
    const std::uint32_t blocks = getBE32(p + 4);
    SimMedium& md = m();
    const bool dvdRW = md.profile == Profile::DVDRWSequential || md.profile == Profile::DVDRWRestricted;
    if (dvdRW && (type == 0x00 || type == 0x15)) {
        // A DVD-RW formatted for restricted overwrite: full (00h) or quick (15h), over the whole
        // disc or as many blocks as the descriptor asks (whole ECC blocks).
        if (blocks != 0xFFFFFFFFu && (blocks > md.capacity || blocks % 16)) {
            fail(mmc::sense::kInvalidFieldInParameterList);
            return;
        }
        const bool full = type == 0x00;
        md = dvdRWRestricted();
        s_.sao.reset();
        s_.testSnapshot.reset();
        s_.record.events.push_back(full ? "format full" : "format quick");
        startOrHold(immed, full ? spec_.formatFull : spec_.formatQuick, mmc::asc::kQualFormatInProgress);
        return;
    }
    if (md.profile != Profile::DVDPlusRW || type != 0x26) {
        fail(mmc::sense::kCannotFormatIncompatibleMedium);
        return;
    }
    const bool full = blocks == 0 || (p[11] & 0x01);
    if (blocks != 0 && blocks != 0xFFFFFFFFu && blocks != md.capacity) {
        fail(mmc::sense::kInvalidFieldInParameterList);
        return;
    }
    md = dvdPlusRW(true);  // formatting leaves a blank, fully writable disc
    s_.record.events.push_back(full ? "format full" : "format quick");
    startOrHold(immed, full ? spec_.formatFull : spec_.formatQuick, mmc::asc::kQualFormatInProgress);
}

void Exec::blank() {
    const bool immed = c_[1] & 0x10;
    const std::uint8_t type = c_[1] & 0x07;
    SimMedium& md = m();
    if (!md.erasable) {
        fail(mmc::sense::kCannotFormatIncompatibleMedium);  // write-once media cannot be blanked
        return;
    }
    if (md.profile == Profile::DVDPlusRW) {
        fail(mmc::sense::kIllegalModeForTrack);
        return;
    }
    if (type > 1) {
        fail(mmc::sense::kInvalidFieldInCdb);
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
    startOrHold(immed, type == 0 ? spec_.blankFull : spec_.blankMinimal, mmc::asc::kQualOperationInProgress);
}

std::vector<std::uint16_t> Exec::writeSpeedList() const {
    switch (profile()) {
        case Profile::CDR:
            return spec_.cdrWriteSpeeds;
        case Profile::CDRW:
            return spec_.cdrwWriteSpeeds;
        case Profile::DVDR:
        case Profile::DVDRWSequential:
        case Profile::DVDRWRestricted:
        case Profile::DVDPlusR:
        case Profile::DVDPlusRW:
            return spec_.dvdWriteSpeeds;
        default:
            return {};
    }
}

std::uint16_t Exec::maxWriteKBs() const {
    const std::vector<std::uint16_t> list = writeSpeedList();
    if (!list.empty()) return *std::max_element(list.begin(), list.end());
    return isDVD(profile()) ? spec_.maxDVDWriteKBs : spec_.maxCDWriteKBs;
}

std::uint16_t Exec::maxReadKBs() const {
    return isDVD(profile()) ? spec_.maxDVDReadKBs : spec_.maxCDReadKBs;
}

std::uint16_t Exec::writeSpeedKBs() const {
    const std::uint16_t asked = s_.writeSpeed;
    const std::vector<std::uint16_t> list = writeSpeedList();
    if (list.empty()) {
        const std::uint16_t maxW = maxWriteKBs();
        // The slowest speed a drive writes at is 1x of the medium.
        const std::uint16_t oneX = std::uint16_t(
            (isDVD(profile()) ? mmc::speed::kDVDOneXBytesPerSecond : mmc::speed::kCDOneXBytesPerSecond) /
            1000);
        const std::uint16_t minW = std::min(oneX, maxW);
        return std::clamp(asked, minW, maxW);
    }
    // The fastest listed speed that is not above the request; the slowest when all are.
    std::uint16_t best = *std::min_element(list.begin(), list.end());
    for (std::uint16_t v : list)
        if (v <= asked && v > best) best = v;
    return best;
}

// Kept as asked: the speed in effect follows the medium (writeSpeedKBs).
void Exec::applySpeeds(std::uint32_t readKBs, std::uint32_t writeKBs) {
    s_.readSpeed = std::uint16_t(std::min<std::uint32_t>(readKBs, 0xFFFF));
    s_.writeSpeed = std::uint16_t(std::min<std::uint32_t>(writeKBs, 0xFFFF));
}

void Exec::setSpeed() {
    applySpeeds(getBE16(c_ + 2), getBE16(c_ + 4));
}

// SET STREAMING (MMC): one performance descriptor, whose speeds are its sizes (kB) per its times
// (ms); RDD puts the drive's own speeds back. Other descriptor types are not offered.
void Exec::setStreaming() {
    namespace st = mmc::streaming;
    if (c_[st::kCdbType] != st::kTypePerformance) return fail(mmc::sense::kInvalidFieldInCdb);
    const std::uint16_t length = getBE16(c_ + st::kCdbParameterLength);
    if (length == 0) return;  // no descriptor: nothing changes
    if (length < st::kDescriptorSize) return fail(mmc::sense::kParameterListLengthError);
    if (!dataOut(st::kDescriptorSize)) return;
    const std::uint8_t* d = q_.buffer;
    if (d[st::kFlags] & st::kRestoreDefaults) return applySpeeds(0xFFFFFFFFu, 0xFFFFFFFFu);
    const std::uint32_t start = getBE32(d + st::kStartLba), end = getBE32(d + st::kEndLba);
    const std::uint32_t readTime = getBE32(d + st::kReadTime), writeTime = getBE32(d + st::kWriteTime);
    if (end < start || readTime == 0 || writeTime == 0) return fail(mmc::sense::kInvalidFieldInParameterList);
    const std::uint64_t readKBs = std::uint64_t(getBE32(d + st::kReadSize)) * 1000 / readTime;
    const std::uint64_t writeKBs = std::uint64_t(getBE32(d + st::kWriteSize)) * 1000 / writeTime;
    applySpeeds(std::uint32_t(std::min<std::uint64_t>(readKBs, 0xFFFFFFFFu)),
                std::uint32_t(std::min<std::uint64_t>(writeKBs, 0xFFFFFFFFu)));
}

// GET PERFORMANCE (MMC), which the Real Time Streaming feature brings: type 00h, the nominal read
// or write performance over the medium (one descriptor, the speed in effect; no exceptions are
// reported), and type 03h, one write speed descriptor per speed the medium takes, fastest first.
// The answer holds at most the descriptors the CDB allows.
void Exec::getPerformance() {
    const std::uint8_t dataType = c_[1] & 0x1F;
    const std::uint16_t most = getBE16(c_ + 8);
    const std::uint8_t type = c_[10];
    std::vector<std::uint8_t> d(8, 0);
    auto lastLba = [&] { return mediumPresent() && m().capacity ? m().capacity - 1 : 0u; };
    if (type == 0x00) {
        if (!mediumPresent()) return fail(noMedium());
        const bool write = dataType & 0x04;
        const bool exceptions = dataType & 0x03;
        d[4] = std::uint8_t((write ? 0x02 : 0) | (exceptions ? 0x01 : 0));
        if (!exceptions && most > 0) {
            const std::uint32_t kbs = write ? writeSpeedKBs() : std::min(s_.readSpeed, maxReadKBs());
            std::uint8_t e[16] = {};
            putBE32(e, 0);
            putBE32(e + 4, kbs);
            putBE32(e + 8, lastLba());
            putBE32(e + 12, kbs);
            d.insert(d.end(), e, e + sizeof e);
        }
    } else if (type == 0x03) {
        std::vector<std::uint16_t> speeds = writeSpeedList();
        if (speeds.empty() && mediumPresent() && profile() != Profile::None) speeds.push_back(maxWriteKBs());
        std::sort(speeds.rbegin(), speeds.rend());
        for (std::size_t i = 0; i < speeds.size() && i < most; ++i) {
            std::uint8_t e[16] = {};  // WRC 0 (the drive's rotation), not exact over the medium
            putBE32(e + 4, lastLba());
            putBE32(e + 8, maxReadKBs());
            putBE32(e + 12, speeds[i]);
            d.insert(d.end(), e, e + sizeof e);
        }
    } else {
        return fail(mmc::sense::kInvalidFieldInCdb);
    }
    putBE32(d.data(), std::uint32_t(d.size() - 4));
    deliver(d, q_.length);
}

// SEND OPC INFORMATION (MMC): with DoOpc the drive calibrates its laser on the medium now;
// without, the host hands over OPC values of its own (8 bytes each), which this drive takes and
// leaves unused. Only media the drive records take either.
void Exec::sendOpcInformation() {
    const bool doOpc = c_[1] & 0x01;
    const std::uint16_t length = getBE16(c_ + 7);
    // The medium as the drive reports it: a closed CD-R reads as CD-ROM, what it cannot write as ROM.
    const Profile p = profile();
    if (p == Profile::CDROM || p == Profile::DVDROM) return fail(mmc::sense::kCannotWriteIncompatibleFormat);
    if (length % 8) return fail(mmc::sense::kParameterListLengthError);
    if (length && !dataOut(length)) return;
    if (doOpc) s_.record.events.push_back("power calibration");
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

}  // namespace tvx::simdrive::detail
