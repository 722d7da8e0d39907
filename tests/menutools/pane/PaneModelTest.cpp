// KeystavePane's model over a real domain file: the shortcut rows and their key texts, the restore
// written from the sheet's context, the domain wrapper, and the predefined exclude list's
// validation and yearly refresh against a local HTTPS server. What the pane writes is read back
// with python3's plistlib.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ctime>

#include "menutools/pane/ExcludeListSync.h"
#include "menutools/pane/KeystaveKeys.h"
#include "menutools/pane/PreferencesWrapper.h"
#include "menutools/pane/ShortcutRecords.h"
#include "tests/menutools/appsettings/StoreFixture.h"
#include "tests/support/HttpsTestServer.h"
#include "tests/support/PythonSession.h"

namespace {

using appsettings::test::StoreFixture;

// Fixture for the tests that need a domain on disk. Input is written and results are read by
// Python's plistlib, so a mistake shared by the program's own plist reader and writer cannot hide
// itself. The domain is a real file in the fixture's folder, which lets a test replace it between
// two calls of the model.
class PaneModelTest : public StoreFixture {
  protected:
    // Writes the domain with plistlib from a Python expression of its top-level dictionary.
    void writeDomainPy(const std::string& dict) {
        // Python's open() creates the file but not its parent folder, so the folder has to exist
        // first.
        dir_.mkdir("cfg/torvanex");
        python_.run("with open(" + tvx::test::pythonString(domainFile(kKeystaveDomain)) +
                    ", 'wb') as f: plistlib.dump(" + dict + ", f)\n");
    }
    // Evaluates a Python expression over the domain `d` (read with plistlib) and answers its repr.
    std::string readPy(const std::string& expression) {
        // The file is loaded again at each call, so a result reflects what has been written to
        // disk by then. repr prints a dictionary in the order the file gives its keys, and the
        // expected texts therefore list cK, kc, mod, t in that order.
        return python_.run("d = plistlib.load(open(" + tvx::test::pythonString(domainFile(kKeystaveDomain)) +
                           ", 'rb'))\nprint(repr(" + expression + "))\n");
    }
    // One interpreter for the test: its start-up is paid once, not at every read-back.
    tvx::test::PythonSession python_{"import plistlib"};
};

// The text is built in two steps: translateKeyAndCmdKey picks the key's own text from key code and
// character, then shortcutString puts the modifier glyphs in front. For 0x1B00, which is 0x1000 +
// 0x800 + 0x200 + 0x100, the glyphs come out as shift, control, option, command, whatever the
// order of the bits.
TEST(ShortcutText, KeyTextsAndGlyphs) {
    struct Case {
        // A key code of -1 hands the choice to the character, while 0 is a real key that types a.
        // Absent therefore has to be a separate state and cannot be folded into 0.
        std::optional<std::int64_t> kc, cK;
        std::int64_t mods;
        const char* shown;  // "" = None
    } cases[] = {
        {122, 0x61, 0, "F1"},                                    // function keys win over the character
        {113, std::nullopt, 0x100, "\u2318F15"},                 //
        {-1, 0x61, 0, "A"},                                      // the character code, upper-cased
        {-1, 0x161, 0, "A"},                                     // only its low byte counts
        {-1, 0, 0x100, ""},                                      // no character: None
        {std::nullopt, std::nullopt, 0, ""},                     //
        {0, std::nullopt, 0x1B00, "\u21E7\u2303\u2325\u2318A"},  // key code 0 types a; glyphs in order
        {-1, 28, 0x100, "\u2318\u2190"},                         // arrows and delete as glyphs
        {-1, 31, 0, "\u2193"},                                   //
        {-1, 8, 0x100, "\u2318\u232B"},                          //
        {-1, 0x8E, 0, "\u00E9"},      // one Mac Roman character; the C locale leaves it alone
        {-1, '1', 0x200, "\u21E71"},  //
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(shortcutString(translateKeyAndCmdKey(c.kc, c.cK), c.mods), c.shown);
    }
}

// An item is stored as two records: the key itself holds the current shortcut, and the same key
// with "o:" added holds the original one and the title. The data covers a full pair, a pair that
// means the same, each half alone, wrong field types, and entries that are no item records at all.
TEST_F(PaneModelTest, RowsComeFromBothRecordsAndUnchangedItemsAreDropped) {
    writeDomainPy(R"({"CustomSettings": {"app.one": {
        ":File:Save:": {"kc": -1, "cK": 0x73, "mod": 0x300, "t": "ignored"},
        ":File:Save:o:": {"kc": -1, "cK": 0x73, "mod": 0x100, "t": "Save"},
        ":Edit:Copy:": {"kc": 8, "mod": 0x100},
        ":Edit:Copy:o:": {"kc": -1, "cK": 0x63, "mod": 0x100, "t": "Copy"},
        ":Only:Original:o:": {"kc": 122, "t": "only original"},
        ":Only:Current:": {"kc": -1, "cK": 0x62, "mod": 0x1000},
        ":Bad:Fields:": {"kc": "x", "cK": 0x71, "mod": "cmd"},
        ":Bad:Fields:o:": {"kc": -1, "cK": 0x72, "t": 5},
        ":Not:A:Record:": "text",
        "plain": {"kc": 1},
        "_ApplicationName": "One"}}})");
    // This call also writes: it deletes pairs whose two shortcuts are equal, which the reads at
    // the end check. Titles are ordered without regard to case, since "only original" comes before
    // "Save", where a plain byte comparison would put the capital S first.
    const auto rows = buildSCArray(kKeystaveDomain, ApplicationID("app.one"));
    // The three lists run in parallel, one position for each row, so a wrong order shows up in all
    // of them at once.
    std::vector<std::string> keys, current, original;
    for (const auto& r : rows) {
        keys.push_back(r.key);
        current.push_back(shortcutString(r.translatedKey, r.modifiers.value_or(0)));
        original.push_back(shortcutString(r.originalTranslatedKey, r.originalModifiers.value_or(0)));
    }
    // Sorted by title, untitled first; fields of the wrong type read as absent.
    EXPECT_EQ(keys,
              (std::vector<std::string>{":Bad:Fields:", ":Only:Current:", ":Only:Original:", ":File:Save:"}));
    // For ":Bad:Fields:" the text kc is passed over and cK 0x71 gives Q with no glyph.
    // ":File:Save:" has 0x300, shift plus command. The empty third entry belongs to the item that
    // has only an original.
    EXPECT_EQ(current, (std::vector<std::string>{"Q", "\u2303B", "", "\u21E7\u2318S"}));
    EXPECT_EQ(original, (std::vector<std::string>{"R", "", "F1", "\u2318S"}));
    EXPECT_FALSE(rows[0].title);
    // An empty optional never equals 0, so this demands a value that is present: the unusable mod
    // of a current record becomes 0.
    EXPECT_EQ(rows[0].modifiers, 0);
    // ":Edit:Copy:" (key code 8 types c) equals its original: both records are gone.
    EXPECT_EQ(readPy("sorted(k for k in d['CustomSettings']['app.one'] if k.startswith(':Edit'))"), "[]");
    // Only equal pairs are cleaned up. Save's current shortcut differs from its original, so its
    // original record must survive the build, or the item could no longer be restored.
    EXPECT_EQ(readPy("':File:Save:o:' in d['CustomSettings']['app.one']"), "True");
}

