#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "DriveHarness.h"
#include "platform/device/DriveBackend.h"
#include "platform/simdrive/DriveDescription.h"
#include "tests/support/TempFolder.h"

using namespace simtest;
using namespace tvx::simdrive;
namespace fs = std::filesystem;

namespace {

using Folder = tvx::test::TempFolder;

ScsiResult send(tvx::device::DriveInterface& d, const Bytes& cdb, Bytes& data) {
    ScsiRequest q;
    std::copy(cdb.begin(), cdb.end(), q.cdb.begin());
    q.cdbLength = std::uint8_t(cdb.size());
    q.buffer = data.data();
    q.length = std::uint32_t(data.size());
    q.direction = DataDirection::FromDevice;
    ScsiResult r;
    d.query(q, r);
    return r;
}

const char* kMachine = R"({
  "drives": [
    {"device": "sr0", "vendor": "SONY", "product": "CD-RW  CRX140E", "revision": "1.0n",
     "interconnect": "USB", "bufferKB": 4096, "medium": {"type": "blank-cd-r", "minutes": 74}},
    {"device": "sr1", "kind": "reader", "medium": {"type": "raw-cd", "file": "disc.bin"}, "mounts": ["/media/DISC"]},
    {"device": "sr2", "medium": {"type": "cd-rom", "sessions": [{"tracks": [{"file": "data.iso"},
        {"audio": true, "blocks": 300}]}], "cdText": [{"title": "Disc"}, {"title": "-"}, {"title": "Song"}]}},
    {"device": "sr3", "medium": {"type": "dvd+rw", "formatted": false}},
    {"device": "sr4"}
  ]
})";

}  // namespace

TEST(DriveDescription, BuildsTheDrivesAndDiscsItNames) {
    Folder f;
    f.write("disc.bin", std::string(2352 * 20, '\0'));
    f.write("data.iso", std::string(2048 * 40, 'd'));
    tvx::FakeClock clock;
    LoadedDrives drives;
    std::string error;
    ASSERT_TRUE(loadDriveDescription(kMachine, f.path(), drives, &error, clock)) << error;
    ASSERT_EQ(drives.paths.size(), 5u);
    auto& b = *drives.backend;
    EXPECT_EQ(b.presentDrives().size(), 5u);
    tvx::device::DriveProperties props;
    ASSERT_EQ(b.readProperties(drives.paths[0], props), tvx::kPlatformOK);
    EXPECT_EQ(props.vendor, "SONY");
    EXPECT_EQ(props.interconnect, "USB");
    EXPECT_TRUE(props.authoring);
    ASSERT_EQ(b.readProperties(drives.paths[1], props), tvx::kPlatformOK);
    EXPECT_FALSE(props.authoring);
    EXPECT_EQ(b.openDriveInterface(drives.paths[1]), nullptr);

    // The writer answers through its interface: blank 74-minute CD-R, 4 MB buffer.
    auto w = b.openDriveInterface(drives.paths[0]);
    ASSERT_TRUE(w);
    Bytes di(34);
    EXPECT_EQ(senseOf(send(*w, {0x51, 0, 0, 0, 0, 0, 0, 0, 34, 0}, di)), kGood);
    EXPECT_EQ((Bytes{di[17], di[18], di[19]}), (Bytes{97, 27, 0}));
    Bytes caps(64);
    send(*w, {0x5A, 0, 0x2A, 0, 0, 0, 0, 0, 64, 0}, caps);
    EXPECT_EQ(tvx::getBE16(&caps[8 + 12]), 4096);

    // The reader's CD: raw sectors from the file, its table of contents in the registry.
    const auto m = b.mediumOf(drives.paths[1]);
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->isCD);
    EXPECT_EQ(m->rawDevicePath, fs::absolute(fs::path(f.path()) / "disc.bin").lexically_normal().string());
    ASSERT_FALSE(m->toc.empty());
    EXPECT_EQ(m->toc[4 + 2 * 11 + 3], 0xA2);
    EXPECT_EQ(m->toc[4 + 2 * 11 + 10], 20 % 75);  // lead-out after 20 blocks: 00:02:20
    EXPECT_EQ(b.mountTable().size(), 1u);
    EXPECT_EQ(b.mountTable()[0].source, "/dev/sr1");

    // The pressed mixed-mode disc: data track from the file, audio after it, CD-Text.
    auto pressed = drives.drives[drives.paths[2]]->mediumSnapshot();
    ASSERT_TRUE(pressed);
    ASSERT_EQ(pressed->tracks.size(), 2u);
    EXPECT_EQ(pressed->tracks[1].start, 40 + 150);
    EXPECT_FALSE(pressed->cdText.empty());
    auto p = b.openDriveInterface(drives.paths[2]);
    Bytes block(2048);
    EXPECT_EQ(senseOf(send(*p, {0x28, 0, 0, 0, 0, 39, 0, 0, 1, 0}, block)), kGood);
    EXPECT_EQ(block[100], 'd');

    EXPECT_FALSE(drives.drives[drives.paths[3]]->mediumSnapshot()->formatted);
    EXPECT_FALSE(b.mediumOf(drives.paths[4]));
    EXPECT_EQ(b.presentMedia().size(), 4u);
}

