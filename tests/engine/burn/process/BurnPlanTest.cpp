// The plan of a burn: sessions, tracks, addresses and numbering, cue sheets, the cache and the room
// a run needs, as preparation leaves them in the record.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "engine/burn/BurnStatus.h"
#include "engine/burn/process/BurnPlan.h"
#include "engine/burn/process/BurnPreparation.h"
#include "engine/burn/process/CueSheets.h"
#include "engine/burn/producers/DPM_Blank.h"
#include "platform/device/Mmc.h"
#include "platform/simdrive/SimMedium.h"
#include "tests/engine/burn/BurnTestSupport.h"
#include "tests/support/SimDeviceLayer.h"
#include "tests/support/TempFolder.h"
#include "tools/mkimage/TreeFromFolder.h"

namespace sd = tvx::simdrive;
using tvx::test::kFramesPerBlock;

namespace {

class BurnPlan : public ::testing::Test {
  protected:
    void SetUp() override {
        folder.write("F/readme.txt", std::string(5000, 'x'));
        std::string error;
        tree.reset(BuildTreeFromFolder(folder / "F", {}, &error));
        ASSERT_TRUE(tree) << error;
        tvx::test::writeWave(folder / "t1000.wav", 1000 * kFramesPerBlock);
        tvx::test::writeWave(folder / "t2000.wav", 2000 * kFramesPerBlock);
    }
    void TearDown() override {
        for (std::uint32_t r : refs) BP_Delete(r);
    }

    // A record with the window's settings for `type`; to a drive when `drive` is given.
    std::uint32_t create(std::uint32_t type, DC_DeviceRef drive, bool sao) {
        const std::uint32_t ref = BP_Create(type, &status);
        refs.push_back(ref);
        if (drive) {
            BP_SetDstDevice(ref, drive);
        } else {
            BP_SetDstDevice(ref, kDC_ImageDeviceRef);
            BP_SetDstImageFilePath(ref, (folder / "out.kcd").c_str());
        }
        BP_SetThreadCreatorCallback(ref, TC_ThreadCreateCB);
        BP_SetSAO(ref, sao);
        BP_SetExpectCacheSize(ref, 2048);
        return ref;
    }
    myBP_Pack& record(std::uint32_t ref) { return *findBurnRecord(ref); }

    tvx::test::TempFolder folder{"burnplan"};
    std::unique_ptr<FS_Tree> tree;
    tvx::test::TrackList audio;
    BP_RuntimeSharedData status;
    std::vector<std::uint32_t> refs;
};

}  // namespace

TEST_F(BurnPlan, ExtraDiscPutsTheDataSessionBehindTheAudioSession) {
    tvx::test::SimDeviceLayer layer;
    const DC_DeviceRef drive = layer.insert(sd::blankCDR());
    audio.add(folder / "t1000.wav", 0);
    audio.add(folder / "t2000.wav", 2);
    for (bool sao : {false, true}) {
        const std::uint32_t ref = create(kBP_KindExtra | kBP_RouteToDrive, drive, sao);
        BP_SetDataTree(ref, tree.get());
        BP_SetAudioList(ref, audio.list);
        BP_SetDataDiscFormat(ref, 0x200);
        std::uint32_t blocks = 0;
        ASSERT_EQ(BP_PrepareBurn(ref, &blocks, nullptr), 0);
        const auto& s = record(ref).plan.sessions;
        ASSERT_EQ(s.size(), 2u);
        EXPECT_EQ(s[0].tracks[0].pregap, 150);
        EXPECT_EQ(s[0].tracks[1].pregap, 150);
        // Track at once each audio track ends with the drive's 2 run-out blocks; session at once
        // the lead-out follows the last block of sound.
        const std::uint32_t audioEnd = sao ? 1000 + 150 + 2000 : (1000 + 2) + (150 + 2000 + 2);
        EXPECT_EQ(s[1].tracks[0].startAddress, std::int32_t(audioEnd + 11400));
        EXPECT_EQ(s[0].sessionFormat, 0x20);
        EXPECT_EQ(s[1].sessionFormat, 0x20);
        EXPECT_EQ(s[1].tracks[0].trackNo, 3);
        // The data track takes at least a CD track's 300 blocks, session at once as track at once.
        EXPECT_EQ(blocks, audioEnd + 11400 + std::max<std::uint32_t>(s[1].tracks[0].blockCount, 300) + 2);
    }
}

TEST_F(BurnPlan, AudioPregapsAndMixedModeNumbering) {
    tvx::test::SimDeviceLayer layer;
    const DC_DeviceRef drive = layer.insert(sd::blankCDR());
    audio.add(folder / "t1000.wav", 5);  // the first track's pause gives way to 150
    audio.add(folder / "t1000.wav", 0);
    audio.add(folder / "t1000.wav", 3);
    std::uint32_t ref = create(kBP_KindAudio | kBP_RouteToDrive, drive, false);
    BP_SetAudioList(ref, audio.list);
    std::uint32_t blocks = 0;
    ASSERT_EQ(BP_PrepareBurn(ref, &blocks, nullptr), 0);
    const auto& t = record(ref).plan.sessions.at(0).tracks;
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].pregap, 150);
    EXPECT_EQ(t[1].pregap, 0);
    EXPECT_EQ(t[2].pregap, 225);
    EXPECT_EQ(t[0].blockCount, 1000u);
    EXPECT_EQ(t[0].blockSize, 2352);
    // Track at once every later track gets the drive's own two-second pregap.
    EXPECT_EQ(blocks, 3u * 1002 + 2 * 150);

    ref = create(kBP_KindMixed | kBP_RouteToDrive, drive, false);
    BP_SetAudioList(ref, audio.list);
    BP_SetDataTree(ref, tree.get());
    ASSERT_EQ(BP_PrepareBurn(ref, nullptr, nullptr), 0);
    const auto& m = record(ref).plan.sessions.at(0).tracks;
    ASSERT_EQ(m.size(), 4u);
    EXPECT_EQ(m[0].bData, 1);
    EXPECT_EQ(m[0].startAddress, 0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(m[i].trackNo, i + 1);
}

