// What differs in KeystaveModule's and Halvard's builds of the store (this source is compiled
// against each of them).
#include <gtest/gtest.h>

#include "menutools/appsettings/AppSettings.h"
#include "tests/menutools/appsettings/StoreFixture.h"

namespace {

using appsettings::test::StoreFixture;
using tb::Plist;

class AppSettingsBuildTest : public StoreFixture {};

#ifdef APPSETTINGS_BUILD_MODULE

constexpr const char* kDomain = "com.quillet.keystave";

TEST_F(AppSettingsBuildTest, ModuleModeRecordsNeitherNameNorAlias) {
    EXPECT_FALSE(AppPrefsGetModuleMode());
    AppPrefsSetModuleMode(true);
    EXPECT_TRUE(AppPrefsGetModuleMode());
    auto b = makeApp("Mail.app", "APPL", "emal", "com.x.mail");
    const ApplicationID id = AppPrefsGetBundleID(b);
    AppPrefsSetInteger(kDomain, id, "kc", -1);
    EXPECT_EQ(readBack(kDomain).findDict("CustomSettings")->at(id.str()),
              Plist::dict({{"kc", Plist::integer(-1)}}));
    EXPECT_EQ(python(kDomain,
                     "import plistlib, sys\n"
                     "d = plistlib.load(open(sys.argv[1], 'rb'))\n"
                     "print('_ApplicationName' in d['CustomSettings']['" +
                         id.str() + "'])\n"),
              "False\n");

    // The exclude call has no path form: the ID comes from the bundle alone, without a name.
    AppPrefsExcludeBundle(kDomain, b, nullptr, false);
    auto list = AppPrefsCopyExcludeList(kDomain);
    ASSERT_TRUE(list && list->size() == 1);
    EXPECT_EQ(*(*list)[0].findString("ID"), id.str());
    EXPECT_FALSE((*list)[0].find("DisplayName"));
    EXPECT_EQ(*(*list)[0].findString("Path"), b->path());
}

#endif

#ifdef APPSETTINGS_BUILD_HALVARD

constexpr const char* kDomain = "com.quillet.halvard";

TEST_F(AppSettingsBuildTest, HalvardKeepsOneIDPerBundleWhateverPathComesLater) {
    auto b = makeApp("Wrapper.app", "APPL", "????", "com.x.wrapper");
    const std::string first = makeTypedFile("First", "APPL", "FRST");
    const std::string second = makeTypedFile("Second", "APPL", "SCND");
    const std::string firstID = "com.unknown.by-creator.0x4150504C.0x46525354";
    EXPECT_EQ(AppPrefsGetBundleIDWithPath(b, first).str(), firstID);
    EXPECT_EQ(AppPrefsGetBundleIDWithPath(b, second).str(), firstID);
    EXPECT_EQ(AppPrefsGetBundleID(b).str(), firstID);

    // Unexclude takes the optional path, both for the ID and the excluded test.
    auto other = makeApp("Other.app", "APPL", "????", "com.x.other");
    AppPrefsExcludeBundleWithPath(kDomain, other, second, nullptr, false);
    EXPECT_TRUE(AppPrefsIsIDExcluded(kDomain, ApplicationID("com.unknown.by-creator.0x4150504C.0x53434E44")));
    AppPrefsUnexcludeBundle(kDomain, other, second);
    EXPECT_EQ(AppPrefsCopyExcludeList(kDomain)->size(), 0u);
}

#endif

}  // namespace
