// What the window tests share. Windows are used as a person uses them: controls found by their
// outlet names, clicked with the mouse only when shown and enabled, keys typed, a pop-up's item
// chosen from its list, sheets left with Escape or the frame's close box; the window's repeating
// timers are fired by name (nothing waits in real time). A machine of simulated drives on the fake
// clock stands in for the application's drives; layout documents are opened from files.
#pragma once

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMultiHash>
#include <QPainter>
#include <QRadioButton>
#include <QSet>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "GUI/AppController.h"
#include "GUI/AudioArea/AudioEditingArea.h"
#include "GUI/AudioArea/AudioLayoutModel.h"
#include "GUI/Common/TVXDefaults.h"
#include "GUI/DataModels/DeviceListManager.h"
#include "GUI/DataModels/LayoutFileIO.h"
#include "GUI/Window/LayoutWindow.h"
#include "engine/content/ContentTree.h"
#include "engine/content/TreeMaps.h"
#include "engine/device/DeviceConnection.h"
#include "platform/appkit/Alert.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/DocumentController.h"
#include "platform/appkit/Panels.h"
#include "platform/appkit/RepeatingTimer.h"
#include "platform/appkit/RunLoopBridge.h"
#include "platform/appkit/Strings.h"
#include "platform/appkit/UserDefaults.h"
#include "platform/core/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/simdrive/DriveDescription.h"
#include "tests/support/DeviceRefs.h"

namespace tvx::test {

// ---- Controls ----

// The descendant of `root` named `name`; null when there is none.
template <typename W = QWidget>
W* find(const QObject* root, const char* name) {
    return root ? root->findChild<W*>(QString::fromLatin1(name)) : nullptr;
}

// A mouse click on a button as a person makes it: a hidden or disabled button takes none (false).
inline bool click(QAbstractButton* button) {
    if (!button || !button->isVisible() || !button->isEnabled()) return false;
    // A switch takes clicks on its box and its title, not on the empty rest of its row.
    const bool aSwitch = qobject_cast<QCheckBox*>(button) || qobject_cast<QRadioButton*>(button);
    const QPoint at =
        aSwitch ? QPoint(qMin(8, button->width() / 2), button->height() / 2) : button->rect().center();
    QTest::mouseClick(button, Qt::LeftButton, {}, at);
    QCoreApplication::processEvents();
    return true;
}

inline bool click(const QObject* root, const char* name) {
    return click(find<QAbstractButton>(root, name));
}

// What a screen reader says a widget is called: its name through Qt's accessibility.
inline QString spokenName(QWidget* w) {
    QAccessibleInterface* face = w ? QAccessible::queryAccessibleInterface(w) : nullptr;
    if (!face) return {};
    QString name = face->text(QAccessible::Name);
    // On Linux Qt gives a pop-up's item as its Name; a screen reader says the pop-up's own name, or
    // the label it is labelled by, before it.
    if (qobject_cast<QComboBox*>(w) && name == face->text(QAccessible::Value)) {
        name = w->accessibleName();
        for (const auto& [label, relation] : face->relations(QAccessible::Label))
            if (name.isEmpty() && label) name = label->text(QAccessible::Name);
    }
    return name;
}

// The descendant of `root` a screen reader calls `name` (the first in creation order); null when
// there is none.
template <typename W = QWidget>
W* named(const QObject* root, const QString& name) {
    if (!root) return nullptr;
    for (W* w : root->findChildren<W*>())
        if (spokenName(w) == name) return w;
    return nullptr;
}

// A person's control: something to press, tick, type into, choose from or move. Parts Qt builds
// inside its own controls (scroll bars, headers, a pop-up's list, a tab bar's scroll arrows, the
// field of an editable pop-up) are left out: Qt names those.
inline bool isControl(const QWidget* w) {
    const bool control = qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w) ||
                         qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSlider*>(w) ||
                         qobject_cast<const QAbstractSpinBox*>(w) ||
                         qobject_cast<const QAbstractItemView*>(w);
    if (!control) return false;
    const QWidget* parent = w->parentWidget();
    for (const QWidget* p = parent; p; p = p->parentWidget())
        if (p->inherits("QFileDialog")) return false;  // Qt's own panel, with Qt's own names
    const bool qtsOwn =
        w->objectName().startsWith(QLatin1String("qt_")) || w->inherits("QScrollBar") ||
        w->inherits("QHeaderView") || w->inherits("QTableCornerButton") || w->inherits("QComboBoxListView") ||
        (parent && (parent->inherits("QTabBar") || parent->inherits("QComboBox") ||
                    parent->inherits("QAbstractSpinBox") || parent->inherits("QComboBoxPrivateContainer")));
    return !qtsOwn;
}

