#include "engine/burn/answers/DiscAnswers.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/core/ByteOrder.h"
#include "platform/core/Msf.h"
#include "platform/device/Mmc.h"

using tvx::getBE16;
using tvx::getBE32;

namespace {

// READ DISC INFORMATION (MMC, Disc Information Block).
constexpr std::size_t kDIStatus = 2;            // bits 0-1 disc status, bits 2-3 last session, bit 4 erasable
constexpr std::size_t kDIFirstTrack = 3;        // number of first track on disc
constexpr std::size_t kDISessions = 4;          // number of sessions (LSB)
constexpr std::size_t kDIFirstInLast = 5;       // first track in last session (LSB)
constexpr std::size_t kDILastInLast = 6;        // last track in last session (LSB)
constexpr std::size_t kDIDiscType = 8;          // disc type
constexpr std::size_t kDILastLeadOutMSF = 21;   // last possible lead-out start: M, S, F
constexpr std::uint8_t kDIStatusComplete = 2;   // disc status "complete"
constexpr std::uint8_t kDIIncompleteEmpty = 1;  // low nibble 1: incomplete disc, last session empty

// READ TRACK INFORMATION (MMC, Track Information Block).
constexpr std::size_t kTITrack = 2;
constexpr std::size_t kTISession = 3;
constexpr std::size_t kTITrackMode = 5;  // bit 2: data track
constexpr std::size_t kTIDataMode = 6;   // bits 0-3
constexpr std::size_t kTIStart = 8;
constexpr std::size_t kTIFreeBlocks = 16;
constexpr std::size_t kTISize = 24;

// Full TOC (READ TOC/PMA/ATIP format 2): a 4-byte header, then 11-byte descriptors.
constexpr std::size_t kTOCHeader = 4;
constexpr std::size_t kTOCDescriptor = 11;
constexpr std::size_t kTOCSession = 0;
constexpr std::size_t kTOCControl = 1;  // ADR in the high nibble, control in the low one
constexpr std::size_t kTOCPoint = 3;
constexpr std::size_t kTOCPMin = 8;
constexpr std::size_t kTOCPSec = 9;
constexpr std::size_t kTOCPFrame = 10;
constexpr std::uint8_t kPointFirstTrack = 0xA0;  // PSEC: the session's disc type
constexpr std::uint8_t kPointLastTrack = 0xA1;   // PMIN: last track of the session
constexpr std::uint8_t kPointLeadOut = 0xA2;     // P-time: the session's lead-out

// CD-Text packs (Red Book annex / MMC READ TOC format 5).
constexpr std::size_t kPackSize = 18;
constexpr std::size_t kPackTextBytes = 12;
constexpr std::uint8_t kPackSizeInfo = 0x8F;
constexpr std::size_t kCDTextMaxBlocks = 8;
constexpr std::size_t kTextMax = kAudioCDTextFieldSize - 1;

// ATIP (READ TOC/PMA/ATIP format 4): descriptor bytes counted from the start of the answer.
constexpr std::size_t kATIPReserved = 3;
constexpr std::size_t kATIPFlags = 6;  // bit 6 disc type (CD-RW), bit 3 sub-type, bit 2 A1 valid
constexpr std::size_t kATIPA1 = 16;

std::uint32_t saturate(std::uint64_t v) {
    return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v);
}

// Bytes of a length-prefixed answer that are really there: its 2-byte length field plus 2, within
// what was received.
std::size_t answerEnd(const std::uint8_t* answer, std::size_t received) {
    if (received < 2) return 0;
    return std::min<std::size_t>(received, std::size_t(getBE16(answer)) + 2);
}

std::int64_t msfBlocks(const std::uint8_t* p) {
    return tvx::msf::framesOf(p[0], p[1], p[2]);
}

}  // namespace

