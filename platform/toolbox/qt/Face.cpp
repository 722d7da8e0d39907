#include "platform/toolbox/qt/Face.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHash>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QMimeDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidgetAction>
#include <algorithm>
#include <map>
#include <memory>
#include <optional>

#include "platform/appkit/RunLoopBridge.h"
#include "platform/runloop/RunLoop.h"
#include "platform/toolbox/Application.h"
#include "platform/toolbox/Bundle.h"
#include "platform/toolbox/DesktopEntry.h"
#include "platform/toolbox/Dialogs.h"
#include "platform/toolbox/Exports.h"
#include "platform/toolbox/ItemDraw.h"
#include "platform/toolbox/Keyboard.h"
#include "platform/toolbox/MenuTracking.h"
#include "platform/toolbox/Scrap.h"
#include "platform/toolbox/System.h"
#include "platform/toolbox/bus/Session.h"

namespace tb::qt {

namespace {

// What a key equivalent looks like beside its item.
QString keyText(const MenuItem& it) {
    if (!it.keyChar) return {};
    QString mods;
    if (it.modifiers & kMenuControlModifier) mods += QChar(0x2303);
    if (it.modifiers & kMenuOptionModifier) mods += QChar(0x2325);
    if (it.modifiers & kMenuShiftModifier) mods += QChar(0x21E7);
    if (!(it.modifiers & kMenuNoCommandModifier)) mods += QChar(0x2318);
    QString key;
    if (!it.virtualKey) {
        key = QChar(it.keyChar).toUpper();
    } else if (const int f = functionKeyNumber(it.keyChar)) {
        key = QStringLiteral("F%1").arg(f);
    } else if (it.keyChar == kVK_Delete) {
        key = QChar(0x232B);
    } else if (it.keyChar == kVK_ForwardDelete) {
        key = QChar(0x2326);
    } else if (it.keyChar == kVK_Return) {
        key = QChar(0x21A9);
    } else if (it.keyChar == kVK_Escape) {
        key = QChar(0x238B);
    } else {
        key = QStringLiteral("#%1").arg(it.keyChar);
    }
    return mods + key;
}

// Titles are shown as they stand: '&' is no mnemonic here, and a tab (which would start the
// shortcut column) or another control character of a file name shows as a blank.
QString withoutControls(const std::string& title) {
    QString text = QString::fromStdString(title);
    for (QChar& c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) c = QLatin1Char(' ');
    return text;
}

QString escaped(QString text) {
    return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}

QString literal(const std::string& title) {
    return escaped(withoutControls(title));
}

// Beside an item's title a menu holds its icon, mark and submenu arrow, its margins and frame.
constexpr int kBesideTitle = 160;

// An item's title as its menu shows it (literally, indented), no wider than the screen leaves it
// room for beside `keys`: the middle of a longer one gives way to "…", so a file's name keeps its
// start and its extension, and no menu runs off the screen.
QString shownTitle(const MenuItem& it, const QFont& font, const QString& keys = {}) {
    QString text = QString(it.indent * 2, QLatin1Char(' ')) + withoutControls(it.title);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QFontMetrics metrics(font);
        const int room = screen->availableGeometry().width() - kBesideTitle -
                         (keys.isEmpty() ? 0 : metrics.horizontalAdvance(keys + QStringLiteral("    ")));
        if (metrics.horizontalAdvance(text) > room)
            text = metrics.elidedText(text, Qt::ElideMiddle, std::max(room, 12 * metrics.averageCharWidth()));
    }
    return escaped(text);
}

QFont fontOf(const MenuItemFont& f, const QFont& base) {
    QFont font = base;
    if (!f.family.empty()) font.setFamily(QString::fromStdString(f.family));
    if (f.size > 0) font.setPointSizeF(f.size);
    return font;
}

// Option is a modifier of the toolbox's keys, never the menu bar's keyboard navigation: the style
// of the face's menus says no to that (Qt would close an open menu when option goes down).
class FaceStyle : public QProxyStyle {
  public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == QStyle::SH_MenuBar_AltKeyNavigation) return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// The surface of a custom-drawn item for the toolbox's handlers.
class PainterContext : public ItemDrawContext {
  public:
    explicit PainterContext(QPainter& painter) : painter_(painter) {}
    void drawImage(const std::uint32_t* pixels, int width, int height, int stride, int left, int top,
                   int right, int bottom) override {
        if (!pixels || width <= 0 || height <= 0 || stride < width * 4) return;
        const QImage image(reinterpret_cast<const uchar*>(pixels), width, height, stride,
                           QImage::Format_ARGB32);
        painter_.setRenderHint(QPainter::SmoothPixmapTransform);
        painter_.drawImage(QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)), image);
    }

  private:
    QPainter& painter_;
};

// A custom-drawn item: its menu's handlers are asked for its size and told when it is drawn; the
// draw-item-content event hands them the item's surface, and the title is drawn when none answers.
class CustomItem : public QWidget {
  public:
    CustomItem(MenuRef menu, MenuItemIndex index, const QString& text, QWidget* parent)
        : QWidget(parent), menu_(menu), index_(index), text_(text) {}

