// ISO 9660 / Joliet names, directories and block production: the part the volume structures
// build on; it calls nothing of theirs.
#include <algorithm>
#include <cstring>
#include <map>
#include <new>
#include <set>
#include <string>

#include "engine/filesystems/CharacterSets.h"
#include "engine/filesystems/DPM_FS_ISO9660.h"
#include "platform/core/ByteOrder.h"
#include "platform/text/Text.h"

using tvx::putBE16;
using tvx::putBE32;
using tvx::putBoth16;
using tvx::putBoth32;

namespace {

// Fields of a directory record (ECMA-119, 9.1).
namespace dr {
constexpr std::size_t kLength = 0;                 // 9.1.1
constexpr std::size_t kExtendedAttributes = 1;     // 9.1.2
constexpr std::size_t kExtent = 2;                 // 9.1.3, both-byte order
constexpr std::size_t kDataLength = 10;            // 9.1.4, both-byte order
constexpr std::size_t kRecordingDate = 18;         // 9.1.5, 7 bytes
constexpr std::size_t kFileFlags = 25;             // 9.1.6
constexpr std::size_t kFileUnitSize = 26;          // 9.1.7
constexpr std::size_t kInterleaveGap = 27;         // 9.1.8
constexpr std::size_t kVolumeSequenceNumber = 28;  // 9.1.9, both-byte order
constexpr std::size_t kIdentifierLength = 32;      // 9.1.10
constexpr std::size_t kIdentifier = 33;            // 9.1.11, padded to an even length (9.1.12)
}  // namespace dr

// Names take counters of up to eight digits (the most an 8.3 name can hold): with only a thousand,
// a folder of more than about 1,100 long titles sharing their first characters (a phone's photo
// folder) could not be named at all.
constexpr unsigned kCounterDigits = 8;
constexpr std::size_t kMaxDirectories = 65535;

std::uint8_t dateByte(int v) {
    return std::uint8_t(std::clamp(v, 0, 255));
}

// ECMA-119 9.1.5: local wall-clock fields and their offset from GMT, so every reader in every zone
// shows the same instant. An item of an earlier session keeps the zone it was recorded in
// (`zone` quarter hours east; null: this machine's), so the new session shows its dates as the
// old one did. The year field counts from 1900 in one byte: an instant past its last second is
// written as that second, one before its first as the first.
void putRecordingDate(std::uint8_t* p, std::int64_t unixSeconds, const int* zone) {
    std::tm t{};
    if (zone) {
        tvx::text::local1904ToTm(unixSeconds + tvx::text::kSeconds1904To1970 + std::int64_t(*zone) * 15 * 60,
                                 &t);
    } else {
        tvx::text::unixToLocalTm(unixSeconds, &t);
    }
    const std::int64_t ahead =
        zone ? std::int64_t(*zone) * 15 * 60
             : tvx::text::localTmTo1904(t) - tvx::text::kSeconds1904To1970 - unixSeconds;
    if (t.tm_year > 255) {
        t = std::tm{};
        t.tm_year = 255;
        t.tm_mon = 11;
        t.tm_mday = 31;
        t.tm_hour = 23;
        t.tm_min = 59;
        t.tm_sec = 59;
    } else if (t.tm_year < 0) {
        t = std::tm{};
        t.tm_mday = 1;
    }
    p[0] = dateByte(t.tm_year);
    p[1] = dateByte(t.tm_mon + 1);
    p[2] = dateByte(t.tm_mday);
    p[3] = dateByte(t.tm_hour);
    p[4] = dateByte(t.tm_min);
    p[5] = dateByte(t.tm_sec);
    p[6] = std::uint8_t(std::int8_t(std::clamp<std::int64_t>(ahead / (15 * 60), -48, 52)));
}

}  // namespace

std::uint32_t DPM_FS_ISO9660::extentRecords(std::uint64_t bytes) {
    return bytes == 0 ? 1 : std::uint32_t((bytes + kMaxExtentBytes - 1) / kMaxExtentBytes);
}

std::string DPM_FS_ISO9660::ISO9660NameOf(const FS_Node* node) const {
    return std::string(identifierOf(isoTree(), node));
}

