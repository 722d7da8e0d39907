#include "engine/burn/process/CueSheets.h"

#include <algorithm>
#include <new>
#include <string>

#include "engine/burn/producers/DPM_Blank.h"
#include "platform/core/Msf.h"
#include "platform/device/Mmc.h"

namespace {

// CTL/ADR (MMC-5, table 539): ADR 1 with control 0 (audio) or 4 (data).
constexpr std::uint8_t kCtlAudio = 0x01;
constexpr std::uint8_t kCtlData = 0x41;
constexpr std::uint8_t kAdrCatalog = 0x02;
constexpr std::uint8_t kAdrIsrc = 0x03;
constexpr std::uint8_t kTnoLeadIn = 0x00;
constexpr std::uint8_t kTnoLeadOut = 0xAA;
// Data forms (MMC-5, tables 540-542).
constexpr std::uint8_t kFormCDDA = 0x00;
constexpr std::uint8_t kFormCDDAGenerated = 0x01;
constexpr std::uint8_t kFormMode1 = 0x10;
constexpr std::uint8_t kFormMode1Generated = 0x14;
constexpr std::uint8_t kFormXA = 0x20;
constexpr std::uint8_t kFormXAGenerated = 0x24;
constexpr std::uint8_t kFormLeadInText = 0x41;
constexpr std::uint32_t kPregap = 150;
// The blocks a data track ends with before the audio behind it (the change of mode).
constexpr std::uint32_t kTrailing = 2;
constexpr std::uint32_t kMinDataRunOut = 300;

// One session's cue sheet and block stream under construction.
class Builder {
  public:
    Builder(mySession& s, std::vector<std::unique_ptr<DPM_Base>>& owned) : s_(s), owned_(owned) {
        s_.producers.emplace();
        s_.totalBlocks = 0;
        s_.cueSheet.clear();
        s_.cueSheet.reserve(1000);
    }

    // A catalog number (ADR 2: 13 digits over two entries, bytes 1-7 and 1-6) or a track's ISRC
    // (ADR 3: the track in byte 1, 12 characters in bytes 2-7 of both), ahead of what they belong
    // to (MMC-5, 6.33.3.6 and 6.33.3.7).
    void codes(std::uint8_t ctlAdr, std::uint8_t tno, const std::string& text) {
        std::uint8_t e[16] = {ctlAdr, 0, 0, 0, 0, 0, 0, 0, ctlAdr};
        if ((ctlAdr & 0x0F) == kAdrCatalog) {
            std::copy_n(text.begin(), 7, e + 1);
            std::copy_n(text.begin() + 7, 6, e + 9);
        } else {
            e[1] = e[9] = tno;
            std::copy_n(text.begin(), 6, e + 2);
            std::copy_n(text.begin() + 6, 6, e + 10);
        }
        s_.cueSheet.insert(s_.cueSheet.end(), e, e + 16);
    }
    void entry(std::uint8_t ctl, std::uint8_t tno, std::uint8_t index, std::uint8_t form, std::int64_t p) {
        // Absolute time of the position (plain numbers, not BCD), each kept to a byte.
        const tvx::msf::Msf a = tvx::msf::msfOfFrames(p);
        const std::uint8_t e[8] = {ctl, tno, index, form, 0, a.m, a.s, a.f};
        s_.cueSheet.insert(s_.cueSheet.end(), e, e + 8);
    }
    void blank(std::uint32_t blockSize, std::uint32_t count) {
        auto b = std::make_unique<DPM_Blank>(blockSize, count);
        b->PrepareAll(nullptr, nullptr, nullptr);
        produce(b.get());
        owned_.push_back(std::move(b));
    }
    void produce(DPM_Base* producer) {
        if (producer == nullptr) return;
        s_.producers->push_back(producer);
        s_.totalBlocks += producer->TotalBlocks();
    }

  private:
    mySession& s_;
    std::vector<std::unique_ptr<DPM_Base>>& owned_;
};

std::uint8_t dataForm(const mySession& s) {
    return s.sessionFormat == tvx::mmc::session::kCDROMXA ? kFormXA : kFormMode1;
}

template <class F>
tvx::Status build(mySession* session, std::vector<std::unique_ptr<DPM_Base>>& owned, F body) {
    if (session == nullptr) return tvx::kErrBadArgument;
    try {
        Builder b(*session, owned);
        body(b, *session);
    } catch (const std::bad_alloc&) {
        session->producers.emplace();
        session->cueSheet.clear();
        session->totalBlocks = 0;
        return tvx::kErrNoMemory;
    }
    return tvx::kNoErr;
}

// An audio track: its pregap and its blocks. Session at once nothing follows a track's last block
// of sound (the two run-out blocks are track at once's, written by the drive): the next track's
// INDEX 00 or 01 comes right behind it, so a pause of 0 is gapless.
void audioTrack(Builder& b, const myTrack& t, std::uint8_t tno, std::int64_t& p) {
    if (t.pregap != 0) {
        b.entry(kCtlAudio, tno, 0, kFormCDDA, p);
        p += t.pregap;
        b.blank(t.blockSize, t.pregap);
    }
    b.entry(kCtlAudio, tno, 1, kFormCDDA, p);
    p += t.blockCount;
    b.produce(t.producer);
}

}  // namespace