    QSize sizeHint() const override {
        const QSize natural = fontMetrics().size(Qt::TextSingleLine, text_) + QSize(32, 6);
        return {measure(kEventMenuMeasureItemWidth, kEventParamMenuItemWidth, natural.width()),
                measure(kEventMenuMeasureItemHeight, kEventParamMenuItemHeight, natural.height())};
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        if (GetMenuID(menu_)) {
            auto e = CreateEvent(kEventClassMenu, kEventMenuDrawItem);
            e->set(kEventParamDirectObject, menu_);
            e->set(kEventParamMenuItemIndex, std::uint16_t(index_));
            SendEventToEventTarget(e, &menu_->target());
            // The content is the handlers' to draw, on this item's surface; when none draws it, the
            // title stands in.
            auto content = CreateEvent(kEventClassMenu, kEventMenuDrawItemContent);
            content->set(kEventParamDirectMenu, menu_);
            content->set(kEventParamMenuItemIndex, std::uint16_t(index_));
            content->set(kEventParamMenuItemBoundsTopLeft, Point{0, 0});
            content->set(kEventParamMenuItemBoundsBottomRight, Point{double(width()), double(height())});
            PainterContext surface(p);
            ScopedItemDrawContext current(&surface);
            if (SendEventToEventTarget(content, &menu_->target()) == noErr) return;
        }
        p.drawText(rect().adjusted(24, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextShowMnemonic,
                   text_);
    }

  private:
    int measure(std::uint32_t kind, EventParamName out, int natural) const {
        if (!GetMenuID(menu_)) return natural;
        auto e = CreateEvent(kEventClassMenu, kind);
        e->set(kEventParamDirectObject, menu_);
        e->set(kEventParamMenuItemIndex, std::uint16_t(index_));
        SendEventToEventTarget(e, &menu_->target());
        const auto answer = e->param<std::int16_t>(out);
        return answer && *answer > 0 ? *answer : natural;
    }

    MenuRef menu_;
    MenuItemIndex index_;
    QString text_;
};

}  // namespace

struct Face::Impl {
    // The scrap on the desktop's clipboard: 'TEXT' as text/plain, 'furl' as text/uri-list.
    static void putOnClipboard(const std::map<OSType, std::vector<std::uint8_t>>& scrap) {
        auto* data = new QMimeData;
        if (auto it = scrap.find(kScrapFlavorTypeText); it != scrap.end())
            data->setText(QString::fromUtf8(reinterpret_cast<const char*>(it->second.data()),
                                            qsizetype(it->second.size())));
        if (auto it = scrap.find(kScrapFlavorTypeFileURL); it != scrap.end())
            data->setData(
                QStringLiteral("text/uri-list"),
                QByteArray(reinterpret_cast<const char*>(it->second.data()), qsizetype(it->second.size())));
        QGuiApplication::clipboard()->setMimeData(data);
    }

    Face* face = nullptr;
    bool applicationObject = true;
    std::unique_ptr<FaceStyle> style = std::make_unique<FaceStyle>();
    QPointer<QWidget> strip;
    QPointer<QMenuBar> bar;
    std::map<MenuRef, QPointer<QMenu>> menus;
    std::unique_ptr<tvx::appkit::RunLoopBridge> bridge;
    QSocketNotifier* busWatch = nullptr;
    bool letThrough = false;
    // The key press a menu last heard, to hear it once when Qt hands it on twice. Qt's key events
    // live on its stack, so a later press often has the same address: the press is known by its
    // address and time, and forgotten whenever a menu opens or a key is released.
    const QEvent* lastMenuKey = nullptr;
    quint64 lastMenuKeyTime = 0;
    MenuRef popUpRoot = nullptr;
    MenuItemIndex popUpAnswer = 0;
    // The toolbox's windows standing for the application's top-level widgets.
    std::map<QWidget*, std::unique_ptr<Window>> windows;
    const QEvent* lastMouse = nullptr;
    // The fingerprint of the model each Qt menu was last built from.
    std::map<QMenu*, std::size_t> built;
    static constexpr std::size_t kChunkItems = 1000;
    std::map<std::pair<MenuRef, std::size_t>, QPointer<QMenu>> continuations;
    QMimeDatabase mimeTypes;
    QFileIconProvider iconProvider;
    QHash<QString, QIcon> icons;
    // A mouse down the toolbox took (a contextual menu it showed): Qt's own context menu that
    // follows it is not shown.
    bool contextTaken = false;
    // The menu whose chosen item blinks (or which fades) before the choice is made; every mouse
    // and key event of the menus waits meanwhile.
    QPointer<QMenu> blinking;
    // The keys held when the item was chosen (command-choosing reveals), kept through the blink.
    std::optional<std::uint32_t> chosenModifiers;
    // The observer of the menu bar's question whether the application menu's title is its icon.
    bus::ObserverToken titleIconObserver{};

    Window* windowFor(QWidget* top) {
        auto& w = windows[top];
        if (!w) w = std::make_unique<Window>(top->windowTitle().toStdString());
        return w.get();
    }
    QWidget* widgetFor(WindowRef window) const {
        for (const auto& [widget, w] : windows)
            if (w.get() == window) return widget;
        return nullptr;
    }

