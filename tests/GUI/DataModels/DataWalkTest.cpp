// The data layouts' folder walks, read back against the disk: every item once, totals as the
// disk's own sizes say, loops and deep folders ending, links taken as each walk takes them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "GUI/DataModels/DataFolderWalk.h"
#include "engine/content/ContentTree.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;
using namespace tvx::gui;

namespace {

// The parent folders come first because an ofstream doesn't create them. The stream is a
// temporary, closed at the end of the statement, so the full size is on disk when the function
// returns.
void writeFile(const std::string& path, std::size_t bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << std::string(bytes, 'x');
}

// Every item below `node` by its path of titles ("a/b/c"), each with its kind.
void collect(FS_Node* node, const std::string& prefix, std::map<std::string, bool>* out, int* count) {
    // Goes down depth first and leaves out `node` itself, so paths start at its children.
    for (std::uint32_t i = 0; i < node->GetNumberOfChildren(); ++i) {
        FS_Node* c = node->GetChildNodeAtIndex(i);
        const std::string p = prefix.empty() ? c->GetTitle() : prefix + "/" + c->GetTitle();
        (*out)[p] = c->IsFolder();
        // Counts each node, even when two share a path and the map keeps a single entry. A count
        // above the map's size thus reveals an item added twice.
        ++*count;
        collect(c, p, out, count);
    }
}

// Holds copies of the paths and no node pointers, so it can still be read after the tree is gone.
struct Walked {
    std::map<std::string, bool> items;
    int count = 0;
};

// Fills `top` while it stands alone and only then hangs it into the tree. The helper returns a
// value, so it uses EXPECT: the ASSERT macros need a void function.
Walked walkPath(const std::string& folder, FS_Tree* tree) {
    auto* top = new FS_Node(folder.c_str(), "top", nullptr, false);
    walkFolderByPath(tree, folder, top);
    EXPECT_EQ(AddTreeNode(tree, top, nullptr), 0);
    Walked w;
    collect(top, "", &w.items, &w.count);
    return w;
}

// Same steps as walkPath, but it starts from a file reference. The walk's status goes back to the
// caller unchecked, and the items are collected whatever it is.
Walked walkCatalog(const std::string& folder, FS_Tree* tree, tvx::Status* status) {
    tvx::files::FileRef ref;
    EXPECT_EQ(tvx::files::makeRefFromPath(folder, &ref), tvx::kPlatformOK);
    auto* top = new FS_Node(&ref, "top", nullptr, nullptr);
    *status = walkFolderByCatalog(tree, ref, top);
    EXPECT_EQ(AddTreeNode(tree, top, nullptr), 0);
    Walked w;
    collect(top, "", &w.items, &w.count);
    return w;
}

}  // namespace

TEST(DataFolderWalk, ByPathTakesEveryItemWithTheDisksSizes) {
    tvx::test::TempFolder dir;
    writeFile(dir / "a.txt", 1000);
    writeFile(dir / "sub/b.bin", 5000);
    writeFile(dir / "sub/deeper/c", 0);
    fs::create_directories(dir / "empty");
    FS_Tree tree;
    const Walked w = walkPath(dir.path(), &tree);
    EXPECT_EQ(w.items, (std::map<std::string, bool>{{"a.txt", false},
                                                    {"empty", true},
                                                    {"sub", true},
                                                    {"sub/b.bin", false},
                                                    {"sub/deeper", true},
                                                    {"sub/deeper/c", false}}));
    std::uint32_t folders = 0, files = 0;
    std::uint64_t data = 0, rsrc = 0;
    // 1000 bytes take one block, 5000 take two and the empty file takes none, so the data total is
    // 3 * 4096 = 12288. The tree's root node is not among the counted folders.
    ASSERT_EQ(TreeInfo(&tree, &folders, &files, &data, &rsrc, true), 0);
    EXPECT_EQ(folders, 4u);  // top, empty, sub, deeper
    EXPECT_EQ(files, 3u);
    EXPECT_EQ(data, 4096u + 8192u);  // each file rounded up to whole 4096-byte blocks
    EXPECT_TRUE(IsExpandedNode(tree.GetRootNode()->FindChild("top")->FindChild("sub")));
}