TEST_F(BurnPlan, DataTrackWriteModesByFormatAndXA) {
    struct Case {
        std::uint16_t format;
        bool xa, sao, dvd;
        std::uint16_t mode, blockSize, sessionFormat;
        std::uint8_t iso;
    } cases[] = {
        {0x100, true, false, false, 10, 2048, 0x20, 1},
        {0x100, true, true, false, 10, 2336, 0x20, 1},
        {0x100, false, true, false, 8, 2048, 0x00, 1},
        {0x002, true, false, false, 8, 2048, 0x00, 0},
        {0x201, true, false, false, 10, 2048, 0x20, 1},
        // XA is a CD form: on a DVD the switch is dropped.
        {0x100, true, true, true, 8, 2048, 0x00, 1},
        {0x200, true, true, true, 8, 2048, 0x00, 1},
    };
    for (const auto& c : cases) {
        tvx::test::SimDeviceLayer layer;
        const DC_DeviceRef drive = layer.insert(c.dvd ? sd::blankDVDR() : sd::blankCDR());
        const std::uint32_t ref = create(kBP_KindData | kBP_RouteToDrive, drive, c.sao);
        BP_SetDataTree(ref, tree.get());
        BP_SetDataDiscFormat(ref, c.format);
        BP_SetISO9660_XA(ref, c.xa);
        ASSERT_EQ(BP_PrepareBurn(ref, nullptr, nullptr), 0) << c.format;
        const mySession& s = record(ref).plan.sessions.at(0);
        EXPECT_EQ(s.tracks.at(0).writeMode, c.mode) << c.format;
        EXPECT_EQ(s.tracks[0].blockSize, c.blockSize) << c.format;
        EXPECT_EQ(s.tracks[0].bISO, c.iso) << c.format;
        EXPECT_EQ(s.sessionFormat, c.sessionFormat) << c.format;
    }
}

TEST_F(BurnPlan, ImagePlansNumberFromZeroAndLayTracksOutAsWrittenTrackByTrack) {
    audio.add(folder / "t1000.wav", 0);
    audio.add(folder / "t2000.wav", 2);
    std::uint32_t ref = create(kBP_KindAudio | kBP_RouteToImage, 0, false);
    BP_SetAudioList(ref, audio.list);
    std::uint64_t bytes = 0;
    ASSERT_EQ(BP_PrepareBurn(ref, nullptr, &bytes), 0);
    myBP_Pack& r = record(ref);
    EXPECT_TRUE(r.plan.bImageSAO);
    EXPECT_FALSE(r.plan.bSAO);
    EXPECT_EQ(status.appCacheSize.load(), kBP_ImageCacheKB);
    const auto& t = r.plan.sessions.at(0).tracks;
    EXPECT_EQ(t.at(0).trackNo, 0);
    EXPECT_EQ(t.at(1).trackNo, 1);
    EXPECT_EQ(t[0].startAddress, 0);
    EXPECT_EQ(t[1].startAddress, 1150);  // right behind track 1's last block and its 2-second pause
    EXPECT_EQ(bytes, 93774u + 3000 * 2352);
    EXPECT_TRUE(r.plan.sessions[0].cueSheet.empty());

    ref = create(kBP_KindMixed | kBP_RouteToImage, 0, false);
    BP_SetAudioList(ref, audio.list);
    BP_SetDataTree(ref, tree.get());
    ASSERT_EQ(BP_PrepareBurn(ref, nullptr, nullptr), 0);
    const auto& m = record(ref).plan.sessions.at(0).tracks;
    EXPECT_EQ(m.at(1).pregap, 150);
    EXPECT_EQ(m[1].startAddress, std::int32_t(m[0].blockCount) + 150 + 2);
}

TEST_F(BurnPlan, BlankWriteIsOneSessionOf5000Blocks) {
    tvx::test::SimDeviceLayer layer;
    const DC_DeviceRef drive = layer.insert(sd::dvdPlusRW(true));
    const std::uint32_t ref = create(kBP_KindBlank, drive, false);
    ASSERT_EQ(BP_PrepareBurn(ref, nullptr, nullptr), 0);
    myBP_Pack& r = record(ref);
    EXPECT_TRUE(r.plan.bDVD);
    EXPECT_TRUE(r.plan.bSAO);
    EXPECT_TRUE(r.plan.bCloseDisc);
    EXPECT_EQ(status.appCacheSize.load(), kBP_BlankWriteCacheKB);
    const myTrack& t = r.plan.sessions.at(0).tracks.at(0);
    EXPECT_EQ(t.blockCount, 5000u);
    EXPECT_EQ(t.writeMode, 8);
    EXPECT_EQ(r.plan.sessions[0].startAddress, 0);
}

