#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "engine/content/ContentTree.h"
#include "engine/content/FS_Node.h"
#include "tests/engine/content/ContentTestUtil.h"
#include "tests/platform/files/FixtureDir.h"

using namespace tvx::testing;
using tvx::kErrBadArgument;

TEST(CharCompare, OrderTable) {
    CharCompare less;
    struct Case {
        std::string a, b;
        int want;  // -1: a first, 0: the same key, 1: b first
    } cases[] = {
        {"readme", "README", 0},   {"Readme", "rEADME", 0},
        {"\x80zz", "A", -1},  // bytes 0x80 and above before ASCII
        {"\xC3\xA9", "zebra", -1}, {"ab", "abc", -1},
        {"AZ", "a_", -1},  // '_' (0x5F) is above 'Z'
        {"az", "a[", -1},  // 'z' counts as 'Z' (0x5A), below '['
        {"a1", "A0", 1},           {"", "a", -1},
    };
    for (const auto& c : cases) {
        const int got = less(c.a, c.b) ? -1 : (less(c.b, c.a) ? 1 : 0);
        EXPECT_EQ(got, c.want) << c.a << " vs " << c.b;
    }
    EXPECT_TRUE(CharCompare::nocase_compare('a', 'B'));
    EXPECT_FALSE(CharCompare::nocase_compare('b', 'B'));
}

TEST(Node, TitlesAreCaseInsensitiveKeys) {
    FS_Node root(nullptr, "root", nullptr, false);
    FS_Node* readme = fileNode("README", 1, 0, &root);
    FS_Node* other = fileNode("zeta", 1, 0, &root);
    ASSERT_TRUE(readme && other);
    FS_Node* dup = fileNode("Readme", 1);
    EXPECT_EQ(root.AddChild(dup), kFS_ErrTitleExists);
    EXPECT_EQ(dup->GetParent(), nullptr);
    delete dup;
    EXPECT_EQ(root.AddChild(nullptr), kErrBadArgument);
    EXPECT_EQ(root.AddChild(&root), kErrBadArgument);  // never a cycle

    EXPECT_EQ(readme->SetTitle("readme", true), kFS_ErrTitleExists);  // its own title in another case
    EXPECT_EQ(readme->SetTitle("ZETA", true), kFS_ErrTitleExists);
    EXPECT_EQ(readme->SetTitle(nullptr, true), kErrBadArgument);
    // A name a user gives is refused when it is empty or only spaces, in a folder and on the disc.
    for (const char* blank : {"", " ", "   ", "\t \n", "\xC2\xA0", " \xC2\xA0 "}) {
        EXPECT_EQ(readme->SetTitle(blank, true), kErrBadArgument) << '"' << blank << '"';
        EXPECT_EQ(root.SetTitle(blank, true), kErrBadArgument) << '"' << blank << '"';
    }
    EXPECT_STREQ(readme->GetTitle(), "README");
    EXPECT_STREQ(root.GetTitle(), "root");
    EXPECT_FALSE(IsBlankTitle(" a "));
    EXPECT_FALSE(IsBlankTitle("\xC2\xA1"));  // another two-byte character
    EXPECT_EQ(readme->SetTitle("alpha", true), 0);
    EXPECT_EQ(childTitles(&root), (std::vector<std::string>{"alpha", "zeta"}));
    EXPECT_EQ(root.FindChild("ALPHA"), readme);
    EXPECT_EQ(root.GetChildNodeAtIndex(0), readme);
    EXPECT_EQ(root.GetChildNodeAtIndex(1), other);
    EXPECT_EQ(root.GetChildNodeAtIndex(2), nullptr);
    EXPECT_EQ(readme->SetTitle("", false), kErrBadArgument);
}

