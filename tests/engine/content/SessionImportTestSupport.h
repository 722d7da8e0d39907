// Helpers of the session-import tests: sector readers over image files and memory, a temporary
// folder, running the outside ISO tools, reading their listings, two-session discs made with
// genisoimage, and a small writer of crafted ISO 9660 structures.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/content/SessionImport.h"
#include "platform/core/ByteOrder.h"
#include "platform/text/Text.h"
#include "tests/support/TempFolder.h"

extern char** environ;

namespace tvx::testing {

using TempDir = ::tvx::test::TempFolder;

// Runs a program found on PATH with its arguments (no shell); stdout and stderr go to *out.
inline int runTool(const std::vector<std::string>& args, std::string* out = nullptr) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    std::string text;
    char chunk[4096];
    ssize_t n;
    while ((n = read(fds[0], chunk, sizeof chunk)) > 0) text.append(chunk, std::size_t(n));
    close(fds[0]);
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    if (out) *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline bool toolOnPath(const char* name) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::stringstream ss(path);
    std::string dir;
    while (std::getline(ss, dir, ':')) {
        if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
    }
    return false;
}

// 2048-byte blocks of an image file; blocks past its end cannot be read.
class FileSectorReader final : public TNC_SectorReader {
  public:
    explicit FileSectorReader(const std::string& path) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~FileSectorReader() override {
        if (fd_ >= 0) close(fd_);
    }
    bool ReadBlocks(std::uint32_t block, std::uint32_t count, std::uint8_t* out) override {
        ++reads;
        const std::size_t bytes = std::size_t(count) * kTNC_BlockSize;
        const ssize_t n = pread(fd_, out, bytes, off_t(block) * kTNC_BlockSize);
        return n == ssize_t(bytes);
    }
    std::uint32_t reads = 0;

  private:
    int fd_;
};

// Blocks of a byte vector placed at block `base`; everything else cannot be read.
class MemorySectorReader final : public TNC_SectorReader {
  public:
    explicit MemorySectorReader(std::vector<std::uint8_t> data, std::uint32_t base = 0)
        : data_(std::move(data)), base_(base) {}
    bool ReadBlocks(std::uint32_t block, std::uint32_t count, std::uint8_t* out) override {
        ++reads;
        if (block < base_) return false;
        const std::uint64_t from = std::uint64_t(block - base_) * kTNC_BlockSize;
        const std::uint64_t bytes = std::uint64_t(count) * kTNC_BlockSize;
        if (from + bytes > data_.size()) return false;
        std::memcpy(out, data_.data() + from, bytes);
        return true;
    }
    std::uint32_t reads = 0;

  private:
    std::vector<std::uint8_t> data_;
    std::uint32_t base_;
};

// ---- isoinfo listings ----

struct ListedItem {
    bool folder = false;
    std::uint64_t size = 0;
    std::uint32_t extent = 0;
    unsigned flags = 0;  // the record's file flags (ECMA-119, 9.1.6)
    std::string date;    // the recorded day as isoinfo prints it ("May  1 2024")
};

inline constexpr const char* kForkSuffix = " (resource fork)";

// "isoinfo -l" output as path ("A\B\x", names as printed) to item; "." and ".." left out; an
// associated record's path ends in kForkSuffix.
inline std::map<std::string, ListedItem> parseIsoinfoListing(const std::string& text) {
    std::map<std::string, ListedItem> out;
    static const std::regex dirLine("^Directory listing of /(.*)$");
    static const std::regex entry(
        R"(^([d-])\S+\s+\d+\s+\d+\s+\d+\s+(\d+)\s+(\w+\s+\d+\s+\d+)\s+\[\s*(\d+)\s+(\w+)\]\s\s(.*?) ?$)");
    std::string dir;
    std::stringstream ss(text);
    std::string line;
    std::smatch m;
    while (std::getline(ss, line)) {
        if (std::regex_match(line, m, dirLine)) {
            dir = m[1].str();
            if (!dir.empty() && dir.back() == '/') dir.pop_back();
            for (auto& c : dir)
                if (c == '/') c = '\\';
            continue;
        }
        if (!std::regex_match(line, m, entry)) continue;
        const std::string name = m[6].str();
        if (name == "." || name == "..") continue;
        ListedItem item;
        item.folder = m[1].str() == "d";
        item.size = std::stoull(m[2].str());
        item.date = m[3].str();
        item.extent = static_cast<std::uint32_t>(std::stoul(m[4].str()));
        item.flags = static_cast<unsigned>(std::stoul(m[5].str(), nullptr, 16));
        // An associated record (a resource fork) shares its file's name.
        out[(dir.empty() ? name : dir + "\\" + name) + ((item.flags & 0x04) ? kForkSuffix : "")] = item;
    }
    return out;
}

