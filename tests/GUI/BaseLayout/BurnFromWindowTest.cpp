// Burning from a layout window (the Data CD window), end to end on simulated drives in fake time:
// the press and its refusals by drive and medium, the setters the burn start gives the engine, the file check
// and sizing, the missing-files sheet, the options sheet, the progress and result sheets, the timers and the
// drive left ready; what was burned is read back by isoinfo, osirrox and tools/kcd_dump.py.
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QMainWindow>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <fstream>
#include <functional>
#include <random>
#include <utility>

#include "GUI/BaseLayout/SizeTexts.h"
#include "GUI/DataLayout/DataWinCtlr.h"
#include "GUI/DataModels/DeviceListManager.h"
#include "GUI/DataModels/TempFolderMgr.h"
#include "GUI/ReusableComponents/MyOutlineView.h"
#include "engine/burn/queries/DriveActions.h"
#include "engine/device/SenseTexts.h"
#include "platform/appkit/Alert.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/DocumentController.h"
#include "platform/appkit/ErrorManager.h"
#include "platform/appkit/Panels.h"
#include "platform/appkit/RepeatingTimer.h"
#include "platform/appkit/RunLoopBridge.h"
#include "platform/appkit/Strings.h"
#include "platform/runloop/RunLoop.h"
#include "platform/simdrive/DiscExport.h"
#include "platform/simdrive/DriveDescription.h"
#include "tests/support/Commands.h"
#include "tests/support/QtTestMain.h"
#include "tests/support/TempFolder.h"
#include "tools/mkimage/TreeFromFolder.h"

using tvx::gui::BaseLayoutWinCtlr;
using tvx::gui::DataWinCtlr;

namespace {

const char* kBlankCDR =
    R"({"drives": [{"device": "sr0", "medium": {"type": "blank-cd-r", "minutes": 80}%s}]})";

// Counts the burn-process calls and breaks the ones a test asks to.
class RecordingApi : public BurnProcessApi {
  public:
    std::uint32_t create(std::uint32_t type, BP_RuntimeSharedData* status) override {
        ++creates;
        types.push_back(type);
        return failCreate ? 0 : BurnProcessApi::create(type, status);
    }
    tvx::Status burn(std::uint32_t ref) override {
        ++burns;
        return failBurn ? tvx::Status(kBP_ErrSettings) : BurnProcessApi::burn(ref);
    }
    void remove(std::uint32_t ref) override {
        ++deletes;
        BurnProcessApi::remove(ref);
    }
    int creates = 0, burns = 0, deletes = 0;
    bool failCreate = false, failBurn = false;
    std::vector<std::uint32_t> types;
};

// Writes down the data window's setters (name and value), then hands them to the engine.
class SetterRecorder : public tvx::gui::BurnSetterCalls {
  public:
    std::vector<std::pair<std::string, std::uint64_t>> calls;
    void SetDstDevice(std::uint32_t r, std::uint32_t d) override {
        calls.emplace_back("DstDevice", d);
        BurnSetterCalls::SetDstDevice(r, d);
    }
    void SetSimulate(std::uint32_t r, bool on) override {
        calls.emplace_back("Simulate", on);
        BurnSetterCalls::SetSimulate(r, on);
    }
    void SetCloseDisc(std::uint32_t r, bool on) override {
        calls.emplace_back("CloseDisc", on);
        BurnSetterCalls::SetCloseDisc(r, on);
    }
    void SetSAO(std::uint32_t r, bool on) override {
        calls.emplace_back("SAO", on);
        BurnSetterCalls::SetSAO(r, on);
    }
    // The values given to one setter, in order.
    std::vector<std::uint64_t> of(const std::string& name) const {
        std::vector<std::uint64_t> v;
        for (const auto& [n, value] : calls)
            if (n == name) v.push_back(value);
        return v;
    }
};

// A document holding a Data CD window, whose file the tests never write.
class TestDocument : public tvx::appkit::Document {
  public:
    bool loadData(const QByteArray&, const QString&) override { return true; }
    std::optional<QByteArray> dataOfType(const QString&) override { return QByteArray("layout"); }
    void makeWindowControllers() override { addWindowController(new DataWinCtlr); }
};

void rereadChangedDisc(void*, DC_DeviceRef device) {
    if (g_updatedDeviceList) g_updatedDeviceList->checkDiskStatusProgress(device);
}

QString sh(const QString& command) {
    return QString::fromStdString(tvx::test::capture(command.toStdString()));
}

}  // namespace

class BurnFromWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<tvx::FakeClock> fake_;
    std::unique_ptr<tvx::ScopedClock> scope_;
    tvx::simdrive::LoadedDrives machine_;
    std::unique_ptr<tvx::appkit::RunLoopBridge> bridge_;
    std::unique_ptr<tvx::test::TempFolder> dir_;
    RecordingApi api_;
    SetterRecorder setters_;
    QPointer<DataWinCtlr> ctl_;
    QPointer<tvx::appkit::Document> doc_;
    int statusPosts_ = 0;
    tvx::NotificationCenter::Token statusToken_{};

    std::shared_ptr<tvx::simdrive::SimMmcDrive> drive() { return machine_.drives.begin()->second; }
    DC_DeviceRef driveRef() { return g_updatedDeviceList->getDeviceRefByIndex(0); }

    // The machine: simulated drives from a description, the device layer on this thread's loop,
    // the drive list.
    void startMachine(const QString& description) {
        std::string error;
        QVERIFY2(tvx::simdrive::loadDriveDescription(description.toStdString(), dir_->path(), machine_,
                                                     &error, *fake_),
                 error.c_str());
        DC_SetBackend(machine_.backend);
        DC_Init(nullptr);
        DC_InstallDiscChangedCallback(rereadChangedDisc, nullptr);
        bridge_ = std::make_unique<tvx::appkit::RunLoopBridge>(tvx::RunLoop::current());
        tvx::RunLoop::current().pumpUntilIdle();
        DeviceListManager::Options o;
        o.text = [](const std::string& key) { return tvx::appkit::guiMsg(key.c_str()).toStdString(); };
        o.database = tvx::bdb::Locations{TVX_BINARY_DIR "/resources", ""};  // the shipped drive records
        g_updatedDeviceList = new DeviceListManager(std::move(o));
        g_updatedDeviceList->checkDiskStatusProgress(0);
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
    // The Data CD window over a tree of the folder, in the ISO 9660 and Joliet format.
    DataWinCtlr* openWindow(const QString& folder) {
        std::string error;
        FS_Tree* tree = BuildTreeFromFolder(folder.toStdString(), {}, &error);
        if (!tree) qFatal("tree: %s", error.c_str());
        auto& docs = tvx::appkit::DocumentController::shared();
        docs.registerType(
            {QStringLiteral("Test Layout"), QStringLiteral("tvxtest"), [] { return new TestDocument; }, {}});
        QString why;
        doc_ = docs.openUntitledDocumentOfType(QStringLiteral("Test Layout"), false, &why);
        if (!doc_) qFatal("document: %s", qPrintable(why));
        ctl_ = static_cast<DataWinCtlr*>(doc_->windowControllers().front());
        ctl_->showWindow();
        ctl_->DLloadNewDataTree(tree);
        ctl_->selectFormatItem(0x200);
        ctl_->toggleFormat();
        doc_->setDocumentEdited(false);  // as if it had just been opened from its file
        if (!QTest::qWaitForWindowExposed(ctl_->window())) qWarning("the window was not exposed");
        return ctl_;
    }
    void chooseImageWriter(const QString& path) {
        QComboBox* popup = ctl_->layoutDstDriveButton;
        popup->setCurrentIndex(popup->count() - 1);
        ctl_->LayoutUpdateDrive(popup);
        ctl_->restoreImageDestination(path);
        QCOMPARE(ctl_->dstDriveRef, tvx::gui::kImageWriterRef);
    }
    // Ticks the progress timer until the result sheet is up.
    void runToResult() {
        for (int i = 0; i < 20000 && !ctl_->alertSheet->isVisible(); ++i) {
            QCoreApplication::processEvents();
            if (ctl_->burnTimer) ctl_->burnTimer->fireNow();
            if (ctl_->cancelTimer) ctl_->cancelTimer->fireNow();
            if (!ctl_->alertSheet->isVisible()) QThread::msleep(1);
        }
        QVERIFY(ctl_->alertSheet->isVisible());
    }
    void waitForOptions() { QTRY_VERIFY_WITH_TIMEOUT(ctl_->burnOptionSheet->isVisible(), 60000); }
    QString shot(const QString& name) {
        const QByteArray folder = qgetenv("TVX_TEST_SHOTS");
        if (folder.isEmpty()) return {};
        QCoreApplication::processEvents();
        const QString file = QString::fromUtf8(folder) + "/" + name + ".png";
        tvx::test::run(("import -window root '" + file + "'").toStdString());
        return file;
    }
    // After OK: the drive is ready and announced once, its tray open, the window back to its size.
    void checkReadyAfterOk(const QSize& before) {
        const int posts = statusPosts_;
        ctl_->ASOkButton->click();
        QCOMPARE(statusPosts_, posts + 1);
        QCOMPARE(g_updatedDeviceList->statusOfDevice(driveRef()), 0u);
        QCOMPARE(GDT_TrayStatus(driveRef()), 1);
        QVERIFY(ctl_->layoutDstDriveButton->isEnabled());
        QVERIFY(!ctl_->windowIsSmall);
        QCOMPARE(ctl_->window()->size(), before);
        QVERIFY(!ctl_->busy());
        QVERIFY(!ctl_->layoutInUse());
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
        // One session with one data track: its place in the file.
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

  private slots:
    void initTestCase() {
        // As the application installs it at launch.
        tvx::appkit::ErrorManager::setSenseTextFunction([](const tvx::appkit::SenseBytes& s) {
            const MMC_SenseData sense{s.key, s.code, s.qualifier};
            char text[kSCS_MinTextBuffer] = {};
            SCS_GetStringFromSense(&sense, text);
            return QString::fromUtf8(text);
        });
    }
    void init() {
        tvx::test::failOnConnectWarnings();
        fake_ = std::make_unique<tvx::FakeClock>();
        scope_ = std::make_unique<tvx::ScopedClock>(*fake_);
        dir_ = std::make_unique<tvx::test::TempFolder>("burnwin");
        api_ = RecordingApi{};
        BaseLayoutWinCtlr::setBurnProcessApi(&api_);
        setters_ = SetterRecorder{};
        DataWinCtlr::setBurnSetterCalls(&setters_);
        statusPosts_ = 0;
    }
    void cleanup() {
        // A burn the test left running ends before the window goes.
        if (ctl_ && ctl_->currentAttempt()) ctl_->currentAttempt()->status().bForceQuit = true;
        tvx::appkit::Application::shared().reset();
        tvx::appkit::DocumentController::shared().reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        tvx::NotificationCenter::defaultCenter().removeObserver(statusToken_);
        delete g_updatedDeviceList;
        g_updatedDeviceList = nullptr;
        DC_RemoveDiscChangedCallback(rereadChangedDisc);
        DC_Term();
        tvx::RunLoop::current().pumpUntilIdle();
        bridge_.reset();
        machine_ = {};
        DC_SetBackend(nullptr);
        BaseLayoutWinCtlr::setBurnProcessApi(nullptr);
        DataWinCtlr::setBurnSetterCalls(nullptr);
        tvx::appkit::setPanelAnswerer({});
        scope_.reset();
        fake_.reset();
        dir_.reset();
    }

    void burnsADataLayoutToABlankCDR() {
        startBlankCDR();
        const QString photos = makePhotos();
        openWindow(photos);
        const QSize before = ctl_->window()->size();
        QVERIFY(ctl_->BSburnDisc(ctl_->layoutBurnOptionsButton));
        QVERIFY(ctl_->busy());
        QCOMPARE(g_updatedDeviceList->statusOfDevice(driveRef()), 3u);
        waitForOptions();
        shot("options-sheet");
        QVERIFY(!ctl_->BSsaoSwitch->isChecked());  // the data window's smart choice
        // The current speed's text stands whole inside its row, even at the last tick.
        const QRect speed = ctl_->BScurSpeedField->geometry();
        QVERIFY(speed.left() >= 0 && speed.right() < ctl_->BScurSpeedField->parentWidget()->width());
        ctl_->BSburnDiscButton->click();
        QVERIFY(ctl_->progressSheet->isVisible());
        QCOMPARE(g_updatedDeviceList->statusOfDevice(driveRef()), 2u);
        QVERIFY(ctl_->windowIsSmall);
        QCOMPARE(ctl_->window()->geometry().top(), ctl_->originalFrameSize.toRect().top());
        QVERIFY(ctl_->window()->width() >= ctl_->progressSheet->width());  // the sheet fits
        shot("progress-sheet");
        runToResult();
        shot("result-sheet");
        QVERIFY2(ctl_->ASMsgField->text().startsWith(tvx::appkit::guiMsg("Burn Complete")),
                 qPrintable(ctl_->ASMsgField->text()));
        QVERIFY(ctl_->ASMsgField->text().endsWith(ctl_->burnTime));
        QCOMPARE(ctl_->ASErrorTitleField->text(), tvx::appkit::guiMsg("No Errors"));
        QCOMPARE(api_.creates, 2);  // sizing, then the burn
        QCOMPARE(api_.deletes, 2);
        checkReadyAfterOk(before);
        if (QTest::currentTestFailed()) return;
        const QString out = exportDisc();
        checkIsoMatches(out + "/track01.iso", photos);
        if (QTest::currentTestFailed()) return;
        // A new Burn is accepted.
        drive()->insertMedium(tvx::simdrive::blankCDR(), true);
        tvx::RunLoop::current().pumpUntilIdle();
        QVERIFY(ctl_->BSburnDisc(nullptr));
        waitForOptions();
        ctl_->BScancelBurnOptionsButton->click();
        QCOMPARE(g_updatedDeviceList->statusOfDevice(driveRef()), 0u);
        QVERIFY(!ctl_->busy());
        // After OK the window closes.
        ctl_->window()->close();
        QTRY_VERIFY(!ctl_);
    }

    void theImageWriterStartsFromTheWaitTimer() {
        startBlankCDR();
        const QString photos = makePhotos();
        openWindow(photos);
        const QString image = QString::fromStdString(dir_->file("out.kcd"));
        chooseImageWriter(image);
        QVERIFY(ctl_->BSburnDisc(nullptr));
        QVERIFY(ctl_->waitForThreadTimer);
        QVERIFY(!ctl_->BSburnDisc(nullptr));  // a second Burn during the check
        QVERIFY(!ctl_->layoutDstDriveButton->isEnabled());
        QTRY_VERIFY(ctl_->currentAttempt()->threadsFinished.load());
        QCOMPARE(api_.creates, 1);
        QVERIFY(!ctl_->burnOptionSheet->isVisible());
        ctl_->waitForThreadTimer->fireNow();
        QVERIFY(!ctl_->waitForThreadTimer);
        QVERIFY(ctl_->progressSheet->isVisible());
        QCOMPARE(ctl_->PSburnSpeedField->text(), tvx::appkit::guiMsg("Max Speed"));
        const QString na = "(" + tvx::appkit::guiMsg("Not Available") + ")";
        QCOMPARE(ctl_->PSappCacheSizeField->text(), na);
        QCOMPARE(ctl_->PSrecorderCacheSizeField->text(), na);
        QCOMPARE(ctl_->PSburnDstDriveField->text(), tvx::appkit::guiMsg("CD Image Writer"));
        runToResult();
        QVERIFY(ctl_->ASMsgField->text().startsWith(tvx::appkit::guiMsg("Burn Complete")));
        ctl_->ASOkButton->click();
        QVERIFY(!ctl_->busy());
        QCOMPARE(api_.creates, 2);
        checkImageMatches(image, photos);
    }

    // What is in the drive decides the press: a busy drive and a closed disc are refused with one
    // alert each (the closed disc comes out), an appendable CD-RW and a blank DVD-R get their own
    // speeds and burn buttons.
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
            const char* title;  // the refusal, or nullptr: the options sheet opens
            const char* message;
            int tray;  // after a refusal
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
            tvx::RunLoop::current().pumpUntilIdle();
            const int beeps = tvx::appkit::Alert::beepCount();
            QVERIFY2(!ctl_->BSburnDisc(nullptr), r.name);
            QCOMPARE(tvx::appkit::Alert::beepCount(), beeps + 1);
            auto* alert = qobject_cast<tvx::appkit::Alert*>(tvx::appkit::currentSheet(ctl_->window()));
            QVERIFY2(alert, r.name);
            QCOMPARE(alert->property("tvxMessageKey").toString(), QString(r.title));
            QCOMPARE(alert->property("tvxInformativeKey").toString(), QString(r.message));
            QCOMPARE(GDT_TrayStatus(ref), r.tray);
            alert->done(0);
            QCoreApplication::processEvents();
            QVERIFY2(!tvx::appkit::currentSheet(ctl_->window()), r.name);  // nothing waits behind it
            QVERIFY(!ctl_->burnOptionSheet->isVisible());
            QVERIFY(!ctl_->busy() && !ctl_->layoutInUse());
        }
        QCOMPARE(api_.creates, 0);

        // An appendable CD-RW: CD-RW speeds, a session may be added, Ctrl+D burns and closes the disc.
        api_.failBurn = true;  // the settings are what matters here, not the burn
        drive()->insertMedium(tvx::simdrive::writtenDisc(Profile::CDRW, {{{data}}}, true), true);
        tvx::RunLoop::current().pumpUntilIdle();
        QVERIFY(ctl_->BSburnDisc(nullptr));
        waitForOptions();
        QCOMPARE(ctl_->deviceSpeed, g_updatedDeviceList->driveCDRWSpeed(index));
        QVERIFY(ctl_->BSburnSessionButton->isEnabled());
        ctl_->burnOptionSheet->activateWindow();
        QTest::keyClick(ctl_->burnOptionSheet, Qt::Key_D, Qt::ControlModifier);
        QVERIFY(ctl_->alertSheet->isVisible());
        QCOMPARE(setters_.of("CloseDisc"), std::vector<std::uint64_t>{1});
        ctl_->ASOkButton->click();

        // A blank DVD-R: session-at-once forced on, no session burn, Return burns the disc.
        drive()->insertMedium(tvx::simdrive::blankDVDR(), true);
        tvx::RunLoop::current().pumpUntilIdle();
        QVERIFY(ctl_->BSburnDisc(nullptr));
        waitForOptions();
        QCOMPARE(ctl_->deviceSpeed, g_updatedDeviceList->driveDVDRSpeed(index));
        QVERIFY(ctl_->BSsaoSwitch->isChecked() && !ctl_->BSsaoSwitch->isEnabled());
        QVERIFY(ctl_->useSAO);
        QVERIFY(!ctl_->BSburnSessionButton->isEnabled());
        QVERIFY(ctl_->BSburnDiscButton->isDefault());
        setters_.calls.clear();
        ctl_->BSburnDiscButton->click();
        QCOMPARE(setters_.of("SAO"), std::vector<std::uint64_t>{1});
        ctl_->ASOkButton->click();
    }

    // The burn start's setters as the engine gets them: an image file is never a test write (its
    // last Simulate is NO even with test write on); a session burn leaves the disc open, a disc
    // burn closes it.
    void theBurnStartGivesTheEngineItsSettings() {
        startBlankCDR();
        openWindow(makePhotos());
        api_.failBurn = true;
        const DC_DeviceRef ref = driveRef();
        const struct {
            const char* name;
            bool image;
            QPushButton* DataWinCtlr::*button;
            std::uint32_t type;
            std::vector<std::uint64_t> simulate, closeDisc;
        } rows[] = {
            {"image with test write", true, nullptr, 0x101, {1, 0}, {}},
            {"session with test write", false, &DataWinCtlr::BSburnSessionButton, 0x201, {1}, {}},
            {"disc", false, &DataWinCtlr::BSburnDiscButton, 0x201, {0}, {1}},
        };
        for (const auto& r : rows) {
            setters_.calls.clear();
            api_.types.clear();
            if (r.image) {
                chooseImageWriter(QString::fromStdString(dir_->file("set.kcd")));
            } else {
                ctl_->layoutDstDriveButton->setCurrentIndex(0);
                ctl_->LayoutUpdateDrive(ctl_->layoutDstDriveButton);
                drive()->insertMedium(tvx::simdrive::blankCDR(), true);
                tvx::RunLoop::current().pumpUntilIdle();
            }
            ctl_->simulateWrite = r.simulate.front() == 1;
            QVERIFY2(ctl_->BSburnDisc(nullptr), r.name);
            if (r.image) {
                QTRY_VERIFY(ctl_->currentAttempt()->threadsFinished.load());
                ctl_->waitForThreadTimer->fireNow();
            } else {
                waitForOptions();
                ctl_->BSsimulateSwitch->setChecked(ctl_->simulateWrite);
                ctl_->BStoggleSimulate(ctl_->BSsimulateSwitch);
                (ctl_.data()->*r.button)->click();
            }
            QVERIFY2(ctl_->alertSheet->isVisible(), r.name);
            QCOMPARE(api_.types.back(), r.type);
            QCOMPARE(setters_.calls.front(), (std::pair<std::string, std::uint64_t>(
                                                 "DstDevice", r.image ? tvx::gui::kImageWriterRef : ref)));
            QCOMPARE(setters_.of("Simulate"), r.simulate);
            QCOMPARE(setters_.of("CloseDisc"), r.closeDisc);
            ctl_->ASOkButton->click();
            QVERIFY(!ctl_->busy());
        }
    }

    // An earlier session merged into the root through the drawer's Session tab, a folder added,
    // then burned as the second session: the disc read from the new track's start holds both.
    void aMergedSessionBurnsAsTheSecondSession() {
        for (const char* tool : {"genisoimage", "isoinfo", "osirrox", "python3"})
            if (!tvx::test::onPath(tool)) QSKIP("genisoimage, isoinfo, osirrox or python3 missing");
        dir_->write("old/Docs/old.txt", "from the first session\n");
        dir_->write("old/only.txt", "only\n");
        QCOMPARE(tvx::test::run("genisoimage -quiet -J -V OLDVOL -o '" + dir_->file("s1.iso") + "' '" +
                                dir_->file("old") + "'"),
                 0);
        startMachine(R"({"drives": [{"device": "sr0", "medium": {"type": "cd-r", "appendable": true,
                        "sessions": [{"tracks": [{"file": "s1.iso"}]}]}}]})");
        openWindow(QString::fromStdString(dir_->mkdir("empty")));
        ctl_->layoutDstDriveButton->setCurrentIndex(0);
        ctl_->LayoutUpdateDrive(ctl_->layoutDstDriveButton);

        // The Session tab lists the disc's session, and keeps its list while the drive is busy.
        ctl_->dataOptionsButton->click();
        ctl_->ISO9660_iso9660TabView->setCurrentIndex(1);
        QCOMPARE(ctl_->ISO9660_iso9660TabView->currentWidget()->objectName(), QStringLiteral("Session"));
        QAbstractItemModel* sessions = ctl_->ISO9660_sessionLayout->model();
        QCOMPARE(sessions->rowCount(), 1);
        QCOMPARE(sessions->index(0, 1).data().toString(), QStringLiteral("OLDVOL"));
        g_updatedDeviceList->updateStatus(driveRef(), 3);
        ctl_->ISO9660_iso9660TabView->setCurrentIndex(0);
        ctl_->ISO9660_iso9660TabView->setCurrentIndex(1);
        QCOMPARE(sessions->rowCount(), 1);
        g_updatedDeviceList->updateStatus(driveRef(), 0);

        // Merged into the root, then new/ added beside it.
        ctl_->ISO9660_importToSwitch->button(1)->click();
        ctl_->ISO9660_sessionLayout->selectRow(0);
        ctl_->ISO9660_importButton->click();
        std::mt19937_64 rng(7);
        std::string bytes(70000, '\0');
        for (char& c : bytes) c = char(rng());
        dir_->write("new/fresh.bin", bytes);
        dir_->write("new/sub/note.txt", "second session\n");
        const QString added = QString::fromStdString(dir_->file("new"));
        tvx::appkit::setPanelAnswerer([&](const tvx::appkit::PanelRequest&) { return added; });
        ctl_->dataLayoutView->clearSelection();
        ctl_->addDataTrackButton->click();
        QVERIFY(ctl_->DLgetDataTreeRef()->GetRootNode()->FindChild("new"));

        QVERIFY(ctl_->BSburnDisc(nullptr));
        waitForOptions();
        QVERIFY(ctl_->BSburnSessionButton->isEnabled());
        ctl_->BSburnSessionButton->click();
        runToResult();
        QVERIFY2(ctl_->ASMsgField->text().startsWith(tvx::appkit::guiMsg("Burn Complete")),
                 qPrintable(ctl_->ASMsgField->text() + " " + ctl_->ASErrorTitleField->text()));
        ctl_->ASOkButton->click();

        const QString out = exportDisc();
        const QString start = sh("python3 -c 'import json,sys; t=json.load(open(sys.argv[1]))[\"tracks\"]; "
                                 "print(t[-1][\"start\"], "
                                 "len(t))' '" +
                                 out + "/manifest.json'")
                                  .trimmed();
        QVERIFY2(start.endsWith(" 2"), qPrintable(start));
        const QString lba = start.section(' ', 0, 0);
        const QString expect = QString::fromStdString(dir_->mkdir("expect"));
        QCOMPARE(
            tvx::test::run(("cp -r '" + dir_->file("old") + "/.' '" + expect.toStdString() + "' && cp -r '" +
                            dir_->file("new") + "' '" + expect.toStdString() + "/new'")),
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
    }

    void cancelDuringWriting() {
        startBlankCDR();
        openWindow(makePhotos());
        const QSize before = ctl_->window()->size();
        QVERIFY(ctl_->BSburnDisc(nullptr));
        waitForOptions();
        ctl_->BSburnDiscButton->click();
        ctl_->PSburnProgressCancelButton->click();
        QCOMPARE(ctl_->PSburnModeField->text(), tvx::appkit::guiMsg("Burn Cancelling"));
        QVERIFY(!ctl_->burnTimer);
        tvx::appkit::RepeatingTimer* cancelTimer = ctl_->cancelTimer;
        QVERIFY(cancelTimer);
        ctl_->PSburnProgressCancelButton->click();  // twice: one timer, one result
        QCOMPARE(ctl_->cancelTimer, cancelTimer);
        int results = 0;
        connect(ctl_->alertSheet, &QDialog::finished, this, [&] { ++results; });
        runToResult();
        QCOMPARE(ctl_->ASMsgField->text(), tvx::appkit::guiMsg("Burn Cancelled"));
        QVERIFY(!ctl_->cancelTimer);
        checkReadyAfterOk(before);
        QCOMPARE(results, 1);
    }

    void aWriteFaultGivesBurnError() {
        startBlankCDR(
            R"(, "faults": [{"opcode": 42, "key": 3, "asc": 12, "ascq": 0, "skip": 20, "count": -1}])");
        // Enough blocks that the 21st WRITE comes before the end.
        std::string bytes(8 << 20, '\x5a');
        dir_->write("photos/large.bin", bytes);
        openWindow(makePhotos());
        const QSize before = ctl_->window()->size();
        QVERIFY(ctl_->BSburnDisc(nullptr));
        waitForOptions();
        ctl_->BSburnDiscButton->click();
        runToResult();
        QCOMPARE(ctl_->ASMsgField->text(), tvx::appkit::guiMsg("Burn Error"));
        const std::int32_t code = ctl_->currentAttempt()->status().errorCode.load();
        QVERIFY(code != 0);
        QCOMPARE(ctl_->ASErrorTitleField->text(),
                 tvx::appkit::localizedString("EngineErrorMsgs", QString::number(std::int16_t(code))));
        const MMC_SenseData sense{3, 0x0C, 0};
        char text[kSCS_MinTextBuffer] = {};
        SCS_GetStringFromSense(&sense, text);
        QCOMPARE(ctl_->ASErrorMsgField->text(), QString::fromUtf8(text));
        checkReadyAfterOk(before);
    }

    void aBurnThatNeverStartsEndsAsFailed() {
        startBlankCDR();
        openWindow(makePhotos());
        const QSize before = ctl_->window()->size();
        api_.failBurn = true;
        QVERIFY(ctl_->BSburnDisc(nullptr));
        waitForOptions();
        ctl_->BSburnDiscButton->click();
        QVERIFY(ctl_->alertSheet->isVisible());  // at once, not after polling for flags that never come
        QCOMPARE(ctl_->ASMsgField->text(), tvx::appkit::guiMsg("Burn Error"));
        QCOMPARE(api_.deletes, 2);
        QVERIFY(!ctl_->burnTimer);
        checkReadyAfterOk(before);
    }

    void aFailedCreateKeepsTheOptionsOrEndsAnImageAttempt() {
        startBlankCDR();
        openWindow(makePhotos());
        QVERIFY(ctl_->BSburnDisc(nullptr));
        waitForOptions();
        api_.failCreate = true;
        ctl_->BSburnDiscButton->click();
        QVERIFY(ctl_->burnOptionSheet->isVisible());
        QVERIFY(!ctl_->progressSheet->isVisible());
        ctl_->BScancelBurnOptionsButton->click();
        QCOMPARE(g_updatedDeviceList->statusOfDevice(driveRef()), 0u);
        // An image attempt whose sizing gets no process ends and leaves no timer running.
        chooseImageWriter(QString::fromStdString(dir_->file("x.kcd")));
        QVERIFY(ctl_->BSburnDisc(nullptr));
        QTRY_VERIFY(!ctl_->currentAttempt());
        QVERIFY(!ctl_->waitForThreadTimer);
        QVERIFY(!ctl_->busy());
    }

    void refusalsBeepOnce() {
        startMachine(R"({"drives": [{"device": "sr0", "medium": {"type": "none"}}]})");
        openWindow(makePhotos());
        const struct {
            const char* title;
            std::function<void()> setUp;
        } cases[] = {
            {"Drive Busy",
             [] { g_updatedDeviceList->updateStatus(g_updatedDeviceList->getDeviceRefByIndex(0), 3); }},
            {"Media Not Found",
             [] { g_updatedDeviceList->updateStatus(g_updatedDeviceList->getDeviceRefByIndex(0), 0); }},
        };
        const DC_DeviceRef drive = driveRef();
        for (const auto& c : cases) {
            c.setUp();
            const int beeps = tvx::appkit::Alert::beepCount();
            QVERIFY(!ctl_->BSburnDisc(nullptr));
            QCOMPARE(tvx::appkit::Alert::beepCount(), beeps + 1);
            auto* alert = qobject_cast<tvx::appkit::Alert*>(tvx::appkit::currentSheet(ctl_->window()));
            QVERIFY(alert);
            QCOMPARE(alert->property("tvxMessageKey").toString(), QString(c.title));
            alert->done(0);
            QCoreApplication::processEvents();
            QVERIFY(!ctl_->busy());
        }
        // A disc copy: its source must be free, or its image chosen.
        ctl_->currentLayoutType = tvx::gui::kLayoutTypeCDCopy;
        ctl_->dstDriveRef = tvx::gui::kImageWriterRef;
        const struct {
            DC_DeviceRef source;
            const char* title;
            const char* message;
        } copies[] = {{drive, "Drive Busy", "Source Device In Use"},
                      {tvx::gui::kImageWriterRef, "Choose Source Image", "Select Image"}};
        g_updatedDeviceList->updateStatus(drive, 3);
        for (const auto& c : copies) {
            ctl_->srcDriveRef = c.source;
            const int beeps = tvx::appkit::Alert::beepCount();
            QVERIFY(!ctl_->BSburnDisc(nullptr));
            QCOMPARE(tvx::appkit::Alert::beepCount(), beeps + 1);
            auto* alert = qobject_cast<tvx::appkit::Alert*>(tvx::appkit::currentSheet(ctl_->window()));
            QVERIFY(alert);
            QCOMPARE(alert->property("tvxMessageKey").toString(), QString(c.title));
            QCOMPARE(alert->property("tvxInformativeKey").toString(), QString(c.message));
            alert->done(0);
            QCoreApplication::processEvents();
        }
        QCOMPARE(api_.creates, 0);
    }

    // Drives the rules know by name and by their answers: a write-continue model never writes
    // session-at-once, a drive without underrun protection never offers it.
    void theOptionsFollowTheDrive() {
        startMachine(
            R"({"drives": [{"device": "sr0", "vendor": "SONY", "product": "CD-RW  CRX140E", "revision": "1.0n",
                          "interconnect": "USB", "readsDVD": false, "bufe": false,
                          "medium": {"type": "blank-cd-r", "minutes": 80}}]})");
        openWindow(makePhotos());
        ctl_->BSsmartSwitch->setChecked(false);
        ctl_->BSsaoSwitch->setChecked(true);
        ctl_->useSAO = true;
        QVERIFY(ctl_->BSburnDisc(nullptr));
        waitForOptions();
        QVERIFY(!ctl_->BSsaoSwitch->isChecked());
        QVERIFY(!ctl_->BSsaoSwitch->isEnabled());
        QVERIFY(!ctl_->useSAO);
        QVERIFY(!ctl_->BSbufferUnderrunSwitch->isChecked());
        QVERIFY(!ctl_->BSbufferUnderrunSwitch->isEnabled());
        // Session-at-once off takes CD-Text with it; CD-Text on brings it back.
        ctl_->BSsaoSwitch->setEnabled(true);
        ctl_->BScdTextSwitch->setChecked(true);
        ctl_->BSToggleCDTextSwitch(ctl_->BScdTextSwitch);
        QVERIFY(ctl_->useSAO && ctl_->BSsaoSwitch->isChecked());
        ctl_->BSsaoSwitch->setChecked(false);
        ctl_->BStoggleUseSAO(ctl_->BSsaoSwitch);
        QVERIFY(!ctl_->useCDText && !ctl_->BScdTextSwitch->isChecked());
        ctl_->BScancelBurnOptionsButton->click();
    }

    void aSparseFileLargerThanTheDiscDoesNotFit() {
        startBlankCDR();
        dir_->mkdir("big");
        QVERIFY(::truncate(dir_->write("big/huge.bin", "").c_str(), 800LL * 1024 * 1024) == 0);
        openWindow(QString::fromStdString(dir_->file("big")));
        QVERIFY(ctl_->BSburnDisc(nullptr));
        QTRY_VERIFY(!ctl_->currentAttempt());
        auto* alert = qobject_cast<tvx::appkit::Alert*>(tvx::appkit::currentSheet(ctl_->window()));
        QVERIFY(alert);
        QCOMPARE(alert->property("tvxMessageKey").toString(), QStringLiteral("Not Enough Space"));
        QCOMPARE(g_updatedDeviceList->statusOfDevice(driveRef()), 0u);
        QVERIFY(ctl_->layoutDstDriveButton->isEnabled());
        alert->done(0);
    }

    // More than 3000 files: the check shows "Verifying Files" with a bar of one step per file, and
    // its Cancel gives the attempt up with nothing left behind.
    void aLargeLayoutShowsItsCheckAndCancelGivesUp() {
        startBlankCDR();
        dir_->mkdir("many");
        for (int i = 0; i < 3001; ++i) dir_->write("many/f" + std::to_string(i), "");
        openWindow(QString::fromStdString(dir_->file("many")));
        QFile::remove(QString::fromStdString(dir_->file("many/f7")));  // would be found missing
        QString shownTitle;
        int shownMaximum = -1;
        struct OnShow : QObject {
            std::function<void()> fn;
            bool eventFilter(QObject*, QEvent* e) override {
                if (e->type() == QEvent::Show) fn();
                return false;
            }
        } onShow;
        onShow.fn = [&] {
            shownTitle = ctl_->PSTitleField->text();
            shownMaximum = ctl_->PSprogressBar->maximum();
        };
        ctl_->PSWindow->installEventFilter(&onShow);
        {
            // The worker waits for the layout while the user presses Cancel.
            FS_ContentGuard hold(&ctl_->contentLock());
            QVERIFY(ctl_->BSburnDisc(nullptr));
            ctl_->PSImageCancel(ctl_->PSImageCancelButton);
        }
        const int posts = statusPosts_;
        QTRY_VERIFY(!ctl_->currentAttempt());
        ctl_->PSWindow->removeEventFilter(&onShow);
        QCOMPARE(shownTitle, tvx::appkit::guiMsg("Verifying Files"));
        QCOMPARE(shownMaximum, 3001);
        QVERIFY(!ctl_->PSWindow->isVisible());
        QVERIFY(!ctl_->missingFilesSheet->isVisible());
        QVERIFY(ctl_->missingFilesModel().empty());
        QCOMPARE(statusPosts_, posts + 1);
        QCOMPARE(g_updatedDeviceList->statusOfDevice(driveRef()), 0u);
        QVERIFY(ctl_->layoutDstDriveButton->isEnabled());
        QCOMPARE(api_.creates, 0);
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
        QVERIFY(ctl_->BSburnDisc(nullptr));
        QTRY_VERIFY(ctl_->missingFilesSheet->isVisible());
        shot("missing-files-sheet");
        QCOMPARE(ctl_->missingFilesView->model()->rowCount(), 2);
        QCOMPARE(ctl_->missingFilesCancelButton->text(), tvx::appkit::guiMsg("Cancel"));
        ctl_->missingFilesView->selectRow(0);
        QVERIFY(!doc_->isDocumentEdited());
        ctl_->missingFilesBrowseButton->click();
        QTRY_VERIFY(ctl_->missingFilesSheet->isVisible());
        QVERIFY(doc_->isDocumentEdited());  // a replacement is an edit
        QCOMPARE(ctl_->missingFilesView->model()->rowCount(), 1);
        QCOMPARE(ctl_->missingFilesCancelButton->text(), tvx::appkit::guiMsg("Cancel"));
        ctl_->missingFilesView->selectRow(0);
        ctl_->missingFilesDeleteButton->click();
        QCOMPARE(ctl_->missingFilesCancelButton->text(), tvx::appkit::guiMsg("OK"));
        ctl_->missingFilesCancelButton->click();
        waitForOptions();
        ctl_->BSburnDiscButton->click();
        runToResult();
        ctl_->ASOkButton->click();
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

    void missingFilesCancelGivesUpAndABrowseCancelChangesNothing() {
        startBlankCDR();
        const QString photos = makePhotos();
        dir_->write("photos/gone.txt", "g");
        openWindow(photos);
        QFile::remove(photos + "/gone.txt");
        tvx::appkit::setPanelAnswerer([](const tvx::appkit::PanelRequest&) { return QString(); });
        QVERIFY(ctl_->BSburnDisc(nullptr));
        QTRY_VERIFY(ctl_->missingFilesSheet->isVisible());
        ctl_->missingFilesView->selectRow(0);
        ctl_->missingFilesBrowseButton->click();
        QTRY_VERIFY(ctl_->missingFilesSheet->isVisible());
        QCOMPARE(ctl_->missingFilesView->model()->rowCount(), 1);
        const int posts = statusPosts_;
        ctl_->missingFilesCancelButton->click();
        QCOMPARE(statusPosts_, posts + 1);
        QCOMPARE(g_updatedDeviceList->statusOfDevice(driveRef()), 0u);
        QVERIFY(ctl_->layoutDstDriveButton->isEnabled());
        QVERIFY(ctl_->missingFilesModel().empty());
        QVERIFY(!ctl_->busy());
        QCOMPARE(api_.creates, 0);
    }

    void deletingEveryItemOfAnEmptiedLayoutLeavesTheDriveReady() {
        startBlankCDR();
        dir_->write("only/gone.txt", "g");
        openWindow(QString::fromStdString(dir_->file("only")));
        QFile::remove(QString::fromStdString(dir_->file("only/gone.txt")));
        QVERIFY(ctl_->BSburnDisc(nullptr));
        QTRY_VERIFY(ctl_->missingFilesSheet->isVisible());
        ctl_->missingFilesView->selectRow(0);
        ctl_->missingFilesDeleteButton->click();
        ctl_->missingFilesCancelButton->click();
        QCOMPARE(g_updatedDeviceList->statusOfDevice(driveRef()), 0u);
        QVERIFY(ctl_->layoutDstDriveButton->isEnabled());
        QVERIFY(!ctl_->busy());
    }

    void closingOrQuittingWhileBurningIsRefused() {
        startBlankCDR();
        openWindow(makePhotos());
        QVERIFY(ctl_->BSburnDisc(nullptr));
        QVERIFY(!ctl_->newButton->isEnabled());
        QVERIFY(!ctl_->layoutDstDriveButton->isEnabled());
        waitForOptions();
        ctl_->BSburnDiscButton->click();
        QVERIFY(ctl_->busy());
        const auto refusedWithAlert = [this] {
            auto* alert = qobject_cast<tvx::appkit::Alert*>(tvx::appkit::currentSheet(ctl_->window()));
            QVERIFY(alert);
            QCOMPARE(alert->property("tvxMessageKey").toString(), QStringLiteral("Busy Window Message"));
            alert->done(0);
            QCoreApplication::processEvents();
        };
        QVERIFY(!ctl_->window()->close());
        refusedWithAlert();
        tvx::appkit::Application::shared().requestQuit();
        QVERIFY(!tvx::appkit::Application::shared().isTerminating());
        refusedWithAlert();
        runToResult();
        ctl_->ASOkButton->click();
        QVERIFY(ctl_->newButton->isEnabled());
        ctl_->window()->close();
        QTRY_VERIFY(!ctl_);
    }

    void timersStartOnceAndTheWaitTimerKeepsItsFlag() {
        startBlankCDR();
        openWindow(makePhotos());
        ctl_->startBurnTimer();
        tvx::appkit::RepeatingTimer* t = ctl_->burnTimer;
        ctl_->startBurnTimer();
        QCOMPARE(ctl_->burnTimer, t);
        ctl_->stopBurnTimer();
        QVERIFY(!ctl_->burnTimer);
        chooseImageWriter(QString::fromStdString(dir_->file("t.kcd")));
        QVERIFY(ctl_->BSburnDisc(nullptr));
        QTRY_VERIFY(ctl_->currentAttempt()->threadsFinished.load());
        ctl_->startWaitForThreadTimer();  // running: the flag stays
        QVERIFY(ctl_->currentAttempt()->threadsFinished.load());
        ctl_->waitForThreadTimer->fireNow();
        QVERIFY(ctl_->progressSheet->isVisible());
        runToResult();
        ctl_->ASOkButton->click();
    }

    void waitingForABlankDisc() {
        startMachine(R"({"drives": [{"device": "sr0", "medium": {"type": "none"}}]})");
        openWindow(makePhotos());
        ctl_->dstDriveRef = driveRef();
        ctl_->singleDriveTempPath = QString::fromStdString(dir_->write("user-image.kcd", "mine"));
        const QString before = sh("sha256sum '" + ctl_->singleDriveTempPath + "'");
        ctl_->beginWaitForBlankDisc();
        QVERIFY(ctl_->PSWaitWindow->isVisible());
        ctl_->waitForDriveTimer->fireNow();
        QCOMPARE(ctl_->PSWaitTextField->text(), tvx::appkit::guiMsg("Waiting For Blank Disc"));
        // A closed disc goes out again.
        tvx::simdrive::TrackSource data;
        data.blocks = 300;
        drive()->insertMedium(tvx::simdrive::writtenDisc(tvx::simdrive::Profile::CDR, {{{data}}}, false),
                              true);
        tvx::RunLoop::current().pumpUntilIdle();
        ctl_->waitForDriveTimer->fireNow();
        QCOMPARE(ctl_->PSWaitTextField->text(), tvx::appkit::guiMsg("Insert Blank Media"));
        QCOMPARE(GDT_TrayStatus(driveRef()), 1);
        QVERIFY(ctl_->PSWaitWindow->isVisible());
        drive()->insertMedium(tvx::simdrive::blankCDRW(), true);
        tvx::RunLoop::current().pumpUntilIdle();
        ctl_->waitForDriveTimer->fireNow();
        QVERIFY(!ctl_->waitForDriveTimer);
        QVERIFY(ctl_->burnOptionSheet->isVisible());
        QVERIFY(ctl_->BSsaoSwitch->isChecked());
        QVERIFY(ctl_->BSburnDiscButton->isDefault());
        QCOMPARE(ctl_->deviceSpeed, g_updatedDeviceList->driveCDRWSpeed(0));
        ctl_->BScancelBurnOptionsButton->click();
        // A user's file named as the temporary image is never deleted by the wait's Cancel.
        ctl_->beginWaitForBlankDisc();
        ctl_->PSWaitCancelButton->click();
        QVERIFY(!ctl_->waitForDriveTimer);
        QCOMPARE(sh("sha256sum '" + ctl_->singleDriveTempPath + "'"), before);
        // Our own temporary image is.
        TempFolderMgr::Options o;
        o.cacheRoot = dir_->mkdir("cache");
        tmpFolderMgr = new TempFolderMgr("QORTVX_TEMPDIR_1456AHG", o);
        const std::optional<std::string> ours = tmpFolderMgr->getTempFilePathBySize(4096);
        QVERIFY(ours);
        ctl_->singleDriveTempPath = QString::fromStdString(*ours);
        ctl_->beginWaitForBlankDisc();
        ctl_->PSWaitCancelButton->click();
        QVERIFY(!QFile::exists(ctl_->singleDriveTempPath));
        delete tmpFolderMgr;
        tmpFolderMgr = nullptr;
    }
};

TVX_QTEST_MAIN(BurnFromWindowTest)
#include "BurnFromWindowTest.moc"