    // Mouse downs, ups and drags of the application's windows go to the application target as the
    // toolbox's mouse events; whatever they post is dispatched right after. Answers whether a
    // handler took the event.
    bool deliverMouse(QWidget* widget, const QMouseEvent& e, QEvent::Type type) {
        std::uint32_t kind = kEventMouseDown;
        if (type == QEvent::MouseButtonRelease) kind = kEventMouseUp;
        if (type == QEvent::MouseMove) kind = kEventMouseDragged;
        QWidget* top = widget->window();
        const QPointF global = e.globalPosition();
        const QPointF local = top->mapFromGlobal(global);
        NativeModifiers native;
        native.ctrl = e.modifiers() & Qt::ControlModifier;
        native.alt = e.modifiers() & Qt::AltModifier;
        native.super = e.modifiers() & Qt::MetaModifier;
        native.shift = e.modifiers() & Qt::ShiftModifier;
        const std::uint32_t kmod = macModifiersFromNative(native);
        std::uint32_t button = 1;
        if (e.button() == Qt::RightButton) button = 2;
        if (e.button() == Qt::MiddleButton) button = 3;
        auto& input = CurrentInputState();
        input.mouse = Point{global.x(), global.y()};
        input.modifiers = kmod;
        input.buttons = (e.buttons() & Qt::LeftButton ? 1u : 0u) | (e.buttons() & Qt::RightButton ? 2u : 0u);
        auto event = CreateEvent(kEventClassMouse, kind);
        event->set(kEventParamMouseLocation, Point{global.x(), global.y()});
        event->set(kEventParamWindowMouseLocation, Point{local.x(), local.y()});
        event->set(kEventParamWindowRef, static_cast<WindowRef>(windowFor(top)));
        event->set(kEventParamKeyModifiers, kmod);
        event->set(kEventParamMouseButton, button);
        if (kind == kEventMouseDown)
            event->set(kEventParamClickCount, std::uint32_t(type == QEvent::MouseButtonDblClick ? 2 : 1));
        const OSStatus status = SendEventToApplication(event);
        DispatchQueuedEvents();
        return status == noErr;
    }

    // What an item's icon reference shows: a named icon of the desktop's theme; for a path, the
    // icon of that kind of item on the desktop (a folder, an application's own, a document's by
    // its type, named by its extension: the file is not read). One icon per kind, kept.
    QIcon iconFor(const std::string& reference) {
        const QString ref = QString::fromStdString(reference);
        if (!ref.startsWith(QLatin1Char('/'))) return QIcon::fromTheme(ref);
        const QFileInfo info(ref);
        QString key;
        if (info.isDir() && !ref.endsWith(QStringLiteral(".app"))) {
            key = QStringLiteral("inode/directory");
        } else if (ref.endsWith(QStringLiteral(".app")) ||
                   (HasDesktopEntryName(ref.toStdString()) && DesktopEntryTrusted(ref.toStdString()))) {
            key = ref;  // an application's own icon
        } else {
            key = mimeTypes.mimeTypeForFile(info, QMimeDatabase::MatchExtension).name();
        }
        if (auto it = icons.find(key); it != icons.end()) return it.value();
        QIcon icon;
        if (key == ref) {
            icon = applicationIcon(ref);
        } else {
            const QMimeType type = mimeTypes.mimeTypeForName(key);
            icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
            if (icon.isNull())
                icon = iconProvider.icon(key == QStringLiteral("inode/directory")
                                             ? QAbstractFileIconProvider::Folder
                                             : QAbstractFileIconProvider::File);
        }
        icons.insert(key, icon);
        return icon;
    }

    static QIcon applicationIcon(const QString& path) {
        if (HasDesktopEntryName(path.toStdString())) {
            if (auto entry = ReadDesktopEntry(path.toStdString()); entry && !entry->icon.empty()) {
                const QString name = QString::fromStdString(entry->icon);
                return name.startsWith(QLatin1Char('/')) ? QIcon(name) : QIcon::fromTheme(name);
            }
            return QIcon::fromTheme(QStringLiteral("application-x-executable"));
        }
        if (BundleRef b = Bundle::open(path.toStdString())) {
            if (const std::string* file = b->info().findString("CFBundleIconFile")) {
                const QString base = QString::fromStdString(b->resourcesPath() + "/" + *file);
                for (const QString& candidate :
                     {base, base + QStringLiteral(".png"), base + QStringLiteral(".svg"),
                      base + QStringLiteral(".tiff")})
                    if (QFileInfo(candidate).isFile()) return QIcon(candidate);
            }
        }
        return QIcon::fromTheme(QStringLiteral("application-x-executable"));
    }

