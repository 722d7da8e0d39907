// The HFS builder: image layout, partition map, catalog, names, failures and block sizes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "engine/filesystems/ApplePartitionMap.h"
#include "engine/filesystems/DPM_FS_HFS.h"
#include "tests/engine/filesystems/HfsTestSupport.h"

using namespace isotest;
using namespace hfstest;
using tvx::testing::FixtureDir;

namespace {

using Built = BuiltImage<DPM_FS_HFS>;

Built build(const std::string& folder, bool pull = true, bool rsrc = true) {
    return buildImage<DPM_FS_HFS>(folder, pull, rsrc);
}

void makeSparse(const std::string& path, std::uint64_t bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    ASSERT_EQ(::truncate(path.c_str(), off_t(bytes)), 0);
}

}  // namespace

class HfsBuilder : public ::testing::Test {
  protected:
    FixedZone zone;
    tvx::FakeClock clock{std::chrono::seconds(kFixedUnix)};
    tvx::ScopedClock scoped{clock};
    FixtureDir dir;
};

TEST_F(HfsBuilder, RootOnlyTreeGivesAnImageOf800KBWithMapAndAlternateMDB) {
    dir.mkdir("Empty");
    Built b = build(dir / "Empty");
    ASSERT_NE(b.total, 0u);
    const DPM_FS_HFS& h = *b.hfs;
    EXPECT_EQ(h.AllocationBlockSize(), 2048u);
    EXPECT_EQ(h.CatalogNodes(), 3u);
    EXPECT_EQ(h.CatalogAllocationBlocks(), 1u);
    EXPECT_EQ(h.ExtentsAllocationBlocks(), 1u);
    EXPECT_EQ(h.FileAllocationBlocks(), 0u);
    const std::uint32_t headerArea = 18432 + 1536 + 8192 + 2 * 2048;
    EXPECT_EQ(b.hfs->GetDataAreaOffset(), headerArea);
    // The volume is padded to the 800 KB that HFS readers need: 1,600 sectors behind the map.
    EXPECT_EQ(b.total, (18432u + 800u * 1024u + 2047u) / 2048u);
    ASSERT_EQ(b.image.size(), std::size_t(b.total) * 2048);

    const std::uint8_t* img = b.image.data();
    EXPECT_EQ(getBE16(img), 0x4552);
    EXPECT_EQ(getBE32(img + 4), b.total * 4);
    EXPECT_EQ(getBE16(img + 512), 0x504D);
    EXPECT_EQ(getBE32(img + 512 + 12), 2u);
    EXPECT_STREQ(reinterpret_cast<const char*>(img + 512 + 48), "Apple_partition_map");
    EXPECT_EQ(getBE32(img + 1024 + 8), 36u);
    EXPECT_EQ(getBE32(img + 1024 + 12), b.total * 4 - 36);
    EXPECT_STREQ(reinterpret_cast<const char*>(img + 1024 + 16), "QOR HFS/HFS+ Engine");
    EXPECT_STREQ(reinterpret_cast<const char*>(img + 1024 + 48), "Apple_HFS");

    const std::uint8_t* mdb = img + 19456;
    EXPECT_EQ(getBE16(mdb), 0x4244);
    EXPECT_EQ(getBE32(mdb + 2), std::uint32_t(tvx::text::unixToLocal1904(kFixedUnix)));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(mdb + 37), mdb[36]), "Volume");
    EXPECT_EQ(getBE16(mdb + 18), 2u);                                  // E + C + F
    EXPECT_EQ(0, std::memcmp(mdb, img + b.image.size() - 1024, 512));  // alternate MDB

    const Catalog c = hfsCatalog(b.image);
    ASSERT_EQ(c.problem, "");
    EXPECT_EQ(c.depth, 2u);
    EXPECT_EQ(c.leafRecords, 2u);
    ASSERT_EQ(c.records.size(), 2u);
    EXPECT_EQ(c.records[0].parent, 1u);
    EXPECT_EQ(c.records[0].name, "Volume");
    EXPECT_EQ(c.records[1].parent, 2u);  // the root's thread

    std::uint8_t buf[2048];
    std::uint32_t delivered = 9;
    EXPECT_EQ(b.hfs->NextBlocks(buf, 1, &delivered), tvx::kNoErr);
    EXPECT_EQ(delivered, 0u);  // after the last block
}

