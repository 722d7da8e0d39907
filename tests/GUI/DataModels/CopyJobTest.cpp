// The disc copy's job without a window, on simulated drives: the read of a source into a
// temporary image the temporary-folder manager hands out (read back by tools/kcd_dump.py), its
// cancel, a start that fails and a volume without room, the image deleted at every end and only
// when it is ours, the job taken down while it reads; the source-drive speed test on a slow and a
// quick drive; the write mode a copy takes on a CD writer; and the settings a copy gives.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "GUI/DataModels/CopyJob.h"
#include "GUI/DataModels/TempFolderMgr.h"
#include "engine/burn/queries/DiscQueries.h"
#include "platform/core/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/simdrive/DriveDescription.h"
#include "platform/simdrive/SimMmcDrive.h"
#include "tests/support/Commands.h"
#include "tests/support/DeviceRefs.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;
namespace sd = tvx::simdrive;
using tvx::gui::CopyJob;

namespace {

constexpr const char* kFolderName = "TVX_COPY_JOB_TEST";

// A burn-process seam that refuses what the test says, and otherwise passes every call on.
struct RefusingEngine : BurnProcessApi {
    bool refuseCreate = false;
    tvx::Status refuseBurn = kNoErr;
    std::uint32_t create(std::uint32_t type, BP_RuntimeSharedData* status) override {
        return refuseCreate ? 0 : BurnProcessApi::create(type, status);
    }
    tvx::Status burn(std::uint32_t ref) override {
        return refuseBurn != kNoErr ? refuseBurn : BurnProcessApi::burn(ref);
    }
};

class CopyJobTest : public ::testing::Test {
  protected:
    // The drives of `json`; the temporary-folder manager's one volume has `freeBytes`.
    void load(const std::string& json, std::uint64_t freeBytes = std::uint64_t(1) << 32) {
        std::string error;
        ASSERT_TRUE(sd::loadDriveDescription(json, tmp.path(), drives, &error, fake)) << error;
        DC_SetBackend(drives.backend);
        DC_Init(nullptr);
        tvx::RunLoop::current().pumpUntilIdle();
        TempFolderMgr::Options o;
        o.cacheRoot = tmp.mkdir("cache");
        o.source.mounts = [] { return std::vector<tvx::files::MountEntry>{}; };
        o.source.space = [freeBytes](const std::string&, tvx::files::VolumeSpace* out) {
            out->freeBytes = freeBytes;
            out->totalBytes = freeBytes * 2;
            return true;
        };
        o.source.device = [](const std::string&, std::uint64_t* d) {
            *d = 0xE0000;
            return true;
        };
        o.source.writableRoot = [](const std::string&) { return true; };
        temps = std::make_unique<TempFolderMgr>(kFolderName, o);
    }
    void TearDown() override {
        job.reset();
        temps.reset();
        DC_Term();
        tvx::RunLoop::current().pumpUntilIdle();
        DC_SetBackend(nullptr);
        drives = sd::LoadedDrives{};
    }
    DC_DeviceRef ref(std::size_t i) const { return tvx::test::listedRefOf(drives.paths.at(i)); }
    std::shared_ptr<sd::SimMmcDrive> drive(std::size_t i) const {
        return drives.drives.at(drives.paths.at(i));
    }
    // The drive's disc as the engine hands it out: one block, the header and every track entry
    // after it (a copy of the header would keep the first entry only). Held until the test ends.
    const GDT_DiscInfo& discOf(DC_DeviceRef r) {
        GDT_DiscInfo* info = nullptr;
        EXPECT_EQ(GDT_GetDiscInfo(r, &info, nullptr), kNoErr);
        if (info == nullptr) info = static_cast<GDT_DiscInfo*>(std::calloc(1, sizeof(GDT_DiscInfo)));
        discs.emplace_back(info, &std::free);
        return *discs.back();
    }
    std::vector<std::unique_ptr<GDT_DiscInfo, decltype(&std::free)>> discs;
    CopyJob& makeJob() {
        job = std::make_unique<CopyJob>(engine, temps.get());
        return *job;
    }
    // The attempt of the read, writing to the job's image.
    BurnAttemptPtr readAttempt() {
        BurnDestination image;
        image.ref = kDC_ImageDeviceRef;
        image.imagePath = job->imagePath();
        return std::make_shared<BurnAttempt>(image, int(kBP_KindCopy), BP_Settings{});
    }
    // Ticks the read (as the window's timer does) until it ends; the engine's threads are ours.
    CopyJob::ReadState readToTheEnd() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        CopyJob::ReadState r;
        while (!(r = job->tickRead()).ended && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return r;
    }
    std::vector<std::string> filesInTheTemporaryFolder() const {
        std::vector<std::string> names;
        const fs::path folder = temps->cacheFolder();
        if (fs::exists(folder))
            for (const auto& e : fs::directory_iterator(folder))
                names.push_back(e.path().filename().string());
        return names;
    }

