// The store of a simulated disc's sectors: what is written reads back through splits, rewrites and
// erasures; zero blocks take no room; copies keep their sectors while the original is rewritten;
// image files are read in place; its file lives unnamed in a private folder.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "platform/simdrive/SectorStore.h"
#include "tests/platform/simdrive/DriveHarness.h"
#include "tests/support/TempFolder.h"

using namespace tvx::simdrive;
using simtest::Bytes;

namespace {

Bytes blocks(std::uint32_t count, std::uint32_t bs, unsigned seed) {
    Bytes b(std::size_t(count) * bs);
    std::mt19937 rng(seed);
    for (auto& x : b) x = std::uint8_t(rng() | 1);  // never an all-zero block
    return b;
}

// The host bytes of one sector as the store gives them, or empty when never written.
Bytes sector(const SectorStore& s, std::int32_t lba, SectorForm* form = nullptr) {
    const auto sec = s.read(lba);
    if (!sec) return {};
    if (form) *form = sec->form;
    return sec->bytes;
}

Bytes slice(const Bytes& b, std::uint32_t index, std::uint32_t bs) {
    return Bytes(b.begin() + std::size_t(index) * bs, b.begin() + std::size_t(index + 1) * bs);
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace

TEST(SectorStore, WhatIsWrittenReadsBackThroughSplitsRewritesAndErasures) {
    SectorStore s;
    const Bytes data = blocks(100, 2048, 1);
    ASSERT_TRUE(s.write(0, SectorForm::Mode1, data.data(), 100));
    const Bytes audio = blocks(20, 2352, 2);
    ASSERT_TRUE(s.write(40, SectorForm::Audio, audio.data(), 20));  // splits the data run
    s.writeZeros(-150, SectorForm::Mode1, 150);
    s.erase(90, 95);

    struct Case {
        std::int32_t lba;
        SectorForm form;
        Bytes bytes;  // empty: never written
    };
    const Case cases[] = {
        {-150, SectorForm::Mode1, Bytes(2048, 0)},
        {-1, SectorForm::Mode1, Bytes(2048, 0)},
        {0, SectorForm::Mode1, slice(data, 0, 2048)},
        {39, SectorForm::Mode1, slice(data, 39, 2048)},
        {40, SectorForm::Audio, slice(audio, 0, 2352)},
        {59, SectorForm::Audio, slice(audio, 19, 2352)},
        {60, SectorForm::Mode1, slice(data, 60, 2048)},
        {89, SectorForm::Mode1, slice(data, 89, 2048)},
        {90, SectorForm::Mode1, {}},
        {94, SectorForm::Mode1, {}},
        {95, SectorForm::Mode1, slice(data, 95, 2048)},
        {100, SectorForm::Mode1, {}},
    };
    for (const Case& c : cases) {
        SectorForm form{};
        const Bytes got = sector(s, c.lba, &form);
        EXPECT_EQ(got, c.bytes) << c.lba;
        EXPECT_EQ(s.written(c.lba), !c.bytes.empty()) << c.lba;
        if (!c.bytes.empty()) {
            EXPECT_EQ(form, c.form) << c.lba;
        }
    }

    // A run read stops where the form changes, and crosses runs of one form.
    Bytes out(std::size_t(200) * kMaxHostBlockSize);
    SectorStore::Run r = s.readRun(-150, 200, out.data());
    EXPECT_EQ(r.count, 190u);  // the zeros before 0 and the data up to the audio
    EXPECT_EQ(r.form, SectorForm::Mode1);
    EXPECT_EQ(Bytes(out.begin() + 150 * 2048, out.begin() + 190 * 2048),
              Bytes(data.begin(), data.begin() + 40 * 2048));
    EXPECT_EQ(s.readRun(90, 10, out.data()).count, 0u);
}

TEST(SectorStore, ZeroBlocksTakeNoRoomAndRoomDroppedIsGivenBack) {
    tvx::test::TempFolder cache("sectors");
    ScopedEnv env("XDG_CACHE_HOME", cache.path());
    SectorStore s;
    // 4096 blocks of which every 64th holds data: an eighth of a megabyte of real data.
    Bytes buf(std::size_t(4096) * 2048, 0);
    for (std::uint32_t i = 0; i < 4096; i += 64) tvx::putBE32(&buf[std::size_t(i) * 2048], i + 1);
    ASSERT_TRUE(s.write(0, SectorForm::DVD, buf.data(), 4096));
    EXPECT_LT(s.bytesOnDisk(), 64u * 4096 * 2);  // a page or two for each marked block
    Bytes out(std::size_t(4096) * kMaxHostBlockSize);
    const SectorStore::Run r = s.readRun(0, 4096, out.data());
    ASSERT_EQ(r.count, 4096u);
    EXPECT_TRUE(std::equal(buf.begin(), buf.end(), out.begin()));

    const Bytes data = blocks(1024, 2048, 3);
    ASSERT_TRUE(s.write(8192, SectorForm::DVD, data.data(), 1024));
    EXPECT_GE(s.bytesOnDisk(), data.size());
    s.erase(8192, 8192 + 1024);
    EXPECT_LT(s.bytesOnDisk(), data.size() / 4);
    EXPECT_EQ(sector(s, 64), slice(buf, 64, 2048));  // what stays is untouched
}

TEST(SectorStore, ACopyKeepsItsSectorsWhileTheOriginalIsRewritten) {
    SectorStore original;
    const Bytes a = blocks(64, 2048, 4), b = blocks(64, 2048, 5), c = blocks(16, 2048, 6);
    ASSERT_TRUE(original.write(0, SectorForm::DVD, a.data(), 64));
    const SectorStore copy = original;

    ASSERT_TRUE(original.write(0, SectorForm::DVD, b.data(), 64));  // a rewrite, as on a DVD+RW
    original.erase(32, 48);
    SectorStore second = copy;
    ASSERT_TRUE(second.write(8, SectorForm::DVD, c.data(), 16));  // copies write apart

    for (std::uint32_t i : {0u, 7u, 8u, 23u, 24u, 40u, 63u}) {
        EXPECT_EQ(sector(copy, std::int32_t(i)), slice(a, i, 2048)) << i;
        EXPECT_EQ(sector(original, std::int32_t(i)), i >= 32 && i < 48 ? Bytes{} : slice(b, i, 2048)) << i;
        EXPECT_EQ(sector(second, std::int32_t(i)),
                  i >= 8 && i < 24 ? slice(c, i - 8, 2048) : slice(a, i, 2048))
            << i;
    }
}

TEST(SectorStore, ImageFileSectorsAreReadInPlace) {
    tvx::test::TempFolder dir("sectors");
    const Bytes pcm = blocks(3, 2352, 7);
    const std::string path = dir.write("t.pcm", Bytes(pcm.begin(), pcm.end() - 1000));  // a short last block
    std::string error;
    auto file = ImageFile::open(path, &error);
    ASSERT_TRUE(file) << error;
    EXPECT_FALSE(ImageFile::open(dir.path(), &error));  // a folder is no image
    EXPECT_FALSE(error.empty());

    SectorStore s;
    s.writeFromFile(10, SectorForm::Audio, file, 0, 3);
    EXPECT_EQ(sector(s, 10), slice(pcm, 0, 2352));
    EXPECT_EQ(sector(s, 11), slice(pcm, 1, 2352));
    Bytes last = slice(pcm, 2, 2352);
    std::fill(last.end() - 1000, last.end(), 0);  // past the file's end: zeros
    EXPECT_EQ(sector(s, 12), last);
    EXPECT_EQ(s.bytesOnDisk(), 0u);  // nothing copied
}

TEST(SectorStore, ItsFileIsUnnamedInAPrivateFolderOrInMemoryWhenNoFolderCanBeHad) {
    tvx::test::TempFolder cache("sectors");
    const Bytes data = blocks(8, 2048, 8);
    {
        ScopedEnv env("XDG_CACHE_HOME", cache.path());
        SectorStore s;
        ASSERT_TRUE(s.write(0, SectorForm::DVD, data.data(), 8));
        const std::string folder = simulatedMediaFolder();
        EXPECT_EQ(folder, cache.path() + "/torvane-x/simulated-media");
        struct stat st {};
        ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_TRUE(std::filesystem::is_empty(folder));  // no name to collide with or leave behind
        EXPECT_EQ(sector(s, 7), slice(data, 7, 2048));
    }
    // A cache "folder" that is a file: the disc still works.
    ScopedEnv env("XDG_CACHE_HOME", cache.write("not-a-folder", "x"));
    SectorStore s;
    ASSERT_TRUE(s.write(0, SectorForm::DVD, data.data(), 8));
    EXPECT_EQ(sector(s, 3), slice(data, 3, 2048));
}

// A write the medium's file cannot take (here: past the file-size limit) is refused with a write
// error and leaves the sectors unwritten; written sectors stay, and the write succeeds once there
// is room.
TEST(SectorStore, AWriteTheDiscFileCannotTakeFailsWithAWriteError) {
    simtest::Harness h;
    h.drive->insertMedium(dvdPlusRW(true));
    const Bytes first = blocks(32, 2048, 9), second = blocks(32, 2048, 10);
    ASSERT_EQ(simtest::senseOf(h.write10(0, 32, first)), simtest::kGood);

    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit tight = old;
    tight.rlim_cur = 32 * 2048;  // the file holds the first write and no more
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
    const simtest::Sense refused = simtest::senseOf(h.write10(32, 32, second));
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);

    EXPECT_EQ(refused, (simtest::Sense{3, 0x0C, 0x00}));
    EXPECT_EQ(h.read10(32, 1), Bytes(2048, 0));
    EXPECT_EQ(h.read10(0, 32), first);
    ASSERT_EQ(simtest::senseOf(h.write10(32, 32, second)), simtest::kGood);
    EXPECT_EQ(h.read10(32, 32), second);
}
