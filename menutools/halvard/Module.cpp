/*
 * Starts the module inside a host process and builds two menus, the Apple menu and the contextual
 * description, from preference values. HalvardBundleMain decides whether to start, patches the
 * title-icon function and leaves the rest to DeferredInitObserver, which calls RebuildMenus;
 * HalvardBundleMessage asks for the same rebuild later. The replacement functions answer from
 * State().settings, so new settings reach them without another patch. Menus, settings and the
 * bundle live in State(), patch bookkeeping in entry(). CheckSystemVersion must run before the
 * first rebuild, because it sets the flag that chooses how the Apple menu is found.
 */
#include "menutools/halvard/Module.h"

#include <dlfcn.h>
#include <link.h>
#include <regex.h>

#include "menutools/appsettings/AppSettings.h"
#include "menutools/halvard/Commands.h"
#include "menutools/halvard/ContextualChecks.h"
#include "menutools/halvard/DynamicMenus.h"
#include "menutools/halvard/FolderMenus.h"
#include "menutools/halvard/HalvardState.h"
#include "menutools/halvard/ItemKinds.h"
#include "menutools/halvard/PopulateRegistry.h"
#include "platform/text/Text.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Menus.h"
#include "platform/toolbox/System.h"

namespace halvard {

namespace {

constexpr std::size_t kDefaultDescriptionCap = 1024 * 1024;

using GetAppleMenuProc = tb::MenuRef (*)();
using UseAppMenuTitleIconProc = bool (*)();
using LMGetMenuFlashProc = std::int16_t (*)();

// Lives as long as the process. A saved pointer stays null until its patch has succeeded, and the
// replacements test for that before they call through it.
struct EntryState {
    UseAppMenuTitleIconProc savedTitleIcon = nullptr;
    LMGetMenuFlashProc savedMenuFlash = nullptr;
    bool titleIconPatched = false;
    bool menuFlashPatched = false;
    // Looked up at each rebuild until it is found, then reused.
    GetAppleMenuProc appleMenuGetter = nullptr;
    int rebuilds = 0;
};
EntryState& entry() {
    static EntryState s;
    return s;
}

std::vector<std::string> loaderImages() {
    std::vector<std::string> out;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            // The main program is reported with an empty name, so the list can hold an empty
            // string. The zero returned below keeps the iteration going to the next image.
            static_cast<std::vector<std::string>*>(data)->emplace_back(info->dlpi_name ? info->dlpi_name
                                                                                       : "");
            return 0;
        },
        &out);
    return out;
}

void* loaderSymbol(const char* image, const char* symbol) {
    // RTLD_NOLOAD gives a handle only to an image that is already loaded, so a lookup never pulls
    // a library into the host. A null or empty path means the main program.
    void* handle = dlopen(image && *image ? image : nullptr, RTLD_LAZY | RTLD_NOLOAD);
    if (!handle) return nullptr;
    void* s = dlsym(handle, symbol);
    // This drops only the reference taken by dlopen above; the symbol stays valid for as long as
    // something else keeps the image loaded.
    dlclose(handle);
    return s;
}

// Answers null when no loaded image matches the toolbox pattern, when there is no symbol hook, or
// when the hook finds nothing. Callers treat null as "feature not available" and go on.
void* findToolboxSymbol(const char* name) {
    const std::string image = FindLoadedImage(kToolboxImagePattern);
    if (image.empty() || !Hooks().findSymbol) return nullptr;
    return Hooks().findSymbol(image.c_str(), name);
}

std::string hostIdentifier() {
    auto host = tb::Bundle::main();
    return host ? host->identifier() : std::string();
}

// A description: the host's value, else the bundle default (then stored at the top level).
std::optional<tb::Plist> description(const char* key) {
    if (auto v = AppPrefsCopyValue(kHalvardDomain, ApplicationID(), key)) return v;
    auto d = CopyDefaultDescription(key);
    // With neither a preference nor a default, nothing is stored and the caller gets nullopt;
    // RebuildMenus then hands a null description to the builder.
    if (d) AppPrefsSetValue(kHalvardDomain, kAppPrefsGlobalID, key, *d);
    return d;
}

