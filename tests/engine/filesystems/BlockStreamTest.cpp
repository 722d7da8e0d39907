/*
 * Tests how the files of a tree are streamed as one run of 2048-byte blocks. Each test writes
 * files to a fixture folder, builds a tree from it and lets a Streamer lay the forks out in a
 * table, from which GetBlockFromFiles delivers them in order, padded with zeros. The position
 * carries over between calls, so the order of pulls matters, and a new Streamer starts again at
 * the first byte.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "engine/filesystems/DPM_FileSystem_Base.h"
#include "tests/engine/filesystems/IsoTestSupport.h"

using namespace isotest;
using tvx::testing::FixtureDir;

namespace {

// The streaming machinery alone, over a table of the tree.
class Streamer : public DPM_FileSystem_Base {
  public:
    explicit Streamer(FS_Tree* tree, bool rsrc = true) : DPM_FileSystem_Base(tree) {
        EXPECT_EQ(tree->GenerateFileLocTable(2048, &table, rsrc), tvx::kNoErr);
    }
    std::uint32_t PrepareAll(std::uint16_t*, DPM_ProgressProc, void*) override { return 0; }
    tvx::Status NextBlocks(void*, std::uint32_t, std::uint32_t*) override { return tvx::kNoErr; }
    tvx::Status GenerateStuffsForHeaders() override { return tvx::kNoErr; }

    tvx::Status pull(std::uint32_t bytes, std::string* out, std::uint32_t* got = nullptr) {
        // Filled with a byte that is neither data nor padding, so bytes counted as delivered but
        // not written show up in the comparisons.
        std::string buf(bytes, '\x55');
        // A count that the call leaves unset stays above the request and trips the check below.
        std::uint32_t delivered = 0xFFFFFFFF;
        const tvx::Status st = GetBlockFromFiles(&table, buf.data(), bytes, &delivered);
        EXPECT_LE(delivered, bytes);
        // EXPECT_LE does not stop the test, so the count is capped to keep the read inside buf.
        out->assign(buf.data(), std::min(delivered, bytes));
        if (got) *got = delivered;
        return st;
    }
    FS_FileLocTable table;
};

std::string zeros(std::size_t n) {
    return std::string(n, '\0');
}

TEST(BlockStream, ForksArePaddedAndRequestsSplitAnywhere) {
    FixtureDir dir;
    tvx::testing::AppleDoubleSpec ad;
    ad.rsrc = "RSRC";
    dir.write("src/a.txt", std::string(3000, 'a'));
    dir.write("src/._b.txt", tvx::testing::makeAppleDouble(ad));
    dir.write("src/b.txt", "bb");
    dir.write("src/c.empty", "");
    auto tree = treeFrom(dir / "src");
    Streamer s(tree.get());

    std::string out;
    ASSERT_EQ(s.pull(3500, &out), tvx::kNoErr);
    // 3000 bytes are padded to two blocks, 4096, so 500 of the 1096 padding bytes come now and 596
    // are left.
    EXPECT_EQ(out, std::string(3000, 'a') + zeros(500));
    ASSERT_EQ(s.pull(596 + 2048 + 2048, &out), tvx::kNoErr);  // the rest of a's padding, then b's two forks
    EXPECT_EQ(out, zeros(596) + "RSRC" + zeros(2044) + "bb" + zeros(2046));
    std::uint32_t got = 0;
    EXPECT_EQ(s.pull(100, &out, &got), kDPM_ErrNoMoreFiles);  // the empty file adds nothing
    EXPECT_EQ(got, 0u);

    // Without resource forks only data forks appear.
    Streamer dataOnly(tree.get(), false);
    ASSERT_EQ(dataOnly.pull(4096 + 2048, &out), tvx::kNoErr);
    EXPECT_EQ(out.substr(4096, 2), "bb");
    EXPECT_EQ(dataOnly.GetBlockFromFiles(nullptr, out.data(), 1, &got), tvx::kErrBadArgument);
}

TEST(BlockStream, LostDataIsAnErrorNeverZeros) {
    FixtureDir dir;
    dir.write("src/1.bin", std::string(100, '1'));
    dir.write("src/2.bin", std::string(5000, '2'));
    dir.write("src/3.bin", std::string(100, '3'));
    auto tree = treeFrom(dir / "src");

    {  // A file that vanished after the layout was made.
        Streamer s(tree.get());
        std::filesystem::rename(dir / "src/2.bin", dir / "gone.bin");
        std::string out;
        std::uint32_t got = 0;
        // The request covers the block of 1.bin and the three that 5000 bytes need: 2048 + 6144 =
        // 8192.
        EXPECT_EQ(s.pull(8192, &out, &got), kDPM_ErrForkRead);
        EXPECT_EQ(got, 2048u);  // the whole first file, nothing made up for the second
        EXPECT_EQ(s.pull(2048, &out, &got), kDPM_ErrForkRead);  // and it stays an error
        EXPECT_EQ(got, 0u);
        std::filesystem::rename(dir / "gone.bin", dir / "src/2.bin");
    }
    {  // A file that shrank.
        // The table is made first, so it still records 5000 bytes when the file drops to 3000.
        Streamer s(tree.get());
        ::truncate((dir / "src/2.bin").c_str(), 3000);
        std::string out;
        std::uint32_t got = 0;
        EXPECT_EQ(s.pull(8192, &out, &got), kDPM_ErrForkRead);
        EXPECT_EQ(got, 2048u + 3000u);
        EXPECT_EQ(out.substr(2048), std::string(3000, '2'));
    }
    {  // A file that grew is cut to the size the layout recorded.
        dir.write("src/2.bin", std::string(5000, '2'));
        auto tree2 = treeFrom(dir / "src");
        Streamer s(tree2.get());
        dir.write("src/2.bin", std::string(9000, '2'));
        std::string out;
        ASSERT_EQ(s.pull(2048 + 6144 + 2048, &out), tvx::kNoErr);
        // 5000 bytes round up to 6144, which leaves 1144 of padding and puts 3.bin at 8192.
        EXPECT_EQ(out.substr(2048, 6144), std::string(5000, '2') + zeros(1144));
        EXPECT_EQ(out.substr(8192, 100), std::string(100, '3'));
    }
}

TEST(BlockStream, FivePlusGigabyteForkStreamsWithSixtyFourBitPositions) {
    // A sparse file in memory when the machine has a tmpfs: reading 5 GB of holes is then quick.
    const char* oldTmp = std::getenv("TMPDIR");
    // Copied because setenv may invalidate the pointer that getenv returned.
    const std::string saved = oldTmp ? oldTmp : "";
    if (::access("/dev/shm", W_OK) == 0) ::setenv("TMPDIR", "/dev/shm", 1);
    FixtureDir dir;
    if (oldTmp)
        ::setenv("TMPDIR", saved.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    const std::uint64_t size = 5'000'000'123ull;
    const std::string path = dir.write("src/big.bin", "");
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t(size)), 0);  // sparse: zeros except the marks below
    // The two middle marks sit just below and just above 4 GiB, where a 32-bit position would
    // wrap; the last one ends the file.
    const std::uint64_t marks[] = {0, (1ull << 32) - 4093, (1ull << 32) + 4096, size - 5};
    for (std::uint64_t m : marks) ASSERT_EQ(::pwrite(fd, "MARK!", 5, off_t(m)), 5);
    ::close(fd);
    dir.write("src/tail.txt", "tail");
    auto tree = treeFrom(dir / "src");
    Streamer s(tree.get());
    ASSERT_EQ(s.table.locations.size(), 2u);
    // 5000000123 bytes need 2441407 blocks, so tail.txt starts at that block number.
    EXPECT_EQ(s.table.locations[1].dataStart, std::uint32_t((size + 2047) / 2048));

    constexpr std::uint32_t kChunk = 8 << 20;
    std::vector<std::uint8_t> buf(kChunk);
    std::uint64_t pos = 0;
    const std::uint64_t forkBytes = (size + 2047) / 2048 * 2048;
    int found = 0;
    while (pos < forkBytes + 2048) {
        const std::uint32_t want = std::uint32_t(std::min<std::uint64_t>(kChunk, forkBytes + 2048 - pos));
        std::uint32_t got = 0;
        ASSERT_EQ(s.GetBlockFromFiles(&s.table, buf.data(), want, &got), tvx::kNoErr);
        ASSERT_EQ(got, want);
        for (std::uint64_t m : marks) {
            // Only a mark lying whole within the chunk is compared. 4 GiB is a multiple of 8 MiB,
            // so the marks around it do not straddle two chunks.
            if (m >= pos && m + 5 <= pos + want) {
                EXPECT_EQ(std::memcmp(buf.data() + (m - pos), "MARK!", 5), 0) << m;
                ++found;
            }
        }
        // Only the last chunk gets here: after 596 full ones it is 393216 bytes long, with the
        // tail at offset 391168.
        if (pos + want > forkBytes) {
            EXPECT_EQ(std::memcmp(buf.data() + (forkBytes - pos), "tail", 4), 0);
        }
        pos += want;
    }
    EXPECT_EQ(found, 4);
}

}  // namespace