TEST(DriveDescription, RawDiscWithSeveralTracks) {
    Folder f;
    f.write("audio.bin", std::string(2352 * 1000, '\0'));
    LoadedDrives drives;
    std::string error;
    ASSERT_TRUE(loadDriveDescription(
        R"({"drives": [{"kind": "reader", "medium": {"type": "raw-cd", "file": "audio.bin",
        "tracks": [{"audio": true, "blocks": 600}, {"audio": true, "blocks": 250, "pregap": 150}]}}]})",
        f.path(), drives, &error))
        << error;
    const auto m = drives.backend->mediumOf(drives.paths[0]);
    ASSERT_TRUE(m);
    // A0 A1 A2 then tracks 1 and 2; track 2 starts after its pregap at 750, the lead-out at 1000.
    ASSERT_EQ(m->toc.size(), 4u + 5 * 11);
    const Msf two = lbaToMsf(750), out = lbaToMsf(1000);
    EXPECT_EQ((Bytes{m->toc[4 + 4 * 11 + 8], m->toc[4 + 4 * 11 + 9], m->toc[4 + 4 * 11 + 10]}),
              (Bytes{two.m, two.s, two.f}));
    EXPECT_EQ((Bytes{m->toc[4 + 2 * 11 + 8], m->toc[4 + 2 * 11 + 9], m->toc[4 + 2 * 11 + 10]}),
              (Bytes{out.m, out.s, out.f}));
    LoadedDrives bad;
    EXPECT_FALSE(loadDriveDescription(
        R"({"drives": [{"kind": "reader", "medium": {"type": "raw-cd", "file": "audio.bin",
        "tracks": [{"audio": true, "blocks": 600}]}}]})",
        f.path(), bad, &error));
}

// How a drive answers a CLOSE of what the flush closed: GOOD unless the description says otherwise.
TEST(DriveDescription, TheCloseAfterAFlushIsAQuirkOfTheDrive) {
    LoadedDrives drives;
    std::string error;
    ASSERT_TRUE(
        loadDriveDescription(R"({"drives": [{"device": "sr0"}, {"device": "sr1", "closeAfterFlush": "good"},
        {"device": "sr2", "closeAfterFlush": "refuse"},
        {"device": "sr3", "closeAfterFlush": {"key": 5, "asc": 36, "ascq": 0}}]})",
                             "", drives, &error))
        << error;
    auto refused = [&](int i) {
        return drives.drives[drives.paths[std::size_t(i)]]->spec().closeAfterFlushRefused;
    };
    EXPECT_FALSE(refused(0));
    EXPECT_FALSE(refused(1));
    EXPECT_EQ(refused(2), tvx::mmc::sense::kCommandSequenceError);
    EXPECT_EQ(refused(3), (tvx::mmc::SenseCode{5, 0x24, 0}));
}