// The next writable address of an appendable disc is asked again only while the drive is on its
// way to ready; a disc whose address cannot be had is refused, never written from address 0.
TEST_F(BurnPlan, AppendableDiscWithoutNextWritableAddressIsRefused) {
    struct Case {
        const char* name;
        std::uint8_t key, asc, ascq;
        int count;                   // READ TRACK INFORMATION answers that fail (-1: all)
        tvx::Status planned;         // BP_PrepareBurn's answer
        std::int64_t waitedAtLeast;  // seconds of the fake clock the plan took
        std::int64_t waitedAtMost;
    };
    const Case cases[] = {
        {"a medium error, for ever: refused at once", 3, 0x11, 0x00, -1, kBP_ErrNothingToBurn, 0, 1},
        {"an invalid field, for ever: refused at once", 5, 0x24, 0x00, -1, kBP_ErrNothingToBurn, 0, 1},
        {"not ready for ever: refused after its 180 s", 2, 0x04, 0x01, -1, kBP_ErrNothingToBurn, 180, 200},
        {"becoming ready: planned behind the session", 2, 0x04, 0x01, 4, tvx::kNoErr, 1, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tvx::test::SimDeviceLayer layer;
        sd::TrackSource data;
        data.blocks = 300;
        const DC_DeviceRef drive =
            layer.insert(sd::writtenDisc(sd::Profile::CDR, {sd::SessionSource{{data}}}, true));
        sd::DriveFault f;
        f.opcode = tvx::mmc::op::kReadTrackInformation;
        f.count = c.count;
        f.key = c.key;
        f.asc = c.asc;
        f.ascq = c.ascq;
        layer.drive->addFault(f);
        const std::uint32_t ref = create(kBP_KindData | kBP_RouteToDrive, drive, false);
        BP_SetDataTree(ref, tree.get());
        const tvx::Nanos t0 = layer.fake.monotonicNow();
        EXPECT_EQ(BP_PrepareBurn(ref, nullptr, nullptr), c.planned);
        const tvx::Nanos waited = layer.fake.monotonicNow() - t0;
        EXPECT_GE(waited, std::chrono::seconds(c.waitedAtLeast));
        EXPECT_LE(waited, std::chrono::seconds(c.waitedAtMost));
        if (c.planned == tvx::kNoErr) {
            EXPECT_GT(record(ref).plan.sessions.at(0).startAddress, 300);
        }
        BP_Delete(ref);  // before its drive's layer goes
        refs.pop_back();
    }
}

// A mixed-mode or CD Extra plan starts at address 0: on a disc holding a session it is refused
// with the reason, through any route to the drive; a blank disc still takes it.
TEST_F(BurnPlan, MixedModeAndExtraAreRefusedOnADiscThatIsNotBlank) {
    audio.add(folder / "t1000.wav", 0);
    sd::TrackSource data;
    data.blocks = 300;
    for (const std::uint32_t kind : {kBP_KindMixed, kBP_KindExtra}) {
        for (const bool appendable : {true, false}) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << (appendable ? " appendable" : " blank"));
            tvx::test::SimDeviceLayer layer;
            const DC_DeviceRef drive =
                layer.insert(appendable ? sd::writtenDisc(sd::Profile::CDR, {sd::SessionSource{{data}}}, true)
                                        : sd::blankCDR());
            for (const bool sao : {false, true}) {
                const std::uint32_t ref = create(kind | kBP_RouteToDrive, drive, sao);
                BP_SetDataTree(ref, tree.get());
                BP_SetAudioList(ref, audio.list);
                std::string why = "unset";
                if (appendable) {
                    EXPECT_EQ(BP_PrepareBurn(ref, nullptr, nullptr), kBP_ErrNothingToBurn);
                    EXPECT_EQ(BP_GetPlanRefusal(ref, &why), 0);
                    EXPECT_NE(why.find("blank disc only"), std::string::npos) << why;
                    EXPECT_TRUE(record(ref).plan.sessions.empty());
                } else {
                    EXPECT_EQ(BP_PrepareBurn(ref, nullptr, nullptr), 0);
                    EXPECT_EQ(BP_GetPlanRefusal(ref, &why), 0);
                    EXPECT_EQ(why, "");
                }
            }
        }
    }
}

// A track whose file cannot be opened for decoding is never planned as an empty track: the plan is
// refused with the reader's code and a text naming the file.
TEST_F(BurnPlan, AnAudioFileThatCannotBeDecodedRefusesThePlan) {
    folder.write("notes.wav", "these are notes, not sound");
    struct Case {
        std::string file;
        std::uint32_t kind;
        tvx::Status want;
    } cases[] = {
        {folder / "missing.wav", kBP_KindAudio, kAudioErrNotFound},
        {folder / "notes.wav", kBP_KindAudio, kAudioErrNoSoundTrack},
        {folder / "notes.wav", kBP_KindMixed, kAudioErrNoSoundTrack},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        tvx::test::TrackList list;
        list.add(folder / "t1000.wav", 0);
        list.add(c.file, 0);
        const std::uint32_t ref = create(c.kind | kBP_RouteToImage, 0, true);
        BP_SetAudioList(ref, list.list);
        if (c.kind == kBP_KindMixed) BP_SetDataTree(ref, tree.get());
        EXPECT_EQ(BP_PrepareBurn(ref, nullptr, nullptr), c.want);
        std::string why;
        EXPECT_EQ(BP_GetPlanRefusal(ref, &why), 0);
        EXPECT_NE(why.find(c.file), std::string::npos) << why;
        EXPECT_NE(why.find(tvx::statusText(c.want)), std::string::npos) << why;
    }
}

