// The disc copy window's decisions: the road of a copy (rows a-l, one drive, the same image file, an
// image too large for the format), the bytes of a copy's image, and the speed test's gate, plan,
// rate and outcome.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "GUI/DataModels/CopyDecision.h"
#include "engine/burn/imagefile/KCDImageFile.h"

using namespace tvx::gui;

namespace {

// Feeds hand-built disc records and facts to the copy window's decision functions and compares the
// answers, with no drive or window involved. Track lists go through disc(), which lays them out as
// a GDT_DiscInfo; CopyFacts then points at such records and decideCopy turns the facts into a
// road, a rule letter and message keys. The later tests take the same records on to image sizes,
// cache limits, the speed test's plan and its outcome. The shared discs are constants at namespace
// level, so the raw pointers held in the facts stay valid throughout.
struct Track {
    std::uint16_t type;
    std::uint32_t length;
    std::uint16_t session = 1;
};

// The record and its track entries are one C allocation, so free releases them together and delete
// would be wrong.
struct FreeDisc {
    void operator()(GDT_DiscInfo* d) const { std::free(d); }
};
using Disc = std::unique_ptr<GDT_DiscInfo, FreeDisc>;

// Builds a record with its tracks laid end to end: lengths 4000, 3000 and 3000 start at 0, 4000
// and 7000. Status 0 stands for a blank disc, 1 for a complete one and 2 for an appendable one.
// The used count is taken as given and not summed from the tracks, which lets a test leave a gap.
Disc disc(std::uint8_t status, std::uint32_t used, std::uint32_t free, bool dvd,
          const std::vector<Track>& tracks = {}) {
    // Room for one entry is asked for even when the list is empty; the track count below still
    // says 0.
    Disc d(GDT_NewDiscInfo(std::uint32_t(std::max<std::size_t>(1, tracks.size()))));
    d->discStatus = status;
    d->usedBlocks = used;
    d->freeBlocks = free;
    d->isDVD = dvd;
    d->tracks = std::uint16_t(tracks.size());
    std::uint32_t start = 0;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        d->track[i] = {tracks[i].session, std::uint16_t(i + 1), tracks[i].type, start, tracks[i].length};
        start += tracks[i].length;
        d->largestTrack = std::max(d->largestTrack, tracks[i].length);
    }
    // The last track's session number is taken as the count of sessions, so tracks must be listed
    // in session order. The largest session is not worked out here; a test that needs it sets it.
    d->sessions = tracks.empty() ? 0 : tracks.back().session;
    return d;
}

const Disc kWrittenCD = disc(1, 20000, 0, false, {{0, 20000}});
const Disc kWrittenDVD = disc(1, 20000, 0, true, {{8, 20000}});
const Disc kBlankCD = disc(0, 0, 359847, false);
const Disc kBlankDVD = disc(0, 0, 2295104, true);
const Disc kClosedCD = disc(1, 1000, 0, false, {{8, 1000}});
const Disc kAppendableCD = disc(2, 1000, 300000, false, {{8, 1000}});
// One block less than the 20000 used on kWrittenCD, the smallest shortage there can be.
const Disc kSmallBlankCD = disc(0, 0, 19999, false);
// 2295104 blocks of 2048 bytes are 4,700,372,992 bytes, more than our own image format takes, yet
// an exact fit for kBlankDVD.
const Disc kHugeDVD = disc(1, 2295104, 0, true, {{8, 2295104}});
// A DVD+RW that holds data reads as complete over its whole size.
const Disc kWrittenDVDPlusRW = [] {
    // Status 1 is also that of kClosedCD, which row g refuses; this record adds a kind and an
    // erasable mark, and the table expects it to be written over.
    Disc d = disc(1, 2295104, 2295104, true, {{8, 2295104}});
    d->dvdKind = 5;
    d->erasable = 1;
    return d;
}();

}  // namespace

