// The disc queries on simulated drives: the description of each medium (read back against cd-info
// on the exported disc), read-only drives, disc-image files (against tools/kcd_dump.py), CD-Text
// (against cdrskin), raw disc information, simple track reads and the CD origin of a file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/burn/cdtext/CDText.h"
#include "engine/burn/imagefile/KCDImageFile.h"
#include "engine/burn/queries/DiscQueries.h"
#include "platform/core/ByteOrder.h"
#include "platform/simdrive/DiscExport.h"
#include "platform/simdrive/Fixtures.h"
#include "tests/support/Commands.h"
#include "tests/support/SimDeviceLayer.h"
#include "tests/support/TempFolder.h"

using namespace tvx::simdrive;
using tvx::test::capture;
using tvx::test::onPath;

namespace {

std::vector<std::uint8_t> pattern(std::size_t blocks, std::uint8_t seed) {
    std::vector<std::uint8_t> v(blocks * 2048);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = std::uint8_t(seed + i * 7 + (i >> 11));
    return v;
}

struct Disc {
    std::unique_ptr<GDT_DiscInfo, decltype(&std::free)> info{nullptr, &std::free};
    tvx::Status status = 0;
};

Disc describe(DC_DeviceRef ref) {
    GDT_DiscInfo* raw = nullptr;
    Disc d;
    d.status = GDT_GetDiscInfo(ref, &raw, nullptr);
    d.info.reset(raw);
    return d;
}

class DiscQueriesTest : public ::testing::Test, protected tvx::test::SimDeviceLayer {
  protected:
    // A further drive on the same registry: a writer, or a read-only drive without the authoring
    // interface.
    DC_DeviceRef plug(const std::string& name, const SimMedium& medium, bool authoring = true) {
        tvx::device::SimDriveConfig c;
        c.deviceName = name;
        c.properties.authoring = authoring;
        c.properties.vendor = "TVXSIM";
        c.properties.product = authoring ? "DVD-RW SIMWRITER" : "CD-ROM SIMREADER";
        auto d = std::make_shared<SimMmcDrive>(SimDriveSpec{}, fake);
        d->insertMedium(medium, false);
        c.target = d;
        const std::string p = backend->plugDrive(c);
        tvx::RunLoop::current().pumpUntilIdle();
        return tvx::test::listedRefOf(p);
    }
};

// One line of cd-info's track list: number, LSN and whether it is audio.
struct CdInfoTrack {
    int number;
    std::uint32_t lsn;
    bool audio;
};
std::vector<CdInfoTrack> cdInfoTracks(const std::string& out, std::uint32_t* leadOut) {
    std::vector<CdInfoTrack> tracks;
    static const std::regex line(R"(\n\s*(\d+): \d\d:\d\d:\d\d\s+(\d+) (\w+))");
    for (std::sregex_iterator it(out.begin(), out.end(), line), end; it != end; ++it) {
        const int n = std::stoi((*it)[1]);
        const auto lsn = std::uint32_t(std::stoul((*it)[2]));
        if ((*it)[3] == "leadout")
            *leadOut = lsn;
        else
            tracks.push_back({n, lsn, (*it)[3] == "audio"});
    }
    return tracks;
}

}  // namespace

