#include "engine/content/SessionImport.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_set>

#include "engine/device/MMCCommands.h"
#include "platform/core/ByteOrder.h"
#include "platform/core/Log.h"
#include "platform/device/Mmc.h"
#include "platform/text/Text.h"

using namespace tvx;

namespace {

constexpr std::uint32_t kDescriptorsFirst = 16;
constexpr std::uint32_t kDescriptorsMax = 20;
constexpr std::uint32_t kSupplementaryScanLast = 29;  // blocks start + 16 to start + 29
constexpr std::size_t kRecordMin = 34;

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

void cutUtf8(std::string* s, std::size_t maxBytes) {
    s->resize(text::utf8CutPoint(*s, maxBytes));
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
    const std::uint8_t* esc = desc + 88;
    for (int i = 0; i + 2 < 32; ++i) {
        if (esc[i] == '%' && esc[i + 1] == '/' &&
            (esc[i + 2] == '@' || esc[i + 2] == 'C' || esc[i + 2] == 'E'))
            return true;
    }
    return false;
}

std::string volumeIdentifier(const std::uint8_t* desc, bool unicode) {
    std::string name = unicode ? fromUcs2(desc + 40, 16) : fromBytes(desc + 40, 32);
    removeTrailingSpaces(&name);
    return name;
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
    const std::uint8_t* name() const { return p + 33; }
    bool isDirectory() const { return (flags & kFlagDirectory) != 0; }
    bool sameName(const DirRecord& o) const {
        return nameLength == o.nameLength && std::memcmp(name(), o.name(), nameLength) == 0;
    }
    // The system-use area follows the identifier and its padding byte.
    std::size_t systemUseStart() const { return 33u + nameLength + ((nameLength & 1) ? 0u : 1u); }
};

// The record at *pos of the extent buf[0, size). 1 with the record (pos moves past it), 0 at the end
// of the directory, or kTNC_ErrNoVolume for a record that cannot be one. A zero length byte means
// the rest of that block is padding.
int nextRecord(const std::uint8_t* buf, std::size_t size, std::size_t* pos, DirRecord* r) {
    for (;;) {
        if (*pos >= size) return 0;
        const std::uint8_t len = buf[*pos];
        if (len == 0) {
            *pos = (*pos / kTNC_BlockSize + 1) * kTNC_BlockSize;
            continue;
        }
        if (len < kRecordMin) return kTNC_ErrNoVolume;
        if (*pos + len > size) return 0;  // runs past the extent: the directory ends here
        const std::uint8_t* p = buf + *pos;
        if (33u + p[32] > len) return kTNC_ErrNoVolume;
        r->p = p;
        r->length = len;
        r->nameLength = p[32];
        r->flags = p[25];
        r->extent = getBE32(p + 6);
        r->size = getBE32(p + 14);
        *pos += len;
        return 1;
    }
}

std::tm recordDate(const DirRecord& r) {
    std::tm t{};
    t.tm_year = r.p[18];
    t.tm_mon = r.p[19] - 1;
    t.tm_mday = r.p[20];
    t.tm_hour = r.p[21];
    t.tm_min = r.p[22];
    t.tm_sec = r.p[23];
    t.tm_wday = 7;
    return t;
}

// ---- The walk ----

struct WalkContext {
    WalkContext(TNC_SectorReader& r, bool u, TNC_ImportReport* rep) : reader(r), unicode(u), report(rep) {}
    TNC_SectorReader& reader;
    bool unicode;
    TNC_ImportReport* report;
    std::unordered_set<std::uint32_t> visited;  // directory extents already walked
    std::uint32_t depth = 0;
    std::uint64_t held = 0;  // bytes of the directories on the current path
    std::uint64_t totalRead = 0;
    std::uint32_t items = 0;
};

std::string pathOf(const FS_Node* parent, const std::string& title) {
    std::string p = parent->RelativePathToMe();
    return p.empty() ? title : p + "\\" + title;
}

void skip(WalkContext& ctx, const FS_Node* parent, const std::string& title, TNC_SkipReason why) {
    static const char* const reasons[] = {"its extents are not contiguous", "the name is taken",
                                          "it has no name"};
    const std::string path = pathOf(parent, title);
    logf(LogLevel::Warn, "session import: left out \"%s\": %s", path.c_str(), reasons[static_cast<int>(why)]);
    if (ctx.report) ctx.report->skipped.push_back({path, why});
}

std::string titleOf(const WalkContext& ctx, const DirRecord& r) {
    std::string t = ctx.unicode ? fromUcs2(r.name(), r.nameLength / 2u) : fromBytes(r.name(), r.nameLength);
    stripVersionOne(&t);
    cutUtf8(&t, kTNC_MaxTitleBytes);
    return t;
}

bool isAppleExtension(const std::uint8_t* p) {
    return p[0] == 'A' && p[1] == 'A' && p[2] == 14 && p[3] == 2;
}

// Type, creator and Finder flags from the Apple extension. Only the system-use area is searched:
// a short record must not lend bytes of its name. The extension is usually the record's last 14
// bytes; some writers put it before other system-use entries (Rock Ridge), so those are walked.
void applyAppleExtension(const DirRecord& r, FS_Node* node) {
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
    node->Set_HFS_fileType(getBE32(aa + 4));
    node->Set_HFS_creatorType(getBE32(aa + 8));
    node->Set_HFS_finderFlags(getBE16(aa + 12));
}

Status walk(WalkContext& ctx, std::uint32_t block, std::uint32_t size, FS_Node* parent);

// Gathers the further extents of a multi-extent file that starts with `first`. True with the
// whole size when they follow each other on the disc. The records of the file are consumed
// either way; a record of another name stays for the caller.
int gatherExtents(WalkContext& ctx, const std::uint8_t* buf, std::size_t size, std::size_t* pos,
                  const DirRecord& first, std::uint64_t* total, bool* contiguous) {
    *total = first.size;
    *contiguous = first.size % kTNC_BlockSize == 0;
    std::uint64_t expected = std::uint64_t(first.extent) + first.size / kTNC_BlockSize;
    DirRecord r = first;
    while (r.flags & kFlagMultiExtent) {
        std::size_t at = *pos;
        DirRecord next;
        const int rc = nextRecord(buf, size, &at, &next);
        if (rc < 0) return rc;
        if (rc == 0 || next.isDirectory() || !next.sameName(first) ||
            (next.flags & kFlagAssociated) != (first.flags & kFlagAssociated)) {
            *contiguous = false;  // the file ends without its last extent
            return 0;
        }
        *pos = at;
        if (++ctx.items > kTNC_MaxItems) return kErrNoMemory;
        if (next.extent != expected) *contiguous = false;
        if ((next.flags & kFlagMultiExtent) && next.size % kTNC_BlockSize != 0) *contiguous = false;
        *total += next.size;
        expected = std::uint64_t(next.extent) + next.size / kTNC_BlockSize;
        r = next;
    }
    return 0;
}

Status walkRecords(WalkContext& ctx, const std::uint8_t* buf, std::size_t size, FS_Node* parent) {
    std::size_t pos = 0;
    DirRecord r;
    // The directory's own record comes first, then its parent's.
    if (size == 0 || buf[0] == 0) return kTNC_ErrNoVolume;
    int rc = nextRecord(buf, size, &pos, &r);
    if (rc <= 0) return rc < 0 ? static_cast<Status>(rc) : kTNC_ErrNoVolume;
    if (r.nameLength < 1 || r.name()[0] != 0x00) return kTNC_ErrNoVolume;
    rc = nextRecord(buf, size, &pos, &r);
    if (rc <= 0) return static_cast<Status>(rc);

    FS_Node* last = nullptr;  // the node most recently made in this directory
    std::string dropped;      // a title left out: its further records go with it
    while ((rc = nextRecord(buf, size, &pos, &r)) == 1) {
        if (++ctx.items > kTNC_MaxItems) return kErrNoMemory;
        // Self and parent records belong at the front only.
        if (r.nameLength == 1 && r.name()[0] <= 1) continue;

        std::string title = titleOf(ctx, r);
        std::uint64_t fileSize = r.size;
        bool lost = false;
        if (!r.isDirectory() && (r.flags & kFlagMultiExtent)) {
            bool contiguous = false;
            const int g = gatherExtents(ctx, buf, size, &pos, r, &fileSize, &contiguous);
            if (g < 0) return static_cast<Status>(g);
            lost = !contiguous;
        }
        if (title.empty()) {
            skip(ctx, parent, title, TNC_SkipReason::Unnamed);
            continue;
        }
        if (lost) {
            // Never point an imported file at blocks that are not its own.
            skip(ctx, parent, title, TNC_SkipReason::MultiExtentGap);
            dropped = title;
            continue;
        }
        if (!r.isDirectory() && !dropped.empty() && title == dropped) continue;

        FS_Node* node = nullptr;
        if (!r.isDirectory() && last && !last->IsFolder() && title == last->GetTitle()) {
            node = last;  // the associated entry and the data entry of one file
        } else {
            node = r.isDirectory() ? new FS_Node(title.c_str(), nullptr, true)
                                   : new FS_Node(title.c_str(), nullptr, 0u, 0u);
            if (parent->AddChild(node) != kNoErr) {
                delete node;
                skip(ctx, parent, title, TNC_SkipReason::DuplicateName);
                dropped = title;
                continue;
            }
            dropped.clear();
            last = node;
        }

        if (!r.isDirectory()) {
            const std::tm date = recordDate(r);
            node->SetCreationDate(&date);
            node->SetModifiedDate(&date);
            if (r.flags & kFlagAssociated) {
                node->SetRsrcSize(fileSize);
                node->SetISO9660LBN_Rsrc(r.extent);
            } else {
                node->SetDataSize(fileSize);
                node->SetISO9660LBN_Data(r.extent);
            }
        }
        applyAppleExtension(r, node);

        if (r.isDirectory()) {
            if (r.extent < kDescriptorsFirst || r.size == 0) return kTNC_ErrNoVolume;
            const Status s = walk(ctx, r.extent, r.size, node);
            if (s != kNoErr) return s;
        }
    }
    return rc < 0 ? static_cast<Status>(rc) : kNoErr;
}

Status walk(WalkContext& ctx, std::uint32_t block, std::uint32_t size, FS_Node* parent) {
    if (ctx.depth > kTNC_MaxDepth) return kTNC_ErrNoVolume;
    // A directory reached twice is a loop (or a crafted fan-out that would multiply the tree).
    if (!ctx.visited.insert(block).second) return kTNC_ErrNoVolume;
    if (size > kTNC_MaxDirectoryBytes) return kTNC_ErrUnreadable;
    const std::uint32_t blocks = (size + kTNC_BlockSize - 1) / kTNC_BlockSize;
    const std::uint64_t bytes = std::uint64_t(blocks) * kTNC_BlockSize;
    if (std::uint64_t(block) + blocks > 0x100000000ull) return kTNC_ErrUnreadable;
    if (ctx.held + bytes > kTNC_MaxHeldBytes || ctx.totalRead + bytes > kTNC_MaxTotalDirectoryBytes)
        return kTNC_ErrUnreadable;

    std::unique_ptr<std::uint8_t[]> buf(new std::uint8_t[bytes]);
    if (!ctx.reader.ReadBlocks(block, blocks, buf.get())) return kTNC_ErrUnreadable;
    ctx.totalRead += bytes;
    ctx.held += bytes;
    ++ctx.depth;
    const Status s = walkRecords(ctx, buf.get(), size, parent);
    --ctx.depth;
    ctx.held -= bytes;
    return s;
}

// ---- The drive ----

bool readCD(DC_DeviceRef device, std::uint32_t block, std::uint32_t count, std::uint8_t mode,
            std::uint8_t* out) {
    if (std::uint64_t(block) + count > 0x100000000ull) return false;
    while (count > 0) {
        const std::uint32_t n = std::min(count, kTNC_MaxReadBlocks);
        // Expected sector type: Mode 1 or Mode 2 Form 1.
        std::uint8_t cdb[12] = {tvx::mmc::op::kReadCd, static_cast<std::uint8_t>(mode == 1 ? 0x08 : 0x10)};
        putBE32(cdb + 2, block);
        putBE24(cdb + 6, n);
        cdb[9] = 0x10;  // user data only
        MMC_SenseData sense{};
        const Status s = DC_ExecuteMMCCmd_Sync(device, cdb, sizeof cdb, out, n * kTNC_BlockSize, kDC_DataIn,
                                               kTNC_ReadCDTimeoutMs, &sense);
        if (s != kNoErr || sense.key != 0 || sense.code != 0) return false;
        block += n;
        count -= n;
        out += std::size_t(n) * kTNC_BlockSize;
    }
    return true;
}

class DeviceLock {
  public:
    explicit DeviceLock(DC_DeviceRef d) : device_(d), status_(DC_LockDevice(d, 1)) {}
    ~DeviceLock() {
        if (status_ == kNoErr) DC_LockDevice(device_, 0);
    }
    Status status() const { return status_; }