    tvx::test::TempFolder tmp{"copyjob"};
    tvx::FakeClock fake;
    tvx::ScopedClock scope{fake};
    sd::LoadedDrives drives;
    RefusingEngine engine;
    std::unique_ptr<TempFolderMgr> temps;
    std::unique_ptr<CopyJob> job;
};

const char* kAudioAndData =
    R"({"drives": [{"device": "sr1", "medium": {"type": "cd-rom", "sessions": [{"tracks": [
    {"audio": true, "blocks": 900}, {"audio": true, "blocks": 600}]}, {"tracks": [{"blocks": 700}]}]}}]})";

TEST_F(CopyJobTest, ReadsTheSourceIntoItsImageAndDeletesItAtTheEnd) {
    for (bool singleDrive : {false, true}) {
        SCOPED_TRACE(singleDrive ? "one drive" : "to disk first");
        load(kAudioAndData);
        const DC_DeviceRef source = ref(0);
        const GDT_DiscInfo& disc = discOf(source);
        CopyJob& j = makeJob();
        ASSERT_TRUE(j.begin(source, disc, singleDrive));
        ASSERT_TRUE(temps->isOurTempFile(j.imagePath()));
        EXPECT_EQ(fs::path(j.imagePath()).extension(), ".kcd");
        EXPECT_EQ(j.sourceBeforeImage(), 0u);  // nothing read yet
        const BurnAttemptPtr attempt = readAttempt();
        ASSERT_EQ(j.startRead(attempt, 0, 2048, false), CopyJob::ReadStart::Started);
        EXPECT_TRUE(j.reading());
        const CopyJob::ReadState r = readToTheEnd();
        ASSERT_TRUE(r.ended);
        EXPECT_FALSE(r.cancelled);
        EXPECT_EQ(r.code, 0);
        EXPECT_FALSE(j.reading());
        EXPECT_EQ(j.sourceBeforeImage(), source);
        // With one drive the disc comes out for the blank one; to disk first it stays.
        EXPECT_EQ(!drive(0)->hasMedium() || drive(0)->trayOpen(), singleDrive);
        if (tvx::test::onPath("python3")) {
            EXPECT_EQ(tvx::test::capture("python3 " TVX_SOURCE_DIR "/tools/kcd_dump.py '" + j.imagePath() +
                                         "' | python3 -c 'import json,sys; d=json.load(sys.stdin); "
                                         "print(d[\"sessionCount\"], d[\"trackCount\"], d[\"complete\"])'"),
                      "2 3 True\n");
        }
        const std::string image = j.imagePath();
        j.end();
        EXPECT_FALSE(j.running());
        EXPECT_FALSE(fs::exists(image));
        EXPECT_TRUE(filesInTheTemporaryFolder().empty());
        TearDown();
    }
}

