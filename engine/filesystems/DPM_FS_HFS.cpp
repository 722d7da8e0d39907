/*
 * Lays out a node tree as an HFS volume, alone or as a hybrid beside ISO 9660 headers. The first
 * PrepareAll runs generate, whose steps depend on each other: CollectLeafRecs turns nodes into
 * sorted catalog records, determineAllocationBlockSize picks a block size from those records and
 * places the forks, AddAllLeafRecToNodes packs the records into leaf nodes with the now known
 * extents, and then the volume header, bitmap, extents file and catalog are written into one
 * header area. The records are working data and are emptied when generation ends. The header area
 * and the end of the data stay, for PrepareAll to size the image and for TrailerBytes to repeat
 * the volume header near its end.
 */
#include "engine/filesystems/DPM_FS_HFS.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <new>
#include <set>

#include "engine/filesystems/HFSNames.h"
#include "platform/core/ByteOrder.h"
#include "platform/core/Clock.h"
#include "platform/text/Text.h"

using tvx::getBE32;
using tvx::putBE16;
using tvx::putBE32;

namespace {

constexpr std::uint32_t kHybridBitmapSectors = 13;  // puts allocation block 0 on a 2048-byte boundary
constexpr std::uint32_t kMaxFiles = 65536;
// The largest fork HFS describes: fork lengths are signed 32-bit numbers.
constexpr std::uint64_t kMaxForkBytes = 0x7FFFFFFFull;
constexpr std::uint64_t kMaxPhysicalBytes = 0xFFFFFFFFull;
// The largest allocation block: a signed 32-bit size in whole 2048-byte sectors.
constexpr std::uint64_t kMaxAllocationBlockBytes = 0x7FFFF800ull;
// The partition map and 800 KB of volume behind it, in 2048-byte blocks.
constexpr std::uint64_t kMinimumImageBlocks =
    (DPM_FS_HFSBase::kVolumeOffset + 800 * 1024 + DPM_FS_HFSBase::kSectorSize - 1) /
    DPM_FS_HFSBase::kSectorSize;

// Rounds up, so 2049 bytes in 2048-byte blocks give 2 and 0 bytes give 0. The divisor must not be
// 0, and the quotient must fit 32 bits.
std::uint32_t ceilDiv(std::uint64_t a, std::uint64_t b) {
    return std::uint32_t((a + b - 1) / b);
}

constexpr std::uint32_t kFolderRecordSize = 70;
constexpr std::uint32_t kFileRecordSize = 102;
constexpr std::uint32_t kThreadRecordSize = 46;
constexpr int kMaxCounter = 32767;

// HFS dates are unsigned 32-bit seconds of local time since 1904. A date outside that range is
// held at its nearest end instead of wrapping round to an unrelated year.
std::uint32_t local1904(std::int64_t unixSeconds) {
    return std::uint32_t(std::clamp<std::int64_t>(tvx::text::unixToLocal1904(unixSeconds), 0, 0xFFFFFFFFll));
}

// A Mac Roman name as the user reads it.
std::string utf8Of(const std::string& macRoman) {
    std::string out;
    // When the conversion fails the Mac Roman bytes are answered unchanged, so a rename listing
    // still shows something.
    return tvx::text::macRomanToUtf8(macRoman, &out) ? out : macRoman;
}

// Names of one folder in the HFS order.
struct RelLess {
    // Names for which HFSRelString answers 0 are equivalent here, so a map with this order refuses
    // a second name that HFS could not tell from the first.
    bool operator()(const std::string& a, const std::string& b) const {
        return hfsnames::HFSRelString(reinterpret_cast<const std::uint8_t*>(a.data()), a.size(),
                                      reinterpret_cast<const std::uint8_t*>(b.data()), b.size()) < 0;
    }
};

// Writes a catalog key and answers its size with the length byte but without padding. The length
// byte itself counts only what follows it: a reserved byte, the four-byte parent ID, the name's
// length byte and the name. A four-letter name gives key[0] = 10 and the answer 11. The caller's
// buffer must hold 7 bytes more than the name.
std::size_t makeKey(std::uint8_t* key, std::uint32_t parentID, const std::string& name) {
    key[0] = std::uint8_t(6 + name.size());
    key[1] = 0;
    putBE32(key + 2, parentID);
    key[6] = std::uint8_t(name.size());
    std::memcpy(key + 7, name.data(), name.size());
    return 7 + name.size();
}

}  // namespace

DPM_FS_HFS::DPM_FS_HFS(FS_Tree* tree) : DPM_FS_HFSBase(tree) {}

DPM_FS_HFS::~DPM_FS_HFS() {
    // Inside a destructor the call reaches this class's Term, which releases both the base's data
    // and the record buffers declared here.
    Term();
}

void DPM_FS_HFS::Hybrid(bool hybrid) {
    DPM_FS_HFSBase::Hybrid(hybrid);
    // Sixteen sectors hold 65,536 bits, enough for every 16-bit block count; 13 sectors hold
    // 53,248, which lowers the block limit of a hybrid. The mode must be set before the headers
    // are generated, because every later position is derived from this count.
    fBitmapSectors = hybrid ? kHybridBitmapSectors : 16;
}

void DPM_FS_HFS::Term() {
    DPM_FS_HFSBase::Term();
    fArena.clear();
    fArena.shrink_to_fit();
    fRecords.clear();
    fRecords.shrink_to_fit();
    fLeafNodes.clear();
    fLeafNodes.shrink_to_fit();
}

