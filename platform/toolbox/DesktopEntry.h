// Desktop entries (freedesktop ".desktop" files): the applications of the desktop the menu tools
// run on, beside our own bundles. An entry is read with GLib's key-file parser (its "[Desktop
// Entry]" group), within a size cap. Its desktop file ID names it as a bundle identifier names a
// bundle: the path below an "applications" folder of the XDG data folders with '/' as '-', without
// ".desktop"; an entry outside those folders is named by its file name.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tb {

inline constexpr std::size_t kDesktopEntryCap = 256 * 1024;

struct DesktopEntry {
    std::string path;
    std::string id;              // the desktop file ID
    std::string name;            // Name= (the untranslated one)
    std::string exec;            // Exec= as written
    std::string icon;            // Icon=
    std::string startupWMClass;  // StartupWMClass=: the WM_CLASS of the application's windows
    bool application = false;    // Type=Application
    bool hidden = false;         // Hidden= or NoDisplay=
};

// The "applications" folders in the order they are searched: $XDG_DATA_HOME, then each of
// $XDG_DATA_DIRS (with the XDG base-directory defaults when unset).
std::vector<std::string> ApplicationsFolders();

// The entry at a path, whatever its name; nothing when it is no readable desktop entry.
std::optional<DesktopEntry> ReadDesktopEntry(const std::string& path);

// Whether a name ends in ".desktop" in any case (the MIME database's pattern takes no case).
bool HasDesktopEntryName(std::string_view name);

// Whether the file at `path` is a desktop entry as the desktop's openers may take one, whatever it
// is called: the shared MIME database calls it application/x-desktop by its name (".desktop" or
// ".DESKTOP", ".kdelnk") or, when its name matches no pattern of the database, by its content
// ("[Desktop Entry]" near its start). A folder never is; a missing file is judged by its name.
bool IsDesktopEntryFile(const std::string& path);

// The desktop file ID of a ".desktop" path (see above; the extension in any case); empty for
// other paths.
std::string DesktopFileID(const std::string& path);

// The application entry with this desktop file ID in the applications folders (the first one
// found in the search order above); empty when there is none.
std::string FindDesktopEntry(const std::string& id);

// Every application entry of the applications folders, each ID once (the first found wins).
std::vector<DesktopEntry> ApplicationEntries();

// Whether the entry at `path` (IsDesktopEntryFile) may be launched, as the desktop's file managers
// trust one: an entry of the applications folders (the desktop's installed applications; a link to
// one counts), or a regular file with its owner's executable bit that belongs to the user (or root)
// and is writable by nobody else. Anything else (a downloaded "Report.desktop" named like a
// document, or the same entry called "Report.DESKTOP" or "Report") is a document: shown under its
// file name, never run.
bool DesktopEntryTrusted(const std::string& path);

// The program an Exec= line starts: its first word, quotes removed; empty when none.
std::string DesktopExecProgram(const std::string& exec);

}  // namespace tb