TEST_F(PaneModelTest, RestoreWritesTheSheetsContextAndTakesTheShortcutFromTheClash) {
    writeDomainPy(R"({"CustomSettings": {
        "app.one": {
            ":A:Print:": {"kc": -1, "cK": 0x71, "mod": 0x100},
            ":A:Print:o:": {"kc": -1, "cK": 0x70, "mod": 0x100, "t": "Print"},
            ":A:Page:": {"kc": -1, "cK": 0x70, "mod": 0x100},
            ":A:Page:o:": {"kc": -1, "cK": 0x70, "mod": 0x300, "t": "Page Setup"}},
        "app.two": {":B:X:": {"kc": -1, "cK": 0x78, "mod": 0x100}, ":B:X:o:": {"kc": 7, "mod": 0x900, "t": "X"}}}})");
    // Rows are sorted by title, so Page Setup is row 0 and Print is row 1. The assertions stop the
    // test before row 1 is used if that order does not hold.
    auto rows = buildSCArray(kKeystaveDomain, ApplicationID("app.one"));
    ASSERT_EQ(rows.size(), 2u);
    ASSERT_EQ(*rows[1].title, "Print");
    // Print's original is character 0x70 with 0x100, command-P, and that is what Page Setup uses
    // at present. The context therefore records Page Setup as the clash that has to give the
    // shortcut up.
    const RestoreContext context = beginRestore(ApplicationID("app.one"), rows, 1);
    ASSERT_TRUE(context.clash);
    EXPECT_EQ(*context.clash->title, "Page Setup");

    // The domain changes under the sheet (another application is chosen, rows move): the answer
    // still writes the application and items of the sheet's start.
    writeDomainPy(R"({"CustomSettings": {
        "app.one": {
            ":A:Print:": {"kc": -1, "cK": 0x71, "mod": 0x100},
            ":A:Print:o:": {"kc": -1, "cK": 0x70, "mod": 0x100, "t": "Print"},
            ":A:Page:": {"kc": -1, "cK": 0x70, "mod": 0x100},
            ":A:Page:o:": {"kc": -1, "cK": 0x70, "mod": 0x300, "t": "Page Setup"},
            ":A:Aaa:o:": {"kc": -1, "cK": 0x61, "mod": 0x100, "t": "Aaa"}},
        "app.two": {":B:X:": {"kc": -1, "cK": 0x78, "mod": 0x100}, ":B:X:o:": {"kc": 7, "mod": 0x900, "t": "X"}}}})");
    // Only the context is passed, not a row number. With Aaa added, a fresh table would be Aaa,
    // Page Setup, Print, and the old index 1 would now point at Page Setup instead of Print.
    restoreOriginal(kKeystaveDomain, context);
    // The current record becomes a full copy of the original one, title included: 112 is 0x70 and
    // 256 is 0x100.
    EXPECT_EQ(readPy("d['CustomSettings']['app.one'][':A:Print:']"),
              "{'cK': 112, 'kc': -1, 'mod': 256, 't': 'Print'}");
    // The clashing item is left with no shortcut: no character, key code -1, modifiers 0. It does
    // not go back to its own original, shift-command-P, so it still counts as customised and stays
    // in the table below.
    EXPECT_EQ(readPy("d['CustomSettings']['app.one'][':A:Page:']"),
              "{'kc': -1, 'mod': 0, 't': 'Page Setup'}");
    // The other application's records must come through untouched, whichever application the pane
    // shows when the answer arrives.
    EXPECT_EQ(readPy("sorted(d['CustomSettings']['app.two'])"), "[':B:X:', ':B:X:o:']");
    // The restored item now equals its original and leaves the table.
    rows = buildSCArray(kKeystaveDomain, ApplicationID("app.one"));
    // Print has dropped out because its two records are now equal. Aaa has an original and no
    // current shortcut, which counts as a difference, so it is listed.
    std::vector<std::string> titles;
    for (const auto& r : rows) titles.push_back(r.title.value_or(""));
    EXPECT_EQ(titles, (std::vector<std::string>{"Aaa", "Page Setup"}));
}

