/*
 * Keeps the program's menus: a registry of live, reference-counted menus, the bar and hierarchical
 * lists that retain some of them, and the items each menu holds. Every call works on one shared
 * MenuState and tests a menu reference against its live set before using it. Items get fresh
 * identities when inserted or copied and keep them when moved, while their 1-based indexes shift.
 * Key events are matched against the items' key equivalents, then blinked and sent out as
 * commands. The last part packs file references into big-endian records and unpacks them again
 * with strict checks.
 */
#include "platform/toolbox/Menus.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "platform/core/ByteOrder.h"
#include "platform/toolbox/Exports.h"
#include "platform/toolbox/MainThread.h"

namespace tb {

namespace {

// The live set holds each menu from CreateNewMenu until its last release. The bar and hierarchical
// lists own one retain for each entry; appleMenu owns none, so it is trusted only while the bar
// also holds that menu.
struct MenuState {
    std::set<MenuRef> live;
    std::vector<MenuRef> bar;
    std::vector<MenuRef> hierarchical;
    MenuRef appleMenu = nullptr;  // the bar menu marked as the Apple menu
    MenuItemID nextIdentity = 1;
    MenuID nextFreeID = 1000;
    std::function<void(MenuRef, MenuItemIndex, int)> blinkObserver;
};

// Allocated on first use and never deleted, so the state stays usable while other static objects
// are being destroyed.
MenuState& ms() {
    static MenuState* s = new MenuState;
    return *s;
}

// Compares the pointer with the registry and never dereferences it, so a null or already freed
// reference can be tested here.
bool isLive(MenuRef m) {
    return m && ms().live.count(m);
}

MenuItemID newIdentity() {
    MenuItemID id = ms().nextIdentity++;
    if (id == 0) id = ms().nextIdentity++;  // after wrapping, 0 stays "none"
    return id;
}

bool inRange(MenuRef m, MenuItemIndex i) {
    return isLive(m) && i >= 1 && i <= m->items().size();
}

// Shared path of the item setters: a dead menu and a bad index give different errors, and f runs
// only on an item that exists. The subtraction turns the 1-based index into a vector position, so
// index 3 reaches items()[2].
template <class F>
OSStatus withItem(MenuRef m, MenuItemIndex i, F f) {
    if (!isLive(m)) return menuNotFoundErr;
    if (!inRange(m, i)) return menuItemNotFoundErr;
    f(m->items()[i - 1u]);
    return noErr;
}

// Turns an item's modifier bits into event modifier bits. The command bit is inverted: 0 needs
// cmdKey alone, kMenuShiftModifier (1) needs cmdKey and shiftKey, and 9 (shift plus no-command)
// needs shiftKey alone.
std::uint32_t neededModifiers(std::uint8_t itemMods) {
    std::uint32_t m = (itemMods & kMenuNoCommandModifier) ? 0 : cmdKey;
    if (itemMods & kMenuShiftModifier) m |= shiftKey;
    if (itemMods & kMenuOptionModifier) m |= optionKey;
    if (itemMods & kMenuControlModifier) m |= controlKey;
    return m;
}

struct KeyMatch {
    MenuRef menu = nullptr;
    MenuItemIndex index = 0;
    bool inSubmenu = false;
};

// Searches depth first, but tests all of a menu's own items before entering any submenu, so an
// item higher up wins over a nested one. The depth limit ends the search when submenus form a
// loop. *out is written only on a match.
bool findKey(MenuRef menu, std::uint32_t code, char ch, std::uint32_t mods, std::uint32_t options, bool sub,
             KeyMatch* out, int depth) {
    if (!isLive(menu) || depth > 32) return false;
    // Modifiers outside these four, such as caps lock, are dropped. The remaining ones must match
    // exactly: Command-Shift-S does not trigger an item that needs Command-S.
    const std::uint32_t relevant = mods & (cmdKey | shiftKey | optionKey | controlKey);
    for (std::size_t i = 0; i < menu->items().size(); ++i) {
        const MenuItem& it = menu->items()[i];
        if (it.attributes & kMenuItemAttrSeparator) continue;
        if ((it.attributes & kMenuItemAttrDisabled) && !(options & kMenuEventIncludeDisabledItems)) continue;
        bool keyMatches = false;
        // A virtual key is compared with the key code, where 0 is a real code. A character key
        // treats 0 as none, and only ASCII characters are compared, ignoring case, so an item with
        // 'S' matches a typed 's'.
        if (it.virtualKey)
            keyMatches = it.keyChar == code;
        else if (it.keyChar != 0 && it.keyChar < 0x80 && ch != 0)
            keyMatches = std::toupper(it.keyChar) == std::toupper(static_cast<unsigned char>(ch));
        if (keyMatches && neededModifiers(it.modifiers) == relevant) {
            *out = KeyMatch{menu, MenuItemIndex(i + 1), sub};
            return true;
        }
    }
    if (options & kMenuEventDontCheckSubmenus) return false;
    for (const MenuItem& it : menu->items())
        if (it.submenu && findKey(it.submenu, code, ch, mods, options, true, out, depth + 1)) return true;
    return false;
}

}  // namespace

// The target's name comes from the ID, so menu 128 gets "menu:128". The ID has no setter, so the
// two stay in step.
Menu::Menu(MenuID id, MenuAttributes attributes)
    : id_(id), attributes_(attributes), target_("menu:" + std::to_string(id), GetApplicationEventTarget()) {}

// Gives back the one retain each item holds on its submenu, which may in turn free that submenu
// and the ones below it.
Menu::~Menu() {
    for (MenuItem& it : items_)
        if (it.submenu) ReleaseMenu(it.submenu);
}

OSStatus CreateNewMenu(MenuID id, MenuAttributes attributes, MenuRef* out) {
    TB_ASSERT_MAIN_THREAD();
    if (!out) return paramErr;
    // ID 0 asks for a free one: the counter starts at 1000 and skips IDs that live menus already
    // use. If 1000 and 1001 are taken, the new menu gets 1002 and the next search starts at 1003.
    if (id == 0) {
        while (GetMenuRef(ms().nextFreeID) || ms().nextFreeID == 0) ++ms().nextFreeID;
        id = ms().nextFreeID++;
    } else if (GetMenuRef(id)) {
        return paramErr;  // IDs are unique among live menus
    }
    auto* m = new Menu(id, attributes);
    ms().live.insert(m);
    *out = m;
    return noErr;
}

void RetainMenu(MenuRef menu) {
    if (isLive(menu)) ++menu->retain_;
}

OSStatus ReleaseMenu(MenuRef menu) {
    if (!isLive(menu)) return menuNotFoundErr;
    // Other owners remain, so the menu stays alive and registered.
    if (--menu->retain_ > 0) return noErr;
    // Leaves the registry before the delete, because the destructor calls ReleaseMenu for the
    // submenus; a nested call that names this menu again then gets menuNotFoundErr instead of
    // freeing it twice.
    ms().live.erase(menu);
    delete menu;
    return noErr;
}

int GetMenuRetainCount(MenuRef menu) {
    return isLive(menu) ? menu->retainCount() : 0;
}

MenuRef GetMenuRef(MenuID id) {
    for (MenuRef m : ms().live)
        if (m->id() == id) return m;
    return nullptr;
}

MenuID GetMenuID(MenuRef menu) {
    return isLive(menu) ? menu->id() : 0;
}

OSStatus SetMenuTitleWithText(MenuRef menu, const std::string& title) {
    if (!isLive(menu)) return menuNotFoundErr;
    menu->setTitle(title);
    return noErr;
}

OSStatus DuplicateMenu(MenuRef source, MenuRef* out) {
    if (!isLive(source) || !out) return paramErr;
    MenuRef copy = nullptr;
    if (OSStatus s = CreateNewMenu(0, source->attributes(), &copy); s != noErr) return s;
    copy->setTitle(source->title());
    copy->font() = source->font();
    // An empty source is fine: with a count of 0, CopyMenuItems returns before it checks that item
    // 1 exists.
    CopyMenuItems(source, 1, source->items().size(), copy, 0);
    *out = copy;
    return noErr;
}

std::size_t CountMenuItems(MenuRef menu) {
    return isLive(menu) ? menu->items().size() : 0;
}

OSStatus InsertMenuItemWithText(MenuRef menu, const std::string& title, MenuItemIndex afterItem,
                                MenuItemAttributes attributes, MenuCommand command, MenuItemIndex* outIndex) {
    if (!isLive(menu)) return menuNotFoundErr;
    auto& items = menu->items();
    // Keeps every index within 16 bits.
    if (items.size() >= 0xFFFF) return paramErr;
    // The 1-based index of the item before is also the 0-based position after it: afterItem 2
    // inserts at position 2 and the new item's index is 3. A value past the end appends.
    const std::size_t at = std::min<std::size_t>(afterItem, items.size());
    MenuItem it;
    it.identity = newIdentity();
    it.title = title;
    it.attributes = attributes;
    it.command = command;
    items.insert(items.begin() + std::ptrdiff_t(at), std::move(it));
    if (outIndex) *outIndex = MenuItemIndex(at + 1);
    return noErr;
}

OSStatus AppendMenuItemWithText(MenuRef menu, const std::string& title, MenuItemAttributes attributes,
                                MenuCommand command, MenuItemIndex* outIndex) {
    if (!isLive(menu)) return menuNotFoundErr;
    return InsertMenuItemWithText(menu, title,
                                  MenuItemIndex(std::min<std::size_t>(menu->items().size(), 0xFFFF)),
                                  attributes, command, outIndex);
}

OSStatus DeleteMenuItems(MenuRef menu, MenuItemIndex first, std::size_t count) {
    if (!isLive(menu)) return menuNotFoundErr;
    auto& items = menu->items();
    if (first < 1 || first > items.size()) return menuItemNotFoundErr;
    // The count is clipped to the end of the menu: with 5 items, first 4 and count 10, end is 5
    // and items 4 and 5 go.
    const std::size_t end = std::min(items.size(), std::size_t(first - 1) + count);
    // Submenus are collected before the erase and released after it, because erasing a MenuItem
    // does not release its submenu, and no item should still name a menu that the release may
    // free.
    std::vector<MenuRef> subs;
    for (std::size_t i = first - 1u; i < end; ++i)
        if (items[i].submenu) subs.push_back(items[i].submenu);
    items.erase(items.begin() + (first - 1), items.begin() + std::ptrdiff_t(end));
    for (MenuRef s : subs) ReleaseMenu(s);
    return noErr;
}

OSStatus CopyMenuItems(MenuRef source, MenuItemIndex first, std::size_t count, MenuRef dest,
                       MenuItemIndex afterItem) {
    if (!isLive(source) || !isLive(dest)) return menuNotFoundErr;
    if (count == 0) return noErr;
    if (first < 1 || first > source->items().size()) return menuItemNotFoundErr;
    const std::size_t end = std::min(source->items().size(), std::size_t(first - 1) + count);
    // Copied to a separate vector first, so source and dest may be the same menu: inserting
    // straight from a vector into itself would read from storage that the insertion moves.
    std::vector<MenuItem> copies(source->items().begin() + (first - 1),
                                 source->items().begin() + std::ptrdiff_t(end));
    for (MenuItem& c : copies) {
        // The copy remembers its direct source and then gets its own identity; a copy of a copy
        // names the middle item, not the first one.
        c.sourceIdentity = c.identity;
        c.identity = newIdentity();
        // Each copy releases its submenu on its own later, so it needs its own retain.
        if (c.submenu) RetainMenu(c.submenu);
    }
    auto& items = dest->items();
    const std::size_t at = std::min<std::size_t>(afterItem, items.size());
    items.insert(items.begin() + std::ptrdiff_t(at), copies.begin(), copies.end());
    return noErr;
}

OSStatus MoveMenuItems(MenuRef source, MenuRef dest, MenuItemIndex afterItem) {
    if (!isLive(source) || !isLive(dest)) return menuNotFoundErr;
    // Moving a menu into itself is refused, since the final clear would empty the very list that
    // was just filled.
    if (source == dest) return paramErr;
    auto& from = source->items();
    auto& items = dest->items();
    if (items.size() + from.size() > 0xFFFF) return paramErr;
    const std::size_t at = std::min<std::size_t>(afterItem, items.size());
    items.insert(items.begin() + std::ptrdiff_t(at), std::make_move_iterator(from.begin()),
                 std::make_move_iterator(from.end()));
    from.clear();  // the items, their submenus' retains and identities now belong to dest
    return noErr;
}

// The pointer leads into the menu's vector, so inserting, deleting or moving items can leave it
// dangling. Keep the identity instead when an item must be found again later.
MenuItem* GetMenuItem(MenuRef menu, MenuItemIndex index) {
    return inRange(menu, index) ? &menu->items()[index - 1u] : nullptr;
}

MenuItemID GetMenuItemIdentity(MenuRef menu, MenuItemIndex index) {
    const MenuItem* it = GetMenuItem(menu, index);
    return it ? it->identity : 0;
}

MenuItemIndex GetIndexOfMenuItemIdentity(MenuRef menu, MenuItemID identity) {
    if (!isLive(menu) || identity == 0) return 0;
    const auto& items = menu->items();
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].identity == identity) return MenuItemIndex(i + 1);
    return 0;
}

