// The item-name syntax of folder menus: sort prefixes, key suffixes, key specifications, ".hidden"
// lists and how a key specification becomes an item's key equivalent.
#include <gtest/gtest.h>

#include "menutools/halvard/FolderScanner.h"
#include "menutools/halvard/KeySpec.h"
#include "platform/toolbox/script/Driver.h"
#include "platform/toolbox/script/Dump.h"

namespace {

using namespace halvard;

// One file name with the title and key it must yield. The four flags follow the KeySpec fields of
// the same names; noCommand means that the key works without Command.
struct NameCase {
    const char* file;
    const char* name;
    const char* key;  // nullptr: no key
    bool option, shift, control, noCommand;
};

// A sort prefix is two characters and a closing parenthesis, counted in characters and not bytes:
// "ÜÖ)Name" loses it, "Über)Name" does not. An opening parenthesis cannot be part of it. Neither
// prefix nor key suffix is removed if that would leave nothing, as in "ab)" and "-*[K]*", and the
// suffix must end the name.
TEST(NameSyntaxTest, FileNamesBecomeTitlesAndKeys) {
    const NameCase cases[] = {
        {"01)Mail", "Mail", nullptr, false, false, false, false},
        {"(1)Mail", "(1)Mail", nullptr, false, false, false, false},
        {"ab)", "ab)", nullptr, false, false, false, false},
        {"a()Mail", "a()Mail", nullptr, false, false, false, false},
        {"Mail -*[cmd+opt+M]*", "Mail", "M", true, false, false, false},
        {"Notes-*[f2]*", "Notes", "F2", false, false, false, true},
        {"Find-*[Fx]*", "Find", nullptr, false, false, false, true},
        {"Go-*[return]*", "Go", "R", false, false, false, false},
        {"-*[K]*", "-*[K]*", nullptr, false, false, false, false},
        {"x-*[K]*", "x", "K", false, false, false, false},
        {"Mail-*[opt+K]*", "Mail", "K", true, false, false, true},
        {"Run-*[F5]*", "Run", "F5", false, false, false, true},
        {"Run-*[cmd+F5]*", "Run", "F5", false, false, false, false},
        {"Tool-*[SH+Ctrl+alt+9]*", "Tool", "9", true, true, true, true},
        {"Odd-*[+]*", "Odd", nullptr, false, false, false, true},
        {"Notes-*[k]*.txt", "Notes-*[k]*.txt", nullptr, false, false, false, false},
        {"02)Música-*[m]*", "Música", "M", false, false, false, false},
        {"Über)Name", "Über)Name", nullptr, false, false, false, false},
        {"ÜÖ)Name", "Name", nullptr, false, false, false, false},
        {"  Spaced  ", "Spaced", nullptr, false, false, false, false},
    };
    for (const auto& c : cases) {
        // A fresh one for each name, since keys or flags from an earlier case would hide a missing
        // result.
        KeySpec spec;
        EXPECT_EQ(ApplyNameRules(c.file, &spec), c.name) << c.file;
        if (c.key)
            EXPECT_EQ(spec.key.value_or("<none>"), c.key) << c.file;
        else
            EXPECT_FALSE(spec.key) << c.file;
        // A lone letter implies Command, so "K" gives noCommand false; "opt+K" names modifiers
        // without cmd and gives true. Function keys start without Command: "F5" gives true and
        // "cmd+F5" false.
        EXPECT_EQ(spec.option, c.option) << c.file;
        EXPECT_EQ(spec.shift, c.shift) << c.file;
        EXPECT_EQ(spec.control, c.control) << c.file;
        EXPECT_EQ(spec.noCommand, c.noCommand) << c.file;
    }
}

TEST(NameSyntaxTest, HiddenListsKeepEveryLineAsUtf8Bytes) {
    EXPECT_EQ(ParseHiddenNames("a\nb\r\nlast"), (std::vector<std::string>{"a", "b", "last"}));
    // The line that is not valid UTF-8 is dropped whole, while its neighbours are kept.
    EXPECT_EQ(ParseHiddenNames("Música\n\xff\xfe\nok\n"), (std::vector<std::string>{"Música", "ok"}));
    // The length limit lies between these two: a line of 1024 bytes is dropped and the next one
    // still read, whereas 1023 bytes are kept.
    EXPECT_EQ(ParseHiddenNames(std::string(1024, 'x') + "\nshort\n"), (std::vector<std::string>{"short"}));
    EXPECT_EQ(ParseHiddenNames(std::string(1023, 'y')).size(), 1u);
    EXPECT_TRUE(ParseHiddenNames("").empty());
}

TEST(NameSyntaxTest, KeySpecsBecomeKeyEquivalents) {
    tb::test::Driver d;
    tb::MenuRef m = nullptr;
    ASSERT_EQ(tb::CreateNewMenu(200, 0, &m), tb::noErr);
    // Modifiers are applied even when the key cannot be: F16, the accented letter and the
    // two-letter text leave the key empty, yet opt and shift still appear in the dump.
    struct Case {
        KeySpec spec;
        const char* line;
    } cases[] = {
        {{"f5", false, false, false, false}, "key=F5/v96/g115 mods=-"},
        {{"F16", true, false, false, false}, "key=- mods=opt"},
        {{"k", false, false, false, true}, "key=k mods=nocmd"},
        {{"é", false, false, false, false}, "key=- mods=-"},
        {{"ab", false, true, false, false}, "key=- mods=shift"},
        {{std::nullopt, false, false, true, false}, "key=- mods=ctrl"},
    };
    for (const auto& c : cases) {
        tb::AppendMenuItemWithText(m, "x", 0, 0);
        // The item just appended is the last one, so the item count is its index.
        ApplyKeySpec(m, tb::MenuItemIndex(tb::CountMenuItems(m)), c.spec);
    }
    const std::string dump = tb::test::dumpMenu(m);
    std::size_t line = 0;
    for (const auto& c : cases) {
        // Dump lines are numbered from 1 in the order of appending, so the counter pairs each case
        // with its own item even though every title is "x".
        const std::string want = "  " + std::to_string(++line) + " \"x\" cmd=0x00000000 " + c.line;
        EXPECT_NE(dump.find(want), std::string::npos) << want << "\n" << dump;
    }
    tb::ReleaseMenu(m);
}

}  // namespace