std::uint32_t DataTrackBlocksAtOnce(std::uint32_t fileSystemBlocks, bool audioFollows) {
    return std::max(fileSystemBlocks, kMinDataRunOut) + (audioFollows ? kPregap : 0) + kTrailing;
}

tvx::Status PrepareAudioCDCueSheet(mySession* session, bool cdTextLeadIn,
                                   std::vector<std::unique_ptr<DPM_Base>>& owned) {
    return build(session, owned, [&](Builder& b, mySession& s) {
        std::int64_t p = s.startAddress;
        const bool text = cdTextLeadIn && s.sessionNo == 1;
        b.entry(kCtlAudio, kTnoLeadIn, 0, text ? kFormLeadInText : kFormCDDAGenerated, p);
        std::uint8_t tno = s.tracks.empty() ? 1 : std::uint8_t(s.tracks.front().trackNo);
        for (const myTrack& t : s.tracks) audioTrack(b, t, tno++, p);
        b.entry(kCtlAudio, kTnoLeadOut, 1, kFormCDDAGenerated, p);
    });
}

tvx::Status PrepareDataCDCueSheet(mySession* session, bool cdTextLeadIn,
                                  std::vector<std::unique_ptr<DPM_Base>>& owned) {
    return build(session, owned, [&](Builder& b, mySession& s) {
        if (s.tracks.empty()) return;
        const myTrack& first = s.tracks.front();
        const bool several = s.tracks.size() > 1;
        // The zero blocks up to the least track length and the gap before the audio behind it.
        const std::uint32_t runOut =
            DataTrackBlocksAtOnce(first.blockCount, several) - first.blockCount - kTrailing;
        const std::uint8_t g = s.sessionFormat != tvx::mmc::session::kCDDAOrCDROM ? kFormXAGenerated
                               : first.writeMode != tvx::mmc::block::kRaw         ? kFormMode1Generated
                                                                                  : kFormCDDAGenerated;
        const std::uint8_t d = dataForm(s);
        std::int64_t p = s.startAddress;
        std::uint8_t tno = std::uint8_t(first.trackNo);
        b.entry(kCtlData, kTnoLeadIn, 0, (cdTextLeadIn && several && s.sessionNo == 1) ? kFormLeadInText : g,
                p);
        b.entry(kCtlData, tno, 0, d, p);
        p += kPregap;
        b.blank(first.blockSize, kPregap);
        b.entry(kCtlData, tno, 1, d, p);
        p += first.blockCount;
        b.produce(first.producer);
        p += runOut;
        b.blank(first.blockSize, runOut + kTrailing);
        p += kTrailing;
        for (std::size_t i = 1; i < s.tracks.size(); ++i) audioTrack(b, s.tracks[i], ++tno, p);
        if (several)
            b.entry(kCtlAudio, kTnoLeadOut, 1, kFormCDDAGenerated, p);
        else
            b.entry(kCtlData, kTnoLeadOut, 1, g, p);
    });
}

