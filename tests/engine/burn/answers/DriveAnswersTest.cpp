#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "engine/burn/answers/DiscAnswers.h"
#include "engine/burn/answers/DriveAnswers.h"

namespace {

std::array<std::uint8_t, 64> discInfo(std::uint8_t status, std::uint8_t first, std::uint8_t sessions,
                                      std::uint8_t last) {
    std::array<std::uint8_t, 64> a{};
    a[1] = 0x20;
    a[2] = status;
    a[3] = first;
    a[4] = sessions;
    a[5] = last;
    a[6] = last;
    return a;
}

}  // namespace

TEST(DriveAnswers, DiscSummaryCountsAndRanges) {
    struct Case {
        std::uint8_t status, first, sessions, last;
        bool ok;
        std::uint8_t wantSessions, wantTracks;
    } cases[] = {
        {0, 1, 1, 1, true, 0, 0},   // blank
        {1, 1, 3, 4, true, 2, 3},   // appendable: the last session is the empty one
        {2, 1, 2, 5, true, 2, 5},   // complete
        {2, 0, 1, 1, false, 0, 0},  // first track 0
        {2, 100, 1, 100, false, 0, 0},
        {2, 5, 1, 4, false, 0, 0},    // last below first
        {2, 1, 100, 5, false, 0, 0},  // more than 99 sessions
        {1, 1, 0, 1, false, 0, 0},    // appendable without a session
        // "Other": a formatted DVD+RW or a DVD-RW in restricted overwrite, one session of one
        // track, as a drive that calls it complete gives it.
        {3, 1, 1, 1, true, 1, 1},
        {3, 1, 0, 1, false, 0, 0},
    };
    for (const auto& c : cases) {
        const auto a = discInfo(c.status, c.first, c.sessions, c.last);
        DiscSummary s;
        ASSERT_EQ(parseDiscSummary(a.data(), a.size(), &s), c.ok) << int(c.status) << "/" << int(c.first);
        if (!c.ok) continue;
        EXPECT_EQ(s.sessions, c.wantSessions);
        EXPECT_EQ(s.tracks, c.wantTracks);
        EXPECT_EQ(s.blank, c.status == 0);
    }
    auto big = discInfo(2, 1, 1, 1);
    big[9] = 1;  // 256 sessions or more
    DiscSummary s;
    EXPECT_FALSE(parseDiscSummary(big.data(), big.size(), &s));
    EXPECT_FALSE(parseDiscSummary(big.data(), 10, &s));
}

// A disc written at random reads alike whichever status its drive gives it (complete or other),
// to the planning of a copy and to the disc's description alike: one session of one track.
TEST(DriveAnswers, OverwritableDiscReadsTheSameForPlanningAndDescription) {
    for (std::uint8_t status : {2, 3}) {
        const auto a = discInfo(std::uint8_t(status | 0x0C), 1, 1, 1);
        DiscSummary s;
        ASSERT_TRUE(parseDiscSummary(a.data(), a.size(), &s)) << int(status);
        EXPECT_TRUE(s.countsKnown);
        const GDT_TrackRange range = GDT_TrackRangeOf(a.data());
        EXPECT_EQ(range.count, s.tracks) << int(status);
        EXPECT_EQ(range.first, s.firstTrack) << int(status);
        EXPECT_FALSE(s.blank);
        EXPECT_EQ(range.blank, s.blank);
    }
}

TEST(DriveAnswers, LeadInStartOnlyWithinTheATIPRange) {
    struct Case {
        std::uint8_t m, s, f;
        bool ok;
        std::int32_t frame;
    } cases[] = {{97, 26, 66, true, 438516}, {90, 0, 0, true, 405000},    {99, 59, 74, true, 449999},
                 {89, 59, 74, false, 0},     {0xA0, 0, 0, false, 0},      {97, 60, 0, false, 0},
                 {97, 0, 75, false, 0},      {0xFF, 0xFF, 0xFF, false, 0}};
    for (const auto& c : cases) {
        auto a = discInfo(0, 1, 1, 1);
        a[17] = c.m;
        a[18] = c.s;
        a[19] = c.f;
        std::int32_t frame = -1;
        EXPECT_EQ(parseLeadInStart(a.data(), a.size(), &frame), c.ok) << int(c.m);
        if (c.ok) {
            EXPECT_EQ(frame, c.frame);
        }
    }
}

