// Copy planning: the plans made from disc-image files, from discs in authoring drives and from
// raw devices, their track-at-once fitting and the bounds every plan must keep; the sizing sums
// of the copy window; copies onto their own source.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/burn/BurnStatus.h"
#include "engine/burn/ThreadCreator.h"
#include "engine/burn/imagefile/KCDImageFile.h"
#include "engine/burn/process/BurnPreparation.h"
#include "engine/burn/process/CopyPlanning.h"
#include "engine/burn/producers/DPM_Blank.h"
#include "engine/burn/queries/DiscQueries.h"
#include "engine/device/MacXQueries.h"
#include "platform/core/ByteOrder.h"
#include "platform/device/Mmc.h"
#include "platform/runloop/RunLoop.h"
#include "platform/simdrive/DriveDescription.h"
#include "platform/simdrive/Fixtures.h"
#include "tests/support/DeviceRefs.h"
#include "tests/support/ScsiDecorators.h"
#include "tests/support/SimDeviceLayer.h"
#include "tests/support/TempFolder.h"

namespace sd = tvx::simdrive;

namespace {

struct ImageTrack {
    std::uint16_t kind = 1;
    std::uint32_t blockSize = 2048;
    std::uint32_t blocks = 10;
    std::int32_t start = 0;
    std::uint16_t pregap = 0;
};
struct ImageSession {
    std::uint16_t kind = 1;
    std::int32_t start = 0;
    std::vector<ImageTrack> tracks;
};

void makeImage(const std::string& path, const std::vector<ImageSession>& sessions) {
    CDImageFile f;
    ASSERT_EQ(f.Open(path.c_str(), true), tvx::kNoErr);
    for (const ImageSession& s : sessions) {
        KCDSESSION rs;
        rs.kind = s.kind;
        rs.startAddress = s.start;
        rs.alwaysOne = 1;
        ASSERT_EQ(f.NewSession(&rs), tvx::kNoErr);
        for (const ImageTrack& t : s.tracks) {
            KCDTRACK rt;
            rt.kind = t.kind;
            rt.blockSize = t.blockSize;
            rt.startAddress = t.start;
            rt.pregap = t.pregap;
            ASSERT_EQ(f.NewTrack(&rt), tvx::kNoErr);
            std::vector<std::uint8_t> chunk(std::size_t(t.blockSize) * 500, 0x5A);
            for (std::uint32_t done = 0; done < t.blocks;) {
                const std::uint32_t n = std::min<std::uint32_t>(500, t.blocks - done);
                ASSERT_EQ(f.WriteData(chunk.data(), n), tvx::kNoErr);
                done += n;
            }
            f.CloseTrack();
        }
        f.CloseSession();
    }
    ASSERT_EQ(f.Close(), tvx::kNoErr);
}

// A record of its own for a planner called directly.
struct Plan {
    explicit Plan(bool sao) { r.plan.bSAO = sao, r.sharedData = &st; }
    BP_RuntimeSharedData st;
    myBP_Pack r;
};

// A full TOC of descriptors {session, point, pmin, psec, pframe}.
std::vector<std::uint8_t> fullTOC(const std::vector<std::array<std::uint8_t, 5>>& ds) {
    std::vector<std::uint8_t> t(4 + ds.size() * 11, 0);
    tvx::putBE16(t.data(), std::uint16_t(t.size() - 2));
    t[2] = 1;
    t[3] = ds.empty() ? 1 : ds.back()[0];
    for (std::size_t i = 0; i < ds.size(); ++i) {
        std::uint8_t* d = &t[4 + i * 11];
        d[0] = ds[i][0];
        d[1] = 0x14;
        d[3] = ds[i][1];
        d[8] = ds[i][2];
        d[9] = ds[i][3];
        d[10] = ds[i][4];
    }
    return t;
}

// A raw-track factory over blank producers: every track of `blocks`, audio or mode 1.
RawTrackFactory blankTracks(bool audio) {
    return [audio](std::uint32_t start, std::uint32_t count) {
        CopyTrackProbe p;
        p.blockSize = audio ? 2352 : 2048;
        p.blocks = count;
        p.audio = audio;
        p.trackType = audio ? 0 : 8;
        p.start = start;
        auto b = std::make_unique<DPM_Blank>(p.blockSize, count);
        b->PrepareAll(nullptr, nullptr, nullptr);
        p.producer = std::move(b);
        return p;
    };
}

}  // namespace

TEST(CopySizing, MaxWriteSpeedAndCacheBlocks) {
    struct Speed {
        std::uint32_t rate, cache, track, x;
    } speeds[] = {
        {300, 1000, 10000, 4},         {300, 10000, 10000, 0xFFFFFFFFu}, {300, 20000, 10000, 0xFFFFFFFFu},
        {0, 1000, 10000, 0xFFFFFFFFu}, {300, 1000, 1200, 0xFFFFFFFFu},   {7500, 0, 300000, 98}};
    for (const Speed& s : speeds)
        EXPECT_EQ(GU_CalculateMaxWriteCDSpeed(s.rate, s.cache, s.track), s.x) << s.rate << " " << s.cache;
    EXPECT_EQ(GU_CalculateTotalCacheMgrBlocks(4194304, 131072, 2352), 1760u);
    EXPECT_EQ(GU_CalculateTotalCacheMgrBlocks(4194304 + 5000, 131072, 2352), 1762u);
    EXPECT_EQ(GU_CalculateTotalCacheMgrBlocks(0, 131072, 2352), 0u);
    EXPECT_EQ(GU_CalculateTotalCacheMgrBlocks(4194304, 0, 2352), 0u);
    EXPECT_EQ(GU_CalculateTotalCacheMgrBlocks(4194304, 131072, 0), 0u);
}

TEST(CopyPlanImage, LeadOutsFromTheNextSessionAndTheLastTrack) {
    tvx::test::TempFolder tmp;
    makeImage(tmp / "three.kcd", {{1, 0, {{1, 2048, 100, 0}}},
                                  {1, 20000, {{1, 2048, 100, 20000}}},
                                  {1, 40000, {{1, 2048, 100, 40000}}}});
    Plan p(true);
    ASSERT_EQ(prepareSessionTAODequeByImage((tmp / "three.kcd").c_str(), p.r), tvx::kNoErr);
    ASSERT_EQ(p.r.plan.sessions.size(), 3u);
    EXPECT_EQ(p.r.plan.sessions[0].leadOutStart, 8600u);
    EXPECT_EQ(p.r.plan.sessions[1].leadOutStart, 33100u);
    EXPECT_EQ(p.r.plan.sessions[2].leadOutStart, 40100u)
        << "session at once the lead-out follows the last block";
    EXPECT_EQ(p.r.plan.sessions[1].startAddress, 20000);
    EXPECT_TRUE(p.r.plan.srcImageFile);

    makeImage(tmp / "one.kcd", {{0, 0, {{0, 2352, 10000, 0}}}});
    Plan q(true);
    ASSERT_EQ(prepareSessionTAODequeByImage((tmp / "one.kcd").c_str(), q.r), tvx::kNoErr);
    EXPECT_EQ(q.r.plan.sessions[0].leadOutStart, 10000u);
    EXPECT_EQ(q.r.plan.sessions[0].tracks[0].blockCount, 10000u);
    Plan t(false);
    ASSERT_EQ(prepareSessionTAODequeByImage((tmp / "one.kcd").c_str(), t.r), tvx::kNoErr);
    EXPECT_EQ(t.r.plan.sessions[0].leadOutStart, 10002u) << "track at once the drive's run-out comes first";
    EXPECT_EQ(q.r.plan.sessions[0].tracks[0].writeMode, 0);
    EXPECT_EQ(q.r.plan.sessions[0].tracks[0].bData, 0);
}