// A link back to a parent or to the folder itself is an item; the walk does not go round.
TEST(DataFolderWalk, LoopsEndWithEachFileOnce) {
    tvx::test::TempFolder dir;
    writeFile(dir / "f1", 10);
    writeFile(dir / "in/f2", 10);
    // writeFile has already made the folder `in`, which symlink would not do. A relative target is
    // resolved from the folder that holds the link, so ".." in `in` leads back to the top folder.
    ASSERT_EQ(::symlink("..", (dir / "in/loop").c_str()), 0);
    ASSERT_EQ(::symlink(".", (dir / "self").c_str()), 0);
    writeFile(dir / "other/f3", 10);
    ASSERT_EQ(::symlink("../other", (dir / "in/toOther").c_str()), 0);

    FS_Tree tree;
    const Walked byPath = walkPath(dir.path(), &tree);
    // Links to folders outside the walk path are still walked; loops are added, not entered.
    EXPECT_EQ(byPath.items, (std::map<std::string, bool>{{"f1", false},
                                                         {"in", true},
                                                         {"in/f2", false},
                                                         {"in/loop", true},
                                                         {"in/toOther", true},
                                                         {"in/toOther/f3", false},
                                                         {"other", true},
                                                         {"other/f3", false},
                                                         {"self", true}}));

    FS_Tree tree2;
    // Starts as a failure, so the 0 checked below can only come from the walk.
    tvx::Status status = -1;
    const Walked byCatalog = walkCatalog(dir.path(), &tree2, &status);
    EXPECT_EQ(status, 0);
    // Links are items of their own there, never walked.
    EXPECT_EQ(byCatalog.count, 8);
    // A link counts as a file in this walk, even when it leads to a folder. The eight items are
    // the nine of the path walk less in/toOther/f3, which is reached only through a link.
    EXPECT_FALSE(byCatalog.items.at("in/loop"));
    EXPECT_FALSE(byCatalog.items.at("self"));
    EXPECT_EQ(byCatalog.items.count("in/toOther/f3"), 0u);
}

TEST(DataFolderWalk, DeepFoldersStopAtTheCap) {
    tvx::test::TempFolder dir;
    // One level at a time, relative to the last, as the whole path is long.
    int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    // Each round makes one folder, opens it and closes its parent, so at most two descriptors are
    // open at once. A failed open leaves fd negative, which ends the loop and is caught by the
    // ASSERT_GE after it.
    for (std::uint32_t i = 0; i < kDataWalkMaxDepth + 20 && fd >= 0; ++i) {
        ASSERT_EQ(::mkdirat(fd, "d", 0700), 0) << i;
        const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
    }
    ASSERT_GE(fd, 0);
    ::close(fd);
    for (bool catalog : {false, true}) {
        FS_Tree tree;
        // Starts at 0 because walkPath reports no status; only the catalog walk sets it.
        tvx::Status status = 0;
        const Walked w = catalog ? walkCatalog(dir.path(), &tree, &status) : walkPath(dir.path(), &tree);
        EXPECT_EQ(status, 0);
        // Each level holds a single folder, so the number of items equals the depth reached. The
        // disk goes 20 levels further, and stopping at the cap still counts as success.
        EXPECT_EQ(w.count, int(kDataWalkMaxDepth)) << catalog;
    }
}

// Needs a file system that tells upper from lower case; on another one the second write would hit
// the first file and only one item would be there.
TEST(DataFolderWalk, CaseTwinsBothStay) {
    tvx::test::TempFolder dir;
    writeFile(dir / "Makefile", 1);
    writeFile(dir / "makefile", 2);
    FS_Tree tree;
    const Walked w = walkPath(dir.path(), &tree);
    EXPECT_EQ(w.count, 2);
}