// The ATIP of a recordable CD, as READ TOC/PMA/ATIP format 4 answers it; anything short, without
// the bits fixed at 1 or with a lead-in no CD has, is no CD's.
TEST(DriveAnswers, AnATIPNamesARecordableCDOnlyWhenWhole) {
    auto atip = [](std::uint8_t byte6, std::uint8_t minute, std::uint16_t length) {
        std::vector<std::uint8_t> a(28, 0);
        a[0] = std::uint8_t(length >> 8);
        a[1] = std::uint8_t(length);
        a[4] = 0xD4;
        a[6] = byte6;
        a[8] = minute, a[9] = 26, a[10] = 66;
        return a;
    };
    const struct {
        const char* name;
        std::vector<std::uint8_t> answer;
        bool cd, rewritable;
    } cases[] = {
        {"CD-R", atip(0x80, 97, 26), true, false},
        {"CD-RW", atip(0xC0, 97, 26), true, true},
        {"lead-in at minute 80", atip(0x80, 80, 26), true, false},
        {"header only (a drive with a DVD)", atip(0x80, 97, 2), false, false},
        {"the fixed bit of byte 6 clear", atip(0x00, 97, 26), false, false},
        {"lead-in at minute 0", atip(0x80, 0, 26), false, false},
        {"all zero", std::vector<std::uint8_t>(28, 0), false, false},
    };
    for (const auto& c : cases) {
        bool rewritable = !c.rewritable;
        EXPECT_EQ(parseATIPDisc(c.answer.data(), c.answer.size(), &rewritable), c.cd) << c.name;
        if (c.cd) {
            EXPECT_EQ(rewritable, c.rewritable) << c.name;
        }
    }
    EXPECT_FALSE(parseATIPDisc(atip(0x80, 97, 26).data(), 12, nullptr));
}

TEST(DriveAnswers, TrackSummaryLengths) {
    for (std::uint8_t lengthByte : {0x1A, 0x22, 0x1C, 0x00}) {
        std::array<std::uint8_t, 64> a{};
        a[1] = lengthByte;
        a[5] = 0x04;
        a[6] = 0x01;
        a[11] = 0x10;  // start 16
        a[27] = 0x20;
        TrackSummary t;
        const bool ok = lengthByte == 0x1A || lengthByte == 0x22;
        EXPECT_EQ(parseTrackSummary(a.data(), a.size(), &t), ok) << int(lengthByte);
        if (ok) {
            EXPECT_EQ(t.start, 16u);
            EXPECT_EQ(t.size, 32u);
            EXPECT_EQ(t.mode, 4);
        }
    }
}

TEST(DriveAnswers, ModePageMustLieWithinAnswerAndBuffer) {
    struct Case {
        std::uint16_t dataLength, blockDescriptors;
        std::uint8_t code;
        bool ok;
    } cases[] = {
        {0x3A, 0, 0x05, true},        // 8 + 52-byte page
        {0x3A, 8, 0x05, true},        // page behind one block descriptor: offset 16
        {0x3A, 0, 0x30, false},       // another page
        {0x0E, 0, 0x05, false},       // answer ends before the page's 16th byte
        {0x3A, 50, 0x05, false},      // "offset 8 plus header byte 7" beyond the buffer
        {0xFFFF, 0, 0x05, false},     // a list longer than the buffer cannot be sent back
        {0x3A, 0x0100, 0x05, false},  // block descriptor length above 255
    };
    for (const auto& c : cases) {
        std::array<std::uint8_t, 68> a{};
        a[0] = std::uint8_t(c.dataLength >> 8);
        a[1] = std::uint8_t(c.dataLength);
        a[6] = std::uint8_t(c.blockDescriptors >> 8);
        a[7] = std::uint8_t(c.blockDescriptors);
        const std::size_t at = 8 + c.blockDescriptors;
        if (at + 1 < a.size()) {
            a[at] = c.code;
            a[at + 1] = 0x32;  // the page's own length
        }
        std::size_t offset = 0;
        std::uint16_t list = 0;
        EXPECT_EQ(locateModePage(a.data(), a.size(), 0x05, &offset, &list), c.ok)
            << c.dataLength << "/" << c.blockDescriptors;
        if (c.ok) {
            EXPECT_EQ(offset, at);
            EXPECT_EQ(list, c.dataLength + 2);
        }
    }
    // A page shorter than 16 bytes (JustLink's vendor page) is found when the drive sent all of it.
    for (const auto& [dataLength, ok] : {std::pair{0x0E, true}, std::pair{0x0D, false}}) {
        std::array<std::uint8_t, 68> a{};
        a[1] = std::uint8_t(dataLength);
        a[8] = 0x30;
        a[9] = 6;
        std::size_t offset = 0;
        std::uint16_t list = 0;
        EXPECT_EQ(locateModePage(a.data(), a.size(), 0x30, &offset, &list), ok) << dataLength;
    }
}

TEST(DriveAnswers, FormatCapacityWalkStaysInTheList) {
    std::array<std::uint8_t, 4 + 255> a{};
    a[3] = 16;    // current descriptor and one formattable descriptor
    a[8] = 0x01;  // unformatted
    a[12 + 4] = 0x26 << 2;
    std::uint8_t type = 0;
    ASSERT_TRUE(currentCapacityType(a.data(), a.size(), &type));
    EXPECT_EQ(type, 1);
    std::size_t at = 0;
    ASSERT_TRUE(findFormatDescriptor(a.data(), a.size(), 0x26, &at));
    EXPECT_EQ(at, 12u);
    // A descriptor of the type just behind the list is not taken.
    a[3] = 8;
    EXPECT_FALSE(findFormatDescriptor(a.data(), a.size(), 0x26, &at));
    a[3] = 255;  // list longer than what the buffer of 20 bytes holds
    EXPECT_FALSE(findFormatDescriptor(a.data(), 20, 0x26, &at));
}

