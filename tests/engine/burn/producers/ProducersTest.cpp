// The block producers of the burn engine: blanks, audio files, lead-in CD-Text and image tracks.
#include <gtest/gtest.h>

#include <filesystem>
#include <numeric>
#include <vector>

#include "engine/burn/process/DPM_CDText.h"
#include "engine/burn/producers/DPM_Audio_Base.h"
#include "engine/burn/producers/DPM_Blank.h"
#include "engine/burn/writers/ImageWriter.h"
#include "engine/filesystems/FileSystemStatus.h"
#include "tests/engine/burn/BurnTestSupport.h"
#include "tests/support/TempFolder.h"

// Takes four block producers through the same sequence: PrepareAll answers the number of blocks
// planned and can hand back the block size through its first argument, then NextBlocks fills a
// buffer and reports in got how many blocks it delivered. Status 0 with got at 0 marks the end of
// the data, so the reading loops stop on that or on an error. The sources are wave files in a
// temporary folder, a raw buffer and a fake image whose answers can be made wrong; blanks need
// none. The tests share no state.
TEST(DPM_Blank, DeliversZeroBlocksOfTheAskedSize) {
    // Asking for 0 leaves the choice to the producer, which answers the 2048 it was constructed
    // with; 2352 replaces that size.
    for (std::uint16_t asked : {0, 2352}) {
        DPM_Blank blank(2048, 5000);
        std::uint16_t bs = asked;
        EXPECT_EQ(blank.PrepareAll(&bs, nullptr, nullptr), 5000u);
        const std::uint32_t size = asked ? asked : 2048;
        EXPECT_EQ(bs, size);
        EXPECT_EQ(blank.BlockSize(), size);
        std::vector<std::uint8_t> buf(size * 64, 0xAA);
        std::uint32_t total = 0, got = 0;
        do {
            // Filled again before each call, so that zeros left by the previous call cannot pass
            // for delivered ones.
            std::fill(buf.begin(), buf.end(), 0xAA);
            ASSERT_EQ(blank.NextBlocks(buf.data(), 64, &got), 0);
            for (std::uint32_t i = 0; i < got * size; ++i) ASSERT_EQ(buf[i], 0);
            total += got;
        } while (got > 0);
        // 78 full calls give 4992 blocks, the next one gives the last 8, and a final call gives 0.
        EXPECT_EQ(total, 5000u);
        EXPECT_EQ(blank.NextBlocks(nullptr, 1, &got), tvx::kErrNoMemory);
    }
}

TEST(DPM_Audio_Base, LengthsInWholeSectorsAndDamageAfterPlanning) {
    tvx::test::TempFolder folder("dpmaudio");
    const std::string one = folder / "one.wav", none = folder / "none.wav", cut = folder / "cut.wav";
    tvx::test::writeWave(one, 1);
    tvx::test::writeWave(none, 0);
    tvx::test::writeWave(cut, 300 * tvx::test::kFramesPerBlock);
    {
        DPM_Audio_Base a(one.c_str());
        std::uint16_t bs = 0;
        // A track shorter than 4 s is padded with silence to the shortest a CD track may be.
        ASSERT_EQ(a.PrepareAll(&bs, nullptr, nullptr), 300u);
        EXPECT_EQ(bs, 2352);
        std::vector<std::uint8_t> buf(2352, 0xAA);
        std::uint32_t got = 0;
        ASSERT_EQ(a.NextBlocks(buf.data(), 1, &got), 0);
        EXPECT_EQ(got, 1u);
        // One frame of sound (-125 on both channels, least significant byte first), then zeros.
        EXPECT_EQ(buf[0], 0x83);
        EXPECT_EQ(buf[1], 0xFF);
        // The one stereo frame takes 4 bytes, two 16-bit samples, so silence has to start at
        // offset 4.
        EXPECT_TRUE(std::all_of(buf.begin() + 4, buf.end(), [](std::uint8_t b) { return b == 0; }));
        std::uint32_t rest = 0;
        while (a.NextBlocks(buf.data(), 1, &got) == 0 && got > 0) {
            rest += got;
            ASSERT_TRUE(std::all_of(buf.begin(), buf.end(), [](std::uint8_t b) { return b == 0; }));
        }
        EXPECT_EQ(rest, 299u);
    }
    {
        DPM_Audio_Base a(none.c_str());
        std::uint16_t bs = 0;
        // The padding to 300 blocks applies only where there is sound: a wave without frames plans
        // no blocks.
        EXPECT_EQ(a.PrepareAll(&bs, nullptr, nullptr), 0u);
    }
    {
        DPM_Audio_Base a(cut.c_str());
        std::uint16_t bs = 0;
        ASSERT_EQ(a.PrepareAll(&bs, nullptr, nullptr), 300u);
        // The file must shrink after PrepareAll, so that the plan still says 300 blocks while the
        // data ends shortly after block 100.
        std::filesystem::resize_file(cut, 44 + 100 * 2352 + 10);
        std::vector<std::uint8_t> buf(2352 * 55);
        std::uint32_t got = 0, total = 0;
        tvx::Status s = 0;
        while ((s = a.NextBlocks(buf.data(), 55, &got)) == 0 && got > 0) total += got;
        EXPECT_EQ(s, kDPM_ErrForkRead);
        EXPECT_LT(total, 300u);
    }
    DPM_Audio_Base empty("");
    EXPECT_EQ(empty.Init(), kDPM_ErrForkRead);
}

