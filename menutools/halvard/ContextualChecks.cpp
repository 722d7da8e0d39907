#include "menutools/halvard/ContextualChecks.h"

#include "menutools/halvard/Commands.h"
#include "menutools/halvard/FinderEvents.h"
#include "menutools/halvard/FolderMenus.h"
#include "menutools/halvard/HalvardState.h"
#include "menutools/halvard/ImagePreview.h"
#include "menutools/halvard/ItemKinds.h"
#include "menutools/halvard/ItemProperties.h"
#include "platform/toolbox/AECoercion.h"
#include "platform/toolbox/Alias.h"
#include "platform/toolbox/Folders.h"
#include "platform/toolbox/LaunchServices.h"
#include "platform/toolbox/Scrap.h"
#include "platform/toolbox/Volumes.h"

namespace halvard {

namespace {

using tvx::files::FileRef;

std::vector<ItemCheckRecord>& records() {
    static auto* r = new std::vector<ItemCheckRecord>;
    return *r;
}

std::optional<FileRef> refOf(const tb::AEDesc& d) {
    tb::AEDesc ref;
    if (tb::AECoerceDesc(d, tb::typeFSRef, &ref) != tb::noErr) return std::nullopt;
    const auto m = tb::decodeMenuFileRef(ref.data.data(), ref.data.size());
    if (!m) return std::nullopt;
    return FromMenuFileRef(*m);
}

void storeRefs(tb::MenuRef menu, tb::MenuItemIndex index, const std::vector<FileRef>& refs) {
    std::vector<tb::MenuFileRef> m;
    for (const auto& r : refs) m.push_back(ToMenuFileRef(r));
    tb::SetMenuItemProperty(menu, index, kPropCreator, kPropFileRefs, tb::encodeMenuFileRefs(m));
}

bool sameItem(const FileRef& a, const FileRef& b) {
    return a.device == b.device && a.inode == b.inode;
}

std::optional<FileRef> parentOf(const FileRef& ref) {
    const std::size_t slash = ref.path.find_last_of('/');
    if (slash == std::string::npos || ref.path == "/") return std::nullopt;
    FileRef parent;
    if (tvx::files::makeRefFromPath(slash == 0 ? "/" : ref.path.substr(0, slash), &parent) !=
        tvx::kPlatformOK)
        return std::nullopt;
    return parent;
}

// Walks the references up to the first movable one: whether one was found, and whether any seen
// so far (that one included) is writable.
struct ScanResult {
    bool movableFound = false;
    bool writableSeen = false;
};
ScanResult scan(const std::vector<FileRef>& refs) {
    ScanResult r;
    for (const FileRef& ref : refs) {
        if (HasWriteAccess(ref)) r.writableSeen = true;
        if (IsMovableItem(ref)) {
            r.movableFound = true;
            break;
        }
    }
    return r;
}

// The item an alias file (a link) leads to, through chains; the item itself otherwise.
std::optional<FileRef> resolved(const FileRef& ref) {
    std::string target;
    bool wasAlias = false;
    if (!tb::ResolveAliasFile(ref.path, &target, &wasAlias)) return std::nullopt;
    FileRef out;
    if (tvx::files::makeRefFromPath(target, &out) != tvx::kPlatformOK) return std::nullopt;
    return out;
}

std::string displayName(const FileRef& ref) {
    return tb::LSCopyDisplayNameForPath(ref.path);
}

// A submenu registered as the folder's menu, filled when it opens.
void attachFolderSubmenu(tb::MenuRef menu, tb::MenuItemIndex index, const FileRef& folder) {
    tb::MenuRef sub = AttachNewSubmenu(menu, index);
    if (!sub) return;
    ModDate date;
    ReadFolderModDate(folder, &date);
    RegisterFolderPopulator(sub, folder, date, 0, 0, 1, true);
}

void setUpVolumeItem(tb::MenuRef menu, const FileRef& root, tb::MenuItemIndex index) {
    const std::string name = displayName(root);
    tb::SetMenuItemTextWithText(menu, index, name.empty() ? root.path : name);
    SetItemFileRef(menu, index, root);
    if (MenuShowsIcons(menu)) SetItemIconHandle(menu, index, IconHandleForPath(root.path));
    attachFolderSubmenu(menu, index, root);
}

const std::optional<FileRef>& desktopFolder() {
    static const std::optional<FileRef> desktop = []() -> std::optional<FileRef> {
        std::string path;
        FileRef ref;
        if (tb::FindFolder(tb::FolderDomain::User, tb::kDesktopFolderType, false, &path) !=
                tvx::kPlatformOK ||
            tvx::files::makeRefFromPath(path, &ref) != tvx::kPlatformOK)
            return std::nullopt;
        return ref;
    }();
    return desktop;
}

std::string formatTitle(const std::string& format, const std::string& name) {
    const std::size_t at = format.find("%@");
    if (at == std::string::npos) return format;
    return format.substr(0, at) + name + format.substr(at + 2);
}

}  // namespace

void RegisterItemCheckProc(tb::MenuRef menu, tb::MenuItemIndex index, ItemCheckProc proc,
                           std::uintptr_t refCon) {
    tb::MenuRef holder = menu ? menu : State().contextualDescMenu;
    const tb::MenuItemID identity = tb::GetMenuItemIdentity(holder, index);
    if (!identity) return;
    records().push_back(ItemCheckRecord{menu ? tb::GetMenuID(menu) : tb::MenuID(0), identity, proc, refCon});
}

void ClearItemCheckProcs() {
    records().clear();
}

const std::vector<ItemCheckRecord>& ItemCheckRecords() {
    return records();
}

std::vector<FileRef> CopySelectionRefs(const tb::AEDesc& selection) {
    std::vector<FileRef> refs;
    if (selection.isNull()) return refs;
    if (selection.type != tb::typeAEList) {
        if (auto r = refOf(selection)) refs.push_back(*r);
        return refs;
    }
    long count = 0;
    tb::AECountItems(selection, &count);
    for (long i = count; i >= 1; --i) {
        tb::AEDesc item;
        if (tb::AEGetNthDesc(selection, i, tb::typeWildCard, &item) != tb::noErr) break;
        if (auto r = refOf(item)) refs.push_back(*r);
    }
    return refs;
}

bool CheckAnySelection(const tb::AEDesc& selection, tb::MenuRef menu, tb::MenuItemIndex index,
                       std::uintptr_t) {
    const auto refs = CopySelectionRefs(selection);
    if (refs.empty()) return false;
    storeRefs(menu, index, refs);
    return true;
}

bool CheckPasteAliasItem(const tb::AEDesc& selection, tb::MenuRef menu, tb::MenuItemIndex index,
                         std::uintptr_t) {
    const auto refs = CopySelectionRefs(selection);
    if (refs.empty()) return false;
    storeRefs(menu, index, refs);
    return tb::GetScrapFlavor(tb::kScrapFlavorTypeFileURL).has_value();
}

bool CheckMoveToItem(const tb::AEDesc& selection, tb::MenuRef menu, tb::MenuItemIndex index, std::uintptr_t) {
    const auto refs = CopySelectionRefs(selection);
    const auto path = GetItemPath(menu, index, kPropMoveTo);
    FileRef dest;
    if (refs.empty() || !path || tvx::files::makeRefFromPath(*path, &dest) != tvx::kPlatformOK) return false;
    const auto parent = parentOf(refs.front());
    const bool inside =
        (parent && sameItem(*parent, dest)) || (sameItem(refs.front(), dest) && refs.size() == 1);
    const bool destWritable = HasWriteAccess(dest);
    const ScanResult r = scan(refs);
    if (!(r.movableFound && r.writableSeen && !inside && destWritable)) return false;
    storeRefs(menu, index, refs);
    return true;
}

bool CheckGatherItem(const tb::AEDesc& selection, tb::MenuRef menu, tb::MenuItemIndex index, std::uintptr_t) {
    const auto refs = CopySelectionRefs(selection);
    if (refs.size() < 2) return false;
    const ScanResult r = scan(refs);
    const auto parent = parentOf(refs.front());
    const bool parentWritable = parent && HasWriteAccess(*parent);
    if (!(r.movableFound && r.writableSeen && parentWritable)) return false;
    storeRefs(menu, index, refs);
    return true;
}

bool CheckSetDesktopPictureItem(const tb::AEDesc& selection, tb::MenuRef menu, tb::MenuItemIndex index,
                                std::uintptr_t) {
    const auto refs = CopySelectionRefs(selection);
    if (refs.empty()) return false;
    storeRefs(menu, index, refs);
    const bool image = IsImageFile(refs.front());
    const std::string name = displayName(refs.front());
    const ModuleState& s = State();
    if (image && !name.empty()) {
        const bool hasFormat =
            !s.desktopPictureFormat.empty() && s.desktopPictureFormat != "SetDesktopPictureFormat";
        tb::SetMenuItemTextWithText(
            menu, index,
            formatTitle(hasFormat ? s.desktopPictureFormat : "Set \"%@\" As Desktop Picture", name));
    } else {
        const bool hasTitle = !s.desktopPictureTitle.empty() && s.desktopPictureTitle != "SetDesktopPicture";
        tb::SetMenuItemTextWithText(menu, index, hasTitle ? s.desktopPictureTitle : "Set Desktop Picture");
    }
    return image;
}

bool CheckPreviewImageItem(const tb::AEDesc& selection, tb::MenuRef menu, tb::MenuItemIndex index,
                           std::uintptr_t) {
    const auto refs = CopySelectionRefs(selection);
    if (refs.size() != 1) return false;
    SetItemFileRef(menu, index, refs.front());
    const std::string name = displayName(refs.front());
    if (IsPreviewableImage(refs.front()) && !name.empty()) {
        tb::SetMenuItemTextWithText(menu, index, name);
        AddPreviewSubmenu(refs.front(), menu, index);
        tb::SetMenuItemCommandID(menu, index, kCmdOpen);
        return true;
    }
    tb::SetMenuItemTextWithText(menu, index, "Preview Image");
    return false;
}

bool CheckSelectedFolderContentsItem(const tb::AEDesc& selection, tb::MenuRef menu, tb::MenuItemIndex index,
                                     std::uintptr_t) {
    tb::SetMenuItemTextWithText(menu, index, "No folder selected.");
    const auto refs = CopySelectionRefs(selection);
    if (refs.size() != 1) return false;
    const auto folder = resolved(refs.front());
    if (!folder) return false;
    tb::LSItemInfo info;
    if (tb::LSCopyItemInfoForPath(folder->path, &info) != tvx::kPlatformOK) return false;
    if ((info.flags & tb::kLSItemInfoIsPackage) || !(info.flags & tb::kLSItemInfoIsContainer)) return false;
    tb::SetMenuItemTextWithText(menu, index, displayName(*folder));
    SetItemFileRef(menu, index, *folder);
    if (MenuShowsIcons(menu)) SetItemIconHandle(menu, index, IconHandleForPath(folder->path));
    attachFolderSubmenu(menu, index, *folder);
    return true;
}

bool CheckMountedVolumesItem(const tb::AEDesc& selection, tb::MenuRef menu, tb::MenuItemIndex index,
                             std::uintptr_t) {
    tb::SetMenuItemTextWithText(menu, index, "No desktop selected.");
    const auto refs = CopySelectionRefs(selection);
    if (refs.size() != 1) return false;
    const auto item = resolved(refs.front());
    const auto& desktop = desktopFolder();
    if (!item || !desktop || !sameItem(*item, *desktop)) return false;
    const tb::MenuItemID self = tb::GetMenuItemIdentity(menu, index);
    for (std::size_t i = tb::CountMenuItems(menu); i >= 1; --i) {
        std::vector<std::uint8_t> mark;
        if (tb::GetMenuItemProperty(menu, tb::MenuItemIndex(i), kPropCreator, kPropKill, &mark) == tb::noErr)
            tb::DeleteMenuItems(menu, tb::MenuItemIndex(i), 1);
    }
    tb::MenuItemIndex at = tb::GetIndexOfMenuItemIdentity(menu, self);
    tb::SetMenuItemTextWithText(menu, at, "");
    tb::ChangeMenuItemAttributes(menu, at, tb::kMenuItemAttrSeparator, 0);
    tb::SetMenuItemCommandID(menu, at, 0);
    const std::vector<std::uint8_t> kill{1};
    for (const tb::VolumeInfo& v : tb::mountedVolumes()) {
        FileRef root;
        if (tvx::files::makeRefFromPath(v.mountPoint, &root) != tvx::kPlatformOK) continue;
        tb::MenuItemIndex added = 0;
        if (tb::InsertMenuItemWithText(menu, "VolumeName", at,
                                       tb::kMenuItemAttrIgnoreMeta | tb::kMenuItemAttrSubmenuParentChoosable,
                                       kCmdOpen, &added) != tb::noErr)
            break;
        tb::SetMenuItemProperty(menu, added, kPropCreator, kPropKill, kill);
        setUpVolumeItem(menu, root, added);
        at = added;
    }
    tb::MenuItemIndex sep = 0;
    if (tb::InsertMenuItemWithText(menu, "", at, tb::kMenuItemAttrSeparator, 0, &sep) == tb::noErr)
        tb::SetMenuItemProperty(menu, sep, kPropCreator, kPropKill, kill);
    return true;
}

}  // namespace halvard
