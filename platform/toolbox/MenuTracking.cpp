#include "platform/toolbox/MenuTracking.h"

#include <deque>

#include "platform/toolbox/MainThread.h"

namespace tb {

namespace {

// Virtual keys the tracking itself answers.
constexpr std::uint32_t kReturnKey = 36, kEnterKey = 76, kEscapeKey = 53;

struct OpenLevel {
    MenuRef menu;
    MenuItemID targeted = 0;  // the targeted item, by identity
};

struct Tracking {
    std::vector<OpenLevel> open;
    std::uint32_t baseContext = 0;
    std::deque<MenuItemIndex> answers;
    PopUpPresenter presenter;
    MenuHeightProvider heightProvider;
    PopUpObserver observer;
    Point lastPopUp;
};

Tracking& tr() {
    static Tracking* t = new Tracking;
    return *t;
}

std::uint32_t contextAt(std::size_t depth) {
    const std::uint32_t base = tr().baseContext;
    if (depth == 0) return base | ((base & kMenuContextMenuBar) ? kMenuContextPullDown : 0);
    return base | kMenuContextSubmenu;
}

void sendMenuEvent(std::uint32_t kind, MenuRef menu, std::uint32_t context) {
    auto e = CreateEvent(kEventClassMenu, kind);
    e->set(kEventParamDirectObject, menu);
    e->set(kEventParamMenuContext, context);
    SendEventToEventTarget(e, &menu->target());
}

void openLevel(MenuRef menu) {
    RetainMenu(menu);  // an open menu stays alive until it closes
    auto e = CreateEvent(kEventClassMenu, kEventMenuOpening);
    e->set(kEventParamDirectObject, menu);
    e->set(kEventParamMenuFirstOpen, menu->neverOpened());
    e->set(kEventParamMenuContext, contextAt(tr().open.size()));
    menu->markOpened();
    tr().open.push_back({menu, 0});
    SendEventToEventTarget(e, &menu->target());
}

void closeLevelsAbove(std::size_t keep) {
    while (tr().open.size() > keep) {
        OpenLevel level = tr().open.back();
        tr().open.pop_back();
        sendMenuEvent(kEventMenuClosed, level.menu, contextAt(tr().open.size()));
        ReleaseMenu(level.menu);
    }
}

void beginTracking(MenuRef root, std::uint32_t context) {
    tr().baseContext = context;
    sendMenuEvent(kEventMenuBeginTracking, root, context);
}

void endTracking(MenuRef root) {
    closeLevelsAbove(0);
    if (root) sendMenuEvent(kEventMenuEndTracking, root, tr().baseContext);
    tr().baseContext = 0;
}

MenuItem* targetedItem(MenuItemIndex* index) {
    if (tr().open.empty()) return nullptr;
    const OpenLevel& level = tr().open.back();
    const MenuItemIndex i = GetIndexOfMenuItemIdentity(level.menu, level.targeted);
    if (index) *index = i;
    return GetMenuItem(level.menu, i);
}

// Chooses in the deepest open menu and ends the tracking; answers the chosen item (0: none).
MenuItemIndex chooseAndClose(MenuItemIndex index, HICommand* chosen) {
    if (tr().open.empty()) return 0;
    MenuRef menu = tr().open.back().menu;
    RetainMenu(menu);
    const MenuItem* item = GetMenuItem(menu, index);
    const bool choosable = item && !(item->attributes & (kMenuItemAttrDisabled | kMenuItemAttrSeparator)) &&
                           (!item->submenu || (item->attributes & kMenuItemAttrSubmenuParentChoosable));
    MenuRef root = tr().open.front().menu;
    RetainMenu(root);
    endTracking(root);
    MenuItemIndex result = 0;
    if (choosable) {
        BlinkMenuItem(menu, index);
        if (chosen) *chosen = HICommand{kHICommandFromMenu, item->command, menu, index};
        result = index;
    }
    ReleaseMenu(root);
    ReleaseMenu(menu);
    return result;
}

}  // namespace

OSStatus TrackOpenMenu(MenuRef menu) {
    TB_ASSERT_MAIN_THREAD();
    if (!menu || !GetMenuID(menu)) return menuNotFoundErr;
    if (tr().open.empty()) {
        beginTracking(menu, kMenuContextMenuBar | kMenuContextMenuBarTracking);
    } else if (tr().open.front().menu != menu) {
        for (const auto& level : tr().open)
            if (level.menu == menu) return noErr;  // open already
    }
    // A bar menu replaces the open bar menu; any other menu opens as a further level.
    const bool inBar = [&] {
        for (MenuRef m : MenuBarMenus())
            if (m == menu) return true;
        return false;
    }();
    if (inBar && !tr().open.empty()) {
        if (tr().open.front().menu == menu) return noErr;
        closeLevelsAbove(0);
    }
    openLevel(menu);
    return noErr;
}

OSStatus TrackHoverItem(MenuItemIndex index) {
    if (tr().open.empty()) return menuNotFoundErr;
    const std::size_t depth = tr().open.size() - 1;
    MenuRef menu = tr().open.back().menu;
    MenuItem* item = GetMenuItem(menu, index);
    if (!item) return menuItemNotFoundErr;
    tr().open.back().targeted = item->identity;
    auto e = CreateEvent(kEventClassMenu, kEventMenuTargetItem);
    e->set(kEventParamDirectObject, menu);
    e->set(kEventParamMenuItemIndex, std::uint16_t(index));
    e->set(kEventParamMenuContext, contextAt(depth));
    SendEventToEventTarget(e, &menu->target());
    item = GetMenuItem(menu, GetIndexOfMenuItemIdentity(menu, tr().open.back().targeted));
    if (item && item->submenu && !(item->attributes & kMenuItemAttrDisabled)) openLevel(item->submenu);
    return noErr;
}

OSStatus TrackKeyInMenu(std::uint32_t keyCode, std::uint32_t modifiers, const std::string& chars) {
    if (tr().open.empty()) return menuNotFoundErr;
    MenuRef menu = tr().open.back().menu;
    auto e = CreateEvent(kEventClassKeyboard, kEventRawKeyDown);
    e->set(kEventParamKeyCode, keyCode);
    e->set(kEventParamKeyModifiers, modifiers);
    e->set(kEventParamKeyMacCharCodes, chars);
    const OSStatus s = SendEventToEventTarget(e, &menu->target());
    if (s != eventNotHandledErr) return s;
    if (keyCode == kReturnKey || keyCode == kEnterKey) {
        // Chosen with the keys held with Return (command-Return reveals a folder menu's item).
        CurrentInputState().modifiers = modifiers;
        MenuItemIndex index = 0;
        if (targetedItem(&index)) return TrackChooseItem(index);
        return noErr;
    }
    if (keyCode == kEscapeKey) TrackCloseMenus();
    return noErr;
}

OSStatus TrackChooseItem(MenuItemIndex index) {
    if (tr().open.empty()) return menuNotFoundErr;
    const std::uint32_t context = contextAt(tr().open.size() - 1);
    HICommand command;
    if (chooseAndClose(index, &command))
        ProcessHICommandWithContext(command, context, GetCurrentKeyModifiers());
    return noErr;
}

void TrackCloseMenus() {
    if (tr().open.empty()) return;
    MenuRef root = tr().open.front().menu;
    RetainMenu(root);
    endTracking(root);
    ReleaseMenu(root);
}

void TrackCloseMenusAbove(MenuRef menu) {
    for (std::size_t i = 0; i < tr().open.size(); ++i)
        if (tr().open[i].menu == menu) {
            closeLevelsAbove(i + 1);
            return;
        }
}

std::vector<MenuRef> OpenMenus() {
    std::vector<MenuRef> out;
    for (const auto& level : tr().open) out.push_back(level.menu);
    return out;
}

MenuItemIndex TargetedItem() {
    MenuItemIndex i = 0;
    return targetedItem(&i) ? i : 0;
}

void QueuePopUpAnswer(MenuItemIndex index) {
    tr().answers.push_back(index);
}

void SetPopUpPresenter(PopUpPresenter presenter) {
    tr().presenter = std::move(presenter);
}

namespace {

MenuItemIndex popUp(MenuRef menu, std::uint32_t context, Point where) {
    if (!menu || !GetMenuID(menu)) return 0;
    TrackCloseMenus();
    tr().lastPopUp = where;
    if (tr().observer) tr().observer(menu, where);
    beginTracking(menu, context);
    openLevel(menu);
    MenuItemIndex answer = 0;
    if (tr().presenter) {
        // The face tracks the pointer itself (hovers come through TrackHoverItem) and answers.
        answer = tr().presenter(menu, where);
        if (tr().open.empty()) return 0;
        closeLevelsAbove(1);
        return chooseAndClose(answer, nullptr);
    }
    if (!tr().answers.empty()) {
        answer = tr().answers.front();
        tr().answers.pop_front();
    }
    if (answer && GetMenuItem(menu, answer)) TrackHoverItem(answer);
    // The answer names an item of the pop-up itself; the chosen one is in the deepest open menu.
    closeLevelsAbove(1);
    return chooseAndClose(answer, nullptr);
}

}  // namespace

std::int32_t PopUpMenuSelect(MenuRef menu, std::int16_t top, std::int16_t left, MenuItemIndex) {
    const MenuID id = GetMenuID(menu);
    const MenuItemIndex item =
        popUp(menu, kMenuContextPopUp | kMenuContextPopUpTracking, Point{double(left), double(top)});
    return item ? (std::int32_t(id) << 16) | item : 0;
}

MenuItemIndex TrackContextualMenu(MenuRef menu, Point where) {
    return popUp(menu, kMenuContextPopUp | kMenuContextPopUpTracking | kMenuContextContextualMenu, where);
}

void SetPopUpObserver(PopUpObserver observer) {
    tr().observer = std::move(observer);
}

Point LastPopUpLocation() {
    return tr().lastPopUp;
}

void SetMenuHeightProvider(MenuHeightProvider provider) {
    tr().heightProvider = std::move(provider);
}

double MenuHeight(MenuRef menu) {
    if (!menu) return 0;
    if (tr().heightProvider) return tr().heightProvider(menu);
    double h = 8;
    for (const MenuItem& it : menu->items()) h += (it.attributes & kMenuItemAttrSeparator) ? 12 : 19;
    return h;
}

OSStatus SendEventToApplication(const EventRef& event) {
    OSStatus s = SendEventToEventTarget(event, GetApplicationEventTarget());
    if (s == eventNotHandledErr && event->eventClass() == kEventClassKeyboard &&
        (event->kind() == kEventRawKeyDown || event->kind() == kEventRawKeyRepeat) &&
        IsMenuKeyEvent(nullptr, event, 0, nullptr, nullptr))
        s = noErr;
    return s;
}

void ResetTrackingState() {
    for (auto& level : tr().open) ReleaseMenu(level.menu);
    tr().open.clear();
    tr().answers.clear();
    tr().baseContext = 0;
    tr().presenter = nullptr;
    tr().lastPopUp = Point{};
    tr().observer = nullptr;
}

}  // namespace tb
