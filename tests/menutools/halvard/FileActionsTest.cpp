// The full-fork copy and the file actions behind Halvard's commands, read back with cmp, getfattr,
// stat, xxd and trash-list.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>

#include "menutools/halvard/Commands.h"
#include "menutools/halvard/ObjectCopy.h"
#include "platform/files/FileWrite.h"
#include "platform/toolbox/Dialogs.h"
#include "platform/toolbox/Launch.h"
#include "tests/menutools/halvard/HalvardFixture.h"
#include "tests/platform/files/FixtureDir.h"
#include "tests/support/Commands.h"

namespace {

using namespace halvard;
using halvard::test::HalvardFixture;
using tvx::files::FileRef;
using tvx::test::capture;

// Runs the copy, move, gather, open and link actions on small trees in the fixture folder and
// reads the results mostly with outside programs, so a mistake shared by the writing and reading
// code would still show. Paths become the FileRefs these actions take through refOf, which reports
// a bad path and goes on. The copy hook is called while items are being made, so a test can look
// at a half-made copy or make the copy fail. Hook, alert observer and simulated launches are set
// for the whole process and have to be taken back.
FileRef refOf(const std::string& path) {
    FileRef r;
    EXPECT_EQ(tvx::files::makeRefFromPath(path, &r), tvx::kPlatformOK) << path;
    return r;
}

// Counts what lies below the folder at every depth, without the folder itself. The iterator does
// not follow links to folders by default, so a link to "/" counts as one.
std::size_t countItems(const std::string& folder) {
    std::size_t n = 0;
    for (auto it = std::filesystem::recursive_directory_iterator(folder); it != decltype(it)(); ++it) ++n;
    return n;
}

class FileActionsTest : public HalvardFixture {
  protected:
    void TearDown() override {
        // The hooks set in these tests refer to local variables of the test body, which are gone
        // by now; one left in place would write to them during the next copy.
        SetCopyTestHook(nullptr);
        tb::SetSimulatedLaunch(false);
        tb::ClearSimulatedLaunches();
        HalvardFixture::TearDown();
    }

