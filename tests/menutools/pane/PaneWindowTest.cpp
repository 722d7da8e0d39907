// KeystavePane inside the preferences program's pane host, on a session bus of its own: the domain
// is written by python3's plistlib (two application bundles with their alias records), the refresh
// notification comes from dbus-send, and after each action the domain is read back by plistlib.
#include <sys/stat.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <algorithm>
#include <filesystem>

#include "platform/appkit/prefhost/PaneHost.h"
#include "platform/toolbox/Launch.h"
#include "platform/toolbox/RecentItems.h"
#include "platform/toolbox/bus/Session.h"
#include "platform/toolbox/qt/Face.h"
#include "tests/support/PythonSession.h"
#include "tests/support/QtTestMain.h"

namespace {

// The pane is loaded from the build folder as a finished bundle, the way the preferences program
// would load it, so the tests reach it through object names and Qt's meta-object calls and not
// through its classes.
const std::string kPane = std::string(TVX_BINARY_DIR) + "/menutools/pane/KeystavePane.prefPane";

// Runs a shell command and returns its standard output less one final newline. The exit status is
// dropped, so a failed command shows only through the missing effect or text, and paths with
// spaces must be quoted by the caller.
std::string run(const std::string& cmd) {
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
    }
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// Python helpers: the domain file, and the alias record of an application bundle (our 'tbal'
// record: magic, version, path length, device, inode, path; big-endian).
const char* kPrelude = R"(
import os, plistlib, struct, sys
root = os.environ['TB_ROOT']
domain = os.path.join(os.environ['XDG_CONFIG_HOME'], 'torvanex', 'com.quillet.keystave.plist')
def alias(name):
    p = os.path.realpath(os.path.join(root, 'user', 'Applications', name + '.app'))
    st = os.stat(p)
    b = p.encode()
    return struct.pack('>IHHQQ', 0x7462616C, 1, len(b), st.st_dev, st.st_ino) + b
def app(name, items):
    d = dict(items)
    d['_AliasRecord'] = alias(name)
    d['_ApplicationName'] = name
    return d
def load():
    with open(domain, 'rb') as f:
        return plistlib.load(f)
def save(d):
    os.makedirs(os.path.dirname(domain), exist_ok=True)
    with open(domain, 'wb') as f:
        plistlib.dump(d, f)
)";

// One interpreter for the run (started at the first use, once the run's folders are set).
std::string python(const std::string& program) {
    // The prelude reads TB_ROOT and XDG_CONFIG_HOME when the session starts, so the first call
    // must come after main has set up the environment. The session then stays, and each program
    // can use the prelude's load, save and app.
    static tvx::test::PythonSession session(kPrelude);
    return session.run(program);
}

// Safe to repeat: mkdir -p accepts an existing folder and the property list is simply written
// again. No executable is created for the name given there, as the tests only need the bundle to
// be found and identified.
void makeApp(const std::string& name) {
    const std::string folder =
        std::string(std::getenv("TB_ROOT")) + "/user/Applications/" + name + ".app/Contents";
    run("mkdir -p '" + folder + "/Linux'");
    if (FILE* f = std::fopen((folder + "/Info.plist").c_str(), "w")) {
        std::fprintf(f,
                     "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
                     "<string>org.example.%s</string><key>CFBundleExecutable</key><string>run</string>"
                     "<key>CFBundlePackageType</key><string>APPL</string></dict></plist>",
                     name.c_str());
        std::fclose(f);
    }
}

// The signal arrives through the bus and is handled later in Qt's event loop. A caller has to wait
// for a visible effect with one of the QTRY macros before it checks anything else.
void postRefresh() {
    run("dbus-send --session --type=signal /org/tvx/Toolbox org.tvx.Toolbox.Notification.Post "
        "string:com.quillet.keystave.refresh string: array:byte:");
}

QString cell(QTableView* table, int row, int column) {
    return table->model()->index(row, column).data().toString();
}

QStringList popupItems(QComboBox* popup) {
    QStringList out;
    for (int i = 0; i < popup->count(); ++i) out << popup->itemText(i);
    return out;
}

QPushButton* buttonTitled(QMessageBox* box, const QString& title) {
    for (QAbstractButton* b : box->buttons())
        if (b->text() == title) return qobject_cast<QPushButton*>(b);
    return nullptr;
}

// Sheets that were closed can remain as hidden children under the same name, so the first visible
// one is taken. Null means it is not up yet, which lets QTRY_VERIFY repeat the call until the
// sheet appears.
template <class T>
T* visibleChild(QWidget* window, const QString& name) {
    for (T* w : window->findChildren<T*>(name))
        if (w->isVisible()) return w;
    return nullptr;
}

// Two items of Alpha clash: restoring Print's original (command-P) takes it from Page Setup.
const char* kTwoApps = R"(
save({'CustomSettings': {
  'org.example.Alpha': app('Alpha', {
    ':File:Print:': {'kc': -1, 'cK': 0x71, 'mod': 0x100},
    ':File:Print:o:': {'kc': -1, 'cK': 0x70, 'mod': 0x100, 't': 'Print'},
    ':File:Page:': {'kc': -1, 'cK': 0x70, 'mod': 0x100},
    ':File:Page:o:': {'kc': -1, 'cK': 0x70, 'mod': 0x300, 't': 'Page Setup'}}),
  'org.example.Beta': app('Beta', {
    ':Edit:Zap:': {'kc': -1, 'cK': 0x7A, 'mod': 0x900},
    ':Edit:Zap:o:': {'kc': -1, 'cK': 0x70, 'mod': 0x100, 't': 'Zap'}})}})
)";