TEST_F(DiscQueriesTest, EachMediumIsDescribedAsItsStructureSays) {
    struct Case {
        const char* name;
        SimMedium medium;
        std::uint8_t status, isDVD, kind, erasable;
        std::uint16_t sessions, tracks, audio;
    };
    std::vector<Case> cases;
    cases.push_back({"blank CD-R", blankCDR(), 0, 0, 0, 0, 0, 0, 0});
    cases.push_back({"blank DVD-R", blankDVDR(), 0, 1, 2, 0, 0, 0, 0});
    cases.push_back({"closed audio CD", fixtures::pressedAudioCD(std::vector<std::uint32_t>(10, 900)), 1, 0,
                     0, 0, 1, 10, 10});
    cases.push_back({"appendable data CD", fixtures::openTwoSessionDataCD(pattern(40, 1), pattern(30, 2)), 2,
                     0, 0, 0, 2, 2, 0});
    cases.push_back(
        {"mixed-mode CD", fixtures::mixedModeCD(pattern(60, 3), {500, 700}), 1, 0, 0, 0, 1, 3, 2});
    cases.push_back({"closed CD-RW", fixtures::writtenCDRW(pattern(20, 4)), 1, 0, 0, 1, 1, 1, 0});
    cases.push_back({"formatted DVD+RW", dvdPlusRW(true), 1, 1, 5, 1, 1, 1, 0});
    cases.push_back({"unformatted DVD+RW", dvdPlusRW(false), 0, 1, 5, 1, 0, 0, 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        drive.reset();
        if (ref != kDC_NoDevice) backend->unplugDrive(path);
        ASSERT_NE(insert(c.medium), kDC_NoDevice);
        const Disc d = describe(ref);
        ASSERT_EQ(d.status, 0);
        const GDT_DiscInfo& i = *d.info;
        EXPECT_EQ(i.discStatus, c.status);
        EXPECT_EQ(i.isDVD, c.isDVD);
        EXPECT_EQ(i.dvdKind, c.kind);
        EXPECT_EQ(i.erasable, c.erasable);
        EXPECT_EQ(i.sessions, c.sessions);
        EXPECT_EQ(i.tracks, c.tracks);
        EXPECT_EQ(i.audioTracks, c.audio);
        const SimMedium& m = c.medium;
        if (c.status == 0) {
            EXPECT_EQ(i.track[0].length, 0u);  // the one entry of a blank disc, all zero
            EXPECT_EQ(i.usedBlocks, 0u);
        }
        if (c.status == 0 && !c.isDVD) {
            // The blocks before the last possible lead-out start (an MSF address, 00:02:00 being
            // block 0): what READ TRACK INFORMATION counts free, not the lead-out's frames.
            EXPECT_EQ(i.freeBlocks, std::uint32_t(m.lastLeadOutStart));
            EXPECT_EQ(i.freeBlocks, m.freeBlocks());
        }
        if (c.status == 0 && c.isDVD && c.kind == 2) {
            EXPECT_EQ(i.freeBlocks, m.capacity);
        }
        // A DVD+RW, however complete, is written over whole; nothing else that is complete is.
        EXPECT_EQ(GDT_IsOverwritable(i), c.kind == 5);
        if (c.status == 1) {
            EXPECT_EQ(i.freeBlocks, c.kind == 5 ? m.capacity : 0u);
        }
        if (c.status == 2) {
            EXPECT_EQ(i.freeBlocks, m.freeBlocks());
        }
        // Every track as the medium holds it; the empty session of the appendable disc counts nowhere.
        std::uint64_t largest = 0;
        for (std::uint16_t t = 0; t < i.tracks && t < m.tracks.size(); ++t) {
            const SimTrack& st = m.tracks[t];
            EXPECT_EQ(i.track[t].track, st.number);
            EXPECT_EQ(i.track[t].session, st.session);
            EXPECT_EQ(i.track[t].start, std::uint32_t(st.start));
            EXPECT_EQ(i.track[t].length, st.size);
            EXPECT_EQ(i.track[t].trackType, st.isAudio() ? 0 : 8);
            largest = std::max<std::uint64_t>(largest, st.size);
        }
        if (i.tracks > 0 && !c.isDVD) {
            EXPECT_EQ(i.usedBlocks, std::uint32_t(m.tracks.back().end()));
            EXPECT_EQ(i.largestTrack, largest);
        }
    }
}

TEST_F(DiscQueriesTest, CdInfoOnTheExportAgreesOnTracksAddressesKindsAndUsedBlocks) {
    if (!onPath("cd-info")) GTEST_SKIP() << "cd-info not installed (scripts/install-deps.sh)";
    const std::vector<std::pair<const char*, SimMedium>> discs = {
        {"audio", fixtures::pressedAudioCD({1000, 450, 2000})},
        {"mixed", fixtures::mixedModeCD(pattern(80, 5), {600, 300})},
        {"data", fixtures::closedDataCD(pattern(120, 6))},
        {"rw", fixtures::writtenCDRW(pattern(50, 7))},
        {"two sessions", fixtures::openTwoSessionDataCD(pattern(40, 1), pattern(30, 2))},
    };
    for (const auto& [name, medium] : discs) {
        SCOPED_TRACE(name);
        drive.reset();
        if (ref != kDC_NoDevice) backend->unplugDrive(path);
        ASSERT_NE(insert(medium), kDC_NoDevice);
        const Disc d = describe(ref);
        ASSERT_EQ(d.status, 0);
        tvx::test::TempFolder tmp;
        std::string error;
        ASSERT_TRUE(exportDisc(medium, WriteRecord{}, tmp.path(), &error)) << error;
        const std::string out =
            capture("cd-info --no-device-info --no-cddb --cue-file=" + tmp.file("disc.cue"));
        std::uint32_t leadOut = 0;
        const auto tracks = cdInfoTracks(out, &leadOut);
        ASSERT_EQ(tracks.size(), d.info->tracks) << out;
        for (std::size_t t = 0; t < tracks.size(); ++t) {
            EXPECT_EQ(tracks[t].number, d.info->track[t].track);
            EXPECT_EQ(tracks[t].lsn, d.info->track[t].start) << out;
            EXPECT_EQ(tracks[t].audio, d.info->track[t].trackType == 0);
        }
        EXPECT_EQ(leadOut, d.info->usedBlocks) << out;
    }
}

TEST_F(DiscQueriesTest, ADrivesHeldByThisProcessStillReportsItsFreeBlocks) {
    const SimMedium m = fixtures::openTwoSessionDataCD(pattern(40, 1), pattern(30, 2));
    ASSERT_NE(insert(m), kDC_NoDevice);
    const std::uint32_t free = describe(ref).info->freeBlocks;
    EXPECT_EQ(free, m.freeBlocks());
    ASSERT_EQ(GDT_GetDiscInfo(ref, nullptr, nullptr), tvx::kErrBadArgument);
    ASSERT_EQ(DC_LockDevice(ref, 1), 0);  // a reservation: the platform's interface answers -1 now
    const Disc held = describe(ref);
    ASSERT_EQ(held.status, 0);
    EXPECT_EQ(held.info->freeBlocks, free);
    EXPECT_EQ(held.info->tracks, 2);
}

TEST_F(DiscQueriesTest, BadReferencesAndAnEmptyDriveAnswerErrors) {
    GDT_DiscInfo* info = nullptr;
    EXPECT_EQ(GDT_GetDiscInfo(kDC_NoDevice, &info, nullptr), tvx::kErrBadArgument);
    EXPECT_EQ(GDT_GetDiscInfo(kDC_ImageDeviceRef, &info, nullptr), tvx::kErrBadArgument);
    ASSERT_NE(insert(blankCDR()), kDC_NoDevice);
    drive->removeMedium();
    MMC_SenseData sense{};
    EXPECT_NE(GDT_GetDiscInfo(ref, &info, &sense), 0);
    EXPECT_EQ(info, nullptr);
    EXPECT_EQ(sense.code, 0x3A);  // medium not present, passed on
}

TEST_F(DiscQueriesTest, AReadOnlyDriveIsDescribedFromTheSystemsTableOfContents) {
    tvx::test::TempFolder tmp;
    // Three audio tracks with gaps of 150 between them: the raw file runs from LBA 0 to the lead-out.
    SessionSource s;
    for (std::uint32_t blocks : {300u, 200u, 400u}) {
        TrackSource t;
        t.audio = true;
        t.blocks = blocks;
        t.pregap = s.tracks.empty() ? 150 : 150;
        s.tracks.push_back(t);
    }
    SimMedium cd = writtenDisc(Profile::CDROM, {s}, false);
    const DC_DeviceRef reader = plug("sr1", cd, false);
    ASSERT_NE(reader, kDC_NoDevice);
    const Disc d = describe(reader);
    ASSERT_EQ(d.status, 0);
    const GDT_DiscInfo& i = *d.info;
    EXPECT_EQ(i.discStatus, 1);
    ASSERT_EQ(i.tracks, 3);
    EXPECT_EQ(i.audioTracks, 3);
    EXPECT_EQ(i.freeBlocks, 0u);
    for (int t = 0; t < 3; ++t) EXPECT_EQ(i.track[t].start, std::uint32_t(cd.tracks[t].start));
    // Each track its every block, up to the next track's pregap or the lead-out: a copy and an
    // extraction take the same.
    EXPECT_EQ(i.track[0].length, 300u);
    EXPECT_EQ(i.track[1].length, 200u);
    EXPECT_EQ(i.track[2].length, 400u);
    EXPECT_EQ(i.usedBlocks, i.track[0].length + i.track[1].length + i.track[2].length);
    EXPECT_EQ(i.largestSession, i.usedBlocks);

    // The raw device path comes along for the reader of its sectors.
    std::string raw;
    GDT_DiscInfo* again = nullptr;
    ASSERT_EQ(discInfoFromPureReader(reader, &again, nullptr, &raw), 0);
    std::free(again);
    EXPECT_EQ(raw, "/dev/sr1");
    // Without a disc there is no table: -1.
    EXPECT_EQ(describe(plug("sr2", blankCDR(), false)).status, kGDT_ErrUnavailable);
}

namespace {

// Writes an image with one session per entry of `sessions` (tracks of `blocks` each, by kind).
void writeImage(const std::string& path,
                const std::vector<std::vector<std::pair<std::uint16_t, std::uint32_t>>>& sessions) {
    CDImageFile f;
    ASSERT_EQ(f.Open(path.c_str(), true), 0);
    std::uint16_t number = 1;
    std::int32_t start = 0;
    for (const auto& tracks : sessions) {
        KCDSESSION s{};
        s.firstTrack = number;
        s.trackCount = std::uint16_t(tracks.size());
        s.alwaysOne = 1;
        s.kind = tracks.front().first == 0 ? 0 : 1;
        s.startAddress = start;
        ASSERT_EQ(f.NewSession(&s), 0);
        for (const auto& [kind, blocks] : tracks) {
            KCDTRACK t{};
            t.number = number++;
            t.kind = kind;
            t.blockSize = KCDStoredBlockSize(kind);  // as the image writer stores each kind
            t.startAddress = start;
            ASSERT_EQ(f.NewTrack(&t), 0);
            std::vector<std::uint8_t> data(std::size_t(blocks) * t.blockSize, 0x5A);
            ASSERT_EQ(f.WriteData(data.data(), blocks), 0);
            ASSERT_EQ(f.CloseTrack(), 0);
            start += std::int32_t(blocks) + 150;
        }
        ASSERT_EQ(f.CloseSession(), 0);
        start += 11400;
    }
    ASSERT_EQ(f.Close(), 0);
}

}  // namespace

TEST(DiscImageInfo, AgreesWithTheIndependentReaderOfTheFile) {
    if (!onPath("python3")) GTEST_SKIP() << "python3 not installed";
    tvx::test::TempFolder tmp;
    struct Case {
        std::vector<std::vector<std::pair<std::uint16_t, std::uint32_t>>> sessions;
        std::uint32_t gaps;
    };
    const std::vector<Case> cases = {
        {{{{1, 40}, {0, 30}}}, 0},
        {{{{0, 30}}, {{1, 20}, {3, 10}}}, 11402},
        {{{{0, 30}}, {{5, 20}}, {{4, 10}}}, 11402 + 6902},
    };
    for (std::size_t c = 0; c < cases.size(); ++c) {
        SCOPED_TRACE(c);
        const std::string image = tmp.file("disc" + std::to_string(c) + ".kcd");
        writeImage(image, cases[c].sessions);
        GDT_DiscInfo* raw = nullptr;
        ASSERT_EQ(GDT_GetCDImageInfo(image.c_str(), &raw), 0);
        std::unique_ptr<GDT_DiscInfo, decltype(&std::free)> info(raw, &std::free);
        // The dump's numbers, one track a line: "number kind blockSize length startAddress".
        const std::string dump = capture("python3 " TVX_SOURCE_DIR "/tools/kcd_dump.py " + image +
                                         " | python3 -c 'import json,sys; d=json.load(sys.stdin); "
                                         "print(len(d[\"sessions\"])); "
                                         "[print(t[\"number\"], t[\"kind\"], t[\"blockSize\"], "
                                         "t[\"length\"], t[\"startAddress\"]) for t in d[\"tracks\"]]'");
        std::istringstream in(dump);
        int sessions = 0;
        in >> sessions;
        EXPECT_EQ(info->sessions, sessions) << dump;
        std::uint64_t used = 0;
        int n = 0;
        for (int number, kind, blockSize, length, start; in >> number >> kind >> blockSize >> length >> start;
             ++n) {
            ASSERT_LT(n, info->tracks);
            const GDT_TrackEntry& e = info->track[n];
            EXPECT_EQ(e.track, number);
            EXPECT_EQ(e.start, std::uint32_t(start));
            EXPECT_EQ(e.length, std::uint32_t(length / blockSize));
            const int type = kind == 0 ? 0 : kind == 3 ? 10 : kind == 4 ? 12 : kind == 5 ? 9 : 8;
            EXPECT_EQ(e.trackType, type);
            used += e.length;
        }
        EXPECT_EQ(n, info->tracks);
        EXPECT_EQ(info->discStatus, 1);
        EXPECT_EQ(info->freeBlocks, 0u);
        EXPECT_EQ(info->usedBlocks, used + cases[c].gaps);
        // The totals a drive's disc gives, counted from the tracks written.
        std::uint32_t audio = 0, largestTrack = 0, largestSession = 0;
        for (const auto& session : cases[c].sessions) {
            std::uint32_t sum = 0;
            for (const auto& [kind, blocks] : session) {
                audio += kind == 0;
                largestTrack = std::max(largestTrack, blocks);
                sum += blocks;
            }
            largestSession = std::max(largestSession, sum);
        }
        EXPECT_EQ(info->audioTracks, audio);
        EXPECT_EQ(info->largestTrack, largestTrack);
        EXPECT_EQ(info->largestSession, largestSession);
    }
    GDT_DiscInfo* none = nullptr;
    EXPECT_EQ(GDT_GetCDImageInfo("", &none), tvx::kErrBadArgument);
    EXPECT_EQ(GDT_GetCDImageInfo(tmp.file("missing.kcd").c_str(), &none), kKCD_ErrCannotOpen);
    EXPECT_EQ(GDT_GetCDImageInfo(tmp.write("not.kcd", std::string(100000, 'x')).c_str(), &none),
              kKCD_ErrNotImage);
}

namespace {

struct Texts {
    std::unique_ptr<char, decltype(&std::free)> block{nullptr, &std::free};
    std::uint16_t count = 0;
    const AudioCDText& operator[](int t) const {
        return reinterpret_cast<const AudioCDText*>(block.get())[t];
    }
};

// cdrskin's v07t sheet as "key = value" pairs, the values turned from ISO 8859-1 into UTF-8.
std::map<std::string, std::string> v07tEntries(const std::string& sheet) {
    std::map<std::string, std::string> out;
    std::istringstream in(sheet);
    for (std::string line; std::getline(in, line);) {
        const std::size_t eq = line.find(" = ");
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq);
        key.erase(key.find_last_not_of(' ') + 1);
        std::string value;
        for (unsigned char c : line.substr(eq + 3)) {
            if (c < 0x80) {
                value.push_back(char(c));
            } else {
                value.push_back(char(0xC0 | (c >> 6)));
                value.push_back(char(0x80 | (c & 0x3F)));
            }
        }
        out[key] = value;
    }
    return out;
}

Texts cdText(DC_DeviceRef ref) {
    Texts t;
    char* raw = nullptr;
    EXPECT_EQ(GDT_CDTEXTInfo(ref, &raw, &t.count), 0);
    t.block.reset(raw);
    return t;
}

}  // namespace