std::u16string DPM_FS_ISO9660::JolietNameOf(const FS_Node* node) const {
    if (fFormat != kISO9660Joliet) return {};
    const std::string_view bytes = identifierOf(jolietTree(), node);
    std::u16string name(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < name.size(); ++i)
        name[i] = char16_t(tvx::getBE16(reinterpret_cast<const std::uint8_t*>(bytes.data()) + 2 * i));
    return name;
}

std::string_view DPM_FS_ISO9660::identifierOf(const Tree& tree, const FS_Node* node) {
    const auto it = tree.names.find(node);
    if (it == tree.names.end()) return {};
    return std::string_view(tree.pool).substr(it->second.offset, it->second.length);
}

void DPM_FS_ISO9660::keepName(Tree& tree, const FS_Node* node, std::string_view identifier) {
    tree.names[node] = {std::uint32_t(tree.pool.size()), std::uint16_t(identifier.size())};
    tree.pool += identifier;
}

// Resource-fork (associated) records belong to the ISO 9660 tree only: Joliet readers would show
// each fork as a second file of the same name.
bool DPM_FS_ISO9660::hasAssociatedRecords(const Tree& tree) const {
    return fAppleExtension && tree.format == kISO9660Only;
}

// Resource forks count only when they go to disc at all; a resource record without blocks would
// leave a hole in its directory.
std::uint64_t DPM_FS_ISO9660::resourceSizeOf(const FS_Node* node) const {
    if (!fTree->MAC_UseResourceFork()) return 0;
    if (fHybridTable && !fHybridTable->useRsrc) return 0;
    return node->rsrcSize();
}

tvx::Status DPM_FS_ISO9660::BuildDirQueue(Tree& tree) {
    if (fTree == nullptr || fTree->GetRootNode() == nullptr) return kDPM_ErrNoTree;
    const bool joliet = tree.format == kISO9660Joliet;
    std::vector<isoDirData>& dirs = tree.dirs;
    auto& index = tree.dirIndex;
    dirs.clear();
    index.clear();
    tree.names.clear();
    tree.pool.clear();
    FS_Node* root = fTree->GetRootNode();
    dirs.push_back({1, 0, 0, root, {}});
    index[root] = 0;

    CS_UCConverters pair = nullptr;
    if (joliet) {
        pair = CS_UC_Init(nullptr);
        if (pair == nullptr) return tvx::kErrNoMemory;
    }
    tvx::Status status = tvx::kNoErr;
    for (std::size_t i = 0; i < dirs.size() && status == tvx::kNoErr; ++i) {
        FS_Node* dir = dirs[i].node;
        std::vector<FS_Node*> records;
        records.reserve(dir->GetNumberOfChildren());
        status =
            joliet ? nameJolietChildren(tree, pair, dir, &records) : nameISOChildren(tree, dir, &records);
        if (status != tvx::kNoErr) break;
        // Path tables list a level's directories by parent, then by identifier (ECMA-119 6.9.1).
        for (FS_Node* child : records) {
            if (!child->IsFolder()) continue;
            if (dirs.size() >= kMaxDirectories) {
                status = kDPM_ErrTooManyFiles;  // path tables number parents in 16 bits
                noteRefusal(child, "more than 65,535 folders: path tables cannot number them");
                break;
            }
            index[child] = std::uint32_t(dirs.size());
            dirs.push_back({std::uint32_t(i + 1), 0, 0, child, {}});
        }
        dirs[i].records = std::move(records);
    }
    CS_UC_Term(&pair);
    return status;
}

