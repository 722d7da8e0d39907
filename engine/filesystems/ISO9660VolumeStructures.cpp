// ISO 9660 / Joliet volume structures: the layout of the image, the volume descriptors, the path
// tables, the date forms, and the header build, which names the directories first and lays the
// tables and descriptors over them.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "engine/filesystems/CharacterSets.h"
#include "engine/filesystems/DPM_FS_ISO9660.h"
#include "platform/core/ByteOrder.h"
#include "platform/core/Clock.h"
#include "platform/text/Text.h"

using tvx::putBE16;
using tvx::putBE32;
using tvx::putBoth16;
using tvx::putBoth32;
using tvx::putLE16;
using tvx::putLE32;

namespace {

// The system identifier of a volume whose user chose none.
constexpr const char* kDefaultSystemIdentifier = "Apple Computer, Inc., Type:0001";

std::uint32_t ceilBlocks(std::uint64_t bytes) {
    return std::uint32_t((bytes + DPM_FS_ISO9660::kSectorSize - 1) / DPM_FS_ISO9660::kSectorSize);
}

// A field of single-byte spaces, then the d- or a-characters of text (at most length - 1 of them).
void putCharsField(std::uint8_t* field, std::uint16_t length, const std::string& text, bool aChars) {
    std::memset(field, ' ', length);
    if (text.empty()) return;
    std::string tmp(length, '\0');
    const std::uint16_t n = aChars ? CS_To_A_Chars_Set(text.c_str(), tmp.data(), length)
                                   : CS_To_D_Chars_Set(text.c_str(), tmp.data(), length);
    std::memcpy(field, tmp.data(), n);
}

// A field of UTF-16 spaces (an odd last byte stays as it was), then the Joliet form of text, cut
// to the field without splitting a surrogate pair.
void putJolietField(CS_UCConverters pair, std::uint8_t* field, std::uint16_t length,
                    const std::string& text) {
    for (std::uint16_t i = 0; i + 1 < length; i += 2) putBE16(field + i, 0x0020);
    if (text.empty()) return;
    CS_UniStr name;
    CS_UC_To_JolietStr(pair, text.c_str(), &name, 0, 0);
    const std::u16string_view units(reinterpret_cast<const char16_t*>(name.unicode), name.length);
    const std::size_t n = tvx::text::utf16CutPoint(units, length / 2);
    for (std::size_t i = 0; i < n; ++i) putBE16(field + 2 * i, name.unicode[i]);
}

}  // namespace

DPM_FS_ISO9660::DPM_FS_ISO9660(FS_Tree* tree, ISOFormat format, std::uint32_t sessionStart,
                               bool appleExtension, bool appendVersion, bool cdXA)
    : DPM_FileSystem_Base(tree),
      fFormat(format),
      fVolumeIdentifier((tree && tree->GetTreeTitle()) ? tree->GetTreeTitle() : "Untitled_CD"),
      fAppleExtension(appleExtension),
      fAppendVersion(appendVersion),
      fXA(cdXA),
      fSessionOffset(sessionStart) {
    fIdentifiers.system = kDefaultSystemIdentifier;
    fDates.creation = nowLocal();
    fDates.modification = fDates.creation;
}

void DPM_FS_ISO9660::SetIdentifiers(const ISO9660Identifiers& ids) {
    const std::string system = ids.system.empty() ? fIdentifiers.system : ids.system;
    fIdentifiers = ids;
    fIdentifiers.system = system;
}

DPM_FS_ISO9660::~DPM_FS_ISO9660() {
    Term();
}

std::tm DPM_FS_ISO9660::nowLocal() const {
    std::tm t{};
    tvx::text::unixToLocalTm(tvx::processClock().wallSeconds(), &t);
    return t;
}

std::uint32_t DPM_FS_ISO9660::GetISO9660HeaderSize() {
    return fHeaderBlocks * kSectorSize;
}
void DPM_FS_ISO9660::SetDataAreaOffset(std::uint32_t bytes) {
    fDataAreaOffset = bytes / kSectorSize;
}
void DPM_FS_ISO9660::SetSessionOffset(std::uint32_t block) {
    fSessionOffset = block;
}
void DPM_FS_ISO9660::SetFileLocTable(FS_FileLocTable* table) {
    fHybridTable = table;
}

