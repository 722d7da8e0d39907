// The cue-sheet reader on its own: which rule refuses each bad sheet, and the regions of good ones.
#include <functional>
#include <variant>

#include "DriveHarness.h"
#include "platform/simdrive/CueSheet.h"

using namespace simtest;
using namespace tvx::simdrive;

namespace {

// A blank CD-R: the first session starts two seconds before address 0.
CueSheetContext blankDisc() {
    // With nextWritable at 0 the first session's pregap begins at -150. The tests change one field
    // at a time to reach the rules that depend on the disc and not on the sheet.
    CueSheetContext c;
    c.firstTrack = 1;
    c.nextWritable = 0;
    c.firstSession = true;
    c.atipLeadInStart = -11634;
    c.lastLeadOutStart = 359849;
    return c;
}

// Lead-in, track 1 pregap, track 1 (300 Mode 1 blocks and a 2-block run-out), lead-out.
Bytes dataCue() {
    // Positions count blocks from the start of the pregap, so an address is the position less 150:
    // index 1 at 150 is address 0, and the lead-out at 452 is address 302.
    Bytes c;
    cueEntry(c, 0x41, 0, 0, 0x14, 0);
    cueEntry(c, 0x41, 1, 0, 0x10, 0);
    cueEntry(c, 0x41, 1, 1, 0x10, 150);
    cueEntry(c, 0x41, 0xAA, 1, 0x14, 150 + 302);
    return c;
}

// Takes the blank disc unless a test passes its own context.
CueSheetResult parse(const Bytes& sheet, const CueSheetContext& context = blankDisc()) {
    return parseCueSheet(sheet.data(), sheet.size(), context);
}

}  // namespace

