// The drive-track readers: layouts, commands, the zero tail and failures, on a simulated drive
// (fake clock) and on raw device files made here.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "engine/burn/BurnStatus.h"
#include "engine/burn/producers/DPM_DeviceFileTrack.h"
#include "engine/burn/producers/DPM_DeviceTrack.h"
#include "platform/core/ByteOrder.h"
#include "platform/device/Mmc.h"
#include "platform/simdrive/Fixtures.h"
#include "tests/support/ScsiDecorators.h"
#include "tests/support/SimDeviceLayer.h"
#include "tests/support/TempFolder.h"

namespace sd = tvx::simdrive;
using tvx::test::SimDeviceLayer;

namespace {

std::vector<std::uint8_t> pattern(std::size_t n, unsigned seed) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = std::uint8_t((i * 131 + seed * 7 + i / 2048) & 0xFF);
    return v;
}

sd::TrackSource track(bool audio, std::uint32_t blocks, unsigned seed, std::uint8_t mode = 1) {
    sd::TrackSource t;
    t.audio = audio;
    t.dataMode = mode;
    t.bytes = pattern(std::size_t(blocks) * (audio ? 2352 : 2048), seed);
    return t;
}

// Every block of a prepared producer, read in requests of `step`.
tvx::Status readAll(DPM_Base& p, std::vector<std::uint8_t>* out, std::uint32_t step = 27) {
    std::vector<std::uint8_t> buf(std::size_t(step) * p.BlockSize());
    std::uint32_t left = p.TotalBlocks();
    while (left > 0) {
        std::uint32_t got = 0;
        const tvx::Status s = p.NextBlocks(buf.data(), step, &got);
        if (s != tvx::kNoErr) return s;
        if (got == 0) return -99;
        out->insert(out->end(), buf.begin(), buf.begin() + std::size_t(got) * p.BlockSize());
        left -= got;
    }
    return tvx::kNoErr;
}

// An ISO 9660 volume of `recorded` blocks over the pattern of a data track of `blocks`: its primary
// descriptor at block 16 (ECMA-119 8.4; the volume space size both-endian at 80) and the set's
// terminator at 17.
sd::TrackSource volumeTrack(std::uint32_t blocks, std::uint32_t recorded, unsigned seed) {
    sd::TrackSource t = track(false, blocks, seed);
    auto descriptor = [&](std::uint32_t block, std::uint8_t type) {
        std::uint8_t* d = t.bytes.data() + std::size_t(block) * 2048;
        std::memset(d, 0, 2048);
        d[0] = type;
        std::memcpy(d + 1, "CD001", 5);
        d[6] = 1;
        return d;
    };
    std::uint8_t* pvd = descriptor(16, 1);
    tvx::putLE32(pvd + 80, recorded);
    tvx::putBE32(pvd + 84, recorded);
    tvx::putLE16(pvd + 128, 2048);
    tvx::putBE16(pvd + 130, 2048);
    descriptor(17, 255);
    return t;
}

int count(const SimDeviceLayer& layer, std::uint8_t opcode) {
    int n = 0;
    for (const auto& c : layer.backend->commandLog()) n += c.cdb[0] == opcode;
    return n;
}

}  // namespace