TEST(DPM_CDText, RepeatsTheRawBlockOverTheLeadIn) {
    std::vector<std::uint8_t> raw(1176);
    std::iota(raw.begin(), raw.end(), 0);
    DPM_CDText text(10000, raw.data(), std::uint32_t(raw.size()));
    std::uint16_t bs = 0;
    ASSERT_EQ(text.PrepareAll(&bs, nullptr, nullptr), 10000u);
    EXPECT_EQ(bs, 96);
    std::vector<std::uint8_t> all;
    // 1365 blocks are 131040 bytes, or 111 copies of the 1176 bytes and 504 more, so the producer
    // has to resume in the middle of a copy on the next call.
    std::vector<std::uint8_t> buf(96 * 1365);
    std::uint32_t got = 0;
    while (text.NextBlocks(buf.data(), 1365, &got) == 0 && got > 0)
        all.insert(all.end(), buf.begin(), buf.begin() + got * 96);
    ASSERT_EQ(all.size(), 960000u);  // 816 whole copies and 384 bytes
    // 997 shares no factor with 1176, so the samples fall on changing offsets within the copies.
    for (std::size_t i = 0; i < all.size(); i += 997) ASSERT_EQ(all[i], raw[i % raw.size()]) << i;
    EXPECT_EQ(all.back(), raw[383]);
    DPM_CDText none(10, nullptr, 0);
    EXPECT_EQ(none.PrepareAll(&bs, nullptr, nullptr), 0u);
}

namespace {

// An image whose track reads back short, or claims more than it was asked for.
class ShortImage : public CDImageFile {
  public:
    // readLimit is a budget of blocks for all reads together, not for each one.
    std::uint32_t blockSize = 2048, blocks = 10, readAnswerExtra = 0, readLimit = 0xFFFFFFFF;
    std::uint32_t OpenTrack(std::uint16_t, std::uint32_t* bs) override {
        if (bs) *bs = blockSize;
        return blocks;
    }
    // With readLimit at 3, a request for 20 blocks fills 3 and later ones fill none;
    // readAnswerExtra raises only the answer, never the bytes written.
    std::uint32_t ReadData(void* buffer, std::uint32_t n) override {
        const std::uint32_t k = std::min(n, readLimit);
        std::memset(buffer, 0x55, std::size_t(k) * blockSize);
        readLimit -= k;
        return k + readAnswerExtra;
    }
};

}  // namespace

TEST(DPM_ImageFileTrack, NeverDeliversMoreThanTheFileGave) {
    {
        ShortImage image;
        image.readAnswerExtra = 5;  // answers more blocks than it filled
        DPM_ImageFileTrack t(&image, 1);
        ASSERT_EQ(t.PrepareAll(nullptr, nullptr, nullptr), 10u);
        std::vector<std::uint8_t> buf(2048 * 4);
        std::uint32_t got = 0;
        ASSERT_EQ(t.NextBlocks(buf.data(), 4, &got), 0);
        // ReadData fills 4 blocks and answers 9; the count passed on must stay within the 4 asked
        // for.
        EXPECT_EQ(got, 4u);
    }
    {
        ShortImage image;
        image.readLimit = 3;
        DPM_ImageFileTrack t(&image, 1);
        t.PrepareAll(nullptr, nullptr, nullptr);
        t.SetTotalBlocks(20);  // more than stored: zero blocks only behind a whole read
        std::vector<std::uint8_t> buf(2048 * 20);
        std::uint32_t got = 0;
        ASSERT_EQ(t.NextBlocks(buf.data(), 20, &got), 0);
        // 10 blocks are stored but only 3 come back, so the read was not whole and no zero blocks
        // may follow.
        EXPECT_EQ(got, 3u);
    }
    {
        ShortImage image;
        image.blockSize = 100;  // too small to hold a Mode 2 Form 1 block: nothing is copied
        DPM_ImageFileTrack t(&image, 1);
        t.PrepareAll(nullptr, nullptr, nullptr);
        t.SetFilterTo2048(true);
        std::vector<std::uint8_t> buf(2048 * 2);
        std::uint32_t got = 0;
        ASSERT_EQ(t.NextBlocks(buf.data(), 2, &got), 0);
        EXPECT_EQ(got, 0u);
    }
}
