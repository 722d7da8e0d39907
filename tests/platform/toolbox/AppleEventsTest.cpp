// Coercions between the descriptor types that name files, and between integers: a path survives
// every round trip whole (long and non-ASCII names included); what is not a local absolute path,
// a broken escape or a number out of range coerces to nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/toolbox/Alias.h"
#include "platform/toolbox/AppleEvents.h"
#include "platform/toolbox/Bundle.h"
#include "platform/toolbox/Menus.h"
#include "tests/support/TempFolder.h"

namespace {

// The bytes of s go in as they are, with no terminator, so this one helper builds every
// byte-string descriptor here, paths and URLs alike.
tb::AEDesc text(tb::DescType type, const std::string& s) {
    return tb::MakeDesc(type, std::vector<std::uint8_t>(s.begin(), s.end()));
}

std::string textOf(const std::optional<tb::AEDesc>& d) {
    return d ? std::string(d->data.begin(), d->data.end()) : "<none>";
}

TEST(AppleEventCoercions, FileDescriptorsKeepTheWholePathThroughEveryType) {
    tvx::test::TempFolder dir("tvx-coerce");
    // The name is 97 bytes: 8 for "Música " (ú takes two), 80 for the run of x and 9 for the end.
    // That is beyond the 63 bytes a classic FSSpec name can hold, and the spaces and the percent
    // sign need escaping in a URL.
    const std::string name = "Música " + std::string(80, 'x') + " 100%.txt";
    const std::string path = dir.write(name, "m");
    const tb::AEDesc start = text(tb::typeText, path);
    // Each step starts from the result of the one before, so a loss in one type shows in the steps
    // after it. The chain ends at typeText so that the last descriptor can be compared with the
    // first.
    const tb::DescType chain[] = {tb::typeFileURL, tb::typeUnicodeText, tb::typeFSRef,    tb::typeAlias,
                                  tb::typeFSS,     tb::typeCFString,    tb::typeUTF8Text, tb::typeText};
    tb::AEDesc d = start;
    for (tb::DescType t : chain) {
        auto next = tb::AECoerceDesc(d, t);
        ASSERT_TRUE(next) << tb::fourCharText(d.type) << " -> " << tb::fourCharText(t);
        EXPECT_EQ(next->type, t);
        EXPECT_EQ(tb::AEPathOfDesc(*next), path) << tb::fourCharText(t);
        d = *next;
    }
    EXPECT_EQ(d, start);
    // The URL escapes what is not plain, and is not cut.
    const std::string url = textOf(tb::AECoerceDesc(start, tb::typeFileURL));
    // With position 0, rfind can match only at the start, which makes this a prefix test. The two
    // UTF-8 bytes of ú appear as %C3%BA.
    EXPECT_EQ(url.rfind("file://" + dir.path() + "/M%C3%BAsica%20xxxx", 0), 0u) << url;
    EXPECT_EQ(url.substr(url.size() - 13), "%20100%25.txt");
    // A reference carries the item's identity.
    struct stat st {};
    // References are compared with what the file system itself reports, so the file has to exist
    // by now.
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    const auto ref = tb::AECoerceDesc(start, tb::typeFSRef);
    const auto decoded = tb::decodeMenuFileRef(ref->data.data(), ref->data.size());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->inode, std::uint64_t(st.st_ino));
    EXPECT_EQ(decoded->device, std::uint64_t(st.st_dev));
}

TEST(AppleEventCoercions, WhatNamesNoLocalItemCoercesToNothing) {
    tvx::test::TempFolder dir("tvx-coerce");
    const struct {
        const char* what;
        tb::AEDesc from;
        tb::DescType to;
    } cases[] = {
        {"a relative path", text(tb::typeText, "a/b"), tb::typeFileURL},
        {"a web URL", text(tb::typeFileURL, "http://host/a"), tb::typeText},
        {"another host's file", text(tb::typeFileURL, "file://host/a"), tb::typeText},
        {"a broken escape", text(tb::typeFileURL, "file:///a%2"), tb::typeText},
        {"an escaped NUL", text(tb::typeFileURL, "file:///a%00b"), tb::typeText},
        {"odd UTF-16", tb::MakeDesc(tb::typeUnicodeText, {0, '/', 0}), tb::typeText},
        {"a missing item as a reference", text(tb::typeText, dir.path() + "/gone"), tb::typeFSRef},
        {"a missing item as an alias", text(tb::typeText, dir.path() + "/gone"), tb::typeAlias},
        {"a broken reference", tb::MakeDesc(tb::typeFSRef, {1, 2, 3}), tb::typeText},
        {"a list", tb::AEDesc{tb::typeAEList, {}, {text(tb::typeText, "/")}, {}}, tb::typeText},
        {"text to a type without coercion", text(tb::typeText, "/"), tb::fourCC("doub")},
    };
    // The table varies one thing at a time, and c.what names the case that was wrongly accepted.
    for (const auto& c : cases) EXPECT_FALSE(tb::AECoerceDesc(c.from, c.to)) << c.what;
    // A missing item still has a path, a URL and a text.
    EXPECT_EQ(textOf(tb::AECoerceDesc(text(tb::typeText, dir.path() + "/gone"), tb::typeFileURL)),
              "file://" + dir.path() + "/gone");
    // The host "localhost" counts as this machine, %20 turns back into a space and the trailing
    // slash is dropped.
    EXPECT_EQ(tb::PathOfFileURL("file://localhost/tmp/a%20b/"), "/tmp/a b");
}

TEST(AppleEventCoercions, IntegersWithinTheirRange) {
    // Reads the data as a big-endian integer, 32 bits wide for four bytes and 16 bits otherwise.
    // 999999 stands for a failed coercion and equals none of the expected values.
    auto number = [](const std::optional<tb::AEDesc>& d) -> long long {
        if (!d) return 999999;
        if (d->data.size() == 4)
            return std::int32_t(std::uint32_t(d->data[0]) << 24 | d->data[1] << 16 | d->data[2] << 8 |
                                d->data[3]);
        return std::int16_t(std::uint16_t(d->data[0] << 8 | d->data[1]));
    };
    EXPECT_EQ(number(tb::AECoerceDesc(text(tb::typeText, "42"), tb::typeSInt32)), 42);
    EXPECT_EQ(number(tb::AECoerceDesc(text(tb::typeText, "-7"), tb::typeSInt16)), -7);
    // Widening has to keep the sign: FF FE is -2 in 16 bits and must not come out as 65534.
    EXPECT_EQ(number(tb::AECoerceDesc(tb::MakeDesc(tb::typeSInt16, {0xFF, 0xFE}), tb::typeSInt32)), -2);
    // 0x00011170 is 65536 + 4464, above the 16-bit limit of 32767; keeping only the low half would
    // give 4464.
    EXPECT_FALSE(
        tb::AECoerceDesc(tb::MakeDesc(tb::typeSInt32, {0, 1, 0x11, 0x70}), tb::typeSInt16));  // 70000
    EXPECT_FALSE(tb::AECoerceDesc(text(tb::typeText, "4x"), tb::typeSInt32));
    EXPECT_FALSE(tb::AECoerceDesc(text(tb::typeText, "99999999999"), tb::typeSInt32));
    // Two bytes cannot hold a typeSInt32, so the size of the data is checked against its type.
    EXPECT_FALSE(tb::AECoerceDesc(tb::MakeDesc(tb::typeSInt32, {1, 2}), tb::typeSInt16));
}

}  // namespace