TEST(DataFolderWalk, CatalogWalkOfAFolderThatWentAwayFails) {
    tvx::test::TempFolder dir;
    fs::create_directories(dir / "gone");
    tvx::files::FileRef ref;
    // The reference is made while the folder still exists, so the failure checked below comes from
    // the walk and not from making the reference.
    ASSERT_EQ(tvx::files::makeRefFromPath(dir / "gone", &ref), tvx::kPlatformOK);
    fs::remove(dir / "gone");
    FS_Tree tree;
    auto* node = new FS_Node("gone", nullptr, false);
    EXPECT_NE(walkFolderByCatalog(&tree, ref, node), 0);
    // This node never joined the tree, so the test has to delete it itself.
    delete node;
}

TEST(DataFolderWalk, LinkTargetsResolveAgainstTheLinksFolder) {
    tvx::test::TempFolder dir;
    fs::create_directories(dir / "a/b");
    ASSERT_EQ(::symlink("b", (dir / "a/rel").c_str()), 0);
    ASSERT_EQ(::symlink("/etc", (dir / "abs").c_str()), 0);
    // The target text is just "b". It is joined to the link's own folder `a`, not to the working
    // directory, while the absolute target below comes back unchanged.
    EXPECT_EQ(linkTargetPath(dir / "a/rel"), dir / "a/b");
    EXPECT_EQ(linkTargetPath(dir / "abs"), "/etc");
    EXPECT_EQ(linkTargetPath(dir / "a/b"), "");  // no link
    EXPECT_TRUE(isSymLinkPath(dir / "a/rel"));
    // isFolderPath follows the link and isSymLinkPath looks at the link itself, so both hold for
    // the same path.
    EXPECT_TRUE(isFolderPath(dir / "a/rel"));
    EXPECT_FALSE(isSymLinkPath(dir / "a/b"));
}

// Imported items are left out of a copy; an imported folder keeps only what the user put in.
TEST(DataFolderWalk, CopyLeavesOutImportedItems) {
    tvx::test::TempFolder dir;
    writeFile(dir / "mine.txt", 3);
    FS_Tree source;
    FS_Node* root = source.GetRootNode();
    // The last argument marks the folder as imported; `made` below passes false.
    auto* imported = new FS_Node("OLD", nullptr, true);
    ASSERT_EQ(source.Add(imported, root), 0);
    ASSERT_EQ(source.Add(new FS_Node("old.txt", nullptr, 20, 0), imported), 0);
    ASSERT_EQ(source.Add(new FS_Node((dir / "mine.txt").c_str(), "mine.txt", nullptr, false), imported), 0);
    // Holds nothing but an imported file, so the folder must vanish from the copy together with
    // it.
    auto* onlyOld = new FS_Node("ONLYOLD", nullptr, true);
    ASSERT_EQ(source.Add(onlyOld, root), 0);
    ASSERT_EQ(source.Add(new FS_Node("x", nullptr, 30, 0), onlyOld), 0);
    // Empty like ONLYOLD once its imported file is left out, but made by the user, so it stays.
    auto* made = new FS_Node("made", nullptr, false);
    ASSERT_EQ(source.Add(made, root), 0);

    FS_Tree target;
    copyWithoutImport(&target, root, target.GetRootNode());
    std::map<std::string, bool> items;
    int count = 0;
    collect(target.GetRootNode(), "", &items, &count);
    EXPECT_EQ(items, (std::map<std::string, bool>{{"OLD", true}, {"OLD/mine.txt", false}, {"made", true}}));
    // OLD is kept only as the parent of mine.txt, and its copy no longer counts as imported.
    EXPECT_FALSE(IsISO9660ImportItem(target.GetRootNode()->FindChild("OLD")));
}