// The name is in Mac Roman bytes, not UTF-8. A node that was given no name answers an empty
// string.
std::string DPM_FS_HFS::CatalogNameOf(const FS_Node* node) const {
    const auto it = fNames.find(node);
    return it == fNames.end() ? std::string() : it->second;
}

tvx::Status DPM_FS_HFS::FillBitMap(std::uint8_t* area, std::uint32_t bits, std::uint32_t bytes) {
    return hfscatalog::FillBitMap(area, bits, bytes);
}

tvx::Status DPM_FS_HFS::GenerateStuffsForHeaders() {
    // Set before the work starts, so a failure counts as generated too: PrepareAll then answers 0
    // from the kept status and does not try again.
    fHeadersGenerated = true;
    fHeaderStatus = generate();
    if (fHeaderStatus != tvx::kNoErr) {
        setRefusalCode(fHeaderStatus);
        releaseHeaderArea();
        fFileLocTable.Clear();
    }
    // From here on the records are gone, so whatever reads them, such as the counts in fillMDB,
    // has to run inside generate. The names in fNames are kept for CatalogNameOf.
    fArena.clear();
    fRecords.clear();
    fLeafNodes.clear();
    fLeafNodes.shrink_to_fit();
    return fHeaderStatus;
}

tvx::Status DPM_FS_HFS::generate() {
    fVolumeOffset = kVolumeOffset;
    if (fTree == nullptr) return kDPM_ErrNoTree;
    if (fTree->GetRootNode() == nullptr) return kDPM_ErrNoTreeRoot;
    // The extents file of a hybrid is sized to reach past the ISO 9660 headers, so their size must
    // be known first.
    if (fHybrid && fISOHeaderSize == 0) return kDPM_ErrNoTree;
    releaseHeaderArea();
    fFileLocTable.Clear();
    fNowLocal = std::uint32_t(std::clamp<std::int64_t>(
        tvx::text::unixToLocal1904(tvx::processClock().wallSeconds()), 0, 0xFFFFFFFFll));

    tvx::Status st = CollectLeafRecs();
    if (st != tvx::kNoErr) return st;
    st = determineAllocationBlockSize();
    if (st != tvx::kNoErr) return st;
    st = AddAllLeafRecToNodes();
    if (st != tvx::kNoErr) return st;

    // The byte where file data starts, counted from the start of the image: the volume's offset,
    // 1536 bytes for two boot sectors and the volume header, the bitmap, then the extents and
    // catalog files. The sum is made in 64 bits so that the check below can see an overflow.
    const std::uint64_t h = std::uint64_t(kVolumeOffset) + 1536 + std::uint64_t(fBitmapSectors) * 512 +
                            std::uint64_t(fExtentsBlocks + fCatalogBlocks) * fAllocBlockSize;
    if (h > 0xFFFFFFFFull) return kDPM_ErrNoBlockSize;
    if (!allocateHeaderArea(std::uint32_t(h))) return tvx::kErrNoMemory;
    std::uint8_t* volume = fHeaderArea.get() + kVolumeOffset;
    fillMDB(volume + 1024);
    // Extents file, catalog and forks fill the allocation blocks from 0 without a gap, so the used
    // blocks are one run of set bits.
    FillBitMap(volume + 1536, fExtentsBlocks + fCatalogBlocks + fFileBlocks, fBitmapSectors * 512);
    std::uint8_t* block0 = volume + 1536 + fBitmapSectors * 512;
    writeExtentsHeader(block0);
    // The catalog follows the extents file directly, which is the start block fillMDB records for
    // it.
    st = hfscatalog::BuildCatalog(block0 + std::size_t(fExtentsBlocks) * fAllocBlockSize,
                                  fCatalogBlocks * fAllocBlockSize, fLeafNodes, fLeafRecords, fCatalogNodes,
                                  fMapNodes);
    if (st != tvx::kNoErr) return st;
    fDataEnd = h + std::uint64_t(fFileBlocks) * fAllocBlockSize;
    return tvx::kNoErr;
}

// Finds the fewest map nodes that cover the tree. The header node's map has 2048 bits; each map
// node adds its own bits but is itself a node that needs one, hence the m on both sides. 2048
// nodes need none, 2049 need one.
std::uint32_t DPM_FS_HFS::mapNodesFor(std::uint32_t nodes) const {
    if (nodes <= 2048) return 0;
    std::uint32_t m = 0;
    while (2048ull + std::uint64_t(kHFSMapNodeBits) * m < std::uint64_t(nodes) + m) ++m;
    return m;
}

