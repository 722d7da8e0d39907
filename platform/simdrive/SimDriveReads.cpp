// The simulated drive's identity, tray and reads: INQUIRY, REQUEST SENSE, START STOP UNIT, GET
// EVENT STATUS NOTIFICATION, READ CAPACITY, READ(10), READ(12), READ CD, READ SUB-CHANNEL and
// READ HEADER.
#include <array>
#include <cstring>
#include <vector>

#include "platform/simdrive/SimDriveExec.h"

namespace tvx::simdrive::detail {

void Exec::requestSense() {
    // The sense of the condition the drive is in, in the fixed format a CHECK CONDITION carries.
    Fail condition = mmc::sense::kNone;
    bool progress = false;
    if (s_.unitAttention && mediumPresent()) {
        s_.unitAttention = false;
        condition = mmc::sense::kMediumMayHaveChanged;
    } else if (clock_.monotonicNow() < s_.busyUntil) {
        condition = {mmc::key::kNotReady, mmc::asc::kLogicalUnitNotReady, s_.busyAscq};
        progress = true;
    } else if (!mediumPresent()) {
        condition = noMedium();
    }
    ScsiResult sense;
    mmc::setCheckCondition(sense, condition);
    if (progress) putProgress(sense.sense);
    deliver(sense.sense.data(), sense.sense.size(), c_[4]);
}

void Exec::inquiry() {
    if (c_[1] & 0x01) {  // vital product data pages are not offered
        fail(mmc::sense::kInvalidFieldInCdb);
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
        if (start && !mediumPresent()) fail(noMedium());
        return;
    }
    if (!start) {
        if (s_.prevent) {
            fail(mmc::sense::kMediumRemovalPrevented);
            return;
        }
        changed = s_.openTray();
        return;
    }
    if (!s_.trayOpen) return;
    s_.trayOpen = false;
    if (s_.medium) {
        changed = true;
        s_.unitAttention = spec_.unitAttentionOnChange;
        s_.readSpeed = s_.writeSpeed = SimMmcDrive::State::kMaximumSpeed;
        s_.readyAt = clock_.monotonicNow() + spec_.becomingReady;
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

bool Exec::readableUserData(const SimTrack& t, std::int32_t lba, SectorCursor& sectors, std::uint32_t ahead,
                            std::uint8_t* out, Fail& why) const {
    if (t.isAudio()) {
        why = mmc::sense::kIllegalModeForTrack;
        return false;
    }
    if (t.unreadableTail && lba >= t.end() - std::int32_t(t.unreadableTail)) {
        why = mmc::sense::kLecUncorrectable;
        return false;
    }
    SectorForm form{};
    const std::uint8_t* sec = sectors.at(lba, &form, ahead);
    if (sectors.failed()) {
        why = mmc::sense::kUnrecoveredReadError;
        return false;
    }
    if (!sec) {
        std::memset(out, 0, 2048);  // recorded by the drive (pregap, padding)
        return true;
    }
    switch (form) {
        case SectorForm::Mode1:
        case SectorForm::Mode2Form1:
        case SectorForm::DVD:
            std::memcpy(out, sec, 2048);
            return true;
        case SectorForm::Mode1Raw:
            std::memcpy(out, sec + 16, 2048);
            return true;
        case SectorForm::Mode2:
            if (sec[2] & 0x20) break;  // Form 2 sector: no 2048-byte user data
            std::memcpy(out, sec + 8, 2048);
            return true;
        default:
            break;
    }
    why = mmc::sense::kIllegalModeForTrack;
    return false;
}

void Exec::read(bool twelve) {
    const std::int32_t lba = std::int32_t(getBE32(c_ + 2));
    const std::uint32_t count = twelve ? getBE32(c_ + 6) : getBE16(c_ + 7);
    if (count == 0) return;
    if (q_.direction != DataDirection::FromDevice || !q_.buffer || q_.length < std::uint64_t(count) * 2048) {
        fail(mmc::sense::kInvalidFieldInCdb);
        return;
    }
    std::uint8_t* out = q_.buffer;
    SectorCursor sectors(s_.medium->store, s_.readBatch);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::int32_t a = lba + std::int32_t(i);
        const SimTrack* t = m().trackAt(a);
        if (!t || a < t->start) {
            r_.transferred = std::uint64_t(i) * 2048;
            fail(mmc::sense::kLbaOutOfRange);
            return;
        }
        Fail why{};
        if (!readableUserData(*t, a, sectors, count - i, out + std::size_t(i) * 2048, why)) {
            r_.transferred = std::uint64_t(i) * 2048;
            fail(why);
            return;
        }
    }
    r_.transferred = std::uint64_t(count) * 2048;
}

namespace {

std::uint8_t bcd(int v) {
    return std::uint8_t((v / 10) << 4 | v % 10);
}

// The Q sub-channel of a block in a track (IEC 60908): mostly mode 1, the position (control and
// ADR 1, track, index, the time within the track counting down through the pregap, the absolute
// time); on a disc with a media catalog number, one block in a hundred carries mode 2, the number
// (13 BCD digits); in a track with an ISRC, another one in a hundred carries mode 3, the code (five
// six-bit characters, then seven BCD digits). Modes 2 and 3 end with the absolute frame. The last
// two bytes are the CRC of the first 10, inverted.
std::array<std::uint8_t, 12> qSubChannel(const SimTrack& t, std::int32_t lba, const std::string& mcn) {
    std::array<std::uint8_t, 12> q{};
    int index = lba < t.start ? 0 : 1;
    for (std::size_t i = 0; i < t.indexes.size(); ++i)
        if (lba >= t.indexes[i]) index = int(i) + 2;
    const std::int32_t rel = lba < t.start ? t.start - lba : lba - t.start;
    const std::int32_t abs = lba + 150;
    const auto digit = [](char c) { return std::uint8_t(c - '0'); };
    if (mcn.size() == 13 && abs % 100 == 10) {
        q[0] = std::uint8_t(t.control << 4 | 0x02);
        for (int i = 0; i < 13; ++i) q[1 + i / 2] |= std::uint8_t(digit(mcn[i]) << (i % 2 ? 0 : 4));
        q[9] = bcd(abs % 75);
    } else if (t.isrc.size() == 12 && index >= 1 && abs % 100 == 60) {
        q[0] = std::uint8_t(t.control << 4 | 0x03);
        // Country and owner as six-bit codes (digits 00-09, letters 17-42), packed from bit 7.
        std::uint64_t bits = 0;
        for (int i = 0; i < 5; ++i) {
            const char c = t.isrc[i];
            bits = bits << 6 | std::uint64_t(c >= 'A' ? c - 'A' + 17 : c - '0');
        }
        bits <<= 2;  // 32 bits
        for (int i = 0; i < 4; ++i) q[1 + i] = std::uint8_t(bits >> (24 - 8 * i));
        for (int i = 0; i < 7; ++i) q[5 + i / 2] |= std::uint8_t(digit(t.isrc[5 + i]) << (i % 2 ? 0 : 4));
        q[9] = bcd(abs % 75);
    } else {
        q[0] = std::uint8_t(t.control << 4 | 0x01);
        q[1] = bcd(t.number);
        q[2] = bcd(index);
        q[3] = bcd(rel / 4500);
        q[4] = bcd(rel / 75 % 60);
        q[5] = bcd(rel % 75);
        q[7] = bcd(abs / 4500);
        q[8] = bcd(abs / 75 % 60);
        q[9] = bcd(abs % 75);
    }
    std::uint16_t crc = 0;
    for (int i = 0; i < 10; ++i) {
        crc ^= std::uint16_t(q[i] << 8);
        for (int b = 0; b < 8; ++b)
            crc = (crc & 0x8000) ? std::uint16_t(crc << 1 ^ 0x1021) : std::uint16_t(crc << 1);
    }
    crc = std::uint16_t(~crc);
    q[10] = std::uint8_t(crc >> 8);
    q[11] = std::uint8_t(crc);
    return q;
}

// Raw P-W sub-channel: one byte per symbol, P in bit 7 (set in a pregap), Q in bit 6, R-W zero.
std::vector<std::uint8_t> rawSubChannel(const SimTrack& t, std::int32_t lba, const std::string& mcn) {
    const std::array<std::uint8_t, 12> q = qSubChannel(t, lba, mcn);
    std::vector<std::uint8_t> pw(96, 0);
    for (int i = 0; i < 96; ++i)
        pw[i] = std::uint8_t((lba < t.start ? 0x80 : 0) | ((q[i / 8] >> (7 - i % 8)) & 1) << 6);
    return pw;
}

}  // namespace

void Exec::readCd() {
    const std::uint8_t expected = (c_[1] >> 2) & 0x07;
    const std::int32_t lba = std::int32_t(getBE32(c_ + 2));
    const std::uint32_t count = getBE24(c_ + 6);
    const std::uint8_t fields = c_[9];
    const std::uint8_t sub = c_[10] & 0x07;
    if (expected > 5 || (sub != 0 && sub != 1 && sub != 2 && sub != 4)) {
        fail(mmc::sense::kInvalidFieldInCdb);
        return;
    }
    if (count == 0) return;
    // Each sector's fields go straight into the host's buffer, in the order the CDB names them: the
    // raw sector is made once, and each byte of it the host asked for is copied once.
    const bool toHost = q_.buffer && q_.direction == DataDirection::FromDevice;
    std::uint64_t filled = 0;
    SectorCursor sectors(s_.medium->store, s_.readBatch);
    std::uint8_t raw[2352];
    // The EDC and ECC are worked out only for a read that takes them: the EDC/ECC field, or the
    // 2336 bytes of a formless Mode 2 read. A copy's reads of user data do not.
    const bool takesParity = (fields & 0x08) || (expected == 3 && (fields & 0x10));
    const disc::Parity parity = takesParity ? disc::Parity::Computed : disc::Parity::Omitted;
    // A sector's parts: bytes of `raw` (or of the sub-channel), or zeros where `from` is null.
    struct Part {
        const std::uint8_t* from;
        std::size_t size;
    };
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::int32_t a = lba + std::int32_t(i);
        const SimTrack* t = m().trackAt(a);
        if (!t) {
            fail(mmc::sense::kLbaOutOfRange);
            break;
        }
        if (t->unreadableTail && a >= t->end() - std::int32_t(t->unreadableTail)) {
            fail(mmc::sense::kLecUncorrectable);
            break;
        }
        SectorForm form{};
        const std::uint8_t* bytes = sectors.at(a, &form, count - i);
        if (sectors.failed()) {
            fail(mmc::sense::kUnrecoveredReadError);
            break;
        }
        rawSectorFrom(*t, a, bytes, form, raw, parity);
        // The sector type as the drive sees it: 1 CD-DA, 2 Mode 1, 4 Mode 2 Form 1, 5 Mode 2 Form 2.
        std::uint8_t type = 1;
        bool form2 = false;
        if (!t->isAudio()) {
            form2 = raw[15] == 2 && (raw[18] & 0x20);
            type = raw[15] == 1 ? 2 : (form2 ? 5 : 4);
        }
        if (expected != 0 && expected != type && !(expected == 3 && type >= 3)) {
            fail(mmc::sense::kIllegalModeForTrack);
            break;
        }
        Part parts[8];
        std::size_t n = 0;
        const auto span = [&](std::size_t from, std::size_t to) { parts[n++] = {raw + from, to - from}; };
        if (type == 1) {
            if (fields & 0xF8) span(0, 2352);
        } else {
            if (fields & 0x80) span(0, 12);
            if (fields & 0x20) span(12, 16);
            if (type == 2) {
                if (fields & 0x10) span(16, 2064);
                if (fields & 0x08) span(2064, 2352);
            } else if (expected == 3) {
                if (fields & 0x10) span(16, 2352);
            } else {
                if (fields & 0x40) span(16, 24);
                const std::size_t userEnd = form2 ? 2348 : 2072;
                if (fields & 0x10) span(24, userEnd);
                if (fields & 0x08) span(userEnd, 2352);
            }
        }
        if (fields & 0x06) parts[n++] = {nullptr, std::size_t((fields & 0x06) == 0x02 ? 294 : 296)};
        // Sub-channel (MMC, READ CD): raw P-W, formatted Q (its 12 bytes, padded to 16), or the
        // R-W channels alone, which carry nothing on these discs.
        std::vector<std::uint8_t> pw;
        std::array<std::uint8_t, 12> q{};
        if (sub == 1) {
            pw = rawSubChannel(*t, a, m().mcn);
            parts[n++] = {pw.data(), pw.size()};
        }
        if (sub == 2) {
            q = qSubChannel(*t, a, m().mcn);
            parts[n++] = {q.data(), q.size()};
            parts[n++] = {nullptr, 4};
        }
        if (sub == 4) parts[n++] = {nullptr, 96};
        std::size_t size = 0;
        for (std::size_t k = 0; k < n; ++k) size += parts[k].size;
        if (filled + size > q_.length) {
            fail(mmc::sense::kInvalidFieldInCdb);
            break;
        }
        if (toHost) {
            std::uint8_t* to = q_.buffer + filled;
            for (std::size_t k = 0; k < n; ++k) {
                if (parts[k].from)
                    std::memcpy(to, parts[k].from, parts[k].size);
                else
                    std::memset(to, 0, parts[k].size);
                to += parts[k].size;
            }
        }
        filled += size;
    }
    if (toHost) r_.transferred = filled;
}

// READ SUB-CHANNEL (MMC): with SubQ, the current position (format 1: nothing is playing, the head
// at the disc's start), the media catalog number (2) or a track's ISRC (3), each with its valid
// bit; without SubQ, the header alone. CDs only.
void Exec::readSubChannel() {
    const bool msf = c_[1] & 0x02;
    const bool subQ = c_[2] & 0x40;
    const std::uint8_t format = c_[3];
    const std::uint8_t track = c_[6];
    const std::size_t alloc = getBE16(c_ + 7);
    if (!isCD(profile())) {
        fail(mmc::sense::kCannotReadIncompatibleFormat);
        return;
    }
    std::vector<std::uint8_t> d(4, 0);
    d[1] = 0x15;  // audio status: none
    if (!subQ) {
        deliver(d, alloc);
        return;
    }
    const SimMedium& md = m();
    const SimTrack* first = md.tracks.empty() ? nullptr : &md.tracks.front();
    if (format == 1) {
        d.resize(16, 0);
        d[4] = 0x01;
        if (first) {
            d[5] = std::uint8_t(0x10 | first->control);  // ADR 1 in the high nibble, then control
            d[6] = std::uint8_t(first->number);
            d[7] = 1;
            if (msf) {
                putMsf4(&d[8], first->start);
                putMsf4(&d[12], 0);
                d[12] = 0;
            } else {
                putBE32(&d[8], std::uint32_t(first->start));
            }
        }
    } else if (format == 2) {
        d.resize(24, 0);
        d[4] = 0x02;
        if (md.mcn.size() == 13) {
            d[8] = 0x80;  // MCVal
            std::copy(md.mcn.begin(), md.mcn.end(), d.begin() + 9);
        }
    } else if (format == 3) {
        const SimTrack* t = nullptr;
        for (const auto& x : md.tracks)
            if (x.number == track) t = &x;
        if (!t) {
            fail(mmc::sense::kInvalidFieldInCdb);
            return;
        }
        d.resize(24, 0);
        d[4] = 0x03;
        d[5] = std::uint8_t(0x10 | t->control);
        d[6] = track;
        if (t->isrc.size() == 12) {
            d[8] = 0x80;  // TCVal
            std::copy(t->isrc.begin(), t->isrc.end(), d.begin() + 9);
        }
    } else {
        fail(mmc::sense::kInvalidFieldInCdb);
        return;
    }
    putBE16(&d[2], std::uint16_t(d.size() - 4));
    deliver(d, alloc);
}

// READ HEADER (MMC, CDs): the data mode of a data block (1 or 2) and its address as LBA or MSF.
// Audio blocks have no header; the run-out of a track written at once cannot be read.
void Exec::readHeader() {
    const bool msf = c_[1] & 0x02;
    const std::int32_t lba = std::int32_t(getBE32(c_ + 2));
    if (!isCD(profile())) return fail(mmc::sense::kCannotReadIncompatibleFormat);
    const SimTrack* t = m().trackAt(lba);
    if (!t) return fail(mmc::sense::kLbaOutOfRange);
    if (t->isAudio()) return fail(mmc::sense::kIllegalModeForTrack);
    if (t->unreadableTail && lba >= t->end() - std::int32_t(t->unreadableTail))
        return fail(mmc::sense::kLecUncorrectable);
    std::uint8_t d[8] = {};
    d[0] = t->dataMode == 2 ? 2 : 1;
    if (msf)
        putMsf4(d + 4, lba);
    else
        putBE32(d + 4, std::uint32_t(lba));
    deliver(d, sizeof d, getBE16(c_ + 7));
}

void Exec::eventStatus() {
    if (!(c_[1] & 0x01)) {  // only polled operation
        fail(mmc::sense::kInvalidFieldInCdb);
        return;
    }
    std::uint8_t d[8] = {};
    putBE16(d, 6);
    d[2] = 0x04;  // media class
    d[3] = 0x10;
    d[5] = (s_.trayOpen ? 0x01 : 0) | (mediumPresent() ? 0x02 : 0);
    deliver(d, sizeof d, getBE16(c_ + 7));
}

}  // namespace tvx::simdrive::detail
