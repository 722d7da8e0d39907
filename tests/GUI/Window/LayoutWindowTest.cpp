// The layout window's core on the simulated machine, used through its controls: the drive area and
// the image destination, the records each layout type saves and opens, the document hooks of several
// windows, a busy window's refusal to close, and the controls' accessible names.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTreeView>

#include "GUI/DataModels/SizeTexts.h"
#include "GUI/Window/LayoutDocument.h"
#include "platform/appkit/Panels.h"
#include "platform/appkit/UserDefaults.h"
#include "platform/device/sim/SimBackend.h"
#include "tests/GUI/WindowHarness.h"
#include "tests/support/Commands.h"
#include "tests/support/QtTestMain.h"

using tvx::appkit::Application;
using tvx::appkit::DocumentController;
using tvx::appkit::PanelRequest;
using tvx::gui::AppController;
using tvx::gui::LayoutWindow;
using tvx::test::click;
using tvx::test::find;
using tvx::test::front;

namespace {

// Used by launch() unless a test passes its own machine file. The hot-plug tests count six devices
// after one plug, so this machine has to give five beforehand; adding a drive to it changes those
// numbers.
constexpr const char* kMachine = TVX_SOURCE_DIR "/platform/simdrive/examples/machine.json";

QStringList itemsOf(const QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
    return items;
}

// A file that cannot be opened reads as an empty array. Callers compare with known bytes or check
// the size first, so a missing file shows up as a mismatch.
QByteArray slurp(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// Replaces whatever the file held. QVERIFY in a helper leaves only the helper: the test is marked
// failed, but its next statement still runs.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The status line of a ready destination, from the tables.
QString readyLine() {
    // Built from the same message table as the window's text, so rewording an entry there does not
    // break the tests.
    return tvx::appkit::guiMsg("Drive Status") + ": " + tvx::appkit::guiMsg("Drive Ready");
}

// init() deletes this folder with everything in it before each test, so the tests must run with a
// home directory that may be lost.
QString home() {
    return QDir::homePath();
}

// Every row of a model, folders' rows too.
int allRows(const QAbstractItemModel* m, const QModelIndex& parent = {}) {
    // Each row counts as one plus all rows beneath it; the invisible root is not counted. A disc
    // with three items directly in it gives 1 + 3 = 4. Rows a model would only fetch later are not
    // seen.
    int n = 0;
    for (int r = 0; r < m->rowCount(parent); ++r) n += 1 + allRows(m, m->index(r, 0, parent));
    return n;
}

}  // namespace

// Each test gets a new folder, an emptied home and a panel answerer from init(), then calls
// launch() itself, because many tests first write a machine file or files in the home folder that
// the windows must find. Tests act on the controls, looked up by object name, so renaming a
// control in the window breaks them.
class LayoutWindowTest : public QObject {
    Q_OBJECT
    tvx::simdrive::LoadedDrives machine_;
    // Lives from launch() to cleanup(). It must go before machine_, whose drives its windows use.
    std::unique_ptr<AppController> app_;
    // Each request made to a file panel, in order, cancelled ones included. Tests clear it before
    // the step whose panels they count.
    QList<PanelRequest> asked_;
    // The path the next file panel returns; empty means the user cancelled. It keeps its value
    // until changed, so a forgotten path would also answer a later panel.
    QString answer_;
    std::unique_ptr<tvx::test::TempFolder> dir_;