GDT_DiscInfo* GDT_NewDiscInfo(std::uint32_t entries) {
    const std::size_t n = std::max<std::uint32_t>(entries, 1);
    const std::size_t size = offsetof(GDT_DiscInfo, track) + n * sizeof(GDT_TrackEntry);
    return static_cast<GDT_DiscInfo*>(std::calloc(1, size));
}

void GDT_DVDKindFromProfile(std::uint16_t profile, std::uint8_t* isDVD, std::uint8_t* dvdKind) {
    *isDVD = 1;
    switch (profile) {
        case tvx::mmc::profile::kDVDROM:
            *dvdKind = 1;
            break;
        case tvx::mmc::profile::kDVDRSequential:
            *dvdKind = 2;
            break;
        case tvx::mmc::profile::kDVDRAM:
            *dvdKind = 0;
            break;
        case tvx::mmc::profile::kDVDRWRestricted:
        case tvx::mmc::profile::kDVDRWSequential:
            *dvdKind = 3;
            break;
        case tvx::mmc::profile::kDVDPlusRW:
            *dvdKind = 5;
            break;
        default:  // CDs, and DVD+R as the system has always counted it
            *isDVD = 0;
            *dvdKind = 0;
            break;
    }
}

bool GDT_IsOverwritable(const GDT_DiscInfo& disc) {
    return disc.isDVD && disc.dvdKind == 5;
}

bool GDT_HoldsEarlierData(const GDT_DiscInfo& disc) {
    if (disc.discStatus != 2 || GDT_IsOverwritable(disc)) return false;
    for (std::uint16_t i = 0; i < disc.tracks; ++i)
        if (disc.track[i].trackType != kGDT_TrackTypeAudio) return true;
    return false;
}

void GDT_SessionDiscTypes(const std::uint8_t* answer, std::size_t received,
                          std::uint8_t types[kGDT_MaxSessions]) {
    if (!answer) return;
    const std::size_t end = answerEnd(answer, received);
    for (std::size_t off = kTOCHeader; off + kTOCDescriptor <= end; off += kTOCDescriptor) {
        const std::uint8_t* d = answer + off;
        const std::uint8_t session = d[kTOCSession];
        if (d[kTOCPoint] == kPointFirstTrack && session >= 1 && session <= kGDT_MaxSessions)
            types[session - 1] = d[kTOCPSec];
    }
}

GDT_TrackRange GDT_TrackRangeOf(const std::uint8_t* di) {
    GDT_TrackRange r;
    r.blank = (di[kDIStatus] & 0x03) == 0;
    r.first = di[kDIFirstTrack];
    r.last =
        (di[kDIStatus] & 0x0F) == kDIIncompleteEmpty ? int(di[kDIFirstInLast]) - 1 : int(di[kDILastInLast]);
    r.count = r.blank || r.last < r.first ? 0 : r.last - r.first + 1;
    return r;
}