TEST_F(BurnPlan, LeadInCDTextOnABlankDisc) {
    tvx::test::SimDeviceLayer layer;
    sd::SimMedium blank = sd::blankCDR();
    blank.atipLeadInStart = -11634;  // 97:26:66
    const DC_DeviceRef drive = layer.insert(blank);
    audio.add(folder / "t1000.wav", 0, "One");
    const std::uint32_t ref = create(kBP_KindAudio | kBP_RouteToDrive, drive, true);
    BP_SetAudioList(ref, audio.list);
    AudioCDText disc{};
    std::snprintf(disc.cdTextTitle, sizeof disc.cdTextTitle, "Album");
    BP_SetDiscAudio_CDText(ref, &disc);
    BP_SetEncodeCDText(ref, true);
    ASSERT_EQ(BP_PrepareBurn(ref, nullptr, nullptr), 0);
    const mySession& s = record(ref).plan.sessions.at(0);
    EXPECT_EQ(s.startAddress, -11484);
    EXPECT_EQ(s.producers->front()->TotalBlocks(), 11484u);
    EXPECT_EQ(s.producers->front()->BlockSize(), 96u);
    EXPECT_EQ(s.cueSheet.at(3), 0x41);  // the lead-in's R-W comes from the host
    EXPECT_EQ(s.totalBlocks, 11484u + 1150);
    EXPECT_EQ(status.totalSectors.load(), s.totalBlocks);
}

TEST(BurnPlanNumbers, MSF2LBA) {
    EXPECT_EQ(MSF2LBA(97, 26, 66), 438516);
    EXPECT_EQ(MSF2LBA(std::int8_t(0xFF), 0, 0), -4500);
    EXPECT_EQ(MSF2LBA(0, 2, 0), 150);
}

// ---- Cue sheets ----

namespace {

struct CueFixture {
    std::vector<std::unique_ptr<DPM_Base>> owned;
    myTrack track(std::uint16_t no, std::uint16_t mode, std::uint32_t blocks, std::uint16_t pregap) {
        myTrack t;
        t.trackNo = no;
        t.writeMode = mode;
        t.blockSize = blockSizeOfWriteMode(mode, true);
        t.blockCount = blocks;
        t.pregap = pregap;
        t.bData = mode != 0;
        owned.push_back(std::make_unique<DPM_Blank>(t.blockSize, blocks));
        t.producer = owned.back().get();
        return t;
    }
    static std::vector<std::uint32_t> totals(const mySession& s) {
        std::vector<std::uint32_t> out;
        for (DPM_Base* p : *s.producers) out.push_back(p->TotalBlocks());
        return out;
    }
};

using Entries = std::vector<std::vector<int>>;
Entries entries(const mySession& s) {
    Entries e;
    for (std::size_t i = 0; i + 8 <= s.cueSheet.size(); i += 8)
        e.push_back(std::vector<int>(s.cueSheet.begin() + i, s.cueSheet.begin() + i + 8));
    return e;
}

}  // namespace

TEST(CueSheets, AudioSessionOfOneTrack) {
    CueFixture f;
    mySession s;
    s.sessionNo = 1;
    s.tracks.push_back(f.track(1, 0, 1000, 150));
    ASSERT_EQ(PrepareAudioCDCueSheet(&s, false, f.owned), 0);
    EXPECT_EQ(entries(s), (Entries{{0x01, 0x00, 0, 0x01, 0, 0, 0, 0},
                                   {0x01, 0x01, 0, 0x00, 0, 0, 0, 0},
                                   {0x01, 0x01, 1, 0x00, 0, 0, 2, 0},
                                   {0x01, 0xAA, 1, 0x01, 0, 0, 15, 25}}));
    EXPECT_EQ(CueFixture::totals(s), (std::vector<std::uint32_t>{150, 1000}));
    EXPECT_EQ(s.totalBlocks, 1150u);
}

TEST(CueSheets, DataTrackAloneGetsItsRunOut) {
    CueFixture f;
    mySession s;
    s.sessionNo = 1;
    s.tracks.push_back(f.track(1, 8, 100, 0));
    ASSERT_EQ(PrepareDataCDCueSheet(&s, true, f.owned), 0);  // CD-Text only with several tracks
    const Entries e = entries(s);
    ASSERT_EQ(e.size(), 4u);
    EXPECT_EQ(e[0], (std::vector<int>{0x41, 0x00, 0, 0x14, 0, 0, 0, 0}));
    EXPECT_EQ(e[3], (std::vector<int>{0x41, 0xAA, 1, 0x14, 0, 0, 6, 2}));  // p = 452
    EXPECT_EQ(CueFixture::totals(s), (std::vector<std::uint32_t>{150, 100, 202}));
}

TEST(CueSheets, MixedModeSession) {
    CueFixture f;
    mySession s;
    s.sessionNo = 1;
    s.tracks.push_back(f.track(1, 8, 1000, 0));
    s.tracks.push_back(f.track(2, 0, 500, 150));
    ASSERT_EQ(PrepareDataCDCueSheet(&s, false, f.owned), 0);
    EXPECT_EQ(entries(s), (Entries{{0x41, 0x00, 0, 0x14, 0, 0, 0, 0},
                                   {0x41, 0x01, 0, 0x10, 0, 0, 0, 0},
                                   {0x41, 0x01, 1, 0x10, 0, 0, 2, 0},
                                   {0x01, 0x02, 0, 0x00, 0, 0, 17, 27},
                                   {0x01, 0x02, 1, 0x00, 0, 0, 19, 27},
                                   {0x01, 0xAA, 1, 0x01, 0, 0, 26, 2}}));
    EXPECT_EQ(CueFixture::totals(s), (std::vector<std::uint32_t>{150, 1000, 152, 150, 500}));
    EXPECT_EQ(s.totalBlocks, 1952u);
}