    // What a menu shows, in one number: a menu whose model has not changed since it was built is
    // shown as built (a folder of thousands of items opens at once the second time).
    static std::size_t fingerprint(MenuRef menu) {
        std::size_t h = std::hash<std::string>()(menu->title());
        auto mix = [&h](std::size_t v) { h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2); };
        mix(std::hash<std::string>()(menu->font().family));
        mix(std::hash<double>()(menu->font().size));
        for (const MenuItem& it : menu->items()) {
            mix(it.identity);
            mix(std::hash<std::string>()(it.title));
            mix(std::hash<std::string>()(it.icon));
            mix(std::hash<std::string>()(it.font.family));
            mix(std::hash<double>()(it.font.size));
            mix(std::size_t(it.keyChar) | std::size_t(it.virtualKey) << 16 | std::size_t(it.glyph) << 17 |
                std::size_t(it.modifiers) << 33 | std::size_t(std::uint16_t(it.indent)) << 41);
            mix(std::size_t(it.attributes) << 32 | it.mark);
            mix(reinterpret_cast<std::uintptr_t>(it.submenu));
        }
        return h;
    }

    // Builds a menu's actions unless they show its model already.
    void rebuildIfChanged(QMenu* qm, MenuRef menu) {
        const std::size_t now = fingerprint(menu);
        if (auto it = built.find(qm); it != built.end() && it->second == now) return;
        rebuild(qm, menu);
        built[qm] = now;
    }

    // Builds the actions of items first.. of a menu, at most kChunkItems of them; the rest follow in
    // a continuation menu ("…"), built when it opens. Qt adds an action to a menu in time that
    // grows with the menu, so a folder of thousands of items opens in one chunk's time.
    void rebuild(QMenu* qm, MenuRef menu, std::size_t first = 1) {
        built.erase(qm);
        qm->clear();
        qm->setFont(fontOf(menu->font(), QApplication::font()));
        const auto& items = menu->items();
        const std::size_t end = std::min(items.size(), first - 1 + kChunkItems);
        for (std::size_t i = first - 1; i < end; ++i) {
            const MenuItem& it = items[i];
            const MenuItemIndex index = MenuItemIndex(i + 1);
            if (it.attributes & kMenuItemAttrSeparator) {
                qm->addSeparator();
                continue;
            }
            const QFont font = itemFont(it, qm);
            const QString text = shownTitle(it, font);
            if (it.attributes & kMenuItemAttrSectionHeader) {
                // A header reads as a disabled item: Qt's sections are separators, which many styles
                // draw without their text, and a menu of nothing else ("No Items") would count as
                // empty and never open.
                QAction* header = qm->addAction(text);
                header->setEnabled(false);
                header->setData(int(index));
                continue;
            }
            QAction* a = nullptr;
            if (it.attributes & kMenuItemAttrCustomDraw) {
                auto* wa = new QWidgetAction(qm);
                wa->setText(text);
                wa->setDefaultWidget(new CustomItem(menu, index, text, qm));
                qm->addAction(wa);
                a = wa;
            } else {
                a = qm->addAction(QString());
                showState(a, it, font);
            }
            a->setData(int(index));
            if (!it.icon.empty()) a->setIcon(iconFor(it.icon));
            if (!it.font.family.empty() || it.font.size > 0) a->setFont(font);
            if (it.submenu) a->setMenu(face->qmenuFor(it.submenu));
        }
        if (end < items.size()) {
            QAction* more = qm->addAction(QString(QChar(0x2026)));
            more->setMenu(continuationFor(menu, end + 1));
        }
    }

    // The menu showing a menu's items from `first` on (its own tracking: the model's menu stays
    // the one that is open).
    QMenu* continuationFor(MenuRef menu, std::size_t first) {
        QPointer<QMenu>& slot = continuations[{menu, first}];
        if (!slot) {
            slot = new QMenu;
            slot->setStyle(style.get());
            slot->setObjectName(QStringLiteral("menu%1from%2").arg(GetMenuID(menu)).arg(first));
            connectTracking(slot, menu, first);
        }
        return slot;
    }

    // The font an item shows in: its own, else its menu's.
    static QFont itemFont(const MenuItem& it, const QMenu* qm) {
        return it.font.family.empty() && it.font.size <= 0 ? qm->font() : fontOf(it.font, qm->font());
    }

    // An item's text, key, mark and state on its action.
    static void showState(QAction* a, const MenuItem& it, const QFont& font) {
        const QString keys = keyText(it);
        QString text = shownTitle(it, font, keys);
        if (!keys.isEmpty()) text += QLatin1Char('\t') + keys;
        if (it.mark != kMenuNoMark && it.mark != kMenuCheckMark)
            text = QString(QChar(char32_t(it.mark))) + QLatin1Char(' ') + text;
        a->setText(text);
        a->setCheckable(it.mark == kMenuCheckMark);
        a->setChecked(it.mark == kMenuCheckMark);
        a->setEnabled(!(it.attributes & kMenuItemAttrDisabled));
    }

    // A menu that is open shows what its model holds now (a key in it may have changed an item):
    // its actions are updated in place, so the highlighted item stays highlighted; a menu that
    // gained or lost items is rebuilt.
    void refreshOpenMenus() {
        for (const auto& [menu, qm] : menus) {
            if (!qm || !qm->isVisible() || !GetMenuID(menu)) continue;
            const auto& items = menu->items();
            const QList<QAction*> actions = qm->actions();
            if (std::size_t(actions.size()) != items.size()) {
                rebuild(qm, menu);
                continue;
            }
            for (QAction* a : actions) {
                const int index = a->data().toInt();
                if (index < 1 || a->isSeparator() || qobject_cast<QWidgetAction*>(a)) continue;
                const MenuItem& it = items[std::size_t(index - 1)];
                if (!(it.attributes & (kMenuItemAttrSeparator | kMenuItemAttrSectionHeader)))
                    showState(a, it, itemFont(it, qm));
            }
        }
    }

    // A Qt menu's tracking; a continuation (first > 1) is part of its model menu, opened with it.
    void connectTracking(QMenu* qm, MenuRef menu, std::size_t first = 1) {
        qm->installEventFilter(face);
        QObject::connect(qm, &QMenu::aboutToShow, face, [this, qm, menu, first] {
            // A press that closed the last menu may never have been released where we could see
            // it (the menu was gone); whatever comes now is a new press.
            lastMenuKey = nullptr;
            if (first > 1) {
                if (GetMenuID(menu)) rebuild(qm, menu, first);
                return;
            }
            if (menu != popUpRoot) TrackOpenMenu(menu);
            // Rebuilt after the opening event's handlers ran: they may have changed the menu.
            if (GetMenuID(menu)) rebuildIfChanged(qm, menu);
        });
        QObject::connect(qm, &QMenu::hovered, face, [qm, menu](QAction* a) {
            // Repeated in the parent menus too: an item of a submenu is no item of theirs.
            if (!qm->actions().contains(a)) return;
            TrackCloseMenusAbove(menu);
            if (const int index = a->data().toInt(); index > 0) TrackHoverItem(MenuItemIndex(index));
        });
        QObject::connect(qm, &QMenu::triggered, face, [this, qm, menu](QAction* a) {
            // Qt repeats the signal in every parent menu: only the action's own menu answers.
            if (!qm->actions().contains(a)) return;
            const auto index = MenuItemIndex(a->data().toInt());
            if (popUpRoot) {
                popUpAnswer = index;
                return;
            }
            TrackCloseMenusAbove(menu);
            // The keys held while choosing (command-choosing reveals an item).
            CurrentInputState().modifiers = chosenModifiers ? *chosenModifiers : modifiersNow();
            TrackChooseItem(index);
        });
        QObject::connect(qm, &QMenu::aboutToHide, face, [this, menu, first] {
            if (menu == popUpRoot || first > 1) return;
            // The choice (triggered) comes right after the hiding: close only what is open still then.
            QTimer::singleShot(0, face, [menu] { closeLevel(menu); });
        });
    }

    static std::uint32_t modifiersNow() {
        // As of the event being handled (the keys may be up by now).
        const Qt::KeyboardModifiers mods = QGuiApplication::keyboardModifiers();
        NativeModifiers native;
        native.ctrl = mods & Qt::ControlModifier;
        native.alt = mods & Qt::AltModifier;
        native.super = mods & Qt::MetaModifier;
        native.shift = mods & Qt::ShiftModifier;
        return macModifiersFromNative(native);
    }

    // The model menu a Qt menu shows (itself, or a continuation of it).
    MenuRef modelOf(const QMenu* qm) const {
        for (const auto& [menu, q] : menus)
            if (q == qm) return menu;
        for (const auto& [key, q] : continuations)
            if (q == qm) return key.first;
        return nullptr;
    }

    // Whether a choice of `a` in `qm` ends the menus (an enabled item of ours without a submenu,
    // or one whose submenu's parent may be chosen).
    bool choosable(QMenu* qm, QAction* a) const {
        if (!a || !a->isEnabled() || a->isSeparator() || qobject_cast<QWidgetAction*>(a)) return false;
        MenuRef menu = modelOf(qm);
        if (!menu || a->data().toInt() < 1) return false;
        if (!a->menu()) return true;
        const MenuItem* it = GetMenuItem(menu, MenuItemIndex(a->data().toInt()));
        return it && (it->attributes & kMenuItemAttrSubmenuParentChoosable);
    }

    // A chosen item blinks as often as the menu flash says (LMGetMenuFlash) before its command is
    // performed; with no blink at all the menu fades out instead. Both run on timers: the main
    // thread goes on, and the menus take no mouse or key meanwhile.
    void chooseAfterBlink(QMenu* qm, QAction* a, std::uint32_t modifiers) {
        blinking = qm;
        chosenModifiers = modifiers;
        const int count = std::max(0, MenuFlashCount());
        constexpr int kBlinkPhaseMs = 45;
        constexpr int kFadeSteps = 6;
        constexpr int kFadeStepMs = 25;
        const int steps = count > 0 ? 2 * count : kFadeSteps;
        auto* timer = new QTimer(qm);
        timer->setInterval(count > 0 ? kBlinkPhaseMs : kFadeStepMs);
        auto step = std::make_shared<int>(0);
        QObject::connect(timer, &QTimer::timeout, face, [this, qm, a, timer, step, steps, count] {
            QPointer<QAction> action(a);
            if (*step < steps && qm->isVisible() && action) {
                ++*step;
                if (count > 0)
                    qm->setActiveAction(*step % 2 ? nullptr : a);  // off, on, off, on ...
                else
                    qm->setWindowOpacity(1.0 - double(*step) / steps);
                return;
            }
            timer->stop();
            timer->deleteLater();
            blinking = nullptr;
            if (action) action->trigger();
            chosenModifiers.reset();
            while (QWidget* open = QApplication::activePopupWidget()) open->close();
            qm->setWindowOpacity(1.0);
        });
        timer->start();
    }

    // Closes a menu (and the menus opened from it) if the model has it open still.
    static void closeLevel(MenuRef menu) {
        const auto open = OpenMenus();
        for (std::size_t i = 0; i < open.size(); ++i) {
            if (open[i] != menu) continue;
            if (i == 0)
                TrackCloseMenus();
            else
                TrackCloseMenusAbove(open[i - 1]);
            return;
        }
    }

    MenuItemIndex presentPopUp(MenuRef menu, Point where) {
        QMenu* qm = face->qmenuFor(menu);
        popUpRoot = menu;
        popUpAnswer = 0;
        rebuildIfChanged(qm, menu);
        qm->exec(QPoint(int(where.x), int(where.y)));
        popUpRoot = nullptr;
        return popUpAnswer;
    }

    // The application menu (the bar's second menu) shows its title, or the application's icon
    // when the patchable UseAppMenuTitleIcon answers so; asked whenever the bar is built and
    // whenever the title is said to have changed.
    void showAppMenuTitle() {
        if (!bar) return;
        const auto inBar = MenuBarMenus();
        if (inBar.size() < 2) return;
        QAction* title = face->qmenuFor(inBar[1])->menuAction();
        if (!::UseAppMenuTitleIcon()) {
            title->setIcon(QIcon());
            return;
        }
        QIcon icon;
        if (BundleRef main = Bundle::main()) icon = applicationIcon(QString::fromStdString(main->path()));
        if (icon.isNull()) icon = QApplication::windowIcon();
        if (icon.isNull()) icon = iconProvider.icon(QAbstractFileIconProvider::Computer);
        title->setIcon(icon);
    }

    // An application-modal box opened with open(); the toolbox call has its answer already.
    static void showAlert(AlertType type, const std::string& title, const std::string& message) {
        static const QMessageBox::Icon icons[] = {QMessageBox::Critical, QMessageBox::Information,
                                                  QMessageBox::Warning, QMessageBox::NoIcon};
        auto* box = new QMessageBox(icons[type], QString::fromStdString(title), QString::fromStdString(title),
                                    QMessageBox::Ok);
        box->setInformativeText(QString::fromStdString(message));
        box->setWindowModality(Qt::ApplicationModal);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    }

    // A confirmation answers at once (the command waits for it): the action is the default
    // button, Cancel the escape one.
    static bool confirm(AlertType type, const std::string& title, const std::string& message,
                        const std::string& action) {
        static const QMessageBox::Icon icons[] = {QMessageBox::Critical, QMessageBox::Information,
                                                  QMessageBox::Warning, QMessageBox::NoIcon};
        QMessageBox box(icons[type], QString::fromStdString(title), QString::fromStdString(title));
        box.setObjectName(QStringLiteral("confirmation"));
        box.setInformativeText(QString::fromStdString(message));
        QPushButton* act = box.addButton(QString::fromStdString(action), QMessageBox::AcceptRole);
        QPushButton* cancel = box.addButton(QMessageBox::Cancel);
        box.setDefaultButton(act);
        box.setEscapeButton(cancel);
        box.exec();
        return box.clickedButton() == act;
    }
};

