#include "engine/readers/RecordedVolume.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/core/ByteOrder.h"

using namespace tvx;

namespace {

constexpr std::uint32_t kBlock = kISO9660ReadBlockSize;
constexpr std::uint32_t kFirstDescriptor = kISO9660SystemAreaBlocks;

// ECMA-119 8.1: a volume descriptor's type (byte 0) and standard identifier (bytes 1-5).
constexpr std::size_t kDescriptorIdOffset = 1;
constexpr std::size_t kDescriptorIdBytes = 5;
constexpr std::uint8_t kDescriptorPrimary = 1;
constexpr std::uint8_t kDescriptorTerminator = 255;
// ECMA-119 8.4.8, 8.4.12, 8.4.18: volume space size (both-endian 32), logical block size
// (both-endian 16), root directory record (its extent both-endian 32 at + 2); the big-endian half
// is read, as everywhere in the reader.
constexpr std::size_t kVolumeSpaceSizeBE = 80 + 4;
constexpr std::size_t kLogicalBlockSizeBE = 128 + 2;
constexpr std::size_t kRootExtentBE = 156 + 2 + 4;

// ECMA-167 3/7.2: a descriptor tag. Identifier (16), checksum over bytes 0-3 and 5-15 (at 4),
// the tag's own location (32, at 12).
constexpr std::size_t kTagIdentifier = 0;
constexpr std::size_t kTagChecksum = 4;
constexpr std::size_t kTagLocation = 12;
constexpr std::size_t kTagBytes = 16;
constexpr std::uint16_t kTagAnchor = 2;       // 3/10.2
constexpr std::uint16_t kTagPartition = 5;    // 3/10.5
constexpr std::uint16_t kTagTerminating = 8;  // 3/10.9
// 3/10.2: the main volume descriptor sequence extent (length in bytes, then location).
constexpr std::size_t kAnchorMainLength = 16;
constexpr std::size_t kAnchorMainLocation = 20;
// 3/10.5: partition starting location and length, in blocks.
constexpr std::size_t kPartitionStart = 188;
constexpr std::size_t kPartitionLength = 192;
constexpr std::uint32_t kUDFSequenceBlocksMax = 32;

// Inside Macintosh: Devices 3-12 (driver descriptor map, partition map entries) and Files 2-60
// (master directory block); TN1150 (HFS Plus volume header). Every field is big-endian.
constexpr std::uint32_t kHFSHeaderOffset = 1024;  // MDB or volume header, from the volume's start
constexpr std::uint32_t kHFSSector = 512;
constexpr std::uint16_t kSigDriverMap = 0x4552;  // 'ER'
constexpr std::uint16_t kSigPartition = 0x504D;  // 'PM'
constexpr std::uint16_t kSigHFS = 0x4244;        // 'BD'
constexpr std::uint16_t kSigHFSPlus = 0x482B;    // 'H+'
constexpr std::uint16_t kSigHFSX = 0x4858;       // 'HX'
constexpr std::size_t kDriverMapBlockSize = 2;
constexpr std::size_t kPartMapBlocks = 4;
constexpr std::size_t kPartStart = 8;
constexpr std::size_t kPartBlocks = 12;
constexpr std::size_t kPartType = 48;
constexpr std::size_t kPartTypeBytes = 32;
constexpr std::uint32_t kPartEntriesMax = 63;
constexpr std::size_t kMDBAllocationBlocks = 18;      // drNmAlBlks (16)
constexpr std::size_t kMDBAllocationBlockSize = 20;   // drAlBlkSiz (32)
constexpr std::size_t kMDBFirstAllocationBlock = 28;  // drAlBlSt (16), in 512-byte sectors
constexpr std::size_t kHPVersion = 2;
constexpr std::size_t kHPBlockSize = 40;
constexpr std::size_t kHPTotalBlocks = 44;
// The alternate MDB and the reserved last sector follow the allocation blocks.
constexpr std::uint32_t kHFSTrailingBytes = 2 * kHFSSector;

// The MBR's partition table (bytes 446-509 of the first 512-byte sector, signature 0x55 0xAA at
// 510): four entries of 16 bytes, each its boot indicator (0x00 or 0x80), type (4), first sector
// (LE32, 8) and sector count (LE32, 12). Type 0xEE is a GPT's protective entry.
constexpr std::size_t kMBRTable = 446;
constexpr std::size_t kMBREntryBytes = 16;
constexpr std::size_t kMBRSignature = 510;
constexpr std::size_t kMBREntryType = 4;
constexpr std::size_t kMBREntryFirst = 8;
constexpr std::size_t kMBREntrySectors = 12;
constexpr std::uint8_t kMBRTypeProtective = 0xEE;
constexpr std::uint32_t kMBRSector = 512;
// UEFI 2.10, 5.3.2: the GPT header at LBA 1 and its fields (little-endian); 5.3.3: an entry's type
// GUID (16 bytes, zeros when unused) and its first and last LBA (LE64, the last inclusive). A disc
// may number its GPT in sectors of 512 bytes (as images made for USB sticks do) or of its own 2048.
constexpr char kGPTSignature[] = "EFI PART";
constexpr std::size_t kGPTHeaderSize = 12;
constexpr std::size_t kGPTHeaderCRC = 16;
constexpr std::size_t kGPTMyLBA = 24;
constexpr std::size_t kGPTAlternateLBA = 32;
constexpr std::size_t kGPTEntriesLBA = 72;
constexpr std::size_t kGPTEntryCount = 80;
constexpr std::size_t kGPTEntrySize = 84;
constexpr std::size_t kGPTEntriesCRC = 88;
constexpr std::uint32_t kGPTHeaderMin = 92;
constexpr std::size_t kGPTEntryType = 0;
constexpr std::size_t kGPTEntryTypeBytes = 16;
constexpr std::size_t kGPTEntryFirst = 32;
constexpr std::size_t kGPTEntryLast = 40;
constexpr std::uint32_t kGPTEntrySizeMin = 128;
// The entries array read: at most 64 blocks (the usual one is 16 kB).
constexpr std::uint32_t kGPTEntryBytesMax = 64 * 2048;
// Sector numbers past this lie on no disc: an end beyond it is taken as this far (no overflow).
constexpr std::uint64_t kSectorsMax = std::uint64_t(1) << 40;

std::uint64_t blocksFor(std::uint64_t bytes) {
    return (bytes + kBlock - 1) / kBlock;
}

class TrackReader {
  public:
    TrackReader(ISO9660SectorReader& reader, std::uint64_t blocks) : reader_(reader), blocks_(blocks) {}
    bool read(std::uint64_t block, std::uint8_t* out) {
        if (block >= blocks_ || block > 0xFFFFFFFFull) return false;
        return reader_.ReadBlocks(std::uint32_t(block), 1, out);
    }
    std::uint64_t blocks() const { return blocks_; }

