// The simulated drive's reports of the disc's structure: READ TOC/PMA/ATIP, READ DISC
// INFORMATION and READ TRACK INFORMATION.
#include "platform/simdrive/SimDriveExec.h"

namespace tvx::simdrive::detail {

namespace toc = mmc::toc;

// READ DISC INFORMATION, standard disc information (MMC-5, 6.22.3.1).
namespace di {
constexpr int kLength = 0;          // 2 bytes: the bytes that follow
constexpr int kStatus = 2;          // erasable, state of the last session, disc status
constexpr int kFirstTrack = 3;      // number of the first track on the disc
constexpr int kSessionsLsb = 4;     // number of sessions
constexpr int kFirstInLastLsb = 5;  // first track number in the last session
constexpr int kLastInLastLsb = 6;   // last track number in the last session
constexpr int kValidity = 7;        // DID_V, DBC_V, URU, DAC_V, BG format status
constexpr int kDiscType = 8;        // CD-DA/CD-ROM, CD-I or CD-ROM XA
constexpr int kSessionsMsb = 9;
constexpr int kFirstInLastMsb = 10;
constexpr int kLastInLastMsb = 11;
constexpr int kLeadInStart = 16;       // 4 bytes MSF: the last session's lead-in start
constexpr int kLastLeadOutStart = 20;  // 4 bytes MSF: the last possible lead-out start
constexpr int kSize = 34;
}  // namespace di

// READ TRACK INFORMATION, track information block (MMC-5, 6.27.3).
namespace ti {
constexpr int kLength = 0;  // 2 bytes: the bytes that follow
constexpr int kTrackLsb = 2;
constexpr int kSessionLsb = 3;
constexpr int kTrackMode = 5;      // damage, copy, track mode (control nibble)
constexpr int kDataMode = 6;       // RT, blank, packet, FP, data mode
constexpr int kValidity = 7;       // LRA_V, NWA_V
constexpr int kStart = 8;          // 4 bytes: track start address
constexpr int kNextWritable = 12;  // 4 bytes: next writable address
constexpr int kFreeBlocks = 16;    // 4 bytes
constexpr int kPacketSize = 20;    // 4 bytes: fixed packet size, in blocks
constexpr int kTrackSize = 24;     // 4 bytes
constexpr int kLastRecorded = 28;  // 4 bytes: last recorded address
constexpr int kTrackMsb = 32;
constexpr int kSessionMsb = 33;
constexpr int kSize = 36;
}  // namespace ti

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
    if (format == toc::kFormattedToc || format == toc::kMultiSessionInfo) {
        if (closed.empty()) {
            fail(mmc::sense::kInvalidFieldInCdb);  // nothing recorded in a closed session
            return;
        }
        const SimSession* lastS = md.lastClosedSession();
        if (format == toc::kMultiSessionInfo) {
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
        if (number != toc::kLeadOutTrack && number > closed.back()->number) {
            fail(mmc::sense::kInvalidFieldInCdb);
            return;
        }
        for (const SimTrack* t : closed) {
            if (number == toc::kLeadOutTrack || t->number < number) continue;
            std::uint8_t e[8] = {};
            e[1] = std::uint8_t(0x10 | t->control);
            e[2] = std::uint8_t(t->number);
            addr(e + 4, t->start);
            d.insert(d.end(), e, e + 8);
        }
        std::uint8_t e[8] = {};
        e[1] = std::uint8_t(0x10 | closed.back()->control);
        e[2] = toc::kLeadOutTrack;
        addr(e + 4, lastS->leadOutStart);
        d.insert(d.end(), e, e + 8);
        finish();
        return;
    }
    if (!cd) {
        fail(mmc::sense::kInvalidFieldInCdb);
        return;
    }
    if (format == toc::kRawToc) {
        std::vector<std::uint8_t> full = md.fullToc();
        if (full.empty()) {
            fail(mmc::sense::kInvalidFieldInCdb);
            return;
        }
        d.assign(full.begin(), full.begin() + 4);
        for (std::size_t off = 4; off + 11 <= full.size(); off += 11)
            if (full[off] >= number) d.insert(d.end(), full.begin() + off, full.begin() + off + 11);
        finish();
        return;
    }
    if (format == toc::kAtip) {
        if (md.profile == Profile::CDROM) {
            fail(mmc::sense::kInvalidFieldInCdb);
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
    if (format == toc::kCdText) {
        for (const auto& pk : md.cdText) d.insert(d.end(), pk.begin(), pk.end());
        finish();
        return;
    }
    fail(mmc::sense::kInvalidFieldInCdb);
}

void Exec::discInfo() {
    if (c_[1] & 0x07) {
        fail(mmc::sense::kInvalidFieldInCdb);
        return;
    }
    SimMedium& md = m();
    std::uint8_t d[di::kSize] = {};
    putBE16(d + di::kLength, di::kSize - 2);
    std::uint8_t status = 2, last = 3;
    int sessions = 0, firstInLast = 1, lastInLast = 1;
    const bool open = !md.sessions.empty() && !md.sessions.back().complete;
    if (overwritable(md.profile)) {
        status = md.formatted ? 3 : 0;
        last = md.formatted ? 3 : 0;
        sessions = 1;
        d[di::kValidity] = md.formatted ? 0x03 : 0x00;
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
    d[di::kStatus] = std::uint8_t((md.erasable ? 0x10 : 0) | last << 2 | status);
    d[di::kFirstTrack] = 1;
    d[di::kSessionsLsb] = std::uint8_t(sessions);
    d[di::kFirstInLastLsb] = std::uint8_t(firstInLast);
    d[di::kLastInLastLsb] = std::uint8_t(lastInLast);
    d[di::kSessionsMsb] = std::uint8_t(sessions >> 8);
    d[di::kFirstInLastMsb] = std::uint8_t(firstInLast >> 8);
    d[di::kLastInLastMsb] = std::uint8_t(lastInLast >> 8);
    d[di::kValidity] |= 0x20;  // unrestricted use
    std::uint8_t discType = 0x00;
    for (const auto& s : md.sessions)
        if (s.format) discType = s.format;
    d[di::kDiscType] = isCD(md.profile) ? discType : 0;
    if (isCD(md.profile) && md.profile != Profile::CDROM && status != 2) {
        const auto next = md.nextTrackStart();
        std::int32_t leadIn = md.blank() || open || !next ? md.atipLeadInStart : *next - 150 - 4500;
        if (open &&
            md.sessions.back().number > 1) {  // a later session's lead-in lies before its first pregap
            for (const auto& t : md.tracks)
                if (t.number == md.sessions.back().firstTrack) leadIn = t.start - 150 - 4500;
        }
        putMsf4(d + di::kLeadInStart, leadIn);
        putMsf4(d + di::kLastLeadOutStart, md.lastLeadOutStart);
    } else {
        std::fill(d + di::kLeadInStart, d + di::kLastLeadOutStart + 4, 0xFF);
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
        fail(mmc::sense::kInvalidFieldInCdb);
        return;
    }
    if (invisible && !md.nextTrackStart()) invisible = false;
    if (!t && !invisible) {
        fail(mmc::sense::kInvalidFieldInCdb);
        return;
    }
    std::uint8_t d[ti::kSize] = {};
    putBE16(d + ti::kLength, ti::kSize - 2);
    const bool cd = isCD(md.profile);
    if (invisible) {
        const std::int32_t start = *md.nextTrackStart();
        const int number = invisibleNumber();
        d[ti::kTrackLsb] = std::uint8_t(number);
        d[ti::kSessionLsb] = std::uint8_t(md.nextSessionNumber());
        d[ti::kTrackMode] =
            0x04 | (md.profile == Profile::DVDR || md.profile == Profile::DVDRWSequential ? 0x01 : 0);
        d[ti::kDataMode] = 0x40 | 0x0F;  // blank, data mode unknown
        d[ti::kValidity] = 0x01;         // NWA valid
        putBE32(d + ti::kStart, std::uint32_t(start));
        putBE32(d + ti::kNextWritable, std::uint32_t(start));
        const std::uint32_t free = md.capacity - std::uint32_t(start);
        putBE32(d + ti::kFreeBlocks, free);
        putBE32(d + ti::kTrackSize, free);
        putBE32(d + ti::kLastRecorded, 0);
        d[ti::kTrackMsb] = std::uint8_t(number >> 8);
    } else {
        d[ti::kTrackLsb] = std::uint8_t(t->number);
        d[ti::kSessionLsb] = std::uint8_t(t->session);
        d[ti::kTrackMsb] = std::uint8_t(t->number >> 8);
        d[ti::kSessionMsb] = std::uint8_t(t->session >> 8);
        d[ti::kTrackMode] = t->control & 0x0F;
        const std::uint8_t mode = t->isAudio() ? 0x0F : t->dataMode;
        putBE32(d + ti::kStart, std::uint32_t(t->start));
        if (t->complete) {
            d[ti::kDataMode] = mode;
            putBE32(d + ti::kTrackSize, t->size);
            putBE32(d + ti::kLastRecorded, std::uint32_t(t->end() - 1 - std::int32_t(t->unreadableTail)));
            d[ti::kValidity] = 0x02;  // last recorded address valid
        } else {
            const std::uint32_t nwa = std::uint32_t(t->start) + t->written;
            d[ti::kDataMode] =
                std::uint8_t((t->reserved ? 0x80 : 0) | (t->written ? 0 : 0x40) | (t->written ? mode : 0x0F));
            d[ti::kValidity] = 0x01 | (t->written ? 0x02 : 0);
            putBE32(d + ti::kNextWritable, nwa);
            const std::uint32_t free = t->reserved ? t->size - t->written : md.capacity - nwa;
            putBE32(d + ti::kFreeBlocks, free);
            putBE32(d + ti::kTrackSize, t->reserved ? t->size : t->written + free);
            if (t->written) putBE32(d + ti::kLastRecorded, nwa - 1);
        }
        if (!cd && overwritable(md.profile)) d[ti::kDataMode] &= 0x0F;
        if (md.profile == Profile::DVDRWRestricted) {
            // A DVD-RW formatted for restricted overwrite is one track of fixed packets of one ECC
            // block (16 blocks), writable anywhere: packet and FP set, the next writable address
            // valid at its start, all its blocks free (MMC-5, READ TRACK INFORMATION).
            d[ti::kDataMode] |= 0x20 | 0x10;
            d[ti::kValidity] |= 0x01;
            putBE32(d + ti::kNextWritable, std::uint32_t(t->start));
            putBE32(d + ti::kFreeBlocks, t->size);
            putBE32(d + ti::kPacketSize, 16);
        }
    }
    deliver(d, sizeof d, getBE16(c_ + 7));
}

// READ DVD STRUCTURE (MMC, which the DVD Read feature requires) of the one layer: 00h, the physical
// format information (a pressed disc's data area ends with its data; a recordable disc gives its
// whole recordable area); for DVD-R/-RW, 0Eh, the information pre-recorded in the lead-in (its
// maker in fields 3 and 4), and 10h, the physical format of the control data zone; for DVD+R/+RW,
// 11h, the ADIP information; FFh, the list of the structures the disc holds. A CD holds none.
void Exec::readDvdStructure() {
    const std::uint8_t layer = c_[6];
    const std::uint8_t format = c_[7];
    const std::size_t alloc = getBE16(c_ + 8);
    const Profile p = profile();
    if (!isDVD(p)) {
        fail(mmc::sense::kCannotReadIncompatibleFormat);
        return;
    }
    const SimMedium& md = *s_.medium;
    const bool dash = p == Profile::DVDR || p == Profile::DVDRWSequential || p == Profile::DVDRWRestricted;
    const bool plus = p == Profile::DVDPlusR || p == Profile::DVDPlusRW;
    // The maker and product of the simulated media, as their lead-in names them.
    const char* const maker = "TVXSIM";
    const char* const product = p == Profile::DVDR       ? "-R01"
                                : p == Profile::DVDPlusR ? "R01"
                                : plus                   ? "W01"
                                                         : "-RW01";
    constexpr std::uint32_t kFirstDataSector = 0x030000;
    std::vector<std::uint8_t> d(4, 0);
    if (format == 0x00 || (format == 0x10 && dash)) {
        if (layer != 0) {
            fail(mmc::sense::kInvalidFieldInCdb);
            return;
        }
        std::uint8_t f[2048] = {};
        // Book type and part version: DVD-ROM 0, DVD-R 2, DVD-RW 3, DVD+RW 9, DVD+R 10.
        const std::uint8_t book = p == Profile::DVDR                                               ? 0x2
                                  : p == Profile::DVDRWSequential || p == Profile::DVDRWRestricted ? 0x3
                                  : p == Profile::DVDPlusRW                                        ? 0x9
                                  : p == Profile::DVDPlusR                                         ? 0xA
                                                                                                   : 0x0;
        f[0] = std::uint8_t(book << 4 | (book >= 0x9 ? 0x01 : 0x05));
        f[1] = 0x02;                                              // 120 mm disc, maximum rate 10.08 Mbps
        f[2] = std::uint8_t(p == Profile::DVDROM ? 0x01 : 0x02);  // one layer, recordable layer type
        f[3] = 0x10;                                              // 0.267 um/bit, 0.74 um/track
        // A pressed disc's data area holds its data; the others give the recordable area.
        std::uint32_t blocks = md.capacity;
        if (p == Profile::DVDROM)
            if (const SimSession* last = md.lastClosedSession()) blocks = std::uint32_t(last->leadOutStart);
        putBE32(f + 4, kFirstDataSector);
        putBE32(f + 8, kFirstDataSector + std::max<std::uint32_t>(blocks, 1) - 1);
        d.insert(d.end(), f, f + sizeof f);
    } else if (format == 0x0E && dash) {
        // Five fields of 8 bytes, each led by its number: 1 the application and the last address of
        // the recordable area, 2 the recording parameters, 3 and 4 the maker's name in two halves.
        std::uint8_t f[40] = {};
        for (int i = 0; i < 5; ++i) f[i * 8] = std::uint8_t(i + 1);
        putBE24(f + 3, kFirstDataSector + md.capacity - 1);
        copyPadded(f + 17, maker, 6);
        copyPadded(f + 25, product, 6);
        d.insert(d.end(), f, f + sizeof f);
    } else if (format == 0x11 && plus) {
        // Disc category and version, size and rate, then the maker (8 bytes) and media type (3).
        std::uint8_t f[256] = {};
        f[0] = p == Profile::DVDPlusR ? 0xA1 : 0x92;
        f[1] = 0x0F;
        copyPadded(f + 19, maker, 8);
        copyPadded(f + 27, product, 3);
        d.insert(d.end(), f, f + sizeof f);
    } else if (format == 0xFF) {
        // Each structure: its format, RDS readable, the length of its answer.
        auto entry = [&](std::uint8_t code, std::uint16_t length) {
            const std::uint8_t e[4] = {code, 0x40, std::uint8_t(length >> 8), std::uint8_t(length)};
            d.insert(d.end(), e, e + 4);
        };
        entry(0x00, 2048 + 4);
        if (dash) entry(0x0E, 40 + 4);
        if (dash) entry(0x10, 2048 + 4);
        if (plus) entry(0x11, 256 + 4);
        entry(0xFF, std::uint16_t(4 + 4 * (2 + (dash ? 2 : 0) + (plus ? 1 : 0))));
    } else {
        fail(mmc::sense::kInvalidFieldInCdb);
        return;
    }
    putBE16(d.data(), std::uint16_t(d.size() - 2));
    deliver(d, alloc);
}

}  // namespace tvx::simdrive::detail
