#include "platform/toolbox/DesktopEntry.h"

#include <dirent.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <set>

#include "platform/files/Paths.h"
#include "platform/toolbox/TextFile.h"

namespace tb {

namespace {

constexpr const char* kGroup = "Desktop Entry";
constexpr std::size_t kMaxEntries = 20000;
constexpr int kMaxFolderDepth = 4;

bool endsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string keyString(GKeyFile* file, const char* key) {
    gchar* v = g_key_file_get_string(file, kGroup, key, nullptr);
    std::string out = v ? v : "";
    g_free(v);
    return out;
}

bool keyBoolean(GKeyFile* file, const char* key) {
    GError* error = nullptr;
    const gboolean v = g_key_file_get_boolean(file, kGroup, key, &error);
    if (error) {
        g_error_free(error);
        return false;
    }
    return v;
}

void collect(const std::string& folder, const std::string& prefix, int depth, std::set<std::string>* ids,
             std::vector<DesktopEntry>* out) {
    DIR* d = ::opendir(folder.c_str());
    if (!d) return;
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d))
        if (e->d_name[0] != '.') names.emplace_back(e->d_name);
    ::closedir(d);
    for (const auto& n : names) {
        if (out->size() >= kMaxEntries) return;
        const std::string path = folder + "/" + n;
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            if (depth < kMaxFolderDepth) collect(path, prefix + n + "-", depth + 1, ids, out);
            continue;
        }
        if (!endsWith(n, ".desktop") || !S_ISREG(st.st_mode)) continue;
        const std::string id = prefix + n.substr(0, n.size() - 8);
        if (!ids->insert(id).second) continue;
        if (auto entry = ReadDesktopEntry(path); entry && entry->application) {
            entry->id = id;
            out->push_back(std::move(*entry));
        }
    }
}

}  // namespace

std::vector<std::string> ApplicationsFolders() {
    std::vector<std::string> out;
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    if (dataHome && *dataHome == '/')
        out.push_back(std::string(dataHome) + "/applications");
    else if (home && *home == '/')
        out.push_back(std::string(home) + "/.local/share/applications");
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    std::string list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
    std::size_t pos = 0;
    while (pos <= list.size()) {
        const std::size_t colon = list.find(':', pos);
        const std::string dir =
            list.substr(pos, colon == std::string::npos ? std::string::npos : colon - pos);
        if (!dir.empty() && dir[0] == '/') out.push_back(dir + "/applications");
        if (colon == std::string::npos) break;
        pos = colon + 1;
    }
    return out;
}

std::optional<DesktopEntry> ReadDesktopEntry(const std::string& path) {
    std::string text;
    if (ReadTextFile(path, kDesktopEntryCap, &text) != TextFileRead::Ok) return std::nullopt;
    GKeyFile* file = g_key_file_new();
    std::optional<DesktopEntry> out;
    if (g_key_file_load_from_data(file, text.data(), text.size(), G_KEY_FILE_NONE, nullptr) &&
        g_key_file_has_group(file, kGroup)) {
        DesktopEntry e;
        e.path = path;
        e.id = DesktopFileID(path);
        e.name = keyString(file, "Name");
        e.exec = keyString(file, "Exec");
        e.icon = keyString(file, "Icon");
        e.startupWMClass = keyString(file, "StartupWMClass");
        e.application = keyString(file, "Type") == "Application";
        e.hidden = keyBoolean(file, "Hidden") || keyBoolean(file, "NoDisplay");
        out = std::move(e);
    }
    g_key_file_free(file);
    return out;
}

bool HasDesktopEntryName(std::string_view name) {
    constexpr std::string_view kExtension = ".desktop";
    if (name.size() < kExtension.size()) return false;
    const std::string_view tail = name.substr(name.size() - kExtension.size());
    for (std::size_t i = 0; i < tail.size(); ++i)
        if (g_ascii_tolower(tail[i]) != kExtension[i]) return false;
    return true;
}

