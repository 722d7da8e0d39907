/*
 * Locates, checks, reads and writes the binary database of drive capabilities: a header, then
 * fixed-size records, then a record whose first byte is zero. One table, kFields, gives every
 * capability field its place and width, and decoding, encoding and the value checks all loop over
 * it, so they cannot disagree about the layout. resolveDatabase loads the shipped copy and the
 * user's copy, validates them and answers the bytes of one; forEachRecord then walks such bytes,
 * and recordMatches and decodeCaps work on the record pointers it hands out. The table is computed
 * at compile time and no function here keeps state between calls.
 */
#include "engine/burn/drivedb/SupportedDriveDB.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>

#include "platform/core/ByteOrder.h"
#include "platform/files/FileIO.h"
#include "platform/files/Files.h"
#include "platform/files/Folders.h"

// The first argument becomes the high byte: 0x12 and 0x34 give 0x1234.
std::uint16_t append2Bytes(std::uint8_t a, std::uint8_t b) {
    return std::uint16_t(std::uint16_t(a) * 256u + b);
}

std::uint32_t append4Bytes(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    return (std::uint32_t(a) << 24) | (std::uint32_t(b) << 16) | (std::uint32_t(c) << 8) | std::uint32_t(d);
}

std::uint16_t swap2Bytes(std::uint16_t v) {
    return std::uint16_t(((v & 0x00FFu) << 8) | ((v & 0xFF00u) >> 8));
}

// Swaps the bytes within both halves and exchanges the halves: 0x11223344 gives 0x4433 from its
// low half and 0x2211 from its high half, together 0x44332211.
std::uint32_t swap4Bytes(std::uint32_t v) {
    return (std::uint32_t(swap2Bytes(std::uint16_t(v & 0xFFFFu))) << 16) | swap2Bytes(std::uint16_t(v >> 16));
}

