// Menus, events and tracking through the scripted driver, as a host and its modules meet them.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/runloop/RunLoop.h"
#include "platform/toolbox/Dialogs.h"
#include "platform/toolbox/Exports.h"
#include "platform/toolbox/MenuFile.h"
#include "platform/toolbox/MenuTracking.h"
#include "platform/toolbox/Runtime.h"
#include "platform/toolbox/script/Driver.h"
#include "platform/toolbox/script/Dump.h"
#include "tests/support/TempFolder.h"

namespace {

using namespace tb;
using tb::test::Driver;

// Runs menus, events, timers, interface files and the method runtime through their public calls
// and checks statuses, reference counts and the driver's log. Most tests begin with a Driver,
// which stands in for the person and the clock: it queues pop-up answers, advances time, presses
// menu keys and records what happened as log lines. Two fixture files, a script and a menu bar,
// are read from this folder. Menus made by newMenu belong to the test and are released by it,
// while the runtime test resets the class registry at both ends instead of using a driver.
const std::string kFixtures = std::string(TVX_SOURCE_DIR) + "/tests/fixtures/toolbox";

std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The caller owns the one reference returned. Items are numbered from 1 in the order of the
// titles. The check is an EXPECT because an ASSERT cannot be used in a function that returns a
// value.
MenuRef newMenu(MenuID id, std::initializer_list<const char*> titles) {
    MenuRef m = nullptr;
    EXPECT_EQ(CreateNewMenu(id, 0, &m), noErr);
    for (const char* t : titles) AppendMenuItemWithText(m, t, 0, 0);
    return m;
}

// The scripted tour of the fixture menu bar: the dump and the log as stored beside the fixture.
TEST(MenuScriptTest, TheFixtureTourMatchesItsExpectedLog) {
    Driver d("/Applications");
    std::string error;
    ASSERT_TRUE(tb::test::runScript(readText(kFixtures + "/tracking.script"), d, kFixtures, &error)) << error;
    EXPECT_EQ(d.logText(), readText(kFixtures + "/tracking.expected"));
}

TEST(MenuScriptTest, ScriptsRefuseWhatTheyCannotRun) {
    Driver d;
    for (const char* bad : {"frobnicate", "open-menu nowhere", "hover x", "advance 3 parsecs", "key kmod=1",
                            "load-menus /nonexistent.menus", "choose 1"}) {
        std::string error;
        EXPECT_FALSE(tb::test::runScript(std::string("# comment\n\n") + bad + "\n", d, "/", &error)) << bad;
        EXPECT_EQ(error, std::string("line 3: ") + bad);
    }
}

// Notes the visit and declines the event, so the search goes on to the next handler. The user data
// is the vector to write to, which lets one procedure serve two installations.
OSStatus passOn(EventHandlerCallRef, EventRef, void* seen) {
    static_cast<std::vector<std::string>*>(seen)->push_back("observer");
    return eventNotHandledErr;
}

// Notes the visit and returns noErr, which ends the search: handlers further along are not asked.
OSStatus takeIt(EventHandlerCallRef, EventRef, void* seen) {
    static_cast<std::vector<std::string>*>(seen)->push_back("taker");
    return noErr;
}

// Runs the rest of the chain from inside itself and returns that result unchanged, so the sender
// sees the status the later handlers decided on.
OSStatus wrapNext(EventHandlerCallRef call, EventRef e, void* seen) {
    auto* log = static_cast<std::vector<std::string>*>(seen);
    log->push_back("before");
    const OSStatus s = CallNextEventHandler(call, e);
    log->push_back("after " + std::to_string(s));
    return s;
}

TEST(EventTest, HandlerChainsPassOnRefuseTwinsAndReachTheApplication) {
    Driver d;
    std::vector<std::string> seen;
    MenuRef menu = newMenu(300, {"One"});
    const std::vector<EventTypeSpec> keys = {{kEventClassKeyboard, kEventRawKeyDown}};
    EventHandlerRef app = nullptr, observer = nullptr;
    ASSERT_EQ(InstallEventHandler(GetApplicationEventTarget(), takeIt, keys, &seen, &app), noErr);
    ASSERT_EQ(InstallEventHandler(GetMenuEventTarget(menu), passOn, keys, &seen, &observer), noErr);
    // Same target, procedure and data as the installation just above, which makes it a twin and
    // gets it refused.
    EXPECT_EQ(InstallEventHandler(GetMenuEventTarget(menu), passOn, keys, &seen, nullptr),
              eventHandlerAlreadyInstalledErr);
    std::vector<std::string> other;  // the same procedure with other data is another handler
    EXPECT_EQ(InstallEventHandler(GetMenuEventTarget(menu), passOn, keys, &other, nullptr), noErr);
    ASSERT_EQ(InstallEventHandler(GetMenuEventTarget(menu), wrapNext, keys, &seen, nullptr), noErr);

    // Newest first: the wrapper runs the rest of the chain (two observers), then the application's.
    auto e = CreateEvent(kEventClassKeyboard, kEventRawKeyDown);
    EXPECT_EQ(SendEventToEventTarget(e, GetMenuEventTarget(menu)), noErr);
    // The wrapper writes "before"; the passOn with other data writes to its own vector; the first
    // passOn writes "observer"; the event then climbs to the application, where takeIt writes
    // "taker" and returns 0, hence "after 0".
    EXPECT_EQ(seen, (std::vector<std::string>{"before", "observer", "taker", "after 0"}));
    EXPECT_EQ(other, std::vector<std::string>{"observer"});

    // A kind nobody asked for is not handled; a removed handler is gone.
    seen.clear();
    EXPECT_EQ(
        SendEventToEventTarget(CreateEvent(kEventClassKeyboard, kEventRawKeyUp), GetMenuEventTarget(menu)),
        eventNotHandledErr);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(RemoveEventHandler(app), noErr);
    // The reference went stale with the first removal, and a second one reports an error instead
    // of succeeding silently.
    EXPECT_EQ(RemoveEventHandler(app), paramErr);
    EXPECT_EQ(SendEventToEventTarget(e, GetApplicationEventTarget()), eventNotHandledErr);

    // Controls pass to their window, windows to the application.
    Window w("Doc");
    Control c(w, fourCC("sbar"));
    // These parent links are the path an unhandled event climbs: control, window, application.
    EXPECT_EQ(c.target().parent(), &w.target());
    EXPECT_EQ(w.target().parent(), GetApplicationEventTarget());
    ReleaseMenu(menu);
}

TEST(EventTest, TheQueueRunsHigherPrioritiesFirstInPostingOrder) {
    Driver d;
    std::vector<std::string> order;
    auto post = [&](std::uint32_t kind, EventPriority p) {
        auto e = CreateEvent(kEventClassMouse, kind);
        PostEventToQueue(e, p);
    };
    // The handler below must convert to a plain function pointer, so it cannot capture; it reaches
    // the local vector through this static pointer, which has to be set before events are
    // dispatched.
    static std::vector<std::uint32_t>* kinds;
    std::vector<std::uint32_t> got;
    kinds = &got;
    InstallEventHandler(
        GetApplicationEventTarget(),
        [](EventHandlerCallRef, EventRef e, void*) -> OSStatus {
            kinds->push_back(e->kind());
            return noErr;
        },
        {{kEventClassMouse, 1}, {kEventClassMouse, 2}, {kEventClassMouse, 5}, {kEventClassMouse, 6}}, nullptr,
        nullptr);
    // Posted as low, high, standard, high. Dispatch gives the two high ones first, up before down
    // as they were posted, then the standard drag, then the low move.
    post(kEventMouseMoved, kEventPriorityLow);
    post(kEventMouseUp, kEventPriorityHigh);
    post(kEventMouseDragged, kEventPriorityStandard);
    post(kEventMouseDown, kEventPriorityHigh);
    EXPECT_EQ(QueuedEventCount(), 4u);
    EXPECT_EQ(DispatchQueuedEvents(), 4u);
    EXPECT_EQ(got, (std::vector<std::uint32_t>{kEventMouseUp, kEventMouseDown, kEventMouseDragged,
                                               kEventMouseMoved}));
    // A priority outside the named ones is refused when posting, not at dispatch.
    EXPECT_EQ(PostEventToQueue(CreateEvent(kEventClassMouse, 1), EventPriority(7)), paramErr);
}

TEST(EventTest, LoopTimersFireInFakeTimeAndTheEntryObserverOnce) {
    Driver d;
    static std::vector<double>* fired;
    std::vector<double> times;
    fired = &times;
    // Each call records its timer's own base plus the current time, so one number tells both which
    // timer fired and when.
    auto proc = [](EventLoopTimerRef, void* data) {
        fired->push_back(*static_cast<double*>(data) + GetCurrentEventTime());
    };
    double oneShot = 1000, repeating = 2000;
    const double start = GetCurrentEventTime();
    // Taking the start time off the bases leaves elapsed seconds in the sums: the one-shot timer
    // gives 1000 plus its delay, the repeating one 2000 plus its delay, whatever the clock read at
    // the start.
    oneShot -= start;
    repeating -= start;
    EventLoopTimerRef once = nullptr, every = nullptr;
    ASSERT_EQ(InstallEventLoopTimer(3.0, 0, proc, &oneShot, &once), noErr);
    ASSERT_EQ(InstallEventLoopTimer(0.5, 1.0, proc, &repeating, &every), noErr);
    d.advance(2.9);
    // The repeating timer is due at 0.5, 1.5 and 2.5 seconds. The values show that the clock
    // stands at each due time while the callback runs, not at 2.9, where the advance ends.
    EXPECT_EQ(times, (std::vector<double>{2000.5, 2001.5, 2002.5}));
    d.advance(0.2);
    // The clock is now at 3.1: the one-shot timer fired at 3.0 and the repeating one is not due
    // again until 3.5, so the last entry is 1003.
    EXPECT_EQ(times.back(), 1003.0);
    EXPECT_EQ(RemoveEventLoopTimer(once), paramErr);  // a one-shot timer is gone after firing
    EXPECT_EQ(RemoveEventLoopTimer(every), noErr);
    times.clear();
    d.advance(10);
    EXPECT_TRUE(times.empty());

    int entries = 0;
    // Adding the observer does not call it. The first entry into the run loop does, and the second
    // finds it already used up.
    AddLoopEntryObserver([&] { ++entries; });
    EXPECT_EQ(entries, 0);
    d.enterRunLoop();
    d.enterRunLoop();
    EXPECT_EQ(entries, 1);
}

// The menu-key test over one menu bar, query-only and performed.
TEST(MenuKeyTest, KeyEquivalentsMatchByCharacterVirtualKeyAndModifiers) {
    Driver d;
    ASSERT_EQ(CreateMenuBarFromFile(kFixtures + "/menubar.menus"), noErr);
    // Modifiers must agree exactly apart from caps lock: F5 matches alone but not with command,
    // and command-N fails once shift is added. The letter's case does not decide, since "N" still
    // matches under caps lock. With query set the match is reported without being carried out.
    struct Case {
        const char* name;
        std::uint32_t kcod, kmod;
        const char* chars;
        bool query;
        int menu, item;  // 0: no match
    } cases[] = {
        {"command-N", 45, cmdKey, "n", true, 129, 1},
        {"command-N performed", 45, cmdKey, "n", false, 129, 1},
        {"N alone", 45, 0, "n", true, 0, 0},
        {"command-shift-N", 45, cmdKey | shiftKey, "N", true, 0, 0},
        {"command-option-M", 46, cmdKey | optionKey, "m", true, 128, 3},
        {"command-shift-Q performed", 12, cmdKey | shiftKey, "Q", false, 128, 5},
        {"F5 without command", 96, 0, "", false, 129, 2},
        {"F5 with command", 96, cmdKey, "", true, 0, 0},
        {"command-Delete", 51, cmdKey, "\b", false, 129, 4},
        {"Delete alone", 51, 0, "\b", true, 0, 0},
        {"command-P on a disabled item", 35, cmdKey, "p", true, 0, 0},
        {"caps lock does not matter", 45, cmdKey | alphaLock, "N", true, 129, 1},
    };
    for (const auto& c : cases) {
        // The log is emptied for each case so that its last line, and the searches below, concern
        // this key press alone.
        d.clearLog();
        EXPECT_EQ(d.menuKey(c.kcod, c.kmod, c.chars, c.query), c.menu != 0) << c.name;
        const std::string expected =
            c.menu ? "menu-key menu=" + std::to_string(c.menu) + " item=" + std::to_string(c.item)
                   : "menu-key none";
        EXPECT_EQ(d.log().back(), expected) << c.name;
        // Performed: the item blinks and its command goes out with the key-matching context.
        const bool performed = c.menu && !c.query;
        // A query must leave neither trace, and neither must a key without a match; "command-N
        // performed" has to leave both.
        const std::string log = d.logText();
        EXPECT_EQ(log.find("blink menu=") != std::string::npos, performed) << c.name << "\n" << log;
        EXPECT_EQ(log.find("mctx=0x40001") != std::string::npos, performed) << c.name << "\n" << log;
    }
    // Disabled items match when asked to include them.
    auto e = CreateEvent(kEventClassKeyboard, kEventRawKeyDown);
    // The same key as the disabled command-P row above, which found nothing; with the extra option
    // the query now gives item 3.
    e->set(kEventParamKeyCode, std::uint32_t(35));
    e->set(kEventParamKeyModifiers, cmdKey);
    e->set(kEventParamKeyMacCharCodes, std::string("p"));
    MenuItemIndex index = 0;
    EXPECT_TRUE(
        IsMenuKeyEvent(nullptr, e, kMenuEventQueryOnly | kMenuEventIncludeDisabledItems, nullptr, &index));
    EXPECT_EQ(index, 3);
}

TEST(MenuTest, ItemIdentitiesSurviveInsertsAndDeletesBeforeThem) {
    Driver d;
    MenuRef m = newMenu(310, {"a", "b", "c"});
    const MenuItemID c = GetMenuItemIdentity(m, 3);
    const MenuItemID a = GetMenuItemIdentity(m, 1);
    EXPECT_NE(c, 0u);
    // The number after the title is the item to insert behind, with 0 meaning the front. The menu
    // becomes first, a, b, c, and after the next line first, second, a, b, c, which puts c at 5.
    InsertMenuItemWithText(m, "first", 0, 0, 0);
    InsertMenuItemWithText(m, "second", 1, 0, 0);
    EXPECT_EQ(GetIndexOfMenuItemIdentity(m, c), 5);
    DeleteMenuItems(m, 1, 3);  // first, second, a
    // Three items went from the front, leaving b and c. The deleted item's identity now gives 0,
    // which is no valid index.
    EXPECT_EQ(GetIndexOfMenuItemIdentity(m, c), 2);
    EXPECT_EQ(GetIndexOfMenuItemIdentity(m, a), 0);
    EXPECT_EQ(GetMenuItem(m, 2)->title, "c");

    // Copies get identities of their own and remember their source's.
    MenuRef copy = nullptr;
    ASSERT_EQ(DuplicateMenu(m, &copy), noErr);
    // Two live menus cannot share an ID, so the copy has to be given another one.
    EXPECT_NE(copy->id(), m->id());
    EXPECT_EQ(GetMenuItem(copy, 2)->sourceIdentity, c);
    EXPECT_NE(GetMenuItemIdentity(copy, 2), c);
    ReleaseMenu(copy);
    // The old name of the retain: the same menu, one reference more.
    EXPECT_EQ(CloneMenu(m), m);
    // The test now holds two references to one menu, hence the two releases that follow.
    EXPECT_EQ(GetMenuRetainCount(m), 2);
    ReleaseMenu(m);
    ReleaseMenu(m);
}

TEST(MenuTest, SubmenusAndTheBarHoldReferences) {
    Driver d;
    MenuRef parent = newMenu(320, {"p"});
    MenuRef sub = newMenu(321, {"s"});
    // The refused call must leave sub as it was, because the lines below go on using the menu it
    // already points to.
    EXPECT_EQ(CreateNewMenu(321, 0, &sub), paramErr);  // IDs are unique among live menus
    SetMenuItemHierarchicalMenu(parent, 1, sub);
    EXPECT_EQ(GetMenuRetainCount(sub), 2);
    // Gives up the test's reference; from here the parent's item alone keeps the submenu alive.
    ReleaseMenu(sub);
    InsertMenu(parent, 0);
    ReleaseMenu(parent);
    EXPECT_EQ(GetMenuRetainCount(parent), 1);  // the bar's
    EXPECT_EQ(GetAppleMenu(), nullptr);        // the first menu is the Apple menu only when marked
    SetAppleMenu(parent);
    EXPECT_EQ(GetAppleMenu(), parent);
    // Taking the menu off the bar drops its last reference, which frees it and its submenu and
    // clears the Apple-menu mark. The pointers held here are stale afterwards, so the checks look
    // the menus up by ID.
    DeleteMenu(320);
    EXPECT_EQ(GetAppleMenu(), nullptr);
    EXPECT_EQ(GetMenuRef(320), nullptr);
    EXPECT_EQ(GetMenuRef(321), nullptr);  // released with its parent
}

TEST(MenuTest, FileReferencePropertiesRoundTripAndFlawedOnesAreRefused) {
    const MenuFileRef one{"/home/u/Mail.app", 0x801, 1234567, false};
    const MenuFileRef link{"/home/u/link", 1, 2, true};
    auto bytes = encodeMenuFileRef(one);
    EXPECT_EQ(decodeMenuFileRef(bytes.data(), bytes.size()), one);
    // Tries every proper prefix, from zero bytes to one short of the whole record; none may
    // decode.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut)
        EXPECT_FALSE(decodeMenuFileRef(bytes.data(), cut)) << cut;  // every truncation
    bytes.push_back(0);
    EXPECT_FALSE(decodeMenuFileRef(bytes.data(), bytes.size()));  // trailing bytes

    auto many = encodeMenuFileRefs({one, link});
    auto back = decodeMenuFileRefs(many.data(), many.size());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, (std::vector<MenuFileRef>{one, link}));
    // One missing byte spoils the whole list: the complete first record is not returned by itself.
    EXPECT_FALSE(decodeMenuFileRefs(many.data(), many.size() - 1));
    many[3] = 200;  // a count that the bytes cannot hold
    EXPECT_FALSE(decodeMenuFileRefs(many.data(), many.size()));
    // An 80-byte buffer (the size the old record had) is no valid record.
    std::vector<std::uint8_t> eighty(80, 0);
    EXPECT_FALSE(decodeMenuFileRef(eighty.data(), eighty.size()));

