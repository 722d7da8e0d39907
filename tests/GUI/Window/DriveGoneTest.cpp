// A writer (or the copy's source) unplugged while the window's burn runs, in every window that has a
// drive area, ended every way a burn ends: once the result is gone the window works with the drive
// its pop-up shows, as if that drive had been chosen by hand: the same status and disc lines, Burn
// reaching the options sheet for it, the erase panel opened on it, and the layout saved and opened
// again naming it. A drive that goes and one that comes while nothing runs, beside them.
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include "GUI/Erase/EraseController.h"
#include "engine/burn/BurnStatus.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/DocumentController.h"
#include "platform/appkit/Panels.h"
#include "platform/appkit/UserDefaults.h"
#include "platform/device/sim/SimBackend.h"
#include "tests/GUI/RecordingEngine.h"
#include "tests/GUI/WindowHarness.h"
#include "tests/support/Commands.h"
#include "tests/support/QtTestMain.h"
#include "tests/support/TempFolder.h"

using tvx::gui::LayoutWindow;
using tvx::test::click;
using tvx::test::find;
using tvx::test::shownSheet;

namespace {

// sr0, the first writer, holds a blank CD-R (or, for the copy whose source goes, a CD to copy); sr1
// is a USB writer with a blank CD-R; sr2 holds the CD a copy reads.
QString machineJson(bool firstHoldsCD) {
    const QString audioCD =
        R"({"type": "cd-rom", "sessions": [{"tracks": [{"audio": true, "blocks": 900}]}]})";
    return QStringLiteral(R"({"drives": [
      {"device": "sr0", "vendor": "TVXSIM", "product": "DVD-RW SIMWRITER", "revision": "1.00",
       "interconnect": "ATAPI", "medium": %1},
      {"device": "sr1", "vendor": "SONY", "product": "CD-RW  CRX140E", "revision": "1.0n",
       "interconnect": "USB", "readsDVD": false, "bufe": false, "justLink": true,
       "medium": {"type": "blank-cd-r", "minutes": 80}},
      {"device": "sr2", "vendor": "TVXSIM", "product": "DVD-ROM SIMREADER", "revision": "1.00",
       "interconnect": "ATAPI", "medium": %2}]})")
        .arg(firstHoldsCD ? audioCD : QStringLiteral(R"({"type": "blank-cd-r", "minutes": 80})"), audioCD);
}

// How the run ends (the engine's end played on its status record): it fails once the drive went;
// Cancel is pressed once the drive went; it is done, and the drive unplugged while the result is up.
enum class Ending { Failed, Cancelled, Done };
// How a sheet is left.
enum class Leave { Button, Escape, CloseBox };

// What a drive area shows: its pop-up's entry, its status and disc lines.
struct AreaLook {
    QString entry, status, disc;
    bool operator==(const AreaLook&) const = default;
};
char* toString(const AreaLook& a) {
    return qstrdup(qPrintable(QStringLiteral("[%1 | %2 | %3]").arg(a.entry, a.status, a.disc)));
}

}  // namespace

class DriveGoneTest : public QObject {
    Q_OBJECT

    tvx::simdrive::LoadedDrives machine_;
    std::unique_ptr<tvx::gui::AppController> app_;
    std::unique_ptr<tvx::test::TempFolder> dir_;
    tvx::test::RecordingEngine api_;
    QPointer<LayoutWindow> ctl_;
    QMainWindow* win_ = nullptr;
    QString answer_;