// The controls of a window and its sheets (shown or not) that a screen reader has no name for, or
// that it calls other than their title says (a name set once and left behind when the title
// changed), each as "window: outlet (class)".
inline QStringList misnamedControls(QWidget* window) {
    QStringList misnamed;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!isControl(w)) continue;
        const QString said = spokenName(w).trimmed();
        auto* button = qobject_cast<QAbstractButton*>(w);
        // The title as read aloud: without its mnemonic marks ("&&" is a shown "&").
        const QString title = button ? QString(button->text())
                                           .replace(QLatin1String("&&"), QLatin1String("\x01"))
                                           .remove(QLatin1Char('&'))
                                           .replace(QLatin1Char('\x01'), QLatin1Char('&'))
                                           .trimmed()
                                     : QString();
        QString fault;
        if (said.isEmpty())
            fault = QStringLiteral("no name");
        else if (!title.isEmpty() && said != title)
            fault = QStringLiteral("says \"%1\", shows \"%2\"").arg(said, title);
        if (fault.isEmpty()) continue;
        const QWidget* top = w->window();
        const QString where = top->objectName().isEmpty()
                                  ? QString::fromLatin1(top->metaObject()->className())
                                  : top->objectName();
        misnamed << QStringLiteral("%1: %2 (%3): %4")
                        .arg(where, w->objectName(), QString::fromLatin1(w->metaObject()->className()),
                             fault);
    }
    // Controls shown together under one name tell themselves apart by their descriptions.
    QMultiHash<QPair<const QWidget*, QString>, QWidget*> shown;
    for (QWidget* w : window->findChildren<QWidget*>())
        if (isControl(w) && w->isVisible()) shown.insert({w->window(), spokenName(w).trimmed()}, w);
    for (const auto& key : shown.uniqueKeys()) {
        const QList<QWidget*> same = shown.values(key);
        QSet<QString> told;
        for (QWidget* w : same) told.insert(w->accessibleDescription());
        if (same.size() > 1 && told.size() < same.size())
            misnamed << QStringLiteral("%1: %2 controls called \"%3\", not told apart")
                            .arg(key.first->objectName())
                            .arg(same.size())
                            .arg(key.second);
    }
    return misnamed;
}

// The window brought to the front, as the person's next click in it brings it.
inline void front(QWidget* w) {
    QCoreApplication::processEvents();
    w->activateWindow();
    QApplication::setActiveWindow(w);
    if (!QTest::qWaitForWindowActive(w)) qWarning("the window did not become active");
}

// Escape typed into a window or sheet (its focused control passes it on).
inline void pressEscape(QWidget* w) {
    QWidget* target = w->focusWidget() ? w->focusWidget() : w;
    QTest::keyClick(target, Qt::Key_Escape);
    QCoreApplication::processEvents();
}

// Counts the times a window or sheet is shown; with `escapeOnShow` it also types Escape into it as
// it appears (queued before anything a worker hands back after the sheet was put up), for a sheet
// that may be gone again before the test could type into it.
class ShowWatch : public QObject {
  public:
    explicit ShowWatch(QWidget* w, bool escapeOnShow = false) : w_(w), escape_(escapeOnShow) {
        w->installEventFilter(this);
    }
    int shown() const { return shown_; }

  protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (o == w_ && e->type() == QEvent::Show) {
            ++shown_;
            if (escape_)
                QCoreApplication::postEvent(w_,
                                            new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
        }
        return false;
    }

  private:
    QWidget* w_;
    bool escape_;
    int shown_ = 0;
};

// The frame's close box: the window system asks the window to close.
inline void closeFrame(QWidget* w) {
    w->close();
    QCoreApplication::processEvents();
}

