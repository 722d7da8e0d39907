// Runs of the two engine threads to the disc-image file: the end of a run, cancellation, calls
// out of order, and the failures that must end a run with their code.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "engine/burn/BurnStatus.h"
#include "engine/burn/imagefile/KCDImageFile.h"
#include "engine/burn/plan/BurnPlan.h"
#include "engine/burn/producers/DPM_Blank.h"
#include "engine/burn/writers/ImageWriter.h"
#include "engine/filesystems/FileSystemStatus.h"
#include "platform/core/Clock.h"
#include "tests/engine/burn/BurnTestSupport.h"
#include "tests/support/TempFolder.h"
#include "tools/mkimage/TreeFromFolder.h"

using tvx::test::kFramesPerBlock;

namespace {

class ImageRun : public ::testing::Test {
  protected:
    void SetUp() override {
        folder.write("F/a.txt", std::string(300000, 'a'));
        folder.write("F/b/c.txt", "c");
        std::string error;
        tree.reset(BuildTreeFromFolder(folder / "F", {}, &error));
        ASSERT_TRUE(tree) << error;
    }
    void TearDown() override {
        setImageFileFactory(nullptr);
        TC_FailNextThreadStarts(0);
    }

    std::uint32_t create(BP_RuntimeSharedData& st, std::uint32_t kind = kBP_KindData) {
        const std::uint32_t ref = BP_Create(kind | kBP_RouteToImage, &st);
        BP_SetDstDevice(ref, kDC_ImageDeviceRef);
        BP_SetDstImageFilePath(ref, image.c_str());
        BP_SetThreadCreatorCallback(ref, TC_ThreadCreateCB);
        BP_SetDataDiscFormat(ref, 0x200);
        if (kind == kBP_KindData) BP_SetDataTree(ref, tree.get());
        return ref;
    }
    // Burns, waits for both done flags and deletes; answers the run's error code.
    std::int32_t burn(std::uint32_t ref, BP_RuntimeSharedData& st) {
        EXPECT_EQ(BP_Burn(ref), 0);
        EXPECT_TRUE(tvx::test::waitDone(st));
        EXPECT_TRUE(st.bForceQuit.load());
        BP_Delete(ref);
        return st.errorCode.load();
    }
    // The image reads back as a finished image file.
    bool imageReadable() {
        CDImageFile f;
        return f.Open(image.c_str(), false) == 0 && f.Close() == 0;
    }

    tvx::FakeClock fake;
    tvx::ScopedClock scope{fake};
    tvx::test::TempFolder folder{"burnrun"};
    std::string image = folder / "out.kcd";
    std::unique_ptr<FS_Tree> tree;
};

// A disc-image file whose chosen operations fail.
class FailingImageFile : public CDImageFile {
  public:
    tvx::Status failClose = 0, failNewTrack = 0;
    tvx::Status Close() override {
        const tvx::Status s = CDImageFile::Close();
        return failClose ? failClose : s;
    }
    tvx::Status NewTrack(const KCDTRACK* t) override {
        return failNewTrack ? failNewTrack : CDImageFile::NewTrack(t);
    }
};

}  // namespace

TEST_F(ImageRun, EndsWithBothDoneFlagsAndEveryBlockWritten) {
    BP_RuntimeSharedData st;
    const std::uint32_t ref = create(st);
    EXPECT_EQ(burn(ref, st), 0);
    EXPECT_EQ(st.readThreadRef.load(), 0u);
    EXPECT_EQ(st.writeThreadRef.load(), 0u);
    EXPECT_GT(st.totalSectors.load(), 0u);
    EXPECT_EQ(st.sectorsWritten.load(), st.totalSectors.load());
    EXPECT_EQ(st.sectorsRead.load(), st.totalSectors.load());
    EXPECT_EQ(st.actualBurnSpeed.load(), 1);
    EXPECT_TRUE(imageReadable());
    // A record runs once.
    EXPECT_EQ(BP_Burn(ref), kBP_ErrNoRecord);
}

TEST_F(ImageRun, CallsOutOfOrder) {
    BP_RuntimeSharedData st;
    const std::uint32_t ref = create(st);
    ASSERT_EQ(BP_Burn(ref), 0);
    EXPECT_EQ(BP_Burn(ref), kBP_ErrNoRecord);
    EXPECT_EQ(BP_PrepareBurn(ref, nullptr, nullptr), kBP_ErrNoRecord);
    // Deleted while running: the handle goes at once, the run stops, the last thread frees it.
    BP_Delete(ref);
    EXPECT_EQ(BP_SetSAO(ref, true), tvx::kErrBadArgument);
    EXPECT_TRUE(tvx::test::waitDone(st));
    EXPECT_TRUE(st.bForceQuit.load());
}

