#include "platform/toolbox/RecentItems.h"

#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <memory>

#include "platform/files/Paths.h"
#include "platform/toolbox/Bundle.h"
#include "platform/toolbox/DesktopEntry.h"
#include "platform/toolbox/LaunchServices.h"
#include "platform/toolbox/TextFile.h"

namespace tb {

namespace {

constexpr const char* kApplicationsGroup = "Applications";
constexpr const char* kFolderType = "inode/directory";

struct BookmarksDeleter {
    void operator()(GBookmarkFile* b) const { g_bookmark_file_free(b); }
};
using Bookmarks = std::unique_ptr<GBookmarkFile, BookmarksDeleter>;

// A relative or empty XDG_DATA_HOME is passed over; HOME=/home/u then gives /home/u/.local/share.
// An empty result means there is no place for a list, which RecentItemsFilePath hands on as an
// empty path.
std::string dataHome() {
    if (const char* d = std::getenv("XDG_DATA_HOME"); d && *d == '/') return d;
    if (const char* h = std::getenv("HOME"); h && *h == '/') return std::string(h) + "/.local/share";
    return {};
}

// The list as it is now; `writable` false when it exists but cannot be read as a list (it is then
// never written over).
Bookmarks readList(bool* writable = nullptr) {
    Bookmarks list(g_bookmark_file_new());
    if (writable) *writable = true;
    const std::string path = RecentItemsFilePath();
    std::string text;
    // With no path or no file the list stays empty but writable, so the first item added can
    // create the file.
    const TextFileRead read =
        path.empty() ? TextFileRead::Missing : ReadTextFile(path, kRecentListCap, &text);
    if (read == TextFileRead::Missing) return list;
    if (read != TextFileRead::Ok ||
        !g_bookmark_file_load_from_data(list.get(), text.data(), text.size(), nullptr)) {
        if (writable) *writable = false;
        // A fresh list is returned in place of one that a failed load may have partly filled;
        // callers never get null.
        return Bookmarks(g_bookmark_file_new());
    }
    return list;
}

void writeList(GBookmarkFile* list) {
    const std::string path = RecentItemsFilePath();
    if (path.empty()) return;
    // The data folder may not exist yet in a new home; if it is made here, only its owner can
    // enter it.
    g_mkdir_with_parents(dataHome().c_str(), 0700);
    g_bookmark_file_to_file(list, path.c_str(), nullptr);
}

std::string pathOfURI(const char* uri) {
    gchar* p = g_filename_from_uri(uri, nullptr, nullptr);
    std::string out = p ? p : "";
    g_free(p);
    return out;
}

std::string mimeTypeOf(GBookmarkFile* list, const char* uri) {
    gchar* m = g_bookmark_file_get_mime_type(list, uri, nullptr);
    std::string out = m ? m : "";
    g_free(m);
    return out;
}

// The later of the two times counts: modified at 100 and visited at 250 gives 250, and an entry
// with neither gives 0. The GDateTime objects belong to the list, so they are not released here.
gint64 stampOf(GBookmarkFile* list, const char* uri) {
    gint64 stamp = 0;
    if (GDateTime* m = g_bookmark_file_get_modified_date_time(list, uri, nullptr))
        stamp = std::max(stamp, g_date_time_to_unix(m));
    if (GDateTime* v = g_bookmark_file_get_visited_date_time(list, uri, nullptr))
        stamp = std::max(stamp, g_date_time_to_unix(v));
    return stamp;
}

// The kind an entry of the list counts as.
int kindOf(GBookmarkFile* list, const char* uri) {
    // The group is tested before the type, so an entry in it is an application whatever its MIME
    // type says.
    if (g_bookmark_file_has_group(list, uri, kApplicationsGroup, nullptr)) return kRecentApplications;
    return mimeTypeOf(list, uri) == kFolderType ? kRecentFolders : kRecentDocuments;
}

bool exists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

// The desktop's applications, by the program their Exec line starts (its file name).
std::map<std::string, std::string> applicationsByProgram() {
    std::map<std::string, std::string> out;
    for (const auto& e : ApplicationEntries()) {
        if (e.hidden) continue;
        std::string program = DesktopExecProgram(e.exec);
        // Exec lines may name a program by full path or by bare name; cutting to the file name
        // gives /usr/bin/gedit and gedit the same key.
        if (const auto slash = program.rfind('/'); slash != std::string::npos)
            program = program.substr(slash + 1);
        // emplace keeps the first entry found for a program; later entries starting the same
        // program are ignored.
        if (!program.empty()) out.emplace(program, e.path);
    }
    return out;
}

// The applications the list's other entries were opened with, resolved to desktop entries.
void addRegisteredApplications(GBookmarkFile* list, gchar** uris, std::map<std::string, gint64>* latest) {
    std::map<std::string, std::string> byProgram;
    bool loaded = false;
    for (gchar** u = uris; u && *u; ++u) {
        if (!g_str_has_prefix(*u, "file://")) continue;
        gsize count = 0;
        gchar** names = g_bookmark_file_get_applications(list, *u, &count, nullptr);
        for (gsize i = 0; names && i < count; ++i) {
            gchar* exec = nullptr;
            GDateTime* when = nullptr;
            if (g_bookmark_file_get_application_info(list, *u, names[i], &exec, nullptr, &when, nullptr) &&
                exec) {
                // The desktop entries are gathered only when the first registration needs them,
                // then reused for the rest of this call.
                if (!loaded) {
                    byProgram = applicationsByProgram();
                    loaded = true;
                }
                std::string program = DesktopExecProgram(exec);
                if (const auto slash = program.rfind('/'); slash != std::string::npos)
                    program = program.substr(slash + 1);
                if (auto it = byProgram.find(program); it != byProgram.end()) {
                    const gint64 stamp = when ? g_date_time_to_unix(when) : 0;
                    // A new application starts at 0 and keeps its latest time, so one registered
                    // on two documents at 100 and 300 ends at 300.
                    auto& seen = (*latest)[it->second];
                    seen = std::max(seen, stamp);
                }
            }
            // GLib hands out exec as a copy to free, and it is still null when the lookup failed;
            // the time in when stays the list's own.
            g_free(exec);
        }
        g_strfreev(names);
    }
}

std::string programName() {
    const std::string exe = tvx::files::runningProgramPath();
    return exe.empty() ? std::string("toolbox") : exe;
}

}  // namespace

std::string RecentItemsFilePath() {
    const std::string home = dataHome();
    return home.empty() ? std::string() : home + "/recently-used.xbel";
}

std::vector<RecentItem> LSCopyRecentItems(int kind) {
    std::vector<RecentItem> out;
    if (kind != kRecentApplications && kind != kRecentDocuments && kind != kRecentFolders) return out;
    Bookmarks list = readList();
    gsize count = 0;
    gchar** uris = g_bookmark_file_get_uris(list.get(), &count);
    std::map<std::string, gint64> latest;  // path -> when
    for (gchar** u = uris; u && *u; ++u) {
        if (!g_str_has_prefix(*u, "file://") || kindOf(list.get(), *u) != kind) continue;
        const std::string path = pathOfURI(*u);
        // Two differently escaped URIs can decode to one path, so the path is the key and the
        // latest stamp wins.
        if (!path.empty()) latest[path] = std::max(latest[path], stampOf(list.get(), *u));
    }
    // Must run before uris is freed, and adds to the same map, so an application both launched and
    // registered appears once.
    if (kind == kRecentApplications) addRegisteredApplications(list.get(), uris, &latest);
    g_strfreev(uris);
    std::vector<std::pair<gint64, std::string>> ordered;
    for (const auto& [path, stamp] : latest) ordered.emplace_back(stamp, path);
    // Newest first; equal stamps keep the map's order, which is by path.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [stamp, path] : ordered) {
        if (out.size() >= kRecentItemsKept) break;
        // Vanished items are skipped without counting towards the limit: if 2 of the 12 newest are
        // gone, the other 10 still fill the list.
        if (!exists(path)) continue;
        out.push_back(RecentItem{LSCopyDisplayNameForPath(path), path});
    }
    return out;
}

