// Session import from the simulated drive: two-session discs made with genisoimage as media, the
// session list checked against xorriso's table of contents and the trees against isoinfo.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "engine/content/ContentTree.h"
#include "engine/content/ImportRecords.h"
#include "engine/content/SessionImport.h"
#include "engine/content/TreeMaps.h"
#include "engine/device/DeviceConnection.h"
#include "platform/core/Clock.h"
#include "platform/device/sim/SimBackend.h"
#include "platform/runloop/RunLoop.h"
#include "platform/simdrive/SimMmcDrive.h"
#include "tests/engine/content/SessionImportTestSupport.h"
#include "tests/support/SimDeviceLayer.h"

using namespace tvx::testing;
using namespace tvx::simdrive;

namespace {

using DriveFixture = tvx::test::SimDeviceLayer;

TrackSource dataTrack(std::vector<std::uint8_t> bytes, std::uint8_t mode = 1) {
    TrackSource t;
    t.dataMode = mode;
    t.bytes = std::move(bytes);
    return t;
}

// The medium of a two-session disc: session 1 padded so that session 2 lands where the image put it.
SimMedium mediumOf(const TwoSessionDisc& disc, std::uint8_t mode = 1, std::uint8_t format = 0x00) {
    auto s1 = readFile(disc.session1);
    s1.resize(std::size_t(disc.start2 - 11400) * kTNC_BlockSize, 0);
    SessionSource first{{dataTrack(std::move(s1), mode)}, format};
    SessionSource second{{dataTrack(readFile(disc.session2), mode)}, format};
    SimMedium m = writtenDisc(Profile::CDR, {first, second}, true);
    EXPECT_EQ(m.tracks.at(1).start, std::int32_t(disc.start2));
    return m;
}

struct TocSession {
    int number;
    std::uint32_t start;
    std::uint32_t blocks;
    std::string volume;
};

// xorriso's table of contents of an image file (its scan finds sessions at 32-block boundaries).
std::vector<TocSession> xorrisoToc(const std::string& image) {
    std::string out;
    EXPECT_EQ(runTool({"xorriso", "-rom_toc_scan", "on:emul_wide", "-indev", image, "-toc"}, &out), 0) << out;
    std::vector<TocSession> sessions;
    static const std::regex line(R"(ISO session\s*:\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+)s\s*,\s*(.*?)\s*$)");
    std::stringstream ss(out);
    std::smatch m;
    for (std::string l; std::getline(ss, l);)
        if (std::regex_match(l, m, line))
            sessions.push_back(
                {std::stoi(m[1]), std::uint32_t(std::stoul(m[2])), std::uint32_t(std::stoul(m[3])), m[4]});
    return sessions;
}

struct Sessions {
    TNC_ISO9660Session* list = nullptr;
    std::uint16_t count = 0;
    ~Sessions() { std::free(list); }
};

class DriveImportTest : public ::testing::TestWithParam<Fixture> {};

TEST_P(DriveImportTest, SessionsMatchXorrisoAndTreesMatchIsoinfo) {
    if (!toolOnPath("genisoimage") || !toolOnPath("isoinfo") || !toolOnPath("xorriso"))
        GTEST_SKIP() << "genisoimage, isoinfo or xorriso missing";
    GeneratedDisc gen;
    ASSERT_TRUE(gen.build(GetParam()));
    DriveFixture f;
    const DC_DeviceRef ref = f.insert(mediumOf(gen.disc));
    ASSERT_NE(ref, kDC_NoDevice);

    Sessions s;
    ASSERT_EQ(TNC_GetValidISOSessionInfo(ref, &s.list, &s.count), 0);
    const auto toc = xorrisoToc(gen.disc.image);
    ASSERT_EQ(toc.size(), 2u);
    ASSERT_EQ(s.count, 2);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(s.list[i].sessionNumber, toc[i].number);
        EXPECT_EQ(s.list[i].startBlock, toc[i].start);
        EXPECT_GE(s.list[i].trackSize, toc[i].blocks);
        EXPECT_EQ(s.list[i].volumeName, toc[i].volume);
        EXPECT_EQ(s.list[i].dataMode, 1);
        EXPECT_EQ(s.list[i].firstTrack, i + 1);
        EXPECT_EQ(s.list[i].deviceRef, ref);
    }
    EXPECT_FALSE(f.backend->heldExclusively(f.path));

    for (int i = 0; i < 2; ++i) {
        TreeHolder t;
        ASSERT_EQ(TNC_ISO9660SessionToFSTree(&s.list[i], &t.tree), 0);
        expectSameAsListing(t.tree, gen.listing(s.list[i].startBlock));
    }
    EXPECT_FALSE(f.backend->heldExclusively(f.path));
}