tvx::Status GDT_DiscInfoFromAnswers(const GDT_MMCAnswers& a, GDT_DiscInfo** out) {
    const std::uint8_t* di = a.discInfo;
    const GDT_TrackRange range = GDT_TrackRangeOf(di);
    GDT_DiscInfo* info = GDT_NewDiscInfo(std::uint32_t(range.count));
    if (!info) return tvx::kErrNoMemory;
    info->tracks = std::uint16_t(range.count);
    std::uint64_t sum = 0, largestSession = 0, used = 0;
    int previousSession = -1;
    for (int i = 0; i < range.count; ++i) {
        GDT_TrackEntry& e = info->track[i];
        const std::uint8_t* ti = a.trackInfo ? a.trackInfo[i] : nullptr;
        if (!ti) {  // unreadable: an unknown track that counts nowhere
            e.track = std::uint16_t(range.first + i);
            e.trackType = kGDT_TrackTypeUnknown;
            continue;
        }
        const std::uint8_t session = ti[kTISession];
        if (session != previousSession) {
            largestSession = std::max(largestSession, sum);
            sum = 0;
            previousSession = session;
        }
        e.session = session;
        e.track = ti[kTITrack];
        e.start = getBE32(ti + kTIStart);
        e.length = getBE32(ti + kTISize);
        if ((ti[kTITrackMode] & 0x04) == 0) {
            e.trackType = kGDT_TrackTypeAudio;
            ++info->audioTracks;
        } else {
            switch (ti[kTIDataMode] & 0x0F) {
                case 1:
                    e.trackType = kGDT_TrackTypeMode1;
                    break;
                case 2:
                    e.trackType = kGDT_TrackTypeMode2;
                    break;
                case 15: {  // the mode is not given: the session's disc type tells it
                    const std::uint8_t type = session >= 1 && session <= kGDT_MaxSessions && a.sessionTypes
                                                  ? a.sessionTypes[session - 1]
                                                  : 0xFF;
                    namespace ses = tvx::mmc::session;
                    e.trackType = type == ses::kCDI || type == ses::kCDROMXA ? kGDT_TrackTypeMode2
                                  : type == ses::kCDDAOrCDROM                ? kGDT_TrackTypeMode1
                                                                             : kGDT_TrackTypeUnknown;
                    break;
                }
                default:
                    e.trackType = kGDT_TrackTypeUnknown;
                    break;
            }
        }
        sum += e.length;
        info->largestTrack = std::max(info->largestTrack, e.length);
        used = std::uint64_t(e.start) + e.length;
    }
    largestSession = std::max(largestSession, sum);
    info->largestSession = saturate(largestSession);
    info->usedBlocks = saturate(used);
    info->freeBlocks = a.freeBlocks;
    GDT_DVDKindFromProfile(a.profile, &info->isDVD, &info->dvdKind);
    info->discType = di[kDIDiscType];
    const std::uint8_t mmcStatus = di[kDIStatus] & 0x03;
    info->discStatus = range.blank ? 0 : mmcStatus == 1 ? 2 : 1;
    info->erasable = (di[kDIStatus] >> 4) & 1;
    // A formatted DVD+RW reads as complete over its whole formatted size, all of which a burn
    // writes over.
    if (GDT_IsOverwritable(*info) && !range.blank) info->freeBlocks = info->usedBlocks;
    info->sessions = range.blank                                    ? 0
                     : (di[kDIStatus] & 0x0F) == kDIIncompleteEmpty ? std::uint16_t(di[kDISessions] - 1)
                                                                    : di[kDISessions];
    *out = info;
    return tvx::kNoErr;
}

GDT_FreeBlocksSource GDT_FreeBlocksSourceOf(const std::uint8_t* di, bool isDVD) {
    GDT_FreeBlocksSource s;
    const std::uint8_t status = di[kDIStatus] & 0x03;
    if (status == kDIStatusComplete) return s;
    if (status == 0 && !isDVD) {
        // The last possible lead-out start is an MSF address, 00:02:00 being block 0: the blocks
        // before it are its frames less those 150, as READ TRACK INFORMATION counts them free.
        s.blocks = std::uint32_t(std::max<std::int64_t>(msfBlocks(di + kDILastLeadOutMSF) - 150, 0));
        return s;
    }
    // A DVD has no invisible track 0xFF: its free blocks are those of its incomplete track, the last
    // of the last session.
    s.fromTrackInfo = true;
    s.track = isDVD ? std::max<std::uint8_t>(di[kDILastInLast], 1) : 0xFF;
    return s;
}

std::uint32_t GDT_TrackInfoFreeBlocks(const std::uint8_t* ti) {
    return getBE32(ti + kTIFreeBlocks);
}

