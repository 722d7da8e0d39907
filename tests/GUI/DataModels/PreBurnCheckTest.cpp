// The pre-burn file check and sizing over real folders made at test time, the engine behind a
// recorder, and the free-space rule.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <thread>

#include "GUI/DataModels/PreBurnCheck.h"
#include "platform/audio/WaveAiffHeaders.h"
#include "platform/simdrive/SimMedium.h"
#include "tests/GUI/RecordingEngine.h"
#include "tests/support/SimDeviceLayer.h"
#include "tests/support/TempFolder.h"
#include "tools/mkimage/TreeFromFolder.h"

namespace sd = tvx::simdrive;

namespace {

struct SheetRecorder : FileCheckProgress {
    void begin(std::uint32_t m) override { maximum = m; }
    void item(std::uint32_t done, const char*) override { last = done; }
    std::uint32_t maximum = 0, last = 0;
};

std::unique_ptr<FS_Tree> treeOf(const std::string& folder) {
    std::string error;
    std::unique_ptr<FS_Tree> t(BuildTreeFromFolder(folder, {}, &error));
    EXPECT_TRUE(t) << error;
    return t;
}

// A CD-format WAVE file of `frames` frames of quiet noise.
std::string wave(std::uint32_t frames) {
    std::string bytes(44 + std::size_t(frames) * 4, '\0');
    tvx::audio::createWaveHeader(reinterpret_cast<std::uint8_t*>(bytes.data()), frames * 4);
    for (std::size_t i = 44; i < bytes.size(); ++i) bytes[i] = char(i * 7 % 13);
    return bytes;
}

void makeFiles(const tvx::test::TempFolder& f, const std::string& dir, int n) {
    f.mkdir(dir);
    for (int i = 0; i < n; ++i) f.write(dir + "/f" + std::to_string(i), "");
}

TEST(FileCheck, TheSheetComesAboveThreeThousandFiles) {
    tvx::test::TempFolder f{"filecheck"};
    makeFiles(f, "a", 3000);
    makeFiles(f, "b", 3000);
    f.write("b/sub/extra", "x");  // 3001 files; the folder is not counted
    for (const char* dir : {"a", "b"}) {
        auto tree = treeOf(f / dir);
        SheetRecorder sheet;
        std::atomic<bool> cancel{false};
        const FileCheckResult r =
            runFileCheck(FileCheckKind::Tree, {tree.get(), nullptr, nullptr}, cancel, &sheet);
        const bool large = std::string(dir) == "b";
        EXPECT_EQ(r.items, large ? 3001u : 3000u);
        EXPECT_EQ(r.showedSheet, large);
        EXPECT_EQ(sheet.maximum, large ? 3001u : 0u);
        EXPECT_EQ(sheet.last, large ? 3001u : 0u);
        EXPECT_TRUE(r.missing.empty());
    }
}

TEST(FileCheck, MissingFilesAndLinks) {
    tvx::test::TempFolder f{"filecheck"};
    f.write("F/keep.txt", "k");
    f.write("F/gone.txt", "g");
    f.write("F/folder/inner.txt", "i");
    f.write("target.txt", "t");
    f.symlink(f / "target.txt", "F/link");
    f.write("t1.wav", wave(4 * 588));
    f.symlink(f / "nowhere.wav", "t2.wav");
    auto tree = treeOf(f / "F");
    FS_List* list = initList();
    AppendItem(list, initNode((f / "t1.wav").c_str(), "t1", nullptr, false));
    FS_Node* danglingTrack = initNode((f / "t2.wav").c_str(), "t2", nullptr, true);
    AppendItem(list, danglingTrack);
    // The tree's link now dangles, a file and a folder go away.
    std::filesystem::remove(f / "target.txt");
    std::filesystem::remove(f / "F/gone.txt");
    std::filesystem::remove_all(f / "F/folder");
    std::atomic<bool> cancel{false};
    const FileCheckResult r =
        runFileCheck(FileCheckKind::ListThenTree, {tree.get(), list, nullptr}, cancel, nullptr);
    std::vector<std::string> titles;
    for (const MissingFile& m : r.missing) titles.push_back(GetTitleNode(m.node));
    // Tracks first, then the tree in its walk order. The dangling track is missing, the dangling
    // tree link is not; the folder is never listed, its file is.
    EXPECT_EQ(titles, (std::vector<std::string>{"t2", "inner.txt", "gone.txt"}));
    EXPECT_EQ(runFileCheck(FileCheckKind::List, {nullptr, list, nullptr}, cancel, nullptr).missing,
              (std::vector<MissingFile>{{danglingTrack, tvx::kAudioErrNotFound}}));
    termList(list);
}

// A track whose file is there but that the burn's reader cannot open is listed with the reader's
// code, as the plan would refuse it; tree files are never decoded.
TEST(FileCheck, TracksTheReaderCannotOpenAreListedWithItsCode) {
    tvx::test::TempFolder f{"filecheck"};
    const std::string good = wave(10 * 588);
    const struct {
        const char* name;
        std::string bytes;
        tvx::Status reason;
    } cases[] = {
        {"good.wav", good, tvx::kNoErr},
        {"text.wav", "not audio at all, just words", tvx::kAudioErrNoSoundTrack},
        {"empty.wav", "", tvx::kAudioErrNoSoundTrack},
        {"cut.wav", good.substr(0, 44 + 100), tvx::kAudioErrTruncated},
    };
    FS_List* list = initList();
    for (const auto& c : cases) {
        f.write(c.name, c.bytes);
        AppendItem(list, initNode((f / c.name).c_str(), c.name, nullptr, false));
        EXPECT_EQ(trackReadStatus((f / c.name).c_str()), c.reason) << c.name;
    }
    f.write("F/text.wav", "not audio at all, just words");  // a data file: only its presence counts
    auto tree = treeOf(f / "F");
    std::atomic<bool> cancel{false};
    for (FileCheckKind kind : {FileCheckKind::List, FileCheckKind::ListThenTree}) {
        const FileCheckResult r = runFileCheck(kind, {tree.get(), list, nullptr}, cancel, nullptr);
        std::vector<std::pair<std::string, tvx::Status>> got;
        for (const MissingFile& m : r.missing) got.emplace_back(GetTitleNode(m.node), m.reason);
        EXPECT_EQ(got,
                  (std::vector<std::pair<std::string, tvx::Status>>{{"text.wav", tvx::kAudioErrNoSoundTrack},
                                                                    {"empty.wav", tvx::kAudioErrNoSoundTrack},
                                                                    {"cut.wav", tvx::kAudioErrTruncated}}));
    }
    termList(list);
}

TEST(FileCheck, ImportedItemsAreNeverTestedNorCounted) {
    tvx::test::TempFolder f{"filecheck"};
    makeFiles(f, "F", 3001);
    auto tree = treeOf(f / "F");
    FS_Node* root = GetRootTreeNode(tree.get());
    FS_Node* imported = GetChildNodeAtIndex(root, 0);
    SetISO9660ImportItem(imported, true);
    std::filesystem::remove(GetFullPathNameNode(imported));
    SheetRecorder sheet;
    std::atomic<bool> cancel{false};
    const FileCheckResult r =
        runFileCheck(FileCheckKind::Tree, {tree.get(), nullptr, nullptr}, cancel, &sheet);
    EXPECT_TRUE(r.missing.empty());
    EXPECT_EQ(sheet.last, 3000u);
}

TEST(FileCheck, CancelledCheckReportsNothing) {
    tvx::test::TempFolder f{"filecheck"};
    makeFiles(f, "F", 3001);
    auto tree = treeOf(f / "F");
    std::filesystem::remove(f / "F/f7");
    struct CancelAt : SheetRecorder {
        std::atomic<bool>* cancel = nullptr;
        void item(std::uint32_t done, const char* t) override {
            SheetRecorder::item(done, t);
            if (done == 10) cancel->store(true);
        }
    } sheet;
    std::atomic<bool> cancel{false};
    sheet.cancel = &cancel;
    const FileCheckResult r =
        runFileCheck(FileCheckKind::Tree, {tree.get(), nullptr, nullptr}, cancel, &sheet);
    EXPECT_TRUE(r.cancelled);
    EXPECT_TRUE(r.missing.empty());
    EXPECT_EQ(sheet.last, 10u);  // the walk stopped at the next item
}

// An image's room is its folder's volume: the image itself is not there yet, or is replaced.
TEST(FreeSpace, AnImageIsGivenTheRoomOfItsFolder) {
    EXPECT_EQ(imageFolderOf("/home/u/discs/x.iso"), "/home/u/discs");
    EXPECT_EQ(imageFolderOf("/x.iso"), "/");
    EXPECT_EQ(imageFolderOf("x.iso"), ".");
}

TEST(FreeSpace, BurnTypes) {
    EXPECT_EQ(burnTypeFor(1, true), 0x101u);
    EXPECT_EQ(burnTypeFor(1, false), 0x201u);
    EXPECT_EQ(burnTypeFor(5, false), 0x205u);
    EXPECT_EQ(burnTypeFor(4, true), 0x104u);
}

// The destination's and the speed's shares of a burn's settings: an image file is never a test
// write nor a disc to close, whatever the window chose; a drive keeps both choices. No speed chosen
// yet is the engine's 1x, and the cache follows the speed.
TEST(BurnSettingsShares, DestinationAndSpeed) {
    for (const bool image : {false, true}) {
        for (const bool close : {false, true}) {
            BP_Settings s;
            s.bSimulate = true;
            s.bCloseDisc = close;
            addDestination(s, BurnDestination{image ? kDC_ImageDeviceRef : 7u, image ? "/tmp/x.kcd" : ""});
            EXPECT_EQ(s.dstDevice, image ? kDC_ImageDeviceRef : 7u);
            EXPECT_EQ(s.dstImagePath, image ? "/tmp/x.kcd" : "");
            EXPECT_EQ(s.bSimulate, !image);
            EXPECT_EQ(s.bCloseDisc, close && !image);
        }
    }
    BP_Settings s;
    addSpeed(s, 24, 2048);
    EXPECT_EQ(s.writeSpeed.factor(), 24);
    EXPECT_EQ(s.expectCacheKB, 2048u * 24);
    addSpeed(s, 0, 2048);
    EXPECT_EQ(s.writeSpeed.factor(), WriteSpeed().factor());
    EXPECT_EQ(s.expectCacheKB, 0u);
}

class Sizing : public ::testing::Test {
  protected:
    BurnAttempt attempt(DC_DeviceRef ref, std::string image = {}) {
        BurnDestination d{ref, std::move(image)};
        BP_Settings s;
        addDestination(s, d);
        s.dataDiscFormat = DataFormat(0x200);
        s.bXA = s.bAppleExt = s.bSAO = false;
        return BurnAttempt(std::move(d), 1, std::move(s));
    }
    tvx::test::TempFolder f{"sizing"};
    tvx::test::RecordingEngine api;
};

TEST_F(Sizing, ImageFitsOnlyWithTheReserveLeftOver) {
    f.write("F/a.bin", std::string(300 * 1024, 'a'));
    auto tree = treeOf(f / "F");
    BurnAttempt a = attempt(kDC_ImageDeviceRef, f / "out.kcd");
    std::uint64_t bytes = 0;
    // The window judges as the engine does (BP_CheckRoom): exactly the image and the reserve fit.
    for (int extra : {0, -1}) {
        DestinationRoom room;
        room.freeBytesAtPath = [&](const std::string& path) -> std::optional<std::uint64_t> {
            EXPECT_EQ(path, f.path());
            return std::uint64_t(bytes) + kBP_ImageVolumeReserve + std::uint64_t(std::int64_t(extra));
        };
        if (bytes == 0) {  // learn the size first
            const SizingResult first =
                runSizing(a, {tree.get(), nullptr, nullptr}, false, api, DestinationRoom{});
            EXPECT_EQ(first.outcome, SizingOutcome::NotEnoughSpace);
            bytes = first.bytes;
            ASSERT_GT(bytes, 300u * 1024);
        }
        const SizingResult r = runSizing(a, {tree.get(), nullptr, nullptr}, false, api, room);
        EXPECT_EQ(r.outcome, extra == 0 ? SizingOutcome::Fits : SizingOutcome::NotEnoughSpace);
        std::string why;
        BP_CheckRoom(true, bytes, bytes + kBP_ImageVolumeReserve - 1, &why);
        EXPECT_EQ(r.reason, extra == 0 ? std::string() : why);
    }
    EXPECT_EQ(api.types.back(), 0x101u);
    EXPECT_EQ(api.creates, api.deletes);
    // Each sizing was given the accepted value with the layout's tree, in one call.
    EXPECT_EQ(api.given.size(), std::size_t(api.creates));
    EXPECT_EQ(api.last().dataTree, tree.get());
    EXPECT_EQ(api.last().dstImagePath, f / "out.kcd");
    EXPECT_EQ(api.last().dataDiscFormat.code(), 0x200);
    EXPECT_NE(api.last().threadCreatorCB, nullptr);
    EXPECT_FALSE(std::filesystem::exists(f / "out.kcd"));  // sizing writes nothing
}

TEST_F(Sizing, DriveFitsWhenFreeBlocksCoverTheNeed) {
    tvx::test::SimDeviceLayer layer;
    const DC_DeviceRef drive = layer.insert(sd::blankCDR());
    f.write("F/a.bin", std::string(300 * 1024, 'a'));
    auto tree = treeOf(f / "F");
    BurnAttempt a = attempt(drive);
    const SizingResult probe = runSizing(a, {tree.get(), nullptr, nullptr}, false, api, DestinationRoom{});
    ASSERT_EQ(probe.resultCode, 0);
    ASSERT_GT(probe.blocks, 150u);
    for (std::uint32_t free : {probe.blocks, probe.blocks - 1}) {
        DestinationRoom room;
        room.discFreeBlocks = free;
        EXPECT_EQ(runSizing(a, {tree.get(), nullptr, nullptr}, false, api, room).outcome,
                  free == probe.blocks ? SizingOutcome::Fits : SizingOutcome::NotEnoughSpace);
    }
    EXPECT_EQ(api.types.back(), 0x201u);
}

TEST_F(Sizing, SparseFileLargerThanTheDisc) {
    tvx::test::SimDeviceLayer layer;
    const DC_DeviceRef drive = layer.insert(sd::blankCDR());
    f.mkdir("F");
    ASSERT_EQ(::truncate(f.write("F/big.bin", "").c_str(), 800LL * 1024 * 1024), 0);
    auto tree = treeOf(f / "F");
    BurnAttempt a = attempt(drive);
    DestinationRoom room;
    room.discFreeBlocks = 359'849;  // an empty 80-minute CD-R
    const SizingResult r = runSizing(a, {tree.get(), nullptr, nullptr}, false, api, room);
    EXPECT_EQ(r.outcome, SizingOutcome::NotEnoughSpace);
    EXPECT_GT(r.blocks, 359'849u);
    // The engine's sentence, both numbers in it.
    EXPECT_NE(r.reason.find("; the disc has 359,849 blocks free."), std::string::npos) << r.reason;
    EXPECT_EQ(r.reason.rfind("The burn needs ", 0), 0u) << r.reason;
}

TEST_F(Sizing, FailuresLeaveNoBurnProcess) {
    // An audio layout without a track: nothing to burn.
    FS_List* empty = initList();
    BurnAttempt a(BurnDestination{kDC_ImageDeviceRef, f / "out.kcd"}, 2, BP_Settings{});
    const SizingResult r = runSizing(a, {nullptr, empty, nullptr}, true, api, DestinationRoom{});
    EXPECT_EQ(r.outcome, SizingOutcome::PrepareFailed);
    EXPECT_NE(r.resultCode, 0);
    EXPECT_EQ(api.creates, 1);
    EXPECT_EQ(api.deletes, 1);
    api.failCreate = true;
    const SizingResult c = runSizing(a, {nullptr, empty, nullptr}, true, api, DestinationRoom{});
    EXPECT_EQ(c.outcome, SizingOutcome::CreateFailed);
    EXPECT_EQ(api.prepares, 1);  // nothing was planned without a process
    EXPECT_EQ(api.deletes, 1);
    termList(empty);
}

// The window reads totals under the content lock while a worker walks the same tree.
TEST(ContentLock, WalkAgainstAReaderOnAnotherThread) {
    tvx::test::TempFolder f{"contentlock"};
    makeFiles(f, "F", 5000);
    auto tree = treeOf(f / "F");
    FS_ContentLock lock;
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop.load()) {
            FS_ContentGuard hold(&lock);
            std::uint32_t files = 0;
            TreeInfo(tree.get(), nullptr, &files, nullptr, nullptr, true);
            EXPECT_EQ(files, 5000u);
        }
    });
    std::atomic<bool> cancel{false};
    BurnAttempt attempt({kDC_ImageDeviceRef, ""}, 1, {});
    struct Coalesced : FileCheckProgress {
        BurnAttempt* a = nullptr;
        int refreshes = 0;
        void begin(std::uint32_t) override {}
        void item(std::uint32_t done, const char* title) override {
            refreshes += a->progress.post(done, title);
        }
    } sheet;
    sheet.a = &attempt;
    const FileCheckResult r = runFileCheck(FileCheckKind::Tree, {tree.get(), nullptr, &lock}, cancel, &sheet);
    stop = true;
    reader.join();
    EXPECT_EQ(r.items, 5000u);
    EXPECT_EQ(sheet.refreshes, 1);  // nobody took the progress: one refresh was asked for
    EXPECT_EQ(attempt.progress.take().count, 5000u);
}

}  // namespace