INSTANTIATE_TEST_SUITE_P(Kinds, DriveImportTest, ::testing::ValuesIn(kFixtures),
                         [](const auto& info) { return std::string(info.param.name); });

// A small two-session disc for the drive's own cases.
class DriveCases : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!toolOnPath("genisoimage")) GTEST_SKIP() << "genisoimage missing";
        writeFile(dir / "a/one.txt", "1");
        writeFile(dir / "b/two.txt", std::string(200000, 't'));  // a directory walk and a large file
        ASSERT_TRUE(makeTwoSessionDisc(dir, dir / "a", dir / "b", {"-J"}, &disc));
    }
    TempDir dir;
    TwoSessionDisc disc;
};

TEST_F(DriveCases, ReadCDIsUserDataOfTheSessionsSectorTypeInBoundedCommands) {
    DriveFixture f;
    const DC_DeviceRef ref = f.insert(mediumOf(disc));
    f.backend->clearCommandLog();
    TreeHolder t;
    ASSERT_EQ(iso9660TrackToFSTree(ref, disc.start2, 1, &t.tree), 0);
    int reads = 0;
    for (const auto& c : f.backend->commandLog()) {
        if (c.cdb[0] != 0xBE) continue;
        ++reads;
        EXPECT_EQ(c.cdbLength, 12);
        EXPECT_EQ(c.cdb[1], 0x08);
        EXPECT_EQ(c.cdb[9], 0x10);
        EXPECT_EQ(c.timeoutMs, kTNC_ReadCDTimeoutMs);
        const std::uint32_t n = tvx::getBE24(&c.cdb[6]);
        EXPECT_LE(n, kTNC_MaxReadBlocks);
        EXPECT_EQ(c.length, n * kTNC_BlockSize);
        EXPECT_GE(tvx::getBE32(&c.cdb[2]), disc.start2 + 16);
    }
    EXPECT_GT(reads, 2);
    // Mode 2 Form 1 is refused by a Mode 1 disc: the descriptors cannot be read.
    FS_Tree* none = nullptr;
    EXPECT_EQ(iso9660TrackToFSTree(ref, disc.start2, 2, &none), kTNC_ErrNoVolume);
    EXPECT_EQ(none, nullptr);
    EXPECT_FALSE(f.backend->heldExclusively(f.path));
}

TEST_F(DriveCases, XASessionsAreReadAsMode2Form1UnlessTheTrackSaysMode1) {
    {
        DriveFixture f;
        const DC_DeviceRef ref = f.insert(mediumOf(disc, 2, 0x20));
        Sessions s;
        ASSERT_EQ(TNC_GetValidISOSessionInfo(ref, &s.list, &s.count), 0);
        ASSERT_EQ(s.count, 2);
        EXPECT_EQ(s.list[1].dataMode, 2);
        f.backend->clearCommandLog();
        TreeHolder t;
        ASSERT_EQ(TNC_ISO9660SessionToFSTree(&s.list[1], &t.tree), 0);
        EXPECT_NE(findNoCase(treeItems(t.tree), {"two.txt"}), nullptr);
        for (const auto& c : f.backend->commandLog()) {
            if (c.cdb[0] == 0xBE) {
                EXPECT_EQ(c.cdb[1], 0x10);
            }
        }
    }
    {
        // An XA session whose tracks are Mode 1: the track information decides.
        DriveFixture f;
        const DC_DeviceRef ref = f.insert(mediumOf(disc, 1, 0x20));
        Sessions s;
        ASSERT_EQ(TNC_GetValidISOSessionInfo(ref, &s.list, &s.count), 0);
        ASSERT_EQ(s.count, 2);
        EXPECT_EQ(s.list[0].dataMode, 1);
        TreeHolder t;
        EXPECT_EQ(TNC_ISO9660SessionToFSTree(&s.list[0], &t.tree), 0);
    }
}