    // With a root given, a path beneath it is printed relative to it: /home/u/Mail.app becomes
    // <root>/Mail.app, which keeps logs the same wherever the folder lies.
    EXPECT_EQ(tb::test::formatProperty(fourCC("Qilt"), fourCC("fref"), encodeMenuFileRef(one), "/home/u"),
              "Qilt/fref:<root>/Mail.app");
    // Two bytes are too few for a file reference, so the formatter prints a marker. The next line
    // shows a property of another kind printed as hexadecimal bytes.
    EXPECT_EQ(tb::test::formatProperty(fourCC("Qilt"), fourCC("fref"), {1, 2}), "Qilt/fref:<bad>");
    EXPECT_EQ(tb::test::formatProperty(fourCC("Qilt"), fourCC("KiLL"), {0xAB}), "Qilt/KiLL:0xAB");
}

// Each case is the inside of one menu dictionary, which the loop wraps into a whole file. The last
// case closes that dictionary and opens another, so the wrapped file holds two menus, both marked
// as the Apple menu.
TEST(MenuTest, InterfaceFilesWithWrongTypesAreRefused) {
    Driver d;
    struct Case {
        const char* name;
        const char* menu;
    } cases[] = {
        {"ID not a number", "<key>ID</key><string>1</string>"},
        {"items not an array", "<key>Items</key><dict/>"},
        {"item not a dictionary", "<key>Items</key><array><string>x</string></array>"},
        {"key of two characters",
         "<key>Items</key><array><dict><key>Key</key><string>ab</string></dict></array>"},
        {"F-key out of range",
         "<key>Items</key><array><dict><key>FKey</key><integer>16</integer></dict></array>"},
        {"unknown modifier",
         "<key>Items</key><array><dict><key>Modifiers</key><array><string>hyper</string></array>"
         "</dict></array>"},
        {"property not data",
         "<key>Items</key><array><dict><key>Properties</key><dict><key>Qilt/fref</key>"
         "<string>/x</string></dict></dict></array>"},
        {"unknown key", "<key>Items</key><array><dict><key>Colour</key><string>red</string></dict></array>"},
        {"Apple-menu mark not a boolean", "<key>AppleMenu</key><string>yes</string>"},
        {"two Apple menus", "<key>AppleMenu</key><true/></dict><dict><key>AppleMenu</key><true/>"},
    };
    tvx::test::TempFolder dir;
    for (const auto& c : cases) {
        const std::string path =
            dir.write("bad.menus", std::string("<?xml version=\"1.0\"?><plist version=\"1.0\">"
                                               "<dict><key>MenuBar</key><array><dict>") +
                                       c.menu + "</dict></array></dict></plist>");
        EXPECT_EQ(CreateMenuBarFromFile(path), kMenuFileBadErr) << c.name;
        // A refused file must leave the bar empty, with no menus left over from the part read
        // before the flaw. This also gives the next case a clean start.
        EXPECT_TRUE(MenuBarMenus().empty()) << c.name;
    }
    // A file that is not there is told apart from one that is there but malformed.
    EXPECT_EQ(CreateMenuBarFromFile(dir.file("missing.menus")), fnfErr);
}

