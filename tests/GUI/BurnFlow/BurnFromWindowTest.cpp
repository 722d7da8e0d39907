// Burning from a layout window (the Data CD window), end to end on simulated drives in fake time and
// through the window's own controls: the press and its refusals by drive and medium, the setters the
// burn start gives the engine, the file check and sizing, the missing-files sheet, the options
// sheet, the progress and result sheets, the window's timers and the drive left ready; what was
// burned is read back by isoinfo, osirrox and tools/kcd_dump.py.
#include <sys/statvfs.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTest>
#include <QTreeView>
#include <fstream>
#include <functional>
#include <random>
#include <utility>

#include "GUI/AppController.h"
#include "GUI/DataModels/DeviceListManager.h"
#include "GUI/DataModels/SizeTexts.h"
#include "GUI/DataModels/TempFolderMgr.h"
#include "GUI/ReusableComponents/MyOutlineView.h"
#include "engine/burn/BurnStatus.h"
#include "engine/burn/queries/DiscQueries.h"
#include "engine/burn/queries/DriveActions.h"
#include "engine/device/SenseTexts.h"
#include "platform/appkit/ErrorManager.h"
#include "platform/appkit/Panels.h"
#include "platform/appkit/Workspace.h"
#include "platform/simdrive/DiscExport.h"
#include "tests/GUI/RecordingEngine.h"
#include "tests/GUI/Shell.h"
#include "tests/GUI/WindowGeometry.h"
#include "tests/GUI/WindowHarness.h"
#include "tests/support/Commands.h"
#include "tests/support/QtTestMain.h"
#include "tests/support/TempFolder.h"
#include "tools/mkimage/TreeFromFolder.h"

using tvx::gui::LayoutWindow;
using tvx::test::click;
using tvx::test::find;
using tvx::test::shownSheet;

using tvx::test::sh;

namespace {

const char* kBlankCDR =
    R"({"drives": [{"device": "sr0", "medium": {"type": "blank-cd-r", "minutes": 80}%s}]})";

// The highest speed a drive's speed mask holds.
int highestSpeed(std::uint32_t mask) {
    for (int bit = 31; bit >= 0; --bit)
        if (mask & (1u << bit)) return bit == 0 ? 1 : 2 * bit;
    return 0;
}

// Calls `fn` each time a widget it filters becomes enabled (a sheet's Cancel usable again).
struct OnEnabled : QObject {
    std::function<void()> fn;
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::EnabledChange && static_cast<QWidget*>(o)->isEnabled()) fn();
        return false;
    }
};

}  // namespace

class BurnFromWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<tvx::test::SimMachine> machine_;
    std::unique_ptr<tvx::test::TempFolder> dir_;
    tvx::test::RecordingEngine api_;
    QPointer<LayoutWindow> ctl_;
    QMainWindow* win_ = nullptr;
    int statusPosts_ = 0;
    tvx::NotificationCenter::Token statusToken_{};

    std::shared_ptr<tvx::simdrive::SimMmcDrive> drive() { return machine_->drive(0); }
    DC_DeviceRef driveRef() { return g_updatedDeviceList->getDeviceRefByIndex(0); }

    void startMachine(const QString& description) {
        std::string error;
        QVERIFY2(machine_->start(description.toStdString(), dir_->path(), &error), error.c_str());
        statusToken_ = tvx::NotificationCenter::defaultCenter().addObserver(
            "TVX_DeviceStatusChangedNotification", nullptr,
            [this](const tvx::Notification&) { ++statusPosts_; });
    }
    void startBlankCDR(const QString& extra = {}) {
        startMachine(QString::asprintf(kBlankCDR, qPrintable(extra)));
    }

    // photos/: a 300 KB random file, sub/ü-note.txt and an empty folder.
    QString makePhotos() {
        std::mt19937_64 rng(21);
        std::string bytes(300 * 1024, '\0');
        for (char& c : bytes) c = char(rng());
        dir_->write("photos/random.bin", bytes);
        dir_->write("photos/sub/\xC3\xBC-note.txt", "a note\n");
        dir_->mkdir("photos/empty");
        return QString::fromStdString(dir_->file("photos"));
    }
    // The Data CD window of a saved layout whose disc holds the folder's contents, in the ISO 9660
    // and Joliet format, burning to the first drive.
    void openWindow(const QString& folder) {
        std::string error;
        FS_Tree* tree = BuildTreeFromFolder(folder.toStdString(), {}, &error);
        QVERIFY2(tree, error.c_str());
        const QString file = QString::fromStdString(dir_->file("layout.tvxd"));
        QVERIFY(tvx::test::writeDataLayout(file, tree, 0x200));
        ctl_ = tvx::test::openFile(file);
        QVERIFY(ctl_);
        win_ = ctl_->window();
        QVERIFY(tvx::test::choose(popup(), 0));
    }
    QComboBox* popup() { return find<QComboBox>(win_, "layoutDstDriveButton"); }
    QPushButton* burnButton() { return find<QPushButton>(win_, "layoutBurnOptionsButton"); }
    // The image writer, writing to `path` as chosen in its save panel.
    void chooseImageWriter(const QString& path) {
        QVERIFY(tvx::test::choose(popup(), popup()->count() - 1));
        tvx::appkit::setPanelAnswerer([path](const tvx::appkit::PanelRequest&) { return path; });
        QVERIFY(click(win_, "layoutChangeImageButton"));
        tvx::appkit::setPanelAnswerer({});
        expectImageNamed(path);
    }
    // The destination names the image by its path: the whole path is the field's tool tip, and
    // the field shows it whole or, when it is longer than the field, cut in the middle.
    void expectImageNamed(const QString& path) {
        const QLabel* field = find<QLabel>(win_, "layoutDiscTypeField");
        const QString whole = tvx::appkit::Workspace::abbreviateWithTilde(path);
        QCOMPARE(field->toolTip(), whole);
        const QString shown = field->text();
        const qsizetype cut = shown.indexOf(QChar(0x2026));
        if (cut < 0) {
            QCOMPARE(shown, whole);
        } else {
            QVERIFY2(whole.startsWith(shown.left(cut)) && whole.endsWith(shown.mid(cut + 1)),
                     qPrintable(shown));
        }
    }
    void press() { QVERIFY(click(burnButton())); }
    // The engine's end of a held burn: both threads done and the run over.
    void endHeldBurn(std::int32_t error = 0) {
        QVERIFY(api_.waitForStart());
        BP_RuntimeSharedData* st = api_.lastStatus;
        st->errorCode = error;
        st->bReadThreadDone = true;
        st->bWriteThreadDone = true;
        st->bForceQuit = true;
    }
    void waitForOptions() { QTRY_VERIFY_WITH_TIMEOUT(shownSheet(win_, "burnOptionSheet"), 60000); }
    void runToResult() { QVERIFY(tvx::test::runToResult(ctl_, win_)); }
    QString resultText() { return tvx::test::resultText(win_); }
    QString labelText(const char* name) { return find<QLabel>(win_, name)->text(); }
    QString shot(const QString& name) {
        const QByteArray folder = qgetenv("TVX_TEST_SHOTS");
        if (folder.isEmpty()) return {};
        QCoreApplication::processEvents();
        const QString file = QString::fromUtf8(folder) + "/" + name + ".png";
        tvx::test::run(("import -window root '" + file + "'").toStdString());
        return file;
    }
    // After OK: the drive is ready and announced once, its tray open, the window back to its size,
    // its controls usable again.
    void checkReadyAfterOk(const QSize& before) {
        const int posts = statusPosts_;
        QVERIFY(click(win_, "ASOkButton"));
        QCOMPARE(statusPosts_, posts + 1);
        QCOMPARE(g_updatedDeviceList->statusOfDevice(driveRef()), 0u);
        QCOMPARE(GDT_TrayStatus(driveRef()), 1);
        QVERIFY(popup()->isEnabled());
        QCOMPARE(win_->size(), before);
        QVERIFY(!ctl_->busy());
        QVERIFY(find<QPushButton>(win_, "newButton")->isEnabled());
    }
    // The exported data track lists exactly what `find` lists and extracts equal to the folder.
    void checkIsoMatches(const QString& iso, const QString& folder) {
        if (!tvx::test::onPath("isoinfo") || !tvx::test::onPath("osirrox"))
            QSKIP("isoinfo or osirrox missing");
        QString listed =
            sh("isoinfo -J -j iso8859-1 -f -i '" + iso + "' | iconv -f ISO-8859-1 -t UTF-8 | sort");
        QString found = sh("cd '" + folder + "' && find . -mindepth 1 | sed 's|^\\.||' | sort");
        QCOMPARE(listed, found);
        const QString out = QString::fromStdString(dir_->file("out"));
        QDir(out).removeRecursively();
        QCOMPARE(tvx::test::run(
                     ("osirrox -indev '" + iso + "' -extract / '" + out + "' >/dev/null 2>&1").toStdString()),
                 0);
        QCOMPARE(sh("diff -r '" + folder + "' '" + out + "'"), QString());
    }
    QString exportDisc() {
        const auto medium = drive()->mediumSnapshot();
        if (!medium) return {};
        const std::string out = dir_->mkdir("export");
        std::string error;
        if (!tvx::simdrive::exportDisc(*medium, drive()->writeRecord(), out, &error))
            qWarning("%s", error.c_str());
        return QString::fromStdString(out);
    }
    // An image file holds one session with one data track whose content matches the folder.
    void checkImageMatches(const QString& image, const QString& photos) {
        if (!tvx::test::onPath("python3")) QSKIP("python3 missing");
        const QStringList f =
            sh("python3 " TVX_SOURCE_DIR "/tools/kcd_dump.py '" + image +
               "' | python3 -c 'import json,sys; d=json.load(sys.stdin); t=d[\"tracks\"]; "
               "print(d[\"sessionCount\"], d[\"trackCount\"], t[0][\"fileOffset\"], t[0][\"length\"])'")
                .split(' ');
        QCOMPARE(f.size(), 4);
        QCOMPARE(f[0], QStringLiteral("1"));
        QCOMPARE(f[1], QStringLiteral("1"));
        const QString iso = QString::fromStdString(dir_->file("cut.iso"));
        QCOMPARE(tvx::test::run(("dd if='" + image + "' of='" + iso + "' iflag=skip_bytes,count_bytes skip=" +
                                 f[2] + " count=" + f[3].trimmed() + " status=none")
                                    .toStdString()),
                 0);
        checkIsoMatches(iso, photos);
    }
    // The refusal alert in front: its keys, one beep, nothing queued behind it, nothing begun.
    void checkRefused(int beepsBefore, const char* title, const char* message = nullptr) {
        QCOMPARE(tvx::appkit::Alert::beepCount(), beepsBefore + 1);
        tvx::appkit::Alert* alert = tvx::test::alertOn(win_);
        QVERIFY(alert);
        QCOMPARE(alert->property("tvxMessageKey").toString(), QString(title));
        if (message) QCOMPARE(alert->property("tvxInformativeKey").toString(), QString(message));
        alert->done(0);
        QCoreApplication::processEvents();
        QVERIFY(!tvx::appkit::currentSheet(win_));
        QVERIFY(!shownSheet(win_, "burnOptionSheet"));
        QVERIFY(!ctl_->busy());
    }

    // A picture of the window with `sheet` drawn on it, once both are on the screen.
    void shotWith(QWidget* sheet, const QString& name) {
        if (qEnvironmentVariableIsEmpty("TVX_TEST_SHOTS")) return;
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        win_->repaint();
        sheet->repaint();
        shot(name);
    }

  private slots:
    // The application's sense texts, as its alerts show them.
    void initTestCase() { tvx::gui::AppController::installSenseTexts(); }
    void init() {
        tvx::test::failOnConnectWarnings();
        machine_ = std::make_unique<tvx::test::SimMachine>();
        dir_ = std::make_unique<tvx::test::TempFolder>("burnwin");
        api_ = tvx::test::RecordingEngine{};
        LayoutWindow::setBurnProcessApi(&api_);
        statusPosts_ = 0;
    }
    void cleanup() {
        tvx::NotificationCenter::defaultCenter().removeObserver(statusToken_);
        machine_.reset();
        LayoutWindow::setBurnProcessApi(nullptr);
        tvx::appkit::setPanelAnswerer({});
        dir_.reset();
    }

    void burnsADataLayoutToABlankCDR() {
        startBlankCDR();
        const QString photos = makePhotos();
        openWindow(photos);
        // The identifiers typed into the options drawer are written into the disc's descriptors.
        const struct {
            const char* field;
            const char* text;
            const char* shown;  // isoinfo -d's line
        } ids[] = {{"ISO9660_volumeSetNameField", "HOLIDAY_SET", "Volume set id: HOLIDAY_SET"},
                   {"ISO9660_systemNameField", "LINUX", "System id: LINUX"},
                   {"ISO9660_publisherNameField", "Ann Example", "Publisher id: ANN EXAMPLE"},
                   {"ISO9660_preparerNameField", "Scanner Desk", "Data preparer id: SCANNER DESK"}};
        QVERIFY(click(win_, "dataOptionsButton"));
        for (const auto& id : ids) tvx::test::typeInto(find<QLineEdit>(win_, id.field), id.text);
        QVERIFY(click(win_, "dataOptionsButton"));
        const QSize before = win_->size();
        const int top = win_->geometry().top();
        press();
        QVERIFY(ctl_->busy());
        QCOMPARE(g_updatedDeviceList->statusOfDevice(driveRef()), 3u);
        waitForOptions();
        shot("options-sheet");
        QVERIFY(!find<QCheckBox>(win_, "BSsaoSwitch")->isChecked());  // the data window's smart choice
        // The current speed's text stands whole inside its row, even at the last tick.
        auto* speed = find<QLabel>(win_, "BScurSpeedField");
        QVERIFY(speed->geometry().left() >= 0 && speed->geometry().right() < speed->parentWidget()->width());
        // The engine starts once the progress sheet was seen: the burn timer is a real one too, and
        // in a slow build it can fire within the click's events and find this small burn ended.
        api_.holdBurn = true;
        QVERIFY(click(win_, "BSburnDiscButton"));
        QDialog* progress = shownSheet(win_, "progressSheet");
        QVERIFY(progress);
        QCOMPARE(g_updatedDeviceList->statusOfDevice(driveRef()), 2u);
        // The window shrinks around the progress sheet, keeping its top edge, and holds it whole.
        QVERIFY(win_->height() < before.height());
        QCOMPARE(win_->geometry().top(), top);
        QVERIFY(win_->width() >= progress->width());
        shot("progress-sheet");
        QCOMPARE(api_.startHeld(), tvx::kNoErr);
        runToResult();
        shot("result-sheet");
        QVERIFY2(resultText().startsWith(tvx::appkit::guiMsg("Burn Complete")), qPrintable(resultText()));
        QVERIFY(labelText("ASDetailField").startsWith(tvx::appkit::guiMsg("Time Elapsed")));
        QCOMPARE(labelText("ASErrorTitleField"), tvx::appkit::guiMsg("No Errors"));
        QCOMPARE(api_.creates, 2);  // sizing, then the burn
        QCOMPARE(api_.deletes, 2);
        checkReadyAfterOk(before);
        if (QTest::currentTestFailed()) return;
        const QString out = exportDisc();
        checkIsoMatches(out + "/track01.iso", photos);
        if (QTest::currentTestFailed()) return;
        const QString described = sh("isoinfo -d -i '" + out + "/track01.iso'");
        for (const auto& id : ids) QVERIFY2(described.contains(id.shown), qPrintable(described));
        // A new Burn is accepted; its options' Cancel leaves the drive ready.
        drive()->insertMedium(tvx::simdrive::blankCDR(), true);
        tvx::test::SimMachine::pump();
        press();
        waitForOptions();
        QVERIFY(click(win_, "BScancelBurnOptionsButton"));
        QCOMPARE(g_updatedDeviceList->statusOfDevice(driveRef()), 0u);
        QVERIFY(!ctl_->busy());
        // The window closes (the typed identifiers are an edit nobody saves).
        ctl_->document()->setDocumentEdited(false);
        win_->close();
        QTRY_VERIFY(!ctl_);
    }

    // An image destination: no options sheet; the wait timer starts the burn once the sizing is done.
    void theImageWriterStartsFromTheWaitTimer() {
        startBlankCDR();
        const QString photos = makePhotos();
        openWindow(photos);
        const QString image = QString::fromStdString(dir_->file("out.kcd"));
        chooseImageWriter(image);
        press();
        QVERIFY(tvx::test::timer(ctl_, "waitForThreadTimer"));
        QVERIFY(!burnButton()->isEnabled());  // a second Burn during the check cannot be pressed
        QVERIFY(!popup()->isEnabled());
        QTRY_COMPARE(api_.creates, 1);  // the sizing
        QVERIFY(!shownSheet(win_, "burnOptionSheet"));
        // The timer starts the burn once the sizing has said it fits; one timer, however often it ticks.
        QCOMPARE(ctl_->findChildren<tvx::appkit::RepeatingTimer*>("waitForThreadTimer").size(), 1);
        QTRY_VERIFY((tvx::test::fire(ctl_, "waitForThreadTimer"), shownSheet(win_, "progressSheet")));
        QVERIFY(!tvx::test::timer(ctl_, "waitForThreadTimer"));
        QCOMPARE(labelText("PSburnSpeedField"), tvx::appkit::guiMsg("Max Speed"));
        const auto na = [](const char* bar) {
            return tvx::appkit::formatString(
                tvx::appkit::guiMsg("Buffer Size Format"),
                {tvx::appkit::guiMsg(bar), tvx::appkit::guiMsg("Not Available")});
        };
        QCOMPARE(labelText("PSappCacheSizeField"), na("Application Buffer"));
        QCOMPARE(labelText("PSrecorderCacheSizeField"), na("Drive Buffer"));
        QCOMPARE(labelText("PSburnDstDriveField"), tvx::appkit::guiMsg("CD Image Writer"));
        runToResult();
        QVERIFY(resultText().startsWith(tvx::appkit::guiMsg("Burn Complete")));
        QVERIFY(click(win_, "ASOkButton"));
        QVERIFY(!ctl_->busy());
        QCOMPARE(api_.creates, 2);
        checkImageMatches(image, photos);
    }

    // An image destination named .iso in its save panel writes a plain ISO 9660 image that other
    // programs read; the layout, saved and opened again, still writes there.
    void aDataLayoutWrittenToAnIsoImage() {
        if (!tvx::test::onPath("isoinfo") || !tvx::test::onPath("osirrox"))
            QSKIP("isoinfo or osirrox missing");
        startBlankCDR();
        const QString photos = makePhotos();
        openWindow(photos);
        const QString image = QString::fromStdString(dir_->file("x.iso"));
        chooseImageWriter(image);
        press();
        QTRY_COMPARE(api_.creates, 1);  // the sizing
        QTRY_VERIFY((tvx::test::fire(ctl_, "waitForThreadTimer"), shownSheet(win_, "progressSheet")));
        runToResult();
        QVERIFY2(resultText().startsWith(tvx::appkit::guiMsg("Burn Complete")), qPrintable(resultText()));
        QVERIFY(click(win_, "ASOkButton"));
        QVERIFY(sh("isoinfo -d -i '" + image + "'").contains("Volume id:"));
        checkIsoMatches(image, photos);
        if (QTest::currentTestFailed()) return;

        bool saved = false;
        ctl_->document()->save([&](bool ok) { saved = ok; });
        QVERIFY(saved);
        const QString layout = ctl_->document()->filePath();
        win_->close();
        QTRY_VERIFY(!ctl_);
        ctl_ = tvx::test::openFile(layout);
        QVERIFY(ctl_);
        win_ = ctl_->window();
        QVERIFY2(popup()->currentText().contains(tvx::appkit::guiMsg("CD Image Writer")),
                 qPrintable(popup()->currentText()));
        expectImageNamed(image);
    }

    // What is in the drive decides the press: a busy drive and a closed disc are refused with one
    // alert each (the closed disc comes out), an appendable CD-RW, a blank DVD-R and a written DVD+RW
    // get their own speeds and burn buttons.
    void theMediumDecidesThePress() {
        startBlankCDR();
        openWindow(makePhotos());
        const DC_DeviceRef ref = driveRef();
        const int index = g_updatedDeviceList->getIndexOfDeviceByRef(ref);
        tvx::simdrive::TrackSource data;
        data.blocks = 300;
        using tvx::simdrive::Profile;
        const struct {
            const char* name;
            std::function<void()> setUp;
            const char* title;
            const char* message;
            int tray;  // after the refusal
        } refusals[] = {
            {"busy drive", [&] { g_updatedDeviceList->updateStatus(ref, 3); }, "Drive Busy", "Device In Use",
             0},
            {"closed CD-R",
             [&] {
                 g_updatedDeviceList->updateStatus(ref, 0);
                 drive()->insertMedium(tvx::simdrive::writtenDisc(Profile::CDR, {{{data}}}, false), true);
             },
             "Media Is Closed", "Insert Writable Media", 1},
        };
        for (const auto& r : refusals) {
            r.setUp();
            tvx::test::SimMachine::pump();
            // Another window took the drive; this one has not heard of it yet.
            const int beeps = tvx::appkit::Alert::beepCount();
            press();
            checkRefused(beeps, r.title, r.message);
            QCOMPARE(GDT_TrayStatus(ref), r.tray);
        }
        QCOMPARE(api_.creates, 0);

        // An appendable CD-RW: CD-RW speeds, a session may be added, Ctrl+D burns and closes the disc.
        api_.failBurn = true;  // the settings are what matters here, not the burn
        drive()->insertMedium(tvx::simdrive::writtenDisc(Profile::CDRW, {{{data}}}, true), true);
        tvx::test::SimMachine::pump();
        press();
        waitForOptions();
        QCOMPARE(labelText("BScurSpeedField"),
                 QString::number(highestSpeed(g_updatedDeviceList->driveCDRWSpeed(index))) + "x");
        QVERIFY(find<QPushButton>(win_, "BSburnSessionButton")->isEnabled());
        QDialog* sheet = shownSheet(win_, "burnOptionSheet");
        sheet->activateWindow();
        QTest::keyClick(sheet, Qt::Key_D, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(shownSheet(win_, "alertSheet"), 60000);
        QVERIFY(api_.last().bCloseDisc);
        QVERIFY(click(win_, "ASOkButton"));

        // A blank DVD-R: session-at-once forced on, no session burn, Return burns the disc.
        drive()->insertMedium(tvx::simdrive::blankDVDR(), true);
        tvx::test::SimMachine::pump();
        press();
        waitForOptions();
        QCOMPARE(labelText("BScurSpeedField"),
                 QString::number(highestSpeed(g_updatedDeviceList->driveDVDRSpeed(index))) + "x");
        auto* sao = find<QCheckBox>(win_, "BSsaoSwitch");
        QVERIFY(sao->isChecked() && !sao->isEnabled());
        QVERIFY(!find<QPushButton>(win_, "BSburnSessionButton")->isEnabled());
        QVERIFY(find<QPushButton>(win_, "BSburnDiscButton")->isDefault());
        api_.given.clear();
        QTest::keyClick(shownSheet(win_, "burnOptionSheet"), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(shownSheet(win_, "alertSheet"), 60000);
        QCOMPARE(api_.given.size(), 1u);
        QVERIFY(api_.last().bSAO);
        QVERIFY(click(win_, "ASOkButton"));

        // A DVD+RW that reads complete is written over whole: DVD-RW speeds, no refusal.
        drive()->insertMedium(tvx::simdrive::dvdPlusRW(true), true);
        tvx::test::SimMachine::pump();
        const int beeps = tvx::appkit::Alert::beepCount();
        press();
        waitForOptions();
        QCOMPARE(tvx::appkit::Alert::beepCount(), beeps);
        QCOMPARE(labelText("BScurSpeedField"),
                 QString::number(highestSpeed(g_updatedDeviceList->driveDVDRWSpeed(index))) + "x");
        QTest::keyClick(shownSheet(win_, "burnOptionSheet"), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(shownSheet(win_, "alertSheet"), 60000);
        QVERIFY(click(win_, "ASOkButton"));
    }

    // Return on the options sheet of a data CD adds a session (the sheet's default button; Ctrl+D
    // burns and closes); on a button the focus was moved to (Tab) it presses that button, as Space
    // does.
    void returnPressesTheDefaultOrTheFocusedButton() {
        startBlankCDR();
        openWindow(makePhotos());
        api_.failBurn = true;  // the settings are what matters here, not the burn
        const struct {
            const char* focus;  // null: where the sheet puts the focus
            bool burns;
            bool closes;
        } cases[] = {
            {nullptr, true, false},
            {"BSburnDiscButton", true, true},
            {"BSburnSessionButton", true, false},
            {"BScancelBurnOptionsButton", false, false},
        };
        for (const auto& k : cases) {
            const char* what = k.focus ? k.focus : "the sheet's own focus";
            // A burn's end gives the disc out: a blank one each time.
            drive()->insertMedium(tvx::simdrive::blankCDR(), true);
            tvx::test::SimMachine::pump();
            press();
            waitForOptions();
            api_.given.clear();  // the sizing's own
            QDialog* sheet = shownSheet(win_, "burnOptionSheet");
            sheet->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(sheet));
            QTRY_VERIFY(find<QPushButton>(sheet, "BSburnDiscButton")->isEnabled());
            if (k.focus) {
                auto* button = find<QPushButton>(sheet, k.focus);
                for (int tabs = 0; tabs < 20 && !button->hasFocus(); ++tabs)
                    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : sheet,
                                    Qt::Key_Tab);
                QVERIFY2(button->hasFocus(), what);
            }
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : sheet,
                            Qt::Key_Return);
            QVERIFY2(api_.given.empty() != k.burns, what);
            if (k.burns) {
                QVERIFY2(api_.last().bCloseDisc == k.closes, what);
                QTRY_VERIFY_WITH_TIMEOUT(shownSheet(win_, "alertSheet"), 60000);
                QVERIFY(click(win_, "ASOkButton"));
            } else {
                QTRY_VERIFY(!shownSheet(win_, "burnOptionSheet"));
            }
            QVERIFY(!ctl_->busy());
        }
    }

    // Erase takes a ready drive with its tray closed, as Burn does: opened with Eject, both wait and
    // the disc line says why; with a rewritable disc back both are offered again.
    void eraseWaitsForTheTrayAsBurnDoes() {
        startBlankCDR();
        openWindow(makePhotos());
        auto* erase = find<QPushButton>(win_, "layoutEraseButton");
        QVERIFY(erase->isVisible() && erase->isEnabled());
        QVERIFY(click(win_, "layoutEjectButton"));
        tvx::test::SimMachine::pump();
        QCOMPARE(GDT_TrayStatus(driveRef()), 1);
        QTRY_COMPARE(labelText("layoutDiscTypeField"), tvx::appkit::guiMsg("Tray Opened"));
        QCOMPARE(labelText("layoutDeviceStatusField"),
                 tvx::appkit::guiMsg("Drive Status") + ": " + tvx::appkit::guiMsg("Drive Ready"));
        QVERIFY(!erase->isEnabled());
        QVERIFY(!burnButton()->isEnabled());
        QVERIFY(!click(erase));

        tvx::simdrive::TrackSource data;
        data.blocks = 300;
        drive()->insertMedium(tvx::simdrive::writtenDisc(tvx::simdrive::Profile::CDRW, {{{data}}}, true),
                              true);
        tvx::test::SimMachine::pump();
        QTRY_VERIFY(erase->isEnabled());
        QVERIFY(burnButton()->isEnabled());
        QVERIFY(labelText("layoutDiscTypeField") != tvx::appkit::guiMsg("Tray Opened"));
    }

    // The burn start's settings as the engine gets them: a session burn leaves the disc open, a disc
    // burn closes it; an image file is never a test write (even with the test write the user turned
    // on for a drive).
    void theBurnStartGivesTheEngineItsSettings() {
        startBlankCDR();
        openWindow(makePhotos());
        api_.failBurn = true;
        const DC_DeviceRef ref = driveRef();
        const struct {
            const char* name;
            const char* button;  // the options sheet's burn button; nullptr: the image writer
            std::uint32_t type;
            bool simulate, closeDisc;
        } rows[] = {
            {"session with test write", "BSburnSessionButton", 0x201, true, false},
            {"disc", "BSburnDiscButton", 0x201, true, true},
            {"image after a test write", nullptr, 0x101, false, false},
        };
        bool testWrite = false;
        for (const auto& r : rows) {
            api_.given.clear();
            api_.types.clear();
            if (!r.button) {
                chooseImageWriter(QString::fromStdString(dir_->file("set.kcd")));
                press();
                QTRY_VERIFY((tvx::test::fire(ctl_, "waitForThreadTimer"), shownSheet(win_, "alertSheet")));
            } else {
                drive()->insertMedium(tvx::simdrive::blankCDR(), true);
                tvx::test::SimMachine::pump();
                press();
                waitForOptions();
                // The test write, once turned on, stays the window's choice.
                if (!testWrite) QVERIFY(click(win_, "BSsimulateSwitch"));
                testWrite = true;
                QVERIFY(find<QCheckBox>(win_, "BSsimulateSwitch")->isChecked());
                QVERIFY(click(win_, r.button));
            }
            QTRY_VERIFY2_WITH_TIMEOUT(shownSheet(win_, "alertSheet"), r.name, 60000);
            QCOMPARE(api_.types.back(), r.type);
            const BP_Settings& given = api_.last();
            QCOMPARE(given.dstDevice, r.button ? ref : tvx::gui::kImageWriterRef);
            QCOMPARE(given.dstImagePath, r.button ? std::string() : dir_->file("set.kcd"));
            QCOMPARE(given.bSimulate, r.simulate);
            QCOMPARE(given.bCloseDisc, r.closeDisc);
            QVERIFY(given.dataTree != nullptr);
            QVERIFY(click(win_, "ASOkButton"));
            QVERIFY(!ctl_->busy());
        }
    }

    // An earlier session merged into the root (or imported as a folder) through the drawer's Session
    // tab, a folder added, then burned as the second session: the disc read from the new track's start
    // holds both, and every earlier item keeps the flags (a hidden file stays hidden, no other becomes
    // so) and the dates session 1 gave it, as isoinfo lists them.
    void anImportedSessionBurnsAsTheSecondSession_data() {
        QTest::addColumn<bool>("intoRoot");
        QTest::newRow("merged into the root") << true;
        QTest::newRow("imported as a folder") << false;
    }
    void anImportedSessionBurnsAsTheSecondSession() {
        QFETCH(bool, intoRoot);
        for (const char* tool : {"genisoimage", "isoinfo", "osirrox", "python3"})
            if (!tvx::test::onPath(tool)) QSKIP("genisoimage, isoinfo, osirrox or python3 missing");
        dir_->write("old/Docs/old.txt", "from the first session\n");
        dir_->write("old/only.txt", "only\n");
        dir_->write("old/secret.txt", "hidden on the first disc\n");
        const std::string old = dir_->file("old");
        QCOMPARE(tvx::test::run("touch -d 2001-02-03T04:05:06Z '" + old +
                                "/Docs/old.txt' && touch -d "
                                "1999-12-31T12:00:00Z '" +
                                old + "/only.txt' '" + old +
                                "/secret.txt' && "
                                "touch -d 2003-07-08T09:10:11Z '" +
                                old + "/Docs'"),
                 0);
        QCOMPARE(tvx::test::run("genisoimage -quiet -J -hidden secret.txt -V OLDVOL -o '" +
                                dir_->file("s1.iso") + "' '" + old + "'"),
                 0);
        startMachine(R"({"drives": [{"device": "sr0", "medium": {"type": "cd-r", "appendable": true,
                        "sessions": [{"tracks": [{"file": "s1.iso"}]}]}}]})");
        openWindow(QString::fromStdString(dir_->mkdir("empty")));

        // The Session tab lists the disc's session, and keeps its list while the drive is busy.
        QVERIFY(click(win_, "dataOptionsButton"));
        auto* tabs = find<QTabWidget>(win_, "ISO9660_iso9660TabView");
        QVERIFY(tvx::test::clickTab(tabs, "Session"));
        auto* table = find<QTableView>(win_, "ISO9660_sessionLayout");
        QAbstractItemModel* sessions = table->model();
        QCOMPARE(sessions->rowCount(), 1);
        QCOMPARE(sessions->index(0, 1).data().toString(), QStringLiteral("OLDVOL"));
        g_updatedDeviceList->updateStatus(driveRef(), 3);
        QVERIFY(tvx::test::clickTab(tabs, "Volume"));
        QVERIFY(tvx::test::clickTab(tabs, "Session"));
        QCOMPARE(sessions->rowCount(), 1);
        g_updatedDeviceList->updateStatus(driveRef(), 0);

        // Imported, then new/ added beside it.
        QVERIFY(click(win_, intoRoot ? "importIntoRoot" : "importIntoFolder"));
        QVERIFY(tvx::test::clickRow(table, 0));
        QVERIFY(click(win_, "ISO9660_importButton"));
        std::mt19937_64 rng(7);
        std::string bytes(70000, '\0');
        for (char& c : bytes) c = char(rng());
        dir_->write("new/fresh.bin", bytes);
        dir_->write("new/sub/note.txt", "second session\n");
        const QString added = QString::fromStdString(dir_->file("new"));
        tvx::appkit::setPanelAnswerer([&](const tvx::appkit::PanelRequest&) { return added; });
        QVERIFY(click(win_, "addDataTrackButton"));
        auto* outline = find<QTreeView>(win_, "dataLayoutView");
        QVERIFY(outline);
        QVERIFY(tvx::test::itemNamed(outline->model(), "new").isValid());
        const QString folder = QStringLiteral("OLDVOL (%1)").arg(tvx::appkit::guiMsg("Imported String"));
        if (!intoRoot) QVERIFY(tvx::test::itemNamed(outline->model(), folder).isValid());

        press();
        waitForOptions();
        QVERIFY(click(win_, "BSburnSessionButton"));
        runToResult();
        QVERIFY2(resultText().startsWith(tvx::appkit::guiMsg("Burn Complete")),
                 qPrintable(resultText() + " " + labelText("ASErrorTitleField")));
        QVERIFY(click(win_, "ASOkButton"));

        const QString out = exportDisc();
        const QString start = sh("python3 -c 'import json,sys; t=json.load(open(sys.argv[1]))[\"tracks\"]; "
                                 "print(t[-1][\"start\"], len(t))' '" +
                                 out + "/manifest.json'")
                                  .trimmed();
        QVERIFY2(start.endsWith(" 2"), qPrintable(start));
        const QString lba = start.section(' ', 0, 0);
        const QString expect = QString::fromStdString(dir_->mkdir("expect"));
        const std::string oldInExpect = expect.toStdString() + (intoRoot ? "" : "/" + folder.toStdString());
        QCOMPARE(
            tvx::test::run(("mkdir -p '" + oldInExpect + "' && cp -r '" + old + "/.' '" + oldInExpect +
                            "' && cp -r '" + dir_->file("new") + "' '" + expect.toStdString() + "/new'")),
            0);
        const QString iso = out + "/disc.iso";
        QCOMPARE(sh("isoinfo -i '" + iso + "' -T " + lba + " -J -f | sort"),
                 sh("cd '" + expect + "' && find . -mindepth 1 | sed 's|^\\.||' | sort"));
        const QString extracted = QString::fromStdString(dir_->file("extracted"));
        QCOMPARE(tvx::test::run(("osirrox -indev '" + iso + "' -load sbsector " + lba + " -extract / '" +
                                 extracted + "' >/dev/null 2>&1")
                                    .toStdString()),
                 0);
        QCOMPARE(sh("diff -r '" + expect + "' '" + extracted + "'"), QString());

        // isoinfo -l of both sessions, ISO 9660 and Joliet trees: each earlier item's size, date and
        // flags as session 1 has them (the imported folder holds them in folder mode).
        const QString listing = R"PY(
