#include "menutools/contextual/FileManagerMenus.h"

#include <sys/stat.h>

#include <QFile>
#include <QSaveFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <utility>

namespace contextual {

namespace fs = std::filesystem;

namespace {

constexpr const char* kMarker = "# tvx-contextual: a contextual item of the menu tools";

std::string dataHome() {
    if (const char* d = std::getenv("XDG_DATA_HOME"); d && *d == '/') return d;
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.local/share";
}

fs::path dolphinFolder() {
    return fs::path(dataHome()) / "kio/servicemenus";
}
fs::path nautilusFolder() {
    return fs::path(dataHome()) / "nautilus/scripts";
}
fs::path nemoFolder() {
    return fs::path(dataHome()) / "nemo/actions";
}
// The folders an install made (one absolute path a line), so that an uninstall removes them again
// once empty and never one that was there before.
fs::path madeFoldersRecord() {
    return fs::path(dataHome()) / "tvx-contextual/made-folders";
}
fs::path thunarFile() {
    const char* c = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    const std::string config = c && *c == '/' ? c : std::string(home ? home : "") + "/.config";
    return fs::path(config) / "Thunar/uca.xml";
}

// The system's custom actions, which Thunar shows to a user without a file of their own: the first
// Thunar/uca.xml of XDG_CONFIG_DIRS (/etc/xdg when unset); empty when there is none.
fs::path systemThunarFile() {
    const char* dirs = std::getenv("XDG_CONFIG_DIRS");
    std::string list = dirs && *dirs ? dirs : "/etc/xdg";
    std::size_t at = 0;
    while (at <= list.size()) {
        const std::size_t end = std::min(list.find(':', at), list.size());
        const std::string dir = list.substr(at, end - at);
        at = end + 1;
        if (dir.empty() || dir[0] != '/') continue;  // a relative entry is ignored, as XDG readers do
        std::error_code ec;
        const fs::path file = fs::path(dir) / "Thunar/uca.xml";
        if (fs::is_regular_file(file, ec)) return file;
    }
    return {};
}

constexpr const char* kThunarIdPrefix = "tvx-contextual-";
// Thunar reads its custom actions when it starts, and a running one (its daemon too) keeps them.
constexpr const char* kThunarRestart =
    "Thunar shows the change once it starts again: run `thunar -q` to end a running one";
// The list an install makes for a user when neither they nor the system have one.
constexpr const char* kEmptyThunarList =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n</actions>\n";

// Thunar's custom actions are the user's own file: ours are spliced into its text and cut out again,
// so every byte of the user's actions (translated names with xml:lang, comments, order, layout)
// stays as it was. The file is read with Qt's XML stream reader to find where each top-level
// <action> lies; a file that is not a readable <actions> document is left alone.
struct ThunarSpan {
    qint64 begin = 0;  // with the white space before the action
    qint64 end = 0;
    bool ours = false;
};

struct ThunarText {
    bool exists = false;
    QString text;
    std::vector<ThunarSpan> actions;
    qint64 closeAt = -1;  // where our actions go: before the white space ahead of </actions>
};

// Where the tag that ends at `end` begins, with the white space ahead of it ('<' never occurs
// inside a tag: XML forbids it in attribute values).
qint64 tagStart(const QString& text, qint64 end) {
    qint64 at = text.lastIndexOf(QLatin1Char('<'), end - 1);
    while (at > 0 && (text[at - 1] == QLatin1Char(' ') || text[at - 1] == QLatin1Char('\t') ||
                      text[at - 1] == QLatin1Char('\n') || text[at - 1] == QLatin1Char('\r')))
        --at;
    return at;
}

// The actions of `path` (the user's file unless another is named).
std::optional<ThunarText> readThunarText(const fs::path& path = thunarFile()) {
    ThunarText t;
    QFile file(QString::fromStdString(path.string()));
    if (!file.exists()) return t;
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = file.readAll();
    t.exists = true;
    t.text = QString::fromUtf8(bytes);
    // Only a file that comes back as the same bytes is spliced (Thunar writes UTF-8).
    if (t.text.toUtf8() != bytes) return std::nullopt;
    QXmlStreamReader xml(t.text);
    int depth = 0;
    bool rootSeen = false;
    ThunarSpan current;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (depth == 0) {
                if (rootSeen || xml.name() != QLatin1String("actions")) return std::nullopt;
                rootSeen = true;
            } else if (depth == 1) {
                if (xml.name() != QLatin1String("action")) return std::nullopt;
                current = ThunarSpan{tagStart(t.text, xml.characterOffset()), 0, false};
            } else if (depth == 2 && xml.name() == QLatin1String("unique-id")) {
                current.ours = xml.readElementText().startsWith(QLatin1String(kThunarIdPrefix));
                continue;  // the reader is past its end tag
            }
            ++depth;
        } else if (xml.isEndElement()) {
            --depth;
            if (depth == 1) {
                current.end = xml.characterOffset();
                t.actions.push_back(current);
            } else if (depth == 0) {
                t.closeAt = tagStart(t.text, xml.characterOffset());
            }
        }
    }
    if (xml.hasError() || !rootSeen || t.closeAt < 0) return std::nullopt;
    return t;
}