// "." and ".." stand for a folder itself and its parent on every disc: a name a user gives is refused
// when it is one of them, as a blank one is, for an item and for the disc, through the node and the
// windows' interface alike; names that merely hold dots are names.
TEST(Node, DotAndDotDotAreRefusedAsNamesOtherDotsAreTaken) {
    const struct {
        const char* typed;
        bool refused;
    } cases[] = {{".", true}, {"..", true}, {"...", false}, {" .", false}, {". ", false}, {"a..b", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.typed + "\"");
        FS_Node root(nullptr, "root", nullptr, false);
        FS_Node* file = fileNode("file", 1, 0, &root);
        FS_Node* folder = folderNode("folder", &root);
        ASSERT_TRUE(file && folder);
        const tvx::Status want = c.refused ? kErrBadArgument : tvx::kNoErr;
        EXPECT_EQ(file->SetTitle(c.typed, true), want);
        EXPECT_EQ(SetTitleNode(folder, c.typed, true), c.refused ? want : kFS_ErrTitleExists);
        EXPECT_EQ(root.SetTitle(c.typed, true), want);
        EXPECT_STREQ(file->GetTitle(), c.refused ? "file" : c.typed);
        EXPECT_STREQ(root.GetTitle(), c.refused ? "root" : c.typed);
        EXPECT_EQ(root.FindChild(c.typed), c.refused ? nullptr : file);
        EXPECT_EQ(root.FindChild("file"), c.refused ? file : nullptr);
    }
}

// However they come (a listing sorts by bytes, a user drops items in any order), a folder lists
// its children in title order, by index as by iteration, and finds each in any case.
TEST(Node, ChildrenAddedInAnyOrderListInTitleOrder) {
    const std::vector<std::string> sorted{"\xC3\xA9t\xC3\xA9", "Apple", "a_", "b", "B2", "Zed", "zz", "_x"};
    const std::vector<std::vector<int>> orders{{0, 1, 2, 3, 4, 5, 6, 7},
                                               {7, 6, 5, 4, 3, 2, 1, 0},
                                               {3, 6, 0, 7, 1, 5, 2, 4},
                                               {4, 3, 5, 2, 6, 1, 7, 0}};
    for (const auto& order : orders) {
        FS_Node root(nullptr, "root", nullptr, false);
        for (int i : order) ASSERT_NE(fileNode(sorted[i].c_str(), 1, 0, &root), nullptr) << sorted[i];
        std::vector<std::string> byIndex;
        for (std::uint32_t i = 0; i < root.GetNumberOfChildren(); ++i)
            byIndex.push_back(root.GetChildNodeAtIndex(i)->GetTitle());
        EXPECT_EQ(childTitles(&root), sorted);
        EXPECT_EQ(byIndex, sorted);
        for (const auto& t : sorted) {
            std::string upper = t;
            for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
            ASSERT_NE(root.FindChild(upper.c_str()), nullptr) << upper;
            EXPECT_EQ(root.FindChild(upper.c_str())->GetTitle(), t);
            EXPECT_EQ(root.GetChildren().count(upper), 1u);
        }
        EXPECT_EQ(root.FindChild("APPLES"), nullptr);
        EXPECT_EQ(root.GetChildren().find("a"), root.GetChildren().end());
        // A title taken in another case is refused wherever it would go.
        for (const char* twin : {"APPLE", "\xC3\xA9T\xC3\xA9", "ZZ", "_X"}) {
            FS_Node* dup = fileNode(twin, 1);
            EXPECT_EQ(root.AddChild(dup), kFS_ErrTitleExists) << twin;
            delete dup;
        }
        EXPECT_EQ(root.GetNumberOfChildren(), sorted.size());
    }
}

TEST(Node, RemoveChildOnlyRemovesThatVeryChild) {
    FS_Node root(nullptr, "root", nullptr, false);
    FS_Node* a = fileNode("a", 1, 0, &root);
    FS_Node stranger(nullptr, "A", nullptr, false);  // same key, another node
    EXPECT_EQ(root.RemoveChild(&stranger, false), kFS_ErrChildNotFound);
    FS_Node absent(nullptr, "b", nullptr, false);
    EXPECT_EQ(root.RemoveChild(&absent, true), kFS_ErrChildNotFound);
    EXPECT_EQ(root.GetNumberOfChildren(), 1u);
    a->SetUserData(std::malloc(812), false);
    EXPECT_EQ(root.RemoveChild(a, true), 0);  // frees the user data too (ASan watches)
    EXPECT_EQ(root.GetNumberOfChildren(), 0u);
}