TEST_F(PaneModelTest, WrapperReadsEachTypeApart) {
    // A null domain name gives a null wrapper, so callers have to test the result before using it.
    EXPECT_EQ(CFPreferencesWrapper_Keystave::preferencesWithApplication(nullptr), nullptr);
    writeDomainPy(R"({"oneNumber": [1], "empty": [], "strings": ["a", "b"], "flag": True, "yes": "YES",
        "two": 2, "real": 2.75, "text": "7", "data": b"ab"})");
    auto prefs = CFPreferencesWrapper_Keystave::preferencesWithApplication(kKeystaveDomain);
    ASSERT_TRUE(prefs);
    // One element that is not a string makes the whole array unreadable as strings, and the answer
    // is absent. An array with no elements is different: it is present and empty.
    EXPECT_FALSE(prefs->stringArrayForKey("oneNumber"));
    EXPECT_EQ(prefs->stringArrayForKey("empty"), std::vector<std::string>{});
    EXPECT_EQ(prefs->stringArrayForKey("strings"), (std::vector<std::string>{"a", "b"}));
    // The getters convert differently: the boolean true reads as 0 through floatForKey but as 1
    // through integerForKey. Changing one getter to match another would break this.
    EXPECT_EQ(prefs->floatForKey("flag"), 0.0f);
    EXPECT_EQ(prefs->floatForKey("real"), 2.75f);
    EXPECT_EQ(prefs->integerForKey("missing"), 0);
    EXPECT_EQ(prefs->integerForKey("flag"), 1);
    // A real number is cut down to its whole part, so 2.75 gives 2 and is not rounded to 3.
    EXPECT_EQ(prefs->integerForKey("real"), 2);
    EXPECT_EQ(prefs->integerForKey("text"), 7);
    EXPECT_TRUE(prefs->boolForKey("yes"));
    EXPECT_TRUE(prefs->boolForKey("two"));
    EXPECT_FALSE(prefs->boolForKey("strings"));
    // Text is not made from a number, even though integerForKey does make a number from the text
    // "7". Conversion runs in one direction only.
    EXPECT_FALSE(prefs->stringForKey("two"));
    EXPECT_FALSE(prefs->arrayForKey("data"));
    EXPECT_EQ(prefs->dataForKey("data"), (tb::PlistData{'a', 'b'}));
    EXPECT_TRUE(prefs->keyExist("empty"));
    prefs->setBool(true, "Disabled");
    prefs->setInteger(-5, "n");
    prefs->setFloat(0.5f, "f");
    prefs->removeObjectForKey("two");
    // Setting an absent value removes the key, the same result as removeObjectForKey has for "two"
    // one line earlier.
    prefs->setObject(std::nullopt, "real");
    // The changes must be in the file before readPy opens it, since Python sees the disk and not
    // the wrapper. 0.5 has an exact binary form, so the float comes back with the same text.
    EXPECT_TRUE(prefs->synchronize());
    EXPECT_EQ(readPy("(d['Disabled'], d['n'], d['f'], 'two' in d, 'real' in d, d['text'])"),
              "(True, -5, 0.5, False, False, '7')");
}

