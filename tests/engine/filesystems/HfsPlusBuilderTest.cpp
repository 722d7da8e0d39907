// The HFS Plus builder: layout, catalog records and extents, names, 64-bit forks and failures.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine/filesystems/DPM_FS_HFSPlus.h"
#include "tests/engine/filesystems/HfsTestSupport.h"

using namespace isotest;
using namespace hfstest;
using tvx::testing::FixtureDir;

namespace {

using Built = BuiltImage<DPM_FS_HFSPlus>;

Built build(const std::string& folder, bool pull = true, bool rsrc = true) {
    return buildImage<DPM_FS_HFSPlus>(folder, pull, rsrc);
}

}  // namespace

class HfsPlusBuilder : public ::testing::Test {
  protected:
    FixedZone zone;
    tvx::FakeClock clock{std::chrono::seconds(kFixedUnix)};
    tvx::ScopedClock scoped{clock};
    FixtureDir dir;
};

TEST_F(HfsPlusBuilder, RootOnlyTreeLayout) {
    dir.mkdir("Empty");
    Built b = build(dir / "Empty");
    EXPECT_EQ(b.hfs->CatalogFileBlocks(), 3u);
    EXPECT_EQ(b.hfs->ExtentsFileBlocks(), 1u);
    EXPECT_EQ(b.hfs->AllocationFileBlocks(), 1u);
    const std::uint32_t h = 5 * 4096 + 18432 + 4096;
    EXPECT_EQ(b.hfs->GetDataAreaOffset(), h);
    EXPECT_EQ(b.total, 23u);
    ASSERT_EQ(b.image.size(), 23u * 2048);
    const std::uint8_t* vh = b.image.data() + 19456;
    EXPECT_EQ(getBE16(vh), 0x482B);
    EXPECT_EQ(getBE32(vh + 44), 7u);  // total blocks
    EXPECT_EQ(getBE32(vh + 16), std::uint32_t(tvx::text::unixToLocal1904(kFixedUnix)));
    EXPECT_GT(getBE32(vh + 64), 2u);  // next catalog ID above every ID in use
    EXPECT_EQ(0, std::memcmp(vh, b.image.data() + b.image.size() - 1024, 512));
    EXPECT_EQ(getBE32(b.image.data() + 1024 + 12), 23u * 4 - 36);
    const Catalog c = hfsPlusCatalog(b.image);
    ASSERT_EQ(c.problem, "");
    EXPECT_EQ(c.depth, 2u);
    EXPECT_EQ(c.leafRecords, 2u);
    EXPECT_EQ(c.records[0].uname, u"Volume");
}

TEST_F(HfsPlusBuilder, HybridModeReservesTheISOHeadersInsideTheExtentsFile) {
    dir.write("F/a.txt", "a");
    auto tree = treeFrom(dir / "F");
    DPM_FS_HFSPlus h(tree.get());
    h.Hybrid(true);
    EXPECT_EQ(h.GenerateStuffsForHeaders(), kDPM_ErrNoTree);
    h.SetISO9660HeaderSize(2048);
    ASSERT_EQ(h.GenerateStuffsForHeaders(), tvx::kNoErr);
    EXPECT_EQ(h.ExtentsFileBlocks(), 3u);  // image bytes 22528 to 34816 = 32768 + 2048
    std::uint16_t bs = 0;
    ASSERT_NE(h.PrepareAll(&bs, nullptr, nullptr), 0u);
    const std::uint8_t* vh = h.HeaderArea() + 19456;
    EXPECT_EQ(getBE32(vh + 192 + 16), 1u);           // extents file first
    EXPECT_EQ(getBE32(vh + 112 + 16), 4u);           // then the allocation file
    EXPECT_EQ(h.HeaderArea()[22528 + 8], 1);         // extents header node
    EXPECT_EQ(h.HeaderArea()[22528 + 4096 + 8], 0);  // free nodes
    EXPECT_EQ(h.GetDataAreaOffset() % 2048, 0u);
}