namespace {

// The numbered names of one title: pattern(k) is its name with k marks where a k-digit counter
// goes. All names of one pattern differ only in the counter and names given stay given, so every
// pattern resumes at the counter where it last stopped: each title gets the first free counter
// without walking again the counters that titles sharing its numbered names already took.
template <class Str, class Pattern, class Free>
bool firstFreeNumbered(std::map<Str, std::uint32_t>* resume, unsigned maxDigits,
                       typename Str::value_type mark, const Pattern& pattern, const Free& isFree, Str* out) {
    std::uint32_t low = 1;
    for (unsigned k = 1; k <= maxDigits; ++k, low *= 10) {
        Str name = pattern(k);
        std::vector<std::size_t> slots;
        for (std::size_t i = 0; i < name.size(); ++i)
            if (name[i] == mark) slots.push_back(i);
        if (slots.size() != k) return false;
        auto& next = resume->try_emplace(name, low).first->second;
        for (std::uint32_t c = next; c < low * 10; ++c) {
            std::uint32_t v = c;
            for (std::size_t j = k; j-- > 0; v /= 10) name[slots[j]] = typename Str::value_type('0' + v % 10);
            if (isFree(name)) {
                next = c + 1;
                *out = std::move(name);
                return true;
            }
        }
        next = low * 10;
    }
    return false;
}

}  // namespace

tvx::Status DPM_FS_ISO9660::nameISOChildren(Tree& tree, FS_Node* dir, std::vector<FS_Node*>* records) {
    struct IdentifierOrder {
        bool operator()(const std::string& a, const std::string& b) const {
            return ISO9660IdentifierLess(a, b);
        }
    };
    std::map<std::string, FS_Node*, IdentifierOrder> names;  // in record order
    std::map<std::string, std::uint32_t> resume;
    // Readers that drop the version and a trailing separator ("FOO.;1" as "FOO") would take a file
    // for a folder of the same name: no two identifiers may be alike once those are gone.
    std::set<std::string> bare;
    const auto bareOf = [](std::string_view n) {
        n = n.substr(0, n.find(';'));
        while (!n.empty() && n.back() == '.') n.remove_suffix(1);
        return std::string(n);
    };
    auto isFree = [&](const std::string& n) { return names.count(n) == 0 && bare.count(bareOf(n)) == 0; };
    for (const auto& [title, child] : dir->GetChildren()) {
        const std::string d = CS_To_D_Chars(child->GetTitle());
        const bool folder = child->IsFolder();
        std::string name = CS_ISO_8_3_FromDChars(d, {}, folder, fAppendVersion);
        if (!isFree(name)) {
            const auto pattern = [&](unsigned k) {
                return CS_ISO_8_3_FromDChars(d, std::string(k, '#'), folder, fAppendVersion);
            };
            if (!firstFreeNumbered(&resume, kCounterDigits, '#', pattern, isFree, &name)) {
                noteRefusal(
                    dir, "no unique ISO 9660 name is left in this folder for \"" + std::string(title) + "\"");
                return kDPM_ErrTooManyFiles;
            }
        }
        keepName(tree, child, name);
        bare.insert(bareOf(name));
        names.emplace(std::move(name), child);
    }
    for (const auto& entry : names) records->push_back(entry.second);
    return tvx::kNoErr;
}

// A Joliet name other than the title is listed with why: the title is "." or "..", is longer than
// Joliet's 64 characters, holds characters Joliet forbids, or its name is a sibling's already.
void DPM_FS_ISO9660::noteJolietRename(const FS_Node* child, const std::u16string& name, const FS_Node* twin) {
    const char* title = child->CaseKeptTitle();
    std::u16string own;
    std::string to;
    if (!tvx::text::utf8ToUtf16(title, &own) || own == name || !tvx::text::utf16ToUtf8(name, &to)) return;
    std::string why;
    if (IsReservedTitle(title))
        why = "\".\" and \"..\" name a folder itself and the folder above it";
    else if (own.size() > kJolietMaxNameUnits)
        why = "Joliet names hold at most 64 characters";
    else if (twin != nullptr)
        why = std::string("its Joliet name is its sibling \"") + twin->CaseKeptTitle() + "\"'s";
    else
        why = "Joliet names cannot hold control characters or * / : ; ? \\";
    noteRename(child, "Joliet", std::move(to), std::move(why));
}

