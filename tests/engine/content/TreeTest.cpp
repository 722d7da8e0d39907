#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/content/FS_Tree.h"
#include "platform/text/Text.h"
#include "tests/engine/content/ContentTestUtil.h"

using namespace tvx::testing;
using tvx::kErrBadArgument;

namespace {

struct Totals {
    std::uint32_t folders, files;
    std::uint64_t data;
};
Totals totals(const FS_Node* n) {
    return {n->Subfolders(), n->Subfiles(), n->dataSize()};
}
bool operator==(const Totals& a, const Totals& b) {
    return a.folders == b.folders && a.files == b.files && a.data == b.data;
}

// Root with folder "F" holding files of 1, 4096 and 4097 bytes.
struct SampleTree {
    FS_Tree tree;
    FS_Node* folder;
    SampleTree() {
        folder = folderNode("F");
        fileNode("one", 1, 0, folder);
        fileNode("page", 4096, 0, folder);
        fileNode("more", 4097, 0, folder);
        EXPECT_EQ(tree.Add(folder, nullptr), 0);
    }
};

}  // namespace

TEST(Tree, NewTreeAndRootRemoval) {
    FS_Tree tree;
    ASSERT_NE(tree.GetRootNode(), nullptr);
    EXPECT_STREQ(tree.GetTreeTitle(), "Untitled");
    EXPECT_EQ(tree.NumNodeChildren(nullptr), 0u);
    EXPECT_EQ(tree.GetBlockSize(), 4096u);
    EXPECT_TRUE(tree.MAC_UseResourceFork());
    fileNode("x", 5, 0, tree.GetRootNode());
    EXPECT_EQ(tree.Remove(tree.GetRootNode(), true), 0);
    EXPECT_STREQ(tree.GetTreeTitle(), "Untitled");
    EXPECT_EQ(tree.NumNodeChildren(nullptr), 0u);
    EXPECT_EQ(tree.SetTreeTitle("My Disc"), 0);
    EXPECT_STREQ(tree.GetTreeTitle(), "My Disc");
    EXPECT_EQ(tree.SetTreeTitle(""), kErrBadArgument);
    EXPECT_EQ(tree.SetTreeTitle(nullptr), kErrBadArgument);

    // Without deletion the old root is the caller's, children and all.
    FS_Node* old = tree.GetRootNode();
    fileNode("kept", 1, 0, old);
    EXPECT_EQ(tree.Remove(old, false), 0);
    EXPECT_NE(tree.GetRootNode(), old);
    EXPECT_EQ(old->GetNumberOfChildren(), 1u);
    delete old;

    FS_Node stray(nullptr, "stray", nullptr, false);
    EXPECT_EQ(tree.Remove(&stray, false), kFS_ErrNotInTree);
    EXPECT_EQ(tree.Remove(nullptr, false), kErrBadArgument);
}

