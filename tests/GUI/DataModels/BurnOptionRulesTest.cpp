// The burn-options sheet's rules: switches bound to the option flags, the smart rules for the
// destination, and the speed the slider and the recommended switch choose.
#include <gtest/gtest.h>

#include <set>

#include "GUI/DataModels/BurnOptionRules.h"

namespace {

// The pull works in one direction per switch: CD-Text on brings session-at-once on, and
// session-at-once off takes CD-Text off. Each step checks both the flag and the switch, since the
// two must agree after every toggle.
TEST(BurnOptionSwitches, SessionAtOnceAndCDTextPullEachOther) {
    BurnOptionRules r;
    r.toggleCDText(true);
    EXPECT_TRUE(r.flags.useSAO);
    EXPECT_TRUE(r.switches.sao.on);
    r.toggleSAO(false);
    EXPECT_FALSE(r.flags.useCDText);
    EXPECT_FALSE(r.switches.cdText.on);
    r.toggleSAO(true);  // turning it on brings nothing else along
    EXPECT_FALSE(r.flags.useCDText);
}

// One row of the destination table: the smart switch and the facts go in, and the remaining six
// values are the state expected after applySmartRules. SAO and underrun each have an on and an
// enabled value because a switch can be forced on while the user is locked out of it.
struct SmartCase {
    const char* name;
    bool smartOn;
    BurnOptionFacts facts;
    bool saoOn, saoEnabled, underrunOn, underrunEnabled, sessionEnabled, discOnReturn;
};

// GoogleTest finds this overload through argument-dependent lookup, so a failing case prints its
// name instead of the raw bytes of the struct. It has to stay in the same namespace as SmartCase.
void PrintTo(const SmartCase& c, std::ostream* os) {
    *os << c.name;
}

class SmartRules : public ::testing::TestWithParam<SmartCase> {};

TEST_P(SmartRules, FollowTheDestination) {
    const SmartCase& c = GetParam();
    BurnOptionRules r;
    // The starting state is chosen so that a rule's effect shows: underrun protection begins on,
    // so a row expecting it off proves the rule cleared it, and session-at-once begins off, so a
    // row expecting it on proves the rule forced it.
    r.switches.smart.on = c.smartOn;
    r.toggleSAO(false);
    r.toggleUnderrun(true);
    r.toggleSimulate(true);
    r.applySmartRules(c.facts);
    EXPECT_EQ(r.switches.sao.on, c.saoOn);
    // The switch and the flag are held to the same expected value, so a rule that changes only one
    // of them fails here.
    EXPECT_EQ(r.flags.useSAO, c.saoOn);
    EXPECT_EQ(r.switches.sao.enabled, c.saoEnabled);
    EXPECT_EQ(r.switches.underrun.on, c.underrunOn);
    EXPECT_EQ(r.flags.bufferUnderRunOn, c.underrunOn);
    EXPECT_EQ(r.switches.underrun.enabled, c.underrunEnabled);
    EXPECT_EQ(r.switches.burnSessionEnabled, c.sessionEnabled);
    EXPECT_EQ(r.switches.burnDiscOnReturn, c.discOnReturn);
    EXPECT_TRUE(r.flags.simulateWrite);  // the simulate switch keeps its state
}

// Sets just the three facts that the table varies and leaves the others at their defaults. Tests
// that need texts in the list set cdTextOfList on the result.
BurnOptionFacts facts(bool burnProof, bool dvd, bool writeContinue) {
    BurnOptionFacts f;
    f.burnProof = burnProof;
    f.discIsDVD = dvd;
    f.writeContinue = writeContinue;
    return f;
}

// The six trailing booleans follow the field order of SmartCase, so reordering those fields would
// still compile but change what each row means. The first two rows differ only in the smart
// switch, which locks session-at-once and underrun without changing their values. In
// WriteContinueWinsOverDVD, write-continue decides session-at-once (off and locked), while the DVD
// still decides the session switch and the disc-on-return choice.
INSTANTIATE_TEST_SUITE_P(
    Cases, SmartRules,
    ::testing::Values(SmartCase{"SmartCDWithBurnProof", true, facts(true, false, false), false, false, true,
                                false, true, false},
                      SmartCase{"ManualCDWithBurnProof", false, facts(true, false, false), false, true, true,
                                true, true, false},
                      SmartCase{"NoBurnProofSmart", true, facts(false, false, false), false, false, false,
                                false, true, false},
                      SmartCase{"NoBurnProofManual", false, facts(false, false, false), false, true, false,
                                false, true, false},
                      SmartCase{"DVDForcesSAO", false, facts(true, true, false), true, false, true, true,
                                false, true},
                      SmartCase{"WriteContinueWinsOverDVD", false, facts(true, true, true), false, false,
                                true, true, false, true},
                      SmartCase{"WriteContinueOnCD", false, facts(true, false, true), false, false, true,
                                true, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BurnOptionSwitches, CDTextShowsOnlyWhenTheListHasIt) {
    // The same rules object goes through both calls, so the second one must undo what the first
    // switched on.
    BurnOptionRules r;
    BurnOptionFacts f;
    f.cdTextOfList = true;
    r.applySmartRules(f);
    EXPECT_TRUE(r.switches.cdText.visible);
    EXPECT_TRUE(r.switches.cdText.on);
    f.cdTextOfList = false;
    r.applySmartRules(f);
    EXPECT_FALSE(r.switches.cdText.visible);
    EXPECT_FALSE(r.flags.useCDText);
}

// CD-Text on is never shown beside session-at-once off: a list with texts turns it on, with the
// smart choice and without, however the sheet was left.
TEST(BurnOptionSwitches, CDTextOfTheListTurnsSessionAtOnceOn) {
    for (bool smart : {true, false}) {
        BurnOptionRules r;
        r.switches.smart.on = smart;
        r.toggleSAO(false);
        BurnOptionFacts f = facts(true, false, false);
        f.cdTextOfList = true;
        r.applySmartRules(f);
        EXPECT_TRUE(r.switches.cdText.on) << smart;
        EXPECT_TRUE(r.switches.sao.on) << smart;
        EXPECT_TRUE(r.flags.useSAO) << smart;
        f.cdTextOfList = false;  // without texts the choice stays the user's
        // The first pass left session-at-once on, so it is turned off again here; the check then
        // shows that applying the rules without texts does not bring it back.
        r.toggleSAO(false);
        r.applySmartRules(f);
        EXPECT_FALSE(r.flags.useSAO) << smart;
    }
}

// A drive written with WRITE CONTINUE never writes session at once, so never CD-Text: the box is
// shown off and cannot be turned on, with or without the smart choice.
TEST(BurnOptionSwitches, AWriteContinueDriveShowsCDTextOffAndDisabled) {
    for (bool smart : {true, false}) {
        BurnOptionRules r;
        r.switches.smart.on = smart;
        BurnOptionFacts f = facts(true, false, true);
        // The list does have texts, so visibility follows the list while the on and enabled states
        // follow the drive.
        f.cdTextOfList = true;
        r.applySmartRules(f);
        EXPECT_TRUE(r.switches.cdText.visible) << smart;
        EXPECT_FALSE(r.switches.cdText.on) << smart;
        EXPECT_FALSE(r.switches.cdText.enabled) << smart;
        EXPECT_FALSE(r.flags.useCDText) << smart;
        EXPECT_FALSE(r.flags.useSAO) << smart;
    }
}

// The set is captured by value because the returned facts outlive the parameter; a reference
// capture would dangle as soon as this function returns.
SpeedFacts offering(std::set<int> speeds, bool usb) {
    SpeedFacts f;
    f.usb = usb;
    f.isSupportedSpeed = [speeds](int s) { return speeds.count(s) > 0; };
    return f;
}

// Position 0 is 1x and each later position is twice its number, so position 12 gives 24x. The
// special case at 0 avoids a speed of zero.
TEST(BurnSpeed, PositionsStandForSpeeds) {
    EXPECT_EQ(speedOfPosition(0), 1u);
    EXPECT_EQ(speedOfPosition(1), 2u);
    EXPECT_EQ(speedOfPosition(12), 24u);
}

// Slider fields hold positions and recommended fields hold speeds: expectedValue 3 goes with
// expectedRecommended 6. A recommendedBefore of -1 means that no speed has been recorded yet.
struct SpeedCase {
    const char* name;
    std::set<int> speeds;
    bool usb;
    int sliderMax;
    int recommendedBefore;
    int expectedValue;
    int expectedRecommended;
};

void PrintTo(const SpeedCase& c, std::ostream* os) {
    *os << c.name;
}

class RecommendedSpeed : public ::testing::TestWithParam<SpeedCase> {};

TEST_P(RecommendedSpeed, MovesTheSlider) {
    const SpeedCase& c = GetParam();
    SpeedChoice s;
    s.sliderMax = c.sliderMax;
    s.recommendedSpeed = c.recommendedBefore;
    applySpeedRules(s, SpeedSender::RecommendedSwitch, offering(c.speeds, c.usb));
    EXPECT_EQ(s.sliderValue, c.expectedValue);
    EXPECT_EQ(s.recommendedSpeed, c.expectedRecommended);
    EXPECT_EQ(s.burningSpeed, speedOfPosition(c.expectedValue));
    EXPECT_TRUE(s.recommendedOn);
}

// With USB the choice is 6x, then 4x, then the slider's maximum: {8, 2} has neither, so position 4
// is taken, which is 8x. Otherwise a recorded speed is kept, as 16 becomes position 8, and with
// none recorded the maximum of 12 gives 24x.
INSTANTIATE_TEST_SUITE_P(Cases, RecommendedSpeed,
                         ::testing::Values(SpeedCase{"UsbPrefers6x", {8, 6}, true, 4, -1, 3, 6},
                                           SpeedCase{"UsbThen4x", {8, 4, 2}, true, 4, -1, 2, 4},
                                           SpeedCase{"UsbElseMaximum", {8, 2}, true, 4, -1, 4, 8},
                                           SpeedCase{
                                               "OtherFirstTimeMaximum", {24, 16}, false, 12, -1, 12, 24},
                                           SpeedCase{"OtherKeepsRecorded", {24, 16}, false, 12, 16, 8, 16}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BurnSpeed, OnlyAHandMoveAwayFromTheRecommendationTurnsItOff) {
    SpeedChoice s;
    s.sliderMax = 12;
    const SpeedFacts f = offering({24, 16, 8}, false);
    applySpeedRules(s, SpeedSender::Setup, f);
    EXPECT_TRUE(s.recommendedOn);
    EXPECT_EQ(s.burningSpeed, 24u);
    s.sliderValue = 12;  // the user lands on the recommended position: stays on
    applySpeedRules(s, SpeedSender::Slider, f);
    EXPECT_TRUE(s.recommendedOn);
    // Position 4 is 8x, which differs from the recommended 24x, so this move turns the
    // recommendation off.
    s.sliderValue = 4;
    applySpeedRules(s, SpeedSender::Slider, f);
    EXPECT_FALSE(s.recommendedOn);
    EXPECT_EQ(s.burningSpeed, 8u);
    applySpeedRules(s, SpeedSender::Setup, f);  // setting up never turns it back on or moves it
    EXPECT_EQ(s.sliderValue, 4);
}

// The drive's speeds within the medium's range; a write-once medium, an unreadable range and a range
// outside every speed of the drive leave the drive's own.
TEST(BurnSpeed, TheOfferedSpeedsAreTheDrivesWithinTheMediumsRange) {
    // Bit 0 of the mask stands for 1x and bit n for 2n, the same scale as the slider positions.
    // 0x1F therefore means 1, 2, 4, 6 and 8, and a range of 1 to 4 leaves 1, 2 and 4. Bits 21 and
    // 24 give 42 and 48.
    const struct {
        const char* what;
        std::uint32_t mask;
        bool writeOnce;
        int low, high;
        std::vector<int> offered;
    } cases[] = {
        {"CD-RW 1x to 4x", 0x1F, false, 1, 4, {1, 2, 4}},
        {"CD-R: the drive alone", 0x1F, true, 1, 4, {1, 2, 4, 6, 8}},
        {"unreadable medium", (1u << 21) | (1u << 24), false, 0, 0, {42, 48}},
        {"medium outside every drive speed", (1u << 4) | (1u << 8), false, 1, 4, {8, 16}},
        {"no speed at all", 0, false, 1, 4, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(offeredSpeeds(c.mask, c.writeOnce, c.low, c.high), c.offered) << c.what;
}

TEST(BurnSpeed, TheImageWriterIgnoresTheRecommendation) {
    SpeedChoice s;
    s.sliderMax = 12;
    SpeedFacts f = offering({24}, false);
    // With isDrive false the slider stays at position 0, hence 1x, although 24x is offered and the
    // slider could reach position 12.
    f.isDrive = false;
    applySpeedRules(s, SpeedSender::RecommendedSwitch, f);
    EXPECT_EQ(s.sliderValue, 0);
    EXPECT_EQ(s.burningSpeed, 1u);
}

}  // namespace