tvx::Status DPM_FS_ISO9660::Date2MyString(const std::tm* t, char* out) {
    if (t == nullptr || out == nullptr) return tvx::kErrBadArgument;
    if (t->tm_mday == 0) {
        // ECMA-119 8.4.26.1: a date not specified is sixteen '0' digits and offset 0.
        std::memset(out, '0', 16);
        out[16] = 0;
        return tvx::kNoErr;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d00", (t->tm_year + 1900) % 10000,
                  (t->tm_mon + 1) % 100, t->tm_mday % 100, t->tm_hour % 100, t->tm_min % 100,
                  t->tm_sec % 100);
    std::memcpy(out, text, 16);
    out[16] = char(GMTOffsetUnits(*t));  // ECMA-119 8.4.26.1: quarter hours from Greenwich
    return tvx::kNoErr;
}

std::int8_t DPM_FS_ISO9660::GMTOffsetUnits(const std::tm& local) {
    const std::int64_t quarters = tvx::text::localTmOffsetFromGMT(local) / (15 * 60);
    return std::int8_t(std::clamp<std::int64_t>(quarters, -48, 52));
}

// From block 16: the descriptors (primary, the Joliet supplementary one, the terminator), then
// each tree's L and M path tables followed by its directories, the ISO 9660 tree first.
void DPM_FS_ISO9660::CalculateTablesSize() {
    fDescriptorBlocks = std::uint32_t(trees().size()) + 1;
    std::uint32_t next = 16 + fDescriptorBlocks;
    for (Tree& tree : trees()) {
        // ECMA-119 9.4: a record of 8 bytes and the identifier, padded to an even length; the root's
        // identifier is one byte.
        tree.pathTableBytes = 10;
        tree.dirBlocks = 0;
        for (std::size_t i = 0; i < tree.dirs.size(); ++i) {
            if (i > 0) {
                const auto n = std::uint32_t(identifierOf(tree, tree.dirs[i].node).size());
                tree.pathTableBytes += 8 + n + (n & 1);
            }
            tree.dirs[i].size = DirRecSize(tree.dirs[i].records, tree);
            tree.dirBlocks += tree.dirs[i].size;
        }
        tree.pathTableBlocks = ceilBlocks(tree.pathTableBytes);
        tree.lPathTableBlock = next;
        tree.mPathTableBlock = tree.lPathTableBlock + tree.pathTableBlocks;
        tree.firstDirBlock = tree.mPathTableBlock + tree.pathTableBlocks;
        next = tree.firstDirBlock + tree.dirBlocks;
    }
    fHeaderBlocks = next - 16;
}