tvx::Status DPM_FS_ISO9660::nameJolietChildren(Tree& tree, CS_UCConverters pair, FS_Node* dir,
                                               std::vector<FS_Node*>* records) {
    // Joliet keeps letter case: case twins keep their own names. Unique and recorded in
    // code-unit order.
    std::map<std::u16string, FS_Node*> names;
    std::map<std::u16string, std::uint32_t> resume;
    auto isFree = [&](const std::u16string& n) { return names.count(n) == 0; };
    for (const auto& [title, child] : dir->GetChildren()) {
        CS_UniStr uni;
        CS_UC_To_JolietStr(pair, child->CaseKeptTitle(), &uni, 0, 0);
        const std::u16string first(reinterpret_cast<const char16_t*>(uni.unicode), uni.length);
        std::u16string name = first;
        const bool taken = !isFree(name);
        // A converted name holds no U+0000 (control characters become "_"): it marks the digits.
        if (first.empty() ||
            (!isFree(name) &&
             !firstFreeNumbered(
                 &resume, kCounterDigits, u'\0',
                 [&](unsigned k) { return CS_JolietWithCounterText(first, std::u16string(k, u'\0')); },
                 isFree, &name))) {
            noteRefusal(dir, first.empty() ? "\"" + std::string(title) + "\" has no Joliet name"
                                           : "no unique Joliet name is left in this folder for \"" +
                                                 std::string(title) + "\"");
            return kDPM_ErrTooManyFiles;
        }
        noteJolietRename(child, name, taken ? names.at(first) : nullptr);
        std::string identifier(name.size() * 2, '\0');
        for (std::size_t i = 0; i < name.size(); ++i)
            putBE16(reinterpret_cast<std::uint8_t*>(identifier.data()) + 2 * i, name[i]);
        keepName(tree, child, identifier);
        names.emplace(std::move(name), child);
    }
    for (const auto& entry : names) records->push_back(entry.second);
    return tvx::kNoErr;
}

std::uint32_t DPM_FS_ISO9660::CountADirRecSize(std::uint32_t n, bool withAppleExtension) {
    return 33 + n + ((n & 1) == 0 ? 1 : 0) + (fXA ? 14 : 0) + (withAppleExtension ? 14 : 0);
}

std::uint32_t DPM_FS_ISO9660::Round_Up(std::uint32_t offset, std::uint32_t blockSize,
                                       std::uint32_t recordLength) {
    const std::uint32_t rest = blockSize - offset % blockSize;
    if (recordLength <= rest) return offset + recordLength;
    return (offset / blockSize + 1) * blockSize + recordLength;
}

std::uint32_t DPM_FS_ISO9660::DirRecSize(const std::vector<FS_Node*>& records, const Tree& tree) {
    std::uint32_t offset = fXA ? 96 : 68;
    for (const FS_Node* child : records) {
        const auto n = std::uint32_t(identifierOf(tree, child).size());
        const std::uint64_t rsrc = resourceSizeOf(child);
        if (hasAssociatedRecords(tree) && rsrc != 0) {
            const std::uint32_t parts = child->IsFolder() ? 1 : extentRecords(rsrc);
            for (std::uint32_t k = 0; k < parts; ++k)
                offset = Round_Up(offset, kSectorSize, CountADirRecSize(n, fAppleExtension));
        }
        const std::uint32_t parts = child->IsFolder() ? 1 : extentRecords(child->dataSize());
        for (std::uint32_t k = 0; k < parts; ++k)
            offset = Round_Up(offset, kSectorSize, CountADirRecSize(n, fAppleExtension));
    }
    return (offset + kSectorSize - 1) / kSectorSize;
}

std::uint32_t DPM_FS_ISO9660::GetNodeLBN(FS_Node* folder, std::uint32_t* sizeInBlocks, const Tree& tree) {
    auto it = tree.dirIndex.find(folder);
    if (it == tree.dirIndex.end() || it->second >= tree.dirs.size()) return 0;
    if (sizeInBlocks) *sizeInBlocks = tree.dirs[it->second].size;
    return tree.dirs[it->second].extent;
}

void DPM_FS_ISO9660::AddAppleExtensions(std::uint8_t* record, std::uint32_t fileType, std::uint32_t creator,
                                        std::uint16_t finderFlags) {
    std::uint8_t* p = record + record[0];
    p[0] = 'A';
    p[1] = 'A';
    p[2] = 14;
    p[3] = 2;
    putBE32(p + 4, fileType);
    putBE32(p + 8, creator);
    putBE16(p + 12, finderFlags);
    record[0] = std::uint8_t(record[0] + 14);
}

