/*
 * Runs the DC_MacX_ calls against simulated drives and checks both the answers and the commands
 * the backend logged. Tests plug their drives through add(), which returns the ref the calls take
 * and the SimMmcDrive itself, so a test can change the medium or look at the tray directly. The
 * authoring property splits the calls: disc information and tray calls answer kDC_ErrNoDevice for
 * a drive without it, while the TOC with path and the mount request work there too. Plugging a
 * drive or changing its disc is followed by pump() before a ref or a callback is checked.
 */
#include <array>
#include <cstdlib>
#include <cstring>

#include "SimDeviceFixture.h"
#include "engine/device/MMCCommands.h"
#include "engine/device/MacXQueries.h"
#include "platform/core/ByteOrder.h"
#include "platform/simdrive/SimMmcDrive.h"

using namespace tvx::simdrive;

namespace {

struct MacX : SimDeviceTest {
    struct Drive {
        std::string path;
        std::shared_ptr<SimMmcDrive> drive;
        DC_DeviceRef ref = kDC_NoDevice;
    };
    // Puts the medium in before the drive is plugged, so the drive appears with its disc already
    // loaded; nullopt leaves it empty. The ref is looked up by path only after pump(), and stays
    // kDC_NoDevice until then.
    Drive add(const std::string& name, bool authoring, std::optional<SimMedium> medium) {
        tvx::device::SimDriveConfig c;
        c.deviceName = name;
        c.properties.authoring = authoring;
        c.properties.vendor = "TVXSIM";
        c.properties.product = authoring ? "DVD-RW SIMWRITER" : "CD-ROM SIMREADER";
        auto d = std::make_shared<SimMmcDrive>(SimDriveSpec{}, fake);
        if (medium) d->insertMedium(*medium, false);
        c.target = d;
        Drive out{backend->plugDrive(c), d};
        pump();
        out.ref = refOf(out.path);
        return out;
    }
    // One closed session with a single track of 1000 blocks; the track size read back in a later
    // test relies on that number.
    static SimMedium dataCD() {
        TrackSource t;
        t.blocks = 1000;
        return writtenDisc(Profile::CDROM, {{{t}}}, false);
    }
};

// A fill pattern for sense data that lets a test tell "not written" from "written as zeros".
constexpr MMC_SenseData kUntouched{0x7E, 0x7E, 0x7E};

}  // namespace

TEST_F(MacX, QueriesAnswerWithoutExclusiveAccessAndStepAsideWhileItIsHeld) {
    Drive w = add("sr0", true, dataCD());
    std::uint8_t buf[64] = {};
    MMC_SenseData sense = kUntouched;
    EXPECT_EQ(DC_MacX_ReadDiscInfo(w.ref, buf, 34, &sense), 0);
    // The low two bits of byte 2 are the disc status; 2 means a complete disc.
    EXPECT_EQ(buf[2] & 3, 2);
    ASSERT_EQ(DC_LockDevice(w.ref, 1), 0);
    sense = kUntouched;
    EXPECT_EQ(DC_MacX_ReadDiscInfo(w.ref, buf, 34, &sense), -1);
    // A query refused with -1 has no sense to report, so the caller's block must keep its old
    // bytes.
    EXPECT_EQ(std::memcmp(&sense, &kUntouched, sizeof sense), 0);
    EXPECT_EQ(DC_MacX_ReadTOC(w.ref, 0, 0, 0, buf, 64, &sense), -1);
    EXPECT_EQ(DC_MacX_TestUnitReady(w.ref, &sense), -1);
    EXPECT_EQ(MMC_GetDiscInfo(w.ref, buf, 34, &sense), 0);  // the same question on the held access
    ASSERT_EQ(DC_LockDevice(w.ref, 0), 0);
    // Exclusive access held by another process gives the same -1 as the engine's own lock.
    backend->holdByOtherProcess(w.path, std::chrono::seconds(5));
    EXPECT_EQ(DC_MacX_GetConfiguration(w.ref, 0, 0, buf, 64, &sense), -1);
}

TEST_F(MacX, EmptyDriveAnswersNotReadyThroughTheSense) {
    Drive w = add("sr0", true, std::nullopt);
    std::uint8_t buf[64];
    MMC_SenseData sense{};
    EXPECT_EQ(DC_MacX_ReadTOC(w.ref, 0, 0, 0, buf, sizeof buf, &sense), kDC_ErrCheckCondition);
    EXPECT_EQ(sense.key, 2);
    EXPECT_EQ(sense.code, 0x3A);
    EXPECT_EQ(DC_MacX_TestUnitReady(w.ref, nullptr), kDC_ErrCheckCondition);  // no sense asked: none written
}

