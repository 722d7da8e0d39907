// The drive writer on the simulated drive: thread-free writer sequences, then whole runs.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/burn/BurnStatus.h"
#include "engine/burn/process/BurnPlan.h"
#include "engine/burn/process/BurnThreads.h"
#include "engine/burn/queries/DriveActions.h"
#include "engine/burn/writers/DriveWriter.h"
#include "engine/burn/writers/DriveWriterSetup.h"
#include "engine/burn/writers/WriterInterface.h"
#include "platform/core/ByteOrder.h"
#include "platform/device/Mmc.h"
#include "platform/device/sim/SimBackend.h"
#include "platform/simdrive/DriveDescription.h"
#include "platform/simdrive/SimMedium.h"
#include "tests/engine/burn/BurnTestSupport.h"
#include "tests/support/ScsiDecorators.h"
#include "tests/support/SimDeviceLayer.h"
#include "tests/support/TempFolder.h"
#include "tools/mkimage/TreeFromFolder.h"

namespace sd = tvx::simdrive;
using tvx::test::kFramesPerBlock;

namespace {

namespace op = tvx::mmc::op;
constexpr std::uint8_t kWrite10 = op::kWrite10;

std::vector<std::uint32_t> writeLbas(tvx::device::SimBackend& backend) {
    std::vector<std::uint32_t> out;
    for (const auto& c : backend.commandLog())
        if (c.cdb[0] == kWrite10) out.push_back(tvx::getBE32(&c.cdb[2]));
    return out;
}

int count(tvx::device::SimBackend& backend, std::uint8_t opcode) {
    int n = 0;
    for (const auto& c : backend.commandLog()) n += c.cdb[0] == opcode;
    return n;
}

// A track-at-once writer opened on the drive, with its first session and data track.
struct Sequence {
    std::uint32_t handle = 0;
    std::atomic<bool> abort{false};
    std::vector<std::uint8_t> data = std::vector<std::uint8_t>(2048 * 64, 0x11);

    explicit Sequence(DC_DeviceRef drive, bool openTrack = true) {
        handle = CDWriterEx_CreateCD({.deviceRef = drive,
                                      .writeSpeed = 4,
                                      .trackAtOnce = true,
                                      .sessionCount = 1,
                                      .burnProof = true,
                                      .burnProofType = 1});
        if (handle && openTrack) {
            EXPECT_EQ(CDWriterEx_CreateSession(handle, 0, 8, 0, nullptr, 0, nullptr, 0, 0), 0);
            EXPECT_EQ(CDWriterEx_CreateTrack(handle, 1, 8, 2048, 0, nullptr, 0, 0), 0);
        }
    }
    ~Sequence() {
        if (handle) CDWriterEx_CloseCD(handle, 0);
    }
    tvx::Status write(std::uint16_t blocks, std::uint32_t* written) {
        return CDWriterEx_WriteCDCounted(handle, data.data(), blocks, 2048, &abort, written);
    }
};

}  // namespace

TEST(DriveWriterSequence, OnlyACommandThatSucceededCountsAsWritten) {
    struct Case {
        std::uint8_t key, asc;
        bool zeroSense;
        tvx::Status want;
        std::uint32_t written;
    } cases[] = {
        {3, 0x0C, false, kBW_ErrWrite, 0},  // write error
        {0, 0, true, kBW_ErrWrite, 0},      // CHECK CONDITION without sense
        {5, 0x21, false, kBW_ErrWrite, 0},  // an address the drive refuses
        {1, 0x17, false, 0, 32},            // RECOVERED ERROR: written
    };
    for (const auto& c : cases) {
        tvx::test::SimDeviceLayer layer;
        const DC_DeviceRef drive = layer.insert(sd::blankCDR());
        Sequence seq(drive);
        sd::DriveFault f;
        f.opcode = kWrite10;
        f.count = c.want ? -1 : 1;
        f.key = c.key;
        f.asc = c.asc;
        f.zeroSense = c.zeroSense;
        layer.drive->addFault(f);
        std::uint32_t written = 99;
        layer.backend->clearCommandLog();
        EXPECT_EQ(seq.write(32, &written), c.want) << int(c.key);
        EXPECT_EQ(written, c.written);
        // Only a drive still busy is asked again: any other refusal ends the write at once.
        EXPECT_EQ(count(*layer.backend, kWrite10), 1) << int(c.key);
        MMC_SenseData sense{9, 9, 9};
        CDWriterEx_GetCurrentSense(seq.handle, &sense);
        if (c.want) {
            EXPECT_EQ(sense.key, c.zeroSense ? 0 : c.key);
            EXPECT_EQ(sense.code, c.zeroSense ? 0 : c.asc);
            EXPECT_EQ(findWriter(seq.handle)->nextWritableAddress, 0);
        }
    }
}