Face::Face(bool withApplicationObject, QObject* parent) : QObject(parent), d_(std::make_unique<Impl>()) {
    d_->face = this;
    d_->applicationObject = withApplicationObject;
    if (withApplicationObject)
        app::RegisterApplication([this](objc::EventObject&) { d_->letThrough = true; });
    qApp->installEventFilter(this);
    SetPopUpPresenter([this](MenuRef menu, Point where) { return d_->presentPopUp(menu, where); });
    SetAlertObserver(&Impl::showAlert);
    SetConfirmObserver(&Impl::confirm);
    SetScrapObserver(&Impl::putOnClipboard);
    d_->titleIconObserver =
        bus::AddDistributedObserver(std::string(kAppMenuTitleChangedNotification), std::nullopt,
                                    [this](const bus::DistributedNotification&) { d_->showAppMenuTitle(); });
    bus::SetActivateHandler(&Face::raiseWindows);
    SetApplicationFontSetting(QApplication::font().family().toStdString(), QApplication::font().pointSizeF());
    SetMenuHeightProvider([this](MenuRef menu) {
        QMenu* qm = qmenuFor(menu);
        d_->rebuildIfChanged(qm, menu);
        return double(qm->sizeHint().height());
    });
    SetControlLocator([this](WindowRef window, Point where) -> OSType {
        QWidget* top = d_->widgetFor(window);
        QWidget* child = top ? top->childAt(QPoint(int(where.x), int(where.y))) : nullptr;
        for (QWidget* w = child; w && w != top; w = w->parentWidget())
            if (qobject_cast<QScrollBar*>(w)) return kControlKindScrollBar;
        return 0;
    });
    SetScrapReader([](OSType flavor) -> std::optional<std::vector<std::uint8_t>> {
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        const QString mime = flavor == kScrapFlavorTypeFileURL ? QStringLiteral("text/uri-list")
                             : flavor == kScrapFlavorTypeText  ? QStringLiteral("text/plain")
                                                               : QString();
        if (!data || mime.isEmpty() || !data->hasFormat(mime)) return std::nullopt;
        const QByteArray bytes = data->data(mime);
        if (bytes.isEmpty()) return std::nullopt;
        return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    });
    // Events posted to the toolbox's queue (a timer's synthetic clicks) are dispatched promptly.
    auto* dispatcher = new QTimer(this);
    connect(dispatcher, &QTimer::timeout, this, [this] {
        d_->bridge->pump();  // timers installed from Qt's own events are armed here too
        if (QueuedEventCount()) DispatchQueuedEvents();
    });
    dispatcher->start(10);
    d_->bridge = std::make_unique<tvx::appkit::RunLoopBridge>(tvx::RunLoop::current(), this);
    if (const int fd = bus::SessionDescriptor(); fd >= 0) {
        d_->busWatch = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(d_->busWatch, &QSocketNotifier::activated, d_->bridge.get(),
                &tvx::appkit::RunLoopBridge::pump);
    }
}