// A pause of 0 is gapless: track 2's INDEX 01 lies right behind track 1's last block, and the
// lead-out right behind track 2's; the stream holds nothing but the pregap and the two tracks.
TEST(CueSheets, GaplessAudioTracksFollowEachOtherDirectly) {
    CueFixture f;
    mySession s;
    s.sessionNo = 1;
    s.tracks.push_back(f.track(1, 0, 401, 150));
    s.tracks.push_back(f.track(2, 0, 351, 0));
    ASSERT_EQ(PrepareAudioCDCueSheet(&s, false, f.owned), 0);
    EXPECT_EQ(entries(s), (Entries{{0x01, 0x00, 0, 0x01, 0, 0, 0, 0},
                                   {0x01, 0x01, 0, 0x00, 0, 0, 0, 0},
                                   {0x01, 0x01, 1, 0x00, 0, 0, 2, 0},
                                   {0x01, 0x02, 1, 0x00, 0, 0, 7, 26},     // p = 551
                                   {0x01, 0xAA, 1, 0x01, 0, 0, 12, 2}}));  // p = 902
    EXPECT_EQ(CueFixture::totals(s), (std::vector<std::uint32_t>{150, 401, 351}));
}

TEST(CueSheets, ManyTracksOutgrowTheFirstBuffer) {
    CueFixture f;
    mySession s;
    s.sessionNo = 1;
    for (std::uint16_t i = 1; i <= 99; ++i) s.tracks.push_back(f.track(i, 0, 10, 150));
    ASSERT_EQ(PrepareAudioCDCueSheet(&s, false, f.owned), 0);
    const Entries e = entries(s);
    ASSERT_EQ(e.size(), 1u + 2 * 99 + 1);
    for (int i = 0; i < 99; ++i) {
        EXPECT_EQ(e[1 + 2 * i][1], i + 1);
        EXPECT_EQ(e[2 + 2 * i][2], 1);
    }
}

// ---- Cache size and room ----

TEST(BurnPreparationNumbers, CacheSize) {
    struct Case {
        bool burnProof, sao;
        std::uint32_t expected, blocks, sessions;
        std::uint32_t want;
    } cases[] = {
        {true, false, 2048, 1000, 1, 2048},       // 1000 x 2.296875 = 2296 KB, the expected is less
        {true, false, 4096, 1000, 1, 2296},       // cut to whole KB
        {true, true, 100000, 39184, 1, 81920},    // 90000 KB session, capped
        {false, true, 100000, 39184, 1, 100000},  // no protection: as expected, not capped
        {true, true, 0, 1000, 1, 0},              // no expected size: preparation floors it later
    };
    for (const auto& c : cases) {
        BP_RuntimeSharedData st;
        myBP_Pack r;
        r.sharedData = &st;
        r.settings.bBurnProof = c.burnProof;
        r.plan.bSAO = c.sao;
        st.appCacheSize = c.expected;
        mySession s;
        myTrack t;
        t.blockSize = 2352;
        t.blockCount = c.blocks;
        s.tracks.push_back(t);
        r.plan.sessions.push_back(s);
        calculateCacheSize(r);
        EXPECT_EQ(st.appCacheSize.load(), c.want) << c.expected << "/" << c.blocks;
    }
}

TEST(BurnPreparationNumbers, RoomNeededOnDriveAndInImage) {
    myBP_Pack r;
    r.settings.dstDevice = 1;
    r.burnType = kBP_KindAudio;
    r.plan.bSAO = true;
    mySession s;
    myTrack a, b;
    a.blockCount = 1000;
    a.pregap = 150;
    b.blockCount = 2000;
    b.pregap = 150;
    s.tracks = {a, b};
    r.plan.sessions.push_back(s);
    // Session at once the second track follows the first's last block and its pause; track at
    // once each track also takes the drive's 2 run-out blocks.
    EXPECT_EQ(deviceBlocksNeeded(r), 3150u);
    r.plan.bSAO = false;
    EXPECT_EQ(deviceBlocksNeeded(r), 3154u);
    r.plan.bSAO = true;
    r.burnType = kBP_KindExtra;
    mySession d;
    myTrack data;
    data.blockCount = 500;
    data.bData = 1;
    d.tracks = {data};
    r.plan.sessions.push_back(d);
    EXPECT_EQ(deviceBlocksNeeded(r), 3150u + 11400 + 502);
    r.settings.dstDevice = kDC_ImageDeviceRef;
    EXPECT_EQ(deviceBlocksNeeded(r), 0u);

    myBP_Pack img;
    mySession one;
    myTrack t;
    t.blockSize = 2048;
    t.blockCount = 1000;
    one.tracks = {t};
    img.plan.sessions.push_back(one);
    EXPECT_EQ(imageBytesNeeded(img), 2141774u);
}

// ---- Settings and validation ----

