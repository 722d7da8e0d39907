/*
 * Builds, runs and takes down each contextual menu in place of the toolbox's ContextualMenuSelect,
 * keeping the replaced routine so a call can be handed back to it. One pass extends the caller's
 * menu with a copy of the contextual description and the plug-ins' commands, runs the checks on
 * the copy, tidies, tracks, acts on the choice, then cuts the menu back to its former length.
 * Fields of the shared module state are pointed at other menus during the pass and put back. The
 * settings and the patch are kept in one process-wide EngineState.
 */
#include "menutools/halvard/ContextualEngine.h"

#include <dlfcn.h>

#include <algorithm>
#include <set>

#include "menutools/appsettings/AppSettings.h"
#include "menutools/halvard/ContextualChecks.h"
#include "menutools/halvard/HalvardState.h"
#include "menutools/halvard/ItemKinds.h"
#include "menutools/halvard/Module.h"
#include "menutools/halvard/PopulateRegistry.h"
#include "platform/toolbox/ContextualMenus.h"
#include "platform/toolbox/Exports.h"
#include "platform/toolbox/MenuTracking.h"

namespace halvard {

namespace {

using CloneMenuProc = tb::MenuRef (*)(tb::MenuRef);

// `replaced` stays null until a patch succeeds and `clone` until its symbol is found, so both are
// tested before use.
struct EngineState {
    bool installed = false;
    bool ignoreEmpty = false;
    tb::ContextualMenuSelectProc replaced = nullptr;
    CloneMenuProc clone = nullptr;
};
EngineState& engine() {
    static EngineState s;
    return s;
}

bool hostSetting(const char* key) {
    return AppPrefsGetBoolean(kHalvardDomain, ApplicationID(), key);
}

// A null pointer and a null descriptor both count as an empty selection.
bool noSelection(const void* selection) {
    return !selection || static_cast<const tb::AEDesc*>(selection)->isNull();
}

bool isSeparator(const tb::MenuItem* it) {
    return it && (it->attributes & tb::kMenuItemAttrSeparator);
}

// A submenu with items of which none can be chosen (none enabled and no separator, none with a
// submenu of its own). An empty submenu is filled when it opens, so it offers something.
bool offersNothing(const tb::MenuItem* it) {
    if (!it || !it->submenu || it->submenu->items().empty()) return false;
    for (const tb::MenuItem& sub : it->submenu->items()) {
        if (sub.submenu) return false;
        // An item with neither flag can be chosen and settles the matter; a submenu holding a
        // disabled line and a separator falls through to true.
        if (!(sub.attributes & (tb::kMenuItemAttrDisabled | tb::kMenuItemAttrSeparator))) return false;
    }
    return true;
}

// The index of a checked item now: by identity in its own menu, or through the copy's source
// identity in the contextual menu (searched after `offset`).
tb::MenuItemIndex findCheckedItem(const ItemCheckRecord& r, tb::MenuRef contextual, tb::MenuItemIndex offset,
                                  tb::MenuRef* menu) {
    if (r.menu != 0) {
        *menu = tb::GetMenuRef(r.menu);
        return *menu ? tb::GetIndexOfMenuItemIdentity(*menu, r.item) : 0;
    }
    *menu = contextual;
    const auto& items = contextual->items();
    // `offset` counts the items before the copy, so it is also the zero-based position of the
    // first copied one: with offset 3 the search starts at items[3], which is menu item 4.
    for (std::size_t i = offset; i < items.size(); ++i)
        if (items[i].sourceIdentity == r.item) return tb::MenuItemIndex(i + 1);
    return 0;
}

}  // namespace

bool ContextualEngineInstalled() {
    return engine().installed;
}

void ReadContextualSettings() {
    engine().ignoreEmpty = hostSetting("CMIgnoreEmptySelection");
}

// `replaced` must survive, as the patched routine still needs it to hand calls on. The setting and
// `clone` go back to their defaults until they are read or looked up again.
void ResetContextualEngine() {
    const auto replaced = engine().replaced;
    const bool installed = engine().installed;
    engine() = EngineState{};
    // The patch itself stays in its slot, as in a host.
    engine().replaced = replaced;
    engine().installed = installed;
}

// `installed` is set first and stays set when a lookup below fails, so it tells that the
// installation ran, not that the patch took.
void InstallContextualMenuPatch() {
    EngineState& e = engine();
    e.installed = true;
    if (hostSetting("CMLoadPluginsEarly")) LoadContextualMenuPlugins();
    void* address = ::dlsym(RTLD_DEFAULT, "ContextualMenuSelect");
    if (!address) {
        LogLine("NSLookupAndBindSymbol(_ContextualMenuSelect) fails");
    } else {
        // Without a patchCreate hook the result is null and takes the same path as a failed patch:
        // it is logged and `replaced` stays null.
        void* saved =
            Hooks().patchCreate
                ? Hooks().patchCreate(address, reinterpret_cast<const void*>(&PatchedContextualMenuSelect))
                : nullptr;
        if (saved)
            e.replaced = reinterpret_cast<tb::ContextualMenuSelectProc>(saved);
        else
            LogLine("NSAddressOfSymbol fails");
    }
    // Without `clone` the patched routine retains the menu instead, so a failed lookup is only
    // logged.
    if (!State().laterSystem) {
        e.clone = reinterpret_cast<CloneMenuProc>(::dlsym(RTLD_DEFAULT, "CloneMenu"));
        if (!e.clone) LogLine("NSLookupAndBindSymbol(_CloneMenu) fails");
    }
}

void LoadContextualMenuPlugins() {
    tb::LoadContextualMenuPlugIns();
}

void RunItemCheckProcs(const tb::AEDesc& selection, tb::MenuRef contextual, tb::MenuItemIndex offset) {
    // Identities of the contextual menu's items to delete once every check has run.
    std::vector<tb::MenuItemID> doomed;
    const auto records = ItemCheckRecords();  // a procedure may register nothing, but copy anyway
    for (const ItemCheckRecord& r : records) {
        tb::MenuRef menu = nullptr;
        const tb::MenuItemIndex index = findCheckedItem(r, contextual, offset, &menu);
        if (!index) continue;
        // The identity is taken before the procedure runs, because the procedure may add or remove
        // items and so shift the index. A null procedure counts as "not kept".
        const tb::MenuItemID identity = tb::GetMenuItemIdentity(menu, index);
        const bool keep = r.proc && r.proc(selection, menu, index, r.refCon);
        const tb::MenuItemIndex now = tb::GetIndexOfMenuItemIdentity(menu, identity);
        // The procedure may have removed its own item; then there is nothing left to enable or
        // delete.
        if (!now) continue;
        // A kept item is enabled again, since an earlier check may have disabled it. A refused one
        // is deleted only from the contextual menu, which is rebuilt for each pop-up; in another
        // menu it is just disabled.
        if (keep)
            tb::EnableMenuItem(menu, now);
        else if (menu == contextual)
            doomed.push_back(identity);
        else
            tb::DisableMenuItem(menu, now);
    }
    std::vector<tb::MenuItemIndex> indexes;
    for (tb::MenuItemID id : doomed)
        if (const auto i = tb::GetIndexOfMenuItemIdentity(contextual, id)) indexes.push_back(i);
    std::sort(indexes.begin(), indexes.end());
    // Deletion goes from the highest index down so the remaining indexes stay right: for 4 and 7,
    // deleting 4 first would turn 7 into 6.
    for (auto it = indexes.rbegin(); it != indexes.rend(); ++it) tb::DeleteMenuItems(contextual, *it, 1);
}

void TidyContextualMenu(tb::MenuRef menu, tb::MenuItemIndex from) {
    bool previousSeparator = false;
    // The count is read anew each round because deletions shrink the menu. After a deletion `i`
    // stays put, as the next item has moved into its place.
    for (tb::MenuItemIndex i = std::max<tb::MenuItemIndex>(from, 1); i <= tb::CountMenuItems(menu);) {
        const tb::MenuItem* it = tb::GetMenuItem(menu, i);
        const bool last = i == tb::CountMenuItems(menu);
        if (isSeparator(it)) {
            if (previousSeparator || last) {
                tb::DeleteMenuItems(menu, i, 1);
                continue;
            }
            previousSeparator = true;
        } else if (offersNothing(it)) {
            tb::DeleteMenuItems(menu, i, 1);
            continue;
        } else {
            previousSeparator = false;
        }
        ++i;
    }
    // A separator passed in the loop can become last when the dead submenu behind it is deleted,
    // so the end is looked at once more.
    const std::size_t n = tb::CountMenuItems(menu);
    if (n && isSeparator(tb::GetMenuItem(menu, tb::MenuItemIndex(n))))
        tb::DeleteMenuItems(menu, tb::MenuItemIndex(n), 1);
}

// Answers userCanceledErr whenever *outType stays 0. That covers a chosen plug-in command too,
// since it is carried out here and leaves nothing for the application to do.
tb::OSStatus PatchedContextualMenuSelect(tb::MenuRef menu, tb::Point where, bool reserved,
                                         std::uint32_t helpType, const char* helpItem, const void* selection,
                                         std::uint32_t* outType, std::int16_t* outMenuID,
                                         std::uint16_t* outItem) {
    EngineState& e = engine();
    ModuleState& s = State();
    // 1. Left to the toolbox's own manager.
    if (!s.settings.contextualEngineOn || (noSelection(selection) && e.ignoreEmpty)) {
        if (!e.replaced) return tb::paramErr;
        return e.replaced(menu, where, reserved, helpType, helpItem, selection, outType, outMenuID, outItem);
    }
    if (!outType || !outMenuID || !outItem) return tb::paramErr;
    // 2-3.
    const tb::AEDesc none;
    // The checks and plug-ins take a reference, so a null selection is passed on as an empty
    // descriptor.
    const tb::AEDesc& context = selection ? *static_cast<const tb::AEDesc*>(selection) : none;
    *outType = 0;
    *outMenuID = 0;
    *outItem = 0;
    // Each branch leaves this pass with one reference to the menu, which the ReleaseMenu near the
    // end gives up.
    if (!menu) {
        if (tb::CreateNewMenu(0, 0, &menu) != tb::noErr) return tb::paramErr;
    } else if (e.clone && !s.laterSystem) {
        e.clone(menu);
    } else {
        tb::RetainMenu(menu);
    }
    // Counted before anything is added: it later tells the application's items from Halvard's and
    // marks where to cut the menu back.
    const std::size_t appItems = tb::CountMenuItems(menu);
    std::vector<tb::MenuRef> submenus;
    const auto hierarchicalBefore = tb::HierarchicalMenus();
    // 4-5.
    LoadContextualMenuPlugins();
    const auto commands = tb::ExamineContextualPlugIns(context);
    // 6. The menu stands in as the contextual description menu, so it keeps its font.
    tb::MenuRef savedDesc = s.contextualDescMenu;
    s.contextualDescMenu = menu;
    tb::EventHandlerRef keys = InstallMenuHandlers(menu);
    s.contextualDescMenu = savedDesc;
    // 7.
    bool helpAdded = false;
    // The two items go on top and shift the application's items by two, which is taken off again
    // when the choice is reported.
    if (helpType == 2) {
        tb::InsertMenuItemWithText(menu, helpItem && *helpItem ? helpItem : "Help", 0, 0, 0);
        tb::InsertMenuItemWithText(menu, "", 1, tb::kMenuItemAttrSeparator, 0);
        helpAdded = true;
    }
    // 8.
    const std::size_t n = tb::CountMenuItems(menu);
    if (n && !isSeparator(tb::GetMenuItem(menu, tb::MenuItemIndex(n))))
        tb::AppendMenuItemWithText(menu, "", tb::kMenuItemAttrSeparator, 0);
    // 9. The description is refreshed (its items block, folder menus) and copied, then checked.
    tb::MenuRef apple = s.appleMenu, block = s.itemsBlockMenu;
    // While the populators run, these two fields lead to the contextual description and its items
    // block; the former values are put back after the checks.
    s.appleMenu = s.contextualDescMenu;
    s.itemsBlockMenu = s.contextualItemsBlockMenu;
    if (s.contextualDescMenu) RunMenuPopulators(s.contextualDescMenu);
    // Taken before the copy, as it serves as the insertion point, the offset for the checks and
    // the start of the tidying. The tidying thus begins at the separator before the copy and sees
    // a doubled one there.
    const tb::MenuItemIndex copiedFrom = tb::MenuItemIndex(tb::CountMenuItems(menu));
    if (s.contextualDescMenu && tb::CountMenuItems(s.contextualDescMenu))
        tb::CopyMenuItems(s.contextualDescMenu, 1, tb::CountMenuItems(s.contextualDescMenu), menu,
                          copiedFrom);
    s.appleMenu = menu;
    RunItemCheckProcs(context, menu, copiedFrom);
    s.appleMenu = apple;
    s.itemsBlockMenu = block;
    // 10.
    if (!commands.empty()) {
        tb::AppendMenuItemWithText(menu, "", tb::kMenuItemAttrSeparator, 0);
        tb::AppendPluginItems(menu, commands, &submenus, [](tb::MenuRef sub) { InstallMenuHandlers(sub); });
    }
    // 11.
    TidyContextualMenu(menu, copiedFrom);
    // 12-13.
    const tb::MenuItemIndex chosen =
        tb::TrackContextualMenu(menu, tb::ContextualMenuLocation(where, tb::MenuHeight(menu)));
    if (chosen) {
        if (const auto prop = tb::GetPluginItemProperty(menu, chosen)) {
            tb::HandleContextualPlugInSelection(prop->interface, context, prop->commandID);
        } else if (helpAdded && chosen == 1) {
            *outType = tb::kCMShowHelpSelected;
            *outMenuID = tb::GetMenuID(menu);
            *outItem = 1;
        } else {
            *outType = tb::kCMMenuItemSelected;
            *outMenuID = tb::GetMenuID(menu);
            *outItem = std::uint16_t(chosen - (helpAdded ? 2 : 0));
            // Halvard's own items act through their commands, while the item still holds what its
            // check stored; the application ignores an index beyond its own items.
            const tb::MenuItem* it = tb::GetMenuItem(menu, chosen);
            // `chosen` is the position in the menu, *outItem the one without the help items. With
            // 4 application items and help, choosing 9 gives 7, which is above 4, so the item's
            // command is sent from here.
            if (*outItem > appItems && it && it->command)
                tb::ProcessHICommandWithContext(
                    tb::HICommand{tb::kHICommandFromMenu, it->command, menu, chosen},
                    tb::kMenuContextPopUp | tb::kMenuContextContextualMenu, tb::GetCurrentKeyModifiers());
        }
    }
    // 14.
    if (keys) tb::RemoveEventHandler(keys);
    tb::PostMenuCleanupContextualPlugIns();
    // 15. Everything the pop-up added goes.
    if (helpAdded) tb::DeleteMenuItems(menu, 1, 2);
    // Runs after the help items are gone, so that position appItems + 1 is again the first added
    // item.
    if (tb::CountMenuItems(menu) > appItems)
        tb::DeleteMenuItems(menu, tb::MenuItemIndex(appItems + 1), tb::CountMenuItems(menu) - appItems);
    for (tb::MenuRef sub : submenus) {
        tb::DeleteMenu(tb::GetMenuID(sub));
        tb::ReleaseMenu(sub);
    }
    // Whatever hierarchical menu was not there before the pass was made during it. Its populators
    // are forgotten before it is deleted, so no record stays behind for it.
    const std::set<tb::MenuRef> before(hierarchicalBefore.begin(), hierarchicalBefore.end());
    for (tb::MenuRef m : tb::HierarchicalMenus())
        if (!before.count(m)) {
            ForgetMenuPopulators(m);
            tb::DeleteMenu(tb::GetMenuID(m));
        }
    tb::ReleaseMenu(menu);
    // 16.
    return *outType != 0 ? tb::noErr : tb::userCanceledErr;
}

}  // namespace halvard