  private:
    ISO9660SectorReader& reader_;
    std::uint64_t blocks_;
};

bool idIs(const std::uint8_t* b, const char* id) {
    return std::memcmp(b + kDescriptorIdOffset, id, kDescriptorIdBytes) == 0;
}

void setCut(RecordedVolume* v, const char* what, std::uint64_t block) {
    if (!v->cut.empty()) return;
    v->cut = what;
    v->cutBlock = block;
}

void setMalformed(RecordedVolume* v, const char* what) {
    if (v->malformed.empty()) v->malformed = what;
}

// An absolute disc address recorded by ISO 9660 or UDF, from the track's start. A volume made for
// its own track (an image, a first session) already counts from there.
std::uint64_t fromTrack(std::uint64_t address, std::uint64_t trackStart, bool absolute) {
    if (!absolute) return address;
    return address > trackStart ? address - trackStart : 0;
}

// ---- ISO 9660 and UDF: the descriptors from block 16 ----

struct DescriptorScan {
    bool isoOpen = false, isoClosed = false, havePrimary = false, sized = false;
    bool udfOpen = false, udfClosed = false, nsr = false;
    std::uint64_t terminator = 0;
    std::uint8_t primary[kBlock];
};

// False when the descriptor records no volume.
bool readPrimary(const DescriptorScan& s, std::uint64_t trackStart, RecordedVolume* v) {
    const std::uint32_t size = getBE32(s.primary + kVolumeSpaceSizeBE);
    std::uint32_t logical = getBE16(s.primary + kLogicalBlockSizeBE);
    if (logical != 512 && logical != 1024 && logical != 2048) logical = kBlock;
    if (size == 0) {
        setMalformed(v, "its primary volume descriptor records no volume size");
        return false;
    }
    // A later session's volume counts from the disc's start (ECMA-119 6.2.1): its root directory
    // lies past the track's start then.
    const bool absolute = trackStart > 0 && getBE32(s.primary + kRootExtentBE) >= trackStart;
    const std::uint64_t end = blocksFor(std::uint64_t(size) * logical);
    v->endBlock = std::max(v->endBlock, fromTrack(end, trackStart, absolute));
    return true;
}

// True when a UDF recognition sequence naming NSR02 or NSR03 was read whole.
bool scanDescriptors(TrackReader& track, std::uint64_t trackStart, RecordedVolume* v) {
    DescriptorScan s;
    std::uint8_t b[kBlock];
    std::uint64_t at = kFirstDescriptor;
    for (; at < kFirstDescriptor + kRecordedVolumeDescriptorsMax; ++at) {
        if (!track.read(at, b)) {
            if (at == kFirstDescriptor)
                setCut(v, "the volume descriptors", at);
            else if (s.isoOpen && !s.isoClosed)
                setCut(v, "the volume descriptor set terminator", at);
            else if (s.udfOpen && !s.udfClosed)
                setCut(v, "the end of the UDF volume recognition sequence", at);
            break;
        }
        if (idIs(b, "CD001") && !s.udfOpen) {
            if (s.isoClosed) break;  // a second set: not ours to read
            s.isoOpen = true;
            if (b[0] == kDescriptorPrimary && !s.havePrimary) {
                std::memcpy(s.primary, b, kBlock);
                s.havePrimary = true;
                s.sized = readPrimary(s, trackStart, v);
            } else if (b[0] == kDescriptorTerminator) {
                s.isoClosed = true;
                s.terminator = at;
            }
        } else if (idIs(b, "BEA01") && !s.udfOpen) {
            if (s.isoOpen && !s.isoClosed) break;
            s.udfOpen = true;
        } else if (s.udfOpen && !s.udfClosed && (idIs(b, "NSR02") || idIs(b, "NSR03"))) {
            s.nsr = true;
        } else if (s.udfOpen && !s.udfClosed && (idIs(b, "BOOT2") || idIs(b, "CDW02"))) {
            // other descriptors of the recognition sequence
        } else if (s.udfOpen && !s.udfClosed && idIs(b, "TEA01")) {
            s.udfClosed = true;
        } else {
            break;
        }
    }
    if (at == kFirstDescriptor + kRecordedVolumeDescriptorsMax && v->cut.empty() &&
        ((s.isoOpen && !s.isoClosed) || (s.udfOpen && !s.udfClosed)))
        setMalformed(v, "its volume descriptors do not end within 64 blocks");
    if (v->cut.empty()) {
        if (s.isoOpen && !s.isoClosed) setMalformed(v, "its volume descriptor set has no terminator");
        if (s.udfOpen && !s.udfClosed) setMalformed(v, "its UDF volume recognition sequence has no end");
    }
    if (s.isoClosed) {
        if (s.havePrimary && s.sized) {
            v->iso9660 = true;
            v->endBlock = std::max(v->endBlock, s.terminator + 1);
        } else if (!s.havePrimary) {
            setMalformed(v, "its volume descriptor set has no primary volume descriptor");
        }
    }
    if (s.udfClosed && !s.nsr) setMalformed(v, "its UDF volume recognition sequence names no NSR descriptor");
    return s.udfClosed && s.nsr;
}

bool validTag(const std::uint8_t* b, std::uint16_t id) {
    if (getLE16(b + kTagIdentifier) != id) return false;
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < kTagBytes; ++i)
        if (i != kTagChecksum) sum = std::uint8_t(sum + b[i]);
    return sum == b[kTagChecksum];
}