TEST_F(DiscQueriesTest, CDTextArrivesAsUTF8TextsThatCdrskinReadsAlike) {
    // Packs as this system writes them (ISO 8859-1): a Latin-1 performer and a track-2 title that
    // runs over two packs.
    AudioCDText t[3] = {};
    std::strcpy(t[0].cdTextTitle, "Opening");
    std::strcpy(t[1].cdTextTitle, "A second title longer than one pack");
    std::strcpy(t[1].cdTextPerformer, "Caf\xC3\xA9 Quartet");
    const AudioCDText* tracks[] = {&t[0], &t[1], &t[2]};
    CD_TEXT_PACK_DATA packs[kCDTextMaxPacks];
    const std::uint32_t n =
        CreateCDTextPacks(9, tracks, 3, "Album", "Ensemble", "", "", "", 0, packs, nullptr);
    ASSERT_GT(n, 0u);
    SimMedium disc = fixtures::pressedAudioCD({600, 700, 800});
    for (std::uint32_t i = 0; i < n; ++i) {
        CdTextPack p;
        std::memcpy(p.data(), &packs[i], 18);
        disc.cdText.push_back(p);
    }
    ASSERT_NE(insert(disc), kDC_NoDevice);
    const Texts x = cdText(ref);
    ASSERT_EQ(x.count, 4);
    EXPECT_STREQ(x[0].cdTextTitle, "Album");
    EXPECT_STREQ(x[0].cdTextPerformer, "Ensemble");
    EXPECT_STREQ(x[1].cdTextTitle, "Opening");
    EXPECT_STREQ(x[2].cdTextTitle, "A second title longer than one pack");
    EXPECT_STREQ(x[2].cdTextPerformer, "Caf\xC3\xA9 Quartet");
    EXPECT_STREQ(x[3].cdTextTitle, "");

    if (!onPath("cdrskin")) GTEST_SKIP() << "cdrskin not installed (scripts/install-deps.sh)";
    tvx::test::TempFolder tmp;
    std::string error;
    ASSERT_TRUE(exportDisc(disc, WriteRecord{}, tmp.path(), &error)) << error;
    const std::map<std::string, std::string> v07t =
        v07tEntries(capture("cd " + tmp.path() + " && cdrskin textfile_to_v07t=packs.cdt"));
    ASSERT_EQ(v07t.count("Text Code"), 1u);
    EXPECT_EQ(v07t.at("Text Code"), "8859");
    for (int track = 0; track <= 3; ++track) {
        SCOPED_TRACE(track);
        const std::string prefix = track == 0 ? "Album" : "Track 0" + std::to_string(track);
        const auto title = v07t.find(prefix + " Title");
        const auto artist = v07t.find(track == 0 ? "Artist Name" : prefix + " Artist");
        EXPECT_EQ(title == v07t.end() ? "" : title->second, x[track].cdTextTitle);
        EXPECT_EQ(artist == v07t.end() ? "" : artist->second, x[track].cdTextPerformer);
    }
}

