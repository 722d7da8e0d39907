// Track extraction on simulated drives (fake clock): blocks in any request size, the zero tail and
// mid-track failures, the reservation of the drive, refused starts and continues, and a read-only
// drive's raw device.
#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "engine/burn/BurnStatus.h"
#include "engine/burn/queries/DriveActions.h"
#include "engine/burn/queries/TrackExtraction.h"
#include "platform/device/Mmc.h"
#include "platform/runloop/RunLoop.h"
#include "platform/simdrive/DriveDescription.h"
#include "platform/simdrive/Fixtures.h"
#include "tests/support/DeviceRefs.h"
#include "tests/support/SimDeviceLayer.h"
#include "tests/support/TempFolder.h"

namespace sd = tvx::simdrive;
using tvx::test::SimDeviceLayer;

namespace {

std::vector<std::uint8_t> pcm(std::uint32_t blocks, unsigned seed) {
    std::vector<std::uint8_t> v(std::size_t(blocks) * 2352);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = std::uint8_t(i * 7 + seed + i / 2352);
    return v;
}

// An audio disc of two tracks (the second of `blocks2` blocks) in a fresh device layer.
DC_DeviceRef insertAudio(SimDeviceLayer& layer, std::uint32_t blocks2, bool trackAtOnce = false) {
    sd::SessionSource s;
    sd::TrackSource a, b;
    a.audio = b.audio = true;
    a.bytes = pcm(300, 1);
    b.bytes = pcm(blocks2, 2);
    b.trackAtOnce = trackAtOnce;
    s.tracks = {a, b};
    return layer.insert(sd::writtenDisc(sd::Profile::CDR, {s}, false));
}

// Every block of an extraction, `k` at a time; the calls' counts in `calls`.
tvx::Status extractAll(GDT_ExtractHandle h, std::uint32_t k, std::vector<std::uint8_t>* out,
                       std::vector<std::uint32_t>* calls) {
    std::vector<std::uint8_t> buf(std::size_t(k) * 2352);
    for (;;) {
        std::uint32_t got = 0;
        const tvx::Status s = GDT_ExtractTrack_Continue(h, k, buf.data(), std::uint32_t(buf.size()), &got);
        if (s != tvx::kNoErr) return s;
        if (got == 0) return tvx::kNoErr;
        calls->push_back(got);
        out->insert(out->end(), buf.begin(), buf.begin() + std::size_t(got) * 2352);
    }
}

}  // namespace

TEST(TrackExtraction, AllBlocksInRequestsOfAnySizeThenTheDriveIsFree) {
    SimDeviceLayer layer;
    const DC_DeviceRef ref = insertAudio(layer, 1000);
    std::uint16_t bs = 0;
    std::uint32_t n = 0;
    const GDT_ExtractHandle h = GDT_ExtractTrack_Start(ref, 2, &bs, &n);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(bs, 2352);
    EXPECT_EQ(n, 1000u);
    EXPECT_TRUE(layer.backend->heldExclusively(layer.path));
    std::vector<std::uint8_t> got;
    std::vector<std::uint32_t> calls;
    ASSERT_EQ(extractAll(h, 32, &got, &calls), tvx::kNoErr);
    EXPECT_EQ(got, pcm(1000, 2));
    EXPECT_EQ(calls.back(), 1000u % 32);
    EXPECT_EQ(GDT_ExtractTrack_End(h, true), tvx::kNoErr);
    EXPECT_FALSE(layer.backend->heldExclusively(layer.path));
    std::uint32_t read = 7;
    std::uint8_t buf[2352];
    EXPECT_EQ(GDT_ExtractTrack_Continue(h, 1, buf, sizeof buf, &read), tvx::kErrBadArgument);  // stale
    EXPECT_EQ(read, 0u);
}

TEST(TrackExtraction, EndWithoutReleaseKeepsTheReservation) {
    SimDeviceLayer layer;
    const DC_DeviceRef ref = insertAudio(layer, 100);
    std::uint16_t bs = 0;
    std::uint32_t n = 0;
    const GDT_ExtractHandle h = GDT_ExtractTrack_Start(ref, 1, &bs, &n);
    ASSERT_NE(h, 0u);
    GDT_ExtractTrack_End(h, false);
    EXPECT_TRUE(layer.backend->heldExclusively(layer.path));
    GDT_ReserveDrive(ref, 0);
    EXPECT_FALSE(layer.backend->heldExclusively(layer.path));
}

TEST(TrackExtraction, ZeroTailAndMidTrackFailure) {
    {
        SimDeviceLayer layer;
        const DC_DeviceRef ref = insertAudio(layer, 500, true);  // its last 2 blocks do not read
        std::uint16_t bs = 0;
        std::uint32_t n = 0;
        const GDT_ExtractHandle h = GDT_ExtractTrack_Start(ref, 2, &bs, &n);
        ASSERT_NE(h, 0u);
        std::vector<std::uint8_t> got;
        std::vector<std::uint32_t> calls;
        EXPECT_EQ(extractAll(h, 64, &got, &calls), tvx::kNoErr);
        EXPECT_EQ(got.size(), std::size_t(n) * 2352);
        EXPECT_TRUE(std::all_of(got.end() - 2 * 2352, got.end(), [](std::uint8_t b) { return b == 0; }));
        GDT_ExtractTrack_End(h, true);
    }
    SimDeviceLayer layer;
    const DC_DeviceRef ref = insertAudio(layer, 1000);
    sd::DriveFault f;
    f.opcode = tvx::mmc::op::kReadCd;
    f.ranged = true;
    f.firstLba = f.lastLba = 300 + 150 + 400;  // block 400 of track 2
    f.count = -1;
    layer.drive->addFault(f);
    std::uint16_t bs = 0;
    std::uint32_t n = 0;
    const GDT_ExtractHandle h = GDT_ExtractTrack_Start(ref, 2, &bs, &n);
    ASSERT_NE(h, 0u);
    std::vector<std::uint8_t> got;
    std::vector<std::uint32_t> calls;
    EXPECT_EQ(extractAll(h, 100, &got, &calls), kDC_ErrCheckCondition);
    EXPECT_EQ(got.size(), std::size_t(400) * 2352);
    GDT_ExtractTrack_End(h, true);
}