TEST(DriveWriterSequence, ABusyDriveIsRetriedFor240SecondsOnTheClock) {
    tvx::test::SimDeviceLayer layer;
    const DC_DeviceRef drive = layer.insert(sd::blankCDR());
    Sequence seq(drive);
    sd::DriveFault f;
    f.opcode = kWrite10;
    f.count = -1;
    f.key = 2;
    f.asc = 0x04;
    f.ascq = 0x08;  // long write in progress
    layer.drive->addFault(f);
    const auto start = layer.fake.monotonicNow();
    const std::size_t sleeps = layer.fake.sleepCount();
    std::uint32_t written = 0;
    EXPECT_EQ(seq.write(32, &written), kBW_ErrWrite);
    const auto waited = layer.fake.monotonicNow() - start;
    EXPECT_GE(waited, std::chrono::seconds(240));
    EXPECT_LT(waited, std::chrono::seconds(250));
    EXPECT_LE(layer.fake.sleepCount() - sleeps, 2401u);
    // With the abort flag set, a chunk is tried once.
    layer.backend->clearCommandLog();
    seq.abort = true;
    EXPECT_EQ(seq.write(64, &written), kBW_ErrWrite);
    EXPECT_EQ(count(*layer.backend, kWrite10), 1);
}

TEST(DriveWriterSequence, ATrackWithoutNextWritableAddressIsNotWrittenAtZero) {
    tvx::test::SimDeviceLayer layer;
    sd::TrackSource data;
    data.blocks = 300;
    const DC_DeviceRef drive =
        layer.insert(sd::writtenDisc(sd::Profile::CDR, {sd::SessionSource{{data}}}, true));
    Sequence seq(drive, false);
    ASSERT_NE(seq.handle, 0u);
    ASSERT_EQ(CDWriterEx_CreateSession(seq.handle, 0, 8, 0, nullptr, 0, nullptr, 0, 0), 0);
    sd::DriveFault f;
    f.opcode = op::kReadTrackInformation;
    f.count = -1;
    layer.drive->addFault(f);
    layer.backend->clearCommandLog();
    EXPECT_EQ(CDWriterEx_CreateTrack(seq.handle, 2, 8, 2048, 0, nullptr, 0, 0), kDC_ErrCheckCondition);
    MMC_SenseData sense{};
    CDWriterEx_GetCurrentSense(seq.handle, &sense);
    EXPECT_EQ(sense.key, 3);
    EXPECT_TRUE(writeLbas(*layer.backend).empty());
}

TEST(DriveWriterSequence, AWriteParametersPageThatDoesNotReadBackIsRefused) {
    struct Case {
        int byte;
        std::uint8_t value;
    } cases[] = {{7, 200}, {1, 4}, {8, 0x30}};  // block descriptors past the buffer, short answer, other page
    for (const auto& c : cases) {
        std::shared_ptr<tvx::test::AnswerRewriter> rewriter;
        tvx::test::SimDeviceLayer layer;
        const DC_DeviceRef drive = layer.insert(sd::blankCDR(), {}, [&](auto inner) {
            return rewriter = std::make_shared<tvx::test::AnswerRewriter>(inner);
        });
        Sequence open(drive, false);
        ASSERT_NE(open.handle, 0u);
        rewriter->rewrite(
            op::kModeSense10, [&](std::uint8_t* d, std::uint32_t) { d[c.byte] = c.value; }, 0x05);
        EXPECT_EQ(CDWriterEx_CreateSession(open.handle, 0, 8, 0, nullptr, 0, nullptr, 0, 0),
                  tvx::kErrBadArgument)
            << c.byte;
        Sequence refused(drive, false);
        EXPECT_EQ(refused.handle, 0u) << c.byte;
    }
}