    void launch(bool firstHoldsCD) {
        const std::string file = dir_->write("machine.json", machineJson(firstHoldsCD).toStdString());
        std::string error;
        app_ = tvx::test::launchOnMachine(file.c_str(), machine_, &error);
        QVERIFY2(app_, error.c_str());
        QTRY_COMPARE(g_updatedDeviceList->numberOfAllDrives(), 5);
    }
    const std::string& pathOf(int i) { return machine_.paths.at(std::size_t(i)); }
    DC_DeviceRef ref(int i) { return tvx::test::listedRefOf(pathOf(i)); }
    QString titleOf(DC_DeviceRef r) {
        return QString::fromStdString(
            g_updatedDeviceList->titleOfDriveByIndex(g_updatedDeviceList->getIndexOfDeviceByRef(r), true));
    }
    QComboBox* destinationPopUp() { return find<QComboBox>(win_, "layoutDstDriveButton"); }
    QComboBox* sourcePopUp() { return find<QComboBox>(win_, "sourceDriveButton"); }
    QString text(const char* name) { return find<QLabel>(win_, name)->text(); }
    AreaLook destinationLook() {
        return {destinationPopUp()->currentText(), text("layoutDeviceStatusField"),
                text("layoutDiscTypeField")};
    }
    AreaLook sourceLook() {
        return {sourcePopUp()->currentText(), text("srcDiscTypeField"), text("srcDiscSizeField")};
    }
    // The pop-up's entry of a drive chosen as a person does.
    void chooseDrive(QComboBox* popUp, DC_DeviceRef r) { QVERIFY(tvx::test::chooseText(popUp, titleOf(r))); }
    void unplug(int i) {
        const int before = g_updatedDeviceList->numberOfAllDrives();
        const QString title = titleOf(ref(i));
        machine_.backend->unplugDrive(pathOf(i));
        QTRY_COMPARE(g_updatedDeviceList->numberOfAllDrives(), before - 1);
        QTRY_COMPARE(destinationPopUp()->findText(title), -1);
        if (sourcePopUp()) QTRY_COMPARE(sourcePopUp()->findText(title), -1);
    }
    // The options sheet left by its Cancel, Escape or close box.
    void leaveOptions(QDialog* sheet, Leave how) {
        if (how == Leave::Button)
            QVERIFY(click(sheet, "BScancelBurnOptionsButton"));
        else if (how == Leave::Escape)
            tvx::test::pressEscape(sheet);
        else
            tvx::test::closeFrame(sheet);
        QTRY_VERIFY(!sheet->isVisible());
        QTRY_VERIFY(!ctl_->busy());
    }
    // The result sheet left by OK, Escape or its close box.
    void leaveResult(Leave how) {
        QDialog* result = shownSheet(win_, "alertSheet");
        QVERIFY(result);
        if (how == Leave::Button)
            QVERIFY(click(win_, "ASOkButton"));
        else if (how == Leave::Escape)
            tvx::test::pressEscape(result);
        else
            tvx::test::closeFrame(result);
        QTRY_VERIFY(!result->isVisible());
        QTRY_VERIFY(!ctl_->busy());
    }
    // The engine's end of the held burn, played on its status record: both threads done.
    void endHeldBurn(std::int32_t error) {
        BP_RuntimeSharedData* st = api_.lastStatus;
        st->errorCode = error;
        st->bReadThreadDone = true;
        st->bWriteThreadDone = true;
        st->bForceQuit = true;
    }
    // The window's content: a file, a track, or both, as its kind holds them.
    void fill(const QString& kind) {
        const QString file = QString::fromStdString(dir_->write("notes.txt", "some notes\n"));
        const QString wave = QString::fromStdString(tvx::test::writeSilentWave(dir_->file("one.wav")));
        auto* tabs =
            ctl_->traits().tabViewName ? find<QTabWidget>(win_, ctl_->traits().tabViewName) : nullptr;
        if (ctl_->traits().trackList) {
            if (tabs) QVERIFY(tvx::test::clickTab(tabs, "Audio"));
            QVERIFY(tvx::test::addTracks(win_, {wave}));
        }
        if (kind == "MP3 CD") {
            if (!tvx::test::onPath("lame")) QSKIP("lame missing");
            const QString mp3 = QString::fromStdString(dir_->file("one.mp3"));
            QCOMPARE(tvx::test::run(("lame --quiet '" + wave + "' '" + mp3 + "'").toStdString()), 0);
            answer_ = mp3;
            QVERIFY(click(win_, "addDataTrackButton"));
            answer_.clear();
        } else if (ctl_->traits().dataTree) {
            if (tabs) QVERIFY(tvx::test::clickTab(tabs, "Data"));
            answer_ = file;
            QVERIFY(click(win_, "addDataTrackButton"));
            answer_.clear();
        }
    }