TEST(CopyPlanImage, CraftedImagesAreRefusedBeforeAnyWrite) {
    tvx::test::TempFolder tmp;
    struct Case {
        const char* what;
        std::vector<ImageSession> image;
        bool sao;
        const char* says = "";  // what the refusal names, where it matters
    } cases[] = {
        {"second session starting at 5000",
         {{1, 0, {{1, 2048, 100, 0}}}, {1, 5000, {{1, 2048, 100, 5000}}}},
         true,
         "its header starts session 2 at block 5000, 4900 blocks behind the end of session 1 (block 100), "
         "where a later session lies 11400 blocks behind the one before at the soonest."},
        {"second session inside the first",
         {{1, 0, {{1, 2048, 100, 0}}}, {1, 50, {{1, 2048, 100, 50}}}},
         true,
         "its header starts session 2 at block 50, before the end of session 1."},
        {"a DVD-R's third session, 2,720 blocks behind the second",
         {{1, 0, {{1, 2048, 272, 0}}},
          {1, 12512, {{1, 2048, 192, 12512}}},
          {1, 15424, {{1, 2048, 192, 15424}}}},
         true,
         "its header starts session 3 at block 15424, 2720 blocks behind the end of session 2 (block 12704), "
         "where a later session lies 6900 blocks behind the one before at the soonest."},
        {"last track past the lead-out the next session implies",
         {{1, 0, {{1, 2048, 9000, 0}}}, {1, 20000, {{1, 2048, 100, 20000}}}},
         true},
        {"the same, track at once (fitting must not cut it down)",
         {{1, 0, {{1, 2048, 9000, 0}}}, {1, 20000, {{1, 2048, 100, 20000}}}},
         false},
        {"unknown track kind", {{1, 0, {{2, 2048, 100, 0}}}}, true},
        {"block size its write mode cannot carry", {{1, 0, {{1, 2352, 100, 0}}}}, true},
        {"starts that do not increase", {{0, 0, {{0, 2352, 100, 500}, {0, 2352, 100, 300}}}}, true},
        {"overlapping tracks", {{0, 0, {{0, 2352, 100, 0}, {0, 2352, 100, 50}}}}, true},
        {"image not found", {}, true},
    };
    for (const Case& c : cases) {
        const std::string path = tmp / "crafted.kcd";
        std::remove(path.c_str());
        if (!c.image.empty()) makeImage(path, c.image);
        Plan p(c.sao);
        // A missing image is said as such; an image whose header contradicts itself with its own
        // code, naming the image and what in its header cannot be.
        p.r.settings.srcImagePath = path;
        EXPECT_EQ(prepareSessionTAODequeByImage(path.c_str(), p.r),
                  c.image.empty() ? kKCD_ErrCannotOpen : kKCD_ErrInconsistent)
            << c.what;
        if (!c.image.empty()) {
            EXPECT_NE(p.r.plan.planRefusal.find("The image " + path + " cannot be copied: its header "),
                      std::string::npos)
                << c.what << ": " << p.r.plan.planRefusal;
            EXPECT_NE(p.r.plan.planRefusal.find(c.says), std::string::npos)
                << c.what << ": " << p.r.plan.planRefusal;
        }
    }
}

