#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "engine/content/FS_FileWrapper.h"
#include "tests/platform/files/FixtureDir.h"

using namespace tvx::testing;
using tvx::kErrBadArgument;

TEST(FileWrapper, UnresolvablePathsAreNotValid) {
    for (const char* path : {"/no/such/item", "relative.txt", "-", ""}) {
        FS_FileWrapper w(path, false);
        EXPECT_FALSE(w.IsValid()) << path;
        EXPECT_EQ(w.SetFullPathName(path), kFS_ErrFileAccess) << path;
        EXPECT_FALSE(w.isFolder());
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(w.dataSize(), 0u);
        EXPECT_EQ(w.Open(0, true), kFS_ErrFileAccess);
        char buf[4];
        EXPECT_EQ(w.Read(buf, 4), 0u);
        EXPECT_EQ(w.Seek(2, 0), 0);
        std::tm t{};
        t.tm_year = 77;
        EXPECT_EQ(w.creationDate(&t), 0);
        EXPECT_EQ(t.tm_year, 77);  // untouched
    }
    FS_FileWrapper none(nullptr, false);
    EXPECT_FALSE(none.IsValid());
}

TEST(FileWrapper, ForksDatesAndFlags) {
    FixtureDir dir;
    const std::string path = dir.write("doc", "0123456789");
    AppleDoubleSpec s;
    s.type = fourCC("TEXT");
    s.creator = fourCC("R*ch");
    s.flags = 0x0400;
    s.rsrc = "RESOURCE";
    s.dates = true;
    s.createUnix = 1262347200;  // 2010-01-01 12:00 UTC
    dir.write("._doc", makeAppleDouble(s));
    setenv("TZ", "Europe/Berlin", 1);
    tzset();

    FS_FileWrapper w(path.c_str(), false);
    ASSERT_TRUE(w.IsValid());
    EXPECT_TRUE(w.isExisted());
    EXPECT_FALSE(w.isShortcut());
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.fileType(), fourCC("TEXT"));
    EXPECT_EQ(w.creatorType(), fourCC("R*ch"));
    EXPECT_EQ(w.FinderFlags(), 0x0400);
    EXPECT_EQ(w.dataSize(), 10u);
    EXPECT_EQ(w.rsrcSize(), 8u);
    std::tm created{};
    created.tm_isdst = 42;  // members beyond the weekday are left alone
    ASSERT_EQ(w.creationDate(&created), 0);
    EXPECT_EQ(created.tm_year, 110);
    EXPECT_EQ(created.tm_hour, 13);  // local time
    EXPECT_EQ(created.tm_wday, 5);   // a Friday
    EXPECT_EQ(created.tm_isdst, 42);
    EXPECT_EQ(w.creationDate(nullptr), kErrBadArgument);

    char buf[16];
    ASSERT_EQ(w.Open(0, false), 0);
    EXPECT_EQ(w.Read(buf, sizeof buf), 8u);
    EXPECT_EQ(std::string(buf, 8), "RESOURCE");
    EXPECT_EQ(w.Read(buf, sizeof buf), 0u);  // the end, not a failure
    EXPECT_FALSE(w.ReadFailed());
    ASSERT_EQ(w.Open(0, true), 0);  // closes the resource fork first
    EXPECT_EQ(w.Seek(-4, 2), 6);
    EXPECT_EQ(w.Read(buf, sizeof buf), 4u);
    EXPECT_EQ(std::string(buf, 4), "6789");
    EXPECT_EQ(w.Seek(1, 7), 11);  // any other origin counts from the current position
    EXPECT_EQ(w.Close(), 0);
    EXPECT_EQ(w.Read(buf, 1), 0u);

    tvx::files::CatalogInfo info;
    EXPECT_EQ(w.GetFSCatalogInfo(&info), 0);
    EXPECT_EQ(info.dataLogicalSize, 10u);
    EXPECT_EQ(w.GetFSCatalogInfo(nullptr), kErrBadArgument);

    // A file without a companion has an empty resource fork that opens and reads nothing.
    const std::string plain = dir.write("plain", "p");
    FS_FileWrapper p(plain.c_str(), false);
    ASSERT_EQ(p.Open(0, false), 0);
    EXPECT_EQ(p.Read(buf, sizeof buf), 0u);
    EXPECT_TRUE(p.isVisible() == false);
}

TEST(FileWrapper, ShortcutsLinksAliasesAndVolumes) {
    FixtureDir dir;
    dir.mkdir("folder");
    dir.symlink(dir / "missing", "dangling");
    dir.symlink(dir / "folder", "tofolder");
    const std::string alias = dir.write("alias", "");
    AppleDoubleSpec s;
    s.type = fourCC("fdrp");
    s.creator = fourCC("MACS");
    s.flags = 0x8000;
    dir.write("._alias", makeAppleDouble(s));

    FS_FileWrapper folder((dir / "folder").c_str(), false);
    EXPECT_TRUE(folder.isFolder());
    EXPECT_FALSE(folder.isShortcut());

    FS_FileWrapper dangling((dir / "dangling").c_str(), true);
    EXPECT_TRUE(dangling.IsValid());
    EXPECT_TRUE(dangling.isShortcut());
    EXPECT_FALSE(dangling.isFolder());
    EXPECT_EQ(dangling.fileType(), tvx::files::kTypeSymLink);
    ASSERT_EQ(dangling.Open(0, true), 0);
    char buf[512];
    const std::uint32_t n = dangling.Read(buf, sizeof buf);
    EXPECT_EQ(std::string(buf, n), dir / "missing");
    FS_FileWrapper followed((dir / "dangling").c_str(), false);
    EXPECT_FALSE(followed.IsValid());

    FS_FileWrapper throughLink((dir / "tofolder").c_str(), false);
    EXPECT_TRUE(throughLink.isFolder());

    FS_FileWrapper a(alias.c_str(), false);
    EXPECT_TRUE(a.isShortcut());

    // A mounted volume other than "/" is a shortcut, never a folder to descend into.
    if (access("/proc/self", F_OK) == 0) {
        FS_FileWrapper proc("/proc", false);
        EXPECT_TRUE(proc.isShortcut());
        EXPECT_FALSE(proc.isFolder());
    }
    FS_FileWrapper root("/", false);
    EXPECT_FALSE(root.isShortcut());
    EXPECT_TRUE(root.isFolder());

    // From a reference.
    tvx::files::FileRef ref;
    ASSERT_EQ(tvx::files::makeRefFromPath(alias, &ref), 0u);
    FS_FileWrapper byRef(&ref, nullptr);
    EXPECT_TRUE(byRef.IsValid());
    EXPECT_TRUE(byRef.isShortcut());
    EXPECT_TRUE(byRef.Path().empty());
    FS_FileWrapper nullRef(nullptr, nullptr);
    EXPECT_FALSE(nullRef.IsValid());
}
