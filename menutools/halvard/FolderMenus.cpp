/*
 * Turns folder listings into menu items and keeps them in step with the disk. AddHalvardItems puts
 * the items folder into the given menu and registers a populate record for that block; subfolders
 * within the depth limit get submenus with records of their own. When a record runs,
 * PopulateFolderMenu either loads the submenu for the first time or compares dates and rebuilds
 * the recorded range through BuildFolderContentsMenu. A timer reruns the Apple menu's populators
 * when the items folder's date moves on. A stored range must keep matching the block it describes.
 */
#include "menutools/halvard/FolderMenus.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>

#include "menutools/halvard/ContextualChecks.h"
#include "menutools/halvard/FolderScanner.h"
#include "menutools/halvard/HalvardState.h"
#include "menutools/halvard/ImagePreview.h"
#include "menutools/halvard/ItemKinds.h"
#include "menutools/halvard/KeySpec.h"
#include "platform/toolbox/Alias.h"
#include "platform/toolbox/Folders.h"
#include "platform/toolbox/LaunchServices.h"

namespace halvard {

namespace {

constexpr tb::MenuItemAttributes kFolderItem =
    tb::kMenuItemAttrIgnoreMeta | tb::kMenuItemAttrSubmenuParentChoosable;
constexpr tb::MenuItemAttributes kPlaceholder = tb::kMenuItemAttrIgnoreMeta | tb::kMenuItemAttrDisabled;

// The items folder as the timer last saw it. The set flag stays false until AddHalvardItems finds
// a folder that already existed, and the timer does nothing before that.
struct WatchedFolder {
    tvx::files::FileRef ref;
    ModDate date;
    bool set = false;
};
WatchedFolder& watched() {
    static WatchedFolder w;
    return w;
}

bool endsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string childPath(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

std::optional<tvx::files::FileRef> recordFolder(const tb::Plist& keys) {
    const tb::PlistData* data = keys.findData("FSRef");
    if (!data) return std::nullopt;
    auto ref = tb::decodeMenuFileRef(data->data(), data->size());
    if (!ref) return std::nullopt;
    return FromMenuFileRef(*ref);
}

// Returns the new item's index, or 0 on failure, which can't be mistaken for an item because menu
// items count from 1.
tb::MenuItemIndex insertItem(tb::MenuRef menu, const std::string& title, tb::MenuItemIndex after,
                             tb::MenuItemAttributes attributes, tb::MenuCommand command) {
    tb::MenuItemIndex index = 0;
    if (tb::InsertMenuItemWithText(menu, title, after, attributes, command, &index) != tb::noErr) return 0;
    return index;
}

// The range a record covers: its block, or the whole menu.
void recordRange(const tb::Plist& keys, tb::MenuRef menu, tb::MenuItemIndex* first, std::size_t* count,
                 bool* hasRange) {
    const auto from = keys.findInteger("IndexFrom");
    const auto to = keys.findInteger("IndexTo");
    *hasRange = from && to;
    // Both ends count, so IndexFrom 5 and IndexTo 8 give first 5 and count 4. A range that is
    // reversed, or starts outside 1 to 65535, covers no items; only a record lacking one of the
    // two keys covers the whole menu.
    if (*hasRange && *from >= 1 && *to >= *from && *from <= 0xFFFF) {
        *first = tb::MenuItemIndex(*from);
        *count = std::size_t(*to - *from + 1);
    } else if (*hasRange) {
        *first = tb::MenuItemIndex(*from >= 1 && *from <= 0xFFFF ? *from : 1);
        *count = 0;
    } else {
        *first = 1;
        *count = tb::CountMenuItems(menu);
    }
}

void showPlaceholder(PopulateRecord& record, tb::MenuRef menu) {
    tb::MenuItemIndex first = 1;
    std::size_t count = 0;
    bool hasRange = false;
    recordRange(record.keys, menu, &first, &count, &hasRange);
    // The covered items go first, then the placeholder takes their place: with first 5 it is
    // inserted after item 4, and both ends of the range become 5.
    DeleteItemsAndSubmenus(menu, first, count);
    const auto at = insertItem(menu, LocalizedText(ModuleBundle(), "(No Longer Available)"),
                               tb::MenuItemIndex(first - 1), kPlaceholder, 0);
    auto& d = record.dict();
    d["IndexFrom"] = tb::Plist::integer(at);
    d["IndexTo"] = tb::Plist::integer(at);
    d["ModDate"] = tb::Plist::data(ModDate{}.encode());
}

void installItemsFolderTimer() {
    auto& s = State();
    if (s.itemsFolderTimer) return;
    tb::InstallEventLoopTimer(0, 3, CheckItemsFolderTimer, nullptr, &s.itemsFolderTimer);
}

}  // namespace

bool FolderIsWritable(const tvx::files::FileRef& folder) {
    return ::faccessat(AT_FDCWD, folder.path.c_str(), W_OK, AT_EACCESS) == 0;
}

void BuildFolderContentsMenu(tb::MenuRef target, const tvx::files::FileRef& folder, int level,
                             tb::MenuItemIndex afterIndex, const tb::BundleRef& bundle, bool preload) {
    const Settings& settings = State().settings;
    // Setting 2 asks for icons in every folder menu, 1 only in the menu holding the items folder's
    // block.
    const bool icons = settings.icons == 2 || (settings.icons == 1 && target == State().itemsBlockMenu);
    const auto items = CopyFolderListing(folder.path, folder, icons);
    // The items are appended to a scratch menu and moved into place at once: inserting thousands
    // one by one in the middle of a menu would move the rest each time.
    tb::MenuRef menu = nullptr;
    if (tb::CreateNewMenu(0, 0, &menu) != tb::noErr) return;
    // The combined menu stops at 65534 items: a target with 10 items leaves room for 65524.
    const std::size_t room = 0xFFFE - std::min<std::size_t>(tb::CountMenuItems(target), 0xFFFE);
    for (const FolderItem& item : items) {
        if (tb::CountMenuItems(menu) >= room) break;
        if (endsWith(item.name, "-***")) {
            tb::AppendMenuItemWithText(menu, "(-", tb::kMenuItemAttrSeparator, 0);
            continue;
        }
        tb::MenuItemIndex index = 0;
        if (tb::AppendMenuItemWithText(menu, item.name, kFolderItem, kCmdOpen, &index) != tb::noErr) break;
        SetItemFileRef(menu, index, item.ref);
        if (settings.inMenuPreviews && IsPreviewableImage(item.ref)) AddPreviewSubmenu(item.ref, menu, index);
        ApplyKeySpec(menu, index, item.key);
        if (icons && item.icon) SetItemIconHandle(menu, index, item.icon);
        const bool isFolder = (item.fsFlags & tvx::files::kNodeIsDirectory) != 0;
        const bool isPackage = (item.lsFlags & tb::kLSItemInfoIsPackage) != 0;
        // A scan depth of 0 means no limit. With a depth of 3, the items folder at level 0 leads
        // to submenus at levels 1, 2 and 3, and folders shown at level 3 stay plain items.
        // Packages get no submenu.
        if (isFolder && !isPackage && (settings.scanDepth == 0 || level < settings.scanDepth)) {
            tb::MenuRef sub = EmptiedOrNewSubmenu(menu, index, true);
            if (!sub) continue;
            // Preloaded items let key equivalents exist before the submenu opens. The record
            // registered next has NeedsLoading set, so its first run deletes them and builds the
            // full listing.
            if (preload && settings.hotkeyPreloadDepth != 0) PreloadHotKeys(item.ref, sub, 1);
            RegisterFolderPopulator(sub, item.ref, item.modDate, 0, 0, level + 1, true);
        }
    }
    // The list is also empty when the folder couldn't be listed or its entries were all left out;
    // write access picks the text. The disabled item gives the block something to cover.
    if (items.empty()) {
        const char* text = FolderIsWritable(folder) ? "Empty Folder" : "Insufficient Access Permissions";
        tb::AppendMenuItemWithText(menu, LocalizedText(bundle, text), kPlaceholder, 0);
    }
    tb::MoveMenuItems(menu, target, afterIndex);
    tb::ReleaseMenu(menu);
}

// Stores what PopulateFolderMenu needs later: folder, date, level and load state. An index of 0 at
// either end leaves the range out, and the record then covers the whole menu.
void RegisterFolderPopulator(tb::MenuRef menu, const tvx::files::FileRef& folder, const ModDate& date,
                             tb::MenuItemIndex indexFrom, tb::MenuItemIndex indexTo, int level,
                             bool needsLoading) {
    tb::PlistDict keys;
    keys["ModDate"] = tb::Plist::data(date.encode());
    keys["FSRef"] = tb::Plist::data(tb::encodeMenuFileRef(ToMenuFileRef(folder)));
    keys["Level"] = tb::Plist::integer(level);
    keys["NeedsLoading"] = tb::Plist::boolean(needsLoading);
    if (indexFrom != 0 && indexTo != 0) {
        keys["IndexFrom"] = tb::Plist::integer(indexFrom);
        keys["IndexTo"] = tb::Plist::integer(indexTo);
    }
    RegisterMenuPopulator(menu, PopulateRecord::make(std::move(keys)), PopulateFolderMenu);
}

void PopulateFolderMenu(PopulateRecord& record, tb::MenuRef menu) {
    const auto folder = recordFolder(record.keys);
    if (!folder) return;
    const int level = int(record.keys.findInteger("Level").value_or(3));
    const tb::BundleRef bundle = ModuleBundle();
    auto& d = record.dict();
    if (record.keys.findBoolean("NeedsLoading").value_or(false)) {
        // Cleared before the work, so a failed load isn't repeated as a first load; later runs go
        // by the date instead.
        d["NeedsLoading"] = tb::Plist::boolean(false);
        DeleteItemsAndSubmenus(menu, 1, tb::CountMenuItems(menu));
        tvx::files::CatalogInfo info;
        ModDate date;
        if (ReadFolderModDate(*folder, &date) == tb::noErr &&
            tvx::files::getCatalogInfo(*folder, &info) == tvx::kPlatformOK) {
            BuildFolderContentsMenu(menu, *folder, level, 0, bundle, false);
            return;
        }
        showPlaceholder(record, menu);
        return;
    }
    ModDate now;
    const tb::OSStatus st = ReadFolderModDate(*folder, &now);
    // Once a menu is loaded, only a missing volume replaces its items; other errors leave them
    // standing.
    if (st == nsvErr) {
        showPlaceholder(record, menu);
        return;
    }
    if (st != tb::noErr) return;
    const tb::PlistData* recorded = record.keys.findData("ModDate");
    if (!recorded) return;
    const auto then = ModDate::decode(*recorded);
    if (!then || !now.newerThan(*then)) return;

    tb::MenuItemIndex first = 1;
    std::size_t count = 0;
    bool hasRange = false;
    recordRange(record.keys, menu, &first, &count, &hasRange);
    const std::size_t before = tb::CountMenuItems(menu);
    DeleteItemsAndSubmenus(menu, first, count);
    BuildFolderContentsMenu(menu, *folder, level, tb::MenuItemIndex(first - 1), bundle, false);
    const std::size_t after = tb::CountMenuItems(menu);
    // The block's end moves by the change in the menu's total. A block from 5 to 8 in a menu of
    // 12, rebuilt with 6 items, makes the total 14, so IndexTo becomes 10. The sum is signed
    // because a block can also shrink.
    if (hasRange && after != before) {
        const auto to = record.keys.findInteger("IndexTo").value_or(0);
        d["IndexTo"] = tb::Plist::integer(to + std::int64_t(after) - std::int64_t(before));
    }
    // This date was read before the listing, so a change with a later date during the rebuild
    // still counts as newer next time.
    d["ModDate"] = tb::Plist::data(now.encode());
}

// Fills the menu with the items that carry a usable key suffix, plus the folders it may descend
// into. Called with depth 1 and a setting of 2, it fills this menu and the submenus of its
// folders, and goes no deeper.
void PreloadHotKeys(const tvx::files::FileRef& folder, tb::MenuRef menu, int depth) {
    // Iterative, and every folder (device, inode) is walked once: links that loop, or that lead to a
    // folder walked already, give an item without a preloaded submenu, whatever the depth setting.
    struct Pending {
        tvx::files::FileRef folder;
        tb::MenuRef menu;
        int depth;
    };
    const int maxDepth = State().settings.hotkeyPreloadDepth;
    std::set<std::pair<std::uint64_t, std::uint64_t>> walked{{folder.device, folder.inode}};
    std::vector<Pending> pending{{folder, menu, depth}};
    while (!pending.empty()) {
        Pending p = std::move(pending.back());
        pending.pop_back();
        std::vector<tvx::files::FolderEntry> entries;
        if (tvx::files::listFolderEntries(p.folder, &entries) != tvx::kPlatformOK) continue;
        std::size_t seen = 0;
        for (const auto& e : entries) {
            if (++seen > kMaxFolderEntries || tb::CountMenuItems(p.menu) >= 0xFFFE) break;
            std::string path = childPath(p.folder.path, e.name);
            tb::LSItemInfo ls;
            if (tb::LSCopyItemInfoForPath(path, &ls) != tvx::kPlatformOK) continue;
            if (ls.flags & tb::kLSItemInfoIsInvisible) continue;
            // Taken before the alias is resolved, so the title and key suffix come from the
            // alias's own name, while the reference and flags come from its target.
            const std::string display = tb::LSCopyDisplayNameForPath(path);
            if (ls.flags & tb::kLSItemInfoIsAliasFile) {
                std::string target;
                tb::LSItemInfo tls;
                if (tb::ResolveAliasFile(path, &target, nullptr) &&
                    tb::LSCopyItemInfoForPath(target, &tls) == tvx::kPlatformOK) {
                    path = target;
                    ls = tls;
                }
            }
            tvx::files::FileRef ref;
            if (tvx::files::makeRefFromPath(path, &ref) != tvx::kPlatformOK) continue;
            tb::MenuItemIndex index = 0;
            const auto split = SplitKeySuffix(display);
            if (split) {
                KeySpec spec;
                ParseKeySpec(spec, split->second);
                if (spec.key && tb::AppendMenuItemWithText(p.menu, split->first, kFolderItem, kCmdOpen,
                                                           &index) == tb::noErr) {
                    SetItemFileRef(p.menu, index, ref);
                    ApplyKeySpec(p.menu, index, spec);
                }
            }
            const bool isFolder =
                (ls.flags & tb::kLSItemInfoIsContainer) && !(ls.flags & tb::kLSItemInfoIsPackage);
            if (!isFolder || p.depth >= maxDepth) continue;
            // The index is still 0 when no keyed item was added, and a submenu needs a parent
            // item.
            if (!index) {
                if (tb::AppendMenuItemWithText(p.menu, split ? split->first : display, kFolderItem, kCmdOpen,
                                               &index) != tb::noErr)
                    continue;
                SetItemFileRef(p.menu, index, ref);
            }
            if (!walked.insert({ref.device, ref.inode}).second) continue;
            if (tb::MenuRef sub = EmptiedOrNewSubmenu(p.menu, index, false))
                pending.push_back({ref, sub, p.depth + 1});
        }
    }
}

void AddHalvardItems(std::string_view, tb::MenuRef menu, const tb::Plist&, const tb::BundleRef& bundle,
                     tb::MenuCommand) {
    const auto url = CopySpecialFolderURL(tb::FolderDomain::User, tb::kDomainLibraryFolderType,
                                          std::string("%@/") + kItemsFolderName);
    if (!url) return;
    tvx::files::FileRef folder;
    bool watch = true;
    if (tvx::files::makeRefFromPath(*url, &folder) != tvx::kPlatformOK) {
        std::string library;
        if (tb::FindFolder(tb::FolderDomain::User, tb::kDomainLibraryFolderType, true, &library) !=
            tvx::kPlatformOK)
            return;
        struct stat st {};
        // Only a name that is really absent gets created. Since lstat doesn't follow links, a
        // dangling link counts as present and is left alone.
        if (::lstat(url->c_str(), &st) == 0 || errno != ENOENT) return;
        if (::mkdir(url->c_str(), 0755) != 0) return;
        if (tvx::files::makeRefFromPath(*url, &folder) != tvx::kPlatformOK) return;
        // A folder made just now is neither watched by the timer nor preloaded in this pass; its
        // populate record is still registered.
        watch = false;
    }
    tvx::files::CatalogInfo info;
    if (tvx::files::getCatalogInfo(folder, &info) != tvx::kPlatformOK || !info.isDirectory()) return;
    // Set before the build, because BuildFolderContentsMenu compares its target with this menu
    // when the icons setting is 1.
    State().itemsBlockMenu = menu;
    // With 4 items already in the menu and 6 added, the block is recorded as 5 to 10.
    const auto start = tb::MenuItemIndex(tb::CountMenuItems(menu) + 1);
    BuildFolderContentsMenu(menu, folder, 0, tb::MenuItemIndex(start - 1), bundle, watch);
    ModDate date;
    ReadFolderModDate(folder, &date);
    if (watch) {
        watched() = WatchedFolder{folder, date, true};
        installItemsFolderTimer();
    }
    RegisterFolderPopulator(menu, folder, date, start, tb::MenuItemIndex(tb::CountMenuItems(menu)), 0, false);
}

void CheckItemsFolderTimer(tb::EventLoopTimerRef, void*) {
    auto& w = watched();
    if (!w.set) return;
    ModDate now;
    if (ReadFolderModDate(w.ref, &now) != tb::noErr) return;
    if (!now.newerThan(w.date)) return;
    // Stored before the populators run, so one change triggers one run. PopulateFolderMenu
    // compares with the date in its own record, so it can still notice a change seen here while
    // there was no Apple menu.
    w.date = now;
    if (State().appleMenu) RunMenuPopulators(State().appleMenu);
}

void RemoveItemsFolderTimer() {
    auto& s = State();
    if (s.itemsFolderTimer) tb::RemoveEventLoopTimer(s.itemsFolderTimer);
    s.itemsFolderTimer = nullptr;
}

}  // namespace halvard