void readUDF(TrackReader& track, std::uint64_t trackStart, RecordedVolume* v) {
    std::uint8_t b[kBlock];
    if (!track.read(kRecordedVolumeUDFAnchor, b)) {
        if (kRecordedVolumeUDFAnchor >= track.blocks())
            setCut(v, "UDF's anchor volume descriptor pointer", kRecordedVolumeUDFAnchor);
        else
            setCut(v, "UDF's anchor volume descriptor pointer (the block cannot be read)",
                   kRecordedVolumeUDFAnchor);
        return;
    }
    const std::uint32_t location = getLE32(b + kTagLocation);
    if (!validTag(b, kTagAnchor) ||
        (location != kRecordedVolumeUDFAnchor && location != trackStart + kRecordedVolumeUDFAnchor)) {
        setMalformed(v, "UDF's anchor volume descriptor pointer at block 256 is not valid");
        return;
    }
    const bool absolute = location != kRecordedVolumeUDFAnchor;
    v->udf = true;
    v->endBlock = std::max<std::uint64_t>(v->endBlock, kRecordedVolumeUDFAnchor + 1);
    const std::uint64_t first = fromTrack(getLE32(b + kAnchorMainLocation), trackStart, absolute);
    const std::uint32_t count = std::min(getLE32(b + kAnchorMainLength) / kBlock, kUDFSequenceBlocksMax);
    v->endBlock = std::max(v->endBlock, first + count);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!track.read(first + i, b)) {
            setCut(v, "UDF's volume descriptor sequence", first + i);
            return;
        }
        if (validTag(b, kTagTerminating)) break;
        if (!validTag(b, kTagPartition)) continue;
        const std::uint64_t start = fromTrack(getLE32(b + kPartitionStart), trackStart, absolute);
        v->endBlock = std::max(v->endBlock, start + getLE32(b + kPartitionLength));
    }
}

