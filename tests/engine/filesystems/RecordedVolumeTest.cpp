// The volume a data track records, and the .iso verdict on files: whole images of every kind our
// builder and genisoimage make are taken at their recorded size; zeros, garbage, images cut before
// and inside their descriptors and volumes longer than their file are refused, naming the file,
// what is missing and both sizes.
//
// Every crafted case has a seed of the fuzz target in tests/fixtures/fuzz/fuzz_recorded_volume
// (written by this test when TVX_WRITE_RECORDED_VOLUME_SEEDS names a folder), and the seed must
// give the case's verdict.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/readers/RecordedVolume.h"
#include "platform/core/ByteOrder.h"
#include "tests/engine/filesystems/SparseTrack.h"
#include "tests/support/TempFolder.h"

#ifndef TVX_MKIMAGE
#error "the test needs the path of the mkimage tool"
#endif

namespace {

constexpr std::size_t kBlock = 2048;
using Bytes = std::vector<std::uint8_t>;

Bytes readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

bool haveTool(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// A file's bytes as a track of its whole blocks.
class ImageReader : public ISO9660SectorReader {
  public:
    explicit ImageReader(const Bytes& b) : bytes_(b) {}
    bool ReadBlocks(std::uint32_t block, std::uint32_t count, std::uint8_t* out) override {
        const std::uint64_t end = (std::uint64_t(block) + count) * kBlock;
        if (end > bytes_.size()) return false;
        std::copy(bytes_.begin() + std::ptrdiff_t(std::uint64_t(block) * kBlock),
                  bytes_.begin() + std::ptrdiff_t(end), out);
        return true;
    }

  private:
    const Bytes& bytes_;
};

RecordedVolume readImage(const Bytes& b, std::uint64_t start = 0) {
    ImageReader r(b);
    return RecordedVolume_Read(r, b.size() / kBlock, start);
}

std::uint64_t blocksOf(const Bytes& b) {
    return b.size() / kBlock;
}

Bytes cut(const Bytes& b, std::uint64_t blocks) {
    return Bytes(b.begin(),
                 b.begin() + std::ptrdiff_t(std::min<std::uint64_t>(blocks, blocksOf(b)) * kBlock));
}

// Images made once for the whole suite: our builder's, and genisoimage's UDF bridge.
class RecordedVolumeTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new tvx::test::TempFolder("tvx-recvol");
        const std::string src = dir_->file("src");
        std::filesystem::create_directories(src + "/docs");
        std::ofstream(src + "/readme.txt") << "a volume of a few files\n";
        std::ofstream(src + "/docs/blob.bin") << std::string(300000, '\0');  // sparse seeds
        auto make = [&](const std::string& name, const std::string& options) {
            const std::string out = dir_->file(name);
            const std::string cmd = std::string(TVX_MKIMAGE) + " --fake-time 1078646703 " + options + " '" +
                                    src + "' '" + out + "' >/dev/null 2>&1";
            if (std::system(cmd.c_str()) == 0) (*images_)[name] = readFile(out);
        };
        images_ = new std::map<std::string, Bytes>;
        make("iso", "--format 0x100");
        make("joliet", "--format 0x200");
        make("hfs", "--format 1");
        make("hfsplus", "--format 2");
        make("hybrid", "--format 0x202");
        make("session", "--format 0x100 --session-start 3000");
        if (haveTool("xorriso")) {  // an EFI partition appended behind the volume, in an MBR or a GPT
            const std::string efi = dir_->file("efi.img");
            std::mt19937 rng(7);
            std::string bytes(300 * kBlock, '\0');
            for (char& c : bytes) c = char(rng());
            std::ofstream(efi, std::ios::binary) << bytes;
            for (const auto& [name, table] : {std::pair<const char*, const char*>{"appended-mbr", ""},
                                              {"appended-gpt", " -appended_part_as_gpt"}}) {
                const std::string out = dir_->file(name);
                const std::string cmd = "xorriso -as mkisofs -quiet -no-pad -V APPENDED -o '" + out +
                                        "' -append_partition 2 0xef '" + efi + "'" + table + " '" + src +
                                        "' >/dev/null 2>&1";
                if (std::system(cmd.c_str()) == 0) (*images_)[name] = readFile(out);
            }
        }
        if (haveTool("genisoimage")) {  // a UDF bridge
            const std::string out = dir_->file("udf");
            if (std::system(("genisoimage -quiet -udf -o '" + out + "' '" + src + "' 2>/dev/null").c_str()) ==
                0)
                (*images_)["udf"] = readFile(out);
        }
    }
    static void TearDownTestSuite() {
        delete images_;
        delete dir_;
    }

