#include "menutools/halvard/Commands.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unicode/udat.h>
#include <unicode/ustring.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "menutools/appsettings/AppSettings.h"
#include "menutools/halvard/DynamicMenus.h"
#include "menutools/halvard/FinderEvents.h"
#include "menutools/halvard/FolderMenus.h"
#include "menutools/halvard/FolderScanner.h"
#include "menutools/halvard/HalvardState.h"
#include "menutools/halvard/ItemProperties.h"
#include "menutools/halvard/ObjectCopy.h"
#include "menutools/halvard/PopulateRegistry.h"
#include "platform/desktop/FileManager.h"
#include "platform/desktop/Windows.h"
#include "platform/files/FileWrite.h"
#include "platform/files/Folders.h"
#include "platform/toolbox/Alias.h"
#include "platform/toolbox/DesktopEntry.h"
#include "platform/toolbox/Dialogs.h"
#include "platform/toolbox/Folders.h"
#include "platform/toolbox/Launch.h"
#include "platform/toolbox/LaunchServices.h"
#include "platform/toolbox/Menus.h"
#include "platform/toolbox/RecentItems.h"
#include "platform/toolbox/Scrap.h"
#include "platform/toolbox/bus/Session.h"

namespace halvard {

namespace {

using tvx::files::FileRef;

constexpr std::size_t kScriptPathCap = 8999;
constexpr std::size_t kScriptLineCap = 1023;
constexpr std::size_t kAddressTextCap = 299;

std::string nameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string parentOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string join(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

bool sameItem(const std::string& a, const std::string& b) {
    struct stat x {
    }, y{};
    return ::lstat(a.c_str(), &x) == 0 && ::lstat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev &&
           x.st_ino == y.st_ino;
}

// The first line of a file, at most the cap; empty when it cannot be read.
std::string firstLine(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {};
    struct stat st {};
    std::string line;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        char buf[kScriptLineCap + 1];
        ssize_t n;
        do n = ::read(fd, buf, sizeof buf - 1);
        while (n < 0 && errno == EINTR);
        if (n > 0) {
            line.assign(buf, std::size_t(n));
            if (const auto nl = line.find('\n'); nl != std::string::npos) line.resize(nl + 1);
        }
    }
    ::close(fd);
    return line;
}

// A script runs only from a regular file the user may execute on a file system that allows it.
bool mayRunAsScript(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) != 0) return false;
    struct statvfs vfs {};
    if (::statvfs(path.c_str(), &vfs) != 0 || (vfs.f_flag & ST_NOEXEC)) return false;
    return true;
}

// Moves an item and its own companion ("._name") together, replacing nothing: a companion name
// taken at the destination (which would pair the item with another item's Finder information) is
// a clash like the item's own name, and nothing moves.
tb::OSStatus moveWithCompanion(const std::string& from, const std::string& to) {
    const std::string companion = tvx::files::companionPath(from);
    const std::string toCompanion = tvx::files::companionPath(to);
    const bool hasCompanion = !companion.empty() && tvx::files::isAppleDoubleCompanion(companion);
    struct stat st {};
    if (!toCompanion.empty() && ::lstat(toCompanion.c_str(), &st) == 0) return dupFNErr;
    if (hasCompanion) {
        if (const auto moved = tvx::files::moveNoReplace(companion, toCompanion); moved != tvx::kPlatformOK)
            return OSStatusFromFiles(moved);
    }
    const tb::OSStatus result = OSStatusFromFiles(tvx::files::moveNoReplace(from, to));
    if (result != tb::noErr && hasCompanion) tvx::files::moveNoReplace(toCompanion, companion);
    return result;
}

tb::OSStatus fromLaunch(tvx::PlatformStatus st) {
    if (st == tvx::kPlatformOK) return tb::noErr;
    if (st == tb::kLSNotFound) return fnfErr;
    return -10810;  // the launch failed
}

