/*
 * Turns the disc's and tracks' texts into CD-Text packs, and packs into the 6-bit form used in the
 * lead-in and back. Texts are first converted to ISO 8859-1 in a BlockTexts, then strung through a
 * CDTextPackStream one type at a time, and closed by size packs that describe the block. When the
 * texts need too many packs, the whole build is repeated with shorter cuts until it fits. The two
 * reporting functions use the same conversion to tell which texts would be cut or changed.
 */
#include "engine/burn/cdtext/CDText.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "platform/core/ByteOrder.h"

namespace {

constexpr std::uint16_t kCrcPolynomial = 0x1021;  // x^16 + x^12 + x^5 + 1

// Feeds one byte, highest bit first, into the CRC. For byte 0x01 and accumulator 0 the first seven
// steps shift zeros; in the eighth the bit reaches the top and the result is the polynomial
// itself, 0x1021.
constexpr std::uint16_t crcBitwise(std::uint8_t byte, std::uint16_t polynomial, std::uint16_t accumulator) {
    std::uint16_t data = std::uint16_t(byte << 8);
    for (int i = 0; i < 8; ++i) {
        if ((data ^ accumulator) & 0x8000)
            accumulator = std::uint16_t((accumulator << 1) ^ polynomial);
        else
            accumulator = std::uint16_t(accumulator << 1);
        data = std::uint16_t(data << 1);
    }
    return accumulator;
}

// The byte table, made once by the compiler: builds that run at the same time share it read-only.
constexpr std::array<std::uint16_t, 256> MakeCrcTbl(std::uint16_t polynomial) {
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) table[i] = crcBitwise(std::uint8_t(i), polynomial, 0);
    return table;
}

constexpr std::array<std::uint16_t, 256> kCrcTable = MakeCrcTbl(kCrcPolynomial);

constexpr std::uint8_t kFirstTextType = 0x80;
constexpr int kTextTypes = 5;  // title, performer, songwriter, composer, arranger
constexpr std::uint8_t kSizeInfoType = 0x8F;
constexpr std::size_t kMaxTextBytes = kAudioCDTextFieldSize - 1;
constexpr std::size_t kMaxStrings = 1 + kCDTextMaxTrack;  // the disc and 99 tracks

// The texts of one block in the form they are written: ISO 8859-1 bytes, without their NUL.
struct BlockTexts {
    // The first index is the pack type less 0x80, the second the string number: 0 for the disc,
    // then the track number. Lengths fit a byte because a text has at most 159.
    std::uint8_t bytes[kTextTypes][kMaxStrings][kMaxTextBytes];
    std::uint8_t length[kTextTypes][kMaxStrings];
    unsigned strings;  // the disc and every track from the first to the last
};

// UTF-8 to ISO 8859-1. Characters beyond U+00FF become '?'; a byte that does not begin a valid
// sequence is taken as an ISO 8859-1 character itself, so texts typed in that encoding survive;
// a sequence cut off at the field's end is dropped.
std::size_t toLatin1(const char* text, std::uint8_t* out, bool* replaced = nullptr) {
    if (text == nullptr) return 0;
    const auto* in = reinterpret_cast<const std::uint8_t*>(text);
    const std::size_t n = strnlen(text, kMaxTextBytes);
    std::size_t o = 0;
    for (std::size_t i = 0; i < n;) {
        const std::uint8_t b = in[i];
        int extra = 0;
        std::uint32_t cp = 0;
        // The lead bytes C0, C1 and F5 to FF are left out because no valid sequence starts with
        // them; like stray continuation bytes they keep extra at 0 and are copied as they are.
        if (b >= 0xC2 && b <= 0xDF) {
            extra = 1;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            extra = 2;
            cp = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            extra = 3;
            cp = b & 0x07;
        }
        if (extra == 0) {
            out[o++] = b;
            ++i;
            continue;
        }
        // True when the sequence's last byte would lie at or beyond n. In a full field of 159
        // bytes with E2 at index 158, nothing follows it, so the loop below finds no contrary byte
        // and the character is dropped.
        if (i + std::size_t(extra) >= n) {
            // The text ends inside the sequence: a full field cut inside a character loses that
            // character; anywhere else the byte is taken as it stands.
            bool allContinuations = true;
            for (std::size_t k = i + 1; k < n; ++k) allContinuations &= (in[k] & 0xC0) == 0x80;
            if (allContinuations && n == kMaxTextBytes) break;
            out[o++] = b;
            ++i;
            continue;
        }
        bool valid = true;
        for (int k = 1; k <= extra; ++k) {
            const std::uint8_t c = in[i + std::size_t(k)];
            if ((c & 0xC0) != 0x80) valid = false;
            cp = (cp << 6) | (c & 0x3F);
        }
        // Overlong forms and surrogates are not UTF-8 either.
        if (valid && ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
                      (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF))))
            valid = false;
        if (!valid) {
            // Only the lead byte is consumed; the bytes after it are examined afresh, as they may
            // begin a valid sequence.
            out[o++] = b;
            ++i;
            continue;
        }
        out[o++] = cp <= 0xFF ? std::uint8_t(cp) : std::uint8_t('?');
        if (cp > 0xFF && replaced) *replaced = true;
        i += std::size_t(extra) + 1;
    }
    return o;
}