// Alpha leaves the popup (it is removed: neither its identifier nor its alias record finds it),
// so a rebuild selects Beta.
const char* kAlphaIsRemoved = R"(
import shutil
shutil.rmtree(os.path.join(root, 'user', 'Applications', 'Alpha.app'))
d = load()
del d['CustomSettings']['org.example.Alpha']['_AliasRecord']
save(d)
)";

}  // namespace

// A typical test writes the domain with python(), opens the pane, works its controls, and reads
// the domain back. The order matters, since the pane takes its first contents from the file when
// it loads. Changes made to the file afterwards reach it through postRefresh().
class PaneWindowTest : public QObject {
    Q_OBJECT
  private:
    // This owns the window, and with it the view found inside. view_ and pane_ are plain pointers
    // that stop being valid when cleanup() resets host_, until the next openPane() sets them
    // again.
    std::unique_ptr<tvx::appkit::PaneHostWindow> host_;
    QObject* pane_ = nullptr;
    QWidget* view_ = nullptr;
    std::unique_ptr<tb::qt::Face> face_;

    // A QVERIFY that fails in here returns from this helper only. The test that called it goes on
    // running, although Qt has already marked it as failed.
    void openPane() {
        host_ = std::make_unique<tvx::appkit::PaneHostWindow>();
        std::string error;
        QVERIFY2(host_->showPane(kPane, &error), error.c_str());
        host_->show();
        QVERIFY(QTest::qWaitForWindowExposed(host_.get()));
        view_ = host_->findChild<QWidget*>(QStringLiteral("KeystavePane"));
        QVERIFY(view_);
        // The view carries its controller as a dynamic property. This gives the tests an object
        // whose methods they can invoke by name without linking to the pane's code.
        pane_ = view_->property("paneController").value<QObject*>();
        QVERIFY(pane_);
    }
    template <class T>
    T* outlet(const char* name) {
        return view_->findChild<T*>(QString::fromLatin1(name));
    }
    QComboBox* popup() { return outlet<QComboBox>("scPopup"); }
    QTableView* scTable() { return outlet<QTableView>("scTable"); }

  private slots:
    // The bus comes first because the whole program is skipped without it. Simulated launching is
    // switched on before any pane exists, so no test can start a real program by clicking a
    // button.
    void initTestCase() {
        if (!tb::bus::ConnectSession()) QSKIP("no session bus: run under dbus-run-session");
        face_ = std::make_unique<tb::qt::Face>();  // the bus's descriptor is watched inside Qt's loop
        tb::SetSimulatedLaunch(true);
        makeApp("Alpha");
        makeApp("Beta");
    }
    void cleanupTestCase() { face_.reset(); }
    void init() { tvx::test::failOnConnectWarnings(); }
    // Runs after each test, failed ones included. The window goes before the domain file, so a
    // pane that is still open is not left working on a file that has vanished, and the next test
    // starts without a domain.
    void cleanup() {
        host_.reset();
        run("rm -f \"$XDG_CONFIG_HOME/torvanex/com.quillet.keystave.plist\"");
        makeApp("Alpha");  // a test may have removed it
    }

    // A pane is code the preferences program loads: one whose executable others may change, or
    // whose code lies behind a link out of its bundle, is neither listed nor loaded (the reason
    // is said); the same pane with its checks passed is listed.
    void aPaneFailingTheChecksIsNeitherListedNorLoaded() {
        const std::string panes = std::string(std::getenv("TB_ROOT")) + "/user/PreferencePanes";
        const std::string copy = panes + "/Copy.prefPane";
        const std::string outside = std::string(std::getenv("TB_ROOT")) + "/outside";
        std::filesystem::create_directories(panes);
        std::filesystem::copy(kPane, copy, std::filesystem::copy_options::recursive);
        const std::string exe = copy + "/Contents/Linux/KeystavePane.so";
        // The panes are looked up anew at each call, so every check sees the permissions and links
        // as they are at that moment.
        const auto listed = [&] {
            const auto all = tvx::appkit::installedPreferencePanes();
            return std::find(all.begin(), all.end(), copy) != all.end();
        };
        // This first check makes the later refusals meaningful: the copy is listed as it stands,
        // so what removes it from the list is the change made in between.
        QVERIFY(listed());
        // 0775 differs from 0755 only in the group's write bit, and that one bit is enough for the
        // pane to be turned down.
        QCOMPARE(::chmod(exe.c_str(), 0775), 0);
        QVERIFY(!listed());
        host_ = std::make_unique<tvx::appkit::PaneHostWindow>();
        std::string error;
        QVERIFY(!host_->showPane(copy, &error));
        QVERIFY2(error.find("writable by group or others") != std::string::npos, error.c_str());
        // The mode is put right and the pane listed again before the link is tried, so the second
        // refusal can only come from the link.
        QCOMPARE(::chmod(exe.c_str(), 0755), 0);
        QVERIFY(listed());
        // Contents/Linux as a link to a folder of the same owner elsewhere.
        std::filesystem::rename(copy + "/Contents/Linux", outside);
        std::filesystem::create_directory_symlink(outside, copy + "/Contents/Linux");
        QVERIFY(!listed());
        // The text of the first refusal is cleared, so that the search below cannot succeed on an
        // old message.
        error.clear();
        QVERIFY(!host_->showPane(copy, &error));
        QVERIFY2(error.find("refused") != std::string::npos, error.c_str());
        std::filesystem::remove_all(copy);
        // Removing the copy deleted the link but not the folder it points to, because remove_all
        // does not follow links. The moved code therefore needs a removal of its own.
        std::filesystem::remove_all(outside);
    }