TEST_F(DiscQueriesTest, ADiscWithoutCDTextGivesNoTexts) {
    ASSERT_NE(insert(fixtures::pressedAudioCD({600, 700})), kDC_NoDevice);
    const Texts x = cdText(ref);
    EXPECT_EQ(x.count, 0);
    EXPECT_EQ(x.block, nullptr);
    char* texts = nullptr;
    std::uint16_t count = 7;
    EXPECT_EQ(GDT_CDTEXTInfo(kDC_ImageDeviceRef, &texts, &count), tvx::kErrBadArgument);
    EXPECT_EQ(GDT_CDTEXTInfo(ref, nullptr, &count), tvx::kErrBadArgument);
}

TEST_F(DiscQueriesTest, RawDiscInformationLeavesTheBytesTheDriveDidNotSend) {
    ASSERT_NE(insert(blankCDR()), kDC_NoDevice);  // the drive answers 34 bytes
    std::uint8_t buf[64];
    std::memset(buf, 1, sizeof buf);
    ASSERT_EQ(GDT_GetMMCDiscInfo(ref, buf, sizeof buf, nullptr), 0);
    EXPECT_EQ(tvx::getBE16(buf), 32);
    for (int i = 34; i < 64; ++i) EXPECT_EQ(buf[i], 1) << i;
    ASSERT_EQ(DC_LockDevice(ref, 1), 0);  // as the erase panel's reservation has it
    std::memset(buf, 1, sizeof buf);
    ASSERT_EQ(GDT_GetMMCDiscInfo(ref, buf, sizeof buf, nullptr), 0);
    EXPECT_EQ(buf[34], 1);
}