TEST_F(CopyJobTest, ACancelledReadEndsOnceItsThreadsAreDoneAndLeavesNothing) {
    // Each read of the source takes 40 ms on the fake clock: the cancel comes while it reads.
    load(
        R"({"drives": [{"device": "sr1", "faults": [{"opcode": 190, "count": -1, "delayMs": 40, "key": 0, "asc": 0}],
        "medium": {"type": "cd-rom", "sessions": [{"tracks": [{"audio": true, "blocks": 200000}]}]}}]})");
    const DC_DeviceRef source = ref(0);
    CopyJob& j = makeJob();
    ASSERT_TRUE(j.begin(source, discOf(source), false));
    const BurnAttemptPtr attempt = readAttempt();
    ASSERT_EQ(j.startRead(attempt, 0, 2048, false), CopyJob::ReadStart::Started);
    EXPECT_FALSE(j.tickRead().ended);
    j.cancelRead();
    const CopyJob::ReadState r = readToTheEnd();
    ASSERT_TRUE(r.ended);
    EXPECT_TRUE(r.cancelled);
    EXPECT_TRUE(attempt->status().bReadThreadDone.load() && attempt->status().bWriteThreadDone.load());
    EXPECT_EQ(j.sourceBeforeImage(), 0u);  // nothing stands in for the source
    EXPECT_TRUE(j.takeReadTails().empty());
    j.end();
    EXPECT_TRUE(filesInTheTemporaryFolder().empty());
}

TEST_F(CopyJobTest, TakenDownWhileItReadsItStopsTheReadAndWaitsForIt) {
    load(
        R"({"drives": [{"device": "sr1", "faults": [{"opcode": 190, "count": -1, "delayMs": 40, "key": 0, "asc": 0}],
        "medium": {"type": "cd-rom", "sessions": [{"tracks": [{"audio": true, "blocks": 200000}]}]}}]})");
    const DC_DeviceRef source = ref(0);
    CopyJob& j = makeJob();
    ASSERT_TRUE(j.begin(source, discOf(source), false));
    std::weak_ptr<BurnAttempt> watched;
    {
        const BurnAttemptPtr attempt = readAttempt();
        watched = attempt;
        ASSERT_EQ(j.startRead(attempt, 0, 2048, false), CopyJob::ReadStart::Started);
    }
    // The job alone keeps the attempt whose status record the engine writes into.
    const BurnAttemptPtr stillThere = watched.lock();
    ASSERT_TRUE(stillThere);
    job.reset();
    EXPECT_TRUE(stillThere->status().bReadThreadDone.load() && stillThere->status().bWriteThreadDone.load());
    EXPECT_TRUE(filesInTheTemporaryFolder().empty());
}

TEST_F(CopyJobTest, WithoutRoomOrAProcessNothingIsMadeOrLeft) {
    // The image of a 1,500-block audio disc does not fit in 1 MB.
    load(kAudioAndData, 1u << 20);
    const DC_DeviceRef source = ref(0);
    CopyJob& j = makeJob();
    EXPECT_FALSE(j.begin(source, discOf(source), false));
    EXPECT_FALSE(j.running());
    EXPECT_TRUE(j.imagePath().empty());
    EXPECT_TRUE(filesInTheTemporaryFolder().empty());
    TearDown();

    // The engine makes no process: nothing runs, and nothing is said in the attempt's record.
    load(kAudioAndData);
    CopyJob& k = makeJob();
    ASSERT_TRUE(k.begin(ref(0), discOf(ref(0)), false));
    engine.refuseCreate = true;
    BurnAttemptPtr attempt = readAttempt();
    EXPECT_EQ(k.startRead(attempt, 0, 2048, false), CopyJob::ReadStart::NotCreated);
    EXPECT_FALSE(k.reading());
    EXPECT_EQ(attempt->status().errorCode.load(), 0);
    // The start fails: its code is the attempt's.
    engine.refuseCreate = false;
    engine.refuseBurn = kBP_ErrNoThreadCreator;
    attempt = readAttempt();
    EXPECT_EQ(k.startRead(attempt, 0, 2048, false), CopyJob::ReadStart::Failed);
    EXPECT_FALSE(k.reading());
    EXPECT_EQ(attempt->status().errorCode.load(), kBP_ErrNoThreadCreator);
    k.end();
    EXPECT_TRUE(filesInTheTemporaryFolder().empty());
}

TEST_F(CopyJobTest, OnlyWhatTheManagerHandedOutIsDeleted) {
    load(kAudioAndData);
    const std::string someonesFile = tmp.write("keep/theirs.kcd", "not ours");
    CopyJob& j = makeJob();
    ASSERT_TRUE(j.begin(ref(0), discOf(ref(0)), false));
    // The image's place now holds a link to another file: the link is not the manager's file, and
    // what it points to stays.
    const std::string image = j.imagePath();
    ASSERT_EQ(::unlink(image.c_str()), 0);
    ASSERT_EQ(::symlink(someonesFile.c_str(), image.c_str()), 0);
    j.end();
    EXPECT_TRUE(fs::is_symlink(image));
    EXPECT_TRUE(fs::exists(someonesFile));
}