MenuItemIndex FindMenuItemWithIdentity(MenuItemID identity, MenuRef* outMenu) {
    if (identity == 0) return 0;
    for (MenuRef m : ms().live)
        if (const MenuItemIndex i = GetIndexOfMenuItemIdentity(m, identity)) {
            if (outMenu) *outMenu = m;
            return i;
        }
    return 0;
}

// Looks through the menu's own items first and enters submenus only when none match, so a later
// item here wins over an earlier one in a submenu. The outputs are left alone when nothing is
// found.
bool GetIndMenuItemWithCommandID(MenuRef menu, MenuCommand command, MenuRef* outMenu,
                                 MenuItemIndex* outIndex) {
    if (!isLive(menu)) return false;
    const auto& items = menu->items();
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].command == command) {
            if (outMenu) *outMenu = menu;
            if (outIndex) *outIndex = MenuItemIndex(i + 1);
            return true;
        }
    }
    for (const auto& it : items)
        if (it.submenu && it.submenu != menu &&
            GetIndMenuItemWithCommandID(it.submenu, command, outMenu, outIndex))
            return true;
    return false;
}

OSStatus SetMenuItemTextWithText(MenuRef m, MenuItemIndex i, const std::string& t) {
    return withItem(m, i, [&](MenuItem& it) { it.title = t; });
}
OSStatus SetMenuItemCommandID(MenuRef m, MenuItemIndex i, MenuCommand c) {
    return withItem(m, i, [&](MenuItem& it) { it.command = c; });
}
// Key 0 with virtualKey false removes the equivalent; with virtualKey true it stands for key code
// 0.
OSStatus SetMenuItemCommandKey(MenuRef m, MenuItemIndex i, bool virtualKey, std::uint16_t key) {
    return withItem(m, i, [&](MenuItem& it) {
        it.virtualKey = virtualKey;
        it.keyChar = key;
    });
}
OSStatus SetMenuItemKeyGlyph(MenuRef m, MenuItemIndex i, std::uint16_t g) {
    return withItem(m, i, [&](MenuItem& it) { it.glyph = g; });
}
OSStatus SetMenuItemModifiers(MenuRef m, MenuItemIndex i, std::uint8_t mods) {
    return withItem(m, i, [&](MenuItem& it) { it.modifiers = mods; });
}
// Clearing comes after setting, so a bit named in both ends up cleared: 0x40 with set 0x1 and
// clear 0x1 stays 0x40.
OSStatus ChangeMenuItemAttributes(MenuRef m, MenuItemIndex i, MenuItemAttributes set,
                                  MenuItemAttributes clear) {
    return withItem(m, i, [&](MenuItem& it) { it.attributes = (it.attributes | set) & ~clear; });
}
OSStatus SetItemMark(MenuRef m, MenuItemIndex i, std::uint32_t mark) {
    return withItem(m, i, [&](MenuItem& it) { it.mark = mark; });
}
OSStatus SetMenuItemIndent(MenuRef m, MenuItemIndex i, std::int16_t indent) {
    return withItem(m, i, [&](MenuItem& it) { it.indent = indent; });
}
OSStatus SetMenuItemIcon(MenuRef m, MenuItemIndex i, const std::string& icon) {
    return withItem(m, i, [&](MenuItem& it) { it.icon = icon; });
}
OSStatus SetMenuItemRefCon(MenuRef m, MenuItemIndex i, std::uintptr_t refCon) {
    return withItem(m, i, [&](MenuItem& it) { it.refCon = refCon; });
}
OSStatus SetMenuItemFont(MenuRef m, MenuItemIndex i, const MenuItemFont& font) {
    return withItem(m, i, [&](MenuItem& it) { it.font = font; });
}
OSStatus SetMenuItemHierarchicalMenu(MenuRef m, MenuItemIndex i, MenuRef submenu) {
    if (submenu && !isLive(submenu)) return menuNotFoundErr;
    return withItem(m, i, [&](MenuItem& it) {
        // Retains the new submenu before releasing the old one, so setting the same submenu again
        // cannot free it in between.
        if (submenu) RetainMenu(submenu);
        MenuRef old = it.submenu;
        it.submenu = submenu;
        if (old) ReleaseMenu(old);
    });
}
void EnableMenuItem(MenuRef m, MenuItemIndex i) {
    ChangeMenuItemAttributes(m, i, 0, kMenuItemAttrDisabled);
}
void DisableMenuItem(MenuRef m, MenuItemIndex i) {
    ChangeMenuItemAttributes(m, i, kMenuItemAttrDisabled, 0);
}
// A missing item or a dead menu counts as not enabled.
bool IsMenuItemEnabled(MenuRef m, MenuItemIndex i) {
    const MenuItem* it = GetMenuItem(m, i);
    return it && !(it->attributes & kMenuItemAttrDisabled);
}

