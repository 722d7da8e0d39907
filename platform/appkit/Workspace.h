// The user's desktop: opening web pages in the browser (https only) and showing paths with the
// home folder abbreviated as "~".
#pragma once

#include <QString>
#include <QUrl>
#include <functional>

namespace tvx::appkit {

class Workspace {
  public:
    // Opens an https address; any other address is refused (answers false).
    static bool openURL(const QUrl& url);
    static QString abbreviateWithTilde(const QString& path);
    // Tests see the addresses instead of a browser starting.
    static void setOpener(std::function<bool(const QUrl&)> opener);
};

// What the program is: its name and version (the project's version).
struct Bundle {
    static QString name();
    static QString version();
};

}  // namespace tvx::appkit
