// A read-only drive's disc is read through the raw device the system names for it, and that path may
// be of any length (a disc image mounted from a deep folder, a long TMPDIR): every reader of it takes
// the whole path: track extraction, the disc's description, a copy's plan and the remount request.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "engine/burn/process/BurnPreparation.h"
#include "engine/burn/process/CopyPlanning.h"
#include "engine/burn/queries/DiscQueries.h"
#include "engine/burn/queries/TrackExtraction.h"
#include "engine/device/MacXQueries.h"
#include "platform/runloop/RunLoop.h"
#include "platform/simdrive/DriveDescription.h"
#include "tests/support/DeviceRefs.h"
#include "tests/support/TempFolder.h"

namespace sd = tvx::simdrive;

namespace {

// A mode 1 data track (LBA 0..199) then an audio track after its pregap, each sector's bytes
// numbered by its address.
std::vector<std::uint8_t> rawDisc() {
    std::vector<std::uint8_t> raw(std::size_t(400) * 2352);
    for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = std::uint8_t(i * 13 + i / 2352);
    const std::uint8_t sync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    for (std::size_t s = 0; s < 200; ++s) {
        std::memcpy(&raw[s * 2352], sync, sizeof sync);
        raw[s * 2352 + 15] = 1;
    }
    return raw;
}

}  // namespace

TEST(RawDevicePath, EveryReaderTakesThePathWholeWhateverItsLength) {
    tvx::test::TempFolder tmp;
    const std::vector<std::uint8_t> raw = rawDisc();
    // The folders of the raw file: the test's own, then deeper until the path is longer than any
    // buffer the system's own interfaces were ever given (64 and 256 bytes, a kilobyte).
    const std::string c = "/" + std::string(120, 'f');
    const std::vector<std::string> folders = {
        tmp.path(), tmp / "folder-so-deep-that-the-raw-device-path-is-longer-than-64-bytes",
        tmp / "d" + c + c + c, tmp / "d" + c + c + c + c + c + c + c + c + c + c};
    for (const std::string& folder : folders) {
        SCOPED_TRACE(std::to_string(folder.size() + 8) + " bytes: " + folder);
        std::filesystem::create_directories(folder);
        const std::string file = folder + "/raw.bin";
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(raw.data()), std::streamsize(raw.size()));
        tvx::FakeClock fake;
        tvx::ScopedClock scope(fake);
        sd::LoadedDrives drives;
        std::string error;
        ASSERT_TRUE(sd::loadDriveDescription(
            R"({"drives": [{"device": "sr3", "kind": "reader", "medium": {"type": "raw-cd", "file": "raw.bin",
                "tracks": [{"blocks": 200}, {"audio": true, "blocks": 50, "pregap": 150}]}}]})",
            folder, drives, &error, fake))
            << error;
        DC_SetBackend(drives.backend);
        DC_Init(nullptr);
        tvx::RunLoop::current().pumpUntilIdle();
        const DC_DeviceRef ref = tvx::test::listedRefOf(drives.paths.at(0));

        // The disc's description names the raw device whole.
        GDT_DiscInfo* info = nullptr;
        std::string rawPath;
        ASSERT_EQ(discInfoFromPureReader(ref, &info, nullptr, &rawPath), 0);
        std::free(info);
        EXPECT_EQ(rawPath, file);
        // A buffer gets the path whole or not at all.
        std::uint8_t* toc = nullptr;
        int tocLength = 0;
        char small[64];
        std::memset(small, 'x', sizeof small);
        ASSERT_EQ(DC_MacX_GetTOCnBSDPath(ref, &toc, &tocLength, small, sizeof small), 0);
        std::free(toc);
        EXPECT_EQ(std::string(small), file.size() < sizeof small ? file : std::string());

        // Track 1 extracted: its first block is the first sector's user data.
        std::uint16_t blockSize = 0;
        std::uint32_t blocks = 0;
        const GDT_ExtractHandle h = GDT_ExtractTrack_Start(ref, 1, &blockSize, &blocks);
        ASSERT_NE(h, 0u) << "track 1 cannot be read";
        EXPECT_EQ(blockSize, 2048);
        std::vector<std::uint8_t> block(2048);
        std::uint32_t got = 0;
        ASSERT_EQ(GDT_ExtractTrack_Continue(h, 1, block.data(), std::uint32_t(block.size()), &got), 0);
        EXPECT_EQ(got, 1u);
        EXPECT_TRUE(std::equal(block.begin(), block.end(), raw.begin() + 16));
        GDT_ExtractTrack_End(h, true);

        // A copy from it is planned from the raw device, session at once: the data track holds data
        // to its last block, which a track-at-once copy would rightly refuse to cut.
        BP_RuntimeSharedData st;
        myBP_Pack pack;
        pack.sharedData = &st;
        pack.plan.bSAO = true;
        ASSERT_EQ(prepareSessionTAODequeByBSD(ref, pack), 0) << pack.plan.planRefusal;
        ASSERT_EQ(pack.plan.sessions.at(0).tracks.size(), 2u);
        EXPECT_NE(pack.plan.sessions.at(0).tracks[1].pregapProducer, nullptr);  // the gap is read there too

        // The remount request finds the disc's raw device.
        EXPECT_EQ(DC_MacX_MountMedia(ref), 1);

        DC_Term();
        tvx::RunLoop::current().pumpUntilIdle();
        DC_SetBackend(nullptr);
    }
}