namespace tvx::bdb {

namespace {

// Builds one table entry. The width comes from the struct member itself, so changing a member's
// type also moves the fields after it in the record. The offset is 0 until placeFields sets it,
// and the setter narrows the 32-bit value to the member's type.
#define TVX_CAP_FIELD(field, speed, isFlag)                                                   \
    CapField {                                                                                \
#field, 0, std::uint8_t(sizeof(DC_DeviceCap::field)), speed, isFlag,                        \
            [](const DC_DeviceCap& c) { return std::uint32_t(c.field); },                           \
            [](DC_DeviceCap& c, std::uint32_t v) { c.field = decltype(DC_DeviceCap::field)(v); } \
    }

// The order of these entries is the order of the fields in the file. Swapping two of them changes
// the format, and the size assertion below does not notice, because the sum stays the same. The
// first flag marks speed sets, the second marks fields that validateDatabase expects to be 0 or 1.
// DC_DeviceCap::signature has no entry, so it is neither read nor written.
constexpr std::array<CapField, 32> kFieldsUnplaced = {
    TVX_CAP_FIELD(bAdapterNum, false, false),
    TVX_CAP_FIELD(bSCSI_ID, false, false),
    TVX_CAP_FIELD(bLUN, false, false),
    TVX_CAP_FIELD(wDriveType, false, false),
    TVX_CAP_FIELD(wBaseModel, false, false),
    TVX_CAP_FIELD(bReadCDDA, false, true),
    TVX_CAP_FIELD(bSwapCDDA, false, true),
    TVX_CAP_FIELD(bReadSubChannel, false, true),
    TVX_CAP_FIELD(bValueInBCD, false, true),
    TVX_CAP_FIELD(bReWritable, false, true),
    TVX_CAP_FIELD(bTAO, false, true),
    TVX_CAP_FIELD(bDAO, false, true),
    TVX_CAP_FIELD(bVPW, false, true),
    TVX_CAP_FIELD(bFPW, false, true),
    TVX_CAP_FIELD(bRawDAO, false, true),
    TVX_CAP_FIELD(bSAO, false, true),
    TVX_CAP_FIELD(dwCDRSpeedFlag, true, false),
    TVX_CAP_FIELD(dwRWSpeedFlag, true, false),
    TVX_CAP_FIELD(bOnlyWrite10, false, true),
    TVX_CAP_FIELD(bBurnProof, false, false),
    TVX_CAP_FIELD(dwReserved1, false, false),
    TVX_CAP_FIELD(dwReserved2, false, false),
    TVX_CAP_FIELD(dwDVDRSpeedFlag, true, false),
    TVX_CAP_FIELD(dwDVDRWSpeedFlag, true, false),
    TVX_CAP_FIELD(wNotInSupportedList, false, false),
    TVX_CAP_FIELD(wDisableJustSpeed, false, false),
    TVX_CAP_FIELD(wOverburn, false, false),
    TVX_CAP_FIELD(wHAIType, false, false),
    TVX_CAP_FIELD(bCDText, false, true),
    TVX_CAP_FIELD(bWriteSubChannel, false, true),
    TVX_CAP_FIELD(bAESpeed, false, false),
    TVX_CAP_FIELD(bBUNFormat, false, false),
};
#undef TVX_CAP_FIELD

// The fields packed back to back from record byte 73.
constexpr std::array<CapField, 32> placeFields() {
    auto fields = kFieldsUnplaced;
    // Running sum of widths: the three single bytes take 73 to 75, so wDriveType lands at 76,
    // wBaseModel at 78 and bReadCDDA at 80. The record has no padding, unlike the struct in
    // memory.
    std::size_t offset = kRecCaps;
    for (auto& f : fields) {
        f.offset = std::uint8_t(offset);
        offset += f.size;
    }
    return fields;
}
constexpr std::array<CapField, 32> kFields = placeFields();
// The widths add up to 56 bytes, so the last field ends at 73 + 56 = 129, the record size. Adding,
// removing or resizing a field stops the build here.
static_assert(kFields.back().offset + kFields.back().size == kRecordSize, "the fields fill the record");

// Length of the NUL-terminated text in a field, or nothing when the field has no NUL.
std::optional<std::size_t> fieldLength(const std::uint8_t* field, std::size_t size) {
    // The search is bounded by the field, so a name without a NUL cannot run on into the bytes
    // behind it.
    const void* nul = std::memchr(field, 0, size);
    if (!nul) return std::nullopt;
    return std::size_t(static_cast<const std::uint8_t*>(nul) - field);
}

bool fieldEquals(const std::uint8_t* field, std::size_t size, const char* text) {
    const auto len = fieldLength(field, size);
    if (!len || !text) return false;
    // Lengths are compared first, so a name that is only the beginning of the other does not match
    // and memcmp stays inside both texts. Case and trailing spaces count.
    return std::strlen(text) == *len && std::memcmp(field, text, *len) == 0;
}

std::string fieldText(const std::uint8_t* field, std::size_t size) {
    const auto len = fieldLength(field, size);
    // Without a NUL the whole field is taken as text, whereas fieldEquals treats such a field as
    // matching nothing.
    return std::string(reinterpret_cast<const char*>(field), len ? *len : size);
}

}  // namespace

std::span<const CapField> capFields() {
    return kFields;
}

std::optional<std::vector<std::uint8_t>> readDatabaseFile(const std::string& path, bool mustBeOwnedByUser) {
    if (path.empty()) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    // An unreadable file, one over the size limit and one failing the ownership demand all end in
    // the same empty answer; callers cannot tell them apart.
    if (files::readSmallFile(path, kMaxFileBytes, mustBeOwnedByUser, &bytes) != kPlatformOK)
        return std::nullopt;
    return bytes;
}

void forEachRecord(std::span<const std::uint8_t> file, const std::function<void(const std::uint8_t*)>& fn) {
    // The size test comes before the subtraction, which is unsigned and would wrap for a file
    // shorter than one record. With a 140-byte header and 129-byte records, a file of 268 bytes
    // yields nothing and one of 269 bytes yields the record at 140. A partial record at the end is
    // skipped silently.
    for (std::size_t at = kHeaderSize; file.size() >= kRecordSize && at <= file.size() - kRecordSize;
         at += kRecordSize) {
        const std::uint8_t* record = file.data() + at;
        if (record[0] == 0) return;
        // The pointer leads into the caller's bytes, so it must not outlive them.
        fn(record);
    }
}

bool recordMatches(const std::uint8_t* record, const char* vendor, const char* model) {
    return fieldEquals(record + kRecVendor, kRecVendorField, vendor) &&
           fieldEquals(record + kRecModel, kRecModelField, model);
}

void decodeCaps(const std::uint8_t* record, DC_DeviceCap& into) {
    for (const CapField& f : kFields) {
        const std::uint8_t* p = record + f.offset;
        // Numbers are little-endian in the file and often at odd offsets (dwCDRSpeedFlag is at
        // 91), so they are assembled from bytes instead of being read through a cast pointer.
        f.set(into, f.size == 1 ? *p : f.size == 2 ? getLE16(p) : getLE32(p));
    }
}

Record decodeRecord(const std::uint8_t* record) {
    Record r;
    r.vendor = fieldText(record + kRecVendor, kRecVendorField);
    r.model = fieldText(record + kRecModel, kRecModelField);
    decodeCaps(record, r.cap);
    return r;
}

std::optional<std::uint32_t> versionOf(std::span<const std::uint8_t> file) {
    if (file.size() < kVersionOffset + 4) return std::nullopt;
    return getLE32(file.data() + kVersionOffset);
}

std::vector<std::uint8_t> encodeDatabase(std::uint32_t version, std::span<const Record> records) {
    // One record more than given, all zero: two records make 140 + 3 * 129 = 527 bytes. The zero
    // fill also supplies the NULs after the names.
    std::vector<std::uint8_t> out(kHeaderSize + (records.size() + 1) * kRecordSize, 0);
    std::memcpy(out.data(), kHeaderSignature, sizeof kHeaderSignature);
    putLE32(out.data() + kVersionOffset, version);
    std::uint8_t* rec = out.data() + kHeaderSize;
    for (const Record& r : records) {
        rec[0] = 1;
        // Copying at most one byte less than the field leaves its last byte zero, so an overlong
        // name is shortened without notice but keeps its NUL.
        std::memcpy(rec + kRecVendor, r.vendor.data(), std::min(r.vendor.size(), kRecVendorField - 1));
        std::memcpy(rec + kRecModel, r.model.data(), std::min(r.model.size(), kRecModelField - 1));
        for (const CapField& f : kFields) {
            const std::uint32_t v = f.get(r.cap);
            std::uint8_t* p = rec + f.offset;
            if (f.size == 1)
                *p = std::uint8_t(v);
            else if (f.size == 2)
                putLE16(p, std::uint16_t(v));
            else
                putLE32(p, v);
        }
        rec += kRecordSize;
    }
    return out;  // the last record stays zero: the end marker
}

bool Validation::valid() const {
    // Warnings do not make a database invalid; only errors do.
    for (const auto& f : findings)
        if (f.error) return false;
    return true;
}

namespace {

bool printable(const std::uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (p[i] < 0x20 || p[i] > 0x7E) return false;
    return true;
}

// The problems of one record's vendor or model; empty when it is well-formed.
std::string checkName(const std::uint8_t* field, std::size_t size, std::size_t maxChars, const char* what) {
    const auto len = fieldLength(field, size);
    if (!len) return std::string(what) + " without a NUL in its " + std::to_string(size) + " bytes";
    // An empty name is refused separately because printable answers true for zero bytes. Bytes
    // above 0x7E fail too, so names are plain ASCII.
    if (*len == 0 || *len > maxChars || !printable(field, *len))
        return std::string(what) + " is not 1 to " + std::to_string(maxChars) + " printable characters";
    return {};
}

}  // namespace

// Collects all findings instead of stopping at the first, except for the two size errors, which
// return at once because the later steps read the header and walk the records.
Validation validateDatabase(std::span<const std::uint8_t> file) {
    Validation v;
    auto error = [&](std::string t) { v.findings.push_back({true, std::move(t)}); };
    auto warn = [&](std::string t) { v.findings.push_back({false, std::move(t)}); };
    if (file.size() < kHeaderSize) {
        error("file of " + std::to_string(file.size()) + " bytes is shorter than the 140-byte header");
        return v;
    }
    if (file.size() > kMaxFileBytes) {
        error("file of " + std::to_string(file.size()) + " bytes is larger than 1 MiB");
        return v;
    }
    if (std::memcmp(file.data(), kHeaderSignature, sizeof kHeaderSignature) != 0)
        error("header does not begin with 88 88 B7 BD 00 10");
    v.version = *versionOf(file);
    if (v.version == 0 || v.version > kMaxVersion)
        error("version " + std::to_string(v.version) + " is out of range");

    std::set<std::pair<std::string, std::string>> seen;
    std::size_t at = kHeaderSize;
    bool ended = false;
    for (; at < file.size(); at += kRecordSize) {
        const std::size_t index = (at - kHeaderSize) / kRecordSize;
        const std::string where = "record " + std::to_string(index) + ": ";
        // Tested before the length check, so a single zero byte after the last record is enough to
        // end the list.
        if (file[at] == 0) {
            ended = true;
            break;
        }
        if (file.size() - at < kRecordSize) {
            error(where + "cut by the end of the file");
            break;
        }
        const std::uint8_t* rec = file.data() + at;
        ++v.recordCount;
        const std::string vendorProblem =
            checkName(rec + kRecVendor, kRecVendorField, kMaxVendorChars, "vendor");
        const std::string modelProblem = checkName(rec + kRecModel, kRecModelField, kMaxModelChars, "model");
        if (!vendorProblem.empty()) error(where + vendorProblem);
        if (!modelProblem.empty()) error(where + modelProblem);
        const Record r = decodeRecord(rec);
        // Only well-formed names enter the set, so a malformed record is reported for its names
        // and not also as a duplicate.
        if (vendorProblem.empty() && modelProblem.empty() && !seen.insert({r.vendor, r.model}).second)
            warn(where + "duplicate of an earlier record for \"" + r.vendor + "\" \"" + r.model + "\"");
        if (r.cap.bBurnProof > 3)
            warn(where + "bBurnProof " + std::to_string(r.cap.bBurnProof) + " is above 3");
        for (const CapField& f : kFields)
            if (f.flag && f.get(r.cap) > 1)
                warn(where + f.name + " " + std::to_string(f.get(r.cap)) + " is neither 0 nor 1");
        // The mask keeps bits 0 to 10. As bit n stands for 2n x, bit 10 is 20x, the highest DVD
        // speed that passes without a warning.
        if ((r.cap.dwDVDRSpeedFlag | r.cap.dwDVDRWSpeedFlag) & ~0x7FFu)
            warn(where + "DVD speed bits above 10 are never offered");
    }
    if (v.recordCount == 0) error("no drive records");
    // The remainder test avoids a second error for a cut record: a file of 300 bytes leaves 160 %
    // 129 = 31 and was already reported above. A file of just the header gets both this error and
    // the one about missing records.
    if (!ended && (file.size() - kHeaderSize) % kRecordSize == 0)
        error("no end marker after the last record");
    // A full record is allowed for the end marker. The comparison also keeps the subtraction in
    // the message from wrapping when the marker is shorter.
    if (ended && file.size() - at > kRecordSize)
        warn(std::to_string(file.size() - at - kRecordSize) + " bytes after the end marker");
    return v;
}

Locations defaultLocations() {
    Locations where;
    // Like every path of the program, the resource folder is never taken relative to the working
    // folder.
    if (const char* dir = std::getenv("TVX_RESOURCE_DIR"); dir && *dir == '/') {
        where.shippedFolder = dir;
    } else {
        // The build tree keeps resources in <build>/resources, an install in <prefix>/share/torvanex;
        // programs sit a few folders below either.
        std::string folder = files::runningProgramFolder();
        // Tries the program's own folder and up to three parents, and stops at the first one
        // holding the database file.
        for (int up = 0; up < 4 && !folder.empty() && where.shippedFolder.empty(); ++up) {
            for (const char* sub : {"/resources", "/share/torvanex"}) {
                const std::string candidate = folder + sub;
                if (files::isRegularFile(candidate + "/" + kFileName)) {
                    where.shippedFolder = candidate;
                    break;
                }
            }
            const auto slash = folder.rfind('/');
            // From /opt/app the search goes on to /opt and then ends, since the root folder
            // becomes an empty string.
            folder = slash == 0 || slash == std::string::npos ? std::string() : folder.substr(0, slash);
        }
    }
    const std::string data = files::userDataFolder();
    if (!data.empty()) where.userFolder = data + "/torvanex";
    return where;
}

std::optional<Resolved> resolveDatabase(const Locations& where) {
    auto pathIn = [](const std::string& folder) {
        return folder.empty() ? std::string() : folder + "/" + kFileName;
    };
    const std::string shippedPath = pathIn(where.shippedFolder);
    const std::string userPath = pathIn(where.userFolder);
    // A folder that is not known gives an empty path, which readDatabaseFile answers with nothing.
    // Only the user's copy has to belong to the user.
    auto shipped = readDatabaseFile(shippedPath, false);
    auto user = readDatabaseFile(userPath, true);

    std::optional<Validation> shippedCheck;
    if (shipped) shippedCheck = validateDatabase(*shipped);
    if (user) {
        const Validation userCheck = validateDatabase(*user);
        const bool shippedUsable = shippedCheck && shippedCheck->valid();
        // The user's copy must be valid and strictly newer: 13 beats a shipped 12, but 12 against
        // 12 keeps the shipped one. The versions are compared only when shippedCheck holds a
        // value. If the shipped copy is absent or invalid, a valid user copy wins whatever its
        // version.
        if (userCheck.valid() && (!shippedUsable || userCheck.version > shippedCheck->version))
            return Resolved{userPath, true, std::move(*user)};
    }
    // The readers do not look at the header: a shipped copy is read as it is.
    if (shipped) return Resolved{shippedPath, false, std::move(*shipped)};
    return std::nullopt;
}

std::string resolvedVersionText(const Locations& where) {
    const auto resolved = resolveDatabase(where);
    if (!resolved) return "unknown";
    const auto version = versionOf(resolved->bytes);
    // A shipped copy may come back without having passed validation, so it can be too short to
    // hold a version.
    return version ? std::to_string(*version) : "unknown";
}

}  // namespace tvx::bdb
