// The disc information panel over simulated drives: the audio CD of sr1 against cd-info's reading
// of its export, its CD-Text sheet, a busy drive, a DVD after a CD, drives leaving, and the tray.
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QMainWindow>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTest>

#include "GUI/DataModels/LayoutNotifications.h"
#include "GUI/Panels/DiscInfoController.h"
#include "platform/appkit/Alert.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/simdrive/DiscExport.h"
#include "tests/GUI/Panels/PanelFixture.h"
#include "tests/GUI/WindowHarness.h"
#include "tests/support/QtTestMain.h"

using tvx::gui::DiscInfoController;

namespace {

QString field(DiscInfoController& c, const char* outlet) {
    return c.window()->findChild<QLabel*>(outlet)->text();
}
QPushButton* button(DiscInfoController& c, const char* outlet) {
    return c.window()->findChild<QPushButton*>(outlet);
}
QString cell(QTableView* view, int row, const char* column) {
    auto* model = view->model();
    for (int c = 0; c < model->columnCount(); ++c)
        if (model->headerData(c, Qt::Horizontal, Qt::UserRole).toString() == QLatin1String(column))
            return model->index(row, c).data().toString();
    return QStringLiteral("<no column %1>").arg(column);
}
void choose(DiscInfoController& c, int item) {
    auto* chooser = tvx::test::named<QComboBox>(c.window(), tvx::appkit::guiMsg("Drive Chooser"));
    chooser->setCurrentIndex(item);
    emit chooser->activated(item);
}

// cd-info's track list of a cue sheet: number, start LBA and whether audio; the lead-out as 170.
struct CdInfoTrack {
    int number;
    int lba;
};
QList<CdInfoTrack> cdInfoTracks(const QString& cue) {
    QProcess p;
    p.start("cd-info", {"--no-device-info", "--no-cddb", "--cue-file=" + cue});
    p.waitForFinished(120000);
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    QList<CdInfoTrack> tracks;
    static const QRegularExpression line(QStringLiteral("^\\s*(\\d+): \\d\\d:\\d\\d:\\d\\d\\s+(\\d+) "),
                                         QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(out); it.hasNext();) {
        const auto m = it.next();
        tracks.push_back({m.captured(1).toInt(), m.captured(2).toInt()});
    }
    return tracks;
}

}  // namespace

class DiscInfoTest : public QObject {
    Q_OBJECT

  private slots:
    void init() { tvx::test::failOnConnectWarnings(); }

    void anAudioCDReadsAsCdInfoReadsItsExport() {
        tvx::test::PanelWorld world;
        DiscInfoController panel;
        panel.showWindow();
        auto* chooser = panel.window()->findChild<QComboBox*>("srcDrive");
        QCOMPARE(chooser->itemText(1), QStringLiteral("2. SONY CD-RW  CRX140E @ USB"));
        choose(panel, 1);
        QCOMPARE(panel.shownDrive(), world.refOf("sr1"));
        QCOMPARE(field(panel, "discType"), tvx::appkit::guiMsg("Audio Disc"));
        QCOMPARE(field(panel, "discStatus"), tvx::appkit::guiMsg("Closed Disc"));
        QCOMPARE(field(panel, "numSessions"), QStringLiteral("1"));
        QCOMPARE(field(panel, "numTracks"), QStringLiteral("2"));
        QCOMPARE(panel.shownBlockSize(), 2352u);
        QVERIFY(button(panel, "cdTextButton")->isEnabled());
        QVERIFY(!button(panel, "extractButton")->isEnabled());
        auto* table = panel.window()->findChild<QTableView*>("discInfoLayout");
        QCOMPARE(table->model()->rowCount(), 2);
        QCOMPARE(cell(table, 0, "StartAdd"), QStringLiteral("00:02:00"));
        QCOMPARE(cell(table, 0, "Length"), QStringLiteral("03:00:00"));

        // Starts, lengths and sessions as cd-info reads the disc's export.
        tvx::test::TempFolder out("tvx-export");
        const auto& drive = world.machine.drives.at(world.pathOf("sr1"));
        std::string error;
        QVERIFY2(
            tvx::simdrive::exportDisc(*drive->mediumSnapshot(), drive->writeRecord(), out.path(), &error),
            error.c_str());
        const QList<CdInfoTrack> tracks = cdInfoTracks(QString::fromStdString(out.file("disc.cue")));
        QCOMPARE(tracks.size(), 3);  // two tracks and the lead-out
        panel.window()->findChild<QCheckBox*>("detailSwitch")->click();
        for (int row = 0; row < 2; ++row) {
            QCOMPARE(cell(table, row, "Track"), QString::number(tracks[row].number));
            QCOMPARE(cell(table, row, "StartAdd"), QString::number(tracks[row].lba));
            QCOMPARE(cell(table, row, "Length"), QString::number(tracks[row + 1].lba - tracks[row].lba));
            QCOMPARE(cell(table, row, "Session"), row == 0 ? QStringLiteral("1") : QString());
        }

        // A selected row enables extraction.
        table->selectRow(1);
        QCOMPARE(panel.selectedTrackNumber(), 2);
        QVERIFY(button(panel, "extractButton")->isEnabled());
    }