    // A file with data, a resource fork, type and creator, a creation date and two named forks.
    std::string richFile(const std::string& rel) {
        // 300003 bytes, with an ending unlike the rest, so that a copy that loses its last piece
        // differs from the source.
        const std::string p = dir_.write(rel, std::string(300000, 'd') + "end");
        tvx::testing::AppleDoubleSpec spec;
        spec.type = tvx::testing::fourCC("TEXT");
        spec.creator = tvx::testing::fourCC("ttxt");
        spec.rsrc = "resource fork bytes";
        spec.dates = true;
        spec.createUnix = 1000000000;
        // Splits the path to put "._" before the name: "src/Report.txt" gets its companion at
        // "src/._Report.txt". Without a slash, npos + 1 is 0 and the whole path is the name.
        const auto slash = rel.rfind('/');
        dir_.write(rel.substr(0, slash + 1) + "._" + rel.substr(slash + 1),
                   tvx::testing::makeAppleDouble(spec));
        EXPECT_EQ(::setxattr(p.c_str(), "user.first", "one", 3, 0), 0);
        EXPECT_EQ(::setxattr(p.c_str(), "user.second", "two", 3, 0), 0);
        // Access time first, then modification time. They are set after the data is written,
        // because writing would move the modification time again.
        struct timespec t[2] = {{1200000000, 0}, {1300000000, 0}};
        ::utimensat(AT_FDCWD, p.c_str(), t, 0);
        ::chmod(p.c_str(), 0640);
        return p;
    }
};

// The destination is tried two levels inside the source and as the source itself. The unchanged
// count shows that the refusal came before a folder was made, as a copy into its own tree would
// otherwise keep finding its own output.
TEST_F(FileActionsTest, AFolderCopiedIntoItselfIsRefusedBeforeAnythingIsMade) {
    dir_.write("tree/a/b/file", "x");
    const std::size_t before = countItems(dir_.file("tree"));
    EXPECT_EQ(CopyObject(refOf(dir_.file("tree")), refOf(dir_.file("tree/a/b"))), errFSIntoItself);
    EXPECT_EQ(CopyObject(refOf(dir_.file("tree")), refOf(dir_.file("tree"))), errFSIntoItself);
    EXPECT_EQ(countItems(dir_.file("tree")), before);
    // A file given as both source and destination is reported as not being a folder, not as being
    // copied into itself.
    EXPECT_EQ(CopyObject(refOf(dir_.file("tree/a/b/file")), refOf(dir_.file("tree/a/b/file"))),
              errFSNotAFolder);
    EXPECT_EQ(CopyObject(FileRef{}, refOf(dir_.file("tree"))), tb::paramErr);
}

TEST_F(FileActionsTest, AFileArrivesWithEveryForkAndItsInformationAndIsBusyMeanwhile) {
    const std::string src = richFile("src/Report.txt");
    const std::string dest = dir_.mkdir("dest");
    // Where the lock can be set, the copy is made from a locked source and the lock has to arrive
    // with it; elsewhere only that part is skipped.
    const bool lockable = tvx::files::setItemLocked(src, true) == tvx::kPlatformOK;
    std::uint32_t typeWhileCopying = 0;
    // Looks at the new file before the copy is finished. It must have the busy type then, and the
    // real one, TEXT, once CopyObject returns. Answering noErr lets the copy go on.
    SetCopyTestHook([&](const std::string& made) {
        tvx::files::CatalogInfo info;
        FileRef r = refOf(made);
        tvx::files::getCatalogInfo(r, &info);
        typeWhileCopying = info.fileType();
        return tb::noErr;
    });
    FileRef copy;
    ASSERT_EQ(CopyObject(refOf(src), refOf(dest), &copy), tb::noErr);
    EXPECT_EQ(copy.path, dest + "/Report.txt");
    EXPECT_EQ(typeWhileCopying, kBusyFileType);

    EXPECT_EQ(tvx::test::run("cmp -s '" + src + "' '" + copy.path + "'"), 0);
    if (tvx::test::onPath("getfattr")) {
        const std::string attrs = capture("getfattr -d --absolute-names '" + copy.path + "'");
        EXPECT_NE(attrs.find("user.first=\"one\""), std::string::npos) << attrs;
        EXPECT_NE(attrs.find("user.second=\"two\""), std::string::npos) << attrs;
    }
    // The mode and modification time that richFile set; a new file would have the current time.
    EXPECT_EQ(capture("stat -c '%a %Y' '" + copy.path + "'"), "640 1300000000\n");
    // The four bytes that begin an AppleDouble file, which shows that the resource fork and type
    // came over in a companion file.
    EXPECT_EQ(capture("xxd -p -l 4 '" + dest + "/._Report.txt'"), "00051607\n");

    tvx::files::CatalogInfo info;
    FileRef r = refOf(copy.path);
    ASSERT_EQ(tvx::files::getCatalogInfo(r, &info), tvx::kPlatformOK);
    EXPECT_EQ(info.fileType(), tvx::testing::fourCC("TEXT"));
    EXPECT_EQ(info.creator(), tvx::testing::fourCC("ttxt"));
    EXPECT_EQ(info.createDate, 1000000000);
    // The length of "resource fork bytes", the text richFile put there; the bytes themselves are
    // read back below.
    EXPECT_EQ(info.rsrcLogicalSize, 19u);
    tvx::files::ForkStream rsrc;
    ASSERT_EQ(rsrc.open(r, tvx::files::Fork::Resource), tvx::kPlatformOK);
    char buf[64] = {};
    std::size_t got = 0;
    rsrc.read(buf, sizeof buf, &got);
    EXPECT_EQ(std::string(buf, got), "resource fork bytes");
    if (lockable) {
        EXPECT_TRUE(info.nodeFlags & tvx::files::kNodeIsLocked);
        // An immutable file cannot be deleted, so both locks are taken off before the fixture
        // folder is removed.
        tvx::files::setItemLocked(copy.path, false);
        tvx::files::setItemLocked(src, false);
    } else {
        // Setting the immutable flag takes root (CAP_LINUX_IMMUTABLE) and a file system that has it.
        std::cout << (::geteuid() != 0
                          ? "[  SKIPPED ] locking: setting the immutable flag needs root\n"
                          : "[  SKIPPED ] locking: this file system has no immutable flag here\n");
    }
}

TEST_F(FileActionsTest, AnExistingNameAnswersDuplicateAndIsLeftAlone) {
    const std::string src = dir_.write("src/Same", "new");
    dir_.write("dest/Same", "old");
    EXPECT_EQ(CopyObject(refOf(src), refOf(dir_.file("dest"))), dupFNErr);
    EXPECT_EQ(capture("cat '" + dir_.file("dest/Same") + "'"), "old");
}

TEST_F(FileActionsTest, AFailureInsideATreeLeavesNothingBehind) {
    dir_.write("tree/one", "1");
    dir_.write("tree/sub/two", "2");
    dir_.write("tree/sub/three", "3");
    dir_.mkdir("dest");
    int calls = 0;
    // The first item goes through and the second fails, so part of the tree already exists at the
    // destination. All of it has to go again, the top folder too, and the hook's error is what the
    // caller gets.
    SetCopyTestHook([&](const std::string&) { return ++calls == 2 ? dupFNErr : tb::noErr; });
    EXPECT_EQ(CopyObject(refOf(dir_.file("tree")), refOf(dir_.file("dest"))), dupFNErr);
    EXPECT_TRUE(std::filesystem::is_empty(dir_.file("dest")));
}

TEST_F(FileActionsTest, LinksAreCopiedAsLinks) {
    dir_.mkdir("tree/sub");
    // One link leads to the root of the file system and the next back to the tree that holds it. A
    // copy that followed them would take in the whole machine or go round in a circle.
    dir_.symlink("/", "tree/root");
    dir_.symlink(dir_.file("tree"), "tree/sub/up");
    dir_.mkdir("dest");
    ASSERT_EQ(CopyObject(refOf(dir_.file("tree")), refOf(dir_.file("dest"))), tb::noErr);
    EXPECT_EQ(std::filesystem::read_symlink(dir_.file("dest/tree/root")), "/");
    EXPECT_EQ(std::filesystem::read_symlink(dir_.file("dest/tree/sub/up")), dir_.file("tree"));
    // The four are tree, its link root, the folder sub and the link up inside it.
    EXPECT_EQ(countItems(dir_.file("dest")), 4u);
}

TEST_F(FileActionsTest, MovingAcrossVolumesLeavesACopyAndTheOriginalInTheTrash) {
    struct stat shm {
    }, tmp{};
    // Different device numbers are what makes a second volume. They are compared only after both
    // stat calls have succeeded, as they mean nothing otherwise.
    if (::stat("/dev/shm", &shm) != 0 || ::stat(dir_.path().c_str(), &tmp) != 0 || shm.st_dev == tmp.st_dev ||
        ::access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no second volume: /dev/shm is missing or on the same device";
    // The trash of that volume is made by the move; what the test made there goes at its end, however
    // it ends, and the trash folder too when the test made it (named for this run: others may share it).
    const std::string run = std::to_string(::getpid());
    const std::string base = "/dev/shm/tvx-halvard-move-" + run;
    const std::string trash = "/dev/shm/.Trash-" + std::to_string(::geteuid());
    // A destructor does the cleaning because a failed ASSERT returns from the middle of the test.
    // It uses the error_code forms, so something already gone does not throw.
    struct CleanUp {
        std::string base, trash, name;
        // Noted before the move, which may create the trash folder; one that was there before is
        // kept.
        bool trashWasThere;
        ~CleanUp() {
            std::error_code ec;
            std::filesystem::remove_all(base, ec);
            std::filesystem::remove(trash + "/files/" + name, ec);
            std::filesystem::remove(trash + "/info/" + name + ".trashinfo", ec);
            if (trashWasThere) return;
            std::filesystem::remove(trash + "/files", ec);  // each only when empty
            std::filesystem::remove(trash + "/info", ec);
            std::filesystem::remove(trash, ec);
        }
    } cleanUp{base, trash, "Paper-" + run + ".pdf", std::filesystem::exists(trash)};
    std::filesystem::create_directories(base);
    const std::string src = base + "/" + cleanUp.name;
    { std::ofstream(src) << std::string(70000, 'p'); }
    // The file is given on standard input, so the output holds no file name and the sums of copies
    // at different paths can be compared as text.
    const std::string expected = capture("sha1sum < '" + src + "'");
    const std::string dest = dir_.mkdir("dest");
    ::setenv("XDG_DATA_HOME", dir_.file("data").c_str(), 1);
    // A stray companion at the destination is never taken over nor replaced.
    const std::string stray = dir_.write("dest/._" + cleanUp.name, "stray");
    // The refused move raises an alert, which this observer takes without looking at it; its
    // wording is checked in the next test.
    tb::SetAlertObserver([](tb::AlertType, const std::string&, const std::string&) {});
    EXPECT_EQ(MoveItemToFolder(refOf(src), refOf(dest)), dupFNErr);
    tb::SetAlertObserver(nullptr);
    EXPECT_TRUE(std::filesystem::exists(src));
    EXPECT_EQ(capture("cat '" + stray + "'"), "stray");
    EXPECT_FALSE(std::filesystem::exists(dest + "/" + cleanUp.name));
    // With the stray gone the same move succeeds, so the companion alone was the reason for the
    // refusal.
    std::filesystem::remove(stray);
    ASSERT_EQ(MoveItemToFolder(refOf(src), refOf(dest)), tb::noErr);
    EXPECT_FALSE(std::filesystem::exists(src));
    EXPECT_EQ(capture("sha1sum < '" + dest + "/" + cleanUp.name + "'"), expected);
    // A rename cannot cross devices, so the data is copied and the original goes to the trash of
    // its own volume. Both must have the sum taken at the start.
    const std::string trashed = trash + "/files/" + cleanUp.name;
    EXPECT_TRUE(std::filesystem::exists(trashed));
    EXPECT_EQ(capture("sha1sum < '" + trashed + "'"), expected);
    if (tvx::test::onPath("trash-list")) {
        const std::string list = capture("trash-list");
        EXPECT_NE(list.find(src), std::string::npos) << list;
    }
    ::unsetenv("XDG_DATA_HOME");
}

// Each folder with "Note" and, when asked, its companion of a given type; the stray companion
// stands alone at the destination.
TEST_F(FileActionsTest, AMoveTakesTheItemsOwnCompanionAndReplacesNeitherANameNorACompanion) {
    // The two cases that succeed have nothing in the way at the destination. The last is the least
    // obvious: the moved file has no companion, but next to a stray "._Note" it would take on that
    // file's type, so the move is refused as well.
    struct Case {
        const char* name;
        bool companion;       // the moved file has its own "._Note"
        bool destNote;        // the destination holds a "Note"
        bool strayCompanion;  // the destination holds a "._Note" of nothing
        tb::OSStatus status;
    } cases[] = {
        {"own companion moves along", true, false, false, tb::noErr},
        {"no companion", false, false, false, tb::noErr},
        {"name taken", true, true, false, dupFNErr},
        {"stray companion, own one too", true, false, true, dupFNErr},
        {"stray companion, none of its own", false, false, true, dupFNErr},
    };
    // The bytes contain zeros, so the string is built from a range; building it from a pointer
    // would stop at the first one.
    auto companionOf = [](std::uint32_t type) {
        tvx::testing::AppleDoubleSpec spec;
        spec.type = type;
        spec.creator = tvx::testing::fourCC("ttxt");
        const auto bytes = tvx::testing::makeAppleDouble(spec);
        return std::string(bytes.begin(), bytes.end());
    };
    // Asks for the type through the catalog information, which is how a companion makes itself
    // felt on its file.
    auto typeOf = [](const std::string& path) {
        tvx::files::CatalogInfo info;
        EXPECT_EQ(tvx::files::getCatalogInfo(refOf(path), &info), tvx::kPlatformOK) << path;
        return tb::fourCharText(info.fileType());
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // n is raised only after both names are made, so the first case uses a0 and b0, the second
        // a1 and b1, and no case sees the files of another.
        const std::string a = "a" + std::to_string(n), b = "b" + std::to_string(n++);
        const std::string src = dir_.write(a + "/Note", "mine");
        if (c.companion) dir_.write(a + "/._Note", companionOf(tvx::testing::fourCC("MINE")));
        dir_.mkdir(b);
        if (c.destNote) dir_.write(b + "/Note", "theirs");
        if (c.strayCompanion) dir_.write(b + "/._Note", companionOf(tvx::testing::fourCC("STRY")));
        std::string seen;
        // Puts the whole alert in one string, so a single comparison covers kind, title and
        // message; it stays empty when no alert comes.
        tb::SetAlertObserver([&](tb::AlertType type, const std::string& title, const std::string& message) {
            seen = std::to_string(type) + "|" + title + "|" + message;
        });
        EXPECT_EQ(MoveItemToFolder(refOf(src), refOf(dir_.file(b))), c.status);
        tb::SetAlertObserver(nullptr);
        if (c.status == tb::noErr) {
            EXPECT_EQ(seen, "");
            EXPECT_FALSE(std::filesystem::exists(src));
            EXPECT_FALSE(std::filesystem::exists(dir_.file(a + "/._Note")));
            // A file that arrived without a companion has type 0, which as text is four zero
            // characters and not an empty string.
            EXPECT_EQ(typeOf(dir_.file(b + "/Note")), c.companion ? "MINE" : std::string(4, '\0'));
            continue;
        }
        EXPECT_EQ(seen,
                  "2|Move Failed|Could not move the selected item(s) into the destination folder - an item "
                  "with the same name already exists.");
        EXPECT_EQ(capture("cat '" + src + "'"), "mine");
        if (c.companion) {
            // The refused file keeps its own type, so its companion was neither moved ahead nor
            // lost.
            EXPECT_EQ(typeOf(src), "MINE");
        }
        if (c.destNote) {
            EXPECT_EQ(capture("cat '" + dir_.file(b + "/Note") + "'"), "theirs");
        }
        if (c.strayCompanion) {
            EXPECT_EQ(capture("cat '" + dir_.file(b + "/._Note") + "'"),
                      companionOf(tvx::testing::fourCC("STRY")));
        }
    }
}

TEST_F(FileActionsTest, ProtectedFoldersNeverMoveAndGatherMakesOneFolder) {
    std::string library;
    ASSERT_EQ(tb::FindFolder(tb::FolderDomain::User, tb::kDomainLibraryFolderType, true, &library),
              tvx::kPlatformOK);
    EXPECT_FALSE(IsMovableItem(refOf(library)));
    const std::string desk = dir_.mkdir("home/Desktop");
    // HOME is turned to the fixture for this test, so the desktop that is searched and changed is
    // not the one of the person running it.
    const std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("HOME", dir_.file("home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", dir_.file("home/.config").c_str(), 1);
    std::string desktop;
    ASSERT_EQ(tb::FindFolder(tb::FolderDomain::User, tb::kDesktopFolderType, false, &desktop),
              tvx::kPlatformOK);
    EXPECT_EQ(desktop, desk);
    EXPECT_FALSE(IsMovableItem(refOf(desktop)));
    std::vector<FileRef> items;
    for (const char* n : {"a.txt", "b.txt", "c.txt"})
        items.push_back(refOf(dir_.write(std::string("home/Desktop/") + n, n)));
    // A protected folder goes in with the three files: it must be passed over without stopping the
    // others.
    items.push_back(refOf(library));
    GatherItemsIntoFolder(items);
    std::vector<std::string> folders;
    for (const auto& e : std::filesystem::directory_iterator(desk)) folders.push_back(e.path().filename());
    // Only the gathered folder is left on the desktop, so the three files are inside it and not
    // beside it; the count of 3 below also shows that the library did not come along.
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0].find_first_of(":/"), std::string::npos) << folders[0];
    EXPECT_EQ(countItems(desk + "/" + folders[0]), 3u);
    EXPECT_TRUE(std::filesystem::exists(library));
    EXPECT_EQ(GatherFolderName(0).find_first_of(":/"), std::string::npos);
    ::setenv("HOME", oldHome.c_str(), 1);
}

TEST_F(FileActionsTest, ScriptsRunWithoutTheHostWaitingOnlyWhenTheUserMayRunThem) {
    // The line end goes whether it is "\n" or "\r\n", and spaces and tabs both separate words. An
    // interpreter without a full path, such as "sh", gives an empty list, as does text without
    // "#!".
    EXPECT_EQ(ScriptCommandLine("#!/bin/sh -e\r\n"), (std::vector<std::string>{"/bin/sh", "-e"}));
    EXPECT_EQ(ScriptCommandLine("#! /usr/bin/env\tpython3 -u\n"),
              (std::vector<std::string>{"/usr/bin/env", "python3", "-u"}));
    EXPECT_TRUE(ScriptCommandLine("#!sh\n").empty());
    EXPECT_TRUE(ScriptCommandLine("echo\n").empty());

    tb::SetSimulatedLaunch(true);
    ::setenv("XDG_STATE_HOME", dir_.file("state").c_str(), 1);
    // Both kinds of quote and a space: the path must reach the script unchanged, which its "$0" in
    // the marker file shows.
    const std::string folder = dir_.mkdir("it's \"here\"");
    const std::string marker = dir_.file("ran");
    // The script waits for the test's go-ahead: the host must not wait for it meanwhile.
    const std::string gate = makeGate("gate");
    // Blocked on the gate, the script cannot have written the marker when the open returns. It
    // then prints a line and ends with 3, so the log has both an output and a status to show.
    const std::string script =
        dir_.write("it's \"here\"/run.sh", "#!/bin/sh\nread go < '" + gate + "'\necho \"$0 ran\" > '" +
                                               marker + "'\necho out\nexit 3\n");
    // It has a "#!" line but mode 0644, so only the missing permission sets it apart from the
    // script above.
    const std::string plain = dir_.write("plain.sh", "#!/bin/sh\ntouch '" + marker + ".plain'\n");
    ::chmod(script.c_str(), 0755);
    ::chmod(plain.c_str(), 0644);
    EXPECT_EQ(OpenMenuItemTarget(refOf(script)), tb::noErr);
    EXPECT_FALSE(std::filesystem::exists(marker));
    release(gate);
    // The line with "ended" comes last in the log, so once it is there the marker and the script's
    // output are complete.
    ASSERT_TRUE(awaitText(ScriptLogPath(), "ended"));
    EXPECT_EQ(capture("cat '" + marker + "'"), script + " ran\n");
    EXPECT_EQ(capture("cat '" + ScriptLogPath() + "'"), "out\n" + script + ": ended with status 3\n");
    EXPECT_EQ(capture("stat -c %a '" + ScriptLogPath() + "'"), "600\n");
    EXPECT_TRUE(tb::SimulatedLaunches().empty());

    EXPECT_EQ(OpenMenuItemTarget(refOf(plain)), tb::noErr);
    EXPECT_FALSE(std::filesystem::exists(marker + ".plain"));
    ASSERT_EQ(tb::SimulatedLaunches().size(), 1u);
    // A file that may not be run is opened like a document: one launch with its path and two empty
    // lists, whereas the script above left no launch at all.
    EXPECT_EQ(tb::SimulatedLaunches()[0], (tb::LaunchRecord{"open", plain, {}, {}}));
    ::unsetenv("XDG_STATE_HOME");
    (void)folder;
}

TEST_F(FileActionsTest, AddingToTheItemsFolderMakesALinkAndNeverReplaces) {
    const std::string app = dir_.write("Tool.app/Contents/Info.plist", plist("<dict/>"));
    const std::string items = dir_.mkdir("tb/user/Halvard Items");
    // The new item is a symbolic link with the name of its target, as readlink shows. The second
    // call finds that name taken and is refused, even though it would make the same link.
    EXPECT_EQ(CreateAliasInFolder(refOf(dir_.file("Tool.app")), refOf(items)), tb::noErr);
    EXPECT_EQ(capture("readlink '" + items + "/Tool.app'"), dir_.file("Tool.app") + "\n");
    EXPECT_EQ(CreateAliasInFolder(refOf(dir_.file("Tool.app")), refOf(items)), dupFNErr);
    (void)app;
}

}  // namespace