OSStatus SetMenuItemProperty(MenuRef m, MenuItemIndex i, OSType creator, OSType tag,
                             const std::vector<std::uint8_t>& bytes) {
    return withItem(m, i, [&](MenuItem& it) { it.properties[{creator, tag}] = bytes; });
}

OSStatus GetMenuItemProperty(MenuRef m, MenuItemIndex i, OSType creator, OSType tag,
                             std::vector<std::uint8_t>* out) {
    const MenuItem* it = GetMenuItem(m, i);
    // GetMenuItem answers null for both a dead menu and a bad index, so the menu is tested again
    // to choose the error.
    if (!it) return isLive(m) ? menuItemNotFoundErr : menuNotFoundErr;
    auto p = it->properties.find({creator, tag});
    if (p == it->properties.end()) return menuPropertyNotFoundErr;
    // With a null out the call only tells whether the property exists.
    if (out) *out = p->second;
    return noErr;
}

OSStatus RemoveMenuItemProperty(MenuRef m, MenuItemIndex i, OSType creator, OSType tag) {
    MenuItem* it = GetMenuItem(m, i);
    if (!it) return isLive(m) ? menuItemNotFoundErr : menuNotFoundErr;
    return it->properties.erase({creator, tag}) ? noErr : menuPropertyNotFoundErr;
}