TEST_F(DriveCases, AudioSessionsAndBlankDiscsListNothing) {
    {
        TrackSource audio;
        audio.audio = true;
        audio.blocks = 3000;
        SessionSource first{{audio}};
        SessionSource second{{dataTrack(readFile(disc.session1))}};
        DriveFixture f;
        const DC_DeviceRef ref = f.insert(writtenDisc(Profile::CDR, {first, second}, true));
        Sessions s;
        ASSERT_EQ(TNC_GetValidISOSessionInfo(ref, &s.list, &s.count), 0);
        ASSERT_EQ(s.count, 1);
        EXPECT_EQ(s.list[0].sessionNumber, 2);
        EXPECT_EQ(s.list[0].firstTrack, 2);
    }
    {
        DriveFixture f;
        const DC_DeviceRef ref = f.insert(blankCDR());
        Sessions s;
        s.count = 7;
        ASSERT_EQ(TNC_GetValidISOSessionInfo(ref, &s.list, &s.count), 0);
        EXPECT_EQ(s.count, 0);
        EXPECT_EQ(s.list, nullptr);
        EXPECT_FALSE(f.backend->heldExclusively(f.path));
    }
}

// A DVD has no full table of contents and takes no READ CD: its sessions are found track by track
// in READ TRACK INFORMATION, as cdrskin, growisofs and xorriso find them, and read with READ(10).
TEST_F(DriveCases, ADVDsSessionsAreFoundTrackByTrackAndReadWithRead10) {
    const SessionSource first{{dataTrack(readFile(disc.session1))}};
    // Where the medium puts a second session, for genisoimage to address that session there.
    const std::int32_t start2 = writtenDisc(Profile::DVDR, {first, first}, true).tracks.at(1).start;
    std::string log;
    ASSERT_EQ(runTool({"genisoimage", "-quiet", "-J", "-C", "0," + std::to_string(start2), "-M",
                       disc.session1, "-o", dir / "dvd2.iso", dir / "b"},
                      &log),
              0)
        << log;
    const SessionSource second{{dataTrack(readFile(dir / "dvd2.iso"))}};
    DriveFixture f;
    const DC_DeviceRef ref = f.insert(writtenDisc(Profile::DVDR, {first, second}, true));
    f.backend->clearCommandLog();
    Sessions s;
    std::string refusal = "stale";
    ASSERT_EQ(TNC_GetValidISOSessionInfo(ref, &s.list, &s.count, &refusal), 0);
    EXPECT_EQ(refusal, "");
    ASSERT_EQ(s.count, 2);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(s.list[i].sessionNumber, i + 1);
        EXPECT_EQ(s.list[i].firstTrack, i + 1);
        EXPECT_EQ(s.list[i].dataMode, 1);
        EXPECT_STREQ(s.list[i].volumeName, "CDROM");
    }
    EXPECT_EQ(s.list[0].startBlock, 0u);
    EXPECT_EQ(s.list[1].startBlock, std::uint32_t(start2));
    TreeHolder t;
    ASSERT_EQ(TNC_ISO9660SessionToFSTree(&s.list[1], &t.tree), 0);
    // genisoimage carries the first session's files under their ISO 9660 names.
    const auto items = treeItems(t.tree);
    const FS_Node* one = findNoCase(items, {"one.txt"});
    const FS_Node* two = findNoCase(items, {"two.txt"});
    ASSERT_TRUE(one && two);
    EXPECT_LT(one->GetISO9660LBN_Data(), std::uint32_t(start2));
    EXPECT_GE(two->GetISO9660LBN_Data(), std::uint32_t(start2));
    int reads = 0;
    for (const auto& c : f.backend->commandLog()) {
        EXPECT_NE(c.cdb[0], 0xBE) << "READ CD sent to a DVD";
        EXPECT_FALSE(c.cdb[0] == 0x43 && (c.cdb[2] & 0x0F) == 2) << "READ TOC format 2 sent to a DVD";
        if (c.cdb[0] == 0x28) {
            ++reads;
            EXPECT_LE(tvx::getBE16(&c.cdb[7]), kTNC_MaxReadBlocks);
        }
    }
    EXPECT_GT(reads, 2);
    EXPECT_FALSE(f.backend->heldExclusively(f.path));
}

// A DVD+RW is written over from its first block by the next burn: what it holds cannot stay beside
// new files, and the list says why it lists nothing.
TEST_F(DriveCases, ADVDPlusRWListsNothingAndSaysWhy) {
    DriveFixture f;
    const DC_DeviceRef ref = f.insert(dvdPlusRW(true));
    Sessions s;
    std::string refusal;
    ASSERT_EQ(TNC_GetValidISOSessionInfo(ref, &s.list, &s.count, &refusal), 0);
    EXPECT_EQ(s.count, 0);
    EXPECT_EQ(
        refusal,
        "the disc is a DVD+RW, which a burn writes over from its first block instead of adding a session: "
        "its files cannot be kept beside new ones");
}