TEST_F(HfsBuilder, BlocksComeOutTheSameWhateverTheRequestsAndTheFraming) {
    dir.write("F/a.bin", std::string(5000, 'a'));
    dir.write("F/b.bin", std::string(3, 'b'));
    Built whole = build(dir / "F");
    ASSERT_NE(whole.total, 0u);
    auto tree = treeFrom(dir / "F", "Volume");
    DPM_FS_HFS one(tree.get());
    std::uint16_t bs = 0;
    ASSERT_EQ(one.PrepareAll(&bs, nullptr, nullptr), whole.total);
    std::vector<std::uint8_t> all = pullAll(one, whole.total);  // header, data and trailer in one call
    // The creation dates are the same clock's, so the images agree byte for byte.
    EXPECT_EQ(all, whole.image);

    auto tree2 = treeFrom(dir / "F", "Volume");
    DPM_FS_HFS xa(tree2.get());
    std::uint16_t xbs = 2336;
    ASSERT_EQ(xa.PrepareAll(&xbs, nullptr, nullptr), whole.total);
    const std::vector<std::uint8_t> framed = pullAll(xa, 5);
    ASSERT_EQ(framed.size(), std::size_t(whole.total) * 2336);
    for (std::uint32_t i = 0; i < whole.total; ++i) {
        const std::uint8_t* s = framed.data() + std::size_t(i) * 2336;
        EXPECT_EQ(0, std::memcmp(s + 8, whole.image.data() + std::size_t(i) * 2048, 2048)) << i;
        EXPECT_TRUE(std::all_of(s, s + 8, [](std::uint8_t v) { return v == 0; }));
        EXPECT_TRUE(std::all_of(s + 2056, s + 2336, [](std::uint8_t v) { return v == 0; }));
    }
}

TEST_F(HfsBuilder, CombiningISOHeadersChecksTheAnnouncedSize) {
    dir.write("F/a.txt", "a");
    auto tree = treeFrom(dir / "F");
    DPM_FS_HFS h(tree.get());
    std::vector<std::uint8_t> iso(4096, 0x5A);
    EXPECT_EQ(h.CombineISO9660Header(iso.data(), 4096), tvx::kErrNoMemory);  // nothing built yet
    h.Hybrid(true);
    EXPECT_EQ(h.GenerateStuffsForHeaders(), kDPM_ErrNoTree);  // no header size announced
    h.SetISO9660HeaderSize(4096);
    ASSERT_EQ(h.GenerateStuffsForHeaders(), tvx::kNoErr);
    EXPECT_EQ(h.BitmapSectors(), 13u);
    EXPECT_EQ(h.ExtentsAllocationBlocks(), (6144u + 4096 + 2047) / 2048);
    std::uint16_t bs = 0;
    ASSERT_NE(h.PrepareAll(&bs, nullptr, nullptr), 0u);
    EXPECT_EQ(h.GetDataAreaOffset() % 2048, 0u);
    EXPECT_EQ(h.CombineISO9660Header(nullptr, 4096), tvx::kErrBadArgument);
    EXPECT_EQ(h.CombineISO9660Header(iso.data(), 2048), kDPM_ErrHeaderSize);
    EXPECT_EQ(h.HeaderArea()[32768], 0);
    EXPECT_EQ(h.CombineISO9660Header(iso.data(), 4096), tvx::kNoErr);
    EXPECT_EQ(h.HeaderArea()[32768], 0x5A);
}