// The text without our actions.
QString withoutOurs(const ThunarText& t) {
    QString out;
    qint64 at = 0;
    for (const auto& a : t.actions) {
        if (!a.ours) continue;
        out += t.text.mid(at, a.begin - at);
        at = a.end;
    }
    return out + t.text.mid(at);
}

// Makes `folder` and whichever of its parents are missing, noting each one made in `made`.
void makeFolder(const fs::path& folder, std::vector<fs::path>* made) {
    std::vector<fs::path> missing;
    std::error_code ec;
    for (fs::path p = folder.lexically_normal(); p.has_relative_path(); p = p.parent_path()) {
        if (fs::exists(fs::symlink_status(p, ec))) break;
        missing.push_back(p);
    }
    fs::create_directories(folder, ec);
    for (auto it = missing.rbegin(); it != missing.rend(); ++it)
        if (fs::is_directory(fs::symlink_status(*it, ec))) made->push_back(*it);
}

std::vector<fs::path> readMadeFolders() {
    std::vector<fs::path> folders;
    std::ifstream in(madeFoldersRecord());
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] == '/' && line.find('\0') == std::string::npos)
            folders.emplace_back(line);
    return folders;
}

// The record of the folders made, by this install and by the ones before it, written whole or not
// at all (a temporary file renamed over it).
void recordMadeFolders(std::vector<fs::path> made, std::vector<std::string>* lines) {
    std::vector<fs::path> all = readMadeFolders();
    makeFolder(madeFoldersRecord().parent_path(), &made);
    for (const fs::path& p : made)
        if (std::find(all.begin(), all.end(), p) == all.end()) all.push_back(p);
    if (all.empty()) return;
    QByteArray bytes;
    for (const fs::path& p : all) bytes += QByteArray::fromStdString(p.string()) + '\n';
    QSaveFile file(QString::fromStdString(madeFoldersRecord().string()));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        lines->push_back("error " + madeFoldersRecord().string());
}

// The folders an install made, deepest first, each once nothing is left in it; then the record.
// A folder that was there before the install is in no record, and one holding anything stays.
void removeMadeFolders(std::vector<std::string>* lines) {
    std::vector<fs::path> folders = readMadeFolders();
    std::error_code ec;
    fs::remove(madeFoldersRecord(), ec);
    std::sort(folders.begin(), folders.end(), [](const fs::path& a, const fs::path& b) {
        const auto depth = [](const fs::path& p) { return std::distance(p.begin(), p.end()); };
        return depth(a) > depth(b);
    });
    for (const fs::path& dir : folders) {
        if (!fs::is_directory(fs::symlink_status(dir, ec))) continue;
        if (fs::remove(dir, ec)) lines->push_back("removed " + dir.string() + "/");
    }
}

bool writeThunarText(const QString& text, std::vector<fs::path>* made) {
    makeFolder(thunarFile().parent_path(), made);
    QSaveFile file(QString::fromStdString(thunarFile().string()));
    if (!file.open(QIODevice::WriteOnly)) return false;
    const QByteArray bytes = text.toUtf8();
    if (file.write(bytes) != bytes.size()) return false;
    return file.commit();
}

// One action as Thunar writes it: its elements on lines of their own, indented by a tab.
QString thunarActionText(const std::vector<std::pair<QString, QString>>& elements) {
    QString out;
    QXmlStreamWriter xml(&out);
    xml.writeCharacters(QStringLiteral("\n"));
    xml.writeStartElement(QStringLiteral("action"));
    for (const auto& [tag, text] : elements) {
        xml.writeCharacters(QStringLiteral("\n\t"));
        if (text.isEmpty())
            xml.writeEmptyElement(tag);
        else
            xml.writeTextElement(tag, text);
    }
    xml.writeCharacters(QStringLiteral("\n"));
    xml.writeEndElement();
    return out;
}

