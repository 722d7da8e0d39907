#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "platform/files/FileIO.h"
#include "tests/support/TempFolder.h"

using tvx::files::FileIO;

namespace {

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

TEST(FileIO, WritesAtTheEndAndAtOffsetsAndReadsBackWhatIsThere) {
    tvx::test::TempFolder dir;
    const std::string path = dir / "image";
    {
        std::ofstream old(path);
        old << "stale contents that must go";
    }
    FileIO out;
    ASSERT_EQ(out.open(path.c_str(), FileIO::Mode::CreateTruncate), tvx::kPlatformOK);
    std::uint64_t written = 99;
    EXPECT_EQ(out.append("....body", 8, &written), tvx::kPlatformOK);
    EXPECT_EQ(written, 8u);
    EXPECT_EQ(out.writeAt("HEAD", 4, 0), tvx::kPlatformOK);
    EXPECT_EQ(out.flush(), tvx::kPlatformOK);
    EXPECT_EQ(out.close(), tvx::kPlatformOK);
    EXPECT_FALSE(out.isOpen());
    EXPECT_EQ(contents(path), "HEADbody");

    FileIO in;
    ASSERT_EQ(in.open(path.c_str(), FileIO::Mode::Read), tvx::kPlatformOK);
    std::uint64_t size = 0;
    bool regular = false;
    ASSERT_EQ(in.describe(&size, &regular), tvx::kPlatformOK);
    EXPECT_EQ(size, 8u);
    EXPECT_TRUE(regular);
    char buffer[16] = {};
    // A read past the end answers the bytes that were there, never more.
    EXPECT_EQ(in.readAt(buffer, sizeof buffer, 4), 4u);
    EXPECT_EQ(std::string(buffer, 4), "body");
    EXPECT_EQ(in.readAt(buffer, sizeof buffer, 100), 0u);
    // Writing to a file opened for reading fails and says so.
    EXPECT_EQ(in.append("x", 1), tvx::files::kFilesIOError);
}

TEST(FileIO, FailuresAreReportedNotHidden) {
    tvx::test::TempFolder dir;
    FileIO f;
    EXPECT_EQ(f.open((dir / "missing/file").c_str(), FileIO::Mode::CreateTruncate),
              tvx::files::kFilesNotFound);
    EXPECT_EQ(f.open(nullptr, FileIO::Mode::Read), tvx::kPlatformBadArgument);
    // Nothing open: every call answers so instead of touching a stale descriptor.
    EXPECT_EQ(f.append("x", 1), tvx::files::kFilesNotOpen);
    EXPECT_EQ(f.flush(), tvx::files::kFilesNotOpen);
    EXPECT_EQ(f.describe(nullptr, nullptr), tvx::files::kFilesNotOpen);
    EXPECT_EQ(f.close(), tvx::kPlatformOK);

    // A full device takes nothing: the failure comes with the count of what went out.
    FileIO full;
    ASSERT_EQ(full.open("/dev/full", FileIO::Mode::CreateTruncate), tvx::kPlatformOK);
    std::uint64_t written = 99;
    EXPECT_EQ(full.append("data", 4, &written), tvx::files::kFilesIOError);
    EXPECT_EQ(written, 0u);
    // A device that cannot be synced is no failure of the flush.
    FileIO null;
    ASSERT_EQ(null.open("/dev/null", FileIO::Mode::CreateTruncate), tvx::kPlatformOK);
    EXPECT_EQ(null.flush(), tvx::kPlatformOK);
    bool regular = true;
    EXPECT_EQ(null.describe(nullptr, &regular), tvx::kPlatformOK);
    EXPECT_FALSE(regular);
}

TEST(FileIO, ANamedPipeWithoutAReaderDoesNotBlockTheOpen) {
    tvx::test::TempFolder dir;
    const std::string fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    FileIO f;
    EXPECT_EQ(f.open(fifo.c_str(), FileIO::Mode::CreateTruncate), tvx::files::kFilesNotFound);
}

// A pipe holds 64 KB; a writer that does not wait for its reader fails on the rest.
TEST(FileIO, WritesToAPipeWaitForItsReader) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const std::string path = "/dev/fd/" + std::to_string(ends[1]);
    FileIO f;
    ASSERT_EQ(f.open(path.c_str(), FileIO::Mode::CreateTruncate), tvx::kPlatformOK);
    ::close(ends[1]);
    const std::string block(1 << 20, 'x');
    std::thread reader([&] {
        ::usleep(100 * 1000);  // the writer fills the pipe first
        char buffer[65536];
        std::size_t total = 0;
        for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) total += std::size_t(n);
        EXPECT_EQ(total, block.size());
    });
    EXPECT_EQ(f.append(block.data(), block.size()), tvx::kPlatformOK);
    f.close();
    reader.join();
    ::close(ends[0]);
}
