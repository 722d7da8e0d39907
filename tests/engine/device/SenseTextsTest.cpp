/*
 * Pins the texts shown for sense data: the formatted line, the key names and the table of
 * descriptions by code and qualifier. SCS_GetStringFromSense() builds its line from the three
 * bytes, the key's name and the description, and the tests check that line as well as the two
 * lookups on their own. The buffer bound ties them together, because the longest key name and the
 * longest description decide how long a line can get. A change to the wording or the number of
 * entries therefore has to be made here as well.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "engine/device/SenseTexts.h"

namespace {
// The x fill leaves no stray zero in the buffer, so the returned string ends where the function
// put its terminator.
std::string text(std::uint8_t key, std::uint8_t code, std::uint8_t qualifier) {
    MMC_SenseData s{key, code, qualifier};
    char out[kSCS_MinTextBuffer];
    std::memset(out, 'x', sizeof out);
    SCS_GetStringFromSense(&s, out);
    return out;
}
}  // namespace

TEST(SenseTexts, TheLineHasTheBytesTheKeyNameAndTheDescription) {
    struct Case {
        std::uint8_t key, code, qualifier;
        const char* expected;
    };
    // Bytes print as two lower-case hex digits. A pair without a description keeps its comma and
    // an empty place, as for 99h. A key above 0Fh is printed whole and not masked: A7h stays a7h
    // with the unknown name, though its low half, 7, would be Data Protect.
    const Case cases[] = {
        {5, 0x24, 0x00, "((05h, 24h, 00h), Illegal Request, Invalid field in CDB)"},
        {2, 0x3A, 0x01, "((02h, 3ah, 01h), Not Ready, Medium not present, tray closed)"},
        {0, 0x00, 0x01, "((00h, 00h, 01h), No Sense, Filemark detected)"},
        {5, 0x99, 0x00, "((05h, 99h, 00h), Illegal Request, )"},
        {15, 0x00, 0x00, "((0fh, 00h, 00h), Unknown Sense Code, No additional sense information)"},
        {0xA7, 0x3A, 0x02, "((a7h, 3ah, 02h), Unknown Sense Code, Medium not present, tray open)"},
        {3, 0x0C, 0x00, "((03h, 0ch, 00h), Medium Error, Write error)"},
        {9, 0xBF, 0x00, "((09h, bfh, 00h), Vendor-Specific, Loss of streaming)"},
        {12, 0x5D, 0x00,
         "((0ch, 5dh, 00h), Equal (now obsolete), Failure prediction threshold exceeded, predicted logical "
         "unit failure)"},
    };
    for (const Case& c : cases) EXPECT_EQ(text(c.key, c.code, c.qualifier), c.expected);
    // Only three zeros give this fixed text; 0, 0, 1 above still gets the full line.
    EXPECT_EQ(text(0, 0, 0), "No Sense code.");
    // Index 8 is the last case, so new cases go after it or the index moves. Its 110 characters
    // are 18 for the bytes and their punctuation, 20 for the key name, 2 for the comma and space,
    // 69 for the description and 1 for the closing bracket; the terminator makes 111.
    EXPECT_EQ(std::strlen(cases[8].expected), 110u);  // the longest line fits the documented buffer
}

TEST(SenseTexts, NullArgumentsAreHarmless) {
    char out[kSCS_MinTextBuffer] = "unchanged";
    // Without sense data the buffer is still written, so old text in it doesn't pass for an
    // answer.
    SCS_GetStringFromSense(nullptr, out);
    EXPECT_STREQ(out, "");
    MMC_SenseData s{5, 0x24, 0};
    SCS_GetStringFromSense(&s, nullptr);  // nothing to write into: nothing happens
}

TEST(SenseTexts, KeyNamesCoverEveryByte) {
    const char* names[] = {"No Sense",
                           "Recovered Error",
                           "Not Ready",
                           "Medium Error",
                           "Hardware Error",
                           "Illegal Request",
                           "Unit Attention",
                           "Data Protect",
                           "Blank Check",
                           "Vendor-Specific",
                           "Copy Aborted",
                           "Aborted Command",
                           "Equal (now obsolete)",
                           "Volume Overflow",
                           "Miscompare"};
    // Runs over all 256 values because the key is a whole byte here: 0 to 14 have names, and 15
    // and up share the fallback.
    for (int k = 0; k < 256; ++k)
        EXPECT_STREQ(SCS_SenseKeyName(std::uint8_t(k)), k < 15 ? names[k] : "Unknown Sense Code") << k;
}

// Compares a sample of entries exactly, unusual spellings such as "Recivered" included, so tidying
// the table's wording fails here.
TEST(SenseTexts, TheTableKeepsItsWordingLetterForLetter) {
    struct Entry {
        std::uint8_t code, qualifier;
        const char* text;
    };
    const Entry entries[] = {
        {0x00, 0x11, "Play operation in progress"},
        {0x01, 0x00, "Mechanical positioning or changer error"},
        {0x15, 0x01, "Mechanical positioning or changer error"},
        {0x3B, 0x16, "Mechanical positioning or changer error"},
        {0x04, 0x01, "Logical unit not ready, in process of becoming ready"},
        {0x05, 0x01, "Media load - Eject failed"},
        {0x08, 0x03, "Logical unit communication CRC error (Ultra-DMA/32)"},
        {0x0C, 0x09, "Write error, loss of streaming"},
        {0x11, 0x04, "Unrecovered read error - auto reallocate failed"},
        {0x11, 0x0F, "Error reading UPC/EAN number"},
        {0x16, 0x03, "Data sync error - data auto-reallocated"},
        {0x17, 0x09, "Recivered data without ECC, data rewritten"},
        {0x28, 0x00, "Not ready to ready transition, medium may have changed"},
        {0x29, 0x00, "Power on, reset or bus device reset occurred"},
        {0x29, 0x01, "Power on occured"},
        {0x2F, 0x00, "Commands cleared by anther initiator"},
        {0x30, 0x08, "Cannot write, application code mismatch"},
        {0x38, 0x02, "ESN - Power management class event"},
        {0x38, 0x04, "ESN - Media class event"},
        {0x38, 0x06, "ESN - Device busy class event"},
        {0x46, 0x00, "Unseccessful soft reset"},
        {0x55, 0x00, "System Resource failure"},
        {0x55, 0x01, "System Buffer full"},
        {0x57, 0x00, "Unable to recover table of contents"},
        {0x5A, 0x00, "Operator request or state change input (UNSPECIFIED)"},
        {0x5D, 0xFF, "Failure prediction threshold exceeded (FALSE)"},
        {0x64, 0x00, "Illegal mode for this track or incompatible medium"},
        {0x69, 0x02, "A parity/data mismatch"},
        {0x6F, 0x05, "Drive region must be permanent/Region reset count error"},
        {0x72, 0x05, "No more RZone reservations are allowed"},
        {0x73, 0x06, "Program memory area is (almost) full"},
        {0xB9, 0x00, "Play operation aborted"},
    };
    for (const Entry& e : entries) {
        const char* d = SCS_SenseDescription(e.code, e.qualifier);
        // Stops at the first missing pair. The cast to int makes the stream print numbers; a
        // uint8_t would come out as a character.
        ASSERT_NE(d, nullptr) << std::hex << int(e.code) << "/" << int(e.qualifier);
        EXPECT_STREQ(d, e.text);
    }
}

TEST(SenseTexts, TheTableHasExactlyItsPairs) {
    // The exact count catches a pair added or dropped that the samples don't touch.
    EXPECT_EQ(SCS_SenseDescriptionCount(), 394u);
    // Several of these sit next to pairs that exist: 38h/02h has a text but 38h/01h has none, and
    // 5Dh/1Dh must not fall back to the entry for 5Dh/00h.
    const std::pair<int, int> absent[] = {{0x04, 0x05}, {0x04, 0x06}, {0x23, 0x00}, {0x38, 0x01},
                                          {0x3C, 0x00}, {0x70, 0x00}, {0x3B, 0x10}, {0x5D, 0x1D}};
    for (auto [c, q] : absent)
        EXPECT_EQ(SCS_SenseDescription(std::uint8_t(c), std::uint8_t(q)), nullptr) << c << "/" << q;
    // Every description keeps to sentence case at its start and within the buffer's bound.
    std::size_t longest = 0;
    for (int c = 0; c < 256; ++c)
        for (int q = 0; q < 256; ++q)
            if (const char* d = SCS_SenseDescription(std::uint8_t(c), std::uint8_t(q))) {
                longest = std::max(longest, std::strlen(d));
                // The cast matters because isupper() is undefined for negative values, which a
                // plain char can hold.
                EXPECT_TRUE(std::isupper(static_cast<unsigned char>(d[0]))) << d;
                EXPECT_EQ(std::strstr(d, "  "), nullptr) << d;
            }
    // This is the 69 counted in the longest line above. A longer description would lengthen that
    // line, so kSCS_MinTextBuffer has to be checked along with this number.
    EXPECT_EQ(longest, 69u);
}
