// Files written under a temporary name and given their own only when whole: what a reader of the
// name sees before, after a commit, after a discard and after a failure half-way.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/files/PendingFile.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;
using tvx::files::FileIO;
using tvx::files::PendingFile;

namespace {

std::string contents(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The names in a folder, hidden ones included.
std::vector<std::string> names(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(PendingFile, TheNameKeepsTheOldFileUntilTheNewOneIsWhole) {
    tvx::test::TempFolder dir;
    const std::string target = dir / "x.iso";
    std::ofstream(target) << "the old image";
    const mode_t mask = ::umask(022);
    {
        PendingFile p;
        FileIO f;
        ASSERT_EQ(p.create(target, &f), tvx::kPlatformOK);
        EXPECT_TRUE(p.pending());
        EXPECT_NE(p.path(), target);
        EXPECT_EQ(fs::path(p.path()).parent_path(), fs::path(target).parent_path()) << "beside the target";
        EXPECT_EQ(fs::path(p.path()).filename().string().rfind(".x.iso.part-", 0), 0u) << p.path();
        ASSERT_EQ(f.append("the new", 7), tvx::kPlatformOK);
        EXPECT_EQ(contents(target), "the old image") << "half a new image under the name";
        ASSERT_EQ(f.append(" image", 6), tvx::kPlatformOK);
        ASSERT_EQ(f.close(), tvx::kPlatformOK);
        ASSERT_EQ(p.commit(), tvx::kPlatformOK);
        EXPECT_FALSE(p.pending());
    }
    ::umask(mask);
    EXPECT_EQ(contents(target), "the new image");
    EXPECT_EQ(names(dir.path()), std::vector<std::string>{"x.iso"});
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u) << "the mode a new file gets";
}

TEST(PendingFile, AFailedOrCancelledRunLeavesTheNameAsItWas) {
    tvx::test::TempFolder dir;
    const std::string had = dir / "had.iso", none = dir / "none.iso";
    std::ofstream(had) << "kept";
    for (bool explicitDiscard : {true, false}) {
        SCOPED_TRACE(explicitDiscard);
        for (const std::string& target : {had, none}) {
            PendingFile p;
            FileIO f;
            ASSERT_EQ(p.create(target, &f), tvx::kPlatformOK);
            ASSERT_EQ(f.append("partial", 7), tvx::kPlatformOK);
            if (explicitDiscard) p.discard();
        }
        EXPECT_EQ(contents(had), "kept");
        EXPECT_FALSE(fs::exists(none));
        EXPECT_EQ(names(dir.path()), std::vector<std::string>{"had.iso"}) << "a temporary file was left";
    }
    // Kept on request, under a name of its own.
    PendingFile p;
    FileIO f;
    ASSERT_EQ(p.create(none, &f), tvx::kPlatformOK);
    ASSERT_EQ(f.append("partial", 7), tvx::kPlatformOK);
    ASSERT_EQ(f.close(), tvx::kPlatformOK);
    ASSERT_EQ(p.keepAs("none.iso.part"), tvx::kPlatformOK);
    EXPECT_EQ(contents(dir / "none.iso.part"), "partial");
    EXPECT_FALSE(fs::exists(none));
}

// A device or a pipe has no name to keep whole: the bytes go to it as they come.
TEST(PendingFile, ADeviceIsWrittenDirectly) {
    PendingFile p;
    FileIO f;
    ASSERT_EQ(p.create("/dev/null", &f), tvx::kPlatformOK);
    EXPECT_FALSE(p.pending());
    EXPECT_EQ(p.path(), "/dev/null");
    EXPECT_EQ(f.append("bytes", 5), tvx::kPlatformOK);
    EXPECT_EQ(p.commit(), tvx::kPlatformOK);
    EXPECT_TRUE(fs::exists("/dev/null"));
}

TEST(PendingFile, AFolderThatTakesNoFileIsRefused) {
    PendingFile p;
    FileIO f;
    tvx::test::TempFolder dir;
    EXPECT_NE(p.create(dir / "missing/x.iso", &f), tvx::kPlatformOK);
    EXPECT_FALSE(f.isOpen());
}

}  // namespace