TEST(CueSheet, EachBadSheetIsRefusedByItsOwnRule) {
    using R = CueRule;
    struct Case {
        const char* name;
        std::function<void(Bytes&, CueSheetContext&)> spoil;
        CueRule rule;
    };
    // Entries are 8 bytes long, so c[16 + 6] is byte 6 of the third entry, index 1. Byte 0 is the
    // control, 1 the track, 2 the index, 3 the data form, and 5 to 7 are minute, second and frame.
    // Setting c[16 + 6] to 1 puts index 1 at 1 * 75 = 75 blocks, short of the 150 a first pregap
    // needs.
    const Case cases[] = {
        {"not whole entries", [](Bytes& c, auto&) { c.pop_back(); }, R::NotWholeEntries},
        {"empty", [](Bytes& c, auto&) { c.clear(); }, R::NotWholeEntries},
        {"frame 75", [](Bytes& c, auto&) { c[24 + 7] = 75; }, R::BadMsf},
        {"second 60", [](Bytes& c, auto&) { c[16 + 6] = 60; }, R::BadMsf},
        {"no lead-in first", [](Bytes& c, auto&) { c.erase(c.begin(), c.begin() + 8); },
         R::NoLeadInOrLeadOut},
        {"no lead-out last", [](Bytes& c, auto&) { c.resize(c.size() - 8); }, R::NoLeadInOrLeadOut},
        {"lead-in the host would send", [](Bytes& c, auto&) { c[3] = 0x10; }, R::BadLeadInForm},
        {"lead-in with copy bits", [](Bytes& c, auto&) { c[3] = 0x94; }, R::BadLeadInForm},
        {"CD-Text on a disc with sessions",
         [](Bytes& c, CueSheetContext& x) {
             // The form alone is fine, as the last test shows; it is the later session that makes
             // it wrong.
             c[3] = 0x41;
             x.firstSession = false;
         },
         R::TextNotInFirstSession},
        {"lead-in not at the session start", [](Bytes& c, auto&) { c[7] = 10; }, R::LeadInNotAtSessionStart},
        {"unknown data form", [](Bytes& c, auto&) { c[16 + 3] = 0x17; }, R::UnknownDataForm},
        {"data form with copy bits", [](Bytes& c, auto&) { c[16 + 3] = 0x50; }, R::UnknownDataForm},
        {"data form under audio control", [](Bytes& c, auto&) { c[16] = 0x01; }, R::ControlDisagreesWithForm},
        {"lead-out the host would send", [](Bytes& c, auto&) { c[24 + 3] = 0x10; }, R::BadLeadOut},
        {"lead-out before index 1", [](Bytes& c, auto&) { c.erase(c.begin() + 16, c.begin() + 24); },
         R::BadLeadOut},
        {"index 2 skipped", [](Bytes& c, auto&) { c[16 + 2] = 2; }, R::IndexOutOfOrder},
        {"track numbers jump", [](Bytes& c, auto&) { c[8 + 1] = c[16 + 1] = 2; }, R::TrackOutOfOrder},
        {"first track not the disc's next", [](Bytes&, CueSheetContext& x) { x.firstTrack = 2; },
         R::TrackOutOfOrder},
        {"positions go back",
         [](Bytes& c, auto&) {
             // Moves the lead-out to second 1, which is position 75 and lies before index 1 at
             // 150.
             c[24 + 5] = 0;
             c[24 + 6] = 1;
             c[24 + 7] = 0;
         },
         R::PositionNotIncreasing},
        {"first track after the session start", [](Bytes& c, auto&) { c[8 + 7] = 10; },
         R::FirstTrackNotAtSessionStart},
        {"first pregap shorter than two seconds", [](Bytes& c, auto&) { c[16 + 6] = 1; },
         R::FirstPregapTooShort},
        {"lead-out past the disc's last", [](Bytes&, CueSheetContext& x) { x.lastLeadOutStart = 200; },
         R::PastLastLeadOut},
        {"half an ISRC",
         [](Bytes& c, auto&) {
             // An ISRC takes two entries. Adding only the first keeps the length a multiple of 8,
             // so the length rule does not catch the sheet before this one.
             const std::uint8_t isrc[8] = {0x43, 1, 'U', 'S', 'A', 'B', 'C', '9'};
             c.insert(c.begin() + 16, isrc, isrc + 8);
         },
         R::BadCatalogOrIsrc},
        {"a catalog number with a letter",
         [](Bytes& c, auto&) {
             const std::uint8_t mcn[16] = {0x02, '0', '1', '2', '3', '4', '5', '6',
                                           0x02, '7', '8', '9', 'X', '1', '2', 0};
             // Goes in front of the lead-in, which is allowed, as the good sheet with codes below
             // shows; the letter among the digits is the only fault.
             c.insert(c.begin(), mcn, mcn + 16);
         },
         R::BadCatalogOrIsrc},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Sheet and context are made anew for each case because spoil() edits them in place.
        Bytes sheet = dataCue();
        CueSheetContext context = blankDisc();
        c.spoil(sheet, context);
        const CueSheetResult result = parse(sheet, context);
        const auto* refused = std::get_if<CueRejection>(&result);
        // Ends the test here if the sheet was accepted, since the pointer is used on the next
        // lines.
        ASSERT_NE(refused, nullptr);
        // Compares the names and not the values, so that a failure prints which rule answered.
        EXPECT_STREQ(cueRuleName(refused->rule), cueRuleName(c.rule));
        // The drive answers a wrong length and a lead-out past the disc apart from the other rules.
        const tvx::mmc::SenseCode expected =
            c.rule == R::NotWholeEntries   ? tvx::mmc::sense::kParameterListLengthError
            : c.rule == R::PastLastLeadOut ? tvx::mmc::sense::kLbaOutOfRange
                                           : tvx::mmc::sense::kInvalidFieldInParameterList;
        EXPECT_EQ(refused->sense, expected);
    }
}