tvx::Status tocToDiscInfo(const std::uint8_t* table, std::size_t length, GDT_DiscInfo** out) {
    if (!table || !out) return kGDT_ErrUnavailable;
    const std::size_t end = answerEnd(table, length);
    // First walk: the last track and how many entries it needs.
    int lastTrack = 0;
    for (std::size_t off = kTOCHeader; off + kTOCDescriptor <= end; off += kTOCDescriptor) {
        const std::uint8_t point = table[off + kTOCPoint];
        if (point >= 1 && point <= 99) lastTrack = std::max<int>(lastTrack, point);
    }
    GDT_DiscInfo* info = GDT_NewDiscInfo(std::uint32_t(lastTrack));
    if (!info) return tvx::kErrNoMemory;
    // Second walk.
    int lastOfSession = 1;
    std::int64_t leadOut = -1;  // none seen yet
    std::uint64_t used = 0;
    int lastSession = 0;
    for (std::size_t off = kTOCHeader; off + kTOCDescriptor <= end; off += kTOCDescriptor) {
        const std::uint8_t* d = table + off;
        const std::uint8_t point = d[kTOCPoint];
        if (point == kPointLastTrack) {
            lastOfSession = d[kTOCPMin];
        } else if (point == kPointLeadOut) {
            leadOut = std::max<std::int64_t>(msfBlocks(d + kTOCPMin) - 150, 0);
        } else if (point == kPointFirstTrack) {
            if (info->discType == 0) info->discType = d[kTOCPSec];
        } else if (point >= 1 && point <= 99) {
            const std::int64_t start = std::max<std::int64_t>(msfBlocks(d + kTOCPMin) - 150, 0);
            // Every block up to the lead-out, or up to the next track less its 150-block pregap, as
            // a copy reads the track: a run-out that cannot be read is left out when the track is
            // read, never a block of sound that can.
            std::int64_t len = 0;
            if (point == lastOfSession) {
                if (leadOut >= 0) len = leadOut - start;
            } else if (off + 2 * kTOCDescriptor <= end) {
                len = msfBlocks(d + kTOCDescriptor + kTOCPMin) - 150 - start - 150;
            }
            const std::uint32_t length32 = len > 0 ? saturate(std::uint64_t(len)) : 0;
            const bool audio = (d[kTOCControl] & 0x04) == 0;
            if (audio) ++info->audioTracks;
            info->largestTrack = std::max(info->largestTrack, length32);
            used += length32;
            GDT_TrackEntry& e = info->track[point - 1];
            e.session = d[kTOCSession];
            e.track = point;
            e.trackType = audio ? kGDT_TrackTypeAudio : kGDT_TrackTypeMode1;
            e.start = std::uint32_t(start);
            e.length = length32;
            lastSession = d[kTOCSession];
        }
    }
    info->usedBlocks = saturate(used);
    info->largestSession = info->usedBlocks;  // the whole disc, whatever its sessions
    info->sessions = std::uint16_t(lastSession);
    info->tracks = std::uint16_t(lastTrack);
    info->discStatus = 1;
    *out = info;
    return tvx::kNoErr;
}

std::string GDT_SubChannelCode(const std::uint8_t* answer, std::size_t received, std::uint8_t format) {
    // MMC-5, 6.28.3.3 and 6.28.3.4: a 4-byte header, the format code, then the valid bit (byte 8,
    // bit 7) and the characters from byte 9.
    const std::size_t n = format == 2 ? 13 : format == 3 ? 12 : 0;
    if (answer == nullptr || n == 0 || received < 9 + n || answerEnd(answer + 2, received - 2) + 2 < 9 + n)
        return {};
    if ((answer[8] & 0x80) == 0) return {};
    std::string code(reinterpret_cast<const char*>(answer + 9), n);
    if (std::any_of(code.begin(), code.end(), [](char c) { return c < 0x20 || c > 0x7E; })) return {};
    return code;
}

GDT_PregapScan GDT_NewPregapScan(std::uint16_t track, std::uint32_t start, std::uint32_t reportedEnd) {
    GDT_PregapScan s;
    s.track = track;
    s.reportedEnd = reportedEnd;
    s.lowest = s.unknownFrom = s.first = start;
    return s;
}