tvx::Status DPM_FS_ISO9660::WriteDirectory(std::uint8_t* record, FS_Node* node, std::int8_t kind,
                                           const Tree& tree, std::uint32_t part) {
    if (record == nullptr || node == nullptr || kind < kRecordResourceFork || kind > kRecordParent)
        return tvx::kErrBadArgument;
    FS_FileLocTable* table = fileTable();

    std::uint32_t extent = 0;
    std::uint32_t length = 0;
    std::uint8_t flags = 0;
    std::int64_t date = 0;
    const FS_Node* dated = node;  // the item whose date the record carries
    if (kind == kRecordResourceFork || kind == kRecordDataFork) {
        const bool rsrc = kind == kRecordResourceFork;
        const std::uint64_t bytes = rsrc ? resourceSizeOf(node) : node->dataSize();
        if (node->IsISO9660ImportItem()) {
            extent = rsrc ? node->GetISO9660LBN_Rsrc() : node->GetISO9660LBN_Data();
        } else {
            const FS_FileLoc* loc = table->Find(node);
            if (loc == nullptr || loc->node != node || (rsrc && loc->rsrcBlocks == 0))
                return tvx::kErrNoMemory;
            const std::uint64_t start = rsrc ? loc->rsrcStart : loc->dataStart;
            extent = std::uint32_t(start * table->blockSize / kSectorSize) + fDataAreaOffset + fSessionOffset;
        }
        const std::uint32_t parts = extentRecords(bytes);
        extent += std::uint32_t(part * (kMaxExtentBytes / kSectorSize));
        length = std::uint32_t(std::min<std::uint64_t>(
            bytes - std::min<std::uint64_t>(bytes, part * kMaxExtentBytes), kMaxExtentBytes));
        flags = std::uint8_t((rsrc ? 0x04 : 0) | (node->IsInvisible() ? 0x01 : 0) |
                             (part + 1 < parts ? 0x80 : 0));
        // The day the content last changed: on Linux the birth time is the day of the copy.
        date = node->modifiedUnix();
    } else {
        FS_Node* dir = node;
        if (kind == kRecordParent && !fTree->isRoot(node) && node->GetParent() != nullptr)
            dir = node->GetParent();
        std::uint32_t blocks = 0;
        extent = GetNodeLBN(dir, &blocks, tree) + fSessionOffset;
        length = blocks * kSectorSize;
        flags = 0x02;
        // A folder from an earlier session stays hidden if it was; the user's own folders never are.
        if (kind == kRecordFolder && node->IsISO9660ImportItem() && node->IsInvisible()) flags |= 0x01;
        date = dir->modifiedUnix();  // as the HFS trees date their folders
        dated = dir;
    }

    record[dr::kExtendedAttributes] = 0;
    putBoth32(record + dr::kExtent, extent);
    putBoth32(record + dr::kDataLength, length);
    int zone = 0;
    const bool keepZone = dated->IsISO9660ImportItem() && dated->RecordedZone(&zone);
    putRecordingDate(record + dr::kRecordingDate, date, keepZone ? &zone : nullptr);
    record[dr::kFileFlags] = flags;
    record[dr::kFileUnitSize] = 0;
    record[dr::kInterleaveGap] = 0;
    putBoth16(record + dr::kVolumeSequenceNumber, 1);

    std::uint32_t n = 0;
    std::uint8_t* ident = record + dr::kIdentifier;
    if (kind == kRecordSelf || kind == kRecordParent) {
        ident[0] = kind == kRecordSelf ? 0x00 : 0x01;
        n = 1;
    } else {
        const std::string_view name = identifierOf(tree, node);
        n = std::uint32_t(name.size());
        std::memcpy(ident, name.data(), n);
    }
    record[dr::kIdentifierLength] = std::uint8_t(n);
    std::uint32_t len = std::uint32_t(dr::kIdentifier) + n;
    if ((n & 1) == 0) record[len++] = 0;  // 9.1.12: padding to an even length

    if (fXA && kind != kRecordSelf) {
        std::uint8_t* xa = record + len;
        std::memset(xa, 0, 14);
        const std::uint16_t attributes = kind == kRecordParent   ? 0x8D55
                                         : kind == kRecordFolder ? 0x8911
                                                                 : 0x0911;
        putBE16(xa + 4, attributes);
        xa[6] = 'X';
        xa[7] = 'A';
        len += 14;
    }
    record[dr::kLength] = std::uint8_t(len);
    if (fAppleExtension && !node->IsFolder() && (kind == kRecordResourceFork || kind == kRecordDataFork))
        AddAppleExtensions(record, node->HFS_fileType(), node->HFS_creatorType(), node->HFS_finderFlags());
    return tvx::kNoErr;
}

