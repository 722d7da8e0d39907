#include "engine/burn/process/CopyPlanning.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "engine/burn/BurnStatus.h"
#include "engine/burn/answers/FullTOC.h"
#include "engine/burn/imagefile/ImageFileFormat.h"
#include "engine/burn/process/BurnPlan.h"
#include "engine/burn/producers/DPM_Blank.h"
#include "engine/burn/producers/DPM_DeviceFileTrack.h"
#include "engine/burn/producers/DPM_DeviceTrack.h"
#include "engine/burn/producers/DPM_Sequence.h"
#include "engine/burn/profile/DriveProfile.h"
#include "engine/burn/writers/ImageWriter.h"
#include "engine/device/MMCCommands.h"
#include "engine/device/MacXQueries.h"
#include "platform/core/Msf.h"
#include "platform/device/Mmc.h"

namespace {

constexpr std::uint32_t kUnknownLeadOut = 0xFFFFFFFFu;
constexpr std::int64_t kMaxAddress = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kRunOut = 2;
constexpr std::int64_t kPregap = 150;
constexpr std::uint16_t kFullTOCLength = 2048;
constexpr std::uint32_t kXAStoredBlock = 2336;
// Control bits an audio track keeps (IEC 60908): pre-emphasis, digital copy permitted, four channels.
constexpr std::uint8_t kAudioControlBits = 0x0B;

bool leadOutKnown(const mySession& s) {
    return s.leadOutStart != kUnknownLeadOut;
}

// A lead-out the arithmetic gave: kept only inside the address range.
bool setLeadOut(mySession& s, std::int64_t address) {
    if (address < 0 || address > kMaxAddress) return false;
    s.leadOutStart = std::uint32_t(address);
    return true;
}

// A track count the arithmetic gave: at least one block, inside the address range.
bool usableCount(std::int64_t count) {
    return count > 0 && count <= kMaxAddress;
}

void addTrack(mySession& s, const myTrack& t) {
    if (s.totalBlocks == 0 && s.tracks.empty()) s.startAddress = t.startAddress;
    s.tracks.push_back(t);
    s.totalBlocks += t.blockCount;
}

// The source's own plan must hold before it is fitted to track-at-once writing: fitting would
// otherwise cut a track that runs past its lead-out down to size.
tvx::Status finish(myBP_Pack& r) {
    if (const tvx::Status s = checkCopyPlan(r); s != tvx::kNoErr || r.plan.bSAO) return s;
    if (const tvx::Status s = adjustToTAOCDCopy(r); s != tvx::kNoErr) return s;
    return checkCopyPlan(r);
}

// READ TOC format 2 (MSF) of the source: through the platform, then as our own command.
tvx::Status readFullTOC(DC_DeviceRef source, std::uint8_t* buffer, MMC_SenseData* sense) {
    std::memset(buffer, 0, kFullTOCLength);
    tvx::Status s = DC_MacX_ReadTOC(source, 1, tvx::mmc::toc::kRawToc, 0, buffer, kFullTOCLength, sense);
    if (s != tvx::kNoErr) {
        std::memset(buffer, 0, kFullTOCLength);
        s = MMC_GetTOC(source, buffer, kFullTOCLength, tvx::mmc::toc::kRawToc, 0, 1, sense);
    }
    return s;
}

}  // namespace

tvx::Status checkCopyPlan(const myBP_Pack& r) {
    if (r.plan.sessions.empty()) return kBP_ErrNothingToBurn;
    std::int64_t total = 0;
    for (const mySession& s : r.plan.sessions) {
        if (s.tracks.empty()) return kBP_ErrNothingToBurn;
        std::int64_t previousEnd = -1;
        for (const myTrack& t : s.tracks) {
            if (t.producer == nullptr || t.blockCount == 0 || t.blockSize == 0) return kBP_ErrNothingToBurn;
            if (t.producer->BlockSize() != t.blockSize || t.producer->TotalBlocks() != t.blockCount)
                return kBP_ErrNothingToBurn;
            if (t.blockSize != blockSizeOfWriteMode(t.writeMode, r.plan.bSAO)) return kBP_ErrNothingToBurn;
            const std::int64_t start = t.startAddress, end = start + t.blockCount;
            if (start < 0 || start < previousEnd || end > kMaxAddress) return kBP_ErrNothingToBurn;
            if (leadOutKnown(s) && end > std::int64_t(s.leadOutStart)) return kBP_ErrNothingToBurn;
            previousEnd = end;
            total += t.blockCount;
        }
    }
    return total <= kMaxAddress ? tvx::kNoErr : kBP_ErrNothingToBurn;
}

namespace {

// "track 2", "tracks 1 and 2", "tracks 1, 2 and 4".
std::string trackList(const std::vector<std::uint16_t>& numbers) {
    std::string s = numbers.size() == 1 ? "track " : "tracks ";
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (i > 0) s += i + 1 == numbers.size() ? " and " : ", ";
        s += std::to_string(numbers[i]);
    }
    return s;
}

std::string blocksText(std::int64_t n) {
    return std::to_string(n) + (n == 1 ? " block" : " blocks");
}

// An ISRC (ISO 3901): country and owner as 5 letters or digits, then year and serial as 7 digits.
bool validIsrc(const std::string& s) {
    if (s.size() != 12) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        const bool digit = c >= '0' && c <= '9';
        if (!(digit || (i < 5 && c >= 'A' && c <= 'Z'))) return false;
    }
    return true;
}