void GDT_ScanPregapQ(GDT_PregapScan& s, const std::uint8_t* q, std::uint32_t first, std::uint32_t count) {
    const auto bcd = [](std::uint8_t v) { return (v >> 4) * 10 + (v & 0x0F); };
    for (std::uint32_t k = count; k > 0 && !s.done; --k) {
        const std::uint32_t block = first + k - 1;
        const std::uint8_t* b = q + std::size_t(k - 1) * 16;
        if ((b[0] & 0x0F) != 1) {  // mode 2 or 3: no position
            s.unknownFrom = block;
            continue;
        }
        if (bcd(b[1]) == s.track && bcd(b[2]) == 0) {
            s.lowest = s.unknownFrom = block;
            continue;
        }
        // Blocks that told nothing between the track before and the pregap go with the pregap
        // where its track information ends the track before there.
        s.done = true;
        s.first = s.unknownFrom < s.lowest && s.reportedEnd >= s.unknownFrom && s.reportedEnd <= s.lowest
                      ? s.reportedEnd
                      : s.lowest;
    }
    if (!s.done) s.first = s.lowest;
}

std::vector<GDT_QIndex> GDT_QIndexesOfTrack(const std::uint8_t* q, std::uint32_t count, std::uint16_t track) {
    std::vector<GDT_QIndex> found;
    if (q == nullptr) return found;
    // A BCD byte's value, or -1 when a digit is not one.
    const auto bcd = [](std::uint8_t v) {
        return (v >> 4) > 9 || (v & 0x0F) > 9 ? -1 : (v >> 4) * 10 + (v & 0x0F);
    };
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* b = q + std::size_t(i) * 16;
        if ((b[0] & 0x0F) != 1 || bcd(b[1]) != int(track)) continue;
        const int index = bcd(b[2]);
        if (index >= 0) found.push_back({i, std::uint8_t(index)});
    }
    return found;
}

std::size_t GDT_CDTextPackBytes(const std::uint8_t* answer, std::size_t received) {
    if (!answer || received < 4) return 0;
    const std::size_t end = answerEnd(answer, received);
    const std::size_t bytes = end > 4 ? end - 4 : 0;
    return bytes / kPackSize * kPackSize;
}

namespace {

// One text of a pack's block turned into UTF-8 of at most 159 bytes, whole characters only.
void storeText(const std::string& raw, std::uint8_t code, char* field) {
    std::string utf8;
    for (unsigned char c : raw) {
        std::string ch;
        if (c < 0x80)
            ch.assign(1, char(c));
        else if (code == 0x00)  // ISO 8859-1: every byte is its code point
            ch = {char(0xC0 | (c >> 6)), char(0x80 | (c & 0x3F))};
        else
            ch.assign(1, '?');
        if (utf8.size() + ch.size() > kTextMax) break;
        utf8 += ch;
    }
    std::memcpy(field, utf8.data(), utf8.size());
    field[utf8.size()] = '\0';
}

char* fieldOf(AudioCDText& t, std::uint8_t type) {
    switch (type) {
        case 0x80:
            return t.cdTextTitle;
        case 0x81:
            return t.cdTextPerformer;
        case 0x82:
            return t.cdTextSongwriter;
        case 0x83:
            return t.cdTextComposer;
        case 0x84:
            return t.cdTextArranger;
        default:
            return nullptr;
    }
}

}  // namespace

