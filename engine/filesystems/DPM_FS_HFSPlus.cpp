#include "engine/filesystems/DPM_FS_HFSPlus.h"

#include <algorithm>
#include <cstring>

#include "platform/core/ByteOrder.h"
#include "platform/core/Clock.h"
#include "platform/text/Text.h"

using tvx::putBE16;
using tvx::putBE32;
using tvx::putBE64;

namespace {

std::uint32_t ceilDiv(std::uint64_t a, std::uint64_t b) {
    return std::uint32_t((a + b - 1) / b);
}

// Blocks of an allocation file with a bit for each of n blocks.
std::uint32_t allocationBlocksFor(std::uint64_t n) {
    return ceilDiv((n + 9) / 8, kHFSPlusBlockSize);
}

}  // namespace

DPM_FS_HFSPlus::DPM_FS_HFSPlus(FS_Tree* tree) : DPM_FS_HFSBase(tree) {
    fFileLocTable.blockSize = kHFSPlusBlockSize;
    fFileLocTable.nextBlock = 0;
    fFileLocTable.useRsrc = 1;
}

DPM_FS_HFSPlus::~DPM_FS_HFSPlus() {
    Term();
}

void DPM_FS_HFSPlus::releaseCatalog() {
    fArena.clear();
    fArena.shrink_to_fit();
    fNamePool.clear();
    fNamePool.shrink_to_fit();
    fRecords.clear();
    fRecords.shrink_to_fit();
    fLeafNodes.clear();
    fLeafNodes.shrink_to_fit();
}

void DPM_FS_HFSPlus::Term() {
    DPM_FS_HFSBase::Term();
    releaseCatalog();
}

std::u16string DPM_FS_HFSPlus::CatalogNameOf(const FS_Node* node) const {
    const auto it = fNames.find(node);
    return it == fNames.end() ? std::u16string() : it->second;
}

tvx::Status DPM_FS_HFSPlus::FillBitMap(std::uint8_t* area, std::uint32_t bits, std::uint32_t bytes) {
    if (area == nullptr || (std::uint64_t(bits) + 7) / 8 > bytes) return tvx::kErrBadArgument;
    std::memset(area, 0xFF, bits / 8);
    if (bits % 8) area[bits / 8] = std::uint8_t(0xFF00u >> (bits % 8));
    return tvx::kNoErr;
}

tvx::Status DPM_FS_HFSPlus::GenerateStuffsForHeaders() {
    fHeadersGenerated = true;
    fHeaderStatus = generate();
    if (fHeaderStatus != tvx::kNoErr) {
        setRefusalCode(fHeaderStatus);
        releaseCatalog();
        fFileLocTable.Clear();
    }
    return fHeaderStatus;
}

tvx::Status DPM_FS_HFSPlus::generate() {
    if (fTree == nullptr) return kDPM_ErrNoTree;
    if (fTree->GetRootNode() == nullptr) return kDPM_ErrNoTreeRoot;
    if (fHybrid && fISOHeaderSize == 0) return kDPM_ErrNoTree;
    releaseHeaderArea();
    releaseCatalog();
    fFileLocTable.Clear();
    fFileLocTable.blockSize = kHFSPlusBlockSize;
    fFileLocTable.useRsrc = fTree->MAC_UseResourceFork() ? 1 : 0;
    fNowLocal = std::uint32_t(std::clamp<std::int64_t>(
        tvx::text::unixToLocal1904(tvx::processClock().wallSeconds()), 0, 0xFFFFFFFFll));
    fNowGMT = std::uint32_t(std::clamp<std::int64_t>(
        tvx::text::unixToUtc1904(tvx::processClock().wallSeconds()), 0, 0xFFFFFFFFll));

    tvx::Status st = CollectLeafRecs();
    if (st != tvx::kNoErr) return st;
    st = AddAllLeafRecToNodes();
    if (st != tvx::kNoErr) return st;
    fCatalogBlocks = GetTotalCatalogNodes();
    const std::uint64_t f = fFileLocTable.nextBlock;
    if (fHybrid) {
        // The extents file reaches over the ISO 9660 headers at byte 32768.
        fExtentsBlocks = ceilDiv(std::uint64_t(fISOHeaderSize) + 10240, kHFSPlusBlockSize);
        fExtentsStart = 1;
    } else {
        fExtentsBlocks = 1;
    }
    std::uint64_t n = std::uint64_t(fCatalogBlocks) + fExtentsBlocks + f;
    fAllocBlocks = allocationBlocksFor(n);
    fAllocBlocks = allocationBlocksFor(n + fAllocBlocks);
    if (n + fAllocBlocks + 2 > 0xFFFFFFFFull) return kDPM_ErrNoBlockSize;
    if (fHybrid) {
        fAllocStart = 1 + fExtentsBlocks;
        fCatalogStart = 1 + fExtentsBlocks + fAllocBlocks;
    } else {
        fAllocStart = 1;
        fExtentsStart = 1 + fAllocBlocks;
        fCatalogStart = 2 + fAllocBlocks;
    }
    return tvx::kNoErr;
}

