#include "engine/readers/ISO9660Reader.h"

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
constexpr std::size_t kVolumeSpaceSizeOffset = 80;  // both-endian; the big-endian half at + 4
constexpr std::size_t kEscapeSequencesOffset = 88;
constexpr std::size_t kRootRecordOffset = 156;
constexpr std::size_t kCreationDateOffset = 813;

// Directory record fields (ECMA-119, 9.1).
constexpr std::size_t kRecordMin = 34;
constexpr std::size_t kRecExtent = 2;       // both-endian; the big-endian half at + 4
constexpr std::size_t kRecDataLength = 10;  // both-endian; the big-endian half at + 4
constexpr std::size_t kRecDate = 18;
constexpr std::size_t kRecFlags = 25;
constexpr std::size_t kRecNameLength = 32;
constexpr std::size_t kRecName = 33;

constexpr std::uint8_t kFlagHidden = 0x01;
constexpr std::uint8_t kFlagDirectory = 0x02;
constexpr std::uint8_t kFlagAssociated = 0x04;
constexpr std::uint8_t kFlagMultiExtent = 0x80;

// ---- Text helpers ----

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
int nextRecord(const std::uint8_t* buf, std::size_t size, std::size_t* pos, DirRecord* r) {
    for (;;) {
        if (*pos >= size) return 0;
        const std::uint8_t len = buf[*pos];
        if (len == 0) {
            *pos = (*pos / kISO9660ReadBlockSize + 1) * kISO9660ReadBlockSize;
            continue;
        }
        if (len < kRecordMin) return kTNC_ErrNoVolume;
        if (*pos + len > size) return 0;  // runs past the extent: the directory ends here
        const std::uint8_t* p = buf + *pos;
        if (kRecName + p[kRecNameLength] > len) return kTNC_ErrNoVolume;
        r->p = p;
        r->length = len;
        r->nameLength = p[kRecNameLength];
        r->flags = p[kRecFlags];
        r->extent = getBE32(p + kRecExtent + 4);
        r->size = getBE32(p + kRecDataLength + 4);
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
                  std::uint32_t* items, ISO9660Entry* entry) {
    entry->size = first.size;
    entry->contiguous = first.size % kISO9660ReadBlockSize == 0;
    std::uint64_t expected = std::uint64_t(first.extent) + first.size / kISO9660ReadBlockSize;
    DirRecord r = first;
    while (r.flags & kFlagMultiExtent) {
        std::size_t at = *pos;
        DirRecord next;
        const int rc = nextRecord(buf, size, &at, &next);
        if (rc < 0) return rc;
        if (rc == 0 || next.isDirectory() || !next.sameName(first) ||
            (next.flags & kFlagAssociated) != (first.flags & kFlagAssociated)) {
            entry->contiguous = false;  // the file ends without its last extent
            return 0;
        }
        *pos = at;
        if (++*items > kISO9660MaxItems) return kErrNoMemory;
        if (next.extent != expected) entry->contiguous = false;
        if ((next.flags & kFlagMultiExtent) && next.size % kISO9660ReadBlockSize != 0)
            entry->contiguous = false;
        entry->size += next.size;
        expected = std::uint64_t(next.extent) + next.size / kISO9660ReadBlockSize;
        r = next;
    }
    return 0;
}

}  // namespace

std::int64_t ISO9660_RecordedInstant(const std::tm& fields, int zone) {
    return tvx::text::localTmTo1904(fields) - tvx::text::kSeconds1904To1970 - std::int64_t(zone) * 15 * 60;
}

bool isValidVolumeDesc(const char* p) {
    return p != nullptr && std::memcmp(p, "CD001", 5) == 0;
}

void ISO9660_ReadVolumeDescriptors(ISO9660SectorReader& reader, std::uint32_t start,
                                   ISO9660VolumeDescriptors* out) {
    out->hasPrimary = false;
    out->hasJoliet = false;
    std::uint8_t buf[kISO9660ReadBlockSize];
    for (std::uint32_t i = 0; i < kDescriptorsMax; ++i) {
        const std::uint64_t b = std::uint64_t(start) + kDescriptorsFirst + i;
        if (b > 0xFFFFFFFFull || !reader.ReadBlocks(static_cast<std::uint32_t>(b), 1, buf)) break;
        if (!isValidVolumeDesc(reinterpret_cast<const char*>(buf + 1))) break;
        if (buf[0] == kDescriptorPrimary) {
            std::memcpy(out->primary, buf, sizeof buf);
            out->hasPrimary = true;
        } else if (buf[0] == kDescriptorSupplementary) {
            if (hasJolietEscape(buf)) {
                std::memcpy(out->joliet, buf, sizeof buf);
                out->hasJoliet = true;
            }
        } else {
            break;
        }
    }
}