  private:
    DC_DeviceRef device_;
    Status status_;
};

}  // namespace

// ---- Sector readers ----

bool TNC_DeviceSectorReader::ReadBlocks(std::uint32_t block, std::uint32_t count, std::uint8_t* out) {
    return out != nullptr && readCD(device_, block, count, mode_, out);
}

bool isValidVolumeDesc(const char* p) {
    return p != nullptr && std::memcmp(p, "CD001", 5) == 0;
}

void TNC_ReadVolumeDescriptors(TNC_SectorReader& reader, std::uint32_t start, TNC_VolumeDescriptors* out) {
    out->hasPrimary = false;
    out->hasJoliet = false;
    std::uint8_t buf[kTNC_BlockSize];
    for (std::uint32_t i = 0; i < kDescriptorsMax; ++i) {
        const std::uint64_t b = std::uint64_t(start) + kDescriptorsFirst + i;
        if (b > 0xFFFFFFFFull || !reader.ReadBlocks(static_cast<std::uint32_t>(b), 1, buf)) break;
        if (!isValidVolumeDesc(reinterpret_cast<const char*>(buf + 1))) break;
        if (buf[0] == 1) {
            std::memcpy(out->primary, buf, sizeof buf);
            out->hasPrimary = true;
        } else if (buf[0] == 2) {
            if (hasJolietEscape(buf)) {
                std::memcpy(out->joliet, buf, sizeof buf);
                out->hasJoliet = true;
            }
        } else {
            break;
        }
    }
}