tvx::Status DPM_FS_HFS::determineAllocationBlockSize() {
    if (fTree == nullptr || fTree->GetRootNode() == nullptr) return kDPM_ErrNoTreeRoot;
    if (fHybrid && fISOHeaderSize == 0) return kDPM_ErrNoTree;

    const std::uint32_t leaves = countLeafNodesByLeafRec();
    const std::uint32_t base = GetTotalCatalogNodes(leaves) - fMapNodes;  // nodes without map nodes

    // The forks the table will hold, from the catalog's own records.
    std::vector<std::uint32_t> forks;
    std::uint32_t files = 0;
    std::uint64_t largest = 0;
    const FS_Node* largestNode = nullptr;
    for (const HFS_KeyData& r : fRecords) {
        // AddLeafKey stores the data directly behind the unpadded key. Type 2 is a file record, so
        // folders and threads are passed over, and each file is counted once.
        const std::uint8_t* data = keyOf(r) + r.keySize;
        if (data[0] != 2 || r.node == nullptr) continue;
        ++files;
        const std::uint64_t d = r.node->dataSize();
        const std::uint64_t rs = fTree->MAC_UseResourceFork() ? r.node->rsrcSize() : 0;
        // Checked before the narrowing to 32 bits below, which would silently shorten a larger
        // fork.
        if (d > kMaxForkBytes || rs > kMaxForkBytes) {
            noteRefusal(r.node,
                        std::string(d > kMaxForkBytes ? "data" : "resource") +
                            " fork over 2 GiB: an HFS fork holds at most 2 GiB (2,147,483,647 bytes)");
            return kDPM_ErrNoBlockSize;
        }
        if (d) forks.push_back(std::uint32_t(d));
        if (rs) forks.push_back(std::uint32_t(rs));
        // Must come before largest is updated: comparing with the old maximum is what tells that
        // this node sets a new one. Of several equal forks the first is kept.
        if (d > largest || rs > largest) largestNode = r.node;
        largest = std::max({largest, d, rs});
    }
    if (files > kMaxFiles) {
        noteRefusal(nullptr, "more than 65,536 files: an HFS volume holds at most 65,536");
        return kDPM_ErrTooManyFiles;
    }

    // The volume header stores the block count in 16 bits, and each block needs a bitmap bit. With
    // 16 bitmap sectors the first limit rules (65,535), with 13 the second (53,248).
    const std::uint32_t maxBlocks = std::min<std::uint32_t>(65535, fBitmapSectors * 512 * 8);
    // Each fork is rounded up by itself, since no two forks share an allocation block: forks of
    // 100 and 3,000 bytes take 1 + 2 blocks of 2048.
    auto forkBlocks = [&](std::uint32_t a) {
        std::uint64_t n = 0;
        for (std::uint32_t s : forks) n += ceilDiv(s, a);
        return n;
    };
    // Catalog blocks for a size; the map must also cover nodes of the file left free.
    auto catalogFor = [&](std::uint32_t a, std::uint32_t* mapNodes) {
        // Rounding the catalog up to whole blocks can add free nodes that the map must cover too.
        // With 2,000 nodes and blocks of 153,600 bytes (300 nodes), 7 blocks hold 2,100 nodes,
        // more than the header's 2048 bits, so a map node is added and the size worked out again.
        std::uint32_t m = mapNodesFor(base);
        for (;;) {
            const std::uint32_t c = ceilDiv(std::uint64_t(base + m) * kHFSNodeSize, a);
            const std::uint64_t total = std::uint64_t(c) * (a / kHFSNodeSize);
            if (2048ull + std::uint64_t(kHFSMapNodeBits) * m >= total || total <= 2048) {
                *mapNodes = m;
                return c;
            }
            ++m;
        }
    };
    auto extentsFor = [&](std::uint32_t a) -> std::uint32_t {
        // One block is enough for an extents file that holds no records: each fork is one
        // contiguous run, described wholly by its catalog record.
        if (!fHybrid) return 1;
        // The file runs from allocation block 0 through the end of the ISO 9660 headers, so those
        // bytes belong to a file of the HFS volume. They start at byte 32768; 61 x 512 is that
        // less the 1536 bytes in front of the bitmap, and the bitmap and the volume's offset are
        // then taken off.
        return ceilDiv((61 - fBitmapSectors) * 512ull - kVolumeOffset + fISOHeaderSize, a);
    };
    auto fits = [&](std::uint32_t a) {
        std::uint32_t m = 0;
        return std::uint64_t(catalogFor(a, &m)) + extentsFor(a) + forkBlocks(a) <= maxBlocks;
    };

    std::uint32_t a = 2048;
    const std::uint64_t blocks2048 = forkBlocks(2048);
    // A lower bound to start from: blocks n times as large can at best divide the count by n.
    // 200,000 blocks of 2048 bytes give n = 4, so the search begins at 8192 bytes.
    if (blocks2048 > 65536) a = 2048 * ceilDiv(blocks2048, 65536);
    if (!fits(a)) {
        // The fewest blocks come with one block per fork, catalog and extents file; beyond that
        // size nothing shrinks, and below it the block count only grows as the size falls. The
        // search stops at the largest block size HFS describes, which a fork of the largest
        // length passes by a sector.
        std::uint64_t top =
            std::max<std::uint64_t>({largest, std::uint64_t(base + mapNodesFor(base)) * kHFSNodeSize,
                                     fHybrid ? 6144ull + fISOHeaderSize : 0ull, a});
        top = std::min<std::uint64_t>((top + 2047) / 2048 * 2048, kMaxAllocationBlockBytes);
        if (top < a || !fits(std::uint32_t(top))) {
            fFileLocTable.Clear();
            noteRefusal(nullptr, "the files do not fit the 65,535 allocation blocks of an HFS volume");
            return kDPM_ErrNoBlockSize;
        }
        std::uint32_t lo = a / 2048, hi = std::uint32_t(top / 2048);  // lo fails, hi fits
        // Halves the gap until hi is one sector above lo, which leaves the smallest size that fits
        // and so the least space lost at the ends of forks. From lo = 1 and hi = 9 it tries 5,
        // then 3 or 7.
        while (hi - lo > 1) {
            const std::uint32_t mid = lo + (hi - lo) / 2;
            if (fits(mid * 2048))
                hi = mid;
            else
                lo = mid;
        }
        a = hi * 2048;
    }

    fFileLocTable.Clear();
    // A fork's physical length is its whole allocation blocks, in a 32-bit field: a fork of the
    // largest logical length (2,147,483,647 bytes) takes a little more than 2 GiB of them.
    if ((largest + a - 1) / a * a > kMaxPhysicalBytes) {
        noteRefusal(largestNode,
                    "fork of nearly 2 GiB: in whole allocation blocks it passes the 2 GiB an HFS fork holds");
        return kDPM_ErrNoBlockSize;
    }
    // Places the forks with the chosen size. Block numbers in the table count from the first file
    // block, not from the start of the volume; fillFileExtents adds the difference.
    const tvx::Status st = fTree->GenerateFileLocTable(a, &fFileLocTable, fTree->MAC_UseResourceFork());
    if (st != tvx::kNoErr) return st;
    fAllocBlockSize = a;
    // Run again for the chosen size because the trials in fits throw their map node count away,
    // and the catalog is built with this one.
    fCatalogBlocks = catalogFor(a, &fMapNodes);
    fCatalogNodes = base + fMapNodes;
    fExtentsBlocks = extentsFor(a);
    fFileBlocks = fFileLocTable.nextBlock;
    // The search worked with an estimate from the records; this repeats the limit with the blocks
    // the table really handed out, so that the 16-bit block numbers written later cannot wrap.
    if (std::uint64_t(fCatalogBlocks) + fExtentsBlocks + fFileBlocks > maxBlocks) {
        fFileLocTable.Clear();
        noteRefusal(nullptr, "the files do not fit the 65,535 allocation blocks of an HFS volume");
        return kDPM_ErrNoBlockSize;
    }
    return tvx::kNoErr;
}