  public:
    const Bytes& image(const std::string& name) {
        auto it = images_->find(name);
        if (it == images_->end()) {
            ADD_FAILURE() << "no " << name << " image could be made";
            static const Bytes none;
            return none;
        }
        return it->second;
    }

  protected:
    static tvx::test::TempFolder* dir_;
    static std::map<std::string, Bytes>* images_;
};
tvx::test::TempFolder* RecordedVolumeTest::dir_ = nullptr;
std::map<std::string, Bytes>* RecordedVolumeTest::images_ = nullptr;

TEST_F(RecordedVolumeTest, WholeImagesOfEveryKindRecordTheirOwnSize) {
    struct Whole {
        const char* name;
        bool iso, udf, hfs, hfsPlus;
    };
    for (const Whole& w :
         {Whole{"iso", true, false, false, false}, Whole{"joliet", true, false, false, false},
          Whole{"hfs", false, false, true, false}, Whole{"hfsplus", false, false, false, true},
          Whole{"hybrid", true, false, false, true}, Whole{"udf", true, true, false, false}}) {
        SCOPED_TRACE(w.name);
        const Bytes& b = image(w.name);
        if (b.empty()) continue;
        const RecordedVolume v = readImage(b);
        EXPECT_EQ(v.iso9660, w.iso);
        EXPECT_EQ(v.udf, w.udf);
        EXPECT_EQ(v.hfs, w.hfs);
        EXPECT_EQ(v.hfsPlus, w.hfsPlus);
        EXPECT_EQ(v.endBlock, blocksOf(b)) << "of " << blocksOf(b);
        EXPECT_EQ(v.cut, "");
        EXPECT_EQ(v.malformed, "");
        EXPECT_EQ(RecordedVolume_ImageRefusal(v, "x.iso", b.size()), "");
        // Padding behind the volume (a copied track's run-out) keeps it whole.
        Bytes padded = b;
        padded.resize(b.size() + 300 * kBlock);
        EXPECT_EQ(RecordedVolume_ImageRefusal(readImage(padded), "x.iso", padded.size()), "");
        EXPECT_EQ(readImage(padded).endBlock, blocksOf(b));
    }
}

// A later session's volume counts from the disc's start: read as a track starting there, it ends
// where the track does.
TEST_F(RecordedVolumeTest, ALaterSessionCountsFromTheDiscsStart) {
    const Bytes& b = image("session");
    ASSERT_FALSE(b.empty());
    EXPECT_EQ(readImage(b, 3000).endBlock, blocksOf(b));
    EXPECT_TRUE(readImage(b, 3000).iso9660);
}

struct Crafted {
    const char* name;
    std::function<Bytes(RecordedVolumeTest&)> make;
    std::string refusal;  // the whole text, "x.iso" for the name
};

std::string sizes(std::uint64_t blocks) {
    return std::to_string(blocks) + " blocks (" + std::to_string(blocks * kBlock) + " bytes)";
}

