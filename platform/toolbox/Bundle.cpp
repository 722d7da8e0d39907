/*
 * Finds bundles by path, reads their information dictionary and answers questions about their
 * contents. One registry, guarded by a mutex, keeps a reference to each bundle it holds, keyed by
 * path without a trailing slash, and also remembers the main bundle. Opening, bare and
 * desktop-entry bundles share that map, and a real bundle takes the place of a bare one at the
 * same path. The lookups in a bundle work from its stored path and dictionary, and string tables
 * are loaded on first use.
 */
#include "platform/toolbox/Bundle.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/files/Paths.h"
#include "platform/toolbox/DesktopEntry.h"

namespace tb {

namespace {

// mutex guards all the other fields. It is not recursive, so no code may call Bundle::open, bare
// or main while holding it.
struct Registry {
    std::mutex mutex;
    std::map<std::string, BundleRef> bundles;  // by folder
    BundleRef main;
    bool mainChosen = false;
};

Registry& registry() {
    static Registry* r = new Registry;  // lives to the end of the process, as bundles do
    return *r;
}

bool isFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string withoutTrailingSlash(std::string p) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

std::string executableOfProcess() {
    return tvx::files::runningProgramPath();
}

// Gives "/" for "/a" and for a name without a slash, so a loop that climbs with it ends at the
// root.
std::string parentOf(const std::string& p) {
    const std::size_t slash = p.rfind('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return p.substr(0, slash);
}

// Tries the environment, then the location of the executable, then a bare bundle. A named folder
// that cannot be opened falls through to the next choice.
BundleRef chooseMain() {
    if (const char* named = std::getenv("TB_MAIN_BUNDLE"); named && *named == '/') {
        if (auto b = Bundle::open(named)) return b;
    }
    const std::string exe = executableOfProcess();
    // "<bundle>/Contents/Linux/<exe>"
    const std::string linuxDir = parentOf(exe);
    const std::string contents = parentOf(linuxDir);
    // For "/opt/Foo.app/Contents/Linux/Foo" the two parents are "/opt/Foo.app/Contents/Linux" and
    // "/opt/Foo.app/Contents", so "/opt/Foo.app" is opened. The folder's extension plays no part.
    if (linuxDir.size() > 6 && linuxDir.ends_with("/Linux") && contents.ends_with("/Contents")) {
        if (auto b = Bundle::open(parentOf(contents))) return b;
    }
    // A program outside any bundle is its own item: two programs of one folder are two applications.
    return Bundle::bare(exe.empty() ? std::string("/") : exe);
}

}  // namespace

std::uint32_t fourCharCode(std::string_view text) {
    if (text.size() != 4) return 0;
    std::uint32_t c = 0;
    // The first character ends up in the highest byte: "APPL" gives 0x4150504C. Reading as
    // unsigned char keeps bytes above 0x7F from sign-extending over the others.
    for (unsigned char ch : text) c = (c << 8) | ch;
    return c;
}

std::string fourCharText(std::uint32_t code) {
    std::string s(4, ' ');
    for (int i = 0; i < 4; ++i) s[std::size_t(i)] = char((code >> (24 - 8 * i)) & 0xFF);
    return s;
}

bool hasBundleExtension(std::string_view name) {
    for (std::string_view ext : {".app", ".prefPane", ".grwmodule", ".plugin"}) {
        // The name must be longer than the extension, so ".app" alone does not count. Case
        // matters.
        if (name.size() > ext.size() && name.ends_with(ext)) return true;
    }
    return false;
}

BundleRef Bundle::open(const std::string& folderIn) {
    if (folderIn.empty() || folderIn[0] != '/') return nullptr;
    const std::string folder = withoutTrailingSlash(folderIn);
    auto& r = registry();
    {
        std::lock_guard<std::mutex> g(r.mutex);
        auto it = r.bundles.find(folder);
        // A bare entry is passed over, so a path first seen as a plain item can still become a
        // real bundle.
        if (it != r.bundles.end() && !it->second->bare_) return it->second;
    }
    if (!isFolder(folder)) return nullptr;
    auto info = readPlistFile(folder + "/Contents/Info.plist", nullptr, kInfoPlistCap);
    // A property list whose top level is no dictionary is treated like a missing one.
    Plist dict = info && info->isDict() ? std::move(*info) : Plist::dict();
    auto b = std::make_shared<Bundle>(folder, std::move(dict), false);
    std::lock_guard<std::mutex> g(r.mutex);
    auto [it, inserted] = r.bundles.insert_or_assign(folder, b);
    (void)inserted;
    return it->second;
}

BundleRef Bundle::bare(const std::string& pathIn) {
    const std::string path = withoutTrailingSlash(pathIn);
    auto& r = registry();
    std::lock_guard<std::mutex> g(r.mutex);
    auto it = r.bundles.find(path);
    // Returns whatever is registered at the path, even a real bundle, so the result is not certain
    // to be bare.
    if (it != r.bundles.end()) return it->second;
    auto b = std::make_shared<Bundle>(path, Plist::dict(), true);
    r.bundles.emplace(path, b);
    return b;
}

BundleRef Bundle::forApplication(const std::string& pathIn) {
    if (pathIn.empty() || pathIn[0] != '/') return nullptr;
    std::string path = withoutTrailingSlash(pathIn);
    // Something inside a bundle stands for that bundle.
    for (std::string up = path; up.size() > 1; up = parentOf(up)) {
        if (hasBundleExtension(up) && isFolder(up)) {
            path = up;
            break;
        }
    }
    if (isFolder(path)) {
        BundleRef b = open(path);
        // Other extensions, such as ".plugin", count only when their package type is 'APPL'.
        const bool application = path.ends_with(".app") || (b && b->packageType() == fourCharCode("APPL"));
        return application ? b : nullptr;
    }
    if (!DesktopEntryTrusted(path)) return nullptr;
    // The entry is read on each call, before the registry is asked, so a file that no longer
    // describes an application gives null even if it is registered.
    auto entry = ReadDesktopEntry(path);
    if (!entry || !entry->application) return nullptr;
    auto& r = registry();
    {
        std::lock_guard<std::mutex> g(r.mutex);
        if (auto it = r.bundles.find(path); it != r.bundles.end() && !it->second->bare_) return it->second;
    }
    PlistDict info;
    if (!entry->id.empty()) info.emplace("CFBundleIdentifier", Plist::string(entry->id));
    if (!entry->name.empty()) info.emplace("CFBundleName", Plist::string(entry->name));
    info.emplace("CFBundlePackageType", Plist::string("APPL"));
    // Marked as not bare so that withIdentifier can find it. The dictionary is made up from the
    // entry, which lets identifier and packageType work as for a folder.
    auto b = std::make_shared<Bundle>(path, Plist::dict(std::move(info)), false);
    std::lock_guard<std::mutex> g(r.mutex);
    return r.bundles.insert_or_assign(path, b).first->second;
}

BundleRef Bundle::main() {
    auto& r = registry();
    {
        std::lock_guard<std::mutex> g(r.mutex);
        if (r.mainChosen) return r.main;
    }
    // Runs without the lock because it calls open or bare, which take it themselves. Another
    // thread may choose meanwhile, so mainChosen is tested again and the first choice stays.
    BundleRef chosen = chooseMain();
    std::lock_guard<std::mutex> g(r.mutex);
    if (!r.mainChosen) {
        r.main = chosen;
        r.mainChosen = true;
    }
    return r.main;
}

void Bundle::setMain(BundleRef bundle) {
    auto& r = registry();
    std::lock_guard<std::mutex> g(r.mutex);
    r.main = std::move(bundle);
    // Setting null clears the choice, and the next call to main chooses afresh.
    r.mainChosen = r.main != nullptr;
}

BundleRef Bundle::withIdentifier(std::string_view identifier) {
    if (identifier.empty()) return nullptr;
    // The main bundle is asked first and wins when several share an identifier; after that the
    // first in path order does. main takes the lock itself, so this must come before the lock
    // below.
    if (auto m = main(); m && m->identifier() == identifier) return m;
    auto& r = registry();
    std::lock_guard<std::mutex> g(r.mutex);
    for (const auto& [path, b] : r.bundles) {
        if (!b->bare_ && b->identifier() == identifier) return b;
    }
    return nullptr;
}

std::string Bundle::identifier() const {
    const std::string* s = info_.findString("CFBundleIdentifier");
    return s ? *s : std::string();
}

std::uint32_t Bundle::packageType() const {
    const std::string* s = info_.findString("CFBundlePackageType");
    return s ? fourCharCode(*s) : 0;
}

std::uint32_t Bundle::signature() const {
    const std::string* s = info_.findString("CFBundleSignature");
    return s ? fourCharCode(*s) : 0;
}

// Only builds the path; whether the file exists is left to the caller.
std::string Bundle::executablePath() const {
    const std::string* s = info_.findString("CFBundleExecutable");
    // A name only: a path in it would reach outside the bundle.
    if (!s || s->empty() || s->find('/') != std::string::npos || *s == "." || *s == "..") return {};
    return path_ + "/Contents/Linux/" + *s;
}

std::string Bundle::resourcesPath() const {
    return path_ + "/Contents/Resources";
}

std::string Bundle::resourcePath(std::string_view name, std::string_view type) const {
    // Neither part may hold a slash, so the result names an item directly in the resources folder.
    // An empty type adds no dot.
    if (name.empty() || name.find('/') != std::string_view::npos ||
        type.find('/') != std::string_view::npos || name == "." || name == "..")
        return {};
    std::string p = resourcesPath() + "/" + std::string(name);
    if (!type.empty()) p += "." + std::string(type);
    // Resources are files, or folders that stand as one item (an application, an rtfd text).
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) ? p : std::string();
}

}  // namespace tb

namespace tb {

std::string Bundle::localizedString(const std::string& key, const std::string& table) const {
    auto it = tables_.find(table);
    if (it == tables_.end()) {
        const std::string file = resourcePath(table, "strings");
        auto read = file.empty() ? std::nullopt : readPlistFile(file, nullptr, kInfoPlistCap);
        // A missing or unreadable table is stored as an empty dictionary, so the disk is not tried
        // again, and a table added later goes unseen by this bundle.
        it = tables_.emplace(table, read && read->isDict() ? std::move(*read) : Plist::dict()).first;
    }
    const std::string* text = it->second.findString(key);
    return text ? *text : key;
}

}  // namespace tb
