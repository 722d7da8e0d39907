// The hybrid builder: its type, the order in which the halves are joined, and failures of either
// half ending the whole image.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine/filesystems/DPM_FS_HFS.h"
#include "engine/filesystems/DPM_FS_HFSPlus.h"
#include "engine/filesystems/DPM_FS_Hybrid.h"
#include "tests/engine/filesystems/HfsTestSupport.h"

using namespace isotest;
using namespace hfstest;
using tvx::testing::FixtureDir;

// Member order matters: scoped is built from clock, so clock must be declared before it and is
// destroyed after it.
class HybridBuilder : public ::testing::Test {
  protected:
    FixedZone zone;
    tvx::FakeClock clock{std::chrono::seconds(kFixedUnix)};
    tvx::ScopedClock scoped{clock};
    FixtureDir dir;
};

TEST_F(HybridBuilder, TypesWithoutABuilderAreRefused) {
    dir.write("F/a.txt", "a");
    auto tree = treeFrom(dir / "F");
    // The high byte selects the ISO half and the low byte the HFS half. With either byte zero, as
    // in 0x100 or 0x002, Init already refuses. With both set but one value unknown, as in 0x103 or
    // 0x401, Init passes and the refusal comes from GenerateStuffsForHeaders.
    struct Case {
        std::uint16_t type;
        tvx::Status init, headers;
    } cases[] = {
        {0x100, kDPM_ErrNoBuilder, kDPM_ErrNoBuilder},
        {0x002, kDPM_ErrNoBuilder, kDPM_ErrNoBuilder},
        {0x103, tvx::kNoErr, kDPM_ErrNoBuilder},
        {0x401, tvx::kNoErr, kDPM_ErrNoBuilder},
        {0x202, tvx::kNoErr, tvx::kNoErr},
    };
    for (const Case& c : cases) {
        DPM_FS_Hybrid h(tree.get(), c.type, 0, true, true, false);
        EXPECT_EQ(h.Init(), c.init) << std::hex << c.type;
        EXPECT_EQ(h.GenerateStuffsForHeaders(), c.headers) << std::hex << c.type;
        if (c.headers != tvx::kNoErr) {
            std::uint16_t bs = 0;
            EXPECT_EQ(h.PrepareAll(&bs, nullptr, nullptr), 0u);
            std::uint8_t buf[2048];
            // Starts at a nonzero value so that the 0 expected below proves NextBlocks wrote it.
            std::uint32_t delivered = 7;
            EXPECT_EQ(h.NextBlocks(buf, 1, &delivered), kDPM_ErrNoTree);
            EXPECT_EQ(delivered, 0u);
        }
    }
    // The reserved ISO format has no contents: the ISO half refuses it, so the hybrid gives nothing.
    DPM_FS_Hybrid reserved(tree.get(), 0x301, 0, true, true, false);
    std::uint16_t bs = 0;
    EXPECT_EQ(reserved.PrepareAll(&bs, nullptr, nullptr), 0u);
}