std::uint32_t DPM_FS_ISO9660::NodeToDirRecBlk(DirectoryOut& out, std::uint32_t offset, FS_Node* child,
                                              const Tree& tree) {
    const auto n = std::uint32_t(identifierOf(tree, child).size());
    auto place = [&](std::int8_t kind, std::uint32_t len, std::uint32_t part) {
        if (len > kSectorSize - offset % kSectorSize) offset = (offset / kSectorSize + 1) * kSectorSize;
        if (offset + len > out.limit) {
            out.status = kDPM_ErrHeaderSize;  // the sizing and the writing disagree: never overrun
            return;
        }
        const tvx::Status st = WriteDirectory(out.bytes + offset, child, kind, tree, part);
        if (st != tvx::kNoErr) out.status = st;
        offset += len;
    };
    if (child->IsFolder()) {
        place(kRecordFolder, CountADirRecSize(n, false), 0);
        return offset;
    }
    const std::uint64_t rsrc = resourceSizeOf(child);
    if (hasAssociatedRecords(tree) && rsrc != 0) {
        for (std::uint32_t k = 0, parts = extentRecords(rsrc); k < parts; ++k)
            place(kRecordResourceFork, CountADirRecSize(n, true), k);
    }
    for (std::uint32_t k = 0, parts = extentRecords(child->dataSize()); k < parts; ++k)
        place(kRecordDataFork, CountADirRecSize(n, fAppleExtension), k);
    return offset;
}

tvx::Status DPM_FS_ISO9660::writeDirectoryBlocks(const isoDirData& dir, const Tree& tree,
                                                 std::uint8_t* bytes) {
    DirectoryOut out{bytes, dir.size * kSectorSize};
    tvx::Status st = WriteDirectory(bytes, dir.node, kRecordSelf, tree);
    std::uint32_t offset = bytes[0];
    if (st == tvx::kNoErr) st = WriteDirectory(bytes + offset, dir.node, kRecordParent, tree);
    if (st != tvx::kNoErr) return st;
    offset += bytes[offset];
    // Records in identifier order (ECMA-119 9.3), as readers that search them expect.
    for (FS_Node* child : dir.records) {
        offset = NodeToDirRecBlk(out, offset, child, tree);
        if (out.status != tvx::kNoErr) return out.status;
    }
    return tvx::kNoErr;
}

tvx::Status DPM_FS_ISO9660::CreateDT(const Tree& tree) {
    if (!fDescriptors && !fAllHeaders) return tvx::kErrBadArgument;
    std::vector<std::uint8_t> scratch;
    for (const isoDirData& dir : tree.dirs) {
        std::uint8_t* bytes = headerBlock(dir.extent);
        if (bytes == nullptr) {
            scratch.assign(std::size_t(dir.size) * kSectorSize, 0);
            bytes = scratch.data();
        }
        const tvx::Status st = writeDirectoryBlocks(dir, tree, bytes);
        if (st != tvx::kNoErr) return st;
    }
    return tvx::kNoErr;
}

