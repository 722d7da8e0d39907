// The drive information panel over simulated drives: the fields of the shown drive, the chooser's
// titles and its keeping of the shown drive, status changes, and the database version it reads
// (compared with od's reading of the resolved file) or is handed by the updater.
#include <QComboBox>
#include <QLabel>
#include <QMainWindow>
#include <QProcess>
#include <QTest>

#include "GUI/DataModels/LayoutNotifications.h"
#include "GUI/Panels/DeviceInfoController.h"
#include "platform/notify/NotificationCenter.h"
#include "tests/GUI/Panels/PanelFixture.h"
#include "tests/support/QtTestMain.h"

using tvx::gui::DeviceInfoController;

namespace {

QString field(DeviceInfoController& c, const char* outlet) {
    return c.window()->findChild<QLabel*>(outlet)->text();
}

QString odVersion(const std::string& path) {
    QProcess p;
    p.start("od", {"-An", "-tu4", "-j6", "-N4", "--endian=little", QString::fromStdString(path)});
    p.waitForFinished(120000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

}  // namespace

class DeviceInfoTest : public QObject {
    Q_OBJECT

  private slots:
    void init() { tvx::test::failOnConnectWarnings(); }

    void showsTheFirstSupportedDriveAndItsCapabilities() {
        tvx::test::PanelWorld world;
        DeviceInfoController panel(world.where);
        panel.showWindow();
        auto* chooser = panel.window()->findChild<QComboBox*>("deviceDriveButton");
        QCOMPARE(chooser->count(), 3);
        QCOMPARE(chooser->itemText(0), QStringLiteral("1. TVXSIM DVD-RW SIMWRITER"));
        QCOMPARE(panel.shownDrive(), world.refOf("sr0"));
        QCOMPARE(field(panel, "deviceModelField"), QStringLiteral("1. TVXSIM DVD-RW SIMWRITER"));
        QCOMPARE(field(panel, "deviceInterfaceField"), QStringLiteral("ATAPI"));
        QCOMPARE(field(panel, "deviceFirmwareField"), QStringLiteral("1.00"));
        QCOMPARE(field(panel, "deviceCacheSizeField"), QStringLiteral("2 MB"));
        QCOMPARE(field(panel, "deviceStatusField"), tvx::appkit::guiMsg("Drive Ready"));
        // The records carry the default capabilities: speed flags 119 (CD) and 1 (DVD).
        QCOMPARE(field(panel, "deviceCDRWriteSpeeds"), QStringLiteral("1, 2, 4, 8, 10, 12"));
        QCOMPARE(field(panel, "deviceCDRWWriteSpeeds"), QStringLiteral("1, 2, 4, 8, 10, 12"));
        QCOMPARE(field(panel, "deviceDVDRWriteSpeeds"), QStringLiteral("1"));
        QCOMPARE(field(panel, "deviceDVDRWWriteSpeeds"), QStringLiteral("1"));

        // The second entry keeps its number in the list; a status change touches only the status.
        chooser->setCurrentIndex(1);
        emit chooser->activated(1);
        QCOMPARE(field(panel, "deviceModelField"), QStringLiteral("2. SONY CD-RW  CRX140E"));
        QCOMPARE(field(panel, "deviceInterfaceField"), QStringLiteral("USB"));
        const DC_DeviceRef sony = world.refOf("sr1");
        g_updatedDeviceList->updateStatus(sony, kDriveBurning);
        tvx::NotificationCenter::defaultCenter().post(tvx::gui::kDeviceStatusChangedNotification);
        QCOMPARE(field(panel, "deviceStatusField"), tvx::appkit::guiMsg("Drive Burning"));
        QCOMPARE(field(panel, "deviceModelField"), QStringLiteral("2. SONY CD-RW  CRX140E"));
        // Rebuilding the list keeps the shown drive.
        g_updatedDeviceList->updateDeviceList();
        QCOMPARE(panel.shownDrive(), sony);
        QCOMPARE(chooser->currentIndex(), 1);
        g_updatedDeviceList->updateStatus(sony, kDriveReady);
    }

    void anUnsupportedReaderAheadNeitherListsNorMovesTheSelection() {
        tvx::test::TempFolder tmp("tvx-machine");
        const std::string machine = tmp.write("m.json", R"({"drives": [
            {"device": "sr0", "kind": "reader", "vendor": "OLD", "product": "CD-ROM READER"},
            {"device": "sr1", "vendor": "TVXSIM", "product": "DVD-RW SIMWRITER"}]})");
        tvx::test::PanelWorld world(machine);
        // A drive that reports no buffer size.
        g_updatedDeviceList->withEntry(world.refOf("sr1"), [](DeviceItem& d) { d.bufferSizeKB = 0; });
        DeviceInfoController panel(world.where);
        panel.showWindow();
        auto* chooser = panel.window()->findChild<QComboBox*>("deviceDriveButton");
        QCOMPARE(chooser->count(), 1);
        QCOMPARE(chooser->itemText(0), QStringLiteral("2. TVXSIM DVD-RW SIMWRITER"));
        QCOMPARE(field(panel, "deviceModelField"), QStringLiteral("2. TVXSIM DVD-RW SIMWRITER"));
        QCOMPARE(field(panel, "deviceCacheSizeField"), tvx::appkit::guiMsg("Not Available"));
        panel.refreshDeviceList();
        QCOMPARE(panel.shownDrive(), world.refOf("sr1"));
    }