// ---- The source-drive speed test ----

TEST_F(CopyJobTest, TheSpeedTestMeasuresTheSourceAndAnswersForTheCopy) {
    struct Case {
        int delayMs;
        int prompt;  // "Test Source Drive Speed Prompt User"
        tvx::gui::SpeedTestOutcome outcome;
    } cases[] = {
        {30, 0, tvx::gui::SpeedTestOutcome::Ask},
        {30, 1, tvx::gui::SpeedTestOutcome::LowerWithoutAsking},
        {0, 0, tvx::gui::SpeedTestOutcome::StartAtChosenSpeed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delayMs);
        const std::string fault = c.delayMs ? R"(, "faults": [{"opcode": 190, "count": -1, "delayMs": )" +
                                                  std::to_string(c.delayMs) + R"(, "key": 0, "asc": 0}])"
                                            : "";
        load(
            R"({"drives": [{"device": "sr1")" + fault +
            R"(, "medium": {"type": "cd-rom", "sessions": [{"tracks": [{"audio": true, "blocks": 300000}]}]}}]})");
        const DC_DeviceRef source = ref(0);
        const GDT_DiscInfo& disc = discOf(source);
        // At 16x with 2 MB of cache per x the disc's one track does not fit: the test is needed.
        ASSERT_TRUE(tvx::gui::speedTestNeeded(tvx::gui::copyCacheBlocks(2048, 16),
                                              tvx::gui::criticalLength(disc, true)));
        const std::shared_ptr<tvx::gui::SourceSpeedTest> test = tvx::gui::planSourceSpeedTest(source, disc);
        ASSERT_TRUE(test);
        int progressed = 0;
        tvx::gui::runSourceSpeedTest(*test, [&] { ++progressed; });
        EXPECT_GT(progressed, 0);
        EXPECT_EQ(test->percent.load(), 100u);
        EXPECT_GE(test->total, test->totalSectorsToCheck);
        // The drive is free again.
        EXPECT_FALSE(drives.backend->heldExclusively(drives.paths.at(0)));
        const auto offered = [](int s) { return s == 1 || s == 4 || s == 8 || s == 12 || s == 16; };
        const tvx::gui::SourceSpeedAnswer a =
            tvx::gui::answerSourceSpeedTest(*test, disc, true, 2048, 16, c.prompt, offered);
        EXPECT_EQ(a.outcome, c.outcome);
        if (c.delayMs) {
            // 27-block reads of 40 ms: 675 blocks a second, a 4x feed at most.
            EXPECT_GT(a.blocksPerSecond, 0u);
            EXPECT_TRUE(offered(a.recommendedSpeed));
            EXPECT_LT(a.recommendedSpeed, 16);
        }
        TearDown();
    }
}

TEST_F(CopyJobTest, AStoppedSpeedTestAnswersTheChosenSpeed) {
    load(
        R"({"drives": [{"device": "sr1", "faults": [{"opcode": 190, "count": -1, "delayMs": 30, "key": 0, "asc": 0}],
        "medium": {"type": "cd-rom", "sessions": [{"tracks": [{"audio": true, "blocks": 300000}]}]}}]})");
    const DC_DeviceRef source = ref(0);
    const GDT_DiscInfo& disc = discOf(source);
    const auto test = tvx::gui::planSourceSpeedTest(source, disc);
    ASSERT_TRUE(test);
    // Stopped after its first read: what it measured no longer counts.
    tvx::gui::runSourceSpeedTest(*test, [&] { test->cancelled.store(true); });
    EXPECT_LT(test->percent.load(), 100u);
    EXPECT_FALSE(drives.backend->heldExclusively(drives.paths.at(0)));
    const auto a = tvx::gui::answerSourceSpeedTest(*test, disc, true, 2048, 16, 0, [](int) { return true; });
    EXPECT_EQ(a.outcome, tvx::gui::SpeedTestOutcome::StartAtChosenSpeed);
    EXPECT_EQ(a.recommendedSpeed, 0);
    // A disc without a track has nothing to measure.
    EXPECT_FALSE(tvx::gui::planSourceSpeedTest(source, GDT_DiscInfo{}));
}