// The CRC covers the 4 header bytes and the 12 text bytes, so it must be stored after the last
// change to either.
void storeCRC(CD_TEXT_PACK_DATA& pack) {
    tvx::putBE16(pack.crc, ComputeCRC(&pack, 16));
}

// Starting a pack completes the one before, whose CRC is stored now. The last pack has no
// successor, so buildPacks stores its CRC itself. The caller must have checked that there is room
// for one more pack.
void beginPack(CDTextPackStream& s, std::uint8_t track, std::uint8_t type) {
    if (s.count > 0) storeCRC(s.packs[s.count - 1]);
    CD_TEXT_PACK_DATA& p = s.packs[s.count++];
    std::memset(&p, 0, sizeof p);
    p.packType = type;
    p.trackNumber = track;
    p.sequenceNumber = s.sequence++;
    // Tells how many characters of the current string lie in earlier packs, with 15 for 15 or
    // more. A 30-character text that begins a pack gives 0, 12 and then 15 in its three packs.
    p.blockAndPosition = std::min<std::uint8_t>(s.position, 15);  // double-byte 0, block 0
    s.fill = 0;
}

// Packs of one block at a given cut length; 0 when they do not fit into the stream.
std::uint32_t buildPacks(const BlockTexts& t, std::size_t cut, std::uint8_t languageCode,
                         std::uint8_t lastTrack, CD_TEXT_PACK_DATA* packs) {
    CDTextPackStream s;
    s.packs = packs;
    // The limit covers the text packs only. The size packs are added behind them unchecked, so
    // `packs` must have room for kCDTextMaxTextPacks + kCDTextSizePacks.
    s.capacity = kCDTextMaxTextPacks;
    std::uint8_t counts[16] = {};
    bool eightBit = false;
    for (int k = 0; k < kTextTypes; ++k) {
        bool written = false;
        for (unsigned i = 0; i < t.strings; ++i) written |= t.length[k][i] > 0;
        // A type that no string uses gets no packs, and its count stays 0.
        if (!written) continue;
        const std::uint32_t before = s.count;
        // A full fill makes the next byte open a new pack; what is left of the previous type's
        // last pack stays 0 from the memset.
        s.fill = 12;  // each type begins a pack of its own
        // Every string from the disc's to the last track's is written, a lone NUL when empty:
        // readers number a type's strings upward from the pack's track field.
        for (unsigned i = 0; i < t.strings; ++i) {
            const std::size_t n = std::min<std::size_t>(t.length[k][i], cut);
            // Looks only at the bytes that survive the cut, so the character code declared below
            // matches what is written.
            for (std::size_t b = 0; b < n; ++b) eightBit |= t.bytes[k][i][b] >= 0x80;
            if (!PrepareCDTextPackData(s, std::uint8_t(i), std::uint8_t(kFirstTextType + k),
                                       reinterpret_cast<const char*>(t.bytes[k][i]), n))
                return 0;
        }
        counts[k] = std::uint8_t(s.count - before);
    }
    if (s.count > 0) storeCRC(s.packs[s.count - 1]);

    counts[kSizeInfoType - kFirstTextType] = kCDTextSizePacks;
    // Worked out before the loop, because s.sequence moves on with each size pack. If ten text
    // packs took 0 to 9 and three size packs follow, the last number is 12.
    const std::uint8_t lastSequence = std::uint8_t(s.sequence + kCDTextSizePacks - 1);
    for (std::uint8_t i = 0; i < kCDTextSizePacks; ++i) {
        CD_TEXT_PACK_DATA& p = packs[s.count++];
        std::memset(&p, 0, sizeof p);
        p.packType = kSizeInfoType;
        // In a size pack the track field holds the pack's place among the size packs, not a track.
        p.trackNumber = i;
        p.sequenceNumber = s.sequence++;
        if (i == 0) {
            p.text[0] = eightBit ? kCDTextCharCodeLatin1 : kCDTextCharCodeASCII;
            p.text[1] = 1;
            p.text[2] = lastTrack;
            p.text[3] = 0;  // mode and copy flags
            // The 16 counts are split over two packs: types 0x80 to 0x87 here, 0x88 to 0x8F in the
            // next. The size packs' own count is the last of them.
            std::memcpy(p.text + 4, counts, 8);
        } else if (i == 1) {
            std::memcpy(p.text, counts + 8, 8);
            p.text[8] = lastSequence;  // blocks 1-3 unused
        } else {
            p.text[4] = languageCode;  // blocks 4-7 and the languages of blocks 1-7 unused
        }
        storeCRC(p);
    }
    return s.count;
}

}  // namespace