void DPM_FS_HFS::fillMDB(std::uint8_t* m) {
    std::uint32_t rootFiles = 0, rootFolders = 0, allFiles = 0, allFolders = 0;
    // Counts from the catalog records themselves, so the totals agree with what a reader finds
    // there. Thread records (types 3 and 4) are skipped, or each item would count twice.
    for (const HFS_KeyData& r : fRecords) {
        const std::uint8_t* key = keyOf(r);
        const std::uint8_t type = key[r.keySize];
        if (type != 1 && type != 2) continue;
        if (tvx::getBE32(key + 2) == 1) continue;  // the root itself
        // The root folder has ID 2, so a key with parent 2 belongs to an item directly inside it.
        // The 16-bit fields below hold these counts, the 32-bit ones the whole volume.
        const bool inRoot = tvx::getBE32(key + 2) == 2;
        if (type == 1) {
            ++allFolders;
            rootFolders += inRoot;
        } else {
            ++allFiles;
            rootFiles += inRoot;
        }
    }
    putBE16(m + 0, 0x4244);  // "BD"
    putBE32(m + 2, fNowLocal);
    putBE32(m + 6, fNowLocal);
    putBE16(m + 10, 0x0500);  // unmounted cleanly; no cache needed (read-only medium)
    putBE16(m + 12, std::uint16_t(std::min<std::uint32_t>(rootFiles, 0xFFFF)));
    putBE16(m + 14, 3);  // first bitmap sector
    putBE16(m + 16, 1);
    putBE16(m + 18, std::uint16_t(fExtentsBlocks + fCatalogBlocks + fFileBlocks));
    putBE32(m + 20, fAllocBlockSize);
    putBE32(m + 24, fAllocBlockSize);
    // Where allocation block 0 starts, in 512-byte sectors of the volume: two boot sectors, this
    // header and the bitmap. Sixteen bitmap sectors give 19, thirteen give 16.
    putBE16(m + 28, std::uint16_t(fBitmapSectors + 3));
    putBE32(m + 30, fNextID);  // above every ID in the catalog
    putBE16(m + 34, 0);
    const std::string name = CatalogNameOf(fTree->GetRootNode());
    m[36] = std::uint8_t(name.size());
    // The field has 27 bytes behind its length byte; CollectLeafRecs cuts the root's name to that,
    // and a longer one would run into the fields that follow.
    std::memcpy(m + 37, name.data(), name.size());
    putBE32(m + 70, 1021);  // write count
    putBE32(m + 74, fAllocBlockSize);
    putBE32(m + 78, fAllocBlockSize);
    putBE16(m + 82, std::uint16_t(std::min<std::uint32_t>(rootFolders, 0xFFFF)));
    putBE32(m + 84, allFiles);
    putBE32(m + 88, allFolders);
    putBE32(m + 130, fExtentsBlocks * fAllocBlockSize);
    putBE16(m + 134, 0);
    putBE16(m + 136, std::uint16_t(fExtentsBlocks));
    // The catalog is one extent that starts right behind the extents file, which itself starts at
    // block 0. The other two extents of each record are not written here.
    putBE32(m + 146, fCatalogBlocks * fAllocBlockSize);
    putBE16(m + 150, std::uint16_t(fExtentsBlocks));
    putBE16(m + 152, std::uint16_t(fCatalogBlocks));
}