void DPM_FS_HFSPlus::fillVolumeHeader(std::uint8_t* v) {
    const std::uint32_t total = fFileLocTable.nextBlock + fCatalogBlocks + fExtentsBlocks + fAllocBlocks + 2;
    putBE16(v + 0, 0x482B);  // "H+"
    putBE16(v + 2, 4);
    putBE32(v + 4, 0x500);       // unmounted cleanly; no cache needed (read-only medium)
    putBE32(v + 8, 0x382E3130);  // "8.10"
    // TN1150: the creation date is local time, the modification date GMT; no backup and no check yet.
    putBE32(v + 16, fNowLocal);
    putBE32(v + 20, fNowGMT);
    putBE32(v + 32, fFiles);
    putBE32(v + 36, fFolders);
    putBE32(v + 40, kHFSPlusBlockSize);
    putBE32(v + 44, total);
    putBE32(v + 56, kHFSPlusBlockSize);
    putBE32(v + 60, kHFSPlusBlockSize);
    putBE32(v + 64, fNextID);  // above every ID in the catalog
    putBE32(v + 68, 1);
    putBE64(v + 72, 1ull << fTextEncoding);
    auto fork = [&](std::uint8_t* p, std::uint32_t start, std::uint32_t blocks) {
        putBE64(p + 0, std::uint64_t(blocks) * kHFSPlusBlockSize);
        putBE32(p + 8, blocks * kHFSPlusBlockSize);
        putBE32(p + 12, blocks);
        putBE32(p + 16, start);
        putBE32(p + 20, blocks);
    };
    fork(v + 112, fAllocStart, fAllocBlocks);
    fork(v + 192, fExtentsStart, fExtentsBlocks);
    fork(v + 272, fCatalogStart, fCatalogBlocks);
}

void DPM_FS_HFSPlus::writeExtentsHeader(std::uint8_t* node) {
    initHeaderNode(node);
    std::uint8_t* h = node + 14;
    putBE16(h + 18, kHFSPlusNodeSize);
    putBE16(h + 20, 10);  // maximum key length
    putBE32(h + 22, fExtentsBlocks);
    putBE32(h + 26, fExtentsBlocks - 1);
    putBE32(h + 38, 2);  // big keys
    node[248] = 0x80;    // only the header node is in use
}

std::uint32_t DPM_FS_HFSPlus::PrepareAll(std::uint16_t* blockSize, DPM_ProgressProc, void*) {
    if (blockSize == nullptr) return 0;
    if (!fHeadersGenerated) GenerateStuffsForHeaders();
    if (fHeaderStatus != tvx::kNoErr) return 0;
    if (!fHeaderArea) {
        const std::uint64_t h =
            std::uint64_t(fCatalogBlocks + fExtentsBlocks + fAllocBlocks) * kHFSPlusBlockSize +
            kVolumeOffset + kHFSPlusBlockSize;
        if (h > 0xFFFFFFFFull || !allocateHeaderArea(std::uint32_t(h))) return 0;
        std::uint8_t* volume = fHeaderArea.get() + kVolumeOffset;
        fillVolumeHeader(volume + 1024);
        const std::uint32_t total =
            fFileLocTable.nextBlock + fCatalogBlocks + fExtentsBlocks + fAllocBlocks + 2;
        FillBitMap(volume + std::size_t(fAllocStart) * kHFSPlusBlockSize, total,
                   fAllocBlocks * kHFSPlusBlockSize);
        writeExtentsHeader(volume + std::size_t(fExtentsStart) * kHFSPlusBlockSize);
        if (buildCatalog(volume + std::size_t(fCatalogStart) * kHFSPlusBlockSize,
                         std::uint64_t(fCatalogBlocks) * kHFSPlusBlockSize) != tvx::kNoErr) {
            releaseHeaderArea();
            return 0;
        }
        fDataEnd = h + std::uint64_t(fFileLocTable.nextBlock) * kHFSPlusBlockSize;
        releaseCatalog();
    }
    const std::uint64_t total = (fDataEnd + kHFSPlusBlockSize) / kSectorSize;
    if (total > 0xFFFFFFFFull / 4) return 0;
    return finishPrepare(blockSize, std::uint32_t(total));
}

void DPM_FS_HFSPlus::TrailerBytes(std::uint64_t offset, std::uint8_t* out, std::uint32_t length) {
    std::memset(out, 0, length);
    const std::uint64_t alt = fDataEnd + 3072;  // 1024 bytes before the end of image and volume
    const std::uint64_t from = std::max(offset, alt), to = std::min(offset + length, alt + 512);
    if (from < to)
        std::memcpy(out + (from - offset), fHeaderArea.get() + kVolumeHeaderOffset + (from - alt),
                    std::size_t(to - from));
}