TEST(BurnSettings, SettersAnswerTheirCodes) {
    BP_RuntimeSharedData st;
    EXPECT_EQ(BP_Create(1, nullptr), 0u);
    const std::uint32_t ref = BP_Create(kBP_KindData | kBP_RouteToImage, &st);
    ASSERT_NE(ref, 0u);
    EXPECT_EQ(st.phase.load(), 1);
    EXPECT_EQ(BP_SetWriteSpeed(ref, 0x10000), tvx::kErrBadArgument);
    EXPECT_EQ(BP_SetWriteSpeed(ref, 0x10001), 0);
    EXPECT_EQ(findBurnRecord(ref)->settings.writeSpeed.factor(), 1);
    EXPECT_EQ(BP_SetSrcDevice(ref, 0), tvx::kErrBadArgument);
    EXPECT_EQ(BP_SetDataDiscFormat(ref, 0x301), 0);
    EXPECT_EQ(BP_SetDiscAudio_CDText(ref, nullptr), tvx::kErrBadArgument);
    // Null references: -1001 for the setters up to BP_SetSAO, -1121 for the later ones.
    EXPECT_EQ(BP_SetSAO(0, true), tvx::kErrBadArgument);
    EXPECT_EQ(BP_SetCloseDisc(0, true), tvx::kErrBadArgument);
    EXPECT_EQ(BP_SetBurnProofType(0, 1), kBP_ErrNoRecord);
    EXPECT_EQ(BP_SetDiscAudio_CDText(0, nullptr), kBP_ErrNoRecord);
    EXPECT_EQ(BP_SetCDTextInfo(ref, "x", 0), tvx::kErrBadArgument);
    EXPECT_EQ(BP_SetCDTextInfo(ref, "abc", 3), 0);
    EXPECT_EQ(findBurnRecord(ref)->plan.cdTextSize, 3u);
    // A path is kept whole; 64 KB or more is refused.
    const std::string longPath(70000, 'a');
    EXPECT_EQ(BP_SetDstImageFilePath(ref, longPath.substr(0, 65535).c_str()), 0);
    EXPECT_EQ(findBurnRecord(ref)->settings.dstImagePath.size(), 65535u);
    EXPECT_EQ(BP_SetDstImageFilePath(ref, longPath.c_str()), tvx::kErrBadArgument);
    EXPECT_EQ(findBurnRecord(ref)->settings.dstImagePath.size(), 65535u);
    BP_Delete(ref);
    EXPECT_EQ(BP_SetSAO(ref, true), tvx::kErrBadArgument);  // deleted
    EXPECT_EQ(BP_PrepareBurn(ref, nullptr, nullptr), kBP_ErrNoRecord);
}

// The settings value is stored whole, or nothing of it when a field is out of range.
TEST(BurnSettings, SetSettingsStoresAllOrNothing) {
    BP_RuntimeSharedData st;
    const std::uint32_t ref = BP_Create(kBP_KindData | kBP_RouteToImage, &st);
    ASSERT_NE(ref, 0u);
    BP_Settings s;
    s.bSAO = true;
    s.writeSpeed = WriteSpeed(8);
    s.dataDiscFormat = DataFormat(DataFormat::kJoliet | DataFormat::kHFSPlus);
    s.dstImagePath = "/tmp/x.kcd";
    ASSERT_EQ(BP_SetSettings(ref, s), 0);
    auto r = findBurnRecord(ref);
    EXPECT_TRUE(r->settings.bSAO);
    EXPECT_EQ(r->settings.writeSpeed.factor(), 8);
    EXPECT_TRUE(r->settings.dataDiscFormat.isHybrid());
    EXPECT_EQ(r->settings.dstImagePath, "/tmp/x.kcd");

    BP_Settings bad = s;
    bad.bSAO = false;
    bad.writeSpeed = WriteSpeed(0);
    EXPECT_EQ(BP_SetSettings(ref, bad), tvx::kErrBadArgument);
    bad.writeSpeed = WriteSpeed(4);
    bad.dstImagePath.assign(70000, 'a');
    EXPECT_EQ(BP_SetSettings(ref, bad), tvx::kErrBadArgument);
    EXPECT_TRUE(r->settings.bSAO);
    EXPECT_EQ(r->settings.writeSpeed.factor(), 8);
    BP_Delete(ref);
    EXPECT_EQ(BP_SetSettings(ref, s), kBP_ErrNoRecord);
}

TEST_F(BurnPlan, ValidationByKindAndRoute) {
    struct Case {
        std::uint32_t type;
        bool tree, list, creator;
        tvx::Status want;
    } cases[] = {
        {0 | kBP_RouteToImage, true, true, true, kBP_ErrSettings},
        {12 | kBP_RouteToImage, true, true, true, kBP_ErrSettings},
        {6 | kBP_RouteToImage, false, true, true, kBP_ErrNothingToBurn},
        {kBP_KindData | 0x600, true, false, true, kBP_ErrSettings},
        {kBP_KindData | kBP_RouteToImage, false, false, true, kBP_ErrSettings},
        {kBP_KindMixed | kBP_RouteToImage, true, false, true, kBP_ErrSettings},
        {kBP_KindData | kBP_RouteToImage, true, false, false, kBP_ErrNoThreadCreator},
        {kBP_KindCopy | kBP_RouteImageToDrive, false, false, true,
         kKCD_ErrCannotOpen},  // no source image to open
    };
    audio.add(folder / "t1000.wav");
    for (const auto& c : cases) {
        const std::uint32_t ref = BP_Create(c.type, &status);
        refs.push_back(ref);
        BP_SetDstDevice(ref, kDC_ImageDeviceRef);
        BP_SetDstImageFilePath(ref, (folder / "x.kcd").c_str());
        BP_SetSrcImageFilePath(ref, (folder / "missing.kcd").c_str());
        if (c.tree) BP_SetDataTree(ref, tree.get());
        if (c.list) BP_SetAudioList(ref, audio.list);
        if (c.creator) BP_SetThreadCreatorCallback(ref, TC_ThreadCreateCB);
        EXPECT_EQ(BP_PrepareBurn(ref, nullptr, nullptr), c.want) << std::hex << c.type;
    }
    // A format without a builder plans nothing.
    const std::uint32_t ref = create(kBP_KindData | kBP_RouteToImage, 0, false);
    BP_SetDataTree(ref, tree.get());
    BP_SetDataDiscFormat(ref, 0x301);
    EXPECT_EQ(BP_PrepareBurn(ref, nullptr, nullptr), kBP_ErrNothingToBurn);
    // The blank write passes validation with no setting at all.
    myBP_Pack blank;
    blank.burnType = kBP_KindBlank;
    EXPECT_EQ(validateBPRef(blank), 0);
}

