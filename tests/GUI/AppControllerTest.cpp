// Start-up and shut-down of the application: the splash runs on a timer while the event loop
// works, launch files and hand-overs open in order, New shows the chooser, About, the quit road
// with its drive release and its refusal while a window works, and the preferences left behind.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <atomic>

#include "GUI/AppController.h"
#include "GUI/Common/TVXDefaults.h"
#include "GUI/Erase/EraseController.h"
#include "GUI/Panels/DBUpdaterWindowController.h"
#include "GUI/Panels/DiscInfoController.h"
#include "GUI/ZXLayoutWinCtlr.h"
#include "engine/burn/drivedb/SupportedDriveDB.h"
#include "engine/device/DeviceConnection.h"
#include "engine/device/SenseTexts.h"
#include "platform/appkit/Alert.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/Document.h"
#include "platform/appkit/DocumentController.h"
#include "platform/appkit/ErrorManager.h"
#include "platform/appkit/MainMenu.h"
#include "platform/appkit/Strings.h"
#include "platform/appkit/UserDefaults.h"
#include "platform/appkit/Worker.h"
#include "platform/appkit/Workspace.h"
#include "platform/simdrive/DriveDescription.h"
#include "tests/GUI/WindowHarness.h"
#include "tests/support/HttpsTestServer.h"
#include "tests/support/QtTestMain.h"

using tvx::appkit::Application;
using tvx::appkit::DocumentController;
using tvx::gui::AppController;

namespace {

QString run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(120000);
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
}

QString writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

}  // namespace

class AppControllerTest : public QObject {
    Q_OBJECT
    tvx::simdrive::LoadedDrives machine_;
    std::unique_ptr<AppController> app_;
    QList<DC_DeviceRef> released_;
    QStringList openedAtStart_;

    void makeApp(std::optional<tvx::bdb::Locations> database = {}) {
        std::string error;
        QVERIFY(tvx::simdrive::loadDriveDescriptionFile(
            TVX_SOURCE_DIR "/platform/simdrive/examples/machine.json", machine_, &error));
        AppController::Options o;
        o.backend = machine_.backend;
        o.releaseDrive = [this](DC_DeviceRef ref) { released_ << ref; };
        o.database = std::move(database);
        AppController::initialize();
        app_ = std::make_unique<AppController>(o);
        Application::shared().setDelegate(app_.get());
    }
    QMainWindow* chooserWindow() { return app_->getLayoutCtlr() ? app_->getLayoutCtlr()->window() : nullptr; }
    int documentWindows() {
        int n = 0;
        for (auto* d : DocumentController::shared().documents())
            for (auto* c : d->windowControllers()) n += c->isWindowLoaded() && c->window()->isVisible();
        return n;
    }

  private slots:
    void init() {
        tvx::test::failOnConnectWarnings();
        tvx::appkit::UserDefaults::reset();
        released_.clear();
    }
    void cleanup() {
        Application::shared().reset();
        app_.reset();
        machine_ = {};
        DC_SetBackend(nullptr);
        QFile::remove(QString::fromStdString(tvx::appkit::UserDefaults::standard().path()));
        tvx::appkit::UserDefaults::reset();
    }