TEST_F(DriveCases, AnUnreadableDirectoryFailsTheImportAndReleasesTheDrive) {
    DriveFixture f;
    const DC_DeviceRef ref = f.insert(mediumOf(disc));
    // Everything past the descriptors of session 2 is unreadable.
    DriveFault fault;
    fault.opcode = 0xBE;
    fault.ranged = true;
    fault.firstLba = disc.start2 + 20;
    fault.lastLba = disc.start2 + disc.blocks2;
    fault.count = -1;
    f.drive->addFault(fault);
    FS_Tree* tree = nullptr;
    EXPECT_EQ(iso9660TrackToFSTree(ref, disc.start2, 1, &tree), kTNC_ErrUnreadable);
    EXPECT_EQ(tree, nullptr);
    EXPECT_FALSE(f.backend->heldExclusively(f.path));
    EXPECT_EQ(readDataFromDevice(ref, disc.start2 + 20, 1, 1), nullptr);
    void* ok = readDataFromDevice(ref, disc.start2 + 16, 1, 1);
    ASSERT_NE(ok, nullptr);
    EXPECT_TRUE(isValidVolumeDesc(static_cast<const char*>(ok) + 1));
    std::free(ok);
}

TEST_F(DriveCases, HeldByAnotherProcessAndBadArguments) {
    DriveFixture f;
    const DC_DeviceRef ref = f.insert(mediumOf(disc));
    Sessions s;
    EXPECT_EQ(TNC_GetValidISOSessionInfo(kDC_NoDevice, &s.list, &s.count), tvx::kErrBadArgument);
    EXPECT_EQ(TNC_GetValidISOSessionInfo(ref, nullptr, &s.count), tvx::kErrBadArgument);
    FS_Tree* tree = nullptr;
    EXPECT_EQ(TNC_ISO9660SessionToFSTree(nullptr, &tree), tvx::kErrBadArgument);
    EXPECT_EQ(iso9660TrackToFSTree(ref, 0, 1, nullptr), tvx::kErrBadArgument);
    FS_Node parent("p", nullptr, true);
    EXPECT_EQ(walkAllDirectoryTable(kDC_NoDevice, 20, 2048, &parent, false, 1), tvx::kErrBadArgument);

    f.backend->holdByOtherProcess(f.path, tvx::Nanos::max());
    EXPECT_EQ(TNC_GetValidISOSessionInfo(ref, &s.list, &s.count), kDC_ErrNoExclusive);
    EXPECT_EQ(iso9660TrackToFSTree(ref, disc.start2, 1, &tree), kDC_ErrNoExclusive);
    EXPECT_EQ(tree, nullptr);
}

}  // namespace