// The fields the primary and the supplementary descriptor share.
namespace {

// Fields of the primary and supplementary volume descriptors (ECMA-119, 8.4 and 8.5; the
// supplementary one has the same layout with its escape sequences in 8.5.6).
namespace vd {
constexpr std::size_t kType = 0;                      // 8.4.1: 1 primary, 2 supplementary, 255 terminator
constexpr std::size_t kStandardIdentifier = 1;        // 8.4.2: "CD001"
constexpr std::size_t kVersion = 6;                   // 8.4.3
constexpr std::size_t kFlags = 7;                     // 8.5.3 (supplementary only)
constexpr std::size_t kSystemIdentifier = 8;          // 8.4.5, 32 bytes
constexpr std::size_t kVolumeIdentifier = 40;         // 8.4.6, 32 bytes
constexpr std::size_t kVolumeSpaceSize = 80;          // 8.4.8, both-byte order
constexpr std::size_t kEscapeSequences = 88;          // 8.5.6 (supplementary only), 32 bytes
constexpr std::size_t kVolumeSetSize = 120;           // 8.4.10, both-byte order
constexpr std::size_t kVolumeSequenceNumber = 124;    // 8.4.11, both-byte order
constexpr std::size_t kLogicalBlockSize = 128;        // 8.4.12, both-byte order
constexpr std::size_t kPathTableSize = 132;           // 8.4.13, both-byte order
constexpr std::size_t kTypeLPathTable = 140;          // 8.4.14, little-endian
constexpr std::size_t kTypeMPathTable = 148;          // 8.4.16, big-endian
constexpr std::size_t kRootDirectoryRecord = 156;     // 8.4.18, 34 bytes
constexpr std::size_t kVolumeSetIdentifier = 190;     // 8.4.19, 128 bytes
constexpr std::size_t kPublisherIdentifier = 318;     // 8.4.20, 128 bytes
constexpr std::size_t kDataPreparerIdentifier = 446;  // 8.4.21, 128 bytes
constexpr std::size_t kApplicationIdentifier = 574;   // 8.4.22, 128 bytes
constexpr std::size_t kFileIdentifiers = 702;  // 8.4.23-8.4.25: copyright, abstract, bibliographic, 37 each
constexpr std::size_t kFileIdentifierSize = 37;
constexpr std::size_t kCreationDate = 813;          // 8.4.26, 17 bytes each (8.4.26.1)
constexpr std::size_t kModificationDate = 830;      // 8.4.27
constexpr std::size_t kExpirationDate = 847;        // 8.4.28
constexpr std::size_t kEffectiveDate = 864;         // 8.4.29
constexpr std::size_t kFileStructureVersion = 881;  // 8.4.31
constexpr std::size_t kXASignature = 1024;  // in the application use field (8.4.32): CD-ROM XA's "CD-XA001"
}  // namespace vd

}  // namespace

void DPM_FS_ISO9660::fillDescriptor(std::uint8_t* d, const Tree& tree) {
    std::memcpy(d + vd::kStandardIdentifier, "CD001", 5);
    d[vd::kVersion] = 1;
    const std::uint32_t total = fVolumeSpaceSize ? fVolumeSpaceSize : 16 + fHeaderBlocks + fDataBlocks;
    putBoth32(d + vd::kVolumeSpaceSize, total + fSessionOffset);
    putBoth16(d + vd::kVolumeSetSize, 1);
    putBoth16(d + vd::kVolumeSequenceNumber, 1);
    putBoth16(d + vd::kLogicalBlockSize, std::uint16_t(kSectorSize));
    putBoth32(d + vd::kPathTableSize, tree.pathTableBytes);
    putLE32(d + vd::kTypeLPathTable, tree.lPathTableBlock + fSessionOffset);
    putBE32(d + vd::kTypeMPathTable, tree.mPathTableBlock + fSessionOffset);
    WriteDirectory(d + vd::kRootDirectoryRecord, fTree->GetRootNode(), kRecordSelf, tree);
    Date2MyString(&fDates.creation, reinterpret_cast<char*>(d + vd::kCreationDate));
    Date2MyString(&fDates.modification, reinterpret_cast<char*>(d + vd::kModificationDate));
    Date2MyString(&fDates.expiration, reinterpret_cast<char*>(d + vd::kExpirationDate));
    Date2MyString(&fDates.effective, reinterpret_cast<char*>(d + vd::kEffectiveDate));
    d[vd::kFileStructureVersion] = 1;
    if (fXA) std::memcpy(d + vd::kXASignature, "CD-XA001", 8);
}

void DPM_FS_ISO9660::CreatePVD() {
    std::uint8_t* d = fDescriptors.get();
    d[vd::kType] = 1;
    putCharsField(d + vd::kSystemIdentifier, 32, fIdentifiers.system, false);
    putCharsField(d + vd::kVolumeIdentifier, 32, fVolumeIdentifier, false);
    putCharsField(d + vd::kVolumeSetIdentifier, 128, fIdentifiers.volumeSet, false);
    putCharsField(d + vd::kPublisherIdentifier, 128, fIdentifiers.publisher, true);
    putCharsField(d + vd::kDataPreparerIdentifier, 128, fIdentifiers.dataPreparer, true);
    std::memset(d + vd::kApplicationIdentifier, ' ', 128);
    std::memset(d + vd::kFileIdentifiers, ' ', vd::kFileIdentifierSize * 3);
    fillDescriptor(d, isoTree());
}