TEST(Node, DeletingAFolderDeletesItsSubtree) {
    auto* top = folderNode("top");
    FS_Node* mid = folderNode("mid", top);
    fileNode("f1", 10, 0, mid);
    FS_Node* deep = folderNode("deep", mid);
    fileNode("f2", 20, 0, deep);
    top->CollectAndSetFolderSize(2048);
    EXPECT_EQ(top->Subfiles(), 2u);
    // RemoveChildren then delete, as callers always did, still works...
    EXPECT_EQ(mid->RemoveChildren(), 0);
    EXPECT_EQ(mid->GetNumberOfChildren(), 0u);
    EXPECT_EQ(top->Subfiles(), 2u);  // totals are not touched
    // ...and deleting a folder with children left deletes them (ASan reports any leak).
    folderNode("again", mid);
    delete top;
}

TEST(Node, WalksPreAndPostOrderWithDepthAndStop) {
    FS_Node root(nullptr, "root", nullptr, false);
    FS_Node* a = folderNode("a", &root);
    fileNode("a1", 1, 0, a);
    FS_Node* b = folderNode("b", &root);
    fileNode("b1", 1, 0, b);
    fileNode("c", 1, 0, &root);

    struct Log {
        std::vector<std::string> seen;
        const char* stopAt = nullptr;
    } log;
    auto proc = [](FS_Node* n, bool* stop, void* ctx, std::uint16_t depth) {
        auto* l = static_cast<Log*>(ctx);
        l->seen.push_back(std::string(n->GetTitle()) + ":" + std::to_string(depth));
        if (l->stopAt && std::strcmp(n->GetTitle(), l->stopAt) == 0) *stop = true;
    };
    std::uint16_t depth = 0;
    EXPECT_EQ(root.WalkAllChildren(proc, &log, &depth, true), 0);
    EXPECT_EQ(log.seen, (std::vector<std::string>{"a:1", "a1:2", "b:1", "b1:2", "c:1"}));
    EXPECT_EQ(depth, 0);

    log.seen.clear();
    EXPECT_EQ(root.WalkAllChildren(proc, &log, nullptr, false), 0);
    EXPECT_EQ(log.seen, (std::vector<std::string>{"a1:0", "a:0", "b1:0", "b:0", "c:0"}));

    // Stopping at a folder in pre-order does not enter it.
    log.seen.clear();
    log.stopAt = "b";
    EXPECT_EQ(root.WalkAllChildren(proc, &log, &depth, true), kFS_ErrWalkStopped);
    EXPECT_EQ(log.seen, (std::vector<std::string>{"a:1", "a1:2", "b:1"}));

    EXPECT_EQ(root.WalkAllChildren(nullptr, nullptr, nullptr, true), kErrBadArgument);
    depth = 0;
    EXPECT_EQ(root.WalkAllChildren(nullptr, nullptr, &depth, true), 0);

    // A post-order procedure may delete the node it is given: the walk goes on with the next one,
    // each seen once.
    FS_Node row(nullptr, "row", nullptr, false);
    for (const char* t : {"k1", "k2", "k3", "k4", "k5"}) ASSERT_NE(fileNode(t, 1, 0, &row), nullptr);
    struct Seen {
        std::vector<std::string> titles;
    } seen;
    auto oddRemover = [](FS_Node* n, bool*, void* ctx, std::uint16_t) {
        static_cast<Seen*>(ctx)->titles.push_back(n->GetTitle());
        if ((n->GetTitle()[1] - '0') % 2) n->GetParent()->RemoveChild(n, true);
    };
    EXPECT_EQ(row.WalkAllChildren(oddRemover, &seen, nullptr, false), 0);
    EXPECT_EQ(seen.titles, (std::vector<std::string>{"k1", "k2", "k3", "k4", "k5"}));
    EXPECT_EQ(childTitles(&row), (std::vector<std::string>{"k2", "k4"}));
    // Everything goes, cleanly.
    auto remover = [](FS_Node* n, bool*, void*, std::uint16_t) { n->GetParent()->RemoveChild(n, true); };
    EXPECT_EQ(root.WalkAllChildren(remover, nullptr, nullptr, false), 0);
    EXPECT_EQ(root.GetNumberOfChildren(), 0u);
}

