// Menus: unique IDs, reference counts, the menu bar and the hierarchical menu list. Items carry a
// title, a command ID, a key equivalent (a character, or a virtual key with its glyph), modifiers,
// attributes, a mark, an indent, an icon, a submenu, a reference value, a font and properties
// (creator, tag -> bytes).
//
// Every item has a stable 32-bit identity: records that name an item keep the identity and look
// the index up when they use it, so inserting or deleting items before it never makes them name
// another item. Items copied into another menu remember the identity of their source.
//
// Indexes are 1-based, as the toolbox has always counted them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/toolbox/Events.h"

namespace tb {

using MenuID = std::int16_t;
using MenuItemID = std::uint32_t;  // an item's identity; 0 is none
using MenuAttributes = std::uint32_t;
using MenuItemAttributes = std::uint32_t;

inline constexpr OSStatus menuNotFoundErr = -5623;
inline constexpr OSStatus menuItemNotFoundErr = -5620;
inline constexpr OSStatus menuPropertyNotFoundErr = -5603;
inline constexpr OSStatus menuUsesSystemDefErr = -5621;

inline constexpr MenuItemAttributes kMenuItemAttrDisabled = 0x1;
inline constexpr MenuItemAttributes kMenuItemAttrSubmenuParentChoosable = 0x4;
inline constexpr MenuItemAttributes kMenuItemAttrSeparator = 0x40;
inline constexpr MenuItemAttributes kMenuItemAttrSectionHeader = 0x80;
inline constexpr MenuItemAttributes kMenuItemAttrIgnoreMeta = 0x100;
inline constexpr MenuItemAttributes kMenuItemAttrCustomDraw = 0x800;

// Item modifiers: command is implied unless kMenuNoCommandModifier.
inline constexpr std::uint8_t kMenuNoModifiers = 0, kMenuShiftModifier = 1, kMenuOptionModifier = 2,
                              kMenuControlModifier = 4, kMenuNoCommandModifier = 8;

inline constexpr std::uint32_t kMenuNoMark = 0;
inline constexpr std::uint32_t kMenuCheckMark = 0x12;

inline constexpr MenuID kInsertHierarchicalMenu = -1;

struct MenuItemFont {
    std::string family;  // empty: the menu's font
    double size = 0;
    bool operator==(const MenuItemFont&) const = default;
};

struct MenuItem {
    MenuItemID identity = 0;
    MenuItemID sourceIdentity = 0;  // the item this one was copied from, 0 when made here
    std::string title;
    MenuCommand command = 0;
    std::uint16_t keyChar = 0;  // character key equivalent (0: none)
    bool virtualKey = false;    // keyChar is a virtual key code
    std::uint16_t glyph = 0;    // key glyph (0: none)
    std::uint8_t modifiers = 0;
    MenuItemAttributes attributes = 0;
    std::uint32_t mark = kMenuNoMark;
    std::int16_t indent = 0;
    std::string icon;  // icon reference (a file path or a named system icon)
    MenuRef submenu = nullptr;
    std::uintptr_t refCon = 0;
    MenuItemFont font;
    std::map<std::pair<OSType, OSType>, std::vector<std::uint8_t>> properties;
};

class Menu {
  public:
    MenuID id() const { return id_; }
    const std::string& title() const { return title_; }
    void setTitle(std::string t) { title_ = std::move(t); }
    MenuAttributes attributes() const { return attributes_; }
    EventTarget& target() { return target_; }
    const std::vector<MenuItem>& items() const { return items_; }
    std::vector<MenuItem>& items() { return items_; }
    MenuItemFont& font() { return font_; }
    const MenuItemFont& font() const { return font_; }
    int retainCount() const { return retain_; }
    // True until the menu has been opened once (the '1sto' parameter of its first opening).
    bool neverOpened() const { return !opened_; }
    void markOpened() { opened_ = true; }

    Menu(MenuID id, MenuAttributes attributes);
    ~Menu();