    void aFreshUserReadsTheRegisteredDefaults() {
        AppController::initialize();
        using namespace tvx::gui;
        QVERIFY(!boolDefault(TVXSkipSplashBoolKey));
        QVERIFY(!boolDefault(TVXNoPopUpDrawerKey));
        QVERIFY(boolDefault(TVXTestSrcSpeedKey));
        QCOMPARE(intDefault(TVXTestSrcPromptKey), 0);
        QCOMPARE(intDefault(TVXCacheSizeKey), 2048);
        QVERIFY(boolDefault(TVXAudioSwapToHDKey));
        QVERIFY(boolDefault(TVXMP3DefaultKey));
        QCOMPARE(mp3Quality(), 0);
        QCOMPARE(mp3BitRate(), 128);
        QCOMPARE(mp3Channels(), 2);
        QCOMPARE(colorDefault(TVXBorderColor), (tvx::prefs::Rgba{1, 0, 0, 1}));
        QVERIFY(stringArrayDefault(TVXArrayOfUnselectedDrivesKey).empty());
        // What the encoder takes from values a hand-edited file may hold.
        const struct {
            const char* key;
            int stored;
            int (*read)();
            int expected;
        } rules[] = {
            {TVXMP3QualityKey, 7, mp3Quality, 0},   {TVXMP3QualityKey, 2, mp3Quality, 2},
            {TVXMP3ChannelKey, 0, mp3Channels, 2},  {TVXMP3ChannelKey, 1, mp3Channels, 1},
            {TVXMP3BitRateKey, 0, mp3BitRate, 128}, {TVXMP3BitRateKey, 192, mp3BitRate, 192},
        };
        for (const auto& r : rules) {
            setIntDefault(r.key, r.stored);
            QCOMPARE(r.read(), r.expected);
        }
        tvx::appkit::UserDefaults::standard().setString(TVXCacheSizeKey, "4096");
        QCOMPARE(intDefault(TVXCacheSizeKey), 2048);
        // Damaged sizes are held to what the panel offers: a burn never asks for terabytes.
        const struct {
            const char* key;
            int stored;
            int expected;
        } damaged[] = {
            {TVXCacheSizeKey, -5, kMinCacheSizeKB}, {TVXCacheSizeKey, 1 << 30, kMaxCacheSizeKB},
            {TVXCacheSizeKey, 4096, 4096},          {TVXMP3BitRateKey, 100000, kMaxMp3BitRate},
            {TVXMP3BitRateKey, 8, kMinMp3BitRate},
        };
        for (const auto& c : damaged) {
            setIntDefault(c.key, c.stored);
            QCOMPARE(c.key == TVXCacheSizeKey ? intDefault(c.key) : mp3BitRate(), c.expected);
        }
    }