// Imported items name blocks of the disc they were read from: a burn takes them only to that disc
// in that drive, and a layout document read back keeps what they are and which disc holds them.
TEST_F(DriveCases, ImportedItemsGoOnlyToTheDiscTheyWereReadFrom) {
    // Another appendable disc whose second session starts at the same block with another volume.
    TempDir elsewhere;
    writeFile(elsewhere / "c/three.txt", std::string(900000, 'u'));
    TwoSessionDisc other;
    ASSERT_TRUE(makeTwoSessionDisc(elsewhere, dir / "a", elsewhere / "c", {"-J"}, &other));
    ASSERT_EQ(other.start2, disc.start2);

    DriveFixture f;
    const DC_DeviceRef ref = f.insert(mediumOf(disc), SimDriveSpec{});
    Sessions s;
    ASSERT_EQ(TNC_GetValidISOSessionInfo(ref, &s.list, &s.count), 0);
    ASSERT_EQ(s.count, 2);
    FS_Tree* imported = nullptr;
    ASSERT_EQ(TNC_ISO9660SessionToFSTree(&s.list[1], &imported), 0);
    // As the window adds an import: one folder of the layout.
    FS_Node* folder = GetRootTreeNode(imported);
    RemoveTreeNode(imported, folder, false);
    termTree(imported);
    TreeHolder layout;
    layout.tree = initTree(new FS_Node("Disc", nullptr, false));
    ASSERT_EQ(SetTitleNode(folder, "holiday (Imported)", false), 0);
    ASSERT_EQ(AddTreeNode(layout.tree, folder, nullptr), 0);
    ASSERT_NE(folder->ImportSource(), nullptr);
    EXPECT_EQ(folder->ImportSource()->sessionStart, disc.start2);
    EXPECT_EQ(folder->ImportSource()->drive, ref);

    const std::string refused =
        "The imported folder \"holiday (Imported)\" refers to files on the disc it was read from; burn to "
        "that disc, or remove the imported items";
    // The tree as a reopened layout has it: its tree map and its record of imported items.
    const auto reopened = [&] {
        void* map = nullptr;
        std::uint32_t length = 0;
        EXPECT_EQ(TNC_FSTreeToTreeMap(layout.tree, &map, &length), 0);
        FS_Tree* back = nullptr;
        EXPECT_EQ(TNC_TreeMapToFSTree(map, length, &back), 0);
        std::free(map);
        const std::vector<std::uint8_t> record = TNC_ImportItemsToRecord(layout.tree);
        EXPECT_GT(TNC_ApplyImportRecord(back, record.data(), record.size()), 2u);
        return back;
    };
    TreeHolder back;
    back.tree = reopened();
    const auto two = [](const FS_Tree* t) {
        return findNoCase(treeItems(t), {"holiday (Imported)\\two.txt"});
    };
    ASSERT_NE(two(back.tree), nullptr);
    EXPECT_TRUE(two(back.tree)->IsISO9660ImportItem());
    EXPECT_EQ(two(back.tree)->dataSize(), two(layout.tree)->dataSize());
    EXPECT_EQ(two(back.tree)->GetISO9660LBN_Data(), two(layout.tree)->GetISO9660LBN_Data());
    EXPECT_EQ(two(back.tree)->ImportSource()->drive, kDC_NoDevice);  // known by its identity only

    struct Row {
        const char* name;
        const FS_Tree* tree;
        DC_DeviceRef destination;
        bool otherDisc;
        bool burns;
    };
    const Row rows[] = {
        {"the same drive with the same disc", layout.tree, ref, false, true},
        {"another drive", layout.tree, ref + 1, false, false},
        {"the image writer", layout.tree, kDC_ImageDeviceRef, false, false},
        {"the same drive with another appendable disc", layout.tree, ref, true, false},
        {"a reopened layout, its disc in the drive", back.tree, ref, false, true},
        {"a reopened layout, another disc in the drive", back.tree, ref, true, false},
        {"a reopened layout, the image writer", back.tree, kDC_ImageDeviceRef, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        f.drive->insertMedium(mediumOf(row.otherDisc ? other : disc), false);
        EXPECT_EQ(TNC_ImportDestinationRefusal(row.tree, row.destination), row.burns ? "" : refused);
    }
    // An item merged into a folder of the layout is named as the file it is.
    FS_Node* one = const_cast<FS_Node*>(findNoCase(treeItems(layout.tree), {"holiday (Imported)\\one.txt"}));
    ASSERT_NE(one, nullptr);
    ASSERT_EQ(RemoveTreeNode(layout.tree, one, false), 0);
    TreeHolder merged;
    merged.tree = initTree(new FS_Node("Disc", nullptr, false));
    ASSERT_EQ(AddTreeNode(merged.tree, one, nullptr), 0);
    EXPECT_EQ(TNC_ImportDestinationRefusal(merged.tree, kDC_ImageDeviceRef),
              "The imported file \"" + std::string(one->GetTitle()) +
                  "\" refers to files on the disc it was read from; burn to that disc, or remove the "
                  "imported items");
}

// A drive that refuses READ TRACK INFORMATION says so: the session is not one without a volume. A
// CD's table of contents names the session it would begin; a DVD has none, so its tracks alone
// could tell where its sessions begin.
TEST_F(DriveCases, ADriveRefusingTrackInformationIsToldAsSuch) {
    const SessionSource first{{dataTrack(readFile(disc.session1))}};
    const struct {
        const char* name;
        SimMedium medium;
        const char* refusal;
    } cases[] = {
        {"a two-session CD-R", mediumOf(disc),
         "the drive refused READ TRACK INFORMATION for track 2 (sense 5/24/00), so where the disc's "
         "session 2 begins cannot be learned"},
        {"a closed-session DVD+R", writtenDisc(Profile::DVDPlusR, {first}, true),
         "the drive refused READ TRACK INFORMATION for track 2 (sense 5/24/00), so where the disc's "
         "sessions begin (a DVD has no table of contents to tell it) cannot be learned"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DriveFixture f;
        const DC_DeviceRef ref = f.insert(c.medium);
        DriveFault refuse;
        refuse.opcode = 0x52;  // READ TRACK INFORMATION
        refuse.count = -1;
        refuse.key = 5;
        refuse.asc = 0x24;
        f.drive->addFault(refuse);
        Sessions s;
        std::string refusal;
        ASSERT_EQ(TNC_GetValidISOSessionInfo(ref, &s.list, &s.count, &refusal), 0);
        EXPECT_EQ(s.count, 0);
        EXPECT_EQ(refusal, c.refusal);
    }
}