// The image's description (tvx-drives image-info, the copy window's source) takes exactly the
// headers a copy takes, and reads them as the copy does: over some 150 mutations of every number of a
// two-session image's records, each is refused by both or by neither, and where both take it the
// sessions, starts and lengths described are the ones the copy plans.
TEST(CopyPlanImage, TheDescriptionTakesTheHeadersTheCopyTakes) {
    tvx::test::TempFolder tmp;
    // Session 1: a data track and an audio track; session 2 a Mode 2 Form 1 track.
    makeImage(tmp / "base.kcd",
              {{1, 0, {{1, 2048, 100, 0}, {0, 2352, 50, 252, 150}}}, {2, 11702, {{3, 2336, 60, 11702}}}});
    const auto base = [&] {
        std::ifstream in(tmp / "base.kcd", std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
    }();
    struct Field {
        const char* name;
        std::size_t offset, width;
    };
    std::vector<Field> fields = {{"session count", 1196, 2}, {"track count", 10108, 2}};
    for (std::size_t n = 0; n < 2; ++n)
        for (const Field f : {Field{"first track", 0, 2}, Field{"track count", 2, 2}, Field{"kind", 12, 2},
                              Field{"start", 18, 4}})
            fields.push_back({f.name, 1198 + 90 * n + f.offset, f.width});
    for (std::size_t n = 0; n < 3; ++n)
        for (const Field f : {Field{"kind", 4, 2}, Field{"block size", 282, 4}, Field{"offset", 286, 4},
                              Field{"length", 290, 4}, Field{"pregap", 324, 2}, Field{"start", 720, 4}})
            fields.push_back({f.name, 10110 + 842 * n + f.offset, f.width});
    const std::int64_t values[] = {0, 1, 2, 3, 5, 99, 100, 2048, 2336, 11401, -1, 0x7FFFFFFF};
    int mutations = 0, refused = 0;
    for (const Field& f : fields) {
        for (const std::int64_t v : values) {
            std::vector<std::uint8_t> bytes = base;
            std::uint64_t old = 0;
            for (std::size_t i = 0; i < f.width; ++i) old |= std::uint64_t(bytes[f.offset + i]) << (8 * i);
            if (f.width == 2 && (v < 0 || v > 0xFFFF)) continue;
            if (std::uint64_t(v) == old || (f.width == 4 && std::uint32_t(v) == old)) continue;
            for (std::size_t i = 0; i < f.width; ++i)
                bytes[f.offset + i] = std::uint8_t(std::uint64_t(v) >> (8 * i));
            const std::string what =
                std::string(f.name) + " at " + std::to_string(f.offset) + " = " + std::to_string(v);
            SCOPED_TRACE(what);
            const std::string path = tmp / "m.kcd";
            std::ofstream(path, std::ios::binary | std::ios::trunc)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            ++mutations;

            GDT_DiscInfo* info = nullptr;
            const tvx::Status described = GDT_GetCDImageInfo(path.c_str(), &info);
            const std::unique_ptr<GDT_DiscInfo, decltype(&std::free)> hold(info, &std::free);
            BP_RuntimeSharedData st;
            const std::uint32_t bp = BP_Create(kBP_KindCopy | kBP_RouteDriveToImage, &st);
            BP_Settings settings;
            settings.srcDevice = kDC_ImageDeviceRef;
            settings.srcImagePath = path;
            settings.dstDevice = kDC_ImageDeviceRef;
            settings.dstImagePath = tmp / "copy.kcd";
            settings.threadCreatorCB = TC_ThreadCreateCB;
            ASSERT_EQ(BP_SetSettings(bp, settings), tvx::kNoErr);
            const tvx::Status copied = BP_PrepareBurn(bp, nullptr, nullptr);
            std::string why;
            BP_GetPlanRefusal(bp, &why);
            EXPECT_EQ(described == tvx::kNoErr, copied == tvx::kNoErr)
                << "described " << described << " (" << GDT_CDImageRefusal(path.c_str()) << "), copy "
                << copied << " (" << why << ")";
            if (copied != tvx::kNoErr) {
                ++refused;
                // Refused with the reason, naming the image, never as "nothing to burn".
                EXPECT_NE(why.find("m.kcd"), std::string::npos) << why;
                if (described != tvx::kNoErr) {
                    EXPECT_FALSE(GDT_CDImageRefusal(path.c_str()).empty());
                }
            } else if (described == tvx::kNoErr) {
                const auto r = findBurnRecord(bp);
                std::size_t tracks = 0;
                for (std::size_t sn = 0; sn < r->plan.sessions.size(); ++sn)
                    for (const myTrack& t : r->plan.sessions[sn].tracks) {
                        ++tracks;
                        ASSERT_LE(t.trackNo, info->tracks);
                        const GDT_TrackEntry& e = info->track[t.trackNo - 1];
                        EXPECT_EQ(e.session, sn + 1) << "track " << t.trackNo;
                        EXPECT_EQ(e.start, std::uint32_t(t.startAddress)) << "track " << t.trackNo;
                        EXPECT_EQ(e.length, t.blockCount) << "track " << t.trackNo;
                    }
                EXPECT_EQ(tracks, info->tracks);
                EXPECT_EQ(r->plan.sessions.size(), info->sessions);
            }
            BP_Delete(bp);
        }
    }
    EXPECT_GE(mutations, 150);
    EXPECT_GE(refused, mutations / 2);
}

TEST(CopyPlanImage, TrackAtOnceFiltersStoredXATracksTo2048) {
    tvx::test::TempFolder tmp;
    makeImage(tmp / "xa.kcd", {{2, 0, {{3, 2336, 300, 0}, {0, 2352, 200, 452}}}});
    Plan p(false);
    ASSERT_EQ(prepareSessionTAODequeByImage((tmp / "xa.kcd").c_str(), p.r), tvx::kNoErr);
    const auto& t = p.r.plan.sessions[0].tracks;
    EXPECT_EQ(p.r.plan.sessions[0].sessionFormat, 0x20);
    EXPECT_EQ(t[0].blockSize, 2048);
    EXPECT_EQ(t[0].producer->BlockSize(), 2048u);
    EXPECT_EQ(t[0].blockCount, 300u);  // 452 - 0 - 152
    EXPECT_EQ(t[1].pregap, 150);
    EXPECT_EQ(t[1].blockCount, 200u);  // lead-out 654 - 452 - 2
    EXPECT_EQ(p.r.plan.sessions[0].totalBlocks, 500u);
}

TEST(CopyPlanTAO, RunOutPregapsAndTheUnknownLeadOut) {
    auto track = [](bool data, std::int32_t start, std::uint16_t pregap) {
        myTrack t;
        t.bData = data;
        t.writeMode = data ? 8 : 0;
        t.blockSize = data ? 2048 : 2352;
        t.startAddress = start;
        t.pregap = pregap;
        return t;
    };
    struct Case {
        std::vector<myTrack> tracks;
        std::uint32_t leadOut;
        std::vector<std::uint32_t> counts;
        std::vector<std::uint16_t> pregaps;
    } cases[] = {
        {{track(true, 0, 0), track(false, 5152, 0)}, 8000, {5000, 2846}, {0, 150}},
        {{track(false, 0, 150), track(false, 3000, 150)}, 5000, {2848, 1998}, {150, 150}},
        {{track(false, 0, 150)}, 0xFFFFFFFFu, {}, {}},  // a lead-out the count needs is unknown
        {{track(false, 0, 150), track(false, 100, 150)}, 5000, {}, {}},  // no block left
    };
    for (const Case& c : cases) {
        Plan p(false);
        p.r.plan.sessions.push_back({});
        mySession& s = p.r.plan.sessions.back();
        s.leadOutStart = c.leadOut;
        for (myTrack t : c.tracks) {
            t.producer = p.r.plan.own(std::make_unique<DPM_Blank>(t.blockSize, 1));
            s.tracks.push_back(t);
        }
        const tvx::Status st = adjustToTAOCDCopy(p.r);
        if (c.counts.empty()) {
            EXPECT_EQ(st, kBP_ErrNothingToBurn);
            continue;
        }
        ASSERT_EQ(st, tvx::kNoErr);
        for (std::size_t i = 0; i < c.counts.size(); ++i) {
            EXPECT_EQ(s.tracks[i].blockCount, c.counts[i]);
            EXPECT_EQ(s.tracks[i].producer->TotalBlocks(), c.counts[i]);
            EXPECT_EQ(s.tracks[i].pregap, c.pregaps[i]);
        }
    }
}

namespace {

// A track's blocks whose last ones hold sound, or not (silence, or a run-out that cannot be read).
class TailTrack : public DPM_Blank {
  public:
    TailTrack(std::uint32_t blockSize, std::uint32_t blocks, bool sound)
        : DPM_Blank(blockSize, blocks), sound_(sound) {
        PrepareAll(nullptr, nullptr, nullptr);
    }
    bool HoldsDataInLast(std::uint32_t) override { return sound_; }

  private:
    bool sound_;
};

}  // namespace

// Track at once the drive's run-out follows every track. An audio track keeps every block of
// sound (what follows moves), and gives up only blocks that hold nothing (the source's own
// run-out, silence); a data track that would move is refused before any write.
TEST(CopyPlanTAO, AudioKeepsItsSoundAndMovesWhatFollows) {
    struct T {
        bool data;
        std::int32_t start;
        std::uint32_t blocks;
        bool sound;
        std::uint16_t session = 1;
    };
    struct Case {
        const char* what;
        std::vector<T> tracks;
        std::vector<std::uint32_t> leadOuts;  // per session
        std::vector<std::uint32_t> counts;    // empty: refused
        std::vector<std::int32_t> starts;
        std::vector<std::uint32_t> fittedLeadOuts;
        const char* why = "";
    } cases[] = {
        {"sound to the last block of both tracks",
         {{false, 0, 2850, true}, {false, 3000, 2850, true}},
         {5850},
         {2850, 2850},
         {0, 3002},
         {5854}},
        {"silence in the blocks the run-out takes",
         {{false, 0, 2850, false}, {false, 3000, 2850, false}},
         {5850},
         {2848, 2848},
         {0, 3000},
         {5850}},
        {"a disc written track at once: its unreadable run-outs make way",
         {{false, 0, 2852, false}, {false, 3002, 2850, false}},
         {5854},
         {2850, 2850},
         {0, 3002},
         {5854}},
        {"audio sound before a data track of the same session",
         {{false, 0, 2850, true}, {true, 3000, 2000, false}},
         {5002},
         {},
         {},
         {},
         "track 2 cannot be copied track at once: track 1 holds sound in the blocks the drive's run-out "
         "takes, and keeping it moves this data track by 2 blocks, where its file system would not find "
         "its files; copy it session at once"},
        {"a CD Extra whose audio session ends in sound",
         {{false, 0, 2850, true}, {false, 3000, 2850, true}, {true, 5850 + 11400, 1000, false, 2}},
         {5850, 5850 + 11400 + 1002},
         {},
         {},
         {},
         "track 3 cannot be copied track at once: tracks 1 and 2 hold sound in the blocks the drive's "
         "run-out takes, and keeping it moves this data track by 4 blocks, where its file system would "
         "not find its files; copy it session at once"},
        {"a CD Extra whose audio ends in silence keeps every start",
         {{false, 0, 2850, false}, {false, 3000, 2850, false}, {true, 5850 + 11400, 1000, false, 2}},
         {5850, 5850 + 11400 + 1002},
         {2848, 2848, 1000},
         {0, 3000, 5850 + 11400},
         {5850, 5850 + 11400 + 1002}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Plan p(false);
        for (std::uint32_t leadOut : c.leadOuts) {
            p.r.plan.sessions.push_back({});
            p.r.plan.sessions.back().leadOutStart = leadOut;
        }
        std::uint16_t number = 0;
        for (const T& x : c.tracks) {
            mySession& s = p.r.plan.sessions.at(x.session - 1);
            myTrack t;
            t.trackNo = ++number;
            t.bData = x.data;
            t.writeMode = x.data ? 8 : 0;
            t.blockSize = x.data ? 2048 : 2352;
            t.startAddress = x.start;
            t.blockCount = x.blocks;
            t.producer = p.r.plan.own(std::make_unique<TailTrack>(t.blockSize, x.blocks, x.sound));
            if (s.tracks.empty()) s.startAddress = x.start;
            s.tracks.push_back(t);
        }
        const tvx::Status st = adjustToTAOCDCopy(p.r);
        if (c.counts.empty()) {
            EXPECT_EQ(st, kBP_ErrCopyGaps);
            EXPECT_EQ(p.r.plan.planRefusal, c.why);
            continue;
        }
        ASSERT_EQ(st, tvx::kNoErr);
        std::size_t k = 0;
        for (std::size_t n = 0; n < p.r.plan.sessions.size(); ++n) {
            const mySession& s = p.r.plan.sessions[n];
            EXPECT_EQ(s.leadOutStart, c.fittedLeadOuts[n]);
            EXPECT_EQ(s.startAddress, s.tracks.front().startAddress);
            for (const myTrack& t : s.tracks) {
                EXPECT_EQ(t.blockCount, c.counts[k]) << "track " << t.trackNo;
                EXPECT_EQ(t.producer->TotalBlocks(), c.counts[k]);
                EXPECT_EQ(t.startAddress, c.starts[k]) << "track " << t.trackNo;
                ++k;
            }
        }
        EXPECT_EQ(checkCopyPlan(p.r), tvx::kNoErr);
    }
}

TEST(CopyPlanRaw, TOCWalkArithmeticAndBounds) {
    // Two audio tracks (00:02:00 and 01:00:00) of session 1, lead-out at 02:00:00.
    const auto good = fullTOC(
        {{1, 0xA0, 1, 0, 0}, {1, 0xA1, 2, 0, 0}, {1, 0xA2, 2, 0, 0}, {1, 1, 0, 2, 0}, {1, 2, 1, 0, 0}});
    Plan p(true);
    ASSERT_EQ(planFromRawTOC(good.data(), good.size(), blankTracks(true), p.r), tvx::kNoErr);
    const auto& t = p.r.plan.sessions[0].tracks;
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].startAddress, 0);
    EXPECT_EQ(t[0].blockCount, 4500u - 150 - 150);  // up to the next track's pregap
    EXPECT_EQ(t[1].startAddress, 4350);
    EXPECT_EQ(t[1].blockCount, 9000u - 150 - 4350);  // up to the lead-out
    EXPECT_EQ(t[1].pregap, 150);
    EXPECT_EQ(p.r.plan.sessions[0].leadOutStart, 8850u);

    struct Case {
        const char* what;
        std::vector<std::array<std::uint8_t, 5>> toc;
    } cases[] = {
        {"no lead-out for the last track", {{1, 0xA1, 1, 0, 0}, {1, 1, 0, 2, 0}}},
        {"lead-out at the track's start", {{1, 0xA1, 1, 0, 0}, {1, 0xA2, 0, 2, 0}, {1, 1, 0, 2, 0}}},
        {"lead-out inside the pregap", {{1, 0xA1, 1, 0, 0}, {1, 0xA2, 0, 1, 0}, {1, 1, 0, 2, 0}}},
        {"next track too close", {{1, 0xA1, 2, 0, 0}, {1, 0xA2, 9, 0, 0}, {1, 1, 0, 2, 0}, {1, 2, 0, 2, 10}}},
        {"nothing behind a track that is not last",
         {{1, 0xA1, 5, 0, 0}, {1, 0xA2, 9, 0, 0}, {1, 1, 0, 2, 0}}},
        {"no descriptors", {}},
    };
    for (const Case& c : cases) {
        const auto toc = fullTOC(c.toc);
        Plan q(true);
        EXPECT_EQ(planFromRawTOC(toc.data(), toc.size(), blankTracks(true), q.r), kBP_ErrNothingToBurn)
            << c.what;
    }
    // A descriptor of a session the plan lacks (0) is skipped; the walk keeps to the length field.
    auto skipped = fullTOC({{0, 1, 50, 0, 0}, {1, 0xA1, 1, 0, 0}, {1, 0xA2, 2, 0, 0}, {1, 1, 0, 2, 0}});
    Plan r(true);
    EXPECT_EQ(planFromRawTOC(skipped.data(), skipped.size(), blankTracks(false), r.r), tvx::kNoErr);
    EXPECT_EQ(r.r.plan.sessions[0].tracks.size(), 1u);
    tvx::putBE16(skipped.data(), 2 + 11 * 3);  // the track descriptor lies beyond the length
    Plan s(true);
    EXPECT_EQ(planFromRawTOC(skipped.data(), skipped.size(), blankTracks(false), s.r), kBP_ErrNothingToBurn);
}

