/*
 * Turns a property-list description into menu items. BuildItemsFromDescription looks up each
 * entry's "Kind" in the table and calls that row's handler, which appends the item and gives it
 * what it needs: a command, a file, a submenu or a check procedure. Nested "Items" lead back into
 * the same function, with gDepth limiting the recursion. Some submenus are filled at once, while
 * others start empty and get a populate procedure registered for them. Throughout, an item index
 * of 0 means that nothing was appended, and handlers stop there before touching the item.
 */
#include "menutools/halvard/ItemKinds.h"

#include <cctype>

#include "menutools/halvard/ContextualChecks.h"
#include "menutools/halvard/DynamicMenus.h"
#include "menutools/halvard/FolderMenus.h"
#include "menutools/halvard/HalvardState.h"
#include "menutools/halvard/ItemProperties.h"
#include "menutools/halvard/KeySpec.h"
#include "platform/desktop/NetworkLocations.h"
#include "platform/toolbox/Alias.h"
#include "platform/toolbox/LaunchServices.h"
#include "platform/toolbox/System.h"

namespace halvard {

namespace {

// Titles come from descriptions and file names, so characters that the Menu Manager would read as
// markup in item text must be taken literally.
constexpr tb::MenuItemAttributes kTitled = tb::kMenuItemAttrIgnoreMeta;
// An item with a submenu normally only opens it; this attribute lets the parent itself be chosen
// and send its command.
constexpr tb::MenuItemAttributes kChoosableParent =
    tb::kMenuItemAttrIgnoreMeta | tb::kMenuItemAttrSubmenuParentChoosable;

// Resource files of the module bundle are small; anything beyond this is refused.
constexpr std::size_t kResourcePlistCap = 1024 * 1024;

// A plain counter without locking, so menus must be built on one thread. It is shared by all
// nested calls, whichever handler makes them.
int gDepth = 0;  // nesting of BuildItemsFromDescription

// Compares byte by byte. The casts matter because tolower is undefined for negative char values,
// which bytes above 0x7F can be.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The setting is asked first, so no icon is looked up for a menu that shows none.
void setIconIfShown(tb::MenuRef menu, tb::MenuItemIndex index, const std::string& path) {
    if (MenuShowsIcons(menu)) SetItemIconHandle(menu, index, IconHandleForPath(path));
}

// Registers a populate record without keys of its own for a new, empty submenu of the item.
void describedItemWithPopulatedSubmenu(std::string_view kind, tb::MenuRef menu, const tb::Plist& description,
                                       const tb::BundleRef& bundle, MenuPopulateProc proc,
                                       tb::PlistDict keys = {}) {
    const auto index = AppendDescribedItem(kind, menu, description, bundle, 0, kTitled);
    if (!index) return;
    // The submenu stays empty here; filling it is left to proc, which finds the given keys in its
    // record.
    tb::MenuRef sub = AttachNewSubmenu(menu, index);
    RegisterMenuPopulator(sub, PopulateRecord::make(std::move(keys)), proc);
}

// Contextual kinds: a described item with the kind's fixed command and its check procedure; the
// contextual description menu is addressed by the engine in its copy.
tb::MenuItemIndex contextualItem(std::string_view kind, tb::MenuRef menu, const tb::Plist& description,
                                 const tb::BundleRef& bundle, tb::MenuCommand command, ItemCheckProc check) {
    const auto index = AppendDescribedItem(kind, menu, description, bundle, command, kTitled);
    if (!index) return 0;
    // The check is tied to the item's index, so it can be registered only once the append has
    // succeeded.
    RegisterItemCheckProc(menu == State().contextualDescMenu ? nullptr : menu, index, check, 0);
    return index;
}

// The first match wins, so a repeated name further down would never be reached. The name is also
// the fallback title of an entry without "Title" and is compared exactly in
// somethingBehindOnDesktop, so renaming a row affects both. The last column is handed to the
// handler as its command; MenuCommand has 0 there because its code comes from the description.
const ItemKind kKinds[] = {
    {"Separator", AddSeparatorItem, 0},
    {"Submenu", AddSubmenuItem, 0},
    {"SystemPrefs", AddSystemPrefsItem, kCmdOpen},
    {"HalvardItems", AddHalvardItems, 0},
    {"Location", AddLocationItem, 0},
    {"RecentItems", AddRecentItemsItem, 0},
    {"RecentApps", AddRecentAppsItem, 0},
    {"RecentDocs", AddRecentDocsItem, 0},
    {"RecentFolders", AddRecentFoldersItem, 0},
    {"DockMenu", AddDockMenuItem, 0},
    {"IPAddress", AddIPAddressItem, kCmdCopyIP},
    {"AboutThisMac", AddCommandItem, tb::fourCC("abtm")},
    {"GetMacOSXSoftware", AddCommandItem, tb::fourCC("soft")},
    {"SimpleSystemPrefs", AddCommandItem, tb::fourCC("sysp")},
    {"CustomizeHalvard", AddCommandItem, kCmdCustomize},
    {"ForceQuit", AddCommandItem, tb::fourCC("apwn")},
    {"Sleep", AddCommandItem, tb::fourCC("slep")},
    {"Restart", AddCommandItem, tb::fourCC("rrst")},
    {"Shutdown", AddCommandItem, tb::fourCC("rsdn")},
    {"RestartForced", AddCommandItem, tb::fourCC("rest")},
    {"ShutdownForced", AddCommandItem, tb::fourCC("shut")},
    {"LogOut", AddCommandItem, tb::fourCC("logo")},
    {"LogOutForced", AddCommandItem, tb::fourCC("rlgo")},
    {"DockMagnification", AddCommandItem, tb::fourCC("dokm")},
    {"DockHiding", AddCommandItem, tb::fourCC("dokh")},
    {"DockPosLeft", AddCommandItem, tb::fourCC("dlft")},
    {"DockPosBottom", AddCommandItem, tb::fourCC("dbtm")},
    {"DockPosRight", AddCommandItem, tb::fourCC("drig")},
    {"DockPrefs", AddCommandItem, tb::fourCC("dokp")},
    {"RevealHalvardItems", AddCommandItem, kCmdRevealItems},
    {"AddToHalvardItems", AddAddToHalvardItemsItem, kCmdAddToItems},
    {"RunningApplications", AddRunningApplicationsItem, 0},
    {"FSObject", AddFSObjectItem, kCmdOpen},
    {"MenuCommand", AddMenuCommandItem, 0},
    {"OpenWith", AddOpenWithItem, kCmdOpenWith},
    {"MoveTo", AddMoveToItem, kCmdMoveTo},
    {"SelectedFolderContents", AddSelectedFolderContentsItem, kCmdOpen},
    {"SetDesktopPicture", AddSetDesktopPictureItem, kCmdSetDesktopPicture},
    {"Gather", AddGatherItem, kCmdGather},
    {"PasteAlias", AddPasteAliasItem, kCmdPasteAlias},
    {"MountedVolumes", AddMountedVolumesItem, kCmdMountedVolumes},
    {"PreviewImage", AddPreviewImageItem, kCmdOpen},
};
// Adding or removing a row stops the build until this count is changed as well.
static_assert(std::size(kKinds) == 42);

}  // namespace

// The table is static, so the pointer stays valid for the whole run; count may be null.
const ItemKind* HalvardKindTable(std::size_t* count) {
    if (count) *count = std::size(kKinds);
    return kKinds;
}

const ItemKind* FindItemKind(std::string_view kind) {
    for (const ItemKind& k : kKinds)
        if (equalsIgnoringCase(kind, k.name)) return &k;
    return nullptr;
}

namespace {

// On a Linux desktop some kinds have nothing behind them: no Dock reads the Dock's settings, no
// software update exists, and System Preferences and Location need their application or
// NetworkManager. Those are left out of the desktop's menus rather than shown doing nothing.
bool somethingBehindOnDesktop(std::string_view kind) {
    // An exact comparison is enough, because the caller passes the table's own spelling and not
    // the one from the description.
    for (const char* dock : {"DockMenu", "DockMagnification", "DockHiding", "DockPosLeft", "DockPosBottom",
                             "DockPosRight", "DockPrefs", "GetMacOSXSoftware"})
        if (kind == dock) return false;
    // The application is searched for on every build, so the entry appears or goes away with it
    // the next time the menu is built.
    if (kind == "SystemPrefs" || kind == "SimpleSystemPrefs") {
        std::string app;
        return tb::LSFindApplication(tb::fourCC("sprf"), "com.apple.systempreferences", &app) ==
               tvx::kPlatformOK;
    }
    if (kind == "Location") return tvx::desktop::NetworkManagerAvailable();
    return true;
}

}  // namespace

// The result is the length of the array, not the number of items added: five entries of which two
// have unknown kinds still give 5. An entry that is skipped does not stop the ones after it.
std::size_t BuildItemsFromDescription(const tb::Plist* items, tb::MenuRef menu, const tb::BundleRef& bundle) {
    if (!items || !items->isArray()) return 0;
    const auto& array = items->asArray();
    // The outermost call sees 0, so depths 0 to 31 are built and the 33rd level adds nothing. This
    // ends the recursion before a deeply nested description can use up the stack. The length is
    // returned here too.
    if (gDepth >= kMaxDescriptionDepth) return array.size();
    ++gDepth;
    for (const tb::Plist& entry : array) {
        const std::string* kind = entry.findString("Kind");
        if (!kind) continue;
        const ItemKind* row = FindItemKind(*kind);
        if (!row) continue;
        if (tb::IsDesktopHost() && !somethingBehindOnDesktop(row->name)) continue;
        // The handler gets the row's spelling of the kind, so an entry written "sleep" without a
        // title is looked up as "Sleep".
        row->handler(row->name, menu, entry, bundle, row->command);
    }
    --gDepth;
    return array.size();
}

// Returns 0 when the append fails, which cannot be mistaken for an item because menu indexes start
// at 1. The key is applied afterwards, since it needs the new index.
tb::MenuItemIndex AppendDescribedItem(std::string_view kind, tb::MenuRef menu, const tb::Plist& description,
                                      const tb::BundleRef& bundle, tb::MenuCommand command,
                                      tb::MenuItemAttributes attributes) {
    const std::string* title = description.findString("Title");
    const std::string text = LocalizedText(bundle, title ? *title : std::string(kind));
    tb::MenuItemIndex index = 0;
    if (tb::AppendMenuItemWithText(menu, text, attributes, command, &index) != tb::noErr) return 0;
    ApplyKeySpec(menu, index, KeySpecFromDescription(description));
    return index;
}

// Returns null when the menu cannot be created; the item then stays without a submenu.
tb::MenuRef AttachNewSubmenu(tb::MenuRef menu, tb::MenuItemIndex index, bool installHandlers) {
    tb::MenuRef sub = nullptr;
    if (tb::CreateNewMenu(0, 0, &sub) != tb::noErr) return nullptr;
    // Both holders must be in place before the release below. Releasing first would give up the
    // only reference and leave sub dangling.
    tb::InsertMenu(sub, tb::kInsertHierarchicalMenu);
    tb::SetMenuItemHierarchicalMenu(menu, index, sub);
    tb::ReleaseMenu(sub);  // the list and the item hold it now
    if (installHandlers) InstallMenuHandlers(sub);
    return sub;
}

// An existing submenu is kept as the same menu object, together with the handlers it already has;
// installHandlers counts only when a new one is made.
tb::MenuRef EmptiedOrNewSubmenu(tb::MenuRef menu, tb::MenuItemIndex index, bool installHandlers) {
    const tb::MenuItem* item = tb::GetMenuItem(menu, index);
    if (item && item->submenu) {
        tb::MenuRef sub = item->submenu;
        DeleteItemsAndSubmenus(sub, 1, tb::CountMenuItems(sub));
        return sub;
    }
    return AttachNewSubmenu(menu, index, installHandlers);
}

// Item indexes start at 1, so a first of 0 is refused, as is one past the end. An empty menu falls
// under the second case.
void DeleteItemsAndSubmenus(tb::MenuRef menu, tb::MenuItemIndex first, std::size_t count) {
    if (!menu || first == 0) return;
    const std::size_t n = tb::CountMenuItems(menu);
    if (first > n) return;
    // Clamps to the items that exist: with 5 items, first 4 and count 10, count becomes 2.
    // Comparing against the remainder avoids adding first and count, which could overflow for a
    // very large count.
    if (count > n - first + 1) count = n - first + 1;
    // IDs are collected before anything is deleted and are looked up again in the loop below, so a
    // submenu that has left the list in the meantime is skipped instead of being used through an
    // old pointer.
    std::vector<tb::MenuID> submenus;
    for (std::size_t i = 0; i < count; ++i) {
        const tb::MenuItem* item = tb::GetMenuItem(menu, tb::MenuItemIndex(first + i));
        if (item && item->submenu) submenus.push_back(tb::GetMenuID(item->submenu));
    }
    for (tb::MenuID id : submenus) {
        tb::MenuRef sub = tb::GetMenuRef(id);
        if (!sub) continue;
        // The extra reference keeps the submenu alive while its own items are deleted and it is
        // taken out of the list.
        tb::RetainMenu(sub);
        DeleteItemsAndSubmenus(sub, 1, tb::CountMenuItems(sub));
        tb::DeleteMenu(id);
        tb::ReleaseMenu(sub);
    }
    // The items go last because they are the way to their submenus. Deleting them first would
    // leave those submenus in the hierarchical list with nothing pointing to them.
    tb::DeleteMenuItems(menu, first, count);
}

// Setting 2 gives icons to every menu and 1 only to the Apple menu; other values give none.
bool MenuShowsIcons(tb::MenuRef menu) {
    const int icons = State().settings.icons;
    if (icons == 2) return true;
    return icons == 1 && menu && menu == State().appleMenu;
}

void AddSeparatorItem(std::string_view, tb::MenuRef menu, const tb::Plist&, const tb::BundleRef&,
                      tb::MenuCommand) {
    tb::AppendMenuItemWithText(menu, "", tb::kMenuItemAttrSeparator, 0);
}

// Shared by the rows that differ only in their command; the item needs no file, submenu or check.
void AddCommandItem(std::string_view kind, tb::MenuRef menu, const tb::Plist& description,
                    const tb::BundleRef& bundle, tb::MenuCommand command) {
    AppendDescribedItem(kind, menu, description, bundle, command, kTitled);
}

void AddSubmenuItem(std::string_view kind, tb::MenuRef menu, const tb::Plist& description,
                    const tb::BundleRef& bundle, tb::MenuCommand) {
    const auto index = AppendDescribedItem(kind, menu, description, bundle, 0, kTitled);
    if (!index) return;
    tb::MenuRef sub = AttachNewSubmenu(menu, index);
    // Without an "Items" array the submenu stays attached but empty. The nested call also meets
    // the depth limit, so at the limit the result is an empty submenu as well.
    if (sub) BuildItemsFromDescription(description.find("Items"), sub, bundle);
}

// The item can be chosen itself and also opens a submenu of preference panes. The file and icon
// depend on finding the application; the pane submenu is built either way.
void AddSystemPrefsItem(std::string_view kind, tb::MenuRef menu, const tb::Plist& description,
                        const tb::BundleRef& bundle, tb::MenuCommand command) {
    const auto index = AppendDescribedItem(kind, menu, description, bundle, command, kChoosableParent);
    if (!index) return;
    tb::MenuRef sub = AttachNewSubmenu(menu, index);
    std::string app;
    if (tb::LSFindApplication(tb::fourCC("sprf"), "com.apple.systempreferences", &app) == tvx::kPlatformOK) {
        tvx::files::FileRef ref;
        if (tvx::files::makeRefFromPath(app, &ref) == tvx::kPlatformOK) {
            SetItemFileRef(menu, index, ref);
            setIconIfShown(menu, index, ref.path);
        }
    }
    if (sub) BuildPrefPaneMenu(sub, true);
}

void AddLocationItem(std::string_view kind, tb::MenuRef menu, const tb::Plist& description,
                     const tb::BundleRef& bundle, tb::MenuCommand) {
    // The entry needs only a populate procedure; the recent folders and running applications
    // handlers follow the same pattern.
    describedItemWithPopulatedSubmenu(kind, menu, description, bundle, PopulateLocationsMenu);
}

void AddRecentFoldersItem(std::string_view kind, tb::MenuRef menu, const tb::Plist& description,
                          const tb::BundleRef& bundle, tb::MenuCommand) {
    describedItemWithPopulatedSubmenu(kind, menu, description, bundle, PopulateRecentFoldersMenu);
}

void AddRunningApplicationsItem(std::string_view kind, tb::MenuRef menu, const tb::Plist& description,
                                const tb::BundleRef& bundle, tb::MenuCommand) {
    describedItemWithPopulatedSubmenu(kind, menu, description, bundle, PopulateRunningApplicationsMenu);
}

// This handler and the next two share one populate procedure. The integer "Kind" in the record
// tells them apart: 0 for recent items, 1 for applications and 2 for documents. It is unrelated to
// the string "Kind" of a description entry.
void AddRecentItemsItem(std::string_view kind, tb::MenuRef menu, const tb::Plist& description,
                        const tb::BundleRef& bundle, tb::MenuCommand) {
    describedItemWithPopulatedSubmenu(kind, menu, description, bundle, PopulateRecentItemsMenu,
                                      {{"Kind", tb::Plist::integer(0)}});
}

void AddRecentAppsItem(std::string_view kind, tb::MenuRef menu, const tb::Plist& description,
                       const tb::BundleRef& bundle, tb::MenuCommand) {
    describedItemWithPopulatedSubmenu(kind, menu, description, bundle, PopulateRecentItemsMenu,
                                      {{"Kind", tb::Plist::integer(1)}});
}

void AddRecentDocsItem(std::string_view kind, tb::MenuRef menu, const tb::Plist& description,
                       const tb::BundleRef& bundle, tb::MenuCommand) {
    describedItemWithPopulatedSubmenu(kind, menu, description, bundle, PopulateRecentItemsMenu,
                                      {{"Kind", tb::Plist::integer(2)}});
}

void AddDockMenuItem(std::string_view kind, tb::MenuRef menu, const tb::Plist& description,
                     const tb::BundleRef& bundle, tb::MenuCommand) {
    const auto index = AppendDescribedItem(kind, menu, description, bundle, 0, kTitled);
    if (!index) return;
    tb::MenuRef sub = AttachNewSubmenu(menu, index);
    if (!sub) return;
    // Without a bundle the path is empty, and the submenu is left without items but keeps its
    // populate procedure.
    const std::string path = bundle ? bundle->resourcePath("DockMenu", "plist") : std::string();
    if (!path.empty()) {
        tb::PlistError error = tb::PlistError::None;
        auto items = tb::readPlistFile(path, &error, kResourcePlistCap);
        if (items) {
            // This handler runs inside BuildItemsFromDescription with gDepth already raised, so a
            // list that names DockMenu again also ends at the depth limit.
            BuildItemsFromDescription(&*items, sub, bundle);
        } else {
            // Indexed by the numeric value of PlistError, so the texts must stay in the order of
            // that enumeration and cover each of its values.
            static const char* const why[] = {
                "no error",        "the file is too large", "not an XML property list",
                "nested too deep", "does not parse",        "not found",
                "cannot be read"};
            LogLine(std::string("Cannot create DockMenu (") + why[static_cast<int>(error)] + ")");
        }
    }
    // Registered even when the list could not be read.
    RegisterMenuPopulator(sub, PopulateRecord::make(), RefreshDockMarks);
}

// The title is the cached address text, so "Title" and the kind name play no part. The populate
// record goes on the menu that holds the item, since the item has no submenu of its own.
void AddIPAddressItem(std::string_view, tb::MenuRef menu, const tb::Plist& description,
                      const tb::BundleRef& bundle, tb::MenuCommand command) {
    tb::MenuItemIndex index = 0;
    if (tb::AppendMenuItemWithText(menu, CachedIPAddressText(), kTitled, command, &index) != tb::noErr)
        return;
    // The record names the item by its identity: items inserted or removed before it (a folder
    // block that grows) must not make it name another item.
    tb::PlistDict keys;
    keys["MenuItemIdentity"] = tb::Plist::integer(tb::GetMenuItemIdentity(menu, index));
    RegisterMenuPopulator(menu, PopulateRecord::make(std::move(keys)), RefreshIPAddressItem);
    (void)bundle;
    ApplyKeySpec(menu, index, KeySpecFromDescription(description));
}

// The alias is resolved to a path and a file reference before the append, so an entry whose target
// cannot be found leaves the menu unchanged.
void AddFSObjectItem(std::string_view, tb::MenuRef menu, const tb::Plist& description, const tb::BundleRef&,
                     tb::MenuCommand command) {
    const tb::PlistData* alias = description.findData("FileAlias");
    if (!alias) return;
    const auto target = tb::resolveAliasData(*alias);
    if (!target) return;
    tvx::files::FileRef ref;
    if (tvx::files::makeRefFromPath(*target, &ref) != tvx::kPlatformOK) return;
    const std::string* title = description.findString("Title");
    // A given title is used as written, without localisation; otherwise the file's display name is
    // shown.
    const std::string text = title ? *title : tb::LSCopyDisplayNameForPath(ref.path);
    tb::MenuItemIndex index = 0;
    if (tb::AppendMenuItemWithText(menu, text, kChoosableParent, command, &index) != tb::noErr) return;
    SetItemFileRef(menu, index, ref);
    setIconIfShown(menu, index, ref.path);
    ApplyKeySpec(menu, index, KeySpecFromDescription(description));
    tb::LSItemInfo info;
    if (tb::LSCopyItemInfoForPath(ref.path, &info) != tvx::kPlatformOK) return;
    // Packages, such as application bundles, are directories on disk but are offered as single
    // files, so only ordinary folders get a submenu.
    if ((info.flags & tb::kLSItemInfoIsContainer) && !(info.flags & tb::kLSItemInfoIsPackage)) {
        tb::MenuRef sub = AttachNewSubmenu(menu, index);
        ModDate date;
        ReadFolderModDate(ref, &date);
        // The folder's contents are not read here; the populate procedure gets the reference and
        // the modification date taken just now.
        if (sub) RegisterFolderPopulator(sub, ref, date, 0, 0, 1, true);
    }
}

void AddMenuCommandItem(std::string_view kind, tb::MenuRef menu, const tb::Plist& description,
                        const tb::BundleRef& bundle, tb::MenuCommand) {
    const std::string* command = description.findString("Command");
    if (!command) return;
    // "Apps" limits the entry to the listed host applications, by exact bundle identifier. A host
    // without an identifier, or an empty list, means no item; leaving "Apps" out allows every
    // host.
    if (const tb::PlistArray* apps = description.findArray("Apps")) {
        const auto host = tb::Bundle::main();
        const std::string id = host ? host->identifier() : std::string();
        if (id.empty()) return;
        bool listed = false;
        for (const tb::Plist& app : *apps)
            if (app.isString() && app.asString() == id) listed = true;
        if (!listed) return;
    }
    // A command is at most four bytes, packed with the first byte highest. Shorter ones are filled
    // with zero bytes on the right: "ab" gives 0x61620000 and "quit" gives 0x71756974. The cast in
    // the loop keeps bytes above 0x7F from being sign-extended over the ones already packed.
    if (command->size() > 4) return;
    tb::MenuCommand code = 0;
    for (std::size_t i = 0; i < 4; ++i)
        code = (code << 8) | (i < command->size() ? static_cast<unsigned char>((*command)[i]) : 0u);
    AppendDescribedItem(kind, menu, description, bundle, code, kTitled);
}

void AddAddToHalvardItemsItem(std::string_view kind, tb::MenuRef menu, const tb::Plist& description,
                              const tb::BundleRef& bundle, tb::MenuCommand command) {
    contextualItem(kind, menu, description, bundle, command, CheckAnySelection);
}

// The path is checked before the append, so no item appears without an application to open with.
// It is stored on the item as a property, because the command is the same for every OpenWith
// entry.
void AddOpenWithItem(std::string_view kind, tb::MenuRef menu, const tb::Plist& description,
                     const tb::BundleRef& bundle, tb::MenuCommand command) {
    const std::string* app = description.findString("OpenWith");
    if (!app || app->empty() || app->size() > kPropPathCap) return;
    const auto index = contextualItem(kind, menu, description, bundle, command, CheckAnySelection);
    if (index) SetItemPath(menu, index, kPropOpenWith, *app);
}

// Works like AddOpenWithItem, with the destination stored under its own property and a check
// procedure of its own.
void AddMoveToItem(std::string_view kind, tb::MenuRef menu, const tb::Plist& description,
                   const tb::BundleRef& bundle, tb::MenuCommand command) {
    const std::string* dest = description.findString("MoveTo");
    if (!dest || dest->empty() || dest->size() > kPropPathCap) return;
    const auto index = contextualItem(kind, menu, description, bundle, command, CheckMoveToItem);
    if (index) SetItemPath(menu, index, kPropMoveTo, *dest);
}

// Appends a placeholder with a fixed title, whatever the description's "Title" says; only "Key" is
// taken from it. contextualItem is not used because the title is fixed and the parent must be
// choosable, so the check is registered here under the same rule for the contextual description
// menu.
void AddSelectedFolderContentsItem(std::string_view, tb::MenuRef menu, const tb::Plist& description,
                                   const tb::BundleRef&, tb::MenuCommand command) {
    tb::MenuItemIndex index = 0;
    if (tb::AppendMenuItemWithText(menu, "Folder Contents Stub", kChoosableParent, command, &index) !=
        tb::noErr)
        return;
    ApplyKeySpec(menu, index, KeySpecFromDescription(description));
    RegisterItemCheckProc(menu == State().contextualDescMenu ? nullptr : menu, index,
                          CheckSelectedFolderContentsItem, 0);
}

// This kind and the ones below add nothing to the item beyond its command and check procedure, so
// the index from contextualItem is not needed.
void AddSetDesktopPictureItem(std::string_view kind, tb::MenuRef menu, const tb::Plist& description,
                              const tb::BundleRef& bundle, tb::MenuCommand command) {
    contextualItem(kind, menu, description, bundle, command, CheckSetDesktopPictureItem);
}

void AddGatherItem(std::string_view kind, tb::MenuRef menu, const tb::Plist& description,
                   const tb::BundleRef& bundle, tb::MenuCommand command) {
    contextualItem(kind, menu, description, bundle, command, CheckGatherItem);
}

void AddPasteAliasItem(std::string_view kind, tb::MenuRef menu, const tb::Plist& description,
                       const tb::BundleRef& bundle, tb::MenuCommand command) {
    contextualItem(kind, menu, description, bundle, command, CheckPasteAliasItem);
}

void AddMountedVolumesItem(std::string_view kind, tb::MenuRef menu, const tb::Plist& description,
                           const tb::BundleRef& bundle, tb::MenuCommand command) {
    contextualItem(kind, menu, description, bundle, command, CheckMountedVolumesItem);
}

// Sends the same command as FSObject, but no file is attached at this point; only the check
// procedure is registered.
void AddPreviewImageItem(std::string_view kind, tb::MenuRef menu, const tb::Plist& description,
                         const tb::BundleRef& bundle, tb::MenuCommand command) {
    contextualItem(kind, menu, description, bundle, command, CheckPreviewImageItem);
}

}  // namespace halvard
