#include "GUI/Common/DesktopNotice.h"

#include <QApplication>
#include <QWidget>

#include "platform/appkit/Strings.h"
#include "platform/appkit/Workspace.h"
#include "platform/desktopnotify/DesktopNotifications.h"

namespace tvx::gui {

namespace {
// The name of the installed desktop entry and of the themed icon.
constexpr const char* kDesktopName = "torvanex";

}  // namespace

bool isWindowInFront(QWidget* window) {
    if (!window) return false;
    window = window->window();
    // Its sheets are windows of their own, children of it.
    for (QWidget* w = QApplication::activeWindow(); w;
         w = w->parentWidget() ? w->parentWidget()->window() : nullptr)
        if (w == window) return true;
    return false;
}

void noticeBurnEnded(const QString& layoutName, const QString& result, const QString& details) {
    desktop::Notice n;
    n.appName = appkit::Bundle::name().toStdString();
    n.iconName = kDesktopName;
    n.desktopEntry = kDesktopName;
    n.summary = appkit::formatString(appkit::guiMsg("Burn Ended Notice"), {layoutName, result}).toStdString();
    n.body = details.trimmed().toStdString();
    desktop::postNotice(n);
}

}  // namespace tvx::gui