// Each refused body departs from a good list in one respect, such as a missing ID, an ID of the
// wrong type, an unknown key or an entry that is no dictionary. A check that is dropped from the
// validator therefore shows up as a case of its own.
TEST(PredefinedList, OnlyWellFormedListsPass) {
    auto list = [](const std::string& body) {
        return "<?xml version=\"1.0\"?><plist version=\"1.0\"><array>" + body + "</array></plist>";
    };
    // Builds n entries with distinct IDs so that the count alone decides: 4096 entries are
    // accepted and 4097 are refused.
    auto entries = [](int n) {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += "<dict><key>ID</key><string>a" + std::to_string(i) + "</string></dict>";
        return out;
    };
    // A Comment of 1025 characters is refused although its key and type are right. The body padded
    // with 300 * 1024 = 307200 spaces is refused in the same way for its size, as its content is a
    // good list.
    const std::string longText(1025, 'x');
    struct Case {
        std::string body;
        bool valid;
    } cases[] = {
        {list("<dict><key>ID</key><string>a</string><key>DisplayName</key><string>A</string>"
              "<key>Comment</key><string>c</string></dict>"),
         true},
        {list(""), true},
        {list(entries(4096)), true},
        {list(entries(4097)), false},
        {"<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>", false},
        {list("<string>a</string>"), false},
        {list("<dict><key>DisplayName</key><string>A</string></dict>"), false},
        {list("<dict><key>ID</key><integer>1</integer></dict>"), false},
        {list("<dict><key>ID</key><string>a</string><key>Path</key><string>/x</string></dict>"), false},
        {list("<dict><key>ID</key><string>a</string><key>Comment</key><string>" + longText +
              "</string></dict>"),
         false},
        {list("<dict><key>ID</key><string>a</string></dict>") + std::string(300 * 1024, ' '), false},
        {"bplist00", false},
        {"", false},
    };
    for (const auto& c : cases) {
        // Some bodies run to hundreds of thousands of characters, so the trace shows just the
        // first 120.
        SCOPED_TRACE(c.body.substr(0, 120));
        EXPECT_EQ(validatePredefinedList(c.body).has_value(), c.valid);
    }
}

