/*
 * Turns the raw bytes of a drive's answers into values or yes/no results, without I/O or shared
 * state, so calls can come in any order. A function first checks the pointer and length, then the
 * fields it relies on, and writes its outputs only once those checks have passed; after a false
 * result the caller's variables are unchanged. The mode page lookup and the feature walk are the
 * common steps behind the narrower capability questions, which test single bits at the place those
 * two find.
 */
#include "engine/burn/answers/DriveAnswers.h"

#include <algorithm>

#include "platform/core/ByteOrder.h"
#include "platform/core/Msf.h"
#include "platform/device/Mmc.h"

namespace {
constexpr std::uint8_t kMaxTrack = 99;
constexpr std::uint8_t kMaxSessions = 99;
}  // namespace

bool parseDiscSummary(const std::uint8_t* a, std::size_t length, DiscSummary* out) {
    if (a == nullptr || out == nullptr || length < 11) return false;
    // Bytes 9 and 10 are high bytes of counts whose low bytes are read below, so a nonzero one
    // means a number that the 8-bit fields cannot hold.
    if (a[9] != 0 || a[10] != 0) return false;
    const std::uint8_t first = a[3], sessions = a[4], last = a[6];
    if (first < 1 || first > kMaxTrack || last < first || last > kMaxTrack || sessions > kMaxSessions)
        return false;
    DiscSummary s;
    s.firstTrack = first;
    s.discType = length > 8 ? a[8] : 0;
    s.status = a[2] & 3;
    s.blank = s.status == 0;
    switch (s.status) {
        case 0:
            s.countsKnown = true;
            break;
        case 1:
            // On an appendable disc the last session is still open, so it and the last track are
            // left out of the counts. First track 1, last track 3 and 2 sessions give 1 session
            // and 2 tracks.
            if (sessions < 1) return false;
            s.countsKnown = true;
            s.sessions = std::uint8_t(sessions - 1);
            s.tracks = std::uint8_t(last - first);
            break;
        default:
            // Complete, or "other": a disc written at random (a formatted DVD+RW, a DVD-RW in
            // restricted overwrite) that drives report either way, its one track over the whole
            // formatted area.
            if (s.status == 3 && sessions < 1) return false;
            s.countsKnown = true;
            s.sessions = sessions;
            s.tracks = std::uint8_t(last - first + 1);
            break;
    }
    *out = s;
    return true;
}

bool parseLeadInStart(const std::uint8_t* a, std::size_t length, std::int32_t* frame) {
    if (a == nullptr || frame == nullptr || length < 20) return false;
    const std::uint8_t m = a[17], s = a[18], f = a[19];
    // CD addresses ahead of 00:00:00 are written as minutes 90 to 99, so a lead-in start must lie
    // there. Frames stop at 74 because a second has 75.
    if (m < 90 || m > 99 || s > 59 || f > 74) return false;
    *frame = std::int32_t(tvx::msf::framesOf(m, s, f));
    return true;
}

bool parseTrackSummary(const std::uint8_t* a, std::size_t length, TrackSummary* out) {
    if (a == nullptr || out == nullptr || length < 28) return false;
    // The length field leaves out its own 2 bytes: 0x1A stands for a 28-byte answer and 0x22 for
    // one of 36. Other lengths are refused.
    if ((a[1] != 0x1A && a[1] != 0x22) || a[0] != 0 || a[4] != 0) return false;
    TrackSummary t;
    t.start = tvx::getBE32(&a[8]);
    t.nextWritable = tvx::getBE32(&a[12]);
    t.size = tvx::getBE32(&a[24]);
    t.mode = a[5] & 0x0F;
    t.dataMode = a[6] & 0x0F;
    // The next writable address is copied even when this bit is clear, so callers must test the
    // flag before using it.
    t.nextWritableValid = (a[7] & 1) != 0;
    *out = t;
    return true;
}

// Looks only at the page directly behind the block descriptors and does not walk on to later ones.
// An answer longer than the buffer is refused even if the page itself fits, so the reported list
// length always describes bytes the buffer can hold.
bool locateModePage(const std::uint8_t* a, std::size_t bufferSize, std::uint8_t pageCode,
                    std::size_t* pageOffset, std::uint16_t* parameterListLength) {
    if (a == nullptr || bufferSize < 8) return false;
    const std::size_t listLength = std::size_t(tvx::getBE16(&a[0])) + 2;  // mode data length + its 2 bytes
    const std::size_t received = listLength < bufferSize ? listLength : bufferSize;
    const std::size_t offset = 8 + std::size_t(tvx::getBE16(&a[6]));  // header + block descriptors
    // Callers read up to the page's 16th byte in the buffer; the drive must have sent them, or the
    // whole page where it is shorter (a vendor page of 8 bytes).
    if (offset + 16 > bufferSize || listLength > bufferSize) return false;
    // The check above also keeps this read of the page's length byte inside the buffer. A length
    // byte of 6 gives 8 bytes to require; one of 0x32 gives 52, capped at 16.
    const std::size_t pageBytes = std::min<std::size_t>(16, std::size_t(a[offset + 1]) + 2);
    if (offset + pageBytes > received) return false;
    // The top two bits of the byte are flags, not part of the page code.
    if ((a[offset] & 0x3F) != pageCode) return false;
    if (pageOffset) *pageOffset = offset;
    if (parameterListLength) *parameterListLength = std::uint16_t(listLength);
    return true;
}

bool currentCapacityType(const std::uint8_t* a, std::size_t length, std::uint8_t* type) {
    if (a == nullptr || type == nullptr || length < 12 || a[3] < 8) return false;
    *type = a[8] & 3;
    return true;
}

