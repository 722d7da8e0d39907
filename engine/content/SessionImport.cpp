#include "engine/content/SessionImport.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "engine/device/MMCCommands.h"
#include "platform/core/ByteOrder.h"
#include "platform/core/Log.h"
#include "platform/device/Mmc.h"
#include "platform/text/Text.h"

using namespace tvx;

namespace {

// ---- The tree ----

std::string pathOf(const FS_Node* parent, const std::string& title) {
    std::string p = parent->RelativePathToMe();
    return p.empty() ? title : p + "\\" + title;
}

void skip(TNC_ImportReport* report, const FS_Node* parent, const std::string& title, TNC_SkipReason why) {
    static const char* const reasons[] = {"its extents are not contiguous", "the name is taken",
                                          "it has no name"};
    const std::string path = pathOf(parent, title);
    logf(LogLevel::Warn, "session import: left out \"%s\": %s", path.c_str(), reasons[static_cast<int>(why)]);
    if (report) report->skipped.push_back({path, why});
}

// Builds the entries of one directory under parent, and the directories below it.
Status importDirectory(ISO9660DirectoryWalk& walk, std::uint32_t block, std::uint32_t size, FS_Node* parent,
                       TNC_ImportReport* report) {
    FS_Node* last = nullptr;  // the node most recently made in this directory
    std::string dropped;      // a title left out: its further records go with it
    return walk.Walk(block, size, [&](const ISO9660Entry& e) -> Status {
        if (e.title.empty()) {
            skip(report, parent, e.title, TNC_SkipReason::Unnamed);
            return kNoErr;
        }
        if (!e.contiguous) {
            // Never point an imported file at blocks that are not its own.
            skip(report, parent, e.title, TNC_SkipReason::MultiExtentGap);
            dropped = e.title;
            return kNoErr;
        }
        if (!e.directory && !dropped.empty() && e.title == dropped) return kNoErr;

        FS_Node* node = nullptr;
        if (!e.directory && last && !last->IsFolder() && e.title == last->GetTitle()) {
            node = last;  // the associated entry and the data entry of one file
        } else {
            node = e.directory ? new FS_Node(e.title.c_str(), nullptr, true)
                               : new FS_Node(e.title.c_str(), nullptr, 0u, 0u);
            if (parent->AddChild(node) != kNoErr) {
                delete node;
                skip(report, parent, e.title, TNC_SkipReason::DuplicateName);
                dropped = e.title;
                return kNoErr;
            }
            dropped.clear();
            last = node;
        }

        if (!e.directory) {
            node->SetCreationDate(&e.date);
            node->SetModifiedDate(&e.date);
            if (e.associated) {
                node->SetRsrcSize(e.size);
                node->SetISO9660LBN_Rsrc(e.extent);
            } else {
                node->SetDataSize(e.size);
                node->SetISO9660LBN_Data(e.extent);
            }
        }
        if (e.hasAppleExtension) {
            node->Set_HFS_fileType(e.fileType);
            node->Set_HFS_creatorType(e.creator);
            node->Set_HFS_finderFlags(e.finderFlags);
        }
        if (e.directory) return importDirectory(walk, e.extent, std::uint32_t(e.size), node, report);
        return kNoErr;
    });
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

Status TNC_WalkDirectory(TNC_SectorReader& reader, std::uint32_t block, std::uint32_t size, FS_Node* parent,
                         bool unicodeNames, TNC_ImportReport* report) {
    if (!parent || size == 0 || block < kISO9660SystemAreaBlocks) return kErrBadArgument;
    try {
        ISO9660DirectoryWalk walk(reader, unicodeNames);
        return importDirectory(walk, block, size, parent, report);
    } catch (const std::bad_alloc&) {
        return kErrNoMemory;
    }
}

Status TNC_ImportTrack(TNC_SectorReader& reader, std::uint32_t start, FS_Tree** tree,
                       TNC_ImportReport* report) {
    if (!tree) return kErrBadArgument;
    *tree = nullptr;
    try {
        auto vd = std::make_unique<ISO9660VolumeDescriptors>();
        ISO9660_ReadVolumeDescriptors(reader, start, vd.get());
        const bool unicode = vd->hasJoliet;
        const std::uint8_t* d = unicode ? vd->joliet : vd->hasPrimary ? vd->primary : nullptr;
        if (!d) return kTNC_ErrNoVolume;
        std::uint32_t extent = 0;
        std::uint32_t size = 0;
        if (!ISO9660_RootDirectory(d, &extent, &size)) return kTNC_ErrNoVolume;

        auto t = std::make_unique<FS_Tree>(new FS_Node("import", nullptr, true));
        const std::string name = ISO9660_VolumeIdentifier(d, unicode);
        if (!name.empty()) t->SetTreeTitle(name.c_str());
        ISO9660DirectoryWalk walk(reader, unicode);
        const Status s = importDirectory(walk, extent, size, t->GetRootNode(), report);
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
    std::string name;
    if (!record || !ISO9660_ReadSessionVolume(reader, start, &record->creationDate, &name)) return false;
    name.resize(text::utf8CutPoint(name, sizeof record->volumeName - 1));
    while (!name.empty() && name.back() == ' ') name.pop_back();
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