TEST(MenuTest, PopUpsTakeQueuedAnswersAndPatchSlotsRedirectExports) {
    Driver d;
    MenuRef m = newMenu(330, {"one", "two"});
    // The chosen item carries a command, so the later check that none was sent means something.
    SetMenuItemCommandID(m, 2, fourCC("two "));
    // Answers are used up in the order queued: the first pop-up gets item 2, the second gets 0,
    // which stands for a dismissed menu.
    d.queueAnswer(2);
    d.queueAnswer(0);
    // The result packs the menu ID into the upper 16 bits and the item into the lower: 330 * 65536
    // + 2 = 21626882.
    EXPECT_EQ(PopUpMenuSelect(m, 0, 0, 1), (330 << 16) | 2);
    EXPECT_EQ(PopUpMenuSelect(m, 0, 0, 1), 0);
    EXPECT_EQ(d.logText().find("cmds/process"), std::string::npos);  // a pop-up answers, it sends no command

    // Starts at a value neither outcome gives, so the checks below show that the call wrote to it.
    std::uint32_t type = 9;
    std::int16_t id = 0;
    std::uint16_t item = 0;
    d.queueAnswer(1);
    EXPECT_EQ(ContextualMenuSelect(m, Point{5, 5}, false, 0, nullptr, nullptr, &type, &id, &item), noErr);
    EXPECT_EQ(type, kCMMenuItemSelected);
    EXPECT_EQ(id, 330);
    EXPECT_EQ(item, 1);
    // The single queued answer was used by the call before, so this one ends as cancelled.
    EXPECT_EQ(ContextualMenuSelect(m, Point{5, 5}, false, 0, nullptr, nullptr, &type, &id, &item),
              userCanceledErr);
    EXPECT_EQ(type, kCMNothingSelected);

    // The slot holds the function pointer that calls to LMGetMenuFlash go through. Writing to it
    // redirects them, and the old pointer must be kept and put back for the usual value of 3 to
    // return.
    void** slot = PatchSlot("LMGetMenuFlash");
    ASSERT_TRUE(slot);
    void* original = *slot;
    *slot = reinterpret_cast<void*>(+[]() -> std::int16_t { return 0; });
    EXPECT_EQ(LMGetMenuFlash(), 0);
    *slot = original;
    EXPECT_EQ(LMGetMenuFlash(), 3);
    // C++ functions are looked up by their mangled symbol name, and an export without a slot gives
    // null, as the next line shows.
    EXPECT_TRUE(PatchSlot("_Z19UseAppMenuTitleIconv"));
    EXPECT_FALSE(PatchSlot("GetAppleMenu"));
    ReleaseMenu(m);
}