import re, subprocess, sys
iso, lba, into_root = sys.argv[1], sys.argv[2], sys.argv[3] == "1"
entry = re.compile(r"^\S{10}\s+\d+\s+\d+\s+\d+\s+(\d+)\s+(\w+\s+\d+\s+\d+)\s+\[\s*\d+\s+(\w+)\]\s+(.*?)\s*$")
def tree(start, joliet):
    args = ["isoinfo", "-i", iso, "-l"] + (["-J"] if joliet else []) + (["-T", start] if start else [])
    items, folder = {}, "/"
    for line in subprocess.run(args, capture_output=True, text=True, check=True).stdout.splitlines():
        m = re.match(r"^Directory listing of (.*)$", line)
        if m:
            folder = m.group(1)
            continue
        m = entry.match(line)
        if m and m.group(4) not in (".", ".."):
            size = m.group(1) if int(m.group(3), 16) & 2 == 0 else "dir"
            items[folder + m.group(4)] = (size, m.group(2), m.group(3))
    return items
for joliet in (False, True):
    first, second = tree(None, joliet), tree(lba, joliet)
    if not into_root:
        tops = {p.split("/")[1] for p in second if not p.startswith("/NEW") and not p.lower().startswith("/new")}
        assert len(tops) == 1, tops
        top = "/" + tops.pop()
        second = {p[len(top):]: v for p, v in second.items() if p.startswith(top + "/")}
    hidden = [p for p, v in first.items() if int(v[2], 16) & 1]
    assert len(hidden) == 1 or joliet, ("the first session hides", hidden)
    for p, v in first.items():
        if second.get(p) != v:
            print("joliet" if joliet else "iso", p, v, "became", second.get(p))
)PY";
        dir_->write("listing.py", listing.toStdString());
        QCOMPARE(sh("python3 '" + QString::fromStdString(dir_->file("listing.py")) + "' '" + iso + "' " +
                    lba + (intoRoot ? " 1" : " 0") + " 2>&1"),
                 QString());
    }

    // A session appended with the earlier one imported, cancelled once its directories are on the
    // disc: the result says which session the disc now ends with, that the files whose blocks were
    // not written cannot be read there, and where the earlier files still are, which osirrox reads
    // at the block it names.
    void aCancelledAppendSaysWhatTheDiscNowShows() {
        for (const char* tool : {"genisoimage", "osirrox"})
            if (!tvx::test::onPath(tool)) QSKIP("genisoimage or osirrox missing");
        dir_->write("old/old.txt", "from the first session\n");
        QCOMPARE(tvx::test::run("genisoimage -quiet -J -V OLDVOL -o '" + dir_->file("s1.iso") + "' '" +
                                dir_->file("old") + "'"),
                 0);
        startMachine(R"({"drives": [{"device": "sr0", "medium": {"type": "cd-r", "appendable": true,
                        "sessions": [{"tracks": [{"file": "s1.iso"}]}]}}]})");
        std::mt19937_64 rng(11);
        std::string bytes(600000, '\0');
        for (char& c : bytes) c = char(rng());
        dir_->write("new/big.bin", bytes);
        openWindow(QString::fromStdString(dir_->file("new")));
        QVERIFY(click(win_, "dataOptionsButton"));
        QVERIFY(tvx::test::clickTab(find<QTabWidget>(win_, "ISO9660_iso9660TabView"), "Session"));
        QVERIFY(click(win_, "importIntoRoot"));
        QVERIFY(tvx::test::clickRow(find<QTableView>(win_, "ISO9660_sessionLayout"), 0));
        QVERIFY(click(win_, "ISO9660_importButton"));

        // Cancel is pressed once blocks are on the disc; the engine stops at block 100 as a Cancel
        // pressed then would, should the machine be faster than the click.
        api_.stopAfterBlocks = 100;
        api_.holdBurn = true;
        press();
        waitForOptions();
        QVERIFY(click(win_, "BSburnSessionButton"));
        QDialog* progress = shownSheet(win_, "progressSheet");
        QVERIFY(progress);
        QCOMPARE(api_.startHeld(), tvx::kNoErr);
        QVERIFY(QTest::qWaitFor([&] { return api_.lastStatus->sectorsWritten.load() >= 64; }, 20000));
        QVERIFY(click(progress, "PSburnProgressCancelButton"));
        runToResult();
        api_.stopAfterBlocks = 0;
        QCOMPARE(resultText(), tvx::appkit::guiMsg("Burn Cancelled"));
        const QString detail = labelText("ASDetailField");
        const QRegularExpression shows(
            "The disc now ends with session 2 \\(from block (\\d+)\\), closed after \\d+ of its \\d+ blocks: "
            "a "
            "reader opens a disc’s last session and lists this burn’s files there, but cannot read those "
            "whose "
            "blocks were not written\\. The files the disc showed before are still in session 1 \\(from "
            "block "
            "0\\)");
        QVERIFY2(shows.match(detail).hasMatch(), qPrintable(detail));
        shot("result-cancelled-append");
        QVERIFY(click(win_, "ASOkButton"));

        const QString iso = exportDisc() + "/disc.iso";
        const QString back = QString::fromStdString(dir_->file("back.txt"));
        QCOMPARE(sh("osirrox -joliet on -load sbsector 0 -indev '" + iso + "' -extract /old.txt '" + back +
                    "' >/dev/null 2>&1; cat '" + back + "'"),
                 QStringLiteral("from the first session"));
        const QString last = shows.match(detail).captured(1);
        QVERIFY(sh("osirrox -joliet on -load sbsector " + last + " -indev '" + iso + "' -find / 2>/dev/null")
                    .contains("'/big.bin'"));
    }

    // The options and result sheets end as their Cancel or OK does, by Escape and by the close box
    // too: the drive ready, Burn usable again, and the window closes.
    void theOptionsAndResultSheetsEndAsTheirButtons_data() {
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QString>("how");
        for (const char* sheet : {"burnOptionSheet", "alertSheet"})
            for (const char* how : {"button", "Escape", "close box"})
                QTest::newRow(qPrintable(QString("%1 %2").arg(sheet, how))) << QString(sheet) << QString(how);
    }
    void theOptionsAndResultSheetsEndAsTheirButtons() {
        QFETCH(QString, sheet);
        QFETCH(QString, how);
        startBlankCDR();
        openWindow(makePhotos());
        const QSize before = win_->size();
        api_.failBurn = true;  // the result comes as soon as the drive is taken
        press();
        waitForOptions();
        if (sheet == "alertSheet") QVERIFY(click(win_, "BSburnDiscButton"));
        QDialog* d = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((d = shownSheet(win_, qPrintable(sheet))), 60000);
        const int posts = statusPosts_;
        if (how == "button")
            QVERIFY(click(d, sheet == "alertSheet" ? "ASOkButton" : "BScancelBurnOptionsButton"));
        else if (how == "Escape")
            tvx::test::pressEscape(d);
        else
            tvx::test::closeFrame(d);
        QVERIFY(!d->isVisible());
        QCOMPARE(statusPosts_, posts + 1);
        QCOMPARE(g_updatedDeviceList->statusOfDevice(driveRef()), 0u);
        QVERIFY(popup()->isEnabled());
        if (sheet == "alertSheet") {
            // The result's end ejects the disc: Burn waits for the tray to be closed again.
            QCOMPARE(GDT_TrayStatus(driveRef()), 1);
            QVERIFY(!burnButton()->isEnabled());
            QVERIFY(click(win_, "layoutEjectButton"));
            tvx::test::SimMachine::pump();
        }
        QVERIFY(burnButton()->isEnabled());
        QCOMPARE(win_->size(), before);
        QVERIFY(!ctl_->busy());
        win_->close();
        QTRY_VERIFY(!ctl_);
    }

    // Cancel, Escape and the progress sheet's close box each ask the engine to stop, once: the sheet
    // stays with Cancel until the burn has ended, then the result says it was cancelled.
    void cancelDuringWriting_data() {
        QTest::addColumn<QString>("how");
        for (const char* how : {"Cancel", "Escape", "close box"}) QTest::newRow(how) << QString(how);
    }
    void cancelDuringWriting() {
        QFETCH(QString, how);
        startBlankCDR();
        openWindow(makePhotos());
        const QSize before = win_->size();
        // The engine starts only once the progress sheet is up: a burn this small could otherwise
        // end within the click's events, before there is anything to stop.
        api_.holdBurn = true;
        press();
        waitForOptions();
        QVERIFY(click(win_, "BSburnDiscButton"));
        QDialog* progress = shownSheet(win_, "progressSheet");
        QVERIFY(progress);
        QCOMPARE(api_.startHeld(), tvx::kNoErr);
        const auto ask = [&] {
            if (how == "Cancel")
                QVERIFY(click(progress, "PSburnProgressCancelButton"));
            else if (how == "Escape")
                tvx::test::pressEscape(progress);
            else
                tvx::test::closeFrame(progress);
        };
        ask();
        // The sheet stays until the burn has ended, saying what the stop waits for, with a busy
        // bar and Cancel disabled: the stop is asked for once.
        QVERIFY(progress->isVisible());
        QCOMPARE(labelText("PSburnModeField"), tvx::appkit::guiMsg("Burn Cancelling"));
        QCOMPARE(labelText("PSburnWaitField"), tvx::appkit::guiMsg("Burn Cancelling Writing"));
        QVERIFY(find<QLabel>(win_, "PSburnWaitField")->isVisible());
        QVERIFY(find<QWidget>(win_, "PSbusyIndicator")->isVisible());
        QVERIFY(!find<QWidget>(win_, "PSburnProgressCancelButton")->isEnabled());
        QVERIFY(!tvx::test::timer(ctl_, "burnTimer"));
        tvx::appkit::RepeatingTimer* cancelTimer = tvx::test::timer(ctl_, "cancelTimer");
        QVERIFY(cancelTimer);
        QVERIFY(!click(progress, "PSburnProgressCancelButton"));
        tvx::test::pressEscape(progress);
        tvx::test::closeFrame(progress);
        QVERIFY(progress->isVisible());
        QCOMPARE(tvx::test::timer(ctl_, "cancelTimer"), cancelTimer);
        int results = 0;
        connect(find<QDialog>(win_, "alertSheet"), &QDialog::finished, this, [&] { ++results; });
        runToResult();
        // A stop that came only once every block was written finds the disc closed and says so.
        if (resultText() == tvx::appkit::guiMsg("Burn Complete"))
            QVERIFY(labelText("ASDetailField").contains(tvx::appkit::guiMsg("Disc Complete")));
        else
            QCOMPARE(resultText(), tvx::appkit::guiMsg("Burn Cancelled"));
        QVERIFY(!tvx::test::timer(ctl_, "cancelTimer"));
        checkReadyAfterOk(before);
        QCOMPARE(results, 1);
        win_->close();
        QTRY_VERIFY(!ctl_);
    }

    void aWriteFaultGivesBurnError() {
        startBlankCDR(
            R"(, "faults": [{"opcode": 42, "key": 3, "asc": 12, "ascq": 0, "skip": 20, "count": -1}])");
        // Enough blocks that the 21st WRITE comes before the end.
        dir_->write("photos/large.bin", std::string(8 << 20, '\x5a'));
        openWindow(makePhotos());
        const QSize before = win_->size();
        press();
        waitForOptions();
        QVERIFY(click(win_, "BSburnDiscButton"));
        runToResult();
        QCOMPARE(resultText(), tvx::appkit::guiMsg("Burn Error"));
        const MMC_SenseData sense{3, 0x0C, 0};
        char text[kSCS_MinTextBuffer] = {};
        SCS_GetStringFromSense(&sense, text);
        QCOMPARE(labelText("ASErrorMsgField"), QString::fromUtf8(text));
        QVERIFY(!labelText("ASErrorTitleField").isEmpty());
        QVERIFY(labelText("ASErrorTitleField") != tvx::appkit::guiMsg("No Errors"));
        checkReadyAfterOk(before);
    }

    // The drive refuses to close the track or session, or to flush its cache, at the end of a data
    // burn: the result sheet names what failed and the drive's sense, never "Burn Complete".
    void aRefusedCloseOrFlushGivesBurnError_data() {
        QTest::addColumn<int>("opcode");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("asc");
        QTest::addColumn<int>("ascq");
        QTest::addColumn<int>("code");
        QTest::newRow("CLOSE TRACK/SESSION") << 0x5B << 3 << 0x73 << 4 << int(kBW_ErrClose);
        QTest::newRow("SYNCHRONIZE CACHE") << 0x35 << 4 << 0x44 << 0 << int(kBW_ErrFlush);
    }
    void aRefusedCloseOrFlushGivesBurnError() {
        QFETCH(int, opcode);
        QFETCH(int, key);
        QFETCH(int, asc);
        QFETCH(int, ascq);
        QFETCH(int, code);
        startBlankCDR(
            QString(R"(, "faults": [{"opcode": %1, "key": %2, "asc": %3, "ascq": %4, "count": -1}])")
                .arg(opcode)
                .arg(key)
                .arg(asc)
                .arg(ascq));
        openWindow(makePhotos());
        const QSize before = win_->size();
        press();
        waitForOptions();
        QVERIFY(click(win_, "BSburnDiscButton"));
        runToResult();
        QCOMPARE(resultText(), tvx::appkit::guiMsg("Burn Error"));
        QCOMPARE(labelText("ASErrorTitleField"),
                 tvx::appkit::localizedString("EngineErrorMsgs", QString::number(code)));
        const MMC_SenseData sense{std::uint8_t(key), std::uint8_t(asc), std::uint8_t(ascq)};
        char text[kSCS_MinTextBuffer] = {};
        SCS_GetStringFromSense(&sense, text);
        QCOMPARE(labelText("ASErrorMsgField"), QString::fromUtf8(text));
        drive()->clearFaults();
        checkReadyAfterOk(before);
    }

    void aBurnThatNeverStartsEndsAsFailed() {
        startBlankCDR();
        openWindow(makePhotos());
        const QSize before = win_->size();
        api_.failBurn = true;
        press();
        waitForOptions();
        QVERIFY(click(win_, "BSburnDiscButton"));
        // As soon as the start is refused, not after polling for flags that never come.
        QTRY_VERIFY_WITH_TIMEOUT(shownSheet(win_, "alertSheet"), 60000);
        QCOMPARE(resultText(), tvx::appkit::guiMsg("Burn Error"));
        QCOMPARE(api_.deletes, 2);
        QVERIFY(!tvx::test::timer(ctl_, "burnTimer"));
        checkReadyAfterOk(before);
    }

    void aFailedCreateKeepsTheOptionsOrEndsAnImageAttempt() {
        startBlankCDR();
        openWindow(makePhotos());
        press();
        waitForOptions();
        api_.failCreate = true;
        QVERIFY(click(win_, "BSburnDiscButton"));
        QVERIFY(shownSheet(win_, "burnOptionSheet"));
        QVERIFY(!shownSheet(win_, "progressSheet"));
        QVERIFY(click(win_, "BScancelBurnOptionsButton"));
        QCOMPARE(g_updatedDeviceList->statusOfDevice(driveRef()), 0u);
        // An image attempt whose sizing gets no process ends and leaves no timer running.
        chooseImageWriter(QString::fromStdString(dir_->file("x.kcd")));
        press();
        QTRY_VERIFY(!ctl_->busy());
        QVERIFY(!tvx::test::timer(ctl_, "waitForThreadTimer"));
        QVERIFY(burnButton()->isEnabled());
    }

    void refusalsBeepOnce() {
        startMachine(R"({"drives": [{"device": "sr0", "medium": {"type": "none"}}]})");
        openWindow(makePhotos());
        const struct {
            const char* title;
            std::uint32_t status;
        } cases[] = {{"Drive Busy", 3}, {"Media Not Found", 0}};
        for (const auto& c : cases) {
            g_updatedDeviceList->updateStatus(driveRef(), c.status);
            const int beeps = tvx::appkit::Alert::beepCount();
            press();
            checkRefused(beeps, c.title);
        }
        QCOMPARE(api_.creates, 0);
    }

    // Drives the rules know by name and by their answers: a write-continue model never writes
    // session-at-once, a drive without underrun protection never offers it, whatever the smart
    // switch says.
    void theOptionsFollowTheDrive() {
        startMachine(
            R"({"drives": [{"device": "sr0", "vendor": "SONY", "product": "CD-RW  CRX140E", "revision": "1.0n",
                          "interconnect": "USB", "readsDVD": false, "bufe": false,
                          "medium": {"type": "blank-cd-r", "minutes": 80}}]})");
        openWindow(makePhotos());
        press();
        waitForOptions();
        auto* sao = find<QCheckBox>(win_, "BSsaoSwitch");
        auto* underrun = find<QCheckBox>(win_, "BSbufferUnderrunSwitch");
        for (int smart = 0; smart < 2; ++smart) {
            QVERIFY(!sao->isChecked() && !sao->isEnabled());
            QVERIFY(!underrun->isChecked() && !underrun->isEnabled());
            QVERIFY(click(win_, "BSsmartSwitch"));
        }
        QVERIFY(click(win_, "BSburnDiscButton"));
        QVERIFY(!api_.last().bSAO);
        runToResult();
        QVERIFY(click(win_, "ASOkButton"));
    }

    // Simulate Burn is offered only where the drive has a test write for the disc in it: with a
    // DVD+RW or a DVD+R it shows off and cannot be clicked, the sheet
    // saying why, and Burn gives the engine no simulation though the person chose one before; with a
    // CD-R or a DVD-R it is there to be chosen. The rows end the sheet by Escape.
    void simulationIsOfferedOnlyWithATestWrite() {
        namespace sd = tvx::simdrive;
        startBlankCDR();
        openWindow(makePhotos());
        api_.failBurn = true;  // the result comes at once
        const struct {
            const char* name;
            sd::SimMedium medium;
            const char* said;  // why it is not offered; nullptr: offered
        } rows[] = {
            {"CD-R", sd::blankCDR(), nullptr},
            {"DVD+RW", sd::dvdPlusRW(true), "The disc in this drive is a DVD+RW, which has no test write"},
            {"DVD-R", sd::blankDVDR(), nullptr},
            {"DVD+R", sd::blankDVDPlusR(), "is a DVD+R, which has no test write"},
        };
        for (const auto& r : rows) {
            drive()->insertMedium(r.medium, true);
            tvx::test::SimMachine::pump();
            press();
            waitForOptions();
            QDialog* sheet = shownSheet(win_, "burnOptionSheet");
            QVERIFY2(sheet, r.name);
            auto* simulate = find<QCheckBox>(win_, "BSsimulateSwitch");
            auto* notice = find<QLabel>(win_, "BSnoticeField");
            if (r.said) {
                QVERIFY2(!simulate->isChecked() && !simulate->isEnabled(), r.name);
                QVERIFY2(notice->isVisible() && notice->text().contains(r.said), qPrintable(notice->text()));
                QVERIFY(!click(win_, "BSsimulateSwitch"));
                if (std::string(r.name) == "DVD+RW") {
                    shotWith(sheet, "burn-options-no-test-write");
                    // The person's earlier choice does not reach the engine.
                    QVERIFY(click(win_, "BSburnDiscButton"));
                    QTRY_VERIFY(shownSheet(win_, "alertSheet"));
                    QVERIFY(!api_.last().bSimulate);
                    QVERIFY(click(win_, "ASOkButton"));
                    QVERIFY(!ctl_->busy());
                    continue;
                }
            } else {
                QVERIFY2(simulate->isEnabled(), r.name);
                QVERIFY2(!notice->isVisible() || !notice->text().contains("test write"),
                         qPrintable(notice->text()));
                if (!simulate->isChecked()) QVERIFY(click(win_, "BSsimulateSwitch"));
                QVERIFY(simulate->isChecked());
            }
            tvx::test::pressEscape(sheet);
            QVERIFY(!sheet->isVisible());
            QVERIFY(!ctl_->busy());
        }
        // A simulation on a CD-R runs through: the result says nothing was written, and the disc is
        // blank still.
        api_.failBurn = false;
        drive()->insertMedium(sd::blankCDR(), true);
        tvx::test::SimMachine::pump();
        press();
        waitForOptions();
        auto* simulate = find<QCheckBox>(win_, "BSsimulateSwitch");
        if (!simulate->isChecked()) QVERIFY(click(win_, "BSsimulateSwitch"));
        QVERIFY(click(win_, "BSburnDiscButton"));
        runToResult();
        shot("simulation-result");
        QVERIFY2(resultText().startsWith(tvx::appkit::guiMsg("Simulation Complete")),
                 qPrintable(resultText()));
        QVERIFY2(labelText("ASDetailField").contains(tvx::appkit::guiMsg("Simulation Wrote Nothing")),
                 qPrintable(labelText("ASDetailField")));
        const auto medium = drive()->mediumSnapshot();
        QVERIFY(medium && medium->blank());
        QVERIFY(click(win_, "ASOkButton"));
        QVERIFY(!ctl_->busy());
    }

    // Each drive's recommended speed is its own: the slow drive's does not hold the fast drive back
    // when both are chosen in turn in the same window.
    void eachDriveRecommendsItsOwnSpeed() {
        // A drive the drive records do not know offers up to 12x; the records give the other 48x.
        startMachine(R"({"drives": [
            {"device": "sr0", "product": "CD WRITER", "medium": {"type": "blank-cd-r", "minutes": 80}},
            {"device": "sr1", "vendor": "TVXSIM", "product": "DVD-RW SIMWRITER",
             "medium": {"type": "blank-cd-r", "minutes": 80}}]})");
        openWindow(makePhotos());
        for (const auto& [drive, speed] : {std::pair{0, "12x"}, {1, "48x"}, {0, "12x"}, {1, "48x"}}) {
            QVERIFY(tvx::test::choose(popup(), drive));
            press();
            waitForOptions();
            QCOMPARE(labelText("BScurSpeedField"), QString::fromLatin1(speed));
            QVERIFY(find<QCheckBox>(win_, "BSrecommendedSwitch")->isChecked());
            QVERIFY(click(win_, "BScancelBurnOptionsButton"));
            QTRY_VERIFY(!ctl_->busy());
        }
    }

    void aSparseFileLargerThanTheDiscDoesNotFit() {
        startBlankCDR();
        dir_->mkdir("big");
        QVERIFY(::truncate(dir_->write("big/huge.bin", "").c_str(), 800LL * 1024 * 1024) == 0);
        openWindow(QString::fromStdString(dir_->file("big")));
        // The size line says so before Burn is pressed, against the disc's free space, once the
        // window's check of its sources (on a thread of its own) has found the file's size.
        auto* room = find<QLabel>(win_, "destinationFreeField");
        const QString free =
            QString::fromStdString(bytesToString(g_updatedDeviceList->DDI_getFreeSpace(driveRef()), " "));
        QVERIFY(room->isVisible());
        QTRY_COMPARE(room->text(), tvx::appkit::formatString(tvx::appkit::guiMsg("Size Over Free"), {free}));
        press();
        QTRY_VERIFY(!ctl_->busy());
        tvx::appkit::Alert* alert = tvx::test::alertOn(win_);
        QVERIFY(alert);
        QCOMPARE(alert->property("tvxMessageKey").toString(), QStringLiteral("Not Enough Space"));
        // The refusal is the engine's room check, both numbers in blocks: the file (400,000 blocks
        // of 2048 bytes) with its file system, and the disc's free blocks.
        const QString freeBlocks =
            QLocale(QLocale::English)
                .toString(qulonglong(g_updatedDeviceList->DDI_getFreeSpace(driveRef()) / 2048));
        QVERIFY2(alert->informativeText().contains(
                     QRegularExpression("^The burn needs 40\\d,\\d{3} blocks; the disc has " +
                                        QRegularExpression::escape(freeBlocks) + " blocks free\\.")),
                 qPrintable(alert->informativeText()));
        QVERIFY(tvx::test::saveShot(alert, tvx::test::shotFolder() + "/not-enough-space.png"));
        QCOMPARE(g_updatedDeviceList->statusOfDevice(driveRef()), 0u);
        QVERIFY(popup()->isEnabled());
        alert->done(0);
        // Removing the file brings the layout within the disc's room, and the line says so.
        auto* outline = find<QTreeView>(win_, "dataLayoutView");
        QVERIFY(tvx::test::clickRow(outline, tvx::test::itemNamed(outline->model(), "huge.bin")));
        QVERIFY(click(win_, "removeDataTrackButton"));
        QCOMPARE(room->text(), tvx::appkit::formatString(tvx::appkit::guiMsg("Size Of Free"), {free}));
    }

    // An image larger than its folder's volume holds (3.9 TB of sparse files): the alert gives the
    // engine's room check with both numbers and asks for another folder, not another disc.
    void anImageTooLargeForItsFolderIsRefusedWithBothNumbers() {
        struct statvfs fs {};
        QVERIFY(::statvfs(dir_->path().c_str(), &fs) == 0);
        if (std::uint64_t(fs.f_bavail) * fs.f_frsize > 3'800'000'000'000ull)
            QSKIP("the scratch folder's volume has room for 3.9 TB");
        startBlankCDR();
        dir_->mkdir("vast");
        for (int i = 0; i < 900; ++i)
            QVERIFY(::truncate(dir_->write("vast/f" + std::to_string(i) + ".bin", "").c_str(),
                               4'294'965'248LL) == 0);
        openWindow(QString::fromStdString(dir_->file("vast")));
        const QString image = QString::fromStdString(dir_->file("vast.iso"));
        chooseImageWriter(image);
        press();
        tvx::appkit::Alert* alert = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((alert = tvx::test::alertOn(win_)), 60000);
        QCOMPARE(alert->property("tvxMessageKey").toString(), QStringLiteral("Not Enough Space"));
        const QString text = alert->informativeText();
        QVERIFY2(text.contains(
                     QRegularExpression("^The image needs 3,8\\d\\d(,\\d{3}){3} bytes \\(and 5,242,880 kept "
                                        "free\\); its volume has [\\d,]+ bytes free\\.")),
                 qPrintable(text));
        QVERIFY(text.contains(tvx::appkit::guiMsg("Not Enough Space For Image")));
        QVERIFY(!text.contains(tvx::appkit::guiMsg("Not Enough Space In Destination")));
        QVERIFY(tvx::test::saveShot(alert, tvx::test::shotFolder() + "/not-enough-space-image.png"));
        alert->done(0);
        QTRY_VERIFY(!ctl_->busy());
        QCOMPARE(api_.burns, 0);
        QVERIFY(!QFileInfo::exists(image));
    }

    // Appending to a disc that holds data, with nothing of it imported: the options sheet says
    // before Burn that its files will not show in the new session, on a DVD as on a CD; a blank
    // DVD and a CD whose only session is audio get no such line.
    void anAppendedSessionSaysTheEarlierFilesWillNotShow() {
        namespace sd = tvx::simdrive;
        sd::SessionSource written;
        written.tracks.push_back(sd::TrackSource{});
        written.tracks.back().blocks = 3000;
        sd::SessionSource music;
        music.tracks.push_back(sd::TrackSource{});
        music.tracks.back().audio = true;
        music.tracks.back().blocks = 3000;
        const struct {
            const char* name;
            sd::SimMedium medium;
            bool said;
        } cases[] = {
            {"appendable DVD-R", sd::writtenDisc(sd::Profile::DVDR, {written}, true), true},
            {"appendable CD-R", sd::writtenDisc(sd::Profile::CDR, {written}, true), true},
            {"appendable CD-R of audio", sd::writtenDisc(sd::Profile::CDR, {music}, true), false},
            {"blank DVD-R", sd::blankDVDR(), false},
        };
        startBlankCDR();
        openWindow(makePhotos());
        const QString line = tvx::appkit::guiMsg("Earlier Session Not Shown");
        for (const auto& c : cases) {
            drive()->insertMedium(c.medium, true);
            tvx::test::SimMachine::pump();
            press();
            waitForOptions();
            QDialog* sheet = shownSheet(win_, "burnOptionSheet");
            auto* notice = find<QLabel>(sheet, "BSnoticeField");
            QVERIFY2(notice->text().contains(line) == c.said,
                     qPrintable(c.name + QString(": ") + notice->text()));
            QCOMPARE(notice->isVisible(), c.said);
            if (c.said)
                QVERIFY(tvx::test::saveShot(
                    sheet, tvx::test::shotFolder() + "/append-notice-" +
                               QString(c.name).replace(QLatin1Char(' '), QLatin1Char('-')) + ".png"));
            QVERIFY(click(win_, "BScancelBurnOptionsButton"));
            QTRY_VERIFY(!ctl_->busy());
            QVERIFY(!shownSheet(win_, "burnOptionSheet"));
        }
        QCOMPARE(api_.burns, 0);
    }

    // More than 3000 files: the check shows "Verifying Files" with a bar of one step per file, and
    // its Cancel, Escape or close box gives the attempt up with nothing left behind (a file found
    // missing meanwhile changes nothing).
    void aLargeLayoutShowsItsCheckAndCancelGivesUp_data() {
        QTest::addColumn<QString>("how");
        for (const char* how : {"Cancel", "Escape", "close box"}) QTest::newRow(how) << QString(how);
    }
    void aLargeLayoutShowsItsCheckAndCancelGivesUp() {
        QFETCH(QString, how);
        startBlankCDR();
        dir_->mkdir("many");
        for (int i = 0; i < 3001; ++i) dir_->write("many/f" + std::to_string(i), "");
        openWindow(QString::fromStdString(dir_->file("many")));
        QFile::remove(QString::fromStdString(dir_->file("many/f7")));  // would be found missing
        QString shownTitle;
        int shownMaximum = -1;
        auto* sheet = find<QDialog>(win_, "PSWindow");
        auto* cancel = find<QPushButton>(sheet, "PSImageCancelButton");
        // The person answers as soon as the sheet is up (its Cancel usable again), before the check
        // can end.
        OnEnabled onUp;
        onUp.fn = [&] {
            if (!sheet->isVisible() || !shownTitle.isNull()) return;
            shownTitle = find<QLabel>(sheet, "PSTitleField")->text();
            shownMaximum = find<QProgressBar>(sheet, "PSprogressBar")->maximum();
            if (how == "Cancel")
                QVERIFY(click(cancel));
            else if (how == "Escape")
                tvx::test::pressEscape(sheet);
            else
                tvx::test::closeFrame(sheet);
        };
        cancel->installEventFilter(&onUp);
        const int posts = statusPosts_;
        press();
        QTRY_VERIFY(!ctl_->busy());
        cancel->removeEventFilter(&onUp);
        QCOMPARE(shownTitle, tvx::appkit::guiMsg("Verifying Files"));
        QCOMPARE(shownMaximum, 3001);
        QVERIFY(!sheet->isVisible());
        QVERIFY(!shownSheet(win_, "missingFilesSheet"));
        QCOMPARE(statusPosts_, posts + 2);  // busy, then ready
        QCOMPARE(g_updatedDeviceList->statusOfDevice(driveRef()), 0u);
        QVERIFY(popup()->isEnabled() && burnButton()->isEnabled());
        QCOMPARE(api_.creates, 0);
        win_->close();
        QTRY_VERIFY(!ctl_);
    }

    void missingFilesReplaceOneDeleteTheOther() {
        startBlankCDR();
        const QString photos = makePhotos();
        dir_->write("photos/gone-a.txt", "a");
        dir_->write("photos/gone-b.txt", "b");
        openWindow(photos);
        QFile::remove(photos + "/gone-a.txt");
        QFile::remove(photos + "/gone-b.txt");
        const QString fresh = QString::fromStdString(dir_->write("elsewhere/fresh.txt", "the new file\n"));
        tvx::appkit::setPanelAnswerer([&](const tvx::appkit::PanelRequest&) { return fresh; });
        press();
        QTRY_VERIFY(shownSheet(win_, "missingFilesSheet"));
        shot("missing-files-sheet");
        auto* view = find<QTableView>(win_, "missingFilesView");
        auto* last = find<QPushButton>(win_, "missingFilesCancelButton");
        QCOMPARE(view->model()->rowCount(), 2);
        QCOMPARE(view->model()->index(0, 1).data().toString(), tvx::appkit::guiMsg("File Not Found"));
        QCOMPARE(last->text(), tvx::appkit::guiMsg("Cancel"));
        QVERIFY(!find<QPushButton>(win_, "missingFilesBrowseButton")->isEnabled());  // nothing chosen yet
        QVERIFY(tvx::test::clickRow(view, 0));
        QVERIFY(!ctl_->document()->isDocumentEdited());
        QVERIFY(click(win_, "missingFilesBrowseButton"));
        QTRY_VERIFY(shownSheet(win_, "missingFilesSheet"));
        QVERIFY(ctl_->document()->isDocumentEdited());  // a replacement is an edit
        QCOMPARE(view->model()->rowCount(), 1);
        QCOMPARE(last->text(), tvx::appkit::guiMsg("Cancel"));
        QVERIFY(tvx::test::clickRow(view, 0));
        QVERIFY(click(win_, "missingFilesDeleteButton"));
        QCOMPARE(last->text(), tvx::appkit::guiMsg("OK"));
        QVERIFY(click(last));
        waitForOptions();
        QVERIFY(click(win_, "BSburnDiscButton"));
        runToResult();
        QVERIFY(click(win_, "ASOkButton"));
        // The replacement burned under its new name equals the new file.
        if (!tvx::test::onPath("osirrox")) QSKIP("osirrox missing");
        const QString out = exportDisc();
        const QString got = QString::fromStdString(dir_->file("fresh-out.txt"));
        QCOMPARE(tvx::test::run(("osirrox -indev '" + out + "/track01.iso' -extract /fresh.txt '" + got +
                                 "' >/dev/null 2>&1")
                                    .toStdString()),
                 0);
        QCOMPARE(tvx::test::run(("cmp -s '" + got + "' '" + fresh + "'").toStdString()), 0);
    }

    // The missing-files sheet's Cancel, Escape and close box give the attempt up; a Browse cancelled in
    // its panel changes nothing.
    void missingFilesCancelGivesUpAndABrowseCancelChangesNothing_data() {
        QTest::addColumn<QString>("how");
        for (const char* how : {"Cancel", "Escape", "close box"}) QTest::newRow(how) << QString(how);
    }
    void missingFilesCancelGivesUpAndABrowseCancelChangesNothing() {
        QFETCH(QString, how);
        startBlankCDR();
        const QString photos = makePhotos();
        dir_->write("photos/gone.txt", "g");
        openWindow(photos);
        QFile::remove(photos + "/gone.txt");
        tvx::appkit::setPanelAnswerer([](const tvx::appkit::PanelRequest&) { return QString(); });
        press();
        QTRY_VERIFY(shownSheet(win_, "missingFilesSheet"));
        auto* view = find<QTableView>(win_, "missingFilesView");
        QVERIFY(tvx::test::clickRow(view, 0));
        QVERIFY(click(win_, "missingFilesBrowseButton"));
        QDialog* sheet = nullptr;
        QTRY_VERIFY((sheet = shownSheet(win_, "missingFilesSheet")));
        QCOMPARE(view->model()->rowCount(), 1);
        const int posts = statusPosts_;
        if (how == "Cancel")
            QVERIFY(click(sheet, "missingFilesCancelButton"));
        else if (how == "Escape")
            tvx::test::pressEscape(sheet);
        else
            tvx::test::closeFrame(sheet);
        QVERIFY(!sheet->isVisible());
        QCOMPARE(statusPosts_, posts + 1);
        QCOMPARE(g_updatedDeviceList->statusOfDevice(driveRef()), 0u);
        QVERIFY(popup()->isEnabled() && burnButton()->isEnabled());
        QVERIFY(!ctl_->busy());
        QCOMPARE(api_.creates, 0);
        // The window closes (the layout was not changed).
        win_->close();
        QTRY_VERIFY(!ctl_);
    }

    void deletingEveryItemOfAnEmptiedLayoutLeavesTheDriveReady() {
        startBlankCDR();
        dir_->write("only/gone.txt", "g");
        openWindow(QString::fromStdString(dir_->file("only")));
        QFile::remove(QString::fromStdString(dir_->file("only/gone.txt")));
        press();
        QTRY_VERIFY(shownSheet(win_, "missingFilesSheet"));
        QVERIFY(tvx::test::clickRow(find<QTableView>(win_, "missingFilesView"), 0));
        QVERIFY(click(win_, "missingFilesDeleteButton"));
        QVERIFY(click(win_, "missingFilesCancelButton"));
        QCOMPARE(g_updatedDeviceList->statusOfDevice(driveRef()), 0u);
        QVERIFY(popup()->isEnabled());
        QVERIFY(!ctl_->busy());
    }

    // The sheet hangs on the shrunken window; each tick shows the phase in words, the megabytes
    // written of the total, the time elapsed and left, and what each buffer bar is. A Cancel while
    // the session closes finds the disc complete and says so (after Burn Session: the session, the
    // disc left appendable, as a disc burned so is); one while writing says how many blocks were
    // written. The result's message and its time are two lines.
    void theProgressSheetShowsTheRunAndTheResultWhatTheDiscIs_data() {
        QTest::addColumn<bool>("closing");
        QTest::addColumn<QString>("button");
        QTest::newRow("Cancel while writing") << false << "BSburnDiscButton";
        QTest::newRow("Cancel while closing the disc") << true << "BSburnDiscButton";
        QTest::newRow("Cancel while closing a session") << true << "BSburnSessionButton";
    }
    void theProgressSheetShowsTheRunAndTheResultWhatTheDiscIs() {
        QFETCH(bool, closing);
        QFETCH(QString, button);
        const bool session = button == "BSburnSessionButton";
        startBlankCDR();
        openWindow(makePhotos());
        api_.holdBurn = true;
        press();
        waitForOptions();
        QVERIFY(click(win_, qPrintable(button)));
        QDialog* progress = shownSheet(win_, "progressSheet");
        QVERIFY(progress);
        QVERIFY(api_.waitForStart());
        QVERIFY(std::abs(progress->geometry().top() - win_->geometry().top()) <= 3);
        QVERIFY(progress->geometry().left() >= win_->geometry().left());
        QVERIFY(progress->geometry().right() <= win_->geometry().right());
        const auto msg = [](const char* key) { return tvx::appkit::guiMsg(key); };
        QVERIFY(labelText("PSappCacheSizeField").startsWith(msg("Application Buffer")));
        QVERIFY(labelText("PSrecorderCacheSizeField").startsWith(msg("Drive Buffer")));

        BP_RuntimeSharedData* st = api_.lastStatus;
        QVERIFY(st);
        st->phase = kBP_PhaseWriting;
        st->totalSectors = 5000;
        st->sectorsWritten = 1250;
        st->appCacheSize = 96 * 1024;
        machine_->clock().advance(std::chrono::seconds(30));
        QVERIFY(tvx::test::fire(ctl_, "burnTimer"));
        QCOMPARE(labelText("PSburnModeField"), msg("Phase Writing Data"));
        QVERIFY(labelText("PSburnModeField") != QLatin1String("Phase Writing Data"));  // words, not the key
        const auto mb = [](std::uint64_t blocks) {
            return QString::fromStdString(bytesToString(blocks * 2048, " "));
        };
        QCOMPARE(labelText("PSburnWrittenField"),
                 tvx::appkit::formatString(msg("Written Format"), {mb(1250), mb(5000)}));
        QCOMPARE(labelText("PSburnTimeLapsedField"), QStringLiteral("0:30"));
        QCOMPARE(labelText("PSburnTimeLeftField"), QStringLiteral("1:30"));
        QVERIFY(labelText("PSappCacheSizeField").contains(QStringLiteral("96 MB")));
        const auto timeLeftShown = [this] { return find<QLabel>(win_, "PSburnTimeLeftField")->isVisible(); };
        const auto busyShown = [this] { return find<QWidget>(win_, "PSbusyIndicator")->isVisible(); };
        QVERIFY(timeLeftShown());
        QVERIFY(!busyShown());
        if (closing) {
            // Every block sent: the drive writes out its buffer and closes the track, then the
            // session, each for as long as it takes. No time is counted down; a busy bar moves.
            st->sectorsWritten = 5000;
            machine_->clock().advance(std::chrono::seconds(3));
            QVERIFY(tvx::test::fire(ctl_, "burnTimer"));
            QCOMPARE(labelText("PSburnModeField"), msg("Phase Closing Track"));
            QVERIFY(!timeLeftShown());
            QVERIFY(busyShown());
            st->phase = kBP_PhaseClosing;
            machine_->clock().advance(std::chrono::seconds(2));
            QVERIFY(tvx::test::fire(ctl_, "burnTimer"));
            QCOMPARE(labelText("PSburnModeField"), msg("Phase Closing Session"));
            QVERIFY(!timeLeftShown());
            QVERIFY(busyShown());
        }
        QVERIFY(click(progress, "PSburnProgressCancelButton"));
        QCOMPARE(labelText("PSburnWaitField"), msg(!closing  ? "Burn Cancelling Writing"
                                                   : session ? "Burn Cancelling Closing Session"
                                                             : "Burn Cancelling Closing"));
        QVERIFY(busyShown());
        QVERIFY(!find<QWidget>(win_, "PSburnProgressCancelButton")->isEnabled());
        // What the stop waits for is read whole, and the time goes on while it waits.
        QTRY_VERIFY2(tvx::test::sheetFaults(win_, progress).isEmpty(),
                     qPrintable(tvx::test::sheetFaults(win_, progress).join('\n')));
        machine_->clock().advance(std::chrono::seconds(7));
        QVERIFY(tvx::test::fire(ctl_, "cancelTimer"));
        QCOMPARE(labelText("PSburnTimeLapsedField"),
                 closing ? QStringLiteral("0:42") : QStringLiteral("0:37"));
        QVERIFY(tvx::test::saveShotWithSheet(
            win_, progress,
            tvx::test::shotFolder() + (!closing  ? "/progress-cancel-writing.png"
                                       : session ? "/progress-cancel-closing-session.png"
                                                 : "/progress-cancel-closing.png")));
        endHeldBurn();
        runToResult();
        if (closing) {
            QCOMPARE(resultText(), msg("Burn Complete"));
            QVERIFY(labelText("ASDetailField")
                        .startsWith(tvx::appkit::formatString(
                            msg("Time Elapsed Format"), {msg("Time Elapsed"), QStringLiteral("0:42")})));
            QVERIFY(labelText("ASDetailField").contains(msg(session ? "Session Complete" : "Disc Complete")));
            QVERIFY(
                !labelText("ASDetailField").contains(msg(session ? "Disc Complete" : "Session Complete")));
            QVERIFY2(tvx::test::sheetFaults(win_, shownSheet(win_, "alertSheet")).isEmpty(),
                     qPrintable(tvx::test::sheetFaults(win_, shownSheet(win_, "alertSheet")).join('\n')));
            QVERIFY(tvx::test::saveShotWithSheet(
                win_, shownSheet(win_, "alertSheet"),
                tvx::test::shotFolder() +
                    (session ? "/result-cancel-closing-session.png" : "/result-cancel-closing.png")));
        } else {
            QCOMPARE(resultText(), msg("Burn Cancelled"));
            QCOMPARE(labelText("ASDetailField"),
                     tvx::appkit::formatString(msg("Blocks Written Format"), {1250, 5000}));
        }
        QVERIFY(click(win_, "ASOkButton"));
        QVERIFY(!ctl_->busy());
        if (!closing) return;
        // What the texts said is what the button does to the disc: burned to its end, Burn Session
        // leaves it appendable and Burn Disc closes it.
        api_.holdBurn = false;
        drive()->setTray(false);
        tvx::test::SimMachine::pump();
        press();
        waitForOptions();
        QVERIFY(click(win_, qPrintable(button)));
        runToResult();
        QCOMPARE(resultText(), msg("Burn Complete"));
        QVERIFY(click(win_, "ASOkButton"));
        drive()->setTray(false);
        tvx::test::SimMachine::pump();
        GDT_DiscInfo* disc = nullptr;
        QCOMPARE(GDT_GetDiscInfo(driveRef(), &disc, nullptr), tvx::kNoErr);
        const std::unique_ptr<GDT_DiscInfo, decltype(&std::free)> hold(disc, &std::free);
        QCOMPARE(int(disc->discStatus), session ? 2 : 1);
    }

    // Each attempt counts its own time, read at its end: a burn that ends before the first tick
    // shows 0:00, not the time of the burn before it. The window with only a finished burn's
    // result up closes at once, without "still working", and its drive is free.
    void eachAttemptTimesItselfAndAFinishedResultHoldsNothingBack() {
        startBlankCDR();
        openWindow(makePhotos());
        chooseImageWriter(QString::fromStdString(dir_->file("timed.kcd")));
        api_.holdBurn = true;
        const auto burnTo = [this](int seconds) {
            press();
            QTRY_VERIFY((tvx::test::fire(ctl_, "waitForThreadTimer"), shownSheet(win_, "progressSheet")));
            if (seconds > 0) {
                machine_->clock().advance(std::chrono::seconds(seconds));
                QVERIFY(tvx::test::fire(ctl_, "burnTimer"));
            }
            endHeldBurn();
            QVERIFY(tvx::test::fire(ctl_, "burnTimer"));
            QVERIFY(shownSheet(win_, "alertSheet"));
        };
        const auto timeLine = [](const char* time) {
            return tvx::appkit::formatString(
                tvx::appkit::guiMsg("Time Elapsed Format"),
                {tvx::appkit::guiMsg("Time Elapsed"), QString::fromLatin1(time)});
        };
        burnTo(17);
        QCOMPARE(resultText(), tvx::appkit::guiMsg("Burn Complete"));
        QCOMPARE(labelText("ASDetailField"), timeLine("0:17"));
        QVERIFY(click(win_, "ASOkButton"));
        burnTo(0);
        QCOMPARE(labelText("ASDetailField"), timeLine("0:00"));
        // Only the result is up: the close box closes the window.
        tvx::test::closeFrame(win_);
        QVERIFY(!tvx::test::alertOn(win_));
        QTRY_VERIFY(!ctl_);
    }

    // Shrunk as far as it goes, the window still holds each sheet of its flow whole: the sheet lies
    // within the window's width, and nothing it shows reaches into its margins.
    void theSheetsLieWithinTheSmallestWindow_data() {
        QTest::addColumn<QString>("sheet");
        for (const char* s : {"processing", "missing files", "options", "progress", "cancelling", "result",
                              "cancelling while a session closes", "result of a stop as a session closed"})
            QTest::newRow(s) << QString(s);
    }
    void theSheetsLieWithinTheSmallestWindow() {
        QFETCH(QString, sheet);
        startBlankCDR();
        QString folder;
        if (sheet == "processing") {
            // Enough items for the check's sheet to be up a while.
            dir_->mkdir("many");
            for (int i = 0; i < 3001; ++i) dir_->write("many/f" + std::to_string(i), "");
            folder = QString::fromStdString(dir_->file("many"));
        } else {
            folder = makePhotos();
            if (sheet == "missing files") dir_->write("photos/gone.txt", "g");
        }
        openWindow(folder);
        if (sheet == "missing files") QFile::remove(folder + "/gone.txt");
        QVERIFY(!win_->minimumSize().isEmpty());
        win_->resize(win_->minimumSize());
        QTRY_COMPARE(win_->size(), win_->minimumSize());
        QStringList faults;
        if (sheet == "processing") {
            // Looked at as soon as it is up, then cancelled.
            auto* processing = find<QDialog>(win_, "PSWindow");
            auto* cancel = find<QPushButton>(processing, "PSImageCancelButton");
            OnEnabled onUp;
            bool seen = false;
            onUp.fn = [&] {
                if (!processing->isVisible() || seen) return;
                seen = true;
                faults = tvx::test::sheetFaults(win_, processing);
                shotWith(processing, "least-processing");
            };
            cancel->installEventFilter(&onUp);
            press();
            QTRY_VERIFY(seen);
            cancel->removeEventFilter(&onUp);
            // The check gives up, or ended already and its options sheet is cancelled.
            if (processing->isVisible()) tvx::test::pressEscape(processing);
            QTRY_VERIFY((shownSheet(win_, "burnOptionSheet") && click(win_, "BScancelBurnOptionsButton")) ||
                        !ctl_->busy());
            QTRY_VERIFY(!ctl_->busy());
            QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
            return;
        }
        api_.holdBurn = true;
        press();
        if (sheet == "missing files") {
            QTRY_VERIFY(shownSheet(win_, "missingFilesSheet"));
            shotWith(shownSheet(win_, "missingFilesSheet"), "least-missing-files");
            faults = tvx::test::sheetFaults(win_, shownSheet(win_, "missingFilesSheet"));
            QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
            QVERIFY(click(win_, "missingFilesCancelButton"));
            return;
        }
        waitForOptions();
        if (sheet == "options") {
            shotWith(shownSheet(win_, "burnOptionSheet"), "least-options");
            faults = tvx::test::sheetFaults(win_, shownSheet(win_, "burnOptionSheet"));
            QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
            QVERIFY(click(win_, "BScancelBurnOptionsButton"));
            return;
        }
        // Burn Session, stopped as its session closes: the stop's longest texts.
        const bool session = sheet.contains("session");
        QVERIFY(click(win_, session ? "BSburnSessionButton" : "BSburnDiscButton"));
        QDialog* progress = shownSheet(win_, "progressSheet");
        QVERIFY(progress);
        QVERIFY(api_.waitForStart());
        // A run well under way: every field holds its longest kind of text.
        BP_RuntimeSharedData* st = api_.lastStatus;
        QVERIFY(st);
        st->phase = session ? kBP_PhaseClosing : kBP_PhaseWriting;
        st->totalSectors = 330000;
        st->sectorsWritten = session ? 330000 : 123456;
        st->appCacheSize = 96 * 1024;
        machine_->clock().advance(std::chrono::seconds(754));
        QVERIFY(tvx::test::fire(ctl_, "burnTimer"));
        QCoreApplication::processEvents();
        if (sheet == "progress") {
            shotWith(progress, "least-progress");
            faults = tvx::test::sheetFaults(win_, progress);
        } else if (sheet.startsWith("cancelling")) {
            QVERIFY(click(progress, "PSburnProgressCancelButton"));
            QCoreApplication::processEvents();
            shotWith(progress, "least-cancelling");
            if (session)
                QVERIFY(tvx::test::saveShotWithSheet(
                    win_, progress, tvx::test::shotFolder() + "/least-cancelling-session.png"));
            faults = tvx::test::sheetFaults(win_, progress);
        } else {
            if (session) QVERIFY(click(progress, "PSburnProgressCancelButton"));
            endHeldBurn();
            runToResult();
            if (session) {
                QVERIFY(labelText("ASDetailField").contains(tvx::appkit::guiMsg("Session Complete")));
                QVERIFY(tvx::test::saveShotWithSheet(win_, shownSheet(win_, "alertSheet"),
                                                     tvx::test::shotFolder() + "/least-result-session.png"));
            }
            shotWith(shownSheet(win_, "alertSheet"), "least-result");
            faults = tvx::test::sheetFaults(win_, shownSheet(win_, "alertSheet"));
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
        if (sheet.startsWith("cancelling") || sheet == "progress") {
            if (sheet == "progress") QVERIFY(click(progress, "PSburnProgressCancelButton"));
            endHeldBurn();
            runToResult();
        }
        QVERIFY(click(win_, "ASOkButton"));
        QVERIFY(!ctl_->busy());
    }

    // A quit with the options sheet up, nothing running yet: refused, saying the window waits for
    // an answer (not that it works); after Cancel the window is free.
    void quittingOverTheOptionsSheetSaysItWaits() {
        startBlankCDR();
        openWindow(makePhotos());
        press();
        waitForOptions();
        tvx::appkit::Application::shared().requestQuit();  // what Ctrl+Q does
        QVERIFY(!tvx::appkit::Application::shared().isTerminating());
        tvx::appkit::Alert* alert = tvx::test::alertOn(win_);
        QVERIFY(alert);
        QCOMPARE(alert->property("tvxMessageKey").toString(), QStringLiteral("Waiting Window Message"));
        QVERIFY2(!alert->text().contains("still working"), qPrintable(alert->text()));
        alert->done(0);
        QCoreApplication::processEvents();
        QVERIFY(click(win_, "BScancelBurnOptionsButton"));
        QVERIFY(!ctl_->busy());
    }

    void closingOrQuittingWhileBurningIsRefused() {
        startBlankCDR();
        openWindow(makePhotos());
        api_.holdBurn = true;  // the burn runs only once both refusals were seen (see cancelDuringWriting)
        press();
        QVERIFY(!find<QPushButton>(win_, "newButton")->isEnabled());
        QVERIFY(!popup()->isEnabled());
        waitForOptions();
        QVERIFY(click(win_, "BSburnDiscButton"));
        QVERIFY(ctl_->busy());
        const auto refusedWithAlert = [this] {
            tvx::appkit::Alert* alert = tvx::test::alertOn(win_);
            QVERIFY(alert);
            QCOMPARE(alert->property("tvxMessageKey").toString(), QStringLiteral("Busy Window Message"));
            alert->done(0);
            QCoreApplication::processEvents();
        };
        QVERIFY(!win_->close());
        refusedWithAlert();
        tvx::appkit::Application::shared().requestQuit();
        QVERIFY(!tvx::appkit::Application::shared().isTerminating());
        refusedWithAlert();
        QCOMPARE(api_.startHeld(), tvx::kNoErr);
        runToResult();
        QVERIFY(click(win_, "ASOkButton"));
        QVERIFY(find<QPushButton>(win_, "newButton")->isEnabled());
        win_->close();
        QTRY_VERIFY(!ctl_);
    }
};

TVX_QTEST_MAIN(BurnFromWindowTest)
#include "BurnFromWindowTest.moc"