// ---- HFS and HFS Plus ----

// The 512 bytes at byte `offset` of the track (a multiple of 512, so within one block).
bool readSector(TrackReader& track, std::uint64_t offset, std::uint8_t* block, const std::uint8_t** sector) {
    if (!track.read(offset / kBlock, block)) return false;
    *sector = block + offset % kBlock;
    return true;
}

// The HFS or HFS Plus volume whose first byte is `start`: its bytes, 0 when there is none.
std::uint64_t readHFSVolume(TrackReader& track, std::uint64_t start, RecordedVolume* v) {
    std::uint8_t block[kBlock];
    const std::uint8_t* h = nullptr;
    if (!readSector(track, start + kHFSHeaderOffset, block, &h)) return 0;
    const std::uint16_t sig = getBE16(h);
    if (sig == kSigHFS) {
        const std::uint32_t count = getBE16(h + kMDBAllocationBlocks);
        const std::uint32_t size = getBE32(h + kMDBAllocationBlockSize);
        const std::uint32_t first = getBE16(h + kMDBFirstAllocationBlock);
        if (count == 0 || size == 0 || size % kHFSSector != 0) return 0;
        v->hfs = true;
        return std::uint64_t(first) * kHFSSector + std::uint64_t(count) * size + kHFSTrailingBytes;
    }
    if (sig == kSigHFSPlus || sig == kSigHFSX) {
        const std::uint16_t version = getBE16(h + kHPVersion);
        const std::uint32_t size = getBE32(h + kHPBlockSize);
        const std::uint32_t count = getBE32(h + kHPTotalBlocks);
        if ((version != 4 && version != 5) || size < kHFSSector || (size & (size - 1)) != 0 || count == 0)
            return 0;
        v->hfsPlus = true;
        return std::uint64_t(count) * size;
    }
    return 0;
}