std::uint16_t CrcHware(std::uint8_t byte, std::uint16_t polynomial, std::uint16_t accumulator) {
    return crcBitwise(byte, polynomial, accumulator);
}

// The same step as CrcHware with polynomial 0x1021, a byte at a time: the accumulator's high byte
// combined with the new byte picks the table entry, and the low byte moves up.
std::uint16_t CrcUpdate(std::uint16_t crc, std::uint8_t byte) {
    return std::uint16_t((crc << 8) ^ kCrcTable[((crc >> 8) ^ byte) & 0xFF]);
}

// Starts from 0 and inverts the result, as CD-Text stores it: the single byte 0x01 gives 0x1021
// and so 0xEFDE, and no data gives 0xFFFF.
std::uint16_t ComputeCRC(const void* data, std::size_t length) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    std::uint16_t crc = 0;
    for (std::size_t i = 0; i < length; ++i) crc = CrcUpdate(crc, p[i]);
    return std::uint16_t(~crc);
}

bool CheckCRC(const CD_TEXT_PACK_DATA& pack) {
    return ComputeCRC(&pack, 16) == tvx::getBE16(pack.crc);
}

// Appends one string and its closing NUL, continuing in the open pack when it has space. Track and
// type are written only into packs begun here, so a shared pack keeps the track of the string that
// opened it. A caller that changes the type must therefore set the fill to 12 first.
bool PrepareCDTextPackData(CDTextPackStream& s, std::uint8_t track, std::uint8_t type, const char* text,
                           std::size_t length) {
    if (s.packs == nullptr || (text == nullptr && length > 0)) return false;
    // Room check first, so that a string that does not fit leaves the stream as it was.
    const std::size_t bytes = length + 1;
    const bool freshPack = s.count == 0 || s.fill >= 12;
    const std::size_t room = freshPack ? 0 : std::size_t(12 - s.fill);
    // Rounds up the bytes that do not go into the open pack. With 9 of 12 bytes used and a text of
    // 20, 21 bytes less a room of 3 leave 18, so 2 new packs.
    const std::size_t newPacks = bytes > room ? (bytes - room + 11) / 12 : 0;
    if (s.count + newPacks > s.capacity) {
        s.overflow = true;
        return false;
    }
    // Runs one step past the text, to write the NUL.
    for (std::size_t i = 0; i <= length; ++i) {
        if (s.count == 0 || s.fill >= 12) beginPack(s, track, type);
        const std::uint8_t c = i < length ? std::uint8_t(text[i]) : 0;
        s.packs[s.count - 1].text[s.fill++] = c;
        // The NUL resets the position, so a string that starts a pack starts at 0. The stop at 255
        // keeps the byte from wrapping round to a small position in a long text.
        s.position = c == 0 ? 0 : std::uint8_t(std::min<unsigned>(s.position + 1u, 255u));
    }
    return true;
}