// A media catalog number: 13 digits.
bool validCatalog(const std::string& s) {
    return s.size() == 13 && s.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

void noteCopyCodes(myBP_Pack& r) {
    if (r.plan.sessions.empty()) return;
    std::string& mcn = r.plan.sessions.front().mcn;
    if (mcn.find_first_not_of('0') == std::string::npos) mcn.clear();  // all zeros: none given
    if (!mcn.empty() && !validCatalog(mcn)) {
        r.plan.planNotes.push_back("the source's catalog number \"" + mcn +
                                   "\" is not the 13 digits a disc holds and is not written");
        mcn.clear();
    }
    std::vector<std::uint16_t> isrcs, indexed;
    std::vector<std::pair<std::uint8_t, std::vector<std::uint16_t>>>
        flagged;  // flags, and the tracks with them
    for (mySession& s : r.plan.sessions)
        for (myTrack& t : s.tracks) {
            if (!t.isrc.empty() && !validIsrc(t.isrc)) {
                r.plan.planNotes.push_back("the ISRC \"" + t.isrc + "\" of track " +
                                           std::to_string(t.trackNo) +
                                           " is not the 5 letters or digits and 7 digits a disc holds and is "
                                           "not written");
                t.isrc.clear();
            }
            if (!t.isrc.empty()) isrcs.push_back(t.trackNo);
            if (!t.indexes.empty()) indexed.push_back(t.trackNo);
            if (t.control == 0) continue;
            auto same = std::find_if(flagged.begin(), flagged.end(),
                                     [&t](const auto& f) { return f.first == t.control; });
            if (same == flagged.end()) same = flagged.insert(flagged.end(), {t.control, {}});
            same->second.push_back(t.trackNo);
        }
    // A drive copy written session at once carries them all, and so does a .cue; track at once the
    // flags only.
    const bool image = r.toImage();
    const DiscImageKind kind = discImageKindOfPath(r.settings.dstImagePath.c_str());
    if (image ? kind == DiscImageKind::Cue : r.plan.bSAO) return;
    std::vector<std::string> lost;
    if (!mcn.empty()) lost.push_back("catalog number " + mcn);
    if (!isrcs.empty())
        lost.push_back(std::string(isrcs.size() == 1 ? "ISRC of " : "ISRCs of ") + trackList(isrcs));
    if (image)
        for (const auto& [flags, tracks] : flagged) {
            // Each track's own flags, named as the source gives them.
            std::vector<std::string> names;
            if (flags & 0x01) names.emplace_back("pre-emphasis");
            if (flags & 0x02) names.emplace_back("copy");
            if (flags & 0x08) names.emplace_back("four-channel");
            std::string what;
            for (std::size_t i = 0; i < names.size(); ++i)
                what += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
            lost.push_back(what + (names.size() == 1 ? " flag of " : " flags of ") + trackList(tracks));
        }
    if (!indexed.empty()) lost.push_back("index points after INDEX 01 of " + trackList(indexed));
    if (lost.empty()) return;
    std::string what;
    for (std::size_t i = 0; i < lost.size(); ++i)
        what += (i == 0 ? "" : i + 1 == lost.size() ? " and " : ", ") + lost[i];
    r.plan.planNotes.push_back(
        (image ? std::string(kind == DiscImageKind::ISO ? "an .iso" : "a .kcd") +
                     " image keeps no catalog number, ISRCs, track flags or index points after INDEX 01"
               : std::string("the copy is written track at once, which carries no catalog number, ISRCs or "
                             "index points after INDEX 01")) +
        "; not written: the source's " + what);
}

namespace {

DPM_Base* blankOf(myBP_Pack& r, std::uint32_t blockSize, std::uint32_t count) {
    auto b = std::make_unique<DPM_Blank>(blockSize, count);
    b->PrepareAll(nullptr, nullptr, nullptr);
    return r.plan.own(std::move(b));
}

DPM_Base* sequenceOf(myBP_Pack& r, std::vector<DPM_Base*> parts) {
    auto q = std::make_unique<DPM_Sequence>(std::move(parts));
    q->PrepareAll(nullptr, nullptr, nullptr);
    return r.plan.own(std::move(q));
}

// Puts the sound of `t`'s pregap at the end of `before`, the audio track just before it: the
// pregap's silence, then its sound, so that `before` reaches `t`'s first block. False (nothing
// changed) where the two would overlap.
bool movePregapSoundBack(myBP_Pack& r, myTrack& before, myTrack& t) {
    const std::int64_t held = t.pregapProducer->TotalBlocks();
    const std::int64_t silent = std::int64_t(t.startAddress) - held - before.startAddress - before.blockCount;
    if (silent < 0 || before.blockSize != t.pregapProducer->BlockSize()) return false;
    std::vector<DPM_Base*> parts{before.producer};
    if (silent > 0) parts.push_back(blankOf(r, before.blockSize, std::uint32_t(silent)));
    parts.push_back(t.pregapProducer);
    before.producer = sequenceOf(r, std::move(parts));
    before.blockCount = before.producer->TotalBlocks();
    t.pregap = 0;
    t.pregapProducer = nullptr;
    return true;
}

// Puts the sound of `t`'s pregap at the start of `t` itself, which begins that much earlier.
void movePregapSoundForward(myBP_Pack& r, mySession& s, myTrack& t) {
    const std::uint32_t held = t.pregapProducer->TotalBlocks();
    t.producer = sequenceOf(r, {t.pregapProducer, t.producer});
    if (s.startAddress == t.startAddress) s.startAddress -= std::int32_t(held);
    t.startAddress -= std::int32_t(held);
    t.blockCount = t.producer->TotalBlocks();
    t.pregap = std::uint16_t(t.pregap > held ? t.pregap - held : 0);
    t.pregapProducer = nullptr;
}

std::uint32_t sessionBlocks(const mySession& s) {
    std::uint64_t n = 0;
    for (const myTrack& t : s.tracks) n += t.blockCount;
    return std::uint32_t(std::min<std::uint64_t>(n, 0xFFFFFFFFu));
}

}  // namespace

void fitCopyToKCDImage(myBP_Pack& r) {
    std::vector<std::uint16_t> back, forward;
    for (mySession& s : r.plan.sessions) {
        for (std::size_t i = 0; i < s.tracks.size(); ++i) {
            myTrack& t = s.tracks[i];
            if (t.pregapProducer == nullptr) continue;
            if (i > 0 && !s.tracks[i - 1].bData && movePregapSoundBack(r, s.tracks[i - 1], t)) {
                back.push_back(t.trackNo);
                continue;
            }
            movePregapSoundForward(r, s, t);
            forward.push_back(t.trackNo);
        }
        s.totalBlocks = sessionBlocks(s);
    }
    if (back.empty() && forward.empty()) return;
    std::string note = "a .kcd image stores no pregap: ";
    if (!back.empty())
        note += std::string("the sound in the ") + (back.size() == 1 ? "pregap of " : "pregaps of ") +
                trackList(back) + " is kept at the end of the " +
                (back.size() == 1 ? "track before it" : "tracks before them");
    if (!back.empty() && !forward.empty()) note += ", and ";
    if (!forward.empty())
        note += std::string("the sound in the ") + (forward.size() == 1 ? "pregap of " : "pregaps of ") +
                trackList(forward) + " is kept at " +
                (forward.size() == 1 ? "its start, which" : "their starts, which") +
                " comes that much earlier";
    r.plan.planNotes.push_back(note +
                               "; every sample stays where it was, and a .cue image keeps the pregaps");
}

tvx::Status adjustToTAOCDCopy(myBP_Pack& r) {
    // Blocks every later track moves by: an audio track keeps the sound the drive's run-out would
    // take, and the sound of the pregap behind it, and what follows it starts that much later.
    std::int64_t shift = 0;
    std::vector<std::uint16_t> grown, moved, movedHere;
    for (mySession& s : r.plan.sessions) {
        if (!leadOutKnown(s)) return kBP_ErrNothingToBurn;  // the last track's count needs it
        // Track at once the drive writes a silent gap of its own before every track: the sound a
        // pregap holds goes at the end of the audio track before it, every sample in its order.
        std::vector<bool> tookPregap(s.tracks.size(), false);
        for (std::size_t i = 0; i < s.tracks.size(); ++i) {
            myTrack& t = s.tracks[i];
            if (t.pregapProducer == nullptr) continue;
            const std::string why = "track " + std::to_string(t.trackNo) +
                                    " cannot be copied track at once: its pregap holds " +
                                    blocksText(t.pregapProducer->TotalBlocks()) + " of sound";
            if (i == 0)
                return refusePlan(r, kBP_ErrCopyGaps,
                                  why +
                                      (s.sessionNo == 1 ? " before the disc's first track (a hidden track)"
                                                        : " before the session's first track") +
                                      ", where a drive writing track at once writes silence; copy it session "
                                      "at once");
            if (s.tracks[i - 1].bData || !movePregapSoundBack(r, s.tracks[i - 1], t))
                return refusePlan(r, kBP_ErrCopyGaps,
                                  why +
                                      ", which a drive writing track at once writes as silence, and track " +
                                      std::to_string(s.tracks[i - 1].trackNo) +
                                      " before it cannot take it at its end; copy it session at once");
            tookPregap[i - 1] = true;
            moved.push_back(t.trackNo);
        }
        std::int64_t total = 0, sessionShift = shift;
        for (std::size_t i = 0; i < s.tracks.size(); ++i) {
            myTrack& t = s.tracks[i];
            // Track at once the drive writes its own 150-block pregap before every track and two
            // run-out blocks behind it, whatever pause it is asked for: a track ends 152 blocks
            // before the next starts, or every later track moves.
            if (i > 0) t.pregap = std::uint16_t(kPregap);
            std::int64_t count;
            if (i + 1 == s.tracks.size()) {
                count = std::int64_t(s.leadOutStart) - t.startAddress - kRunOut;
            } else {
                count = std::int64_t(s.tracks[i + 1].startAddress) - t.startAddress - kPregap - kRunOut;
            }
            if (!usableCount(count) || t.producer == nullptr) return kBP_ErrNothingToBurn;
            // A source whose gap is shorter than the drive's (pressed and session-at-once discs
            // often have none) would lose more than the run-out of the track. A track that took the
            // sound of the pregap behind it reaches the next track and keeps it all.
            if (!tookPregap[i] && std::int64_t(t.blockCount) > count + kRunOut) {
                const myTrack& next = s.tracks[i + 1];
                return refusePlan(
                    r, kBP_ErrCopyGaps,
                    "track " + std::to_string(t.trackNo) + " cannot be copied track at once: it ends " +
                        blocksText(std::int64_t(next.startAddress) - t.startAddress - t.blockCount) +
                        " before track " + std::to_string(next.trackNo) +
                        ", where a drive writing track at once puts 152 blocks of its own (its run-out "
                        "and pregap); copy it session at once");
            }
            const std::int64_t lost = std::int64_t(t.blockCount) - count;
            std::int64_t grow = 0;
            if (lost > 0 && t.bData) {
                // Of a data track the run-out takes only blocks past the end of the volume its
                // file system records (the source's own run-out or padding).
                const std::uint64_t end = t.producer->RecordedVolumeEnd();
                if (end == 0 || std::uint64_t(count) < end) {
                    std::string why = "track " + std::to_string(t.trackNo) +
                                      " cannot be copied track at once: the drive would leave out its last " +
                                      blocksText(lost) + ", and ";
                    why += end == 0 ? "no file system on the track says they hold no data"
                                    : "they hold data of its volume (the volume ends at block " +
                                          std::to_string(end) + ", the copy would end at block " +
                                          std::to_string(count) + ")";
                    return refusePlan(r, kBP_ErrCopyGaps, why + "; copy it session at once");
                }
            } else if (lost > 0 && t.producer->HoldsDataInLast(std::uint32_t(lost))) {
                // Sound to the track's last blocks: every block is copied, the run-out behind them.
                // Blocks that cannot be read or hold silence (the source's own run-out) make way.
                grow = lost;
                count = t.blockCount;
                if (tookPregap[i])
                    movedHere.push_back(s.tracks[i + 1].trackNo);
                else
                    grown.push_back(t.trackNo);
            }
            if (shift > 0 && t.bData) {
                std::string why;
                if (!grown.empty())
                    why = trackList(grown) + (grown.size() == 1 ? " holds" : " hold") +
                          " sound in the blocks the drive's run-out takes";
                if (!movedHere.empty())
                    why += std::string(why.empty() ? "" : " and ") + "the sound in the " +
                           (movedHere.size() == 1 ? "pregap of " : "pregaps of ") + trackList(movedHere) +
                           " goes at the end of the " + (movedHere.size() == 1 ? "track" : "tracks") +
                           " before";
                return refusePlan(r, kBP_ErrCopyGaps,
                                  "track " + std::to_string(t.trackNo) + " cannot be copied track at once: " +
                                      why + ", and keeping it moves this data track by " + blocksText(shift) +
                                      ", where its file system would not find its files; copy it session at "
                                      "once");
            }
            t.startAddress = std::int32_t(t.startAddress + shift);
            if (const std::uint32_t own = t.producer->TotalBlocks(); t.bData && count > std::int64_t(own)) {
                // A data track ends with its own blocks: what lies behind them up to the drive's
                // run-out (a longer gap before an audio track, written in that track's mode; the
                // room a DVD's later session needs on a CD) is not the track's, and is written as
                // zeros, not read.
                t.producer = sequenceOf(r, {t.producer, blankOf(r, t.blockSize, std::uint32_t(count - own))});
                t.blockCount = std::uint32_t(count);
            } else {
                t.blockCount = std::uint32_t(count);
                t.producer->SetTotalBlocks(t.blockCount);
            }
            total += count;
            shift += grow;
        }
        if (total > kMaxAddress) return kBP_ErrNothingToBurn;
        s.totalBlocks = std::uint32_t(total);
        if (sessionShift > 0) s.startAddress = std::int32_t(s.startAddress + sessionShift);
        if (!setLeadOut(s, std::int64_t(s.leadOutStart) + shift)) return kBP_ErrNothingToBurn;
    }
    if (!moved.empty())
        r.plan.planNotes.push_back(
            std::string(
                "the copy is written track at once, and the drive writes a silent gap of its own before "
                "each track: the sound in the ") +
            (moved.size() == 1 ? "pregap of " : "pregaps of ") + trackList(moved) +
            " is written at the end of the " +
            (moved.size() == 1 ? "track before it" : "tracks before them") +
            ", every sample in its order, and the tracks behind start later");
    return tvx::kNoErr;
}

tvx::Status planFromImageHeader(const KCDHeader& h, CDImageFile* image, myBP_Pack& r) {
    // Each contradiction is named: the user learns which image and what in it cannot be.
    const auto bad = [&r](const std::string& why) {
        return refusePlan(
            r, kKCD_ErrInconsistent,
            "The image " + r.settings.srcImagePath + " cannot be copied: its header " + why + ".");
    };
    // The checks every reader of an image makes (the image's description among them), so a copy
    // refuses no image the description accepts, and takes none it would read otherwise.
    std::vector<std::uint32_t> blocks;
    for (std::uint16_t n = 1; n <= std::min<std::uint16_t>(h.trackCount, kKCDMaxTracks); ++n) {
        const KCDTRACK& tr = h.tracks[n - 1];
        blocks.push_back(image ? image->TrackBlocks(n) : tr.blockSize ? tr.length / tr.blockSize : 0);
    }
    if (const std::string why = KCDLayoutRefusal(h, blocks); !why.empty()) return bad(why);
    for (std::uint16_t n = 1; n <= h.sessionCount; ++n) {
        const KCDSESSION& rec = h.sessions[n - 1];
        appendNewSession(r.plan.sessions, r.plan.bSAO, KCDSessionFormatFromKind(rec.kind));
        mySession& s = r.plan.sessions.back();
        s.startAddress = rec.startAddress;
        for (std::uint32_t k = 0; k < rec.trackCount; ++k) {
            const std::uint32_t number = std::uint32_t(rec.firstTrack) + k;
            const KCDTRACK& tr = h.tracks[number - 1];
            auto producer = std::make_unique<DPM_ImageFileTrack>(image, std::uint16_t(number));
            producer->PrepareAll(nullptr, nullptr, nullptr);
            myTrack t;
            t.trackNo = std::uint16_t(number);
            t.writeMode = KCDTrackModeFromKind(tr.kind);
            t.bData = tr.kind != kKCDTrackAudio;
            t.blockSize = std::uint16_t(tr.blockSize);
            // The image counts the blocks: a standard image's track may pass the 32-bit length.
            t.blockCount = blocks[number - 1];
            // A later session's first track has the 150-block pregap of every session; a .cue holds
            // the whole gap between the sessions in its place.
            t.pregap = s.tracks.empty() && n > 1 ? std::min<std::uint16_t>(tr.pregap, kPregap) : tr.pregap;
            t.startAddress = tr.startAddress;
            // Written track at once, an XA Form 1 track stored with its sub-headers gives only its
            // 2048 user bytes; so it does on a DVD, whose blocks hold those bytes alone.
            if ((!r.plan.bSAO || r.plan.bDVD) && t.writeMode == tvx::mmc::block::kMode2Form1 &&
                tr.blockSize == kXAStoredBlock) {
                producer->SetFilterTo2048(true);
                t.blockSize = 2048;
                if (r.plan.bDVD) t.writeMode = tvx::mmc::block::kMode1;
            }
            // The producer delivers exactly the counted blocks (zeros behind a short file).
            producer->SetTotalBlocks(t.blockCount);
            t.producer = r.plan.own(std::move(producer));
            // A gap that holds sound is copied with it: in the pregap session at once, at the end of
            // the track before where the copy cannot keep it there.
            if (image && !t.bData && image->TrackPregapBlocks(std::uint16_t(number)) > 0) {
                auto gap = std::make_unique<DPM_ImageFilePregap>(image, std::uint16_t(number));
                const std::uint32_t held = gap->PrepareAll(nullptr, nullptr, nullptr);
                if (held > 0 && gap->BlockSize() == t.blockSize && gap->HoldsDataInLast(held))
                    t.pregapProducer = r.plan.own(std::move(gap));
            }
            if (image && !t.bData) {
                t.control = image->TrackControl(std::uint16_t(number)) & kAudioControlBits;
                t.isrc = image->TrackIsrc(std::uint16_t(number));
                for (char& c : t.isrc) c = char(std::toupper(static_cast<unsigned char>(c)));
                for (const std::uint32_t at : image->TrackIndexes(std::uint16_t(number)))
                    if (at > 0 && at < t.blockCount) t.indexes.push_back(at);
            }
            if (n > 1 && s.tracks.empty() && s.startAddress == 0) s.startAddress = t.startAddress;
            s.tracks.push_back(t);
            s.totalBlocks += t.blockCount;
        }
        if (n > 1) {
            const std::int64_t gap = n == 2 ? tvx::msf::kSecondSessionGap : tvx::msf::kLaterSessionGap;
            if (!setLeadOut(r.plan.sessions[n - 2], std::int64_t(s.startAddress) - gap))
                return bad("starts session " + std::to_string(n) + " at block " +
                           std::to_string(s.startAddress) + ", before the end of session " +
                           std::to_string(n - 1));
        }
    }
    if (image) r.plan.sessions.front().mcn = image->Catalog();
    mySession& last = r.plan.sessions.back();
    if (last.tracks.empty()) return bad("gives its last session no track");
    const myTrack& lt = last.tracks.back();
    // Session at once the lead-out follows the last track's last block, as on the source; track at
    // once the drive's run-out comes first.
    if (!setLeadOut(last, std::int64_t(lt.startAddress) + lt.blockCount + (r.plan.bSAO ? 0 : kRunOut)))
        return bad("puts track " + std::to_string(lt.trackNo) + " at block " +
                   std::to_string(lt.startAddress) + ", which no disc can end behind");
    const tvx::Status s = finish(r);
    if (s == kBP_ErrNothingToBurn)
        return bad(
            "places its tracks so that they overlap, pass their session's end, or do not match their "
            "block sizes");
    return s;
}

tvx::Status prepareSessionTAODequeByImage(const char* path, myBP_Pack& r) {
    if (path == nullptr || *path == '\0') return tvx::kErrBadArgument;
    std::unique_ptr<CDImageFile> image;
    try {
        image = std::make_unique<CDImageFile>();
    } catch (const std::bad_alloc&) {
        return tvx::kErrNoMemory;
    }
    // The image's own answer says why it cannot be copied (missing, not an image, incomplete, cut
    // short, records that are no disc), with the image's own code.
    if (const tvx::Status s = image->OpenDisc(path); s != tvx::kNoErr) {
        std::string why = image->Refusal();
        const std::string p(path), name = p.substr(p.rfind('/') + 1) + ": ";
        if (why.compare(0, name.size(), name) == 0) why.erase(0, name.size());
        return refusePlan(r, s,
                          "The image " + p + " cannot be copied: " +
                              (why.empty() ? std::string(tvx::statusText(s)) : why + "."));
    }
    r.plan.srcImageFile = std::move(image);
    return planFromImageHeader(r.plan.srcImageFile->Header(), r.plan.srcImageFile.get(), r);
}

SessionTooClose sessionTooCloseForACD(const std::vector<mySession>& sessions, std::int64_t runOut) {
    // A CD starts a later session only behind the one before: its lead-out, the next lead-in and the
    // pregap of its first track (11,400 blocks behind the first session, 6,900 behind a later one).
    for (std::size_t n = 1; n < sessions.size(); ++n) {
        const mySession &before = sessions[n - 1], &s = sessions[n];
        if (before.tracks.empty() || s.tracks.empty()) continue;
        const myTrack& last = before.tracks.back();
        SessionTooClose c;
        c.previousEnd = std::int64_t(last.startAddress) + last.blockCount;
        c.start = s.tracks.front().startAddress;
        c.gap = n == 1 ? tvx::msf::kSecondSessionGap : tvx::msf::kLaterSessionGap;
        if (c.start - c.gap < c.previousEnd + runOut) {
            c.session = n + 1;
            return c;
        }
    }
    return {};
}

namespace {

// Each track's pregap on a CD source: where INDEX 00 begins before a later track of its session,
// and before the first track of the disc when that starts behind block 0 (a hidden track); a later
// session's first track has the 150-block pregap of every session. A track whose reported blocks
// reach into the pregap behind it ends where the pregap begins.
void findPregaps(myBP_Pack& r, const MMCPregapFactory& pregaps) {
    for (std::size_t n = 0; n < r.plan.sessions.size(); ++n) {
        mySession& s = r.plan.sessions[n];
        for (std::size_t i = 0; i < s.tracks.size(); ++i) {
            myTrack& t = s.tracks[i];
            if (i == 0 && (n > 0 || t.startAddress <= 0)) continue;
            myTrack* before = i > 0 ? &s.tracks[i - 1] : nullptr;
            const std::uint32_t from = before ? std::uint32_t(before->startAddress) + 1 : 0;
            const std::uint32_t reportedEnd =
                before ? std::uint32_t(before->startAddress) + before->blockCount : 0;
            CopyPregapProbe p =
                pregaps(t.trackNo, !t.bData, from, std::uint32_t(t.startAddress), reportedEnd);
            if (p.first >= std::uint32_t(t.startAddress) || p.first < from) continue;
            t.pregap =
                std::uint16_t(std::min<std::uint32_t>(std::uint32_t(t.startAddress) - p.first, 0xFFFF));
            if (before && reportedEnd > p.first) {
                before->blockCount = p.first - std::uint32_t(before->startAddress);
                before->producer->SetTotalBlocks(before->blockCount);
            }
            if (p.sound) t.pregapProducer = r.plan.own(std::move(p.sound));
        }
        s.totalBlocks = sessionBlocks(s);
    }
}

// A DVD's sessions copied to a CD. A later session's ISO 9660 volume records the blocks it lies on
// from the disc's start, so it is written where the source has it: the session before ends with
// zeros up to the lead-out that puts it there, as a copy through an image pads it. A source whose
// sessions lie closer than a CD's may is refused, naming them; the last session's lead-out follows
// its last track (track at once, the drive's run-out). A .cue or .kcd image keeps the DVD's
// addresses as they are, but lays its sessions out as a CD does: its readers find a later session
// only a CD's gap behind the one before (a .cue moves it there, a .kcd is refused), so such a
// source is refused for them too, before anything is written.
tvx::Status placeDVDSessionsOnCD(myBP_Pack& r) {
    const bool image = r.toImage();
    const DiscImageKind kind = discImageKindOfPath(r.settings.dstImagePath.c_str());
    if (image && kind == DiscImageKind::ISO) return tvx::kNoErr;  // one session only, refused as such
    const bool tao = !image && !r.plan.bSAO;
    const std::int64_t runOut = tao ? kRunOut : 0;
    std::vector<mySession>& sessions = r.plan.sessions;
    if (const SessionTooClose c = sessionTooCloseForACD(sessions, runOut); c.session != 0) {
        const std::string where =
            image ? std::string(kind == DiscImageKind::Cue ? "a .cue" : "a .kcd") +
                        " image lays out its sessions as a CD does, which takes a later session "
                  : "a CD takes a later session ";
        return refusePlan(
            r, kBP_ErrNoNextSession,
            "Session " + std::to_string(c.session) + " of the source disc starts at block " +
                std::to_string(c.start) + ", " + blocksText(c.start - c.previousEnd) +
                " behind the end of session " + std::to_string(c.session - 1) + " (block " +
                std::to_string(c.previousEnd) + "); " + where + std::to_string(c.gap + runOut) +
                " blocks behind the one before at the soonest (" + (tao ? "the drive's run-out, " : "") +
                "its lead-out, the next lead-in and pregap), and the session's file system finds its files "
                "only where the source has them. " +
                (image ? "This disc cannot be saved as a .cue or .kcd image, nor copied to a CD."
                       : "This disc cannot be copied to a CD."));
    }
    if (image) return tvx::kNoErr;
    for (std::size_t n = 0; n < sessions.size(); ++n) {
        mySession& s = sessions[n];
        if (s.tracks.empty()) return kBP_ErrNothingToBurn;
        const myTrack& last = s.tracks.back();
        const std::int64_t end = std::int64_t(last.startAddress) + last.blockCount;
        if (n + 1 == sessions.size()) return setLeadOut(s, end + runOut) ? tvx::kNoErr : kBP_ErrNothingToBurn;
        const mySession& next = sessions[n + 1];
        if (next.tracks.empty()) return kBP_ErrNothingToBurn;
        const std::int64_t gap = n == 0 ? tvx::msf::kSecondSessionGap : tvx::msf::kLaterSessionGap;
        if (!setLeadOut(s, std::int64_t(next.tracks.front().startAddress) - gap)) return kBP_ErrNothingToBurn;
    }
    return tvx::kNoErr;
}

}  // namespace

tvx::Status planFromMMCAnswers(const DiscSummary& summary, const std::uint8_t* toc, std::size_t tocLength,
                               const MMCTrackFactory& tracks, myBP_Pack& r, const MMCPregapFactory& pregaps,
                               const MMCIndexFactory& indexes) {
    if (!summary.countsKnown || summary.sessions == 0 || summary.tracks == 0) return kBP_ErrNothingToBurn;
    for (std::uint8_t n = 0; n < summary.sessions; ++n)
        appendNewSession(r.plan.sessions, r.plan.bSAO, tvx::mmc::session::kCDDAOrCDROM);
    const std::size_t count = r.plan.sessions.size();
    for (const FullTOCDescriptor& d : fullTOCDescriptors(toc, toc ? tocLength : 0)) {
        if (d.session == 0 || d.session > count) continue;  // a session the plan lacks
        mySession& s = r.plan.sessions[d.session - 1];
        if (d.point == kTOCPointFirstTrack) s.sessionFormat = d.psec;
        if (d.point == kTOCPointLeadOut && !setLeadOut(s, fullTOCAddress(d))) return kBP_ErrNothingToBurn;
    }
    for (std::uint32_t i = 0; i < summary.tracks; ++i) {
        const std::uint32_t number = std::uint32_t(summary.firstTrack) + i;
        if (number > 99) return kBP_ErrNothingToBurn;
        CopyTrackProbe p = tracks(std::uint16_t(number), r.plan.bSAO);
        // A track whose query failed has no session, size or layout: nothing to copy it as.
        if (!p.producer || p.session == 0 || p.session > count || p.blocks == 0 || p.blockSize == 0)
            return kBP_ErrNothingToBurn;
        if (std::int64_t(p.start) > kMaxAddress) return kBP_ErrNothingToBurn;
        mySession& s = r.plan.sessions[p.session - 1];
        myTrack t;
        t.trackNo = std::uint16_t(number);
        t.writeMode = p.trackType;
        t.blockSize = p.blockSize;
        t.blockCount = p.blocks;
        t.bData = p.audio ? 0 : 1;
        t.startAddress = std::int32_t(p.start);
        t.producer = r.plan.own(std::move(p.producer));
        if (p.audio) {
            t.control = p.control & kAudioControlBits;
            t.isrc = p.isrc;
        }
        if (p.trackType == tvx::mmc::block::kMode2) s.sessionFormat = tvx::mmc::session::kCDROMXA;
        addTrack(s, t);
    }
    if (pregaps) findPregaps(r, pregaps);
    // Index points after INDEX 01 of the audio tracks (a data track's serve no reader), inside each
    // track as its pregaps leave it, rising.
    if (indexes)
        for (mySession& s : r.plan.sessions)
            for (myTrack& t : s.tracks)
                if (!t.bData)
                    for (const std::uint32_t at :
                         indexes(t.trackNo, std::uint32_t(t.startAddress), t.blockCount))
                        if (at > 0 && at < t.blockCount && (t.indexes.empty() || at > t.indexes.back()))
                            t.indexes.push_back(at);
    // No table of contents: a DVD, whose sessions have no lead-out a CD (or an image of one) could
    // keep.
    if (toc == nullptr && !r.plan.bDVD)
        if (const tvx::Status s = placeDVDSessionsOnCD(r); s != tvx::kNoErr) return s;
    return finish(r);
}

tvx::Status prepareSessionTAODequeByMMC(DC_DeviceRef source, myBP_Pack& r) {
    DiscSummary summary;
    if (const tvx::Status s = getSimpleDiscInfo(source, &summary, nullptr, 0); s != tvx::kNoErr)
        return s == kDC_ErrNoExclusive ? s : kBP_ErrNothingToBurn;
    if (summary.blank) {
        std::string path;
        DC_GetDevicePath(source, &path);
        return refusePlan(r, kBP_ErrNothingToBurn,
                          "The disc in " + path +
                              " is blank: there is nothing on it to copy. Insert the disc "
                              "to copy.");
    }
    std::vector<std::uint8_t> toc;
    // Only a CD has a full table of contents: a DVD source has none, whatever it is copied to (an
    // image's profile reads as a CD's).
    const std::uint16_t sourceProfile = getCurrentProfile(source);
    const bool sourceIsCD = sourceProfile < tvx::mmc::profile::kDVDROM;
    // A disc written at random holds one track over its whole formatted area, whatever its volume
    // takes of it: it is copied by the volume's own size, the track's only where no volume says.
    const bool byVolume = profileWrittenOver(sourceProfile);
    if (!r.plan.bDVD && sourceIsCD) {
        toc.assign(kFullTOCLength, 0);
        MMC_SenseData sense{};
        const tvx::Status s = readFullTOC(source, toc.data(), &sense);
        if (s != tvx::kNoErr) {
            if (r.sharedData) r.sharedData->curSense = sense;
            return s;
        }
    }
    const MMCTrackFactory factory = [source, sourceIsCD, byVolume](std::uint16_t number, bool sao) {
        CopyTrackProbe p;
        auto track = std::make_unique<DPM_DeviceTrack>(source, number);
        bool audio = false;
        std::uint16_t reported = 0;
        track->GetTrackParams(&p.session, &audio, &p.trackType, &p.start, &reported);
        if (reported == 0) return p;
        p.audio = audio;
        p.blockSize = blockSizeOfWriteMode(p.trackType, sao);
        p.blocks = track->PrepareAll(&p.blockSize, nullptr, nullptr);
        if (byVolume && !audio) {
            const std::uint64_t end = track->RecordedVolumeEnd();
            if (end > 0 && end < p.blocks) {
                p.blocks = std::uint32_t(end);
                track->SetTotalBlocks(p.blocks);
            }
        }
        if (audio && sourceIsCD) {
            p.control = track->Control();
            p.isrc = deviceTrackIsrc(source, number);
        }
        p.producer = std::move(track);
        return p;
    };
    // The INDEX 00 area before a track, by the Q sub-channel; where the drive gives none, every
    // block between the track before (as its track information ends it) and the track's start.
    const MMCPregapFactory pregaps = [source](std::uint16_t number, bool audio, std::uint32_t from,
                                              std::uint32_t start, std::uint32_t reportedEnd) {
        CopyPregapProbe p;
        p.first = deviceTrackPregapStart(source, number, from, start, reportedEnd)
                      .value_or(std::min(std::max(from, reportedEnd), start));
        if (!audio || p.first >= start) return p;
        auto gap = std::make_unique<DPM_DeviceTrack>(source, number);
        gap->PrepareAll(nullptr, nullptr, nullptr);
        gap->ReadPregap(p.first, start - p.first);
        if (gap->BlockSize() != 0 && gap->HoldsSound()) p.sound = std::move(gap);
        return p;
    };
    // Index points after INDEX 01, by the Q sub-channel as the pregaps are.
    const MMCIndexFactory indexes = [source](std::uint16_t number, std::uint32_t start,
                                             std::uint32_t blocks) {
        return deviceTrackIndexes(source, number, start, blocks);
    };
    const bool cdTracks = sourceIsCD && !r.plan.bDVD;
    const tvx::Status s =
        planFromMMCAnswers(summary, toc.empty() ? nullptr : toc.data(), toc.size(), factory, r,
                           cdTracks ? pregaps : MMCPregapFactory(), cdTracks ? indexes : MMCIndexFactory());
    if (s == tvx::kNoErr && sourceIsCD && !r.plan.sessions.empty())
        r.plan.sessions.front().mcn = deviceDiscCatalog(source);
    return s;
}

tvx::Status planFromRawTOC(const std::uint8_t* toc, std::size_t tocLength, const RawTrackFactory& tracks,
                           myBP_Pack& r) {
    const std::vector<FullTOCDescriptor> list =
        fullTOCDescriptors(toc, std::min<std::size_t>(tocLength, kFullTOCLength));
    if (list.empty()) return kBP_ErrNothingToBurn;
    const std::size_t count = std::min<std::size_t>(list.back().session, kKCDMaxSessions);
    if (count == 0) return kBP_ErrNothingToBurn;
    for (std::size_t n = 0; n < count; ++n)
        appendNewSession(r.plan.sessions, r.plan.bSAO, tvx::mmc::session::kCDDAOrCDROM);
    std::uint8_t lastTrack = 1, format = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const FullTOCDescriptor& d = list[i];
        if (d.session == 0 || d.session > count) continue;  // a session the plan lacks
        mySession& s = r.plan.sessions[d.session - 1];
        if (d.point == kTOCPointLastTrack) {
            lastTrack = d.pmin;
        } else if (d.point == kTOCPointFirstTrack) {
            s.sessionFormat = format = d.psec;
        } else if (d.point == kTOCPointLeadOut) {
            if (!setLeadOut(s, fullTOCAddress(d))) return kBP_ErrNothingToBurn;
        } else if (d.point >= 1 && d.point <= 99) {
            const std::int64_t start = fullTOCAddress(d);
            std::int64_t blocks;
            // Every block up to the lead-out, or up to the next track of the session less its
            // pregap: the track's readable blocks among them are its own (a run-out that cannot be
            // read is left out when the track is prepared).
            if (d.point == lastTrack) {
                if (!leadOutKnown(s)) return kBP_ErrNothingToBurn;
                blocks = std::int64_t(s.leadOutStart) - start;
            } else {
                if (i + 1 >= list.size()) return kBP_ErrNothingToBurn;
                const FullTOCDescriptor& next = list[i + 1];
                if (next.session != d.session || next.point < 1 || next.point > 99)
                    return kBP_ErrNothingToBurn;
                blocks = fullTOCAddress(next) - start - kPregap;
            }
            if (start < 0 || !usableCount(blocks) || start + blocks > kMaxAddress)
                return kBP_ErrNothingToBurn;
            CopyTrackProbe p = tracks(std::uint32_t(start), std::uint32_t(blocks));
            if (!p.producer || p.blocks == 0 || p.blockSize == 0) return kBP_ErrNothingToBurn;
            if (!p.audio && p.mode == 2 && format == tvx::mmc::session::kCDDAOrCDROM)
                s.sessionFormat = format = tvx::mmc::session::kCDROMXA;
            myTrack t;
            t.trackNo = d.point;
            t.writeMode = p.trackType;
            t.blockSize = p.blockSize;
            t.blockCount = p.blocks;
            t.bData = p.audio ? 0 : 1;
            t.pregap = p.audio ? std::uint16_t(kPregap) : 0;
            t.startAddress = std::int32_t(start);
            t.producer = r.plan.own(std::move(p.producer));
            // The sound an audio track's pregap holds is copied: in the pregap session at once, at
            // the end of the track before track at once. The disc's first track may start behind
            // block 0, a hidden track before it.
            const bool hidden = s.tracks.empty() && d.session == 1 && start > 0;
            if (p.audio && (hidden || (start >= kPregap && !s.tracks.empty()))) {
                const std::uint32_t held =
                    hidden ? std::uint32_t(std::min<std::int64_t>(start, 0xFFFF)) : kPregap;
                CopyTrackProbe gap = tracks(std::uint32_t(start - held), held);
                if (gap.producer && gap.audio && gap.blocks == held && gap.blockSize == t.blockSize &&
                    gap.producer->HoldsDataInLast(held))
                    t.pregapProducer = r.plan.own(std::move(gap.producer));
                if (hidden) t.pregap = std::uint16_t(held);
            }
            addTrack(s, t);
        }
    }
    return finish(r);
}