TEST_F(HfsBuilder, TheExtentsTreeMapCoversEveryNodeOfItsFile) {
    // A hybrid whose ISO 9660 headers take 3 MB stretches the extents file past the 2048 nodes
    // of the header's map record. Checkers follow the map chain and want a bit for every node of
    // the file; map nodes of a hybrid must lie before the ISO 9660 headers at byte 32768.
    dir.write("F/a.txt", "a");
    struct Case {
        bool hybrid;
        std::uint32_t isoBytes;
    } cases[] = {{true, 3u << 20}, {true, 2048}, {false, 0}};
    for (const Case& c : cases) {
        auto tree = treeFrom(dir / "F");
        DPM_FS_HFS h(tree.get());
        h.Hybrid(c.hybrid);
        h.SetISO9660HeaderSize(c.isoBytes);
        std::uint16_t bs = 0;
        ASSERT_NE(h.PrepareAll(&bs, nullptr, nullptr), 0u) << c.isoBytes;
        const std::size_t block0 = 18432 + 1536 + std::size_t(h.BitmapSectors()) * 512;
        const std::uint8_t* header = h.HeaderArea() + block0;
        const std::uint32_t total = getBE32(header + 14 + 22);
        EXPECT_EQ(std::uint64_t(total) * 512,
                  std::uint64_t(h.ExtentsAllocationBlocks()) * h.AllocationBlockSize());
        std::int64_t bits = std::int64_t(getBE16(header + 512 - 8) - getBE16(header + 512 - 6)) * 8;
        std::uint32_t used = 0;
        for (std::uint32_t i = 0; i < 256 * 8; ++i) used += (header[248 + i / 8] >> (7 - i % 8)) & 1;
        std::uint32_t next = getBE32(header), previous = 0, maps = 0;
        while (next != 0 && maps < 64) {
            const std::size_t at = block0 + std::size_t(next) * 512;
            ASSERT_LE(at + 512, c.hybrid ? 32768u : h.GetDataAreaOffset()) << "map node " << next;
            const std::uint8_t* map = h.HeaderArea() + at;
            EXPECT_EQ(map[8], 2);
            EXPECT_EQ(map[9], 0);
            EXPECT_EQ(getBE16(map + 10), 1);
            EXPECT_EQ(getBE32(map + 4), previous);
            bits += std::int64_t(getBE16(map + 512 - 4) - getBE16(map + 512 - 2)) * 8;
            previous = next;
            next = getBE32(map);
            ++maps;
        }
        EXPECT_GE(bits, std::int64_t(total)) << c.isoBytes;
        EXPECT_EQ(used, 1 + maps);  // the header and the map nodes are the nodes in use
        EXPECT_EQ(getBE32(header + 14 + 26), total - used);
    }
}

TEST_F(HfsBuilder, LongCaseAndLossyNamesAreUniqueUnderTheHFSOrder) {
    const std::string longA = "A title of forty bytes, more or less.txt";
    const std::string longB = "A title of forty bytes, more or lesz.txt";
    for (const std::string& n :
         {longA, longB, std::string("caf\xC3\xA9"), std::string("CAF\xC3\x89"),
          std::string("\xE4\xB8\xAD.txt"), std::string("\xE6\x96\x87.txt"), std::string("?.txt")})
        dir.write("F/" + n, n);
    Built b = build(dir / "F");
    ASSERT_NE(b.total, 0u);
    const Catalog c = hfsCatalog(b.image);
    ASSERT_EQ(c.problem, "");  // strictly increasing keys: no two siblings share a name
    std::vector<std::string> names;
    for (const auto& r : c.records)
        if (r.parent == 2 && !r.name.empty()) names.push_back(r.name);  // not the root's thread
    EXPECT_EQ(names.size(), 7u);
    EXPECT_NE(c.find(2, "A title of forty bytes, mor.txt"), nullptr);
    EXPECT_NE(c.find(2, "A title of forty bytes, m~1.txt"), nullptr);
    EXPECT_NE(c.find(2, "CAF\x83"), nullptr);  // first in title order keeps its name
    EXPECT_NE(c.find(2, "caf\x8E~1"), nullptr);
    EXPECT_NE(c.find(2, "?.txt"), nullptr);
    EXPECT_NE(c.find(2, "?~1.txt"), nullptr);
    EXPECT_NE(c.find(2, "?~2.txt"), nullptr);
}

TEST_F(HfsBuilder, ASourceThatCannotBeReadFailsInsteadOfBurningZeros) {
    dir.write("F/first.bin", std::string(10000, '1'));
    const std::string victim = dir.write("F/second.bin", std::string(10000, '2'));
    dir.write("F/third.bin", std::string(10000, '3'));
    {
        // Gone before the catalog is made: the image cannot be prepared.
        auto tree = treeFrom(dir / "F");
        std::filesystem::rename(victim, victim + ".away");
        DPM_FS_HFS h(tree.get());
        EXPECT_EQ(h.GenerateStuffsForHeaders(), kDPM_ErrForkRead);
        std::uint16_t bs = 0;
        EXPECT_EQ(h.PrepareAll(&bs, nullptr, nullptr), 0u);
        std::filesystem::rename(victim + ".away", victim);
    }
    // Shrunk while the image streams: the blocks before it come, then -1216 for good.
    auto tree = treeFrom(dir / "F");
    DPM_FS_HFS h(tree.get());
    std::uint16_t bs = 0;
    const std::uint32_t total = h.PrepareAll(&bs, nullptr, nullptr);
    ASSERT_NE(total, 0u);
    dir.write("F/second.bin", std::string(100, '2'));
    tvx::Status st = 0;
    const std::vector<std::uint8_t> image = pullAll(h, 3, &st);
    EXPECT_EQ(st, kDPM_ErrForkRead);
    const std::size_t secondAt = h.GetDataAreaOffset() + 5 * 2048;  // first.bin takes 5 blocks
    EXPECT_LE(image.size(), secondAt + 2048);
    EXPECT_GE(image.size(), secondAt - 2048 * 3);
    std::uint8_t buf[2048];
    std::uint32_t delivered = 1;
    EXPECT_EQ(h.NextBlocks(buf, 1, &delivered), kDPM_ErrForkRead);
    EXPECT_EQ(delivered, 0u);
}

