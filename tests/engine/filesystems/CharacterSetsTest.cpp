#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/filesystems/CharacterSets.h"

namespace {

std::string name83(const char* title, std::uint32_t counter, bool folder, bool version = true) {
    char out[32];
    std::memset(out, 'x', sizeof out);
    const std::uint16_t n = CS_To_ISO_8_3_Name(title, out, counter, folder, version);
    EXPECT_EQ(n, std::strlen(out));
    return out;
}

std::u16string joliet(const char* title, std::uint32_t counter = 0) {
    CS_UCConverters pair = CS_UC_Init(nullptr);
    CS_UniStr s;
    s.length = 99;
    CS_UC_To_JolietStr(pair, title, &s, counter, 0);
    CS_UC_Term(&pair);
    EXPECT_EQ(pair, nullptr);
    return std::u16string(reinterpret_cast<const char16_t*>(s.unicode), s.length);
}

TEST(CharacterSets, EightDotThreeNames) {
    struct Case {
        const char* title;
        std::uint32_t counter;
        bool folder;
        const char* expected;
    } cases[] = {
        {"readme.txt", 0, false, "README.TXT;1"},
        {"README", 0, false, "README.;1"},
        {"My Document.html", 0, false, "MY_DO~NT.HTM;1"},
        {"My Document.html", 12, false, "MY_DO~12.HTM;1"},
        {"ABCDEFGHIJKLMN", 0, false, "ABCDEFGH.IJK;1"},
        {"ABCDEFGHIJKLMN", 5, false, "ABCDEFGH.IJ5;1"},
        {"ABCDEFGHIJ", 0, false, "ABCDEFGH.IJ;1"},
        {".profile", 0, false, ".PRO;1"},
        {"my_file", 0, false, "MY.FIL;1"},
        {"a.b.txt", 0, false, "A_B.TXT;1"},
        {"a_b.txt", 1, false, "A_B1.TXT;1"},
        {"Photos 2004", 0, true, "PHOTOS_2"},
        {"Photos 2004", 3, true, "PHOTOS_3"},
        {"ab", 7, true, "AB7"},
        // Per character, not per byte: an accented letter or a CJK character is one "_".
        {"caf\xC3\xA9.txt", 0, false, "CAF_.TXT;1"},
        {"\xE4\xB8\xAD\xE6\x96\x87", 0, true, "__"},
        {"r\xC3\xA9sum\xC3\xA9 final.doc", 0, false, "R_SUM~AL.DOC;1"},
        // A one-character title that is no d-character still names the file: ".;1" would read as ".".
        {"\xC3\xA9", 0, false, "_.;1"},
        {"-", 1, false, "_1.;1"},
        {"_x", 0, false, ".X;1"},
    };
    for (const Case& c : cases) EXPECT_EQ(name83(c.title, c.counter, c.folder), c.expected) << c.title;
    EXPECT_EQ(name83("readme.txt", 0, false, false), "README.TXT");
    EXPECT_EQ(CS_To_ISO_8_3_Name(nullptr, nullptr, 0, false, true), 0);
}

TEST(CharacterSets, DAndACharacters) {
    char out[16];
    EXPECT_EQ(CS_To_D_Chars_Set("ab-C d\xC3\xA9", out, sizeof out), 7);
    EXPECT_STREQ(out, "AB_C_D_");
    EXPECT_EQ(CS_To_D_Chars_Set("abcdef", out, 4), 3);
    EXPECT_STREQ(out, "ABC");
    EXPECT_EQ(CS_To_D_Chars_Set("", out, 4), 0);

    char a[16];
    std::memset(a, ' ', sizeof a);
    EXPECT_EQ(CS_To_A_Chars_Set("a#$@[\\]^_ !%\xC3\xA9~", a, sizeof a), 14);
    EXPECT_EQ(std::string(a, 14), "A________ !%__");
    EXPECT_EQ(a[14], ' ');  // no terminator: the rest of the field keeps its spaces
}

TEST(CharacterSets, JolietNames) {
    const std::string html = std::string(65, 'a') + ".html";                     // 70 characters
    const std::string emoji = std::string(63, 'c') + "\xF0\x9F\x98\x80" + "dd";  // a pair across unit 64
    const std::string pairAtCounter = std::string(60, 'e') + "\xF0\x9F\x98\x80" + ".t";
    const std::string longExt = "n." + std::string(70, 'x');
    struct Case {
        std::string title;
        std::uint32_t counter;
        std::u16string expected;
    } cases[] = {
        {"a:b?c.txt", 0, u"a_b_c.txt"},
        {"x:y.txt", 1, u"x_y1.txt"},
        {"a?b", 1, u"a_b1"},
        {"", 0, u""},
        {"Gr\xC3\xBC\xC3\x9F"
         "e \xE4\xB8\xAD.txt",
         0, u"Gr\u00FC\u00DFe \u4E2D.txt"},
        // Control characters are forbidden like * / : ; ? \ (Windows cannot open such names).
        {"tab\there\x01.txt", 0, u"tab_here_.txt"},
        // Long names keep their extension and lose the end of the base...
        {html, 0, std::u16string(59, u'a') + u".html"},
        // ...and the counter takes the place of the base's last characters: never past 64 units.
        {html, 2, std::u16string(58, u'a') + u"2.html"},
        {html, 1234567, std::u16string(52, u'a') + u"1234567.html"},
        {std::string(70, 'b'), 13, std::u16string(62, u'b') + u"13"},
        {"short", 999999, u"short999999"},
        // A cut never splits a surrogate pair, with or without a counter.
        {emoji, 0, std::u16string(63, u'c')},
        {pairAtCounter, 0, std::u16string(60, u'e') + u"\U0001F600.t"},
        {pairAtCounter, 1, std::u16string(60, u'e') + u"1.t"},
        {pairAtCounter, 10, std::u16string(60, u'e') + u"10.t"},
        // An extension too long to keep is cut with the rest.
        {longExt, 0, (u"n." + std::u16string(62, u'x'))},
        {longExt, 7, (u"n." + std::u16string(61, u'x') + u"7")},
        // "." and ".." are every reader's names of a directory itself and of its parent; names that
        // merely hold dots are names.
        {".", 0, u"_"},
        {"..", 0, u"__"},
        {"..", 2, u"__2"},
        {"...", 0, u"..."},
        {" .", 0, u" ."},
        {". ", 0, u". "},
        {"a..b", 0, u"a..b"},
    };
    for (const Case& c : cases) {
        const std::u16string got = joliet(c.title.c_str(), c.counter);
        EXPECT_EQ(got, c.expected) << c.title << " ~" << c.counter;
        EXPECT_LE(got.size(), 64u) << c.title;
    }
}

TEST(CharacterSets, UnicodeRoundTripAndLimits) {
    CS_TextEncoding enc = kCS_UnknownEncoding;
    CS_UCConverters pair = CS_UC_Init(&enc);
    EXPECT_EQ(enc, kCS_EncodingUTF8);
    CS_UniStr s;
    CS_UC_To_UnicodeStr(pair, "\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80", &s, 0);
    EXPECT_EQ(s.length, 6);  // é t é space and one surrogate pair
    char back[64];
    CS_UC_From_UnicodeStr(pair, &s, back, sizeof back);
    EXPECT_STREQ(back, "\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80");
    CS_UC_From_UnicodeStr(pair, &s, back, 3);  // room for 2 bytes: one whole character
    EXPECT_STREQ(back, "\xC3\xA9");

    const std::string big(300, 'z');
    CS_UC_To_UnicodeStr(pair, big.c_str(), &s, 0);
    EXPECT_EQ(s.length, 255);
    CS_UC_To_UnicodeStr(pair, "bad \xFF byte", &s, 0);
    EXPECT_EQ(s.length, 0);  // unconvertible: no name rather than a wrong one
    CS_UC_Term(&pair);
    CS_UC_Term(&pair);  // a null pair is ignored
    CS_UC_Term(nullptr);

    CS_TextEncoding roman = kCS_EncodingMacRoman;
    pair = CS_UC_Init(&roman);
    CS_UC_To_UnicodeStr(pair, "caf\x8E", &s, 0);  // Mac Roman e-acute
    ASSERT_EQ(s.length, 4);
    EXPECT_EQ(s.unicode[3], 0x00E9);
    CS_UC_Term(&pair);
}

TEST(CharacterSets, NumbersTruncationAndRomeo) {
    char out[64];
    EXPECT_EQ(CS_ULong_To_Chars(12345, out, 5), 0);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(CS_ULong_To_Chars(12345, out, 6), 5);
    EXPECT_STREQ(out, "12345");
    EXPECT_EQ(CS_ULong_To_Chars(0, out, 2), 1);
    EXPECT_STREQ(out, "0");

    const std::string forty = std::string(36, 'n') + ".txt";
    EXPECT_EQ(CS_TruncateFileName(forty.c_str(), out, 3, 31), 0);
    EXPECT_EQ(std::string(out), std::string(25, 'n') + "~3.txt");
    const std::string longExt = std::string(30, 'm') + ".abcde";
    EXPECT_EQ(CS_TruncateFileName(longExt.c_str(), out, 0, 31), 0);
    EXPECT_EQ(std::string(out), longExt.substr(0, 31));
    EXPECT_EQ(CS_TruncateFileName("short", out, 4, 31), 0);
    EXPECT_STREQ(out, "short");
    EXPECT_EQ(CS_TruncateFileName("", out, 0, 31), 0xFFFF);
    // Cuts count characters: 31 accented letters are 62 bytes and stay whole.
    std::string accents;
    for (int i = 0; i < 40; ++i) accents += "\xC3\xA9";
    EXPECT_EQ(CS_TruncateFileName(accents.c_str(), out, 0, 31), 0);
    EXPECT_EQ(std::string(out), accents.substr(0, 62));

    EXPECT_EQ(CS_To_ISO_Romeo("a*b/c:d;e?f\\g", out, true), 15);
    EXPECT_STREQ(out, "a_b_c_d_e_f_g;1");
}

TEST(CharacterSets, UnicodeOrderObjects) {
    CS_UniStr a{}, b{};
    a.length = 2;
    a.unicode[0] = 'A';
    a.unicode[1] = 'b';
    b.length = 2;
    b.unicode[0] = 'a';
    b.unicode[1] = 'B';
    EXPECT_FALSE(Unicode_Compare()(&a, &b));
    EXPECT_FALSE(Unicode_Compare()(&b, &a));
    EXPECT_TRUE(Unicode_Equals(&a)(&b));
    b.unicode[1] = 'c';
    EXPECT_TRUE(Unicode_Compare()(&a, &b));
    EXPECT_FALSE(Unicode_Equals(&a)(std::make_pair(&b, 0)));
}

}  // namespace