bool findFormatDescriptor(const std::uint8_t* a, std::size_t bufferSize, std::uint8_t formatType,
                          std::size_t* descriptorOffset) {
    if (a == nullptr || bufferSize < 4) return false;
    const std::size_t listLength = a[3];
    if (listLength + 4 > bufferSize) return false;
    // Descriptors follow the 4-byte header, 8 bytes each; the first is the current capacity.
    for (std::size_t i = 8; i + 8 <= listLength; i += 8) {
        if ((a[i + 8] >> 2) == formatType) {
            if (descriptorOffset) *descriptorOffset = i + 4;
            return true;
        }
    }
    return false;
}

std::uint16_t bufferFillPercent(const std::uint8_t* a, std::size_t length) {
    if (a == nullptr || length < 12) return 0;
    const std::uint64_t bufferLength = tvx::getBE32(&a[4]);
    const std::uint64_t blank = tvx::getBE32(&a[8]);
    // Also keeps the division from a zero length. A result of 0 can mean an unusable answer as
    // well as an empty buffer.
    if (bufferLength == 0 || blank >= bufferLength) return 0;
    // The division rounds down, so the fill rounds up: 255 blank of 1000 gives 75, and 1 of 1000
    // gives 100. The 64-bit operands keep the product from overflowing.
    return std::uint16_t(100 - blank * 100 / bufferLength);
}

bool parseCurrentProfile(const std::uint8_t* a, std::size_t length, std::uint16_t* profile) {
    if (a == nullptr || profile == nullptr || length < 8) return false;
    if (tvx::getBE32(a) < 4) return false;  // the data length does not reach the profile
    *profile = tvx::getBE16(a + 6);
    return true;
}

// The data pointer handed out points into the answer, so the buffer must outlive the descriptor.
bool findFeature(const std::uint8_t* a, std::size_t length, std::uint16_t code, FeatureDescriptor* out) {
    if (a == nullptr || out == nullptr || length < 8) return false;
    // The answer ends where the data length says or where the bytes given end, whichever is first.
    const std::uint64_t said = std::uint64_t(tvx::getBE32(a)) + 4;
    const std::size_t end = std::size_t(std::min<std::uint64_t>(said, length));
    for (std::size_t off = 8; off + 4 <= end;) {
        const std::size_t dataLength = a[off + 3];
        // A descriptor running past the end stops the search, since nothing behind it can be
        // located.
        if (off + 4 + dataLength > end) return false;
        if (tvx::getBE16(a + off) == code) {
            out->version = std::uint8_t((a[off + 2] >> 2) & 0x0F);
            out->persistent = a[off + 2] & 0x02;
            out->current = a[off + 2] & 0x01;
            out->data = a + off + 4;
            out->dataLength = dataLength;
            return true;
        }
        off += 4 + dataLength;
    }
    return false;
}

bool cdMasteringOffersSessionAtOnce(const std::uint8_t* a, std::size_t length) {
    FeatureDescriptor f;
    if (!findFeature(a, length, tvx::mmc::feature::kCdMastering, &f)) return false;
    return f.current && f.dataLength >= 1 && (f.data[0] & 0x20);
}

bool featureOffersTestWrite(const std::uint8_t* a, std::size_t length, std::uint16_t code) {
    FeatureDescriptor f;
    if (!findFeature(a, length, code, &f)) return false;
    return f.current && f.dataLength >= 1 && (f.data[0] & 0x04);
}

bool parseATIPDisc(const std::uint8_t* a, std::size_t length, bool* rewritable) {
    constexpr std::size_t kDescriptorEnd = 4 + 12;
    if (a == nullptr || length < kDescriptorEnd || std::size_t(tvx::getBE16(a)) + 2 < kDescriptorEnd)
        return false;
    // Both bytes carry a top bit that is fixed at 1 in a valid ATIP.
    if ((a[4] & 0x80) == 0 || (a[6] & 0x80) == 0) return false;
    if (a[8] < 80 || a[8] > 99 || a[9] > 59 || a[10] > 74) return false;
    if (rewritable) *rewritable = (a[6] & 0x40) != 0;
    return true;
}

bool capabilitiesOfferCDTestWrite(const std::uint8_t* a, std::size_t bufferSize, bool rewritable) {
    constexpr std::uint8_t kCapabilitiesPage = 0x2A;
    std::size_t at = 0;
    if (!locateModePage(a, bufferSize, kCapabilitiesPage, &at, nullptr)) return false;
    // Bit 0 is writing CD-R, bit 1 writing CD-RW and bit 2 test writing. A value of 0x05 therefore
    // says yes for a write-once disc and no for a rewritable one.
    const std::uint8_t writes = a[at + 3];
    const std::uint8_t medium = rewritable ? 0x02 : 0x01;
    return (writes & medium) != 0 && (writes & 0x04) != 0;
}

bool parseInquiry(const std::uint8_t* a, std::size_t length, InquiryIdentity* out) {
    if (a == nullptr || out == nullptr || length < 36) return false;
    for (std::size_t i = 8; i < 36; ++i)
        if (a[i] < 0x20 || a[i] > 0x7E) return false;
    InquiryIdentity id;
    id.deviceType = a[0] & 0x1F;
    // The three fields are copied at their full 8, 16 and 4 characters, padding spaces included,
    // and no terminator is written here.
    std::copy(a + 8, a + 16, id.vendor);
    std::copy(a + 16, a + 32, id.product);
    std::copy(a + 32, a + 36, id.revision);
    *out = id;
    return true;
}
