// Every window and panel can be used from the keyboard. The application is launched on a simulated
// machine, each layout window and each panel is opened the way a person opens it (its drawer open,
// tracks in its list), and Tab is typed into whatever has the focus until the focus comes round
// again, then Shift+Tab the other way: every button, switch, field, pop-up, slider, list and tab bar
// a mouse can reach in it now is reached both ways, and a list never keeps Tab to itself.
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QMainWindow>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTreeView>
#include <functional>

#include "GUI/AppController.h"
#include "GUI/Common/TVXDefaults.h"
#include "GUI/Erase/EraseController.h"
#include "GUI/Panels/DBUpdaterWindowController.h"
#include "GUI/Panels/DeviceInfoController.h"
#include "GUI/Panels/DiscInfoController.h"
#include "GUI/PreferenceController.h"
#include "GUI/ZXLayoutWinCtlr.h"
#include "tests/GUI/WindowHarness.h"
#include "tests/support/QtTestMain.h"
#include "tests/support/TempFolder.h"

using tvx::gui::AppController;
using tvx::gui::LayoutWindow;
using tvx::test::click;
using tvx::test::find;

namespace {

// A blank CD-R to burn to, an audio CD to read and an appendable CD-R with a session.
constexpr const char* kMachine = R"({"drives": [
  {"device": "sr0", "vendor": "TVXSIM", "product": "DVD-RW SIMWRITER", "medium": {"type": "blank-cd-r"}},
  {"device": "sr2", "vendor": "TVXSIM", "product": "DVD-RW SIMWRITER", "medium": {"type": "cd-r",
   "appendable": true, "sessions": [{"tracks": [{"file": "session.iso"}]}]}},
  {"device": "sr1", "vendor": "TVXSIM", "product": "DVD-RW SIMWRITER", "medium": {"type": "cd-rom",
   "sessions": [{"tracks": [{"audio": true, "blocks": 1500}, {"audio": true, "blocks": 900, "pregap": 0}]}],
   "cdText": [{"title": "Demo Album", "performer": "Players"}, {"title": "Opening"}, {"title": "Closing"}]}}
]})";

bool isControl(const QWidget* w) {
    return tvx::test::isControl(w) || qobject_cast<const QTabBar*>(w);
}

// The control a focused widget belongs to: the field inside an editable pop-up is the pop-up's.
QWidget* controlOf(QWidget* focused, const QWidget* window) {
    QWidget* control = focused;
    for (QWidget* p = focused; p && p != window; p = p->parentWidget())
        if (isControl(p)) control = p;
    return control;
}

QString nameOf(const QWidget* w) {
    const QString name = w->objectName().isEmpty() ? w->accessibleName() : w->objectName();
    return QStringLiteral("%1 (%2)").arg(name, QString::fromLatin1(w->metaObject()->className()));
}

// What a mouse reaches in `window` now: its shown, enabled controls, of some size, not inside
// another control (a list's cell editor is the list's).
QList<QWidget*> mouseReaches(QWidget* window) {
    QList<QWidget*> controls;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (w->window() != window || !w->isVisible() || !w->isEnabled() || w->width() <= 0 ||
            w->height() <= 0 || !isControl(w) || controlOf(w, window) != w)
            continue;
        controls << w;
    }
    return controls;
}