TEST(Tree, TotalsFollowAddRemoveAndMove) {
    SampleTree t;
    FS_Node* root = t.tree.GetRootNode();
    EXPECT_TRUE(totals(root) == (Totals{1, 3, 8194}));
    std::uint32_t folders = 0, files = 0;
    std::uint64_t data = 0, rsrc = 0;
    ASSERT_EQ(t.tree.TreeInfo(&folders, &files, &data, &rsrc, true), 0);
    EXPECT_EQ(data, 4096u + 4096u + 8192u);
    EXPECT_EQ(folders, 1u);
    EXPECT_EQ(files, 3u);

    FS_Node* g = folderNode("G");
    ASSERT_EQ(t.tree.Add(g, nullptr), 0);
    FS_Node* sub = folderNode("sub");
    ASSERT_EQ(t.tree.Add(sub, t.folder), 0);
    EXPECT_TRUE(totals(root) == (Totals{3, 3, 8194}));

    // Into its own subfolder, or onto itself: refused, nothing changes.
    EXPECT_EQ(t.tree.Move(t.folder, sub), kFS_ErrBadMove);
    EXPECT_EQ(t.tree.Move(t.folder, t.folder), kFS_ErrBadMove);
    EXPECT_EQ(t.tree.Move(root, g), kFS_ErrNoParent);  // the root has no parent
    EXPECT_EQ(t.tree.Move(t.folder, nullptr), 0);      // already there
    EXPECT_TRUE(totals(root) == (Totals{3, 3, 8194}));

    // A file from F to G: the root keeps its totals, the two folders trade.
    FS_Node* more = t.folder->FindChild("more");
    ASSERT_EQ(t.tree.Move(more, g), 0);
    EXPECT_TRUE(totals(root) == (Totals{3, 3, 8194}));
    EXPECT_TRUE(totals(t.folder) == (Totals{1, 2, 4097}));
    EXPECT_TRUE(totals(g) == (Totals{0, 1, 4097}));

    // A title already present at the destination: refused, the node stays where it was.
    FS_Node* clash = fileNode("ONE", 7);
    ASSERT_EQ(t.tree.Add(clash, g), 0);
    FS_Node* one = t.folder->FindChild("one");
    EXPECT_EQ(t.tree.Move(one, g), kFS_ErrTitleExists);
    EXPECT_EQ(one->GetParent(), t.folder);
    EXPECT_EQ(t.folder->FindChild("one"), one);
    EXPECT_TRUE(totals(t.folder) == (Totals{1, 2, 4097}));
    EXPECT_TRUE(totals(root) == (Totals{3, 4, 8201}));

    // Removing a folder takes its whole subtree off every ancestor; totals never go below 0.
    ASSERT_EQ(t.tree.Remove(t.folder, true), 0);
    EXPECT_TRUE(totals(root) == (Totals{1, 2, 4104}));
    EXPECT_EQ(t.tree.Add(fileNode("x", 1), nullptr), 0);
    t.tree.updateSizeOfAllParent(root->FindChild("x"), -100000, -5, -10, -10);
    EXPECT_TRUE(totals(root) == (Totals{0, 0, 0}));
}

TEST(Tree, BlockSizeChangesRecomputeTotals) {
    SampleTree t;
    ASSERT_EQ(t.tree.SetBlockSize(2048), 0);
    EXPECT_EQ(t.tree.GetRootNode()->dataSizeInBlock(), 2048u + 4096u + 6144u);
    EXPECT_EQ(t.tree.SetBlockSize(0), kErrBadArgument);
}

TEST(FileLocTable, ResourceForkBeforeDataInWalkOrder) {
    FS_Tree tree;
    FS_Node* x = fileNode("x", 5000, 100);
    FS_Node* y = fileNode("y", 0, 0);
    ASSERT_EQ(tree.Add(x, nullptr), 0);
    ASSERT_EQ(tree.Add(y, nullptr), 0);
    FS_Node* imported =
        adopt(tree.GetRootNode(), new FS_Node("old", nullptr, 30u, 0u));  // on the disc already
    imported->SetDataSize(9999);

    FS_FileLocTable table;
    ASSERT_EQ(tree.GenerateFileLocTable(2048, &table, true), 0);
    ASSERT_EQ(table.locations.size(), 2u);
    const FS_FileLoc* lx = table.Find(x);
    const FS_FileLoc* ly = table.Find(y);
    ASSERT_TRUE(lx && ly);
    EXPECT_EQ(lx->rsrcStart, 0u);
    EXPECT_EQ(lx->rsrcBlocks, 1u);
    EXPECT_EQ(lx->dataStart, 1u);
    EXPECT_EQ(lx->dataBlocks, 3u);
    EXPECT_EQ(ly->dataStart, 4u);
    EXPECT_EQ(ly->dataBlocks, 0u);
    EXPECT_EQ(table.nextBlock, 4u);
    EXPECT_EQ(table.Find(imported), nullptr);

    // Without resource forks; generating again starts over rather than appending.
    ASSERT_EQ(tree.GenerateFileLocTable(2048, &table, false), 0);
    ASSERT_EQ(table.locations.size(), 2u);
    EXPECT_EQ(table.Find(x)->dataStart, 0u);
    EXPECT_EQ(table.Find(x)->rsrcBlocks, 0u);
    EXPECT_EQ(table.Find(y)->dataStart, 3u);
    EXPECT_EQ(tree.GenerateFileLocTable(0, &table, false), kErrBadArgument);
    EXPECT_EQ(tree.GenerateFileLocTable(2048, nullptr, false), kErrBadArgument);
}