TEST(DriveAnswers, BufferFillIsAPercentage) {
    auto answer = [](std::uint32_t length, std::uint32_t blank) {
        std::vector<std::uint8_t> a(12);
        for (int i = 0; i < 4; ++i) {
            a[4 + i] = std::uint8_t(length >> (24 - 8 * i));
            a[8 + i] = std::uint8_t(blank >> (24 - 8 * i));
        }
        return a;
    };
    EXPECT_EQ(bufferFillPercent(answer(1000, 250).data(), 12), 75);
    EXPECT_EQ(bufferFillPercent(answer(1000, 1000).data(), 12), 0);
    EXPECT_EQ(bufferFillPercent(answer(1000, 5000).data(), 12), 0);  // blank above length
    EXPECT_EQ(bufferFillPercent(answer(0, 0).data(), 12), 0);
    EXPECT_EQ(bufferFillPercent(answer(0xFFFFFFFF, 0).data(), 12), 100);
    EXPECT_EQ(bufferFillPercent(answer(1000, 0).data(), 8), 0);  // short answer
}

// GET CONFIGURATION: the current profile only with the header and a data length reaching it; a
// feature found only within both the data length and the bytes given, a descriptor cut short not at
// all; CD Mastering's session at once only when the feature is current and offers it.
TEST(DriveAnswers, ConfigurationProfileAndFeaturesStayWithinTheAnswer) {
    // Header (profile 0x0009), the profile list feature (4 data bytes), then CD Mastering.
    std::vector<std::uint8_t> a = {0,    0,    0, 0, 0,    0,    0x00, 0x09, 0x00, 0x00, 0x03, 0x04,
                                   0x00, 0x09, 1, 0, 0x00, 0x2E, 0x09, 0x04, 0x66, 0,    0,    0};
    a[3] = std::uint8_t(a.size() - 4);
    std::uint16_t profile = 0;
    EXPECT_TRUE(parseCurrentProfile(a.data(), a.size(), &profile));
    EXPECT_EQ(profile, 0x0009);
    EXPECT_FALSE(parseCurrentProfile(a.data(), 7, &profile));
    FeatureDescriptor f;
    ASSERT_TRUE(findFeature(a.data(), a.size(), 0x002E, &f));
    EXPECT_EQ(f.version, 2);
    EXPECT_TRUE(f.current);
    EXPECT_EQ(f.dataLength, 4u);
    EXPECT_TRUE(cdMasteringOffersSessionAtOnce(a.data(), a.size()));
    EXPECT_FALSE(findFeature(a.data(), a.size(), 0x002D, &f));
    EXPECT_FALSE(findFeature(a.data(), a.size() - 1, 0x002E, &f));  // cut short by the bytes given
    auto shortLength = a;
    shortLength[3] = 12;  // the data length ends before CD Mastering
    EXPECT_FALSE(findFeature(shortLength.data(), shortLength.size(), 0x002E, &f));
    auto notCurrent = a;
    notCurrent[18] = 0x08;
    EXPECT_FALSE(cdMasteringOffersSessionAtOnce(notCurrent.data(), notCurrent.size()));
    auto noSao = a;
    noSao[20] = 0x46;
    EXPECT_FALSE(cdMasteringOffersSessionAtOnce(noSao.data(), noSao.size()));
    std::vector<std::uint8_t> zeroLength(8, 0);
    EXPECT_FALSE(parseCurrentProfile(zeroLength.data(), zeroLength.size(), &profile));
}

// INQUIRY: the identity as sent, blanks kept; short answers and unprintable text refused.
TEST(DriveAnswers, InquiryIdentityIsPrintableText) {
    std::vector<std::uint8_t> a(36, ' ');
    a[0] = 0x05;
    const std::string vendor = "TVXSIM  ", product = "DVD-RW SIMWRITER", revision = "1.00";
    std::copy(vendor.begin(), vendor.end(), a.begin() + 8);
    std::copy(product.begin(), product.end(), a.begin() + 16);
    std::copy(revision.begin(), revision.end(), a.begin() + 32);
    InquiryIdentity id;
    ASSERT_TRUE(parseInquiry(a.data(), a.size(), &id));
    EXPECT_EQ(id.deviceType, 5);
    EXPECT_EQ(std::string(id.vendor), vendor);
    EXPECT_EQ(std::string(id.product), product);
    EXPECT_EQ(std::string(id.revision), revision);
    EXPECT_FALSE(parseInquiry(a.data(), 35, &id));
    a[20] = 0x00;
    EXPECT_FALSE(parseInquiry(a.data(), a.size(), &id));
}