// ---- The write mode and the settings ----

TEST_F(CopyJobTest, TheWriteModeSaysWhyACopyGoesTrackAtOnceAndWhatItLoses) {
    load(R"({"drives": [
        {"device": "sr0", "medium": {"type": "blank-cd-r"}},
        {"device": "sr1", "sessionAtOnceCDRW": false, "medium": {"type": "blank-cd-rw"}},
        {"device": "sr2", "faults": [{"opcode": 70, "count": -1, "key": 5, "asc": 32, "ascq": 0}],
         "medium": {"type": "blank-cd-r"}},
        {"device": "sr3", "medium": {"type": "cd-rom", "sessions": [{"tracks": [
          {"audio": true, "blocks": 900}, {"audio": true, "blocks": 600}]}, {"tracks": [{"blocks": 700}]}]}}]})");
    const GDT_DiscInfo& source = discOf(ref(3));
    using Keys = std::vector<std::string>;
    const auto keys = [](const tvx::gui::CopyWriteMode& m) {
        Keys k;
        for (const char* key : m.lossKeys) k.push_back(key);
        return k;
    };
    const Keys everything{"Copy Loses Track Ends", "Copy Loses Gaps", "Copy Loses CD-Text",
                          "Copy Loses Session Place"};
    struct Case {
        const char* name;
        DC_DeviceRef writer;
        bool writeContinue;
        bool sao;
        const char* why;
    } cases[] = {
        {"no CD writer", 0, false, true, nullptr},
        {"session at once", ref(0), false, true, nullptr},
        {"a WRITE CONTINUE drive", ref(0), true, false, "Copy Written Track At Once Write Continue"},
        {"track at once only", ref(1), false, false, "Copy Written Track At Once"},
        {"no GET CONFIGURATION", ref(2), false, false, "Copy Written Track At Once No Answer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const tvx::gui::CopyWriteMode m = tvx::gui::copyWriteMode(c.writer, c.writeContinue, &source);
        EXPECT_EQ(m.sessionAtOnce, c.sao);
        EXPECT_STREQ(m.whyKey, c.why);
        EXPECT_EQ(keys(m), c.sao ? Keys{} : everything);
        // The sheet's switch shows the mode, out of reach, whatever it showed before.
        BurnOptionRules rules;
        rules.switches.sao = {!c.sao, true, true};
        rules.flags.useSAO = !c.sao;
        tvx::gui::fitCopyOptionRules(rules, m);
        EXPECT_EQ(rules.switches.sao.on, c.sao);
        EXPECT_EQ(rules.flags.useSAO, c.sao);
        EXPECT_FALSE(rules.switches.sao.enabled);
    }
    // A one-track data disc loses only its track ends.
    GDT_DiscInfo data{};
    data.tracks = 1;
    data.sessions = 1;
    EXPECT_EQ(keys(tvx::gui::copyWriteMode(ref(1), false, &data)), Keys{"Copy Loses Track Ends"});
}