TEST(Node, FolderSizesInWholeBlocks) {
    FS_Node folder(nullptr, "f", nullptr, false);
    FS_Node* one = fileNode("one", 1, 0, &folder);
    fileNode("empty", 0, 0, &folder);
    FS_Node* sub = folderNode("sub", &folder);
    fileNode("r", 0, 5000, sub);
    EXPECT_EQ(folder.CollectAndSetFolderSize(4096), 0);
    EXPECT_EQ(folder.dataSize(), 1u);
    EXPECT_EQ(folder.dataSizeInBlock(), 4096u);
    EXPECT_EQ(folder.rsrcSizeInBlock(), 8192u);
    EXPECT_EQ(folder.Subfiles(), 3u);
    EXPECT_EQ(folder.Subfolders(), 1u);
    EXPECT_EQ(one->dataSizeInBlock(), 4096u);

    std::uint32_t folders = 9, files = 9;
    std::uint64_t data = 9, rsrc = 9;
    folder.GetChildrenInfo(&folders, &files, &data, &rsrc, false);
    EXPECT_EQ(folders, 1u);
    EXPECT_EQ(files, 2u);
    EXPECT_EQ(rsrc, 5000u);  // a folder child adds its totals too
    folder.GetChildrenInfo(&folders, &files, &data, &rsrc, true);
    EXPECT_EQ(files, 3u);
    EXPECT_EQ(data, 1u);
    one->GetChildrenInfo(&folders, &files, &data, &rsrc, true);  // a file counts nothing
    EXPECT_EQ(files + folders, 0u);
}

TEST(Node, PathsAndRelativePaths) {
    FS_Node root(nullptr, "Disc", nullptr, false);
    FS_Node* a = folderNode("A", &root);
    FS_Node* b = folderNode("B", a);
    FS_Node* x = fileNode("x", 1, 0, b);
    EXPECT_EQ(x->RelativePathToMe(), "A\\B\\x");
    EXPECT_EQ(a->RelativePathToMe(), "A");
    EXPECT_EQ(root.RelativePathToMe(), "");
    EXPECT_STREQ(a->GetFullPathName(), "-");  // a folder made without a path

    FS_Node lone(nullptr, "lone", nullptr, false);
    EXPECT_FALSE(lone.SetFullPathName(nullptr));
    EXPECT_STREQ(lone.GetFullPathName(), "lone");

    FS_Node* missing = initNode("/no/such/file", "missing", &root, false);
    EXPECT_EQ(root.FindChild("missing"), missing);
    EXPECT_FALSE(missing->IsValid());
    EXPECT_EQ(missing->dataSize(), 0u);
}