TEST(FileLocTable, PreOrderAcrossFolders) {
    FS_Tree tree;
    FS_Node* a = folderNode("a");
    fileNode("a2", 2048, 0, a);
    fileNode("a1", 1, 0, a);
    ASSERT_EQ(tree.Add(a, nullptr), 0);
    ASSERT_EQ(tree.Add(fileNode("b", 4096), nullptr), 0);
    FS_FileLocTable table;
    ASSERT_EQ(tree.GenerateFileLocTable(2048, &table, true), 0);
    std::vector<std::string> order;
    for (const auto& l : table.locations)
        order.push_back(std::string(l.node->GetTitle()) + "@" + std::to_string(l.dataStart));
    EXPECT_EQ(order, (std::vector<std::string>{"a1@0", "a2@1", "b@2"}));
}

TEST(Tree, RemoveISOImportItemsKeepsWhatTheUserAdded) {
    FS_Tree tree;
    FS_Node* root = tree.GetRootNode();
    FS_Node* docs = adopt(root, new FS_Node("Docs", nullptr, true));
    adopt(docs, new FS_Node("old.txt", nullptr, 20u, 0u));
    FS_Node* empty = adopt(root, new FS_Node("Empty", nullptr, true));
    adopt(root, new FS_Node("gone.txt", nullptr, 21u, 0u));
    FS_Node* deep = adopt(docs, new FS_Node("Deep", nullptr, true));
    adopt(deep, new FS_Node("older.txt", nullptr, 22u, 0u));
    fileNode("mine.txt", 5, 0, docs);  // the user's own file in an imported folder
    (void)empty;
    ASSERT_EQ(tree.RemoveISOImportItems(), 0);
    EXPECT_EQ(childTitles(root), (std::vector<std::string>{"Docs"}));
    EXPECT_EQ(childTitles(docs), (std::vector<std::string>{"mine.txt"}));
    EXPECT_FALSE(docs->IsISO9660ImportItem());
}

namespace {

// The layout an import meets: docs (a.txt) and a file Report. Answers docs.
FS_Node* layoutWithDocs(FS_Node* root, const char* docsTitle) {
    FS_Node* docs = folderNode(docsTitle, root);
    fileNode("a.txt", 1, 0, docs);
    fileNode("Report", 3, 0, root);
    return docs;
}

}  // namespace