void LSRemoveRecentItems(int kind) {
    if (kind != kRecentApplications && kind != kRecentDocuments && kind != kRecentFolders) return;
    bool writable = true;
    Bookmarks list = readList(&writable);
    if (!writable) return;
    // The URIs are a separate copy, so removing entries does not disturb the walk over them.
    gchar** uris = g_bookmark_file_get_uris(list.get(), nullptr);
    for (gchar** u = uris; u && *u; ++u)
        if (g_str_has_prefix(*u, "file://") && kindOf(list.get(), *u) == kind)
            g_bookmark_file_remove_item(list.get(), *u, nullptr);
    g_strfreev(uris);
    writeList(list.get());
}

void LSAddRecentItem(int kind, const std::string& path) {
    if ((kind != kRecentApplications && kind != kRecentDocuments && kind != kRecentFolders) || path.empty() ||
        path[0] != '/')
        return;
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (!uri) return;
    bool writable = true;
    Bookmarks list = readList(&writable);
    if (writable) {
        LSItemInfo info;
        const bool known = LSCopyItemInfoForPath(path, &info) == tvx::kPlatformOK;
        std::string mime;
        // A package is a directory too, but it is treated as an item and not as a folder, so it
        // takes the branch below.
        if (known && (info.flags & kLSItemInfoIsContainer) && !(info.flags & kLSItemInfoIsPackage)) {
            mime = kFolderType;
        } else {
            // No content is passed, so the guess rests on the name alone.
            gchar* type = g_content_type_guess(path.c_str(), nullptr, 0, nullptr);
            gchar* asMime = type ? g_content_type_get_mime_type(type) : nullptr;
            mime = asMime ? asMime : "application/octet-stream";
            g_free(asMime);
            g_free(type);
        }
        g_bookmark_file_set_mime_type(list.get(), uri, mime.c_str());
        // A folder must stay out of the group, since kindOf would otherwise count it as an
        // application.
        if (kind == kRecentApplications && mime != kFolderType)
            g_bookmark_file_add_group(list.get(), uri, kApplicationsGroup);
        const std::string program = programName();
        // Quoting keeps a program path with spaces as one word; %u stays outside the quotes as the
        // placeholder for the URI.
        gchar* quoted = g_shell_quote(program.c_str());
        const std::string exec = std::string(quoted) + " %u";
        g_free(quoted);
        // Without a slash rfind gives npos, and adding 1 wraps to 0, so the plain name "toolbox"
        // is kept whole.
        const std::string name = program.substr(program.rfind('/') + 1);
        g_bookmark_file_add_application(list.get(), uri, name.c_str(), exec.c_str());
        GDateTime* now = g_date_time_new_now_utc();
        g_bookmark_file_set_visited_date_time(list.get(), uri, now);
        g_date_time_unref(now);
        writeList(list.get());
    }
    g_free(uri);
}

}  // namespace tb

// The caller must pass a live std::vector<tb::RecentItem>; its contents are replaced on 0 and left
// alone on -50.
extern "C" __attribute__((visibility("default"))) int _LSCopyRecentItems(int kind, void* out) {
    if (!out ||
        (kind != tb::kRecentApplications && kind != tb::kRecentDocuments && kind != tb::kRecentFolders))
        return -50;
    *static_cast<std::vector<tb::RecentItem>*>(out) = tb::LSCopyRecentItems(kind);
    return 0;
}

// An answer of 0 means the kind was accepted; it is also given when an unreadable list was left as
// it was.
extern "C" __attribute__((visibility("default"))) int _LSRemoveRecentItems(int kind) {
    if (kind != tb::kRecentApplications && kind != tb::kRecentDocuments && kind != tb::kRecentFolders)
        return -50;
    tb::LSRemoveRecentItems(kind);
    return 0;
}