// Makes an extents tree without leaf records: a header node and, where the file is long, the map
// nodes for its free nodes.
void DPM_FS_HFS::writeExtentsHeader(std::uint8_t* node) {
    const std::uint32_t total = (fAllocBlockSize / kHFSNodeSize) * fExtentsBlocks;
    // The map needs a bit for every node of the file: past the header's 2048 bits, map nodes
    // follow the header. In a hybrid only the nodes before the ISO 9660 headers at byte 32768
    // can take them (11 of them cover an extents file of 22 MB).
    std::uint32_t m = std::min(mapNodesFor(total), total - 1);
    if (fHybrid) {
        const std::uint64_t at = std::uint64_t(node - fHeaderArea.get());
        const std::uint64_t room = at < kISOHeaderOffset ? (kISOHeaderOffset - at) / kHFSNodeSize : 0;
        // One of the nodes in front of the ISO 9660 headers is the header node itself. With 6,144
        // bytes there, 12 nodes fit, which leaves 11 for the map.
        m = std::uint32_t(std::min<std::uint64_t>(m, room > 0 ? room - 1 : 0));
    }
    hfscatalog::initHeaderNode(node);
    std::uint8_t* h = node + 14;
    putBE16(h + 18, kHFSNodeSize);
    putBE16(h + 20, 7);  // maximum key length
    putBE32(h + 22, total);
    // Every node but the header and its map nodes is free; this has to agree with the m + 1 bits
    // set in the map.
    putBE32(h + 26, total - 1 - m);
    FillBitMap(node + 248, m + 1, 256);  // the header and its map nodes are the nodes in use
    if (m > 0) putBE32(node + 0, 1);
    for (std::uint32_t i = 1; i <= m; ++i) {
        std::uint8_t* map = node + std::size_t(i) * kHFSNodeSize;
        hfscatalog::initNode(map);
        map[8] = 2;
        putBE16(map + 10, 1);
        // Map nodes are chained by number: each points to the next, the last to 0, and the first
        // points back to the header, node 0.
        putBE32(map + 0, i < m ? i + 1 : 0);
        putBE32(map + 4, i - 1);
        putBE16(map + kHFSNodeSize - 4, std::uint16_t(14 + kHFSMapRecordBytes));  // free space
    }
}

std::uint32_t DPM_FS_HFS::PrepareAll(std::uint16_t* blockSize, DPM_ProgressProc, void*) {
    if (blockSize == nullptr) return 0;
    // A further call uses the headers already made and only works out the image size again.
    if (!fHeadersGenerated) GenerateStuffsForHeaders();
    if (fHeaderStatus != tvx::kNoErr || !fHeaderArea) return 0;
    // HFS readers refuse volumes under 800 KB (1,600 sectors); smaller trees get free space
    // behind their files, the alternate MDB staying at the end.
    const std::uint64_t total =
        std::max<std::uint64_t>((fDataEnd + 1024 + kSectorSize - 1) / kSectorSize, kMinimumImageBlocks);
    // A 2048-byte block is four 512-byte sectors; this keeps the image's length in such sectors
    // within 32 bits.
    if (total > 0xFFFFFFFFull / 4) return 0;
    return finishPrepare(blockSize, std::uint32_t(total));
}

// Fills any stretch behind the file data: zeros, except where it meets the copy of the volume
// header. It needs the header area and the final block count, so it can run only after PrepareAll
// has succeeded.
void DPM_FS_HFS::TrailerBytes(std::uint64_t offset, std::uint8_t* out, std::uint32_t length) {
    std::memset(out, 0, length);
    // The alternate MDB: the second-to-last 512-byte sector of the image.
    const std::uint64_t alt = std::uint64_t(TotalBlocks()) * kSectorSize - 1024;
    // Copies just the overlap of the request with the copy's sector, so requests may begin and end
    // anywhere. For 10 blocks the copy lies at 19,456; a request for 2048 bytes from 18,432 gets
    // it at offset 1024.
    const std::uint64_t from = std::max(offset, alt), to = std::min(offset + length, alt + 512);
    if (from < to)
        std::memcpy(out + (from - offset), fHeaderArea.get() + kVolumeHeaderOffset + (from - alt),
                    std::size_t(to - from));
}

// ---- Catalog records ----

tvx::Status DPM_FS_HFS::AddLeafKey(const std::uint8_t* key, std::uint16_t keySize, const std::uint8_t* data,
                                   std::uint16_t dataSize, FS_Node* node) {
    if (key == nullptr || data == nullptr) return tvx::kErrBadArgument;
    try {
        // The record keeps an offset rather than a pointer because the arena moves its bytes when
        // it grows. Key and data lie back to back without padding; the pad byte appears only when
        // the record is put in a node.
        const std::size_t at = fArena.size();
        fArena.insert(fArena.end(), key, key + keySize);
        fArena.insert(fArena.end(), data, data + dataSize);
        fRecords.push_back({std::uint32_t(at), std::uint8_t(keySize), std::uint8_t(dataSize), node});
    } catch (const std::bad_alloc&) {
        return tvx::kErrNoMemory;
    }
    return tvx::kNoErr;
}

