#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "engine/content/ContentTree.h"

TEST(ContentInterface, NullReferencesAnswerQuietly) {
    EXPECT_EQ(GetNumberOfChildren(nullptr), 0u);
    EXPECT_FALSE(IsFolderNode(nullptr));
    EXPECT_FALSE(IsShortcutNode(nullptr));
    EXPECT_FALSE(IsValid(nullptr));
    EXPECT_EQ(GetTitleNode(nullptr), nullptr);
    EXPECT_TRUE(IsDescendant(nullptr, nullptr));
    EXPECT_EQ(NodeAtIndex(nullptr, 0), nullptr);
    termNode(nullptr);
    termTree(nullptr);
    termList(nullptr);
}

TEST(ContentInterface, SizesAndCounts) {
    FS_Node* n = initNode(nullptr, "track.mp3", nullptr, false);
    setDataSize(n, 2049);
    EXPECT_EQ(dataActualSizeNode(n), 2049u);
    EXPECT_EQ(dataSizeNode(n), 4096u);
    setDataSize(n, 0);
    EXPECT_EQ(dataActualSizeNode(n), 0u);
    EXPECT_EQ(dataSizeNode(n), 0u);
    termNode(n);  // never added: nothing else changes

    FS_Tree* tree = initTree(nullptr);
    FS_Node* folder = initNode(nullptr, "F", nullptr, false);
    FS_Node* file = initNode(nullptr, "f", nullptr, false);
    SetUserData(file, nullptr, false);
    ASSERT_EQ(AddChildNode(folder, file), 0);
    ASSERT_EQ(AddTreeNode(tree, folder, nullptr), 0);
    EXPECT_EQ(NumNodes(tree), 2u);
    EXPECT_EQ(TreeNodeAtIndex(tree, nullptr, 0), folder);
    EXPECT_EQ(TreeNodeAtIndex(tree, folder, -1), nullptr);
    EXPECT_EQ(NumNodeChildren(tree, folder), 1u);
    EXPECT_TRUE(isRootNode(tree, GetRootTreeNode(tree)));
    EXPECT_STREQ(RelativePathToMe(file), "F\\f");
    // The answer belongs to the calling thread.
    const char* mine = RelativePathToMe(folder);
    std::thread([&] { RelativePathToMe(file); }).join();
    EXPECT_STREQ(mine, "F");
    EXPECT_EQ(SetTreetitle(tree, "Vol"), 0);
    EXPECT_STREQ(GetTreeTitle(tree), "Vol");
    termTree(tree);

    FS_List* list = initList();
    AppendItem(list, initNode(nullptr, "1", nullptr, false));
    AppendItem(list, initNode(nullptr, "2", nullptr, false));
    MoveItemTo(list, NodeAtIndex(list, 1), 0);
    EXPECT_STREQ(GetTitleNode(NodeAtIndex(list, 0)), "2");
    EXPECT_EQ(SizeOfList(list), 2u);
    termList(list);
}