    void theDatabaseVersionIsReadFromTheResolvedFileOrHandedIn() {
        tvx::test::PanelWorld world;
        const std::string shipped = world.where.shippedFolder + "/Zava32.bdb";
        {
            DeviceInfoController panel(world.where);
            panel.showWindow();
            QCOMPARE(field(panel, "bdbVersionField"), odVersion(shipped));
            QCOMPARE(field(panel, "bdbVersionField"), QStringLiteral("41"));
            // The updater hands in the new version; the file is not read again.
            std::remove(shipped.c_str());
            panel.setCurrentBDBVersion(180);
            QCOMPARE(field(panel, "bdbVersionField"), QStringLiteral("180"));
            QVERIFY(!panel.getCurrentBDBVersion());
        }
        // A file cut inside the version, a damaged version (never shown as a negative number),
        // and no file at all.
        auto damaged = tvx::bdb::encodeDatabase(41, tvx::test::PanelWorld::defaultRecords());
        damaged[9] = 0xFD;
        for (const std::string& bytes : {std::string("\x88\x88\xB7\xBD\x00\x10\x01", 7),
                                         std::string(damaged.begin(), damaged.end()), std::string()}) {
            if (bytes.empty())
                std::remove(shipped.c_str());
            else
                world.tmp.write("shipped/Zava32.bdb", bytes);
            DeviceInfoController panel(world.where);
            panel.showWindow();
            QCOMPARE(field(panel, "bdbVersionField"), tvx::appkit::guiMsg("Not Available"));
        }
    }

    void withNoDriveTheFieldsAreEmpty() {
        tvx::test::TempFolder tmp("tvx-machine");
        tvx::test::PanelWorld world(tmp.write("m.json", R"({"drives": []})"));
        DeviceInfoController panel(world.where);
        panel.showWindow();
        QCOMPARE(panel.shownDrive(), DC_DeviceRef(0));
        QCOMPARE(field(panel, "deviceModelField"), QString());
        QCOMPARE(field(panel, "deviceCDRWriteSpeeds"), QString());
        panel.closeDeviceInfo();
        QVERIFY(!panel.window()->isVisible());
        // Escape and Ctrl+W put it away as its Close button does.
        for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(QKeySequence::Close)}) {
            panel.showWindow();
            QVERIFY(QTest::qWaitForWindowActive(panel.window()));
            QTest::keySequence(panel.window(), keys);
            QVERIFY2(!panel.window()->isVisible(), qPrintable(keys.toString()));
        }
    }
};

TVX_QTEST_MAIN(DeviceInfoTest)
#include "DeviceInfoTest.moc"