TEST(DriveDescription, FaultsAndAHoldingProgramComeFromTheFile) {
    tvx::FakeClock clock;
    LoadedDrives drives;
    std::string error;
    ASSERT_TRUE(loadDriveDescription(R"({"drives": [{"device": "sr0", "heldByOtherSeconds": 16,
        "medium": {"type": "blank-cd-r"},
        "faults": [{"opcode": 81, "skip": 1, "key": 2, "asc": 4, "ascq": 8},
                   {"opcode": 40, "firstLba": 10, "lastLba": 12, "count": -1},
                   {"opcode": 81, "armedBy": 0, "key": 3, "asc": 87}]}]})",
                                     "", drives, &error, clock))
        << error;
    const std::string path = drives.paths[0];
    EXPECT_TRUE(drives.backend->openDriveInterface(path)->taskInterface()->obtainExclusiveAccess() ==
                tvx::kPlatformExclusiveAccess);
    clock.advance(std::chrono::seconds(16));
    EXPECT_EQ(drives.backend->openDriveInterface(path)->taskInterface()->obtainExclusiveAccess(),
              tvx::kPlatformOK);
    auto& drive = *drives.drives[path];
    auto discInfo = [&] {
        Bytes d(34);
        ScsiRequest q;
        q.cdb = {0x51, 0, 0, 0, 0, 0, 0, 0, 34, 0};
        q.cdbLength = 10;
        q.buffer = d.data();
        q.length = 34;
        q.direction = DataDirection::FromDevice;
        return senseOf(drive.execute(q));
    };
    EXPECT_EQ(discInfo(), kGood);
    EXPECT_EQ(discInfo(), (Sense{2, 4, 8}));
    EXPECT_EQ(discInfo(), kGood);
    ScsiRequest tur;
    tur.cdbLength = 6;
    drive.execute(tur);  // arms the third
    EXPECT_EQ(discInfo(), (Sense{3, 87, 0}));
    EXPECT_EQ(discInfo(), kGood);
}

// A drive described as vanishing leaves the registry at that command, as if unplugged; its
// commands then find no device.
TEST(DriveDescription, AVanishingDriveLeavesTheRegistry) {
    tvx::FakeClock clock;
    LoadedDrives drives;
    std::string error;
    ASSERT_TRUE(loadDriveDescription(R"({"drives": [{"device": "sr0", "medium": {"type": "blank-cd-r"},
        "faults": [{"kind": "vanish", "opcode": 81, "skip": 1}]}, {"device": "sr1"}]})",
                                     "", drives, &error, clock))
        << error;
    auto face = drives.backend->openDriveInterface(drives.paths[0]);
    Bytes d(34);
    EXPECT_EQ(send(*face, {0x51, 0, 0, 0, 0, 0, 0, 0, 34, 0}, d).taskStatus, tvx::device::kTaskGood);
    EXPECT_EQ(drives.backend->presentDrives().size(), 2u);
    send(*face, {0x51, 0, 0, 0, 0, 0, 0, 0, 34, 0}, d);
    EXPECT_EQ(drives.backend->presentDrives(), std::vector<std::string>{drives.paths[1]});
    ScsiResult r;
    ScsiRequest q;
    q.cdb = {0x00};
    q.cdbLength = 6;
    EXPECT_EQ(face->query(q, r), tvx::kPlatformNoDevice);
}