// Refreshes the settings in place. An integer that is not found keeps the value already held,
// while the booleans are overwritten on each call.
void readSettings() {
    Settings& s = State().settings;
    bool found = false;
    const ApplicationID host;
    int v = AppPrefsGetInteger(kHalvardDomain, host, "ScanDepth", &found);
    if (found) s.scanDepth = v;
    v = AppPrefsGetInteger(kHalvardDomain, host, "HotkeyPreloadDepth", &found);
    if (found) s.hotkeyPreloadDepth = v;
    v = AppPrefsGetInteger(kHalvardDomain, host, "Icons", &found);
    if (found) s.icons = v;
    // The key is negative and the field positive: CMDisabled set to true gives contextualEngineOn
    // false.
    s.contextualEngineOn = !AppPrefsGetBoolean(kHalvardDomain, host, "CMDisabled");
    s.smallSubmenus = AppPrefsGetBoolean(kHalvardDomain, host, "SmallSubmenus");
    s.inMenuPreviews = AppPrefsGetBoolean(kHalvardDomain, host, "InMenuPreviews");
    s.clearMenuItem = AppPrefsGetBoolean(kHalvardDomain, host, "ClearMenuItem");
    s.appMenuIcon = AppPrefsGetBoolean(kHalvardDomain, host, "AppMenuIcon");
    s.showHiddenFiles = AppPrefsGetBoolean(kHalvardDomain, host, "ShowHiddenFiles");
    s.fadeMenu = AppPrefsGetBoolean(kHalvardDomain, host, "FadeMenu");
    s.cmNoHands = AppPrefsGetBoolean(kHalvardDomain, host, "CMNoHands");
}

// Called from each rebuild, so a try that failed for want of a symbol or a patch is repeated next
// time, and the flag keeps a successful one from being applied twice.
void patchMenuFlash() {
    auto& e = entry();
    if (e.menuFlashPatched || !Hooks().patchCreate) return;
    void* address = findToolboxSymbol("LMGetMenuFlash");
    if (!address) return;
    void* saved = Hooks().patchCreate(address, reinterpret_cast<const void*>(&PatchedLMGetMenuFlash));
    if (!saved) return;
    e.savedMenuFlash = reinterpret_cast<LMGetMenuFlashProc>(saved);
    e.menuFlashPatched = true;
}

void patchTitleIcon() {
    auto& e = entry();
    if (e.titleIconPatched || !Hooks().patchCreate) return;
    // The symbol is the mangled C++ name of UseAppMenuTitleIcon() without parameters, unlike the
    // plain C name used for the menu flash.
    void* address = findToolboxSymbol("_Z19UseAppMenuTitleIconv");
    if (!address) return;
    void* saved = Hooks().patchCreate(address, reinterpret_cast<const void*>(&PatchedUseAppMenuTitleIcon));
    if (!saved) return;
    e.savedTitleIcon = reinterpret_cast<UseAppMenuTitleIconProc>(saved);
    e.titleIconPatched = true;
}

// "Refresh" data: text in its UTF-16 external form (a byte-order mark, else big-endian).
std::optional<std::string> refreshText(const tb::PlistData& data) {
    // UTF-16 units take two bytes each, so an odd length cannot be text; more than 64 KiB is
    // refused as well.
    if (data.size() % 2 != 0 || data.size() > 64 * 1024) return std::nullopt;
    std::size_t at = 0;
    bool little = false;
    // The mark sets the byte order and is skipped. FE FF 00 41 gives "A"; the bytes 41 00 without
    // a mark are read big-endian as U+4100.
    if (data.size() >= 2 && ((data[0] == 0xFF && data[1] == 0xFE) || (data[0] == 0xFE && data[1] == 0xFF))) {
        little = data[0] == 0xFF;
        at = 2;
    }
    std::u16string units;
    for (; at + 1 < data.size(); at += 2)
        units.push_back(little ? char16_t(data[at] | (data[at + 1] << 8))
                               : char16_t((data[at] << 8) | data[at + 1]));
    std::string text;
    if (!tvx::text::utf16ToUtf8(units, &text)) return std::nullopt;
    return text;
}

}  // namespace

// Returned by reference to one static object, so a loader or a test can replace single hooks. Code
// that uses them must cope with null for those left unset.
ModuleHooks& Hooks() {
    static ModuleHooks hooks = [] {
        ModuleHooks h;
        h.findSymbol = loaderSymbol;
        h.loadedImages = loaderImages;
        return h;
    }();
    return hooks;
}

// Besides the answer it records laterSystem, which RebuildMenus reads. A version of 0x100F or a
// failed query refuses to start; 0x1010 starts with laterSystem false, and 0x1020 starts with it
// true.
bool CheckSystemVersion() {
    std::int32_t version = 0;
    if (tb::Gestalt(tb::gestaltSystemVersion, &version) != tb::noErr || version <= 0x100F) return true;
    State().laterSystem = version > 0x101F;
    return false;
}