TEST(DecideCopy, EachRowOfTheTableWithItsKeys) {
    struct Row {
        const char* what;
        CopyFacts facts;
        CopyRoad road;
        // The letter of the row that decided, checked besides the road because several rows end in
        // the same refusal.
        char rule;
        const char* title;
        const char* message;
        // True just for rows g and h, where the user has to put another disc into the destination.
        bool eject;
    };
    auto drives = [](const GDT_DiscInfo* s, const GDT_DiscInfo* d, bool box = true) {
        CopyFacts f;
        f.sourceIsDrive = true;
        // A null record means that the drive holds no usable disc: row b for the source, row f for
        // the destination.
        f.source = s;
        f.destination = d;
        f.copyToDiskFirst = box;
        return f;
    };
    auto toImage = [](const GDT_DiscInfo* s, std::uint64_t freeBytes) {
        CopyFacts f;
        f.sourceIsDrive = true;
        f.destinationIsImageWriter = true;
        f.source = s;
        f.imageVolumeFreeBytes = freeBytes;
        return f;
    };
    // 20000 audio blocks of 2352 bytes are 47,040,000 bytes, plus the spare room. Rows d and e
    // stand on either side of this limit: one byte less is refused and the exact amount is enough.
    const std::uint64_t need = 20000ull * 2352 + kImageDestinationSpareBytes;
    const Row rows[] = {
        {"a: CD to DVD", drives(kWrittenCD.get(), kBlankDVD.get()), CopyRoad::Refused, 'a',
         "Source/Destination Different", "Check Source Destination", false},
        {"a: DVD to CD", drives(kWrittenDVD.get(), kBlankCD.get()), CopyRoad::Refused, 'a',
         "Source/Destination Different", "Check Source Destination", false},
        {"b: no source", drives(nullptr, kBlankCD.get()), CopyRoad::Refused, 'b', "Valid Source Not Selected",
         "Select Source Data", false},
        {"c: a blank source to an image", toImage(kBlankCD.get(), need), CopyRoad::Refused, 'c',
         "Valid Source Not Selected", "Select Source Data", false},
        {"d: one byte short", toImage(kWrittenCD.get(), need - 1), CopyRoad::Refused, 'd', "Not Enough Space",
         "Not Enough Space In Hard Drive", false},
        {"e: exactly the room", toImage(kWrittenCD.get(), need), CopyRoad::ImageNow, 'e', nullptr, nullptr,
         false},
        {"f: no disc in the destination", drives(kWrittenCD.get(), nullptr), CopyRoad::Nothing, 'f', nullptr,
         nullptr, false},
        {"g: closed", drives(kWrittenCD.get(), kClosedCD.get()), CopyRoad::Refused, 'g', "Media Is Closed",
         "Insert Writable Media", true},
        {"h: appendable", drives(kWrittenCD.get(), kAppendableCD.get()), CopyRoad::Refused, 'h',
         "Media Not Blank", "Insert Blank Media", true},
        {"g, h: a DVD+RW holding data is written over", drives(kWrittenDVD.get(), kWrittenDVDPlusRW.get()),
         CopyRoad::CopyToDiskFirst, 'j', nullptr, nullptr, false},
        {"i: blank source", drives(kBlankCD.get(), kBlankCD.get()), CopyRoad::Refused, 'i',
         "Valid Source Not Selected", "Select Source Data", false},
        {"j: box on", drives(kWrittenCD.get(), kBlankCD.get()), CopyRoad::CopyToDiskFirst, 'j', nullptr,
         nullptr, false},
        {"j: a DVD never lacks room", drives(kWrittenDVD.get(), kBlankDVD.get()), CopyRoad::CopyToDiskFirst,
         'j', nullptr, nullptr, false},
        {"k: box off", drives(kWrittenCD.get(), kBlankCD.get(), false), CopyRoad::OptionsSheet, 'k', nullptr,
         nullptr, false},
        {"k: a huge DVD straight across", drives(kHugeDVD.get(), kBlankDVD.get(), false),
         CopyRoad::OptionsSheet, 'k', nullptr, nullptr, false},
        {"l: too small", drives(kWrittenCD.get(), kSmallBlankCD.get()), CopyRoad::Refused, 'l',
         "Not Enough Space", "Not Enough Space In Destination", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const CopyDecision d = decideCopy(r.facts);
        EXPECT_EQ(d.road, r.road);
        EXPECT_EQ(d.rule, r.rule);
        // A null key is compared as an empty text, since std::string cannot be built from null.
        EXPECT_EQ(std::string(d.titleKey ? d.titleKey : ""), std::string(r.title ? r.title : ""));
        EXPECT_EQ(std::string(d.messageKey ? d.messageKey : ""), std::string(r.message ? r.message : ""));
        EXPECT_EQ(d.ejectDestination, r.eject);
        // These refusals explain themselves by their keys; an error code appears in the next test,
        // where the image format cannot hold the disc.
        EXPECT_EQ(d.errorCode, 0);
    }
}

TEST(DecideCopy, OneDriveSameFileAndImagesTooLarge) {
    CopyFacts single;
    single.sourceIsDrive = true;
    single.sameDrive = true;
    single.source = kWrittenCD.get();
    single.destination = kClosedCD.get();  // no check of the destination's disc
    EXPECT_EQ(decideCopy(single).road, CopyRoad::SingleDrive);
    // A DVD past 4 GB goes through a temporary image of a standard kind, which holds it.
    single.source = kHugeDVD.get();
    EXPECT_EQ(decideCopy(single).road, CopyRoad::SingleDrive);

    CopyFacts same;
    same.destinationIsImageWriter = true;
    same.sameImageFile = true;
    same.source = kWrittenCD.get();
    // Unlimited room rules out the space check as the reason for the refusal.
    same.imageVolumeFreeBytes = ~0ull;
    const CopyDecision d = decideCopy(same);
    EXPECT_EQ(d.road, CopyRoad::Refused);
    EXPECT_STREQ(d.titleKey, "Same Source And Destination");
    EXPECT_STREQ(d.messageKey, "Choose Another Image Path");
    // With this one flag cleared and everything else unchanged the copy goes ahead, so the refusal
    // came from the flag.
    same.sameImageFile = false;
    EXPECT_EQ(decideCopy(same).road, CopyRoad::ImageNow);

    // A DVD too large for our own format: refused for a .kcd, taken by an .iso or a .cue.
    CopyFacts toImage = same;
    toImage.sourceIsDrive = true;
    toImage.source = kHugeDVD.get();
    EXPECT_EQ(decideCopy(toImage).errorCode, -1372);
    // The facts stay those just refused with -1372; only the kind of the destination image
    // changes.
    for (DiscImageKind kind : {DiscImageKind::ISO, DiscImageKind::Cue}) {
        toImage.destinationImage = kind;
        EXPECT_EQ(decideCopy(toImage).road, CopyRoad::ImageNow);
    }
    // An .iso holds one data track: an audio CD is refused before anything is written.
    toImage.destinationImage = DiscImageKind::ISO;
    toImage.source = kWrittenCD.get();
    EXPECT_EQ(decideCopy(toImage).errorCode, kKCD_ErrImageType);

    // With the box on, the huge DVD is read to a temporary image first. That image is an .iso, as
    // the next test shows, so the limit of our own format does not apply.
    CopyFacts first;
    first.sourceIsDrive = true;
    first.copyToDiskFirst = true;
    first.source = kHugeDVD.get();
    first.destination = kBlankDVD.get();
    EXPECT_EQ(decideCopy(first).road, CopyRoad::CopyToDiskFirst);
}

// An image of one data track burns to either medium; any other image keeps to its own.
TEST(DecideCopy, AnImageOfOneDataTrackBurnsToACDOrADVD) {
    const Disc iso = disc(1, 329, 0, false, {{8, 329}});
    const Disc mixed = disc(1, 1000, 0, false, {{8, 400}, {0, 600}});
    // sourceIsDrive keeps its default here, which makes the source an image file.
    CopyFacts f;
    f.source = iso.get();
    for (const GDT_DiscInfo* to : {kBlankCD.get(), kBlankDVD.get()}) {
        f.destination = to;
        EXPECT_EQ(decideCopy(f).road, CopyRoad::OptionsSheet) << int(to->isDVD);
    }
    // The destination is still the blank DVD from the loop's last turn. An image with an audio
    // track counts as a CD, so the two media differ and row a refuses.
    f.source = mixed.get();
    EXPECT_EQ(decideCopy(f).rule, 'a');
    f.sourceIsDrive = true;  // a CD in a drive is a CD
    f.source = iso.get();
    EXPECT_EQ(decideCopy(f).rule, 'a');

    EXPECT_STREQ(temporaryImageExtension(*kWrittenCD), ".kcd");
    EXPECT_STREQ(temporaryImageExtension(*kHugeDVD), ".iso");
    // The second track lies in session 2. A DVD with more than one track does not go into an .iso
    // and gets a .cue.
    const Disc twoTracks = disc(1, 3000, 0, true, {{8, 1000}, {8, 2000, 2}});
    EXPECT_STREQ(temporaryImageExtension(*twoTracks), ".cue");
}

TEST(DecideCopy, KeyEquivalentsOfTheTwoBurnButtons) {
    struct Row {
        bool image;
        int kind;
        int sessions;
        // Zero means that the button has no key. In each row exactly one of the two buttons has
        // one.
        char disc, session;
    } rows[] = {
        {true, 0, 0, 0, 'd'},  {true, 0, 1, 0, 'd'},  {true, 0, 2, 'd', 0},
        {false, 4, 1, 0, 's'}, {false, 6, 1, 0, 's'}, {false, 4, 2, 'd', 0},
        {false, 6, 3, 'd', 0}, {false, 2, 2, 0, 's'}, {false, 1, 1, 0, 's'},
    };
    // For the image writer, 'd' sits on the session button up to one session and moves to the disc
    // button at two. Kinds 4 and 6 change from 's' on the session button to 'd' on the disc button
    // at the same point, while kind 2 keeps 's' with two sessions.
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.image << " kind " << r.kind << " sessions " << r.sessions);
        const CopyBurnKeys k = copyBurnKeys(r.image, r.kind, r.sessions);
        EXPECT_EQ(k.disc, r.disc);
        EXPECT_EQ(k.session, r.session);
    }
}