TEST_F(RecordedVolumeTest, CraftedFilesAreRefusedNamingWhatIsMissingAndBothSizes) {
    const Bytes& iso = image("iso");
    const Bytes& udf = image("udf");
    ASSERT_FALSE(iso.empty());
    const std::uint64_t isoBlocks = blocksOf(iso);
    const std::string noVolume =
        " is not a disc image: it has no volume descriptors at block 16 (ISO 9660 or UDF) and no HFS volume; "
        "the file holds ";
    std::vector<Crafted> cases = {
        {"zeros", [](RecordedVolumeTest&) { return Bytes(40 * kBlock, 0); }, "x.iso" + noVolume + sizes(40)},
        {"garbage",
         [](RecordedVolumeTest&) {
             std::mt19937 rng(52);
             Bytes b(17 * kBlock);
             for (auto& x : b) x = std::uint8_t(rng());
             return b;
         },
         "x.iso" + noVolume + sizes(17)},
        {"cut_before_descriptors", [&](RecordedVolumeTest&) { return cut(iso, 16); },
         "x.iso is cut short: it ends before the volume descriptors at block 16; the file holds " +
             sizes(16)},
        {"cut_inside_descriptors", [&](RecordedVolumeTest&) { return cut(iso, 17); },
         "x.iso is cut short: the last " + sizes(isoBlocks - 17) +
             " of its volume are missing; the volume records " + sizes(isoBlocks) + ", the file holds " +
             sizes(17)},
        {"volume_one_block_longer", [&](RecordedVolumeTest&) { return cut(iso, isoBlocks - 1); },
         "x.iso is cut short: the last block (2048 bytes) of its volume is missing; the volume records " +
             sizes(isoBlocks) + ", the file holds " + sizes(isoBlocks - 1)},
        {"volume_longer_than_file", [&](RecordedVolumeTest&) { return cut(iso, isoBlocks / 2); },
         "x.iso is cut short: the last " + sizes(isoBlocks - isoBlocks / 2) +
             " of its volume are missing; the volume records " + sizes(isoBlocks) + ", the file holds " +
             sizes(isoBlocks / 2)},
        {"no_terminator",
         [&](RecordedVolumeTest&) {
             Bytes b = iso;  // the descriptors after the primary one wiped
             std::fill(b.begin() + 17 * kBlock, b.begin() + 20 * kBlock, 0);
             return b;
         },
         "x.iso is not a disc image: its volume descriptor set has no terminator; the file holds " +
             sizes(isoBlocks)},
        {"no_volume_size",
         [&](RecordedVolumeTest&) {
             Bytes b = iso;
             std::fill(b.begin() + 16 * kBlock + 80, b.begin() + 16 * kBlock + 88, 0);
             return b;
         },
         "x.iso is not a disc image: its primary volume descriptor records no volume size; the file holds " +
             sizes(isoBlocks)},
        {"hfs_cut_short", [&](RecordedVolumeTest& t) { return cut(t.image("hfs"), 30); },
         "x.iso is cut short: the last " + sizes(blocksOf(image("hfs")) - 30) +
             " of its volume are missing; the volume records " + sizes(blocksOf(image("hfs"))) +
             ", the file holds " + sizes(30)},
    };
    // A UDF volume alone: its recognition sequence at block 16, the ISO 9660 set gone.
    auto udfOnly = [&](RecordedVolumeTest&) {
        Bytes b = udf;
        std::fill(b.begin() + 16 * kBlock, b.begin() + 32 * kBlock, 0);
        const char* ids[] = {"BEA01", "NSR02", "TEA01"};
        for (int i = 0; i < 3; ++i) {
            b[(16 + i) * kBlock + 1 + 5] = 1;  // structure version
            std::copy(ids[i], ids[i] + 5, b.begin() + std::ptrdiff_t((16 + i) * kBlock + 1));
        }
        return b;
    };
    if (!udf.empty()) {
        cases.push_back({"udf_only_whole", udfOnly, ""});
        cases.push_back({"udf_cut_before_anchor", [&](RecordedVolumeTest& t) { return cut(udfOnly(t), 200); },
                         "x.iso is cut short: it ends before UDF's anchor volume descriptor pointer at block "
                         "256; the file holds " +
                             sizes(200)});
    }
    const char* seeds = std::getenv("TVX_WRITE_RECORDED_VOLUME_SEEDS");
    for (const Crafted& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes b = c.make(*this);
        const RecordedVolume v = readImage(b);
        EXPECT_EQ(RecordedVolume_ImageRefusal(v, "x.iso", b.size()), c.refusal);
        // The fuzz seed of the case reads the same.
        const Bytes seed = sparsetrack::encode(b, blocksOf(b), 0, 300);
        if (seeds)
            std::ofstream(std::string(seeds) + "/" + c.name, std::ios::binary)
                .write(reinterpret_cast<const char*>(seed.data()), std::streamsize(seed.size()));
        sparsetrack::Track t;
        ASSERT_TRUE(sparsetrack::parse(seed.data(), seed.size(), &t));
        const RecordedVolume fromSeed = RecordedVolume_Read(t, t.blocks, t.start);
        EXPECT_EQ(RecordedVolume_ImageRefusal(fromSeed, "x.iso", b.size()), c.refusal) << "from the seed";
        const std::string stored =
            std::string(TVX_SOURCE_DIR) + "/tests/fixtures/fuzz/fuzz_recorded_volume/" + c.name;
        EXPECT_TRUE(std::filesystem::exists(stored)) << "no fuzz seed " << stored;
    }
}

