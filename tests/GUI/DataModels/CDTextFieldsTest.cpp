// Storing CD-Text fields: cuts at a character boundary, zeros behind, and the burn's decision.
#include <gtest/gtest.h>

#include <cstring>

#include "GUI/DataModels/CDTextFields.h"

namespace tvx::gui {
namespace {

// Puts texts into fixed-size CD-Text records and checks the bytes left there, then runs the fill
// over one disc record and two track records. Results are read from the raw arrays or back through
// cdTextFieldText, and repeat() builds the multi-byte texts that run past the field's end.
std::string repeat(const char* s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

TEST(CDTextFields, StoringCutsAtACharacterAndZeroFillsTheField) {
    const struct {
        const char* name;
        std::string text;
        // At most 159 bytes of text are kept, less what a split character would take: 79 two-byte
        // characters make 158, 53 three-byte ones exactly 159, 39 four-byte ones 156.
        std::size_t storedBytes;
    } cases[] = {
        {"empty", "", 0},
        {"short", "Title", 5},
        {"159 ASCII bytes", std::string(159, 'a'), 159},
        {"200 ASCII bytes", std::string(200, 'a'), 159},
        {"100 two-byte characters", repeat("\xC3\xA9", 100), 158},
        {"three-byte characters", repeat("\xE2\x82\xAC", 60), 159},
        {"four-byte characters", repeat("\xF0\x9F\x8E\xB5", 50), 156},
        {"an inner zero ends the text", std::string("ab\0cd", 5), 2},
    };
    for (const auto& c : cases) {
        AudioCDText t;
        // With no zero in the record beforehand, strlen below can stop only at a zero the store
        // itself wrote.
        std::memset(&t, 'x', sizeof t);
        storeCDTextField(t, CDTextField::Performer, c.text);
        EXPECT_EQ(std::strlen(t.cdTextPerformer), c.storedBytes) << c.name;
        EXPECT_EQ(std::memcmp(t.cdTextPerformer, c.text.data(), c.storedBytes), 0) << c.name;
        for (std::size_t i = c.storedBytes; i < kAudioCDTextFieldSize; ++i)
            ASSERT_EQ(t.cdTextPerformer[i], 0) << c.name << " byte " << i;
        EXPECT_EQ(t.cdTextTitle[0], 'x') << c.name;  // other fields untouched
        EXPECT_EQ(cdTextFieldText(t, CDTextField::Performer), c.text.substr(0, c.storedBytes)) << c.name;
    }
}

// The return value tells whether the field changed, so storing an empty text in a field that is
// already all zeros gives false.
TEST(CDTextFields, AShorterTextLeavesNoTraceAndAnEqualOneIsNoChange) {
    AudioCDText t{};
    EXPECT_TRUE(storeCDTextField(t, CDTextField::Title, "A much longer title"));
    EXPECT_TRUE(storeCDTextField(t, CDTextField::Title, "Short"));
    for (std::size_t i = 5; i < kAudioCDTextFieldSize; ++i) ASSERT_EQ(t.cdTextTitle[i], 0);
    EXPECT_FALSE(storeCDTextField(t, CDTextField::Title, "Short"));
    EXPECT_FALSE(storeCDTextField(t, CDTextField::Arranger, ""));
}

TEST(CDTextFields, CheckForCDTextFillsEveryEmptyFieldOnlyWhenSomeTextExists) {
    AudioCDText disc{}, a{}, b{};
    EXPECT_FALSE(checkForCDText(disc, {&a, &b}));
    EXPECT_TRUE(isEmpty(disc) && isEmpty(a) && isEmpty(b));

    // One title on one track is enough to put a dash in the other fields of all three records.
    storeCDTextField(b, CDTextField::Title, "Only this");
    EXPECT_TRUE(checkForCDText(disc, {&a, &b}));
    for (CDTextField f : kCDTextFields) {
        EXPECT_EQ(cdTextFieldText(disc, f), "-");
        EXPECT_EQ(cdTextFieldText(a, f), "-");
        EXPECT_EQ(cdTextFieldText(b, f), f == CDTextField::Title ? "Only this" : "-");
    }
}

}  // namespace
}  // namespace tvx::gui