// A sheet left one of the ways a person leaves it: "Cancel" (its button named `cancelButton`),
// "Escape", or else the frame's close box. False when the button cannot be clicked.
inline bool leaveSheet(QWidget* sheet, const QString& way, const char* cancelButton) {
    if (way == QLatin1String("Cancel")) return click(sheet, cancelButton);
    if (way == QLatin1String("Escape"))
        pressEscape(sheet);
    else
        closeFrame(sheet);
    return true;
}

// An item of a pop-up chosen as a person does: the list opened, the item reached with the arrow
// keys and taken with Return. False when the pop-up cannot be used or has no such item.
inline bool choose(QComboBox* box, int index) {
    if (!box || !box->isVisible() || !box->isEnabled() || index < 0 || index >= box->count()) return false;
    box->showPopup();
    QAbstractItemView* list = box->view();
    QTest::keyClick(list, Qt::Key_Home);
    for (int i = 0; i < index; ++i) QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
    QCoreApplication::processEvents();
    return box->currentIndex() == index;
}

// The item whose text holds `text`.
inline bool chooseText(QComboBox* box, const QString& text) {
    return box && choose(box, box->findText(text, Qt::MatchContains));
}

// Text typed into a field (its old text selected first) and confirmed with Return.
inline void typeInto(QLineEdit* field, const QString& text) {
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
    QCoreApplication::processEvents();
}

// A running repeating timer of `owner` by its name; null when none runs.
inline appkit::RepeatingTimer* timer(const QObject* owner, const char* name) {
    auto* t = find<appkit::RepeatingTimer>(owner, name);
    return t && t->isValid() ? t : nullptr;
}

// One tick of the named timer; false when it does not run.
inline bool fire(const QObject* owner, const char* name) {
    appkit::RepeatingTimer* t = timer(owner, name);
    if (!t) return false;
    t->fireNow();
    return true;
}

// A mouse click (or a double click) on the row of `index` in a list, table or outline.
inline bool clickRow(QAbstractItemView* view, const QModelIndex& index, Qt::KeyboardModifiers keys = {},
                     bool twice = false) {
    if (!view || !index.isValid() || !view->isVisible()) return false;
    view->scrollTo(index);
    const QPoint at = view->visualRect(index).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, keys, at);
    if (twice) QTest::mouseDClick(view->viewport(), Qt::LeftButton, keys, at);
    QCoreApplication::processEvents();
    return true;
}

inline bool clickRow(QAbstractItemView* view, int row) {
    return view && clickRow(view, view->model()->index(row, 0));
}