TEST(Node, ReadsItsSourceFile) {
    FixtureDir dir;
    const std::string path = dir.write("song.aif", std::string(1234, 's'));
    AppleDoubleSpec s;
    s.type = fourCC("AIFF");
    s.creator = fourCC("TVOD");
    s.flags = 0x4000;
    s.rsrc = std::string(77, 'r');
    dir.write("._song.aif", makeAppleDouble(s));
    dir.mkdir("folder");
    dir.symlink(dir / "nowhere", "dangling");

    FS_Node root(nullptr, "root", nullptr, false);
    FS_Node* n = initNode(path.c_str(), "song.aif", &root, false);
    EXPECT_TRUE(n->IsValid());
    EXPECT_FALSE(n->IsFolder());
    EXPECT_TRUE(n->IsInvisible());  // invisible in the Finder
    EXPECT_EQ(n->dataSize(), 1234u);
    EXPECT_EQ(n->rsrcSize(), 77u);
    EXPECT_EQ(n->HFS_fileType(), fourCC("AIFF"));
    EXPECT_EQ(n->HFS_creatorType(), fourCC("TVOD"));
    EXPECT_EQ(n->HFS_finderFlags(), 0x4000);
    EXPECT_STREQ(n->GetFullPathName(), path.c_str());
    EXPECT_GT(n->modifiedDate().tm_year, 100);

    FS_Node* f = initNode((dir / "folder").c_str(), "folder", &root, false);
    EXPECT_TRUE(f->IsFolder());
    EXPECT_FALSE(f->IsInvisible());

    // A link taken as itself resolves even when its target is gone.
    FS_Node* l = initNode((dir / "dangling").c_str(), "dangling", &root, true);
    EXPECT_TRUE(l->IsValid());
    EXPECT_TRUE(l->IsShortcut());
    EXPECT_TRUE(l->IsLink());
    FS_Node* followed = initNode((dir / "dangling").c_str(), "dangling2", &root, false);
    EXPECT_FALSE(followed->IsValid());

    // Pointing a track at another file keeps its CD-Text record.
    void* cdText = std::malloc(812);
    n->SetUserData(cdText, false);
    EXPECT_TRUE(n->SetFullPathName(path.c_str()));
    EXPECT_EQ(n->UsrData(), cdText);
    n->SetUserData(nullptr, true);

    // The reference constructor adds the node only when the reference resolves.
    tvx::files::FileRef ref;
    ASSERT_EQ(tvx::files::makeRefFromPath(path, &ref), 0u);
    FS_Node* byRef = initNodeByFSRef(&ref, "byref", &root, nullptr);
    EXPECT_TRUE(byRef->IsValid());
    EXPECT_EQ(root.FindChild("byref"), byRef);
    EXPECT_EQ(byRef->HFS_fileType(), fourCC("AIFF"));
    EXPECT_STREQ(byRef->GetFullPathName(), path.c_str());
    tvx::files::FileRef gone;
    gone.path = dir / "gone";
    tvx::Status status = tvx::kNoErr;
    FS_Node* bad = initNodeByFSRef(&gone, "bad", &root, nullptr, &status);
    EXPECT_FALSE(bad->IsValid());
    EXPECT_EQ(root.FindChild("bad"), nullptr);
    EXPECT_EQ(status, kFS_ErrFileAccess);
    delete bad;
}

// What only some items carry (a track's pause, an import's blocks, a case twin's own name, a type
// and creator, a path that is not the reference's own) stays with the item as its source is
// looked at again, kept unchecked, or reached through a linked folder.
TEST(Node, WhatFewItemsCarryStaysWithThemAsTheirSourceMoves) {
    FixtureDir dir;
    const std::string path = dir.write("song.aif", "ssss");
    AppleDoubleSpec s;
    s.type = fourCC("AIFF");
    s.creator = fourCC("TVOD");
    dir.write("._song.aif", makeAppleDouble(s));
    dir.symlink(dir.path(), "via");
    const std::string linked = dir / "via/song.aif";

    FS_Node root(nullptr, "root", nullptr, false);
    FS_Node* n = initNode(path.c_str(), "song~1.aif", &root, false);
    n->SetPauseLength(150);
    n->SetCaseKeptTitle("Song.aif");
    n->SetISO9660LBN_Data(7);
    n->SetISO9660LBN_Rsrc(9);
    EXPECT_EQ(n->GetISO9660LBN_Rsrc(), 9u);

    EXPECT_TRUE(n->SetFullPathName(linked.c_str()));
    EXPECT_STREQ(n->GetFullPathName(), linked.c_str());  // as given
    EXPECT_EQ(n->GetFSRef()->path, path);                // where it is
    EXPECT_EQ(n->GetPauseLength(), 150);
    EXPECT_STREQ(n->CaseKeptTitle(), "Song.aif");
    EXPECT_EQ(n->GetISO9660LBN_Data(), 0u);  // blocks of a disc belong to no file of this machine
    EXPECT_EQ(n->HFS_creatorType(), fourCC("TVOD"));

    n->SetUncheckedPath(path.c_str());
    EXPECT_TRUE(n->GetFSRef()->isNull());
    EXPECT_STREQ(n->GetFullPathName(), path.c_str());
    EXPECT_EQ(n->GetPauseLength(), 150);
    EXPECT_TRUE(n->SetFullPathName(path.c_str()));
    EXPECT_STREQ(n->GetFullPathName(), path.c_str());
    EXPECT_EQ(n->GetFSRef()->path, path);
    EXPECT_EQ(n->HFS_fileType(), fourCC("AIFF"));

    EXPECT_FALSE(n->SetFullPathName((dir / "gone.aif").c_str()));
    EXPECT_STREQ(n->GetFullPathName(), (dir / "gone.aif").c_str());
    EXPECT_TRUE(n->GetFSRef()->isNull());
    ASSERT_EQ(n->SetTitle("Song.aif", true), 0);
    EXPECT_STREQ(n->CaseKeptTitle(), "Song.aif");  // a title given on purpose is the name everywhere
    n->SetPauseLength(0);
    EXPECT_EQ(n->GetPauseLength(), 0);
}

