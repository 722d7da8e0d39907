// Halvard's Apple menu on the desktop: a status-area icon (QSystemTrayIcon: a StatusNotifierItem
// where the panel watches for them, as KDE, Xfce, Cinnamon and GNOME with the AppIndicator
// extension do, else an XEmbed tray icon) whose click opens the menu at the pointer, and a global
// key that opens it too (X11: a key grabbed on the root window; the setting "StatusMenuKey" of the
// domain com.quillet.halvard, "ctrl+alt+h" when missing, "none" for no key). The notification
// "org.tvx.halvard-menu.show" on the session bus opens it as well (what `halvard-menu --show`
// posts, for desktops whose keyboard settings start a command).
#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPoint>
#include <memory>

#include "platform/toolbox/Menus.h"

class QSystemTrayIcon;

namespace tb::qt {
class Face;
}

namespace halvardmenu {

inline constexpr const char* kShowNotification = "org.tvx.halvard-menu.show";

class StatusMenu : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
  public:
    StatusMenu(tb::qt::Face& face, tb::MenuRef appleMenu);
    ~StatusMenu() override;

    // Opens the Apple menu at a point of the screen.
    void popUp(QPoint where);
    // The key that opens the menu ("ctrl+alt+h"); whether it could be grabbed.
    bool grabKey(const std::string& spec);

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;

  private:
    tb::qt::Face& face_;
    tb::MenuRef apple_;
    std::unique_ptr<QSystemTrayIcon> icon_;
    std::uint8_t keycode_ = 0;
    std::uint16_t keyModifiers_ = 0;
};

}  // namespace halvardmenu