// A title as a file name: no slash, no leading dot.
std::string fileName(std::string title) {
    for (char& c : title)
        if (c == '/') c = '-';
    while (!title.empty() && title[0] == '.') title.erase(0, 1);
    return title.empty() ? "item" : title;
}

// A key file value: backslash, newline and tab escaped as the desktop entry format reads them.
std::string keyValue(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

// A desktop entry's Exec field code sign doubled (a literal %).
std::string noFieldCodes(const std::string& text) {
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '%') out += '%';
    }
    return out;
}

bool write(const fs::path& path, const std::string& text, bool executable, std::vector<fs::path>* made,
           std::vector<std::string>* lines) {
    makeFolder(path.parent_path(), made);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out || (executable && ::chmod(path.c_str(), 0755) != 0)) {
        lines->push_back("error " + path.string());
        return false;
    }
    lines->push_back("wrote " + path.string());
    return true;
}

// Our files of every file manager, and our actions in Thunar's list; the folders stay.
void removeOurFiles(std::vector<std::string>* lines) {
    std::error_code ec;
    auto remove = [lines](const fs::path& p) {
        std::error_code e;
        if (fs::remove(p, e)) lines->push_back("removed " + p.string());
    };
    const fs::path servicemenus = dolphinFolder();
    for (const auto& entry : fs::directory_iterator(servicemenus, ec)) {
        // One service menu for all items (an earlier install's), or one per item.
        const std::string name = entry.path().filename().string();
        if (name == "tvx-contextual.desktop" ||
            (name.rfind("tvx-contextual-", 0) == 0 && entry.path().extension() == ".desktop"))
            remove(entry.path());
    }
    for (const auto& entry : fs::directory_iterator(nautilusFolder(), ec)) {
        if (!entry.is_regular_file(ec) || entry.is_symlink(ec)) continue;
        std::ifstream in(entry.path());
        std::string first, second;
        std::getline(in, first);
        std::getline(in, second);
        if (second == kMarker) remove(entry.path());
    }
    for (const auto& entry : fs::directory_iterator(nemoFolder(), ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("tvx-contextual-", 0) == 0 && entry.path().extension() == ".nemo_action")
            remove(entry.path());
    }
    const auto thunar = readThunarText();
    if (!thunar) {
        lines->push_back("error " + thunarFile().string() + " cannot be read; left as it is");
        return;
    }
    const bool any = std::any_of(thunar->actions.begin(), thunar->actions.end(),
                                 [](const ThunarSpan& a) { return a.ours; });
    if (!any) return;
    const QString left = withoutOurs(*thunar);
    // What is left is what the system has (our install started from it), or the empty list an
    // install made for a user when the system had none: the user is given back no file of their own.
    const fs::path system = systemThunarFile();
    const auto systemText = system.empty() ? std::optional<ThunarText>() : readThunarText(system);
    const QString nothing = QString::fromLatin1(kEmptyThunarList);
    if ((systemText && left == systemText->text) || (system.empty() && left == nothing)) {
        if (fs::remove(thunarFile(), ec)) lines->push_back("removed " + thunarFile().string());
    } else {
        std::vector<fs::path> none;
        if (!writeThunarText(left, &none)) {
            lines->push_back("error " + thunarFile().string());
            return;
        }
        lines->push_back("removed our actions from " + thunarFile().string());
    }
    lines->push_back(kThunarRestart);
}

// The conditions of each file manager, from where an item applies.
const char* thunarRange(Applies::Count count) {
    switch (count) {
        case Applies::Count::One:
            return "1-1";
        case Applies::Count::Several:
            // Thunar reads "min-max" as two numbers: no word for "no upper bound".
            return "2-2147483647";
        case Applies::Count::Any:
            break;
    }
    return "";
}

std::vector<const char*> thunarTypes(Applies::Kinds kinds) {
    static const std::vector<const char*> files{"audio-files", "image-files", "other-files", "text-files",
                                                "video-files"};
    switch (kinds) {
        case Applies::Kinds::Files:
            return files;
        case Applies::Kinds::Folders:
            return {"directories"};
        case Applies::Kinds::Images:
            return {"image-files"};
        case Applies::Kinds::Any:
            break;
    }
    std::vector<const char*> all{"directories"};
    all.insert(all.end(), files.begin(), files.end());
    return all;
}

