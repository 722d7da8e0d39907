// VantrelCM as a host sees it: loaded from a "Contextual Menu Items" folder, its factory, its
// reference counting, the commands it offers per selection and a command it does not know.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "platform/toolbox/AECoercion.h"
#include "platform/toolbox/ContextualMenus.h"
#include "platform/toolbox/PlugIn.h"
#include "platform/toolbox/System.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

const tb::PlugInUUID kFactory = *tb::ParseUUID("6326788C-3066-11D6-874B-003065ADBAB8");
const tb::PlugInUUID kType = *tb::ParseUUID("2F6522E9-3E66-11D5-80A7-003065B300BC");

// Every test loads its own copy of the bundle from a fresh temporary folder, so nothing is shared
// between tests on disk. A test gets an instance through create(), calls it through the table that
// tb::interfaceTable returns, and must release what it holds, because the instance count is kept
// per factory and two tests expect it to fall back to 0.
class VantrelCMTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string folder = dir_.mkdir("Contextual Menu Items");
        fs::copy(VANTRELCM_BUNDLE, folder + "/VantrelCM.plugin", fs::copy_options::recursive);
        std::string reason;
        plugin_ = tb::PlugInCreate(dir_.path(), "Contextual Menu Items", "VantrelCM.plugin", &reason);
        ASSERT_TRUE(plugin_) << reason;
        // Set for every test because the value outlives the fixture: the factory test leaves it at
        // 0x1010, and below that the factory answers null.
        tb::SetSystemVersionSetting(0x1040);
    }
    // The caller owns the one reference a new instance starts with. The result is null when the
    // factory refuses the type or the system version.
    void* create(const tb::PlugInUUID& type) { return plugin_->createInstance(kFactory, type); }

    // Declared before plugin_ so that it is destroyed after it: the bundle's folder is still there
    // while the plug-in goes.
    tvx::test::TempFolder dir_{"tvx-vantrel"};
    tb::PlugInRef plugin_;
};

TEST_F(VantrelCMTest, TheFactoryMakesOnlyContextualMenuInstancesOnLaterSystems) {
    EXPECT_EQ(plugin_->factoriesForType(kType), std::vector<tb::PlugInUUID>{kFactory});
    EXPECT_EQ(create(kFactory), nullptr);  // another type
    // 0x100F is the value just below 0x1010, so the pair pins the exact limit at which the factory
    // starts to answer.
    tb::SetSystemVersionSetting(0x100F);
    EXPECT_EQ(create(kType), nullptr);
    tb::SetSystemVersionSetting(0x1010);
    void* instance = create(kType);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(tb::PlugInInstanceCount(kFactory), 1);
    const auto* table = tb::interfaceTable(instance);
    EXPECT_EQ(table->Release(instance), 0u);
    EXPECT_EQ(tb::PlugInInstanceCount(kFactory), 0);
}

TEST_F(VantrelCMTest, QueryInterfaceCountsAndTheLastReleaseFrees) {
    void* instance = create(kType);
    const auto* table = tb::interfaceTable(instance);
    void* cm = nullptr;
    void* unknown = nullptr;
    // Starts non-null so that the later null check proves a refused query clears the pointer.
    void* other = &cm;
    EXPECT_EQ(table->QueryInterface(instance, TBUUIDBytes TB_CONTEXTUAL_MENU_INTERFACE_ID, &cm), TB_S_OK);
    EXPECT_EQ(table->QueryInterface(instance, TBUUIDBytes TB_IUNKNOWN_ID, &unknown), TB_S_OK);
    EXPECT_EQ(cm, instance);
    EXPECT_EQ(unknown, instance);
    EXPECT_EQ(table->QueryInterface(instance, tb::toBytes(kFactory), &other), TB_E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    // One reference from creation and one from each of the two granted queries make 3; the refused
    // query adds none, so this call gives 4.
    EXPECT_EQ(table->AddRef(instance), 4u);
    for (std::uint32_t left : {3u, 2u, 1u}) EXPECT_EQ(table->Release(instance), left);
    EXPECT_EQ(tb::PlugInInstanceCount(kFactory), 1);
    EXPECT_EQ(table->Release(instance), 0u);
    EXPECT_EQ(tb::PlugInInstanceCount(kFactory), 0);
}

TEST_F(VantrelCMTest, CommandsOnlyForOneFileAndAnUnknownCommandSendsNothing) {
    void* instance = create(kType);
    const auto* table = tb::interfaceTable(instance);
    const std::string a = dir_.write("a.txt", "a"), b = dir_.write("b.txt", "b");
    auto list = [](std::vector<tb::AEDesc> items) {
        tb::AEDesc l = tb::AECreateList(false);
        for (auto& i : items) tb::AEPutDesc(l, 0, i);
        return l;
    };
    // Holds an acceptable file, so getting no commands for it comes from the container being a
    // record, not a list.
    tb::AEDesc record = tb::AECreateList(true);
    tb::AEPutParamDesc(record, tb::keyDirectObject, tb::FileDescForPath(a));
    const std::string url = tb::FileURLForPath(a);
    struct Case {
        const char* what;
        tb::AEDesc context;
        std::size_t commands;
    } cases[] = {
        {"one file", list({tb::FileDescForPath(a)}), 2},
        {"one file URL",
         list({tb::MakeDesc(tb::typeFileURL, std::vector<std::uint8_t>(url.begin(), url.end()))}), 2},
        {"two files", list({tb::FileDescForPath(a), tb::FileDescForPath(b)}), 0},
        {"nothing", list({}), 0},
        {"a record", record, 0},
        {"one text", list({tb::MakeDesc(tb::typeChar, {'x'})}), 0},
    };
    for (const Case& c : cases) {
        tb::AEDesc commands = tb::AECreateList(false);
        // A selection that earns no commands is still a success: the result is 0 in all six cases.
        EXPECT_EQ(table->ExamineContext(instance, &c.context, &commands), 0) << c.what;
        std::vector<tb::PluginMenuItem> items;
        tb::ConvertPluginItemList(&items, commands, 1);
        // Fatal on a mismatch, since items[0] and items[1] are read next.
        ASSERT_EQ(items.size(), c.commands) << c.what;
        if (c.commands == 2) {
            EXPECT_EQ(items[0].name, "Get Info with Vantrel Browser");
            EXPECT_EQ(items[0].commandID, 1);
            EXPECT_EQ(items[1].name, "Show in Vantrel Browser");
            EXPECT_EQ(items[1].commandID, 2);
        }
    }
    tb::AEDesc context = list({tb::FileDescForPath(a)});
    // Commands 1 and 2 are the ones offered, so 3 is the first unknown ID; it is answered with 0,
    // not an error.
    EXPECT_EQ(table->HandleSelection(instance, &context, 3), 0);
    table->PostMenuCleanup(instance);
    table->Release(instance);
}

}  // namespace