    // An application installed anew (another inode: its alias record no longer resolves) or moved
    // to another Applications folder is still listed, found by its bundle identifier; a desktop
    // application by its desktop file ID, under its Name.
    void applicationsAreFoundByIdentifierWhereverTheyAreNow() {
        // The desktop's entries live in the data home the harness gives (XDG_DATA_HOME).
        const std::string entry = std::string(std::getenv("XDG_DATA_HOME")) + "/applications";
        run("mkdir -p '" + entry +
            "' && printf '[Desktop Entry]\\nType=Application\\nName=Gamma Editor\\nExec=gamma %f\\n' > '" +
            entry + "/org.example.Gamma.desktop'");
        // The alias records are made by save() while both bundles are in their first place. The
        // copy of Alpha is made while the old folder still exists, so it is sure to have another
        // inode, and then takes the old path. Beta moves to another folder altogether. Gamma gets
        // no alias record and no stored name.
        python(kTwoApps + std::string(R"(
d = load()
d['CustomSettings']['org.example.Gamma'] = {':E:G:': {'kc': -1, 'cK': 0x67, 'mod': 0x100}, ':E:G:o:': {'kc': -1, 'cK': 0x68, 'mod': 0x100, 't': 'Go'}}
save(d)
import shutil
apps = os.path.join(root, 'user', 'Applications')
shutil.copytree(os.path.join(apps, 'Alpha.app'), os.path.join(apps, 'Alpha.new'))
shutil.rmtree(os.path.join(apps, 'Alpha.app'))
os.rename(os.path.join(apps, 'Alpha.new'), os.path.join(apps, 'Alpha.app'))
local = os.path.join(root, 'local', 'Applications')
os.makedirs(local, exist_ok=True)
os.rename(os.path.join(apps, 'Beta.app'), os.path.join(local, 'Beta.app'))
)"));
        openPane();
        // Gamma Editor can only come from the desktop entry's Name, as the domain holds nothing
        // but its identifier. All three are found in spite of stale or absent alias records.
        QCOMPARE(popupItems(popup()), (QStringList{"Alpha", "Beta", "Gamma Editor"}));
        // cleanup() rebuilds Alpha only, so Beta has to be moved back here or the tests that
        // follow would find it in the wrong folder.
        python(
            "os.rename(os.path.join(root, 'local', 'Applications', 'Beta.app'), "
            "os.path.join(root, 'user', 'Applications', 'Beta.app'))\n");
        run("rm -f '" + entry + "/org.example.Gamma.desktop'");
    }

    // Add... offers applications only: a plain file is refused and the panel stays; a desktop
    // entry is added under its desktop file ID; nothing else stands in for a chosen file.
    void addOffersApplicationsOnly() {
        const std::string entries = std::string(std::getenv("XDG_DATA_HOME")) + "/applications";
        run("mkdir -p '" + entries +
            "' && printf '[Desktop Entry]\\nType=Application\\nName=Delta\\nExec=delta\\n' > '" + entries +
            "/org.example.Delta.desktop' && echo x > \"$HOME/notes.txt\"");
        // Updates are turned off so that opening the pane in this test does not depend on any
        // server.
        python("save({'ExcludeListNoInternetSync': True})\n");
        openPane();
        // Entries marked Hardcoded come from the predefined list that the pane merges by itself.
        // Leaving them out lets the test compare just what was added through the panel.
        auto exclusions = [] {
            return QString::fromStdString(
                python("print([e['ID'] for e in load().get('ExcludeList', []) if not e.get('Hardcoded')])"));
        };
        // The panel gone to a folder (as its sidebar does), a name typed into it and Return pressed.
        auto choose = [&](const QString& folder, const QString& file) {
            outlet<QPushButton>("ieAddButton")->click();
            QFileDialog* panel = nullptr;
            // QTRY_VERIFY contains a plain return on failure, which does not compile in a lambda
            // that returns a pointer. The inner lambda returns nothing, so the macro can be used,
            // and the null check after it handles the failure.
            [&] {
                QTRY_VERIFY((panel = visibleChild<QFileDialog>(host_.get(), QStringLiteral("ieOpenPanel"))));
            }();
            if (!panel) return panel;
            // The folder is set before the name is typed, so that the bare file name is looked up
            // there when Return is pressed.
            panel->setDirectory(folder);
            auto* name = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QTest::keyClicks(name, file);
            QTest::keyClick(name, Qt::Key_Return);
            return panel;
        };
        QFileDialog* panel = choose(QString::fromLocal8Bit(std::getenv("HOME")), QStringLiteral("notes.txt"));
        QVERIFY(panel);
        QCOMPARE(panel->nameFilters(), QStringList{QStringLiteral("Applications (*.app *.desktop)")});
        QVERIFY(panel->isVisible());  // refused: the panel stays
        // The refused panel is still open and has to be closed, and seen to be closed, before the
        // next choice. Otherwise visibleChild could return this old panel for the second click.
        QTest::keyClick(panel, Qt::Key_Escape);
        QTRY_VERIFY(!visibleChild<QFileDialog>(host_.get(), QStringLiteral("ieOpenPanel")));
        QCOMPARE(exclusions(), QStringLiteral("[]"));
        panel = choose(QString::fromStdString(entries), QStringLiteral("org.example.Delta.desktop"));
        QTRY_VERIFY(!visibleChild<QFileDialog>(host_.get(), QStringLiteral("ieOpenPanel")));
        QCOMPARE(exclusions(), QStringLiteral("['org.example.Delta']"));
        // What the panel refuses is never added by another way either (not as its folder).
        QMetaObject::invokeMethod(pane_, "ieOpenPanelDidEnd",
                                  Q_ARG(QStringList, QStringList{QString::fromLocal8Bit(std::getenv("HOME")) +
                                                                 QStringLiteral("/notes.txt")}),
                                  Q_ARG(int, 1));
        // The method was called directly with the path the panel had turned down. The unchanged
        // list shows that the check is made where entries are added and not only in the panel.
        QCOMPARE(exclusions(), QStringLiteral("['org.example.Delta']"));
        auto* table = outlet<QTableView>("ieListTable");
        bool shown = false;
        // Column 1 holds the display name. The stored entry is identified as org.example.Delta, so
        // seeing Delta here shows that the name was taken from the desktop entry.
        for (int r = 0; r < table->model()->rowCount(); ++r) shown = shown || cell(table, r, 1) == "Delta";
        QVERIFY(shown);
        run("rm -f '" + entries + "/org.example.Delta.desktop'");
    }

    void theTableListsCustomisedItemsAndDropsUnchangedOnes() {
        // Same is stored in two ways that mean one thing: character 0x73 is s, and key code 1
        // types s, both with command. The leading letters b to g in the other titles fix the
        // sorted order, so each expected row number is known.
        python(R"(
save({'CustomSettings': {'org.example.Alpha': app('Alpha', {
  ':M:Same:': {'kc': -1, 'cK': 0x73, 'mod': 0x100}, ':M:Same:o:': {'kc': 1, 'mod': 0x100, 't': 'Same'},
  ':M:All:': {'kc': -1, 'cK': 0x61, 'mod': 0x1B00}, ':M:All:o:': {'kc': -1, 'cK': 0x62, 'mod': 0x100, 't': 'b all'},
  ':M:F1:': {'kc': 122, 'cK': 0x10, 'mod': 0}, ':M:F1:o:': {'kc': -1, 'cK': 0x63, 'mod': 0x100, 't': 'c f1'},
  ':M:F15:': {'kc': 113, 'mod': 0}, ':M:F15:o:': {'kc': -1, 'cK': 0x64, 'mod': 0x100, 't': 'd f15'},
  ':M:Left:': {'kc': -1, 'cK': 28, 'mod': 0}, ':M:Left:o:': {'kc': -1, 'cK': 0x65, 'mod': 0x100, 't': 'e left'},
  ':M:Del:': {'kc': -1, 'cK': 8, 'mod': 0}, ':M:Del:o:': {'kc': -1, 'cK': 0x66, 'mod': 0x100, 't': 'f delete'},
  ':M:Gone:o:': {'kc': -1, 'cK': 0x67, 'mod': 0x100, 't': 'g none'}})}})
)");
        openPane();
        QCOMPARE(popupItems(popup()), QStringList{QStringLiteral("Alpha")});
        auto* t = scTable();
        // Seven items are written and Same is dropped, which leaves six. Gone has only an original
        // record and is still listed, with None as its current shortcut.
        QCOMPARE(t->model()->rowCount(), 6);
        const QStringList titles{"b all", "c f1", "d f15", "e left", "f delete", "g none"};
        // c f1 has both key code 122 and a character, and the function key wins. The first row's
        // 0x1B00 carries all four modifiers, which fixes the order of the glyphs.
        const QStringList current{"\u21E7\u2303\u2325\u2318A", "F1", "F15", "\u2190", "\u232B", "None"};
        for (int r = 0; r < 6; ++r) {
            QCOMPARE(cell(t, r, 0), titles[r]);
            QCOMPARE(cell(t, r, 1), current[r]);
        }
        QCOMPARE(cell(t, 0, 2), QStringLiteral("\u2318B"));
        // None must look dimmed, whatever the exact shade: equal red, green and blue between 65
        // and 191 means a middle grey, neither black nor white.
        const QColor none = t->model()->index(5, 1).data(Qt::ForegroundRole).value<QBrush>().color();
        QVERIFY(none.red() == none.green() && none.green() == none.blue() && none.red() > 64 &&
                none.red() < 192);
        QCOMPARE(
            QString::fromStdString(python(
                "print(sorted(k for k in load()['CustomSettings']['org.example.Alpha'] if 'Same' in k))")),
            QStringLiteral("[]"));
    }

    // A rebuild while a sheet is up does not change what its answer writes.
    void restoreOnAClashWritesWhatWasChosenWhenTheSheetBegan() {
        python(kTwoApps);
        openPane();
        QCOMPARE(popup()->currentText(), QStringLiteral("Alpha"));
        QCOMPARE(cell(scTable(), 1, 0), QStringLiteral("Print"));
        // Restore works on the selected row. Row 1 is Print, since Page Setup sorts before it.
        scTable()->selectRow(1);
        auto* restore = outlet<QPushButton>("scRestoreButton");
        QVERIFY(restore->isEnabled());
        restore->click();
        QMessageBox* box = nullptr;
        // The click returns while the sheet is still up, so the test can find the box, change the
        // domain behind it and answer it later.
        QTRY_VERIFY((box = visibleChild<QMessageBox>(host_.get(), QStringLiteral("restoreSheet"))));
        QCOMPARE(box->icon(), QMessageBox::Critical);
        QVERIFY(box->informativeText().contains(QStringLiteral("\"Print\"")));
        QVERIFY(box->informativeText().contains(QStringLiteral("\"Page Setup\"")));
        QCOMPARE(box->windowModality(), Qt::WindowModal);

        // Alpha is taken out of the file system and loses its alias record, but its shortcut
        // records stay in the domain. The answer to the sheet therefore still has something to
        // write to.
        python(kAlphaIsRemoved);
        postRefresh();
        // Waiting for Beta proves that the rebuild has taken place before the sheet is answered.
        // Without the wait the click could come first, and the test would not cover the case it is
        // meant for.
        QTRY_COMPARE(popup()->currentText(), QStringLiteral("Beta"));
        QCOMPARE(cell(scTable(), 0, 0), QStringLiteral("Zap"));
        buttonTitled(box, QStringLiteral("Restore"))->click();
        // Print has its original back: 112 is 0x70 and 256 is 0x100. Page Setup, which held
        // command-P, is left without a shortcut. Beta's Zap keeps 122 and 2304, that is 0x7A and
        // 0x900, although Beta was the application on show when the answer came.
        QCOMPARE(
            QString::fromStdString(python(R"(
a = load()['CustomSettings']['org.example.Alpha']
b = load()['CustomSettings']['org.example.Beta']
print(a[':File:Print:'], a[':File:Page:'], b[':Edit:Zap:'])
)")),
            QStringLiteral("{'cK': 112, 'kc': -1, 'mod': 256, 't': 'Print'} {'kc': -1, 'mod': 0, 't': 'Page "
                           "Setup'} {'cK': 122, 'kc': -1, 'mod': 2304}"));
    }

    void removeTakesTheApplicationChosenWhenItsSheetBegan() {
        python(kTwoApps);
        openPane();
        QCOMPARE(popup()->currentText(), QStringLiteral("Alpha"));
        outlet<QPushButton>("scRemoveAppButton")->click();
        QMessageBox* box = nullptr;
        QTRY_VERIFY((box = visibleChild<QMessageBox>(host_.get(), QStringLiteral("removeSheet"))));
        QVERIFY(box->informativeText().contains(QStringLiteral("\"Alpha\"")));
        python(kAlphaIsRemoved);
        postRefresh();
        QTRY_COMPARE(popup()->currentText(), QStringLiteral("Beta"));
        // The popup shows Beta at this point, so an answer that read the current choice would
        // delete the wrong application. The sheet named Alpha, and Alpha's settings are what must
        // go.
        buttonTitled(box, QStringLiteral("Proceed"))->click();
        QCOMPARE(QString::fromStdString(python("print(sorted(load()['CustomSettings']))")),
                 QStringLiteral("['org.example.Beta']"));
        // The popup is rebuilt as part of the answer, without another notification.
        QCOMPARE(popupItems(popup()), QStringList{QStringLiteral("Beta")});
    }

    void aRefreshKeepsTheChosenApplicationOrFallsBackToTheFirst() {
        python(R"(
save({'CustomSettings': {'org.example.Beta': app('Beta', {':E:Z:o:': {'kc': -1, 'cK': 0x70, 'mod': 0x100, 't': 'Zap'}})}})
)");
        openPane();
        QCOMPARE(popupItems(popup()), QStringList{QStringLiteral("Beta")});
        // Alpha sorts before Beta, so Beta moves from index 0 to 1. A refresh that kept the index
        // and not the application would now show Alpha.
        python(R"(
d = load()
d['CustomSettings']['org.example.Alpha'] = app('Alpha', {':F:P:o:': {'kc': -1, 'cK': 0x70, 'mod': 0x100, 't': 'P'}})
save(d)
)");
        postRefresh();
        QTRY_COMPARE(popup()->count(), 2);
        QCOMPARE(popupItems(popup()), (QStringList{"Alpha", "Beta"}));
        QCOMPARE(popup()->currentText(), QStringLiteral("Beta"));
        QCOMPARE(cell(scTable(), 0, 0), QStringLiteral("Zap"));
        // With the chosen application gone there is nothing left to keep, and the first remaining
        // entry is selected together with its own rows.
        python("d = load()\ndel d['CustomSettings']['org.example.Beta']\nsave(d)\n");
        postRefresh();
        QTRY_COMPARE(popup()->count(), 1);
        QCOMPARE(popup()->currentText(), QStringLiteral("Alpha"));
        QCOMPARE(cell(scTable(), 0, 0), QStringLiteral("P"));
    }

    void anEmptyDomainOffersTheTutorialUnlessTold_data() {
        QTest::addColumn<QString>("domain");
        QTest::addColumn<bool>("offered");
        QTest::newRow("empty") << "{}" << true;
        QTest::newRow("disabled") << "{'Disabled': True}" << false;
        QTest::newRow("don't show") << "{'DontShowTutorialSheet': True}" << false;
    }
    // The offer depends on a timer that is started when the pane loads an empty domain. Both
    // settings, Disabled and DontShowTutorialSheet, hold it back, while the placeholder in the
    // popup and the disabled Remove button are the same in all three rows.
    void anEmptyDomainOffersTheTutorialUnlessTold() {
        QFETCH(QString, domain);
        QFETCH(bool, offered);
        python("save(" + domain.toStdString() + ")\n");
        openPane();
        QCOMPARE(popupItems(popup()), QStringList{QStringLiteral("No Applications Configured")});
        QVERIFY(!outlet<QPushButton>("scRemoveAppButton")->isEnabled());
        auto* timer = pane_->findChild<QTimer*>(QStringLiteral("tutorialOfferTimer"));
        QVERIFY(timer);
        QCOMPARE(timer->isActive(), offered);
        if (!offered) return;
        QCOMPARE(timer->interval(), 3000);
        QVERIFY(!visibleChild<QDialog>(host_.get(), QStringLiteral("tutPanel")));
        // The real timer is stopped and its signal sent by hand, so the test need not wait three
        // seconds and the sheet cannot be offered a second time by a late tick.
        timer->stop();
        QMetaObject::invokeMethod(timer, "timeout");
        QDialog* sheet = nullptr;
        QTRY_VERIFY((sheet = visibleChild<QDialog>(host_.get(), QStringLiteral("tutPanel"))));
        QCOMPARE(sheet->windowModality(), Qt::WindowModal);
        // The box has to be ticked before the button is pressed, because the choice is stored when
        // the sheet is answered.
        sheet->findChild<QCheckBox*>(QStringLiteral("tutDontShowCheckbox"))->setChecked(true);
        sheet->findChild<QPushButton*>(QStringLiteral("tutDeclineButton"))->click();
        QTRY_VERIFY(!sheet->isVisible());
        QCOMPARE(QString::fromStdString(python("print(load().get('DontShowTutorialSheet'))")),
                 QStringLiteral("True"));
        // Offered once per load: a rebuild (its popup filled again) does not offer it again.
        QSignalSpy rebuilt(popup()->model(), &QAbstractItemModel::rowsInserted);
        postRefresh();
        // The refresh takes effect only when the event loop handles it. Waiting until rows are
        // inserted makes sure that the rebuild has happened, so the inactive timer below is a real
        // result and not just an early look.
        QTRY_VERIFY(rebuilt.count() > 0);
        QVERIFY(!timer->isActive());
    }

    void theEnableBoxAndTheTutorialButton() {
        // The tutorial's own identifier has left-over settings here. They are what the last check
        // of this test expects to be gone, while Beta's entry, though empty, has to stay.
        python(R"(
save({'CustomSettings': {'com.quillet.keystave.tutorial': {':T:X:o:': {'kc': 1}}, 'org.example.Beta': {}}})
)");
        openPane();
        auto* enabled = outlet<QCheckBox>("enabledCheckbox");
        auto* tutorial = outlet<QPushButton>("tutButton");
        QVERIFY(enabled->isChecked());
        QVERIFY(tutorial->isEnabled());
        enabled->click();
        QVERIFY(!tutorial->isEnabled());
        QCOMPARE(QString::fromStdString(python("print(load()['Disabled'])")), QStringLiteral("True"));
        // Switching the module on again stores False and does not delete the key, so Disabled is
        // present after both clicks.
        enabled->click();
        QCOMPARE(QString::fromStdString(python("print(load()['Disabled'])")), QStringLiteral("False"));

        // The list of recorded launches is emptied first, so the count of 1 belongs to this click.
        tb::ClearSimulatedLaunches();
        tutorial->click();
        QCOMPARE(tb::SimulatedLaunches().size(), std::size_t(1));
        QCOMPARE(QString::fromStdString(tb::SimulatedLaunches()[0].path),
                 QString::fromStdString(kPane + "/Contents/Resources/KeystaveTutorial.app"));
        // The pane's own tutorial is none of the person's recent items.
        for (int kind : {tb::kRecentApplications, tb::kRecentDocuments})
            for (const auto& item : tb::LSCopyRecentItems(kind))
                QVERIFY2(item.path.find("KeystaveTutorial") == std::string::npos, item.path.c_str());
        // Starting the tutorial removed its earlier shortcuts from the domain, so it begins with
        // its items uncustomised each time.
        QCOMPARE(QString::fromStdString(python("print(sorted(load()['CustomSettings']))")),
                 QStringLiteral("['org.example.Beta']"));
    }

    void theExcludeListHidesAndGuardsPredefinedEntries() {
        // Only one entry is written, with no predefined ones, so the second row seen below must
        // have come from the merge when the pane loaded.
        python(
            "save({'ExcludeList': [{'ID': 'org.example.Beta', 'DisplayName': 'Beta', 'Path': "
            "os.path.join(root, "
            "'user', 'Applications', 'Beta.app')}]})\n");
        openPane();
        auto* table = outlet<QTableView>("ieListTable");
        auto* remove = outlet<QPushButton>("ieRemoveButton");
        auto names = [table] {
            QStringList out;
            for (int r = 0; r < table->model()->rowCount(); ++r) out << cell(table, r, 1);
            return out;
        };
        // The bundled predefined list is merged on the first load.
        QCOMPARE(names(), (QStringList{"Beta", "Preferences"}));
        // Row 1 is the predefined Preferences entry, and it may not be removed. Row 0 is the
        // person's own entry, so the button must follow the selection and not stay in one state.
        table->selectRow(1);
        QVERIFY(!remove->isEnabled());
        table->selectRow(0);
        QVERIFY(remove->isEnabled());
        outlet<QCheckBox>("ieHideCheckbox")->click();
        QCOMPARE(names(), QStringList{QStringLiteral("Beta")});
        // Hiding changes the table only. Both entries are still stored, so the predefined
        // application stays excluded while it is out of sight.
        QCOMPARE(QString::fromStdString(
                     python("d = load()\nprint(len(d['ExcludeList']), d['HidePredefinedExcludeListItems'])")),
                 QStringLiteral("2 True"));
        // Adding an application that is already excluded adds nothing.
        const QString beta =
            QString::fromLocal8Bit(std::getenv("TB_ROOT")) + QStringLiteral("/user/Applications/Beta.app");
        // The method is called by name with the path as if the panel had returned it, so no file
        // dialog is needed. Beta is already in the list, and the count must stay at 2.
        QMetaObject::invokeMethod(pane_, "ieOpenPanelDidEnd", Q_ARG(QStringList, QStringList{beta}),
                                  Q_ARG(int, 1));
        QCOMPARE(QString::fromStdString(python("print(len(load()['ExcludeList']))")), QStringLiteral("2"));
        QCOMPARE(names(), QStringList{QStringLiteral("Beta")});
        // A file chosen inside a bundle adds that application.
        QMetaObject::invokeMethod(
            pane_, "ieOpenPanelDidEnd",
            Q_ARG(QStringList,
                  QStringList{QString::fromLocal8Bit(std::getenv("TB_ROOT")) +
                              QStringLiteral("/user/Applications/Alpha.app/Contents/Info.plist")}),
            Q_ARG(int, 1));
        // The path given was Info.plist inside Alpha's bundle, and the stored identifier is that
        // of the enclosing application. New entries go to the end of the stored list.
        QCOMPARE(QString::fromStdString(python("print([e['ID'] for e in load()['ExcludeList']][-1])")),
                 QStringLiteral("org.example.Alpha"));
        // The table is sorted by name and not by stored order, so Alpha comes first here although
        // it was added last.
        QCOMPARE(names(), (QStringList{"Alpha", "Beta"}));
    }

    // The internet box offers an update only where there is an address to update from: without one
    // (none built in, none in the domain) it is off and disabled, says why, and a click on it changes
    // nothing; with the domain's address it is on and a click turns the updates off.
    void theInternetBoxNeedsAnAddress_data() {
        QTest::addColumn<QString>("domain");
        QTest::addColumn<bool>("offered");
        QTest::newRow("no address") << "{}" << false;
        QTest::newRow("the domain's address")
            << "{'ExcludeListURL': 'https://127.0.0.1:1/goto/excludelist/keystave/'}" << true;
    }
    void theInternetBoxNeedsAnAddress() {
        QFETCH(QString, domain);
        QFETCH(bool, offered);
        // Only the row without an address depends on the build. The other row sets its address in
        // the domain, so it runs in every build.
        if (!offered && std::string(TVX_EXCLUDE_LIST_URL_BUILT).size() > 0)
            QSKIP("this build names an address (TVX_EXCLUDE_LIST_URL)");
        python("save(" + domain.toStdString() + ")\n");
        openPane();
        auto* box = outlet<QCheckBox>("ieInternetCheckbox");
        QCOMPARE(box->isEnabled(), offered);
        QCOMPARE(box->isChecked(), offered);
        // A reason is given only where the box cannot be used, so an empty tool tip goes together
        // with an enabled box.
        QCOMPARE(box->toolTip().isEmpty(), offered);
        // The box is on another tab, and a mouse click needs a visible widget with its real size,
        // as the click position is worked out from the height.
        outlet<QTabWidget>("tabs")->setCurrentIndex(1);
        QTRY_VERIFY(box->isVisible());
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));  // on its square
        // Both rows end unticked for different reasons: with an address the click turned the box
        // off, and without one it was off from the start. The stored setting tells them apart,
        // True for the first and no key at all for the second.
        QCOMPARE(box->isChecked(), false);
        QCOMPARE(QString::fromStdString(python("print(load().get('ExcludeListNoInternetSync'))")),
                 offered ? QStringLiteral("True") : QStringLiteral("None"));
    }