TEST_F(HfsPlusBuilder, ForksGetAbsoluteExtentsAndFullLengths) {
    tvx::testing::AppleDoubleSpec spec;
    spec.type = tvx::testing::fourCC("APPL");
    spec.creator = tvx::testing::fourCC("TVXa");
    spec.flags = 0x4000;  // invisible
    spec.rsrc = std::string(5000, 'r');
    dir.write("F/a first", std::string(10, 'd'));
    dir.write("F/._a first", tvx::testing::makeAppleDouble(spec));
    dir.write("F/b empty", "");
    const std::string big = dir / "F/c big";
    { std::ofstream(big, std::ios::binary).put('x'); }
    ASSERT_EQ(::truncate(big.c_str(), off_t(5'000'000'000ull)), 0);  // sparse, past 4 GiB

    Built b = build(dir / "F", false);
    ASSERT_NE(b.total, 0u);
    std::vector<std::uint8_t> head(b.hfs->HeaderArea(), b.hfs->HeaderArea() + b.hfs->GetDataAreaOffset());
    const Catalog c = hfsPlusCatalog(head);
    ASSERT_EQ(c.problem, "");
    const std::uint32_t first =
        1 + b.hfs->AllocationFileBlocks() + b.hfs->ExtentsFileBlocks() + b.hfs->CatalogFileBlocks();
    EXPECT_EQ(b.hfs->GetDataAreaOffset(), 18432 + first * 4096);

    const CatalogRecord* a = c.find(2, u"a first");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(getBE16(a->data), 2);
    EXPECT_EQ(getBE32(a->data + 48), tvx::testing::fourCC("APPL"));
    EXPECT_EQ(getBE16(a->data + 56), 0x4000);
    EXPECT_EQ(getBE64(a->data + 168), 5000u);  // resource fork first in the data area
    EXPECT_EQ(getBE32(a->data + 168 + 16), first);
    EXPECT_EQ(getBE32(a->data + 168 + 20), 2u);
    EXPECT_EQ(getBE64(a->data + 88), 10u);
    EXPECT_EQ(getBE32(a->data + 88 + 16), first + 2);
    EXPECT_EQ(getBE32(a->data + 88 + 20), 1u);

    const CatalogRecord* e = c.find(2, u"b empty");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(getBE32(e->data + 88 + 16), 0u);
    EXPECT_EQ(getBE32(e->data + 88 + 20), 0u);

    const CatalogRecord* g = c.find(2, u"c big");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(getBE64(g->data + 88), 5'000'000'000ull);  // all 64 bits of the length
    EXPECT_EQ(getBE32(g->data + 88 + 12), (5'000'000'000ull + 4095) / 4096);
    EXPECT_EQ(getBE32(g->data + 88 + 16), first + 3);
}

TEST_F(HfsPlusBuilder, NamesAreDecomposedAndNoTwoKeysAreEqual) {
    // Each pair differs as titles but is one name under the HFS Plus order.
    for (const char* n :
         {"caf\xC3\xA9.txt", "cafe\xCC\x81.txt", "CAF\xC3\x89.TXT", "\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89",
          "a\xE2\x80\x8C"
          "b",
          "ab"})
        dir.write(std::string("F/") + n, n);
    // 184 bytes, but 274 units once decomposed: cut to 255 keeping the extension.
    std::string longTitle;
    for (int i = 0; i < 90; ++i) longTitle += "\xC7\x95";
    dir.write("F/" + longTitle + ".txt", "long");
    Built b = build(dir / "F");
    const Catalog c = hfsPlusCatalog(b.image);
    ASSERT_EQ(c.problem, "");  // strictly increasing keys
    std::size_t children = 0;
    for (const auto& r : c.records) children += r.parent == 2 && !r.uname.empty();
    EXPECT_EQ(children, 8u);
    EXPECT_NE(c.find(2, u"CAFE\u0301.TXT"), nullptr);  // first in title order keeps its name
    EXPECT_NE(c.find(2, u"cafe\u0301~1.txt"), nullptr);
    EXPECT_NE(c.find(2, u"cafe\u0301~2.txt"), nullptr);
    bool cut = false;
    for (const auto& r : c.records) {
        EXPECT_LE(r.uname.size(), 255u);
        cut |= r.uname.size() > 200 && r.uname.substr(r.uname.size() - 4) == u".txt";
        for (char16_t ch : r.uname) EXPECT_NE(ch, u'\u00E9');  // never precomposed
    }
    EXPECT_TRUE(cut);
}

TEST_F(HfsPlusBuilder, ASourceThatCannotBeReadFailsThePreparationOrTheStream) {
    dir.write("F/one.bin", std::string(9000, '1'));
    const std::string two = dir.write("F/two.bin", std::string(9000, '2'));
    {
        auto tree = treeFrom(dir / "F");
        std::filesystem::remove(two);
        DPM_FS_HFSPlus h(tree.get());
        std::uint16_t bs = 0;
        EXPECT_EQ(h.PrepareAll(&bs, nullptr, nullptr), 0u);
        EXPECT_EQ(h.GenerateStuffsForHeaders(), kDPM_ErrForkRead);
    }
    dir.write("F/two.bin", std::string(9000, '2'));
    auto tree = treeFrom(dir / "F");
    DPM_FS_HFSPlus h(tree.get());
    std::uint16_t bs = 0;
    ASSERT_NE(h.PrepareAll(&bs, nullptr, nullptr), 0u);
    ::chmod(two.c_str(), 0);
    const bool unreadable = ::access(two.c_str(), R_OK) != 0;  // root reads anything
    if (!unreadable) dir.write("F/two.bin", "short");
    tvx::Status st = 0;
    const std::vector<std::uint8_t> image = pullAll(h, 4, &st);
    EXPECT_EQ(st, kDPM_ErrForkRead);
    // one.bin (3 blocks of 4096) comes whole; nothing of two.bin's place is made up.
    EXPECT_GE(image.size(), h.GetDataAreaOffset() + 3 * 4096 - 4 * 2048);
    EXPECT_LE(image.size(), h.GetDataAreaOffset() + 3 * 4096 + 4096);
    ::chmod(two.c_str(), 0644);
}

TEST_F(HfsPlusBuilder, ResourceForksSwitchedOffHaveNoLengthAndNoBlocks) {
    tvx::testing::AppleDoubleSpec spec;
    spec.type = tvx::testing::fourCC("TEXT");
    spec.rsrc = std::string(9000, 'r');
    dir.write("F/doc", "data");
    dir.write("F/._doc", tvx::testing::makeAppleDouble(spec));
    for (bool rsrc : {true, false}) {
        Built b = build(dir / "F", true, rsrc);
        const Catalog c = hfsPlusCatalog(b.image);
        ASSERT_EQ(c.problem, "");
        const CatalogRecord* r = c.find(2, u"doc");
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(getBE32(r->data + 48), tvx::testing::fourCC("TEXT"));
        EXPECT_EQ(getBE64(r->data + 168), rsrc ? 9000u : 0u);
        EXPECT_EQ(getBE32(r->data + 168 + 20), rsrc ? 3u : 0u);
        EXPECT_EQ(b.hfs->FileBlocks(), rsrc ? 4u : 1u);
        EXPECT_EQ(b.hfs->GetFileLocTable()->useRsrc, rsrc ? 1u : 0u);  // the ISO side of a hybrid reads it
    }
}

TEST_F(HfsPlusBuilder, ACatalogOfMoreThan30720NodesGetsMapNodesOfHeightZero) {
    // Folders made here have no source, so a catalog this large needs no files on disk: three
    // folders of 255-unit names fill a leaf node.
    FS_Tree tree;
    tree.SetTreeTitle("Volume");
    const std::string stem(249, 'n');
    for (int i = 0; i < 92000; ++i) {
        char number[8];
        std::snprintf(number, sizeof number, "%06d", i);
        ASSERT_EQ(tree.GetRootNode()->AddChild(new FS_Node((number + stem).c_str(), nullptr, false)),
                  tvx::kNoErr);
    }
    DPM_FS_HFSPlus h(&tree);
    std::uint16_t bs = 0;
    ASSERT_NE(h.PrepareAll(&bs, nullptr, nullptr), 0u);
    ASSERT_GT(h.CatalogFileBlocks(), 30720u);
    ASSERT_EQ(h.MapNodes(), 1u);
    const std::uint8_t* vh = h.HeaderArea() + 19456;
    const std::uint8_t* catalog = h.HeaderArea() + 18432 + std::size_t(getBE32(vh + 272 + 16)) * 4096;
    EXPECT_EQ(getBE32(catalog), 1u);  // the header links to the map node
    EXPECT_EQ(catalog[4096 + 8], 2);  // a map node
    EXPECT_EQ(catalog[4096 + 9], 0);  // of height 0, as readers check
    EXPECT_EQ(getBE32(catalog + 4096 + 4), 0u);
}

TEST_F(HfsPlusBuilder, ANameOfIgnorableCharactersOnlyGetsACounterInsteadOfFailingTheImage) {
    // U+200C alone orders like the empty name of its folder's thread record.
    dir.write("F/\xE2\x80\x8C", "zwnj");
    dir.write("F/Sub/\xE2\x80\x8E", "lrm");
    Built b = build(dir / "F");
    ASSERT_NE(b.total, 0u);
    const Catalog c = hfsPlusCatalog(b.image);
    ASSERT_EQ(c.problem, "");
    EXPECT_NE(c.find(2, u"\u200C~1"), nullptr);
    std::size_t named = 0;
    for (const auto& r : c.records)
        named += !r.uname.empty() && r.uname.back() == u'1' && r.uname.size() == 3;
    EXPECT_EQ(named, 2u);
}