Status TNC_WalkDirectory(TNC_SectorReader& reader, std::uint32_t block, std::uint32_t size, FS_Node* parent,
                         bool unicodeNames, TNC_ImportReport* report) {
    if (!parent || size == 0 || block < kDescriptorsFirst) return kErrBadArgument;
    try {
        WalkContext ctx{reader, unicodeNames, report};
        return walk(ctx, block, size, parent);
    } catch (const std::bad_alloc&) {
        return kErrNoMemory;
    }
}

Status TNC_ImportTrack(TNC_SectorReader& reader, std::uint32_t start, FS_Tree** tree,
                       TNC_ImportReport* report) {
    if (!tree) return kErrBadArgument;
    *tree = nullptr;
    try {
        auto vd = std::make_unique<TNC_VolumeDescriptors>();
        TNC_ReadVolumeDescriptors(reader, start, vd.get());
        const bool unicode = vd->hasJoliet;
        const std::uint8_t* d = unicode ? vd->joliet : vd->hasPrimary ? vd->primary : nullptr;
        if (!d) return kTNC_ErrNoVolume;
        const std::uint8_t* root = d + 156;
        if (root[0] < kRecordMin) return kTNC_ErrNoVolume;
        const std::uint32_t extent = getBE32(root + 6);
        const std::uint32_t size = getBE32(root + 14);
        if (extent < kDescriptorsFirst || size == 0) return kTNC_ErrNoVolume;

        auto t = std::make_unique<FS_Tree>(new FS_Node("import", nullptr, true));
        const std::string name = volumeIdentifier(d, unicode);
        if (!name.empty()) t->SetTreeTitle(name.c_str());
        WalkContext ctx{reader, unicode, report};
        const Status s = walk(ctx, extent, size, t->GetRootNode());
        // A partial tree would silently miss files of the session: the failure is answered.
        if (s != kNoErr) return s;
        // Joliet trees come with their totals; the caller recomputes a primary tree's when it adds it.
        if (unicode) t->GetRootNode()->CollectAndSetFolderSize(t->GetBlockSize());
        *tree = t.release();
        return kNoErr;
    } catch (const std::bad_alloc&) {
        return kErrNoMemory;
    }
}