TEST_F(HfsBuilder, ResourceForksSwitchedOffHaveNoLengthAnywhere) {
    tvx::testing::AppleDoubleSpec spec;
    spec.type = tvx::testing::fourCC("TEXT");
    spec.creator = tvx::testing::fourCC("ttxt");
    spec.rsrc = std::string(3000, 'r');
    dir.write("F/doc", "data");
    dir.write("F/._doc", tvx::testing::makeAppleDouble(spec));
    for (bool rsrc : {true, false}) {
        Built b = build(dir / "F", true, rsrc);
        const Catalog c = hfsCatalog(b.image);
        ASSERT_EQ(c.problem, "");
        const CatalogRecord* r = c.find(2, "doc");
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(getBE32(r->data + 4), tvx::testing::fourCC("TEXT"));  // Finder information kept
        const std::uint32_t id = getBE32(r->data + 20);
        const CatalogRecord* thread = c.find(id, std::string());
        ASSERT_NE(thread, nullptr);
        EXPECT_EQ(thread->data[0], 4);
        EXPECT_EQ(r->data[2] & 0x02, 0x02);  // the file's flags say that its thread record exists
        EXPECT_EQ(getBE32(r->data + 36), rsrc ? 3000u : 0u);  // logical length
        EXPECT_EQ(getBE32(r->data + 40), rsrc ? 4096u : 0u);  // physical length
        EXPECT_EQ(getBE16(r->data + 88), rsrc ? 2u : 0u);     // extent blocks
        EXPECT_EQ(b.hfs->FileAllocationBlocks(), rsrc ? 3u : 1u);
    }
}

TEST_F(HfsBuilder, AnAllocationBlockSizeIsFoundForAFullDVDAndBigForksAreRefused) {
    // 4.3 GB in 40 sparse files: far more than 65536 blocks of 2048 bytes, and in hybrid mode
    // only 53248 blocks can be described.
    dir.mkdir("F");
    dir.mkdir("Big");
    for (int i = 0; i < 40; ++i)
        makeSparse(dir / ("F/part" + std::to_string(i) + ".bin"), 107'000'000ull + i * 4099);
    for (bool hybrid : {false, true}) {
        auto tree = treeFrom(dir / "F");
        DPM_FS_HFS h(tree.get());
        if (hybrid) {
            h.Hybrid(true);
            h.SetISO9660HeaderSize(6 * 2048);
        }
        ASSERT_EQ(h.GenerateStuffsForHeaders(), tvx::kNoErr) << hybrid;
        const std::uint32_t blocks =
            h.ExtentsAllocationBlocks() + h.CatalogAllocationBlocks() + h.FileAllocationBlocks();
        EXPECT_LE(blocks, hybrid ? 53248u : 65535u);
        EXPECT_EQ(h.AllocationBlockSize() % 2048, 0u);
        EXPECT_GE(h.AllocationBlockSize(), hybrid ? 2048u * 40 : 2048u * 32);
    }
    // 2 GiB is more than an HFS fork can say.
    makeSparse(dir / "Big/huge.bin", 0x80000000ull);
    auto tree = treeFrom(dir / "Big");
    DPM_FS_HFS h(tree.get());
    EXPECT_EQ(h.GenerateStuffsForHeaders(), kDPM_ErrNoBlockSize);
}

