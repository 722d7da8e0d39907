// The drive-database updater against a python3 HTTPS server on 127.0.0.1 with a certificate made at
// test time: the outcome each answer gives, at the first tick after the download and never before,
// what becomes of the installed file, the drive panel's version, a download given up, and a drive
// connected afterwards that only the new database names.
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>

#include "GUI/Common/TVXDefaults.h"
#include "GUI/Panels/DBUpdaterWindowController.h"
#include "GUI/Panels/DeviceInfoController.h"
#include "platform/appkit/RepeatingTimer.h"
#include "platform/appkit/UserDefaults.h"
#include "tests/GUI/Panels/PanelFixture.h"
#include "tests/support/HttpsTestServer.h"
#include "tests/support/QtTestMain.h"

using tvx::gui::DBUpdaterWindowController;

namespace {

std::vector<std::uint8_t> database(std::uint32_t version, const char* vendor = "NEWCO",
                                   const char* model = "DVD-RW NEW") {
    tvx::bdb::Record r;
    r.vendor = vendor;
    r.model = model;
    return tvx::bdb::encodeDatabase(version, std::vector<tvx::bdb::Record>{r});
}

std::string readAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

ino_t inodeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

QString status(DBUpdaterWindowController& c) {
    return c.connectPanel()->findChild<QLabel*>("textField")->text();
}

// Calls `look` before each event the main thread handles: one pass of the event loop may take in
// the download's end and a real tick of the timer together, so a check between passes comes late.
class BeforeEachEvent : public QObject {
  public:
    explicit BeforeEachEvent(std::function<void()> look) : look_(std::move(look)) {
        QCoreApplication::instance()->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject*, QEvent*) override {
        look_();
        return false;
    }

  private:
    std::function<void()> look_;
};

}  // namespace

class DBUpdaterTest : public QObject {
    Q_OBJECT
    tvx::test::HttpsTestServer* server_ = nullptr;

    void setAddress(const std::string& url, bool trusted = true) {
        auto& d = tvx::appkit::UserDefaults::standard();
        d.setString(TVXDriveDatabaseURLKey, url);
        if (trusted)
            d.setString(TVXDriveDatabaseCAFileKey, server_->caFile());
        else
            d.remove(TVXDriveDatabaseCAFileKey);
        d.synchronize();
    }

    // Runs one update to its end and answers the status line after the first tick.
    QString runUpdate(DBUpdaterWindowController& c) {
        auto* update = c.window()->findChild<QPushButton*>("updateButton");
        if (!update || !update->isVisible() || !update->isEnabled()) return "no Update button";
        QTest::mouseClick(update, Qt::LeftButton);
        if (!c.progressTimer()) return "no timer";
        auto* bar = c.connectPanel()->findChild<QProgressBar*>("progressBar");
        if (!bar->isVisible()) return "no bar while it works";
        // The result waits for the tick: right after the download's end is handled, before any
        // further event (a tick among them), the line still reads as downloading.
        std::optional<QString> atTheEnd;
        const auto look = [&] {
            if (!atTheEnd && c.isDone()) atTheEnd = status(c);
        };
        {
            BeforeEachEvent watch(look);
            if (!QTest::qWaitFor([&] { return c.isDone(); }, 30000)) return "the download never ended";
        }
        look();
        if (*atTheEnd != tvx::appkit::guiMsg("Downloading BDB")) return "shown before the tick: " + *atTheEnd;
        // The tick, unless the timer's own came first.
        if (c.progressTimer()) c.progressTimer()->fireNow();
        if (c.progressTimer()) return "timer still running";
        if (c.connectPanel()->findChild<QPushButton*>("okButton")->text() != tvx::appkit::guiMsg("OK"))
            return "no OK button";
        // The outcome is said alone: no bar stays, empty, under it.
        if (bar->isVisible()) return "a bar under the outcome";
        // The whole line shows, however many lines it wraps onto.
        auto* line = c.connectPanel()->findChild<QLabel*>("textField");
        if (line->height() < line->heightForWidth(line->width())) return "clipped: " + status(c);
        return status(c);
    }

  private slots:
    void initTestCase() {
        server_ = new tvx::test::HttpsTestServer;
        QVERIFY2(server_->running(), "the loopback HTTPS server did not start");
    }
    void cleanupTestCase() { delete server_; }
    void init() {
        tvx::test::failOnConnectWarnings();
        tvx::appkit::UserDefaults::reset();
        tvx::gui::registerDefaults();
    }