// Tab (or Shift+Tab) typed into the focused widget of `window` until the focus comes back to where
// the walk began, as controls in the order met; the walk ends after `limit` keys without coming
// round.
QList<QWidget*> walk(QWidget* window, bool back, int limit = 400) {
    QList<QWidget*> met;
    QWidget* first = nullptr;
    for (int i = 0; i < limit; ++i) {
        QWidget* focused = QApplication::focusWidget();
        if (!focused || focused->window() != window) focused = window;
        if (back)
            QTest::keyClick(focused, Qt::Key_Backtab, Qt::ShiftModifier);
        else
            QTest::keyClick(focused, Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        if (!now || now->window() != window) continue;
        if (now == first) return met;
        if (!first) first = now;
        QWidget* control = controlOf(now, window);
        if (met.isEmpty() || met.last() != control) met << control;
    }
    return met;
}

// A choice of a group of radio buttons met by the keys: the group is one stop of Tab, its other
// choices taken there with the arrow keys, as on every desktop.
bool groupMet(const QWidget* w, const QList<QWidget*>& met) {
    auto* radio = qobject_cast<const QRadioButton*>(w);
    if (!radio || !radio->autoExclusive()) return false;
    for (const QWidget* m : met) {
        auto* other = qobject_cast<const QRadioButton*>(m);
        if (other && other->autoExclusive() && other->parentWidget() == radio->parentWidget() &&
            other->group() == radio->group())
            return true;
    }
    return false;
}

// The controls a mouse reaches that Tab, or Shift+Tab, never reaches, one line each.
QStringList unreached(QWidget* window) {
    // In front, its keys its own (a pop-up's list just closed may still hold the activation).
    window->activateWindow();
    QApplication::setActiveWindow(window);
    if (!QTest::qWaitForWindowActive(window) || QApplication::activeWindow() != window)
        return {QStringLiteral("%1 never became active").arg(nameOf(window))};
    QStringList faults;
    const QList<QWidget*> reach = mouseReaches(window);
    for (const bool back : {false, true}) {
        const QList<QWidget*> met = walk(window, back);
        const qsizetype before = faults.size();
        for (QWidget* w : reach)
            if (!met.contains(w) && !groupMet(w, met))
                faults << QStringLiteral("%1: %2 not reached by %3")
                              .arg(window->objectName(), nameOf(w), back ? "Shift+Tab" : "Tab");
        if (faults.size() == before) continue;
        QStringList order;
        for (QWidget* w : met) order << nameOf(w);
        faults << QStringLiteral("%1 went through %2").arg(back ? "Shift+Tab" : "Tab", order.join(", "));
    }
    return faults;
}

// What a case has at hand.
struct World {
    AppController* app;
    tvx::test::TempFolder* dir;
    QStringList* faults;
    void look(QWidget* window) const { *faults << unreached(window); }
};

void chooser(const World& w) {
    QMainWindow* window = w.app->getLayoutCtlr()->window();
    QVERIFY(click(window, "drawerCheckbox"));
    w.look(window);
}

void dataWindow(const World& w) {
    LayoutWindow* c = tvx::test::openUntitled("Data CD");
    QVERIFY(c);
    QWidget* win = c->window();
    const QString path = QString::fromStdString(w.dir->write("notes.txt", "a note\n"));
    tvx::appkit::setPanelAnswerer([path](const tvx::appkit::PanelRequest&) { return path; });
    QVERIFY(click(win, "addDataTrackButton"));
    tvx::appkit::setPanelAnswerer({});
    auto* format = find<QComboBox>(win, "formatButton");
    QVERIFY(tvx::test::choose(format, format->findData(0x200)));
    QVERIFY(click(win, "dataOptionsButton"));
    w.look(win);
    // The appendable disc's sessions, listed on their tab.
    QVERIFY(tvx::test::choose(find<QComboBox>(win, "layoutDstDriveButton"), 2));
    QVERIFY(tvx::test::clickTab(find<QTabWidget>(win, "ISO9660_iso9660TabView"), "Session"));
    QTableView* sessions = find<QTableView>(win, "ISO9660_sessionLayout");
    QVERIFY(sessions && sessions->model()->rowCount() > 0);
    QVERIFY(tvx::test::clickRow(sessions, sessions->model()->index(0, 0)));
    w.look(win);
}

void audioWindow(const World& w) {
    LayoutWindow* c = tvx::test::openUntitled("Audio CD");
    QVERIFY(c);
    QMainWindow* win = c->window();
    QVERIFY(tvx::test::addTracks(win, {QString::fromStdString(w.dir->file("one.wav")),
                                       QString::fromStdString(w.dir->file("two.wav"))}));
    QVERIFY(tvx::test::clickRow(tvx::test::audioTable(win), 0));  // the preview bar shows
    QVERIFY(click(win, "audioOptionsButton"));
    w.look(win);
}

// A file added to a window's outline with its Add button.
void addFile(const World& w, QWidget* window) {
    const QString path = QString::fromStdString(w.dir->write("notes.txt", "a note\n"));
    tvx::appkit::setPanelAnswerer([path](const tvx::appkit::PanelRequest&) { return path; });
    QVERIFY(click(window, "addDataTrackButton"));
    tvx::appkit::setPanelAnswerer({});
}

// Each tab of a two-part window, a file in its data half and tracks in its audio half.
void twoPartWindow(const World& w, const char* type) {
    LayoutWindow* c = tvx::test::openUntitled(type);
    QVERIFY(c);
    QMainWindow* win = c->window();
    auto* tabs = find<QTabWidget>(win, c->traits().tabViewName);
    QVERIFY(tabs);
    QVERIFY(tvx::test::clickTab(tabs, "Data"));
    addFile(w, win);
    QVERIFY(tvx::test::clickTab(tabs, "Audio"));
    QVERIFY(tvx::test::addTracks(win, {QString::fromStdString(w.dir->file("one.wav")),
                                       QString::fromStdString(w.dir->file("two.wav"))}));
    for (int i = 0; i < tabs->count(); ++i) {
        QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(i).center());
        QCOMPARE(tabs->currentIndex(), i);
        w.look(win);
    }
}