TEST(DriveWriterSequence, WriteContinueDrivesWriteSessionAtOnceDataAsOneSession) {
    tvx::test::SimDeviceLayer layer;
    sd::SimDriveSpec spec;
    spec.vendor = "SONY";
    spec.product = "CD-RW  CRX140E";
    const DC_DeviceRef drive = layer.insert(sd::blankCDR(), spec);
    const std::uint32_t h = CDWriterEx_CreateCD(
        {.deviceRef = drive, .writeSpeed = 1, .sessionCount = 2, .burnProof = true, .burnProofType = 1});
    ASSERT_NE(h, 0u);
    EXPECT_TRUE(findWriter(h)->bWriteContinue);
    const std::uint8_t cue[] = {0x41, 0, 0, 0x14, 0, 0, 0, 0, 0x41, 1,    0, 0x10, 0, 0, 0, 0,
                                0x41, 1, 1, 0x10, 0, 0, 2, 0, 0x41, 0xAA, 1, 0x14, 0, 0, 6, 2};
    ASSERT_EQ(CDWriterEx_CreateSession(h, 0, 8, 0, cue, sizeof cue, nullptr, 0, 0), 0);
    const auto page = layer.drive->writeRecord().page05History.back();
    EXPECT_EQ(page[8 + 3] & 0xC0, 0);  // not the last session, yet no further one
    EXPECT_EQ(findWriter(h)->nextWritableAddress, -150);
    std::vector<std::uint8_t> zeros(2048 * 10);
    std::atomic<bool> abort{false};
    layer.backend->clearCommandLog();
    CDWriterEx_WriteCD(h, zeros.data(), 10, 2048, &abort);
    EXPECT_EQ(count(*layer.backend, op::kWriteContinue), 1);
    EXPECT_EQ(count(*layer.backend, kWrite10), 0);
    CDWriterEx_CloseCD(h, 0);
}

// The waits for the end of the drive's own work, each started as it is in a run: a DVD+RW's format,
// a session's close, a CD-RW's blank followed as the erase window and tvx-drives follow it. While
// the drive says it is still at the work they go on; a disc taken out, a drive gone or a hardware
// error ends each at once with that error, never after the wait's time (20 minutes for a format).
TEST(DriveWorkWaits, OnlyWorkInProgressKeepsAWaitWaiting) {
    const auto writtenCDRW = [] {
        sd::TrackSource data;
        data.blocks = 300;
        return sd::writtenDisc(sd::Profile::CDRW, {sd::SessionSource{{data}}}, false);
    };
    using Kind = sd::DriveFault::Kind;
    struct Work {
        const char* name;
        sd::SimMedium medium;
        std::uint8_t startedBy;  // the command that sets the drive to work
        std::function<tvx::Status(DC_DeviceRef, MMC_SenseData*)> run;
    };
    const Work works[] = {
        {"format", sd::dvdPlusRW(false), op::kFormatUnit,
         [](DC_DeviceRef d, MMC_SenseData*) { return formatDVDPlusRW(d, false); }},
        {"close", sd::blankCDR(), op::kCloseTrackSession,
         [](DC_DeviceRef d, MMC_SenseData* sense) {
             Sequence seq(d);
             std::uint32_t written = 0;
             if (const tvx::Status s = seq.write(32, &written); s != tvx::kNoErr) return s;
             if (const tvx::Status s = CDWriterEx_CloseTrack(seq.handle); s != tvx::kNoErr) return s;
             const tvx::Status s = CDWriterEx_CloseSession(seq.handle);
             CDWriterEx_GetCurrentSense(seq.handle, sense);
             return s;
         }},
        {"blank", writtenCDRW(), op::kBlank,
         [](DC_DeviceRef d, MMC_SenseData* sense) {
             if (const tvx::Status s = GDT_Erase(d, kGDT_BlankQuick, 0, sense); s != tvx::kNoErr) return s;
             const tvx::Nanos giveUp = tvx::processClock().monotonicNow() + std::chrono::minutes(30);
             for (bool erasing = true;;) {
                 std::uint8_t info[34];
                 const tvx::Status s = GDT_CheckErase(d, info, sizeof info, &erasing, sense);
                 if (s != tvx::kNoErr || !erasing || tvx::processClock().monotonicNow() > giveUp) return s;
                 tvx::processClock().sleepFor(std::chrono::seconds(1));
             }
         }},
    };
    struct Mishap {
        const char* name;
        Kind kind;
        MMC_SenseData sense;
        tvx::Status want;
        MMC_SenseData wantSense;
    };
    const Mishap mishaps[] = {
        {"disc taken out", Kind::RemoveMedium, {}, kBW_ErrDiscInfoWait, {2, 0x3A, 0x02}},
        {"drive gone", Kind::Vanish, {}, kDC_ErrNoDevice, {}},
        {"hardware error", Kind::Sense, {4, 0x44, 0x00}, kBW_ErrDiscInfoWait, {4, 0x44, 0x00}},
        {"still at work", Kind::Sense, {2, 0x04, 0x07}, tvx::kNoErr, {}},
    };
    for (const Work& w : works) {
        for (const Mishap& m : mishaps) {
            SCOPED_TRACE(std::string(w.name) + ", " + m.name);
            tvx::test::SimDeviceLayer layer;
            sd::SimDriveSpec spec;
            spec.formatQuick = spec.blankMinimal = spec.closeSession = std::chrono::seconds(3);
            const DC_DeviceRef drive = layer.insert(w.medium, spec);
            // The first poll after the work began meets the mishap (three of them a drive at work).
            sd::DriveFault f;
            f.kind = m.kind;
            f.opcode = op::kReadDiscInformation;
            f.armedBy = w.startedBy;
            f.count = m.want == tvx::kNoErr ? 3 : 1;
            f.key = m.sense.key;
            f.asc = m.sense.code;
            f.ascq = m.sense.qualifier;
            layer.drive->addFault(f);
            const tvx::Nanos start = layer.fake.monotonicNow();
            MMC_SenseData sense{};
            const tvx::Status s = w.run(drive, &sense);
            const tvx::Nanos took = layer.fake.monotonicNow() - start;
            EXPECT_EQ(s, m.want);
            if (w.startedBy != op::kFormatUnit) {  // the format keeps the drive's sense to itself
                EXPECT_EQ(sense.key, m.wantSense.key);
                EXPECT_EQ(sense.code, m.wantSense.code);
                EXPECT_EQ(sense.qualifier, m.wantSense.qualifier);
            }
            EXPECT_LT(took, std::chrono::seconds(30)) << "the wait outlived its drive";
        }
    }
}

