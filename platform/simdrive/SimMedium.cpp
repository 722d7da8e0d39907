#include "platform/simdrive/SimMedium.h"

#include <algorithm>
#include <cstring>

#include "platform/discformat/CdSector.h"

namespace tvx::simdrive {

bool isCD(Profile p) {
    return p == Profile::CDROM || p == Profile::CDR || p == Profile::CDRW;
}
bool isDVD(Profile p) {
    return !isCD(p) && p != Profile::None;
}

bool overwritable(Profile p) {
    return p == Profile::DVDPlusRW || p == Profile::DVDRWRestricted;
}

// --- medium -------------------------------------------------------------------------------------

namespace {
// Blocks between the lead-out start of a closed session and the first track of the next one:
// lead-out, the next lead-in and the first pregap (first session 6750 + 4500 + 150).
std::int32_t sessionGap(const SimMedium& m) {
    if (isDVD(m.profile)) return m.sessions.size() <= 1 ? 0x2FD0 : 0xAA0;  // border-out and border-in
    return m.sessions.size() <= 1 ? 11400 : 6900;
}
}  // namespace

const SimSession* SimMedium::lastClosedSession() const {
    for (auto it = sessions.rbegin(); it != sessions.rend(); ++it)
        if (it->complete) return &*it;
    return nullptr;
}

int SimMedium::nextSessionNumber() const {
    if (!sessions.empty() && !sessions.back().complete) return sessions.back().number;
    return sessions.empty() ? 1 : sessions.back().number + 1;
}

SimTrack* SimMedium::openTrack() {
    for (auto& t : tracks)
        if (!t.complete) return &t;
    return nullptr;
}

std::optional<std::int32_t> SimMedium::nextTrackStart() const {
    if (finalized) return std::nullopt;
    if (profile == Profile::CDROM || profile == Profile::DVDROM || profile == Profile::None)
        return std::nullopt;
    std::int32_t next = 0;
    if (tracks.empty()) {
        next = 0;
    } else if (!sessions.empty() && !sessions.back().complete) {
        const SimTrack& last = tracks.back();
        next = last.end() + (isCD(profile) ? 150 : 0);
    } else {
        if (!appendable) return std::nullopt;
        next = sessions.back().leadOutStart + sessionGap(*this);
    }
    if (isDVD(profile)) next = (next + 15) & ~15;
    if (next >= static_cast<std::int32_t>(capacity)) return std::nullopt;
    return next;
}

std::uint32_t SimMedium::freeBlocks() const {
    const auto next = nextTrackStart();
    if (!next) return 0;
    return static_cast<std::uint32_t>(std::max<std::int64_t>(0, std::int64_t(capacity) - *next));
}

const SimTrack* SimMedium::trackAt(std::int32_t lba) const {
    for (const auto& t : tracks) {
        const std::int32_t from = t.start - static_cast<std::int32_t>(t.pregap);
        const std::int32_t to =
            t.complete ? t.end() : t.start + static_cast<std::int32_t>(t.reserved ? t.size : t.written);
        if (lba >= from && lba < to) return &t;
    }
    return nullptr;
}

std::vector<std::uint8_t> SimMedium::fullToc() const {
    std::vector<std::uint8_t> out(4, 0);
    if (!isCD(profile)) return {};
    int first = 0, last = 0;
    auto add = [&](int session, std::uint8_t adrCtl, std::uint8_t point, Msf a, std::uint8_t zero, Msf p) {
        const std::uint8_t d[11] = {
            std::uint8_t(session), adrCtl, 0, point, a.m, a.s, a.f, zero, p.m, p.s, p.f};
        out.insert(out.end(), d, d + 11);
    };
    const bool recordable = profile != Profile::CDROM;
    for (std::size_t si = 0; si < sessions.size(); ++si) {
        const SimSession& s = sessions[si];
        if (!s.complete) continue;
        if (!first) first = s.number;
        last = s.number;
        std::vector<const SimTrack*> ts;
        for (const auto& t : tracks)
            if (t.session == s.number) ts.push_back(&t);
        if (ts.empty()) continue;
        const std::uint8_t firstCtl = 0x10 | ts.front()->control;
        const std::uint8_t lastCtl = 0x10 | ts.back()->control;
        add(s.number, firstCtl, 0xA0, {}, 0, {std::uint8_t(ts.front()->number), s.format, 0});
        add(s.number, lastCtl, 0xA1, {}, 0, {std::uint8_t(ts.back()->number), 0, 0});
        add(s.number, lastCtl, 0xA2, {}, 0, lbaToMsf(s.leadOutStart));
        for (const SimTrack* t : ts)
            add(s.number, 0x10 | t->control, std::uint8_t(t->number), {}, 0, lbaToMsf(t->start));
        const bool lastSession = si + 1 == sessions.size() || !sessions[si + 1].complete;
        const bool more = !lastSession || (recordable && appendable && !finalized);
        if (more && recordable) {
            const std::int32_t nextStart = s.leadOutStart + (s.number == 1 ? 11400 : 6900);
            add(s.number, 0x50 | ts.back()->control, 0xB0, lbaToMsf(nextStart), s.number == 1 ? 2 : 1,
                lbaToMsf(lastLeadOutStart));
            if (s.number == 1)
                add(s.number, 0x50 | ts.back()->control, 0xC0, {0xA0, 0, 0}, 0, lbaToMsf(atipLeadInStart));
        }
    }
    if (!first) return {};
    out[0] = std::uint8_t((out.size() - 2) >> 8);
    out[1] = std::uint8_t(out.size() - 2);
    out[2] = std::uint8_t(first);
    out[3] = std::uint8_t(last);
    return out;
}

void rawSectorFrom(const SimTrack& t, std::int32_t lba, const std::uint8_t* bytes, SectorForm form,
                   std::uint8_t* raw, disc::Parity parity) {
    using disc::SectorKind;
    if (t.isAudio()) {
        std::memset(raw, 0, 2352);
        if (bytes && form == SectorForm::Audio) std::memcpy(raw, bytes, 2352);
        return;
    }
    if (bytes && form == SectorForm::Mode1Raw) {
        std::memcpy(raw, bytes, 2352);
        return;
    }
    // What follows the header, as the drive records it from the host's block: for Mode 2 the
    // sub-header first (all zero unless the host gave one: a Form 1 block), then the data.
    std::uint8_t body[disc::kMode2Bytes] = {};
    SectorKind kind = t.dataMode == 2 ? SectorKind::Mode2Form1 : SectorKind::Mode1;
    if (bytes) {
        const std::size_t n = hostBlockSize(form);
        switch (form) {
            case SectorForm::Mode1:
                kind = SectorKind::Mode1;
                std::memcpy(body, bytes, n);
                break;
            case SectorForm::Mode2:  // the host's 2336 bytes, taken as they are
                kind = SectorKind::Mode2Formless;
                std::memcpy(body, bytes, n);
                break;
            case SectorForm::Mode2Form1:
                kind = SectorKind::Mode2Form1;
                std::memcpy(body + disc::kSubHeaderBytes, bytes, n);
                break;
            case SectorForm::Mode2Form2:
                kind = SectorKind::Mode2Form2;
                disc::writeSubHeader(body, true);
                std::memcpy(body + disc::kSubHeaderBytes, bytes, n);
                break;
            case SectorForm::Mode2Mixed:  // the sub-header's 4 bytes, then the data: the form says
                std::memcpy(body + 4, bytes, n);
                std::memcpy(body, body + 4, 4);
                kind = (body[2] & 0x20) ? SectorKind::Mode2Form2 : SectorKind::Mode2Form1;
                break;
            default:
                break;
        }
    }
    // Sync, header, and the error detection and correction the drive adds.
    disc::encodeRawSector(kind, lba, body, raw, parity);
}

std::vector<std::uint8_t> rawSectorOf(const SimMedium& m, const SimTrack& t, std::int32_t lba) {
    std::vector<std::uint8_t> raw(2352);
    const auto sec = m.store.read(lba);
    rawSectorFrom(t, lba, sec ? sec->bytes.data() : nullptr, sec ? sec->form : SectorForm::Mode1, raw.data());
    return raw;
}

// --- fixtures -----------------------------------------------------------------------------------

namespace {
void setCdGeometry(SimMedium& m, int minutes) {
    if (minutes >= 80) {
        m.atipLeadInStart = msfToLba(97, 15, 0);
        m.lastLeadOutStart = msfToLba(79, 59, 74);
    } else {
        m.atipLeadInStart = msfToLba(97, 27, 0);
        m.lastLeadOutStart = msfToLba(74, 0, 0);
    }
    m.capacity = static_cast<std::uint32_t>(m.lastLeadOutStart);
}
}  // namespace

SimMedium blankCDR(int minutes) {
    SimMedium m;
    m.profile = Profile::CDR;
    setCdGeometry(m, minutes);
    return m;
}

SimMedium blankCDRW(int minutes) {
    SimMedium m = blankCDR(minutes);
    m.profile = Profile::CDRW;
    m.erasable = true;
    return m;
}

SimMedium blankDVDR() {
    SimMedium m;
    m.profile = Profile::DVDR;
    m.capacity = 2298496;
    m.lastLeadOutStart = 2298496;
    return m;
}

SimMedium blankDVDRW() {
    SimMedium m = blankDVDR();
    m.profile = Profile::DVDRWSequential;
    m.erasable = true;
    return m;
}

SimMedium blankDVDPlusR() {
    SimMedium m = blankDVDR();
    m.profile = Profile::DVDPlusR;
    m.capacity = m.lastLeadOutStart = 2295104;
    return m;
}

SimMedium dvdRWRestricted() {
    SimMedium m = dvdPlusRW(true);
    m.profile = Profile::DVDRWRestricted;
    m.capacity = m.lastLeadOutStart = blankDVDRW().capacity;
    m.sessions.back().leadOutStart = static_cast<std::int32_t>(m.capacity);
    m.tracks.back().size = m.capacity;
    return m;
}

SimMedium dvdPlusRW(bool formatted) {
    SimMedium m;
    m.profile = Profile::DVDPlusRW;
    m.erasable = true;
    m.capacity = 2295104;
    m.lastLeadOutStart = 2295104;
    m.formatted = formatted;
    if (formatted) {
        // A formatted DVD+RW reads as one complete track over the whole capacity.
        SimSession s;
        s.leadOutStart = static_cast<std::int32_t>(m.capacity);
        m.sessions.push_back(s);
        SimTrack t;
        t.size = m.capacity;
        t.form = SectorForm::DVD;
        m.tracks.push_back(t);
        m.appendable = false;
    }
    return m;
}

SimMedium writtenDisc(Profile profile, const std::vector<SessionSource>& sessions, bool appendable,
                      int minutes) {
    SimMedium m;
    m.profile = profile;
    m.erasable = profile == Profile::CDRW || profile == Profile::DVDRWSequential;
    if (isCD(profile)) {
        setCdGeometry(m, minutes);
    } else {
        m.capacity = 2298496;
        m.lastLeadOutStart = 2298496;
    }
    int number = 1;
    for (const SessionSource& src : sessions) {
        std::int32_t pos = 0;
        if (!m.sessions.empty()) pos = m.sessions.back().leadOutStart + sessionGap(m);
        // Where the drive's own next writable address would put it: a DVD's in whole ECC blocks.
        if (isDVD(profile)) pos = (pos + 15) & ~15;
        SimSession s;
        s.number = static_cast<int>(m.sessions.size()) + 1;
        s.format = src.format;
        s.firstTrack = number;
        for (std::size_t i = 0; i < src.tracks.size(); ++i) {
            const TrackSource& ts = src.tracks[i];
            SimTrack t;
            t.number = number++;
            t.session = s.number;
            t.control = ts.audio ? 0 : 4;
            t.dataMode = ts.audio ? 0 : ts.dataMode;
            t.form = isDVD(profile)     ? SectorForm::DVD
                     : ts.audio         ? SectorForm::Audio
                     : ts.dataMode == 2 ? SectorForm::Mode2Form1
                                        : SectorForm::Mode1;
            const std::uint32_t bs = hostBlockSize(t.form);
            const std::uint64_t sourceBytes = ts.file ? ts.file->size() : ts.bytes.size();
            std::uint32_t blocks = ts.file || !ts.bytes.empty()
                                       ? static_cast<std::uint32_t>((sourceBytes + bs - 1) / bs)
                                       : ts.blocks;
            if (isCD(profile)) {
                // Index 0 of the first track lies before LBA 0 (or before the session's first
                // track), and on past it when the disc's first track has a longer pregap; later
                // tracks take theirs from the space after the previous track.
                const bool discFirst = i == 0 && m.sessions.empty();
                t.pregap = discFirst ? std::max<std::uint32_t>(150, ts.pregap) : i == 0 ? 150 : ts.pregap;
                if (i > 0 || discFirst) pos += static_cast<std::int32_t>(t.pregap) - (i == 0 ? 150 : 0);
                if (ts.audio) {
                    t.isrc = ts.isrc;
                    t.control = ts.control & 0x0B;
                }
            }
            t.start = pos;
            if (ts.file) {
                m.store.writeFromFile(t.start, t.form, ts.file, 0, blocks);
            } else if (!ts.bytes.empty()) {
                std::vector<std::uint8_t> padded(ts.bytes);
                padded.resize(std::size_t(blocks) * bs, 0);
                m.store.write(t.start, t.form, padded.data(), blocks);
            } else if (blocks) {
                m.store.writeZeros(t.start, t.form, blocks);
            }
            if (t.pregap) m.store.writeZeros(t.start - static_cast<std::int32_t>(t.pregap), t.form, t.pregap);
            if (ts.pregapFile && t.pregap && isCD(profile)) {
                const std::uint32_t held = static_cast<std::uint32_t>(
                    std::min<std::uint64_t>(t.pregap, (ts.pregapFile->size() + bs - 1) / bs));
                m.store.writeFromFile(t.start - static_cast<std::int32_t>(held), t.form, ts.pregapFile, 0,
                                      held);
            }
            if (ts.trackAtOnce && isCD(profile)) {
                t.unreadableTail = 2;
                blocks += 2;
            }
            t.size = blocks;
            pos = t.end();
            m.tracks.push_back(t);
        }
        s.lastTrack = number - 1;
        s.leadOutStart = pos;
        s.complete = true;
        m.sessions.push_back(s);
    }
    m.appendable = appendable && profile != Profile::CDROM && profile != Profile::DVDROM;
    m.finalized = !m.appendable;
    return m;
}

}  // namespace tvx::simdrive