TEST_F(ImageRun, FailedPreparationStartsNoThread) {
    BP_RuntimeSharedData st;
    const std::uint32_t ref = create(st);
    BP_SetDataDiscFormat(ref, 0x301);
    EXPECT_EQ(BP_Burn(ref), kBP_ErrNothingToBurn);
    EXPECT_TRUE(st.ended());
    EXPECT_EQ(st.errorCode.load(), kBP_ErrNothingToBurn);
    EXPECT_EQ(st.readThreadRef.load(), 0u);
    BP_Delete(ref);
    EXPECT_FALSE(std::filesystem::exists(image));
}

TEST_F(ImageRun, AThreadThatCannotStartEndsTheRun) {
    for (int failing : {0, 1}) {  // the reader, then the writer
        BP_RuntimeSharedData st;
        const std::uint32_t ref = create(st);
        TC_FailNextThreadStarts(1, failing);
        EXPECT_EQ(burn(ref, st), tvx::kErrNoMemory) << failing;
        EXPECT_TRUE(st.bReadThreadDone.load() && st.bWriteThreadDone.load());
        EXPECT_EQ(st.readThreadRef.load() | st.writeThreadRef.load(), 0u);
        // The writer still closed its target, as an image that says it is incomplete.
        EXPECT_FALSE(imageReadable()) << failing;
    }
}

TEST_F(ImageRun, ProducersShortOfTheSessionTotalEndTheRun) {
    BP_RuntimeSharedData st;
    const std::uint32_t ref = create(st);
    ASSERT_EQ(BP_PrepareBurn(ref, nullptr, nullptr), 0);
    // The writer expects 100 blocks more than the producer has.
    findBurnRecord(ref)->sessions[0].tracks[0].blockCount += 100;
    EXPECT_EQ(burn(ref, st), kBP_ErrNothingToBurn);
}

TEST_F(ImageRun, ABlockSizeTheCacheCannotHoldIsAProducerFailure) {
    for (std::uint32_t blockSize : {0u, kCacheBufferSize + 1}) {
        BP_RuntimeSharedData st;
        const std::uint32_t ref = create(st);
        ASSERT_EQ(BP_PrepareBurn(ref, nullptr, nullptr), 0);
        myBP_Pack& r = *findBurnRecord(ref);
        r.sessions[0].tracks[0].producer = r.own(std::make_unique<DPM_Blank>(blockSize, 10));
        EXPECT_EQ(burn(ref, st), kBP_ErrProducer) << blockSize;
    }
}

TEST_F(ImageRun, ImageFileFailuresAreReported) {
    {
        setImageFileFactory([] {
            auto f = std::make_unique<FailingImageFile>();
            f->failClose = kKCD_ErrIO;
            return f;
        });
        BP_RuntimeSharedData st;
        EXPECT_EQ(burn(create(st), st), kKCD_ErrIO);
    }
    {
        setImageFileFactory([] {
            auto f = std::make_unique<FailingImageFile>();
            f->failNewTrack = kKCD_ErrTooManyRecords;
            return f;
        });
        BP_RuntimeSharedData st;
        EXPECT_EQ(burn(create(st), st), kKCD_ErrTooManyRecords);
        EXPECT_EQ(st.sectorsWritten.load(), 0u);
    }
}

TEST_F(ImageRun, AHundredthTrackIsRefused) {
    tvx::test::writeWave(folder / "s.wav", 75 * kFramesPerBlock);
    tvx::test::TrackList audio;
    for (int i = 0; i < 100; ++i) audio.add(folder / "s.wav");
    BP_RuntimeSharedData st;
    const std::uint32_t ref = create(st, kBP_KindAudio);
    BP_SetAudioList(ref, audio.list);
    EXPECT_EQ(burn(ref, st), kKCD_ErrTooManyRecords);
    EXPECT_EQ(st.sectorsWritten.load(), 99u * 75);
}

TEST_F(ImageRun, AudioFileDamagedAfterPlanningIsNotBurnedAsSilence) {
    const std::string wav = folder / "t.wav";
    tvx::test::writeWave(wav, 300 * kFramesPerBlock);
    tvx::test::TrackList audio;
    audio.add(wav);
    BP_RuntimeSharedData st;
    const std::uint32_t ref = create(st, kBP_KindAudio);
    BP_SetAudioList(ref, audio.list);
    ASSERT_EQ(BP_PrepareBurn(ref, nullptr, nullptr), 0);
    std::filesystem::resize_file(wav, 44 + 100 * 2352);
    EXPECT_EQ(burn(ref, st), kBP_ErrProducer);
}

TEST_F(ImageRun, StatusRecordMayGoTheMomentBothFlagsAreSet) {
    // Under the sanitizers: no thread touches the record or the status once both flags read set.
    for (int i = 0; i < 20; ++i) {
        auto* st = new BP_RuntimeSharedData;
        const std::uint32_t ref = create(*st, kBP_KindData);
        ASSERT_EQ(BP_Burn(ref), 0);
        if (i % 2) st->bForceQuit.store(true);  // cancelled runs end the same way
        while (!(st->bReadThreadDone.load(std::memory_order_acquire) &&
                 st->bWriteThreadDone.load(std::memory_order_acquire))) {
        }
        BP_Delete(ref);
        delete st;
    }
}
