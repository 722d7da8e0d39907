// A private world for Halvard's menu code: its own toolbox root and settings folder, a scripted
// toolbox driver on a fake clock, a host Apple menu and a module bundle made on demand.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include "menutools/halvard/FolderScanner.h"
#include "menutools/halvard/HalvardState.h"
#include "menutools/halvard/ItemKinds.h"
#include "platform/toolbox/Bundle.h"
#include "platform/toolbox/Volumes.h"
#include "platform/toolbox/script/Driver.h"
#include "platform/toolbox/script/Dump.h"
#include "tests/support/TempFolder.h"

namespace halvard::test {

class HalvardFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("XDG_CONFIG_HOME", dir_.file("cfg").c_str(), 1);
        ::setenv("TB_ROOT", dir_.file("tb").c_str(), 1);
        driver_ = std::make_unique<tb::test::Driver>(dir_.path());
        ResetModuleState();
        ClearFolderListingCache();
        tb::SetSimulatedMountInfo(std::nullopt);
        ASSERT_EQ(tb::CreateNewMenu(128, 0, &apple_), tb::noErr);
        tb::InsertMenu(apple_, 0);
        tb::ReleaseMenu(apple_);
        State().appleMenu = apple_;
    }
    void TearDown() override {
        ResetModuleState();
        tb::SetSimulatedMountInfo(std::nullopt);
        driver_.reset();
    }

    // The module bundle, with a strings table and the resources a test gives.
    tb::BundleRef makeBundle(const std::string& strings = {}, const std::string& dockMenu = {}) {
        const std::string b = "Halvard.grwmodule/Contents/";
        dir_.write(b + "Info.plist",
                   "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
                   "<string>com.quillet.halvard</string></dict></plist>");
        if (!strings.empty())
            dir_.write(b + "Resources/Localizable.strings",
                       "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>" + strings + "</dict></plist>");
        if (!dockMenu.empty()) dir_.write(b + "Resources/DockMenu.plist", dockMenu);
        return tb::Bundle::open(dir_.file("Halvard.grwmodule"));
    }

    std::string dump(tb::MenuRef menu) const { return tb::test::dumpMenu(menu, dir_.path()); }

    static std::string plist(const std::string& body) {
        return "<?xml version=\"1.0\"?><plist version=\"1.0\">" + body + "</plist>";
    }
    static tb::Plist parse(const std::string& body) {
        auto p = tb::parsePlistXml(plist(body));
        EXPECT_TRUE(p) << body;
        return p ? *p : tb::Plist::array();
    }

    std::string itemsFolder() const { return dir_.file("tb/user/Halvard Items"); }

    tvx::test::TempFolder dir_{"tvx-halvard"};
    std::unique_ptr<tb::test::Driver> driver_;
    tb::MenuRef apple_ = nullptr;
};

}  // namespace halvard::test
