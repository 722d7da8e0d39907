#include <gtest/gtest.h>

#include "engine/content/FS_List.h"
#include "tests/engine/content/ContentTestUtil.h"

using namespace tvx::testing;

namespace {
std::string order(const FS_List& l) {
    std::string s;
    for (std::uint16_t i = 0; i < l.SizeOfList(); ++i) s += l.NodeAtIdx(i)->GetTitle();
    return s;
}
struct ABCD {
    FS_List list;
    FS_Node* n[4];
    ABCD() {
        const char* t[] = {"A", "B", "C", "D"};
        for (int i = 0; i < 4; ++i) list.Append(n[i] = fileNode(t[i], 1));
    }
};
}  // namespace

TEST(TrackList, DragAndDropMoves) {
    struct Case {
        int node;
        std::uint16_t drop;
        const char* want;
    } cases[] = {
        {0, 3, "BCAD"}, {3, 1, "ADBC"}, {0, 4, "BCDA"},  {1, 2, "ABCD"},
        {1, 1, "ABCD"}, {2, 0, "CABD"}, {0, 99, "BCDA"},
    };
    for (const auto& c : cases) {
        ABCD l;
        l.list.Move(l.n[c.node], c.drop);
        EXPECT_EQ(order(l.list), c.want) << c.node << " to " << c.drop;
    }
    ABCD l;
    FS_Node stranger(nullptr, "X", nullptr, false);
    l.list.Move(&stranger, 0);
    EXPECT_EQ(order(l.list), "ABCD");
}

TEST(TrackList, EdgesOfInsertDeleteAndLookup) {
    ABCD l;
    FS_Node* never = fileNode("never", 1);
    EXPECT_EQ(l.list.Insert(4, never), 0);  // at the end: Append's job
    EXPECT_EQ(order(l.list), "ABCD");
    delete never;
    FS_Node* e = fileNode("E", 1);
    EXPECT_EQ(l.list.Insert(1, e), 0);
    EXPECT_EQ(order(l.list), "AEBCD");
    EXPECT_EQ(l.list.IndexOfNodeInList(e), 1);
    FS_Node stranger(nullptr, "X", nullptr, false);
    EXPECT_EQ(l.list.IndexOfNodeInList(&stranger), -1);
    EXPECT_EQ(l.list.Delete(5), 0);
    EXPECT_EQ(l.list.NodeAtIdx(5), nullptr);
    EXPECT_EQ(l.list.Delete(0), 0);  // deletes the node (ASan watches)
    EXPECT_EQ(order(l.list), "EBCD");
    l.list.Clear();
    EXPECT_EQ(l.list.SizeOfList(), 0u);
}