namespace {

// The texts of a block in their written form; null when the arguments are out of range or memory
// is short. The caller frees it.
BlockTexts* blockTexts(const AudioCDText* const* tracks, std::uint16_t trackCount, const char* const disc[],
                       std::uint16_t leadingTracks) {
    // Added as unsigned, so two large 16-bit counts cannot wrap into the valid range.
    const unsigned total = unsigned(leadingTracks) + trackCount;
    if (total == 0 || total > kCDTextMaxTrack || (tracks == nullptr && trackCount > 0)) return nullptr;
    // The zeroed memory is what makes the strings of a null track entry empty, since the loop
    // below skips them.
    auto* t = static_cast<BlockTexts*>(std::calloc(1, sizeof(BlockTexts)));
    if (t == nullptr) return nullptr;
    t->strings = total + 1;
    for (int k = 0; k < kTextTypes; ++k) t->length[k][0] = std::uint8_t(toLatin1(disc[k], t->bytes[k][0]));
    for (unsigned i = 1; i <= total; ++i) {
        for (int k = 0; k < kTextTypes; ++k) {
            // Tracks ahead of the caller's list have no texts here and get "-" in each type.
            // Through these, every type counts as used in buildPacks.
            if (i <= leadingTracks) {
                t->bytes[k][i][0] = '-';
                t->length[k][i] = 1;
                continue;
            }
            // A track without texts still counts: its strings are empty.
            const AudioCDText* texts = tracks[i - 1 - leadingTracks];
            if (texts == nullptr) continue;
            const char* fields[kTextTypes] = {texts->cdTextTitle, texts->cdTextPerformer,
                                              texts->cdTextSongwriter, texts->cdTextComposer,
                                              texts->cdTextArranger};
            t->length[k][i] = std::uint8_t(toLatin1(fields[k], t->bytes[k][i]));
        }
    }
    return t;
}

// Builds the block into `packs` with every text cut to the longest length that still fits (the
// whole texts when they fit); *cut is that length. Answers the number of packs.
std::uint32_t packsThatFit(const BlockTexts& t, std::uint8_t languageCode, CD_TEXT_PACK_DATA* packs,
                           std::size_t* cut) {
    const auto lastTrack = std::uint8_t(t.strings - 1);
    *cut = kMaxTextBytes;
    if (const std::uint32_t count = buildPacks(t, kMaxTextBytes, languageCode, lastTrack, packs))
        return count;
    // A shorter cut never needs more packs, so the longest one that fits can be found by halving.
    // The full length has just failed, which leaves 0 to 158, and the first try is 79.
    std::size_t lo = 0, hi = kMaxTextBytes - 1;
    while (lo < hi) {
        // Rounded up: with lo = 5 and hi = 6 a rounded-down middle would be 5 again, and the loop
        // would not end when 5 fits.
        const std::size_t mid = (lo + hi + 1) / 2;
        if (buildPacks(t, mid, languageCode, lastTrack, packs) != 0)
            lo = mid;
        else
            hi = mid - 1;
    }
    *cut = lo;
    // Built once more, because the last try may have been a length that failed and left its own
    // packs in the buffer.
    return buildPacks(t, lo, languageCode, lastTrack, packs);
}

}  // namespace

// Answers 0 when an argument is out of range or memory is short. `packs` needs the room described
// in buildPacks, since even tries that fail write into it.
std::uint32_t CreateCDTextPacks(std::uint8_t languageCode, const AudioCDText* const* tracks,
                                std::uint16_t trackCount, const char* title, const char* performer,
                                const char* songwriter, const char* composer, const char* arranger,
                                std::uint16_t leadingTracks, CD_TEXT_PACK_DATA* packs, bool* textsCut) {
    if (textsCut) *textsCut = false;
    if (packs == nullptr) return 0;
    const char* disc[kTextTypes] = {title, performer, songwriter, composer, arranger};
    BlockTexts* t = blockTexts(tracks, trackCount, disc, leadingTracks);
    if (t == nullptr) return 0;
    std::size_t cut = 0;
    const std::uint32_t count = packsThatFit(*t, languageCode, packs, &cut);
    // The cut keeps its full value only when the first, uncut build fitted.
    if (textsCut) *textsCut = cut < kMaxTextBytes;
    std::free(t);
    return count;
}

