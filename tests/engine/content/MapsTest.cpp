#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <thread>

#include "engine/content/ContentTree.h"
#include "engine/content/SourceCheck.h"
#include "engine/content/TreeMaps.h"
#include "platform/core/ByteOrder.h"
#include "tests/engine/content/ContentTestUtil.h"
#include "tests/platform/files/FixtureDir.h"

using namespace tvx::testing;
using tvx::kErrBadArgument;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes record(const std::string& title, const std::string& path, bool folder, bool expanded,
             std::uint32_t parent, int lengthDelta = 0) {
    Bytes r(59, 0);
    std::memcpy(r.data(), "TMND", 4);
    tvx::putBE16(r.data() + 4, 1);
    tvx::putBE16(r.data() + 6, std::uint16_t(59 + title.size() + path.size() + lengthDelta));
    tvx::putBE16(r.data() + 8, std::uint16_t(title.size()));
    tvx::putBE16(r.data() + 10, std::uint16_t(path.size()));
    tvx::putBE16(r.data() + 12, folder ? 1 : 0);
    tvx::putBE16(r.data() + 14, expanded ? 1 : 0);
    tvx::putBE32(r.data() + 16, parent);
    r.insert(r.end(), title.begin(), title.end());
    r.insert(r.end(), path.begin(), path.end());
    return r;
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct Freer {
    void operator()(void* p) const { std::free(p); }
};

std::unique_ptr<FS_Tree> readTree(const Bytes& b) {
    FS_Tree* t = nullptr;
    EXPECT_EQ(TNC_TreeMapToFSTree(b.data(), std::uint32_t(b.size()), &t), 0);
    return std::unique_ptr<FS_Tree>(t);
}

std::unique_ptr<FS_List> readList(const Bytes& b) {
    FS_List* l = nullptr;
    EXPECT_EQ(TNC_ListMapToFSList(b.data(), std::uint32_t(b.size()), &l), 0);
    return std::unique_ptr<FS_List>(l);
}

// "title(child,child)" in title order, for comparing structures.
std::string shape(const FS_Node* n) {
    std::string s = n->GetTitle();
    if (n->IsFolder()) {
        s += n->IsExpanded() ? "+(" : "(";
        bool first = true;
        for (const auto& [t, c] : n->GetChildren()) {
            if (!first) s += ",";
            first = false;
            s += shape(c);
        }
        s += ")";
    }
    return s;
}

}  // namespace

TEST(TreeMap, GoldenBytesOfTheSmallestTree) {
    FS_Tree tree(new FS_Node(nullptr, "Disc", nullptr, false));
    FS_Node* a = fileNode("a", 0);
    a->SetFullPathName("/x/a");  // gone, but the path stays
    ASSERT_EQ(tree.Add(a, nullptr), 0);
    void* buf = nullptr;
    std::uint32_t len = 0;
    ASSERT_EQ(TNC_FSTreeToTreeMap(&tree, &buf, &len), 0);
    std::unique_ptr<void, Freer> owned(buf);
    const Bytes want = cat({record("Disc", "-", true, false, 0), record("a", "/x/a", false, false, 0)});
    ASSERT_EQ(len, 128u);
    ASSERT_EQ(Bytes(static_cast<std::uint8_t*>(buf), static_cast<std::uint8_t*>(buf) + len), want);
    const std::uint8_t head[20] = {'T', 'M', 'N', 'D', 0, 1, 0, 64, 0, 4, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(buf, head, sizeof head));

    auto back = readTree(want);
    EXPECT_STREQ(back->GetTreeTitle(), "Disc");
    FS_Node* ra = back->GetRootNode()->FindChild("a");
    ASSERT_NE(ra, nullptr);
    EXPECT_FALSE(ra->IsFolder());
    EXPECT_STREQ(ra->GetFullPathName(), "/x/a");
}