// The first item shown as `text` anywhere in a model (folders searched too).
inline QModelIndex itemNamed(const QAbstractItemModel* model, const QString& text) {
    const QModelIndexList found =
        model->match(model->index(0, 0), Qt::DisplayRole, text, 1, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? QModelIndex() : found.front();
}

// The page named `page` of a tab view chosen with a click on its tab.
inline bool clickTab(QTabWidget* tabs, const char* page) {
    if (!tabs) return false;
    const int i = tabs->indexOf(find<QWidget>(tabs, page));
    if (i < 0) return false;
    QTabBar* bar = tabs->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
    QCoreApplication::processEvents();
    return tabs->currentIndex() == i;
}

// The named sheet of a window when it is up; null otherwise.
inline QDialog* shownSheet(const QObject* window, const char* name) {
    auto* d = find<QDialog>(window, name);
    return d && d->isVisible() ? d : nullptr;
}

// A picture of a window with its sheet drawn where it hangs, as a person sees them together (each is
// a window of its own to the display), saved to `file`; false when it could not be saved.
inline bool saveShotWithSheet(QWidget* window, QWidget* sheet, const QString& file) {
    QCoreApplication::processEvents();
    QImage picture = window->grab().toImage();
    if (picture.isNull()) return false;
    if (sheet && sheet->isVisible()) {
        QPainter paint(&picture);
        paint.drawPixmap(sheet->geometry().topLeft() - window->geometry().topLeft(), sheet->grab());
    }
    return picture.save(file);
}

// ---- Alerts ----

// The alert sheet in front of a window.
inline appkit::Alert* alertOn(QWidget* w) {
    return qobject_cast<appkit::Alert*>(appkit::currentSheet(w));
}

// The message key of the sheet in front of a window.
inline QString sheetKey(QWidget* w) {
    QDialog* d = appkit::currentSheet(w);
    return d ? d->property("tvxMessageKey").toString() : QString();
}

// Answers every alert queued on a window.
inline void closeSheets(QWidget* w) {
    while (QDialog* d = appkit::currentSheet(w)) {
        d->done(0);
        QCoreApplication::processEvents();
    }
}

// ---- Layout windows ----

// Fires the burn's progress and cancel timers until the result sheet is up (the engine's threads
// run on the fake clock); false when it never came.
inline bool runToResult(const QObject* controller, const QWidget* window, int maxTicks = 20000) {
    for (int i = 0; i < maxTicks && !shownSheet(window, "alertSheet"); ++i) {
        QCoreApplication::processEvents();
        fire(controller, "burnTimer");
        fire(controller, "cancelTimer");
        if (!shownSheet(window, "alertSheet")) QThread::msleep(1);
    }
    return shownSheet(window, "alertSheet") != nullptr;
}

// The result sheet's first line.
inline QString resultText(const QWidget* window) {
    auto* l = find<QLabel>(window, "ASMsgField");
    return l ? l->text() : QString();
}

inline gui::LayoutWindow* controllerOf(appkit::Document* doc) {
    return doc && !doc->windowControllers().isEmpty()
               ? static_cast<gui::LayoutWindow*>(doc->windowControllers().first())
               : nullptr;
}

// Shows the document's window and answers its controller.
inline gui::LayoutWindow* show(appkit::Document* doc) {
    gui::LayoutWindow* c = controllerOf(doc);
    if (!c) return nullptr;
    c->showWindow();
    if (!QTest::qWaitForWindowExposed(c->window())) qWarning("the window was not exposed");
    return c;
}

// A layout window of a type ("Data CD" ...), untitled; the layout types registered first.
inline gui::LayoutWindow* openUntitled(const char* type) {
    if (!appkit::DocumentController::shared().typeNamed(QString::fromLatin1(type)))
        gui::registerLayoutDocumentTypes();
    QString error;
    appkit::Document* doc = appkit::DocumentController::shared().openUntitledDocumentOfType(
        QString::fromLatin1(type), false, &error);
    if (!doc) qWarning("document: %s", qPrintable(error));
    return show(doc);
}

// A layout window opened from its file.
inline gui::LayoutWindow* openFile(const QString& path) {
    if (!appkit::DocumentController::shared().typeNamed(QStringLiteral("Data CD")))
        gui::registerLayoutDocumentTypes();
    QString error;
    appkit::Document* doc =
        appkit::DocumentController::shared().openDocumentWithContentsOfFile(path, false, &error);
    if (!doc) qWarning("document: %s", qPrintable(error));
    return show(doc);
}

// A data layout document whose disc holds `tree` (taken), in `format`, burned to the image file
// `image` or (empty) to the first writer.
inline bool writeDataLayout(const QString& path, FS_Tree* tree, std::uint32_t format,
                            const QString& image = {}) {
    LayoutFileIO record;
    void* map = nullptr;
    std::uint32_t length = 0;
    if (TNC_FSTreeToTreeMap(tree, &map, &length) != 0 || !map) return false;
    record.SetFSTreeMap(map, length);
    std::free(map);
    termTree(tree);
    record.SetFileFormat(std::int32_t(format));
    record.SetDstDevice(nullptr, nullptr, nullptr, image.toUtf8().constData());
    const std::optional<std::string> xml = record.XMLData();
    QFile f(path);
    return xml && f.open(QIODevice::WriteOnly) &&
           f.write(xml->data(), qint64(xml->size())) == qint64(xml->size());
}

// ---- Audio windows ----

// Tracks added with the audio area's Add button, the files chosen in its panel.
inline bool addTracks(QWidget* window, const QStringList& files) {
    gui::AudioEditingArea::setAddPanelAnswerer([files] { return files; });
    const bool clicked = click(window, "addAudioTrackButton");
    gui::AudioEditingArea::setAddPanelAnswerer({});
    return clicked;
}

// The audio table and its model.
inline QTableView* audioTable(const QWidget* window) {
    return find<QTableView>(window, "audioLayoutView");
}
inline gui::AudioLayoutModel* audioModel(const QWidget* window) {
    QTableView* t = audioTable(window);
    return t ? qobject_cast<gui::AudioLayoutModel*>(t->model()) : nullptr;
}

// The CD-Text sheet of a track, opened with a double click on its title.
inline QDialog* openCDText(QWidget* window, int row) {
    QTableView* t = audioTable(window);
    if (!t || !clickRow(t, t->model()->index(row, gui::AudioLayoutModel::TitleColumn), {}, true))
        return nullptr;
    return shownSheet(window, "CDTWindow");
}

// ---- A machine of simulated drives ----

// The drives of a description on a fake clock, the device layer on this thread's run loop and the
// drive list the windows read: what the application sets up at launch, for tests without it.
class SimMachine {
  public:
    SimMachine() : scope_(clock_) {}
    ~SimMachine() { stop(); }

    // `base`: the folder the description's files are relative to.
    bool start(const std::string& description, const std::string& base, std::string* error) {
        if (!simdrive::loadDriveDescription(description, base, loaded_, error, clock_)) return false;
        DC_SetBackend(loaded_.backend);
        DC_Init(nullptr);
        DC_InstallDiscChangedCallback(rereadChangedDisc, nullptr);
        DC_InstallListUpdateCallback(rereadList, nullptr);
        bridge_ = std::make_unique<appkit::RunLoopBridge>(RunLoop::current());
        RunLoop::current().pumpUntilIdle();
        DeviceListManager::Options o;
        o.text = [](const std::string& key) { return appkit::guiMsg(key.c_str()).toStdString(); };
        o.database = bdb::Locations{TVX_BINARY_DIR "/resources", ""};  // the shipped drive records
        g_updatedDeviceList = new DeviceListManager(std::move(o));
        g_updatedDeviceList->checkDiskStatusProgress(0);
        started_ = true;
        return true;
    }

    // Closes every window, then takes the machine down.
    void stop() {
        if (!started_) return;
        started_ = false;
        appkit::Application::shared().reset();
        appkit::DocumentController::shared().reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        delete g_updatedDeviceList;
        g_updatedDeviceList = nullptr;
        DC_RemoveDiscChangedCallback(rereadChangedDisc);
        DC_RemoveListUpdateCallback(rereadList);
        DC_Term();
        RunLoop::current().pumpUntilIdle();
        bridge_.reset();
        loaded_ = {};
        DC_SetBackend(nullptr);
    }

    FakeClock& clock() { return clock_; }
    simdrive::LoadedDrives& loaded() { return loaded_; }
    // The drive of the description's entry `i`, and its reference.
    std::shared_ptr<simdrive::SimMmcDrive> drive(int i) { return loaded_.drives.at(loaded_.paths.at(i)); }
    DC_DeviceRef ref(int i) { return listedRefOf(loaded_.paths.at(i)); }
    // The device layer's events handed on (a disc inserted or taken out).
    static void pump() { RunLoop::current().pumpUntilIdle(); }

  private:
    static void rereadChangedDisc(void*, DC_DeviceRef device) {
        if (g_updatedDeviceList) g_updatedDeviceList->checkDiskStatusProgress(device);
    }
    // A drive plugged in or taken out.
    static void rereadList(void*) {
        if (g_updatedDeviceList) g_updatedDeviceList->updateDeviceList();
    }

    FakeClock clock_;
    ScopedClock scope_;
    simdrive::LoadedDrives loaded_;
    std::unique_ptr<appkit::RunLoopBridge> bridge_;
    bool started_ = false;
};

// ---- The application on a machine ----

// Starts the application for a window test on a simulated machine described by a JSON file,
// without the splash: drives come from the description, releases are ignored. Null, with `error`
// set, when the description cannot be loaded. The drives run on `clock`.
inline std::unique_ptr<gui::AppController> launchOnMachine(const char* machineFile,
                                                           simdrive::LoadedDrives& machine,
                                                           std::string* error,
                                                           Clock& clock = tvx::processClock()) {
    if (!simdrive::loadDriveDescriptionFile(machineFile, machine, error, clock)) return nullptr;
    gui::AppController::Options o;
    o.backend = machine.backend;
    o.releaseDrive = [](DC_DeviceRef) {};
    gui::AppController::initialize();
    gui::setBoolDefault(TVXSkipSplashBoolKey, true);
    auto app = std::make_unique<gui::AppController>(o);
    appkit::Application::shared().setDelegate(app.get());
    appkit::Application::shared().finishLaunching({});
    return app;
}

// Takes down what launchOnMachine started: the application (its windows with it), the machine, the
// drive back-end and the preferences the test wrote.
inline void quitMachine(std::unique_ptr<gui::AppController>& app, simdrive::LoadedDrives& machine) {
    appkit::Application::shared().reset();
    app.reset();
    machine = {};
    DC_SetBackend(nullptr);
    QFile::remove(QString::fromStdString(appkit::UserDefaults::standard().path()));
    appkit::UserDefaults::reset();
}

// The application launched on a machine described in JSON for a test of its windows, ended again by
// end() (as a test's cleanup) with everything the test set up for its panels.
class LaunchedApp {
  public:
    // False, with `error` set, when the description cannot be loaded.
    bool launch(const std::string& machineJson, const std::string& folder, std::string* error,
                Clock& clock = tvx::processClock()) {
        appkit::UserDefaults::reset();
        const std::string file = folder + "/machine.json";
        if (FILE* f = std::fopen(file.c_str(), "w")) {
            std::fputs(machineJson.c_str(), f);
            std::fclose(f);
        }
        app_ = launchOnMachine(file.c_str(), machine_, error, clock);
        return app_ != nullptr;
    }
    void end() {
        appkit::setPanelAnswerer({});
        appkit::Application::shared().reset();
        app_.reset();
        machine_ = {};
        DC_SetBackend(nullptr);
    }
    gui::AppController* app() const { return app_.get(); }

  private:
    simdrive::LoadedDrives machine_;
    std::unique_ptr<gui::AppController> app_;
};

// A data track of `blocks` 2048-byte blocks filled with `fill`, holding a volume that records
// `recorded` blocks: its primary volume descriptor (ECMA-119 8.4, named `name`) at block 16 and the
// set's terminator at 17.
inline std::string isoVolume(std::uint32_t blocks, std::uint32_t recorded, char fill = '\0',
                             const std::string& name = {}) {
    std::string data(std::size_t(blocks) * 2048, fill);
    const char id[] = {'C', 'D', '0', '0', '1', 1};
    std::fill(data.begin() + 16 * 2048, data.begin() + 18 * 2048, '\0');
    data[16 * 2048] = 1;
    std::copy(id, id + 6, data.begin() + 16 * 2048 + 1);
    std::fill(data.begin() + 16 * 2048 + 40, data.begin() + 16 * 2048 + 72, ' ');
    std::copy(name.begin(), name.begin() + std::ptrdiff_t(std::min<std::size_t>(name.size(), 32)),
              data.begin() + 16 * 2048 + 40);
    for (int i = 0; i < 4; ++i) {
        data[16 * 2048 + 80 + i] = char(std::uint8_t(recorded >> (8 * i)));
        data[16 * 2048 + 87 - i] = char(std::uint8_t(recorded >> (8 * i)));
    }
    data[16 * 2048 + 129] = 0x08;  // 2048-byte logical blocks
    data[16 * 2048 + 130] = 0x08;
    data[17 * 2048] = char(0xFF);
    std::copy(id, id + 6, data.begin() + 17 * 2048 + 1);
    return data;
}

// One second of silence as a WAVE file (44.1 kHz, 16-bit stereo) at `path`; the path.
inline std::string writeSilentWave(const std::string& path) {
    const std::uint32_t data = 44100 * 4;
    std::string wav = "RIFF";
    const auto u32 = [&wav](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) wav += char((v >> (8 * i)) & 0xFF);
    };
    const auto u16 = [&wav](std::uint16_t v) { wav += char(v & 0xFF), wav += char(v >> 8); };
    u32(36 + data);
    wav += "WAVEfmt ";
    u32(16), u16(1), u16(2), u32(44100), u32(44100 * 4), u16(4), u16(16);
    wav += "data";
    u32(data);
    wav.append(data, '\0');
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(wav.data(), 1, wav.size(), f);
        std::fclose(f);
    }
    return path;
}

}  // namespace tvx::test