// Each ejection exports the disc into the next numbered folder; disc.iso holds every session's
// data blocks at their addresses.
TEST(DriveDescription, ExportsTheDiscAtEachEjection) {
    Folder f;
    f.write("one.iso", std::string(2048 * 40, 'a'));
    f.write("two.iso", std::string(2048 * 20, 'b'));
    LoadedDrives drives;
    std::string error;
    ASSERT_TRUE(loadDriveDescription(
        R"({"drives": [{"device": "sr0", "exportOnEject": "out", "medium": {"type": "cd-r", "appendable": true,
        "sessions": [{"tracks": [{"file": "one.iso"}]}, {"tracks": [{"file": "two.iso"}]}]}}]})",
        f.path(), drives, &error))
        << error;
    auto drive = drives.drives.at(drives.paths[0]);
    const auto m = drive->mediumSnapshot();
    ASSERT_TRUE(m);
    ASSERT_EQ(m->tracks.size(), 2u);
    ASSERT_EQ(drive->setTray(true), tvx::kPlatformOK);
    const std::string first = f / "out/1";
    ASSERT_TRUE(fs::exists(first + "/manifest.json"));
    const std::uintmax_t size = fs::file_size(first + "/disc.iso");
    EXPECT_EQ(size, std::uintmax_t(m->tracks[1].end()) * 2048);
    std::ifstream iso(first + "/disc.iso", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(iso)), {});
    EXPECT_EQ(bytes.substr(std::size_t(m->tracks[0].start) * 2048, 2048), std::string(2048, 'a'));
    EXPECT_EQ(bytes.substr(std::size_t(m->tracks[1].start) * 2048, 2048), std::string(2048, 'b'));
    EXPECT_EQ(bytes.substr(std::size_t(m->tracks[0].end()) * 2048, 2048), std::string(2048, '\0'));
    // Closing and opening again makes the next folder; nothing half-written is left beside them.
    drive->setTray(false);
    drive->setTray(true);
    EXPECT_TRUE(fs::exists(f / "out/2/disc.iso"));
    int entries = 0;
    for (const auto& e : fs::directory_iterator(f / "out"))
        entries += e.path().filename().string()[0] == '.' ? 100 : 1;
    EXPECT_EQ(entries, 2);
}

TEST(DriveDescription, RefusesWhatItCannotBuild) {
    Folder f;
    f.write("odd.bin", std::string(1000, '\0'));
    f.write("data.iso", std::string(2048, 'd'));
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"not JSON", "{drives: ["},
        {"no drive list", R"({"drive": []})"},
        {"unknown medium", R"({"drives": [{"medium": {"type": "laserdisc"}}]})"},
        {"missing file",
         R"({"drives": [{"medium": {"type": "cd-rom", "sessions": [{"tracks": [{"file": "gone.iso"}]}]}}]})"},
        {"raw file not whole sectors",
         R"({"drives": [{"kind": "reader", "medium": {"type": "raw-cd", "file": "odd.bin"}}]})"},
        {"unsafe device name", R"({"drives": [{"device": "sr0;reboot"}]})"},
        {"device named twice", R"({"drives": [{"device": "sr0"}, {"device": "sr0"}]})"},
        {"wrong kind", R"({"drives": [{"kind": "burner"}]})"},
        {"audio on DVD",
         R"({"drives": [{"medium": {"type": "dvd-rom", "sessions": [{"tracks": [{"audio": true, "blocks": 9}]}]}}]})"},
        {"track without content",
         R"({"drives": [{"medium": {"type": "cd-r", "sessions": [{"tracks": [{}]}]}}]})"},
        {"number of wrong type", R"({"drives": [{"bufferKB": "big"}]})"},
        {"minutes out of range", R"({"drives": [{"medium": {"type": "blank-cd-r", "minutes": 99}}]})"},
        {"too large", std::string(kMaxDescriptionBytes + 1, ' ')},
        {"fault that never fires", R"({"drives": [{"faults": [{"count": 0}]}]})"},
        {"fault key out of range", R"({"drives": [{"faults": [{"key": 16}]}]})"},
        {"unknown kind of fault", R"({"drives": [{"faults": [{"kind": "fire"}]}]})"},
        {"export folder not a text", R"({"drives": [{"exportOnEject": 3}]})"},
        {"close after flush neither good nor refuse", R"({"drives": [{"closeAfterFlush": "maybe"}]})"},
        {"close after flush with a sense key out of range",
         R"({"drives": [{"closeAfterFlush": {"key": 0, "asc": 44}}]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoadedDrives drives;
        std::string error;
        EXPECT_FALSE(loadDriveDescription(c.text, f.path(), drives, &error));
        EXPECT_FALSE(error.empty());
        EXPECT_FALSE(drives.backend);
    }
    LoadedDrives none;
    std::string error;
    EXPECT_FALSE(loadDriveDescriptionFile((fs::path(f.path()) / "absent.json").string(), none, &error));
}