void DPM_FS_ISO9660::CreateSVD() {
    std::uint8_t* d = fDescriptors.get() + kSectorSize;
    d[vd::kType] = 2;
    d[vd::kFlags] = 0;
    CS_UCConverters pair = CS_UC_Init(nullptr);
    putJolietField(pair, d + vd::kSystemIdentifier, 32, fIdentifiers.system);
    putJolietField(pair, d + vd::kVolumeIdentifier, 32, fVolumeIdentifier);
    // Joliet: UCS-2 level 1, escape sequence "%/@".
    d[vd::kEscapeSequences] = 0x25;
    d[vd::kEscapeSequences + 1] = 0x2F;
    d[vd::kEscapeSequences + 2] = 0x40;
    putJolietField(pair, d + vd::kVolumeSetIdentifier, 128, fIdentifiers.volumeSet);
    putJolietField(pair, d + vd::kPublisherIdentifier, 128, fIdentifiers.publisher);
    putJolietField(pair, d + vd::kDataPreparerIdentifier, 128, fIdentifiers.dataPreparer);
    putJolietField(pair, d + vd::kApplicationIdentifier, 128, std::string());
    for (int f = 0; f < 3; ++f)
        putJolietField(pair, d + vd::kFileIdentifiers + vd::kFileIdentifierSize * f, 37, std::string());
    CS_UC_Term(&pair);
    fillDescriptor(d, jolietTree());
}

void DPM_FS_ISO9660::CreateVDT() {
    std::uint8_t* d = fDescriptors.get() + kSectorSize * (fDescriptorBlocks - 1);
    d[vd::kType] = 255;  // 8.3: volume descriptor set terminator
    std::memcpy(d + vd::kStandardIdentifier, "CD001", 5);
    d[vd::kVersion] = 1;
}

tvx::Status DPM_FS_ISO9660::CreatePT(Tree& tree) {
    std::uint8_t* l = headerBlock(tree.lPathTableBlock);
    std::uint8_t* m = headerBlock(tree.mPathTableBlock);
    if (l == nullptr || m == nullptr) return tvx::kErrBadArgument;
    std::size_t off = 0;
    for (std::size_t i = 0; i < tree.dirs.size(); ++i) {
        const isoDirData& dir = tree.dirs[i];
        std::uint8_t ident[256];
        std::uint32_t n = 0;
        if (i == 0) {
            ident[0] = 0;
            n = 1;
        } else {
            const std::string_view name = identifierOf(tree, dir.node);
            n = std::uint32_t(name.size());
            std::memcpy(ident, name.data(), n);
        }
        for (std::uint8_t* t : {l, m}) {
            t[off] = std::uint8_t(n);
            t[off + 1] = 0;
            std::memcpy(t + off + 8, ident, n);
            if (n & 1) t[off + 8 + n] = 0;
        }
        putLE32(l + off + 2, dir.extent + fSessionOffset);
        putLE16(l + off + 6, std::uint16_t(dir.parentNumber));
        putBE32(m + off + 2, dir.extent + fSessionOffset);
        putBE16(m + off + 6, std::uint16_t(dir.parentNumber));
        off += 8 + n + (n & 1);
    }
    return tvx::kNoErr;
}

tvx::Status DPM_FS_ISO9660::offsetPTAllRecords(std::uint8_t* table, std::uint32_t length, std::uint32_t delta,
                                               bool mostSignificantFirst) {
    if (table == nullptr) return tvx::kErrBadArgument;
    std::uint32_t off = 0;
    while (off + 8 <= length && table[off] != 0) {
        const std::uint32_t n = table[off];
        std::uint8_t* extent = table + off + 2;
        if (mostSignificantFirst)
            putBE32(extent, tvx::getBE32(extent) + delta);
        else
            putLE32(extent, tvx::getLE32(extent) + delta);
        off += 8 + n + (n & 1);
    }
    return tvx::kNoErr;
}

