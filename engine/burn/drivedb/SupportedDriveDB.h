// The supported-drive database "Zava32.bdb": one capability record per drive model.
//
// Layout (little-endian unless marked, no padding):
//   header, 140 bytes: magic 88 88 B7 BD, the value 16 big-endian (00 10), the version (unsigned
//     32-bit, a greater version is newer) at byte 6, then 130 bytes the program never reads;
//   records of 129 bytes back to back from byte 140: byte 0 non-zero, bytes 1-32 unread, the vendor
//     (9 bytes, NUL-terminated) at 33, the model (31 bytes, NUL-terminated) at 42, then the fields
//     of DC_DeviceCap in their order without `signature` from byte 73 to 128;
//   the list ends at a record whose byte 0 is 0 (the end marker) or at the end of the file; a
//     trailing partial record is not used.
//
// The file is outside input (a per-user copy comes from a download): it is read through a bounded,
// link-refusing reader, and vendor and model compare only inside their fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/burn/drivedb/DeviceCap.h"

// Byte-order helpers of the database format (kept for the readers of the header's version).
std::uint16_t append2Bytes(std::uint8_t a, std::uint8_t b);  // a × 256 + b
std::uint32_t append4Bytes(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d);
std::uint16_t swap2Bytes(std::uint16_t v);
std::uint32_t swap4Bytes(std::uint32_t v);

namespace tvx::bdb {

inline constexpr const char* kFileName = "Zava32.bdb";
inline constexpr std::size_t kHeaderSize = 140;
inline constexpr std::size_t kRecordSize = 129;
inline constexpr std::size_t kMaxFileBytes = 1u << 20;
inline constexpr std::uint8_t kHeaderSignature[6] = {0x88, 0x88, 0xB7, 0xBD, 0x00, 0x10};
inline constexpr std::size_t kVersionOffset = 6;
// The highest version a database may carry: eight digits leave room for date-like versions
// (20241215) while a version near the top of the range (0x7FFFFFFF), which no later download could
// pass, is refused.
inline constexpr std::uint32_t kMaxVersion = 99999999;

// Offsets inside a record.
inline constexpr std::size_t kRecVendor = 33;
inline constexpr std::size_t kRecVendorField = 9;
inline constexpr std::size_t kRecModel = 42;
inline constexpr std::size_t kRecModelField = 31;
inline constexpr std::size_t kRecCaps = 73;
inline constexpr std::size_t kMaxVendorChars = 8;
inline constexpr std::size_t kMaxModelChars = 16;

// One field of DC_DeviceCap as the file stores it.
struct CapField {
    const char* name;
    std::uint8_t offset;  // in the record
    std::uint8_t size;    // 1, 2 or 4 bytes, little-endian
    bool speedSet;
    bool flag;  // a yes/no byte (above 1 draws a warning)
    std::uint32_t (*get)(const DC_DeviceCap&);
    void (*set)(DC_DeviceCap&, std::uint32_t);
};
// Every stored field in file order (all of DC_DeviceCap but `signature`).
std::span<const CapField> capFields();

// One record in decoded form.
struct Record {
    std::string vendor;
    std::string model;
    DC_DeviceCap cap = kDefaultDeviceCap;
};

// Reads a database file whole: opened without following links and without blocking, it must be a
// regular file of at most kMaxFileBytes (and, with `mustBeOwnedByUser`, owned by this user).
// Nothing when it cannot be read.
std::optional<std::vector<std::uint8_t>> readDatabaseFile(const std::string& path, bool mustBeOwnedByUser);

// Calls `fn` with each record from byte 140 while a whole record remains, up to the end marker.
void forEachRecord(std::span<const std::uint8_t> file,
                   const std::function<void(const std::uint8_t* record)>& fn);

// True when the record names this vendor and model (each compared byte for byte inside its field;
// a field without its NUL matches nothing).
bool recordMatches(const std::uint8_t* record, const char* vendor, const char* model);

// The capabilities of a record (multi-byte fields little-endian); `signature` is left as in `into`.
void decodeCaps(const std::uint8_t* record, DC_DeviceCap& into);
Record decodeRecord(const std::uint8_t* record);

// The header's version, if the file is at least 10 bytes long.
std::optional<std::uint32_t> versionOf(std::span<const std::uint8_t> file);

// A whole file: header with the signature and version, the records, a 129-byte end marker. Unread
// bytes are zero and record byte 0 is 1, so equal input gives equal bytes.
std::vector<std::uint8_t> encodeDatabase(std::uint32_t version, std::span<const Record> records);

struct Finding {
    bool error;  // false: a warning
    std::string text;
};
struct Validation {
    std::uint32_t version = 0;
    std::size_t recordCount = 0;
    std::vector<Finding> findings;
    bool valid() const;  // no error
};
// Checks a file as the updater and the resolver must see it before trusting it: the header, a
// plausible version, at least one drive record, every record whole and well-formed, and the end
// marker after the last one (a file without it may be cut short).
Validation validateDatabase(std::span<const std::uint8_t> file);

// Where the two copies live.
struct Locations {
    std::string shippedFolder;  // the program's resources; empty: none
    std::string userFolder;     // the per-user copy's folder; empty: none
};
// The folders the program uses: the shipped copy from $TVX_RESOURCE_DIR (when absolute) or next to the
// running program (the build tree's "resources" folder, or share/torvanex of the install prefix); the
// per-user copy from <user data>/torvanex.
Locations defaultLocations();

struct Resolved {
    std::string path;
    bool perUser = false;
    std::vector<std::uint8_t> bytes;  // as read once; the readers walk these
};
// The database the readers use now: the per-user copy when it validates and is newer than the
// shipped copy (or the shipped copy is missing or invalid), else the shipped copy as it is.
// Nothing when neither can be read.
std::optional<Resolved> resolveDatabase(const Locations& where);
// The version the program uses, as text ("unknown" when there is no file or it is below 10 bytes).
std::string resolvedVersionText(const Locations& where);

}  // namespace tvx::bdb
