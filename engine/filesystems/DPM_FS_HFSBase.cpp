#include "engine/filesystems/DPM_FS_HFSBase.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/content/FS_FileWrapper.h"
#include "engine/filesystems/ApplePartitionMap.h"

DPM_FS_HFSBase::DPM_FS_HFSBase(FS_Tree* tree) : DPM_FileSystem_Base(tree) {}

DPM_FS_HFSBase::~DPM_FS_HFSBase() = default;

bool DPM_FS_HFSBase::allocateHeaderArea(std::uint32_t bytes) {
    fHeaderArea.reset(new (std::nothrow) std::uint8_t[bytes]);
    if (!fHeaderArea) {
        fHeaderAreaSize = 0;
        return false;
    }
    std::memset(fHeaderArea.get(), 0, bytes);
    fHeaderAreaSize = bytes;
    return true;
}

void DPM_FS_HFSBase::releaseHeaderArea() {
    fHeaderArea.reset();
    fHeaderAreaSize = 0;
}

void DPM_FS_HFSBase::Term() {
    releaseHeaderArea();
    fFileLocTable.Clear();
}

tvx::Status DPM_FS_HFSBase::CombineISO9660Header(const void* headers, std::uint32_t bytes) {
    if (headers == nullptr) return tvx::kErrBadArgument;
    if (!fHeaderArea) return tvx::kErrNoMemory;
    if (bytes != fISOHeaderSize || std::uint64_t(kISOHeaderOffset) + bytes > fHeaderAreaSize)
        return kDPM_ErrHeaderSize;
    std::memcpy(fHeaderArea.get() + kISOHeaderOffset, headers, bytes);
    return tvx::kNoErr;
}

std::uint32_t DPM_FS_HFSBase::finishPrepare(std::uint16_t* blockSize, std::uint32_t total) {
    if (*blockSize == 0)
        *blockSize = std::uint16_t(fBlockSize);
    else if (*blockSize == kSectorSize || *blockSize == kXASectorSize)
        fBlockSize = *blockSize;
    else
        return 0;  // no other framing of a data track exists
    if (WriteApplePartitionMap(fHeaderArea.get(), fHeaderAreaSize, total) != tvx::kNoErr) return 0;
    fPosition = 0;
    return SetTotalBlocks(total);
}

tvx::Status DPM_FS_HFSBase::NextBlocks(void* buffer, std::uint32_t count, std::uint32_t* delivered) {
    if (buffer == nullptr || delivered == nullptr) return tvx::kErrBadArgument;
    *delivered = 0;
    if (fStreamStatus != tvx::kNoErr) return fStreamStatus;
    if (!fHeaderArea || TotalBlocks() == 0) return kDPM_ErrNoTree;  // not prepared
    const std::uint64_t imageBytes = std::uint64_t(TotalBlocks()) * kSectorSize;
    if (fPosition >= imageBytes || count == 0) return tvx::kNoErr;

    const std::uint32_t blocks =
        std::uint32_t(std::min<std::uint64_t>(count, (imageBytes - fPosition) / kSectorSize));
    const bool framed = fBlockSize == kXASectorSize;
    // Framed sectors are gathered behind the room of their framing and spread out at the end.
    auto* base = static_cast<std::uint8_t*>(buffer);
    std::uint8_t* out = framed ? base + std::size_t(count) * (kXASectorSize - kSectorSize) : base;
    const std::uint32_t want = blocks * kSectorSize;
    std::uint32_t done = 0;
    tvx::Status status = tvx::kNoErr;

    if (fPosition < fHeaderAreaSize) {
        const std::uint32_t n = std::uint32_t(std::min<std::uint64_t>(fHeaderAreaSize - fPosition, want));
        std::memcpy(out, fHeaderArea.get() + fPosition, n);
        done += n;
        fPosition += n;
    }
    if (done < want && fPosition < fDataEnd) {
        const std::uint32_t n = std::uint32_t(std::min<std::uint64_t>(fDataEnd - fPosition, want - done));
        std::uint32_t got = 0;
        status = GetBlockFromFiles(&fFileLocTable, out + done, n, &got);
        done += got;
        fPosition += got;
    }
    if (status == tvx::kNoErr && done < want) {
        TrailerBytes(fPosition, out + done, want - done);
        fPosition += want - done;
        done = want;
    }

    const std::uint32_t whole = done / kSectorSize;
    if (framed) {
        for (std::uint32_t i = 0; i < whole; ++i) {
            std::uint8_t* sector = base + std::size_t(i) * kXASectorSize;
            std::memmove(sector + 8, out + std::size_t(i) * kSectorSize, kSectorSize);
            std::memset(sector, 0, 8);
            std::memset(sector + 8 + kSectorSize, 0, kXASectorSize - kSectorSize - 8);
        }
    }
    *delivered = whole;
    if (status != tvx::kNoErr) {
        // Lost data never passes as zeros: the image ends here.
        fStreamStatus = status;
        return status;
    }
    return tvx::kNoErr;
}

void DPM_FS_HFSBase::ResetCatalogWalk() {
    fRenames.clear();  // the walk names every folder's children again
    fIDs.clear();
    fNamedFolders.clear();
    fNextID = 200;
    fWalkStatus = tvx::kNoErr;
    fHoldsOwnItems.clear();
}

bool DPM_FS_HFSBase::CountsInFolder(const FS_Node* child) {
    if (!child->IsISO9660ImportItem()) return true;
    if (!child->IsFolder()) return !child->GetFSRef()->isNull();
    return holdsOwnItems(child);
}

bool DPM_FS_HFSBase::holdsOwnItems(const FS_Node* folder) {
    if (const auto it = fHoldsOwnItems.find(folder); it != fHoldsOwnItems.end()) return it->second;
    bool own = false;
    for (const FS_Node* child : folder->GetChildren().nodes())
        if (CountsInFolder(child)) {
            own = true;
            break;
        }
    fHoldsOwnItems[folder] = own;
    return own;
}

tvx::Status DPM_FS_HFSBase::BeginCatalogLeaf(FS_Node* node, CatalogLeaf* leaf, bool* records) {
    *records = false;
    // An item of an earlier session is no fork of this volume: its blocks lie before the volume's
    // start, where no allocation block reaches. An imported folder goes with its items, unless the
    // layout put items of its own into it.
    if (!CountsInFolder(node)) return tvx::kNoErr;
    FS_Node* parent = node->GetParent();
    const auto pid = fIDs.find(parent);
    if (pid == fIDs.end()) return kDPM_ErrNoTree;
    leaf->parentID = pid->second;
    leaf->id = fNextID++;
    if (leaf->id < 17) {  // the counter went round
        noteRefusal(nullptr, "more items than catalog IDs");
        return kDPM_ErrTooManyFiles;
    }
    fIDs[node] = leaf->id;
    if (!fNamedFolders.count(parent)) {
        const tvx::Status st = AssignNames(parent);
        if (st != tvx::kNoErr) return st;
    }
    leaf->hasSource = !node->GetFSRef()->isNull();
    if (leaf->hasSource) {
        FS_FileWrapper source(node->GetFSRef(), nullptr);
        if (!source.IsValid() || !source.isExisted() || source.GetFSCatalogInfo(&leaf->info) != tvx::kNoErr) {
            noteRefusal(node, "cannot be read: it vanished or its information cannot be had");
            return kDPM_ErrForkRead;
        }
    } else if (!node->IsFolder()) {
        noteRefusal(node, "has no source file");
        return kDPM_ErrForkRead;
    }
    *records = true;
    return tvx::kNoErr;
}