// Two hosts are excluded by fixed identifier, the others by preference. HalvardBundleMessage asks
// again for each message, so it does not rely on the answer given at start.
bool IsExcludedHost() {
    const std::string id = hostIdentifier();
    if (id == "com.apple.systemuiserver" || id == "com.apple.ImageCaptureExtension") return true;
    return AppPrefsIsBundleExcluded(kHalvardDomain, nullptr);
}

std::string FindLoadedImage(const std::string& pattern) {
    if (!Hooks().loadedImages) return {};
    regex_t re;
    // Without REG_EXTENDED this is a basic expression, and without anchors it may match anywhere
    // in the path. A pattern that does not compile counts as no match.
    if (::regcomp(&re, pattern.c_str(), REG_NOSUB) != 0) return {};
    std::string found;
    for (const auto& image : Hooks().loadedImages()) {
        if (::regexec(&re, image.c_str(), 0, nullptr, 0) == 0) {
            found = image;
            break;
        }
    }
    ::regfree(&re);
    return found;
}

void* FindAppleMenuSymbol() {
    return findToolboxSymbol("GetAppleMenu");
}

// Reads the bundle's plist anew on each call and copies out one top-level value. A missing bundle,
// file or key, or a file that cannot be read, gives nullopt.
std::optional<tb::Plist> CopyDefaultDescription(const std::string& key) {
    const tb::BundleRef bundle = ModuleBundle();
    if (!bundle) return std::nullopt;
    const std::string path = bundle->resourcePath("Halvard", "plist");
    if (path.empty()) return std::nullopt;
    auto p = tb::readPlistFile(path, nullptr, kDefaultDescriptionCap);
    if (!p) return std::nullopt;
    const tb::Plist* v = p->find(key);
    if (!v) return std::nullopt;
    return *v;
}

bool PatchedUseAppMenuTitleIcon() {
    // The replaced function is still called (a later patch may watch it); the answer is the user's.
    if (entry().savedTitleIcon) entry().savedTitleIcon();
    return State().settings.appMenuIcon;
}

std::int16_t PatchedLMGetMenuFlash() {
    // The count falls back to 3 without a saved function. The saved function is called even when
    // fadeMenu turns the answer into 0.
    const std::int16_t count = entry().savedMenuFlash ? entry().savedMenuFlash() : 3;
    return State().settings.fadeMenu ? 0 : count;
}

void HalvardBundleMain(const tb::BundleRef& bundle) {
    if (CheckSystemVersion()) return;
    if (IsExcludedHost()) return;
    State().bundle = bundle;
    // Read ahead of the patch because the replacement answers from this field, and readSettings
    // does not run until the deferred rebuild.
    State().settings.appMenuIcon = AppPrefsGetBoolean(kHalvardDomain, ApplicationID(), "AppMenuIcon");
    patchTitleIcon();
    tb::AddLoopEntryObserver(DeferredInitObserver);
}

// The menus are rebuilt first, then contextual menus are initialised; HalvardBundleMessage keeps
// the same order.
void DeferredInitObserver() {
    RebuildMenus(State().bundle);
    InitContextualMenus();
}

int HalvardBundleMessage(const std::string& name, const tb::PlistData* data) {
    if (IsExcludedHost() || name != "Refresh") return 0;
    if (data) {
        const auto text = refreshText(*data);
        // Text naming another bundle leaves this host alone. Without data, or with data that
        // cannot be decoded, the message applies to this host too.
        if (text && *text != AppPrefsGetBundleID(nullptr).str()) return 0;
    }
    RebuildMenus(State().bundle);
    InitContextualMenus();
    return 0;
}

// Counts rebuilds that had a bundle, including those that stopped for want of an Apple menu.
int RebuildCount() {
    return entry().rebuilds;
}