// Does a trial build into scratch packs just to learn the cut, then lists the texts longer than
// it. Lengths are compared after conversion, so an accented letter of two UTF-8 bytes counts once.
// When nothing had to be cut, the limit is 159 and the list is empty.
std::vector<CDTextCut> CDTextCutTexts(const AudioCDText* const* tracks, std::uint16_t trackCount,
                                      const AudioCDText& disc, std::uint16_t leadingTracks) {
    std::vector<CDTextCut> cuts;
    const char* discTexts[kTextTypes] = {disc.cdTextTitle, disc.cdTextPerformer, disc.cdTextSongwriter,
                                         disc.cdTextComposer, disc.cdTextArranger};
    BlockTexts* t = blockTexts(tracks, trackCount, discTexts, leadingTracks);
    if (t == nullptr) return cuts;
    std::vector<CD_TEXT_PACK_DATA> packs(kCDTextMaxPacks);
    std::size_t cut = 0;
    // The language fills one byte of a size pack and does not affect the cut, so any code serves
    // here.
    packsThatFit(*t, kCDTextLanguageEnglish, packs.data(), &cut);
    for (unsigned i = 0; i < t->strings; ++i)
        for (int k = 0; k < kTextTypes; ++k)
            if (t->length[k][i] > cut) cuts.push_back({std::uint8_t(i), std::uint8_t(kFirstTextType + k)});
    std::free(t);
    return cuts;
}

// Lists the texts in which a character became '?', each with its original and its written form.
// Bytes taken over as ISO 8859-1 because they were not valid UTF-8 are not reported.
std::vector<CDTextChange> CDTextLatin1Changes(const AudioCDText* const* tracks, std::uint16_t trackCount,
                                              const AudioCDText& disc, std::uint16_t leadingTracks) {
    std::vector<CDTextChange> changes;
    const auto check = [&](std::uint8_t string, const AudioCDText& t) {
        const char* fields[kTextTypes] = {t.cdTextTitle, t.cdTextPerformer, t.cdTextSongwriter,
                                          t.cdTextComposer, t.cdTextArranger};
        for (int k = 0; k < kTextTypes; ++k) {
            std::uint8_t bytes[kMaxTextBytes + 1];
            bool replaced = false;
            const std::size_t n = toLatin1(fields[k], bytes, &replaced);
            if (!replaced) continue;
            std::string written;
            for (std::size_t i = 0; i < n; ++i) {
                if (bytes[i] < 0x80) {
                    written += char(bytes[i]);
                } else {
                    // Back to UTF-8 so that both forms can be compared: 0xE9 becomes C3 A9. Two
                    // bytes suffice for any value up to 0xFF.
                    written += char(0xC0 | (bytes[i] >> 6));
                    written += char(0x80 | (bytes[i] & 0x3F));
                }
            }
            changes.push_back({string, std::uint8_t(kFirstTextType + k),
                               std::string(fields[k], strnlen(fields[k], kAudioCDTextFieldSize)), written});
        }
    };
    check(0, disc);
    // Stops at the last track number a disc can have. Surplus tracks are passed over here, whereas
    // blockTexts refuses the whole list.
    for (std::uint16_t i = 0; i < trackCount && i + leadingTracks < kCDTextMaxTrack; ++i)
        if (tracks[i]) check(std::uint8_t(i + 1 + leadingTracks), *tracks[i]);
    return changes;
}

// The result comes from malloc and the caller frees it. On failure the answer is null and size is
// 0.
void* CreateCDTextData(std::uint8_t languageCode, const AudioCDText* const* tracks, std::uint16_t trackCount,
                       const char* title, const char* performer, const char* songwriter, const char* composer,
                       const char* arranger, std::uint32_t& size, std::uint16_t leadingTracks,
                       bool* textsCut) {
    size = 0;
    CD_TEXT_PACK_DATA packs[kCDTextMaxPacks];
    const std::uint32_t count =
        CreateCDTextPacks(languageCode, tracks, trackCount, title, performer, songwriter, composer, arranger,
                          leadingTracks, packs, textsCut);
    if (count == 0) return nullptr;
    const std::uint32_t rawSize = count * kCDTextRawPackSize;
    void* raw = std::malloc(rawSize);
    if (raw == nullptr) return nullptr;
    ConvertToRawCDTextData(packs, count * kCDTextPackSize, raw, rawSize);
    size = rawSize;
    return raw;
}

// Spreads each 3 bytes over 4, six bits in each with the top two left 0, so an 18-byte pack
// becomes 24. The bytes 80 01 02 give 20 00 04 02.
void ConvertToRawCDTextData(const void* packs, std::uint32_t packBytes, void* raw, std::uint32_t rawBytes) {
    if (packs == nullptr || raw == nullptr || packBytes == 0 || rawBytes == 0) return;
    // Whole packs only, as many as both buffers hold; a remainder on either side is left
    // untouched.
    const std::uint32_t n = std::min(packBytes / kCDTextPackSize, rawBytes / kCDTextRawPackSize);
    const auto* in = static_cast<const std::uint8_t*>(packs);
    auto* out = static_cast<std::uint8_t*>(raw);
    for (std::uint32_t g = 0; g < n * (kCDTextPackSize / 3); ++g, in += 3, out += 4) {
        out[0] = std::uint8_t(in[0] >> 2);
        out[1] = std::uint8_t(((in[0] << 4) | (in[1] >> 4)) & 0x3F);
        out[2] = std::uint8_t(((in[1] << 2) | (in[2] >> 6)) & 0x3F);
        out[3] = std::uint8_t(in[2] & 0x3F);
    }
}