    // An unreadable preferences file is kept aside and the person is told, in an alert.
    void anUnreadablePreferencesFileIsToldInAnAlert() {
        const QString file = QString::fromStdString(tvx::appkit::UserDefaults::standard().path());
        QDir().mkpath(QFileInfo(file).path());
        writeFile(file, "<plist><dict><key>Cache Size Button</key><integer>-5</int");
        tvx::appkit::UserDefaults::reset();
        makeApp();
        tvx::gui::setBoolDefault(TVXSkipSplashBoolKey, true);
        Application::shared().finishLaunching({});
        QVERIFY(chooserWindow()->isVisible());
        auto shown = []() -> tvx::appkit::Alert* {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName() == QLatin1String("preferencesUnreadableAlert") && w->isVisible())
                    return qobject_cast<tvx::appkit::Alert*>(w);
            return nullptr;
        };
        QTRY_VERIFY(shown());
        tvx::appkit::Alert* alert = shown();
        QCOMPARE(alert->property("tvxMessageKey").toString(),
                 QStringLiteral("Preferences Unreadable Message"));
        const QString aside = QString::fromStdString(tvx::appkit::UserDefaults::standard().setAsidePath());
        QVERIFY(QFile::exists(aside));
        QVERIFY(alert->informativeText().contains(aside));
        QTest::keyClick(alert, Qt::Key_Return);
        QTRY_VERIFY(!alert->isVisible());
    }

    // Opening an Audio CD window shows the swap setting and writes nothing; the person's change
    // of it is written.
    void anAudioWindowWritesOnlyWhatThePersonChanges() {
        makeApp();
        Application::shared().finishLaunching({});
        app_->getLayoutCtlr()->finishSplash();
        chooserWindow()->findChild<QToolButton*>("audioCDBtn")->click();
        auto* doc = DocumentController::shared().documents().first();
        QWidget* window = doc->windowControllers().first()->window();
        QVERIFY(window->isVisible());
        const QString file = QString::fromStdString(tvx::appkit::UserDefaults::standard().path());
        QVERIFY(!QFile::exists(file));
        window->findChild<QPushButton*>("audioOptionsButton")->click();
        auto* swap = window->findChild<QCheckBox*>("Audio_Option_SwapToHardDriveSwitch");
        QVERIFY(swap && swap->isVisible() && swap->isChecked());
        QTest::mouseClick(swap, Qt::LeftButton, {}, QPoint(8, swap->height() / 2));
        QVERIFY(run("plistutil", {"-i", file}).contains("Swap Audio Tracks To Harddrive"));
        QVERIFY(!tvx::gui::boolDefault(TVXAudioSwapToHDKey));
        doc->close();
    }

    void launchShowsTheSplashWhileDriveEventsArriveThenTheChooser() {
        makeApp();
        Application::shared().finishLaunching({});
        QWidget* splash = app_->getLayoutCtlr()->splashScreenPanel();
        QVERIFY(splash && splash->isVisible());
        QVERIFY(!chooserWindow()->isVisible());
        QVERIFY(!app_->launchFinished());
        QVERIFY(g_updatedDeviceList);
        const int before = g_updatedDeviceList->numberOfAllDrives();
        tvx::device::SimDriveConfig c;
        c.deviceName = "sr7";
        c.properties.authoring = true;
        machine_.backend->plugDrive(c);
        QTRY_COMPARE(g_updatedDeviceList->numberOfAllDrives(), before + 1);
        QVERIFY(splash->isVisible());  // the hot-plug arrived during the splash
        app_->getLayoutCtlr()->finishSplash();
        QVERIFY(!splash->isVisible());
        QVERIFY(chooserWindow()->isVisible());
        QVERIFY(app_->launchFinished());
    }

    void skippingTheSplashShowsTheChooserAtOnce() {
        AppController::initialize();
        tvx::gui::setBoolDefault(TVXSkipSplashBoolKey, true);
        makeApp();
        Application::shared().finishLaunching({});
        QVERIFY(chooserWindow()->isVisible());
        QVERIFY(!app_->getLayoutCtlr()->splashScreenPanel());
    }

    void aLaunchByDocumentOpensOnlyItAndHandOversWaitForStartProgram() {
        tvx::test::TempFolder dir;
        const QByteArray layout =
            "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Signature</key>"
            "<string>QOR TVX 9988</string></dict></plist>";
        const QString a = writeFile(QString::fromStdString(dir / "a.tvxd"), layout);
        const QString b = writeFile(QString::fromStdString(dir / "b.tvxa"), layout);
        makeApp();
        QStringList order;
        QObject scope;
        connect(&DocumentController::shared(), &DocumentController::documentsChanged, &scope, [&] {
            for (auto* d : DocumentController::shared().documents())
                if (!order.contains(d->filePath())) order << d->filePath();
        });
        app_->handOff({b});  // a later launch's files, while this one starts
        Application::shared().finishLaunching({a});
        QVERIFY(!app_->getLayoutCtlr()->splashScreenPanel());
        QVERIFY(!chooserWindow()->isVisible());
        QCOMPARE(order, QStringList({a, b}));
        QCOMPARE(documentWindows(), 2);
        // New with a layout window in front shows the chooser, not an untitled document.
        app_->newDocument();
        QVERIFY(chooserWindow()->isVisible());
        QCOMPARE(DocumentController::shared().documents().size(), 2);
    }

    // The alert that a file could not be opened is a sheet of the window in front, active, centred
    // on it and saying what is wrong with the file: at launch over the chooser that shows instead,
    // later over the layout window the person works in.
    void aDamagedLayoutIsToldInFrontOfTheWindowShowing_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>";
        QTest::newRow("empty") << QByteArray() << "Layout File Empty";
        QTest::newRow("cut in a tag") << head + "<key>Signature</key><str"
                                      << "Layout File Truncated";
        QTest::newRow("cut in a value") << head + "<key>Signature</key><string>QOR TV"
                                        << "Layout File Truncated";
        QTest::newRow("garbage") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) << "Layout File Damaged";
        QTest::newRow("wrong kind") << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\"><rect/></svg>")
                                    << "Layout File Wrong Kind";
        QTest::newRow("a list, no layout")
            << QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>")
            << "Layout File Wrong Kind";
    }
    void aDamagedLayoutIsToldInFrontOfTheWindowShowing() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        tvx::test::TempFolder dir;
        const QString file = writeFile(QString::fromStdString(dir / "Broken.tvxd"), bytes);
        makeApp();
        const auto alertInFront = [&](QWidget* window) -> tvx::appkit::Alert* {
            auto* alert = qobject_cast<tvx::appkit::Alert*>(QApplication::activeModalWidget());
            if (!alert || !alert->isVisible()) return nullptr;
            [&] {
                QCOMPARE(alert->objectName(), QStringLiteral("openFailedAlert"));
                QCOMPARE(alert->text(), tvx::appkit::formatString(tvx::appkit::guiMsg("Open Failed Message"),
                                                                  {QStringLiteral("Broken.tvxd")}));
                QCOMPARE(alert->informativeText(), tvx::appkit::guiMsg(reason.toUtf8().constData()));
                QVERIFY(alert->parentWidget() && alert->parentWidget()->window() == window);
                QCOMPARE(alert->windowModality(), Qt::WindowModal);
                QTRY_COMPARE(QApplication::activeWindow(), alert);
                QVERIFY(window->frameGeometry().contains(alert->frameGeometry().center()));
            }();
            return QTest::currentTestFailed() ? nullptr : alert;
        };
        Application::shared().finishLaunching({file});
        QVERIFY(chooserWindow()->isVisible());
        QCOMPARE(DocumentController::shared().documents().size(), 0);
        tvx::appkit::Alert* alert = alertInFront(chooserWindow());
        QVERIFY(alert);
        QPointer<tvx::appkit::Alert> shown(alert);
        QTest::keyClick(alert, Qt::Key_Escape);
        QTRY_VERIFY(!shown);
        QVERIFY(chooserWindow()->isVisible());

        // Opened again from a layout window in front: the alert is that window's sheet.
        QVERIFY(tvx::test::click(chooserWindow(), "dataCDBtn"));
        QCOMPARE(DocumentController::shared().documents().size(), 1);
        QWidget* layout =
            DocumentController::shared().documents().first()->windowControllers().first()->window();
        layout->activateWindow();  // the person works in it
        QVERIFY(QTest::qWaitForWindowActive(layout));
        app_->applicationOpenFile(file);
        QCOMPARE(DocumentController::shared().documents().size(), 1);
        alert = alertInFront(layout);
        QVERIFY(alert);
        QVERIFY(QTest::qWaitForWindowExposed(alert));
        shown = alert;
        QTest::mouseClick(alert->buttons().first(), Qt::LeftButton);
        QTRY_VERIFY(!shown);
        QVERIFY(layout->isVisible() && !QApplication::activeModalWidget());
    }

    void menusEngineErrorsAndHelpPages() {
        makeApp();
        // The engine's sense texts reach the error alerts.
        const MMC_SenseData sense{3, 0x0C, 0};
        char text[kSCS_MinTextBuffer] = {};
        SCS_GetStringFromSense(&sense, text);
        QString title, message;
        const tvx::appkit::SenseBytes bytes{3, 0x0C, 0};
        tvx::appkit::ErrorManager::errorStrings(-1177, &bytes, &title, &message);
        QCOMPARE(message, QString::fromUtf8(text));
        QVERIFY(!message.isEmpty());
        // The panels' items open their panels. The Help menu holds About and no page that does not
        // exist: the table's pages are on a host that never resolves, so they are left out.
        QMainWindow window;
        tvx::appkit::MainMenu::shared().install(&window);
        auto item = [&](const char* name) { return window.menuBar()->findChild<QAction*>(name); };
        QVERIFY(item("About Menu Item") && item("About Menu Item")->isEnabled());
        for (const char* page : {"TVX Home Page Menu Item", "QOR Home Page Menu Item", "QOR FAQ Menu Item",
                                 "Software Update Menu Item", "Tech Support Menu Item"})
            QVERIFY2(!item(page), page);
        QVERIFY(item("Preferences Menu Item")->isEnabled());
        QVERIFY(item("Disc Info Menu Item")->isEnabled());
        QVERIFY(item("Erase Menu Item")->isEnabled());
        item("Erase Menu Item")->trigger();
        QVERIFY(g_eraseController && g_eraseController->window()->isVisible());
        QCOMPARE(item("Quit Menu Item")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    }

    void aboutShowsTheVersionAndTheDatabaseVersion() {
        tvx::test::TempFolder tmp("tvx-about");
        const tvx::bdb::Locations where{tmp.mkdir("shipped"), tmp.mkdir("user")};
        tvx::bdb::Record drive;
        drive.vendor = "TVXSIM";
        drive.model = "WRITER";
        const std::vector<std::uint8_t> database = tvx::bdb::encodeDatabase(73, {&drive, 1});
        tmp.write("shipped/Zava32.bdb", database);
        makeApp(where);
        app_->showAbout();
        QVERIFY(app_->aboutPanel()->isVisible());
        QCOMPARE(app_->aboutPanel()->findChild<QLabel*>("mainVersion")->text(), "v" + QStringLiteral("0.1"));
        auto* line = app_->aboutPanel()->findChild<QLabel*>("BDBVersion");
        QCOMPARE(line->text(), QStringLiteral("Drive database version 73"));
        // A database the program cannot trust tells no version: a header cut before the version's
        // end, and a damaged version (read signed, it would show as a negative number).
        std::vector<std::uint8_t> damaged = database;
        damaged[9] = 0xFD;
        for (const std::string& file :
             {std::string("\x88\x88\xB7\xBD\x00\x10\x49", 7), std::string(damaged.begin(), damaged.end())}) {
            tmp.write("shipped/Zava32.bdb", file);
            app_->showAbout();
            QCOMPARE(line->text(), QStringLiteral("Drive database version unknown"));
        }
        app_->aboutPanel()->close();
    }

    void quitReleasesEveryRealDriveOnceThenEndsTheDeviceLayer() {
        makeApp();
        tvx::gui::setIntDefault(TVXTestSrcPromptKey, 1);  // the user's one setting
        Application::shared().finishLaunching({});
        app_->getLayoutCtlr()->finishSplash();
        DC_Device* list = nullptr;
        const short n = DC_GetConnectedDeviceList(&list);
        QList<DC_DeviceRef> expected;
        for (short i = 0; i < n; ++i) expected << list[i].deviceRef;
        std::free(list);
        QCOMPARE(expected.size(), 3);
        QSignalSpy terminated(&Application::shared(), &Application::terminated);
        Application::shared().requestQuit();
        QCOMPARE(terminated.size(), 1);
        QCOMPARE(released_, expected);
        QVERIFY(!released_.contains(kDC_ImageDeviceRef));
        QCOMPARE(DC_GetConnectedDeviceList(&list), short(0));  // the layer has ended
        std::free(list);
        // Registered defaults never reach the file; the user's setting does.
        const QString file = QString::fromStdString(tvx::appkit::UserDefaults::standard().path());
        const QString dump =
            run("python3",
                {"-c", "import plistlib,sys; print(sorted(plistlib.load(open(sys.argv[1],'rb'))))", file});
        QCOMPARE(dump.trimmed(), QStringLiteral("['Test Source Drive Speed Prompt User']"));
        QVERIFY(!run("plistutil", {"-i", file}).contains("Cache Size Button"));
    }

    // Without a stand-in for the release step, quit gives up what a burn still holds.
    void quitLeavesNoDriveHeldExclusively() {
        std::string error;
        QVERIFY(tvx::simdrive::loadDriveDescriptionFile(
            TVX_SOURCE_DIR "/platform/simdrive/examples/machine.json", machine_, &error));
        AppController::initialize();
        tvx::gui::setBoolDefault(TVXSkipSplashBoolKey, true);
        AppController::Options o;
        o.backend = machine_.backend;
        app_ = std::make_unique<AppController>(o);
        Application::shared().setDelegate(app_.get());
        Application::shared().finishLaunching({});
        DC_Device* list = nullptr;
        QCOMPARE(DC_GetConnectedDeviceList(&list), short(3));
        const DC_DeviceRef held = list[1].deviceRef;
        std::free(list);
        QCOMPARE(DC_LockDevice(held, 1), tvx::Status(0));
        QVERIFY(machine_.backend->heldExclusively(machine_.paths[1]));
        Application::shared().requestQuit();
        QVERIFY(Application::shared().hasTerminated());
        for (const auto& path : machine_.paths) QVERIFY(!machine_.backend->heldExclusively(path));
    }

    void quitIsRefusedWhileAWindowWorksAndNothingIsReleased() {
        makeApp();
        tvx::gui::setBoolDefault(TVXSkipSplashBoolKey, true);
        Application::shared().finishLaunching({});
        QString error;
        auto* doc = DocumentController::shared().openUntitledDocumentOfType("Data CD", true, &error);
        auto* controller = doc->windowControllers().first();
        std::atomic<bool> release{false};
        auto* worker = new tvx::appkit::Worker(controller, controller->busyCounter());
        worker->start([&] {
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        QVERIFY(controller->busy());
        QSignalSpy refused(&Application::shared(), &Application::quitRefused);
        Application::shared().requestQuit();
        QCOMPARE(refused.size(), 1);
        QVERIFY(released_.isEmpty());
        QVERIFY(!Application::shared().hasTerminated());
        auto* alert = qobject_cast<tvx::appkit::Alert*>(tvx::appkit::currentSheet(controller->window()));
        QVERIFY(alert);
        QCOMPARE(alert->property("tvxMessageKey").toString(), QStringLiteral("Busy Window Message"));
        QCOMPARE(alert->property("tvxInformativeKey").toString(), QStringLiteral("Busy Window Info"));
        QVERIFY(alert->text().contains(controller->window()->windowTitle().remove("[*]")));
        // Closing the busy window is refused the same way.
        controller->window()->close();
        QVERIFY(controller->window()->isVisible());
        release = true;
        QTRY_VERIFY(!controller->busy());
        alert->close();
    }

    // The application's keys are typed into whatever has the focus: a panel without a menu bar, and a
    // sheet over a layout window. Ctrl+I from the erase panel opens Disc Information; Ctrl+Q from a
    // sheet quits.
    void applicationKeysWorkFromPanelsAndSheets() {
        makeApp();
        tvx::gui::setBoolDefault(TVXSkipSplashBoolKey, true);
        Application::shared().finishLaunching({});
        const auto typeInto = [](QWidget* window, int key) {
            window->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(window));
            QWidget* focus = QApplication::focusWidget();
            QTest::keyClick(focus && focus->window() == window ? focus : window, Qt::Key(key),
                            Qt::ControlModifier);
            QCoreApplication::processEvents();
        };
        app_->showErasePanel();
        QWidget* erase = g_eraseController->window();
        QVERIFY(erase->isVisible());
        typeInto(erase, Qt::Key_I);
        QVERIFY(app_->discInfoPanel() && app_->discInfoPanel()->window()->isVisible());

        QString error;
        auto* doc = DocumentController::shared().openUntitledDocumentOfType("Data CD", true, &error);
        QVERIFY2(doc, qPrintable(error));
        QMainWindow* window = doc->windowControllers().first()->window();
        auto* sheet = new tvx::appkit::Alert(window);
        sheet->setMessageKey("Blank Name Title");
        sheet->setButtonKeys({QStringLiteral("OK")});
        sheet->beginSheet(window);
        QVERIFY(sheet->isVisible());
        QSignalSpy terminated(&Application::shared(), &Application::terminated);
        typeInto(sheet, Qt::Key_Q);
        QCOMPARE(terminated.size(), 1);
    }

    // A download that a silent server holds does not hold the quit: it is given up at once.
    void quitGivesUpADownloadThatASilentServerHolds() {
        tvx::test::HttpsTestServer server;
        QVERIFY(server.running());
        makeApp();
        tvx::gui::setBoolDefault(TVXSkipSplashBoolKey, true);
        auto& d = tvx::appkit::UserDefaults::standard();
        d.setString(TVXDriveDatabaseURLKey, server.url("/silent"));
        d.setString(TVXDriveDatabaseCAFileKey, server.caFile());
        Application::shared().finishLaunching({});
        app_->showDBUpdaterPanel();
        g_dbUpdaterController->window()->findChild<QPushButton*>("updateButton")->click();
        QTRY_VERIFY(server.requests().find("GET /silent") != std::string::npos);
        QVERIFY(g_dbUpdaterController->busy());
        QElapsedTimer clock;
        clock.start();
        QSignalSpy terminated(&Application::shared(), &Application::terminated);
        Application::shared().requestQuit();
        QCOMPARE(terminated.size(), 1);
        Application::shared().reset();
        app_.reset();  // joins the download's thread
        QVERIFY2(clock.elapsed() < 10000, "the quit waited for the server");
    }

    void closingTheLastWindowQuitsButAnEditedDocumentAsksFirst() {
        makeApp();
        tvx::gui::setBoolDefault(TVXSkipSplashBoolKey, true);
        Application::shared().finishLaunching({});
        QString error;
        chooserWindow()->findChild<QToolButton*>("audioCDBtn")->click();
        QVERIFY(!chooserWindow()->isVisible());
        auto* doc = DocumentController::shared().documents().first();
        doc->setDocumentEdited(true);
        QWidget* window = doc->windowControllers().first()->window();
        window->close();
        auto* ask = qobject_cast<tvx::appkit::Alert*>(tvx::appkit::currentSheet(window));
        QVERIFY(ask);
        QCOMPARE(ask->property("tvxButtonKeys").toStringList(),
                 QStringList({"Save", "Don't Save", "Cancel"}));
        ask->buttons().last()->click();  // Cancel
        QVERIFY(window->isVisible());
        QVERIFY(!Application::shared().hasTerminated());
        window->close();
        ask = qobject_cast<tvx::appkit::Alert*>(tvx::appkit::currentSheet(window));
        QVERIFY(ask);
        // Don't Save by its key.
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(ask));
        QTest::keyClick(ask, Qt::Key_D, Qt::ControlModifier);
        QTRY_VERIFY(Application::shared().hasTerminated());
        QCOMPARE(released_.size(), 3);
    }
};

TVX_QTEST_MAIN(AppControllerTest)
#include "AppControllerTest.moc"