// The refresh check of a load against a local HTTPS server: when a request goes out, what the
// stored copy and the timestamp become.
TEST_F(PaneModelTest, RefreshAtMostOnceAYearAndOnlyFromAValidHttpsAnswer) {
    tvx::test::HttpsTestServer server;
    ASSERT_TRUE(server.running()) << "python3 or openssl missing";
    const std::string fresh =
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><dict><key>ID</key><string>fresh.app</string>"
        "<key>DisplayName</key><string>Fresh</string></dict></array></plist>";
    server.serve("list.plist", fresh);
    server.serve("dict.plist", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>");
    server.serve("big.plist", std::string(300 * 1024, ' '));
    // No case here may fall back to this list, because each one starts with a good stored copy. If
    // bundled.app turned up in a result, the stored copy would have been passed over.
    const std::string bundled = dir_.write(
        "HardcodedExcludeList.plist",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><dict><key>ID</key><string>bundled.app</string>"
        "<key>Comment</key><string>from the pane</string></dict></array></plist>");
    const std::string stored = storedPredefinedListPath();
    const std::string oldCopy =
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><dict><key>ID</key><string>old.app</string>"
        "</dict></array></plist>";
    // The same moment is used for the ages in the table and for the load itself, so the edge at
    // one second is exact and does not depend on how long the test runs.
    const std::int64_t now = std::time(nullptr);

    // A check is due when more than 31104000 seconds, 360 days of 86400, have passed: at exactly
    // that age nothing is sent, and one second later a request goes out. The other cases are well
    // past it, so their outcome comes from the address, the answer or the switch and not from the
    // clock.
    struct Case {
        const char* name;
        std::optional<std::int64_t> last;
        std::string url;
        bool noSync;
        RefreshOutcome outcome;
        int requests;
        bool replaced;
    } cases[] = {
        {"not due", now - 31104000, server.url("/files/list.plist"), false, RefreshOutcome::notDue, 0, false},
        {"due", now - 31104001, server.url("/files/list.plist"), false, RefreshOutcome::refreshed, 1, true},
        {"404", now - 40000000, server.url("/files/none.plist"), false, RefreshOutcome::fetchFailed, 1,
         false},
        {"not an array", now - 40000000, server.url("/files/dict.plist"), false, RefreshOutcome::invalid, 1,
         false},
        {"oversized", now - 40000000, server.url("/files/big.plist"), false, RefreshOutcome::fetchFailed, 1,
         false},
        {"http", now - 40000000, "http://127.0.0.1:" + std::to_string(server.port()) + "/files/list.plist",
         false, RefreshOutcome::refused, 0, false},
        {"no sync", now - 40000000, server.url("/files/list.plist"), true, RefreshOutcome::disabled, 0,
         false},
    };
    // One wrapper serves all cases while the domain file is rewritten beneath it, so the load has
    // to pick up each case's new values.
    auto prefs = CFPreferencesWrapper_Keystave::preferencesWithApplication(kKeystaveDomain);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The server's log only grows. Remembering its length before the load lets the rest of the
        // text stand for this case alone.
        const std::string before = server.requests();
        // The refreshed case replaces the stored copy, so the old one is put back each time.
        // Otherwise later cases would find fresh.app and could not show that a failed fetch leaves
        // the copy alone.
        dir_.write("tb/user/Application Support/Quillet/Keystave/HardcodedExcludeList.plist", oldCopy);
        // Writing the whole domain also drops the ExcludeList that the previous case merged. The
        // CA file lets the fetch accept the certificate of the local server.
        writeDomain(kKeystaveDomain, tb::writePlistXml(tb::Plist::dict({
                                         {"ExcludeListLastInternetCheck", tb::Plist::integer(*c.last)},
                                         {"ExcludeListURL", tb::Plist::string(c.url)},
                                         {"ExcludeListCAFile", tb::Plist::string(server.caFile())},
                                         {"ExcludeListNoInternetSync", tb::Plist::boolean(c.noSync)},
                                     })));
        EXPECT_EQ(loadExcludeList(*prefs, bundled, now), c.outcome);
        const std::string sent = server.requests().substr(before.size());
        // The log has one line for each request, so counting newlines counts requests. The
        // refused, disabled and not due cases must show 0, which proves that they stop before
        // connecting.
        EXPECT_EQ(std::count(sent.begin(), sent.end(), '\n'), c.requests) << sent;
        // The stored copy, the timestamp, and what was merged (the stored copy, new or old).
        const std::string id = c.replaced ? "'fresh.app'" : "'old.app'";
        // Three results are compared together: the IDs in the stored file, the timestamp, and the
        // merged entries with their Hardcoded mark. A refresh gives fresh.app with the time now.
        // In the other cases old.app and the old timestamp remain, so a failed attempt is not
        // counted as a check and the next load is still due.
        EXPECT_EQ(readPy("([e['ID'] for e in plistlib.load(open('" + stored +
                         "', 'rb'))], d['ExcludeListLastInternetCheck'], "
                         "[(e['ID'], e.get('Hardcoded')) for e in d['ExcludeList']])"),
                  "([" + id + "], " + std::to_string(c.replaced ? now : *c.last) + ", [(" + id + ", True)])");
    }
}