// The outline view asks for every row of a folder by index: that must stay linear.
TEST(Node, IndexedAccessToALargeFolderIsLinear) {
    FS_Node folder(nullptr, "big", nullptr, false);
    const int n = 50000;
    for (int i = 0; i < n; ++i) {
        char title[16];
        std::snprintf(title, sizeof title, "f%06d", i);
        ASSERT_NE(fileNode(title, 1, 0, &folder), nullptr);
    }
    for (int pass = 0; pass < 3; ++pass) {
        for (std::uint32_t i = 0; i < std::uint32_t(n); ++i) {
            FS_Node* c = folder.GetChildNodeAtIndex(i);
            ASSERT_NE(c, nullptr);
            if (i == 12345) {
                ASSERT_STREQ(c->GetTitle(), "f012345");
            }
        }
    }
    // A change is seen at once.
    folder.RemoveChild(folder.GetChildNodeAtIndex(0), true);
    EXPECT_STREQ(folder.GetChildNodeAtIndex(0)->GetTitle(), "f000001");
}

// A node made from a walked folder's entry is the node the path would have made.
TEST(Node, MadeFromAWalkedFolderAsFromItsPath) {
    FixtureDir dir;
    dir.mkdir("top/sub");
    dir.write("top/plain", "plain bytes");
    dir.write("top/.hidden", "h");
    AppleDoubleSpec alias;
    alias.type = fourCC("fdrp");
    alias.creator = fourCC("MACS");
    alias.flags = tvx::files::kFinderIsAlias | tvx::files::kFinderIsInvisible;
    alias.rsrc = "alis";
    alias.dates = true;
    alias.createUnix = 900000000;
    dir.write("top/alias", "a");
    dir.write("top/._alias", makeAppleDouble(alias));
    dir.write("top/._sub", makeAppleDouble(alias));
    dir.write("top/._fake", "just a file");
    dir.symlink(dir / "top/plain", "top/filelink");
    dir.symlink(dir / "top/sub", "top/folderlink");
    dir.symlink(dir / "top/gone", "top/dangling");
    dir.symlink(dir / "top", "toplink");

    for (const std::string via : {"top", "toplink"}) {
        tvx::files::FileRef folder;
        ASSERT_EQ(tvx::files::makeRefFromPath(dir / via, &folder), tvx::kPlatformOK);
        std::vector<tvx::files::FolderEntry> entries;
        ASSERT_EQ(tvx::files::listFolderEntries(folder, &entries), tvx::kPlatformOK);
        ASSERT_EQ(entries.size(), 8u);
        for (const auto& e : entries) {
            const std::string path = dir / via + "/" + e.name;
            for (bool link : {false, true}) {
                FS_Node pa(nullptr, "parent", nullptr, false), pb(nullptr, "parent", nullptr, false);
                auto* a = initNode(path.c_str(), e.name.c_str(), &pa, link);
                auto* b = new FS_Node(folder, e, path.c_str(), e.name.c_str(), nullptr, link);
                ASSERT_EQ(pb.AddChild(b), tvx::kNoErr);
                const std::string what = path + (link ? " (as link)" : "");
                EXPECT_EQ(a->IsValid(), b->IsValid()) << what;
                EXPECT_EQ(a->IsFolder(), b->IsFolder()) << what;
                EXPECT_EQ(a->IsShortcut(), b->IsShortcut()) << what;
                EXPECT_EQ(a->IsInvisible(), b->IsInvisible()) << what;
                EXPECT_EQ(a->IsLink(), b->IsLink()) << what;
                EXPECT_EQ(a->dataSize(), b->dataSize()) << what;
                EXPECT_EQ(a->rsrcSize(), b->rsrcSize()) << what;
                EXPECT_EQ(a->HFS_fileType(), b->HFS_fileType()) << what;
                EXPECT_EQ(a->HFS_creatorType(), b->HFS_creatorType()) << what;
                EXPECT_EQ(a->HFS_finderFlags(), b->HFS_finderFlags()) << what;
                EXPECT_EQ(a->creationUnix(), b->creationUnix()) << what;
                EXPECT_EQ(a->modifiedUnix(), b->modifiedUnix()) << what;
                EXPECT_EQ(a->GetFSRef()->path, b->GetFSRef()->path) << what;
                EXPECT_EQ(a->GetFSRef()->device, b->GetFSRef()->device) << what;
                EXPECT_EQ(a->GetFSRef()->inode, b->GetFSRef()->inode) << what;
                EXPECT_EQ(a->GetFSRef()->noFollow, b->GetFSRef()->noFollow) << what;
                EXPECT_STREQ(a->GetFullPathName(), b->GetFullPathName()) << what;
                EXPECT_EQ(b->GetParent(), &pb);
            }
        }
    }
    // The short way really took the companion: an invisible alias with its fork and date.
    tvx::files::FileRef folder;
    ASSERT_EQ(tvx::files::makeRefFromPath(dir / "top", &folder), tvx::kPlatformOK);
    tvx::files::FolderEntry e;
    e.name = "alias";
    e.companionListed = true;
    FS_Node n(folder, e, (dir / "top/alias").c_str(), "alias", nullptr, false);
    EXPECT_TRUE(n.IsShortcut());
    EXPECT_TRUE(n.IsInvisible());
    EXPECT_EQ(n.rsrcSize(), 4u);
    EXPECT_EQ(n.HFS_fileType(), fourCC("fdrp"));
}