TEST_F(DiscQueriesTest, SimpleTrackLayoutsReadTheTracksUserData) {
    SessionSource s;
    TrackSource audio;
    audio.audio = true;
    audio.bytes.resize(20 * 2352);
    for (std::size_t i = 0; i < audio.bytes.size(); ++i) audio.bytes[i] = std::uint8_t(i * 13);
    TrackSource mode1;
    mode1.bytes = pattern(20, 9);
    TrackSource mode2;
    mode2.dataMode = 2;
    mode2.bytes = pattern(20, 11);
    s.tracks = {mode1, audio, mode2};
    const SimMedium m = writtenDisc(Profile::CDROM, {s}, false);
    ASSERT_NE(insert(m), kDC_NoDevice);
    struct Expect {
        std::uint16_t params, blockSize;
    };
    const Expect expected[3] = {{0x0810, 2048}, {0x0410, 2352}, {0x0058, 2336}};
    for (int t = 0; t < 3; ++t) {
        SCOPED_TRACE(t + 1);
        std::uint16_t params = 0, blockSize = 0;
        std::uint32_t size = 0, start = 0;
        ASSERT_EQ(
            GDT_GetSimepleTrackInfo(ref, std::uint16_t(t + 1), &params, &blockSize, &size, &start, nullptr),
            0);
        EXPECT_EQ(params, expected[t].params);
        EXPECT_EQ(blockSize, expected[t].blockSize);
        EXPECT_EQ(start, std::uint32_t(m.tracks[t].start));
        EXPECT_EQ(size, m.tracks[t].size);
        std::vector<std::uint8_t> got(std::size_t(4) * blockSize);
        ASSERT_EQ(
            GDT_GetTrackUserData(ref, params, start + 2, 4, got.data(), std::uint32_t(got.size()), nullptr),
            0);
        // What the disc holds at those blocks.
        const std::vector<std::uint8_t>& src = s.tracks[t].bytes;
        if (t == 1) {
            EXPECT_TRUE(std::equal(got.begin(), got.end(), src.begin() + 2 * 2352));
        } else {
            for (int b = 0; b < 4; ++b) {
                const std::size_t user = t == 0 ? 0 : 8;  // Mode 2 Form 1: 8 sub-header bytes first
                EXPECT_TRUE(std::equal(got.begin() + b * blockSize + user,
                                       got.begin() + b * blockSize + user + 2048,
                                       src.begin() + (2 + b) * 2048));
            }
        }
    }
    std::uint16_t params = 0, blockSize = 0;
    std::uint32_t size = 0;
    EXPECT_EQ(GDT_GetSimepleTrackInfo(ref, 1, &params, &blockSize, &size, nullptr, nullptr),
              tvx::kErrBadArgument);
    EXPECT_EQ(GDT_GetTrackUserData(ref, 0x0810, 0, 1, nullptr, 2048, nullptr), tvx::kErrBadArgument);
    std::uint8_t one[2048];
    EXPECT_EQ(GDT_GetTrackUserData(ref, 0x0810, 0, 1, one, 0, nullptr), tvx::kErrBadArgument);
}

