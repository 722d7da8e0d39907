// Runs of the two engine threads to the disc-image file: the end of a run, cancellation, calls
// out of order, and the failures that must end a run with their code.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/burn/BurnStatus.h"
#include "engine/burn/audio/AudioFileReader.h"
#include "engine/burn/imagefile/KCDImageFile.h"
#include "engine/burn/process/BurnPlan.h"
#include "engine/burn/producers/DPM_Blank.h"
#include "engine/burn/writers/ImageWriter.h"
#include "engine/device/DeviceConnection.h"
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

// A disc-image file whose first track waits until the run is told to stop: a run that is surely
// still at work when the test acts.
class HeldImageFile : public CDImageFile {
  public:
    struct Gate {
        std::mutex m;
        std::condition_variable cv;
        bool reached = false;
        const BP_RuntimeSharedData* status = nullptr;
    };
    explicit HeldImageFile(Gate& gate) : gate_(gate) {}
    tvx::Status NewTrack(const KCDTRACK* t) override {
        std::unique_lock<std::mutex> g(gate_.m);
        gate_.reached = true;
        gate_.cv.notify_all();
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!gate_.status->bForceQuit.load() && std::chrono::steady_clock::now() < limit)
            gate_.cv.wait_for(g, std::chrono::milliseconds(10));
        g.unlock();
        return CDImageFile::NewTrack(t);
    }

  private:
    Gate& gate_;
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

// The drives are about to go (the program ends; its display went away and Qt called exit()) while a
// run works: the run ends first, as a cancel ends it, and only then do the drives go.
TEST_F(ImageRun, ARunStillAtWorkEndsAsCancelledBeforeTheDrivesGo) {
    BP_RuntimeSharedData st;
    HeldImageFile::Gate gate;
    gate.status = &st;
    setImageFileFactory([&gate] { return std::make_unique<HeldImageFile>(gate); });
    const std::uint32_t ref = create(st);
    ASSERT_EQ(BP_Burn(ref), 0);
    {
        std::unique_lock<std::mutex> g(gate.m);
        ASSERT_TRUE(gate.cv.wait_for(g, std::chrono::seconds(60), [&] { return gate.reached; }));
    }
    DC_Term();
    const bool endedFirst = st.ended();
    if (!endedFirst) {
        st.bForceQuit.store(true);
        EXPECT_TRUE(tvx::test::waitDone(st));
    }
    EXPECT_TRUE(endedFirst) << "the drives went while the run was still at work";
    EXPECT_EQ(st.errorCode.load(), 0);
    EXPECT_FALSE(st.bCompleted.load());
    BP_Delete(ref);
    EXPECT_FALSE(imageReadable());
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
    findBurnRecord(ref)->plan.sessions[0].tracks[0].blockCount += 100;
    EXPECT_EQ(burn(ref, st), kBP_ErrNothingToBurn);
}