// Gives every child of a folder its catalog name: titles that fit and are free keep their name
// (first come, in title order); the others take the first free candidate with a counter. "Free"
// is judged by the HFS order itself, so no two siblings ever share a key.
tvx::Status DPM_FS_HFS::AssignNames(FS_Node* folder) {
    fNamedFolders[folder] = true;
    // Ordered by RelLess, so emplace is both the test for a clash and the reservation of the name.
    std::map<std::string, const FS_Node*, RelLess> taken;  // each name given, and whose
    std::vector<FS_Node*> pending;
    // This first pass settles every title that can stay as it is before any counter is given out,
    // so a made-up name never takes one that a sibling holds by its own title.
    for (const auto& entry : folder->GetChildren()) {
        FS_Node* child = entry.second;
        bool exact = true;
        std::string name = hfsnames::TitleToMacRoman(child->GetTitle(), &exact);
        if (!IsReservedTitle(child->GetTitle()) && !name.empty() && name.size() <= kHFSMaxNameBytes &&
            taken.emplace(name, child).second) {
            if (!exact)
                noteRename(child, "HFS", utf8Of(name),
                           "HFS names are Mac Roman, which lacks some of its characters: they become \"?\"");
            fNames[child] = std::move(name);
        } else {
            pending.push_back(child);
        }
    }
    std::map<std::string, int> nextCounter;  // per cut title, so long runs of alike names stay linear
    for (FS_Node* child : pending) {
        // "." and ".." are the names of a folder itself and of its parent on the systems that read
        // the disc: such an item is named as its title is outside the tree (UnreservedTitle).
        const bool reserved = IsReservedTitle(child->GetTitle());
        const std::string title = UnreservedTitle(child->GetTitle());
        // Why its own name would not do: too long, or taken by a sibling HFS cannot tell from it.
        bool exact = true;
        // This conversion only finds the reason shown to the user; the name on disc comes from the
        // candidates below.
        const std::string own = hfsnames::TitleToMacRoman(title, &exact);
        std::string why;
        if (reserved) {
            why = "\".\" and \"..\" name a folder itself and the folder above it";
        } else if (own.size() > kHFSMaxNameBytes) {
            why = "HFS names hold at most 31 characters";
        } else if (const auto twin = taken.find(own); !own.empty() && twin != taken.end()) {
            why = std::string("HFS takes it for its sibling \"") + twin->second->GetTitle() + "\": " +
                  (exact ? "HFS names do not tell letter case apart, accented letters included"
                         : "characters Mac Roman lacks become \"?\" in both");
        } else {
            why = "it has no HFS name of its own";
        }
        // A reference into the map: a new cut title starts at 0, and the loop also steps k after a
        // success, so the next sibling with the same cut title goes on behind the counter just
        // used.
        int& k = nextCounter[hfsnames::NameCandidate(title, 0, kHFSMaxNameBytes)];
        bool placed = false;
        for (; k <= kMaxCounter && !placed; ++k) {
            const std::string candidate = hfsnames::NameCandidate(title, k, kHFSMaxNameBytes);
            if (candidate.empty()) continue;
            std::string name = hfsnames::TitleToMacRoman(candidate);
            // Checked again after conversion, because the limit of 31 applies to the Mac Roman
            // bytes that go on disc.
            if (name.empty() || name.size() > kHFSMaxNameBytes) continue;
            if (taken.emplace(name, child).second) {
                noteRename(child, "HFS", utf8Of(name), why);
                fNames[child] = std::move(name);
                placed = true;
            }
        }
        if (!placed) {
            noteRefusal(folder, "no unique HFS name is left in this folder for \"" + title + "\"");
            return kDPM_ErrTooManyFiles;
        }
    }
    return tvx::kNoErr;
}

