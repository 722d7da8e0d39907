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

fs::path dolphinFile() {
    return fs::path(dataHome()) / "kio/servicemenus/tvx-contextual.desktop";
}
fs::path nautilusFolder() {
    return fs::path(dataHome()) / "nautilus/scripts";
}
fs::path nemoFolder() {
    return fs::path(dataHome()) / "nemo/actions";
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

bool writeThunarText(const QString& text) {
    std::error_code ec;
    fs::create_directories(thunarFile().parent_path(), ec);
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

bool write(const fs::path& path, const std::string& text, bool executable, std::vector<std::string>* lines) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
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

std::vector<std::string> InstallFileManagerMenus(const std::string& program,
                                                 const std::vector<std::string>& titles) {
    std::vector<std::string> lines = RemoveFileManagerMenus();
    lines.clear();
    // Dolphin: one service menu, its actions in a submenu.
    std::string dolphin =
        "[Desktop Entry]\nType=Service\nX-KDE-ServiceTypes=KonqPopupMenu/Plugin\nMimeType=all/all;\n"
        "X-KDE-Submenu=Halvard\nActions=";
    for (std::size_t i = 0; i < titles.size(); ++i) dolphin += "item" + std::to_string(i + 1) + ";";
    dolphin += "\n";
    for (std::size_t i = 0; i < titles.size(); ++i) {
        const std::string exec = DesktopExecQuoted(program) + " --command " + DesktopExecQuoted(titles[i]);
        dolphin += "\n[Desktop Action item" + std::to_string(i + 1) + "]\nName=" + keyValue(titles[i]) +
                   "\nExec=" + keyValue(noFieldCodes(exec)) + " %F\n";
    }
    write(dolphinFile(), dolphin, true, &lines);
    // Nautilus: a script per item; the selection comes as arguments (names in the current folder).
    for (const auto& title : titles)
        write(nautilusFolder() / fileName(title),
              "#!/bin/sh\n" + std::string(kMarker) + "\nexec " + ShellQuoted(program) + " --command " +
                  ShellQuoted(title) + " \"$@\"\n",
              true, &lines);
    // Nemo: an action per item.
    for (std::size_t i = 0; i < titles.size(); ++i) {
        const std::string exec = DesktopExecQuoted(program) + " --command " + DesktopExecQuoted(titles[i]);
        write(nemoFolder() / ("tvx-contextual-" + std::to_string(i + 1) + ".nemo_action"),
              "[Nemo Action]\nName=" + keyValue(titles[i]) + "\nComment=" + keyValue(titles[i]) +
                  "\nExec=" + keyValue(exec) + " %F\nSelection=notnone\nExtensions=any;\n",
              false, &lines);
    }
    // Thunar: our actions added to the user's own, in the one file that holds them all. A user
    // without one sees the system's actions: those are where ours start, or they would be hidden.
    auto thunar = readThunarText();
    if (!thunar) {
        lines.push_back("error " + thunarFile().string() + " cannot be read; left as it is");
        return lines;
    }
    if (!thunar->exists) {
        if (const fs::path system = systemThunarFile(); !system.empty()) {
            thunar = readThunarText(system);
            if (!thunar) {
                lines.push_back("error " + system.string() + " cannot be read; " + thunarFile().string() +
                                " is not made, so that the actions it holds stay shown");
                return lines;
            }
        }
    }
    QString ours;
    for (std::size_t i = 0; i < titles.size(); ++i) {
        const QString title = QString::fromStdString(titles[i]);
        const std::string command = ShellQuoted(program) + " --command " + ShellQuoted(titles[i]) + " %F";
        std::vector<std::pair<QString, QString>> a{
            {QStringLiteral("icon"), QString()},
            {QStringLiteral("name"), title},
            {QStringLiteral("submenu"), QStringLiteral("Halvard")},
            {QStringLiteral("unique-id"), QLatin1String(kThunarIdPrefix) + QString::number(i + 1)},
            {QStringLiteral("command"), QString::fromStdString(command)},
            {QStringLiteral("description"), title},
            {QStringLiteral("range"), QString()},
            {QStringLiteral("patterns"), QStringLiteral("*")}};
        for (const char* kind :
             {"directories", "audio-files", "image-files", "other-files", "text-files", "video-files"})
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
    if (writeThunarText(text)) {
        lines.push_back("wrote " + thunarFile().string());
        lines.push_back(kThunarRestart);
    } else {
        lines.push_back("error " + thunarFile().string());
    }
    return lines;
}

std::vector<std::string> RemoveFileManagerMenus() {
    std::vector<std::string> lines;
    std::error_code ec;
    auto remove = [&lines](const fs::path& p) {
        std::error_code e;
        if (fs::remove(p, e)) lines.push_back("removed " + p.string());
    };
    remove(dolphinFile());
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
        lines.push_back("error " + thunarFile().string() + " cannot be read; left as it is");
        return lines;
    }
    const bool any = std::any_of(thunar->actions.begin(), thunar->actions.end(),
                                 [](const ThunarSpan& a) { return a.ours; });
    if (!any) return lines;
    const QString left = withoutOurs(*thunar);
    // What is left is what the system has (our install started from it), or the empty list an
    // install made for a user when the system had none: the user is given back no file of their own.
    const fs::path system = systemThunarFile();
    const auto systemText = system.empty() ? std::optional<ThunarText>() : readThunarText(system);
    const QString nothing = QString::fromLatin1(kEmptyThunarList);
    if ((systemText && left == systemText->text) || (system.empty() && left == nothing)) {
        std::error_code ec;
        if (fs::remove(thunarFile(), ec)) lines.push_back("removed " + thunarFile().string());
    } else if (writeThunarText(left)) {
        lines.push_back("removed our actions from " + thunarFile().string());
    } else {
        lines.push_back("error " + thunarFile().string());
        return lines;
    }
    lines.push_back(kThunarRestart);
    return lines;
}

}  // namespace contextual
