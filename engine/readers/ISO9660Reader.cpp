#include "engine/readers/ISO9660Reader.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "platform/core/ByteOrder.h"
#include "platform/text/Text.h"

using namespace tvx;

namespace {

constexpr std::uint32_t kDescriptorsFirst = kISO9660SystemAreaBlocks;
constexpr std::uint32_t kDescriptorsMax = 20;
constexpr std::uint32_t kSupplementaryScanLast = 29;  // blocks start + 16 to start + 29
constexpr std::uint8_t kDescriptorPrimary = 1;
constexpr std::uint8_t kDescriptorSupplementary = 2;
constexpr std::uint8_t kDescriptorTerminator = 0xFF;

// Volume descriptor fields (ECMA-119, 8.4 and 8.5).
constexpr std::size_t kVolumeIdOffset = 40;
constexpr std::size_t kVolumeSpaceSizeOffset = 80;  // both-endian
constexpr std::size_t kEscapeSequencesOffset = 88;
constexpr std::size_t kRootRecordOffset = 156;
constexpr std::size_t kCreationDateOffset = 813;

// Directory record fields (ECMA-119, 9.1).
constexpr std::size_t kRecordMin = 34;
constexpr std::size_t kRecExtent = 2;       // both-endian
constexpr std::size_t kRecDataLength = 10;  // both-endian
constexpr std::size_t kRecDate = 18;
constexpr std::size_t kRecFlags = 25;
constexpr std::size_t kRecNameLength = 32;
constexpr std::size_t kRecName = 33;

// System-use entries (SUSP 1.12, 4.1 and 5; RRIP 1.12, 4.1). Every entry begins with its two-letter
// signature, its length and its version; its numbers are both-endian.
constexpr std::size_t kEntryLength = 2;
constexpr std::size_t kEntryData = 4;
constexpr std::size_t kSPLength = 7;  // "SP": check bytes BE EF, then the bytes to skip
constexpr std::size_t kCEBlock = 4;   // "CE": block, offset and length of the next area
constexpr std::size_t kCEOffset = 12;
constexpr std::size_t kCELength = 20;
constexpr std::size_t kCEEntryLength = 28;
constexpr std::size_t kPXMode = 4;          // "PX": the POSIX file mode
constexpr std::size_t kCLBlock = 4;         // "CL": where the relocated directory lies
constexpr std::uint8_t kNMContinue = 0x01;  // "NM" flags: the name goes on in the next "NM"
constexpr std::uint8_t kNMCurrent = 0x02;
constexpr std::uint8_t kNMParent = 0x04;
constexpr std::uint8_t kSLContinue = 0x01;  // component flags of "SL"
constexpr std::uint8_t kSLCurrent = 0x02;
constexpr std::uint8_t kSLParent = 0x04;
constexpr std::uint8_t kSLRoot = 0x08;
constexpr std::uint32_t kModeType = 0170000;  // POSIX file types of a mode
constexpr std::uint32_t kModeDirectory = 0040000;
constexpr std::uint32_t kModeRegular = 0100000;
constexpr std::uint32_t kModeLink = 0120000;

// A both-endian number (ECMA-119, 7.3.3) by its little-endian half, as the Linux kernel, libisofs
// and isoinfo read it: where a writer let the two halves disagree, an import takes what the disc
// showed those readers, and an appended session shows it again.
std::uint32_t bothEndian32(const std::uint8_t* p) {
    return getLE32(p);
}

constexpr std::uint8_t kFlagHidden = 0x01;
constexpr std::uint8_t kFlagDirectory = 0x02;
constexpr std::uint8_t kFlagAssociated = 0x04;
constexpr std::uint8_t kFlagMultiExtent = 0x80;

// ---- Text helpers ----

// A count as refusals write it: 16,777,216.
std::string grouped(std::uint64_t n) {
    std::string digits = std::to_string(n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

void removeTrailingSpaces(std::string* s) {
    while (!s->empty() && s->back() == ' ') s->pop_back();
}

// Keeps the text up to its first NUL: titles travel as C strings.
void cutAtNul(std::string* s) {
    const auto at = s->find('\0');
    if (at != std::string::npos) s->resize(at);
}

std::string fromUcs2(const std::uint8_t* p, std::size_t units) {
    std::u16string u = text::getUtf16BE(p, units);
    const auto at = u.find(u'\0');
    if (at != std::u16string::npos) u.resize(at);
    std::string out;
    text::utf16ToUtf8(u, &out);  // unpaired surrogates become U+FFFD; nothing else can fail
    return out;
}

std::string fromBytes(const std::uint8_t* p, std::size_t n) {
    std::string raw(reinterpret_cast<const char*>(p), n);
    cutAtNul(&raw);
    return text::titleFromFileName(raw);
}

void stripVersionOne(std::string* s) {
    if (s->size() >= 2 && s->compare(s->size() - 2, 2, ";1") == 0) s->resize(s->size() - 2);
}

// A supplementary descriptor is Joliet only when its escape sequences name a UCS-2 level; an
// ISO 9660:1999 descriptor is also type 2 but holds plain byte names.
bool hasJolietEscape(const std::uint8_t* desc) {
    const std::uint8_t* esc = desc + kEscapeSequencesOffset;
    for (int i = 0; i + 2 < 32; ++i) {
        if (esc[i] == '%' && esc[i + 1] == '/' &&
            (esc[i + 2] == '@' || esc[i + 2] == 'C' || esc[i + 2] == 'E'))
            return true;
    }
    return false;
}

int decimal(const std::uint8_t* p, int digits) {
    int v = 0;
    for (int i = 0; i < digits; ++i) v = v * 10 + ((p[i] >= '0' && p[i] <= '9') ? p[i] - '0' : 0);
    return v;
}

// ---- Directory records ----

struct DirRecord {
    const std::uint8_t* p = nullptr;
    std::uint8_t length = 0;
    std::uint8_t nameLength = 0;
    std::uint8_t flags = 0;
    std::uint32_t extent = 0;
    std::uint32_t size = 0;
    const std::uint8_t* name() const { return p + kRecName; }
    bool isDirectory() const { return (flags & kFlagDirectory) != 0; }
    bool sameName(const DirRecord& o) const {
        return nameLength == o.nameLength && std::memcmp(name(), o.name(), nameLength) == 0;
    }
    // The system-use area follows the identifier and its padding byte.
    std::size_t systemUseStart() const { return kRecName + nameLength + ((nameLength & 1) ? 0u : 1u); }
};

// The record at *pos of the extent buf[0, size). 1 with the record (pos moves past it), 0 at the end
// of the directory, or kTNC_ErrNoVolume for a record that cannot be one. A zero length byte means
// the rest of that block is padding.
int nextRecord(const std::uint8_t* buf, std::size_t size, std::size_t* pos, DirRecord* r,
               std::string* why = nullptr) {
    for (;;) {
        if (*pos >= size) return 0;
        const std::uint8_t len = buf[*pos];
        if (len == 0) {
            *pos = (*pos / kISO9660ReadBlockSize + 1) * kISO9660ReadBlockSize;
            continue;
        }
        if (len < kRecordMin) {
            if (why)
                *why = "has a record of " + std::to_string(len) + " bytes at byte " + std::to_string(*pos) +
                       ", shorter than the " + std::to_string(kRecordMin) + " every record takes";
            return kTNC_ErrNoVolume;
        }
        if (*pos + len > size) return 0;  // runs past the extent: the directory ends here
        const std::uint8_t* p = buf + *pos;
        if (kRecName + p[kRecNameLength] > len) {
            if (why)
                *why = "has a record at byte " + std::to_string(*pos) + " whose name of " +
                       std::to_string(p[kRecNameLength]) + " bytes runs past the record's " +
                       std::to_string(len) + " bytes";
            return kTNC_ErrNoVolume;
        }
        r->p = p;
        r->length = len;
        r->nameLength = p[kRecNameLength];
        r->flags = p[kRecFlags];
        r->extent = bothEndian32(p + kRecExtent);
        r->size = bothEndian32(p + kRecDataLength);
        *pos += len;
        return 1;
    }
}

std::tm recordDate(const DirRecord& r) {
    const std::uint8_t* d = r.p + kRecDate;
    std::tm t{};
    t.tm_year = d[0];
    t.tm_mon = d[1] - 1;
    t.tm_mday = d[2];
    t.tm_hour = d[3];
    t.tm_min = d[4];
    t.tm_sec = d[5];
    t.tm_wday = 7;
    return t;
}

// The offset byte of a date: quarter hours from GMT, -48 (west) to +52 (east); anything else is
// no offset at all.
int zoneQuarters(std::uint8_t b) {
    const int q = static_cast<std::int8_t>(b);
    return q >= -48 && q <= 52 ? q : 0;
}

std::string titleOf(bool unicode, const DirRecord& r) {
    std::string t = unicode ? fromUcs2(r.name(), r.nameLength / 2u) : fromBytes(r.name(), r.nameLength);
    stripVersionOne(&t);
    t.resize(text::utf8CutPoint(t, kISO9660MaxTitleBytes));
    return t;
}

bool isAppleExtension(const std::uint8_t* p) {
    return p[0] == 'A' && p[1] == 'A' && p[2] == 14 && p[3] == 2;
}

// Type, creator and Finder flags from the Apple extension. Only the system-use area is searched:
// a short record must not lend bytes of its name. The extension is usually the record's last 14
// bytes; some writers put it before other system-use entries (Rock Ridge), so those are walked.
void readAppleExtension(const DirRecord& r, ISO9660Entry* entry) {
    const std::size_t su = r.systemUseStart();
    if (su >= r.length) return;
    const std::uint8_t* aa = nullptr;
    if (r.length - su >= 14 && isAppleExtension(r.p + r.length - 14)) {
        aa = r.p + r.length - 14;
    } else {
        for (std::size_t at = su; at + 4 <= r.length;) {
            const std::uint8_t* e = r.p + at;
            const std::uint8_t len = e[2];
            if (len < 4 || at + len > r.length) break;
            if (len == 14 && isAppleExtension(e)) {
                aa = e;
                break;
            }
            at += len;
        }
    }
    if (!aa) return;
    entry->hasAppleExtension = true;
    entry->fileType = getBE32(aa + 4);
    entry->creator = getBE32(aa + 8);
    entry->finderFlags = getBE16(aa + 12);
}

// Gathers the further extents of a multi-extent file that starts with `first` into its entry: the
// whole size, and whether they follow each other on the disc. The records of the file are consumed
// either way; a record of another name stays for the caller.
int gatherExtents(const std::uint8_t* buf, std::size_t size, std::size_t* pos, const DirRecord& first,
                  std::uint32_t* items, ISO9660Entry* entry, std::string* why) {
    entry->size = first.size;
    entry->contiguous = first.size % kISO9660ReadBlockSize == 0;
    std::uint64_t expected = std::uint64_t(first.extent) + first.size / kISO9660ReadBlockSize;
    DirRecord r = first;
    while (r.flags & kFlagMultiExtent) {
        std::size_t at = *pos;
        DirRecord next;
        const int rc = nextRecord(buf, size, &at, &next, why);
        if (rc < 0) return rc;
        if (rc == 0 || next.isDirectory() || !next.sameName(first) ||
            (next.flags & kFlagAssociated) != (first.flags & kFlagAssociated)) {
            entry->contiguous = false;  // the file ends without its last extent
            return 0;
        }
        *pos = at;
        if (++*items > kISO9660MaxItems) {
            if (why) *why = "holds more records than the " + grouped(kISO9660MaxItems) + " one import takes";
            return kErrNoMemory;
        }
        if (next.extent != expected) entry->contiguous = false;
        if ((next.flags & kFlagMultiExtent) && next.size % kISO9660ReadBlockSize != 0)
            entry->contiguous = false;
        entry->size += next.size;
        expected = std::uint64_t(next.extent) + next.size / kISO9660ReadBlockSize;
        r = next;
    }
    return 0;
}

bool signatureIs(const std::uint8_t* entry, const char* signature) {
    return entry[0] == std::uint8_t(signature[0]) && entry[1] == std::uint8_t(signature[1]);
}

void appendCapped(std::string* to, const std::uint8_t* p, std::size_t n) {
    n = std::min(n, kISO9660MaxRockRidgeText - std::min(to->size(), kISO9660MaxRockRidgeText));
    to->append(reinterpret_cast<const char*>(p), n);
}

// The component records of one "SL" entry (RRIP 4.1.3.1) onto the link's target; `goesOn` carries
// a component cut over two records.
void appendLinkComponents(const std::uint8_t* p, std::size_t n, std::string* target, bool* goesOn) {
    for (std::size_t at = 0; at + 2 <= n;) {
        const std::uint8_t flags = p[at];
        const std::size_t length = p[at + 1];
        if (at + 2 + length > n) break;
        if (!*goesOn && !target->empty() && target->back() != '/')
            appendCapped(target, reinterpret_cast<const std::uint8_t*>("/"), 1);
        if (flags & kSLRoot)
            *target = "/";
        else if (flags & kSLParent)
            appendCapped(target, reinterpret_cast<const std::uint8_t*>(".."), 2);
        else if (flags & kSLCurrent)
            appendCapped(target, reinterpret_cast<const std::uint8_t*>("."), 1);
        else
            appendCapped(target, p + at + 2, length);
        *goesOn = (flags & kSLContinue) != 0;
        at += 2 + length;
    }
}

}  // namespace

std::int64_t ISO9660_RecordedInstant(const std::tm& fields, int zone) {
    return tvx::text::localTmTo1904(fields) - tvx::text::kSeconds1904To1970 - std::int64_t(zone) * 15 * 60;
}

bool isValidVolumeDesc(const char* p) {
    return p != nullptr && std::memcmp(p, "CD001", 5) == 0;
}

bool ISO9660_HasBootRecord(ISO9660SectorReader& reader, std::uint32_t start) {
    static const char kElTorito[] = "EL TORITO SPECIFICATION";
    std::uint8_t buf[kISO9660ReadBlockSize];
    for (std::uint32_t i = 0; i < kDescriptorsMax; ++i) {
        const std::uint64_t b = std::uint64_t(start) + kDescriptorsFirst + i;
        if (b > 0xFFFFFFFFull || !reader.ReadBlocks(static_cast<std::uint32_t>(b), 1, buf)) return false;
        if (!isValidVolumeDesc(reinterpret_cast<const char*>(buf + 1)) || buf[0] == kDescriptorTerminator)
            return false;
        if (buf[0] == 0 && std::memcmp(buf + 7, kElTorito, sizeof kElTorito - 1) == 0) return true;
    }
    return false;
}

void ISO9660_ReadVolumeDescriptors(ISO9660SectorReader& reader, std::uint32_t start,
                                   ISO9660VolumeDescriptors* out) {
    out->hasPrimary = false;
    out->hasJoliet = false;
    out->fault.clear();
    std::uint8_t buf[kISO9660ReadBlockSize];
    std::string stop;         // why reading ends where it does
    bool otherKinds = false;  // supplementary descriptors that are not Joliet's
    const std::uint64_t first = std::uint64_t(start) + kDescriptorsFirst;
    for (std::uint32_t i = 0; i < kDescriptorsMax; ++i) {
        const std::uint64_t b = first + i;
        const std::string at = "block " + std::to_string(b);
        if (b > 0xFFFFFFFFull) {
            stop = at + " lies past the last block a disc can have";
            break;
        }
        if (!reader.ReadBlocks(static_cast<std::uint32_t>(b), 1, buf)) {
            stop = at + " cannot be read";
            break;
        }
        if (!isValidVolumeDesc(reinterpret_cast<const char*>(buf + 1))) {
            stop = at + " holds no volume descriptor (it does not begin with \"CD001\")";
            break;
        }
        if (buf[0] == kDescriptorPrimary) {
            std::memcpy(out->primary, buf, sizeof buf);
            out->hasPrimary = true;
            out->primaryBlock = static_cast<std::uint32_t>(b);
        } else if (buf[0] == kDescriptorSupplementary) {
            if (hasJolietEscape(buf)) {
                std::memcpy(out->joliet, buf, sizeof buf);
                out->hasJoliet = true;
                out->jolietBlock = static_cast<std::uint32_t>(b);
            } else {
                otherKinds = true;
            }
        } else {
            stop = buf[0] == kDescriptorTerminator ? "the terminator at " + at + " ends them"
                                                   : at + " holds a descriptor of type " +
                                                         std::to_string(buf[0]) + ", where reading stops";
            break;
        }
    }
    if (out->hasPrimary || out->hasJoliet) return;
    if (stop.empty()) stop = "none of the first " + std::to_string(kDescriptorsMax) + " is one";
    out->fault = "the volume descriptors from block " + std::to_string(first) +
                 " hold neither a primary nor a Joliet descriptor: " +
                 (otherKinds ? "only supplementary ones of another character set, then " : "") + stop;
}

std::string ISO9660_VolumeIdentifier(const std::uint8_t* descriptor, bool unicode) {
    std::string name =
        unicode ? fromUcs2(descriptor + kVolumeIdOffset, 16) : fromBytes(descriptor + kVolumeIdOffset, 32);
    removeTrailingSpaces(&name);
    return name;
}

bool ISO9660_HasSystemUseEntries(ISO9660SectorReader& reader, std::uint32_t rootExtent, std::uint8_t* skip) {
    std::uint8_t buf[kISO9660ReadBlockSize];
    if (rootExtent < kDescriptorsFirst || !reader.ReadBlocks(rootExtent, 1, buf)) return false;
    const std::size_t length = buf[0];
    const std::size_t nameLength = buf[kRecNameLength];
    if (length < kRecordMin || kRecName + nameLength > length || nameLength < 1 || buf[kRecName] != 0x00)
        return false;
    const std::size_t su = kRecName + nameLength + ((nameLength & 1) ? 0u : 1u);
    const std::uint8_t* sp = buf + su;
    if (su + kSPLength > length || !signatureIs(sp, "SP") || sp[kEntryLength] < kSPLength || sp[4] != 0xBE ||
        sp[5] != 0xEF)
        return false;
    if (skip) *skip = sp[6];
    return true;
}

std::uint32_t ISO9660_VolumeSpaceSize(const std::uint8_t* descriptor) {
    return bothEndian32(descriptor + kVolumeSpaceSizeOffset);
}

bool ISO9660_RootDirectory(const std::uint8_t* descriptor, std::uint32_t* extent, std::uint32_t* size,
                           std::string* why) {
    const std::uint8_t* root = descriptor + kRootRecordOffset;
    if (root[0] < kRecordMin) {
        if (why)
            *why = "its root directory record is " + std::to_string(root[0]) +
                   " bytes long, shorter than the " + std::to_string(kRecordMin) + " every record takes";
        return false;
    }
    *extent = bothEndian32(root + kRecExtent);
    *size = bothEndian32(root + kRecDataLength);
    if (*extent < kDescriptorsFirst) {
        if (why)
            *why = "its root directory record points at block " + std::to_string(*extent) +
                   ", ahead of the volume descriptors";
        return false;
    }
    if (*size == 0) {
        if (why) *why = "its root directory record gives the root no bytes";
        return false;
    }
    return true;
}

bool ISO9660_ReadRootSizes(ISO9660SectorReader& reader, const std::uint8_t* descriptor,
                           ISO9660RootSizes* out) {
    std::uint32_t size = 0;
    if (!out || !ISO9660_RootDirectory(descriptor, &out->extent, &size)) return false;
    const std::uint8_t* root = descriptor + kRootRecordOffset;
    out->descriptorLE = getLE32(root + kRecDataLength);
    out->descriptorBE = getBE32(root + kRecDataLength + 4);
    out->dotRead = false;
    std::uint8_t buf[kISO9660ReadBlockSize];
    if (!reader.ReadBlocks(out->extent, 1, buf)) return true;
    if (buf[0] < kRecordMin || buf[kRecNameLength] != 1 || buf[kRecName] != 0x00) return true;
    out->dotRead = true;
    out->dotLE = getLE32(buf + kRecDataLength);
    out->dotBE = getBE32(buf + kRecDataLength + 4);
    return true;
}

bool ISO9660_ReadSessionVolume(ISO9660SectorReader& reader, std::uint32_t start, std::tm* created,
                               std::string* name) {
    if (std::uint64_t(start) + kSupplementaryScanLast > 0xFFFFFFFFull) return false;
    std::uint8_t primary[kISO9660ReadBlockSize];
    if (!reader.ReadBlocks(start + kDescriptorsFirst, 1, primary) ||
        !isValidVolumeDesc(reinterpret_cast<const char*>(primary + 1)))
        return false;

    std::uint8_t buf[kISO9660ReadBlockSize];
    bool joliet = false;
    for (std::uint32_t b = start + kDescriptorsFirst; b <= start + kSupplementaryScanLast; ++b) {
        if (!reader.ReadBlocks(b, 1, buf) || buf[0] == kDescriptorTerminator) break;
        if (buf[0] == kDescriptorSupplementary && isValidVolumeDesc(reinterpret_cast<const char*>(buf + 1)) &&
            hasJolietEscape(buf)) {
            joliet = true;
            break;
        }
    }

    const std::uint8_t* date = primary + kCreationDateOffset;
    *created = std::tm{};
    created->tm_year = decimal(date, 4) - 1900;
    created->tm_mon = decimal(date + 4, 2) - 1;
    created->tm_mday = decimal(date + 6, 2);
    created->tm_hour = decimal(date + 8, 2);
    created->tm_min = decimal(date + 10, 2);
    created->tm_sec = decimal(date + 12, 2);
    created->tm_wday = 7;
    // Written in another zone: the same instant in this machine's.
    if (const int zone = zoneQuarters(date[16]); zone != 0 && created->tm_year > 0) {
        std::tm local{};
        if (tvx::text::unixToLocalTm(ISO9660_RecordedInstant(*created, zone), &local)) {
            local.tm_wday = 7;
            *created = local;
        }
    }
    *name = ISO9660_VolumeIdentifier(joliet ? buf : primary, joliet);
    return true;
}

Status ISO9660DirectoryWalk::Fail(Status code, std::uint32_t block, const std::string& path,
                                  const std::string& why) {
    // The deepest failure says what happened; the walks above it only pass its code on.
    if (failure_.empty()) {
        const std::string at = " at block " + std::to_string(block) + " ";
        failure_ = path.empty()  ? "the directory" + at + why
                   : path == "/" ? "the root directory" + at + why
                                 : "the directory \"" + path + "\"" + at + why;
    }
    return code;
}

Status ISO9660DirectoryWalk::Walk(std::uint32_t block, std::uint32_t size, const Visitor& visit,
                                  const std::string& path) {
    const auto fail = [&](Status code, const std::string& why) { return Fail(code, block, path, why); };
    if (block < kDescriptorsFirst || size == 0)
        return fail(kTNC_ErrNoVolume, size == 0 ? "is empty: its record gives it no bytes"
                                                : "lies ahead of the volume descriptors");
    if (depth_ > kISO9660MaxDepth)
        return fail(kTNC_ErrNoVolume, "lies deeper than " + std::to_string(kISO9660MaxDepth) + " levels");
    // A directory reached twice is a loop, or a crafted fan-out that would multiply the tree.
    if (const auto [seen, first] = visited_.emplace(block, path); !first) {
        const std::string other = seen->second.empty() ? "another directory" : "\"" + seen->second + "\"";
        // Its first walk holds this one: by the paths where both are named (a caller may walk
        // each level on its own), else by the extents being walked.
        const std::string& held = seen->second;
        const bool loop = std::find(path_.begin(), path_.end(), block) != path_.end() ||
                          (!held.empty() && (held == "/" || path.rfind(held + "/", 0) == 0));
        return fail(kTNC_ErrNoVolume, loop ? "leads back to " + other + ", which holds it (a loop)"
                                           : "is " + other + " again: two records point at its blocks");
    }
    if (size > kISO9660MaxDirectoryBytes)
        return fail(kTNC_ErrUnreadable, "is " + grouped(size) + " bytes long, larger than the " +
                                            grouped(kISO9660MaxDirectoryBytes) +
                                            " bytes a directory may take");
    const std::uint32_t blocks = (size + kISO9660ReadBlockSize - 1) / kISO9660ReadBlockSize;
    const std::uint64_t bytes = std::uint64_t(blocks) * kISO9660ReadBlockSize;
    if (std::uint64_t(block) + blocks > 0x100000000ull)
        return fail(kTNC_ErrUnreadable, "runs past the last block a disc can have");
    if (held_ + bytes > kISO9660MaxHeldBytes)
        return fail(kTNC_ErrUnreadable, "passes the " + std::to_string(kISO9660MaxHeldBytes >> 20) +
                                            " MB of directories one import holds along one path");
    if (totalRead_ + bytes > kISO9660MaxTotalDirectoryBytes)
        return fail(kTNC_ErrUnreadable, "passes the " + std::to_string(kISO9660MaxTotalDirectoryBytes >> 20) +
                                            " MB of directories one import reads");

    std::unique_ptr<std::uint8_t[]> buf(new (std::nothrow) std::uint8_t[bytes]);
    if (!buf) return fail(kErrNoMemory, "does not fit into memory");
    if (!reader_.ReadBlocks(block, blocks, buf.get()))
        return fail(kTNC_ErrUnreadable, blocks == 1 ? "cannot be read"
                                                    : "cannot be read (blocks " + std::to_string(block) +
                                                          " to " + std::to_string(block + blocks - 1) + ")");
    totalRead_ += bytes;
    held_ += bytes;
    ++depth_;
    path_.push_back(block);
    recordFault_.clear();
    const Status s = walkRecords(buf.get(), size, visit);
    path_.pop_back();
    --depth_;
    held_ -= bytes;
    // A failure of its own records is told here; one of a directory below it was told there, and
    // an answer of the visitor is passed on as it is.
    if (s != kNoErr && failure_.empty() && !recordFault_.empty()) return fail(s, recordFault_);
    return s;
}

Status ISO9660DirectoryWalk::walkRecords(const std::uint8_t* buf, std::size_t size, const Visitor& visit) {
    std::size_t pos = 0;
    DirRecord r;
    // The directory's own record comes first, then its parent's.
    if (size == 0 || buf[0] == 0) {
        recordFault_ = "does not begin with a record: its first byte is 0";
        return kTNC_ErrNoVolume;
    }
    int rc = nextRecord(buf, size, &pos, &r, &recordFault_);
    if (rc <= 0) {
        if (rc == 0) recordFault_ = "holds no record whole";
        return rc < 0 ? static_cast<Status>(rc) : kTNC_ErrNoVolume;
    }
    if (r.nameLength < 1 || r.name()[0] != 0x00) {
        recordFault_ = "does not begin with its own \".\" record";
        return kTNC_ErrNoVolume;
    }
    rc = nextRecord(buf, size, &pos, &r, &recordFault_);
    if (rc <= 0) return static_cast<Status>(rc);

    while ((rc = nextRecord(buf, size, &pos, &r, &recordFault_)) == 1) {
        if (++items_ > kISO9660MaxItems) {
            recordFault_ = "holds more records than the " + grouped(kISO9660MaxItems) + " one import takes";
            return kErrNoMemory;
        }
        // Self and parent records belong at the front only.
        if (r.nameLength == 1 && r.name()[0] <= 1) continue;

        ISO9660Entry e;
        e.title = titleOf(unicode_, r);
        e.directory = r.isDirectory();
        e.associated = (r.flags & kFlagAssociated) != 0;
        e.hidden = (r.flags & kFlagHidden) != 0;
        e.extent = r.extent;
        e.size = r.size;
        if (!e.directory && (r.flags & kFlagMultiExtent)) {
            const int g = gatherExtents(buf, size, &pos, r, &items_, &e, &recordFault_);
            if (g < 0) return static_cast<Status>(g);
        }
        e.date = recordDate(r);
        e.zone = static_cast<std::int8_t>(zoneQuarters(r.p[kRecDate + 6]));
        readAppleExtension(r, &e);
        e.isoName = e.title;
        if (rockRidge_) {
            const Status s = readRockRidge(r.p, r.systemUseStart() + suspSkip_, r.length, &e);
            if (s != kNoErr) return s;
        }
        const Status s = visit(e);
        if (s != kNoErr) return s;
    }
    return rc < 0 ? static_cast<Status>(rc) : kNoErr;
}

// The block of a continuation area or of a relocated directory, read within the walk's budget.
// kNoErr with *out; otherwise the code and why, in words that follow "block N: ".
Status ISO9660DirectoryWalk::continuationBlock(std::uint32_t block, const std::uint8_t** out,
                                               std::string* why) {
    if (continuationHeld_ && continuationAt_ == block) {
        *out = continuation_.get();
        return kNoErr;
    }
    if (totalRead_ + kISO9660ReadBlockSize > kISO9660MaxTotalDirectoryBytes) {
        *why = "reading it passes the " + std::to_string(kISO9660MaxTotalDirectoryBytes >> 20) +
               " MB of directories one import reads";
        return kTNC_ErrUnreadable;
    }
    if (!continuation_) continuation_.reset(new (std::nothrow) std::uint8_t[kISO9660ReadBlockSize]);
    if (!continuation_) {
        *why = "it does not fit into memory";
        return kErrNoMemory;
    }
    continuationHeld_ = false;
    if (block < kDescriptorsFirst || !reader_.ReadBlocks(block, 1, continuation_.get())) {
        *why = block < kDescriptorsFirst ? "it lies ahead of the volume descriptors" : "it cannot be read";
        return kTNC_ErrUnreadable;
    }
    totalRead_ += kISO9660ReadBlockSize;
    continuationAt_ = block;
    continuationHeld_ = true;
    *out = continuation_.get();
    return kNoErr;
}

// The Rock Ridge entries of one record: its system-use area from `suStart` to `length`, and the
// continuation areas it chains. An entry that runs past its area ends that area, as padding does.
Status ISO9660DirectoryWalk::readRockRidge(const std::uint8_t* record, std::size_t suStart,
                                           std::size_t length, ISO9660Entry* e) {
    const auto refuse = [&](Status code, const std::string& why) {
        recordFault_ = "holds \"" + e->title + "\", whose Rock Ridge entries " + why;
        return code;
    };
    std::string name, target;
    bool named = false, componentGoesOn = false, childLink = false;
    std::uint32_t childAt = 0;
    const std::uint8_t* area = record + suStart;
    std::size_t areaLength = length > suStart ? length - suStart : 0;
    for (std::uint32_t continuations = 0;;) {
        bool more = false;
        std::uint32_t nextBlock = 0, nextOffset = 0, nextLength = 0;
        for (std::size_t at = 0; at + kEntryData <= areaLength;) {
            const std::uint8_t* en = area + at;
            const std::size_t n = en[kEntryLength];
            if (n < kEntryData || at + n > areaLength || signatureIs(en, "ST")) break;
            if (signatureIs(en, "CE") && n >= kCEEntryLength) {
                more = true;
                nextBlock = bothEndian32(en + kCEBlock);
                nextOffset = bothEndian32(en + kCEOffset);
                nextLength = bothEndian32(en + kCELength);
            } else if (signatureIs(en, "NM") && n > kEntryData) {
                const std::uint8_t flags = en[kEntryData];
                if (flags & (kNMCurrent | kNMParent))
                    name = (flags & kNMCurrent) ? "." : "..";
                else
                    appendCapped(&name, en + kEntryData + 1, n - kEntryData - 1);
                named = true;
            } else if (signatureIs(en, "SL") && n > kEntryData) {
                e->symbolicLink = true;
                appendLinkComponents(en + kEntryData + 1, n - kEntryData - 1, &target, &componentGoesOn);
            } else if (signatureIs(en, "PX") && n >= kPXMode + 8) {
                const std::uint32_t type = bothEndian32(en + kPXMode) & kModeType;
                if (type == kModeLink)
                    e->symbolicLink = true;
                else if (type != 0 && type != kModeRegular && type != kModeDirectory)
                    e->special = true;
            } else if (signatureIs(en, "RE")) {
                e->relocated = true;
            } else if (signatureIs(en, "CL") && n >= kCLBlock + 8) {
                childLink = true;
                childAt = bothEndian32(en + kCLBlock);
            }
            at += n;
        }
        if (!more) break;
        if (++continuations > kISO9660MaxContinuations)
            return refuse(kTNC_ErrNoVolume, "continue through more than " +
                                                std::to_string(kISO9660MaxContinuations) + " areas");
        if (nextLength == 0 || nextOffset >= kISO9660ReadBlockSize ||
            nextLength > kISO9660ReadBlockSize - nextOffset)
            return refuse(kTNC_ErrNoVolume, "continue in an area of " + std::to_string(nextLength) +
                                                " bytes at byte " + std::to_string(nextOffset) +
                                                " of block " + std::to_string(nextBlock) +
                                                ", outside that block");
        const std::uint8_t* b = nullptr;
        std::string why;
        if (const Status s = continuationBlock(nextBlock, &b, &why); s != kNoErr)
            return refuse(s, "continue at block " + std::to_string(nextBlock) + ": " + why);
        area = b + nextOffset;
        areaLength = nextLength;
    }
    if (named && !name.empty()) {
        e->title = fromBytes(reinterpret_cast<const std::uint8_t*>(name.data()), name.size());
        e->title.resize(text::utf8CutPoint(e->title, kISO9660MaxTitleBytes));
    }
    if (e->symbolicLink) {
        e->linkTarget = text::titleFromFileName(target);
        e->special = false;
    }
    // A child link stands for the directory it names: that directory's own record gives its size.
    if (childLink && !e->directory && !e->symbolicLink) {
        const std::uint8_t* b = nullptr;
        std::string why;
        if (const Status s = continuationBlock(childAt, &b, &why); s != kNoErr)
            return refuse(s, "link it to a directory at block " + std::to_string(childAt) + ": " + why);
        if (b[0] < kRecordMin || b[kRecNameLength] < 1 || b[kRecName] != 0x00 ||
            !(b[kRecFlags] & kFlagDirectory))
            return refuse(kTNC_ErrNoVolume,
                          "link it to block " + std::to_string(childAt) + ", which holds no directory");
        e->directory = true;
        e->extent = childAt;
        e->size = bothEndian32(b + kRecDataLength);
        e->contiguous = true;
    }
    return kNoErr;
}