void mp3Window(const World& w) {
    tvx::gui::setBoolDefault(TVXAcceptMP3OnlyKey, false);
    LayoutWindow* c = tvx::test::openUntitled("MP3 CD");
    QVERIFY(c);
    addFile(w, c->window());
    w.look(c->window());
}

// The audio CD as the source: its tracks in the list.
void copyWindow(const World& w) {
    LayoutWindow* c = tvx::test::openUntitled("CD Copy");
    QVERIFY(c);
    QVERIFY(tvx::test::choose(find<QComboBox>(c->window(), "sourceDriveButton"), 1));
    QVERIFY(find<QTableView>(c->window(), "cdCopyLayoutView")->model()->rowCount() > 0);
    w.look(c->window());
}

// The burn's options sheet, and the sheet that lists missing files (a list and its buttons).
void burnSheets(const World& w) {
    LayoutWindow* c = tvx::test::openUntitled("Data CD");
    QVERIFY(c);
    QWidget* win = c->window();
    addFile(w, win);
    QVERIFY(tvx::test::choose(find<QComboBox>(win, "layoutDstDriveButton"), 0));
    QVERIFY(click(win, "layoutBurnOptionsButton"));
    QTRY_VERIFY_WITH_TIMEOUT(tvx::test::shownSheet(win, "burnOptionSheet"), 60000);
    w.look(tvx::test::shownSheet(win, "burnOptionSheet"));
    tvx::test::pressEscape(tvx::test::shownSheet(win, "burnOptionSheet"));
    QTRY_VERIFY(!c->busy());
    QVERIFY(QFile::remove(QString::fromStdString(w.dir->file("notes.txt"))));
    QVERIFY(click(win, "layoutBurnOptionsButton"));
    QTRY_VERIFY_WITH_TIMEOUT(tvx::test::shownSheet(win, "missingFilesSheet"), 60000);
    QDialog* missing = tvx::test::shownSheet(win, "missingFilesSheet");
    QVERIFY(tvx::test::clickRow(find<QTableView>(missing, "missingFilesView"), 0));
    w.look(missing);
    QVERIFY(click(missing, "missingFilesCancelButton"));
}

void preferences(const World& w) {
    w.app->showPreferencePanel();
    QMainWindow* panel = g_preferenceController->window();
    auto* tabs = panel->findChild<QTabWidget*>();
    QVERIFY(tabs);
    for (int i = 0; i < tabs->count(); ++i) {
        QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(i).center());
        w.look(panel);
    }
}

void driveInfo(const World& w) {
    w.app->showDeviceInfoPanel();
    w.look(g_deviceInfoController->window());
}