// Called for the nodes of the tree walk and adds two records for each node that belongs in the
// catalog: the item under its parent's ID and name, and a thread under its own ID. It cannot
// answer a status, so a failure is left in fWalkStatus and ends the walk; CollectLeafRecs reads it
// afterwards.
void hfsLeafKeyProc(FS_Node* node, bool* stop, void* ctx, std::uint16_t) {
    auto* b = static_cast<DPM_FS_HFS*>(ctx);
    auto fail = [&](tvx::Status st) {
        b->fWalkStatus = st;
        *stop = true;
    };
    DPM_FS_HFS::CatalogLeaf leaf;  // named through the class whose friend this is
    bool records = false;
    const tvx::Status begun = b->BeginCatalogLeaf(node, &leaf, &records);
    if (begun != tvx::kNoErr) return fail(begun);
    // The node gets no catalog record, which is not an error: the walk goes on.
    if (!records) return;
    const std::string& name = b->fNames[node];
    const std::uint32_t id = leaf.id;
    const bool hasSource = leaf.hasSource;
    const tvx::files::CatalogInfo& info = leaf.info;

    std::uint8_t key[kHFSCatalogKeyMax];
    std::uint8_t data[kFileRecordSize];
    std::memset(data, 0, sizeof data);
    const std::size_t keySize = makeKey(key, leaf.parentID, name);
    tvx::Status st;
    if (node->IsFolder()) {
        std::uint32_t valence = 0;
        // Uses CountsInFolder rather than the number of children, so that the folder's item count
        // leaves out children the catalog does not count.
        for (const auto& e : node->GetChildren())
            if (b->CountsInFolder(e.second)) ++valence;
        data[0] = 1;
        // Only the lock bit: the system's directory bit means something else in these flags.
        putBE16(data + 2, hasSource ? (info.nodeFlags & tvx::files::kNodeIsLocked) : 0);
        putBE16(data + 4, std::uint16_t(std::min<std::uint32_t>(valence, 0xFFFF)));
        putBE32(data + 6, id);
        putBE32(data + 10, hasSource ? local1904(info.createDate) : b->fNowLocal);
        putBE32(data + 14, hasSource ? local1904(info.contentModDate) : b->fNowLocal);
        putBE32(data + 18, hasSource ? 0 : b->fNowLocal);  // no backup date is kept here
        if (hasSource) {
            std::memcpy(data + 22, info.finderInfo, 16);
            std::memcpy(data + 38, info.extFinderInfo, 16);
        }
        st = b->AddLeafKey(key, std::uint16_t(keySize), data, kFolderRecordSize, node);
    } else {
        data[0] = 2;
        data[2] =
            std::uint8_t((info.nodeFlags & tvx::files::kNodeIsLocked) | 0x02);  // its thread record exists
        std::memcpy(data + 4, info.finderInfo, 16);
        putBE32(data + 20, id);
        // Fork lengths are the ones the data area is streamed with; the extents and physical
        // lengths follow when the allocation block size is known.
        putBE32(data + 26, std::uint32_t(std::min<std::uint64_t>(node->dataSize(), 0xFFFFFFFFull)));
        const std::uint64_t rsrc = b->fTree->MAC_UseResourceFork() ? node->rsrcSize() : 0;
        putBE32(data + 36, std::uint32_t(std::min<std::uint64_t>(rsrc, 0xFFFFFFFFull)));
        putBE32(data + 44, local1904(info.createDate));
        putBE32(data + 48, local1904(info.contentModDate));
        // The extent fields further on stay zero until fillFileExtents writes them into the node's
        // copy of this record.
        std::memcpy(data + 56, info.extFinderInfo, 16);
        st = b->AddLeafKey(key, std::uint16_t(keySize), data, kFileRecordSize, node);
    }
    if (st != tvx::kNoErr) return fail(st);

    std::uint8_t thread[kThreadRecordSize];
    std::memset(thread, 0, sizeof thread);
    thread[0] = node->IsFolder() ? 3 : 4;
    putBE32(thread + 10, leaf.parentID);
    thread[14] = std::uint8_t(name.size());
    std::memcpy(thread + 15, name.data(), name.size());
    // The thread's key is the item's own ID with an empty name, which sorts before the children of
    // that ID. It lets a reader get from an ID to the parent and name. The key buffer can be used
    // again because AddLeafKey has already copied the first key.
    const std::size_t threadKeySize = makeKey(key, id, std::string());
    st = b->AddLeafKey(key, std::uint16_t(threadKeySize), thread, kThreadRecordSize, node);
    if (st != tvx::kNoErr) return fail(st);
}

// Builds all catalog records and puts them in key order. The root's two records are made here by
// hand, since its ID is fixed at 2, its parent is 1 and it has no parent folder in which
// AssignNames could name it.
tvx::Status DPM_FS_HFS::CollectLeafRecs() {
    fArena.clear();
    fRecords.clear();
    fNames.clear();
    ResetCatalogWalk();

    FS_Node* root = fTree->GetRootNode();
    std::string rootName = hfsnames::TitleToMacRoman(root->GetTitle());
    // The root's name is also the volume name, which is limited to 27 characters. Mac Roman has
    // one byte for each character, so the cut splits none.
    if (rootName.size() > 27) rootName.resize(27);
    fNames[root] = rootName;
    fIDs[root] = 2;

    std::uint8_t key[kHFSCatalogKeyMax];
    std::uint8_t data[kFolderRecordSize] = {};
    data[0] = 1;
    std::uint32_t valence = 0;
    for (const auto& e : root->GetChildren())
        if (CountsInFolder(e.second)) ++valence;
    putBE16(data + 4, std::uint16_t(std::min<std::uint32_t>(valence, 0xFFFF)));
    putBE32(data + 6, 2);
    putBE32(data + 10, fNowLocal);
    putBE32(data + 14, fNowLocal);
    // The null node marks the root's records as having no source, so the later passes over the
    // files skip them.
    tvx::Status st =
        AddLeafKey(key, std::uint16_t(makeKey(key, 1, rootName)), data, kFolderRecordSize, nullptr);
    if (st != tvx::kNoErr) return st;
    std::uint8_t thread[kThreadRecordSize] = {};
    thread[0] = 3;
    putBE32(thread + 10, 1);
    thread[14] = std::uint8_t(rootName.size());
    std::memcpy(thread + 15, rootName.data(), rootName.size());
    st = AddLeafKey(key, std::uint16_t(makeKey(key, 2, std::string())), thread, kThreadRecordSize, nullptr);
    if (st != tvx::kNoErr) return st;

    std::uint16_t depth = 0;
    root->WalkAllChildren(hfsLeafKeyProc, this, &depth, true);
    if (fWalkStatus != tvx::kNoErr) return fWalkStatus;

    // Readers search the catalog by key, so the leaves must be in ascending order. Only the small
    // record entries move; the key and data bytes stay where they are in the arena.
    std::stable_sort(fRecords.begin(), fRecords.end(), [this](const HFS_KeyData& a, const HFS_KeyData& b) {
        return Key_Compare::compare(keyOf(a), keyOf(b)) < 0;
    });
    // Two records under one key would hide one of them from every reader.
    for (std::size_t i = 1; i < fRecords.size(); ++i)
        if (Key_Equals(keyOf(fRecords[i - 1]))(keyOf(fRecords[i]))) return kDPM_ErrTooManyFiles;
    return tvx::kNoErr;
}

