/*
 * Fills the menus whose content comes from the running system: preference panes, recent items and
 * folders, running applications, network locations, the Dock marks and the IP address item. Most
 * populate routines empty their menu and build it anew at each call, while the pane menu is
 * rebuilt only when one of its folders has a newer date. Items carry their target as properties (a
 * file reference, a process number, a window or a location number) beside their command, so the
 * target need not be read from the title. The address text and the results of the panes' hardware
 * tests are kept for the whole process.
 */
#include "menutools/halvard/DynamicMenus.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>

#include "menutools/halvard/FolderScanner.h"
#include "menutools/halvard/HalvardState.h"
#include "menutools/halvard/ImagePreview.h"
#include "menutools/halvard/ItemKinds.h"
#include "menutools/halvard/ItemProperties.h"
#include "menutools/halvard/NetworkAddress.h"
#include "platform/desktop/NetworkLocations.h"
#include "platform/desktop/Windows.h"
#include "platform/files/Paths.h"
#include "platform/runloop/RunLoop.h"
#include "platform/toolbox/AppleEvents.h"
#include "platform/toolbox/DesktopEntry.h"
#include "platform/toolbox/Dock.h"
#include "platform/toolbox/Folders.h"
#include "platform/toolbox/Launch.h"
#include "platform/toolbox/LaunchServices.h"
#include "platform/toolbox/RecentItems.h"
#include "platform/toolbox/System.h"
#include "platform/toolbox/TrustedOpen.h"
#include "platform/toolbox/bus/Session.h"

namespace halvard {

namespace {
// Unset means the address was not looked up yet; an empty text means it was looked up and there is
// none. Only the unset state leads to a new lookup.
std::optional<std::string>& cachedAddress() {
    static std::optional<std::string> text;
    return text;
}
constexpr const char* kNoIPAddress = "No IP Address";
}  // namespace

std::string CachedIPAddressText() {
    if (!cachedAddress()) cachedAddress() = CopyPrimaryIPv4Address();
    return cachedAddress()->empty() ? std::string(kNoIPAddress) : *cachedAddress();
}

// An empty text is a valid value here and shows as the "No IP Address" title; to force a new
// lookup, use ForgetCachedIPAddressText.
void SetCachedIPAddressText(std::string text) {
    cachedAddress() = std::move(text);
}

void ForgetCachedIPAddressText() {
    cachedAddress().reset();
}

// The record holds the item's identity, not its index, so the item is found wherever it has moved
// in the menu. If it is gone, nothing happens.
void RefreshIPAddressItem(PopulateRecord& record, tb::MenuRef menu) {
    const auto identity = record.keys.findInteger("MenuItemIdentity");
    // The stored number is a wide signed integer; only 1 to 0xFFFFFFFF is let through to the cast
    // below.
    if (!identity || *identity <= 0 || *identity > 0xFFFFFFFFll) return;
    const auto index = tb::GetIndexOfMenuItemIdentity(menu, tb::MenuItemID(*identity));
    if (!index) return;
    tb::SetMenuItemTextWithText(menu, index, CachedIPAddressText());
}

}  // namespace halvard

namespace halvard {

namespace {

// File and application names are shown as they are: without this attribute characters such as "("
// or ";" in a title could be taken as menu metacharacters.
constexpr tb::MenuItemAttributes kTitled = tb::kMenuItemAttrIgnoreMeta;
constexpr tb::MenuItemAttributes kNoItems = tb::kMenuItemAttrIgnoreMeta | tb::kMenuItemAttrSectionHeader;
// Preference panes' hardware-test tools get this long before the pane is shown anyway.
constexpr double kHardwareTestTimeout = 5.0;
double& hardwareTestTimeout() {
    static double seconds = kHardwareTestTimeout;
    return seconds;
}

// The casts matter because std::tolower is undefined for negative values, which a plain char can
// hold for bytes above 127.
bool lessNoCase(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
    });
}

// Keyed by the pane's path. A result holds until the process ends, so a pane's tool runs at most
// once per process.
std::map<std::string, bool>& hardwareTests() {
    static auto* m = new std::map<std::string, bool>;
    return *m;
}

void clearMenu(tb::MenuRef menu) {
    DeleteItemsAndSubmenus(menu, 1, tb::CountMenuItems(menu));
}