void discInfo(const World& w) {
    w.app->showDiscInfoPanel();
    QMainWindow* panel = w.app->discInfoPanel()->window();
    QVERIFY(tvx::test::choose(find<QComboBox>(panel, "srcDrive"), 1));
    w.look(panel);
    QVERIFY(click(panel, "cdTextButton"));
    QDialog* texts = tvx::test::shownSheet(panel, "cdTextDisplayPanel");
    QVERIFY(texts);
    w.look(texts);
    QVERIFY(click(texts, "cdTextDisplayOkButton"));
}

void erase(const World& w) {
    w.app->showErasePanel();
    w.look(g_eraseController->window());
}

void updater(const World& w) {
    w.app->showDBUpdaterPanel();
    w.look(g_dbUpdaterController->window());
}

struct Case {
    const char* name;
    std::function<void(const World&)> open;
};

const Case kCases[] = {
    {"chooser and its drawer", chooser},
    {"data window and its options", dataWindow},
    {"audio window, tracks, preview and options", audioWindow},
    {"mixed-mode window, each tab", [](const World& w) { twoPartWindow(w, "Mixed CD"); }},
    {"CD Extra window, each tab", [](const World& w) { twoPartWindow(w, "CD Extra"); }},
    {"MP3 window", mp3Window},
    {"copy window with a source", copyWindow},
    {"burn options and missing files sheets", burnSheets},
    {"preferences, each tab", preferences},
    {"drive information", driveInfo},
    {"disc information and its CD-Text", discInfo},
    {"erase", erase},
    {"drive database updater", updater},
};

}  // namespace

class KeyboardTest : public QObject {
    Q_OBJECT
    tvx::test::LaunchedApp launched_;
    std::unique_ptr<tvx::test::TempFolder> dir_;

  private slots:
    void init() {
        tvx::test::failOnConnectWarnings();
        dir_ = std::make_unique<tvx::test::TempFolder>("keys");
        dir_->write("session.iso", tvx::test::isoVolume(300, 300, '\0', "OLDVOL"));
        for (const char* track : {"one.wav", "two.wav"}) tvx::test::writeSilentWave(dir_->file(track));
        std::string error;
        QVERIFY2(launched_.launch(kMachine, dir_->path(), &error), error.c_str());
    }
    void cleanup() {
        launched_.end();
        dir_.reset();
    }

    // Each window and panel as a person has it open: Tab and Shift+Tab each reach every control
    // a mouse reaches there.
    void tabReachesWhatTheMouseReaches_data() {
        QTest::addColumn<int>("index");
        for (std::size_t i = 0; i < std::size(kCases); ++i) QTest::newRow(kCases[i].name) << int(i);
    }
    void tabReachesWhatTheMouseReaches() {
        QFETCH(int, index);
        QStringList faults;
        kCases[index].open(World{launched_.app(), dir_.get(), &faults});
        if (QTest::currentTestFailed()) return;
        // Each on a line of its own: a message of the test's own is cut short.
        for (const QString& f : faults) qWarning("%s", qPrintable(f));
        QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("%1 faults, above").arg(faults.size())));
    }

    // In the audio track list Tab goes on to the next control, leaving the row where it was, and
    // Shift+Tab comes back to the list.
    void tabLeavesTheTrackListAndShiftTabComesBack() {
        LayoutWindow* c = tvx::test::openUntitled("Audio CD");
        QVERIFY(c);
        QMainWindow* win = c->window();
        QVERIFY(tvx::test::addTracks(win, {QString::fromStdString(dir_->file("one.wav")),
                                           QString::fromStdString(dir_->file("two.wav"))}));
        win->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(win));
        QTableView* table = tvx::test::audioTable(win);
        QVERIFY(tvx::test::clickRow(table, 0));
        QCOMPARE(QApplication::focusWidget(), table);
        const QModelIndex current = table->currentIndex();
        QTest::keyClick(table, Qt::Key_Tab);
        QWidget* next = QApplication::focusWidget();
        QVERIFY(next && next != table && next->window() == win);
        QCOMPARE(table->currentIndex(), current);
        QTest::keyClick(next, Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), table);
        QCOMPARE(table->currentIndex(), current);
    }
};

TVX_QTEST_MAIN(KeyboardTest)
#include "KeyboardTest.moc"