void readHFS(TrackReader& track, RecordedVolume* v) {
    std::uint8_t block[kBlock];
    if (!track.read(0, block)) return;
    if (getBE16(block) != kSigDriverMap) {
        v->endBlock = std::max(v->endBlock, blocksFor(readHFSVolume(track, 0, v)));
        return;
    }
    const std::uint32_t unit = getBE16(block + kDriverMapBlockSize);
    if (unit != kHFSSector && unit != kBlock) return;
    std::uint32_t entries = 1;
    for (std::uint32_t i = 1; i <= entries && i <= kPartEntriesMax; ++i) {
        std::uint8_t eb[kBlock];
        const std::uint8_t* e = nullptr;
        if (!readSector(track, std::uint64_t(i) * unit, eb, &e) || getBE16(e) != kSigPartition) return;
        if (i == 1) entries = getBE32(e + kPartMapBlocks);
        char type[kPartTypeBytes + 1] = {};
        std::memcpy(type, e + kPartType, kPartTypeBytes);
        if (std::strcmp(type, "Apple_HFS") != 0) continue;
        const std::uint64_t start = std::uint64_t(getBE32(e + kPartStart)) * unit;
        const std::uint64_t end = start + std::uint64_t(getBE32(e + kPartBlocks)) * unit;
        const std::uint64_t volume = readHFSVolume(track, start, v);
        if (volume == 0) continue;
        v->endBlock = std::max({v->endBlock, blocksFor(end), blocksFor(start + volume)});
    }
}

// ---- MBR and GPT ----

// The 2048-byte blocks up to the end of `sectors` sectors of `sectorSize` bytes.
std::uint64_t blocksForSectors(std::uint64_t sectors, std::uint32_t sectorSize) {
    return blocksFor(std::min(sectors, kSectorsMax) * sectorSize);
}

// `length` bytes from byte `offset` of the track, read block by block: false when any cannot be.
bool readBytes(TrackReader& track, std::uint64_t offset, std::uint32_t length, std::uint8_t* out) {
    std::uint8_t block[kBlock];
    for (std::uint32_t done = 0; done < length;) {
        const std::uint64_t at = offset + done;
        if (!track.read(at / kBlock, block)) return false;
        const std::uint32_t n = std::min<std::uint32_t>(length - done, kBlock - std::uint32_t(at % kBlock));
        std::memcpy(out + done, block + at % kBlock, n);
        done += n;
    }
    return true;
}

std::uint32_t crc32Of(const std::uint8_t* bytes, std::size_t length) {
    return std::uint32_t(::crc32(::crc32(0L, Z_NULL, 0), bytes, uInt(length)));
}

// The end of a valid GPT numbered in sectors of `sectorSize` (its header's CRC, its own LBA and its
// entries' CRC checked), in blocks: its farthest partition and its backup header, which lies at the
// disc's last sector, behind the backup entries. 0 when there is none.
std::uint64_t readGPT(TrackReader& track, std::uint32_t sectorSize) {
    std::uint8_t h[kBlock];
    if (!readBytes(track, sectorSize, sectorSize, h)) return 0;
    if (std::memcmp(h, kGPTSignature, 8) != 0) return 0;
    const std::uint32_t headerSize = getLE32(h + kGPTHeaderSize);
    if (headerSize < kGPTHeaderMin || headerSize > sectorSize || getLE64(h + kGPTMyLBA) != 1) return 0;
    const std::uint32_t headerCRC = getLE32(h + kGPTHeaderCRC);
    std::memset(h + kGPTHeaderCRC, 0, 4);
    if (crc32Of(h, headerSize) != headerCRC) return 0;
    const std::uint32_t count = getLE32(h + kGPTEntryCount), size = getLE32(h + kGPTEntrySize);
    if (size < kGPTEntrySizeMin || size % kGPTEntrySizeMin != 0 || count == 0 ||
        std::uint64_t(count) * size > kGPTEntryBytesMax)
        return 0;
    const std::uint64_t entriesLBA = getLE64(h + kGPTEntriesLBA);
    if (entriesLBA < 2 || entriesLBA >= kSectorsMax) return 0;
    std::vector<std::uint8_t> entries(std::size_t(count) * size);
    if (!readBytes(track, entriesLBA * sectorSize, std::uint32_t(entries.size()), entries.data()) ||
        crc32Of(entries.data(), entries.size()) != getLE32(h + kGPTEntriesCRC))
        return 0;
    const auto past = [sectorSize](std::uint64_t lba) {
        return blocksForSectors(std::min(lba, kSectorsMax) + 1, sectorSize);
    };
    std::uint64_t end =
        std::max({past(getLE64(h + kGPTAlternateLBA)), blocksFor(entriesLBA * sectorSize + entries.size())});
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* e = entries.data() + std::size_t(i) * size;
        const std::uint8_t* type = e + kGPTEntryType;
        if (std::all_of(type, type + kGPTEntryTypeBytes, [](std::uint8_t b) { return b == 0; })) continue;
        const std::uint64_t first = getLE64(e + kGPTEntryFirst), last = getLE64(e + kGPTEntryLast);
        if (last < first) continue;
        end = std::max(end, past(last));
    }
    return end;
}