TEST(DPM_DeviceTrack, ReadsEachLayoutWithTheMatchingReadCD) {
    SimDeviceLayer layer;
    sd::SessionSource s;
    s.tracks = {track(false, 300, 1), track(true, 400, 2)};
    const DC_DeviceRef ref = layer.insert(sd::writtenDisc(sd::Profile::CDROM, {s}, false));

    DPM_DeviceTrack data(ref, 1), audio(ref, 2);
    struct Case {
        DPM_DeviceTrack* p;
        std::uint16_t blockSize;
        std::uint8_t type;
        bool audio;
        const std::vector<std::uint8_t>& bytes;
    } cases[] = {{&data, 2048, tvx::mmc::block::kMode1, false, s.tracks[0].bytes},
                 {&audio, 2352, tvx::mmc::block::kRaw, true, s.tracks[1].bytes}};
    for (const Case& c : cases) {
        std::uint16_t bs = 0;
        const std::uint32_t total = c.p->PrepareAll(&bs, nullptr, nullptr);
        EXPECT_EQ(bs, c.blockSize);
        EXPECT_EQ(total, c.bytes.size() / c.blockSize);
        std::uint8_t session = 0, type = 0xFF;
        bool isAudio = !c.audio;
        std::uint32_t start = 0;
        c.p->GetTrackParams(&session, &isAudio, &type, &start, nullptr);
        EXPECT_EQ(session, 1);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(isAudio, c.audio);
        std::vector<std::uint8_t> got;
        ASSERT_EQ(readAll(*c.p, &got), tvx::kNoErr);
        EXPECT_EQ(got, c.bytes);
    }
    EXPECT_GT(count(layer, tvx::mmc::op::kReadCd), 0);
    EXPECT_EQ(count(layer, tvx::mmc::op::kRead12), 0);
    // The drive was readied once per producer, through the clock (never a busy loop).
    EXPECT_EQ(count(layer, tvx::mmc::op::kSetCdSpeed), 2);
}

TEST(DPM_DeviceTrack, Mode2TrackAndUnknownDataModeFromTheTOC) {
    SimDeviceLayer layer;
    sd::SessionSource s;
    s.format = 0x20;
    s.tracks = {track(false, 200, 3, 2)};
    // The drive reports data mode 15 (unknown): the session's disc type in the full TOC decides.
    std::shared_ptr<tvx::test::AnswerRewriter> rewriter;
    const DC_DeviceRef ref =
        layer.insert(sd::writtenDisc(sd::Profile::CDROM, {s}, false), {}, [&](auto drive) {
            rewriter = std::make_shared<tvx::test::AnswerRewriter>(drive);
            rewriter->rewrite(tvx::mmc::op::kReadTrackInformation, [](std::uint8_t* d, std::uint32_t n) {
                if (n > 6) d[6] = std::uint8_t((d[6] & 0xF0) | 0x0F);
            });
            return rewriter;
        });
    DPM_DeviceTrack t(ref, 1);
    std::uint16_t bs = 0;
    EXPECT_EQ(t.PrepareAll(&bs, nullptr, nullptr), 200u);
    EXPECT_EQ(bs, 2336);
    std::uint8_t type = 0;
    t.GetTrackParams(nullptr, nullptr, &type, nullptr, nullptr);
    EXPECT_EQ(type, tvx::mmc::block::kMode2);
}

TEST(DPM_DeviceTrack, ProfileChoosesReadCDOrRead12) {
    struct Case {
        sd::Profile profile;
        std::uint8_t opcode;
    } cases[] = {{sd::Profile::CDR, tvx::mmc::op::kReadCd},
                 {sd::Profile::DVDROM, tvx::mmc::op::kRead12},
                 {sd::Profile::DVDR, tvx::mmc::op::kRead12}};
    for (const Case& c : cases) {
        SimDeviceLayer layer;
        sd::SessionSource s;
        s.tracks = {track(false, 100, 4)};
        const DC_DeviceRef ref = layer.insert(sd::writtenDisc(c.profile, {s}, false));
        DPM_DeviceTrack t(ref, 1);
        std::uint16_t bs = 0;
        ASSERT_EQ(t.PrepareAll(&bs, nullptr, nullptr), 100u);
        std::vector<std::uint8_t> got;
        readAll(t, &got);
        // Every DVD, a DVD-ROM among them, reads with READ(12): READ CD would read it as zeros.
        EXPECT_EQ(got, s.tracks[0].bytes) << int(c.profile);
        EXPECT_GT(count(layer, c.opcode), 0) << int(c.profile);
        EXPECT_EQ(
            count(layer, c.opcode == tvx::mmc::op::kReadCd ? tvx::mmc::op::kRead12 : tvx::mmc::op::kReadCd),
            0);
    }
}