// Answers 0 when no item was added, since `index` starts at 0; callers test it before they set
// properties.
tb::MenuItemIndex appendItem(tb::MenuRef menu, const std::string& title, tb::MenuItemAttributes attributes,
                             tb::MenuCommand command) {
    tb::MenuItemIndex index = 0;
    tb::AppendMenuItemWithText(menu, title, attributes, command, &index);
    return index;
}

// The file reference is set first, as it is what the Open command needs; the preview submenu comes
// only when the caller, the setting and the file's type all allow it, and the icon only in menus
// that show icons.
void appendFileItem(tb::MenuRef menu, const std::string& title, const tvx::files::FileRef& ref,
                    bool preview) {
    const auto index = appendItem(menu, title, kTitled, kCmdOpen);
    if (!index) return;
    SetItemFileRef(menu, index, ref);
    if (preview && State().settings.inMenuPreviews && IsPreviewableImage(ref))
        AddPreviewSubmenu(ref, menu, index);
    if (MenuShowsIcons(menu)) SetItemIconHandle(menu, index, IconHandleForPath(ref.path));
}

// "/a/b" gives "b" and a text without a slash comes back whole, but "/a/b/" gives an empty text.
std::string lastComponent(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

namespace {
// A negative `fd` means no watch is running. The loop is remembered because the descriptor must be
// taken off the same loop it was added to.
struct NetworkWatch {
    int fd = -1;
    tvx::RunLoop* loop = nullptr;
    tvx::RunLoop::Id id{};
};
NetworkWatch& networkWatch() {
    static NetworkWatch w;
    return w;
}
}  // namespace

void WatchNetworkChanges() {
    // One watch per process, on the run loop of the thread that first asks (the host's main one).
    NetworkWatch& w = networkWatch();
    if (w.fd >= 0) return;
    w.fd = OpenNetworkChangeSocket();
    if (w.fd < 0) return;  // the next rebuild tries again
    w.loop = &tvx::RunLoop::current();
    w.id = w.loop->addFd(w.fd, POLLIN, [](short) {
        // The item's text changes the next time its menu is populated.
        if (DrainNetworkChanges(networkWatch().fd)) SetCachedIPAddressText(CopyPrimaryIPv4Address());
    });
}

void StopWatchingNetworkChanges() {
    NetworkWatch& w = networkWatch();
    if (w.fd < 0) return;
    // The descriptor leaves the loop before it is closed; otherwise the loop could poll a number
    // the system has already given to another file.
    w.loop->removeFd(w.id);
    ::close(w.fd);
    // Puts `fd` back to -1, so a later WatchNetworkChanges starts a new watch.
    w = NetworkWatch{};
}

// Zero or a negative value brings back the default of 5 seconds.
void SetPaneHardwareTestTimeout(double seconds) {
    hardwareTestTimeout() = seconds > 0 ? seconds : kHardwareTestTimeout;
}

namespace {

// A pane is code the preferences program loads: one that fails the checks modules and plug-ins pass
// is left out, and its tool never runs. Answers whether the pane passes; *tool is the path of its
// hardware-test tool (empty: it has none), which lies in the pane's own Resources and passes the
// same checks.
bool paneTrusted(const std::string& pane, std::string* tool) {
    // Cleared before the first exit, so a caller never sees a path left from an earlier pane.
    tool->clear();
    auto bundle = tb::Bundle::open(pane);
    if (!bundle || bundle->isBare()) return false;
    const std::string* executable = bundle->info().findString("CFBundleExecutable");
    // Serves as the reason when there is no executable name; in that case OpenTrustedBundleFile is
    // not called and cannot give one.
    std::string reason = "its Info.plist names no executable";
    // The file is opened only to learn whether it passes the checks, so the descriptor is closed
    // again at once.
    int fd = executable ? tb::OpenTrustedBundleFile(pane, {"Contents", "Linux"}, *executable, &reason) : -1;
    if (fd < 0) {
        LogLine("preference pane " + pane + " skipped: " + reason);
        return false;
    }
    ::close(fd);
    const std::string* name = bundle->info().findString("NSPrefPaneHardwareTest");
    // A pane without a hardware test passes here with an empty *tool.
    if (!name || name->empty()) return true;
    fd = tb::OpenTrustedBundleFile(pane, {"Contents", "Resources"}, *name, &reason);
    // A tool that fails the checks takes the whole pane with it, rather than the pane being listed
    // untested.
    if (fd < 0) {
        LogLine("preference pane " + pane + " skipped: its hardware test " + reason);
        return false;
    }
    ::close(fd);
    *tool = bundle->resourcesPath() + "/" + *name;
    return true;
}

// Whether a listed pane's item may stay: in a host that shows no menus its tool runs only when the
// pane is chosen or its menu opens.
bool paneListed(const std::string& pane) {
    // A result already known costs nothing, so it is used in either kind of host. Otherwise a host
    // without menus gets only the bundle checks, and dropPanesFailingTheirTest runs the tool
    // later.
    if (tb::HostShowsMenus() || hardwareTests().count(pane)) return PaneHardwareTestPasses(pane);
    std::string tool;
    return paneTrusted(pane, &tool);
}

// The opened menu's panes whose test has not run yet are tested now; those it says no to go.
void dropPanesFailingTheirTest(tb::MenuRef menu) {
    // Goes from the last item to the first, so a deletion does not shift the items still to be
    // looked at.
    for (tb::MenuItemIndex i = tb::MenuItemIndex(tb::CountMenuItems(menu)); i >= 1; --i) {
        const tb::MenuItem* item = tb::GetMenuItem(menu, i);
        if (item && item->command == kCmdOpenPane)
            if (const auto ref = GetItemFileRef(menu, i); ref && !PaneHardwareTestPasses(ref->path))
                tb::DeleteMenuItems(menu, i, 1);
    }
}

}  // namespace

// The result is stored whether the pane passed or not, so a pane that failed is not looked at
// again in this process.
bool PaneHardwareTestPasses(const std::string& pane) {
    if (auto it = hardwareTests().find(pane); it != hardwareTests().end()) return it->second;
    std::string tool;
    bool passes = paneTrusted(pane, &tool);
    if (passes && !tool.empty()) {
        int status = 0;
        // Only status 1 means no. A tool that ends with 0 or 3 lets the pane in, and so does one
        // for which SpawnProgram reports a failure, since `passes` is then left as it was.
        if (tb::SpawnProgram({tool}, {}, true, &status, hardwareTestTimeout()) == tvx::kPlatformOK)
            passes = status != 1;
    }
    hardwareTests()[pane] = passes;
    return passes;
}

// Answers how many entries the folders held, not how many items were added: with 12 entries of
// which 2 are no bundles and 1 fails its test, the answer is 12 and the menu gets 9.
// `registerRecord` is true for the first build; a rebuild passes false because the record exists
// by then.
std::size_t BuildPrefPaneMenu(tb::MenuRef menu, bool registerRecord) {
    struct Pane {
        std::string name;
        tvx::files::FileRef ref;
    };
    std::vector<Pane> panes;
    std::size_t found = 0;
    tb::PlistArray folders;
    for (auto domain : {tb::FolderDomain::System, tb::FolderDomain::Local, tb::FolderDomain::User}) {
        const std::string path = tb::domainLibrary(domain) + "/PreferencePanes";
        tvx::files::FileRef folder;
        // A domain without a PreferencePanes folder is passed over and is not recorded either.
        if (tvx::files::makeRefFromPath(path, &folder) != tvx::kPlatformOK) continue;
        std::vector<CollectedItem> items;
        CollectFolderItems(folder, &items, false);
        found += items.size();
        // Each folder's date and reference are recorded here, for PopulatePrefPaneMenu to compare
        // at later openings.
        if (registerRecord) {
            ModDate date;
            if (ReadFolderModDate(folder, &date) == tb::noErr)
                folders.push_back(tb::Plist::dict(
                    {{"ModDate", tb::Plist::data(date.encode())},
                     {"FSRef", tb::Plist::data(tb::encodeMenuFileRef(ToMenuFileRef(folder)))}}));
        }
        for (auto& item : items) {
            auto bundle = tb::Bundle::open(item.ref.path);
            if (!bundle || bundle->isBare() || !tb::hasBundleExtension(item.ref.path)) continue;
            const std::string* name = bundle->info().findString("CFBundleName");
            panes.push_back(Pane{name ? *name : item.displayName, item.ref});
        }
    }
    if (registerRecord)
        RegisterMenuPopulator(
            menu, PopulateRecord::make({{"@_Dictionaries-", tb::Plist::array(std::move(folders))}}),
            PopulatePrefPaneMenu);
    // The folders were read in the order System, Local, User; the stable sort keeps that order
    // among panes of the same name.
    std::stable_sort(panes.begin(), panes.end(),
                     [](const Pane& a, const Pane& b) { return lessNoCase(a.name, b.name); });
    for (const auto& p : panes) {
        if (!paneListed(p.ref.path)) continue;
        const auto index = appendItem(menu, p.name, kTitled, kCmdOpenPane);
        if (index) SetItemFileRef(menu, index, p.ref);
    }
    return found;
}

// Compares the recorded folder dates with the present ones and rebuilds the menu only if one is
// newer. Without a usable folder list the menu stays as it is.
void PopulatePrefPaneMenu(PopulateRecord& record, tb::MenuRef menu) {
    auto* folders = record.dict().count("@_Dictionaries-") ? &record.dict()["@_Dictionaries-"] : nullptr;
    if (!folders || !folders->isArray()) return;
    bool newer = false;
    for (auto& f : folders->asArray()) {
        const tb::PlistData* refData = f.findData("FSRef");
        const tb::PlistData* dateData = f.findData("ModDate");
        if (!refData || !dateData) continue;
        auto ref = tb::decodeMenuFileRef(refData->data(), refData->size());
        auto then = ModDate::decode(*dateData);
        ModDate now;
        // A folder that cannot be read or decoded now is no reason to rebuild, so it is passed
        // over and its recorded date is kept.
        if (!ref || !then || ReadFolderModDate(FromMenuFileRef(*ref), &now) != tb::noErr) continue;
        if (now.newerThan(*then)) {
            // The new date goes into the record so the next opening does not rebuild for the same
            // change. One newer folder is enough to stop: if two changed, the second still has its
            // old date and leads to another rebuild next time.
            f.asDict()["ModDate"] = tb::Plist::data(now.encode());
            newer = true;
            break;
        }
    }
    if (newer) {
        clearMenu(menu);
        BuildPrefPaneMenu(menu, false);
    }
    // Needed without a rebuild too: a menu built in a host that showed no menus may still hold
    // panes whose tool has not run.
    dropPanesFailingTheirTest(menu);
}

void PopulateRecentItemsMenu(PopulateRecord& record, tb::MenuRef menu) {
    // Emptied before the kind is read, so a record without a kind leaves an empty menu.
    clearMenu(menu);
    const auto kind = record.keys.findInteger("Kind");
    if (!kind) return;
    const tb::BundleRef bundle = ModuleBundle();
    bool anything = false;
    // Adds one sorted list, or a "No Items" line when the system has no entries for it. `anything`
    // is shared by both calls for kind 0, so Clear Menu is disabled only when neither list had
    // entries.
    auto list = [&](int which) {
        std::vector<std::pair<std::string, std::string>> entries;  // display name, path
        for (const auto& r : tb::LSCopyRecentItems(which)) entries.emplace_back(r.displayName, r.path);
        std::stable_sort(entries.begin(), entries.end(),
                         [](const auto& a, const auto& b) { return lessNoCase(a.first, b.first); });
        if (entries.empty()) {
            appendItem(menu, LocalizedText(bundle, "No Items"), kNoItems, 0);
            return;
        }
        anything = true;
        for (const auto& [name, path] : entries) {
            tvx::files::FileRef ref;
            // An entry whose path no longer leads to a file is left out.
            if (tvx::files::makeRefFromPath(path, &ref) != tvx::kPlatformOK) continue;
            appendFileItem(menu, name, ref, true);
        }
    };
    // Kind 0 shows applications and documents one after the other under indented headers; 1 and 2
    // show just one of the lists without a header. Another value adds no list.
    if (*kind == 0) {
        auto header = appendItem(menu, LocalizedText(bundle, "Applications"), kNoItems, 0);
        tb::SetMenuItemIndent(menu, header, 1);
        list(1);
        appendItem(menu, "", tb::kMenuItemAttrSeparator, 0);
        header = appendItem(menu, LocalizedText(bundle, "Documents"), kNoItems, 0);
        tb::SetMenuItemIndent(menu, header, 1);
        list(2);
    } else if (*kind == 1 || *kind == 2) {
        list(int(*kind));
    }
    if (State().settings.clearMenuItem) {
        appendItem(menu, "", tb::kMenuItemAttrSeparator, 0);
        const auto clear =
            appendItem(menu, LocalizedText(bundle, "Clear Menu"), kTitled, kCmdClearRecentItems);
        // The item carries the kind as its reference value, so the command can tell which list it
        // was chosen for.
        tb::SetMenuItemRefCon(menu, clear, std::uintptr_t(*kind));
        if (!anything) tb::DisableMenuItem(menu, clear);
    }
}

void PopulateRecentFoldersMenu(PopulateRecord&, tb::MenuRef menu) {
    clearMenu(menu);
    const tb::BundleRef bundle = ModuleBundle();
    // The folders of the desktop's recently-used list (what any program opened), by name.
    std::vector<std::pair<std::string, tvx::files::FileRef>> folders;
    for (const auto& r : tb::LSCopyRecentItems(tb::kRecentFolders)) {
        tvx::files::FileRef ref;
        // Entries without a name or a reachable path are dropped before the list is tested for
        // being empty, so a list of vanished folders shows "No Items".
        if (r.displayName.empty() || tvx::files::makeRefFromPath(r.path, &ref) != tvx::kPlatformOK) continue;
        folders.emplace_back(r.displayName, ref);
    }
    // The order goes by the last part of the path, while the title is the display name; the two
    // can differ. "/srv/Music" comes before "/home/photos".
    std::stable_sort(folders.begin(), folders.end(), [](const auto& a, const auto& b) {
        return lessNoCase(lastComponent(a.second.path), lastComponent(b.second.path));
    });
    const bool empty = folders.empty();
    if (empty) appendItem(menu, LocalizedText(bundle, "No Items"), kNoItems, 0);
    for (const auto& [name, ref] : folders) appendFileItem(menu, name, ref, false);
    if (State().settings.clearMenuItem) {
        appendItem(menu, "", tb::kMenuItemAttrSeparator, 0);
        const auto clear =
            appendItem(menu, LocalizedText(bundle, "Clear Menu"), kTitled, kCmdClearRecentFolders);
        if (empty) tb::DisableMenuItem(menu, clear);
    }
}

// Joins two sources, the toolbox's processes and the desktop's windows, into one list sorted by
// name. The front one gets the check mark, and each item holds either a process number or a
// window.
void PopulateRunningApplicationsMenu(PopulateRecord&, tb::MenuRef menu) {
    clearMenu(menu);
    struct Running {
        std::string name;
        std::optional<tb::bus::ProcessRecord> process;  // a toolbox process
        std::uint32_t window = 0;                       // else a desktop application's window
        std::string location;                           // bundle or desktop entry
        bool front = false;
    };
    std::vector<Running> running;
    const auto front = tb::bus::FrontProcess();
    // When there is no front process this stays unset, and an unset value equals no process's
    // number, so nothing is marked from this source.
    const auto frontPSN = front ? std::optional(tb::bus::serialNumberOf(*front)) : std::nullopt;
    std::set<pid_t> toolboxPids;
    for (auto& p : tb::bus::ProcessList()) {
        // The number is noted before background-only processes are passed over; otherwise such a
        // process could come back below as a desktop application through its windows.
        toolboxPids.insert(pid_t(p.pid));
        if (p.backgroundOnly) continue;
        Running r;
        r.name = p.name;
        r.front = tb::bus::serialNumberOf(p) == frontPSN;
        if (!p.bundlePath.empty() && p.bundlePath != "/") r.location = p.bundlePath;
        // The record is moved last, because the name, the front test and the location above still
        // read from it.
        r.process = std::move(p);
        running.push_back(std::move(r));
    }
    // The desktop's other applications, one per process, from the window manager's list. When
    // one of them has the active window, it is the front one, not the last toolbox process.
    const auto desktopApps = DesktopApplications(toolboxPids);
    if (std::any_of(desktopApps.begin(), desktopApps.end(), [](const auto& a) { return a.active; }))
        for (auto& r : running) r.front = false;
    for (const auto& app : desktopApps) {
        Running r;
        r.name = app.name;
        r.window = app.window;
        r.location = app.entry;
        r.front = app.active;
        running.push_back(std::move(r));
    }
    std::stable_sort(running.begin(), running.end(),
                     [](const auto& a, const auto& b) { return lessNoCase(a.name, b.name); });
    for (const auto& r : running) {
        const auto index = appendItem(menu, r.name, kTitled, kCmdSwitchProcess);
        if (!index) continue;
        if (r.front) tb::SetItemMark(menu, index, tb::kMenuCheckMark);
        if (r.process) {
            const auto psn = tb::bus::serialNumberOf(*r.process);
            // Packs both halves into one number: high 1 and low 5 give 0x100000005.
            // ProcessWithSerialNumber packs the same way to find the process again, so the two
            // must stay alike.
            SetItemUInt64(menu, index, kPropProcess,
                          (std::uint64_t(psn.highLongOfPSN) << 32) | psn.lowLongOfPSN);
        } else {
            SetItemUInt32(menu, index, kPropWindow, r.window);
        }
        tvx::files::FileRef ref;
        // The location is optional: without one the item can still be chosen, but has no file
        // reference and no icon.
        if (!r.location.empty() && tvx::files::makeRefFromPath(r.location, &ref) == tvx::kPlatformOK) {
            SetItemFileRef(menu, index, ref);
            if (MenuShowsIcons(menu)) SetItemIconHandle(menu, index, IconHandleForPath(ref.path));
        }
    }
}

namespace {

// Empty texts never match; otherwise an entry without StartupWMClass would claim each window that
// has no class.
bool sameNoCase(const std::string& a, const std::string& b) {
    return !a.empty() && a.size() == b.size() && !lessNoCase(a, b) && !lessNoCase(b, a);
}

// Whether an Exec line starts its program with nothing but field codes (the application itself,
// not one of its tools: "thunar %F", not "thunar --bulk-rename %F").
bool plainExec(const std::string& exec) {
    std::size_t words = 0;
    bool inWord = false, fieldCode = false, onlyCodes = true;
    // Runs one step past the last character and treats the end as a space, so that the last word
    // is closed and judged too.
    for (std::size_t i = 0; i <= exec.size(); ++i) {
        const bool space = i == exec.size() || exec[i] == ' ' || exec[i] == '\t';
        if (!space && !inWord) {
            inWord = true;
            ++words;
            fieldCode = exec[i] == '%';
        } else if (space && inWord) {
            inWord = false;
            // The first word is the program and is not judged. In "thunar --bulk-rename %F" the
            // second word starts with "-", so the line is not plain; in "thunar %F" it starts with
            // "%" and the line is.
            if (words > 1 && !fieldCode) onlyCodes = false;
        }
    }
    return onlyCodes;
}

// The desktop entry of a window's application: the one its toolkit names (_GTK_APPLICATION_ID),
// else the one that claims its WM_CLASS (StartupWMClass), else the one whose desktop file ID is
// its WM_CLASS, else one that starts its program, the plain one first.
const tb::DesktopEntry* entryOfWindow(const tvx::desktop::DesktopWindow& w, const std::string& program,
                                      const std::vector<tb::DesktopEntry>& entries) {
    // Hidden entries are left out of the guesses below, but not when the window names its entry
    // itself by application ID.
    const auto shown = [](const tb::DesktopEntry& e) { return !e.hidden; };
    if (!w.applicationId.empty())
        for (const auto& e : entries)
            if (e.id == w.applicationId) return &e;
    for (const auto& e : entries)
        if (shown(e) &&
            (sameNoCase(e.startupWMClass, w.className) || sameNoCase(e.startupWMClass, w.instanceName)))
            return &e;
    for (const auto& e : entries) {
        if (!shown(e)) continue;
        // Takes the part after the last dot, so "org.gnome.Nautilus" can match the class
        // "Nautilus". Without a dot, rfind gives npos, adding 1 wraps to 0 and the whole ID stays.
        const std::string last = e.id.substr(e.id.rfind('.') + 1);
        if (sameNoCase(e.id, w.className) || sameNoCase(e.id, w.instanceName) ||
            (e.id.find('.') != std::string::npos &&
             (sameNoCase(last, w.instanceName) || sameNoCase(last, w.className))))
            return &e;
    }
    // The program is unknown when the window has no process number or the link to its executable
    // could not be read.
    if (program.empty()) return nullptr;
    const tb::DesktopEntry* found = nullptr;
    for (const auto& e : entries) {
        if (!shown(e) || lastComponent(tb::DesktopExecProgram(e.exec)) != program) continue;
        // A plain line wins at once, even over an earlier match; `found` keeps the first of the
        // others in case there is no plain one.
        if (plainExec(e.exec)) return &e;
        if (!found) found = &e;
    }
    return found;
}

}  // namespace

// Folds the window list into one record per process, in the order in which the windows are first
// met. Answers an empty list when the desktop's windows are not available.
std::vector<DesktopApplication> DesktopApplications(const std::set<pid_t>& leaveOut) {
    std::vector<DesktopApplication> out;
    if (!tvx::desktop::DesktopWindowsAvailable()) return out;
    const std::uint32_t active = tvx::desktop::ActiveDesktopWindow();
    const std::vector<tb::DesktopEntry> entries = tb::ApplicationEntries();
    std::map<std::string, std::size_t> byKey;  // pid (or class) -> index in out
    for (const auto& w : tvx::desktop::ApplicationWindows()) {
        // A window without a process number cannot be compared with `leaveOut` and is kept.
        if (w.pid > 0 && leaveOut.count(w.pid)) continue;
        // Windows without a process number are grouped by class. The prefix keeps a class named
        // "1234" apart from process 1234.
        const std::string key = w.pid > 0 ? std::to_string(w.pid) : "class:" + w.className;
        auto it = byKey.find(key);
        if (it == byKey.end()) {
            DesktopApplication app;
            app.pid = w.pid;
            app.window = w.id;
            std::string program;
            if (w.pid > 0) {
                std::string exe;
                // The link can be unreadable, for example for another user's process. `program`
                // then stays empty and the entry is sought by the window's names alone.
                if (tvx::files::readLinkText("/proc/" + std::to_string(w.pid) + "/exe", &exe))
                    program = lastComponent(exe);
            }
            if (const tb::DesktopEntry* e = entryOfWindow(w, program, entries)) {
                app.entry = e->path;
                app.name = tb::LSCopyDisplayNameForPath(app.entry);
            }
            if (app.name.empty()) app.name = !w.className.empty() ? w.className : w.title;
            // Nothing is recorded under the key yet, so a later window of the same process that
            // does have a name can still bring the application in.
            if (app.name.empty()) continue;
            it = byKey.emplace(key, out.size()).first;
            out.push_back(std::move(app));
        }
        // The map holds positions and not pointers, because push_back may move the elements of
        // `out`.
        DesktopApplication& app = out[it->second];
        if (w.id == active) {
            app.active = true;
            app.window = w.id;  // the front window is the one brought back
        }
    }
    return out;
}

// Looks through the present process list, so the answer is empty once the process has ended.
std::optional<tb::bus::ProcessRecord> ProcessWithSerialNumber(std::uint64_t psn) {
    for (auto& p : tb::bus::ProcessList()) {
        const auto s = tb::bus::serialNumberOf(p);
        if ((std::uint64_t(s.highLongOfPSN) << 32 | s.lowLongOfPSN) == psn) return std::move(p);
    }
    return std::nullopt;
}

// The items are found by command, so their place in the menu does not matter. `found` is the menu
// that holds the item, and a command that is not there is passed over.
void RefreshDockMarks(PopulateRecord&, tb::MenuRef menu) {
    const tb::DockState dock = tb::CopyDockState();
    const std::pair<tb::MenuCommand, bool> marks[] = {{tb::fourCC("dokm"), dock.magnification},
                                                      {tb::fourCC("dokh"), dock.autoHide}};
    for (const auto& [command, on] : marks) {
        tb::MenuRef found = nullptr;
        tb::MenuItemIndex index = 0;
        if (tb::GetIndMenuItemWithCommandID(menu, command, &found, &index))
            tb::SetItemMark(found, index, on ? tb::kMenuCheckMark : tb::kMenuNoMark);
    }
}

std::string NetworkPreferencesPath() {
    return tb::domainLibrary(tb::FolderDomain::System) + "/Preferences/SystemConfiguration/preferences.plist";
}

// Takes the locations from NetworkManager where it is available, else from the sets in the network
// preferences. Either way an item carries the number that SwitchNetworkLocation takes.
void PopulateLocationsMenu(PopulateRecord&, tb::MenuRef menu) {
    clearMenu(menu);
    const tb::BundleRef bundle = ModuleBundle();
    struct Location {
        std::string name;
        std::uint32_t number;
        bool current;
    };
    std::vector<Location> locations;
    if (tvx::desktop::NetworkManagerAvailable()) {
        // NetworkManager's saved connections are the locations; the active ones are current.
        for (const auto& l : tvx::desktop::NetworkLocations())
            locations.push_back(Location{l.name, l.number, l.current});
    } else {
        auto prefs = tb::readPlistFile(NetworkPreferencesPath(), nullptr, 4 * 1024 * 1024);
        // Without readable preferences the menu stays empty, without even the item for the network
        // preferences.
        if (!prefs || !prefs->isDict()) return;
        const std::string* current = prefs->findString("CurrentSet");
        if (const tb::PlistDict* sets = prefs->findDict("Sets")) {
            for (const auto& [key, set] : *sets) {
                const std::string* name = set.findString("UserDefinedName");
                if (!name) continue;
                // The set's key is its number, and CurrentSet names a set by path: for key "3" the
                // set is current when CurrentSet is "/Sets/3".
                locations.push_back(Location{LocalizedText(bundle, *name),
                                             std::uint32_t(std::strtoul(key.c_str(), nullptr, 10)),
                                             current && *current == "/Sets/" + key});
            }
        }
    }
    std::stable_sort(locations.begin(), locations.end(),
                     [](const Location& a, const Location& b) { return lessNoCase(a.name, b.name); });
    for (const auto& l : locations) {
        const auto index = appendItem(menu, l.name, kTitled, kCmdSetLocation);
        if (!index) continue;
        if (l.current) tb::SetItemMark(menu, index, tb::kMenuCheckMark);
        SetItemUInt32(menu, index, kPropLocationSet, l.number);
    }
    // The preferences program has no network pane on a desktop: its network settings are its own.
    if (tb::IsDesktopHost()) return;
    appendItem(menu, "", tb::kMenuItemAttrSeparator, 0);
    appendItem(menu, LocalizedText(bundle, "NetworkPreferences"), kTitled, tb::fourCC("nprf"));
}

// TB_SCSELECT counts only when it holds an absolute path; an unset, empty or relative value leads
// to the toolbox's own tb-scselect.
std::string LocationSwitcherPath() {
    if (const char* p = std::getenv("TB_SCSELECT"); p && *p == '/') return p;
    return tb::toolboxProgramPath("tb-scselect");
}

// `set` is the number PopulateLocationsMenu stored with the item. Choosing the location that is
// already current does nothing on either route.
void SwitchNetworkLocation(std::uint32_t set) {
    if (tvx::desktop::NetworkManagerAvailable()) {
        for (const auto& l : tvx::desktop::NetworkLocations())
            if (l.number == set && l.current) return;
        // NetworkManager switches while the host goes on.
        if (!tvx::desktop::ActivateNetworkLocation(set))
            LogLine("NetworkManager did not take the switch to connection " + std::to_string(set));
        return;
    }
    auto prefs = tb::readPlistFile(NetworkPreferencesPath(), nullptr, 4 * 1024 * 1024);
    if (!prefs || !prefs->isDict()) return;
    const std::string* current = prefs->findString("CurrentSet");
    // Preferences that name no current set start no switch, just as when `set` is already the
    // current one.
    if (!current || *current == "/Sets/" + std::to_string(set)) return;
    // The host goes on while the switch runs; its end goes to the diagnostics.
    tb::SpawnProgramReporting({LocationSwitcherPath(), std::to_string(set)}, {}, [set](int status) {
        // Runs after SwitchNetworkLocation has returned, which is why `set` is captured by value.
        LogLine("location switch to set " + std::to_string(set) + " ended with status " +
                std::to_string(status));
    });
}

}  // namespace halvard
