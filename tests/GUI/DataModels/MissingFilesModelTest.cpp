// The missing-files list: what the table shows, the buttons' rules, replacing and removing items
// in a mixed layout's tree and list, and where the last button leads.
#include <gtest/gtest.h>

#include <memory>

#include "GUI/DataModels/MissingFilesModel.h"
#include "tests/support/TempFolder.h"
#include "tools/mkimage/TreeFromFolder.h"

namespace {

// Each test starts from a tree of three real files and a list with one track whose file was never
// written. The model under test is given that tree and list and a vector of the items taken as
// missing, so a test chooses the rows itself; nothing is looked up on disk to find them.
class MissingFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        f.write("F/a.txt", "a");
        f.write("F/b.txt", "b");
        f.write("F/taken.txt", "t");
        std::string error;
        tree.reset(BuildTreeFromFolder(f / "F", {}, &error));
        // A failed build stops here, before the root is read. TearDown still runs then, which is
        // why the list is made with the fixture and not in SetUp.
        ASSERT_TRUE(tree) << error;
        root = GetRootTreeNode(tree.get());
        track = initNode((f / "gone.wav").c_str(), "gone", nullptr, false);
        AppendItem(list, track);
    }
    void TearDown() override { termList(list); }
    // Finds a direct child of the root by its present title, or gives nullptr. A rename or a
    // removal changes the answer, so tests that rename a node take its pointer first.
    FS_Node* child(const char* title) {
        for (std::uint32_t i = 0; i < GetNumberOfChildren(root); ++i)
            if (std::string(GetTitleNode(GetChildNodeAtIndex(root, i))) == title)
                return GetChildNodeAtIndex(root, i);
        return nullptr;
    }

    // Declared before the tree, so the folder is deleted after the tree that names its files.
    tvx::test::TempFolder f{"missing"};
    std::unique_ptr<FS_Tree> tree;
    FS_Node* root = nullptr;
    FS_List* list = initList();
    FS_Node* track = nullptr;
};

// Browsing needs exactly one selected row, deleting at least one.
TEST_F(MissingFiles, ButtonsFollowTheSelection) {
    EXPECT_FALSE(MissingFilesModel::canBrowse(0));
    EXPECT_FALSE(MissingFilesModel::canDelete(0));
    EXPECT_TRUE(MissingFilesModel::canBrowse(1));
    EXPECT_TRUE(MissingFilesModel::canDelete(1));
    EXPECT_FALSE(MissingFilesModel::canBrowse(2));
    EXPECT_TRUE(MissingFilesModel::canDelete(2));
}

TEST_F(MissingFiles, ReplaceOneDeleteTheOtherThenGoOn) {
    FS_Node* a = child("a.txt");
    FS_Node* b = child("b.txt");
    MissingFilesModel m(tree.get(), list, {{a}, {b}});
    EXPECT_EQ(m.rowText(0), f / "F/a.txt");
    EXPECT_STREQ(m.lastButtonKey(), "Cancel");
    const std::string fresh = f.write("new/fresh.txt", "new bytes");
    ASSERT_TRUE(m.replace(0, fresh));
    EXPECT_STREQ(GetTitleNode(a), "fresh.txt");
    EXPECT_EQ(std::string(GetFullPathNameNode(a)), fresh);
    EXPECT_STREQ(m.lastButtonKey(), "Cancel");
    EXPECT_EQ(m.next(), MissingFilesNext::GiveUp);
    // The replaced item has left the table, so row 0 is now b.txt.
    m.remove({0});
    EXPECT_EQ(child("b.txt"), nullptr);
    EXPECT_STREQ(m.lastButtonKey(), "OK");
    // The tree still holds files and the list its track: the data sizing comes first.
    EXPECT_EQ(m.next(), MissingFilesNext::DataSizing);
}

// The root already has a taken.txt, so the node takes the new path but not the new name.
TEST_F(MissingFiles, AReplacementNamedLikeASiblingKeepsItsTitle) {
    FS_Node* a = child("a.txt");
    MissingFilesModel m(tree.get(), list, {{a}});
    const std::string other = f.write("elsewhere/taken.txt", "x");
    ASSERT_TRUE(m.replace(0, other));
    EXPECT_STREQ(GetTitleNode(a), "a.txt");
    EXPECT_EQ(std::string(GetFullPathNameNode(a)), other);
}

TEST_F(MissingFiles, OneDeleteTakesTracksAndFilesOut) {
    MissingFilesModel m(tree.get(), list, {{track}, {child("a.txt")}, {child("b.txt")}});
    // Rows 0 and 2 are the track and b.txt. Both go in one call, each by its number before the
    // removal, which leaves a.txt as row 0.
    m.remove({2, 0, 2});  // duplicates and order do not matter
    EXPECT_EQ(SizeOfList(list), 0u);
    EXPECT_EQ(child("b.txt"), nullptr);
    ASSERT_EQ(m.rowCount(), 1u);
    EXPECT_STREQ(GetTitleNode(m.nodeAt(0)), "a.txt");
    m.remove({5});  // out of range: nothing
    EXPECT_EQ(m.rowCount(), 1u);
}

TEST_F(MissingFiles, WhereTheLastButtonLeads) {
    // Only tracks left: the audio sizing.
    auto bare = std::unique_ptr<FS_Tree>(initTree(nullptr));
    // The bare tree has no files, but the list still has the fixture's track.
    EXPECT_EQ(MissingFilesModel(bare.get(), list, {}).next(), MissingFilesNext::AudioSizing);
    // Every missing item deleted and nothing left to burn: the burn is given up.
    MissingFilesModel m(bare.get(), list, {{track}});
    // This empties the list too. No missing row is left, yet that alone does not lead to a sizing.
    m.remove({0});
    EXPECT_EQ(m.next(), MissingFilesNext::GiveUp);
}

}  // namespace