TEST(TrackExtraction, RefusedStartsAndContinuesReserveNothing) {
    SimDeviceLayer layer;
    const DC_DeviceRef ref = insertAudio(layer, 100);
    std::uint16_t bs = 0;
    std::uint32_t n = 0;
    EXPECT_EQ(GDT_ExtractTrack_Start(ref, 0, &bs, &n), 0u);
    EXPECT_EQ(GDT_ExtractTrack_Start(ref, 1, nullptr, &n), 0u);
    EXPECT_EQ(GDT_ExtractTrack_Start(ref, 1, &bs, nullptr), 0u);
    EXPECT_EQ(GDT_ExtractTrack_Start(ref, 5, &bs, &n), 0u);
    EXPECT_EQ(GDT_ExtractTrack_Start(0, 1, &bs, &n), 0u);
    EXPECT_EQ(GDT_ExtractTrack_Start(kDC_ImageDeviceRef, 1, &bs, &n), 0u);
    EXPECT_FALSE(layer.backend->heldExclusively(layer.path));

    const GDT_ExtractHandle h = GDT_ExtractTrack_Start(ref, 1, &bs, &n);
    ASSERT_NE(h, 0u);
    std::vector<std::uint8_t> buf(2352 * 4);
    std::uint32_t read = 9;
    EXPECT_EQ(GDT_ExtractTrack_Continue(h, 0, buf.data(), 2352, &read), tvx::kErrBadArgument);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(GDT_ExtractTrack_Continue(h, 1, nullptr, 2352, &read), tvx::kErrBadArgument);
    EXPECT_EQ(GDT_ExtractTrack_Continue(h, 1, buf.data(), 2351, &read), tvx::kErrBadArgument);
    EXPECT_EQ(GDT_ExtractTrack_Continue(h + 1000, 1, buf.data(), 2352, &read), tvx::kErrBadArgument);
    // A count larger than the buffer reads only what fits.
    EXPECT_EQ(GDT_ExtractTrack_Continue(h, 50, buf.data(), std::uint32_t(buf.size()), &read), tvx::kNoErr);
    EXPECT_EQ(read, 4u);
    EXPECT_EQ(GDT_ExtractTrack_End(h, true), tvx::kNoErr);
    EXPECT_EQ(GDT_ExtractTrack_End(h, true), tvx::kNoErr);
}

TEST(TrackExtraction, ReadOnlyDriveThroughItsRawDevice) {
    tvx::test::TempFolder tmp;
    std::vector<std::uint8_t> raw(std::size_t(400) * 2352);
    for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = std::uint8_t(i * 13 + i / 2352);
    for (int s = 0; s < 200; ++s) {  // track 1: mode 1 data sectors
        std::uint8_t* p = &raw[std::size_t(s) * 2352];
        const std::uint8_t sync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
        std::copy(sync, sync + 12, p);
        p[15] = 1;
    }
    std::ofstream(tmp / "raw.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(raw.data()), std::streamsize(raw.size()));
    tvx::FakeClock fake;
    tvx::ScopedClock scope(fake);
    sd::LoadedDrives drives;
    std::string error;
    ASSERT_TRUE(sd::loadDriveDescription(
        R"({"drives": [{"device": "sr3", "kind": "reader", "medium": {"type": "raw-cd", "file": "raw.bin",
            "tracks": [{"blocks": 200}, {"audio": true, "blocks": 50, "pregap": 150}]}}]})",
        tmp.path(), drives, &error, fake))
        << error;
    DC_SetBackend(drives.backend);
    DC_Init(nullptr);
    tvx::RunLoop::current().pumpUntilIdle();
    const DC_DeviceRef ref = tvx::test::listedRefOf(drives.paths.at(0));
    struct Case {
        std::uint16_t track, blockSize;
        std::size_t firstSector, offset;
    } cases[] = {{1, 2048, 0, 16}, {2, 2352, 350, 0}};
    for (const Case& c : cases) {
        std::uint16_t bs = 0;
        std::uint32_t n = 0;
        const GDT_ExtractHandle h = GDT_ExtractTrack_Start(ref, c.track, &bs, &n);
        ASSERT_NE(h, 0u) << c.track;
        EXPECT_EQ(bs, c.blockSize);
        std::vector<std::uint8_t> buf(std::size_t(n) * bs);
        std::uint32_t got = 0;
        ASSERT_EQ(GDT_ExtractTrack_Continue(h, n, buf.data(), std::uint32_t(buf.size()), &got), tvx::kNoErr);
        ASSERT_EQ(got, n);
        for (std::uint32_t i = 0; i < n; ++i)
            ASSERT_TRUE(std::equal(buf.begin() + std::ptrdiff_t(i) * bs,
                                   buf.begin() + std::ptrdiff_t(i + 1) * bs,
                                   raw.begin() + std::ptrdiff_t((c.firstSector + i) * 2352 + c.offset)))
                << "track " << c.track << " block " << i;
        GDT_ExtractTrack_End(h, true);
    }
    std::uint16_t bs = 0;
    std::uint32_t n = 0;
    EXPECT_EQ(GDT_ExtractTrack_Start(ref, 3, &bs, &n), 0u);
    DC_Term();
    tvx::RunLoop::current().pumpUntilIdle();
    DC_SetBackend(nullptr);
}