namespace {

// True when the drive was sent a command that writes or reserves room: refusals come before any.
bool wroteAnything(tvx::test::SimDeviceLayer& layer) {
    using namespace tvx::mmc::op;
    for (const auto& c : layer.backend->commandLog())
        if (c.cdb[0] == kWrite10 || c.cdb[0] == kReserveTrack || c.cdb[0] == kSendCueSheet ||
            c.cdb[0] == kCloseTrackSession)
            return true;
    return false;
}

}  // namespace

// A CD Extra's data session is CD-ROM XA whatever its file system: the drive reads its cue sheet's
// Mode 2 form, so an HFS or HFS Plus image delivered as Mode 1 blocks was refused at its first
// WRITE (05/24/00). Every format's track is planned as the session says.
TEST_F(BurnPlan, ExtraDataSessionIsCDROMXAInEveryFormat) {
    tvx::test::SimDeviceLayer layer;
    const DC_DeviceRef drive = layer.insert(sd::blankCDR());
    audio.add(folder / "t1000.wav", 0);
    for (std::uint16_t format : {0x001, 0x002, 0x100, 0x200, 0x101, 0x102, 0x201, 0x202}) {
        for (bool sao : {false, true}) {
            SCOPED_TRACE(std::to_string(format) + (sao ? " SAO" : " TAO"));
            const std::uint32_t ref = create(kBP_KindExtra | kBP_RouteToDrive, drive, sao);
            BP_SetDataTree(ref, tree.get());
            BP_SetAudioList(ref, audio.list);
            BP_SetDataDiscFormat(ref, format);
            BP_SetISO9660_XA(ref, false);
            ASSERT_EQ(BP_PrepareBurn(ref, nullptr, nullptr), 0);
            const mySession& data = record(ref).plan.sessions.at(1);
            EXPECT_EQ(data.sessionFormat, 0x20);
            EXPECT_EQ(data.tracks.at(0).writeMode, tvx::mmc::block::kMode2Form1);
            EXPECT_EQ(data.tracks.at(0).blockSize, sao ? 2336 : 2048);
            if (sao) {
                ASSERT_GE(data.cueSheet.size(), 24u);
                EXPECT_EQ(data.cueSheet[8 + 3], 0x20);  // the track's pregap: Mode 2 from the host
            }
        }
    }
    EXPECT_FALSE(wroteAnything(layer));
}

// A sound shorter than the 4 seconds a CD track lasts is padded with silence to them, and said,
// with the number the track has on the disc, whether it goes to a drive or an image.
TEST_F(BurnPlan, AShortTrackIsPaddedWithSilenceToFourSeconds) {
    tvx::test::SimDeviceLayer layer;
    const DC_DeviceRef drive = layer.insert(sd::blankCDR());
    tvx::test::writeWave(folder / "short.wav", 100 * kFramesPerBlock);
    audio.add(folder / "t1000.wav", 0);
    audio.add(folder / "short.wav", 0);
    for (const std::uint32_t route : {kBP_RouteToImage, kBP_RouteToDrive}) {
        SCOPED_TRACE(route);
        const std::uint32_t ref =
            create(kBP_KindAudio | route, route == kBP_RouteToDrive ? drive : DC_DeviceRef(0), true);
        BP_SetAudioList(ref, audio.list);
        ASSERT_EQ(BP_PrepareBurn(ref, nullptr, nullptr), 0);
        const myTrack& t = record(ref).plan.sessions.at(0).tracks.at(1);
        EXPECT_EQ(t.blockCount, 300u);
        const auto shorts = BP_GetShortTracks(ref);
        ASSERT_EQ(shorts.size(), 1u);
        EXPECT_EQ(shorts[0].track, 2);
        EXPECT_EQ(shorts[0].soundBlocks, 100u);
        EXPECT_EQ(shorts[0].path, folder / "short.wav");
        EXPECT_NE(BP_ShortTrackText(shorts[0]).find("track 2 (" + (folder / "short.wav") +
                                                    ") lasts 1.3 s: it is padded with silence to 4 s"),
                  std::string::npos);
        std::vector<std::uint8_t> blocks(300 * 2352, 0xEE);
        std::uint32_t got = 0, all = 0;
        while (all < 300 &&
               t.producer->NextBlocks(blocks.data() + std::size_t(all) * 2352, 300 - all, &got) == 0 &&
               got > 0)
            all += got;
        EXPECT_EQ(all, 300u);
        EXPECT_NE(std::count(blocks.begin(), blocks.begin() + 100 * 2352, 0), 100 * 2352);  // the sound
        EXPECT_EQ(std::count(blocks.begin() + 100 * 2352, blocks.end(), 0), 200 * 2352);    // then silence
    }
}