  private slots:
    void init() {
        tvx::test::failOnConnectWarnings();
        tvx::appkit::UserDefaults::reset();
        dir_ = std::make_unique<tvx::test::TempFolder>();
        api_ = tvx::test::RecordingEngine();
        LayoutWindow::setBurnProcessApi(&api_);
        answer_.clear();
        tvx::appkit::setPanelAnswerer([this](const tvx::appkit::PanelRequest&) { return answer_; });
        tvx::gui::setBoolDefault(TVXAutoRunMP3Key, false);
        tvx::gui::setBoolDefault(TVXAcceptMP3OnlyKey, false);
    }
    void cleanup() {
        delete g_eraseController;
        g_eraseController = nullptr;
        tvx::appkit::setPanelAnswerer({});
        if (app_) tvx::test::quitMachine(app_, machine_);
        LayoutWindow::setBurnProcessApi(nullptr);
        dir_.reset();
    }

    // The one table: the window, the drive that goes (the destination, or the copy's source), how
    // the run ends and how the sheets are left. After the end every drive area shows what it shows
    // when its pop-up's entry is chosen by hand, and that entry is what Burn, Erase and the saved
    // layout take.
    void afterTheRunTheWindowWorksWithTheDriveItsPopUpShows_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<bool>("sourceGoes");
        QTest::addColumn<int>("ending");
        QTest::addColumn<int>("leave");
        const auto row = [](const char* name, const char* kind, bool source, Ending e, Leave l) {
            const QString k(kind);
            const char* ext = k == "Data CD"    ? "tvxd"
                              : k == "Audio CD" ? "tvxa"
                              : k == "Mixed CD" ? "tvxm"
                              : k == "CD Extra" ? "tvxe"
                              : k == "MP3 CD"   ? "tvx3"
                                                : "tvxc";
            QTest::newRow(name) << k << QString(ext) << source << int(e) << int(l);
        };
        row("data, failed", "Data CD", false, Ending::Failed, Leave::Button);
        row("data, cancelled", "Data CD", false, Ending::Cancelled, Leave::Escape);
        row("data, done", "Data CD", false, Ending::Done, Leave::CloseBox);
        row("audio, cancelled", "Audio CD", false, Ending::Cancelled, Leave::Button);
        row("mixed mode, failed", "Mixed CD", false, Ending::Failed, Leave::Escape);
        row("CD Extra, done", "CD Extra", false, Ending::Done, Leave::Button);
        row("MP3, failed", "MP3 CD", false, Ending::Failed, Leave::CloseBox);
        row("copy, destination gone, failed", "CD Copy", false, Ending::Failed, Leave::Button);
        row("copy, destination gone, cancelled", "CD Copy", false, Ending::Cancelled, Leave::CloseBox);
        row("copy, source gone, failed", "CD Copy", true, Ending::Failed, Leave::Escape);
    }
    void afterTheRunTheWindowWorksWithTheDriveItsPopUpShows() {
        QFETCH(QString, kind);
        QFETCH(QString, extension);
        QFETCH(bool, sourceGoes);
        QFETCH(int, ending);
        QFETCH(int, leave);
        const auto how = Leave(leave);
        const bool copy = kind == "CD Copy";
        launch(sourceGoes);
        const DC_DeviceRef first = ref(0), usb = ref(1), reader = ref(2);
        ctl_ = tvx::test::openUntitled(qPrintable(kind));
        QVERIFY(ctl_);
        win_ = ctl_->window();
        if (copy) {
            chooseDrive(sourcePopUp(), reader);
        } else {
            fill(kind);
            if (QTest::currentTestFailed()) return;
        }
        chooseDrive(destinationPopUp(), usb);
        if (copy) {
            // Straight across, no image between.
            auto* box = find<QCheckBox>(win_, "srcToHDFirstButton");
            if (box->isChecked()) QVERIFY(click(box));
            QVERIFY(!box->isChecked());
        }
        QCOMPARE(ctl_->destinationRef(), usb);

        // Burn, the options sheet's Burn, the progress sheet; the engine is held and played.
        api_.holdBurn = true;
        QVERIFY(click(win_, "layoutBurnOptionsButton"));
        QDialog* options = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((options = shownSheet(win_, "burnOptionSheet")), 60000);
        QVERIFY(click(options, "BSburnDiscButton"));
        QDialog* progress = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((progress = shownSheet(win_, "progressSheet")), 60000);
        // The drives are taken off the window's thread; the burn starts once they are.
        QVERIFY(api_.waitForStart());
        QCOMPARE(api_.last().dstDevice, usb);
        const int gone = sourceGoes ? 2 : 1;
        switch (Ending(ending)) {
            case Ending::Failed:
                unplug(gone);
                endHeldBurn(kDC_ErrNoDevice);
                break;
            case Ending::Cancelled:
                unplug(gone);
                QVERIFY(click(progress, "PSburnProgressCancelButton"));
                endHeldBurn(0);
                break;
            case Ending::Done:
                endHeldBurn(0);
                break;
        }
        QVERIFY(tvx::test::runToResult(ctl_, win_));
        if (Ending(ending) == Ending::Done) {
            QVERIFY2(tvx::test::resultText(win_).startsWith(tvx::appkit::guiMsg("Burn Complete")),
                     qPrintable(tvx::test::resultText(win_)));
            unplug(gone);
        } else if (Ending(ending) == Ending::Cancelled) {
            QCOMPARE(tvx::test::resultText(win_), tvx::appkit::guiMsg("Burn Cancelled"));
        }
        leaveResult(how);
        if (QTest::currentTestFailed()) return;
        // The copy's own box keeps the person's choice: straight across.
        if (copy) QTRY_VERIFY(!find<QCheckBox>(win_, "srcToHDFirstButton")->isChecked());

        // The destination is the drive its pop-up shows, and the window shows that drive's state: the
        // lines it shows once that entry is chosen by hand.
        const DC_DeviceRef destination = sourceGoes ? usb : first;
        QTRY_COMPARE(ctl_->destinationRef(), destination);
        QCOMPARE(destinationPopUp()->currentText(), titleOf(destination));
        // A destination still there came out with its tray open; Eject closes it.
        if (sourceGoes) {
            QVERIFY(click(win_, "layoutEjectButton"));
            QTRY_VERIFY(text("layoutDiscTypeField").startsWith(tvx::appkit::guiMsg("Blank Disc")));
        }
        const AreaLook shownDestination = destinationLook();
        const AreaLook shownSource = copy ? sourceLook() : AreaLook{};
        if (copy && sourceGoes) QCOMPARE(shownSource.entry, titleOf(first));
        auto* burn = find<QPushButton>(win_, "layoutBurnOptionsButton");
        QTRY_VERIFY(burn->isEnabled());
        chooseDrive(destinationPopUp(), destination);
        if (copy) chooseDrive(sourcePopUp(), sourceGoes ? first : reader);
        QCOMPARE(destinationLook(), shownDestination);
        if (copy) QCOMPARE(sourceLook(), shownSource);
        QVERIFY(burn->isEnabled());

        // Burn reaches the options sheet for that drive (no refusal); the sheet is left again.
        const int given = int(api_.given.size());
        QVERIFY(click(burn));
        QTRY_VERIFY_WITH_TIMEOUT((options = shownSheet(win_, "burnOptionSheet")), 60000);
        QVERIFY2(!tvx::test::alertOn(win_), qPrintable(tvx::test::sheetKey(win_)));
        // The layouts size their burn before the sheet, with the destination the engine is given.
        if (!copy) {
            QVERIFY(int(api_.given.size()) > given);
            QCOMPARE(api_.last().dstDevice, destination);
        }
        QCOMPARE(ctl_->destinationRef(), destination);
        leaveOptions(options, how);
        if (QTest::currentTestFailed()) return;
        QCOMPARE(destinationLook(), shownDestination);

        // The erase panel opens on it.
        if (!copy) {
            QVERIFY(click(win_, "layoutEraseButton"));
            QVERIFY(g_eraseController);
            QMainWindow* panel = g_eraseController->window();
            QTRY_VERIFY(panel->isVisible());
            QCOMPARE(g_eraseController->chosenDrive(), destination);
            QCOMPARE(find<QComboBox>(panel, "srcDrivePopUpButton")->currentText(),
                     QString::fromStdString(g_updatedDeviceList->titleOfDriveByIndex(
                         g_updatedDeviceList->getIndexOfDeviceByRef(destination), true)));
            QVERIFY(click(panel, "cancelDialogButton"));
            QTRY_VERIFY(!panel->isVisible());
        }

        // Saved, the layout names that drive; opened again, its window shows it.
        const QString saved = QString::fromStdString(dir_->file("layout." + extension.toStdString()));
        answer_ = saved;
        tvx::test::front(win_);
        QTest::keyClick(win_, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_VERIFY(!ctl_->document()->filePath().isEmpty());
        const QString file = ctl_->document()->filePath();
        answer_.clear();
        std::string error;
        const auto record = LayoutFileIO::initWithFile(file.toStdString(), &error);
        QVERIFY2(record, error.c_str());
        const int index = g_updatedDeviceList->getIndexOfDeviceByRef(destination);
        QCOMPARE(record->DstVendor().value_or("-"), g_updatedDeviceList->vendorOfDriveByIndex(index));
        QCOMPARE(record->DstModel().value_or("-"), g_updatedDeviceList->modelOfDriveByIndex(index));
        ctl_->document()->close();
        QTRY_VERIFY(!ctl_);
        ctl_ = tvx::test::openFile(file);
        QVERIFY(ctl_);
        win_ = ctl_->window();
        QCOMPARE(ctl_->destinationRef(), destination);
        QCOMPARE(destinationLook(), shownDestination);
    }

    // While nothing runs: the chosen writer unplugged gives the first entry at once, and a writer
    // plugged in later is listed without moving the destination.
    void aDriveGoneOrComingWhileNothingRuns() {
        launch(false);
        const DC_DeviceRef first = ref(0), usb = ref(1);
        ctl_ = tvx::test::openUntitled("Data CD");
        QVERIFY(ctl_);
        win_ = ctl_->window();
        fill("Data CD");
        chooseDrive(destinationPopUp(), usb);
        unplug(1);
        QTRY_COMPARE(ctl_->destinationRef(), first);
        const AreaLook shown = destinationLook();
        QCOMPARE(shown.entry, titleOf(first));
        chooseDrive(destinationPopUp(), first);
        QCOMPARE(destinationLook(), shown);
        const int listed = g_updatedDeviceList->numberOfAllDrives(), entries = destinationPopUp()->count();
        tvx::device::SimDriveConfig back;
        back.deviceName = "sr1";
        back.properties.authoring = true;
        machine_.backend->plugDrive(back);
        QTRY_COMPARE(g_updatedDeviceList->numberOfAllDrives(), listed + 1);
        QTRY_COMPARE(destinationPopUp()->count(), entries + 1);
        QCOMPARE(ctl_->destinationRef(), first);
        QCOMPARE(destinationLook(), shown);
        QVERIFY(click(win_, "layoutBurnOptionsButton"));
        QDialog* options = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((options = shownSheet(win_, "burnOptionSheet")), 60000);
        QCOMPARE(api_.last().dstDevice, first);
        leaveOptions(options, Leave::Escape);
        ctl_->document()->setDocumentEdited(false);
    }
};

TVX_QTEST_MAIN(DriveGoneTest)
#include "DriveGoneTest.moc"