tvx::Status PrepareCDCopyCueSheet(mySession* session, bool cdTextLeadIn,
                                  std::vector<std::unique_ptr<DPM_Base>>& owned) {
    return build(session, owned, [&](Builder& b, mySession& s) {
        if (s.tracks.empty()) return;
        // A pregap of `gap` blocks: silence, then the blocks the source holds just before INDEX 01.
        auto pregap = [&](const myTrack& t, std::uint32_t gap) {
            const std::uint32_t held =
                t.pregapProducer ? std::min(gap, t.pregapProducer->TotalBlocks()) : std::uint32_t(0);
            if (gap > held) b.blank(t.blockSize, gap - held);
            if (held > 0) {
                t.pregapProducer->SetTotalBlocks(held);
                b.produce(t.pregapProducer);
            }
        };
        const std::uint8_t g =
            s.sessionFormat == tvx::mmc::session::kCDDAOrCDROM ? kFormMode1Generated : kFormXAGenerated;
        // An audio track keeps its source's control bits (pre-emphasis, copy, four channels).
        auto ctlOf = [](const myTrack& t) {
            return t.writeMode == tvx::mmc::block::kRaw ? std::uint8_t(kCtlAudio | (t.control & 0x0B) << 4)
                                                        : kCtlData;
        };
        auto formOf = [&](const myTrack& t) {
            return t.writeMode == tvx::mmc::block::kRaw
                       ? kFormCDDA
                       : (s.sessionFormat == tvx::mmc::session::kCDDAOrCDROM ? kFormMode1 : kFormXA);
        };
        // The first session's block stream begins at address -150 whatever its first track's start
        // (a hidden track lies in that track's pregap): the writer starts there.
        if (s.sessionNo == 1) s.startAddress = 0;
        std::int64_t p = s.sessionNo == 1 ? 0 : s.startAddress;
        const myTrack& first = s.tracks.front();
        std::uint8_t leadForm = first.writeMode == tvx::mmc::block::kRaw ? kFormCDDAGenerated : g;
        if (cdTextLeadIn && s.sessionNo == 1) leadForm = kFormLeadInText;
        if (s.mcn.size() == 13) b.codes(kAdrCatalog, 0, s.mcn);
        b.entry(first.writeMode == tvx::mmc::block::kRaw ? kCtlAudio : kCtlData, kTnoLeadIn, 0, leadForm, p);
        std::uint8_t tno = std::uint8_t(first.trackNo);
        for (std::size_t i = 0; i < s.tracks.size(); ++i) {
            const myTrack& t = s.tracks[i];
            if (t.isrc.size() == 12) b.codes(std::uint8_t(ctlOf(t) & 0xF0) | kAdrIsrc, tno, t.isrc);
            if (i == 0) {
                b.entry(ctlOf(t), tno, 0, formOf(t), p);
                const std::int64_t gap = kPregap + (s.sessionNo == 1 ? std::int64_t(t.startAddress) : 0);
                p += gap;
                if (gap > 0) pregap(t, std::uint32_t(gap));
            } else if (const std::int64_t gap = std::int64_t(t.startAddress) - p + kPregap; gap > 0) {
                // Session at once every block is where the source has it: the track before ends
                // where this one's pregap (INDEX 00) begins, its run-out (if any) its own blocks.
                b.entry(ctlOf(t), tno, 0, formOf(t), p);
                p += gap;
                pregap(t, std::uint32_t(gap));
            }
            b.entry(ctlOf(t), tno, 1, formOf(t), p);
            // Its index points after INDEX 01, where its source has them.
            std::uint8_t index = 2;
            for (const std::uint32_t at : t.indexes)
                if (at > 0 && at < t.blockCount && index <= 99)
                    b.entry(ctlOf(t), tno, index++, formOf(t), p + at);
            p += t.blockCount;
            b.produce(t.producer);
            ++tno;
        }
        const std::int64_t tail = std::int64_t(s.leadOutStart) - p + kPregap;
        if (s.leadOutStart != 0xFFFFFFFFu && tail > 0) {
            p += tail;
            b.blank(s.tracks.back().blockSize, std::uint32_t(tail));
        }
        const myTrack& last = s.tracks.back();
        if (last.writeMode == tvx::mmc::block::kRaw)
            b.entry(kCtlAudio, kTnoLeadOut, 1, kFormCDDAGenerated, p);
        else
            b.entry(kCtlData, kTnoLeadOut, 1, g, p);
    });
}

tvx::Status PrepareDVDSession(mySession* session, bool copy, std::vector<std::unique_ptr<DPM_Base>>& owned) {
    if (session == nullptr) return tvx::kErrBadArgument;
    // A copy keeps its source's layout (every block where the source has it); anything else is its
    // tracks one behind the other, with no run-out or least track length of a CD's.
    if (copy) {
        if (const tvx::Status s = PrepareCDCopyCueSheet(session, false, owned); s != tvx::kNoErr) return s;
    } else {
        const tvx::Status s = build(session, owned, [&](Builder& b, mySession& s) {
            if (s.tracks.empty()) return;
            b.blank(s.tracks.front().blockSize, kPregap);
            for (const myTrack& t : s.tracks) b.produce(t.producer);
        });
        if (s != tvx::kNoErr) return s;
    }
    session->cueSheet.clear();
    // The writer sends what follows the 150-block pregap, in whole ECC blocks of 16: a DVD-R pads a
    // reservation to them, a DVD-RW in restricted overwrite takes nothing else.
    const std::uint32_t sent = session->totalBlocks > kPregap ? session->totalBlocks - kPregap : 0;
    const std::uint32_t pad = (kDVDEccBlock - sent % kDVDEccBlock) % kDVDEccBlock;
    if (pad > 0 && !session->tracks.empty()) {
        try {
            auto b = std::make_unique<DPM_Blank>(session->tracks.back().blockSize, pad);
            b->PrepareAll(nullptr, nullptr, nullptr);
            session->producers->push_back(b.get());
            session->totalBlocks += pad;
            owned.push_back(std::move(b));
        } catch (const std::bad_alloc&) {
            return tvx::kErrNoMemory;
        }
    }
    return tvx::kNoErr;
}
