// The free room of the volume that holds a path, or the path's folder when it is still to be made
// (the rules themselves are the temporary-folder manager's, tested there with answers of its own).
#include <gtest/gtest.h>

#include "GUI/DataModels/QORUtils.h"
#include "tests/support/TempFolder.h"

TEST(QORUtils, FreeBytesOfThePathsVolumeOrItsParents) {
    tvx::test::TempFolder tmp;
    EXPECT_GT(QORUtils::freeBytesAtPath(tmp / "copy.kcd"), 0u);  // not there yet: its folder's volume
    EXPECT_EQ(QORUtils::freeBytesAtPath(tmp / "missing/copy.kcd"), 0u);
    EXPECT_EQ(QORUtils::freeBytesAtPath(""), 0u);
    EXPECT_EQ(QORUtils::freeBytesAtPath(std::string("a\0b", 3)), 0u);
}