// The items folder (made when missing).
std::optional<FileRef> itemsFolder() {
    const auto url = CopySpecialFolderURL(tb::FolderDomain::User, tb::kDomainLibraryFolderType,
                                          std::string("%@/") + kItemsFolderName);
    if (!url) return std::nullopt;
    if (::mkdir(url->c_str(), 0755) != 0 && errno != EEXIST) return std::nullopt;
    FileRef ref;
    if (tvx::files::makeRefFromPath(*url, &ref) != tvx::kPlatformOK) return std::nullopt;
    return ref;
}

// A folder opens in the Finder when one runs, else in the desktop's file manager
// (FileManager1.ShowFolders), else as the desktop opens anything.
tvx::PlatformStatus openFolder(const std::string& path) {
    if (!ToolboxFinderRunning() && tvx::desktop::ShowFolders({path})) return tvx::kPlatformOK;
    return tb::LSOpenItem(path);
}

void launchSystemPreferences(const FileRef& pane) {
    std::string app;
    if (tb::LSFindApplication(tb::fourCC("sprf"), "com.apple.systempreferences", &app) == tvx::kPlatformOK ||
        ::access("/Applications/System Preferences.app/", F_OK) == 0) {
        if (app.empty()) app = "/Applications/System Preferences.app";
        tb::LSOpenApplication(app, {pane.path}, tb::kLSLaunchDontAddToRecents);
        return;
    }
    tb::LSOpenItem(pane.path, tb::kLSLaunchDontAddToRecents);
}

void switchLocation(std::uint32_t set);

// An item is not added where one of its name is already there (its alias, or another item).
void alertAlreadyInItems(const FileRef& item) {
    const tb::BundleRef bundle = ModuleBundle();
    std::string text = LocalizedText(
        bundle, "Could not add \"%@\" to Halvard Items - an item with the same name is already there.");
    if (const auto at = text.find("%@"); at != std::string::npos) text.replace(at, 2, nameOf(item.path));
    std::int16_t hit = 0;
    tb::StandardAlert(tb::kAlertCautionAlert, LocalizedText(bundle, "Add Failed"), text, &hit);
}

// Sends the same command again with another menu, as if chosen there.
tb::OSStatus resend(const tb::HICommand& command, tb::MenuRef menu, const tb::Event& event) {
    tb::HICommand again = command;
    again.menu = menu;
    again.index = 0;
    if (menu) {
        tb::MenuRef found = nullptr;
        tb::MenuItemIndex index = 0;
        if (tb::GetIndMenuItemWithCommandID(menu, command.commandID, &found, &index) && found == menu)
            again.index = index;
    }
    const auto context = event.param<std::uint32_t>(tb::kEventParamMenuContext).value_or(0);
    const auto mods = event.param<std::uint32_t>(tb::kEventParamKeyModifiers).value_or(0);
    return tb::ProcessHICommandWithContext(again, context, mods);
}

bool isHostMenuCommand(tb::MenuCommand c) {
    return c == tb::fourCC("hide") || c == tb::fourCC("hido") || c == tb::fourCC("shal") ||
           c == tb::fourCC("Sxx1");
}

