/*
 * Exercises the settings store through its public calls and through the appprefs command line
 * tool, against real files in a per-test folder. A test usually makes a bundle or typed file, asks
 * for its ApplicationID, changes the domain under that ID, then checks the result through the
 * getters, readBack, python or a second process. The order of ID first, write second matters,
 * because a write can add a display name and alias only for an ID that was already worked out from
 * a bundle or path. Other tests write the domain file by hand to check fallback, wrong types,
 * unreadable or oversized content, and the last ones check locking between threads and processes.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "menutools/appsettings/AppSettings.h"
#include "menutools/appsettings/PrefsDomain.h"
#include "platform/toolbox/Alias.h"
#include "tests/menutools/appsettings/StoreFixture.h"

namespace {

using appsettings::test::StoreFixture;
using tb::Plist;
using tb::PlistDict;

// The tests share this domain name and expect exact counts, such as a list of size 1 or a counter
// of 200, so each needs a domain without leftovers from another test.
constexpr const char* kDomain = "com.quillet.keystave";

class AppSettingsTest : public StoreFixture {};

TEST_F(AppSettingsTest, ApplicationIDsFollowCreatorThenIdentifierThenName) {
    struct Case {
        const char* bundle;
        const char* type;
        const char* signature;
        const char* identifier;
        const char* expected;
    } cases[] = {
        {"Finder.app", "FNDR", "MACS", "com.x.finder", "com.unknown.by-creator.0x464E4452.0x4D414353"},
        {"Fake.app", "APPL", "????", "", "com.unknown.by-name.Fake.app"},
        {"Zero.app", "APPL", "", "", "com.unknown.by-name.Zero.app"},
        {"Mail.app", "APPL", "????", "com.x.mail", "com.x.mail"},
        {"Pane.prefPane", "", "", "com.x.pane", "com.x.pane"},
    };
    for (const auto& c : cases) {
        auto b = makeApp(c.bundle, c.type, c.signature, c.identifier);
        // A bundle that could not be made ends the test here, before a null one is passed on; for
        // a null bundle the store answers with the host's ID.
        ASSERT_TRUE(b) << c.bundle;
        EXPECT_EQ(AppPrefsGetBundleID(b).str(), c.expected) << c.bundle;
        // Asked again (from the cache) the answer stays.
        EXPECT_EQ(AppPrefsGetBundleID(b).str(), c.expected) << c.bundle;
    }
}

TEST_F(AppSettingsTest, APathWithACreatorGivesTheCreatorFormatAndItsDisplayName) {
    auto b = makeApp("Wrapper.app", "APPL", "????", "com.x.wrapper");
    // Letter case survives in the hex form: ToOl becomes 0x546F4F6C, with 6F for the small o and
    // 4F for the capital one.
    const std::string file = makeTypedFile("Tool", "APPL", "ToOl");
    EXPECT_EQ(AppPrefsGetBundleID(b).str(), "com.x.wrapper");
    // Each path is computed once and then answered from the path cache; a path without a usable
    // creator falls back to the bundle's own ID.
    EXPECT_EQ(AppPrefsGetBundleIDWithPath(b, file).str(), "com.unknown.by-creator.0x4150504C.0x546F4F6C");
    // The plain file has no creator, so the answer is the bundle's identifier. Asking for the
    // first file again afterwards shows that answers are kept per path and not per bundle alone.
    EXPECT_EQ(AppPrefsGetBundleIDWithPath(b, dir_.write("files/plain", "x")).str(), "com.x.wrapper");
    EXPECT_EQ(AppPrefsGetBundleIDWithPath(b, file).str(), "com.unknown.by-creator.0x4150504C.0x546F4F6C");

    // The ID is rebuilt here from its text, yet the entry gets the name Tool. The name therefore
    // comes from what was remembered for that ID when the path was asked about, and it is the
    // file's name, not Wrapper.
    AppPrefsSetInteger(kDomain, ApplicationID("com.unknown.by-creator.0x4150504C.0x546F4F6C"), "k", 1);
    const Plist top = readBack(kDomain);
    const PlistDict* settings = top.findDict("CustomSettings");
    ASSERT_TRUE(settings);
    EXPECT_EQ(*settings->at("com.unknown.by-creator.0x4150504C.0x546F4F6C").findString("_ApplicationName"),
              "Tool");
}

// A null bundle means the running host. Its ID stays the same even when the path passed along has
// a usable creator, here OTHR, which for another bundle would decide the ID.
TEST_F(AppSettingsTest, TheHostsIDIsKeptWhateverPathIsPassed) {
    const ApplicationID host = AppPrefsGetBundleID(nullptr);
    EXPECT_EQ(host.str(), "com.quillet.keystave.pane");
    EXPECT_EQ(AppPrefsGetBundleIDWithPath(nullptr, makeTypedFile("Other", "APPL", "OTHR")), host);
    EXPECT_EQ(AppPrefsGetBundleID(kAppPrefsGlobalBundle), kAppPrefsGlobalID);
    EXPECT_TRUE(kAppPrefsGlobalID.isGlobal());
    // The global ID is a value of its own. An empty string must not compare equal to it, or
    // settings for an application with an empty ID would land at the top level of the domain.
    EXPECT_NE(kAppPrefsGlobalID, ApplicationID(""));
}

// The edge cases of values as one table over one domain written by hand.
TEST_F(AppSettingsTest, ValueReadsFallBackAndTypedGettersKeepTypesApart) {
    // The key top stands at both levels and big only under com.x.app, which separates the two
    // lookups: an application's own value comes first, then the domain-wide one, while a global
    // read never looks inside CustomSettings.
    writeDomain(kDomain, R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>top</key><string>domain-wide</string>
  <key>yes</key><true/>
  <key>two</key><integer>2</integer>
  <key>half</key><real>0.5</real>
  <key>text</key><string>7</string>
  <key>CustomSettings</key><dict>
    <key>com.x.app</key><dict><key>top</key><string>per-app</string><key>big</key><integer>-1</integer></dict>
  </dict>
</dict></plist>)");
    // The third ID differs from the first only in case. IDs are matched exactly, so it finds no
    // entry of its own and gets the domain-wide value.
    const ApplicationID app("com.x.app"), other("com.x.other"), differentCase("COM.X.APP");
    EXPECT_EQ(AppPrefsCopyValue(kDomain, app, "top"), Plist::string("per-app"));
    EXPECT_EQ(AppPrefsCopyValue(kDomain, other, "top"), Plist::string("domain-wide"));
    EXPECT_EQ(AppPrefsCopyValue(kDomain, differentCase, "top"), Plist::string("domain-wide"));
    EXPECT_EQ(AppPrefsCopyValue(kDomain, kAppPrefsGlobalID, "top"), Plist::string("domain-wide"));
    EXPECT_EQ(AppPrefsCopyValue(kDomain, kAppPrefsGlobalID, "big"), std::nullopt);  // never per-application
    EXPECT_EQ(AppPrefsCopyValue(kDomain, app, "big"), Plist::integer(-1));
    EXPECT_EQ(AppPrefsCopyValue(kDomain, app, "missing"), std::nullopt);

    // Each row holds the expected value and found flag of the three typed getters for one key. The
    // two are separate because a 0 can be a real result: half reads as integer 0 with found set,
    // while text reads as 0 with found cleared.
    struct Getter {
        const char* key;
        std::int32_t integer;
        bool integerFound;
        bool boolean;
        bool booleanFound;
        float real;
        bool realFound;
    } table[] = {
        {"yes", 1, true, true, true, 0.0f, false},      // a boolean counts as 1, never as a float
        {"two", 2, true, true, true, 2.0f, true},       // any non-zero number is true
        {"half", 0, true, true, true, 0.5f, true},      // a real truncates
        {"text", 0, false, false, false, 0.0f, false},  // a string is no number
        {"missing", 0, false, false, false, 0.0f, false},
        {"big", -1, true, true, true, -1.0f, true},  // signed, also through libplist
    };
    for (const auto& g : table) {
        // The flag starts as the opposite of what is expected, so a getter that leaves it alone
        // fails the check. For yes read as a float the flag starts true and has to come back
        // false.
        bool found = !g.integerFound;
        EXPECT_EQ(AppPrefsGetInteger(kDomain, app, g.key, &found), g.integer) << g.key;
        EXPECT_EQ(found, g.integerFound) << g.key;
        found = !g.booleanFound;
        EXPECT_EQ(AppPrefsGetBoolean(kDomain, app, g.key, &found), g.boolean) << g.key;
        EXPECT_EQ(found, g.booleanFound) << g.key;
        found = !g.realFound;
        EXPECT_EQ(AppPrefsGetFloat(kDomain, app, g.key, &found), g.real) << g.key;
        EXPECT_EQ(found, g.realFound) << g.key;
    }
}

TEST_F(AppSettingsTest, WritesAddNameAndAliasAndRemovingTheLastKeyKeepsThem) {
    auto b = makeApp("Mail.app", "APPL", "emal", "com.x.mail");
    // Asking for the ID is what lets the store know this application's name and path; without this
    // step the write below would store kc alone, as it does for com.x.unseen further down.
    const ApplicationID id = AppPrefsGetBundleID(b);
    AppPrefsSetInteger(kDomain, id, "kc", -1);
    AppPrefsSetValue(kDomain, kAppPrefsGlobalID, "Disabled", Plist::boolean(true));
    // An empty optional removes the key. The application's dictionary stays behind with its name
    // and alias even though no setting is left in it.
    AppPrefsSetValue(kDomain, id, "kc", std::nullopt);

    const Plist top = readBack(kDomain);
    EXPECT_EQ(top.findBoolean("Disabled"), true);
    const PlistDict* cs = top.findDict("CustomSettings");
    ASSERT_TRUE(cs);
    const Plist& app = cs->at(id.str());
    EXPECT_FALSE(app.find("kc"));
    EXPECT_EQ(*app.findString("_ApplicationName"), "Mail");
    ASSERT_TRUE(app.findData("_AliasRecord"));
    // The alias is checked by resolving it, not by comparing bytes, since what matters is that it
    // leads back to the bundle's folder.
    EXPECT_EQ(tb::resolveAliasData(*app.findData("_AliasRecord")), b->path());

    // An ID the caches never saw gets neither.
    AppPrefsSetFloat(kDomain, ApplicationID("com.x.unseen"), "f", 1.5f);
    const Plist unseen = readBack(kDomain).findDict("CustomSettings")->at("com.x.unseen");
    // The whole dictionary is compared, so an added name or alias would fail here. The float 1.5
    // is exact in binary and equals the stored double without rounding.
    EXPECT_EQ(unseen, Plist::dict({{"f", Plist::real(1.5)}}));

    // Unlike removing the last key, this drops the whole entry, name and alias included.
    // CustomSettings itself still holds com.x.unseen, so the lookup below has a dictionary to
    // search.
    AppPrefsRemoveApp(kDomain, id);
    EXPECT_FALSE(readBack(kDomain).findDict("CustomSettings")->count(id.str()));
}

TEST_F(AppSettingsTest, PythonReadsWhatTheStoreWritesAndTheStoreKeepsPythonsTypes) {
    auto b = makeApp("Keys.app", "APPL", "KEYS", "");
    const ApplicationID id = AppPrefsGetBundleID(b);
    AppPrefsSetValue(kDomain, id, "kc", Plist::integer(-1));
    // The script gets the domain file as its first argument. It checks that -1 comes back signed,
    // and that the alias is stored as data, which plistlib loads as bytes, and not as text.
    const std::string out = python(kDomain,
                                   "import plistlib, sys\n"
                                   "d = plistlib.load(open(sys.argv[1], 'rb'))\n"
                                   "app = d['CustomSettings']['" +
                                       id.str() +
                                       "']\n"
                                       "print(app['kc'] == -1, '_ApplicationName' in app, "
                                       "isinstance(app['_AliasRecord'], bytes))\n");
    EXPECT_EQ(out, "True True True\n");

    // Python replaces the whole file behind the store's back, so the reads below must come from
    // the new content and not from anything kept since the write above.
    python(kDomain,
           "import plistlib, sys\n"
           "d = {'b': True, 'i': -5, 'r': 2.25, 'data': b'\\x00\\x01', 'nested': {'a': [1, False]},\n"
           "     'CustomSettings': {'com.x.py': {'i': 1}}}\n"
           "plistlib.dump(d, open(sys.argv[1], 'wb'))\n");
    const ApplicationID py("com.x.py");
    // Only i is set for com.x.py; b, r, data and nested are found through the fallback to the top
    // level. The key i is 1 for the application and -5 globally, so a mix-up of the levels shows.
    EXPECT_EQ(AppPrefsCopyValue(kDomain, py, "b"), Plist::boolean(true));
    EXPECT_EQ(AppPrefsCopyValue(kDomain, py, "i"), Plist::integer(1));
    EXPECT_EQ(AppPrefsCopyValue(kDomain, kAppPrefsGlobalID, "i"), Plist::integer(-5));
    EXPECT_EQ(AppPrefsCopyValue(kDomain, py, "r"), Plist::real(2.25));
    EXPECT_EQ(AppPrefsCopyValue(kDomain, py, "data"), Plist::data({0, 1}));
    EXPECT_EQ(AppPrefsCopyValue(kDomain, py, "nested"),
              Plist::dict({{"a", Plist::array({Plist::integer(1), Plist::boolean(false)})}}));
    // A write of one application keeps everything else python wrote.
    AppPrefsSetBoolean(kDomain, py, "more", false);
    // The application's dictionary holds just i and more: its ID was built from text, so no name
    // or alias was added by the write.
    EXPECT_EQ(python(kDomain,
                     "import plistlib, sys\n"
                     "d = plistlib.load(open(sys.argv[1], 'rb'))\n"
                     "print(d['r'], d['data'], d['CustomSettings']['com.x.py'])\n"),
              "2.25 b'\\x00\\x01' {'i': 1, 'more': False}\n");
}

// An exclude entry is identified by its ID, compared with case. The first entry for an ID wins,
// and a later exclude call neither adds a second one nor updates the first.
TEST_F(AppSettingsTest, ExcludeListAddsOnceRemovesTheFirstAndMatchesCaseExactly) {
    auto b = makeApp("Term.app", "APPL", "TERM", "com.x.term");
    const std::string comment = "no shortcuts here";
    AppPrefsExcludeBundle(kDomain, b, &comment, false);
    // This call differs in both comment and flag. The checks below find the first call's comment
    // and no Hardcoded key, which shows that nothing of the second call was merged in.
    AppPrefsExcludeBundle(kDomain, b, nullptr, true);
    auto list = AppPrefsCopyExcludeList(kDomain);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 1u);
    const Plist& e = (*list)[0];
    const std::string id = "com.unknown.by-creator.0x4150504C.0x5445524D";
    EXPECT_EQ(*e.findString("ID"), id);
    EXPECT_EQ(*e.findString("DisplayName"), "Term");
    EXPECT_EQ(*e.findString("Comment"), comment);
    EXPECT_EQ(*e.findString("Path"), b->path());
    EXPECT_FALSE(e.find("Hardcoded"));
    EXPECT_EQ(tb::resolveAliasData(*e.findData("AliasRecord")), b->path());
    EXPECT_TRUE(AppPrefsIsBundleExcluded(kDomain, b));
    EXPECT_FALSE(
        AppPrefsIsIDExcluded(kDomain, ApplicationID("COM.UNKNOWN.BY-CREATOR.0X4150504C.0X5445524D")));

    // Two entries with one ID (written by hand): unexclude removes only the first.
    writeDomain(kDomain,
                "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>ExcludeList</key><array>"
                "<dict><key>ID</key><string>a</string><key>Comment</key><string>1</string></dict>"
                "<dict><key>ID</key><string>A</string></dict>"
                "<dict><key>ID</key><string>a</string><key>Comment</key><string>2</string></dict>"
                "</array></dict></plist>");
    // Of the entries a with comment 1, A, and a with comment 2, only the first goes. A moves to
    // index 0 and the entry with comment 2 to index 1, so the order of the others is kept.
    AppPrefsUnexcludeID(kDomain, ApplicationID("a"));
    list = AppPrefsCopyExcludeList(kDomain);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ(*(*list)[0].findString("ID"), "A");
    EXPECT_EQ(*(*list)[1].findString("Comment"), "2");
    // The file written by hand replaced the whole domain, and Term.app's entry went with it, so
    // this ID is no longer in the list.
    AppPrefsUnexcludeBundle(kDomain, b);  // not excluded: nothing changes
    EXPECT_EQ(AppPrefsCopyExcludeList(kDomain)->size(), 2u);
}

TEST_F(AppSettingsTest, MergingPredefinedEntriesAddsMissingOnesOnly) {
    // A null name leaves DisplayName out altogether instead of storing an empty string, so the
    // test can see that the merge does not invent one.
    auto entry = [](const char* id, const char* name) {
        tb::PlistDict d{{"ID", Plist::string(id)}, {"Comment", Plist::string("shipped")}};
        if (name) d.emplace("DisplayName", Plist::string(name));
        return Plist::dict(std::move(d));
    };
    // Four elements yield two entries: the second com.x.one is dropped because its ID is already
    // present by then, and the bare string because it is not a dictionary.
    const tb::PlistArray predefined = {entry("com.x.one", "One"), entry("com.x.two", nullptr),
                                       entry("com.x.one", "Again"), Plist::string("not an entry")};
    AppPrefsMergeHardcodedExcludeList(kDomain, &predefined);
    // A null list is accepted and leaves the entries of the first merge in place.
    AppPrefsMergeHardcodedExcludeList(kDomain, nullptr);
    auto list = AppPrefsCopyExcludeList(kDomain);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    // The merge copies the predefined entry and adds Hardcoded to it. The name is One and not
    // Again, so the first of two entries with the same ID is the one taken.
    EXPECT_EQ((*list)[0], Plist::dict({{"ID", Plist::string("com.x.one")},
                                       {"Comment", Plist::string("shipped")},
                                       {"Hardcoded", Plist::boolean(true)},
                                       {"DisplayName", Plist::string("One")}}));
    EXPECT_FALSE((*list)[1].find("DisplayName"));

    // A removal is not remembered: the next merge finds com.x.one missing and appends it, which
    // turns the order into com.x.two, com.x.one. A caller that merges again brings back what was
    // unexcluded in between.
    AppPrefsUnexcludeID(kDomain, ApplicationID("com.x.one"));
    AppPrefsMergeHardcodedExcludeList(kDomain, &predefined);
    list = AppPrefsCopyExcludeList(kDomain);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ(*(*list)[1].findString("ID"), "com.x.one");  // back, at the end
}

TEST_F(AppSettingsTest, ConfiguredAppsListPathsOnlyForAliasesThatResolve) {
    auto kept = makeApp("Kept.app", "APPL", "KEPT", "");
    auto moved = makeApp("Moved.app", "APPL", "MOVD", "");
    AppPrefsSetInteger(kDomain, AppPrefsGetBundleID(kept), "k", 1);
    AppPrefsSetInteger(kDomain, AppPrefsGetBundleID(moved), "k", 2);
    AppPrefsSetInteger(kDomain, ApplicationID("com.x.bare"), "k", 3);
    // The rename comes after the settings are written, so the stored alias points to a place where
    // nothing is left.
    std::filesystem::rename(moved->path(), moved->path() + ".old");

    const tb::PlistArray apps = AppPrefsCopyConfiguredApps(kDomain);
    ASSERT_EQ(apps.size(), 3u);
    std::map<std::string, const Plist*> byID;
    // The map points into apps, so that array must outlive the lookups and stay unchanged; the
    // records are looked up by ID so that the test does not depend on their order.
    for (const Plist& rec : apps) byID[*rec.findString("ID")] = &rec;
    const Plist* k = byID.at(AppPrefsGetBundleID(kept).str());
    const Plist* m = byID.at(AppPrefsGetBundleID(moved).str());
    const Plist* bare = byID.at("com.x.bare");
    EXPECT_EQ(*k->findString("Path"), kept->path());
    // An alias that no longer resolves is still handed out as data; only Path is left out. An
    // entry without an alias, like com.x.bare, has neither but is listed with its settings all the
    // same.
    EXPECT_TRUE(m->findData("AliasRecord"));
    EXPECT_FALSE(m->find("Path"));
    EXPECT_FALSE(bare->find("AliasRecord"));
    EXPECT_EQ(bare->findDict("SettingsDict")->at("k"), Plist::integer(3));
}

// An application kept outside the Applications folders and installed anew where it was (another
// inode, so its alias record no longer resolves) is still found at its path, by its identifier or
// by its creator; another application put at that path is not taken for it.
TEST_F(AppSettingsTest, AnApplicationInstalledAnewOutsideTheApplicationsFoldersIsFound) {
    struct Case {
        const char* name;
        const char* signature;
        const char* identifier;
    };
    // The first application can be recognised only by its identifier and the second only by its
    // creator, so each round tests one of the two ways.
    for (const Case& c : {Case{"Editor.app", "", "org.example.editor"}, Case{"Painter.app", "PNTR", ""}}) {
        SCOPED_TRACE(c.name);
        // Made first, so that it cannot be given a number the file system frees later.
        auto other = makeApp(std::string("Other-") + c.name, "APPL", "OTHR", "org.example.other");
        auto made = makeApp(c.name, "APPL", c.signature, c.identifier);
        const std::string path = dir_.file(std::string("programs/") + c.name);
        std::filesystem::create_directories(dir_.file("programs"));
        std::filesystem::rename(made->path(), path);
        // The bundle is opened after the move, so the path and alias recorded by the write below
        // are those in the programs folder and not where makeApp put it.
        auto app = tb::Bundle::open(path);
        const ApplicationID id = AppPrefsGetBundleID(app);
        AppPrefsSetInteger(kDomain, id, "k", 1);
        // Listing is done afresh on each call. The two texts in brackets keep an entry without a
        // path apart from an entry that is missing, which would otherwise look the same in a
        // failure.
        const auto pathOf = [&] {
            for (const Plist& rec : AppPrefsCopyConfiguredApps(kDomain))
                if (*rec.findString("ID") == id.str()) {
                    const std::string* p = rec.findString("Path");
                    return p ? *p : std::string("(none)");
                }
            return std::string("(not listed)");
        };
        // Checked before anything is replaced: if the path were missing already here, the later
        // steps would prove nothing.
        ASSERT_EQ(pathOf(), path);
        // Installed anew: a copy put in place of the old one.
        std::filesystem::copy(path, path + ".new", std::filesystem::copy_options::recursive);
        // The old folder goes only after the copy exists. Both are on disk at the same time, so
        // the copy must have an inode of its own; deleting first could let the file system hand
        // the old number out again.
        std::filesystem::remove_all(path);
        std::filesystem::rename(path + ".new", path);
        EXPECT_EQ(pathOf(), path);
        // Another application in its place is not it.
        std::filesystem::remove_all(path);
        // This one has the creator OTHR and another identifier, so it matches neither way. The
        // entry stays listed, without a path.
        std::filesystem::rename(other->path(), path);
        EXPECT_EQ(pathOf(), "(none)");
        std::filesystem::remove_all(path);
    }
}

// Values of an unexpected type, written by other programs or by hand, read as missing.
TEST_F(AppSettingsTest, WrongTypesReadAsMissing) {
    struct Case {
        const char* name;
        const char* body;
    } cases[] = {
        {"CustomSettings not a dictionary", "<key>CustomSettings</key><array><string>k</string></array>"},
        {"application not a dictionary",
         "<key>CustomSettings</key><dict><key>com.x.app</key><string>k</string></dict>"},
        {"ExcludeList not an array",
         "<key>ExcludeList</key><dict><key>ID</key><string>com.x.app</string></dict>"},
        {"entry not a dictionary", "<key>ExcludeList</key><array><string>com.x.app</string></array>"},
        {"ID not a string",
         "<key>ExcludeList</key><array><dict><key>ID</key><integer>1</integer></dict></array>"},
        {"alias not data",
         "<key>CustomSettings</key><dict><key>com.x.app</key><dict><key>_AliasRecord</key><string>/</string>"
         "</dict></dict>"},
        {"alias data that does not parse",
         "<key>CustomSettings</key><dict><key>com.x.app</key><dict><key>_AliasRecord</"
         "key><data>dGJhbAABAP8=</data>"
         "</dict></dict>"},
    };
    const ApplicationID app("com.x.app");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case is placed beside a sound top-level k of 9, so that one bad value can be seen
        // not to spoil the rest of the domain.
        writeDomain(kDomain, std::string("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>k</key>"
                                         "<integer>9</integer>") +
                                 c.body + "</dict></plist>");
        EXPECT_EQ(AppPrefsGetInteger(kDomain, app, "k"), 9);  // the top-level value, nothing else
        EXPECT_FALSE(AppPrefsIsIDExcluded(kDomain, app));
        auto list = AppPrefsCopyExcludeList(kDomain);
        // A list that reads as missing and one that reads as empty are both accepted, as the cases
        // differ in whether an array is there at all.
        EXPECT_TRUE(!list || list->empty());
        // In the two alias cases com.x.app is a proper entry and is listed, but its alias gives no
        // path. Where nothing is listed the loop does not run.
        for (const Plist& rec : AppPrefsCopyConfiguredApps(kDomain)) {
            EXPECT_FALSE(rec.find("Path"));
            EXPECT_TRUE(rec.findDict("SettingsDict"));
        }
        // Writing over a wrong shape starts that value afresh and keeps the rest of the domain.
        AppPrefsSetInteger(kDomain, app, "k", 1);
        // This write meets the malformed ExcludeList in some cases and the write before it the
        // malformed CustomSettings in others. Both must take effect, the new entry under the ID
        // made from WWWW, 0x57575757.
        AppPrefsExcludeBundle(kDomain, makeApp("W.app", "APPL", "WWWW", ""), nullptr, false);
        EXPECT_EQ(AppPrefsGetInteger(kDomain, app, "k"), 1);
        EXPECT_TRUE(
            AppPrefsIsIDExcluded(kDomain, ApplicationID("com.unknown.by-creator.0x4150504C.0x57575757")));
        // The application now has k set to 1 while the top level still has 9: replacing a wrongly
        // shaped value leaves its neighbours alone.
        EXPECT_EQ(AppPrefsGetInteger(kDomain, kAppPrefsGlobalID, "k"), 9);
    }
}

TEST_F(AppSettingsTest, AnUnreadableDomainIsSetAsideNotOverwritten) {
    const std::string garbage = "<?xml version=\"1.0\"?><plist><dict><key>a</key><string>unclosed";
    writeDomain(kDomain, garbage);
    // A read of the broken file reports the value as missing, even though the text of the key a is
    // there.
    EXPECT_EQ(AppPrefsCopyValue(kDomain, kAppPrefsGlobalID, "a"), std::nullopt);
    AppPrefsSetInteger(kDomain, kAppPrefsGlobalID, "a", 1);
    EXPECT_EQ(AppPrefsGetInteger(kDomain, kAppPrefsGlobalID, "a"), 1);
    int asides = 0;
    // The damaged content must turn up exactly once beside the domain file, under a name that
    // starts with the file's own, and be the same byte for byte, so that a user can still recover
    // it.
    for (const auto& e : std::filesystem::directory_iterator(dir_.file("cfg/torvanex"))) {
        if (e.path().filename().string().starts_with(std::string(kDomain) + ".plist.unreadable-")) {
            ++asides;
            std::ifstream in(e.path());
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), garbage);
        }
    }
    EXPECT_EQ(asides, 1);
}

// A well-formed domain larger than the reader's cap is no broken file: it stays untouched, and a
// write says it wrote nothing (appprefs exits 1); a domain that cannot be written at all too.
TEST_F(AppSettingsTest, ADomainBeyondTheReadersCapIsKeptAndWritesSaySoInTheExitStatus) {
    const std::string tool = std::string(APPPREFS_DIR) + "/appprefs";
    // The variable points the tool at the test's own configuration folder, so that the child
    // process and the calls made here work on the same file.
    const std::string env = "XDG_CONFIG_HOME='" + dir_.file("cfg") + "' ";
    // Shows that the tool can write in this setup, so the exit status of 1 further down comes from
    // the file's size and not from a wrong path or environment.
    EXPECT_EQ(std::system((env + tool + " set " + kDomain + " @global k int:1").c_str()), 0);
    // The string alone is as long as the cap, so with the markup around it the file is certain to
    // exceed it while still being well formed.
    const std::string big = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>big</key><string>" +
                            std::string(appsettings::kDomainFileCap, 'x') + "</string></dict></plist>";
    writeDomain(kDomain, big);
    EXPECT_FALSE(AppPrefsSetInteger(kDomain, kAppPrefsGlobalID, "k", 2));
    // std::system returns a wait status and not the exit code, so it has to be taken apart with
    // WIFEXITED and WEXITSTATUS before it is compared with 1.
    const int status = std::system((env + tool + " set " + kDomain + " @global k int:3 2>/dev/null").c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ(std::filesystem::file_size(domainFile(kDomain)), big.size());
    for (const auto& e : std::filesystem::directory_iterator(dir_.file("cfg/torvanex")))
        EXPECT_FALSE(e.path().filename().string().starts_with(std::string(kDomain) + ".plist.unreadable-"))
            << e.path();
    // A configuration folder that is a file: nothing can be written.
    dir_.write("not-a-folder", "x");
    // The path exists but is an ordinary file, so no folder can be made below it. The failure has
    // to reach the exit status here as well.
    const int blocked = std::system(("XDG_CONFIG_HOME='" + dir_.file("not-a-folder") + "' " + tool + " set " +
                                     kDomain + " @global k int:1 2>/dev/null")
                                        .c_str());
    EXPECT_TRUE(WIFEXITED(blocked) && WEXITSTATUS(blocked) == 1) << blocked;
}

// Two programs outside bundles in one folder are two applications, each named by its file.
TEST_F(AppSettingsTest, ProgramsOutsideBundlesInOneFolderKeepSettingsApart) {
    const std::string bin = dir_.mkdir("bin");
    for (const char* name : {"tool-one", "tool-two"})
        std::filesystem::copy_file(std::string(APPPREFS_DIR) + "/appprefs", bin + "/" + name);
    const std::string env = "XDG_CONFIG_HOME='" + dir_.file("cfg") + "' ";
    // The host's ID ends in the name of the running file, such as com.unknown.by-name.tool-one.
    // Were it taken from the folder, both runs would share one entry and the 2 would overwrite the
    // 1.
    EXPECT_EQ(std::system((env + bin + "/tool-one set " + kDomain + " @host k int:1").c_str()), 0);
    EXPECT_EQ(std::system((env + bin + "/tool-two set " + kDomain + " @host k int:2").c_str()), 0);
    EXPECT_EQ(AppPrefsGetInteger(kDomain, ApplicationID("com.unknown.by-name.tool-one"), "k"), 1);
    EXPECT_EQ(AppPrefsGetInteger(kDomain, ApplicationID("com.unknown.by-name.tool-two"), "k"), 2);
}

// Two copies of the store in one process (a host and a module) exclude each other through the
// lock file: no increment is lost.
TEST_F(AppSettingsTest, ChangesFromTwoCopiesInOneProcessAreNeverLost) {
    auto bump = [] {
        for (int i = 0; i < 100; ++i) {
            // The old value is read and the new one set inside the callback, as one change under
            // the lock. Reading it beforehand would let both threads see the same number and lose
            // one step. A missing or non-integer value counts as 0.
            appsettings::updateDomainValue(kDomain, "count", [](std::optional<Plist>& v) {
                v = Plist::integer((v && v->isInteger() ? v->asInteger() : 0) + 1);
            });
        }
    };
    std::thread t1(bump), t2(bump);
    t1.join();
    t2.join();
    // Two threads with 100 steps each on the same key; any lost update would leave the sum below
    // 200.
    EXPECT_EQ(appsettings::copyDomainValue(kDomain, "count"), Plist::integer(200));
}

// Two processes excluding and unexcluding different IDs: the file parses at every step (plistutil)
// and neither process ever sees its own change undone by the other.
TEST_F(AppSettingsTest, TwoProcessesChangingDifferentApplicationsLoseNothing) {
    const std::string tool = std::string(APPPREFS_DIR) + "/appprefs";
    // The script takes an ID and the plist to merge. Each pass excludes the ID, checks it, stores
    // the pass number in n, unexcludes it and checks again. set -e stops the loop when the tool or
    // plistutil fails; the two comparisons sit before an || and so need their own exit 1.
    const std::string script = dir_.write("loop.sh",
                                          "set -e\n"
                                          "id=$1\n"
                                          "for i in $(seq 1 15); do\n"
                                          "  \"$APPPREFS\" merge " +
                                              std::string(kDomain) +
                                              " \"$2\"\n"
                                              "  plistutil -i \"$FILE\" -o /dev/null\n"
                                              "  [ \"$(\"$APPPREFS\" excluded " +
                                              kDomain +
                                              " $id)\" = yes ] || { echo lost exclude $id; exit 1; }\n"
                                              "  \"$APPPREFS\" set " +
                                              kDomain +
                                              " $id n int:$i\n"
                                              "  \"$APPPREFS\" unexclude " +
                                              kDomain +
                                              " $id\n"
                                              "  [ \"$(\"$APPPREFS\" excluded " +
                                              kDomain +
                                              " $id)\" = no ] || { echo lost unexclude $id; exit 1; }\n"
                                              "done\n");
    for (const char* id : {"com.x.a", "com.x.b"})
        dir_.write(std::string(id) + ".plist",
                   std::string("<?xml version=\"1.0\"?><plist version=\"1.0\"><array><dict>"
                               "<key>ID</key><string>") +
                       id + "</string></dict></array></plist>");
    const std::string env = "APPPREFS='" + tool + "' FILE='" + domainFile(kDomain) + "' XDG_CONFIG_HOME='" +
                            dir_.file("cfg") + "' ";
    // The first loop runs in the background and the second in the foreground. The second's status
    // must be saved in b before wait replaces it with the first's, and a|b is zero only if both
    // succeeded.
    const std::string cmd = env + "sh '" + script + "' com.x.a '" + dir_.file("com.x.a.plist") + "' & " +
                            env + "sh '" + script + "' com.x.b '" + dir_.file("com.x.b.plist") +
                            "'; b=$?; wait $!; a=$?; exit $((a|b))";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    // The last pass stores 15 for each ID. A process that wrote back an old copy of the file could
    // undo the other's number or exclude entry.
    EXPECT_EQ(AppPrefsGetInteger(kDomain, ApplicationID("com.x.a"), "n"), 15);
    EXPECT_EQ(AppPrefsGetInteger(kDomain, ApplicationID("com.x.b"), "n"), 15);
    EXPECT_EQ(AppPrefsCopyExcludeList(kDomain)->size(), 0u);
}

}  // namespace

namespace {

TEST_F(AppSettingsTest, AppprefsPrintsIDsFromAShell) {
    const std::string tool = std::string(APPPREFS_DIR) + "/appprefs id ";
    auto finder = makeApp("Fake.app", "FNDR", "MACS", "com.x.fake");
    // The creator outranks both the bundle's file name and its identifier com.x.fake, just as in
    // the calls made inside the process; the line break is part of the tool's output.
    EXPECT_EQ(run(tool + "'" + finder->path() + "'"), "com.unknown.by-creator.0x464E4452.0x4D414353\n");
    // The bundle lies in a subfolder, but only the last part of the path goes into the ID.
    auto unknown = makeApp("Other/Fake.app", "APPL", "????", "");
    EXPECT_EQ(run(tool + "'" + unknown->path() + "'"), "com.unknown.by-name.Fake.app\n");
    // The tool also takes a plain file with a type and creator: TEXT and ttxt become 0x54455854
    // and 0x74747874.
    EXPECT_EQ(run(tool + "'" + makeTypedFile("Doc", "TEXT", "ttxt") + "'"),
              "com.unknown.by-creator.0x54455854.0x74747874\n");
    // A desktop application: the identifier KeystavePane records it under, its desktop file ID.
    ::setenv("XDG_DATA_HOME", dir_.file("data").c_str(), 1);
    // The entry has to lie in applications below XDG_DATA_HOME. That variable is set for this
    // process, so the tool inherits it, and it is removed at the end so that it does not reach
    // later tests.
    const std::string entry = dir_.write("data/applications/org.example.Editor.desktop",
                                         "[Desktop Entry]\nType=Application\nName=Editor\nExec=editor\n");
    const tb::BundleRef app = tb::Bundle::forApplication(entry);
    ASSERT_TRUE(app);
    EXPECT_EQ(run(tool + "'" + entry + "'"), AppPrefsGetBundleID(app).str() + "\n");
    // The check before this one only shows that the tool and the library agree; this one pins the
    // value itself, the file name without its .desktop ending.
    EXPECT_EQ(run(tool + "'" + entry + "'"), "org.example.Editor\n");
    ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