tvx::Status prepareSessionTAODequeByBSD(DC_DeviceRef source, myBP_Pack& r) {
    std::uint8_t* toc = nullptr;
    int tocLength = 0;
    std::string raw;
    const tvx::Status s = DC_MacX_GetTOCnBSDPath(source, &toc, &tocLength, &raw);
    std::unique_ptr<std::uint8_t, decltype(&std::free)> owned(toc, &std::free);
    if (s != tvx::kNoErr || toc == nullptr || tocLength <= 0 || raw.empty() || raw[0] != '/')
        return kBP_ErrNothingToBurn;
    const RawTrackFactory factory = [&raw](std::uint32_t start, std::uint32_t count) {
        CopyTrackProbe p;
        auto track = std::make_unique<DPM_DeviceFileTrack>(raw.c_str(), start, count);
        p.blocks = track->PrepareAll(&p.blockSize, nullptr, nullptr);
        std::uint8_t form = 0;
        track->GetTrackParams(&p.audio, &p.trackType, &p.mode, &form);
        p.start = start;
        p.producer = std::move(track);
        return p;
    };
    return planFromRawTOC(owned.get(), std::size_t(tocLength), factory, r);
}

std::uint32_t GU_CalculateMaxWriteCDSpeed(std::uint32_t readRate, std::uint32_t cacheBlocks,
                                          std::uint32_t trackBlocks) {
    if (cacheBlocks >= trackBlocks || readRate == 0) return 0xFFFFFFFFu;
    const std::uint32_t t = (trackBlocks - cacheBlocks) / readRate;
    if (t == 0) return 0xFFFFFFFFu;
    const double blocks = double(cacheBlocks) + double(readRate) * double(t);
    return std::uint32_t(blocks / (double(t) * 76.0));
}

std::uint32_t GU_CalculateTotalCacheMgrBlocks(std::uint32_t totalBytes, std::uint32_t bufferBytes,
                                              std::uint32_t blockBytes) {
    if (totalBytes == 0 || bufferBytes == 0 || blockBytes == 0) return 0;
    return (bufferBytes / blockBytes) * (totalBytes / bufferBytes) + (totalBytes % bufferBytes) / blockBytes;
}
