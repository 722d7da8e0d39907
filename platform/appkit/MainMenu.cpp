/*
 * Keeps one application-wide list of menu items and builds a fresh menu bar from it for each
 * window. Since install() copies the list as it stands, items added later appear in a window only
 * after another install().
 */
#include "platform/appkit/MainMenu.h"

#include <QMainWindow>
#include <QMenuBar>
#include <QPointer>

#include "platform/appkit/Strings.h"

namespace tvx::appkit {

MainMenu& MainMenu::shared() {
    static MainMenu m;
    return m;
}

void MainMenu::addItem(const char* menuKey, const char* itemKey, const QKeySequence& shortcut,
                       Handler handler) {
    items_.append(
        {QString::fromUtf8(menuKey), QString::fromUtf8(itemKey), shortcut, std::move(handler), false});
}

void MainMenu::addSeparator(const char* menuKey) {
    items_.append({QString::fromUtf8(menuKey), {}, {}, {}, true});
}

void MainMenu::install(QMainWindow* window) const {
    QMenuBar* bar = window->menuBar();
    bar->clear();
    QHash<QString, QMenu*> menus;
    QPointer<QMainWindow> w(window);
    for (const Item& item : items_) {
        // The reference is to the hash slot, null on first use, so assigning it below makes later
        // items with this key join the same menu.
        QMenu*& menu = menus[item.menuKey];
        if (!menu) {
            menu = bar->addMenu(guiMsg(item.menuKey.toUtf8().constData()));
            menu->setObjectName(item.menuKey);
        }
        if (item.separator) {
            menu->addSeparator();
            continue;
        }
        QAction* a = menu->addAction(guiMsg(item.itemKey.toUtf8().constData()));
        a->setObjectName(item.itemKey);
        a->setShortcut(item.shortcut);
        a->setEnabled(static_cast<bool>(item.handler));
        if (item.handler) {
            // The action keeps its own copy, so the handler outlives clear().
            const Handler h = item.handler;
            QObject::connect(a, &QAction::triggered, window, [h, w] { h(w); });
        }
    }
}

}  // namespace tvx::appkit