// ---- Planning from drives ----

namespace {

// Simulated drives from a description (fake clock), started in the device layer.
class CopyDrives {
  public:
    explicit CopyDrives(const std::string& json, const std::string& base = ".") {
        std::string error;
        ok = sd::loadDriveDescription(json, base, drives, &error, fake);
        EXPECT_TRUE(ok) << error;
        DC_SetBackend(drives.backend);
        DC_Init(nullptr);
        tvx::RunLoop::current().pumpUntilIdle();
    }
    ~CopyDrives() {
        DC_Term();
        tvx::RunLoop::current().pumpUntilIdle();
        DC_SetBackend(nullptr);
    }
    DC_DeviceRef ref(std::size_t i) const { return tvx::test::listedRefOf(drives.paths.at(i)); }
    std::shared_ptr<sd::SimMmcDrive> drive(std::size_t i) const {
        return drives.drives.at(drives.paths.at(i));
    }

    tvx::FakeClock fake;
    tvx::ScopedClock scope{fake};
    sd::LoadedDrives drives;
    bool ok = false;
};

const char* kPressed = R"({"drives": [
  {"device": "sr0", "medium": {"type": "blank-cd-r"}},
  {"device": "sr1", "medium": {"type": "cd-rom", "sessions": [{"tracks": [
     {"audio": true, "blocks": 1350}, {"audio": true, "blocks": 900, "pregap": 0}]}],
     "cdText": [{"title": "Demo Album"}, {"title": "Opening"}, {"title": "Closing"}]}}]})";

}  // namespace

TEST(CopyPlanMMC, PressedAudioDisc) {
    CopyDrives d(kPressed);
    Plan sao(true);
    ASSERT_EQ(prepareSessionTAODequeByMMC(d.ref(1), sao.r), tvx::kNoErr);
    ASSERT_EQ(sao.r.plan.sessions.size(), 1u);
    const mySession& s = sao.r.plan.sessions[0];
    ASSERT_EQ(s.tracks.size(), 2u);
    EXPECT_EQ(s.leadOutStart, 2250u);
    EXPECT_EQ(s.tracks[0].blockCount, 1350u);
    EXPECT_EQ(s.tracks[1].startAddress, 1350);
    EXPECT_EQ(s.tracks[1].blockSize, 2352);
    EXPECT_EQ(s.tracks[1].bData, 0);
    EXPECT_EQ(s.totalBlocks, 2250u);

    // Track at once the drive writes a 150-block pregap before track 2, where this disc has none:
    // the copy would lose the end of track 1 or move track 2. It is refused before any write.
    Plan tao(false);
    EXPECT_EQ(prepareSessionTAODequeByMMC(d.ref(1), tao.r), kBP_ErrCopyGaps);
}

// A data track of `blocks` zeros whose ISO 9660 volume records `recorded` blocks (ECMA-119 8.4:
// the primary descriptor at block 16, the set terminator at 17).
void writeVolume(const std::string& path, std::uint32_t blocks, std::uint32_t recorded) {
    std::vector<std::uint8_t> v(std::size_t(blocks) * 2048, 0);
    const std::uint8_t id[] = {'C', 'D', '0', '0', '1', 1};
    std::uint8_t* pvd = v.data() + 16 * 2048;
    pvd[0] = 1;
    std::memcpy(pvd + 1, id, sizeof id);
    tvx::putLE32(pvd + 80, recorded);
    tvx::putBE32(pvd + 84, recorded);
    tvx::putLE16(pvd + 128, 2048);
    tvx::putBE16(pvd + 130, 2048);
    v[17 * 2048] = 255;
    std::memcpy(v.data() + 17 * 2048 + 1, id, sizeof id);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(v.data()), std::streamsize(v.size()));
}