// A drive's track with an unreadable block among the descriptors is not "no volume": the reader
// says where it could not read.
TEST_F(RecordedVolumeTest, AnUnreadableDescriptorIsACutNotAnEmptyTrack) {
    const Bytes& iso = image("iso");
    ASSERT_FALSE(iso.empty());
    class Failing : public ImageReader {
      public:
        using ImageReader::ImageReader;
        bool ReadBlocks(std::uint32_t block, std::uint32_t count, std::uint8_t* out) override {
            if (block <= 17 && block + count > 17) return false;
            return ImageReader::ReadBlocks(block, count, out);
        }
    } reader(iso);
    const RecordedVolume v = RecordedVolume_Read(reader, blocksOf(iso));
    EXPECT_FALSE(v.iso9660);
    EXPECT_EQ(v.cut, "the volume descriptor set terminator");
    EXPECT_EQ(v.cutBlock, 17u);
    EXPECT_EQ(v.endBlock, blocksOf(iso)) << "the primary descriptor was read";
}

// A machine starting from a disc reads the partition table at its first block: an EFI partition
// appended behind the ISO 9660 volume (as installer images have it) is contents, and so is a GPT's
// backup at the image's last sector. The volume's own end stays its own.
TEST_F(RecordedVolumeTest, PartitionsAppendedBehindTheVolumeEndTheContents) {
    for (const char* name : {"appended-mbr", "appended-gpt"}) {
        SCOPED_TRACE(name);
        const Bytes& b = image(name);
        if (b.empty()) continue;
        const RecordedVolume v = readImage(b);
        EXPECT_TRUE(v.iso9660);
        // Written without padding, the image ends with its last partition, or with the GPT's backup.
        EXPECT_EQ(v.partitionEnd, blocksOf(b));
        EXPECT_EQ(v.contentsEnd(), blocksOf(b));
        EXPECT_LE(v.endBlock + 300, blocksOf(b)) << "the volume ends before the EFI partition";
        // A later session's first block is not the disc's: no machine reads a table there.
        EXPECT_EQ(readImage(b, 3000).partitionEnd, 0u);
    }
    const RecordedVolume plain = readImage(image("joliet"));
    EXPECT_EQ(plain.partitionEnd, 0u);
    EXPECT_EQ(plain.contentsEnd(), plain.endBlock);
}

namespace {

// CRC-32 (ISO 3309, as UEFI uses it), bit by bit: the test's own, apart from the reader's.
std::uint32_t crc32(const std::uint8_t* p, std::size_t n) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}