TEST(TreeMap, RoundTripRereadsTheSourcesAsTheyAreNow) {
    FixtureDir dir;
    const std::string f1 = dir.write("src/one.txt", std::string(100, '1'));
    const std::string f2 = dir.write("src/sub/two.txt", std::string(5000, '2'));
    FS_Tree tree(new FS_Node(nullptr, "Volume", nullptr, false));
    FS_Node* src = new FS_Node((dir / "src").c_str(), "src", nullptr, false);
    src->SetExpanded(true);
    initNode(f1.c_str(), "one.txt", src, false);
    FS_Node* sub = initNode((dir / "src/sub").c_str(), "sub", src, false);
    initNode(f2.c_str(), "two.txt", sub, false);
    ASSERT_EQ(tree.Add(src, nullptr), 0);
    FS_Node* mine = folderNode("Mine");
    mine->SetExpanded(true);
    ASSERT_EQ(tree.Add(mine, nullptr), 0);
    ASSERT_EQ(tree.Add(fileNode("\xC3\xA9t\xC3\xA9.txt", 0), mine), 0);

    void* buf = nullptr;
    std::uint32_t len = 0;
    ASSERT_EQ(TNC_FSTreeToTreeMap(&tree, &buf, &len), 0);
    Bytes blob(static_cast<std::uint8_t*>(buf), static_cast<std::uint8_t*>(buf) + len);
    std::free(buf);

    dir.write("src/sub/two.txt", std::string(7000, '2'));  // changed since it was saved
    auto back = readTree(blob);
    EXPECT_EQ(shape(back->GetRootNode()), shape(tree.GetRootNode()));
    EXPECT_EQ(shape(back->GetRootNode()), "Volume(Mine+(\xC3\xA9t\xC3\xA9.txt),src+(one.txt,sub(two.txt)))");
    std::uint32_t folders = 0, files = 0;
    std::uint64_t data = 0;
    ASSERT_EQ(back->TreeInfo(&folders, &files, &data, nullptr, false), 0);
    EXPECT_EQ(folders, 3u);
    EXPECT_EQ(files, 3u);
    EXPECT_EQ(back->GetRootNode()->dataSize(), 7100u);
    EXPECT_EQ(data, 4096u + 8192u);
    EXPECT_STREQ(back->GetRootNode()->FindChild("src")->GetFullPathName(), (dir / "src").c_str());
}

// What a node of a checked tree holds about its source against what resolving its path the
// plain way gives a fresh node; answers the bytes of the files below it.
std::uint64_t expectAsResolved(FS_Node* n) {
    std::uint64_t bytes = 0;
    if (std::strcmp(n->GetFullPathName(), "-") != 0) {
        FS_Node fresh(nullptr, "fresh", nullptr, false);
        fresh.SetFullPathName(n->GetFullPathName());
        const std::string what = n->GetFullPathName();
        EXPECT_STREQ(n->GetFullPathName(), fresh.GetFullPathName()) << what;
        EXPECT_EQ(n->GetFSRef()->path, fresh.GetFSRef()->path) << what;
        EXPECT_EQ(n->GetFSRef()->inode, fresh.GetFSRef()->inode) << what;
        EXPECT_EQ(n->GetFSRef()->device, fresh.GetFSRef()->device) << what;
        EXPECT_EQ(n->GetFSRef()->noFollow, fresh.GetFSRef()->noFollow) << what;
        EXPECT_EQ(n->IsValid(), fresh.IsValid()) << what;
        EXPECT_EQ(n->IsShortcut(), fresh.IsShortcut()) << what;
        EXPECT_EQ(n->IsInvisible(), fresh.IsInvisible()) << what;
        if (!fresh.GetFSRef()->isNull()) {
            EXPECT_EQ(n->modifiedUnix(), fresh.modifiedUnix()) << what;
            EXPECT_EQ(n->creationUnix(), fresh.creationUnix()) << what;
        }
        EXPECT_EQ(n->HFS_fileType(), fresh.HFS_fileType()) << what;
        EXPECT_EQ(n->HFS_creatorType(), fresh.HFS_creatorType()) << what;
        EXPECT_EQ(n->HFS_finderFlags(), fresh.HFS_finderFlags()) << what;
        if (!n->IsFolder()) {
            EXPECT_EQ(n->dataSize(), fresh.dataSize()) << what;
            EXPECT_EQ(n->rsrcSize(), fresh.rsrcSize()) << what;
            bytes += n->dataSize();
        }
    }
    for (const auto& [t, c] : n->GetChildren()) bytes += expectAsResolved(c);
    if (n->IsFolder()) {
        EXPECT_EQ(n->dataSize(), bytes) << n->GetTitle();
    }
    return bytes;
}