bool TNC_ReadSessionVolume(TNC_SectorReader& reader, std::uint32_t start, TNC_ISO9660Session* record) {
    if (!record || std::uint64_t(start) + kSupplementaryScanLast > 0xFFFFFFFFull) return false;
    std::uint8_t primary[kTNC_BlockSize];
    if (!reader.ReadBlocks(start + kDescriptorsFirst, 1, primary) ||
        !isValidVolumeDesc(reinterpret_cast<const char*>(primary + 1)))
        return false;

    std::uint8_t buf[kTNC_BlockSize];
    bool joliet = false;
    for (std::uint32_t b = start + kDescriptorsFirst; b <= start + kSupplementaryScanLast; ++b) {
        if (!reader.ReadBlocks(b, 1, buf) || buf[0] == 0xFF) break;
        if (buf[0] == 2 && isValidVolumeDesc(reinterpret_cast<const char*>(buf + 1)) &&
            hasJolietEscape(buf)) {
            joliet = true;
            break;
        }
    }

    const std::uint8_t* date = primary + 813;
    record->creationDate = std::tm{};
    record->creationDate.tm_year = decimal(date, 4) - 1900;
    record->creationDate.tm_mon = decimal(date + 4, 2) - 1;
    record->creationDate.tm_mday = decimal(date + 6, 2);
    record->creationDate.tm_hour = decimal(date + 8, 2);
    record->creationDate.tm_min = decimal(date + 10, 2);
    record->creationDate.tm_sec = decimal(date + 12, 2);
    record->creationDate.tm_wday = 7;

    std::string name = volumeIdentifier(joliet ? buf : primary, joliet);
    cutUtf8(&name, sizeof record->volumeName - 1);
    removeTrailingSpaces(&name);
    std::memset(record->volumeName, 0, sizeof record->volumeName);
    std::memcpy(record->volumeName, name.data(), name.size());
    return true;
}