// Can be repeated at will: it first undoes what the previous run installed, then builds again on
// the same retained menus. A null bundle makes it a plain teardown.
void RebuildMenus(const tb::BundleRef& bundle) {
    ModuleState& s = State();
    auto& e = entry();
    // 1. Tear down.
    if (s.commandHandler) tb::RemoveEventHandler(s.commandHandler);
    // Cleared at once so that an early return below leaves no stale handler for the next run to
    // remove again.
    s.commandHandler = nullptr;
    RemoveItemsFolderTimer();
    ReleasePopulateRegistry();
    if (!bundle) return;
    ++e.rebuilds;
    // 3-4. The Apple menu.
    if (!e.appleMenuGetter) e.appleMenuGetter = reinterpret_cast<GetAppleMenuProc>(FindAppleMenuSymbol());
    if (!s.appleMenu) {
        // A later system asks the toolbox for the menu; without that symbol the menu stays null
        // and the rebuild ends below.
        if (s.laterSystem) {
            if (e.appleMenuGetter) s.appleMenu = e.appleMenuGetter();
        } else {
            // The menu of the first About item, searching the whole menu bar.
            for (tb::MenuRef m : tb::MenuBarMenus()) {
                tb::MenuRef found = nullptr;
                tb::MenuItemIndex index = 0;
                if (tb::GetIndMenuItemWithCommandID(m, tb::fourCC("abtm"), &found, &index)) {
                    s.appleMenu = found;
                    break;
                }
            }
            if (!s.appleMenu)
                LogLine("Cannot find Apple menu (err=" + std::to_string(tb::menuItemNotFoundErr) + ")");
        }
        if (!s.appleMenu) {
            LogLine("[HV] Initialize couldnt find the apple menu");
            // The menu is still null, so the next rebuild searches again. Settings, descriptions
            // and the command handler are not touched in this run.
            return;
        }
        // Retained and given its handlers only when first found, since later rebuilds skip this
        // whole block.
        tb::RetainMenu(s.appleMenu);
        InstallMenuHandlers(s.appleMenu);
    }
    // 5. The contextual description menu, made once.
    if (!s.contextualDescMenu) tb::CreateNewMenu(0, 0, &s.contextualDescMenu);
    // 6-7.
    RemoveItemsFolderTimer();
    WatchNetworkChanges();
    patchMenuFlash();
    // 8. Settings.
    readSettings();
    // 9. The menu bar asks the title-icon function again.
    if (Hooks().postNotification) Hooks().postNotification(kAppMenuTitleChangedNotification);
    // 10-11. Descriptions.
    const bool disabled = AppPrefsGetBoolean(kHalvardDomain, ApplicationID(), "Disabled");
    // With Disabled set, the first rebuild is skipped, and so is one that follows a skipped one.
    // After a full rebuild the test is !(true && (false || false)), which is true, so the items
    // are still replaced.
    const bool replace = !(disabled && (!s.rebuiltOnce || s.lastRebuildSkipped));
    std::optional<tb::Plist> menuDesc;
    if (replace) {
        DeleteItemsAndSubmenus(s.appleMenu, 1, tb::CountMenuItems(s.appleMenu));
        menuDesc = description("MenuDesc");
    } else {
        // Set after readSettings so that it overrides the user's value; the next rebuild reads the
        // preference again.
        s.settings.clearMenuItem = true;
    }
    const auto contextualDesc = description("ContextualMenuDesc");
    // 12-13.
    ReleasePopulateRegistry();
    s.desktopPictureFormat = LocalizedText(bundle, "SetDesktopPictureFormat");
    s.desktopPictureTitle = LocalizedText(bundle, "SetDesktopPicture");
    // 14.
    if (replace) BuildItemsFromDescription(menuDesc ? &*menuDesc : nullptr, s.appleMenu, bundle);
    // 15-16. The contextual description, built while it stands in as the Apple menu.
    ClearItemCheckProcs();
    // The builder works on State(), so both menu fields are saved before the swap. The block menu
    // left by this second build is kept as the contextual one, then the Apple menu's pair is put
    // back. Returning between the swap and the restore would leave the contextual menu standing in
    // as the Apple menu.
    tb::MenuRef apple = s.appleMenu;
    tb::MenuRef block = s.itemsBlockMenu;
    s.appleMenu = s.contextualDescMenu;
    DeleteItemsAndSubmenus(s.contextualDescMenu, 1, tb::CountMenuItems(s.contextualDescMenu));
    BuildItemsFromDescription(contextualDesc ? &*contextualDesc : nullptr, s.contextualDescMenu, bundle);
    s.lastRebuildSkipped = !replace;
    s.contextualItemsBlockMenu = s.itemsBlockMenu;
    s.appleMenu = apple;
    s.itemsBlockMenu = block;
    // 17-18.
    s.rebuiltOnce = true;
    // A skipped rebuild leaves no command handler, as the old one was removed at the top.
    if (!replace) return;
    tb::InstallEventHandler(
        tb::GetApplicationEventTarget(), HandleMenuEvent,
        {{tb::kEventClassCommand, tb::kEventCommandProcess}, {tb::kEventClassMenu, tb::kEventMenuOpening}},
        nullptr, &s.commandHandler);
}

}  // namespace halvard
