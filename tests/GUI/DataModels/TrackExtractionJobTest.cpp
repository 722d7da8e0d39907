// The extraction's worker body over a track source of the test's own: the file it leaves for audio
// and data tracks, the names it proposes, Cancel, and what a failed start, a read error and a
// failing file leave behind (only whole blocks written, the header counting exactly them).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "GUI/DataModels/TrackExtractionJob.h"
#include "platform/core/ByteOrder.h"
#include "tests/support/TempFolder.h"

using namespace tvx::gui;

namespace {

// A track of `blocks` blocks of `size` bytes whose bytes are a counter; reads fail from block
// `failAt` on with status -1191; `onRead` runs before each read.
struct FakeTrack {
    std::uint16_t size = 2352;
    std::uint32_t blocks = 0;
    std::uint32_t failAt = 0xFFFFFFFF;
    bool opens = true;
    std::uint32_t next = 0;
    int starts = 0, ends = 0, reads = 0;
    std::function<void()> onRead;

    TrackSource source() {
        TrackSource s;
        s.start = [this](DC_DeviceRef, std::uint16_t, std::uint16_t* bs, std::uint32_t* n) -> std::uint32_t {
            ++starts;
            if (!opens) return 0;
            *bs = size;
            *n = blocks;
            return 7;
        };
        s.next = [this](std::uint32_t handle, std::uint32_t count, void* buffer, std::uint32_t length,
                        std::uint32_t* read) -> std::int16_t {
            ++reads;
            EXPECT_EQ(handle, 7u);
            EXPECT_GE(length, count * size);
            if (onRead) onRead();
            *read = 0;
            if (next + count > failAt) return -1191;
            const std::uint32_t n = std::min(count, blocks - next);
            auto* out = static_cast<std::uint8_t*>(buffer);
            for (std::size_t i = 0; i < std::size_t(n) * size; ++i)
                out[i] = std::uint8_t((std::size_t(next) * size + i) * 7);
            next += n;
            *read = n;
            return 0;
        };
        s.end = [this](std::uint32_t, bool release) {
            EXPECT_TRUE(release);
            ++ends;
        };
        return s;
    }
};

std::string readAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// The RIFF size and data size of a WAVE file's header.
std::pair<std::uint32_t, std::uint32_t> headerSizes(const std::string& file) {
    if (file.size() < 44) return {0xFFFFFFFF, 0xFFFFFFFF};
    const auto* b = reinterpret_cast<const std::uint8_t*>(file.data());
    return {tvx::getLE32(b + 4), tvx::getLE32(b + 40)};
}

struct Extraction : ::testing::Test {
    tvx::test::TempFolder tmp{"tvx-extract"};
    ExtractionProgress progress;
    FakeTrack track;
    ExtractionResult run(bool audio, const std::string& name = "out.wav") {
        return runTrackExtraction(track.source(), 1, 2, audio, tmp.file(name), progress);
    }
};

}  // namespace

TEST_F(Extraction, AudioAndDataFiles) {
    struct Case {
        bool audio;
        std::uint16_t size;
        std::uint32_t blocks;
        std::size_t fileBytes;
    } cases[] = {{true, 2352, 0, 0},  // nothing to read: no file
                 {true, 2352, 1, 2396},
                 {true, 2352, 70, 44 + 70 * 2352},
                 {false, 2048, 33, 33 * 2048}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.blocks));
        track = FakeTrack{};
        track.size = c.size;
        track.blocks = c.blocks;
        const ExtractionResult r = run(c.audio);
        EXPECT_EQ(r.outcome, c.blocks ? ExtractionOutcome::finished : ExtractionOutcome::notReadable);
        const std::string file = readAll(tmp.file("out.wav"));
        ASSERT_EQ(file.size(), c.fileBytes);
        EXPECT_EQ(progress.blocksRead.load(), c.blocks);
        EXPECT_EQ(progress.blockCount.load(), c.blocks);
        EXPECT_EQ(track.ends, 1);
        if (c.audio && c.blocks) {
            const std::uint32_t n = c.blocks * 2352;
            EXPECT_EQ(headerSizes(file), std::make_pair(n + 36, n));
            EXPECT_EQ(file.substr(0, 4), "RIFF");
            EXPECT_EQ(file.substr(8, 8), "WAVEfmt ");
            EXPECT_EQ(file.substr(36, 4), "data");
        }
        // The blocks follow as read.
        const std::size_t start = c.audio ? 44 : 0;
        for (std::size_t i = 0; i + start < file.size(); i += 997)
            ASSERT_EQ(std::uint8_t(file[start + i]), std::uint8_t(i * 7)) << i;
    }
    EXPECT_EQ(proposedTrackFileName(3, true), "Track03.wav");
    EXPECT_EQ(proposedTrackFileName(12, false), "Track12");
}