// A map read without looking at its sources shows the whole tree at once, every source standing as
// gone; the check, in batches on other threads, then leaves each node exactly as resolving the
// paths one by one does: the items spread over many batches, a folder's items both before and
// after another folder's, a folder record whose path names a file, a file record naming a
// folder, a missing file and a link.
TEST(TreeMap, ACheckOnOtherThreadsGivesWhatThePlainReadGives) {
    FixtureDir dir;
    const int kFiles = int(FS_SourceCheck::kBatch) * 3 + 17;
    std::vector<Bytes> records{record("Disc", "-", true, true, 0)};
    std::uint32_t next = 1;
    const std::uint32_t a = next++;
    records.push_back(record("a", (dir / "a"), true, true, 0));
    dir.mkdir("a");
    for (int i = 0; i < kFiles; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "f%05d", i);
        const std::string path = dir.write(std::string("a/") + name, std::string(std::size_t(i % 7), 'x'));
        records.push_back(record(name, path, false, false, a));
        ++next;
        if (i == kFiles / 2) {  // another folder's items in the middle of a's
            const std::uint32_t b = next++;
            records.push_back(record("b", (dir / "b"), true, false, a));
            records.push_back(record("in b", dir.write("b/in b", "bb"), false, false, b));
            records.push_back(record("folder naming a file", (dir / "a/f00000"), true, false, b));
            records.push_back(record("file naming a folder", (dir / "b"), false, false, b));
            records.push_back(record("gone", (dir / "b/gone"), false, false, b));
            dir.symlink(dir / "b/in b", "b/link");
            records.push_back(record("link", (dir / "b/link"), false, false, b));
            dir.symlink(dir / "b", "blink");
            records.push_back(record("through a link", (dir / "blink/in b"), false, false, b));
            AppleDoubleSpec typed;
            typed.type = fourCC("TEXT");
            typed.creator = fourCC("ttxt");
            typed.flags = 0x4000;
            typed.rsrc = "RSRC";
            typed.dates = true;
            typed.createUnix = 1000000000;
            dir.write("b/._typed", makeAppleDouble(typed));
            records.push_back(record("typed", dir.write("b/typed", "ttt"), false, false, b));
            next += 8;
        }
    }
    Bytes blob;
    for (const Bytes& r : records) blob.insert(blob.end(), r.begin(), r.end());

    auto plain = readTree(blob);
    FS_Tree* raw = nullptr;
    std::vector<FS_Node*> unchecked;
    ASSERT_EQ(TNC_TreeMapToUncheckedFSTree(blob.data(), std::uint32_t(blob.size()), &raw, &unchecked), 0);
    std::unique_ptr<FS_Tree> tree(raw);
    EXPECT_EQ(shape(tree->GetRootNode()), shape(plain->GetRootNode()));
    EXPECT_EQ(unchecked.size(), std::size_t(kFiles) + 9);  // every item with a path, not the root
    EXPECT_EQ(tree->GetRootNode()->dataSize(), 0u);        // nothing looked at yet
    FS_Node* inB = tree->GetRootNode()->FindChild("a")->FindChild("b")->FindChild("in b");
    EXPECT_STREQ(inB->GetFullPathName(), (dir / "b/in b").c_str());
    EXPECT_EQ(inB->dataSize(), 0u);

    FS_SourceCheck check(tree.get(), unchecked);
    std::atomic<int> batches{0};
    std::thread worker([&] { check.Run(nullptr, [&] { ++batches; }); });
    std::size_t applied = 0;
    while (!check.Finished()) {  // the owner applies while the worker goes on
        applied += check.Apply();
        std::this_thread::yield();
    }
    worker.join();
    EXPECT_EQ(applied, unchecked.size());
    EXPECT_EQ(batches.load(), int((unchecked.size() + FS_SourceCheck::kBatch - 1) / FS_SourceCheck::kBatch));
    EXPECT_EQ(shape(tree->GetRootNode()), shape(plain->GetRootNode()));
    expectAsResolved(tree->GetRootNode());
    expectAsResolved(plain->GetRootNode());
    EXPECT_EQ(inB->dataSize(), 2u);
    EXPECT_TRUE(
        tree->GetRootNode()->FindChild("a")->FindChild("b")->FindChild("folder naming a file")->IsFolder());
    const FS_Node* typed = tree->GetRootNode()->FindChild("a")->FindChild("b")->FindChild("typed");
    EXPECT_EQ(typed->HFS_creatorType(), fourCC("ttxt"));
    EXPECT_EQ(typed->rsrcSize(), 4u);
    EXPECT_EQ(typed->creationUnix(), 1000000000);

    // A cancelled check hands over nothing more and leaves the rest standing as gone.
    FS_Tree* again = nullptr;
    ASSERT_EQ(TNC_TreeMapToUncheckedFSTree(blob.data(), std::uint32_t(blob.size()), &again, &unchecked), 0);
    std::unique_ptr<FS_Tree> owned(again);
    FS_SourceCheck stopped(again, unchecked);
    std::atomic<bool> cancel{true};
    stopped.Run(&cancel);
    EXPECT_EQ(stopped.Apply(), 0u);
    EXPECT_FALSE(stopped.Finished());
}