TEST(CueSheet, AGoodSheetGivesTheRegionsTheHostAndTheDriveWrite) {
    struct Case {
        const char* name;
        std::function<void(Bytes&)> change;
    };
    // Sheets the reader takes although they look unusual.
    const Case fine[] = {
        {"as it stands", [](Bytes&) {}},
        {"first pregap longer than two seconds", [](Bytes& c) { c[16 + 6] = 3; }},
        {"audio lead-in under data control", [](Bytes& c) { c[3] = 0x01; }},
        {"an ISRC between the tracks",
         [](Bytes& c) {
             // Six characters in each entry after the control and the track number, twelve in all.
             // They stand between the pregap's entry and index 1 of the same track.
             const std::uint8_t isrc[16] = {0x43, 1, 'U', 'S', 'A', 'B', 'C', '9',
                                            0x43, 1, '9', '0', '0', '0', '0', '1'};
             c.insert(c.begin() + 16, isrc, isrc + 16);
         }},
    };
    for (const Case& c : fine) {
        SCOPED_TRACE(c.name);
        Bytes sheet = dataCue();
        c.change(sheet);
        const CueSheetResult result = parse(sheet);
        // These sheets need only be accepted; the regions are checked further down, on the
        // unchanged sheet.
        ASSERT_TRUE(std::holds_alternative<CueSheetLayout>(result));
    }

    {
        // The catalog number and an ISRC are kept: 13 digits, and track and 12 characters.
        Bytes sheet = dataCue();
        // Four entries: seven digits, then six and a padding zero, give the 13 digits of the
        // catalog number; then two times six characters for track 1. The control half of the
        // ISRC's first byte is 0 here and 4 in the sheet above, and both are taken.
        const std::uint8_t codes[32] = {0x02, '0', '1',  '2', '3', '4',  '5', '6', 0x02, '7', '8',
                                        '9',  '0', '1',  '2', 0,   0x03, 1,   'U', 'S',  'A', 'B',
                                        'C',  '2', 0x03, 1,   '6', '0',  '0', '0', '0',  '7'};
        sheet.insert(sheet.begin(), codes, codes + 32);
        const CueSheetResult result = parse(sheet);
        ASSERT_TRUE(std::holds_alternative<CueSheetLayout>(result));
        EXPECT_EQ(std::get<CueSheetLayout>(result).mcn, "0123456789012");
        const auto& isrcs = std::get<CueSheetLayout>(result).isrcs;
        ASSERT_EQ(isrcs.size(), 1u);
        EXPECT_EQ(isrcs[0].first, 1);
        EXPECT_EQ(isrcs[0].second, "USABC2600007");
    }
    // std::get throws if the sheet was refused, so a rejection fails the test here.
    const CueSheetLayout layout = std::get<CueSheetLayout>(parse(dataCue()));
    // The pregap and the track. This lead-in and the lead-out make no region.
    ASSERT_EQ(layout.regions.size(), 2u);
    // The pregap: 150 blocks the host sends as Mode 1 user data.
    EXPECT_EQ(layout.regions[0].start, -150);
    // The end is exclusive: -150 up to 0 is 150 blocks, and the next region starts where this one
    // ends.
    EXPECT_EQ(layout.regions[0].end, 0);
    EXPECT_EQ(layout.regions[0].index, 0);
    EXPECT_TRUE(layout.regions[0].host);
    EXPECT_EQ(layout.regions[0].blockSize(), 2048u);
    EXPECT_EQ(layout.regions[1].start, 0);
    // 452 - 150 = 302: the 300 data blocks and the run-out of 2, with the lead-out directly behind
    // them.
    EXPECT_EQ(layout.regions[1].end, 302);
    EXPECT_EQ(layout.regions[1].tno, 1);
    EXPECT_EQ(layout.leadOut, 302);
    EXPECT_EQ(layout.firstHostBlock, -150);

    // A pregap the drive generates (form 0x14): the host's first block is index 1.
    Bytes generated = dataCue();
    // Byte 3 of the second entry, the pregap's data form.
    generated[8 + 3] = 0x14;
    const CueSheetLayout g = std::get<CueSheetLayout>(parse(generated));
    EXPECT_FALSE(g.regions[0].host);
    // The host sends nothing for this region, so its block size is 0; code that divides by the
    // size must check host first.
    EXPECT_EQ(g.regions[0].blockSize(), 0u);
    EXPECT_EQ(g.firstHostBlock, 0);
}

TEST(CueSheet, ACdTextLeadInIsARegionTheHostFillsFromTheAtipLeadIn) {
    Bytes sheet = dataCue();
    sheet[3] = 0x41;  // lead-in of form 01 with CD-Text
    const CueSheetLayout layout = std::get<CueSheetLayout>(parse(sheet));
    ASSERT_EQ(layout.regions.size(), 3u);
    const CueRegion& text = layout.regions[0];
    EXPECT_EQ(text.start, -11634);
    // The text fills everything from the disc's lead-in start to the pregap: 11634 - 150 = 11484
    // blocks of 96 bytes.
    EXPECT_EQ(text.end, -150);
    EXPECT_EQ(text.form, SectorForm::LeadInText);
    EXPECT_EQ(text.blockSize(), 96u);
    // The host now starts with the text, so its first block is the lead-in's start and not the
    // pregap's.
    EXPECT_EQ(layout.firstHostBlock, -11634);
}