// ---- Over a drive ----

void* readDataFromDevice(DC_DeviceRef device, std::uint32_t block, std::uint32_t count, std::uint8_t mode) {
    if (count == 0 || count > 0xFFFFFFFFu / kTNC_BlockSize) return nullptr;
    auto* buf = static_cast<std::uint8_t*>(std::malloc(std::size_t(count) * kTNC_BlockSize));
    if (!buf) return nullptr;
    if (!readCD(device, block, count, mode, buf)) {
        std::free(buf);
        return nullptr;
    }
    return buf;
}

Status walkAllDirectoryTable(DC_DeviceRef device, std::uint32_t block, std::uint32_t size, FS_Node* parent,
                             bool unicodeNames, std::uint8_t mode) {
    if (device == kDC_NoDevice) return kErrBadArgument;
    TNC_DeviceSectorReader reader(device, mode);
    return TNC_WalkDirectory(reader, block, size, parent, unicodeNames, nullptr);
}

Status iso9660TrackToFSTree(DC_DeviceRef device, std::uint32_t startBlock, std::uint8_t mode,
                            FS_Tree** tree) {
    if (tree) *tree = nullptr;
    if (device == kDC_NoDevice || !tree) return kErrBadArgument;
    DeviceLock lock(device);
    if (lock.status() != kNoErr) return lock.status();
    TNC_DeviceSectorReader reader(device, mode);
    // Items left out are logged as they are met.
    return TNC_ImportTrack(reader, startBlock, tree, nullptr);
}