// ---- Bar ----

void InsertMenu(MenuRef menu, MenuID beforeID) {
    if (!isLive(menu)) return;
    auto& s = ms();
    // A menu sits in at most one of the two lists and only once, so each menu has a single list
    // retain. Inserting it again neither moves it nor retains it twice.
    if (std::find(s.bar.begin(), s.bar.end(), menu) != s.bar.end() ||
        std::find(s.hierarchical.begin(), s.hierarchical.end(), menu) != s.hierarchical.end())
        return;  // already there
    RetainMenu(menu);
    if (beforeID == kInsertHierarchicalMenu) {
        s.hierarchical.push_back(menu);
        return;
    }
    // With beforeID 0, or an ID that is not in the bar, the search ends at end() and the menu is
    // appended.
    auto at = std::find_if(s.bar.begin(), s.bar.end(),
                           [&](MenuRef m) { return beforeID != 0 && m->id() == beforeID; });
    s.bar.insert(at, menu);
}

void DeleteMenu(MenuID id) {
    auto& s = ms();
    for (auto* list : {&s.bar, &s.hierarchical}) {
        auto it = std::find_if(list->begin(), list->end(), [&](MenuRef m) { return m->id() == id; });
        if (it != list->end()) {
            MenuRef m = *it;
            // Taken out of the list and unmarked before the release, which may free it. Returning
            // at once also matters because the iterator is no longer valid after the erase.
            list->erase(it);
            if (m == s.appleMenu) s.appleMenu = nullptr;
            ReleaseMenu(m);
            return;
        }
    }
}