std::uint8_t* DPM_FS_ISO9660::headerBlock(std::uint32_t block) {
    if (block < 16 || block >= 16 + fHeaderBlocks) return nullptr;
    const std::size_t from16 = std::size_t(block - 16) * kSectorSize;
    if (fAllHeaders) return fAllHeaders.get() + from16;
    if (!fDescriptors) return nullptr;
    if (block < 16 + fDescriptorBlocks) return fDescriptors.get() + from16;
    for (const Tree& tree : trees())
        if (block >= tree.lPathTableBlock && block < tree.firstDirBlock)
            return tree.pathTables.get() + std::size_t(block - tree.lPathTableBlock) * kSectorSize;
    return nullptr;  // a directory block, made when it is streamed
}

tvx::Status DPM_FS_ISO9660::streamDirectoryBlock(std::uint32_t block, std::uint8_t* out) {
    const Tree* tree = nullptr;
    for (const Tree& t : trees())
        if (block >= t.firstDirBlock && block < t.firstDirBlock + t.dirBlocks) tree = &t;
    if (tree == nullptr) return kDPM_ErrHeaderSize;
    const std::vector<isoDirData>& dirs = tree->dirs;
    if (fCachedDir == nullptr || block < fCachedDir->extent ||
        block >= fCachedDir->extent + fCachedDir->size) {
        // Directories lie in list order, each after the last.
        auto it = std::upper_bound(dirs.begin(), dirs.end(), block,
                                   [](std::uint32_t b, const isoDirData& d) { return b < d.extent; });
        if (it == dirs.begin()) return kDPM_ErrHeaderSize;
        const isoDirData& dir = *(it - 1);
        if (block >= dir.extent + dir.size) return kDPM_ErrHeaderSize;
        fDirCache.assign(std::size_t(dir.size) * kSectorSize, 0);
        fCachedDir = nullptr;
        const tvx::Status st = writeDirectoryBlocks(dir, *tree, fDirCache.data());
        if (st != tvx::kNoErr) return st;
        fCachedDir = &dir;
    }
    std::memcpy(out, fDirCache.data() + std::size_t(block - fCachedDir->extent) * kSectorSize, kSectorSize);
    return tvx::kNoErr;
}

const std::uint8_t* DPM_FS_ISO9660::GetISO9660AllHeaders() {
    if (!fDescriptors || fAllHeaders) return fAllHeaders.get();
    // The whole area, for a hybrid to copy or a caller to inspect: made once, on demand.
    const std::size_t bytes = std::size_t(fHeaderBlocks) * kSectorSize;
    std::unique_ptr<std::uint8_t[]> all(new (std::nothrow) std::uint8_t[bytes]);
    if (!all) return nullptr;
    std::memset(all.get(), 0, bytes);
    std::memcpy(all.get(), fDescriptors.get(), std::size_t(fDescriptorBlocks) * kSectorSize);
    for (Tree& tree : trees()) {
        std::memcpy(all.get() + std::size_t(tree.lPathTableBlock - 16) * kSectorSize, tree.pathTables.get(),
                    std::size_t(2 * tree.pathTableBlocks) * kSectorSize);
        tree.pathTables.reset();
    }
    fDescriptors.reset();
    fAllHeaders = std::move(all);
    for (const Tree& tree : trees())
        if (CreateDT(tree) != tvx::kNoErr) return nullptr;
    return fAllHeaders.get();
}