// The plan's words are asked of the drives without taking them: a source whose disc is mounted
// gives them without an unmount, one another program holds gives none at once, and neither waits
// on the fake clock. The burn's own preparation then unmounts the source, waits one wait for the
// held drive and refuses it, naming it (-1178).
TEST_F(CopyJobTest, ThePlanWordsNeitherUnmountNorWait) {
    std::vector<std::uint8_t> pcm(std::size_t(300) * 2352, 0x21);
    tmp.write("tone.pcm", std::string(pcm.begin(), pcm.end()));
    load(R"({"drives": [{"device": "sr0", "sessionAtOnceCDRW": false, "medium": {"type": "blank-cd-rw"}},
        {"device": "sr1", "medium": {"type": "cd-r", "mcn": "1234567890123",
         "sessions": [{"tracks": [{"audio": true, "file": "tone.pcm", "isrc": "USABC1234567"}]}]}}]})");
    drives.backend->addMount("/dev/sr1", "/media/SOURCE");
    BurnDestination destination;
    destination.ref = ref(0);
    const DC_DeviceRef source = ref(1);
    const std::uint32_t kind = tvx::gui::copyProcessKind(source, false);
    const BP_Settings settings = tvx::gui::copySettings(BP_Settings{}, source, "", destination, 4, 2048);
    const auto noteOfCodes = [](const tvx::gui::CopyPlanWords& w) {
        for (const std::string& n : w.notes)
            if (n.find("ISRC of track 1") != std::string::npos) return true;
        return false;
    };

    const tvx::Nanos before = fake.monotonicNow();
    const tvx::gui::CopyPlanWords mounted = tvx::gui::copyPlanWords(kind, settings);
    EXPECT_EQ(mounted.refusal, kNoErr) << mounted.refusalText;
    EXPECT_TRUE(noteOfCodes(mounted));
    drives.backend->holdByOtherProcess(drives.paths.at(1), tvx::Nanos::max());
    const tvx::gui::CopyPlanWords held = tvx::gui::copyPlanWords(kind, settings);
    EXPECT_EQ(held.refusal, kNoErr) << held.refusalText;
    EXPECT_FALSE(noteOfCodes(held));
    EXPECT_TRUE(drives.backend->unmountRequests().empty());
    EXPECT_EQ(fake.monotonicNow(), before);

    // Burn: the exclusive check unmounts, waits for the held drive once and names it.
    BP_RuntimeSharedData status;
    const std::uint32_t burn = BP_Create(kind, &status);
    ASSERT_EQ(BP_SetSettings(burn, settings), kNoErr);
    EXPECT_EQ(BP_PrepareBurn(burn, nullptr, nullptr), kDC_ErrNoExclusive);
    std::string why;
    BP_GetPlanRefusal(burn, &why);
    EXPECT_NE(why.find("The source drive " + drives.paths.at(1) + " is in use by another application"),
              std::string::npos)
        << why;
    BP_Delete(burn);
    EXPECT_EQ(drives.backend->unmountRequests(), std::vector<std::string>{"sr1"});
    EXPECT_GE(fake.monotonicNow() - before, std::chrono::seconds(16));
}

TEST(CopySettings, EachRoadGivesItsSourceDestinationAndSwitches) {
    BP_Settings chosen;
    chosen.bSimulate = true;
    chosen.bCloseDisc = true;
    chosen.bSAO = true;
    chosen.bBurnProof = true;
    chosen.dataDiscFormat = DataFormat(0x300);  // the window's format is not the copy's
    BurnDestination drive;
    drive.ref = 2;
    BurnDestination image;
    image.ref = kDC_ImageDeviceRef;
    image.imagePath = "/images/copy.kcd";
    struct Case {
        DC_DeviceRef source;
        const BurnDestination& destination;
        std::uint32_t kind;
    } cases[] = {
        {1, image, kBP_RouteDriveToImage | kBP_KindCopy},
        {1, drive, kBP_RouteDriveToDrive | kBP_KindCopy},
        {kDC_ImageDeviceRef, drive, kBP_RouteImageToDrive | kBP_KindCopy},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(tvx::gui::copyProcessKind(c.source, c.destination.isImageWriter()), c.kind);
        const BP_Settings s =
            tvx::gui::copySettings(chosen, c.source, "/images/source.iso", c.destination, 8, 2048);
        EXPECT_EQ(s.srcDevice, c.source);
        EXPECT_EQ(s.srcImagePath, c.source == kDC_ImageDeviceRef ? "/images/source.iso" : "");
        EXPECT_EQ(s.dstDevice, c.destination.ref);
        EXPECT_EQ(s.dataDiscFormat.code(), BP_Settings{}.dataDiscFormat.code());
        EXPECT_TRUE(s.bSAO && s.bBurnProof);
        // An image file is never a test write nor a disc to close.
        EXPECT_EQ(s.bSimulate, !c.destination.isImageWriter());
        EXPECT_EQ(s.bCloseDisc, !c.destination.isImageWriter());
        EXPECT_EQ(s.writeSpeed.factor(), 8);
        EXPECT_NE(s.threadCreatorCB, nullptr);
    }
}

}  // namespace