TEST_F(ImageRun, ABlockSizeTheCacheCannotHoldIsAProducerFailure) {
    for (std::uint32_t blockSize : {0u, kCacheBufferSize + 1}) {
        BP_RuntimeSharedData st;
        const std::uint32_t ref = create(st);
        ASSERT_EQ(BP_PrepareBurn(ref, nullptr, nullptr), 0);
        myBP_Pack& r = *findBurnRecord(ref);
        r.plan.sessions[0].tracks[0].producer = r.plan.own(std::make_unique<DPM_Blank>(blockSize, 10));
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

TEST_F(ImageRun, AHundredthTrackIsRefusedBeforeAnyBlockIsWritten) {
    tvx::test::writeWave(folder / "s.wav", 300 * kFramesPerBlock);
    tvx::test::TrackList audio;
    for (int i = 0; i < 100; ++i) audio.add(folder / "s.wav");
    BP_RuntimeSharedData st;
    const std::uint32_t ref = create(st, kBP_KindAudio);
    BP_SetAudioList(ref, audio.list);
    EXPECT_EQ(BP_Burn(ref), kBP_ErrTooManyTracks);
    EXPECT_EQ(st.sectorsWritten.load(), 0u);
    BP_Delete(ref);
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

namespace {

// A 44.1 kHz stereo 16-bit WAVE of `frames` frames, sample (i * step) % 509 - 254 on both
// channels (so files of one length differ), with `extra` bytes of a LIST chunk ahead of the
// sound: the same kind of file with its sound elsewhere in it.
std::vector<std::uint8_t> waveBytes(std::uint32_t frames, std::uint32_t step, std::uint32_t extra = 0) {
    const std::size_t head = 36 + (extra ? 8 + extra : 0);
    std::vector<std::uint8_t> b(head + 8 + std::size_t(frames) * 4);
    tvx::test::putWaveHead(b);
    if (extra) {
        std::memcpy(&b[36], "LIST", 4);
        tvx::putLE32(&b[40], extra);
    }
    std::memcpy(&b[head], "data", 4);
    tvx::putLE32(&b[head + 4], frames * 4);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const auto v = std::uint16_t(std::int16_t(int(std::uint64_t(i) * step % 509) - 254));
        tvx::putLE16(&b[head + 8 + i * 4], v);
        tvx::putLE16(&b[head + 10 + i * 4], v);
    }
    return b;
}

void writeBytes(const std::string& path, const std::vector<std::uint8_t>& b) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

}  // namespace

// A track's file changed between planning and its burning. A file that still decodes to the
// planned length is burned as it is now (never the old decoder's reading of the new bytes); any
// other change ends the run, and the run's result names the file and says why.
TEST_F(ImageRun, ATrackFileChangedAfterPlanningBurnsAsItIsNowOrIsNamed) {
    constexpr std::uint32_t kBlocks = 300, kFrames = kBlocks * kFramesPerBlock;
    const std::string one = folder / "one.wav", two = folder / "two.wav", other = folder / "other.wav";
    const std::vector<std::uint8_t> now = waveBytes(kFrames, 3, 12);
    struct Case {
        const char* name;
        std::function<void()> change;
        const char* reason;  // the failure's reason begins so; null: the new sound is burned
    };
    const std::string undecodable =
        std::string("cannot be decoded now: ") + tvx::statusText(tvx::kAudioErrNoSoundTrack);
    const Case cases[] = {
        {"other sound laid out otherwise, written over it", [&] { writeBytes(two, now); }, nullptr},
        {"a new file of other sound put in its place",
         [&] {
             writeBytes(other, now);
             std::filesystem::rename(other, two);
         },
         nullptr},
        {"bytes no decoder takes, of the same size",
         [&] { writeBytes(two, std::vector<std::uint8_t>(44 + kFrames * 4, 'x')); }, undecodable.c_str()},
        {"sound of another length", [&] { writeBytes(two, waveBytes(200 * kFramesPerBlock, 3)); },
         "changed after the burn was planned: it holds 200 blocks of sound, not 300 blocks"},
        {"removed", [&] { std::filesystem::remove(two); }, "cannot be decoded now: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(one, waveBytes(kFrames, 1));
        writeBytes(two, waveBytes(kFrames, 1));
        tvx::test::TrackList audio;
        audio.add(one);
        audio.add(two);
        BP_RuntimeSharedData st;
        const std::uint32_t ref = create(st, kBP_KindAudio);
        BP_SetAudioList(ref, audio.list);
        ASSERT_EQ(BP_PrepareBurn(ref, nullptr, nullptr), 0);
        c.change();
        ASSERT_EQ(BP_Burn(ref), 0);
        ASSERT_TRUE(tvx::test::waitDone(st));
        const BP_SourceFailure failure = BP_GetSourceFailure(ref);
        BP_Delete(ref);
        if (c.reason == nullptr) {
            EXPECT_EQ(st.errorCode.load(), 0);
            EXPECT_TRUE(failure.empty()) << BP_SourceFailureText(failure);
            CDImageFile disc;
            ASSERT_EQ(disc.Open(image.c_str(), false), 0);
            std::uint32_t blockSize = 0;
            ASSERT_EQ(disc.OpenTrack(2, &blockSize), kBlocks);
            ASSERT_EQ(blockSize, tvx::kCDDABlockSize);
            std::vector<std::uint8_t> burned(kBlocks * tvx::kCDDABlockSize);
            ASSERT_EQ(disc.ReadData(burned.data(), kBlocks), kBlocks);
            EXPECT_TRUE(std::equal(burned.begin(), burned.end(), now.end() - std::ptrdiff_t(burned.size())))
                << "track 2 is not the sound its file holds now";
        } else {
            EXPECT_EQ(st.errorCode.load(), kBP_ErrProducer);
            EXPECT_EQ(failure.item, two);
            EXPECT_EQ(failure.reason.rfind(c.reason, 0), 0u) << failure.reason;
            EXPECT_EQ(BP_SourceFailureText(failure), two + ": " + failure.reason);
        }
    }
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