tb::OSStatus handleCommand(const tb::Event& event, const tb::HICommand& command) {
    const bool fromMenu = (command.attributes & tb::kHICommandFromMenu) && command.menu && command.index;
    auto itemRef = [&]() -> std::optional<FileRef> {
        if (!fromMenu) return std::nullopt;
        return GetItemFileRef(command.menu, command.index);
    };
    auto selection = [&]() -> std::vector<FileRef> {
        if (!command.menu || !command.index) return {};
        return GetItemFileRefs(command.menu, command.index).value_or(std::vector<FileRef>{});
    };
    switch (command.commandID) {
        case kCmdOpen: {
            if (auto ref = itemRef()) {
                if (ModifierMeansReveal(event)) {
                    RevealInFinder(*ref);
                } else if (OpenMenuItemTarget(*ref) == fnfErr) {
                    RunMenuPopulators(command.menu);
                }
            }
            return tb::noErr;
        }
        case kCmdOpenPane: {
            if (auto ref = itemRef()) {
                if (ModifierMeansReveal(event))
                    RevealInFinder(*ref);
                else if (PaneHardwareTestPasses(ref->path))  // answered already where its menu showed
                    launchSystemPreferences(*ref);
            }
            return tb::noErr;
        }
        case kCmdCustomize: {
            if (auto v = AppPrefsCopyValue(kHalvardDomain, kAppPrefsGlobalID, "HVEditorPath");
                v && v->isString())
                if (!v->asString().empty() && v->asString()[0] == '/') tb::LSOpenItem(v->asString());
            return tb::noErr;
        }
        case kCmdRevealItems:
            if (auto folder = itemsFolder()) openFolder(folder->path);
            return tb::noErr;
        case kCmdGather:
            GatherItemsIntoFolder(selection());
            return tb::noErr;
        case kCmdMoveTo: {
            const auto dest =
                command.menu ? GetItemPath(command.menu, command.index, kPropMoveTo) : std::nullopt;
            FileRef folder;
            if (dest && tvx::files::makeRefFromPath(*dest, &folder) == tvx::kPlatformOK)
                for (const auto& item : selection())
                    if (IsMovableItem(item)) MoveItemToFolder(item, folder);
            return tb::noErr;
        }
        case kCmdOpenWith: {
            const auto app =
                command.menu ? GetItemPath(command.menu, command.index, kPropOpenWith) : std::nullopt;
            const auto items = selection();
            if (app && !items.empty()) {
                std::vector<std::string> docs;
                for (const auto& i : items) docs.push_back(i.path);
                tb::LSOpenApplication(*app, docs);
            }
            return tb::noErr;
        }
        case kCmdAddToItems:
            if (auto folder = itemsFolder())
                for (const auto& item : selection())
                    if (CreateAliasInFolder(item, *folder) == dupFNErr) alertAlreadyInItems(item);
            return tb::noErr;
        case kCmdSetDesktopPicture: {
            const auto items = selection();
            if (!items.empty()) SetDesktopPicture(items.front(), 0);
            return tb::eventNotHandledErr;
        }
        case kCmdClearRecentFolders:
            tb::LSRemoveRecentItems(tb::kRecentFolders);
            return tb::eventNotHandledErr;
        case kCmdClearRecentItems:
            if (fromMenu) {
                using RemoveProc = int (*)(int);
                static auto remove =
                    reinterpret_cast<RemoveProc>(::dlsym(RTLD_DEFAULT, "_LSRemoveRecentItems"));
                const tb::MenuItem* item = tb::GetMenuItem(command.menu, command.index);
                if (remove && item) {
                    if (item->refCon == 0) {
                        remove(tb::kRecentApplications);
                        remove(tb::kRecentDocuments);
                    } else if (item->refCon == 1 || item->refCon == 2) {
                        remove(int(item->refCon));
                    }
                }
            }
            return tb::eventNotHandledErr;
        case kCmdSetLocation:
            if (fromMenu)
                if (auto set = GetItemUInt32(command.menu, command.index, kPropLocationSet))
                    switchLocation(*set);
            return tb::eventNotHandledErr;
        case kCmdSwitchProcess:
            if (fromMenu) {
                const auto mods = event.param<std::uint32_t>(tb::kEventParamKeyModifiers).value_or(0);
                const auto psn = GetItemUInt64(command.menu, command.index, kPropProcess);
                const auto window = GetItemUInt32(command.menu, command.index, kPropWindow);
                if ((psn || window) && (mods & tb::cmdKey))
                    if (auto ref = GetItemFileRef(command.menu, command.index)) RevealInFinder(*ref);
                if (psn) {
                    if (auto process = ProcessWithSerialNumber(*psn)) tb::bus::ActivateProcess(*process);
                } else if (window) {
                    tvx::desktop::ActivateDesktopWindow(*window);
                }
            }
            return tb::eventNotHandledErr;
        case kCmdCopyIP:
            if (fromMenu) {
                const tb::MenuItem* item = tb::GetMenuItem(command.menu, command.index);
                if (item) {
                    std::string text = item->title.substr(0, kAddressTextCap);
                    tb::ClearCurrentScrap();
                    tb::PutScrapFlavor(tb::kScrapFlavorTypeText,
                                       std::vector<std::uint8_t>(text.begin(), text.end()));
                }
            }
            return tb::eventNotHandledErr;
        default:
            break;
    }
    if (isHostMenuCommand(command.commandID) && fromMenu) {
        for (tb::MenuRef m : tb::MenuBarMenus()) {
            tb::MenuRef found = nullptr;
            tb::MenuItemIndex index = 0;
            if (tb::GetIndMenuItemWithCommandID(m, command.commandID, &found, &index) && found == m) {
                if (m == command.menu) return tb::eventNotHandledErr;
                return resend(command, m, event);
            }
        }
        return tb::eventNotHandledErr;
    }
    if (tb::IsSystemCommand(command.commandID) && fromMenu) {
        tb::MenuRef apple = State().appleMenu;
        if (!apple || command.menu == apple) return tb::eventNotHandledErr;
        return resend(command, apple, event);
    }
    return tb::eventNotHandledErr;
}

}  // namespace