    // About scrolls its text on the timer's ticks (back while option is held, which a test cannot
    // hold); Read Me opens in a viewer window of the host.
    void aboutAndReadMe() {
        python("save({})\n");
        openPane();
        view_->findChild<QPushButton*>(QStringLiteral("aboutButton"))->click();
        QDialog* about = nullptr;
        QTRY_VERIFY((about = visibleChild<QDialog>(host_.get(), QStringLiteral("aboutSheet"))));
        auto* text = about->findChild<QTextBrowser*>(QStringLiteral("aboutTextField"));
        QVERIFY(text->toPlainText().contains(QStringLiteral("Your own keyboard shortcuts")));
        auto* timer = pane_->findChild<QTimer*>(QStringLiteral("scrollTimer"));
        QVERIFY(timer->isActive());
        QCOMPARE(timer->interval(), 50);
        // The real timer may have ticked while the sheet came up; from here the test ticks.
        timer->stop();
        QScrollBar* bar = text->verticalScrollBar();
        // There must be room for the two ticks sent below. With a text that fits its window, the
        // bar would stay at 0 and the scrolling would prove nothing.
        QVERIFY(bar->maximum() > 4);
        QMetaObject::invokeMethod(timer, "timeout");
        const int first = bar->value();
        QMetaObject::invokeMethod(timer, "timeout");
        // One tick moves the text by one step. A value of 0 is allowed as well, for the text
        // returning to its start.
        QVERIFY2(bar->value() == first + 1 || bar->value() == 0, qPrintable(QString::number(bar->value())));
        // The timer is started again so that the next check means something: closing the sheet
        // must stop a timer that is really running.
        timer->start();
        about->findChild<QPushButton*>(QStringLiteral("aboutCloseButton"))->click();
        QVERIFY(!timer->isActive());
        QTRY_VERIFY(!visibleChild<QDialog>(host_.get(), QStringLiteral("aboutSheet")));

        view_->findChild<QPushButton*>(QStringLiteral("helpButton"))->click();
        QTextBrowser* viewer = nullptr;
        // The viewer is a window of its own, so it is searched for among the application's
        // top-level windows and not among the children of the host window.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QStringLiteral("richTextViewer") && w->isVisible())
                viewer = qobject_cast<QTextBrowser*>(w);
        QVERIFY(viewer);
        QVERIFY(viewer->toPlainText().startsWith(QStringLiteral("Keystave Read Me")));
        // The viewer does not belong to the window that cleanup() destroys, so it is closed here.
        viewer->close();
    }