void ClearMenuBar() {
    // The bar is emptied before any menu is released, so no release runs while the bar still names
    // a menu that may be gone. The clear makes the moved-from vector certain to be empty.
    auto bar = std::move(ms().bar);
    ms().bar.clear();
    ms().appleMenu = nullptr;
    for (MenuRef m : bar) ReleaseMenu(m);
}

std::vector<MenuRef> MenuBarMenus() {
    return ms().bar;
}
std::vector<MenuRef> HierarchicalMenus() {
    return ms().hierarchical;
}
// Stores the mark without a retain or a check; a menu marked before its insertion becomes the
// Apple menu once it is in the bar.
void SetAppleMenu(MenuRef menu) {
    ms().appleMenu = menu;
}
MenuRef GetAppleMenuRef() {
    auto& s = ms();
    // Compares pointers only, and the bar's retain keeps a menu found there alive.
    if (!s.appleMenu || std::find(s.bar.begin(), s.bar.end(), s.appleMenu) == s.bar.end()) return nullptr;
    return s.appleMenu;
}

// ---- Keys ----

bool IsMenuKeyEvent(MenuRef root, const EventRef& event, std::uint32_t options, MenuRef* outMenu,
                    MenuItemIndex* outIndex) {
    // Finds the item through findKey and, unless this is only a query, blinks it and sends its
    // command. The outputs are filled before the command goes out, and a true answer means a
    // match, not that the command was handled.
    TB_ASSERT_MAIN_THREAD();
    if (!event || event->eventClass() != kEventClassKeyboard ||
        (event->kind() != kEventRawKeyDown && event->kind() != kEventRawKeyRepeat))
        return false;
    const std::uint32_t code = event->param<std::uint32_t>(kEventParamKeyCode).value_or(0xFFFF);
    const std::uint32_t mods = event->param<std::uint32_t>(kEventParamKeyModifiers).value_or(0);
    const std::string chars = event->param<std::string>(kEventParamKeyMacCharCodes).value_or("");
    // Only the first character counts; with none, ch is 0 and character equivalents cannot match,
    // though virtual keys still can.
    const char ch = chars.empty() ? 0 : chars[0];
    KeyMatch match;
    bool found = false;
    if (root) {
        found = findKey(root, code, ch, mods, options, false, &match, 0);
    } else {
        // The bar is searched from left to right and the first match wins. Menus of the
        // hierarchical list are reached only as submenus of items.
        for (MenuRef m : ms().bar)
            if ((found = findKey(m, code, ch, mods, options, false, &match, 0))) break;
    }
    if (!found) return false;
    if (outMenu) *outMenu = match.menu;
    if (outIndex) *outIndex = match.index;
    if (options & kMenuEventQueryOnly) return true;
    BlinkMenuItem(match.menu, match.index);
    const MenuItem& it = match.menu->items()[match.index - 1u];
    // A match in a submenu of the bar carries all three bits; a match directly in a given root
    // carries only the key-matching bit.
    std::uint32_t context = kMenuContextKeyMatching;
    if (!root) context |= kMenuContextMenuBar;
    if (match.inSubmenu) context |= kMenuContextSubmenu;
    ProcessHICommandWithContext(HICommand{kHICommandFromMenu, it.command, match.menu, match.index}, context,
                                mods);
    return true;
}