TEST_F(Extraction, ACancelLeavesNoFile) {
    track.blocks = 1000;
    track.onRead = [this] {
        if (progress.blocksRead.load() >= 100) progress.cancel.store(true);
    };
    const ExtractionResult r = run(true);
    EXPECT_EQ(r.outcome, ExtractionOutcome::cancelled);
    EXPECT_GE(r.blocksWritten, 100u);
    EXPECT_LT(r.blocksWritten, 1000u);
    EXPECT_FALSE(std::filesystem::exists(tmp.file("out.wav")));
    EXPECT_FALSE(std::filesystem::exists(tmp.file("out.partial.wav")));
    EXPECT_EQ(track.ends, 1);
}

TEST_F(Extraction, FailuresNeverLeaveAFileThatLooksWhole) {
    // A start that fails: nothing is left.
    track.opens = false;
    EXPECT_EQ(run(true).outcome, ExtractionOutcome::notReadable);
    EXPECT_FALSE(std::filesystem::exists(tmp.file("out.wav")));
    EXPECT_EQ(track.ends, 0);

    // A read error at block 500: the 480 blocks before the failing read of 32.
    track = FakeTrack{};
    track.blocks = 1000;
    track.failAt = 500;
    ExtractionResult r = run(true);
    EXPECT_EQ(r.outcome, ExtractionOutcome::readError);
    EXPECT_EQ(r.status, -1191);
    EXPECT_EQ(r.blocksWritten, 480u);
    // Kept only under the partial name, its header counting exactly the blocks in it.
    EXPECT_FALSE(std::filesystem::exists(tmp.file("out.wav")));
    EXPECT_EQ(r.keptAs, tmp.file("out.partial.wav"));
    EXPECT_EQ(readAll(tmp.file("out.partial.wav")).size(), 44 + 480u * 2352);
    EXPECT_EQ(headerSizes(readAll(tmp.file("out.partial.wav"))).second, 480u * 2352);
    EXPECT_EQ(track.ends, 1);

    // A file in a missing folder: reported before the track is opened.
    track = FakeTrack{};
    track.blocks = 10;
    r = run(true, "missing/out.wav");
    EXPECT_EQ(r.outcome, ExtractionOutcome::cannotWrite);
    EXPECT_EQ(track.starts, 0);
    EXPECT_EQ(track.reads, 0);
}

TEST_F(Extraction, AFullDiskLeavesNoFile) {
    track.blocks = 1000;
    // The file may grow to just past 100 blocks; the write beyond fails (SIGXFSZ ignored).
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &old);
    rlimit before{};
    ::getrlimit(RLIMIT_FSIZE, &before);
    rlimit cap = before;
    cap.rlim_cur = 44 + 100 * 2352 + 1000;
    ::setrlimit(RLIMIT_FSIZE, &cap);
    const ExtractionResult r = run(true);
    ::setrlimit(RLIMIT_FSIZE, &before);
    ::sigaction(SIGXFSZ, &old, nullptr);
    EXPECT_EQ(r.outcome, ExtractionOutcome::cannotWrite);
    EXPECT_EQ(r.blocksWritten, 100u);
    EXPECT_FALSE(std::filesystem::exists(tmp.file("out.wav")));
    EXPECT_FALSE(std::filesystem::exists(tmp.file("out.partial.wav")));
    EXPECT_EQ(track.ends, 1);
}