Face::~Face() {
    SetPopUpPresenter(nullptr);
    SetMenuHeightProvider(nullptr);
    SetControlLocator(nullptr);
    SetScrapReader(nullptr);
    SetAlertObserver(nullptr);
    SetConfirmObserver(nullptr);
    SetScrapObserver(nullptr);
    bus::RemoveDistributedObserver(d_->titleIconObserver);
    qApp->removeEventFilter(this);
    for (auto& [menu, qmenu] : d_->menus) delete qmenu.data();
    for (auto& [key, qmenu] : d_->continuations) delete qmenu.data();
    delete d_->strip.data();
}

void Face::showMenuBar() {
    if (!d_->strip) {
        auto* strip = new QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool);
        strip->setObjectName(QStringLiteral("menuBarStrip"));
        auto* layout = new QHBoxLayout(strip);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* bar = new QMenuBar(strip);
        bar->setNativeMenuBar(false);
        bar->setObjectName(QStringLiteral("menuBar"));
        bar->setStyle(d_->style.get());
        layout->addWidget(bar);
        d_->strip = strip;
        d_->bar = bar;
    }
    d_->bar->clear();
    for (MenuRef m : MenuBarMenus()) {
        QMenu* qm = qmenuFor(m);
        qm->setTitle(literal(m->title()));
        d_->bar->addMenu(qm);
    }
    d_->showAppMenuTitle();
    const QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry()
                                                          : QRect(0, 0, 1280, 800);
    const int height = d_->bar->sizeHint().height();
    d_->strip->setGeometry(screen.x(), screen.y(), screen.width(), height);
    d_->strip->show();
    // The rest of the screen is what windows may take (origin bottom-left, as the toolbox counts).
    SetMainScreenSetting(Rect{0, 0, double(screen.width()), double(screen.height())},
                         Rect{0, 0, double(screen.width()), double(screen.height() - height)});
}