TEST_F(DiscQueriesTest, WriteContinueDrivesAreTheListedSonyModels) {
    struct Case {
        const char* vendor;
        const char* product;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {"SONY", "CD-RW  CRX100E", 1},
        {"SONY", "CD-RW  CRX10U 2", 1},  // the 13-character entry matches any continuation
        {"SONY", "CD-RW CRX100E", 0},    // one blank
        {"TVXSIM", "CD-RW  CRX100E", 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.product);
        tvx::device::SimDriveConfig cfg;
        cfg.deviceName = "sr" + std::to_string(5 + n++);
        cfg.target = std::make_shared<tvx::device::ScriptedTarget>(
            tvx::device::ScriptedTarget::Identity{c.vendor, c.product, "1.0"});
        const std::string p = backend->plugDrive(cfg);
        tvx::RunLoop::current().pumpUntilIdle();
        EXPECT_EQ(GDT_isSONYWriteContinueDrive(tvx::test::listedRefOf(p)), c.expected);
    }
}

TEST_F(DiscQueriesTest, AFileOnAMountedCDNamesItsDriveAndNoOtherFileDoes) {
    tvx::test::TempFolder tmp;
    const std::string mount = tmp.mkdir("media/DISC");
    const std::string file = tmp.write("media/DISC/song.aiff", "x");
    const DC_DeviceRef sr1 = plug("sr1", fixtures::pressedAudioCD({600}));
    const DC_DeviceRef sr10 = plug("sr10", fixtures::closedDataCD(pattern(10, 1)));
    const DC_DeviceRef sr11 = plug("sr11", blankDVDR());
    ASSERT_NE(sr1, kDC_NoDevice);
    ASSERT_NE(sr10, kDC_NoDevice);
    backend->addMount("/dev/sr10", mount);
    backend->addMount("/dev/sr11", tmp.mkdir("media/DVD"));
    DC_DeviceRef out = 12345;
    EXPECT_EQ(GDT_IsPathFromCDROM(file.c_str(), &out), 1);
    EXPECT_EQ(out, sr10);
    EXPECT_EQ(GDT_IsPathFromCDROM((mount + "/../DISC/./song.aiff").c_str(), nullptr), 1);

    out = 12345;
    const std::string dvdFile = tmp.write("media/DVD/movie", "x");
    const std::string elsewhere = tmp.write("home/notes.txt", "x");
    EXPECT_EQ(GDT_IsPathFromCDROM(dvdFile.c_str(), &out), 0);  // a DVD is no CD
    EXPECT_EQ(GDT_IsPathFromCDROM(elsewhere.c_str(), &out), 0);
    EXPECT_EQ(GDT_IsPathFromCDROM(tmp.file("media/DISC/missing").c_str(), &out), 0);
    EXPECT_EQ(GDT_IsPathFromCDROM(nullptr, &out), 0);
    EXPECT_EQ(out, 12345u);
    (void)sr11;
}