TEST(Tree, MergeImportedFolders) {
    FS_Tree tree;
    FS_Node* root = tree.GetRootNode();
    FS_Node* docs = layoutWithDocs(root, "docs");

    // The imported session: Docs (b.txt, a.txt), Report/ (a folder where the layout has a file).
    FS_Node* imported = new FS_Node("Imported", nullptr, true);
    FS_Node* iDocs = adopt(imported, new FS_Node("Docs", nullptr, true));
    FS_Node* b = adopt(iDocs, new FS_Node("b.txt", nullptr, 40u, 0u));
    b->SetDataSize(10);
    FS_Node* iA = adopt(iDocs, new FS_Node("A.TXT", nullptr, 41u, 0u));
    FS_Node* iReport = adopt(imported, new FS_Node("Report", nullptr, true));
    adopt(iReport, new FS_Node("inside", nullptr, 42u, 0u));

    EXPECT_EQ(tree.MergeWithANode(root, iDocs), 0);
    EXPECT_EQ(childTitles(docs), (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(b->GetParent(), docs);
    EXPECT_EQ(tree.MergeWithANode(docs, iA), kFS_ErrTitleExists);  // a file of an existing title
    // A folder meeting a file of its name is refused instead of vanishing inside the file.
    EXPECT_EQ(tree.MergeWithANode(root, iReport), kFS_ErrTitleExists);
    EXPECT_EQ(root->FindChild("Report")->GetNumberOfChildren(), 0u);
    EXPECT_EQ(iReport->GetNumberOfChildren(), 1u);
    EXPECT_EQ(tree.MergeWithANode(nullptr, iReport), kErrBadArgument);

    // The caller refreshes the totals after merging.
    std::uint32_t folders = 0, files = 0;
    ASSERT_EQ(tree.TreeInfo(&folders, &files, nullptr, nullptr, true), 0);
    EXPECT_EQ(folders, 1u);
    EXPECT_EQ(files, 3u);
    EXPECT_EQ(root->dataSize(), 14u);

    // What was merged left the imported folders; the rest is the caller's and deletes cleanly.
    EXPECT_EQ(iDocs->FindChild("b.txt"), nullptr);
    EXPECT_EQ(iDocs->FindChild("a.txt"), iA);
    delete imported;
}

TEST(Tree, PostOrderDeleteOfEverything) {
    FS_Tree tree;
    FS_Node* root = tree.GetRootNode();
    for (int i = 0; i < 5; ++i) {
        FS_Node* f = folderNode(("dir" + std::to_string(i)).c_str(), root);
        for (int j = 0; j < 4; ++j) {
            FS_Node* g = folderNode(("sub" + std::to_string(j)).c_str(), f);
            for (int k = 0; k < 3; ++k)
                fileNode(("file" + std::to_string(k)).c_str(), 100, 0, g)->SetUserData(std::malloc(8), false);
        }
    }
    auto remover = [](FS_Node* n, bool*, void*, std::uint16_t) { n->GetParent()->RemoveChild(n, true); };
    EXPECT_EQ(root->WalkAllChildren(remover, nullptr, nullptr, false), 0);
    EXPECT_EQ(root->GetNumberOfChildren(), 0u);
}

TEST(Tree, FolderWalksGiveCaseTwinsACounterWhileSingleAddsRefuseThem) {
    FS_Tree tree;
    FS_Node* src = folderNode("src");
    ASSERT_EQ(tree.Add(src, nullptr), 0);
    fileNode("makefile~1", 1, 0, src);  // a title that is already what the first counter would give
    struct Case {
        const char* title;
        const char* given;
    } cases[] = {
        {"Makefile", "Makefile"},
        {"makefile", "makefile~2"},
        {"MAKEFILE", "MAKEFILE~3"},
        {"Read.me", "Read.me"},
        {"READ.ME", "READ~1.ME"},
        {"notes.longext", "notes.longext"},
        {"NOTES.LONGEXT", "NOTES.LONGEXT~1"},
    };
    for (const Case& c : cases) {
        FS_Node* n = fileNode(c.title, 7, 0, nullptr);
        FS_TitleChange change;
        ASSERT_EQ(tree.AddFromWalk(n, src, &change), 0) << c.title;
        EXPECT_STREQ(n->GetTitle(), c.given);
        EXPECT_EQ(src->FindChild(c.given), n);
        if (std::string(c.title) == c.given) {
            EXPECT_TRUE(change.to.empty()) << c.title;
        } else {
            EXPECT_EQ(change.from, c.title);
            EXPECT_EQ(change.to, c.given);
        }
    }
    EXPECT_EQ(src->GetNumberOfChildren(), 8u);
    EXPECT_EQ(tree.GetRootNode()->Subfiles(), 7u);  // totals count every walked item, renamed or not

    // An item the user drops onto a twin is still refused, and nothing is added.
    FS_Node* dropped = fileNode("makeFILE", 7, 0, nullptr);
    EXPECT_EQ(tree.Add(dropped, src), kFS_ErrTitleExists);
    EXPECT_EQ(src->GetNumberOfChildren(), 8u);
    delete dropped;
}

// A walk that knows its whole listing never gives a twin the title a later item holds, and the
// renamed twin keeps its own name for the formats that keep letter case.
TEST(Tree, ACaseTwinsCounterTitleLeavesALaterItemItsOwnTitle) {
    FS_Tree tree;
    const FS_TitleSet listed = {"AB", "ab", "ab~1"};
    FS_Node* upper = fileNode("AB", 1);
    FS_Node* lower = fileNode("ab", 2);
    FS_Node* real = fileNode("ab~1", 3);
    FS_TitleChange change;
    ASSERT_EQ(tree.AddFromWalk(upper, nullptr, nullptr, &listed), 0);
    ASSERT_EQ(tree.AddFromWalk(lower, nullptr, &change, &listed), 0);
    EXPECT_STREQ(lower->GetTitle(), "ab~2");
    EXPECT_EQ(change.sibling, "AB");
    FS_TitleChange none;
    ASSERT_EQ(tree.AddFromWalk(real, nullptr, &none, &listed), 0);
    EXPECT_STREQ(real->GetTitle(), "ab~1");
    EXPECT_TRUE(none.to.empty());
    EXPECT_STREQ(lower->CaseKeptTitle(), "ab");
    EXPECT_STREQ(real->CaseKeptTitle(), "ab~1");
    EXPECT_STREQ(upper->CaseKeptTitle(), "AB");
    // A title the user gives is the name everywhere.
    ASSERT_EQ(lower->SetTitle("lower", true), 0);
    EXPECT_STREQ(lower->CaseKeptTitle(), "lower");
}

// Every child of an imported root merged at once: new titles join the target in order, a folder
// meeting a folder merges into it, and what clashes (a file on a file, a folder on a file) stays
// with the imported root in title order, as merging each child in turn would leave it.
TEST(Tree, MergeChildrenKeepsWhatDoesNotMergeInOrder) {
    FS_Tree tree;
    FS_Node* root = tree.GetRootNode();
    FS_Node* docs = layoutWithDocs(root, "Docs");
    fileNode("m", 1, 0, root);
    FS_Node* imported = new FS_Node("Imported", nullptr, true);
    for (const char* t : {"b", "c", "x", "z"}) adopt(imported, new FS_Node(t, nullptr, 40u, 0u));
    FS_Node* iDocs = adopt(imported, new FS_Node("DOCS", nullptr, true));
    adopt(iDocs, new FS_Node("A.TXT", nullptr, 41u, 0u));  // a file on a file: stays
    adopt(iDocs, new FS_Node("b.txt", nullptr, 42u, 0u));
    FS_Node* iM = adopt(imported, new FS_Node("M", nullptr, 43u, 0u));
    FS_Node* iReport = adopt(imported, new FS_Node("REPORT", nullptr, true));

    ASSERT_EQ(tree.MergeChildren(root, imported), 0);
    EXPECT_EQ(childTitles(root), (std::vector<std::string>{"b", "c", "Docs", "m", "Report", "x", "z"}));
    EXPECT_EQ(childTitles(docs), (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(childTitles(iDocs), (std::vector<std::string>{"A.TXT"}));
    EXPECT_EQ(childTitles(imported), (std::vector<std::string>{"DOCS", "M", "REPORT"}));
    for (const char* t : {"DOCS", "M", "REPORT"})
        EXPECT_EQ(imported->FindChild(t)->GetParent(), imported) << t;
    EXPECT_EQ(iM->GetParent(), imported);
    EXPECT_EQ(iReport->GetNumberOfChildren(), 0u);
    EXPECT_EQ(root->FindChild("x")->GetParent(), root);
    EXPECT_EQ(tree.MergeChildren(root, nullptr), kErrBadArgument);
    delete imported;
}

namespace {

// A tree made through Add, so it keeps its totals: A (a0..a9, S (s0..s2)), B (b0, b1), top.
FS_Tree* removalTree() {
    auto* tree = new FS_Tree;
    const auto add = [&](FS_Node* n, const char* under) {
        FS_Node* parent = under ? tree->GetRootNode()->FindChild(under) : nullptr;
        if (under && std::string(under) == "S") parent = tree->GetRootNode()->FindChild("A")->FindChild("S");
        EXPECT_EQ(tree->Add(n, parent), 0);
    };
    add(folderNode("A"), nullptr);
    for (int i = 0; i < 10; ++i) add(fileNode(("a" + std::to_string(i)).c_str(), 100 + i), "A");
    add(folderNode("S"), "A");
    for (int i = 0; i < 3; ++i) add(fileNode(("s" + std::to_string(i)).c_str(), 1000), "S");
    add(folderNode("B"), nullptr);
    add(fileNode("b0", 7), "B");
    add(fileNode("b1", 9), "B");
    add(fileNode("top", 5), nullptr);
    return tree;
}

FS_Node* at(FS_Tree* tree, const std::string& path) {
    FS_Node* n = tree->GetRootNode();
    std::size_t from = 0;
    while (n && from <= path.size()) {
        const std::size_t slash = std::min(path.find('/', from), path.size());
        n = n->FindChild(path.substr(from, slash - from).c_str());
        from = slash + 1;
    }
    return n;
}

// Every folder's titles and kept totals, depth first.
std::string describe(const FS_Node* n) {
    std::string s = std::string(n->GetTitle()) + "(" + std::to_string(n->Subfolders()) + "," +
                    std::to_string(n->Subfiles()) + "," + std::to_string(n->dataSize()) + ")";
    if (!n->IsFolder()) return s;
    s += "[";
    for (const FS_Node* child : n->GetChildren().nodes()) s += describe(child) + " ";
    return s + "]";
}

}  // namespace

// Many nodes taken out at once leave the tree and its totals as taking out each with Remove does:
// all of a folder, every other child, a node with one below it, nodes of several folders.
TEST(Tree, RemoveNodesLeavesWhatRemovingEachLeaves) {
    const std::vector<std::vector<std::string>> cases = {
        {"A/a0", "A/a1", "A/a2", "A/a3", "A/a4", "A/a5", "A/a6", "A/a7", "A/a8", "A/a9", "A/S"},
        {"A/a8", "A/a0", "A/a6", "A/a2", "A/a4"},
        {"A/S/s1", "A/S", "A/a5"},
        {"top", "B/b1", "A/S/s0", "A"},
        {"A", "A/a1", "A/S/s2"},
    };
    for (const auto& chosen : cases) {
        std::unique_ptr<FS_Tree> each(removalTree()), all(removalTree());
        std::vector<FS_Node*> fromEach, fromAll;
        for (const std::string& p : chosen) {
            fromEach.push_back(at(each.get(), p));
            fromAll.push_back(at(all.get(), p));
            ASSERT_NE(fromAll.back(), nullptr) << p;
        }
        // One at a time, leaving out what lies in another chosen (it goes with that one).
        std::vector<FS_Node*> outermost;
        for (FS_Node* n : fromEach) {
            bool inside = false;
            for (FS_Node* up = n->GetParent(); up; up = up->GetParent())
                inside = inside || std::find(fromEach.begin(), fromEach.end(), up) != fromEach.end();
            if (!inside) outermost.push_back(n);
        }
        for (FS_Node* n : outermost) ASSERT_EQ(each->Remove(n, true), 0);
        ASSERT_EQ(all->RemoveNodes(fromAll, true), 0) << chosen.front();
        EXPECT_EQ(describe(all->GetRootNode()), describe(each->GetRootNode())) << chosen.front();
    }

    // A node not in the tree is named and left alone; the others still go.
    std::unique_ptr<FS_Tree> tree(removalTree());
    std::unique_ptr<FS_Node> stray(fileNode("stray", 1));
    EXPECT_EQ(tree->RemoveNodes({at(tree.get(), "B/b0"), stray.get()}, true), kFS_ErrNotInTree);
    EXPECT_EQ(childTitles(at(tree.get(), "B")), (std::vector<std::string>{"b1"}));
    EXPECT_EQ(tree->GetRootNode()->Subfiles(), 15u);
}

// A folder's listing comes in name order; put in title order, a walk adds each item at the end of
// its folder's children. Names alike but for case keep their order, so the same twin is renamed;
// bytes that are not UTF-8 are titled as Latin-1, which sorts before ASCII.
TEST(Tree, AListingPutInTitleOrderIsAddedAtTheEnd) {
    using tvx::files::FolderEntry;
    std::vector<FolderEntry> entries;
    for (const char* name : {"B", "Makefile", "_x", "a", "c", "makefile", "\xe9t\xe9"})
        entries.push_back(FolderEntry{name, FolderEntry::Kind::Unknown, false});
    entries[1].kind = FolderEntry::Kind::Link;  // what the listing said stays with its name
    const FS_TitleSet listed = FS_PutInTitleOrder(&entries);
    std::vector<std::string> names;
    for (const FolderEntry& e : entries) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"\xe9t\xe9", "a", "B", "c", "Makefile", "makefile", "_x"}));
    EXPECT_EQ(entries[4].kind, FolderEntry::Kind::Link);

    // The listing's titles, twins as one: what a walk passes to AddFromWalk.
    EXPECT_EQ(std::vector<std::string>(listed.begin(), listed.end()),
              (std::vector<std::string>{"\xc3\xa9t\xc3\xa9", "a", "B", "c", "Makefile", "_x"}));

    FS_Tree tree;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        FS_Node* n = fileNode(tvx::text::titleFromFileName(entries[i].name).c_str(), 1);
        ASSERT_EQ(tree.AddFromWalk(n, nullptr, nullptr, &listed), 0) << entries[i].name;
        EXPECT_EQ(tree.GetRootNode()->GetChildNodeAtIndex(std::uint32_t(i)), n) << entries[i].name;
    }
    EXPECT_STREQ(tree.GetRootNode()->GetChildNodeAtIndex(4)->GetTitle(), "Makefile");
    EXPECT_STREQ(tree.GetRootNode()->GetChildNodeAtIndex(5)->GetTitle(), "makefile~1");
}
