// A whole single-layer DVD-R written through the drive's commands, read back and exported, with the
// process's peak memory bounded whatever the disc holds. Its data is sparse (a stretch of random
// bytes larger than the memory bound, then a marked block now and then), so the disc's file and the
// exports stay small on disk.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/simdrive/DiscExport.h"
#include "tests/platform/simdrive/DriveHarness.h"
#include "tests/support/TempFolder.h"

using namespace simtest;
using namespace tvx::simdrive;

namespace {

constexpr std::uint32_t kChunk = 64;            // blocks a command
constexpr std::uint32_t kMarkEvery = 1024;      // one marked block in this many
constexpr std::uint32_t kRandomBlocks = 34000;  // 66 MB: more than a disc in memory could hide

// Peak resident memory of the process in kilobytes, counted afresh from now on.
void resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}
long peakKB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// The block the test writes at `lba`: random bytes at the start (made afresh from the address,
// so the test holds none of them), a mark at every kMarkEvery-th block, zeros elsewhere.
void expectedBlock(std::uint32_t lba, std::uint8_t* out) {
    if (lba < kRandomBlocks) {
        std::uint64_t x = lba * 0x9E3779B97F4A7C15ull + 1;
        for (std::size_t i = 0; i < 2048; i += 8) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            tvx::putBE64(out + i, x);
        }
        return;
    }
    std::memset(out, 0, 2048);  // a byte loop costs a sanitizer build a check per byte
    if (lba % kMarkEvery == 0) tvx::putBE32(out, lba);
}

std::uint64_t diskBytes(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? std::uint64_t(st.st_blocks) * 512 : ~0ull;
}

}  // namespace

TEST(SimDriveFullDisc, AFullDvdRIsBurnedReadBackAndExportedInBoundedMemory) {
    tvx::test::TempFolder dir("fulldvd");
    Harness h;
    h.drive->insertMedium(blankDVDR());
    const std::uint32_t capacity = blankDVDR().capacity;
    resetPeak();

    ASSERT_EQ(senseOf(h.setWrite(0)), kGood);  // incremental
    Bytes buf(std::size_t(kChunk) * 2048);
    for (std::uint32_t lba = 0; lba < capacity; lba += kChunk) {
        for (std::uint32_t i = 0; i < kChunk; ++i) expectedBlock(lba + i, &buf[std::size_t(i) * 2048]);
        ASSERT_EQ(senseOf(h.write10(std::int32_t(lba), kChunk, buf)), kGood) << lba;
    }
    ASSERT_EQ(senseOf(h.closeTrack(1)), kGood);
    ASSERT_EQ(senseOf(h.closeSession()), kGood);
    EXPECT_EQ(h.discInfo()[2] & 3, 2);  // complete

    // One buffer for every READ: a sanitizer build checks each byte of a fresh one as it is filled.
    Bytes want(std::size_t(kChunk) * 2048), got(want.size());
    for (std::uint32_t lba = 0; lba < capacity; lba += kChunk) {
        const ScsiResult r = h.run({0x28, 0, std::uint8_t(lba >> 24), std::uint8_t(lba >> 16),
                                    std::uint8_t(lba >> 8), std::uint8_t(lba), 0, 0, std::uint8_t(kChunk), 0},
                                   DataDirection::FromDevice, got.data(), std::uint32_t(got.size()));
        ASSERT_EQ(senseOf(r), kGood) << lba;
        ASSERT_EQ(r.transferred, got.size()) << lba;
        for (std::uint32_t i = 0; i < kChunk; ++i) expectedBlock(lba + i, &want[std::size_t(i) * 2048]);
        ASSERT_EQ(got, want) << lba;
    }

    const auto medium = h.drive->mediumSnapshot();
    EXPECT_LT(medium->store.bytesOnDisk(), 96ull << 20);
    std::string error;
    ASSERT_TRUE(exportDisc(*medium, h.drive->writeRecord(), dir.path(), &error)) << error;
    const long peak = peakKB();
    EXPECT_GT(peak, 0);
    EXPECT_LT(peak, 64 * 1024) << "peak resident memory in KB";

    // The exports hold the disc at full length, as holes where it is empty.
    for (const char* name : {"track01.iso", "disc.iso"}) {
        const std::string path = dir / name;
        EXPECT_EQ(std::filesystem::file_size(path), std::uint64_t(capacity) * 2048) << name;
        EXPECT_LT(diskBytes(path), 96ull << 20) << name;
        std::ifstream in(path, std::ios::binary);
        for (std::uint32_t lba : {0u, kRandomBlocks - 1, kRandomBlocks, kMarkEvery * 1000, capacity - 1}) {
            Bytes block(2048);
            in.seekg(std::streamoff(lba) * 2048);
            in.read(reinterpret_cast<char*>(block.data()), 2048);
            expectedBlock(lba, want.data());
            EXPECT_TRUE(std::equal(block.begin(), block.end(), want.begin())) << name << " " << lba;
        }
    }
}