// The reverse of ConvertToRawCDTextData: 20 00 04 02 gives 80 01 02 again. The top two bits of
// each raw byte are masked off, so whatever they hold does not reach the packs.
void ConvertRawCDTextDataToPacks(const void* raw, std::uint32_t rawBytes, void* packs,
                                 std::uint32_t packBytes) {
    if (packs == nullptr || raw == nullptr) return;
    const std::uint32_t n = std::min(packBytes / kCDTextPackSize, rawBytes / kCDTextRawPackSize);
    const auto* in = static_cast<const std::uint8_t*>(raw);
    auto* out = static_cast<std::uint8_t*>(packs);
    for (std::uint32_t g = 0; g < n * (kCDTextPackSize / 3); ++g, in += 4, out += 3) {
        out[0] = std::uint8_t((in[0] & 0x3F) << 2 | (in[1] & 0x3F) >> 4);
        out[1] = std::uint8_t((in[1] & 0x0F) << 4 | (in[2] & 0x3F) >> 2);
        out[2] = std::uint8_t((in[2] & 0x03) << 6 | (in[3] & 0x3F));
    }
}

// Gives the packs of a drive's answer in raw form, in a block from malloc that the caller frees.
// With 0 as the answer, *raw is null.
std::uint32_t ConvertTOCAnswerToRawCDTextData(const void* answer, std::uint32_t received, void** raw) {
    if (raw == nullptr) return 0;
    *raw = nullptr;
    if (answer == nullptr || received < 4) return 0;
    const auto* a = static_cast<const std::uint8_t*>(answer);
    // The length counts the two reserved bytes and the packs. Drives may claim more than they
    // sent, or than the buffer holds: only bytes that actually arrived are read.
    const std::uint32_t claimed = tvx::getBE16(a);
    // A claimed length of 38 means 36 bytes, two packs; if only 30 bytes arrived, 26 remain behind
    // the header and one whole pack is used. The test against 2 keeps the subtraction from
    // wrapping.
    const std::uint32_t packBytes = std::min(claimed >= 2 ? claimed - 2 : 0, received - 4);
    const std::uint32_t packs =
        std::min(packBytes / kCDTextPackSize, (kCDTextTOCAnswerSize - 4) / kCDTextPackSize);
    if (packs == 0) return 0;
    const std::uint32_t rawSize = packs * kCDTextRawPackSize;
    void* block = std::malloc(rawSize);
    if (block == nullptr) return 0;
    ConvertToRawCDTextData(a + 4, packs * kCDTextPackSize, block, rawSize);
    *raw = block;
    return rawSize;
}

// Fills the blocks with the raw packs repeated end to end. *readOffset carries the place from call
// to call, so successive calls continue the same cycle; start it at 0.
tvx::Status FillCDTextLeadInBlocks(const void* raw, std::uint32_t rawSize, std::uint32_t* readOffset,
                                   void* buffer, std::uint32_t blocks) {
    if (raw == nullptr || rawSize == 0 || readOffset == nullptr || buffer == nullptr || blocks == 0)
        return tvx::kErrBadArgument;
    const auto* src = static_cast<const std::uint8_t*>(raw);
    auto* out = static_cast<std::uint8_t*>(buffer);
    // An offset at or past the end starts over, which also keeps rawSize - offset above 0, so each
    // pass copies something.
    std::uint32_t offset = *readOffset < rawSize ? *readOffset : 0;
    std::uint64_t left = std::uint64_t(blocks) * kCDTextLeadInBlockSize;
    while (left > 0) {
        // With 240 raw bytes and offset 192 the first copy takes at most 48, and the next goes on
        // from byte 0.
        const std::uint32_t n = std::uint32_t(std::min<std::uint64_t>(left, rawSize - offset));
        std::memcpy(out, src + offset, n);
        out += n;
        left -= n;
        offset += n;
        if (offset == rawSize) offset = 0;
    }
    *readOffset = offset;
    return tvx::kNoErr;
}