  private:
    friend void RetainMenu(MenuRef);
    friend OSStatus ReleaseMenu(MenuRef);
    MenuID id_;
    std::string title_;
    MenuAttributes attributes_;
    EventTarget target_;
    std::vector<MenuItem> items_;
    MenuItemFont font_;
    int retain_ = 1;
    bool opened_ = false;
};

// ---- Menus ----
// A new menu with a retain count of 1; its ID must be unique among live menus (0 takes a free one).
OSStatus CreateNewMenu(MenuID id, MenuAttributes attributes, MenuRef* out);
void RetainMenu(MenuRef menu);
OSStatus ReleaseMenu(MenuRef menu);  // frees the menu at 0 (and releases its submenus)
int GetMenuRetainCount(MenuRef menu);
MenuRef GetMenuRef(MenuID id);  // any live menu with that ID
MenuID GetMenuID(MenuRef menu);
OSStatus SetMenuTitleWithText(MenuRef menu, const std::string& title);
// A deep copy with a new ID: items remember their source's identity; submenus are shared (retained).
OSStatus DuplicateMenu(MenuRef source, MenuRef* out);

// ---- Items ----
std::size_t CountMenuItems(MenuRef menu);
// Inserts after `afterItem` (0: at the top); answers the new item's index through *outIndex.
OSStatus InsertMenuItemWithText(MenuRef menu, const std::string& title, MenuItemIndex afterItem,
                                MenuItemAttributes attributes, MenuCommand command,
                                MenuItemIndex* outIndex = nullptr);
OSStatus AppendMenuItemWithText(MenuRef menu, const std::string& title, MenuItemAttributes attributes,
                                MenuCommand command, MenuItemIndex* outIndex = nullptr);
OSStatus DeleteMenuItems(MenuRef menu, MenuItemIndex first, std::size_t count);
// Copies items (with their properties; submenus retained) to after `afterItem` of `dest`.
OSStatus CopyMenuItems(MenuRef source, MenuItemIndex first, std::size_t count, MenuRef dest,
                       MenuItemIndex afterItem);
// Moves every item of `source` (identities, properties and submenus kept) to after `afterItem` of
// `dest`, in one step: a menu of many items is built by appending to a scratch menu and moved.
OSStatus MoveMenuItems(MenuRef source, MenuRef dest, MenuItemIndex afterItem);
MenuItem* GetMenuItem(MenuRef menu, MenuItemIndex index);  // null when out of range

MenuItemID GetMenuItemIdentity(MenuRef menu, MenuItemIndex index);
// The current index of an item by identity (0 when it is no longer in the menu).
MenuItemIndex GetIndexOfMenuItemIdentity(MenuRef menu, MenuItemID identity);
// The live item with this identity, in whichever menu holds it (a copy's source, for instance):
// its index and, through *outMenu, its menu; 0 when no live menu holds it.
MenuItemIndex FindMenuItemWithIdentity(MenuItemID identity, MenuRef* outMenu);
// The first item with this command (searching submenus too); false when none.
bool GetIndMenuItemWithCommandID(MenuRef menu, MenuCommand command, MenuRef* outMenu,
                                 MenuItemIndex* outIndex);

OSStatus SetMenuItemTextWithText(MenuRef menu, MenuItemIndex i, const std::string& title);
OSStatus SetMenuItemCommandID(MenuRef menu, MenuItemIndex i, MenuCommand command);
OSStatus SetMenuItemCommandKey(MenuRef menu, MenuItemIndex i, bool virtualKey, std::uint16_t key);
OSStatus SetMenuItemKeyGlyph(MenuRef menu, MenuItemIndex i, std::uint16_t glyph);
OSStatus SetMenuItemModifiers(MenuRef menu, MenuItemIndex i, std::uint8_t modifiers);
OSStatus ChangeMenuItemAttributes(MenuRef menu, MenuItemIndex i, MenuItemAttributes set,
                                  MenuItemAttributes clear);
OSStatus SetItemMark(MenuRef menu, MenuItemIndex i, std::uint32_t mark);
OSStatus SetMenuItemIndent(MenuRef menu, MenuItemIndex i, std::int16_t indent);
OSStatus SetMenuItemIcon(MenuRef menu, MenuItemIndex i, const std::string& icon);
OSStatus SetMenuItemRefCon(MenuRef menu, MenuItemIndex i, std::uintptr_t refCon);
OSStatus SetMenuItemFont(MenuRef menu, MenuItemIndex i, const MenuItemFont& font);
// The submenu is retained by the item; the one it replaces is released.
OSStatus SetMenuItemHierarchicalMenu(MenuRef menu, MenuItemIndex i, MenuRef submenu);
void EnableMenuItem(MenuRef menu, MenuItemIndex i);
void DisableMenuItem(MenuRef menu, MenuItemIndex i);
bool IsMenuItemEnabled(MenuRef menu, MenuItemIndex i);

OSStatus SetMenuItemProperty(MenuRef menu, MenuItemIndex i, OSType creator, OSType tag,
                             const std::vector<std::uint8_t>& bytes);
// menuPropertyNotFoundErr when the item has none.
OSStatus GetMenuItemProperty(MenuRef menu, MenuItemIndex i, OSType creator, OSType tag,
                             std::vector<std::uint8_t>* out);
OSStatus RemoveMenuItemProperty(MenuRef menu, MenuItemIndex i, OSType creator, OSType tag);

// ---- Menu bar and hierarchical list ----
// Inserts a menu before the menu `beforeID` of the bar (0: at the end), or into the hierarchical
// list with kInsertHierarchicalMenu. The bar and the list retain their menus.
void InsertMenu(MenuRef menu, MenuID beforeID);
void DeleteMenu(MenuID id);  // from the bar or the list; releases it
void ClearMenuBar();
// Menus of the bar, in order.
std::vector<MenuRef> MenuBarMenus();
std::vector<MenuRef> HierarchicalMenus();
// The Apple menu is the bar menu marked as such (a menu interface file's "AppleMenu"), never merely
// the first: a program whose bar has no such menu has no Apple menu. Null clears the mark.
void SetAppleMenu(MenuRef menu);
// The marked menu while it is in the bar; null otherwise.
MenuRef GetAppleMenuRef();

// ---- Key equivalents ----
inline constexpr std::uint32_t kMenuEventIncludeDisabledItems = 0x1;
inline constexpr std::uint32_t kMenuEventQueryOnly = 0x2;
inline constexpr std::uint32_t kMenuEventDontCheckSubmenus = 0x4;

// Whether a raw key-down event matches a key equivalent in `root` (null: the menu bar). Without
// kMenuEventQueryOnly the item is performed: its menu title blinks (LMGetMenuFlash times) and the
// command goes out with the key-matching menu context.
bool IsMenuKeyEvent(MenuRef root, const EventRef& event, std::uint32_t options, MenuRef* outMenu,
                    MenuItemIndex* outIndex);

// The blink count of the menu flash, through the patchable exported LMGetMenuFlash.
int MenuFlashCount();
// Every blink request (menu, item, count) is reported here (the scripted driver's log).
void SetMenuBlinkObserver(std::function<void(MenuRef, MenuItemIndex, int)> observer);
void BlinkMenuItem(MenuRef menu, MenuItemIndex index);

// Releases the bar, the list and every live menu (tests start clean).
void ResetMenuState();

// ---- File references in item properties ('fref': one record; 'frfs': a count and records) ----
//   record: device (u64), inode (u64), no-follow (u8), reserved (u8), path length (u16), UTF-8 path
struct MenuFileRef {
    std::string path;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool noFollow = false;
    bool operator==(const MenuFileRef&) const = default;
};
inline constexpr std::size_t kMenuFileRefMaxPath = 4096;
std::vector<std::uint8_t> encodeMenuFileRef(const MenuFileRef& ref);
std::optional<MenuFileRef> decodeMenuFileRef(const std::uint8_t* data, std::size_t size);
std::vector<std::uint8_t> encodeMenuFileRefs(const std::vector<MenuFileRef>& refs);
std::optional<std::vector<MenuFileRef>> decodeMenuFileRefs(const std::uint8_t* data, std::size_t size);

}  // namespace tb
