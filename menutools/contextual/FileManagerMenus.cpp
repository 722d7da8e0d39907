#include "menutools/contextual/FileManagerMenus.h"

#include <sys/stat.h>

#include <QFile>
#include <QSaveFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

constexpr const char* kThunarIdPrefix = "tvx-contextual-";

// Thunar's custom actions: each <action> a flat list of elements and their texts.
using ThunarAction = std::vector<std::pair<QString, QString>>;

// Reads uca.xml; false when it exists but cannot be read as one (then it is left alone).
bool readThunarActions(std::vector<ThunarAction>* actions) {
    QFile file(QString::fromStdString(thunarFile().string()));
    if (!file.exists()) return true;
    if (!file.open(QIODevice::ReadOnly)) return false;
    QXmlStreamReader xml(&file);
    ThunarAction* current = nullptr;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.name() == QLatin1String("action") && !current) {
                actions->emplace_back();
                current = &actions->back();
            } else if (current) {
                const QString tag = xml.name().toString();
                current->emplace_back(tag, xml.readElementText(QXmlStreamReader::IncludeChildElements));
            } else if (xml.name() != QLatin1String("actions")) {
                return false;
            }
        } else if (xml.isEndElement() && xml.name() == QLatin1String("action")) {
            current = nullptr;
        }
    }
    return !xml.hasError();
}

bool ours(const ThunarAction& action) {
    for (const auto& [tag, text] : action)
        if (tag == QLatin1String("unique-id")) return text.startsWith(QLatin1String(kThunarIdPrefix));
    return false;
}

bool writeThunarActions(const std::vector<ThunarAction>& actions) {
    std::error_code ec;
    fs::create_directories(thunarFile().parent_path(), ec);
    QSaveFile file(QString::fromStdString(thunarFile().string()));
    if (!file.open(QIODevice::WriteOnly)) return false;
    QXmlStreamWriter xml(&file);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("actions"));
    for (const auto& action : actions) {
        xml.writeStartElement(QStringLiteral("action"));
        for (const auto& [tag, text] : action) xml.writeTextElement(tag, text);
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    return file.commit();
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
    // Thunar: our actions added to the user's own, in the one file that holds them all.
    std::vector<ThunarAction> thunar;
    if (!readThunarActions(&thunar)) {
        lines.push_back("error " + thunarFile().string() + " cannot be read; left as it is");
        return lines;
    }
    for (std::size_t i = 0; i < titles.size(); ++i) {
        const QString title = QString::fromStdString(titles[i]);
        const std::string command = ShellQuoted(program) + " --command " + ShellQuoted(titles[i]) + " %F";
        ThunarAction a{{QStringLiteral("icon"), QString()},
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
        thunar.push_back(std::move(a));
    }
    if (writeThunarActions(thunar))
        lines.push_back("wrote " + thunarFile().string());
    else
        lines.push_back("error " + thunarFile().string());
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
    std::vector<ThunarAction> thunar;
    if (!readThunarActions(&thunar)) {
        lines.push_back("error " + thunarFile().string() + " cannot be read; left as it is");
        return lines;
    }
    const std::size_t before = thunar.size();
    std::erase_if(thunar, ours);
    if (thunar.size() != before && writeThunarActions(thunar))
        lines.push_back("removed our actions from " + thunarFile().string());
    return lines;
}

}  // namespace contextual