std::string ScriptLogPath() {
    std::string base;
    if (const char* s = std::getenv("XDG_STATE_HOME"); s && *s == '/') {
        base = s;
    } else if (const char* h = std::getenv("HOME"); h && *h == '/') {
        base = std::string(h) + "/.local/state";
    } else {
        return {};
    }
    return base + "/halvard/scripts.log";
}

void AppendScriptLogLine(const std::string& log, const std::string& line) {
    if (log.empty()) return;
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::string text = line + "\n";
    [[maybe_unused]] const ssize_t n = ::write(fd, text.data(), text.size());
    ::close(fd);
}

std::vector<std::string> ScriptCommandLine(const std::string& line) {
    if (line.size() < 2 || line.compare(0, 2, "#!") != 0 || line.size() > kScriptLineCap) return {};
    std::string rest = line.substr(2);
    if (const auto lf = rest.rfind('\n'); lf != std::string::npos) rest.erase(lf, 1);
    if (const auto cr = rest.rfind('\r'); cr != std::string::npos) rest.erase(cr, 1);
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < rest.size()) {
        while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t')) ++i;
        const std::size_t start = i;
        while (i < rest.size() && rest[i] != ' ' && rest[i] != '\t') ++i;
        if (i > start) words.push_back(rest.substr(start, i - start));
    }
    if (words.empty() || words[0][0] != '/' || words[0].find('\0') != std::string::npos) return {};
    return words;
}

tb::OSStatus OpenMenuItemTarget(const FileRef& item) {
    tb::LSItemInfo info;
    if (tb::LSCopyItemInfoForPath(item.path, &info) != tvx::kPlatformOK)
        return fromLaunch(tb::LSOpenItem(item.path));
    if (info.flags & tb::kLSItemInfoIsAliasFile) {
        std::string target;
        if (!tb::ResolveAliasFile(item.path, &target, nullptr)) return fnfErr;
        // What an alias leads to is opened by the same rule: an entry that is not trusted shows.
        FileRef original;
        if (tb::LSOpenItem(target) == tb::kLSUntrustedEntry &&
            tvx::files::makeRefFromPath(target, &original) == tvx::kPlatformOK)
            RevealInFinder(original);
        return tb::noErr;
    }
    if ((info.flags & tb::kLSItemInfoIsPlainFile) && item.path.size() <= kScriptPathCap) {
        auto words = ScriptCommandLine(firstLine(item.path));
        if (!words.empty() && mayRunAsScript(item.path)) {
            words.push_back(item.path);
            const std::string log = ScriptLogPath();
            if (!log.empty()) {
                const std::string folder = parentOf(log);
                ::mkdir(parentOf(folder).c_str(), 0700);
                ::mkdir(folder.c_str(), 0700);
            }
            // The host goes on at once; the script's end is written after its output.
            const std::string script = item.path;
            tb::SpawnProgramReporting(words, log, [log, script](int status) {
                AppendScriptLogLine(log, script + ": ended with status " + std::to_string(status));
            });
            return tb::noErr;
        }
    }
    if ((info.flags & tb::kLSItemInfoIsContainer) && !(info.flags & tb::kLSItemInfoIsPackage))
        return fromLaunch(openFolder(item.path));
    // A desktop entry that is not trusted is shown where it lies, never run: known by the MIME
    // database's word (its name in any case, or its content), as the desktop's opener knows one.
    if (!(info.flags & tb::kLSItemInfoIsApplication) && tb::IsDesktopEntryFile(item.path)) {
        RevealInFinder(item);
        return tb::noErr;
    }
    return fromLaunch(tb::LSOpenItem(item.path));
}