// Gives each argument a value that can be found again in the CDB, so two swapped arguments would
// show up as bytes in the wrong place.
TEST_F(MacX, QueriesSendTheirArgumentsInTheirOwnOrder) {
    Drive w = add("sr0", true, dataCD());
    backend->clearCommandLog();
    std::uint8_t toc[256] = {};
    ASSERT_EQ(DC_MacX_ReadTOC(w.ref, 7, 2, 1, toc, sizeof toc, nullptr), 0);
    std::uint8_t ti[36] = {};
    ASSERT_EQ(DC_MacX_ReadTrackInfo(w.ref, 1, 1, ti, sizeof ti, nullptr), 0);
    std::uint8_t cfg[64] = {};
    ASSERT_EQ(DC_MacX_GetConfiguration(w.ref, 2, 0x0000, cfg, sizeof cfg, nullptr), 0);
    const auto log = backend->commandLog();
    ASSERT_EQ(log.size(), 3u);
    // The first argument, 7, arrives as 02h in byte 1, the time-format bit alone, not as a copied
    // number. Format 2 goes to byte 2, session 1 to byte 6, and the buffer size 256 to bytes 7 and
    // 8 as 01h 00h.
    const std::uint8_t tocCdb[10] = {0x43, 0x02, 0x02, 0, 0, 0, 1, 0x01, 0x00, 0};
    EXPECT_EQ(std::memcmp(log[0].cdb.data(), tocCdb, 10), 0);
    EXPECT_TRUE(log[0].query);
    // Address type 1 sits in byte 1 and track 1 in bytes 2 to 5, high byte first, hence the 1 in
    // byte 5.
    const std::uint8_t tiCdb[10] = {0x52, 0x01, 0, 0, 0, 1, 0, 0, 36, 0};
    EXPECT_EQ(std::memcmp(log[1].cdb.data(), tiCdb, 10), 0);
    EXPECT_EQ(log[2].cdb[1], 2);
    // The answers are the drive's own.
    EXPECT_EQ(toc[3], 1);
    // The full TOC has a 4-byte header; byte 3 of the first descriptor is its point, and A0h is
    // the entry naming the first track.
    EXPECT_EQ(toc[4 + 3], 0xA0);
    EXPECT_EQ(tvx::getBE32(ti + 24), 1000u);
    EXPECT_EQ(tvx::getBE16(cfg + 6), 0x0008);
}

TEST_F(MacX, NoDriveOrNoInterfaceOrAFailedTransport) {
    Drive r = add("sr1", false, dataCD());
    std::uint8_t buf[64];
    // This drive is plugged in and has a valid ref, yet gets the same answer as no ref and as an
    // unknown one.
    EXPECT_EQ(DC_MacX_ReadDiscInfo(r.ref, buf, 34, nullptr), kDC_ErrNoDevice);
    EXPECT_EQ(DC_MacX_ReadDiscInfo(kDC_NoDevice, buf, 34, nullptr), kDC_ErrNoDevice);
    EXPECT_EQ(DC_MacX_ReadDiscInfo(4711, buf, 34, nullptr), kDC_ErrNoDevice);
    Drive w = add("sr0", true, dataCD());
    tvx::device::SimFault f;
    f.kind = tvx::device::SimFault::Kind::Transport;
    backend->injectFault(w.path, f);
    const tvx::Status s = DC_MacX_ReadDiscInfo(w.ref, buf, 34, nullptr);
    // The platform's error comes back through lowStatus(), which has to leave it positive so it
    // can't be mistaken for the -1 of held access.
    EXPECT_EQ(s, tvx::lowStatus(tvx::kPlatformIPCError));
    EXPECT_GT(s, 0);  // a platform failure, never -1 and never success
}

TEST_F(MacX, TrayStateAndPureReaders) {
    Drive w = add("sr0", true, dataCD());
    Drive r = add("sr1", false, dataCD());
    backend->clearCommandLog();
    // The null check comes before any command, as the empty log shows.
    EXPECT_EQ(DC_MacX_GetTrayState(w.ref, nullptr), tvx::kErrBadArgument);
    EXPECT_TRUE(backend->commandLog().empty());
    // Starts at a value that is neither open nor closed, so the 0 below must have been written by
    // the call.
    std::uint8_t state = 9;
    EXPECT_EQ(DC_MacX_GetTrayState(w.ref, &state), 0);
    EXPECT_EQ(state, 0);
    EXPECT_EQ(DC_MacX_SetTrayState(w.ref, 1), 0);
    EXPECT_TRUE(w.drive->trayOpen());
    EXPECT_EQ(DC_MacX_GetTrayState(w.ref, &state), 0);
    EXPECT_EQ(state, 1);
    EXPECT_EQ(DC_MacX_SetTrayState(w.ref, 0), 0);
    EXPECT_FALSE(w.drive->trayOpen());
    EXPECT_EQ(DC_MacX_GetTrayState(r.ref, &state), kDC_ErrNoDevice);
    EXPECT_EQ(DC_MacX_SetTrayState(r.ref, 1), kDC_ErrNoDevice);

    // No device counts as a pure reader, but the image device does not.
    EXPECT_EQ(DC_MacX_IsPureReader(kDC_NoDevice), 1);
    EXPECT_EQ(DC_MacX_IsPureReader(kDC_ImageDeviceRef), 0);
    EXPECT_EQ(DC_MacX_IsPureReader(w.ref), 0);
    EXPECT_EQ(DC_MacX_IsPureReader(r.ref), 1);
}

