// A burn that ends while its window is not the active one is told to the desktop: the notice
// reaches the notification server (a stand-in owning its name on the test's session bus) and names
// the layout and the result. A burn watched to its end gets only the sound.
#include <QComboBox>
#include <QDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>

#include "GUI/DataModels/DeviceListManager.h"
#include "GUI/LayoutKinds.h"
#include "GUI/Window/LayoutDocument.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/DocumentController.h"
#include "platform/appkit/Panels.h"
#include "platform/appkit/RepeatingTimer.h"
#include "platform/appkit/RunLoopBridge.h"
#include "platform/appkit/Strings.h"
#include "platform/core/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/simdrive/DriveDescription.h"
#include "tests/GUI/WindowHarness.h"
#include "tests/support/NotificationStandIn.h"
#include "tests/support/QtTestMain.h"
#include "tests/support/TempFolder.h"

using tvx::gui::LayoutWindow;

// init() puts up a whole application around a fake clock and a machine without drives, and
// cleanup() takes it down in an order its parts depend on. openLayout() prepares a Data CD window
// through its own controls, and burn() drives that window from its burn button to the result. The
// test burns twice this way and reads one notice, so what decides the outcome is which window is
// active when a burn ends.
class BurnNoticeTest : public QObject {
    Q_OBJECT

    std::unique_ptr<tvx::FakeClock> fake_;
    // Built on *fake_, so it is declared after it and reset before it; the other order would leave
    // it referring to a clock that is gone.
    std::unique_ptr<tvx::ScopedClock> scope_;
    // Filled from a description with an empty drive list. Its backend is what DC_SetBackend()
    // gets, so the burns here can go to an image file alone.
    tvx::simdrive::LoadedDrives machine_;
    std::unique_ptr<tvx::appkit::RunLoopBridge> bridge_;
    std::unique_ptr<tvx::test::TempFolder> dir_;

    // A Data CD layout named `name` holding a small folder, to be burned to an image file.
    LayoutWindow* openLayout(const QString& name) {
        LayoutWindow* c = tvx::test::openUntitled("Data CD");
        // QVERIFY leaves a function with a bare return, which a function returning a pointer
        // cannot have, so failed set-up ends the run through qFatal instead.
        if (!c) qFatal("no Data CD window");
        // The notice's summary begins with this name: "Holiday" is expected back as "Holiday: "
        // and the result text.
        c->document()->setDisplayName(name);
        QWidget* w = c->window();
        // The Add panel is answered with the folder around this file, QFileInfo::path() dropping
        // "beach.jpg", so the layout receives Photos with 20,000 bytes in it.
        const QString photo =
            QString::fromStdString(dir_->write("Photos/beach.jpg", std::string(20000, 'b')));
        tvx::appkit::setPanelAnswerer(
            [photo](const tvx::appkit::PanelRequest&) { return QFileInfo(photo).path(); });
        const bool added = tvx::test::click(w, "addDataTrackButton");
        auto* drives = tvx::test::find<QComboBox>(w, "layoutDstDriveButton");
        // The destination is picked by position: the image file has to stay the last entry of the
        // pop-up. The pointer is tested first because count() is read through it.
        const bool chosen = drives && tvx::test::choose(drives, drives->count() - 1);
        const QString image = QString::fromStdString(dir_->file(name.toStdString() + ".kcd"));
        // One answerer serves whichever panel opens, so the folder's answer must be replaced
        // before the image button is clicked. The file is named after the layout, giving
        // Watched.kcd and Holiday.kcd, and the two burns never share an image.
        tvx::appkit::setPanelAnswerer([image](const tvx::appkit::PanelRequest&) { return image; });
        const bool destination = tvx::test::click(w, "layoutChangeImageButton");
        tvx::appkit::setPanelAnswerer({});
        if (!added || !chosen || !destination) qFatal("the layout could not be set up");
        c->document()->setDocumentEdited(false);
        return c;
    }