// A document saved before opens and saves to the very same bytes, whichever way it is read, and
// every item keeps what its record holds: titles (also a case twin's own name), the path as
// stored (through a linked folder, relative, "-", gone), folder and expanded flags.
TEST(TreeMap, EveryStoredItemComesBackAndSavesToTheSameBytes) {
    FixtureDir dir;
    const std::string a = dir.write("docs/a.txt", "aaa");
    dir.write("docs/B.txt", "bb");
    dir.symlink(dir / "docs", "via");
    dir.write("src/Makefile", "m");
    dir.write("src/makefile", "n");
    // In the order a save writes: pre-order, children in title order (bytes from 0x80 first).
    const Bytes blob = cat({
        record("Disc", "-", true, true, 0),                               // 0
        record("\xC3\xA9t\xC3\xA9 folder", dir / "docs", true, true, 0),  // 1: another title, same source
        record("dash", "-", false, false, 0),                             // 2
        record("docs", dir / "docs", true, true, 0),                      // 3
        record("a.txt", a, false, false, 3),                              // 4
        record("B.txt", dir / "via/B.txt", false, false, 3),              // 5: through a linked folder
        record("Empty", "-", true, false, 3),                             // 6
        record("gone.txt", dir / "docs/gone.txt", false, false, 3),       // 7
        record("rel", "here.txt", false, false, 0),                       // 8
        record("src", dir / "src", true, false, 0),                       // 9
        record("Makefile", dir / "src/Makefile", false, false, 9),        // 10
        record("makefile~1", dir / "src/makefile", false, false, 9),      // 11
    });
    const auto write = [](FS_Tree* t) {
        void* buf = nullptr;
        std::uint32_t len = 0;
        EXPECT_EQ(TNC_FSTreeToTreeMap(t, &buf, &len), 0);
        Bytes out(static_cast<std::uint8_t*>(buf), static_cast<std::uint8_t*>(buf) + len);
        std::free(buf);
        return out;
    };
    const auto expectItems = [&](FS_Node* root) {
        EXPECT_EQ(shape(root),
                  "Disc+(\xC3\xA9t\xC3\xA9 folder+(),dash,docs+(a.txt,B.txt,Empty(),gone.txt),rel,"
                  "src(Makefile,makefile~1))");
        FS_Node* docs = root->FindChild("docs");
        ASSERT_NE(docs, nullptr);
        EXPECT_EQ(docs->FindChild("a.txt")->dataSize(), 3u);
        FS_Node* b = docs->FindChild("B.txt");
        EXPECT_STREQ(b->GetFullPathName(), (dir / "via/B.txt").c_str());  // as stored
        EXPECT_EQ(b->GetFSRef()->path, dir / "docs/B.txt");               // where it is
        EXPECT_EQ(b->dataSize(), 2u);
        EXPECT_TRUE(docs->FindChild("gone.txt")->GetFSRef()->isNull());
        EXPECT_STREQ(docs->FindChild("gone.txt")->GetFullPathName(), (dir / "docs/gone.txt").c_str());
        EXPECT_STREQ(root->FindChild("rel")->GetFullPathName(), "here.txt");
        EXPECT_STREQ(root->FindChild("dash")->GetFullPathName(), "-");
        EXPECT_STREQ(root->FindChild("src")->FindChild("makefile~1")->CaseKeptTitle(), "makefile");
        EXPECT_EQ(root->dataSize(), 3u + 2u + 1u + 1u);
    };

    auto plain = readTree(blob);
    expectItems(plain->GetRootNode());
    EXPECT_EQ(write(plain.get()), blob);

    FS_Tree* raw = nullptr;
    std::vector<FS_Node*> unchecked;
    ASSERT_EQ(TNC_TreeMapToUncheckedFSTree(blob.data(), std::uint32_t(blob.size()), &raw, &unchecked), 0);
    std::unique_ptr<FS_Tree> shown(raw);
    EXPECT_EQ(write(shown.get()), blob);  // saved before its sources were looked at
    FS_SourceCheck check(shown.get(), unchecked);
    check.Run();
    check.Apply();
    expectItems(shown->GetRootNode());
    EXPECT_EQ(write(shown.get()), blob);
}