    // The machine file is read here, so it and the disc images it names must be written before the
    // call. A failed launch marks the test failed, yet returns to the test body.
    void launch(const char* machineFile = kMachine) {
        std::string error;
        app_ = tvx::test::launchOnMachine(machineFile, machine_, &error);
        QVERIFY2(app_, error.c_str());
    }
    LayoutWindow* open(const char* type) { return tvx::test::openUntitled(type); }
    LayoutWindow* openFile(const QString& path) { return tvx::test::openFile(path); }
    // Only puts the name behind the test folder's path; nothing is created, so it also serves for
    // files that a Save is about to write.
    QString path(const char* name) { return QString::fromStdString(*dir_ / name); }
    // The code finds the file as sys.argv[1]. Standard error is joined to the output so that a
    // Python traceback appears in the failed comparison rather than as a bare empty string. The
    // wait ends after two minutes.
    QString python(const QString& code, const QString& file) {
        QProcess p;
        p.start("python3", {"-c", code, file});
        p.waitForFinished(120000);
        return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()).trimmed();
    }
    // Adds a drive to the running machine, so launch() must have filled machine_ first. The device
    // list and the windows follow later, which is why callers wait with QTRY macros.
    void plug(const char* name) {
        tvx::device::SimDriveConfig c;
        c.deviceName = name;
        c.properties.authoring = true;
        machine_.backend->plugDrive(c);
    }
    static QComboBox* popup(LayoutWindow* c) { return find<QComboBox>(c->window(), "layoutDstDriveButton"); }
    static QString text(LayoutWindow* c, const char* name) { return find<QLabel>(c->window(), name)->text(); }
    // A file of the layout, added through the Add button's panel.
    void addFile(LayoutWindow* c, const char* name) {
        // The file is written first because the panel's answer must name something that exists.
        // Clearing the answer afterwards makes the next panel count as cancelled, which several
        // tests rely on.
        answer_ = QString::fromStdString(dir_->write(name, "content\n"));
        QVERIFY(click(c->window(), "addDataTrackButton"));
        answer_.clear();
    }
    // An image burn waiting for its start: the window's attempt lives.
    void beginImageAttempt(LayoutWindow* c) {
        // The image writer is the last entry of the pop-up, after all the drives, hence count() -
        // 1. The layout must already hold something to burn, and the image path must not need a
        // question that answer_ leaves cancelled.
        QVERIFY(tvx::test::choose(popup(c), popup(c)->count() - 1));
        QVERIFY(click(c->window(), "layoutBurnOptionsButton"));
        QVERIFY(c->busy());
    }
    // Second half of beginImageAttempt(): brings the attempt to its result, dismisses the result
    // with OK and leaves the window idle, so that another attempt can begin.
    void finishImageAttempt(LayoutWindow* c) {
        // The comma expression fires the window's timer by hand on each poll and then yields the
        // progress sheet, if it is shown yet. Without the firing, the wait would depend on the
        // timer's own pace.
        QTRY_VERIFY_WITH_TIMEOUT(
            (tvx::test::fire(c, "waitForThreadTimer"), tvx::test::shownSheet(c->window(), "progressSheet")),
            30000);
        QVERIFY(tvx::test::runToResult(c, c->window()));
        QVERIFY(click(c->window(), "ASOkButton"));
        QVERIFY(!c->busy());
    }

  private slots:
    void init() {
        tvx::test::failOnConnectWarnings();
        tvx::appkit::UserDefaults::reset();
        dir_ = std::make_unique<tvx::test::TempFolder>();
        // An image left in the home folder by an earlier test would make Burn ask before replacing
        // it, and tests that expect no panel would fail. The folder is made again empty, without
        // Documents; tests that need that folder create it.
        QDir(home()).removeRecursively();
        QDir().mkpath(home());
        asked_.clear();
        answer_.clear();
        // Stands in for the file panels. The request is recorded before the answer is given, so a
        // cancelled panel is counted as well.
        tvx::appkit::setPanelAnswerer([this](const PanelRequest& r) {
            asked_ << r;
            return answer_;
        });
    }
    void cleanup() {
        // The order matters. The answerer goes first because it holds this object; then the
        // application and its controller go, before the simulated machine they work on; the global
        // backend pointer is cleared last, so that the next test starts with none.
        tvx::appkit::setPanelAnswerer({});
        Application::shared().reset();
        app_.reset();
        machine_ = {};
        DC_SetBackend(nullptr);
        // The path has to be asked of the defaults before they are reset. Removing the file keeps
        // settings stored by one test from reaching the next.
        QFile::remove(QString::fromStdString(tvx::appkit::UserDefaults::standard().path()));
        tvx::appkit::UserDefaults::reset();
        dir_.reset();
    }

    void thePopUpListsTheWritersThenTheImageWriterAndShowsTheMedium() {
        launch();
        LayoutWindow* c = open("Data CD");
        QVERIFY(c);
        DeviceListManager& list = *g_updatedDeviceList;
        QStringList expected;
        // Rebuilds the expected entries from the device list. The number is the drive's place in
        // the whole list, not in the pop-up: if the second device is skipped as unsupported, the
        // entries read 1, 3 and so on.
        for (int i = 0; i < list.numberOfAllDrives(); ++i) {
            if (!list.isSupportedDrive(i) || list.isCDImageWriter(i)) continue;
            const auto item = *list.entryAtIndex(i);
            expected << QString::asprintf("%d. %s %s @ %s", i + 1, item.vendorName, item.productName,
                                          item.interconnect);
        }
        expected << tvx::appkit::guiMsg("CD Image Writer");
        QCOMPARE(itemsOf(popup(c)), expected);
        QCOMPARE(expected.first(), QStringLiteral("1. TVXSIM DVD-RW SIMWRITER @ ATAPI"));
        QCOMPARE(popup(c)->currentIndex(), 0);
        QCOMPARE(text(c, "layoutDeviceStatusField"), readyLine());
        // The 80-minute CD-R's room, as the size line tells it too: a blank between number and unit,
        // and one blank's width between the layout's size and its free-space label.
        QCOMPARE(text(c, "layoutDiscTypeField"), QStringLiteral("Blank Disc, 719.6 MB free"));
        auto* size = find<QLabel>(c->window(), "totalSizeField");
        auto* room = find<QLabel>(c->window(), "destinationFreeField");
        QCOMPARE(room->text(), QStringLiteral("of 719.6 MB free"));
        QVERIFY(size->isVisible() && room->isVisible());
        // QRect::right() is the last pixel inside the rectangle, so one more is taken off. A size
        // label at x 10 and 50 px wide has its right at 59; with the next label at 63 the gap is
        // 63 - 59 - 1 = 3 px.
        const int gap = room->x() - size->geometry().right() - 1;
        const int blank = room->fontMetrics().horizontalAdvance(QLatin1Char(' '));
        QVERIFY2(gap <= blank + 1,
                 qPrintable(QString("a gap of %1 px for a %2 px blank").arg(gap).arg(blank)));
        QVERIFY(find<QPushButton>(c->window(), "layoutEjectButton")->isVisible());
        QVERIFY(find<QPushButton>(c->window(), "layoutBurnOptionsButton")->isEnabled());
        // Eject and Change Image exclude each other: a drive as destination shows the first, the
        // image writer the second. The test without drives checks the opposite case.
        QVERIFY(!find<QPushButton>(c->window(), "layoutChangeImageButton")->isVisible());
    }