int MenuFlashCount() {
    return ::LMGetMenuFlash();
}

void SetMenuBlinkObserver(std::function<void(MenuRef, MenuItemIndex, int)> observer) {
    ms().blinkObserver = std::move(observer);
}

void BlinkMenuItem(MenuRef menu, MenuItemIndex index) {
    // The count is read again for every blink, so a change to the flash setting takes effect at
    // the next one. The observer is told even when the count is 0.
    const int count = MenuFlashCount();
    if (ms().blinkObserver) ms().blinkObserver(menu, index, count);
}

// The two lists give up their retains first, which frees the menus held only by them; whatever is
// still live after that is deleted regardless of its count. The identity and free ID counters keep
// running, so old identities are not handed out again right after a reset.
void ResetMenuState() {
    auto& s = ms();
    ClearMenuBar();
    auto list = std::move(s.hierarchical);
    s.hierarchical.clear();
    for (MenuRef m : list) ReleaseMenu(m);
    // Menus nobody released: free them without following their submenus twice.
    auto live = std::move(s.live);
    // With the registry empty, references to these menus already fail isLive while they are being
    // deleted.
    s.live.clear();
    for (MenuRef m : live) {
        // The set is not ordered by parent and child, so a submenu may be deleted before its
        // parent; a null submenu leaves the destructor nothing to release.
        for (MenuItem& it : m->items()) it.submenu = nullptr;
        delete m;
    }
    s.blinkObserver = nullptr;
}