// Completes a file record with what depends on the allocation block size. The logical lengths at
// 26 and 36 must already be in it, and the location table, extents and catalog sizes must be
// final.
void DPM_FS_HFS::fillFileExtents(std::uint8_t* data, const FS_Node* node) const {
    const FS_FileLoc* loc = fFileLocTable.Find(node);
    const std::uint32_t a = fAllocBlockSize;
    const std::uint32_t dataLen = getBE32(data + 26), rsrcLen = getBE32(data + 36);
    // The physical length is the logical one rounded up to whole blocks: 5,000 bytes in blocks of
    // 4,096 give 8,192, and an empty fork gives 0.
    putBE32(data + 30, std::uint32_t((std::uint64_t(dataLen) + a - 1) / a * a));
    putBE32(data + 40, std::uint32_t((std::uint64_t(rsrcLen) + a - 1) / a * a));
    if (loc == nullptr) return;
    // File blocks come after the extents and catalog files, while the table counts from 0. Only
    // the first extent of each fork is filled, as its blocks are contiguous; an empty fork keeps
    // zeros.
    const std::uint32_t first = fExtentsBlocks + fCatalogBlocks;
    if (loc->dataBlocks) {
        putBE16(data + 74, std::uint16_t(first + loc->dataStart));
        putBE16(data + 76, std::uint16_t(loc->dataBlocks));
    }
    if (loc->rsrcBlocks) {
        putBE16(data + 86, std::uint16_t(first + loc->rsrcStart));
        putBE16(data + 88, std::uint16_t(loc->rsrcBlocks));
    }
}

// Packs the sorted records into leaf nodes that lie one after another in fLeafNodes, opening a new
// node when the next record does not fit. The catalog was already sized from
// countLeafNodesByLeafRec, so both must split the records at the same places.
tvx::Status DPM_FS_HFS::AddAllLeafRecToNodes() {
    fLeafNodes.clear();
    fLeafRecords = 0;
    try {
        fLeafNodes.resize(kHFSNodeSize);
    } catch (const std::bad_alloc&) {
        return tvx::kErrNoMemory;
    }
    auto startNode = [&](std::uint8_t* node) {
        hfscatalog::initNode(node);
        node[8] = 0xFF;  // leaf
        node[9] = 1;
    };
    startNode(fLeafNodes.data());
    for (const HFS_KeyData& r : fRecords) {
        const std::uint32_t size = r.keySize + (r.keySize & 1) + r.dataSize;
        std::uint8_t* node = fLeafNodes.data() + fLeafNodes.size() - kHFSNodeSize;
        if (hfscatalog::NodeFreeSpace(node) < size) {
            try {
                fLeafNodes.resize(fLeafNodes.size() + kHFSNodeSize);
            } catch (const std::bad_alloc&) {
                return tvx::kErrNoMemory;
            }
            // The resize may have moved the whole array, so the node's address is taken anew. A
            // record needs at most 38 + 102 bytes and so fits any empty node.
            node = fLeafNodes.data() + fLeafNodes.size() - kHFSNodeSize;
            startNode(node);
        }
        const std::uint16_t count = hfscatalog::RecordCount(node);
        // The offset entry behind the last record marks the start of the free space, which is
        // where the new record goes.
        const std::uint16_t at = hfscatalog::RecordOffset(node, count);
        const std::uint8_t* key = keyOf(r);
        std::memcpy(node + at, key, r.keySize);
        std::uint8_t* data = node + at + r.keySize + (r.keySize & 1);  // data starts on an even byte
        std::memcpy(data, key + r.keySize, r.dataSize);
        if (data[0] == 2 && r.node != nullptr) fillFileExtents(data, r.node);
        putBE16(node + 10, std::uint16_t(count + 1));
        // Moves the free-space mark behind the new record; the next one is placed from it.
        hfscatalog::SetRecordOffset(node, count + 1, std::uint16_t(at + size));
        ++fLeafRecords;
    }
    return tvx::kNoErr;
}

// Goes through the packing without writing anything. The number of leaves is needed to size the
// catalog, and only then are the start blocks known that go into the file records. Without records
// it still answers one node, as the real packing does.
std::uint32_t DPM_FS_HFS::countLeafNodesByLeafRec() {
    std::uint32_t nodes = 1, offset = 14, count = 0;
    for (const HFS_KeyData& r : fRecords) {
        const std::uint32_t size = r.keySize + (r.keySize & 1) + r.dataSize;
        // Of the 512 bytes, the offset table takes two for each record present, two for the new
        // one and two for the free-space mark. An empty node has 494 left; a file with an
        // eight-letter name needs 16 + 102 = 118 and two more for its offset, so four such records
        // fit.
        const int free = 508 - int(offset) - 2 * int(count);
        if (free < int(size)) {
            ++nodes;
            offset = 14;
            count = 0;
        }
        offset += size;
        ++count;
    }
    return nodes;
}

// Adds to the leaves every index level up to the single root node, the header node and the map
// nodes. It also sets fMapNodes.
std::uint32_t DPM_FS_HFS::GetTotalCatalogNodes(std::uint32_t leafNodes) {
    std::uint64_t sum = leafNodes;
    std::uint32_t n = leafNodes;
    // Runs at least once, so even a single leaf gets an index node above it: one leaf, one index
    // node and the header make 3.
    do {
        n = (n + hfscatalog::kIndexFanOut - 1) / hfscatalog::kIndexFanOut;
        sum += n;
    } while (n > 1);
    const std::uint32_t base = std::uint32_t(sum + 1);
    fMapNodes = mapNodesFor(base);
    return base + fMapNodes;
}