// A listener on 127.0.0.1 named as every proxy of the process: any connection the fetch opens, to
// whatever host, arrives here first and is counted.
class ProxyCounter {
  public:
    // Opens the listener first and changes the environment only once that has worked. An early
    // return leaves listening() false and the variables as they were, so a test has to ask
    // listening() before it trusts a count of 0.
    ProxyCounter() {
        // Non-blocking mode matters for connections(): with no caller waiting, accept4 then
        // returns an error and does not hang the test.
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        // The port stays 0, which lets the system choose a free one. getsockname then overwrites
        // this structure with the real port, and the proxy address is built from it.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(fd_, 16) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        const std::string proxy = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port));
        // Both spellings are set because HTTP clients differ in which one they read. Earlier
        // values are kept only if there were any, so the destructor can tell an empty variable
        // from one that did not exist.
        for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
            if (const char* old = std::getenv(name)) saved_.emplace_back(name, old);
            ::setenv(name, proxy.c_str(), 1);
        }
        // An entry here that covers the loopback address or the target host would let the fetch go
        // round the proxy, and its connection would not be counted.
        for (const char* name : {"no_proxy", "NO_PROXY"}) {
            if (const char* old = std::getenv(name)) saved_.emplace_back(name, old);
            ::unsetenv(name);
        }
        listening_ = true;
    }
    // The proxy names are unset before the saved values return, so a variable that did not exist
    // before ends up absent again. The no_proxy names need no such step, as the constructor left
    // them unset.
    ~ProxyCounter() {
        for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) ::unsetenv(name);
        for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
        if (fd_ >= 0) ::close(fd_);
    }
    bool listening() const { return listening_; }
    // Connections made so far (each accepted and closed).
    int connections() {
        // The system completes connections into the listen queue by itself, so those made during a
        // load can be collected after it. The total carries on from earlier calls, and an expected
        // 0 covers the earlier cases as well.
        int fd;
        while ((fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0) {
            ::close(fd);
            ++count_;
        }
        return count_;
    }

  private:
    int fd_ = -1;
    int count_ = 0;
    bool listening_ = false;
    std::vector<std::pair<std::string, std::string>> saved_;
};