// The largest fork HFS names (2,147,483,647 bytes, the limit its refusal quotes) goes to disc: its
// whole allocation blocks pass 2 GiB, which the 32-bit physical length holds. hfsutils lists it
// at its size (the image is made of the header area alone, the data area left as a hole). Alone,
// such a fork takes exactly 16 x 65,536 blocks of 2048 bytes: the block size is searched past it.
TEST_F(HfsBuilder, AForkOfExactlyTheLargestSizeIsTaken) {
    const struct {
        std::uint64_t bytes;
        bool companion;  // a 1 MB file beside it
    } cases[] = {{0x7FFFFFFFull, false}, {0x7FFFFFFFull, true}, {0x7FFF8100ull, true}};
    for (const auto& c : cases) {
        const std::uint64_t bytes = c.bytes;
        SCOPED_TRACE(std::to_string(bytes) + (c.companion ? " with a companion" : " alone"));
        dir.mkdir("Big");
        makeSparse(dir / "Big/huge.bin", bytes);
        if (c.companion) dir.write("Big/one_mb.bin", std::string(1 << 20, 'x'));
        auto tree = treeFrom(dir / "Big");
        DPM_FS_HFS h(tree.get());
        ASSERT_EQ(h.GenerateStuffsForHeaders(), tvx::kNoErr);
        std::uint16_t bs = 0;
        const std::uint32_t total = h.PrepareAll(&bs, nullptr, nullptr);
        ASSERT_GT(total, 0u);
        EXPECT_GE(std::uint64_t(h.FileAllocationBlocks()) * h.AllocationBlockSize(), bytes);
        if (!haveTool("hmount")) continue;
        const std::string image = dir / "huge.img";
        ASSERT_TRUE(writeFile(
            image, std::vector<std::uint8_t>(h.HeaderArea(), h.HeaderArea() + h.GetDataAreaOffset())));
        ASSERT_EQ(::truncate(image.c_str(), off_t(std::uint64_t(total) * bs)), 0);
        std::string out;
        const std::string env = "HOME=" + quote(dir.path()) + " ";
        ASSERT_EQ(run(env + "hmount " + quote(image), &out), 0) << out;
        ASSERT_EQ(run(env + "hls -l", &out), 0) << out;
        EXPECT_NE(out.find(" " + std::to_string(bytes) + " "), std::string::npos) << out;
        run(env + "humount");
        std::filesystem::remove_all(dir / "Big");
    }
}

TEST_F(HfsBuilder, ACatalogOfMoreThan2048NodesGetsMapNodesAndStaysReadable) {
    for (int i = 0; i < 6000; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "F/a file with a long name %05d", i);
        dir.write(name, "");
    }
    dir.write("F/one_mb.bin", std::string(1 << 20, 'x'));  // hfsutils wants 800 KB at least
    Built b = build(dir / "F");
    ASSERT_NE(b.total, 0u);
    const Catalog c = hfsCatalog(b.image);
    ASSERT_EQ(c.problem, "");
    EXPECT_EQ(c.leafRecords, 2u * 6001 + 2);
    EXPECT_GT(b.hfs->CatalogNodes(), 2048u);
    const std::uint8_t* mdb = b.image.data() + 19456;
    const std::size_t catalog =
        18432 + std::size_t(getBE16(mdb + 28)) * 512 + std::size_t(getBE16(mdb + 150)) * getBE32(mdb + 20);
    EXPECT_EQ(getBE32(b.image.data() + catalog), 1u);  // the header links to the first map node
    EXPECT_EQ(b.image[catalog + 512 + 8], 2);          // a map node
    EXPECT_EQ(b.image[catalog + 512 + 9], 0);          // of height 0, as readers check
    if (!haveTool("hmount")) return;
    const std::string image = dir / "big.img";
    ASSERT_TRUE(writeFile(image, b.image));
    std::string out;
    ASSERT_EQ(run("HOME=" + quote(dir.path()) + " hmount " + quote(image), &out), 0) << out;
    ASSERT_EQ(run("HOME=" + quote(dir.path()) + " hls -1", &out), 0);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 6001);
    ASSERT_EQ(run("HOME=" + quote(dir.path()) + " hcopy -r ':a file with a long name 05999' -", &out), 0)
        << out;
    run("HOME=" + quote(dir.path()) + " humount");
}

TEST_F(HfsBuilder, LongVolumeTitlesAreCutTo27BytesOnBothMacVolumes) {
    dir.write("F/a.txt", "a");
    const std::string title = "A volume title of thirty-two b";  // 30 bytes
    auto tree = treeFrom(dir / "F", title);
    DPM_FS_HFS h(tree.get());
    std::uint16_t bs = 0;
    ASSERT_NE(h.PrepareAll(&bs, nullptr, nullptr), 0u);
    const std::uint8_t* mdb = h.HeaderArea() + 19456;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(mdb + 37), mdb[36]), title.substr(0, 27));
    std::vector<std::uint8_t> head(h.HeaderArea(), h.HeaderArea() + h.GetDataAreaOffset());
    const Catalog c = hfsCatalog(head);
    ASSERT_EQ(c.problem, "");
    EXPECT_EQ(c.records[0].name, title.substr(0, 27));
}
