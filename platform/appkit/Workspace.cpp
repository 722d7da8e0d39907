#include "platform/appkit/Workspace.h"

#include <QDesktopServices>
#include <QDir>

namespace tvx::appkit {

namespace {
std::function<bool(const QUrl&)>& opener() {
    static std::function<bool(const QUrl&)> o;
    return o;
}
}  // namespace

bool Workspace::openURL(const QUrl& url) {
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) return false;
    if (opener()) return opener()(url);
    return QDesktopServices::openUrl(url);
}

QString Workspace::abbreviateWithTilde(const QString& path) {
    const QString home = QDir::homePath();
    if (home.isEmpty() || home == QLatin1String("/")) return path;
    if (path == home) return QStringLiteral("~");
    if (path.startsWith(home + '/')) return '~' + path.mid(home.size());
    return path;
}

void Workspace::setOpener(std::function<bool(const QUrl&)> o) {
    opener() = std::move(o);
}

QString Bundle::name() {
    return QStringLiteral("Torvane X");
}
QString Bundle::version() {
    return QStringLiteral(TVX_PROJECT_VERSION);
}

}  // namespace tvx::appkit