    // Burns the layout to its image file; `elsewhere` is the window the person works in meanwhile.
    void burn(LayoutWindow* c, QWidget* elsewhere) {
        QWidget* w = c->window();
        c->showWindow();
        // The window has to be active before the burn starts. A watched burn depends on it staying
        // so to the end, and the other case needs a real change of window later.
        QVERIFY(QTest::qWaitForWindowActive(w, 60000));
        QVERIFY(tvx::test::click(w, "layoutBurnOptionsButton"));
        // An alert here would mean the burn was refused; the message then gives the key of the
        // sheet that came up.
        QVERIFY2(!tvx::test::alertOn(w), qPrintable(tvx::test::sheetKey(w)));
        QVERIFY(tvx::test::timer(c, "waitForThreadTimer"));
        // The comma expression fires the timer by hand on each poll and then yields whether the
        // progress sheet is shown, so the wait goes forward without the timer coming due by
        // itself.
        QTRY_VERIFY_WITH_TIMEOUT(
            (tvx::test::fire(c, "waitForThreadTimer"), tvx::test::shownSheet(w, "progressSheet")), 60000);
        // The other window is activated once the progress sheet is up: the burn begins in the
        // active window and ends in an inactive one.
        if (elsewhere) {
            elsewhere->show();
            elsewhere->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(elsewhere, 60000));  // slow under a sanitizer at load
        }
        QVERIFY(tvx::test::runToResult(c, w, 300000));
        // Compared by its beginning, since the result text may go on after the phrase; the
        // notice's body is checked the same way.
        QVERIFY(tvx::test::resultText(w).startsWith(tvx::appkit::guiMsg("Burn Complete")));
        QVERIFY(tvx::test::click(w, "ASOkButton"));
        if (elsewhere) elsewhere->hide();
    }

  private slots:
    void init() {
        tvx::test::failOnConnectWarnings();
        fake_ = std::make_unique<tvx::FakeClock>();
        scope_ = std::make_unique<tvx::ScopedClock>(*fake_);
        dir_ = std::make_unique<tvx::test::TempFolder>("burn-notice");
        std::string error;
        QVERIFY2(
            tvx::simdrive::loadDriveDescription(R"({"drives": []})", dir_->path(), machine_, &error, *fake_),
            error.c_str());
        // The backend is set before DC_Init(), and the run loop is pumped once the bridge exists,
        // so whatever start-up has queued is handled before the device list is made.
        DC_SetBackend(machine_.backend);
        DC_Init(nullptr);
        bridge_ = std::make_unique<tvx::appkit::RunLoopBridge>(tvx::RunLoop::current());
        tvx::RunLoop::current().pumpUntilIdle();
        DeviceListManager::Options o;
        // The manager looks its texts up by std::string and wants one back, while guiMsg() takes a
        // C string and gives a QString.
        o.text = [](const std::string& key) { return tvx::appkit::guiMsg(key.c_str()).toStdString(); };
        o.database = tvx::bdb::Locations{TVX_BINARY_DIR "/resources", ""};
        // A global with no owner of its own: cleanup() deletes it and sets it to null before the
        // next test makes another.
        g_updatedDeviceList = new DeviceListManager(std::move(o));
        tvx::appkit::DocumentController::shared().registerType(
            {QStringLiteral("Data CD"),
             QStringLiteral("tvxd"),
             [] {
                 return new tvx::gui::LayoutDocument(
                     [] { return tvx::gui::makeLayoutWindow(tvx::gui::LayoutKind::Data); });
             },
             {}});
    }
    void cleanup() {
        tvx::appkit::Application::shared().reset();
        tvx::appkit::DocumentController::shared().reset();
        // Objects given to deleteLater() wait for an event loop. They are deleted here, while the
        // device list and the backend they may still use exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        delete g_updatedDeviceList;
        g_updatedDeviceList = nullptr;
        DC_Term();
        // Pumped after DC_Term() and before the bridge goes, so work queued by the shutdown still
        // has its way through.
        tvx::RunLoop::current().pumpUntilIdle();
        bridge_.reset();
        machine_ = {};
        DC_SetBackend(nullptr);
        scope_.reset();
        fake_.reset();
        dir_.reset();
    }

    void aBurnEndingUnseenIsToldToTheDesktop() {
        tvx::test::NotificationStandIn server;
        QVERIFY2(server.ready(), "the stand-in could not own org.freedesktop.Notifications");
        QWidget elsewhere;
        elsewhere.setWindowTitle("another window");
        elsewhere.resize(200, 100);
        // Watched to its end: the sound alone. Then one that ends while the person works
        // elsewhere; the server's first notice is that one's (a notice of the first would come
        // before it).
        burn(openLayout("Watched"), nullptr);
        burn(openLayout("Holiday"), &elsewhere);
        // With no notice the text "none" is not JSON, so the object comes out empty and the
        // summary comparison below fails instead of the test reading a missing value.
        const std::string line = server.nextNotice().value_or("none");
        const QJsonObject notice = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
        const QString complete = tvx::appkit::guiMsg("Burn Complete");
        QCOMPARE(notice["summary"].toString(), "Holiday: " + complete);
        QVERIFY2(notice["body"].toString().startsWith(complete), line.c_str());
        QCOMPARE(notice["app"].toString(), QStringLiteral("Torvane X"));
        QCOMPARE(notice["icon"].toString(), QStringLiteral("torvanex"));
        // The hints arrive as a list of their names, so this shows that the hint was sent and says
        // nothing of its value.
        QVERIFY(notice["hints"].toArray().contains(QStringLiteral("desktop-entry")));
    }
};

// The moc output is included below because the Q_OBJECT class is declared in a .cpp file and the
// generated code has to see its definition.
TVX_QTEST_MAIN(BurnNoticeTest)
#include "BurnNoticeTest.moc"