QWidget* Face::strip() const {
    return d_->strip;
}
QMenuBar* Face::menuBar() const {
    return d_->bar;
}
int Face::menuBarHeight() const {
    return d_->strip ? d_->strip->height() : 0;
}

QMenu* Face::qmenuFor(MenuRef menu) {
    auto& slot = d_->menus[menu];
    if (!slot) {
        slot = new QMenu(literal(menu->title()));
        slot->setObjectName(QStringLiteral("menu%1").arg(GetMenuID(menu)));
        slot->setStyle(d_->style.get());
        d_->connectTracking(slot, menu);
    }
    return slot;
}

EventRef Face::keyDownFromQt(const QKeyEvent& e) {
    NativeModifiers native;
    const auto mods = e.modifiers();
    native.ctrl = mods & Qt::ControlModifier;
    native.alt = mods & Qt::AltModifier;
    native.super = mods & Qt::MetaModifier;
    native.shift = mods & Qt::ShiftModifier;
    // Caps lock from the native state: the lock bit of the X (and xkb) modifier mask.
    constexpr quint32 kNativeLockMask = 0x2;
    native.capsLock = e.nativeModifiers() & kNativeLockMask;
    std::optional<std::uint16_t> code;
    // On X the native scan code is the evdev code + 8; elsewhere (offscreen) the key decides.
    if (e.nativeScanCode() > 8) code = macKeyFromEvdev(int(e.nativeScanCode()) - 8);
    if (!code) {
        switch (e.key()) {
            case Qt::Key_Backspace:
                code = kVK_Delete;
                break;
            case Qt::Key_Delete:
                code = kVK_ForwardDelete;
                break;
            case Qt::Key_Return:
            case Qt::Key_Enter:
                code = kVK_Return;
                break;
            case Qt::Key_Escape:
                code = kVK_Escape;
                break;
            case Qt::Key_Tab:
                code = kVK_Tab;
                break;
            default:
                if (e.key() >= Qt::Key_F1 && e.key() <= Qt::Key_F15)
                    code = functionKeyVirtualKey(e.key() - Qt::Key_F1 + 1);
                else if (e.key() < 0x80)
                    code = virtualKeyForCharacter(char(QChar(e.key()).toLower().toLatin1()));
        }
    }
    const std::uint32_t kmod = macModifiersFromNative(native);
    const std::uint16_t vk = code.value_or(0xFFFF);
    // The character the key types without option or command (as key equivalents are matched).
    const char c = code ? KeyTranslate(vk, kmod & (shiftKey | alphaLock)) : 0;
    auto event = CreateEvent(kEventClassKeyboard, kEventRawKeyDown);
    event->set(kEventParamKeyCode, std::uint32_t(vk));
    event->set(kEventParamKeyModifiers, kmod);
    event->set(kEventParamKeyMacCharCodes, c ? std::string(1, c) : std::string());
    return event;
}