TEST_F(HybridBuilder, ISOExtentsPointAtTheHFSPlusForksAndTheVolumeSizeIsTheWhole) {
    dir.write("F/one.bin", std::string(10000, '1'));
    dir.write("F/Sub/two.bin", std::string(5, '2'));
    auto tree = treeFrom(dir / "F");
    DPM_FS_Hybrid h(tree.get(), 0x202, 0, true, true, false);
    std::uint16_t bs = 0;
    const std::uint32_t total = h.PrepareAll(&bs, nullptr, nullptr);
    ASSERT_NE(total, 0u);
    EXPECT_EQ(bs, 2048);
    const std::vector<std::uint8_t> image = pullAll(h, 16);
    ASSERT_EQ(image.size(), std::size_t(total) * 2048);
    const std::uint8_t* pvd = image.data() + 16 * 2048;
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(pvd + 1), 5), "CD001");
    // The ISO descriptor has to count the whole hybrid, not just the ISO half's own blocks.
    EXPECT_EQ(tvx::getLE32(pvd + 80), total);
    const Catalog c = hfsPlusCatalog(image);
    ASSERT_EQ(c.problem, "");
    // Parent 2 is the fixed catalog ID of the root folder.
    const CatalogRecord* one = c.find(2, u"one.bin");
    ASSERT_NE(one, nullptr);
    // The data of one.bin at the block the HFS Plus record names is where the ISO side reads it.
    const std::uint64_t at = 18432 + std::uint64_t(getBE32(one->data + 88 + 16)) * 4096;
    // The offset was computed from the catalog record: the data fork's description starts at byte
    // 88, the start block of its first extent 16 bytes further on. The volume begins at byte
    // 18432, after the partition map.
    EXPECT_EQ(image[at], '1');
    // 18432 is 9 * 2048 and an allocation block is 2 * 2048, so a fork always begins on an ISO
    // block and both sides can share it.
    EXPECT_EQ(at % 2048, 0u);
    const std::string iso(reinterpret_cast<const char*>(image.data()), image.size());
    // Root directory record of the primary descriptor, then "ONE.BIN;1" in it.
    const std::uint32_t rootExtent = tvx::getLE32(pvd + 156 + 2);
    const std::size_t rootAt = std::size_t(rootExtent) * 2048;
    const std::size_t name = iso.find("ONE.BIN;1", rootAt);
    ASSERT_NE(name, std::string::npos);
    // The identifier lies 33 bytes into a directory record, so stepping back from the name gives
    // the record's start; its extent is at byte 2.
    const std::size_t record = name - 33;
    EXPECT_EQ(std::uint64_t(tvx::getLE32(image.data() + record + 2)) * 2048, at);
}

TEST_F(HybridBuilder, AFailingHalfGivesNoBlocksAtAll) {
    dir.write("F/one.bin", "1");
    const std::string two = dir.write("F/two.bin", "2");
    for (std::uint16_t type : {std::uint16_t(0x101), std::uint16_t(0x202)}) {
        auto tree = treeFrom(dir / "F");
        // Renamed after the tree was read, so the tree still lists a file that is gone by the time
        // the halves are prepared. It is renamed back at the end because the next round reads the
        // folder again.
        std::filesystem::rename(two, two + ".away");
        DPM_FS_Hybrid h(tree.get(), type, 0, true, true, false);
        std::uint16_t bs = 0;
        EXPECT_EQ(h.PrepareAll(&bs, nullptr, nullptr), 0u) << std::hex << type;
        EXPECT_EQ(h.TotalBlocks(), 0u);
        std::uint8_t buf[2048];
        std::uint32_t delivered = 3;
        EXPECT_NE(h.NextBlocks(buf, 1, &delivered), tvx::kNoErr);
        EXPECT_EQ(delivered, 0u);
        std::filesystem::rename(two + ".away", two);
    }
}

TEST_F(HybridBuilder, HFSHalfOfAFullDVDFindsItsAllocationBlockSize) {
    dir.mkdir("F");
    // 30 * 150,000,000 bytes = 4.5 GB. The files are stretched with truncate, so they take almost
    // no disk space.
    for (int i = 0; i < 30; ++i) {
        const std::string p = dir / ("F/video" + std::to_string(i) + ".vob");
        { std::ofstream(p, std::ios::binary).put('v'); }
        ASSERT_EQ(::truncate(p.c_str(), off_t(150'000'000)), 0);  // 4.5 GB in all, sparse
    }
    auto tree = treeFrom(dir / "F");
    DPM_FS_Hybrid h(tree.get(), 0x201, 0, true, true, false);
    std::uint16_t bs = 0;
    const std::uint32_t total = h.PrepareAll(&bs, nullptr, nullptr);
    ASSERT_NE(total, 0u);
    // The cast holds because the low byte of 0x201 selects plain HFS; for 0x202 the half would be
    // of another class.
    auto* hfs = static_cast<DPM_FS_HFS*>(h.HFSHalf());
    // HFS numbers allocation blocks in 16 bits, so a large volume needs larger blocks. To fit 4.5
    // GB into 53248 of them, each must exceed 84,510 bytes.
    EXPECT_LE(hfs->ExtentsAllocationBlocks() + hfs->CatalogAllocationBlocks() + hfs->FileAllocationBlocks(),
              53248u);
    // Widened to 64 bits first, as the product does not fit in 32.
    EXPECT_GE(std::uint64_t(total) * 2048, 4'500'000'000ull);
}