tb::OSStatus MoveItemToFolder(const FileRef& item, const FileRef& destination) {
    struct stat src {
    }, dst{};
    if (::lstat(item.path.c_str(), &src) != 0) return fnfErr;
    if (::stat(destination.path.c_str(), &dst) != 0) return fnfErr;
    if (!S_ISDIR(dst.st_mode)) return errFSNotAFolder;
    tb::OSStatus st = tb::noErr;
    if (src.st_dev == dst.st_dev) {
        st = moveWithCompanion(item.path, join(destination.path, nameOf(item.path)));
    } else {
        FileRef copy;
        st = CopyObject(item, destination, &copy);
        if (st == tb::noErr) {
            std::string trashed;
            const auto t = tvx::files::moveToTrash(item.path, &trashed);
            if (t != tvx::kPlatformOK) LogLine("Cannot move " + item.path + " to the trash");
        }
    }
    if (st == dupFNErr) {
        const tb::BundleRef bundle = ModuleBundle();
        std::int16_t hit = 0;
        tb::StandardAlert(
            tb::kAlertCautionAlert, LocalizedText(bundle, "Move Failed"),
            LocalizedText(bundle,
                          "Could not move the selected item(s) into the destination folder - an item "
                          "with the same name already exists."),
            &hit);
    }
    return st;
}

tb::OSStatus CreateAliasInFolder(const FileRef& item, const FileRef& folder) {
    if (item.isNull() || folder.isNull()) return tb::paramErr;
    const std::string link = join(folder.path, nameOf(item.path));
    // symlink(2) never replaces: a name that is taken makes nothing.
    if (::symlink(item.path.c_str(), link.c_str()) != 0)
        return OSStatusFromFiles(tvx::files::writeStatusFromErrno(errno));
    return tb::noErr;
}

std::string GatherFolderName(std::int64_t unixTime) {
    UErrorCode err = U_ZERO_ERROR;
    std::string text;
    UDateFormat* fmt = udat_open(UDAT_MEDIUM, UDAT_MEDIUM, nullptr, nullptr, -1, nullptr, 0, &err);
    if (U_SUCCESS(err) && fmt) {
        UChar buf[256];
        const int32_t n = udat_format(fmt, double(unixTime) * 1000.0, buf, 255, nullptr, &err);
        if (U_SUCCESS(err) && n > 0) {
            char out[1024];
            int32_t len = 0;
            u_strToUTF8(out, sizeof out, &len, buf, std::min<int32_t>(n, 255), &err);
            if (U_SUCCESS(err)) text.assign(out, std::size_t(len));
        }
    }
    if (fmt) udat_close(fmt);
    if (text.empty()) text = std::to_string(unixTime);
    for (char& c : text)
        if (c == ':' || c == '/') c = '.';
    std::string format = LocalizedText(ModuleBundle(), "GatherHint");
    if (format == "GatherHint") format = "Gathered %@";
    if (const auto at = format.find("%@"); at != std::string::npos) format.replace(at, 2, text);
    for (char& c : format)
        if (c == '/' || c == '\0') c = '.';
    return format;
}

void GatherItemsIntoFolder(const std::vector<FileRef>& items) {
    bool any = false;
    for (const auto& i : items) any = any || IsMovableItem(i);
    if (!any) return;
    const std::string parent = parentOf(items.front().path);
    const std::string folder = join(parent, GatherFolderName(std::time(nullptr)));
    if (::mkdir(folder.c_str(), 0755) != 0) return;  // created exclusively
    FileRef dest;
    if (tvx::files::makeRefFromPath(folder, &dest) != tvx::kPlatformOK) return;
    for (const auto& i : items)
        if (IsMovableItem(i)) MoveItemToFolder(i, dest);
}