TEST(CopyImageBytes, CountsEachBlockAtTheSizeTheImageStores) {
    struct Row {
        const char* what;
        Disc d;
        std::uint64_t bytes;
    };
    // An audio block counts 2352 bytes, a Mode 2 block 2336 and a data block 2048. The mixed disc
    // uses 10150 blocks but its tracks cover 10000; the 150 left over count 2048 each. Its sum is
    // written as 2048 for every block, plus 288 for each Mode 2 block and 304 for each audio
    // block, 22,563,200 bytes in all.
    const Row rows[] = {
        {"74 minutes of audio", disc(1, 333000, 0, false, {{0, 333000}}), 783'216'000},
        {"a data disc", disc(1, 300000, 0, false, {{8, 300000}}), 614'400'000},
        {"mixed: data, Mode 2, audio, and a gap",
         disc(1, 10150, 0, false, {{8, 4000}, {10, 3000}, {0, 3000}}),
         10150ull * 2048 + 3000ull * 288 + 3000ull * 304},
        {"a full DVD", disc(1, 2295104, 0, true, {{8, 2295104}}), 4'700'372'992},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(copyImageBytes(*r.d), r.bytes);
    }
    EXPECT_TRUE(copyImageTooLarge(4'700'372'992));
    // The limit applies to the whole file, so the header's size comes off first; an image of
    // exactly the remaining size still fits.
    const std::uint64_t margin = kKCDMaxFileSize - kKCDHeaderSize;
    EXPECT_FALSE(copyImageTooLarge(margin));
    EXPECT_TRUE(copyImageTooLarge(margin + 1));
}

TEST(SpeedTest, GateAtTheCacheAndTheCriticalPiece) {
    const std::uint32_t cache = copyCacheBlocks(2048, 16);
    EXPECT_EQ(cache, 14080u);
    // A piece that just fills the cache needs no test; one block more does.
    EXPECT_FALSE(speedTestNeeded(cache, 14080));
    EXPECT_TRUE(speedTestNeeded(cache, 14081));
    // The cache stops at 80 MB.
    EXPECT_EQ(copyCacheBlocks(2048, 52), copyCacheBlocks(2048, 40));
    // Disc-at-once writes a session at once: the largest session decides.
    Disc d = disc(1, 20000, 0, false, {{0, 10000}, {0, 10000}});
    // Both tracks are in one session, so it is as long as the two together. The 20000 blocks
    // exceed the cache of 14080, while a single track of 10000 fits, so the write mode alone
    // decides whether the test is needed.
    d->largestSession = 20000;
    EXPECT_EQ(criticalLength(*d, true), 20000u);
    EXPECT_EQ(criticalLength(*d, false), 10000u);
    EXPECT_FALSE(speedTestNeeded(cache, criticalLength(*d, false)));
    EXPECT_TRUE(speedTestNeeded(cache, criticalLength(*d, true)));
}

TEST(SpeedTest, PlanReadsTheFirstQuarterAtMostTenThousandBlocks) {
    // A quarter of 40000 blocks is 10000, which the first track covers by itself.
    const Disc firstCovers = disc(1, 40000, 0, false, {{0, 10000}, {0, 15000}, {0, 15000}});
    EXPECT_EQ(planSpeedTest(*firstCovers).numberOfTracksToExtract, 1);
    EXPECT_EQ(planSpeedTest(*firstCovers).totalSectorsToCheck, 10000u);
    // The first two tracks give 8000 of the 10000 blocks wanted, so the plan reaches into the
    // third.
    const Disc shortFirst = disc(1, 40000, 0, false, {{0, 4000}, {0, 4000}, {0, 32000}});
    EXPECT_EQ(planSpeedTest(*shortFirst).numberOfTracksToExtract, 3);
    // A quarter would be 75000 blocks; the cap brings it down to 10000.
    const Disc big = disc(1, 300000, 0, false, {{0, 300000}});
    EXPECT_EQ(planSpeedTest(*big).totalSectorsToCheck, 10000u);
    const Disc none = disc(1, 300000, 0, false);
    EXPECT_EQ(planSpeedTest(*none).numberOfTracksToExtract, 0);
}

TEST(SpeedTest, RatesFedSpeedsAndOutcomes) {
    // The list is captured by value, so the returned function can outlive the vector it was made
    // from.
    const auto offered = [](std::vector<int> speeds) {
        return [speeds](int s) { return std::find(speeds.begin(), speeds.end(), s) != speeds.end(); };
    };
    struct Row {
        const char* what;
        std::uint64_t blocks;
        double seconds;
        std::uint32_t fed;
        SpeedTestOutcome outcome;
    };
    // A CD plays 75 blocks a second at 1x, so 900 a second is 12x, below the chosen 16x, and the
    // user is asked; 1500 is 20x and the copy starts. Without blocks or without time there is no
    // rate, and the largest value stands for no limit. The crawl is raised to 1 block a second,
    // which keeps it apart from no measurement, and gives 0x.
    const Row rows[] = {
        {"900 blocks a second", 9000, 10.0, 12, SpeedTestOutcome::Ask},
        {"1500 blocks a second", 15000, 10.0, 20, SpeedTestOutcome::StartAtChosenSpeed},
        {"no block read", 0, 10.0, 0xFFFFFFFF, SpeedTestOutcome::StartAtChosenSpeed},
        {"no measurable time", 270, 0.0, 0xFFFFFFFF, SpeedTestOutcome::StartAtChosenSpeed},
        {"a crawl still counts 1", 1, 1e12, 0, SpeedTestOutcome::Ask},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const MeasuredRate rate = measureRate(r.blocks, r.seconds);
        const std::uint32_t fed = fedSpeed(rate, 14080, 300000);
        EXPECT_EQ(fed, r.fed);
        EXPECT_EQ(speedTestOutcome(false, rate, fed, 16, 0), r.outcome);
        // A stopped test leaves the chosen speed alone, even for the rates that would otherwise
        // lead to a question.
        EXPECT_EQ(speedTestOutcome(true, rate, fed, 16, 0), SpeedTestOutcome::StartAtChosenSpeed);
    }
    const MeasuredRate slow = measureRate(9000, 10.0);
    // The same slow rate as in the first row, but with a last argument of 1 the speed is lowered
    // without a question.
    EXPECT_EQ(speedTestOutcome(false, slow, 12, 16, 1), SpeedTestOutcome::LowerWithoutAsking);
    // The answer is the highest offered speed not above the fed one: 12 when 12 is offered,
    // otherwise 10. It is 0 when every offered speed is too fast, and also when the fed speed is
    // 0.
    EXPECT_EQ(recommendedSpeed(12, offered({4, 8, 12, 16})), 12);
    EXPECT_EQ(recommendedSpeed(12, offered({4, 10, 16})), 10);
    EXPECT_EQ(recommendedSpeed(12, offered({16, 24})), 0);
    EXPECT_EQ(recommendedSpeed(0, offered({1, 2})), 0);
}