    void aHotPlugKeepsTheChosenDrive() {
        launch();
        LayoutWindow* c = open("Data CD");
        // The second entry is chosen because a pop-up that fell back to its first one would then
        // be noticed. It must also not be the image writer, which gives way to new drives.
        QVERIFY(tvx::test::choose(popup(c), 1));
        const QString title = popup(c)->currentText();
        QVERIFY(title != tvx::appkit::guiMsg("CD Image Writer"));
        const int before = popup(c)->count();
        plug("sr7");
        QTRY_VERIFY(g_updatedDeviceList->numberOfAllDrives() == 6);
        QTRY_VERIFY(popup(c)->count() >= before);
        QCOMPARE(popup(c)->currentText(), title);
    }

    void theImageWriterGivesWayToANewDriveOnlyWhenIdle() {
        launch();
        LayoutWindow* c = open("Data CD");
        addFile(c, "one.txt");
        // While the window's attempt runs, the destination stays what the attempt writes to.
        beginImageAttempt(c);
        plug("sr7");
        QTRY_COMPARE(g_updatedDeviceList->numberOfAllDrives(), 6);
        // Waiting for the fifth entry proves that the pop-up has taken in the new drive, so the
        // checks that follow do not pass merely because it still shows the old list.
        QTRY_COMPARE(popup(c)->count(), 5);
        QCOMPARE(popup(c)->currentText(), tvx::appkit::guiMsg("CD Image Writer"));
        QVERIFY(!popup(c)->isEnabled());
        finishImageAttempt(c);
        // The same event with the window idle: the selection now leaves the image writer for the
        // first drive. Only the attempt's end lies between the two plugs, so that is what makes
        // the difference.
        plug("sr8");
        QTRY_COMPARE(g_updatedDeviceList->numberOfAllDrives(), 7);
        QTRY_COMPARE(popup(c)->currentIndex(), 0);
        QVERIFY(popup(c)->currentText() != tvx::appkit::guiMsg("CD Image Writer"));
    }

    void withNoDriveTheImageWriterTakesTheDefaultImage() {
        const std::string none = dir_->write("none.json", "{\"drives\": []}");
        // The default image goes to Documents only if that folder exists, and init() leaves the
        // home folder empty, so it is made before the window opens.
        QDir().mkpath(home() + "/Documents");
        launch(none.c_str());
        LayoutWindow* c = open("Data CD");
        QCOMPARE(itemsOf(popup(c)), QStringList{tvx::appkit::guiMsg("CD Image Writer")});
        QCOMPARE(text(c, "layoutDiscTypeField"), QStringLiteral("~/Documents/Untitled.kcd"));
        QCOMPARE(text(c, "layoutDeviceStatusField"), readyLine());
        QVERIFY(find<QPushButton>(c->window(), "layoutBurnOptionsButton")->isEnabled());
        QVERIFY(!find<QPushButton>(c->window(), "layoutEjectButton")->isVisible());
        QVERIFY(find<QPushButton>(c->window(), "layoutChangeImageButton")->isVisible());
        // Cancelling the image panel changes nothing.
        QVERIFY(click(c->window(), "layoutChangeImageButton"));
        QCOMPARE(asked_.size(), 1);
        QCOMPARE(asked_[0].proposedName, QStringLiteral("Untitled.kcd"));
        QCOMPARE(text(c, "layoutDiscTypeField"), QStringLiteral("~/Documents/Untitled.kcd"));
        // Without a Documents folder the home folder takes its place, never the working folder.
        QDir(home() + "/Documents").removeRecursively();
        LayoutWindow* next = open("Data CD");
        // Only the beginning is compared, as the first untitled window is still open and the
        // second may carry a longer name.
        QVERIFY2(text(next, "layoutDiscTypeField").startsWith("~/Untitled"),
                 qPrintable(text(next, "layoutDiscTypeField")));
    }