    // Odd rows are pale blue under the cells, even rows white, columns end in a grey line, and a
    // selected odd row shows the selection.
    void theShortcutTableIsStriped() {
        python(kTwoApps);
        openPane();
        auto* t = scTable();
        // All sample points follow from this pitch of 18: y 20 lies in row 1 (18 to 35), y 40 in
        // row 2 (36 to 53) and y 60 in row 3 (54 to 71). Alpha has only two items, rows 0 and 1,
        // so the last two points also show that the stripes go on below the final row.
        QCOMPARE(t->property("rowPitch").toInt(), 18);  // row height 16 + spacing 2
        // A selected row is painted in the highlight colour, which would hide the stripe at the
        // first sample point.
        t->clearSelection();
        QImage shot = t->viewport()->grab().toImage();
        // The point is 12 pixels in from the right edge of the first column, away from the short
        // titles at its left, so the colour read is the background and not a letter.
        const int x = t->columnViewportPosition(0) + t->columnWidth(0) - 12;
        QCOMPARE(shot.pixelColor(x, 20), QColor(237, 243, 254));
        QCOMPARE(shot.pixelColor(x, 40), QColor(Qt::white));
        QCOMPARE(shot.pixelColor(x, 60), QColor(237, 243, 254));
        // This is the last pixel before the second column begins, where the dividing line is
        // drawn, again taken below the last item.
        QCOMPARE(shot.pixelColor(t->columnViewportPosition(1) - 1, 60), QColor(230, 230, 230));
        t->selectRow(1);
        shot = t->viewport()->grab().toImage();
        // Whether the window has the focus depends on the platform the test runs on, so the
        // highlight colour of an active or an inactive window is accepted.
        const QColor selected = shot.pixelColor(x, 20);
        QVERIFY2(selected == t->palette().color(QPalette::Active, QPalette::Highlight) ||
                     selected == t->palette().color(QPalette::Inactive, QPalette::Highlight),
                 qPrintable(selected.name()));
    }
};

// The environment is created first and TB_ROOT set before the application object and the first use
// of python(), because the folders must be in place when those read them. The environment is also
// declared first so that it is destroyed last, after the test object and the application.
int main(int argc, char** argv) {
    tvx::test::QtTestEnvironment environment;
    const std::string root = environment.root() + "/tb";
    ::setenv("TB_ROOT", root.c_str(), 1);
    QApplication app(argc, argv);
    PaneWindowTest test;
    return tvx::test::runQtTest(&test, argc, argv, environment.root());
}

#include "PaneWindowTest.moc"