// The farthest end of the partitions the MBR and GPT at the track's first block name, in blocks.
// A GPT found, the MBR's protective entry (which counts the whole disc, or as much of it as 32
// bits can) gives way to it; an MBR whose boot indicators are not all 0x00 or 0x80 is no table.
std::uint64_t readPartitions(TrackReader& track) {
    std::uint8_t block[kBlock];
    if (!track.read(0, block)) return 0;
    std::uint64_t gpt = 0;
    for (const std::uint32_t sectorSize : {kMBRSector, kBlock})
        if ((gpt = readGPT(track, sectorSize)) != 0) break;
    if (block[kMBRSignature] != 0x55 || block[kMBRSignature + 1] != 0xAA) return gpt;
    std::uint64_t end = gpt;
    for (std::size_t i = 0; i < 4; ++i) {
        const std::uint8_t* e = block + kMBRTable + i * kMBREntryBytes;
        if (e[0] != 0x00 && e[0] != 0x80) return gpt;
        const std::uint32_t sectors = getLE32(e + kMBREntrySectors);
        if (e[kMBREntryType] == 0 || sectors == 0) continue;
        if (e[kMBREntryType] == kMBRTypeProtective && gpt != 0) continue;
        end =
            std::max(end, blocksForSectors(std::uint64_t(getLE32(e + kMBREntryFirst)) + sectors, kMBRSector));
    }
    return end;
}

std::string blocksAndBytes(std::uint64_t blocks) {
    return std::to_string(blocks) + (blocks == 1 ? " block (" : " blocks (") +
           std::to_string(blocks * kBlock) + " bytes)";
}

}  // namespace

RecordedVolume RecordedVolume_Read(ISO9660SectorReader& reader, std::uint64_t trackBlocks,
                                   std::uint64_t trackStart) {
    RecordedVolume v;
    TrackReader track(reader, trackBlocks);
    if (trackStart == 0) v.partitionEnd = readPartitions(track);
    readHFS(track, &v);
    // UDF's recognition sequence records no size: its anchor and partitions do.
    if (scanDescriptors(track, trackStart, &v)) readUDF(track, trackStart, &v);
    // HFS found first may have been all there is; descriptors cut at block 16 then are no cut.
    if ((v.hfs || v.hfsPlus) && v.cut == "the volume descriptors") {
        v.cut.clear();
        v.cutBlock = 0;
    }
    return v;
}

std::string RecordedVolume_ImageRefusal(const RecordedVolume& v, const std::string& name,
                                        std::uint64_t fileBytes) {
    const std::uint64_t fileBlocks = fileBytes / kBlock;
    const std::string file = "the file holds " + blocksAndBytes(fileBlocks);
    if (v.endBlock > fileBlocks) {
        const std::uint64_t missing = v.endBlock - fileBlocks;
        const std::string lost =
            missing == 1 ? "the last block (" + std::to_string(kBlock) + " bytes) of its volume is"
                         : "the last " + blocksAndBytes(missing) + " of its volume are";
        return name + " is cut short: " + lost + " missing; the volume records " +
               blocksAndBytes(v.endBlock) + ", " + file;
    }
    if (!v.cut.empty())
        return name + " is cut short: it ends before " + v.cut + " at block " + std::to_string(v.cutBlock) +
               "; " + file;
    if (!v.malformed.empty()) return name + " is not a disc image: " + v.malformed + "; " + file;
    if (!v.any())
        return name +
               " is not a disc image: it has no volume descriptors at block 16 (ISO 9660 or UDF) and no HFS "
               "volume; " +
               file;
    return {};
}