// Every node below the root as path to item, folders and files.
inline void collectTree(const FS_Node* node, const std::string& prefix,
                        std::map<std::string, const FS_Node*>* out) {
    for (const auto& [title, child] : node->GetChildren()) {
        const std::string p =
            prefix.empty() ? std::string(child->GetTitle()) : prefix + "\\" + child->GetTitle();
        (*out)[p] = child;
        if (child->IsFolder()) collectTree(child, p, out);
    }
}

// ---- Two-session discs ----

inline std::vector<std::uint8_t> readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream f(path, std::ios::binary);
    f << bytes;
}

struct TwoSessionDisc {
    std::string image;  // the whole disc: each session at its address, the gap sparse
    std::string session1, session2;
    std::uint32_t start2 = 0;
    std::uint32_t blocks1 = 0, blocks2 = 0;
};

// Session 1 of src1 at block 0; session 2 of src2 (which carries session 1's files on) at the
// block a CD would give it (lead-out, lead-in and pre-gap after session 1), rounded up to 32 so
// that xorriso's table-of-contents scan of an image file finds it too.
inline bool makeTwoSessionDisc(const TempDir& dir, const std::string& src1, const std::string& src2,
                               const std::vector<std::string>& options, TwoSessionDisc* disc) {
    disc->session1 = dir / "s1.iso";
    disc->session2 = dir / "s2.iso";
    disc->image = dir / "disc.img";
    std::string log;
    std::vector<std::string> a{"genisoimage", "-quiet"};
    a.insert(a.end(), options.begin(), options.end());
    std::vector<std::string> first = a;
    first.insert(first.end(), {"-o", disc->session1, src1});
    if (runTool(first, &log) != 0) {
        ADD_FAILURE() << log;
        return false;
    }
    disc->blocks1 = static_cast<std::uint32_t>(std::filesystem::file_size(disc->session1) / kTNC_BlockSize);
    disc->start2 = (disc->blocks1 + 11400 + 31) / 32 * 32;
    std::vector<std::string> second = a;
    second.insert(second.end(), {"-C", "0," + std::to_string(disc->start2), "-M", disc->session1, "-o",
                                 disc->session2, src2});
    if (runTool(second, &log) != 0) {
        ADD_FAILURE() << log;
        return false;
    }
    disc->blocks2 = static_cast<std::uint32_t>(std::filesystem::file_size(disc->session2) / kTNC_BlockSize);
    std::filesystem::copy_file(disc->session1, disc->image);
    const auto s2 = readFile(disc->session2);
    std::fstream f(disc->image, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(std::streamoff(disc->start2) * kTNC_BlockSize);
    f.write(reinterpret_cast<const char*>(s2.data()), std::streamsize(s2.size()));
    return f.good();
}

// ---- Crafted ISO 9660 structures ----

// One directory record; `su` goes to the system-use area.
inline std::vector<std::uint8_t> dirRecord(const std::string& name, std::uint32_t extent, std::uint32_t size,
                                           std::uint8_t flags, const std::vector<std::uint8_t>& su = {}) {
    const std::size_t nameLen = name.size();
    std::size_t len = 33 + nameLen + ((nameLen & 1) ? 0 : 1) + su.size();
    len += len & 1;
    std::vector<std::uint8_t> r(len, 0);
    r[0] = static_cast<std::uint8_t>(len);
    putBoth32(&r[2], extent);
    putBoth32(&r[10], size);
    r[18] = 126;  // 2026
    r[19] = 12;
    r[20] = 14;
    r[21] = 10;
    r[22] = 30;
    r[23] = 5;
    r[25] = flags;
    putBoth16(&r[28], 1);
    r[32] = static_cast<std::uint8_t>(nameLen);
    if (nameLen) std::memcpy(&r[33], name.data(), nameLen);
    if (!su.empty()) std::memcpy(&r[33 + nameLen + ((nameLen & 1) ? 0 : 1)], su.data(), su.size());
    return r;
}

inline std::vector<std::uint8_t> ucs2(const std::u16string& s) {
    std::vector<std::uint8_t> out(s.size() * 2);
    for (std::size_t i = 0; i < s.size(); ++i) putBE16(&out[2 * i], static_cast<std::uint16_t>(s[i]));
    return out;
}

inline std::vector<std::uint8_t> appleExtension(const char type[4], const char creator[4],
                                                std::uint16_t flags) {
    std::vector<std::uint8_t> aa{'A', 'A', 14, 2};
    aa.insert(aa.end(), type, type + 4);
    aa.insert(aa.end(), creator, creator + 4);
    aa.push_back(static_cast<std::uint8_t>(flags >> 8));
    aa.push_back(static_cast<std::uint8_t>(flags));
    return aa;
}

// ---- Rock Ridge entries (SUSP 1.12, RRIP 1.12) ----

// A system-use entry: its signature, length, version 1 and data.
inline std::vector<std::uint8_t> suspEntry(const char sig[2], const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> e{std::uint8_t(sig[0]), std::uint8_t(sig[1]), std::uint8_t(4 + data.size()), 1};
    e.insert(e.end(), data.begin(), data.end());
    return e;
}
// The SUSP indicator of the root's own record.
inline std::vector<std::uint8_t> spEntry() {
    return suspEntry("SP", {0xBE, 0xEF, 0});
}
// An alternate name, or a part of one that goes on in the next "NM" (flags 1).
inline std::vector<std::uint8_t> nmEntry(const std::string& name, std::uint8_t flags = 0) {
    std::vector<std::uint8_t> d{flags};
    d.insert(d.end(), name.begin(), name.end());
    return suspEntry("NM", d);
}
// A symbolic link's components: each {flags, text}.
inline std::vector<std::uint8_t> slEntry(const std::vector<std::pair<std::uint8_t, std::string>>& parts) {
    std::vector<std::uint8_t> d{0};
    for (const auto& [flags, text] : parts) {
        d.push_back(flags);
        d.push_back(std::uint8_t(text.size()));
        d.insert(d.end(), text.begin(), text.end());
    }
    return suspEntry("SL", d);
}
inline std::vector<std::uint8_t> pxEntry(std::uint32_t mode) {
    std::vector<std::uint8_t> d(32, 0);
    putBoth32(d.data(), mode);
    putBoth32(d.data() + 8, 1);
    return suspEntry("PX", d);
}
inline std::vector<std::uint8_t> ceEntry(std::uint32_t block, std::uint32_t offset, std::uint32_t length) {
    std::vector<std::uint8_t> d(24, 0);
    putBoth32(d.data(), block);
    putBoth32(d.data() + 8, offset);
    putBoth32(d.data() + 16, length);
    return suspEntry("CE", d);
}
inline std::vector<std::uint8_t> clEntry(std::uint32_t block) {
    std::vector<std::uint8_t> d(8, 0);
    putBoth32(d.data(), block);
    return suspEntry("CL", d);
}
inline std::vector<std::uint8_t> concat(std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A disc image held in memory, block by block.
class CraftedDisc {
  public:
    explicit CraftedDisc(std::uint32_t blocks = 64) : bytes(std::size_t(blocks) * kTNC_BlockSize, 0) {}

    std::uint8_t* block(std::uint32_t b) {
        if ((std::size_t(b) + 1) * kTNC_BlockSize > bytes.size())
            bytes.resize((std::size_t(b) + 1) * kTNC_BlockSize, 0);
        return bytes.data() + std::size_t(b) * kTNC_BlockSize;
    }

    // A volume descriptor of `type` at block b, its root directory record pointing at root/size.
    void descriptor(std::uint32_t b, std::uint8_t type, std::uint32_t root, std::uint32_t rootSize,
                    const std::vector<std::uint8_t>& volumeId = {}, const char* escape = nullptr,
                    std::uint8_t version = 1) {
        std::uint8_t* d = block(b);
        std::memset(d, 0, kTNC_BlockSize);
        d[0] = type;
        std::memcpy(d + 1, "CD001", 5);
        d[6] = version;
        if (type == 1 || type == 2) {
            std::memset(d + 40, type == 1 ? ' ' : 0, 32);
            if (type == 2 && escape)
                for (int i = 0; i < 16; ++i) putBE16(d + 40 + 2 * i, ' ');
            if (!volumeId.empty())
                std::memcpy(d + 40, volumeId.data(), std::min<std::size_t>(volumeId.size(), 32));
            if (escape) std::memcpy(d + 88, escape, std::strlen(escape));
            const auto rec = dirRecord(std::string(1, '\0'), root, rootSize, 0x02);
            std::memcpy(d + 156, rec.data(), 34);
            std::memcpy(d + 813, "2024031512304500", 16);
        }
    }
    void terminator(std::uint32_t b) { descriptor(b, 0xFF, 0, 0); }

    // A directory at block b from records (padding to the next block where one does not fit),
    // starting with its own and its parent's record. Answers its size in bytes (whole blocks).
    // `selfSystemUse` goes to the system-use area of its own record (a root's "SP").
    std::uint32_t directory(std::uint32_t b, std::uint32_t parent,
                            const std::vector<std::vector<std::uint8_t>>& records,
                            std::uint32_t sizeOverride = 0,
                            const std::vector<std::uint8_t>& selfSystemUse = {}) {
        std::vector<std::vector<std::uint8_t>> all;
        all.push_back(dirRecord(std::string(1, '\0'), b, 0, 0x02, selfSystemUse));
        all.push_back(dirRecord(std::string(1, '\1'), parent, 0, 0x02));
        all.insert(all.end(), records.begin(), records.end());
        std::vector<std::uint8_t> data;
        for (const auto& r : all) {
            const std::size_t used = data.size() % kTNC_BlockSize;
            if (used + r.size() > kTNC_BlockSize) data.resize(data.size() + (kTNC_BlockSize - used), 0);
            data.insert(data.end(), r.begin(), r.end());
        }
        const std::uint32_t size =
            static_cast<std::uint32_t>((data.size() + kTNC_BlockSize - 1) / kTNC_BlockSize * kTNC_BlockSize);
        data.resize(size, 0);
        const std::uint32_t recorded = sizeOverride ? sizeOverride : size;
        putBoth32(&data[10], recorded);
        for (std::uint32_t i = 0; i < size / kTNC_BlockSize; ++i)
            std::memcpy(block(b + i), data.data() + std::size_t(i) * kTNC_BlockSize, kTNC_BlockSize);
        return recorded;
    }

    // A primary descriptor at 16 and a terminator at 17, the root directory at `root`.
    void primaryVolume(std::uint32_t root, std::uint32_t rootSize, const std::string& volumeId = "CRAFTED") {
        descriptor(16, 1, root, rootSize, std::vector<std::uint8_t>(volumeId.begin(), volumeId.end()));
        terminator(17);
    }

    // A reader of the disc. Descriptors that give no volume space size get kVolumeBlocks: records
    // may point at blocks the crafted disc leaves out.
    static constexpr std::uint32_t kVolumeBlocks = 4096;
    MemorySectorReader reader() const {
        std::vector<std::uint8_t> b = bytes;
        const std::uint32_t blocks = static_cast<std::uint32_t>(b.size() / kTNC_BlockSize);
        for (std::uint32_t i = 16; i < 36 && i < blocks; ++i) {
            std::uint8_t* d = b.data() + std::size_t(i) * kTNC_BlockSize;
            if ((d[0] == 1 || d[0] == 2) && std::memcmp(d + 1, "CD001", 5) == 0 && getBE32(d + 84) == 0)
                putBoth32(d + 80, std::max(blocks, kVolumeBlocks));
        }
        return MemorySectorReader(std::move(b));
    }

    std::vector<std::uint8_t> bytes;
};

// ---- Trees ----

struct TreeHolder {
    FS_Tree* tree = nullptr;
    ~TreeHolder() { delete tree; }
};

inline std::map<std::string, const FS_Node*> treeItems(const FS_Tree* tree) {
    std::map<std::string, const FS_Node*> items;
    collectTree(tree->GetRootNode(), "", &items);
    return items;
}

inline const FS_Node* findNoCase(const std::map<std::string, const FS_Node*>& items,
                                 std::initializer_list<const char*> paths) {
    for (const char* p : paths)
        for (const auto& [path, node] : items)
            if (strcasecmp(path.c_str(), p) == 0) return node;
    return nullptr;
}

// Every listed item is in the tree with its size and extent, and nothing else is.
inline void expectSameAsListing(const FS_Tree* tree, const std::map<std::string, ListedItem>& listed) {
    ASSERT_FALSE(listed.empty());
    const auto items = treeItems(tree);
    std::size_t matched = 0;
    for (const auto& [path, item] : listed) {
        if (item.flags & 0x04) continue;  // a resource fork, checked with its file
        std::string expected = path;
        if (expected.size() > 2 && expected.compare(expected.size() - 2, 2, ";1") == 0)
            expected.resize(expected.size() - 2);
        // Titles hold at most 255 bytes, cut between characters.
        std::string cut;
        std::stringstream parts(expected);
        for (std::string part; std::getline(parts, part, '\\');) {
            part.resize(tvx::text::utf8CutPoint(part, kTNC_MaxTitleBytes));
            cut += (cut.empty() ? "" : "\\") + part;
        }
        auto it = items.find(cut);
        ASSERT_NE(it, items.end()) << "missing " << cut;
        const FS_Node* n = it->second;
        EXPECT_TRUE(n->IsISO9660ImportItem()) << cut;
        EXPECT_EQ(n->IsFolder(), item.folder) << cut;
        if (!item.folder) {
            EXPECT_EQ(n->dataSize(), item.size) << cut;
            EXPECT_EQ(n->GetISO9660LBN_Data(), item.extent) << cut;
        }
        EXPECT_TRUE(tvx::text::isValidUtf8(n->GetTitle())) << cut;
        ++matched;
    }
    EXPECT_EQ(matched, items.size());
}

// ---- The kinds of generated discs ----

struct Fixture {
    const char* name;
    std::vector<std::string> options;  // genisoimage options of both sessions
    bool joliet;                       // names come from the Joliet tree
    bool rockRidge = false;            // names come from the Rock Ridge entries
};

inline const Fixture kFixtures[] = {
    {"plain", {"-D"}, false},
    {"joliet", {"-J", "-joliet-long", "-D", "-input-charset", "utf-8"}, true},
    {"apple", {"-apple", "-r", "-D", "-hfs-type", "ABCD", "-hfs-creator", "WXYZ"}, false, true},
    // Rock Ridge beside Joliet: its names are taken.
    {"rockridgejoliet", {"-R", "-J", "-joliet-long", "-D", "-input-charset", "utf-8"}, false, true},
    // ISO 9660:1999 descriptors (type 2 without a Joliet escape), alone and beside Joliet.
    {"iso1999", {"-iso-level", "4"}, false},
    {"iso1999joliet", {"-iso-level", "4", "-J", "-joliet-long"}, true},
};

// A two-session disc of one kind: session 1 with a few files, session 2 adding accented and long
// names and deep folders.
struct GeneratedDisc {
    bool build(const Fixture& kind) {
        joliet = kind.joliet;
        rockRidge = kind.rockRidge;
        const std::string s1 = dir / "src1", s2 = dir / "src2";
        writeFile(s1 + "/readme.txt", "hello\n");
        writeFile(s1 + "/Docs/notes.txt", std::string(5000, 'n'));
        writeFile(s1 + "/Docs/empty", "");
        writeFile(s2 + "/Neu/Übersicht über Änderungen.txt", "x");
        writeFile(s2 + "/Neu/b", "abc");
        std::string deep = s2 + "/deep";
        for (int i = 1; i <= 11; ++i) deep += "/level" + std::to_string(i);
        writeFile(deep + "/bottom.dat", std::string(3000, 'b'));
        writeFile(s2 + "/" + std::string(90, 'L') + "ongname-é.txt", "long");
        return makeTwoSessionDisc(dir, s1, s2, kind.options, &disc);
    }

    // isoinfo's listing of the session starting at `start` of the whole disc image.
    std::map<std::string, ListedItem> listing(std::uint32_t start) {
        std::vector<std::string> args{"isoinfo", "-l", "-i", disc.image};
        // isoinfo prints Joliet names in an 8-bit set at most: Latin-1, made UTF-8 here. Rock Ridge
        // names are the bytes the files had.
        if (joliet) args.insert(args.end(), {"-J", "-j", "iso8859-1"});
        if (rockRidge) args.push_back("-R");
        if (start) args.insert(args.end(), {"-T", std::to_string(start)});
        std::string out;
        EXPECT_EQ(runTool(args, &out), 0) << out;
        if (!joliet) return parseIsoinfoListing(out);
        std::string utf8;
        for (const unsigned char c : out) {
            if (c < 0x80) {
                utf8 += char(c);
            } else {
                utf8 += char(0xC0 | (c >> 6));
                utf8 += char(0x80 | (c & 0x3F));
            }
        }
        return parseIsoinfoListing(utf8);
    }

    TempDir dir;
    TwoSessionDisc disc;
    bool joliet = false;
    bool rockRidge = false;
};

}  // namespace tvx::testing