// A node has one owner: the call that attaches says whether it could, and nothing is listed twice.
TEST(Node, ANodeHasOneOwnerAndTheCallThatAttachesSaysSo) {
    FS_Node root(nullptr, "root", nullptr, false);
    FS_Node other(nullptr, "other", nullptr, false);
    tvx::Status status = 1;
    FS_Node* a = initNode(nullptr, "a", &root, false, &status);
    EXPECT_EQ(status, tvx::kNoErr);
    EXPECT_EQ(a->GetParent(), &root);

    // A title the folder holds already (in any case): the node comes back unattached, the caller's.
    FS_Node* clash = initNode(nullptr, "A", &root, false, &status);
    EXPECT_EQ(status, kFS_ErrTitleExists);
    EXPECT_EQ(clash->GetParent(), nullptr);
    EXPECT_EQ(root.FindChild("a"), a);
    delete clash;

    // A node with a parent is refused elsewhere until it is taken out.
    EXPECT_EQ(other.AddChild(a), tvx::kErrBadArgument);
    EXPECT_EQ(other.GetNumberOfChildren(), 0u);
    EXPECT_EQ(a->GetParent(), &root);
    ASSERT_EQ(root.RemoveChild(a, false), tvx::kNoErr);
    EXPECT_EQ(a->GetParent(), nullptr);
    EXPECT_EQ(other.AddChild(a), tvx::kNoErr);
    EXPECT_EQ(a->GetParent(), &other);
    EXPECT_EQ(root.GetNumberOfChildren(), 0u);

    // The constructors take no parent: a node is in no folder until one takes it.
    FS_Node* lone = new FS_Node("lone", nullptr, true);
    EXPECT_EQ(lone->GetParent(), nullptr);
    EXPECT_EQ(root.GetNumberOfChildren(), 0u);
    delete lone;
}

TEST(Node, IsVisibleAnswersWhatItsNameSays) {
    FS_Node folder(nullptr, "folder", nullptr, false);  // nothing read about it yet: invisible
    EXPECT_TRUE(folder.IsInvisible());
    EXPECT_FALSE(folder.IsVisible());
    EXPECT_TRUE(IsVisibleNode(&folder));  // the interface keeps its answer: true for invisible
}