std::string nemoConditions(const Applies& a) {
    const char* selection = a.count == Applies::Count::One       ? "s"
                            : a.count == Applies::Count::Several ? "m"
                                                                 : "notnone";
    const char* kinds = a.kinds == Applies::Kinds::Files     ? "Extensions=nodirs;"
                        : a.kinds == Applies::Kinds::Folders ? "Extensions=dir;"
                        : a.kinds == Applies::Kinds::Images  ? "Mimetypes=image/*;"
                                                             : "Extensions=any;";
    return std::string("Selection=") + selection + "\n" + kinds + "\n";
}

std::string dolphinConditions(const Applies& a) {
    const char* types = a.kinds == Applies::Kinds::Files     ? "all/allfiles;"
                        : a.kinds == Applies::Kinds::Folders ? "inode/directory;"
                        : a.kinds == Applies::Kinds::Images  ? "image/*;"
                                                             : "all/all;";
    std::string out = std::string("MimeType=") + types + "\n";
    if (a.count == Applies::Count::One) out += "X-KDE-MaxNumberOfUrls=1\n";
    if (a.count == Applies::Count::Several) out += "X-KDE-MinNumberOfUrls=2\n";
    return out;
}

}  // namespace

std::string ShellQuoted(const std::string& word) {
    std::string out = "'";
    for (char c : word) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

std::string DesktopExecQuoted(const std::string& word) {
    std::string out = "\"";
    for (char c : word) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

bool AppliesFromOffers(unsigned offered, Applies* out) {
    const unsigned one = offered & (kOneFile | kOneImage | kOneFolder);
    const unsigned several = offered & (kTwoFiles | kTwoImages | kTwoFolders | kFileAndFolder);
    // The kinds of one set of samples: files (images among them), folders, or images alone.
    // Several items of both kinds must be offered together too, or "files and folders" says more
    // than the item does.
    auto kindsOf = [](bool file, bool image, bool folder, bool mixed, bool severalItems, Applies::Kinds* k) {
        if (file && image && folder && (mixed || !severalItems)) {
            *k = Applies::Kinds::Any;
        } else if (mixed) {
            return false;
        } else if (file && image && !folder) {
            *k = Applies::Kinds::Files;
        } else if (!file && !image && folder) {
            *k = Applies::Kinds::Folders;
        } else if (!file && image && !folder) {
            *k = Applies::Kinds::Images;
        } else {
            return false;
        }
        return true;
    };
    Applies::Kinds ofOne{}, ofSeveral{};
    const bool oneStated =
        one && kindsOf(one & kOneFile, one & kOneImage, one & kOneFolder, false, false, &ofOne);
    const bool severalStated =
        several && kindsOf(several & kTwoFiles, several & kTwoImages, several & kTwoFolders,
                           several & kFileAndFolder, true, &ofSeveral);
    if (one && !several && oneStated) {
        *out = Applies{Applies::Count::One, ofOne};
        return true;
    }
    if (!one && several && severalStated) {
        *out = Applies{Applies::Count::Several, ofSeveral};
        return true;
    }
    if (oneStated && severalStated && ofOne == ofSeveral) {
        *out = Applies{Applies::Count::Any, ofOne};
        return true;
    }
    return false;
}

std::string DescribeApplies(const Applies& a) {
    const bool single = a.count == Applies::Count::One;
    const char* kinds = a.kinds == Applies::Kinds::Files     ? (single ? "file" : "files")
                        : a.kinds == Applies::Kinds::Folders ? (single ? "folder" : "folders")
                        : a.kinds == Applies::Kinds::Images
                            ? (single ? "image" : "images")
                            : (single ? "file or folder" : "files or folders");
    const char* count = single                               ? "one "
                        : a.count == Applies::Count::Several ? "two or more "
                                                             : "one or more ";
    return count + std::string(kinds);
}

std::vector<std::string> InstallFileManagerMenus(const std::string& program,
                                                 const std::vector<MenuEntry>& entries) {
    std::vector<std::string> lines, removed;
    removeOurFiles(&removed);
    std::vector<fs::path> made;
    // Dolphin: a service menu per item (its conditions hold for the whole file), all in one submenu.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const MenuEntry& e = entries[i];
        const std::string exec = DesktopExecQuoted(program) + " --command " + DesktopExecQuoted(e.title);
        write(dolphinFolder() / ("tvx-contextual-" + std::to_string(i + 1) + ".desktop"),
              "[Desktop Entry]\nType=Service\nX-KDE-ServiceTypes=KonqPopupMenu/Plugin\n" +
                  dolphinConditions(e.applies) +
                  "X-KDE-Submenu=Halvard\nActions=item;\n\n[Desktop Action item]\nName=" + keyValue(e.title) +
                  "\nExec=" + keyValue(noFieldCodes(exec)) + " %F\n",
              true, &made, &lines);
    }
    // Nautilus: a script per item; the selection comes as arguments (names in the current folder).
    // Scripts are offered for every selection: the item refuses one it does not apply to.
    for (const MenuEntry& e : entries)
        write(nautilusFolder() / fileName(e.title),
              "#!/bin/sh\n" + std::string(kMarker) + "\nexec " + ShellQuoted(program) + " --command " +
                  ShellQuoted(e.title) + " \"$@\"\n",
              true, &made, &lines);
    for (const MenuEntry& e : entries)
        if (!(e.applies == Applies{}))
            lines.push_back("Nautilus shows \"" + e.title +
                            "\" for any selection (its scripts have no conditions): " + "it applies to " +
                            DescribeApplies(e.applies) + " and says so when chosen for others");
    // Nemo: an action per item. Nemo puts the paths into the line it splits as a shell would, in
    // the quotes the action names: a path with a space stays one argument.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const MenuEntry& e = entries[i];
        const std::string exec = DesktopExecQuoted(program) + " --command " + DesktopExecQuoted(e.title);
        write(nemoFolder() / ("tvx-contextual-" + std::to_string(i + 1) + ".nemo_action"),
              "[Nemo Action]\nName=" + keyValue(e.title) + "\nComment=" + keyValue(e.title) +
                  "\nExec=" + keyValue(exec) + " %F\nQuote=double\n" + nemoConditions(e.applies),
              false, &made, &lines);
    }
    // Thunar: our actions added to the user's own, in the one file that holds them all. A user
    // without one sees the system's actions: those are where ours start, or they would be hidden.
    auto thunar = readThunarText();
    if (!thunar) {
        lines.push_back("error " + thunarFile().string() + " cannot be read; left as it is");
        recordMadeFolders(made, &lines);
        return lines;
    }
    if (!thunar->exists) {
        if (const fs::path system = systemThunarFile(); !system.empty()) {
            thunar = readThunarText(system);
            if (!thunar) {
                lines.push_back("error " + system.string() + " cannot be read; " + thunarFile().string() +
                                " is not made, so that the actions it holds stay shown");
                recordMadeFolders(made, &lines);
                return lines;
            }
        }
    }
    QString ours;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const MenuEntry& e = entries[i];
        const QString title = QString::fromStdString(e.title);
        const std::string command = ShellQuoted(program) + " --command " + ShellQuoted(e.title) + " %F";
        std::vector<std::pair<QString, QString>> a{
            {QStringLiteral("icon"), QString()},
            {QStringLiteral("name"), title},
            {QStringLiteral("submenu"), QStringLiteral("Halvard")},
            {QStringLiteral("unique-id"), QLatin1String(kThunarIdPrefix) + QString::number(i + 1)},
            {QStringLiteral("command"), QString::fromStdString(command)},
            {QStringLiteral("description"), title},
            {QStringLiteral("range"), QString::fromLatin1(thunarRange(e.applies.count))},
            {QStringLiteral("patterns"), QStringLiteral("*")}};
        for (const char* kind : thunarTypes(e.applies.kinds))
            a.emplace_back(QString::fromLatin1(kind), QString());
        ours += thunarActionText(a);
    }
    QString text;
    if (!thunar->exists) {
        const QString nothing = QString::fromLatin1(kEmptyThunarList);
        const qint64 close = nothing.indexOf(QLatin1String("\n</actions>"));
        text = nothing.left(close) + ours + nothing.mid(close);
    } else {
        // Ours removed (an earlier install's), then put before the end of the user's list.
        const QString kept = withoutOurs(*thunar);
        qint64 removedBefore = 0;
        for (const auto& a : thunar->actions)
            if (a.ours && a.end <= thunar->closeAt) removedBefore += a.end - a.begin;
        const qint64 at = thunar->closeAt - removedBefore;
        text = kept.left(at) + ours + kept.mid(at);
    }
    if (writeThunarText(text, &made)) {
        lines.push_back("wrote " + thunarFile().string());
        lines.push_back(kThunarRestart);
    } else {
        lines.push_back("error " + thunarFile().string());
    }
    recordMadeFolders(made, &lines);
    return lines;
}

std::vector<std::string> RemoveFileManagerMenus() {
    std::vector<std::string> lines;
    removeOurFiles(&lines);
    removeMadeFolders(&lines);
    return lines;
}

}  // namespace contextual