TEST(DPM_DeviceTrack, UnreadableRunOutArrivesAsZerosAndTheTotalIsKept) {
    SimDeviceLayer layer;
    sd::SessionSource s;
    s.tracks = {volumeTrack(400, 400, 5)};
    s.tracks[0].trackAtOnce = true;  // its last 2 blocks cannot be read
    const DC_DeviceRef ref = layer.insert(sd::writtenDisc(sd::Profile::CDR, {s}, false));
    DPM_DeviceTrack t(ref, 1);
    std::uint16_t bs = 0;
    const std::uint32_t total = t.PrepareAll(&bs, nullptr, nullptr);
    ASSERT_GE(total, 400u);
    std::vector<std::uint8_t> got;
    ASSERT_EQ(readAll(t, &got, 100), tvx::kNoErr);
    ASSERT_EQ(got.size(), std::size_t(total) * 2048);
    EXPECT_TRUE(std::equal(s.tracks[0].bytes.begin(), s.tracks[0].bytes.end(), got.begin()));
    EXPECT_TRUE(std::all_of(got.end() - 2 * 2048, got.end(), [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(t.UnreadBlocks(), 2u) << "only the run-out is silence, and it is counted";
    EXPECT_EQ(t.RecordedVolumeEnd(), 400u);
}

// The run-out of a data track may be zeros only past the volume its file system records: a
// volume that claims the unreadable blocks, or a track with no volume found, fails the read with
// the drive's sense and the block's number.
TEST(DPM_DeviceTrack, UnreadableBlocksInsideTheVolumeFailTheRead) {
    struct Case {
        const char* name;
        sd::TrackSource source;
    };
    const Case cases[] = {{"volume over the run-out", volumeTrack(400, 402, 5)},
                          {"no volume", track(false, 400, 5)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimDeviceLayer layer;
        sd::SessionSource s;
        s.tracks = {c.source};
        s.tracks[0].trackAtOnce = true;
        const DC_DeviceRef ref = layer.insert(sd::writtenDisc(sd::Profile::CDR, {s}, false));
        DPM_DeviceTrack t(ref, 1);
        std::uint16_t bs = 0;
        ASSERT_EQ(t.PrepareAll(&bs, nullptr, nullptr), 402u);
        std::vector<std::uint8_t> got;
        EXPECT_EQ(readAll(t, &got, 100), kDC_ErrCheckCondition);
        EXPECT_EQ(t.UnreadBlocks(), 0u);
        MMC_SenseData sense{};
        t.GetCurrentSenseCode(&sense);
        EXPECT_EQ(sense.key, 3);
        EXPECT_EQ(sense.code, 0x11);
        EXPECT_EQ(t.Refusal().reason.rfind(
                      "block 400 of the source disc (track 1) could not be read: sense 3/11/05", 0),
                  0u)
            << t.Refusal().reason;
    }
}

// Only a medium error may become zeros, even in an audio track's last blocks: a disc pulled out,
// a drive gone or not ready, a command lost on the way end the read with their own cause.
TEST(DPM_DeviceTrack, OnlyAMediumErrorInTheTailBecomesZeros) {
    using K = sd::DriveFault::Kind;
    struct Case {
        const char* name;
        K kind;
        std::uint8_t key, asc, ascq;
        tvx::Status status;  // 0: read whole, the block zeros
    };
    const Case cases[] = {
        {"unrecovered read error", K::Sense, 3, 0x11, 0x00, 0},
        {"medium removed", K::RemoveMedium, 0, 0, 0, kDC_ErrCheckCondition},
        {"not ready", K::Sense, 2, 0x04, 0x01, kDC_ErrCheckCondition},
        {"drive gone", K::Vanish, 0, 0, 0, kDC_ErrNoDevice},
        {"transport", K::Transport, 0, 0, 0, kDC_ErrNotDelivered},
        {"hardware error", K::Sense, 4, 0x44, 0x00, kDC_ErrCheckCondition},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimDeviceLayer layer;
        sd::SessionSource s;
        s.tracks = {track(true, 600, 8)};
        const DC_DeviceRef ref = layer.insert(sd::writtenDisc(sd::Profile::CDROM, {s}, false));
        sd::DriveFault f;
        f.kind = c.kind;
        f.opcode = tvx::mmc::op::kReadCd;
        f.ranged = true;
        f.firstLba = f.lastLba = 590;
        f.count = -1;
        f.key = c.key;
        f.asc = c.asc;
        f.ascq = c.ascq;
        layer.drive->addFault(f);
        DPM_DeviceTrack t(ref, 1);
        std::uint16_t bs = 0;
        ASSERT_EQ(t.PrepareAll(&bs, nullptr, nullptr), 600u);
        std::vector<std::uint8_t> got;
        EXPECT_EQ(readAll(t, &got, 100), c.status);
        if (c.status == 0) {
            EXPECT_EQ(t.UnreadBlocks(), 1u);
            ASSERT_EQ(got.size(), s.tracks[0].bytes.size());
            EXPECT_TRUE(std::all_of(got.begin() + 590 * 2352, got.begin() + 591 * 2352,
                                    [](std::uint8_t b) { return b == 0; }));
            EXPECT_TRUE(
                std::equal(got.begin() + 591 * 2352, got.end(), s.tracks[0].bytes.begin() + 591 * 2352));
        } else {
            EXPECT_EQ(t.UnreadBlocks(), 0u);
            // Which block of the request is to blame cannot be told: the request is named.
            EXPECT_EQ(t.Refusal().reason.rfind(
                          "blocks 500 to 599 of the source disc (track 1) could not be read", 0),
                      0u)
                << t.Refusal().reason;
        }
    }
}

// Music at the end of a pressed track that fails at full speed is read again more slowly, block
// by block, and arrives whole; the drive is set back to its fastest afterwards.
TEST(DPM_DeviceTrack, TailThatFailsAtSpeedIsReadAgainSlowly) {
    SimDeviceLayer layer;
    sd::SessionSource s;
    s.tracks = {track(true, 600, 8)};
    const DC_DeviceRef ref = layer.insert(sd::writtenDisc(sd::Profile::CDROM, {s}, false));
    sd::DriveFault f;
    f.opcode = tvx::mmc::op::kReadCd;
    f.ranged = true;
    f.firstLba = f.lastLba = 590;
    f.count = 1;  // the first try fails, the careful one reads it
    layer.drive->addFault(f);
    DPM_DeviceTrack t(ref, 1);
    std::uint16_t bs = 0;
    ASSERT_EQ(t.PrepareAll(&bs, nullptr, nullptr), 600u);
    layer.backend->clearCommandLog();
    std::vector<std::uint8_t> got;
    ASSERT_EQ(readAll(t, &got, 100), tvx::kNoErr);
    EXPECT_EQ(got, s.tracks[0].bytes);
    EXPECT_EQ(t.UnreadBlocks(), 0u);
    std::vector<std::uint16_t> speeds;
    for (const auto& c : layer.backend->commandLog())
        if (c.cdb[0] == tvx::mmc::op::kSetCdSpeed) speeds.push_back(tvx::getBE16(&c.cdb[2]));
    EXPECT_EQ(speeds, (std::vector<std::uint16_t>{0xFFFF, 4 * 176, 0xFFFF}));
}

TEST(DPM_DeviceTrack, MidTrackFailureIsAnsweredAtOnceWithItsSense) {
    SimDeviceLayer layer;
    sd::SessionSource s;
    s.tracks = {track(false, 1000, 6)};
    const DC_DeviceRef ref = layer.insert(sd::writtenDisc(sd::Profile::CDROM, {s}, false));
    sd::DriveFault f;
    f.opcode = tvx::mmc::op::kReadCd;
    f.ranged = true;
    f.firstLba = f.lastLba = 500;
    f.count = -1;
    layer.drive->addFault(f);
    DPM_DeviceTrack t(ref, 1);
    std::uint16_t bs = 0;
    t.PrepareAll(&bs, nullptr, nullptr);
    std::vector<std::uint8_t> got;
    EXPECT_EQ(readAll(t, &got, 100), kDC_ErrCheckCondition);
    EXPECT_EQ(got.size(), std::size_t(500) * 2048);  // nothing of the failed request was counted
    MMC_SenseData sense{};
    EXPECT_EQ(t.GetCurrentSenseCode(&sense), tvx::kNoErr);
    EXPECT_EQ(sense.key, 3);
    EXPECT_EQ(sense.code, 0x11);
    EXPECT_EQ(sense.qualifier, 0);
}

// Index points after INDEX 01 come from the Q sub-channel: the index of the track's last blocks
// says how many there are, and each rise is found by halving. A block carrying the catalog number
// or the ISRC tells no position and goes with the blocks before it; a track written track at once
// is looked at before its unreadable run-out; a drive that gives no sub-channel gives no points.
TEST(DeviceTrackIndexes, EachRiseOfTheIndexIsFoundWhereTheSubChannelPutsIt) {
    struct Case {
        const char* name;
        std::vector<std::int32_t> at;  // the track's index points 2, 3, ... (it starts at block 0)
        std::vector<std::uint32_t> found;
        bool codes = false, trackAtOnce = false, noSubChannel = false;
    };
    const Case cases[] = {
        {"none", {}, {}},
        {"two, the last at the track's last block", {1234, 2999}, {1234, 2999}},
        {"one behind the other", {1, 2, 3}, {1, 2, 3}},
        {"among catalog number and ISRC blocks", {1234, 1500}, {1234, 1500}, true},
        // Block 60 carries the catalog number (absolute time 210): the rise is told at 61.
        {"rising at a catalog number block", {60}, {61}, true},
        {"track at once", {100, 2990}, {100, 2990}, false, true},
        {"no sub-channel", {100}, {}, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimDeviceLayer layer;
        sd::SessionSource s;
        s.tracks = {track(true, 3000, 1), track(true, 300, 2)};
        s.tracks[0].trackAtOnce = c.trackAtOnce;
        sd::SimMedium m = sd::writtenDisc(sd::Profile::CDR, {s}, false);
        m.tracks[0].indexes = c.at;
        if (c.codes) {
            m.mcn = "0123456789012";
            m.tracks[0].isrc = "DEXYZ2600001";
        }
        const DC_DeviceRef ref = layer.insert(m);
        if (c.noSubChannel) {
            sd::DriveFault f;
            f.opcode = tvx::mmc::op::kReadCd;
            f.count = -1;
            f.key = 5;
            f.asc = 0x24;
            layer.drive->addFault(f);
        }
        EXPECT_EQ(deviceTrackIndexes(ref, 1, 0, m.tracks[0].size), c.found);
        EXPECT_TRUE(deviceTrackIndexes(ref, 2, std::uint32_t(m.tracks[1].start), m.tracks[1].size).empty());
    }
}

TEST(DPM_DeviceTrack, FailedQueryLeavesNothingToRead) {
    SimDeviceLayer layer;
    sd::SessionSource s;
    s.tracks = {track(false, 100, 7)};
    const DC_DeviceRef ref = layer.insert(sd::writtenDisc(sd::Profile::CDROM, {s}, false));
    sd::DriveFault f;
    f.opcode = tvx::mmc::op::kReadTrackInformation;
    f.count = -1;
    layer.drive->addFault(f);
    DPM_DeviceTrack t(ref, 1);
    EXPECT_EQ(t.Init(), -1);
    EXPECT_EQ(t.BlockSize(), 0u);
    EXPECT_EQ(t.PrepareAll(nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(DPM_DeviceTrack(0, 1).Init(), -1);
    EXPECT_EQ(DPM_DeviceTrack(ref, 0).Init(), -1);
}

// ---- Raw device files ----

namespace {

// A raw sector: audio is the pattern; data has the sync, the header's mode byte, for mode 2 the
// sub-header's submode, and the pattern from byte 16.
std::vector<std::uint8_t> rawSector(int mode, bool form2, unsigned seed) {
    std::vector<std::uint8_t> s = pattern(kRawSectorSize, seed);
    if (mode < 0) {
        s[0] = 0x01;  // no sync
        return s;
    }
    const std::uint8_t sync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    std::memcpy(s.data(), sync, 12);
    s[15] = std::uint8_t(mode);
    if (mode == 2) s[18] = form2 ? 0x20 : 0x08;
    return s;
}

std::string rawFile(const tvx::test::TempFolder& tmp, int mode, bool form2, std::uint32_t sectors) {
    const std::string path = tmp / "raw.bin";
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    for (std::uint32_t i = 0; i < sectors; ++i) {
        const auto s = rawSector(mode, form2, i);
        f.write(reinterpret_cast<const char*>(s.data()), std::streamsize(s.size()));
    }
    return path;
}

}  // namespace

TEST(DPM_DeviceFileTrack, FirstSectorDecidesTheLayout) {
    tvx::test::TempFolder tmp;
    struct Case {
        int mode;
        bool form2;
        std::uint16_t blockSize;
        std::uint8_t type, form;
        std::uint16_t offset;
    } cases[] = {{-1, false, 2352, tvx::mmc::block::kRaw, 1, 0},
                 {1, false, 2048, tvx::mmc::block::kMode1, 1, 16},
                 {2, true, 2336, tvx::mmc::block::kMode2, 2, 16},
                 {2, false, 2336, tvx::mmc::block::kMode2, 1, 16},
                 {0, false, 2336, tvx::mmc::block::kMode2, 1, 16}};
    for (const Case& c : cases) {
        const std::string path = rawFile(tmp, c.mode, c.form2, 40);
        DPM_DeviceFileTrack t(path.c_str(), 10, 20);
        std::uint16_t bs = 0;
        EXPECT_EQ(t.PrepareAll(&bs, nullptr, nullptr), 20u) << c.mode;
        EXPECT_EQ(bs, c.blockSize);
        bool audio = false;
        std::uint8_t type = 0xFF, mode = 0, form = 0;
        t.GetTrackParams(&audio, &type, &mode, &form);
        EXPECT_EQ(audio, c.mode < 0);
        EXPECT_EQ(type, c.type);
        if (c.mode >= 0) {
            EXPECT_EQ(mode, c.mode);
        }
        EXPECT_EQ(form, c.form);
        std::vector<std::uint8_t> got;
        ASSERT_EQ(readAll(t, &got, 7), tvx::kNoErr);
        ASSERT_EQ(got.size(), std::size_t(20) * c.blockSize);
        for (std::uint32_t i = 0; i < 20; ++i) {
            const auto s = rawSector(c.mode, c.form2, 10 + i);
            ASSERT_EQ(
                0, std::memcmp(got.data() + std::size_t(i) * c.blockSize, s.data() + c.offset, c.blockSize))
                << "mode " << c.mode << " block " << i;
        }
    }
}

TEST(DPM_DeviceFileTrack, UnknownModeAndShortTracksHaveNoBlocks) {
    tvx::test::TempFolder tmp;
    const std::string mode7 = rawFile(tmp, 7, false, 30);
    DPM_DeviceFileTrack t(mode7.c_str(), 0, 30);
    std::uint16_t bs = 0;
    EXPECT_EQ(t.PrepareAll(&bs, nullptr, nullptr), 0u);
    EXPECT_EQ(t.BlockSize(), 0u);
    std::uint8_t buf[2352];
    std::uint32_t got = 1;
    EXPECT_EQ(t.NextBlocks(buf, 1, &got), tvx::kNoErr);
    EXPECT_EQ(got, 0u);

    const std::string audio = rawFile(tmp, -1, false, 30);
    EXPECT_EQ(DPM_DeviceFileTrack(audio.c_str(), 5, 2).PrepareAll(&bs, nullptr, nullptr), 0u);
    EXPECT_EQ(DPM_DeviceFileTrack(audio.c_str(), 5, 0).PrepareAll(&bs, nullptr, nullptr), 0u);
    EXPECT_EQ(DPM_DeviceFileTrack((tmp / "missing").c_str(), 0, 10).PrepareAll(&bs, nullptr, nullptr), 0u);
}

TEST(DPM_DeviceFileTrack, ProbedEndDropsTheLastTwoSectorsWhenTheyCannotBeRead) {
    tvx::test::TempFolder tmp;
    const std::string path = rawFile(tmp, 1, false, 100);
    std::uint16_t bs = 0;
    EXPECT_EQ(DPM_DeviceFileTrack(path.c_str(), 0, 100).PrepareAll(&bs, nullptr, nullptr), 100u);
    ASSERT_EQ(::truncate(path.c_str(), 98 * 2352), 0);
    EXPECT_EQ(DPM_DeviceFileTrack(path.c_str(), 0, 100).PrepareAll(&bs, nullptr, nullptr), 98u);
    ASSERT_EQ(::truncate(path.c_str(), 99 * 2352), 0);
    EXPECT_EQ(DPM_DeviceFileTrack(path.c_str(), 0, 100).PrepareAll(&bs, nullptr, nullptr), 99u);
    ASSERT_EQ(::truncate(path.c_str(), 98 * 2352 + 1000), 0);  // a part of a sector is no sector
    EXPECT_EQ(DPM_DeviceFileTrack(path.c_str(), 0, 100).PrepareAll(&bs, nullptr, nullptr), 98u);
}

TEST(DPM_DeviceFileTrack, ReadFailureInsideTheTrackIsAnErrorAndZerosOnlyInItsTail) {
    tvx::test::TempFolder tmp;
    const std::string path = rawFile(tmp, 1, false, 1000);
    {
        DPM_DeviceFileTrack t(path.c_str(), 0, 1000);
        std::uint16_t bs = 0;
        ASSERT_EQ(t.PrepareAll(&bs, nullptr, nullptr), 1000u);
        ASSERT_EQ(::truncate(path.c_str(), 500 * 2352 + 100), 0);  // cut after preparation
        std::vector<std::uint8_t> got;
        EXPECT_EQ(readAll(t, &got, 64), kBP_ErrProducer);
        EXPECT_EQ(got.size(), std::size_t(500) * 2048);  // the whole sectors before the cut, no zeros
    }
    // Sectors the device no longer gives, within the last 152: zeros for audio, and for data only
    // past the volume its file system records.
    struct Case {
        const char* name;
        int mode;              // -1 audio
        std::uint32_t volume;  // data: the blocks its ISO 9660 volume records (0: no volume)
        bool zeros;
    };
    const Case cases[] = {{"audio", -1, 0, true},
                          {"data, volume ends before the cut", 1, 900, true},
                          {"data, volume reaches into the cut", 1, 950, false},
                          {"data, no volume", 1, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rawFile(tmp, c.mode, false, 1000);
        if (c.volume) {
            // The primary descriptor and the terminator in the user bytes of sectors 16 and 17.
            std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
            std::uint8_t d[2048] = {1, 'C', 'D', '0', '0', '1', 1};
            tvx::putLE32(d + 80, c.volume);
            tvx::putBE32(d + 84, c.volume);
            f.seekp(16 * 2352 + 16);
            f.write(reinterpret_cast<const char*>(d), 2048);
            std::uint8_t term[2048] = {255, 'C', 'D', '0', '0', '1', 1};
            f.seekp(17 * 2352 + 16);
            f.write(reinterpret_cast<const char*>(term), 2048);
        }
        DPM_DeviceFileTrack t(path.c_str(), 0, 1000);
        std::uint16_t bs = 0;
        ASSERT_EQ(t.PrepareAll(&bs, nullptr, nullptr), 1000u);
        ASSERT_EQ(::truncate(path.c_str(), 900 * 2352), 0);  // within the last 152
        std::vector<std::uint8_t> got;
        if (!c.zeros) {
            EXPECT_EQ(readAll(t, &got, 64), kBP_ErrProducer);
            EXPECT_EQ(t.UnreadBlocks(), 0u);
            EXPECT_NE(t.Refusal().reason.find("sector 900 "), std::string::npos) << t.Refusal().reason;
            continue;
        }
        const std::size_t block = c.mode < 0 ? 2352 : 2048;
        EXPECT_EQ(readAll(t, &got, 64), tvx::kNoErr);
        ASSERT_EQ(got.size(), std::size_t(1000) * block);
        EXPECT_TRUE(std::all_of(got.begin() + 900 * block, got.end(), [](std::uint8_t b) { return b == 0; }));
        EXPECT_EQ(t.UnreadBlocks(), 100u);
        const auto s = rawSector(c.mode, false, 847);
        EXPECT_EQ(0, std::memcmp(got.data() + 847 * block, s.data() + (c.mode < 0 ? 0 : 16), block));
    }
}