// ---- Whole runs to the simulated drive ----

namespace {

class DriveRun : public ::testing::Test {
  protected:
    std::uint32_t create(std::uint32_t type, DC_DeviceRef drive) {
        const std::uint32_t ref = BP_Create(type, &st);
        BP_SetDstDevice(ref, drive);
        BP_SetThreadCreatorCallback(ref, TC_ThreadCreateCB);
        return ref;
    }
    std::int32_t burn(std::uint32_t ref) {
        EXPECT_EQ(BP_Burn(ref), 0);
        EXPECT_TRUE(tvx::test::waitDone(st));
        BP_Delete(ref);
        return st.errorCode.load();
    }

    tvx::test::TempFolder folder{"driverun"};
    BP_RuntimeSharedData st;
};

}  // namespace

TEST_F(DriveRun, BlankWriteOverwritesTheStartOfADVDPlusRW) {
    tvx::test::SimDeviceLayer layer;
    const DC_DeviceRef drive = layer.insert(sd::dvdPlusRW(false));
    EXPECT_EQ(burn(create(kBP_KindBlank, drive)), 0);
    EXPECT_EQ(count(*layer.backend, op::kReserveTrack), 0);  // no RESERVE TRACK on DVD+RW
    // Its 5000 blocks in whole ECC blocks of 16: no CD run-out.
    EXPECT_EQ(st.totalSectors.load(), 5008u);
    EXPECT_EQ(st.sectorsWritten.load(), 5008u);
    const auto m = layer.drive->mediumSnapshot();
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->store.written(0));
    EXPECT_TRUE(m->store.written(5007));
    EXPECT_FALSE(m->store.written(5008));
}

// A caller that asks track at once of a DVD (the window never does: its sheet turns session at once
// on for a DVD) is refused, and the disc is left as it was.
TEST_F(DriveRun, ADVDWrittenTrackAtOnceIsRefusedBeforeAnyThread) {
    tvx::test::SimDeviceLayer layer;
    const DC_DeviceRef drive = layer.insert(sd::blankDVDR());
    folder.write("F/a", "a");
    std::string error;
    std::unique_ptr<FS_Tree> tree(BuildTreeFromFolder(folder / "F", {}, &error));
    const std::uint32_t ref = create(kBP_KindData | kBP_RouteToDrive, drive);
    BP_SetDataTree(ref, tree.get());
    BP_SetSAO(ref, false);
    EXPECT_EQ(BP_Burn(ref), kBP_ErrSettings);
    EXPECT_TRUE(st.ended());
    BP_Delete(ref);
    EXPECT_EQ(count(*layer.backend, kWrite10), 0);
    EXPECT_EQ(count(*layer.backend, op::kReserveTrack), 0);
    const auto m = layer.drive->mediumSnapshot();
    ASSERT_TRUE(m);
    EXPECT_FALSE(m->store.written(0));
}