TEST(MenuTest, SystemAppleMenuCommandsGoToTheSystemOnlyFromTheAppleMenu) {
    Driver d;
    ASSERT_EQ(CreateMenuBarFromFile(kFixtures + "/menubar.menus"), noErr);
    d.openMenu(GetAppleMenu());
    d.choose(5);  // Log Out
    // The log gives the command as hexadecimal character codes, 6C 6F 67 6F for "logo", followed
    // by the menu ID and the item.
    EXPECT_NE(d.logText().find("system-command 0x6C6F676F/128/5"), std::string::npos) << d.logText();
    d.clearLog();
    // The same command, sent as though from item 1 of menu 129, must not be forwarded: where it
    // comes from decides, not the command alone.
    ProcessHICommand(HICommand{0, fourCC("logo"), GetMenuRef(129), 1});
    EXPECT_EQ(d.logText().find("system-command"), std::string::npos);

    std::int16_t hit = 0;
    // Under the driver the alert returns without anyone pressing a button, reports OK, and leaves
    // its kind, title and text in the log.
    EXPECT_EQ(StandardAlert(kAlertCautionAlert, "Move Failed", "Could not move", &hit), noErr);
    EXPECT_EQ(hit, kAlertStdAlertOKButton);
    EXPECT_EQ(d.log().back(), "alert caution \"Move Failed\" \"Could not move\"");
}

}  // namespace