// A CD numbers its tracks 1 to 99: a mixed-mode or CD Extra layout whose list holds 99 tracks
// plans 100, and is refused before any command that writes, with the counts.
TEST_F(BurnPlan, MoreThan99TracksAreRefusedBeforeWriting) {
    tvx::test::SimDeviceLayer layer;
    const DC_DeviceRef drive = layer.insert(sd::blankCDR());
    tvx::test::writeWave(folder / "t300.wav", 300 * kFramesPerBlock);
    for (int i = 0; i < 99; ++i) audio.add(folder / "t300.wav", 0);
    for (std::uint32_t kind : {kBP_KindMixed, kBP_KindExtra}) {
        const std::uint32_t ref = create(kind | kBP_RouteToDrive, drive, true);
        BP_SetDataTree(ref, tree.get());
        BP_SetAudioList(ref, audio.list);
        EXPECT_EQ(BP_PrepareBurn(ref, nullptr, nullptr), kBP_ErrTooManyTracks);
        std::string why;
        BP_GetPlanRefusal(ref, &why);
        EXPECT_NE(
            why.find("A CD holds at most 99 tracks; this burn has 100 (1 data track and 99 audio tracks)"),
            std::string::npos)
            << why;
    }
    const std::uint32_t ref = create(kBP_KindAudio | kBP_RouteToDrive, drive, true);
    BP_SetAudioList(ref, audio.list);
    EXPECT_EQ(BP_PrepareBurn(ref, nullptr, nullptr), 0);
    EXPECT_FALSE(wroteAnything(layer));
}

// The engine compares the plan with the disc's free blocks: 800 MB never start onto an 80-minute CD-R.
TEST_F(BurnPlan, ABurnLargerThanTheDiscIsRefusedWithBothNumbers) {
    tvx::test::SimDeviceLayer layer;
    const DC_DeviceRef drive = layer.insert(sd::blankCDR(80));
    const std::string big = folder.write("Big/big.bin", "");
    ASSERT_EQ(::truncate(big.c_str(), 800ll << 20), 0);
    std::string error;
    std::unique_ptr<FS_Tree> bigTree(BuildTreeFromFolder(folder / "Big", {}, &error));
    ASSERT_TRUE(bigTree) << error;
    const std::uint32_t ref = create(kBP_KindData | kBP_RouteToDrive, drive, false);
    BP_SetDataTree(ref, bigTree.get());
    BP_SetDataDiscFormat(ref, 0x200);
    std::uint32_t blocks = 0;
    EXPECT_EQ(BP_PrepareBurn(ref, &blocks, nullptr), kBP_ErrNoRoom);
    EXPECT_GT(blocks, 409600u);
    std::string why;
    BP_GetPlanRefusal(ref, &why);
    EXPECT_NE(why.find("blocks; the disc has 359,849 blocks free."), std::string::npos) << why;
    EXPECT_EQ(BP_Burn(ref), kBP_ErrNoRoom);
    EXPECT_FALSE(wroteAnything(layer));
    std::string text;
    EXPECT_EQ(BP_CheckRoom(true, 1000, 1000 + kBP_ImageVolumeReserve, &text), 0);
    EXPECT_EQ(BP_CheckRoom(true, 1001, 1000 + kBP_ImageVolumeReserve, &text), kBP_ErrNoRoom);
    EXPECT_NE(text.find("1,001 bytes"), std::string::npos) << text;
}

// An appendable DVD-R takes its next session in its incomplete track, at the address READ TRACK
// INFORMATION gives it, never at block 0; a closed one is refused before any command that writes.
TEST_F(BurnPlan, AnAppendableDVDTakesItsNextSessionAtItsIncompleteTrack) {
    sd::SessionSource first;
    first.tracks.push_back({});
    first.tracks.back().blocks = 5000;
    for (bool appendable : {true, false}) {
        SCOPED_TRACE(appendable);
        tvx::test::SimDeviceLayer layer;
        const DC_DeviceRef drive = layer.insert(sd::writtenDisc(sd::Profile::DVDR, {first}, appendable));
        const std::uint32_t ref = create(kBP_KindData | kBP_RouteToDrive, drive, true);
        BP_SetDataTree(ref, tree.get());
        BP_SetDataDiscFormat(ref, 0x200);
        const tvx::Status s = BP_PrepareBurn(ref, nullptr, nullptr);
        if (appendable) {
            ASSERT_EQ(s, 0);
            EXPECT_GE(record(ref).plan.sessions.at(0).startAddress, 5000);
        } else {
            EXPECT_EQ(s, kBP_ErrNoNextSession);
            std::string why;
            BP_GetPlanRefusal(ref, &why);
            EXPECT_NE(why.find("cannot take another session"), std::string::npos) << why;
        }
        EXPECT_FALSE(wroteAnything(layer));
    }
    // A DVD+RW, however complete it reads, is written over from its first block.
    for (bool formatted : {true, false}) {
        SCOPED_TRACE(formatted);
        tvx::test::SimDeviceLayer layer;
        const DC_DeviceRef drive = layer.insert(sd::dvdPlusRW(formatted));
        const std::uint32_t ref = create(kBP_KindData | kBP_RouteToDrive, drive, true);
        BP_SetDataTree(ref, tree.get());
        BP_SetDataDiscFormat(ref, 0x200);
        ASSERT_EQ(BP_PrepareBurn(ref, nullptr, nullptr), 0);
        EXPECT_EQ(record(ref).plan.sessions.at(0).startAddress, 0);
    }
}

// A drive another program holds answers -1178, "in use by another application", as erase does.
TEST_F(BurnPlan, ADriveHeldByAnotherProgramSaysSo) {
    tvx::test::SimDeviceLayer layer;
    const DC_DeviceRef drive = layer.insert(sd::blankCDR());
    layer.backend->holdByOtherProcess(layer.path, std::chrono::hours(1));
    const std::uint32_t ref = create(kBP_KindData | kBP_RouteToDrive, drive, false);
    BP_SetDataTree(ref, tree.get());
    EXPECT_EQ(BP_PrepareBurn(ref, nullptr, nullptr), kDC_ErrNoExclusive);
    std::string why;
    BP_GetPlanRefusal(ref, &why);
    EXPECT_NE(why.find("in use by another application"), std::string::npos) << why;
    EXPECT_FALSE(wroteAnything(layer));
}