TEST_F(DriveRun, WriteFailureKeepsItsSenseAndCountsOnlyWrittenBlocks) {
    tvx::test::SimDeviceLayer layer;
    const DC_DeviceRef drive = layer.insert(sd::blankCDR());
    tvx::test::writeWave(folder / "t.wav", 400 * kFramesPerBlock);
    tvx::test::TrackList audio;
    audio.add(folder / "t.wav");
    sd::DriveFault f;
    f.opcode = kWrite10;
    f.count = -1;
    f.ranged = true;
    f.firstLba = 100;
    f.lastLba = 100000;
    f.zeroSense = true;
    layer.drive->addFault(f);
    const std::uint32_t ref = create(kBP_KindAudio | kBP_RouteToDrive, drive);
    BP_SetAudioList(ref, audio.list);
    BP_SetExpectCacheSize(ref, 2048);
    EXPECT_EQ(burn(ref), kBW_ErrWrite);
    EXPECT_EQ(st.curSense.key, 0);
    EXPECT_EQ(st.curSense.code, 0);
    const auto m = layer.drive->mediumSnapshot();
    std::uint32_t onDisc = 0;
    for (std::int32_t lba = 0; lba < 400; ++lba) onDisc += m->store.written(lba);
    EXPECT_EQ(st.sectorsWritten.load(), onDisc);
    EXPECT_LT(onDisc, 100u + 27);
}

// A DVD drive may refuse SET CD SPEED: the speed then goes through SET STREAMING; a drive refusing
// both writes at its own speed, and the run's log says so. The burn goes on either way.
TEST_F(DriveRun, ASpeedTheDriveRefusesGoesThroughSetStreamingOrIntoTheLog) {
    constexpr std::uint16_t k4xDVD = 4 * 1385;
    struct Case {
        const char* name;
        bool refuseCDSpeed, refuseStreaming;
        int streamingSent;
        bool speedSet;
        const char* logSays;  // nullptr: no line
    } cases[] = {
        {"takes SET CD SPEED", false, false, 0, true, nullptr},
        {"refuses SET CD SPEED", true, false, 1, true, "set through SET STREAMING"},
        {"refuses both", true, true, 1, false, "writes at its own speed"},
    };
    folder.write("F/a", "a");
    std::string error;
    std::unique_ptr<FS_Tree> tree(BuildTreeFromFolder(folder / "F", {}, &error));
    ASSERT_TRUE(tree) << error;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tvx::test::SimDeviceLayer layer;
        const DC_DeviceRef drive = layer.insert(sd::blankDVDR());
        const std::uint16_t before = layer.drive->currentWriteSpeedKBs();
        ASSERT_NE(before, k4xDVD);
        for (const auto& [refused, opcode] :
             {std::pair{c.refuseCDSpeed, op::kSetCdSpeed}, std::pair{c.refuseStreaming, op::kSetStreaming}}) {
            if (!refused) continue;
            sd::DriveFault f;
            f.opcode = opcode;
            f.count = -1;
            f.key = 5;
            f.asc = 0x20;  // invalid command operation code
            layer.drive->addFault(f);
        }
        const std::uint32_t ref = create(kBP_KindData | kBP_RouteToDrive, drive);
        BP_SetDataTree(ref, tree.get());
        BP_SetSAO(ref, true);
        BP_SetWriteSpeed(ref, 4);
        ASSERT_EQ(BP_Burn(ref), 0);
        ASSERT_TRUE(tvx::test::waitDone(st));
        std::vector<std::string> log;
        EXPECT_EQ(BP_GetRunLog(ref, &log), 0);
        BP_Delete(ref);

        EXPECT_EQ(st.errorCode.load(), 0);
        EXPECT_GT(st.sectorsWritten.load(), 0u);
        EXPECT_EQ(count(*layer.backend, op::kSetStreaming), c.streamingSent);
        EXPECT_EQ(layer.drive->currentWriteSpeedKBs(), c.speedSet ? k4xDVD : before);
        if (c.logSays == nullptr) {
            EXPECT_TRUE(log.empty());
        } else {
            ASSERT_EQ(log.size(), 1u);
            EXPECT_NE(log[0].find(c.logSays), std::string::npos) << log[0];
            EXPECT_NE(log[0].find("05h/20h/00h"), std::string::npos) << log[0];
        }
    }
}