// A disc with the standard 2-second gaps copies track at once with every track where it was: each
// track ends 152 blocks before the next (run-out and the drive's pregap), the last 2 before the
// lead-out; only the 2 blocks that make way for the run-out are lost, and of a data track only
// when they lie past the volume its file system records.
TEST(CopyPlanMMC, TrackAtOnceKeepsEveryStartWhereTheGapsAllowIt) {
    tvx::test::TempFolder tmp;
    writeVolume(tmp / "data.iso", 600, 598);
    CopyDrives d(R"({"drives": [{"device": "sr0", "medium": {"type": "blank-cd-r"}},
      {"device": "sr1", "medium": {"type": "cd-rom", "sessions": [{"tracks": [
         {"audio": true, "blocks": 1350}, {"audio": true, "blocks": 900}, {"file": "data.iso"}]}]}}]})",
                 tmp.path());
    Plan sao(true);
    ASSERT_EQ(prepareSessionTAODequeByMMC(d.ref(1), sao.r), tvx::kNoErr);
    Plan tao(false);
    ASSERT_EQ(prepareSessionTAODequeByMMC(d.ref(1), tao.r), tvx::kNoErr);
    const auto& source = sao.r.plan.sessions[0].tracks;
    const auto& copy = tao.r.plan.sessions[0].tracks;
    ASSERT_EQ(copy.size(), 3u);
    for (std::size_t i = 0; i < copy.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(copy[i].startAddress, source[i].startAddress);
        const std::int64_t next = i + 1 < copy.size() ? std::int64_t(copy[i + 1].startAddress) - 150
                                                      : std::int64_t(tao.r.plan.sessions[0].leadOutStart);
        EXPECT_EQ(std::int64_t(copy[i].startAddress) + copy[i].blockCount + 2, next);
        EXPECT_EQ(copy[i].blockCount, source[i].blockCount - 2);
        EXPECT_EQ(copy[i].pregap, i == 0 ? copy[i].pregap : 150);
    }
}

// A pressed data track whose volume fills it, or with no volume found, would lose data written
// track at once: the copy is refused before anything is written, saying why.
TEST(CopyPlanMMC, TrackAtOnceThatWouldDropDataIsRefused) {
    tvx::test::TempFolder tmp;
    writeVolume(tmp / "full.iso", 600, 600);
    writeVolume(tmp / "none.iso", 600, 0);
    struct Case {
        const char* file;
        const char* why;
    };
    const Case cases[] = {
        {"full.iso",
         "track 1 cannot be copied track at once: the drive would leave out its last 2 blocks, and they hold "
         "data of its volume (the volume ends at block 600, the copy would end at block 598); copy it "
         "session "
         "at once"},
        {"none.iso",
         "track 1 cannot be copied track at once: the drive would leave out its last 2 blocks, and no file "
         "system on the track says they hold no data; copy it session at once"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        CopyDrives d(std::string(R"({"drives": [{"device": "sr0", "medium": {"type": "blank-cd-r"}},
          {"device": "sr1", "medium": {"type": "cd-rom", "sessions": [{"tracks": [{"file": ")") +
                         c.file + R"("}]}]}}]})",
                     tmp.path());
        Plan tao(false);
        EXPECT_EQ(prepareSessionTAODequeByMMC(d.ref(1), tao.r), kBP_ErrCopyGaps);
        EXPECT_EQ(tao.r.plan.planRefusal, c.why);
        Plan sao(true);
        EXPECT_EQ(prepareSessionTAODequeByMMC(d.ref(1), sao.r), tvx::kNoErr)
            << "session at once loses nothing";
    }
}

TEST(CopyPlanMMC, FailedTrackQueryIsRefusedInsteadOfLandingInSessionZero) {
    CopyDrives d(kPressed);
    sd::DriveFault f;
    f.opcode = tvx::mmc::op::kReadTrackInformation;
    f.skip = 1;  // the second track's query fails
    f.count = 1;
    d.drive(1)->addFault(f);
    Plan p(true);
    EXPECT_EQ(prepareSessionTAODequeByMMC(d.ref(1), p.r), kBP_ErrNothingToBurn);
}

TEST(CopyPlanMMC, TOCWithoutLeadOutDescriptor) {
    tvx::test::SimDeviceLayer layer;
    const DC_DeviceRef ref = layer.insert(sd::fixtures::pressedAudioCD({1000, 500}), {}, [](auto drive) {
        auto w = std::make_shared<tvx::test::AnswerRewriter>(drive);
        // Every A2 descriptor becomes a descriptor of session 0, which no plan holds.
        w->rewrite(tvx::mmc::op::kReadTocPmaAtip, [](std::uint8_t* d, std::uint32_t n) {
            const std::size_t end = std::min<std::size_t>(n, tvx::getBE16(d) + 2);
            for (std::size_t o = 4; o + 11 <= end; o += 11)
                if (d[o + 3] == 0xA2) d[o] = 0;
        });
        return w;
    });
    Plan tao(false);
    EXPECT_EQ(prepareSessionTAODequeByMMC(ref, tao.r), kBP_ErrNothingToBurn);
    Plan sao(true);
    ASSERT_EQ(prepareSessionTAODequeByMMC(ref, sao.r), tvx::kNoErr);
    EXPECT_EQ(sao.r.plan.sessions[0].leadOutStart, 0xFFFFFFFFu);
    // The copy cue sheet of a session without a known lead-out ends behind its last track.
    BP_RuntimeSharedData st;
    const std::uint32_t bp = BP_Create(kBP_KindCopy | kBP_RouteDriveToImage, &st);
    BP_SetSrcDevice(bp, ref);
    BP_SetDstDevice(bp, kDC_ImageDeviceRef);
    tvx::test::TempFolder tmp;
    BP_SetDstImageFilePath(bp, (tmp / "c.kcd").c_str());
    BP_SetThreadCreatorCallback(bp, TC_ThreadCreateCB);
    std::uint64_t bytes = 0;
    EXPECT_EQ(BP_PrepareBurn(bp, nullptr, &bytes), tvx::kNoErr);
    EXPECT_EQ(bytes, 93774u + 1500u * 2352);
    BP_Delete(bp);
}

// Planning keeps what it decides to the plan: an image is written closed, but the caller's settings
// stay as given, and planned again for a drive the copy starts from the caller's choice.
TEST(CopyPlanMMC, PlanningLeavesTheCallersSettingsAsGiven) {
    CopyDrives d(kPressed);
    tvx::test::TempFolder tmp;
    BP_RuntimeSharedData st;
    const std::uint32_t bp = BP_Create(kBP_KindCopy | kBP_RouteDriveToImage, &st);
    BP_Settings s;
    s.srcDevice = d.ref(1);
    s.dstDevice = kDC_ImageDeviceRef;
    s.dstImagePath = tmp / "c.kcd";
    s.writeSpeed = WriteSpeed(4);
    s.threadCreatorCB = TC_ThreadCreateCB;
    ASSERT_EQ(BP_SetSettings(bp, s), tvx::kNoErr);
    ASSERT_EQ(BP_PrepareBurn(bp, nullptr, nullptr), tvx::kNoErr);
    auto r = findBurnRecord(bp);
    EXPECT_TRUE(r->plan.bCloseDisc);
    EXPECT_FALSE(r->settings.bCloseDisc);
    EXPECT_FALSE(r->settings.bSAO);

    BP_SetDstDevice(bp, d.ref(0));
    ASSERT_EQ(BP_PrepareBurn(bp, nullptr, nullptr), tvx::kNoErr);
    EXPECT_FALSE(r->plan.bCloseDisc);
    EXPECT_FALSE(r->settings.bCloseDisc);
    BP_Delete(bp);
}