// A document keeps titles only: a case twin's own name comes back from its source's name.
TEST(TreeMap, ACaseTwinKeepsItsOwnNameAcrossADocument) {
    FixtureDir dir;
    dir.write("src/Makefile", "a");
    dir.write("src/makefile", "b");
    dir.write("src/notes~1", "c");  // a title that merely looks numbered
    FS_Tree tree;
    FS_Node* src = folderNode("src");
    ASSERT_EQ(tree.Add(src, nullptr), 0);
    const FS_TitleSet listed = {"Makefile", "makefile", "notes~1"};
    for (const char* name : {"Makefile", "makefile", "notes~1"}) {
        auto* n = new FS_Node((dir / "src/" + name).c_str(), name, nullptr, false);
        ASSERT_EQ(tree.AddFromWalk(n, src, nullptr, &listed), 0);
    }
    void* blob = nullptr;
    std::uint32_t len = 0;
    ASSERT_EQ(TNC_FSTreeToTreeMap(&tree, &blob, &len), 0);
    FS_Tree* back = nullptr;
    ASSERT_EQ(TNC_TreeMapToFSTree(blob, len, &back), 0);
    std::free(blob);
    std::unique_ptr<FS_Tree> owned(back);
    FS_Node* s = back->GetRootNode()->FindChild("src");
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->FindChild("makefile~1"), nullptr);
    EXPECT_STREQ(s->FindChild("makefile~1")->CaseKeptTitle(), "makefile");
    EXPECT_STREQ(s->FindChild("Makefile")->CaseKeptTitle(), "Makefile");
    EXPECT_STREQ(s->FindChild("notes~1")->CaseKeptTitle(), "notes~1");
}