// A drive refusing BUFE (the example machine's USB writer) is protected through JustLink; one
// offering neither writes unprotected. Either way the burn goes on and the run's log keeps the
// refusal with the drive's sense.
TEST_F(DriveRun, ARefusedBUFEFallsBackToJustLinkThenToNone) {
    sd::LoadedDrives machine;
    std::string error;
    ASSERT_TRUE(sd::loadDriveDescriptionFile(
        std::string(TVX_SOURCE_DIR) + "/platform/simdrive/examples/machine.json", machine, &error))
        << error;
    const auto usb = machine.drives[tvx::device::SimBackend::registryPathFor("sr1")];  // its USB writer
    ASSERT_TRUE(usb);
    ASSERT_FALSE(usb->spec().bufe);
    ASSERT_TRUE(usb->spec().justLink);

    folder.write("F/a", "a");
    std::unique_ptr<FS_Tree> tree(BuildTreeFromFolder(folder / "F", {}, &error));
    ASSERT_TRUE(tree) << error;
    struct Case {
        bool justLink;
        const char* logSays;
    } cases[] = {{true, "through JustLink"}, {false, "without protection"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logSays);
        sd::SimDriveSpec spec = usb->spec();
        spec.justLink = c.justLink;
        tvx::test::SimDeviceLayer layer;
        const DC_DeviceRef drive = layer.insert(sd::blankCDR(), spec);
        const std::uint32_t ref = create(kBP_KindData | kBP_RouteToDrive, drive);
        BP_SetDataTree(ref, tree.get());
        BP_SetBurnProof(ref, true);
        ASSERT_EQ(BP_Burn(ref), 0);
        ASSERT_TRUE(tvx::test::waitDone(st));
        std::vector<std::string> log;
        BP_GetRunLog(ref, &log);
        BP_Delete(ref);

        EXPECT_EQ(st.errorCode.load(), 0);
        EXPECT_EQ(st.sectorsWritten.load(), st.totalSectors.load());
        ASSERT_EQ(log.size(), 1u);
        EXPECT_NE(log[0].find(c.logSays), std::string::npos) << log[0];
        EXPECT_NE(log[0].find("05h/26h/00h"), std::string::npos) << log[0];  // the refusal's sense
        for (const auto& page : layer.drive->writeRecord().page05History) EXPECT_FALSE(page[2] & 0x40);
    }
}

// A command that fails before any block is written still leaves the drive's sense with the run's
// error: the refused opening of the target (-1132) and the refused RESERVE TRACK (-1134).
TEST_F(DriveRun, EarlyFailuresKeepTheDrivesSense) {
    struct Case {
        const char* name;
        std::uint8_t opcode;
        bool dvd;
        tvx::Status want;
    } cases[] = {
        {"MODE SENSE of the write parameters", op::kModeSense10, false, kBP_ErrOpenTarget},
        {"MODE SELECT of the write parameters", op::kModeSelect10, false, kBP_ErrOpenTarget},
        {"RESERVE TRACK", op::kReserveTrack, true, kBP_ErrReserveTrack},
    };
    folder.write("F/a", "a");
    std::string error;
    std::unique_ptr<FS_Tree> tree(BuildTreeFromFolder(folder / "F", {}, &error));
    ASSERT_TRUE(tree) << error;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tvx::test::SimDeviceLayer layer;
        const DC_DeviceRef drive = layer.insert(c.dvd ? sd::blankDVDR() : sd::blankCDR());
        const std::uint32_t ref = create(kBP_KindData | kBP_RouteToDrive, drive);
        BP_SetDataTree(ref, tree.get());
        BP_SetSAO(ref, true);
        ASSERT_EQ(BP_PrepareBurn(ref, nullptr, nullptr), 0);
        sd::DriveFault f;
        f.opcode = c.opcode;
        f.count = -1;
        f.key = 5;
        f.asc = 0x2C;  // command sequence error
        f.ascq = 0x00;
        layer.drive->addFault(f);
        EXPECT_EQ(burn(ref), c.want);
        EXPECT_EQ(st.curSense.key, 5);
        EXPECT_EQ(st.curSense.code, 0x2C);
        EXPECT_EQ(st.sectorsWritten.load(), 0u);
    }
}