namespace {

using namespace tb::objc;

// Method implementations are plain functions and cannot capture, so they reach the test's vector
// through this pointer. It must be set before a message is sent.
std::vector<std::string>* g_sent;
void originalSendEvent(id, SEL, id) {
    g_sent->push_back("original");
}
// Holds the implementation that was replaced, so the patch can pass the call on to it.
IMP g_replaced;
// Reads the event's type by sending it a message, as code that knows the object only by id must,
// then hands over to the earlier implementation.
void patchedSendEvent(id self, SEL sel, id event) {
    g_sent->push_back("patched type=" +
                      std::to_string(msgSend<std::int64_t>(event, sel_registerName("type"))));
    // An IMP has to be cast back to the method's real signature before the call; calling it
    // through another function type is undefined.
    reinterpret_cast<void (*)(id, SEL, id)>(g_replaced)(self, sel, event);
}

// How a module finds and redirects a framework method, and reads the toolbox event behind an event object.
TEST(RuntimeTest, MethodsAreFoundByNameAndTheirSlotsCanBePatched) {
    ResetRuntime();
    EXPECT_EQ(objc_getClass("NSApplication"), nullptr);  // a plain toolbox host has none
    Class* responder = objc_registerClass("NSResponder", nullptr);
    Class* app = objc_registerClass("NSApplication", responder);
    // Registering a taken name returns the existing class and leaves its superclass alone: the
    // null given here does not stop the method from being found in NSResponder below.
    EXPECT_EQ(objc_registerClass("NSApplication", nullptr), app);
    SEL sendEvent = sel_registerName("sendEvent:");
    EXPECT_EQ(sendEvent, sel_registerName("sendEvent:"));
    ASSERT_TRUE(class_addMethod(responder, sendEvent, reinterpret_cast<IMP>(&originalSendEvent)));
    // A second add for the same selector is refused and does not replace the first, so replacing
    // goes through the method itself, as below.
    EXPECT_FALSE(class_addMethod(responder, sendEvent, reinterpret_cast<IMP>(&patchedSendEvent)));

    Method* m =
        class_getInstanceMethod(objc_getClass("NSApplication"), sendEvent);  // found in the superclass
    ASSERT_TRUE(m);
    g_replaced = method_setImplementation(m, reinterpret_cast<IMP>(&patchedSendEvent));
    EXPECT_EQ(g_replaced, reinterpret_cast<IMP>(&originalSendEvent));

    std::vector<std::string> sent;
    g_sent = &sent;
    // An object needs no more than its class pointer here, since message lookup starts from isa.
    Object application;
    application.isa = app;
    auto raw = CreateEvent(kEventClassKeyboard, kEventRawKeyDown);
    auto event = makeEventObject(NSKeyDown, raw);
    msgSend<void>(&application, sendEvent, static_cast<id>(event.get()));
    // The patch runs first and sees type 10 for a key-down event, then calls the implementation it
    // replaced.
    EXPECT_EQ(sent, (std::vector<std::string>{"patched type=10", "original"}));
    EXPECT_EQ(msgSend<Event*>(event.get(), sel_registerName("_eventRef")), raw.get());
    // A selector the object does not know yields zero instead of failing.
    EXPECT_EQ(msgSend<std::int64_t>(event.get(), sel_registerName("unknown")), 0);
    ResetRuntime();
    EXPECT_EQ(objc_getClass("NSApplication"), nullptr);
    // A reset forgets the classes the test registered, yet NSEvent can still be found afterwards.
    EXPECT_TRUE(objc_getClass("NSEvent"));
}

}  // namespace