// ---- File references ----

std::vector<std::uint8_t> encodeMenuFileRef(const MenuFileRef& ref) {
    // A longer path is cut to the limit, which also keeps the length within its 16-bit field.
    const std::size_t n = std::min(ref.path.size(), kMenuFileRefMaxPath);
    // The fixed part takes 8 + 8 + 1 + 1 + 2 = 20 bytes, so a path of 5 bytes gives a record of
    // 25.
    std::vector<std::uint8_t> out(20 + n);
    tvx::putBE64(&out[0], ref.device);
    tvx::putBE64(&out[8], ref.inode);
    out[16] = ref.noFollow ? 1 : 0;
    out[17] = 0;
    tvx::putBE16(&out[18], std::uint16_t(n));
    std::copy(ref.path.begin(), ref.path.begin() + std::ptrdiff_t(n), out.begin() + 20);
    return out;
}

namespace {

// One record from the front of `data`; *used is its length.
std::optional<MenuFileRef> decodeOne(const std::uint8_t* data, std::size_t size, std::size_t* used) {
    if (!data || size < 20) return std::nullopt;
    const std::size_t n = tvx::getBE16(data + 18);
    // Subtracting 20 cannot wrap because shorter input was refused above. A record with n = 5
    // needs at least 25 bytes, and bytes beyond that are left for the caller to judge through
    // *used.
    if (n == 0 || n > kMenuFileRefMaxPath || size - 20 < n || data[16] > 1) return std::nullopt;
    MenuFileRef r;
    r.device = tvx::getBE64(data);
    r.inode = tvx::getBE64(data + 8);
    r.noFollow = data[16] == 1;
    r.path.assign(reinterpret_cast<const char*>(data + 20), n);
    // Only absolute paths pass, and an embedded NUL is refused because C path functions would stop
    // reading there.
    if (r.path[0] != '/' || r.path.find('\0') != std::string::npos) return std::nullopt;
    *used = 20 + n;
    return r;
}

}  // namespace

std::optional<MenuFileRef> decodeMenuFileRef(const std::uint8_t* data, std::size_t size) {
    std::size_t used = 0;
    auto r = decodeOne(data, size, &used);
    // A single record must fill the data exactly, so trailing bytes make it invalid.
    if (!r || used != size) return std::nullopt;
    return r;
}

std::vector<std::uint8_t> encodeMenuFileRefs(const std::vector<MenuFileRef>& refs) {
    // The count takes the first four bytes; an empty list is just four zero bytes, which decode
    // back to an empty list.
    std::vector<std::uint8_t> out(4);
    tvx::putBE32(out.data(), std::uint32_t(refs.size()));
    for (const auto& r : refs) {
        auto one = encodeMenuFileRef(r);
        out.insert(out.end(), one.begin(), one.end());
    }
    return out;
}

std::optional<std::vector<MenuFileRef>> decodeMenuFileRefs(const std::uint8_t* data, std::size_t size) {
    if (!data || size < 4) return std::nullopt;
    const std::uint32_t count = tvx::getBE32(data);
    // Checked before the loop so a huge count is refused at once: 21 is the 20-byte fixed part
    // plus the shortest path, so 46 bytes can hold at most (46 - 4) / 21 = 2 records.
    if (count > (size - 4) / 21) return std::nullopt;  // every record takes at least 21 bytes
    std::vector<MenuFileRef> out;
    std::size_t pos = 4;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::size_t used = 0;
        auto r = decodeOne(data + pos, size - pos, &used);
        // One bad record refuses the whole list; no partial result is returned.
        if (!r) return std::nullopt;
        out.push_back(std::move(*r));
        pos += used;
    }
    // The records must end exactly where the data ends.
    if (pos != size) return std::nullopt;
    return out;
}

}  // namespace tb