TEST_F(DriveRun, SmallestCacheRunsWhenNoSizeIsExpected) {
    tvx::test::SimDeviceLayer layer;
    const DC_DeviceRef drive = layer.insert(sd::blankCDR());
    tvx::test::writeWave(folder / "t.wav", 300 * kFramesPerBlock);
    tvx::test::TrackList audio;
    audio.add(folder / "t.wav");
    const std::uint32_t ref = create(kBP_KindAudio | kBP_RouteToDrive, drive);
    BP_SetAudioList(ref, audio.list);  // protection on, no expected cache size
    EXPECT_EQ(burn(ref), 0);
    EXPECT_EQ(st.appCacheSize.load(), 128u);
    EXPECT_EQ(st.sectorsWritten.load(), 300u);
}

TEST_F(DriveRun, TrackAtOnceRefillDoesNotDeadlock) {
    // Three tracks of 2 buffers each through a cache of 3 buffers: the writer is held in the drive
    // after the last buffer of track 1 until the reader has filled the cache and waits for room.
    std::shared_ptr<tvx::test::HoldingTarget> hold;
    int writes = 0;
    tvx::test::SimDeviceLayer layer;
    const DC_DeviceRef drive = layer.insert(sd::blankCDR(), {}, [&](auto inner) {
        return hold =
                   std::make_shared<tvx::test::HoldingTarget>(inner, [&](const tvx::device::ScsiRequest& q) {
                       if (q.opcode() == kWrite10) ++writes;
                       // The READ BUFFER CAPACITY behind track 1's last chunk (two buffers of 55 blocks, 27 a
                       // chunk: 6 WRITEs).
                       return q.opcode() == op::kReadBufferCapacity && writes == 6;
                   });
    });
    tvx::test::TrackList audio;
    tvx::test::writeWave(folder / "t.wav", 110 * kFramesPerBlock);
    for (int i = 0; i < 3; ++i) audio.add(folder / "t.wav");
    const std::uint32_t ref = create(kBP_KindAudio | kBP_RouteToDrive, drive);
    BP_SetAudioList(ref, audio.list);
    BP_SetBurnProof(ref, false);
    BP_SetExpectCacheSize(ref, 256);
    ASSERT_EQ(BP_Burn(ref), 0);
    ASSERT_TRUE(hold->waitEntered());
    // Let the reader refill the cache (track 1 and one buffer of track 2), then wait for room: its
    // count reached, then standing still.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (st.sectorsRead.load() < 110u + 55 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::uint32_t read = 0;
    for (int still = 0; still < 50; read = st.sectorsRead.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        still = st.sectorsRead.load() == read ? still + 1 : 0;
    }
    EXPECT_GE(read, 110u + 55);
    hold->release();
    EXPECT_TRUE(tvx::test::waitDone(st, std::chrono::seconds(30)));
    BP_Delete(ref);
    EXPECT_EQ(st.errorCode.load(), 0);
    EXPECT_EQ(layer.drive->mediumSnapshot()->tracks.size(), 3u);
}

TEST(CacheGate, TheWriterDrainsWhileTheReaderWaitsForRoom) {
    myBP_Pack r;
    r.plan.cacheMgr = std::make_unique<CacheMgr>(2 * 131072, kCacheBufferSize);  // 3 buffers
    ASSERT_EQ(r.plan.cacheMgr->Initialize(), 0);
    EXPECT_FALSE(cacheWantsDraining(r));
    CacheBlock b;
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(r.plan.cacheMgr->Popup_Empty(&b), 0);
        b.dataBytes = 2048;
        b.blockSize = 2048;
        ASSERT_EQ(r.plan.cacheMgr->Push_Data(&b), 0);
    }
    EXPECT_TRUE(cacheWantsDraining(r));
    ASSERT_EQ(r.plan.cacheMgr->Popup_Data(&b), 0);
    ASSERT_EQ(r.plan.cacheMgr->Push_Empty(&b), 0);
    EXPECT_FALSE(cacheWantsDraining(r));
}