void GDT_CDTextFromPacks(const std::uint8_t* packs, std::size_t bytes, std::uint16_t tracks,
                         AudioCDText* texts) {
    if (!packs || !texts) return;
    const std::size_t count = bytes / kPackSize;
    // The character code of each block, from the first of its size-information packs.
    std::uint8_t codes[kCDTextMaxBlocks] = {};
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* p = packs + i * kPackSize;
        if (p[0] == kPackSizeInfo && p[1] == 0) codes[(p[3] >> 4) & 0x07] = p[4];
    }
    std::string acc;  // the text being gathered, carried from pack to pack
    bool full = false;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* p = packs + i * kPackSize;
        const std::uint8_t type = p[0];
        const std::uint8_t code = codes[(p[3] >> 4) & 0x07];
        int t = p[1] < 0x80 ? p[1] : tracks + 1;
        for (std::size_t b = 0; b < kPackTextBytes && t <= tracks; ++b) {
            const std::uint8_t c = p[4 + b];
            if (c == 0) {
                // A lone TAB stands for the previous track's text of that kind.
                char* field = fieldOf(texts[t], type);
                const char* previous = t >= 2 ? fieldOf(texts[t - 1], type) : nullptr;
                if (field && acc == "\t")
                    std::memcpy(field, previous ? previous : "", previous ? kAudioCDTextFieldSize : 1);
                else if (field)
                    storeText(acc, code, field);
                acc.clear();
                full = false;
                ++t;
            } else if (!full) {
                acc.push_back(char(c));
                full = acc.size() >= kTextMax;  // further bytes wait for the next NUL
            }
        }
    }
}

tvx::Status GDT_SpeedRangeFromATIP(const std::uint8_t* atip, int* writeOnce, std::uint16_t* lowest,
                                   std::uint16_t* highest) {
    if (atip[kATIPReserved] != 0) return kGDT_ErrBadATIP;
    const std::uint8_t flags = atip[kATIPFlags];
    const bool rewritable = flags & 0x40;
    if (writeOnce) *writeOnce = rewritable ? 0 : 1;
    std::uint16_t low = 1, high = 16;
    if ((flags & 0x04) == 0) {  // no A1 values: what each kind of disc is known to take
        if (rewritable) {
            low = (flags & 0x08) ? 4 : 1;
            high = (flags & 0x08) ? 10 : 4;
        }
    } else {
        const std::uint8_t a1 = atip[kATIPA1];
        switch (a1 & 0x70) {
            case 0x10:
                low = 2;
                break;
            case 0x20:
                low = 4;
                break;
            default:
                low = 1;
                break;
        }
        switch (a1 & 0x0F) {
            case 1:
                high = 2;
                break;
            case 2:
                high = 4;
                break;
            case 4:
                high = 10;
                break;
            default:
                high = 1;
                break;
        }
    }
    if (lowest) *lowest = low;
    if (highest) *highest = high;
    return tvx::kNoErr;
}

int GDT_WriteSpeedFromCapabilities(const std::uint8_t* answer, std::size_t received) {
    if (!answer || received < 8) return -1;
    const std::size_t end = answerEnd(answer, received);
    const std::size_t page = 8 + std::size_t(getBE16(answer + 6));  // behind header and block descriptors
    if (page + 2 > end || (answer[page] & 0x3F) != 0x2A) return -1;
    const std::size_t at = page + (answer[page + 1] < 0x1C ? 20 : 28);
    if (at + 2 > end) return -1;
    return getBE16(answer + at);
}

std::vector<std::uint16_t> GDT_WriteSpeedsFromCapabilities(const std::uint8_t* answer, std::size_t received) {
    std::vector<std::uint16_t> speeds;
    if (!answer || received < 8) return speeds;
    const std::size_t end = answerEnd(answer, received);
    const std::size_t page = 8 + std::size_t(getBE16(answer + 6));
    if (page + 32 > end || (answer[page] & 0x3F) != 0x2A) return speeds;
    const std::size_t pageEnd = std::min(end, page + 2 + answer[page + 1]);
    const std::size_t count = getBE16(answer + page + 30);
    for (std::size_t i = 0; i < count && page + 32 + 4 * i + 4 <= pageEnd; ++i)
        if (const std::uint16_t kbs = getBE16(answer + page + 32 + 4 * i + 2)) speeds.push_back(kbs);
    return speeds;
}