std::string ISO9660_VolumeIdentifier(const std::uint8_t* descriptor, bool unicode) {
    std::string name =
        unicode ? fromUcs2(descriptor + kVolumeIdOffset, 16) : fromBytes(descriptor + kVolumeIdOffset, 32);
    removeTrailingSpaces(&name);
    return name;
}

std::uint32_t ISO9660_VolumeSpaceSize(const std::uint8_t* descriptor) {
    return getBE32(descriptor + kVolumeSpaceSizeOffset + 4);
}

bool ISO9660_RootDirectory(const std::uint8_t* descriptor, std::uint32_t* extent, std::uint32_t* size) {
    const std::uint8_t* root = descriptor + kRootRecordOffset;
    if (root[0] < kRecordMin) return false;
    *extent = getBE32(root + kRecExtent + 4);
    *size = getBE32(root + kRecDataLength + 4);
    return *extent >= kDescriptorsFirst && *size != 0;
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

Status ISO9660DirectoryWalk::fail(Status code, std::uint32_t block, const std::string& why) {
    // The deepest failure says what happened; the walks above it only pass its code on.
    if (failure_.empty()) failure_ = "the directory at block " + std::to_string(block) + " " + why;
    return code;
}

Status ISO9660DirectoryWalk::Walk(std::uint32_t block, std::uint32_t size, const Visitor& visit) {
    if (block < kDescriptorsFirst || size == 0)
        return fail(kTNC_ErrNoVolume, block, size == 0 ? "is empty" : "lies ahead of the volume descriptors");
    if (depth_ > kISO9660MaxDepth)
        return fail(kTNC_ErrNoVolume, block,
                    "lies deeper than " + std::to_string(kISO9660MaxDepth) + " levels");
    // A directory reached twice is a loop (or a crafted fan-out that would multiply the tree).
    if (!visited_.insert(block).second)
        return fail(kTNC_ErrNoVolume, block, "is reached a second time (a loop)");
    if (size > kISO9660MaxDirectoryBytes)
        return fail(kTNC_ErrUnreadable, block,
                    "is larger than " + std::to_string(kISO9660MaxDirectoryBytes) + " bytes");
    const std::uint32_t blocks = (size + kISO9660ReadBlockSize - 1) / kISO9660ReadBlockSize;
    const std::uint64_t bytes = std::uint64_t(blocks) * kISO9660ReadBlockSize;
    if (std::uint64_t(block) + blocks > 0x100000000ull)
        return fail(kTNC_ErrUnreadable, block, "runs past the last block");
    if (held_ + bytes > kISO9660MaxHeldBytes || totalRead_ + bytes > kISO9660MaxTotalDirectoryBytes)
        return fail(kTNC_ErrUnreadable, block, "passes what one import reads of directories");

    std::unique_ptr<std::uint8_t[]> buf(new (std::nothrow) std::uint8_t[bytes]);
    if (!buf) return fail(kErrNoMemory, block, "does not fit into memory");
    if (!reader_.ReadBlocks(block, blocks, buf.get()))
        return fail(kTNC_ErrUnreadable, block, "cannot be read");
    totalRead_ += bytes;
    held_ += bytes;
    ++depth_;
    const Status s = walkRecords(buf.get(), size, visit);
    --depth_;
    held_ -= bytes;
    if (s == kErrNoMemory) return fail(s, block, "holds more records than one import takes");
    if (s != kNoErr) return fail(s, block, "holds a malformed record");
    return s;
}

Status ISO9660DirectoryWalk::walkRecords(const std::uint8_t* buf, std::size_t size, const Visitor& visit) {
    std::size_t pos = 0;
    DirRecord r;
    // The directory's own record comes first, then its parent's.
    if (size == 0 || buf[0] == 0) return kTNC_ErrNoVolume;
    int rc = nextRecord(buf, size, &pos, &r);
    if (rc <= 0) return rc < 0 ? static_cast<Status>(rc) : kTNC_ErrNoVolume;
    if (r.nameLength < 1 || r.name()[0] != 0x00) return kTNC_ErrNoVolume;
    rc = nextRecord(buf, size, &pos, &r);
    if (rc <= 0) return static_cast<Status>(rc);

    while ((rc = nextRecord(buf, size, &pos, &r)) == 1) {
        if (++items_ > kISO9660MaxItems) return kErrNoMemory;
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
            const int g = gatherExtents(buf, size, &pos, r, &items_, &e);
            if (g < 0) return static_cast<Status>(g);
        }
        e.date = recordDate(r);
        e.zone = static_cast<std::int8_t>(zoneQuarters(r.p[kRecDate + 6]));
        readAppleExtension(r, &e);
        const Status s = visit(e);
        if (s != kNoErr) return s;
    }
    return rc < 0 ? static_cast<Status>(rc) : kNoErr;
}