// A document that stores "." or ".." as a title (written before they were refused, or elsewhere):
// the item comes back under a name of its own ("_", "__", with a counter beside a sibling that holds
// it), the disc's name too, so no image is ever asked to write one; names that hold dots otherwise
// come back as they were stored.
TEST(TreeMap, DotTitlesComeBackRenamedOtherDotsAsStored) {
    const Bytes map = cat({record("..", "-", true, false, 0), record(".", "-", true, false, 0),
                           record("..", "-", true, false, 0), record("...", "-", true, false, 0),
                           record(" .", "-", true, false, 0), record(". ", "-", true, false, 0),
                           record("a..b", "-", true, false, 0), record("__", "-", true, false, 0),
                           record(".", "-", true, false, 3), record("..", "-", true, false, 3)});
    auto t = readTree(map);
    const FS_Node* root = t->GetRootNode();
    EXPECT_STREQ(root->GetTitle(), "__");
    std::set<std::string> titles;
    for (const auto& [title, node] : root->GetChildren()) titles.insert(std::string(title));
    EXPECT_EQ(titles, (std::set<std::string>{"_", "__~1", "...", " .", ". ", "a..b", "__"}));
    const FS_Node* dots = root->FindChild("...");
    ASSERT_NE(dots, nullptr);
    EXPECT_EQ(shape(dots), "...(_(),__())");
    // Each change is told: the place the document gave, and the new name.
    TNC_TreeMapReader reader;
    reader.Feed(map.data(), map.size());
    FS_Tree* fed = nullptr;
    std::vector<FS_Node*> unchecked;
    ASSERT_EQ(reader.Finish(&fed, &unchecked), 0);
    delete fed;
    std::set<std::string> told;
    for (const FS_TitleChange& c : reader.Renamed()) told.insert(c.path + " " + c.from + " -> " + c.to);
    EXPECT_EQ(told, (std::set<std::string>{" .. -> __", ". . -> _", ".. .. -> __~1", "...\\. . -> _",
                                           "...\\.. .. -> __"}));
    // Saved again, the new names are stored.
    void* blob = nullptr;
    std::uint32_t len = 0;
    ASSERT_EQ(TNC_FSTreeToTreeMap(t.get(), &blob, &len), 0);
    const std::unique_ptr<void, Freer> owned(blob);
    EXPECT_EQ(shape(readTree(Bytes(static_cast<std::uint8_t*>(blob), static_cast<std::uint8_t*>(blob) + len))
                        ->GetRootNode()),
              shape(root));
}

TEST(TreeMap, ReaderStopsAtWhatItCannotUse) {
    const Bytes root = record("Root", "-", true, false, 0);
    const Bytes a = record("a", "-", true, false, 0);
    const Bytes b = record("b", "-", true, false, 1);
    // Trailing garbage: read up to it.
    auto t = readTree(cat({root, a, b, Bytes{'X', 'X', 'X', 'X', 0, 0}}));
    EXPECT_EQ(shape(t->GetRootNode()), "Root(a(b()))");
    // A record that yields no node ends a tree.
    t = readTree(cat({root, a, record("gone", "-", true, false, kTNC_NoNode), b}));
    EXPECT_EQ(shape(t->GetRootNode()), "Root(a())");
    // A stated length past the end of the blob ends reading without touching what lies beyond.
    Bytes cut = cat({root, a, record("b", "-", true, false, 1, 40)});
    t = readTree(cut);
    EXPECT_EQ(shape(t->GetRootNode()), "Root(a())");
    // A record length shorter than its title and path.
    t = readTree(cat({root, record("bad", "-", true, false, 0, -2), a}));
    EXPECT_EQ(shape(t->GetRootNode()), "Root()");
    // Nothing usable at all: an empty "Untitled" root.
    t = readTree(Bytes{'n', 'o', 'p', 'e'});
    EXPECT_EQ(shape(t->GetRootNode()), "Untitled()");
    FS_Tree* out = nullptr;
    EXPECT_EQ(TNC_TreeMapToFSTree(nullptr, 5, &out), kErrBadArgument);
    EXPECT_EQ(TNC_TreeMapToFSTree(root.data(), 0, &out), kErrBadArgument);
    EXPECT_EQ(TNC_TreeMapToFSTree(root.data(), 59, nullptr), kErrBadArgument);
}