    void eachAnswerGivesItsOutcome_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("replaced");
        const QString noNet = "Check Internet Connection", failed = "BDB Update Failed";
        QTest::newRow("42") << "/files/42" << true << "BDB Updated Successfully" << true;
        QTest::newRow("41") << "/files/41" << true << "BDB Already Updated" << false;
        QTest::newRow("40") << "/files/40" << true << "BDB Already Updated" << false;
        QTest::newRow("404") << "/status/404" << true << noNet << false;
        QTest::newRow("302") << "/redirect/42" << true << noNet << false;
        QTest::newRow("empty") << "/empty" << true << noNet << false;
        QTest::newRow("no listener") << "nobody" << true << noNet << false;
        QTest::newRow("untrusted") << "/files/42" << false << noNet << false;
        QTest::newRow("http") << "http" << true << noNet << false;
        QTest::newRow("truncated") << "/truncated" << true << noNet << false;
        QTest::newRow("wrong magic") << "/files/badmagic" << true << failed << false;
        QTest::newRow("half record") << "/files/halfrecord" << true << failed << false;
        QTest::newRow("oversized") << "/huge" << true << failed << false;
        // Databases that would lock every later download out, or leave every drive without its
        // record.
        QTest::newRow("no records") << "/files/norecords" << true << failed << false;
        QTest::newRow("no end marker") << "/files/noend" << true << failed << false;
        QTest::newRow("implausible version") << "/files/huge-version" << true << failed << false;
    }
    void eachAnswerGivesItsOutcome() {
        QFETCH(QString, path);
        QFETCH(bool, trusted);
        QFETCH(QString, key);
        QFETCH(bool, replaced);
        tvx::test::TempFolder tmp("tvx-updater");
        const tvx::bdb::Locations where{tmp.mkdir("shipped"), tmp.mkdir("user")};
        // The installed database is a per-user copy of version 41 over a shipped one of 30.
        tmp.write("shipped/Zava32.bdb", database(30));
        const std::string installed = tmp.write("user/Zava32.bdb", database(41));
        const std::string before = readAll(installed);
        const ino_t inode = inodeOf(installed);
        for (int v : {40, 41, 42}) server_->serve(std::to_string(v), database(std::uint32_t(v)));
        auto bad = database(42);
        bad[3] = 0;
        server_->serve("badmagic", bad);
        // A second record cut by the end of the file.
        auto half = database(42);
        half.resize(tvx::bdb::kHeaderSize + tvx::bdb::kRecordSize);
        const std::vector<std::uint8_t> part(half.begin() + tvx::bdb::kHeaderSize,
                                             half.begin() + tvx::bdb::kHeaderSize + 60);
        half.insert(half.end(), part.begin(), part.end());
        server_->serve("halfrecord", half);
        server_->serve("norecords", tvx::bdb::encodeDatabase(42, {}));
        auto noEnd = database(42);
        noEnd.resize(noEnd.size() - tvx::bdb::kRecordSize);
        server_->serve("noend", noEnd);
        server_->serve("huge-version", database(0x7FFFFFFF));

        std::string url = server_->url(path.toStdString());
        if (path == "nobody") url = "https://127.0.0.1:1/files/42";
        if (path == "http") url = "http://127.0.0.1:" + std::to_string(server_->port()) + "/files/42";
        setAddress(url, trusted);

        DBUpdaterWindowController updater({where, 60000});
        g_deviceInfoController = new tvx::gui::DeviceInfoController(where);
        g_deviceInfoController->showWindow();
        updater.showWindow();
        QCOMPARE(runUpdate(updater), tvx::appkit::guiMsg(key.toUtf8().constData()));
        QVERIFY(tvx::test::saveShot(updater.connectPanel(), tvx::test::shotFolder() + "/updater-" +
                                                                QTest::currentDataTag() + ".png"));
        const QString shownVersion =
            g_deviceInfoController->window()->findChild<QLabel*>("bdbVersionField")->text();
        delete g_deviceInfoController;
        g_deviceInfoController = nullptr;
        if (replaced) {
            QCOMPARE(readAll(installed), readAll(server_->serve("42", database(42))));
            QVERIFY(inodeOf(installed) != inode);
            QCOMPARE(shownVersion, QStringLiteral("42"));
        } else {
            QCOMPARE(readAll(installed), before);
            QCOMPARE(inodeOf(installed), inode);
            QCOMPARE(shownVersion, QStringLiteral("41"));
        }
        QCOMPARE(std::distance(std::filesystem::directory_iterator(where.userFolder), {}), 1);
    }

    void aSilentServerRunsIntoTheTimeOut() {
        tvx::test::TempFolder tmp("tvx-updater");
        const tvx::bdb::Locations where{tmp.mkdir("shipped"), tmp.file("user")};
        const std::string shipped = tmp.write("shipped/Zava32.bdb", database(41));
        setAddress(server_->url("/slow"));
        DBUpdaterWindowController updater({where, 2000});
        updater.showWindow();
        QElapsedTimer clock;
        clock.start();
        // While the download runs the window is busy.
        QTimer::singleShot(200, &updater, [&] { QVERIFY(updater.busy()); });
        QCOMPARE(runUpdate(updater), tvx::appkit::guiMsg("Check Internet Connection"));
        QVERIFY(!updater.busy());
        QVERIFY(clock.elapsed() >= 1900);
        QVERIFY(clock.elapsed() < 15000);
        QVERIFY(!std::filesystem::exists(where.userFolder));
    }

    void withoutAnyDatabaseTheFirstOneIsCreated() {
        tvx::test::TempFolder tmp("tvx-updater");
        const tvx::bdb::Locations where{tmp.mkdir("shipped"), tmp.file("data/torvanex")};
        server_->serve("1", database(1));
        setAddress(server_->url("/files/1"));
        DBUpdaterWindowController updater({where, 60000});
        updater.showWindow();
        QCOMPARE(runUpdate(updater), tvx::appkit::guiMsg("BDB Updated Successfully"));
        QCOMPARE(readAll(where.userFolder + "/Zava32.bdb"), readAll(server_->serve("1", database(1))));
    }

    void aFolderThatIsALinkOrAFileIsNeverWritten() {
        for (bool link : {true, false}) {
            tvx::test::TempFolder tmp("tvx-updater");
            const std::string elsewhere = tmp.mkdir("elsewhere");
            const tvx::bdb::Locations where{tmp.mkdir("shipped"), tmp.file("user")};
            tmp.write("shipped/Zava32.bdb", database(41));
            if (link)
                tmp.symlink(elsewhere, "user");
            else
                tmp.write("user", std::string("a file"));
            server_->serve("42", database(42));
            setAddress(server_->url("/files/42"));
            DBUpdaterWindowController updater({where, 60000});
            updater.showWindow();
            QCOMPARE(runUpdate(updater), tvx::appkit::guiMsg("BDB Update Failed"));
            QVERIFY(std::filesystem::is_empty(elsewhere));
            if (link)
                QVERIFY(std::filesystem::is_symlink(tmp.file("user")));
            else
                QCOMPARE(readAll(tmp.file("user")), std::string("a file"));
        }
    }

    // Cancel, Escape and the sheet's close box give a download up at once, even one a silent server
    // holds: nothing is installed and the window goes; the next update starts afresh.
    void cancellingStopsTheTransferAtOnceAndANewDriveIsSupportedAfterAnUpdate() {
        tvx::test::TempFolder tmp("tvx-machine");
        tvx::test::PanelWorld world(tmp.write("m.json", R"({"drives": []})"));
        const std::string installed = world.where.userFolder + "/Zava32.bdb";
        const std::vector<std::function<void(DBUpdaterWindowController&)>> ways = {
            [](DBUpdaterWindowController& c) {
                c.connectPanel()->findChild<QPushButton*>("okButton")->click();
            },
            [](DBUpdaterWindowController& c) { QTest::keyClick(c.connectPanel(), Qt::Key_Escape); },
            [](DBUpdaterWindowController& c) { c.connectPanel()->close(); },
        };
        setAddress(server_->url("/silent"));
        DBUpdaterWindowController updater({world.where, 60000});
        for (const auto& giveUp : ways) {
            updater.showWindow();
            updater.updateDatabaseFile();
            QTRY_COMPARE(status(updater), tvx::appkit::guiMsg("Downloading BDB"));
            QElapsedTimer clock;
            clock.start();
            giveUp(updater);
            QVERIFY(!updater.connectPanel()->isVisible());
            QVERIFY(!updater.window()->isVisible());
            QVERIFY(!updater.progressTimer());
            QTRY_VERIFY_WITH_TIMEOUT(!updater.busy(), 10000);
            QVERIFY2(clock.elapsed() < 10000, "the transfer waited for the server");
            QVERIFY(!updater.isDone());
            QVERIFY(!std::filesystem::exists(installed));
        }

        server_->serve("42", database(42));
        setAddress(server_->url("/files/42"));
        updater.showWindow();
        QCOMPARE(runUpdate(updater), tvx::appkit::guiMsg("BDB Updated Successfully"));

        // A drive connected now takes its record from the new file.
        tvx::device::SimDriveConfig c;
        c.deviceName = "sr5";
        c.properties.authoring = true;
        c.properties.vendor = "NEWCO";
        c.properties.product = "DVD-RW NEW";
        tvx::simdrive::SimDriveSpec spec;
        spec.vendor = "NEWCO";
        spec.product = "DVD-RW NEW";
        c.target = std::make_shared<tvx::simdrive::SimMmcDrive>(spec, world.fake);
        world.machine.backend->plugDrive(c);
        world.pump();
        g_updatedDeviceList->updateDeviceList();
        QCOMPARE(g_updatedDeviceList->numberOfAllDrives(), 3);
        QVERIFY(g_updatedDeviceList->isSupportedDrive(0));
    }
};

TVX_QTEST_MAIN(DBUpdaterTest)
#include "DBUpdaterTest.moc"
