// The simulated drive's recording: the buffer, track-at-once, session-at-once and random writes,
// SYNCHRONIZE CACHE, CLOSE TRACK/SESSION, RESERVE TRACK and SEND CUE SHEET.
#include "platform/simdrive/SimDriveExec.h"

namespace tvx::simdrive::detail {

namespace {

// Maps the low nibble of the page 05 data block type to a sector form. The caller masks the value
// first, and writeTao turns an empty result into an illegal-mode refusal before anything is
// recorded.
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

// The CD-Text packs in a captured lead-in: every 4 six-bit symbols give 3 bytes, every 24 give
// one 18-byte pack; the packs repeat through the lead-in, so the first cycle is kept.
std::vector<CdTextPack> packsFromLeadIn(const std::vector<std::uint8_t>& raw) {
    // Works through whole 24-symbol groups only, so a shorter remainder at the end is ignored.
    // Only the low six bits of each symbol count: the symbols 20 08 00 00 (hex) give the bytes 80
    // 80 00.
    std::vector<CdTextPack> packs;
    for (std::size_t off = 0; off + 24 <= raw.size(); off += 24) {
        CdTextPack p{};
        for (int g = 0; g < 6; ++g) {
            const std::uint8_t* s = &raw[off + g * 4];
            p[g * 3] = std::uint8_t((s[0] & 0x3F) << 2 | (s[1] & 0x3F) >> 4);
            p[g * 3 + 1] = std::uint8_t((s[1] & 0x0F) << 4 | (s[2] & 0x3F) >> 2);
            p[g * 3 + 2] = std::uint8_t((s[2] & 0x03) << 6 | (s[3] & 0x3F));
        }
        // A repeat is recognised by the first pack alone, so the scan ends at the next pack equal
        // to it. The cap of 2048 below bounds the result when no repeat turns up.
        if (!packs.empty() && p == packs.front()) break;
        packs.push_back(p);
        if (packs.size() >= 2048) break;
    }
    return packs;
}

}  // namespace

// The buffer level is worked out on demand from the time since bufferAt, not by a running timer.
// At 1000 KB/s, half a second takes off 500,000 bytes. bufferAt moves forward even when nothing is
// being recorded, so idle time is not charged to a later track.
void Exec::drain() {
    const Nanos now = clock_.monotonicNow();
    const bool recording = s_.sao || (mediumPresent() && m().openTrack());
    if (recording && s_.bufferFill) {
        const double seconds = std::chrono::duration<double>(now - s_.bufferAt).count();
        const double drained = seconds * writeSpeedKBs() * 1000.0;
        if (drained >= double(s_.bufferFill)) {
            s_.bufferFill = 0;
            // Ran dry while recording: without buffer-underrun protection the laser stops mid-track.
            if (spec_.underrunFails && !(s_.page05[wp::kWriteType] & wp::kBufe)) s_.underran = true;
        } else {
            // drained is below bufferFill in this branch, so the unsigned subtraction cannot wrap.
            s_.bufferFill -= std::uint64_t(drained);
        }
    }
    s_.bufferAt = now;
}

// Drains first, so that the time already elapsed is charged against the old level and not against
// the new bytes. Only a byte count is kept here, the data having gone to the store already;
// whatever exceeds the buffer size is dropped from the count.
void Exec::fillBuffer(std::uint64_t bytes) {
    drain();
    s_.bufferFill = std::min<std::uint64_t>(s_.bufferFill + bytes, std::uint64_t(spec_.bufferKB) * 1024);
}

void Exec::beginTestWriteIfAsked(bool testWrite) {
    // The Test Write bit is defined for a CD and for a DVD-R or DVD-RW recorded sequentially only;
    // a drive writes any other disc (a DVD+R, DVD+RW, restricted overwrite) whatever it says.
    const Profile p = m().profile;
    const bool defined = isCD(p) || p == Profile::DVDR || p == Profile::DVDRWSequential;
    // The snapshot is the medium as it was before the test write, and closeSessionNow or
    // finalizeSao puts it back. One that exists is kept, since a second track in the same test
    // session would otherwise save a medium that already holds test data.
    if (testWrite && defined && !s_.testSnapshot) s_.testSnapshot = *s_.medium;
}

// Makes the checks common to all writes, then hands over to the routine for the medium and
// recording state. A vendor write has no address or count taken from its CDB: both follow from the
// transfer length and the current write position.
void Exec::write(bool vendor) {
    std::int32_t lba = 0;
    std::uint32_t count = 0;
    if (!vendor) {
        // The address is signed, because blocks before the program area have negative addresses:
        // FFFFFF6A is -150.
        lba = std::int32_t(getBE32(c_ + 2));
        count = getBE16(c_ + 7);
        // A transfer of zero blocks succeeds without touching the medium, and so comes before the
        // profile and buffer checks.
        if (count == 0) return;
    }
    SimMedium& md = m();
    if (md.profile == Profile::CDROM || md.profile == Profile::DVDROM ||
        (!spec_.writesCD && isCD(md.profile)) || (!spec_.writesDVD && isDVD(md.profile))) {
        fail(mmc::sense::kCannotWriteIncompatibleFormat);
        return;
    }
    if (q_.direction != DataDirection::ToDevice || !q_.buffer) {
        fail(mmc::sense::kInvalidFieldInCdb);
        return;
    }
    // Brings the level up to date before the test, so that a gap since the last write is noticed
    // by this command. The underrun flag then refuses further writes until syncCache or
    // closeOpenTrack clears it.
    drain();
    if (s_.underran) {
        fail(mmc::sense::kLossOfStreaming);  // the track was cut when the buffer ran empty
        return;
    }
    bool ok;
    // Overwritable media are tested first, as they have no write position to append to; that is
    // also why a vendor write, which names no address, is refused on them.
    if (overwritable(md.profile)) {
        if (vendor) {
            fail(mmc::sense::kIllegalModeForTrack);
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
        fail(mmc::sense::kInvalidFieldInCdb);
        return false;
    }
    // The negative test comes first and the sum is taken in 64 bits, so neither a negative address
    // nor a large count can wrap round to a value that passes.
    if (lba < 0 || std::uint64_t(lba) + count > md.capacity) {
        fail(mmc::sense::kLbaOutOfRange);
        return false;
    }
    // Restricted overwrite rewrites whole ECC blocks only.
    if (md.profile == Profile::DVDRWRestricted && (lba % 16 || count % 16)) {
        fail(mmc::sense::kInvalidAddressForWrite);
        return false;
    }
    // This replaces the medium's whole state, so it must come before the store write, or the new
    // blocks would be lost with the old state.
    if (!md.formatted) md = dvdPlusRW(true);  // a write to a blank DVD+RW starts its format
    if (!md.store.write(lba, SectorForm::DVD, q_.buffer, count)) {
        fail(mmc::sense::kWriteError);
        return false;
    }
    fillBuffer(q_.length);
    return true;
}

// Appends to the open track, or opens a new one at the next writable address. Every check on the
// parameters, address and room is made before the medium is changed, so a write refused by them
// leaves no half-made track or session behind.
bool Exec::writeTao(std::int32_t lba, std::uint32_t count, bool vendor) {
    SimMedium& md = m();
    const auto& p = s_.page05;
    const std::uint8_t writeType = p[wp::kWriteType] & wp::kLowNibble;
    const bool cd = isCD(md.profile);
    if (cd && writeType == wp::kSessionAtOnce) {  // session at once without a cue sheet
        fail(mmc::sense::kCommandSequenceError);
        return false;
    }
    // DVD+R takes no write parameters: its drives ignore page 05.
    if (cd ? writeType > 1 : (md.profile != Profile::DVDPlusR && writeType != 0 && writeType != 2)) {
        fail(mmc::sense::kIllegalModeForTrack);
        return false;
    }
    std::optional<SectorForm> form = cd ? formForBlockType(p[wp::kDataBlockType] & wp::kLowNibble)
                                        : std::optional<SectorForm>(SectorForm::DVD);
    if (!form) {
        fail(mmc::sense::kIllegalModeForTrack);
        return false;
    }
    const std::uint32_t bs = hostBlockSize(*form);
    // The vendor command's block count comes from the length: 65536 bytes at 2048 per block are 32
    // blocks. A standard write must instead match its own count exactly.
    if (vendor) {
        if (q_.length % bs) {
            fail(mmc::sense::kInvalidFieldInCdb);
            return false;
        }
        count = q_.length / bs;
    } else if (q_.length != std::uint64_t(count) * bs) {
        fail(mmc::sense::kInvalidFieldInCdb);
        return false;
    }
    SimTrack* t = md.openTrack();
    // Disc at once on DVD-R/-RW writes lead-in, data and lead-out in one pass, so the size must be
    // reserved before the first block.
    const bool dvdDao =
        (md.profile == Profile::DVDR || md.profile == Profile::DVDRWSequential) && writeType == 2;
    if (dvdDao && !(t && t->reserved)) {
        fail(mmc::sense::kCommandSequenceError);
        return false;
    }
    std::int32_t nwa;
    if (t) {
        // The next writable address follows the blocks already written: a track starting at 1000
        // with 32 written continues at 1032.
        nwa = t->start + std::int32_t(t->written);
        // An open track with nothing written, such as a fresh reservation, passes this test and
        // takes its block type from the first write.
        if (t->written && s_.openTrackBlockType != (p[wp::kDataBlockType] & wp::kLowNibble) && cd) {
            fail(mmc::sense::kIllegalModeForTrack);  // the block type may not change inside a track
            return false;
        }
    } else {
        const auto next = md.nextTrackStart();
        if (!next) {
            fail(mmc::sense::kInvalidAddressForWrite);
            return false;
        }
        nwa = *next;
    }
    if (vendor) lba = nwa;
    if (lba != nwa) {
        fail(mmc::sense::kInvalidAddressForWrite);
        return false;
    }
    // A track-at-once CD track ends in 2 run-out blocks, which must lie before the last possible
    // start of the lead-out as well (a reservation holds its own).
    const std::int64_t runOut = cd ? 2 : 0;
    // A reservation limits the write to what is left of it, otherwise the disc does. On a CD with
    // capacity 1000 and next address 900, 98 blocks fit, as 2 are kept for run-out. The clamp at
    // zero keeps a negative remainder from becoming a huge unsigned one.
    const std::uint32_t room =
        t && t->reserved ? t->size - t->written
                         : std::uint32_t(std::max<std::int64_t>(0, std::int64_t(md.capacity) - runOut - nwa));
    if (count > room) {
        fail(t && t->reserved ? mmc::sense::kEndOfUserAreaOnTrack : mmc::sense::kLbaOutOfRange);
        return false;
    }
    // Checked on a track's first write only, since control and form are fixed then and later
    // writes do not read the track mode again. The data bit must be set exactly when the form is
    // not audio.
    if (cd && (!t || t->written == 0) &&
        ((p[wp::kTrackMode] & wp::kDataTrack) != 0) != (*form != SectorForm::Audio)) {
        fail(mmc::sense::kIllegalModeForTrack);  // track mode and data block type disagree
        return false;
    }
    // Must stay after the last check and before the first change: earlier, a refused write would
    // leave a snapshot behind; later, the snapshot would already contain the new track.
    beginTestWriteIfAsked(p[wp::kWriteType] & wp::kTestWrite);
    SimMedium& w = m();
    // With no open track, one is created here, along with a session if the last one is complete.
    // The session goes in first because the track takes its number from it.
    if (!t) {
        if (w.sessions.empty() || w.sessions.back().complete) {
            SimSession s;
            s.number = w.nextSessionNumber();
            s.firstTrack = s.lastTrack = w.nextTrackNumber();
            s.complete = false;
            s.format = p[wp::kSessionFormat];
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
        // Taken only after push_back, which may move the vector's elements.
        t = &w.tracks.back();
    }
    // The first write settles the track's properties. This covers reservations too, which
    // reserveTrack leaves without a control value or form.
    if (t->written == 0) {
        t->control = cd ? (p[wp::kTrackMode] & wp::kLowNibble) : wp::kDataTrack;
        t->form = *form;
        // Audio is mode 0 and Mode 1 is 1; the other CD forms are mode 2, while a DVD track counts
        // as mode 1.
        t->dataMode = *form == SectorForm::Audio ? 0 : (*form == SectorForm::Mode1 ? 1 : (cd ? 2 : 1));
        s_.openTrackBlockType = p[wp::kDataBlockType] & wp::kLowNibble;
        // The pregap lies before the track's start: for a track at 0 with a pregap of 150, blocks
        // -150 to -1 are zeroed.
        if (t->pregap) w.store.writeZeros(t->start - std::int32_t(t->pregap), *form, t->pregap);
    }
    if (!w.store.write(lba, *form, q_.buffer, count)) {
        fail(mmc::sense::kWriteError);
        return false;
    }
    // Counted only after the store accepts the blocks, so a failed write does not move the next
    // writable address.
    t->written += count;
    fillBuffer(q_.length);
    return true;
}

// Runs in two passes: the first splits the transfer into pieces, one per cue region touched, and
// the second stores them. A transfer that does not fit the cue sheet is thus refused before any of
// it is recorded.
bool Exec::writeSao(std::int32_t lba, std::uint32_t count, bool vendor) {
    auto& sao = *s_.sao;
    if (!vendor && lba != sao.writePos) {
        fail(mmc::sense::kInvalidAddressForWrite);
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
    // Regions are half-open, so the block at a region's end belongs to the next one.
    auto regionAt = [&](std::int32_t a) -> const CueRegion* {
        for (const auto& r : sao.regions)
            if (a >= r.start && a < r.end) return &r;
        return nullptr;
    };
    // Progress is measured in bytes for a vendor write, which has no block count, and in blocks
    // otherwise. Bytes cannot simply be divided up front, because the block size may change from
    // region to region.
    while (vendor ? bytes < q_.length : blocks < count) {
        const CueRegion* r = regionAt(pos);
        if (!r) {
            fail(mmc::sense::kInvalidAddressForWrite);  // past the lead-out of the cue sheet
            return false;
        }
        // The drive makes these blocks itself, so they move the position without using host data.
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
        // Reached when a vendor transfer ends in part of a block: 5000 bytes at 2352 per block
        // give a piece of 2, then 296 bytes that fill no block.
        if (n == 0) {
            fail(mmc::sense::kInvalidFieldInCdb);
            return false;
        }
        pieces.push_back({pos, r->form, bytes, n});
        bytes += std::uint64_t(n) * bs;
        blocks += n;
        pos += std::int32_t(n);
    }
    // For a standard write this is the first comparison of the length with the regions' block
    // sizes. It must precede the second pass, which reads the host buffer at the computed offsets.
    if (bytes != q_.length) {
        fail(mmc::sense::kInvalidFieldInCdb);
        return false;
    }
    SimMedium& md = m();
    for (const Piece& pc : pieces) {
        // Lead-in blocks are 96 bytes each, or four CD-Text packs in six-bit symbols. They are
        // kept raw as well as stored, and finalizeSao decodes them. The limit is tested before
        // each append, so the last piece may run past it.
        if (pc.form == SectorForm::LeadInText) {
            const std::size_t n = std::size_t(pc.count) * 96;
            if (sao.leadInRaw.size() < kMaxLeadInCapture)
                sao.leadInRaw.insert(sao.leadInRaw.end(), q_.buffer + pc.offset, q_.buffer + pc.offset + n);
        }
        if (!md.store.write(pc.lba, pc.form, q_.buffer + pc.offset, pc.count)) {
            fail(mmc::sense::kWriteError);
            return false;
        }
    }
    // Skip drive-generated regions up to the next host block.
    while (const CueRegion* r = regionAt(pos)) {
        if (r->host) break;
        pos = r->end;
    }
    // The next standard write must start exactly here. Skipping generated regions can carry the
    // position beyond the lead-out's start, so completion is tested with >= leadOut.
    sao.writePos = pos;
    fillBuffer(bytes);
    return true;
}

// Needs at least one session and one track, as it takes the last of each. The lead-out is placed
// at the end of the last track.
void Exec::finishSession(bool appendable) {
    SimMedium& md = m();
    SimSession& s = md.sessions.back();
    s.complete = true;
    s.leadOutStart = md.tracks.back().end();
    md.appendable = appendable;
    md.finalized = !appendable;
    // A disc with no room for another track is finalized even if the host asked to keep it
    // appendable.
    if (appendable && !md.nextTrackStart()) {
        md.appendable = false;
        md.finalized = true;
    }
}

// Turns the finished cue sheet into tracks and a session. The recording state is moved out and
// reset first, so the drive is no longer in session-at-once mode whatever follows.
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
        if (r.tno == 0 || r.tno == mmc::toc::kLeadOutTrack) continue;
        // Consecutive regions with the same track number are merged into one track. The lead-in
        // and lead-out were skipped above.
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
        // Index 0 is the pregap, so it pushes the start forward: a region from 850 to 1000 gives a
        // pregap of 150 and a start of 1000. Index 1 then sets the start, and higher indexes are
        // only listed.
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
    // A track runs up to the next track's pregap, not to its start, and the last one up to the
    // lead-out. With track 1 at 0 and track 2 at 1000 after a pregap of 150, track 1 has 850
    // blocks.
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
    // One mode 2 track, or a lead-in entry with the matching data form, is enough to change the
    // format of the whole session.
    for (const auto& t : tracks)
        if (t.dataMode == 2) s.format = 0x20;
    for (const CueRegion& r : sao.regions)
        if (r.tno == 0 && (r.dataForm & 0x3F) == 0x24) s.format = 0x20;
    md.sessions.push_back(s);
    for (auto& t : tracks) {
        for (const auto& [tno, isrc] : sao.isrcs)
            if (tno == t.number) t.isrc = isrc;
        md.tracks.push_back(t);
    }
    if (!sao.mcn.empty()) md.mcn = sao.mcn;
    // CD-Text is taken from the first session only; the new session is already in the list, hence
    // the comparison with 1.
    if (!sao.leadInRaw.empty() && md.sessions.size() == 1) md.cdText = packsFromLeadIn(sao.leadInRaw);
    const std::uint8_t multi = s_.page05[wp::kTrackMode] >> 6;
    finishSession(multi == wp::kMultiSessionNext);
    // Replaces the lead-out that finishSession derived from the last track with the one the cue
    // sheet gave.
    md.sessions.back().leadOutStart = leadOut;
    s_.record.events.push_back("session at once written");
    // Restoring the snapshot comes last, since the steps above work on the live medium and their
    // result is what a test write throws away.
    if (sao.testWrite && s_.testSnapshot) {
        s_.medium = std::move(s_.testSnapshot);
        s_.record.events.push_back("test write discarded");
    }
    s_.testSnapshot.reset();
    s_.bufferFill = 0;
}

// A session-at-once recording is completed here only once the host has supplied all its blocks; an
// earlier flush leaves it open. Clearing the underrun flag lets the host write again.
void Exec::syncCache() {
    s_.underran = false;
    if (s_.sao) {
        if (s_.sao->writePos >= s_.sao->leadOut) finalizeSao();
        return;
    }
    s_.bufferFill = 0;
    finishOnFlush();
}

void Exec::finishOnFlush() {
    if (!mediumPresent() || !sequential()) return;
    SimMedium& md = m();
    SimTrack* t = md.openTrack();
    if (!t || t->written == 0) return;
    const std::uint8_t writeType = s_.page05[wp::kWriteType] & wp::kLowNibble;
    if (isCD(md.profile) && writeType == wp::kTrackAtOnce) {
        // The end of a track-at-once track: run-out, the track closed, the next pregap ahead. A
        // reservation still being filled is left open.
        if (t->reserved && t->written < t->size) return;
        // The track number is remembered so that a later CLOSE TRACK for it goes to
        // closeAfterFlush instead of failing as a close of a complete track.
        const std::uint16_t number = t->number;
        if (const Fail f = closeOpenTrack(*t); f.key) return;
        s_.flushClosedTrack = number;
        return;
    }
    const bool dvdDao = (md.profile == Profile::DVDR || md.profile == Profile::DVDRWSequential) &&
                        writeType == wp::kSessionAtOnce;
    // Disc at once on DVD-R/-RW ends when the reservation is written: the drive pads the last ECC
    // block, writes the lead-out and closes the disc. A reservation short of that stays open.
    if (!dvdDao || !t->reserved || t->size - t->written >= 16) return;
    // Copied before the session is closed, because closing a test write replaces the medium and t
    // would then point into the old one. With 1600 blocks reserved, 1590 written reaches this
    // point, while 1584 leaves a whole ECC block and keeps the track open.
    const std::uint16_t number = t->number;
    if (const Fail f = closeOpenTrack(*t); f.key) return;
    closeSessionNow(false);
    s_.flushClosedTrack = number;
    s_.flushClosedSession = true;
    // With Immed the lead-out is written in the background; without, the flush returns after it.
    startOrHold(c_[1] & 0x02, spec_.closeSession, mmc::asc::kQualLongWriteInProgress);
}

// Answers a close that the flush has already carried out: it succeeds unless the drive's spec
// names a sense to refuse it with.
void Exec::closeAfterFlush() {
    if (spec_.closeAfterFlushRefused) fail(*spec_.closeAfterFlushRefused);
}

// Ends the session on the live medium, then puts the snapshot back if this was a test write.
// References to tracks or sessions must not be used after this call.
void Exec::closeSessionNow(bool appendable) {
    const bool testWrite = s_.testSnapshot.has_value();
    finishSession(appendable);
    s_.record.events.push_back("close session");
    if (testWrite) {
        s_.medium = std::move(s_.testSnapshot);
        s_.testSnapshot.reset();
        s_.record.events.push_back("test write discarded");
    }
}

// Returns a sense value instead of failing the command itself; callers test its key, which is zero
// on success. A reservation is padded to its full size, while other tracks end where the writing
// stopped and must not be empty.
Fail Exec::closeOpenTrack(SimTrack& t) {
    SimMedium& md = m();
    if (t.reserved) {
        if (t.written < t.size)
            md.store.writeZeros(t.start + std::int32_t(t.written), t.form,
                                t.size - t.written);  // padded by the drive
    } else {
        if (t.written == 0) return mmc::sense::kCurrentProgramAreaEmpty;
        t.size = t.written;
        if (isCD(md.profile)) {
            // The zeros are written before size grows, so they follow the last host block. A CD
            // track with 300 blocks written ends with size 302, its last 2 marked unreadable.
            md.store.writeZeros(t.end(), t.form, 2);
            t.size += 2;  // run-out
            t.unreadableTail = 2;
        }
    }
    t.written = t.size;
    t.complete = true;
    // No block type can match 0xFF, as the types are masked to four bits.
    s_.openTrackBlockType = 0xFF;
    s_.underran = false;
    s_.record.events.push_back("close track " + std::to_string(t.number));
    return mmc::sense::kNone;
}

// Function 1 closes the track named in the CDB, function 2 the session, and 5 and 6 are accepted
// for DVD+R only. Overwritable media have no tracks to close and return early.
void Exec::closeTrackSession() {
    const bool immed = c_[1] & 0x01;
    const std::uint8_t fn = c_[2] & 0x07;
    const std::uint16_t number = getBE16(c_ + 4);
    SimMedium& md = m();
    if (overwritable(md.profile)) {
        if (fn == 0 || fn == 1 || fn == 2) {
            if (fn != 1) s_.busyUntil = Nanos{0};  // ends a background format
            return;
        }
        fail(mmc::sense::kInvalidFieldInCdb);
        return;
    }
    if (!sequential()) {
        fail(mmc::sense::kCannotWriteIncompatibleFormat);
        return;
    }
    if (fn == 1) {
        if (s_.sao) {
            fail(mmc::sense::kCommandSequenceError);
            return;
        }
        for (auto& t : md.tracks) {
            if (t.number != number) continue;
            if (t.complete) {
                // A complete track is normally an error here, except the one that the last flush
                // closed by itself.
                if (s_.flushClosedTrack == number)
                    closeAfterFlush();
                else
                    fail(mmc::sense::kInvalidFieldInCdb);
                return;
            }
            const Fail f = closeOpenTrack(t);
            if (f.key) fail(f);
            return;
        }
        fail(mmc::sense::kInvalidFieldInCdb);
        return;
    }
    const bool plusR = md.profile == Profile::DVDPlusR;
    if (fn != 2 && !(plusR && (fn == 5 || fn == 6))) {
        fail(mmc::sense::kInvalidFieldInCdb);
        return;
    }
    if (s_.sao) {
        // The session can be built only when the write position has reached the lead-out; a
        // shorter recording is refused and stays open.
        if (s_.sao->writePos >= s_.sao->leadOut)
            finalizeSao();
        else
            fail(s_.sao->writePos == s_.sao->regions.front().start
                     ? mmc::sense::kCurrentProgramAreaEmpty
                     : mmc::sense::kSessionFixationIncompleteTrack);
        return;
    }
    if (md.sessions.empty() || md.sessions.back().complete) {  // nothing open: nothing to close
        if (s_.flushClosedSession) closeAfterFlush();
        return;
    }
    for (auto& t : md.tracks) {
        if (t.complete) continue;
        // A DVD is written in 16-block ECC blocks: the drive pads the last one of a reservation.
        const bool lastEccBlock = isDVD(md.profile) && t.written && t.size - t.written < 16;
        // Every open track must be closed before the session. A reservation still short by a whole
        // ECC block or more stops the command, while one with 1590 of 1600 blocks written is
        // padded. The size difference has meaning for reserved tracks only.
        if (t.reserved && t.written < t.size && !lastEccBlock) {
            fail(mmc::sense::kEmptyOrPartialReservedTrack);
            return;
        }
        const Fail f = closeOpenTrack(t);
        if (f.key) {
            fail(f);
            return;
        }
    }
    // An empty open session (a track reserved and dropped) leaves nothing to close.
    // A DVD+R session stays open for more unless the disc is finalized (functions 5 and 6); disc at
    // once on DVD-R/-RW always closes the disc.
    const bool dvdDao = (md.profile == Profile::DVDR || md.profile == Profile::DVDRWSequential) &&
                        (s_.page05[wp::kWriteType] & wp::kLowNibble) == wp::kSessionAtOnce;
    // Decides whether the disc stays appendable. DVD+R goes by the function code alone; other
    // media go by the multi-session bits at the top of the track mode byte, which disc at once
    // overrides.
    closeSessionNow(plusR ? fn == 2 : !dvdDao && (s_.page05[wp::kTrackMode] >> 6) == wp::kMultiSessionNext);
    startOrHold(immed, spec_.closeSession, mmc::asc::kQualOperationInProgress);
}

// Adds an open track of fixed size without writing data. Its control and form are left for
// writeTao to set on the first write.
void Exec::reserveTrack() {
    const std::uint32_t size = getBE32(c_ + 5);
    SimMedium& md = m();
    if (!sequential()) {
        fail(mmc::sense::kCannotWriteIncompatibleFormat);
        return;
    }
    if (s_.sao || md.openTrack()) {
        SimTrack* t = md.openTrack();
        // Several reservations may stand side by side while the open one is still empty. An open
        // track without a reservation, or one partly written, blocks a new one.
        if (s_.sao || (t && (!t->reserved || t->written))) {
            fail(mmc::sense::kCommandSequenceError);
            return;
        }
    }
    if (size == 0) {
        fail(mmc::sense::kInvalidFieldInCdb);
        return;
    }
    const auto next = md.nextTrackStart();
    if (!next) {
        fail(mmc::sense::kInvalidAddressForWrite);
        return;
    }
    const bool cd = isCD(md.profile);
    // DVD reservations are rounded up to whole 16-block ECC blocks: 100 becomes 112. CD sizes are
    // taken as given.
    std::uint32_t blocks = cd ? size : (size + 15) & ~15u;
    if (std::int64_t(*next) + blocks > std::int64_t(md.capacity) || md.nextTrackNumber() > 99) {
        fail(cd ? mmc::sense::kInvalidFieldInCdb : mmc::sense::kNoMoreTrackReservations);
        return;
    }
    beginTestWriteIfAsked(s_.page05[wp::kWriteType] & wp::kTestWrite);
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

// Accepts the layout for a session-at-once recording. Nothing is written yet: once s_.sao is set,
// write() sends the blocks to writeSao, and the session appears on the medium only in finalizeSao.
void Exec::sendCueSheet() {
    const std::uint32_t length = getBE24(c_ + 6);
    SimMedium& md = m();
    if (!isCD(md.profile) || md.profile == Profile::CDROM) {
        fail(mmc::sense::kCannotWriteIncompatibleFormat);
        return;
    }
    if ((s_.page05[wp::kWriteType] & wp::kLowNibble) != wp::kSessionAtOnce || md.openTrack() ||
        (!md.sessions.empty() && !md.sessions.back().complete)) {
        fail(mmc::sense::kCommandSequenceError);
        return;
    }
    // Cue sheet entries are 8 bytes long, so 32 bytes are four entries. The host buffer may be
    // larger than the sheet, but not smaller.
    if (length == 0 || length % 8 || q_.direction != DataDirection::ToDevice || !q_.buffer ||
        q_.length < length) {
        fail(mmc::sense::kParameterListLengthError);
        return;
    }
    const auto next = md.nextTrackStart();
    if (!next) {
        fail(mmc::sense::kInvalidAddressForWrite);
        return;
    }
    CueSheetContext context;
    context.firstTrack = md.nextTrackNumber();
    context.nextWritable = *next;
    context.firstSession = md.sessions.empty();
    context.atipLeadInStart = md.atipLeadInStart;
    context.lastLeadOutStart = md.lastLeadOutStart;
    const std::uint8_t* p = q_.buffer;
    CueSheetResult parsed = parseCueSheet(p, length, context);
    if (const auto* refused = std::get_if<CueRejection>(&parsed)) {
        fail(refused->sense);
        return;
    }
    CueSheetLayout& layout = std::get<CueSheetLayout>(parsed);
    SimMmcDrive::State::Sao sao;
    sao.regions = std::move(layout.regions);
    sao.leadOut = layout.leadOut;
    sao.leadOutForm = layout.leadOutForm;
    // The first write must land on the first block the host supplies, not on a region the drive
    // generates.
    sao.writePos = layout.firstHostBlock;
    sao.testWrite = s_.page05[wp::kWriteType] & wp::kTestWrite;
    sao.mcn = std::move(layout.mcn);
    sao.isrcs = std::move(layout.isrcs);
    // Done after parsing, so a rejected sheet leaves no snapshot, and before sao is moved away
    // below.
    beginTestWriteIfAsked(sao.testWrite);
    s_.sao = std::move(sao);
    s_.record.cueSheets.emplace_back(p, p + length);
    r_.transferred = length;
}

}  // namespace tvx::simdrive::detail