// A map fed in pieces (as a document's text is decoded) reads as the whole map reads, wherever
// the pieces cut its records: the same tree, the same items left to check, in the same order.
TEST(TreeMap, AMapReadInPiecesIsTheMapReadWhole) {
    const Bytes root = record("Root", "-", true, true, 0);
    const Bytes a = record("a", "/nonexistent/a", true, false, 0);
    const Bytes b = record("b", "-", true, false, 1);
    Bytes many = cat({root, a});
    for (int i = 0; i < 40; ++i)
        many = cat({many, record("item " + std::to_string(i), "/nonexistent/a/item " + std::to_string(i),
                                 i % 7 == 0, false, i % 7 == 0 ? 1 : std::uint32_t(2 + i / 7 * 7))});
    const struct {
        const char* what;
        Bytes map;
    } cases[] = {
        {"many items", many},
        {"trailing garbage", cat({root, a, b, Bytes{'X', 'X', 'X', 'X', 0, 0}})},
        {"a record yielding no node", cat({root, a, record("gone", "-", true, false, kTNC_NoNode), b})},
        {"a length past the end", cat({root, a, record("b", "-", true, false, 1, 40)})},
        {"a length short of its texts", cat({root, record("bad", "-", true, false, 0, -2), a})},
        {"a cut header", cat({root, a, Bytes(b.begin(), b.begin() + 30)})},
        {"a header without its mark", cat({root, a, Bytes(70, 'x')})},
        {"nothing usable", Bytes{'n', 'o', 'p', 'e'}},
        {"crafted parents", cat({root, record("f", "/nonexistent/f", false, false, 0),
                                 record("under", "-", true, false, 1), record("self", "-", true, false, 3),
                                 record("far", "-", true, false, 999999), record("F", "-", true, false, 0)})},
    };
    const auto paths = [](const std::vector<FS_Node*>& nodes) {
        std::string s;
        for (FS_Node* n : nodes) s += std::string(n->GetFullPathName()) + ";";
        return s;
    };
    for (const auto& c : cases) {
        FS_Tree* raw = nullptr;
        std::vector<FS_Node*> unchecked;
        ASSERT_EQ(TNC_TreeMapToUncheckedFSTree(c.map.data(), std::uint32_t(c.map.size()), &raw, &unchecked),
                  0);
        const std::unique_ptr<FS_Tree> whole(raw);
        for (const std::size_t piece : {1, 3, 58, 59, 60, 61, 200}) {
            SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(piece));
            TNC_TreeMapReader reader;
            for (std::size_t at = 0; at < c.map.size(); at += piece)
                reader.Feed(c.map.data() + at, std::min(piece, c.map.size() - at));
            FS_Tree* read = nullptr;
            std::vector<FS_Node*> left;
            ASSERT_EQ(reader.Finish(&read, &left), 0);
            const std::unique_ptr<FS_Tree> tree(read);
            EXPECT_EQ(shape(tree->GetRootNode()), shape(whole->GetRootNode()));
            EXPECT_EQ(paths(left), paths(unchecked));
        }
    }
    TNC_TreeMapReader unfed;
    FS_Tree* none = nullptr;
    std::vector<FS_Node*> left;
    EXPECT_EQ(unfed.Finish(&none, &left), kErrBadArgument);
    TNC_TreeMapReader dropped;  // a reader never finished lets its nodes go
    dropped.Feed(many.data(), many.size());
}

TEST(TreeMap, CraftedParentsNeverCrashOrLeak) {
    const Bytes fileRoot = record("R", "/nonexistent/file", false, false, 0);
    // Record 0 is a folder whatever it says; a record under a file record is dropped; so are
    // parents that point forward, at themselves, past the end, or form a cycle; same titles clash.
    auto t = readTree(cat({fileRoot, record("f", "/nonexistent/f", false, false, 0),  // 1: a file
                           record("under", "-", true, false, 1),                      // 2: under a file
                           record("self", "-", true, false, 3),                       // 3: itself
                           record("fwd", "-", true, false, 5),                        // 4: forward
                           record("cyc", "-", true, false, 4),       // 5: under a dropped node
                           record("far", "-", true, false, 999999),  // 6: past the end
                           record("F", "-", true, false, 0),         // 7: same title as 1
                           record("ok", "-", true, false, 0)}));     // 8
    EXPECT_TRUE(t->GetRootNode()->IsFolder());
    EXPECT_EQ(shape(t->GetRootNode()), "R(f,ok())");
}