tvx::Status DPM_FS_ISO9660::NextBlocks(void* buffer, std::uint32_t count, std::uint32_t* delivered) {
    if (buffer == nullptr || delivered == nullptr) return tvx::kErrBadArgument;
    *delivered = 0;
    const std::uint64_t imageBytes = std::uint64_t(TotalBlocks()) * kSectorSize;
    if (fPosition >= imageBytes) return tvx::kNoErr;

    const bool framed = fBlockSize == kXASectorSize;
    auto* base = static_cast<std::uint8_t*>(buffer);
    std::uint8_t* out = base + (framed ? std::size_t(count) * (kXASectorSize - kSectorSize) : 0);
    const std::uint64_t want =
        std::min<std::uint64_t>(std::uint64_t(count) * kSectorSize, imageBytes - fPosition);
    std::uint64_t produced = 0;

    constexpr std::uint64_t kSystemArea = 16 * kSectorSize;
    if (fPosition < kSystemArea) {
        const std::uint64_t n = std::min(kSystemArea - fPosition, want - produced);
        std::memset(out + produced, 0, std::size_t(n));
        produced += n;
        fPosition += n;
    }
    const std::uint64_t headerEnd = kSystemArea + std::uint64_t(fHeaderBlocks) * kSectorSize;
    tvx::Status status = tvx::kNoErr;
    while (produced < want && fPosition < headerEnd && status == tvx::kNoErr) {
        // Whole blocks: the system area and the header area end on block boundaries.
        const std::uint32_t block = std::uint32_t(fPosition / kSectorSize);
        if (const std::uint8_t* p = headerBlock(block))
            std::memcpy(out + produced, p, kSectorSize);
        else
            status = streamDirectoryBlock(block, out + produced);
        if (status != tvx::kNoErr) break;
        produced += kSectorSize;
        fPosition += kSectorSize;
    }
    if (fPosition >= headerEnd) {
        fDirCache.clear();
        fDirCache.shrink_to_fit();
        fCachedDir = nullptr;
    }
    if (status == tvx::kNoErr && produced < want) {
        std::uint32_t got = 0;
        status = GetBlockFromFiles(&fFileLocTable, out + produced, std::uint32_t(want - produced), &got);
        produced += got;
        fPosition += got;
    }

    *delivered = std::uint32_t(produced / kSectorSize);
    if (framed) {
        // Mode 2 sectors: each block behind an 8-byte (zero) sub-header, followed by 280 zero bytes.
        for (std::uint32_t i = 0; i < *delivered; ++i) {
            std::uint8_t* sector = base + std::size_t(i) * kXASectorSize;
            std::memmove(sector + 8, out + std::size_t(i) * kSectorSize, kSectorSize);
            std::memset(sector, 0, 8);
            std::memset(sector + 8 + kSectorSize, 0, kXASectorSize - 8 - kSectorSize);
        }
    }
    return status;
}

void DPM_FS_ISO9660::Term() {
    for (Tree& tree : fTrees) tree = Tree(tree.format);
    fDescriptors.reset();
    fAllHeaders.reset();
    fDirCache.clear();
    fCachedDir = nullptr;
}

tvx::Status DPM_FS_ISO9660::offsetDTRecords(std::uint8_t* directory, std::uint32_t length,
                                            std::uint32_t delta) {
    if (directory == nullptr) return tvx::kErrBadArgument;
    return shiftDirectory(directory, length, delta, 0);
}

tvx::Status DPM_FS_ISO9660::shiftDirectory(std::uint8_t* directory, std::uint32_t length, std::uint32_t delta,
                                           int depth) {
    if (length < 34 || directory[0] < 34 || directory[32] != 1 || directory[33] != 0)
        return kDPM_ErrNotDirectory;
    if (depth > 64) return tvx::kErrBadArgument;  // deeper than any directory tree we write
    std::uint32_t off = 0;
    while (off < length) {
        const std::uint32_t len = directory[off];
        if (len == 0) {
            off = (off / kSectorSize + 1) * kSectorSize;
            continue;
        }
        if (len < 34 || off + len > length) break;
        std::uint8_t* rec = directory + off;
        std::uint32_t extent = tvx::getLE32(rec + 2);
        const bool dotOrDotDot = rec[32] == 1 && (rec[33] == 0 || rec[33] == 1);
        if ((rec[25] & 0x02) != 0 && !dotOrDotDot && fAllHeaders) {
            // The subdirectory first, at its old place in the header buffer.
            const std::uint64_t at = (std::uint64_t(extent) - fSessionOffset - 16) * kSectorSize;
            const std::uint32_t size = tvx::getLE32(rec + 10);
            const std::uint64_t headerBytes = std::uint64_t(fHeaderBlocks) * kSectorSize;
            if (extent >= fSessionOffset + 16 && at + size <= headerBytes)
                shiftDirectory(fAllHeaders.get() + at, size, delta, depth + 1);
        }
        putBoth32(rec + 2, extent + delta);
        off += len;
    }
    return tvx::kNoErr;
}