struct MbrEntry {
    std::uint8_t boot, type;
    std::uint32_t first, sectors;
};
void putMbr(Bytes& b, const std::vector<MbrEntry>& entries) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        std::uint8_t* e = b.data() + 446 + i * 16;
        e[0] = entries[i].boot;
        e[4] = entries[i].type;
        tvx::putLE32(e + 8, entries[i].first);
        tvx::putLE32(e + 12, entries[i].sectors);
    }
    b[510] = 0x55;
    b[511] = 0xAA;
}

// A GPT in sectors of `sector` bytes (UEFI 2.10, 5.3): its header at LBA 1, `count` entries of 128
// bytes from LBA 2, one partition per {first, last}, the backup header at `alternate`.
struct Gpt {
    std::uint32_t sector = 512;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> partitions;
    std::uint64_t alternate = 0;
    std::uint32_t count = 128;
    std::uint64_t entriesLBA = 2;
    bool badHeaderCRC = false, badEntriesCRC = false;
};
void putGpt(Bytes& b, const Gpt& g) {
    Bytes entries(std::size_t(std::min<std::uint32_t>(g.count, 128)) * 128, 0);
    for (std::size_t i = 0; i < g.partitions.size(); ++i) {
        std::uint8_t* e = entries.data() + i * 128;
        e[0] = 0x28;  // any type GUID but zeros
        e[15] = 0xC1;
        tvx::putLE64(e + 32, g.partitions[i].first);
        tvx::putLE64(e + 40, g.partitions[i].second);
    }
    const std::uint64_t at = g.entriesLBA * g.sector;
    if (at + entries.size() <= b.size())
        std::copy(entries.begin(), entries.end(), b.begin() + std::ptrdiff_t(at));
    std::uint8_t* h = b.data() + g.sector;
    std::memcpy(h, "EFI PART", 8);
    tvx::putLE32(h + 8, 0x00010000);
    tvx::putLE32(h + 12, 92);
    tvx::putLE64(h + 24, 1);
    tvx::putLE64(h + 32, g.alternate);
    tvx::putLE64(h + 72, g.entriesLBA);
    tvx::putLE32(h + 80, g.count);
    tvx::putLE32(h + 84, 128);
    tvx::putLE32(h + 88, crc32(entries.data(), entries.size()) ^ (g.badEntriesCRC ? 1u : 0u));
    tvx::putLE32(h + 16, 0);
    tvx::putLE32(h + 16, crc32(h, 92) ^ (g.badHeaderCRC ? 1u : 0u));
}

}  // namespace