TEST(CopyPlanMMC, DVDDestinationReadsNoTOC) {
    CopyDrives d(kPressed);
    Plan p(true);
    p.r.plan.bDVD = true;
    ASSERT_EQ(prepareSessionTAODequeByMMC(d.ref(1), p.r), tvx::kNoErr);
    EXPECT_EQ(p.r.plan.sessions[0].leadOutStart, 0xFFFFFFFFu);
    EXPECT_EQ(p.r.plan.sessions[0].sessionFormat, 0);
    for (const auto& c : d.drives.backend->commandLog()) EXPECT_NE(c.cdb[0], tvx::mmc::op::kReadTocPmaAtip);
}

// A DVD copied to an image (whose profile reads as a CD's) is planned from its tracks, as it has
// no full table of contents, and its track reads back its own bytes (a DVD-ROM takes no READ CD).
TEST(CopyPlanMMC, ADVDSourceIsPlannedFromItsTracksAndReadAsADVD) {
    tvx::test::TempFolder tmp;
    std::string bytes(600 * 2048, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7 + i / 2048);
    tmp.write("dvd.bin", bytes);
    CopyDrives d(R"({"drives": [{"device": "sr0", "medium": {"type": "blank-cd-r"}},
      {"device": "sr1", "product": "DVD-RW SIMWRITER",
       "medium": {"type": "dvd-rom", "sessions": [{"tracks": [{"file": "dvd.bin"}]}]}}]})",
                 tmp.path());
    Plan p(true);
    ASSERT_EQ(prepareSessionTAODequeByMMC(d.ref(1), p.r), tvx::kNoErr);
    ASSERT_EQ(p.r.plan.sessions.size(), 1u);
    ASSERT_EQ(p.r.plan.sessions[0].tracks.size(), 1u);
    const myTrack& t = p.r.plan.sessions[0].tracks[0];
    EXPECT_EQ(t.blockCount, 600u);
    ASSERT_EQ(t.blockSize, 2048);
    for (const auto& c : d.drives.backend->commandLog()) EXPECT_NE(c.cdb[0], tvx::mmc::op::kReadTocPmaAtip);
    std::string got(bytes.size(), '\1');
    std::uint32_t delivered = 0, total = 0;
    while (total < 600 &&
           t.producer->NextBlocks(got.data() + std::size_t(total) * 2048, 600 - total, &delivered) ==
               tvx::kNoErr &&
           delivered > 0)
        total += delivered;
    EXPECT_EQ(total, 600u);
    EXPECT_TRUE(got == bytes);
}

namespace {

// PCM of `blocks` CD blocks that is sound in every block: no byte zero.
std::string sound(std::uint32_t blocks, int seed) {
    std::string b(std::size_t(blocks) * 2352, '\0');
    for (std::size_t i = 0; i < b.size(); ++i)
        b[i] = char(1 + (i * 13 + std::size_t(seed) * 7 + i / 2352) % 250);
    return b;
}

// Every block a producer delivers, from its start.
std::string readAll(DPM_Base* p) {
    std::string out(std::size_t(p->TotalBlocks()) * p->BlockSize(), '\1');
    std::uint32_t total = 0, got = 0;
    while (total < p->TotalBlocks() &&
           p->NextBlocks(out.data() + std::size_t(total) * p->BlockSize(), p->TotalBlocks() - total, &got) ==
               tvx::kNoErr &&
           got > 0)
        total += got;
    out.resize(std::size_t(total) * p->BlockSize());
    return out;
}

// A CD-R written session at once with sound in its pregaps: a hidden track of 150 blocks before
// track 1 (which starts at block 150), track 2's pregap holding sound, track 3's silent; the disc's
// catalog number, track 1's ISRC and copy flag.
struct PregapDisc {
    tvx::test::TempFolder tmp;
    std::string hidden = sound(150, 1), one = sound(300, 2), gap = sound(150, 3), two = sound(200, 4);
    explicit PregapDisc(bool withHidden) {
        tmp.write("hidden.pcm", hidden);
        tmp.write("one.pcm", one);
        tmp.write("gap.pcm", gap);
        tmp.write("two.pcm", two);
        const std::string first = withHidden ? R"("pregap": 300, "pregapFile": "hidden.pcm", )" : "";
        drives = std::make_unique<CopyDrives>(
            R"({"drives": [{"device": "sr0", "medium": {"type": "blank-cd-r"}},
              {"device": "sr1", "medium": {"type": "cd-r", "mcn": "0123456789012", "sessions": [{"tracks": [
                 {"audio": true, "file": "one.pcm", )" +
                first + R"("isrc": "DEXYZ2600001", "copy": true},
                 {"audio": true, "file": "two.pcm", "pregapFile": "gap.pcm"},
                 {"audio": true, "blocks": 100}]}]}}]})",
            tmp.path());
    }
    std::unique_ptr<CopyDrives> drives;
};

}  // namespace

// Session at once a drive copy takes each pregap where the Q sub-channel puts it, with the sound it
// holds (a silent one is left to the cue sheet's silence), the disc's catalog number and each
// track's ISRC and flags.
TEST(CopyPlanMMC, PregapSoundAHiddenTrackAndTheCodesAreReadFromTheDisc) {
    PregapDisc disc(true);
    Plan p(true);
    ASSERT_EQ(prepareSessionTAODequeByMMC(disc.drives->ref(1), p.r), tvx::kNoErr);
    const mySession& s = p.r.plan.sessions.at(0);
    EXPECT_EQ(s.mcn, "0123456789012");
    ASSERT_EQ(s.tracks.size(), 3u);
    const myTrack &one = s.tracks[0], &two = s.tracks[1], &three = s.tracks[2];
    EXPECT_EQ(one.startAddress, 150);
    EXPECT_EQ(one.pregap, 150);  // the blocks of its pregap behind block 0
    EXPECT_EQ(one.isrc, "DEXYZ2600001");
    EXPECT_EQ(one.control, 0x02);
    EXPECT_EQ(one.blockCount, 300u);
    ASSERT_NE(one.pregapProducer, nullptr);
    EXPECT_TRUE(readAll(one.pregapProducer) == disc.hidden);
    EXPECT_EQ(two.startAddress, 600);
    EXPECT_EQ(two.pregap, 150);
    ASSERT_NE(two.pregapProducer, nullptr);
    EXPECT_TRUE(readAll(two.pregapProducer) == disc.gap);
    EXPECT_TRUE(two.isrc.empty());
    EXPECT_EQ(three.pregap, 150);
    EXPECT_EQ(three.pregapProducer, nullptr);
    EXPECT_TRUE(readAll(one.producer) == disc.one);

    // Track at once the drive writes silence before the disc's first track: the hidden track is
    // refused before anything is written, naming the track.
    Plan tao(false);
    EXPECT_EQ(prepareSessionTAODequeByMMC(disc.drives->ref(1), tao.r), kBP_ErrCopyGaps);
    EXPECT_EQ(
        tao.r.plan.planRefusal,
        "track 1 cannot be copied track at once: its pregap holds 150 blocks of sound before the disc's "
        "first track (a hidden track), where a drive writing track at once writes silence; copy it "
        "session at once");
}