Status TNC_ISO9660SessionToFSTree(const TNC_ISO9660Session* session, FS_Tree** tree) {
    if (!session) {
        if (tree) *tree = nullptr;
        return kErrBadArgument;
    }
    return iso9660TrackToFSTree(session->deviceRef, session->startBlock, session->dataMode, tree);
}

Status TNC_GetValidISOSessionInfo(DC_DeviceRef device, TNC_ISO9660Session** sessions, std::uint16_t* count) {
    if (sessions) *sessions = nullptr;
    if (count) *count = 0;
    if (device == kDC_NoDevice || !sessions || !count) return kErrBadArgument;
    DeviceLock lock(device);
    if (lock.status() != kNoErr) return lock.status();

    std::uint8_t discInfo[64] = {};
    MMC_SenseData sense{};
    Status s = MMC_GetDiscInfo(device, discInfo, sizeof discInfo, &sense);
    if (s != kNoErr) return s;
    // A blank disc has no table of contents to ask for (drives refuse READ TOC), but counts its
    // empty session: it lists nothing.
    const bool blank = (discInfo[2] & 0x03) == 0;
    const unsigned n = blank ? 0 : discInfo[4];
    if (n == 0) return kNoErr;
    constexpr std::uint16_t kTocBytes = 2048;
    std::unique_ptr<std::uint8_t[]> toc(new (std::nothrow) std::uint8_t[kTocBytes]());
    if (!toc) return kErrNoMemory;
    s = MMC_GetTOC(device, toc.get(), kTocBytes, 2, 0, 1, &sense);
    if (s != kNoErr) return s;

    auto* recs = static_cast<TNC_ISO9660Session*>(std::calloc(n, sizeof(TNC_ISO9660Session)));
    if (!recs) return kErrNoMemory;
    const std::size_t descriptors = std::min<std::size_t>(getBE16(toc.get()) / 11u, (kTocBytes - 4) / 11u);
    for (std::size_t i = 0; i < descriptors; ++i) {
        const std::uint8_t* d = toc.get() + 4 + i * 11;
        const unsigned session = d[0];
        if (d[3] != 0xA0 || session < 1 || session > n) continue;
        TNC_ISO9660Session& r = recs[session - 1];
        r.sessionNumber = static_cast<std::uint8_t>(session);
        r.dataMode = d[9] == 0 ? 1 : 2;  // disc type: CD-ROM, else XA
        r.firstTrack = d[8];
        r.deviceRef = device;
    }

    for (unsigned i = 0; i < n; ++i) {
        TNC_ISO9660Session& r = recs[i];
        std::uint8_t info[64] = {};
        if (r.firstTrack == 0 ||
            MMC_GetTrackInfo(device, r.firstTrack, info, sizeof info, &sense) != kNoErr) {
            r = TNC_ISO9660Session{};
            continue;
        }
        r.startBlock = getBE32(info + 8);
        r.trackSize = getBE32(info + 24);
        const std::uint8_t trackMode = info[6] & 0x0F;
        if (trackMode == 1 || trackMode == 2) r.dataMode = trackMode;
        TNC_DeviceSectorReader reader(device, r.dataMode);
        if (!TNC_ReadSessionVolume(reader, r.startBlock, &r)) r = TNC_ISO9660Session{};
    }

    std::uint16_t kept = 0;
    for (unsigned i = 0; i < n; ++i) {
        if (recs[i].sessionNumber != 0 && recs[i].deviceRef != kDC_NoDevice) recs[kept++] = recs[i];
    }
    if (kept == 0) {
        std::free(recs);
        return kNoErr;
    }
    *sessions = recs;
    *count = kept;
    return kNoErr;
}