namespace {

bool desktopType(gchar* type) {
    const bool is = type && g_content_type_is_a(type, "application/x-desktop");
    g_free(type);
    return is;
}

// The MIME database's verdict on a file by its name, else by its first bytes.
bool desktopEntryByNameOrContent(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty()) return false;
    if (HasDesktopEntryName(name)) return true;
    gboolean uncertain = FALSE;
    if (desktopType(g_content_type_guess(name.c_str(), nullptr, 0, &uncertain))) return true;
    // A name the database knows decides (a "Notes.txt" is text); a name it does not know leaves
    // it to the content, as the database's readers do.
    if (!uncertain) return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    char head[4096];
    ssize_t n = -1;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        do {
            n = ::read(fd, head, sizeof head);
        } while (n < 0 && errno == EINTR);
    }
    ::close(fd);
    // Sniffed without the name: GLib never calls a named file a desktop entry by its content.
    return n > 0 && desktopType(g_content_type_guess(nullptr, reinterpret_cast<const guchar*>(head),
                                                     std::size_t(n), nullptr));
}

}  // namespace

bool IsDesktopEntryFile(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return HasDesktopEntryName(path);
    if (!S_ISREG(st.st_mode)) return false;
    if (desktopEntryByNameOrContent(path)) return true;
    // A link is taken for what it leads to as well ("Notes" may lead to "editor.desktop").
    struct stat lst {};
    if (::lstat(path.c_str(), &lst) != 0 || !S_ISLNK(lst.st_mode)) return false;
    const std::string target = tvx::files::resolvedPath(path);
    return !target.empty() && desktopEntryByNameOrContent(target);
}

bool DesktopEntryTrusted(const std::string& path) {
    const std::string target = tvx::files::resolvedPath(path);
    if (target.empty()) return false;
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    bool trusted = (st.st_uid == ::getuid() || st.st_uid == 0) && (st.st_mode & S_IXUSR) &&
                   !(st.st_mode & (S_IWGRP | S_IWOTH));
    for (const auto& folder : ApplicationsFolders()) {
        if (trusted) break;
        const std::string realFolder = tvx::files::resolvedPath(folder);
        if (realFolder.empty()) continue;
        const std::string prefix = realFolder + "/";
        trusted = target.compare(0, prefix.size(), prefix) == 0;
    }
    return trusted && IsDesktopEntryFile(path);
}

std::string DesktopFileID(const std::string& path) {
    if (!HasDesktopEntryName(path)) return {};
    const std::string stem = path.substr(0, path.size() - 8);
    for (const auto& folder : ApplicationsFolders()) {
        const std::string prefix = folder + "/";
        if (stem.compare(0, prefix.size(), prefix) != 0 || stem.size() == prefix.size()) continue;
        std::string id = stem.substr(prefix.size());
        for (char& c : id)
            if (c == '/') c = '-';
        return id;
    }
    const std::size_t slash = stem.rfind('/');
    return slash == std::string::npos ? stem : stem.substr(slash + 1);
}

std::string FindDesktopEntry(const std::string& id) {
    if (id.empty() || id.find('/') != std::string::npos || id[0] == '.') return {};
    // "a-b-c" may be "a-b-c.desktop" or, one folder down, "a/b-c.desktop", "a-b/c.desktop".
    std::vector<std::string> candidates{id};
    for (std::size_t dash = id.find('-'); dash != std::string::npos; dash = id.find('-', dash + 1)) {
        std::string c = id;
        c[dash] = '/';
        candidates.push_back(std::move(c));
    }
    for (const auto& folder : ApplicationsFolders()) {
        for (const auto& rel : candidates) {
            const std::string path = folder + "/" + rel + ".desktop";
            struct stat st {};
            if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
            if (auto entry = ReadDesktopEntry(path); entry && entry->application) return path;
        }
    }
    return {};
}

std::vector<DesktopEntry> ApplicationEntries() {
    std::vector<DesktopEntry> out;
    std::set<std::string> ids;
    for (const auto& folder : ApplicationsFolders()) collect(folder, "", 0, &ids, &out);
    return out;
}

std::string DesktopExecProgram(const std::string& exec) {
    gint argc = 0;
    gchar** argv = nullptr;
    std::string out;
    if (g_shell_parse_argv(exec.c_str(), &argc, &argv, nullptr) && argc > 0) out = argv[0];
    g_strfreev(argv);
    return out;
}

}  // namespace tb