// Track at once the sound of a pregap goes at the end of the track before it, every sample in its
// order, and what follows moves; said in the plan's notes.
TEST(CopyPlanMMC, TrackAtOnceThePregapsSoundEndsTheTrackBefore) {
    PregapDisc disc(false);
    Plan p(false);
    ASSERT_EQ(prepareSessionTAODequeByMMC(disc.drives->ref(1), p.r), tvx::kNoErr);
    const auto& t = p.r.plan.sessions.at(0).tracks;
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].startAddress, 0);
    EXPECT_EQ(t[0].blockCount, 450u);
    EXPECT_TRUE(readAll(t[0].producer) == disc.one + disc.gap);
    EXPECT_EQ(t[1].startAddress, 450 + 152);  // behind the run-out and the drive's gap
    EXPECT_EQ(t[1].blockCount, 200u);
    EXPECT_EQ(t[1].pregapProducer, nullptr);
    EXPECT_EQ(t[2].startAddress, 800 + 154);
    EXPECT_EQ(t[2].blockCount, 98u);  // its silent last blocks make way for the run-out
    ASSERT_EQ(p.r.plan.planNotes.size(), 1u);
    EXPECT_EQ(p.r.plan.planNotes[0],
              "the copy is written track at once, and the drive writes a silent gap of its own before each "
              "track: the sound in the pregap of track 2 is written at the end of the track before it, every "
              "sample in its order, and the tracks behind start later");
}

// A .kcd stores no pregap: the hidden track becomes the start of track 1, the pregap's sound the end
// of the track before it; every block stays at its address.
TEST(CopyPlanMMC, AKCDImageKeepsThePregapsSoundInTheTracks) {
    PregapDisc disc(true);
    Plan p(true);
    ASSERT_EQ(prepareSessionTAODequeByMMC(disc.drives->ref(1), p.r), tvx::kNoErr);
    fitCopyToKCDImage(p.r);
    const mySession& s = p.r.plan.sessions.at(0);
    EXPECT_EQ(s.startAddress, 0);
    const auto& t = s.tracks;
    EXPECT_EQ(t[0].startAddress, 0);
    EXPECT_EQ(t[0].pregap, 0);
    EXPECT_EQ(t[0].blockCount, 600u);
    EXPECT_TRUE(readAll(t[0].producer) == disc.hidden + disc.one + disc.gap);
    EXPECT_EQ(t[1].startAddress, 600);
    EXPECT_EQ(t[1].pregap, 0);
    EXPECT_EQ(t[1].pregapProducer, nullptr);
    EXPECT_EQ(s.totalBlocks, 600u + 200 + 100);
    EXPECT_EQ(checkCopyPlan(p.r), tvx::kNoErr);
    ASSERT_EQ(p.r.plan.planNotes.size(), 1u);
    EXPECT_EQ(
        p.r.plan.planNotes[0],
        "a .kcd image stores no pregap: the sound in the pregap of track 2 is kept at the end of the track "
        "before it, and the sound in the pregap of track 1 is kept at its start, which comes that much "
        "earlier; every sample stays where it was, and a .cue image keeps the pregaps");
}

namespace {

// Bytes of `blocks` 2048-byte blocks, none of them zeros.
std::string dataBlocks(std::uint32_t blocks, int seed) {
    std::string b(std::size_t(blocks) * 2048, '\0');
    for (std::size_t i = 0; i < b.size(); ++i)
        b[i] = char(1 + (i * 7 + std::size_t(seed) * 13 + i / 2048) % 250);
    return b;
}

// A DVD of data sessions of the given blocks, each a track of its own bytes; the drive places them
// as a DVD-R or DVD+R does, behind the border of the one before.
struct DVDSessions {
    tvx::test::TempFolder tmp;
    std::vector<std::string> bytes;
    std::unique_ptr<CopyDrives> drives;
    DVDSessions(const char* type, std::initializer_list<std::uint32_t> blocks) {
        std::string sessions;
        for (const std::uint32_t n : blocks) {
            const std::string name = "s" + std::to_string(bytes.size()) + ".bin";
            bytes.push_back(dataBlocks(n, int(bytes.size())));
            tmp.write(name, bytes.back());
            sessions +=
                std::string(sessions.empty() ? "" : ", ") + R"({"tracks": [{"file": ")" + name + R"("}]})";
        }
        drives = std::make_unique<CopyDrives>(
            std::string(R"({"drives": [{"device": "sr0", "medium": {"type": "blank-cd-r"}},
          {"device": "sr1", "product": "DVD-RW SIMWRITER", "medium": {"type": ")") +
                type + R"(", "appendable": true, "sessions": [)" + sessions + "]}}]}",
            tmp.path());
    }
};

}  // namespace

// A DVD's later session goes on a CD where the source has it (its file system finds its files
// there): the session before ends with zeros up to the lead-out 11,400 blocks before it, session at
// once in the cue sheet, track at once in the track itself, whose own blocks alone are read.
TEST(CopyPlanMMC, ADVDsLaterSessionLandsOnACDWhereTheSourceHasIt) {
    DVDSessions dvd("dvd+r", {300, 200});
    for (const bool sao : {true, false}) {
        SCOPED_TRACE(sao ? "session at once" : "track at once");
        Plan p(sao);
        ASSERT_EQ(prepareSessionTAODequeByMMC(dvd.drives->ref(1), p.r), tvx::kNoErr) << p.r.plan.planRefusal;
        const auto& sessions = p.r.plan.sessions;
        ASSERT_EQ(sessions.size(), 2u);
        const std::int32_t second = sessions[1].tracks.at(0).startAddress;
        EXPECT_EQ(second, (300 + 0x2FD0 + 15) & ~15) << "where the DVD has it";
        EXPECT_EQ(sessions[0].leadOutStart, std::uint32_t(second - 11400));
        const myTrack& first = sessions[0].tracks.at(0);
        if (sao) {
            EXPECT_EQ(first.blockCount, 300u);
            EXPECT_EQ(sessions[1].leadOutStart, std::uint32_t(second + 200));
            continue;
        }
        EXPECT_EQ(first.blockCount, std::uint32_t(second - 11400 - 2));
        EXPECT_EQ(sessions[1].leadOutStart, std::uint32_t(second + 200 + 2));
        EXPECT_TRUE(readAll(first.producer) ==
                    dvd.bytes[0] + std::string((first.blockCount - 300) * 2048, '\0'));
        EXPECT_TRUE(readAll(sessions[1].tracks[0].producer) == dvd.bytes[1]);
    }
}

// A DVD-R's third session lies 2,720 blocks behind the second, where a CD cannot start one: refused
// before anything is written, naming the sessions and the blocks. So is its copy to a .cue or .kcd
// image, whose readers would find that session only a CD's gap further on; an .iso is refused for
// its sessions by its own rule.
TEST(CopyPlanMMC, ADVDWhoseSessionsLieCloserThanACDsIsRefused) {
    DVDSessions dvd("dvd-r", {300, 200, 100});
    const std::int64_t second = (300 + 0x2FD0 + 15) & ~15, third = (second + 200 + 0xAA0 + 15) & ~15;
    const std::string where = "Session 3 of the source disc starts at block " + std::to_string(third) + ", " +
                              std::to_string(third - second - 200) +
                              " blocks behind the end of session 2 (block " + std::to_string(second + 200) +
                              "); ";
    const std::string why =
        "its lead-out, the next lead-in and pregap), and the session's file system finds its "
        "files only where the source has them. ";
    const struct {
        const char* image;  // none: a CD-R
        bool sao;
        std::string refusal;  // none: planned
    } cases[] = {
        {"", true,
         where + "a CD takes a later session 6900 blocks behind the one before at the soonest (" + why +
             "This disc cannot be copied to a CD."},
        {"", false,
         where +
             "a CD takes a later session 6902 blocks behind the one before at the soonest (the drive's "
             "run-out, " +
             why + "This disc cannot be copied to a CD."},
        {"c.cue", true,
         where +
             "a .cue image lays out its sessions as a CD does, which takes a later session 6900 blocks "
             "behind the one before at the soonest (" +
             why + "This disc cannot be saved as a .cue or .kcd image, nor copied to a CD."},
        {"c.kcd", true,
         where +
             "a .kcd image lays out its sessions as a CD does, which takes a later session 6900 blocks "
             "behind the one before at the soonest (" +
             why + "This disc cannot be saved as a .cue or .kcd image, nor copied to a CD."},
        {"c.iso", true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(*c.image ? c.image : "CD-R") + (c.sao ? "" : ", track at once"));
        Plan p(c.sao);
        if (*c.image) {
            p.r.settings.dstDevice = kDC_ImageDeviceRef;
            p.r.settings.dstImagePath = dvd.tmp / c.image;
        }
        EXPECT_EQ(prepareSessionTAODequeByMMC(dvd.drives->ref(1), p.r),
                  c.refusal.empty() ? tvx::kNoErr : kBP_ErrNoNextSession);
        EXPECT_EQ(p.r.plan.planRefusal, c.refusal);
    }
}