TEST(TreeMap, PathsThatAreNotAbsoluteAreNeverResolved) {
    FixtureDir dir;
    dir.write("here.txt", "a file in the working directory");
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    auto t = readTree(cat({record("R", "-", true, false, 0), record("rel", "here.txt", false, false, 0),
                           record("dash", "-", false, false, 0)}));
    ASSERT_EQ(chdir(old), 0);
    FS_Node* rel = t->GetRootNode()->FindChild("rel");
    ASSERT_NE(rel, nullptr);
    EXPECT_EQ(rel->dataSize(), 0u);
    EXPECT_TRUE(rel->GetFSRef()->isNull());
    EXPECT_STREQ(rel->GetFullPathName(), "here.txt");  // kept as it was stored
    FS_Node* dash = t->GetRootNode()->FindChild("dash");
    ASSERT_NE(dash, nullptr);
    EXPECT_FALSE(dash->IsFolder());
    EXPECT_STREQ(dash->GetFullPathName(), "-");
}

TEST(TreeMap, OverlongRecordsAreRefusedNotWrittenUnreadable) {
    FS_Tree tree;
    ASSERT_EQ(tree.Add(fileNode(std::string(70000, 't').c_str(), 1), nullptr), 0);
    void* buf = reinterpret_cast<void*>(1);
    std::uint32_t len = 7;
    EXPECT_EQ(TNC_FSTreeToTreeMap(&tree, &buf, &len), kTNC_ErrMapIncomplete);
    FS_List list;
    list.Append(fileNode(std::string(70000, 't').c_str(), 1));
    EXPECT_EQ(TNC_FSListToListMap(&list, &buf, &len), kTNC_ErrMapIncomplete);
    EXPECT_EQ(buf, nullptr);
    EXPECT_EQ(TNC_FSTreeToTreeMap(nullptr, &buf, &len), kErrBadArgument);
}

TEST(ListMap, RoundTripLengthsAndSkippedRecords) {
    FixtureDir dir;
    const std::string t1 = dir.write("01.wav", std::string(44, 'w'));
    FS_List list;
    list.Append(new FS_Node(t1.c_str(), "01.wav", nullptr, false));
    list.Append(new FS_Node("/gone/02.mp3", "02.mp3", nullptr, false));
    void* buf = nullptr;
    std::uint32_t len = 0;
    ASSERT_EQ(TNC_FSListToListMap(&list, &buf, &len), 0);
    EXPECT_EQ(len, (59 + 6 + t1.size()) + (59 + 6 + 12));
    Bytes blob(static_cast<std::uint8_t*>(buf), static_cast<std::uint8_t*>(buf) + len);
    std::free(buf);
    auto back = readList(blob);
    ASSERT_EQ(back->SizeOfList(), 2u);
    EXPECT_STREQ(back->NodeAtIdx(0)->GetTitle(), "01.wav");
    EXPECT_EQ(back->NodeAtIdx(0)->dataSize(), 44u);
    EXPECT_STREQ(back->NodeAtIdx(1)->GetFullPathName(), "/gone/02.mp3");

    // A record that yields no node is skipped; reading goes on after it, and stops at garbage.
    const Bytes a = record("A", "/a", false, false, 0);
    const Bytes c = record("C", "/c", false, false, 0);
    back = readList(cat({a, record("B", "/b", false, false, kTNC_NoNode), c, Bytes(70, 0), a}));
    ASSERT_EQ(back->SizeOfList(), 2u);
    EXPECT_STREQ(back->NodeAtIdx(1)->GetTitle(), "C");

    FS_List empty;
    buf = reinterpret_cast<void*>(1);
    len = 9;
    EXPECT_EQ(TNC_FSListToListMap(&empty, &buf, &len), 0);
    EXPECT_EQ(buf, nullptr);
    EXPECT_EQ(len, 0u);
}