    // The image the bar proposes is named after the document, also after Save As; a path the user
    // chose stays.
    void theProposedImageFollowsTheDocumentsName() {
        const std::string none = dir_->write("none.json", "{\"drives\": []}");
        QDir().mkpath(home() + "/Documents");
        launch(none.c_str());
        LayoutWindow* c = open("Data CD");
        addFile(c, "one.txt");
        QCOMPARE(text(c, "layoutDiscTypeField"), QStringLiteral("~/Documents/Untitled.kcd"));
        // The document is saved into the test folder, but the proposal stays in Documents and
        // takes over only the base name: Trip.tvxd gives ~/Documents/Trip.kcd. The window is
        // brought to the front first so that the shortcut reaches it.
        answer_ = path("Trip.tvxd");
        front(c->window());
        QTest::keyClick(c->window(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_VERIFY(QFile::exists(answer_));
        QCOMPARE(text(c, "layoutDiscTypeField"), QStringLiteral("~/Documents/Trip.kcd"));
        // With no answer ready, a panel at this point would count as cancelled and the window
        // would not become busy. Being busy therefore shows that the proposed path was taken
        // without a question.
        answer_.clear();
        asked_.clear();
        QVERIFY(click(c->window(), "layoutBurnOptionsButton"));
        QVERIFY(c->busy());
        finishImageAttempt(c);
        QVERIFY(QFile::exists(home() + "/Documents/Trip.kcd"));
        QVERIFY(!QFile::exists(home() + "/Documents/Untitled.kcd"));
        // Chosen in the image panel, the path stays whatever the document is called.
        answer_ = path("mine.kcd");
        QVERIFY(click(c->window(), "layoutChangeImageButton"));
        answer_ = path("Holiday.tvxd");
        front(c->window());
        QTest::keyClick(c->window(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_VERIFY(QFile::exists(answer_));
        QVERIFY2(text(c, "layoutDiscTypeField").endsWith("mine.kcd"),
                 qPrintable(text(c, "layoutDiscTypeField")));
    }

    // The proposed image follows the layout's name after Save As whatever the layout holds: a file
    // added, or a session imported from a disc (merged into the disc's root or in a folder of its
    // own), in the window, in the saved file and in the window opened from it.
    void theProposedImageFollowsSaveAsWhateverTheLayoutHolds_data() {
        QTest::addColumn<QString>("holds");
        for (const char* row : {"an added file", "an imported session", "an imported session in a folder"})
            QTest::newRow(row) << QString(row);
    }
    void theProposedImageFollowsSaveAsWhateverTheLayoutHolds() {
        QFETCH(QString, holds);
        // genisoimage builds the first session and python3 reads the saved property list; without
        // either one the rows are skipped rather than failed.
        if (!tvx::test::onPath("genisoimage") || !tvx::test::onPath("python3"))
            QSKIP("genisoimage or python3 missing");
        // sr0 holds an appendable CD-R whose first session is old/ (volume OLDVOL); sr1 a blank one.
        dir_->write("old/readme.txt", "from the first session\n");
        QCOMPARE(tvx::test::run("genisoimage -quiet -J -V OLDVOL -o '" + *dir_ / "old.iso" + "' '" +
                                *dir_ / "old" + "'"),
                 0);
        const std::string machine = dir_->write("machine.json", R"({"drives": [
            {"device": "sr0", "medium": {"type": "cd-r", "appendable": true,
             "sessions": [{"tracks": [{"file": "old.iso"}]}]}},
            {"device": "sr1", "medium": {"type": "blank-cd-r"}}]})");
        QDir().mkpath(home() + "/Documents");
        launch(machine.c_str());
        LayoutWindow* c = open("Data CD");
        QVERIFY(c);
        if (holds == "an added file") {
            addFile(c, "one.txt");
        } else {
            // A format with an ISO 9660 volume, whose options import the disc's sessions.
            auto* format = find<QComboBox>(c->window(), "formatButton");
            // Found by the value stored with the entry, so the test does not depend on the entry's
            // wording or place in the menu.
            QVERIFY(tvx::test::choose(format, format->findData(0x200u)));
            // The drive with the appendable disc must be the destination while its session is
            // imported. The image writer is chosen only afterwards, before the proposed path is
            // checked.
            QVERIFY(tvx::test::choose(popup(c), 0));
            QVERIFY(click(c->window(), "dataOptionsButton"));
            QVERIFY(tvx::test::clickTab(find<QTabWidget>(c->window(), "ISO9660_iso9660TabView"), "Session"));
            auto* sessions = find<QTableView>(c->window(), "ISO9660_sessionLayout");
            QTRY_COMPARE(sessions->model()->rowCount(), 1);
            QVERIFY(click(c->window(), holds.endsWith("folder") ? "importIntoFolder" : "importIntoRoot"));
            QVERIFY(tvx::test::clickRow(sessions, 0));
            QVERIFY(click(c->window(), "ISO9660_importButton"));
            auto* outline = find<QTreeView>(c->window(), "dataLayoutView");
            // The disc itself is one row, so a count above one means that the imported session has
            // arrived in the outline.
            QTRY_VERIFY(allRows(outline->model()) > 1);
            QVERIFY(click(c->window(), "dataOptionsButton"));
        }
        QVERIFY(tvx::test::choose(popup(c), popup(c)->count() - 1));
        QCOMPARE(text(c, "layoutDiscTypeField"), QStringLiteral("~/Documents/Untitled.kcd"));
        // A Save As that could not write leaves the proposal named after the document.
        answer_ = path("missing/imp.tvxd");
        front(c->window());
        QTest::keyClick(c->window(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_VERIFY(tvx::test::alertOn(c->window()));
        tvx::test::pressEscape(tvx::test::alertOn(c->window()));
        QTRY_VERIFY(!tvx::appkit::currentSheet(c->window()));
        QCOMPARE(text(c, "layoutDiscTypeField"), QStringLiteral("~/Documents/Untitled.kcd"));
        answer_ = path("imp.tvxd");
        front(c->window());
        QTest::keyClick(c->window(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_VERIFY(QFile::exists(answer_));
        QCOMPARE(text(c, "layoutDiscTypeField"), QStringLiteral("~/Documents/imp.kcd"));
        // Reads the saved file without the program's own reader. The file holds the full path,
        // while the window shortens the home folder to a tilde.
        const QString destination = QStringLiteral(
            "import plistlib,sys; print(plistlib.load(open(sys.argv[1],'rb'))['Destination Path'])");
        QCOMPARE(python(destination, answer_), home() + "/Documents/imp.kcd");
        // Closed before the file is opened again, so that the path checked next comes from the
        // file and not from the window that wrote it.
        c->document()->close();
        QCoreApplication::processEvents();
        LayoutWindow* again = openFile(answer_);
        QVERIFY(again);
        QCOMPARE(text(again, "layoutDiscTypeField"), QStringLiteral("~/Documents/imp.kcd"));
    }

    void anExistingImageIsReplacedOnlyOnceTheUserAgreed() {
        const std::string none = dir_->write("none.json", "{\"drives\": []}");
        QDir().mkpath(home() + "/Documents");
        const QString image = home() + "/Documents/Untitled.kcd";
        // Written before the launch so that the default path is already taken when the window
        // proposes it.
        writeFile(image, "yesterday's image");
        launch(none.c_str());
        LayoutWindow* c = open("Data CD");
        addFile(c, "one.txt");
        QCOMPARE(text(c, "layoutDiscTypeField"), QStringLiteral("~/Documents/Untitled.kcd"));
        // Burn asks before anything there goes; a cancelled panel begins nothing.
        asked_.clear();
        // The answer is still empty after addFile(), so this panel is cancelled: one request is
        // recorded, no attempt begins and the old bytes remain.
        QVERIFY(click(c->window(), "layoutBurnOptionsButton"));
        QCOMPARE(asked_.size(), 1);
        QCOMPARE(asked_[0].proposedName, QStringLiteral("Untitled.kcd"));
        QVERIFY(!c->busy());
        QCOMPARE(slurp(image), QByteArray("yesterday's image"));
        // The user agrees to replace it: the burn begins.
        answer_ = image;
        QVERIFY(click(c->window(), "layoutBurnOptionsButton"));
        QVERIFY(c->busy());
        finishImageAttempt(c);
        QVERIFY(slurp(image) != QByteArray("yesterday's image"));
        // A confirmed path is not asked about again.
        QVERIFY(click(c->window(), "layoutBurnOptionsButton"));
        // Still the two requests from before, one cancelled and one agreed to; this third click on
        // Burn added none.
        QCOMPARE(asked_.size(), 2);
        finishImageAttempt(c);
        // A folder at a chosen path is never removed.
        QDir().mkpath(path("folder.kcd"));
        answer_ = path("folder.kcd");
        QVERIFY(click(c->window(), "layoutChangeImageButton"));
        QVERIFY(QFileInfo(path("folder.kcd")).isDir());
    }

    void aDocumentsImagePathIsTakenOnlyWhenItIsAnAbsoluteImage() {
        const std::string none = dir_->write("none.json", "{\"drives\": []}");
        launch(none.c_str());
        // The first path is absolute but names no image, the second names an image but is
        // relative; both give way to the default. The third meets both conditions and is shown as
        // stored.
        const struct {
            const char* stored;
            QString expected;  // empty: the default named after the document
        } cases[] = {
            {"/home/u/song.wav", {}},
            {"relative.kcd", {}},
            {"/srv/images/old.kcd", "/srv/images/old.kcd"},
        };
        // Numbers the files d0, d1 and d2, which keeps the defaults apart. There is no Documents
        // folder in this test, so d0.tvxd yields ~/d0.kcd.
        int n = 0;
        for (const auto& k : cases) {
            const QString file = path(qPrintable(QString("d%1.tvxd").arg(n++)));
            writeFile(
                file,
                QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Destination Path</key>"
                           "<string>") +
                    k.stored + "</string></dict></plist>");
            LayoutWindow* c = openFile(file);
            QVERIFY(c);
            const QString expected =
                k.expected.isEmpty() ? "~/" + QFileInfo(file).completeBaseName() + ".kcd" : k.expected;
            QCOMPARE(text(c, "layoutDiscTypeField"), expected);
        }
    }

    void eachWindowSavesItsTypesKeys() {
        launch();
        // The keys stand as the Python code prints them: sorted, each with the Python type of its
        // value. Neighbouring string literals are joined, so a line may break within a key; a new
        // key has to go in at its sorted place.
        const struct {
            const char* type;
            const char* ext;
            const char* keys;
        } types[] = {
            {"Audio CD", "tvxa",
             "CD Text:dict Destination Model:str Destination Path:str Destination Vendor:str Destination "
             "Version:str "
             "FSList Map:bytes Signature:str Title:str"},
            // The mixed-mode and CD Extra windows leave empty volume names out, as the data window does.
            {"Mixed CD", "tvxm",
             "Apple Extension:bool CD Text:dict CDROM XA:bool Data File Format:int Destination Model:str "
             "Destination "
             "Path:str Destination Vendor:str Destination Version:str FSList Map:bytes FSTree Map:bytes "
             "Signature:str Title:str"},
            {"CD Extra", "tvxe",
             "Apple Extension:bool CD Text:dict CDROM XA:bool Data File Format:int Destination Model:str "
             "Destination "
             "Path:str Destination Vendor:str Destination Version:str FSList Map:bytes FSTree Map:bytes "
             "Signature:str Title:str"},
            // The MP3 CD window, like the Data CD window, stores no volume name it was not given.
            {"MP3 CD", "tvx3",
             "Apple Extension:bool CDROM XA:bool Destination Model:str Destination Path:str Destination "
             "Vendor:str "
             "Destination Version:str FSTree Map:bytes Signature:str"},
            // The copy window's source is the first drive: its identity is stored, not a path.
            {"CD Copy", "tvxc",
             "Destination Model:str Destination Path:str Destination Vendor:str Destination Version:str "
             "Signature:str Source Model:str Source Vendor:str Source Version:str"},
        };
        // Prints the sorted key and type pairs and then the repr of the destination path on a
        // single line, so one comparison covers both the set of keys and the path.
        const QString code = QStringLiteral(
            "import plistlib,sys; d=plistlib.load(open(sys.argv[1],'rb')); "
            "print(' '.join(sorted(k+':'+type(v).__name__ for k,v in d.items())), repr(d['Destination "
            "Path']))");
        for (const auto& t : types) {
            LayoutWindow* c = open(t.type);
            tvx::appkit::Document* doc = c->document();
            answer_ = path(qPrintable(QString("new.") + t.ext));
            bool saved = false;
            // The callback has run by the time save() returns, because the answerer replies at
            // once; that is why the flag can be checked on the next line without waiting.
            doc->save([&](bool ok) { saved = ok; });
            QVERIFY2(saved, t.type);
            QCOMPARE(python(code, answer_), QString::fromLatin1(t.keys) + " ''");
            // Opened again, it names the same drive and saves the same keys.
            doc->close();
            QCoreApplication::processEvents();
            LayoutWindow* again = openFile(answer_);
            QVERIFY(again);
            QCOMPARE(popup(again)->currentIndex(), 0);
            QVERIFY(again->document()->dataOfType(t.type));
        }
    }

    void aLayoutOpensWithItsContentAndDestination() {
        launch();
        const QString seeds = TVX_SOURCE_DIR "/tests/fixtures/fuzz/fuzz_layout_document/";
        // The windows work on copies in the test folder, so the shared fixtures stay as they are.
        QFile::copy(seeds + "data.tvxd", path("data.tvxd"));
        LayoutWindow* data = openFile(path("data.tvxd"));
        QCOMPARE(popup(data)->currentIndex(), 0);  // named by its identity
        QCOMPARE(allRows(find<QTreeView>(data->window(), "dataLayoutView")->model()),
                 4);  // the disc and 3 items
        QCOMPARE(find<QLineEdit>(data->window(), "ISO9660_volumeSetNameField")->text(),
                 QStringLiteral("SET"));
        QVERIFY(find<QCheckBox>(data->window(), "ISO9660_addAppleExtSwitch")->isChecked());
        QVERIFY(!find<QCheckBox>(data->window(), "ISO9660_cdromXASwitch")->isChecked());
        QFile::copy(seeds + "mp3.tvx3", path("mp3.tvx3"));
        LayoutWindow* mp3 = openFile(path("mp3.tvx3"));
        // This layout stores an image path instead of a drive's identity, so it selects the image
        // writer although the machine has drives.
        QCOMPARE(popup(mp3)->currentText(), tvx::appkit::guiMsg("CD Image Writer"));
        QCOMPARE(text(mp3, "layoutDiscTypeField"), QStringLiteral("/home/u/image.kcd"));
        QFile::copy(seeds + "audio.tvxa", path("audio.tvxa"));
        LayoutWindow* audio = openFile(path("audio.tvxa"));
        QCOMPARE(find<QLineEdit>(audio->window(), "audioTitleField")->text(), QStringLiteral("Album"));
        // The disc's CD-Text, in the CD-Text sheet of its first track.
        auto* table = find<QTableView>(audio->window(), "audioLayoutView");
        QVERIFY(table->model()->rowCount() > 0);
        QVERIFY(tvx::test::clickRow(table, table->model()->index(0, 1), {}, true));
        QPointer<QDialog> sheet = tvx::test::shownSheet(audio->window(), "CDTWindow");
        QVERIFY(sheet);
        QCOMPARE(find<QLineEdit>(sheet, "CDTDiscTitleField")->text(), QStringLiteral("Album"));
        QCOMPARE(find<QLineEdit>(sheet, "CDTTrackTitleField")->text(), QStringLiteral("One"));
        tvx::test::pressEscape(sheet);
        QVERIFY(!sheet || !sheet->isVisible());  // the closed sheet may be gone already
    }

    void aLayoutOpenedUnderAnotherNameKeepsItsOwnLabel() {
        launch();
        // One file is opened under two names: the window's title must follow the name, while the
        // disc's label in the first row of the outline must come from the content. Opening it this
        // way must not mark the document as edited either.
        const QString seed = TVX_SOURCE_DIR "/tests/fixtures/fuzz/fuzz_layout_document/data.tvxd";
        QStringList labels;
        for (const char* name : {"holiday copy.tvxd", "renamed.tvxd"}) {
            QVERIFY(QFile::copy(seed, path(name)));
            LayoutWindow* c = openFile(path(name));
            QVERIFY(c);
            QVERIFY(c->window()->windowTitle().contains(QFileInfo(name).completeBaseName()));
            const QAbstractItemModel* m = find<QTreeView>(c->window(), "dataLayoutView")->model();
            labels << m->index(0, 0).data().toString();
            QVERIFY(!c->document()->isDocumentEdited());
        }
        // Two empty labels would also be equal, so the label has to be shown to exist before the
        // comparison means anything.
        QVERIFY(!labels[0].isEmpty());
        QCOMPARE(labels[1], labels[0]);
        QVERIFY(!labels[0].contains("holiday") && !labels[0].contains("renamed"));
    }

    void aFileThatHoldsNoLayoutIsRefusedWithItsReason() {
        launch();
        const QString seeds = TVX_SOURCE_DIR "/tests/fixtures/fuzz/fuzz_layout_document/";
        const QByteArray whole = slurp(seeds + "data.tvxd");
        // Guards the cut.tvxd case: were the fixture missing, its half would be empty and the test
        // would fail for a reason that has nothing to do with truncation.
        QVERIFY(whole.size() > 100);
        // Each reason is a key of the message table, not the text shown. Cut-off input is told
        // apart from damaged input, and a complete file of another kind from both.
        const struct {
            const char* name;
            QByteArray bytes;
            const char* why;
        } cases[] = {
            {"garbage.tvxd", "\x01\x02 this was something once", "Layout File Damaged"},
            {"cut.tvxd", whole.left(whole.size() / 2), "Layout File Truncated"},
            {"cut-in-tag.tvxd",
             "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Signature</key><str",
             "Layout File Truncated"},
            {"empty.tvxd", QByteArray(), "Layout File Empty"},
            {"page.tvxd", "<html><body><p>a web page</p></body></html>", "Layout File Wrong Kind"},
            {"list.tvxd",
             "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>a</string></array></plist>",
             "Layout File Wrong Kind"},
        };
        for (const auto& c : cases) {
            const QString file = path(c.name);
            writeFile(file, c.bytes);
            const int before = DocumentController::shared().documents().size();
            QString error;
            QVERIFY2(!DocumentController::shared().openDocumentWithContentsOfFile(file, true, &error),
                     c.name);
            QCOMPARE(DocumentController::shared().documents().size(), before);
            // The alert names the file and says why; nothing opened in its place.
            tvx::appkit::Alert* alert = nullptr;
            // The refused file has no window of its own, so its alert is sought among the
            // top-level widgets. Only a visible one counts, since an alert dismissed in an earlier
            // round may still exist.
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* a = qobject_cast<tvx::appkit::Alert*>(w); a && a->isVisible()) alert = a;
            QVERIFY2(alert, c.name);
            QCOMPARE(alert->text(), tvx::appkit::guiMsg("Open Failed Message").replace("%@", c.name));
            QCOMPARE(alert->informativeText(), tvx::appkit::guiMsg(c.why));
            QPointer<tvx::appkit::Alert> shown(alert);
            tvx::test::pressEscape(alert);
            QVERIFY(!shown || !shown->isVisible());
            QCOMPARE(slurp(file), c.bytes);
        }
        // A dictionary without a signature opens as a layout of the default format.
        const QString other = path("other.tvxd");
        writeFile(other, "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>");
        LayoutWindow* o = openFile(other);
        // The document's format and the format menu must agree on the default. The document also
        // stays tied to its file, so a later Save needs no name.
        QCOMPARE(static_cast<tvx::gui::LayoutDocument*>(o->document())->layoutFile()->FileFormat(), 2);
        QCOMPARE(find<QComboBox>(o->window(), "formatButton")->currentData().toUInt(), 2u);
        QVERIFY(!o->document()->saveNeedsName());
    }

    void eachWindowTakesOnlyItsOwnContentNotifications() {
        launch();
        LayoutWindow* a = open("Data CD");
        // The first window gets a file and the second stays untitled, which the two kinds of Save
        // below depend on.
        answer_ = path("first.tvxd");
        a->document()->save();
        LayoutWindow* b = open("Data CD");
        const QString titleB = b->window()->windowTitle();
        // The disc renamed in its properties sheet names its window.
        const auto renameDisc = [](LayoutWindow* c, const QString& title) {
            auto* outline = find<QTreeView>(c->window(), "dataLayoutView");
            QVERIFY(tvx::test::clickRow(outline, outline->model()->index(0, 0), {}, true));
            QDialog* sheet = tvx::test::shownSheet(c->window(), "FPPanel");
            QVERIFY(sheet);
            tvx::test::typeInto(find<QLineEdit>(sheet, "FPTitleField"), title);
        };
        renameDisc(a, "Holiday");
        // The [*] is Qt's placeholder for the modified mark; windowTitle() returns it unreplaced,
        // so it belongs to the expected text.
        QCOMPARE(a->window()->windowTitle(), QStringLiteral("Data CD - Holiday[*]"));
        QCOMPARE(b->window()->windowTitle(), titleB);
        QCOMPARE(a->document()->filePath(), path("first.tvxd"));
        // The next Save writes the file it came from; an untitled one proposes the title.
        QVERIFY(a->document()->isDocumentEdited());
        QVERIFY(!b->document()->isDocumentEdited());
        // Cleared so that an empty list afterwards proves the save went to first.tvxd without a
        // panel. The disc's new title must not become a file name, neither in the test folder nor
        // in the working folder.
        asked_.clear();
        bool saved = false;
        a->document()->save([&](bool ok) { saved = ok; });
        QVERIFY(saved);
        QVERIFY(asked_.isEmpty());
        QVERIFY(!QFile::exists(path("Holiday")) && !QFile::exists("Holiday"));
        // A slash in the title would split the proposed name into a folder and a file, so it is
        // replaced: Trip/2024 becomes Trip_2024.tvxd. The panel is cancelled, as only the proposal
        // matters.
        renameDisc(b, "Trip/2024");
        answer_.clear();
        b->document()->save();
        QCOMPARE(asked_.last().proposedName, QStringLiteral("Trip_2024.tvxd"));
        // Another window's outline, or none, marks nothing.
        tvx::NotificationCenter::defaultCenter().post(tvx::gui::kLayoutChangedNotification, nullptr);
        tvx::NotificationCenter::defaultCenter().post(tvx::gui::kLayoutChangedNotification,
                                                      find<QTreeView>(b->window(), "dataLayoutView"));
        QVERIFY(!a->document()->isDocumentEdited());
    }

    // A window whose burn attempt lives refuses to close, with an alert naming it; once it has
    // ended, it closes.
    void aBusyWindowRefusesToClose() {
        launch();
        LayoutWindow* c = open("Data CD");
        addFile(c, "one.txt");
        tvx::appkit::Document* doc = c->document();
        beginImageAttempt(c);
        // Starts as true so that only a real refusal can turn it false. The second call then
        // starts from false and needs a real consent.
        bool mayClose = true;
        doc->canClose([&](bool ok) { mayClose = ok; });
        QVERIFY(!mayClose);
        // The refusal put an alert on the window; it has to go before the attempt's own sheets can
        // be worked.
        tvx::test::closeSheets(c->window());
        finishImageAttempt(c);
        // The added file left the document edited. Without clearing the mark, canClose() would
        // have unsaved changes to deal with, and the answer would no longer depend on the attempt
        // alone.
        doc->setDocumentEdited(false);
        doc->canClose([&](bool ok) { mayClose = ok; });
        QVERIFY(mayClose);
    }

    // Every control of every layout window and of its sheets has an accessible name.
    void everyControlHasAnAccessibleName() {
        launch();
        for (const char* type : {"Data CD", "Audio CD", "Mixed CD", "CD Extra", "MP3 CD", "CD Copy"}) {
            LayoutWindow* c = open(type);
            QVERIFY(c);
            // The names are gathered before the check, so a failure lists all unnamed controls of
            // the window type and not just the first.
            QStringList unnamed = tvx::test::misnamedControls(c->window());
            // Sheets are named too, by their titles.
            for (QDialog* d : c->window()->findChildren<QDialog*>())
                if (d->accessibleName().isEmpty()) unnamed << d->objectName();
            QVERIFY2(unnamed.isEmpty(), qPrintable(QString(type) + ": " + unnamed.join(", ")));
        }
    }
};

// The .moc include after it is needed because the Q_OBJECT class is defined in this source file
// rather than in a header.
TVX_QTEST_MAIN(LayoutWindowTest)
#include "LayoutWindowTest.moc"
