/*
 * Puts up a tray icon and grabs a global X11 key, both of which end in the same call that pops the
 * Apple menu up at the pointer. The constructor shows the icon and installs the object as a native
 * event filter; a successful grab then stores the keycode and modifiers that the filter compares
 * with key presses. Until then the keycode is 0 and the filter lets events pass. The key needs Qt
 * to be running on X11; elsewhere the grab returns false and the icon is unaffected.
 */
#include "menutools/halvardmenu/StatusMenu.h"

#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>
#include <cstdio>
#include <sstream>

#include "platform/toolbox/qt/Face.h"

namespace halvardmenu {

namespace {

// The icon: a white "H" on a deep blue disc, drawn here (no file to install).
QIcon menuIcon() {
    QIcon icon;
    // Drawn at several sizes so that a panel need not scale a single one. The letter is two thirds
    // of the size, rounded down: 24 gives 16 pixels, 22 gives 14.
    for (int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(40, 70, 140));
        p.setPen(Qt::NoPen);
        // The half-pixel inset keeps the smoothed edge inside the pixmap: at size 16 the disc runs
        // from 0.5 to 15.5.
        p.drawEllipse(QRectF(0.5, 0.5, size - 1, size - 1));
        QFont font = p.font();
        font.setBold(true);
        font.setPixelSize(size * 2 / 3);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QStringLiteral("H"));
        icon.addPixmap(pixmap);
    }
    return icon;
}

xcb_connection_t* x11() {
    // Null when Qt runs on another platform, such as Wayland; grabKey then gives up.
    auto* native = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return native ? native->connection() : nullptr;
}

// The keycode that gives a keysym (latin letters and digits are their own keysyms).
std::uint8_t keycodeFor(xcb_connection_t* c, std::uint32_t keysym) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    auto* reply = xcb_get_keyboard_mapping_reply(
        c, xcb_get_keyboard_mapping(c, setup->min_keycode, std::uint8_t(count)), nullptr);
    if (!reply) return 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
    const int per = reply->keysyms_per_keycode;
    std::uint8_t found = 0;
    // The table holds one row of keysyms per keycode, and the lowest keycode with a match in any
    // column wins. With a minimum keycode of 8 and 7 keysyms per row, index 213 lies in row 30 and
    // gives keycode 38.
    for (int k = 0; k < count && !found; ++k)
        for (int i = 0; i < per; ++i)
            if (syms[k * per + i] == keysym) {
                found = std::uint8_t(setup->min_keycode + k);
                break;
            }
    // The keysyms point into the reply, so it is freed only after the search.
    std::free(reply);
    return found;
}

}  // namespace

StatusMenu::StatusMenu(tb::qt::Face& face, tb::MenuRef appleMenu)
    : face_(face), apple_(appleMenu), icon_(std::make_unique<QSystemTrayIcon>(menuIcon())) {
    icon_->setToolTip(QStringLiteral("Halvard"));
    // Any click opens the menu where the pointer is (the panel's own menu of the icon is not used).
    connect(icon_.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason) { popUp(QCursor::pos()); });
    icon_->show();
    qApp->installNativeEventFilter(this);
}

StatusMenu::~StatusMenu() {
    qApp->removeNativeEventFilter(this);
}

void StatusMenu::popUp(QPoint where) {
    QMenu* menu = face_.qmenuFor(apple_);
    // A click or key press while the menu is open leaves it where it is.
    if (menu->isVisible()) return;
    menu->popup(where);
    menu->activateWindow();
}

bool StatusMenu::grabKey(const std::string& spec) {
    xcb_connection_t* c = x11();
    if (!c || spec.empty() || spec == "none") return false;
    std::uint16_t mods = 0;
    std::uint32_t keysym = 0;
    std::stringstream in(spec);
    // Words may come in any order and case: "Ctrl+Alt+H" gives control, mod 1 and keysym 0x68.
    // With two key words the last one counts, and an unknown or empty word, as in "ctrl++h",
    // refuses the whole setting.
    for (std::string word; std::getline(in, word, '+');) {
        for (char& ch : word) ch = char(std::tolower(static_cast<unsigned char>(ch)));
        if (word == "ctrl" || word == "control")
            mods |= XCB_MOD_MASK_CONTROL;
        else if (word == "alt")
            mods |= XCB_MOD_MASK_1;
        else if (word == "shift")
            mods |= XCB_MOD_MASK_SHIFT;
        else if (word == "super" || word == "meta")
            mods |= XCB_MOD_MASK_4;
        else if (word.size() == 1 && std::isalnum(static_cast<unsigned char>(word[0])))
            keysym = std::uint32_t(word[0]);
        else if (word == "space")
            keysym = 0x20;
        else
            return false;
    }
    if (!keysym) return false;
    const std::uint8_t code = keycodeFor(c, keysym);
    if (!code) return false;
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // With and without caps lock and num lock, which do not change the key.
    bool ok = true;
    // X compares a grab's modifiers exactly, so each lock state needs its own grab: ctrl+alt is
    // 0x0C, and the four grabs use 0x0C, 0x0E, 0x1C and 0x1E.
    for (const int extra :
         {0, int(XCB_MOD_MASK_LOCK), int(XCB_MOD_MASK_2), XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2}) {
        xcb_generic_error_t* error =
            xcb_request_check(c, xcb_grab_key_checked(c, 1, root, std::uint16_t(mods | extra), code,
                                                      XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        if (error) ok = false;
        std::free(error);
    }
    if (!ok) {
        std::fprintf(stderr, "halvard-menu: the key %s is taken by another program\n", spec.c_str());
        return false;
    }
    keycode_ = code;
    keyModifiers_ = mods;
    return true;
}

bool StatusMenu::nativeEventFilter(const QByteArray& type, void* message, qintptr*) {
    if (!keycode_ || type != "xcb_generic_event_t") return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    // The top bit only marks an event sent by another client, so it is masked off before the type
    // is compared.
    if ((event->response_type & 0x7F) != XCB_KEY_PRESS) return false;
    auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
    // Lock keys and mouse buttons are left out of the comparison: a state of 0x1E counts as 0x0C.
    // An additional shift or super still prevents a match.
    const std::uint16_t relevant =
        XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_4;
    if (key->detail != keycode_ || (key->state & relevant) != keyModifiers_) return false;
    popUp(QCursor::pos());
    // True ends the event here, so Qt does not handle the key press as well.
    return true;
}

}  // namespace halvardmenu