bool IsMovableItem(const FileRef& item) {
    struct Protected {
        tb::FolderDomain domain;
        std::uint32_t type;
    };
    static const Protected kProtected[] = {
        {tb::FolderDomain::User, tb::kDesktopFolderType},
        {tb::FolderDomain::User, tb::kUsersFolderType},
        {tb::FolderDomain::System, tb::kUsersFolderType},
        {tb::FolderDomain::Local, tb::kUsersFolderType},
        {tb::FolderDomain::User, tb::kCurrentUserFolderType},
        {tb::FolderDomain::System, tb::kCurrentUserFolderType},
        {tb::FolderDomain::Local, tb::kCurrentUserFolderType},
        {tb::FolderDomain::User, tb::kDomainLibraryFolderType},
        {tb::FolderDomain::System, tb::kDomainLibraryFolderType},
        {tb::FolderDomain::Local, tb::kDomainLibraryFolderType},
        {tb::FolderDomain::System, tb::kSystemFolderType},
        {tb::FolderDomain::User, tb::kTrashFolderType},
        {tb::FolderDomain::System, tb::kTrashFolderType},
        {tb::FolderDomain::Local, tb::kTrashFolderType},
    };
    for (const auto& p : kProtected) {
        std::string path;
        if (tb::FindFolder(p.domain, p.type, false, &path) != tvx::kPlatformOK) continue;
        if (sameItem(path, item.path)) return false;
    }
    return true;
}

bool HasWriteAccess(const FileRef& item) {
    return ::faccessat(AT_FDCWD, item.path.c_str(), W_OK, AT_EACCESS) == 0;
}

bool ModifierMeansReveal(const tb::Event& event) {
    tb::HICommand command;
    if (event.get(tb::kEventParamDirectObject, &command) != tb::noErr) return false;
    if (!(command.attributes & tb::kHICommandFromMenu)) return false;
    const auto context = event.param<std::uint32_t>(tb::kEventParamMenuContext);
    const auto mods = event.param<std::uint32_t>(tb::kEventParamKeyModifiers);
    if (State().laterSystem && context) {
        if (*context & tb::kMenuContextKeyMatching) return false;
        return mods && (*mods & tb::cmdKey);
    }
    std::uint32_t expected = 0;
    if (const tb::MenuItem* item = tb::GetMenuItem(command.menu, command.index); item && item->keyChar) {
        if (!(item->modifiers & tb::kMenuNoCommandModifier)) expected |= tb::cmdKey;
        if (item->modifiers & tb::kMenuShiftModifier) expected |= tb::shiftKey;
        if (item->modifiers & tb::kMenuOptionModifier) expected |= tb::optionKey;
        if (item->modifiers & tb::kMenuControlModifier) expected |= tb::controlKey;
    }
    return mods && (*mods & tb::cmdKey) && (*mods & 0x1B00u) != expected;
}

tb::OSStatus HandleMenuEvent(tb::EventHandlerCallRef, tb::EventRef event, void*) {
    if (!event) return tb::eventNotHandledErr;
    if (event->eventClass() == tb::kEventClassMenu && event->kind() == tb::kEventMenuOpening) {
        const auto first = event->param<bool>(tb::kEventParamMenuFirstOpen);
        const auto menu = event->param<tb::MenuRef>(tb::kEventParamDirectObject);
        if (first && *first && menu && *menu) RunMenuPopulators(*menu);
        return tb::eventNotHandledErr;
    }
    if (event->eventClass() == tb::kEventClassCommand && event->kind() == tb::kEventCommandProcess) {
        tb::HICommand command;
        if (event->get(tb::kEventParamDirectObject, &command) != tb::noErr) return tb::eventNotHandledErr;
        return handleCommand(*event, command);
    }
    return tb::eventNotHandledErr;
}

namespace {
void switchLocation(std::uint32_t set) {
    SwitchNetworkLocation(set);
}
}  // namespace

}  // namespace halvard