// Partition tables are outside input: each entry is bounded, a GPT is taken only whole (both CRCs,
// its own LBA, an entries array of bounded size inside the track), its protective MBR entry then
// gives way to it, and an MBR with a boot indicator other than 0x00 or 0x80 is no table. Every case
// has a fuzz seed (TVX_WRITE_RECORDED_VOLUME_SEEDS writes them) that reads the same.
TEST_F(RecordedVolumeTest, PartitionTablesAreReadWithinTheirBounds) {
    // A protective MBR for a disc of 8000 sectors (2000 blocks), and a GPT whose backup lies at
    // sector 3999 (the 1000th block) with a partition of sectors 2000-2999.
    const MbrEntry protective{0x00, 0xEE, 1, 7999};
    Gpt gpt;
    gpt.partitions = {{64, 1999}, {2000, 2999}};
    gpt.alternate = 3999;
    struct Case {
        const char* name;
        std::function<void(Bytes&)> put;
        std::uint64_t start, partitionEnd;
    };
    const std::uint64_t past = ~std::uint64_t(0);  // anything past the track's end
    const Case cases[] = {
        {"mbr_appended",
         [](Bytes& b) {
             putMbr(b, {{0x80, 0x83, 0, 1308}, {0x00, 0xEF, 1308, 2400}});
         },
         0, 927},
        {"mbr_ends_inside_a_block",
         [](Bytes& b) {
             putMbr(b, {{0x00, 0x0C, 4, 5}});
         },
         0, 3},
        {"mbr_read_at_disc_start_only",
         [](Bytes& b) {
             putMbr(b, {{0x00, 0xEF, 1308, 2400}});
         },
         3000, 0},
        {"mbr_bad_boot_indicator",
         [](Bytes& b) {
             putMbr(b, {{0x00, 0x83, 0, 1308}, {0x12, 0xEF, 1308, 2400}});
         },
         0, 0},
        {"mbr_protective_whole_disc",
         [](Bytes& b) {
             putMbr(b, {{0x00, 0xEE, 1, 0xFFFFFFFFu}});
         },
         0, past},
        {"gpt", [&](Bytes& b) { putMbr(b, {protective}), putGpt(b, gpt); }, 0, 1000},
        {"gpt_protective_covers_all",
         [&](Bytes& b) {
             putMbr(b, {{0x00, 0xEE, 1, 0xFFFFFFFFu}}), putGpt(b, gpt);
         },
         0, 1000},
        {"gpt_2048_byte_sectors",
         [](Bytes& b) {
             Gpt g;
             g.sector = 2048;
             g.partitions = {{20, 99}};
             g.alternate = 149;
             putGpt(b, g);
         },
         0, 150},
        {"gpt_bad_header_crc",
         [&](Bytes& b) {
             Gpt g = gpt;
             g.badHeaderCRC = true;
             putMbr(b, {protective}), putGpt(b, g);
         },
         0, 2000},
        {"gpt_bad_entries_crc",
         [&](Bytes& b) {
             Gpt g = gpt;
             g.badEntriesCRC = true;
             putMbr(b, {protective}), putGpt(b, g);
         },
         0, 2000},
        {"gpt_entry_count_huge",
         [&](Bytes& b) {
             Gpt g = gpt;
             g.count = 0x01000000;
             putMbr(b, {protective}), putGpt(b, g);
         },
         0, 2000},
        {"gpt_entries_past_track",
         [&](Bytes& b) {
             Gpt g = gpt;
             g.entriesLBA = 1000000;
             putMbr(b, {protective}), putGpt(b, g);
         },
         0, 2000},
        {"gpt_last_sector_unbounded",
         [&](Bytes& b) {
             Gpt g = gpt;
             g.partitions.back().second = ~std::uint64_t(0);
             putGpt(b, g);
         },
         0, past},
    };
    const char* seeds = std::getenv("TVX_WRITE_RECORDED_VOLUME_SEEDS");
    constexpr std::uint64_t kTrack = 1200;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes b(kTrack * kBlock, 0);
        c.put(b);
        const RecordedVolume v = readImage(b, c.start);
        if (c.partitionEnd == past)
            EXPECT_GT(v.partitionEnd, kTrack);
        else
            EXPECT_EQ(v.partitionEnd, c.partitionEnd);
        EXPECT_FALSE(v.any());
        EXPECT_EQ(v.contentsEnd(), v.partitionEnd);
        const Bytes seed = sparsetrack::encode(b, kTrack, c.start, 64);
        if (seeds)
            std::ofstream(std::string(seeds) + "/" + c.name, std::ios::binary)
                .write(reinterpret_cast<const char*>(seed.data()), std::streamsize(seed.size()));
        sparsetrack::Track t;
        ASSERT_TRUE(sparsetrack::parse(seed.data(), seed.size(), &t));
        EXPECT_EQ(RecordedVolume_Read(t, t.blocks, t.start).partitionEnd, v.partitionEnd) << "from the seed";
        const std::string stored =
            std::string(TVX_SOURCE_DIR) + "/tests/fixtures/fuzz/fuzz_recorded_volume/" + c.name;
        EXPECT_TRUE(std::filesystem::exists(stored)) << "no fuzz seed " << stored;
    }
}

}  // namespace