// Track at once a data track followed by a pregap longer than the drive's own (a Mixed Mode disc
// wodim wrote session at once) ends with zeros up to the drive's run-out: the gap's blocks are the
// audio track's and cannot be read as data. Every track keeps its start.
TEST(CopyPlanMMC, TrackAtOnceADataTrackBeforeALongerAudioGapIsPaddedNotRead) {
    tvx::test::TempFolder tmp;
    writeVolume(tmp / "data.iso", 300, 300);
    std::ifstream in(tmp / "data.iso", std::ios::binary);
    const std::string volume((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    CopyDrives d(R"({"drives": [{"device": "sr0", "medium": {"type": "blank-cd-r"}},
      {"device": "sr1", "medium": {"type": "cd-r", "sessions": [{"tracks": [
         {"file": "data.iso"}, {"audio": true, "blocks": 450, "pregap": 255}]}]}}]})",
                 tmp.path());
    Plan sao(true);
    ASSERT_EQ(prepareSessionTAODequeByMMC(d.ref(1), sao.r), tvx::kNoErr);
    EXPECT_EQ(sao.r.plan.sessions[0].tracks[0].blockCount, 300u);
    EXPECT_EQ(sao.r.plan.sessions[0].tracks[1].pregap, 255);
    Plan tao(false);
    ASSERT_EQ(prepareSessionTAODequeByMMC(d.ref(1), tao.r), tvx::kNoErr) << tao.r.plan.planRefusal;
    const auto& t = tao.r.plan.sessions[0].tracks;
    EXPECT_EQ(t[0].blockCount, 555u - 152);
    EXPECT_EQ(t[1].startAddress, 555);
    EXPECT_TRUE(readAll(t[0].producer) == volume + std::string((555 - 152 - 300) * 2048, '\0'));
}

// A drive copy takes the index points after INDEX 01 from the disc's Q sub-channel: a copy written
// session at once keeps them (in its cue sheet), one written track at once names them in a note.
TEST(CopyPlanMMC, IndexPointsAfterIndexOneAreReadFromTheDisc) {
    tvx::test::SimDeviceLayer layer;
    sd::SessionSource s;
    for (const std::uint32_t blocks : {600u, 300u}) {
        sd::TrackSource t;
        t.audio = true;
        t.bytes.assign(std::size_t(blocks) * 2352, 0x11);
        s.tracks.push_back(t);
    }
    sd::SimMedium m = sd::writtenDisc(sd::Profile::CDR, {s}, false);
    m.tracks[0].indexes = {150, 300};
    const DC_DeviceRef ref = layer.insert(m);
    Plan sao(true);
    ASSERT_EQ(prepareSessionTAODequeByMMC(ref, sao.r), tvx::kNoErr);
    const auto& t = sao.r.plan.sessions.at(0).tracks;
    EXPECT_EQ(t.at(0).indexes, (std::vector<std::uint32_t>{150, 300}));
    EXPECT_TRUE(t.at(1).indexes.empty());
    noteCopyCodes(sao.r);
    EXPECT_TRUE(sao.r.plan.planNotes.empty());
    Plan tao(false);
    ASSERT_EQ(prepareSessionTAODequeByMMC(ref, tao.r), tvx::kNoErr);
    noteCopyCodes(tao.r);
    EXPECT_EQ(
        tao.r.plan.planNotes,
        std::vector<std::string>{"the copy is written track at once, which carries no catalog number, ISRCs "
                                 "or index points after INDEX 01; not written: the source's index points "
                                 "after INDEX 01 of track 1"});
}

TEST(CopyPlanRaw, ReadOnlyDriveThroughItsRawDevice) {
    tvx::test::TempFolder tmp;
    // LBA 0..299: a mode 1 data track; 300..449: pregap; 450..749: audio.
    {
        std::ofstream f(tmp / "raw.bin", std::ios::binary);
        std::vector<std::uint8_t> sector(2352, 0);
        const std::uint8_t sync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
        for (int i = 0; i < 750; ++i) {
            std::fill(sector.begin(), sector.end(), std::uint8_t(i));
            if (i < 450) {
                std::memcpy(sector.data(), sync, 12);
                sector[15] = 1;
            }
            f.write(reinterpret_cast<const char*>(sector.data()), 2352);
        }
    }
    CopyDrives d(R"({"drives": [{"device": "sr0", "medium": {"type": "blank-cd-r"}},
        {"device": "sr3", "kind": "reader", "medium": {"type": "raw-cd", "file": "raw.bin",
         "tracks": [{"blocks": 300}, {"audio": true, "blocks": 300, "pregap": 150}]}}]})",
                 tmp.path());
    ASSERT_TRUE(DC_MacX_IsPureReader(d.ref(1)));
    Plan p(true);
    ASSERT_EQ(prepareSessionTAODequeByBSD(d.ref(1), p.r), tvx::kNoErr);
    const auto& t = p.r.plan.sessions.at(0).tracks;
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].writeMode, 8);
    EXPECT_EQ(t[0].blockCount, 300u);  // up to the next track, less its pregap
    EXPECT_EQ(t[1].writeMode, 0);
    EXPECT_EQ(t[1].startAddress, 450);
    EXPECT_EQ(t[1].blockCount, 300u);  // to the lead-out: every block of sound
    EXPECT_EQ(t[1].pregap, 150);
}

// ---- Validation ----

TEST(CopyValidation, CopyOntoItsOwnSourceIsRefused) {
    tvx::test::TempFolder tmp;
    makeImage(tmp / "c.kcd", {{1, 0, {{1, 2048, 20, 0}}}});
    std::filesystem::create_symlink(tmp / "c.kcd", tmp / "link.kcd");
    BP_RuntimeSharedData st;
    struct Case {
        std::uint32_t route;
        DC_DeviceRef src, dst;
        std::string srcImage, dstImage;
        tvx::Status want;
    } cases[] = {
        {kBP_RouteDriveToImage, kDC_ImageDeviceRef, 0, tmp / "c.kcd", tmp / "c.kcd", kBP_ErrSettings},
        {kBP_RouteDriveToImage, kDC_ImageDeviceRef, 0, tmp / "c.kcd", tmp / "link.kcd", kBP_ErrSettings},
        {kBP_RouteDriveToImage, kDC_ImageDeviceRef, 0, tmp / "c.kcd", tmp / "new.kcd", tvx::kNoErr},
        {kBP_RouteDriveToDrive, 3, 3, "", "", kBP_ErrSettings},
    };
    for (const Case& c : cases) {
        myBP_Pack r;
        r.burnType = kBP_KindCopy | c.route;
        r.settings.srcDevice = c.src;
        r.settings.dstDevice = c.dst ? c.dst : kDC_ImageDeviceRef;
        r.settings.srcImagePath = c.srcImage;
        r.settings.dstImagePath = c.dstImage;
        EXPECT_EQ(validateBPRef(r), c.want) << c.dstImage;
    }
}
