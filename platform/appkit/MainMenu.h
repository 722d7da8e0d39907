// The menu bar every application window carries: items are added once (menu and item titles from
// GUIMsgs keys) and each window gets its own bar built from them. A handler receives the window
// the menu belongs to; an item without a handler is shown disabled.
#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>
#include <functional>

class QMainWindow;
class QWidget;

namespace tvx::appkit {

class MainMenu {
  public:
    using Handler = std::function<void(QWidget* window)>;
    static MainMenu& shared();

    void addItem(const char* menuKey, const char* itemKey, const QKeySequence& shortcut, Handler handler);
    void addSeparator(const char* menuKey);
    void install(QMainWindow* window) const;
    void clear() { items_.clear(); }

  private:
    struct Item {
        QString menuKey, itemKey;
        QKeySequence shortcut;
        Handler handler;
        bool separator = false;
    };
    QList<Item> items_;
};

}  // namespace tvx::appkit