void Face::raiseWindows() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible()) {
            w->raise();
            w->activateWindow();
        }
}

bool Face::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (d_->blinking && qobject_cast<QMenu*>(watched) &&
        (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
         type == QEvent::MouseButtonDblClick || type == QEvent::MouseMove || type == QEvent::KeyPress ||
         type == QEvent::KeyRelease))
        return true;
    if (type == QEvent::MouseButtonRelease)
        if (auto* qm = qobject_cast<QMenu*>(watched)) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            QAction* a = qm->actionAt(mouse->position().toPoint());
            if (mouse->button() == Qt::LeftButton && a == qm->activeAction() && d_->choosable(qm, a)) {
                d_->chooseAfterBlink(qm, a, Impl::modifiersNow());
                return true;
            }
        }
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick ||
        type == QEvent::MouseButtonRelease || type == QEvent::MouseMove) {
        auto* widget = qobject_cast<QWidget*>(watched);
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Taken once, where it is first delivered; menus and the menu bar track themselves.
        if (!widget || event == d_->lastMouse || qobject_cast<QMenu*>(widget->window()) ||
            widget->window() == d_->strip || (type == QEvent::MouseMove && mouse->buttons() == Qt::NoButton))
            return false;
        d_->lastMouse = event;
        const bool taken = d_->deliverMouse(widget, *mouse, type);
        if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) d_->contextTaken = taken;
        return false;
    }
    if (type == QEvent::ContextMenu) {
        auto* context = static_cast<QContextMenuEvent*>(event);
        if (context->reason() != QContextMenuEvent::Mouse || !d_->contextTaken) return false;
        d_->contextTaken = false;
        return true;
    }
    if (event->type() == QEvent::KeyRelease) d_->lastMenuKey = nullptr;
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // A key event passes this filter at its window, at the focus widget and at every parent it
    // travels up to: it is taken where it is first delivered to a widget (the focus widget, or
    // the open pop-up menu).
    auto* widget = qobject_cast<QWidget*>(watched);
    // An open menu hands keys it does not use on to the menu bar: those were seen in the menu.
    if (!widget || qobject_cast<QMenuBar*>(watched)) return false;
    QWidget* focus = QApplication::focusWidget();
    const bool isMenu = qobject_cast<QMenu*>(watched) != nullptr;
    if (!isMenu && widget != focus && !(focus == nullptr && widget->isWindow())) return false;
    if (key->key() == Qt::Key_Control || key->key() == Qt::Key_Alt || key->key() == Qt::Key_Shift ||
        key->key() == Qt::Key_Meta || key->key() == Qt::Key_Super_L || key->key() == Qt::Key_Super_R)
        return false;
    const EventRef down = keyDownFromQt(*key);
    if (isMenu) {
        // An open pop-up may be handed the same press twice; a release always comes between two.
        if (event == d_->lastMenuKey && key->timestamp() == d_->lastMenuKeyTime) return false;
        d_->lastMenuKey = event;
        d_->lastMenuKeyTime = key->timestamp();
        // Return on an item that ends the menus chooses it after its blink.
        auto* chooser = qobject_cast<QMenu*>(watched);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            d_->choosable(chooser, chooser->activeAction())) {
            d_->chooseAfterBlink(chooser, chooser->activeAction(),
                                 *down->param<std::uint32_t>(kEventParamKeyModifiers));
            return true;
        }
        // A key in an open menu: the model hears it, and the menu still gets it.
        TrackKeyInMenu(*down->param<std::uint32_t>(kEventParamKeyCode),
                       *down->param<std::uint32_t>(kEventParamKeyModifiers),
                       *down->param<std::string>(kEventParamKeyMacCharCodes));
        d_->refreshOpenMenus();
        return false;
    }
    if (app::SharedApplication()) {
        d_->letThrough = false;
        app::SendKeyDown(down);
        return !d_->letThrough;
    }
    // A plain toolbox host: the application target and the menus' key equivalents come first.
    return SendEventToApplication(down) == noErr;
}

}  // namespace tb::qt
