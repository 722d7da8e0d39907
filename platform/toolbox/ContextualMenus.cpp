#include "platform/toolbox/ContextualMenus.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "platform/core/ByteOrder.h"
#include "platform/toolbox/AECoercion.h"
#include "platform/toolbox/Folders.h"
#include "platform/toolbox/MenuTracking.h"
#include "platform/toolbox/PlugIn.h"
#include "platform/toolbox/System.h"

namespace tb {

namespace {

constexpr const char* kPlugInsFolder = "Contextual Menu Items";
constexpr const char* kPlugInExtension = ".plugin";
constexpr std::size_t kMaxPlugInBundles = 256;

struct CMState {
    std::map<CMPlugInHandle, void*> interfaces;
    CMPlugInHandle next = 1;
    std::vector<CMPlugInHandle> loadedHandles;
    OSStatus lastStatus = noErr;
    std::vector<PlugInRef> plugins;  // kept for the life of the process
    bool loaded = false;
};
CMState& cm() {
    static auto* s = new CMState;
    return *s;
}

std::vector<std::string> bundleNames(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return names;
    while (dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name.size() > std::strlen(kPlugInExtension) && name.ends_with(kPlugInExtension) && name[0] != '.')
            names.push_back(name);
        if (names.size() >= kMaxPlugInBundles) break;
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

void loadPlugIn(const std::string& root, const std::string& name) {
    std::string reason;
    PlugInRef plugin = PlugInCreate(root, kPlugInsFolder, name, &reason);
    if (!plugin) {
        std::fprintf(stderr, "%d: contextual-menu plug-in %s/%s/%s refused: %s\n", int(::getpid()),
                     root.c_str(), kPlugInsFolder, name.c_str(), reason.c_str());
        return;
    }
    static const PlugInUUID type = toUUID(TBUUIDBytes TB_CONTEXTUAL_MENU_TYPE_ID);
    static const TBUUIDBytes iid = TB_CONTEXTUAL_MENU_INTERFACE_ID;
    for (const PlugInUUID& factory : plugin->factoriesForType(type)) {
        void* instance = plugin->createInstance(factory, type);
        if (!instance) continue;
        auto* unknown = *static_cast<ContextualMenuInterfaceStruct**>(instance);
        void* interface = nullptr;
        if (unknown && unknown->QueryInterface) unknown->QueryInterface(instance, iid, &interface);
        if (unknown && unknown->Release) unknown->Release(instance);
        if (interface) cm().loadedHandles.push_back(RegisterContextualPlugInInterface(interface));
    }
    cm().plugins.push_back(plugin);
}

// A command's text: Unicode text, else other text of the system, else a string object.
std::optional<std::string> commandName(const AEDesc& record) {
    AEDesc text;
    const AEDesc* raw = AEGetParamDesc(record, fourCC("pnam"));
    if (!raw) return std::nullopt;
    OSStatus s = raw->data.size() <= kPluginNameUnicodeCap
                     ? AEGetKeyDesc(record, fourCC("pnam"), typeUnicodeText, &text)
                     : errAECoercionFail;
    if (s == errAECoercionFail) {
        s = raw->data.size() <= kPluginNameTextCap ? AEGetKeyDesc(record, fourCC("pnam"), typeChar, &text)
                                                   : errAECoercionFail;
        if (s != noErr) s = AEGetKeyDesc(record, fourCC("pnam"), typeCFStringRef, &text);
    }
    if (s != noErr) return std::nullopt;
    AEDesc utf8;
    if (AECoerceDesc(text, typeCFStringRef, &utf8) != noErr) return std::nullopt;
    return std::string(utf8.data.begin(), utf8.data.end());
}

std::optional<std::int32_t> longParam(const AEDesc& record, AEKeyword key) {
    AEDesc v;
    if (AEGetKeyDesc(record, key, typeSInt32, &v) != noErr || v.data.size() != 4) return std::nullopt;
    return std::int32_t(tvx::getBE32(v.data.data()));
}

bool isSeparator(MenuRef menu, MenuItemIndex i) {
    const MenuItem* it = GetMenuItem(menu, i);
    return it && (it->attributes & kMenuItemAttrSeparator);
}

}  // namespace

CMPlugInHandle RegisterContextualPlugInInterface(void* interface) {
    if (!interface) return 0;
    const CMPlugInHandle h = cm().next++;
    cm().interfaces[h] = interface;
    return h;
}

void* ContextualPlugInInterface(CMPlugInHandle handle) {
    auto it = cm().interfaces.find(handle);
    return it == cm().interfaces.end() ? nullptr : it->second;
}

const std::vector<CMPlugInHandle>& LoadContextualMenuPlugIns() {
    if (cm().loaded) return cm().loadedHandles;
    cm().loaded = true;
    for (FolderDomain domain : {FolderDomain::System, FolderDomain::Local, FolderDomain::User}) {
        const std::string root = domainLibrary(domain);
        for (const std::string& name : bundleNames(root + "/" + kPlugInsFolder)) loadPlugIn(root, name);
    }
    return cm().loadedHandles;
}

bool ContextualMenuPlugInsLoaded() {
    return cm().loaded;
}

const std::vector<CMPlugInHandle>& ContextualPlugInHandles() {
    return cm().loadedHandles;
}

void ConvertPluginItemList(std::vector<PluginMenuItem>* out, const AEDesc& list, CMPlugInHandle interface,
                           int depth) {
    if (!out || depth >= kPluginCommandMaxDepth) return;
    long count = 0;
    if (AECountItems(list, &count) != noErr || list.type != typeAEList) return;
    count = std::min<long>(count, long(kPluginCommandsPerLevel));
    for (long i = 1; i <= count; ++i) {
        const AEDesc& record = list.items[std::size_t(i - 1)];
        if (record.type != typeAERecord) continue;
        const auto name = commandName(record);
        if (!name) continue;
        PluginMenuItem item;
        item.name = *name;
        item.interface = interface;
        item.commandID = longParam(record, fourCC("cmcd"));
        item.attributes = longParam(record, fourCC("cmat"));
        item.modifiers = longParam(record, fourCC("cmmd"));
        if (const AEDesc* sub = AEGetParamDesc(record, fourCC("cmsb"))) {
            item.submenu.emplace();
            ConvertPluginItemList(&*item.submenu, *sub, interface, depth + 1);
        }
        out->push_back(std::move(item));
    }
}

void AppendPluginItems(MenuRef menu, const std::vector<PluginMenuItem>& items, std::vector<MenuRef>* submenus,
                       const std::function<void(MenuRef)>& onSubmenu) {
    for (const PluginMenuItem& it : items) {
        if (it.name == "-" || it.name == "(-") {
            AppendMenuItemWithText(menu, "", kMenuItemAttrSeparator, 0);
            continue;
        }
        MenuItemIndex index = 0;
        const MenuItemAttributes attrs =
            MenuItemAttributes(it.attributes.value_or(0)) | kMenuItemAttrIgnoreMeta;
        if (AppendMenuItemWithText(menu, it.name, attrs, kPluginItemCommand, &index) != noErr) continue;
        if (it.modifiers.value_or(0) != 0)
            SetMenuItemModifiers(menu, index, std::uint8_t(*it.modifiers & 0xFF));
        std::vector<std::uint8_t> prop(8);
        tvx::putBE32(prop.data(), it.interface);
        tvx::putBE32(prop.data() + 4, std::uint32_t(it.commandID.value_or(0)));
        SetMenuItemProperty(menu, index, kPluginItemPropertyCreator, kPluginItemPropertyTag, prop);
        if (!it.submenu) continue;
        MenuRef sub = nullptr;
        if (CreateNewMenu(0, 0, &sub) != noErr) continue;
        InsertMenu(sub, kInsertHierarchicalMenu);
        if (onSubmenu) onSubmenu(sub);
        if (submenus) submenus->push_back(sub);
        SetMenuItemHierarchicalMenu(menu, index, sub);
        AppendPluginItems(sub, *it.submenu, submenus, onSubmenu);
    }
}

std::optional<PluginItemProperty> GetPluginItemProperty(MenuRef menu, MenuItemIndex index) {
    std::vector<std::uint8_t> b;
    if (GetMenuItemProperty(menu, index, kPluginItemPropertyCreator, kPluginItemPropertyTag, &b) != noErr ||
        b.size() != 8)
        return std::nullopt;
    return PluginItemProperty{tvx::getBE32(b.data()), std::int32_t(tvx::getBE32(b.data() + 4))};
}

std::vector<PluginMenuItem> ExamineContextualPlugIns(const AEDesc& selection) {
    std::vector<PluginMenuItem> items;
    for (CMPlugInHandle h : cm().loadedHandles) {
        void* iface = ContextualPlugInInterface(h);
        const auto* table = interfaceTable(iface);
        if (!table || !table->ExamineContext) continue;
        AEDesc list = AECreateList(false);
        if (table->ExamineContext(iface, &selection, &list) == noErr) ConvertPluginItemList(&items, list, h);
    }
    return items;
}

OSStatus HandleContextualPlugInSelection(CMPlugInHandle handle, const AEDesc& selection,
                                         std::int32_t command) {
    void* iface = ContextualPlugInInterface(handle);
    const auto* table = interfaceTable(iface);
    if (!table || !table->HandleSelection) return cm().lastStatus = paramErr;
    AEDesc context = selection;
    return cm().lastStatus = table->HandleSelection(iface, &context, command);
}

OSStatus LastContextualPlugInStatus() {
    return cm().lastStatus;
}

void PostMenuCleanupContextualPlugIns() {
    for (CMPlugInHandle h : cm().loadedHandles) {
        void* iface = ContextualPlugInInterface(h);
        const auto* table = interfaceTable(iface);
        if (table && table->PostMenuCleanup) table->PostMenuCleanup(iface);
    }
}

Point ContextualMenuLocation(Point where, double menuHeight) {
    // The available area's bottom, counted from the top of the screen.
    const Rect frame = MainScreenFrame(), visible = MainScreenVisibleFrame();
    const double bottom = frame.height - visible.y;
    return Point{where.x + 1, std::min(where.y, bottom - menuHeight - 20) + 1};
}

OSStatus ToolboxContextualMenuSelect(MenuRef menu, Point where, bool, std::uint32_t, const char*,
                                     const void* selection, std::uint32_t* outType, std::int16_t* outMenuID,
                                     std::uint16_t* outItem) {
    if (!outType || !outMenuID || !outItem) return paramErr;
    *outType = 0;
    *outMenuID = 0;
    *outItem = 0;
    const AEDesc none;
    const AEDesc& context = selection ? *static_cast<const AEDesc*>(selection) : none;
    bool made = false;
    if (!menu) {
        if (CreateNewMenu(0, 0, &menu) != noErr) return paramErr;
        made = true;
    } else {
        RetainMenu(menu);
    }
    const std::size_t appItems = CountMenuItems(menu);
    LoadContextualMenuPlugIns();
    const auto commands = ExamineContextualPlugIns(context);
    std::vector<MenuRef> submenus;
    if (!commands.empty()) {
        if (appItems && !isSeparator(menu, MenuItemIndex(appItems)))
            AppendMenuItemWithText(menu, "", kMenuItemAttrSeparator, 0);
        AppendPluginItems(menu, commands, &submenus);
        while (CountMenuItems(menu) > appItems && isSeparator(menu, MenuItemIndex(CountMenuItems(menu))))
            DeleteMenuItems(menu, MenuItemIndex(CountMenuItems(menu)), 1);
    }
    OSStatus result = userCanceledErr;
    if (CountMenuItems(menu)) {
        const MenuItemIndex chosen =
            TrackContextualMenu(menu, ContextualMenuLocation(where, MenuHeight(menu)));
        if (chosen) {
            if (const auto prop = GetPluginItemProperty(menu, chosen)) {
                HandleContextualPlugInSelection(prop->interface, context, prop->commandID);
            } else if (chosen <= appItems) {
                *outType = 1;
                *outMenuID = GetMenuID(menu);
                *outItem = chosen;
                result = noErr;
            }
        }
    }
    PostMenuCleanupContextualPlugIns();
    if (CountMenuItems(menu) > appItems)
        DeleteMenuItems(menu, MenuItemIndex(appItems + 1), CountMenuItems(menu) - appItems);
    for (MenuRef sub : submenus) {
        DeleteMenu(GetMenuID(sub));
        ReleaseMenu(sub);
    }
    ReleaseMenu(menu);
    (void)made;
    return result;
}

}  // namespace tb