// With no address (none in the domain, none from the build) a load touches no network, whatever
// the clock says, leaves the clock alone and merges the list it has.
TEST_F(PaneModelTest, WithoutAnAddressNothingIsFetched) {
    // An address set at build time would make the load go to the network, so the premise of the
    // test would be gone.
    if (!builtInExcludeListURL().empty())
        GTEST_SKIP() << "this build names an address (TVX_EXCLUDE_LIST_URL=" << builtInExcludeListURL()
                     << ")";
    ProxyCounter proxy;
    ASSERT_TRUE(proxy.listening());
    const std::string bundled = dir_.write(
        "HardcodedExcludeList.plist",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><dict><key>ID</key><string>bundled.app</string>"
        "</dict></array></plist>");
    const std::int64_t now = std::time(nullptr);
    // The expected clock equals the input each time: an absent timestamp stays absent, an old one
    // is not moved, and 1 stays 1 when the address is an empty string. This differs from a first
    // load with an address, which does write a timestamp.
    struct Case {
        const char* name;
        std::string domain;  // the domain, as Python
        std::string clock;   // "ExcludeListLastInternetCheck" after the load
    } cases[] = {
        {"first load", "{}", "None"},
        {"due for a year", "{'ExcludeListLastInternetCheck': " + std::to_string(now - 40000000) + "}",
         std::to_string(now - 40000000)},
        {"an empty address is none", "{'ExcludeListURL': '', 'ExcludeListLastInternetCheck': 1}", "1"},
    };
    auto prefs = CFPreferencesWrapper_Keystave::preferencesWithApplication(kKeystaveDomain);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeDomainPy(c.domain);
        EXPECT_EQ(excludeListURL(*prefs), "");
        EXPECT_EQ(loadExcludeList(*prefs, bundled, now), RefreshOutcome::noAddress);
        EXPECT_EQ(proxy.connections(), 0);
        // With no stored copy on disk the bundled list is merged, so an installation without an
        // address still gets its predefined entries.
        EXPECT_EQ(readPy("(d.get('ExcludeListLastInternetCheck'), [e['ID'] for e in d['ExcludeList']])"),
                  "(" + c.clock + ", ['bundled.app'])");
    }
    // The domain's address is used when set, over any of the build's.
    writeDomainPy("{'ExcludeListURL': 'https://127.0.0.1:1/goto/excludelist/keystave/'}");
    // Only the lookup is tested here. No load follows, so nothing tries to connect to this
    // address.
    EXPECT_EQ(excludeListURL(*prefs), "https://127.0.0.1:1/goto/excludelist/keystave/");
}

TEST_F(PaneModelTest, FirstLoadSetsTheClockBackAndMergesTheBundledList) {
    tvx::test::HttpsTestServer server;
    ASSERT_TRUE(server.running());
    const std::string bundled = dir_.write(
        "HardcodedExcludeList.plist",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><dict><key>ID</key><string>bundled.app</string>"
        "<key>Comment</key><string>from the pane</string></dict></array></plist>");
    // An address is given but no timestamp, which is what makes this a first load. The person's
    // own entry is there to show that merging keeps it.
    writeDomainPy("{'ExcludeListURL': '" + server.url("/files/list.plist") +
                  "', 'ExcludeList': [{'ID': 'mine'}]}");
    auto prefs = CFPreferencesWrapper_Keystave::preferencesWithApplication(kKeystaveDomain);
    const std::int64_t now = std::time(nullptr);
    EXPECT_EQ(loadExcludeList(*prefs, bundled, now), RefreshOutcome::firstLoad);
    EXPECT_EQ(server.requests(), "");
    // 15552000 seconds are 180 days, half of the 360 that must pass. The first request therefore
    // becomes due about 180 days after the first load, and not at once.
    EXPECT_EQ(readPy("d['ExcludeListLastInternetCheck']"), std::to_string(now - 15552000));
    // The person's entry stays first and gets no mark. The predefined one is appended with
    // Hardcoded set, which is how the two kinds can be told apart afterwards.
    EXPECT_EQ(readPy("d['ExcludeList']"),
              "[{'ID': 'mine'}, {'Comment': 'from the pane', 'Hardcoded': True, 'ID': 'bundled.app'}]");
    // A stored copy that does not validate falls back to the bundle's list.
    dir_.write("tb/user/Application Support/Quillet/Keystave/HardcodedExcludeList.plist",
               "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>x</string></array></plist>");
    // The stored copy is well-formed XML, but its entry is a string and not a dictionary, so
    // validation refuses it and the list given as the argument is used.
    auto list = readPredefinedList(bundled);
    ASSERT_TRUE(list);
    EXPECT_EQ(*(*list)[0].findString("ID"), "bundled.app");
}

}  // namespace