TEST(DriveDescription, TheDefaultBackEndFollowsTheEnvironment) {
    Folder f;
    const std::string file =
        f.write("drives.json", R"({"drives": [{"device": "sr7", "medium": {"type": "blank-dvd-r"}}]})");
    ASSERT_EQ(setenv("TVX_SIMULATED_DRIVES", file.c_str(), 1), 0);
    auto b = tvx::device::makeDefaultBackend();
    ASSERT_TRUE(b);
    EXPECT_STREQ(b->name(), "sim");
    ASSERT_EQ(b->presentDrives().size(), 1u);
    EXPECT_TRUE(b->mediumOf(b->presentDrives()[0])->isDVD);
    setenv("TVX_SIMULATED_DRIVES", (fs::path(f.path()) / "missing.json").c_str(), 1);
    EXPECT_TRUE(tvx::device::makeDefaultBackend()->presentDrives().empty());
    unsetenv("TVX_SIMULATED_DRIVES");
    EXPECT_STREQ(tvx::device::makeDefaultBackend()->name(), "linux");
}

TEST(DriveDescription, TheExampleMachineLoads) {
    LoadedDrives drives;
    std::string error;
    ASSERT_TRUE(
        loadDriveDescriptionFile(TVX_SOURCE_DIR "/platform/simdrive/examples/machine.json", drives, &error))
        << error;
    ASSERT_EQ(drives.paths.size(), 3u);
    EXPECT_FALSE(drives.drives[drives.paths[1]]->spec().bufe);
    EXPECT_TRUE(drives.drives[drives.paths[1]]->spec().justLink);
    // The drives with other real drives' quirks.
    LoadedDrives quirky;
    ASSERT_TRUE(loadDriveDescriptionFile(TVX_SOURCE_DIR "/platform/simdrive/examples/quirky-drives.json",
                                         quirky, &error))
        << error;
    ASSERT_EQ(quirky.paths.size(), 5u);
    auto spec = [&](int i) { return quirky.drives[quirky.paths[i]]->spec(); };
    EXPECT_FALSE(spec(0).sessionAtOnceCDRW);
    EXPECT_EQ(spec(1).cdrWriteSpeeds, (std::vector<std::uint16_t>{40 * 176, 24 * 176, 16 * 176, 8 * 176}));
    EXPECT_EQ(spec(1).dvdWriteSpeeds, (std::vector<std::uint16_t>{8 * 1385, 4 * 1385}));
    EXPECT_EQ(spec(2).becomingReady, std::chrono::seconds(3));
    EXPECT_FALSE(spec(4).writesCD || spec(4).writesDVD);
    const auto cd = drives.drives[drives.paths[1]]->mediumSnapshot();
    ASSERT_TRUE(cd);
    EXPECT_EQ(cd->tracks.size(), 2u);
    EXPECT_FALSE(cd->cdText.empty());
    EXPECT_TRUE(SimMmcDrive::takesWriteContinue(drives.drives[drives.paths[1]]->spec().vendor,
                                                drives.drives[drives.paths[1]]->spec().product));
}