TEST_F(MacX, TocAndRawPathOfACdInAReader) {
    SimMedium cd = dataCD();
    cd.rawImagePath = "/tmp/disc.bin";
    Drive r = add("sr1", false, cd);
    std::uint8_t* toc = nullptr;
    int length = -1;
    char path[64];
    ASSERT_EQ(DC_MacX_GetTOCnBSDPath(r.ref, &toc, &length, path, sizeof path), 0);
    ASSERT_NE(toc, nullptr);
    EXPECT_EQ(std::vector<std::uint8_t>(toc, toc + length), cd.fullToc());
    EXPECT_STREQ(path, "/tmp/disc.bin");
    // The TOC block belongs to the caller, who releases it with free().
    std::free(toc);
    // The path has 13 characters and needs 14 bytes with its terminator, so 11 are too few. The
    // call still returns 0 and leaves the outputs alone, so a caller can't tell from the status
    // that a TOC came back.
    char small[11];
    std::memset(small, 'x', sizeof small);
    toc = reinterpret_cast<std::uint8_t*>(0x1);
    EXPECT_EQ(DC_MacX_GetTOCnBSDPath(r.ref, &toc, &length, small, sizeof small), 0);
    EXPECT_EQ(small[0], 'x');  // too short: nothing written
    EXPECT_EQ(toc, reinterpret_cast<std::uint8_t*>(0x1));
    EXPECT_EQ(DC_MacX_GetTOCnBSDPath(4711, &toc, &length, path, sizeof path), kDC_ErrNoDevice);
    // A medium without a raw file is read through its own device.
    Drive w = add("sr0", true, dataCD());
    // Clears the marker pointer left from above, which must never reach free().
    toc = nullptr;
    ASSERT_EQ(DC_MacX_GetTOCnBSDPath(w.ref, &toc, &length, path, sizeof path), 0);
    EXPECT_STREQ(path, "/dev/sr0");
    std::free(toc);
    EXPECT_EQ(DC_MacX_MountMedia(r.ref), 1);
    // The mount request carries the device name, not the path.
    EXPECT_EQ(backend->mountRequests(), std::vector<std::string>{"sr1"});
}

TEST_F(MacX, ADvdIsNoCdForTheRegistryQuestions) {
    TrackSource t;
    t.blocks = 5000;
    Drive r = add("sr1", false, writtenDisc(Profile::DVDROM, {{{t}}}, false));
    // Stale values go in on purpose: for a medium that isn't a CD the call returns 0 but resets
    // all three outputs, unlike the short-buffer case, which leaves them as they were.
    std::uint8_t* toc = reinterpret_cast<std::uint8_t*>(0x1);
    int length = -1;
    char path[64] = "stale";
    EXPECT_EQ(DC_MacX_GetTOCnBSDPath(r.ref, &toc, &length, path, sizeof path), 0);
    EXPECT_EQ(toc, nullptr);
    EXPECT_EQ(length, 0);
    EXPECT_STREQ(path, "");
    EXPECT_EQ(DC_MacX_MountMedia(r.ref), 0);
    EXPECT_TRUE(backend->mountRequests().empty());
    Drive e = add("sr2", false, std::nullopt);
    EXPECT_EQ(DC_MacX_MountMedia(e.ref), 0);
    EXPECT_EQ(DC_MacX_MountMedia(4711), 0);
}

TEST_F(MacX, DiscsPutInOrTakenOutReachTheDiscCallback) {
    Drive w = add("sr0", true, std::nullopt);
    // Static, because a lambda passed as a plain function pointer can't capture; cleared since it
    // outlives one run of the test.
    static std::vector<DC_DeviceRef> seen;
    seen.clear();
    auto cb = [](void*, DC_DeviceRef d) { seen.push_back(d); };
    ASSERT_EQ(DC_InstallDiscChangedCallback(cb, nullptr), 0);
    w.drive->insertMedium(dataCD());
    pump();
    EXPECT_EQ(seen, std::vector<DC_DeviceRef>{w.ref});
    std::uint8_t buf[34];
    EXPECT_EQ(DC_MacX_ReadDiscInfo(w.ref, buf, sizeof buf, nullptr), 0);
    EXPECT_EQ(DC_MacX_SetTrayState(w.ref, 1), 0);  // the eject takes the disc out of reach
    pump();
    EXPECT_EQ(seen.size(), 2u);
    MMC_SenseData sense{};
    EXPECT_EQ(DC_MacX_ReadDiscInfo(w.ref, buf, sizeof buf, &sense), kDC_ErrCheckCondition);
    EXPECT_EQ((std::array<int, 3>{sense.key, sense.code, sense.qualifier}),
              (std::array<int, 3>{2, 0x3A, 0x02}));
    DC_RemoveDiscChangedCallback(cb);
}