    // A mixed-mode CD: with "Show block addresses" off every track's start and length read in
    // minutes, seconds and frames, the data track's as the audio track's; ticked with a click, in
    // blocks.
    void aDataTrackReadsInMinutesAsAudioTracksDo() {
        tvx::test::TempFolder dir("tvx-mixed");
        const std::string machine = dir.write("mixed.json", R"({"drives": [
          {"device": "sr0", "vendor": "TVXSIM", "product": "DVD-RW SIMWRITER", "medium": {"type": "cd-r",
           "sessions": [{"tracks": [{"blocks": 30000}, {"audio": true, "blocks": 9000}]}]}}]})");
        tvx::test::PanelWorld world(machine);
        DiscInfoController panel;
        panel.showWindow();
        choose(panel, 0);
        auto* table = panel.window()->findChild<QTableView*>("discInfoLayout");
        QCOMPARE(table->model()->rowCount(), 2);
        const auto cells = [&](int row) {
            return cell(table, row, "StartAdd") + " " + cell(table, row, "Length");
        };
        // The audio track follows the data track and its 150-block gap.
        QCOMPARE(cells(0), QStringLiteral("00:02:00 06:40:00"));
        QCOMPARE(cells(1), QStringLiteral("06:44:00 02:00:00"));
        QVERIFY(tvx::test::saveShot(panel.window(), tvx::test::shotFolder() + "/disc-info-mixed.png"));
        auto* blocks = panel.window()->findChild<QCheckBox*>("detailSwitch");
        QVERIFY(!blocks->isChecked());
        QVERIFY(tvx::test::click(blocks));
        QCOMPARE(cells(0), QStringLiteral("0 30000"));
        QCOMPARE(cells(1), QStringLiteral("30150 9000"));
        QVERIFY(tvx::test::click(blocks));
        QCOMPARE(cells(0), QStringLiteral("00:02:00 06:40:00"));
    }

    void theCDTextSheetShowsTheDiscAndEachTrack() {
        tvx::test::PanelWorld world;
        DiscInfoController panel;
        panel.showWindow();
        choose(panel, 1);
        button(panel, "cdTextButton")->click();
        QDialog* sheet = panel.cdTextSheet();
        QVERIFY(sheet->isVisible());
        auto* view = sheet->findChild<QTableView*>("cdTextDisplayView");
        QCOMPARE(view->model()->rowCount(), 3);
        QCOMPARE(cell(view, 0, "CDTextTrack"), tvx::appkit::guiMsg("Disc"));
        QCOMPARE(cell(view, 0, "CDTextTitle"), QStringLiteral("Demo Album"));
        QCOMPARE(cell(view, 0, "CDTextPerformer"), QStringLiteral("Torvane Players"));
        QCOMPARE(cell(view, 1, "CDTextTrack"), QStringLiteral("1"));
        QCOMPARE(cell(view, 1, "CDTextTitle"), QStringLiteral("Opening"));
        QCOMPARE(cell(view, 2, "CDTextTitle"), QStringLiteral("Closing"));
        QCOMPARE(cell(view, 2, "CDTextComposer"), QString());
        sheet->findChild<QPushButton*>("cdTextDisplayOkButton")->click();
        QVERIFY(!sheet->isVisible());
        QVERIFY(button(panel, "cdTextButton")->isEnabled());
        // Escape and the close box end it as OK does; the panel stays.
        for (bool escape : {true, false}) {
            button(panel, "cdTextButton")->click();
            QVERIFY(sheet->isVisible());
            if (escape)
                QTest::keyClick(sheet, Qt::Key_Escape);
            else
                sheet->close();
            QVERIFY(!sheet->isVisible());
            QVERIFY(panel.window()->isVisible());
            QVERIFY(button(panel, "cdTextButton")->isEnabled());
        }

        // A disc without CD-Text gets the alert with exactly its two texts.
        choose(panel, 0);  // a blank CD-R
        panel.displayCDText();
        auto* alert = panel.window()->findChild<tvx::appkit::Alert*>();
        QVERIFY(alert);
        QCOMPARE(alert->text(), QStringLiteral("No CD-Text"));
        QCOMPARE(alert->informativeText(), QStringLiteral("No CD-Text Available!"));
        alert->done(0);
    }

    void aBusyDriveAndADVDAfterACD() {
        tvx::test::PanelWorld world;
        DiscInfoController panel;
        panel.showWindow();
        choose(panel, 1);
        panel.window()->findChild<QTableView*>("discInfoLayout")->selectRow(0);
        QVERIFY(button(panel, "extractButton")->isEnabled());
        const DC_DeviceRef sony = world.refOf("sr1");
        g_updatedDeviceList->updateStatus(sony, kDriveBurning);
        tvx::NotificationCenter::defaultCenter().post(tvx::gui::kDeviceStatusChangedNotification);
        QCOMPARE(field(panel, "driveStatus"), tvx::appkit::guiMsg("Drive Burning"));
        for (const char* b : {"extractButton", "eraseButton", "ejectButton"})
            QVERIFY2(!button(panel, b)->isEnabled(), b);
        panel.setupDiscInfoFields();
        for (const char* f :
             {"discType", "discStatus", "rewritable", "usedSpace", "freeSpace", "numSessions", "numTracks"})
            QCOMPARE(field(panel, f), tvx::appkit::guiMsg("Not Available"));
        QVERIFY(!button(panel, "cdTextButton")->isEnabled());
        g_updatedDeviceList->updateStatus(sony, kDriveReady);

        panel.setupDiscInfoFields();
        QVERIFY(button(panel, "cdTextButton")->isEnabled());
        choose(panel, 2);  // the DVD+RW
        QVERIFY(!button(panel, "cdTextButton")->isEnabled());
        QCOMPARE(panel.shownBlockSize(), 2048u);
    }

    // An open tray reads as one where the drive's status goes, whether the panel's Eject opened it
    // or the drive's own button did; with the tray closed again the drive and its disc are back.
    void anOpenTrayReadsTrayOpen() {
        tvx::test::PanelWorld world;
        DiscInfoController panel;
        panel.showWindow();
        choose(panel, 1);
        const auto& sony = world.machine.drives.at(world.pathOf("sr1"));
        QCOMPARE(field(panel, "driveStatus"), tvx::appkit::guiMsg("Drive Ready"));
        QTest::mouseClick(button(panel, "ejectButton"), Qt::LeftButton);
        world.pump();
        QVERIFY(sony->trayOpen());
        QCOMPARE(field(panel, "driveStatus"), QStringLiteral("Tray Open"));
        QCOMPARE(field(panel, "discType"), tvx::appkit::guiMsg("Not Available"));
        QVERIFY(button(panel, "ejectButton")->isEnabled());  // it closes the tray
        QTest::mouseClick(button(panel, "ejectButton"), Qt::LeftButton);
        world.pump();
        QVERIFY(!sony->trayOpen());
        QCOMPARE(field(panel, "driveStatus"), tvx::appkit::guiMsg("Drive Ready"));
        QCOMPARE(field(panel, "discType"), tvx::appkit::guiMsg("Audio Disc"));

        // The drive's own button, the panel untouched: the drive's event reaches the panel through
        // the drive list, as the application relays it.
        struct Relay {
            static void changed(void*, DC_DeviceRef d) { g_updatedDeviceList->checkDiskStatusProgress(d); }
            Relay() { DC_InstallDiscChangedCallback(changed, nullptr); }
            ~Relay() { DC_RemoveDiscChangedCallback(changed); }
        } relay;
        const auto shows = [&](const QString& status) {
            return QTest::qWaitFor([&] {
                world.pump();
                return field(panel, "driveStatus") == status;
            });
        };
        sony->setTray(true);
        QVERIFY(shows(QStringLiteral("Tray Open")));
        sony->setTray(false);
        QVERIFY(shows(tvx::appkit::guiMsg("Drive Ready")));
    }

    void drivesLeavingAndTheTray() {
        tvx::test::PanelWorld world;
        DiscInfoController panel;
        panel.showWindow();
        choose(panel, 1);
        // Eject opens the tray, the next press closes it.
        const auto& sony = world.machine.drives.at(world.pathOf("sr1"));
        QVERIFY(!sony->trayOpen());
        button(panel, "ejectButton")->click();
        world.pump();
        QVERIFY(sony->trayOpen());
        QCOMPARE(field(panel, "discType"), tvx::appkit::guiMsg("Not Available"));
        button(panel, "ejectButton")->click();
        world.pump();
        QVERIFY(!sony->trayOpen());

        // The shown drive goes: the first listed drive is shown; none left: nothing to show.
        world.machine.backend->unplugDrive(world.pathOf("sr1"));
        world.pump();
        g_updatedDeviceList->updateDeviceList();
        QCOMPARE(panel.shownDrive(), world.refOf("sr0"));
        for (const char* d : {"sr0", "sr2"}) world.machine.backend->unplugDrive(world.pathOf(d));
        world.pump();
        g_updatedDeviceList->updateDeviceList();
        QCOMPARE(panel.shownDrive(), DC_DeviceRef(0));
        QCOMPARE(field(panel, "discType"), tvx::appkit::guiMsg("Not Available"));
        QCOMPARE(panel.window()->findChild<QTableView*>("discInfoLayout")->model()->rowCount(), 0);
    }
};

TVX_QTEST_MAIN(DiscInfoTest)
#include "DiscInfoTest.moc"
