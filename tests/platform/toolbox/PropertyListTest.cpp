#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>

#include "platform/toolbox/Alias.h"
#include "platform/toolbox/PropertyList.h"
#include "tests/support/TempFolder.h"

namespace tb {
void PrintTo(const Plist& v, std::ostream* os) {
    *os << writePlistXml(v);
}
}  // namespace tb

namespace {

using tb::Plist;
using tb::PlistError;

std::string wrap(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body + "</plist>";
}

TEST(PropertyListTest, ValuesRoundTripWithTheirTypes) {
    const Plist v = Plist::dict({
        {"b", Plist::boolean(false)},
        {"i", Plist::integer(-1)},
        {"max", Plist::integer(INT64_MAX)},
        {"min", Plist::integer(INT64_MIN)},
        {"r", Plist::real(-2.5)},
        {"s", Plist::string("Grüße & <tags>")},
        {"d", Plist::data({0, 0xFF, 0x10})},
        {"date", Plist::date(86400)},
        {"a", Plist::array({Plist::dict(), Plist::array(), Plist::string("")})},
    });
    auto back = tb::parsePlistXml(tb::writePlistXml(v));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, v);
}

TEST(PropertyListTest, ControlCharactersAreLeftOutSoTheFileReadsBack) {
    const Plist v = Plist::dict({{"k\x01y", Plist::string("a\x02\tb\nc\x7F")}});
    auto back = tb::parsePlistXml(tb::writePlistXml(v));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, Plist::dict({{"ky", Plist::string("a\tb\nc")}}));
}

TEST(PropertyListTest, TheReaderRefusesWhatItCannotReadSafely) {
    std::string deep;
    for (int i = 0; i < tb::kPlistMaxDepth + 1; ++i) deep += "<array>";
    for (int i = 0; i < tb::kPlistMaxDepth + 1; ++i) deep += "</array>";
    std::string fine;
    for (int i = 0; i < tb::kPlistMaxDepth - 1; ++i) fine += "<array>";
    for (int i = 0; i < tb::kPlistMaxDepth - 1; ++i) fine += "</array>";
    struct Case {
        const char* name;
        std::string text;
        PlistError expected;
        std::size_t cap = tb::kPlistDefaultCap;
    } cases[] = {
        {"too deep", wrap(deep), PlistError::TooDeep},
        {"deep within the limit", wrap(fine), PlistError::None},
        {"comments hide no depth", wrap("<!-- <dict><dict> --><dict/>"), PlistError::None},
        {"binary", "bplist00\xD0\x08", PlistError::NotXml},
        {"unclosed", wrap("<dict><key>a</key>"), PlistError::Unparsable},
        {"a NUL in a string", wrap(std::string("<string>a\0b</string>", 20)), PlistError::Unparsable},
        {"a NUL by reference", wrap("<string>a&#x00;b</string>"), PlistError::Unparsable},
        {"a NUL by decimal reference", wrap("<string>&#0;</string>"), PlistError::Unparsable},
        {"other references are fine", wrap("<string>&#10;&#x41;</string>"), PlistError::None},
        {"too large", wrap("<string>" + std::string(200, 'x') + "</string>"), PlistError::TooLarge, 200},
    };
    for (const auto& c : cases) {
        PlistError err = PlistError::IOError;
        auto v = tb::parsePlistXml(c.text, &err, c.cap);
        EXPECT_EQ(err, c.expected) << c.name;
        EXPECT_EQ(v.has_value(), c.expected == PlistError::None) << c.name;
    }
}

TEST(PropertyListTest, FilesAreReadOnlyWhenRegularAndWithinTheCap) {
    tvx::test::TempFolder dir;
    const std::string ok = dir.write("a.plist", wrap("<integer>-3</integer>"));
    EXPECT_EQ(tb::readPlistFile(ok), Plist::integer(-3));
    PlistError err{};
    EXPECT_FALSE(tb::readPlistFile(ok, &err, 10));
    EXPECT_EQ(err, PlistError::TooLarge);
    EXPECT_FALSE(tb::readPlistFile(dir.file("missing"), &err));
    EXPECT_EQ(err, PlistError::NotFound);
    EXPECT_FALSE(tb::readPlistFile(dir.mkdir("folder.plist"), &err));
    EXPECT_EQ(err, PlistError::IOError);
}

TEST(AliasTest, RecordsRoundTripAndFlawedOnesDoNotResolve) {
    tvx::test::TempFolder dir;
    const std::string target = dir.write("App.app/x", "x");
    auto data = tb::makeAliasData(dir.file("App.app"));
    ASSERT_TRUE(data);
    EXPECT_EQ(tb::resolveAliasData(*data), dir.file("App.app"));

    auto decoded = tb::decodeAlias(*data);
    ASSERT_TRUE(decoded);
    auto mutate = [&](auto f) {
        auto copy = *data;
        f(copy);
        return tb::resolveAliasData(copy);
    };
    EXPECT_FALSE(mutate([](auto& d) { d.pop_back(); }));      // shorter than its length
    EXPECT_FALSE(mutate([](auto& d) { d.push_back('x'); }));  // longer
    EXPECT_FALSE(mutate([](auto& d) { d[0] = 'X'; }));        // magic
    EXPECT_FALSE(mutate([](auto& d) { d[5] = 2; }));          // version
    EXPECT_FALSE(mutate([](auto& d) { d[23] ^= 1; }));        // another inode
    EXPECT_FALSE(mutate([](auto& d) { d[24] = 'r'; }));       // relative path
    EXPECT_FALSE(mutate([](auto& d) { d.resize(tb::kAliasHeaderSize); }));
    EXPECT_FALSE(tb::decodeAlias(nullptr, 0));

    // A moved item is not found, and the item now at its path is another one.
    std::filesystem::rename(dir.file("App.app"), dir.file("Moved.app"));
    dir.write("App.app/y", "y");
    EXPECT_FALSE(tb::resolveAliasData(*data));
    (void)target;

    // Alias files are symbolic links.
    dir.symlink(dir.file("Moved.app"), "Link");
    std::string resolved;
    bool wasAlias = false;
    EXPECT_TRUE(tb::ResolveAliasFile(dir.file("Link"), &resolved, &wasAlias));
    EXPECT_EQ(resolved, dir.file("Moved.app"));
    EXPECT_TRUE(wasAlias);
    EXPECT_TRUE(tb::ResolveAliasFile(dir.file("App.app"), &resolved, &wasAlias));
    EXPECT_FALSE(wasAlias);
    dir.symlink(dir.file("nowhere"), "Dangling");
    EXPECT_FALSE(tb::ResolveAliasFile(dir.file("Dangling"), &resolved, &wasAlias));
}

}  // namespace