// ---- Building the headers: the directory part first, then the tables and descriptors over it ----

tvx::Status DPM_FS_ISO9660::GenerateStuffsForHeaders() {
    if (fTree == nullptr || fTree->GetRootNode() == nullptr) return fHeaderStatus = kDPM_ErrNoTree;
    // What the reserved scheme should contain was never settled; it is refused rather than guessed.
    if (fFormat != kISO9660Only && fFormat != kISO9660Joliet) return fHeaderStatus = kDPM_ErrNoBuilder;
    fHeadersGenerated = true;
    fRenames.clear();
    for (Tree& tree : trees()) {
        fHeaderStatus = BuildDirQueue(tree);
        if (fHeaderStatus != tvx::kNoErr) break;
    }
    if (fHeaderStatus != tvx::kNoErr) {
        setRefusalCode(fHeaderStatus);
        return fHeaderStatus;
    }
    CalculateTablesSize();
    fDataAreaOffset = fHeaderBlocks + 16;
    return tvx::kNoErr;
}

std::uint32_t DPM_FS_ISO9660::PrepareAll(std::uint16_t* blockSize, DPM_ProgressProc, void*) {
    if (blockSize == nullptr || fTree == nullptr) return 0;
    if (!fHeadersGenerated) GenerateStuffsForHeaders();
    if (!fHeadersGenerated || fHeaderStatus != tvx::kNoErr) return 0;

    if (*blockSize == 0)
        *blockSize = std::uint16_t(fBlockSize);
    else if (*blockSize == kSectorSize || *blockSize == kXASectorSize)
        fBlockSize = *blockSize;
    else
        return 0;  // no other framing exists for an ISO 9660 track

    if (!fHybrid) {
        fFileLocTable.Clear();
        if (fTree->GenerateFileLocTable(kSectorSize, &fFileLocTable, fTree->MAC_UseResourceFork()) !=
            tvx::kNoErr)
            return 0;
    }
    // The descriptors and path tables stay in memory; directories are made as they are streamed
    // (a hybrid asks for the whole area and gets it).
    fAllHeaders.reset();
    fCachedDir = nullptr;
    auto zeroed = [](std::unique_ptr<std::uint8_t[]>& area, std::uint32_t blocks) {
        const std::size_t bytes = std::size_t(blocks) * kSectorSize;
        area.reset(new (std::nothrow) std::uint8_t[bytes]);
        if (area) std::memset(area.get(), 0, bytes);
        return area != nullptr;
    };
    if (!zeroed(fDescriptors, fDescriptorBlocks)) return 0;
    for (Tree& tree : trees()) {
        std::uint32_t extent = tree.firstDirBlock;
        for (isoDirData& d : tree.dirs) {
            d.extent = extent;
            extent += d.size;
        }
        if (!zeroed(tree.pathTables, 2 * tree.pathTableBlocks)) return 0;
    }

    const FS_FileLocTable* table = fileTable();
    fDataBlocks =
        std::uint32_t((std::uint64_t(table->nextBlock) * table->blockSize + kSectorSize - 1) / kSectorSize);
    const std::uint64_t total = 16ull + fHeaderBlocks + fDataBlocks;
    if (total > 0xFFFFFFFFull - fSessionOffset) return 0;

    CreatePVD();
    if (fFormat == kISO9660Joliet) CreateSVD();
    CreateVDT();
    tvx::Status st = tvx::kNoErr;
    for (Tree& tree : trees()) {
        if (st == tvx::kNoErr) st = CreatePT(tree);
        if (st == tvx::kNoErr) st = CreateDT(tree);
    }
    if (st != tvx::kNoErr) {
        fDescriptors.reset();
        for (Tree& tree : trees()) tree.pathTables.reset();
        return 0;
    }
    fPosition = 0;
    return SetTotalBlocks(std::uint32_t(total));
}
