// The free room of the volume that holds a path, or the path's folder when it is still to be made.
#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include "GUI/DataModels/QORUtils.h"
#include "tests/support/TempFolder.h"

TEST(QORUtils, FreeBytesOfThePathsVolumeOrItsParents) {
    tvx::test::TempFolder tmp;
    struct statvfs sv {};
    ASSERT_EQ(statvfs(tmp.path().c_str(), &sv), 0);
    const std::uint64_t expected = std::uint64_t(sv.f_bavail) * sv.f_frsize;
    // The volume may change a little between the two questions.
    const auto near = [&](std::uint64_t v) {
        return v + (64u << 20) >= expected && v <= expected + (64u << 20);
    };
    EXPECT_TRUE(near(QORUtils::freeBytesAtPath(tmp.path())));
    EXPECT_TRUE(near(QORUtils::freeBytesAtPath(tmp / "copy.kcd")));  // not there yet: its folder's volume
    EXPECT_EQ(QORUtils::freeBytesAtPath(tmp / "missing/copy.kcd"), 0u);
    EXPECT_EQ(QORUtils::freeBytesAtPath(""), 0u);
    EXPECT_EQ(QORUtils::freeBytesAtPath(std::string("a\0b", 3)), 0u);
}
