// Two scripted burns (commands sent by the test through a Harness) whose exported disc is read
// back by outside tools: a track-at-once data disc and a session-at-once audio disc with CD-Text.
// The simulated drive's own tests send them straight to the drive; the Linux back-end's tests send
// them through SG_IO on a mocked device node.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/simdrive/DiscExport.h"
#include "platform/simdrive/DriveDescription.h"
#include "tests/platform/simdrive/DriveHarness.h"
#include "tests/support/Commands.h"
#include "tests/support/TempFolder.h"

namespace simtest {

namespace exportburns {

using namespace tvx::simdrive;
namespace fs = std::filesystem;
using TempDir = tvx::test::TempFolder;

using tvx::test::capture;
using tvx::test::onPath;

inline Bytes readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

}  // namespace exportburns

using namespace exportburns;

inline void trackAtOnceDataBurnReadsBackWithIsoinfoAndCdInfo(Harness& h) {
    for (const char* tool : {"genisoimage", "isoinfo", "cd-info"})
        if (!onPath(tool)) GTEST_SKIP() << tool << " not installed (scripts/install-deps.sh)";
    TempDir tmp;
    fs::create_directories(fs::path(tmp.path()) / "src");
    std::ofstream(fs::path(tmp.path()) / "src" / "readme.txt") << "written by a simulated drive\n";
    ASSERT_EQ(std::system(("genisoimage -quiet -V SIMVOL -o " + (fs::path(tmp.path()) / "in.iso").string() +
                           " " + (fs::path(tmp.path()) / "src").string())
                              .c_str()),
              0);
    const Bytes iso = readAll(fs::path(tmp.path()) / "in.iso");
    ASSERT_EQ(iso.size() % 2048, 0u);
    const auto blocks = static_cast<std::uint32_t>(iso.size() / 2048);

    h.drive->insertMedium(blankCDR());
    ASSERT_EQ(senseOf(h.setWrite(1, 8, true, true)), kGood);
    for (std::uint32_t done = 0; done < blocks;) {
        const std::uint16_t n = static_cast<std::uint16_t>(std::min<std::uint32_t>(16, blocks - done));
        Bytes chunk(iso.begin() + std::ptrdiff_t(done) * 2048, iso.begin() + std::ptrdiff_t(done + n) * 2048);
        ASSERT_EQ(senseOf(h.write10(std::int32_t(done), n, chunk)), kGood);
        done += n;
    }
    ASSERT_EQ(senseOf(h.sync()), kGood);
    ASSERT_EQ(senseOf(h.closeTrack(1)), kGood);
    // A second track at the next writable address.
    const std::int32_t second = std::int32_t(tvx::getBE32(&h.trackInfo(0xFF)[8]));
    EXPECT_EQ(second, std::int32_t(blocks) + 152);
    ASSERT_EQ(h.writeRun(second, 300, 2048), kGood);
    ASSERT_EQ(senseOf(h.closeTrack(2)), kGood);
    ASSERT_EQ(senseOf(h.closeSession()), kGood);

    std::string error;
    ASSERT_TRUE(exportDisc(*h.drive->mediumSnapshot(), h.drive->writeRecord(), tmp.path(), &error)) << error;
    EXPECT_EQ(readAll(fs::path(tmp.path()) / "track01.iso"), iso);
    const std::string info = capture("isoinfo -d -i " + (fs::path(tmp.path()) / "track01.iso").string());
    EXPECT_NE(info.find("Volume id: SIMVOL"), std::string::npos) << info;
    const std::string cd = capture("cd-info --no-device-info --no-cddb --cue-file=" +
                                   (fs::path(tmp.path()) / "disc.cue").string());
    // Track list lines: "  1: 00:02:00  000000 data ..." with the LBA in the third column.
    char line[64];
    std::snprintf(line, sizeof line, "%06d", second);
    EXPECT_NE(cd.find("  1: 00:02:00  000000 data"), std::string::npos) << cd;
    EXPECT_NE(cd.find(line), std::string::npos) << cd;
    EXPECT_NE(cd.find("SIMVOL"), std::string::npos) << cd;
    const Bytes manifestBytes = readAll(fs::path(tmp.path()) / "manifest.json");
    const std::string manifest(manifestBytes.begin(), manifestBytes.end());
    EXPECT_NE(manifest.find("\"close track 2\""), std::string::npos);
}

inline void sessionAtOnceAudioBurnWithCdTextReadsBackWithCdInfoAndCdrskin(Harness& h) {
    for (const char* tool : {"cd-info", "cdrskin"})
        if (!onPath(tool)) GTEST_SKIP() << tool << " not installed (scripts/install-deps.sh)";
    TempDir tmp;
    h.drive->insertMedium(blankCDR(74));
    ASSERT_EQ(senseOf(h.setWrite(2, 8, true, false)), kGood);
    Bytes cue;
    cueEntry(cue, 0x01, 0, 0, 0x41, 0);
    cueEntry(cue, 0x01, 1, 0, 0x00, 0);
    cueEntry(cue, 0x01, 1, 1, 0x00, 150);
    cueEntry(cue, 0x01, 2, 0, 0x00, 150 + 1000);
    cueEntry(cue, 0x01, 2, 1, 0x00, 150 + 1000 + 150);
    cueEntry(cue, 0x01, 0xAA, 1, 0x01, 150 + 1000 + 150 + 600);
    ASSERT_EQ(senseOf(h.sendCue(cue)), kGood);
    const auto packs =
        buildCdTextPacks({{"Simulated Album", "The Testers"}, {"First Song", ""}, {"Second Song", ""}});
    const Bytes raw = toRaw(packs);
    const std::int32_t leadIn = msfToLba(97, 27, 0);
    std::size_t off = 0;
    for (std::int32_t lba = leadIn; lba < -150;) {
        const std::uint16_t n = static_cast<std::uint16_t>(std::min<std::int32_t>(1000, -150 - lba));
        Bytes b(std::size_t(n) * 96);
        for (auto& x : b) {
            x = raw[off];
            off = (off + 1) % raw.size();
        }
        ASSERT_EQ(senseOf(h.write10(lba, n, b)), kGood);
        lba += n;
    }
    ASSERT_EQ(h.writeRun(-150, 150 + 1000 + 150 + 600, 2352, 27), kGood);
    ASSERT_EQ(senseOf(h.sync()), kGood);
    std::string error;
    ASSERT_TRUE(exportDisc(*h.drive->mediumSnapshot(), h.drive->writeRecord(), tmp.path(), &error)) << error;
    EXPECT_EQ(fs::file_size(fs::path(tmp.path()) / "track01.pcm"), 1150u * 2352 - 150 * 2352);
    EXPECT_EQ(fs::file_size(fs::path(tmp.path()) / "track02.pcm"), 600u * 2352);
    const std::string cd = capture("cd-info --no-device-info --no-cddb --cue-file=" +
                                   (fs::path(tmp.path()) / "disc.cue").string());
    EXPECT_NE(cd.find("  1: 00:02:00  000000 audio"), std::string::npos) << cd;
    EXPECT_NE(cd.find("  2: 00:17:25  001150 audio"), std::string::npos) << cd;
    EXPECT_NE(cd.find("CD-TEXT for Disc:\n\tTITLE: Simulated Album\n\tPERFORMER: The Testers"),
              std::string::npos)
        << cd;
    EXPECT_NE(cd.find("CD-TEXT for Track  2:\n\tTITLE: Second Song"), std::string::npos) << cd;
    const std::string text = capture("cd " + tmp.path() + " && cdrskin textfile_to_v07t=packs.cdt");
    EXPECT_NE(text.find("Simulated Album"), std::string::npos) << text;
    EXPECT_NE(text.find("The Testers"), std::string::npos) << text;
    EXPECT_NE(text.find("Track 02 Title      = Second Song"), std::string::npos) << text;
    EXPECT_EQ(text.find("CRC"), std::string::npos) << text;
}

}  // namespace simtest
