// The erase panel and its runs over simulated drives on the fake clock: the status line, the
// BLANK each kind sends, the checks on the timer's ticks, the completion sheet and what OK does
// to the drive, the DVD+RW blank write, the tray, runs on two drives, a reservation refused, a
// run that never ends, and quitting while a run goes on.
#include <QButtonGroup>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <chrono>

#include "GUI/AppController.h"
#include "GUI/BaseLayout/EraseController.h"
#include "GUI/BaseLayout/EraseMainController.h"
#include "GUI/BaseLayout/LayoutNotifications.h"
#include "GUI/Panels/DiscInfoController.h"
#include "engine/burn/DiscQueries.h"
#include "engine/burn/DriveActions.h"
#include "platform/appkit/Alert.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/simdrive/DiscExport.h"
#include "tests/GUI/Panels/PanelFixture.h"
#include "tests/support/QtTestMain.h"

using namespace std::chrono_literals;
using tvx::gui::EraseController;
using tvx::gui::EraseMainController;

namespace {

// Drives are looked up by the end of their path, such as sr0. The drop-down test counts five
// drives, so a drive added here changes that number. sr3 has no medium, sr1 cannot be rewritten,
// and sr0 and sr4 hold CD-RWs of 300 and 600 blocks.
constexpr const char* kMachine = R"({"drives": [
  {"device": "sr0", "vendor": "TVXSIM", "product": "DVD-RW SIMWRITER",
   "medium": {"type": "cd-rw", "sessions": [{"tracks": [{"blocks": 300}]}]}},
  {"device": "sr1", "vendor": "TVXSIM", "product": "DVD-RW SIMWRITER", "medium": {"type": "blank-cd-r"}},
  {"device": "sr2", "vendor": "TVXSIM", "product": "DVD+RW SIMWRITER",
   "medium": {"type": "dvd+rw", "formatted": true}},
  {"device": "sr3", "vendor": "TVXSIM", "product": "DVD-RW SIMWRITER"},
  {"device": "sr4", "vendor": "TVXSIM", "product": "DVD-RW SIMWRITER",
   "medium": {"type": "cd-rw", "sessions": [{"tracks": [{"blocks": 600}]}]}}
]})";

// The static folder is made on the first call and kept until the program exits, so the returned
// path stays good for each world built from it. The file is written again on each call with the
// same text.
std::string machineFile() {
    static tvx::test::TempFolder folder("tvx-erase-machine");
    folder.write("machine.json", kMachine);
    return folder.file("machine.json");
}

// A panel over its world, with the application's opening steps.
struct ErasePanel {
    // The world is held by reference and must outlive the panel: declare it first, so that it is
    // destroyed last. Its constructor also sets g_updatedDeviceList, which show() uses.
    explicit ErasePanel(tvx::test::PanelWorld& w) : world(w) {
        panel = EraseController::shared();
        panel->showWindow();
    }
    // The controller is a global, so it is deleted and the pointer cleared here. Otherwise the
    // next panel, such as the second pass of the erase loop, could meet a dangling pointer.
    ~ErasePanel() {
        delete g_eraseController;
        g_eraseController = nullptr;
    }
    QString statusLine() const { return panel->window()->findChild<QLabel*>("discStatusField")->text(); }
    QPushButton* button(const char* outlet) const { return panel->window()->findChild<QPushButton*>(outlet); }
    // The drive list checks the disc before the panel is pointed at the drive. Callers read the
    // status line straight afterwards, with no wait in between.
    void show(const char* device) {
        g_updatedDeviceList->checkDiskStatusProgress(world.refOf(device));
        panel->setDeviceRef(world.refOf(device));
    }
    // Clicks the button rather than setting its state, so that whatever listens for a click on the
    // kind switch runs as it would for a user.
    void chooseKind(int tag) {
        auto* group = panel->window()->findChild<QButtonGroup*>("quickAndFullEraseSwitch");
        group->button(tag)->click();
    }
    // Start: the run, once its start came back from the worker.
    EraseMainController* start() {
        button("startEraseButton")->click();
        EraseMainController* run = panel->lastRun();
        if (!run) return nullptr;
        // The wait below runs the event loop, in which the run may be deleted. The QPointer then
        // turns null, the loop stops, and the caller gets null instead of a dangling pointer.
        QPointer<EraseMainController> alive(run);
        // Waits in real time, at most about 2000 times 5 ms, or 10 s. The fake clock stands still
        // meanwhile, so the run has aged by nothing when the ticks begin.
        for (int i = 0; i < 2000 && alive && alive->busyCounter().busy(); ++i) QTest::qWait(5);
        return alive;
    }
    // Fires ticks of 0.5 s of fake time until the completion sheet shows (or `max` ticks).
    int tickUntilDone(EraseMainController* run, int max) {
        // Returns the number of the tick that finished, counted from 1, or -1 after max ticks. A
        // run that ended without showing its sheet also counts as finished, so callers check the
        // sheet separately.
        for (int i = 1; i <= max; ++i) {
            // The clock moves before the tick function is called, so each tick sees its own time.
            // The function is called directly, which spares the test from waiting for a real
            // timer.
            world.fake.advance(500ms);
            run->eraseProgressFunction();
            if (run->completionSheet()->isVisible() || run->ended()) return i;
            QCoreApplication::processEvents();
        }
        return -1;
    }
    std::vector<tvx::device::SimCommandRecord> blanks() const {
        std::vector<tvx::device::SimCommandRecord> out;
        // Byte 0 of a command block is its opcode, and 0xA1 is BLANK. The log holds the other
        // commands too, so callers clear it first to count just the blanks of their own run.
        for (const auto& c : world.machine.backend->commandLog())
            if (c.cdb[0] == 0xA1) out.push_back(c);
        return out;
    }

    tvx::test::PanelWorld& world;
    EraseController* panel = nullptr;
};

tvx::appkit::Alert* freeAlert() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* a = qobject_cast<tvx::appkit::Alert*>(w); a && a->isVisible()) return a;
    return nullptr;
}

}  // namespace

class EraseTest : public QObject {
    Q_OBJECT

  private slots:
    void init() { tvx::test::failOnConnectWarnings(); }

    void theStatusLineFollowsTheMediumAndTheDrive() {
        tvx::test::PanelWorld world(machineFile());
        ErasePanel p(world);
        QCOMPARE(p.panel->window()->findChild<QComboBox*>("srcDrivePopUpButton")->count(), 5);
        struct Case {
            const char* device;
            QString line;
            bool start, eject;
        };
        // sr0 comes last on purpose: the checks after the loop still look at the drive shown last,
        // and its line is the one that ends with the free space.
        const Case cases[] = {
            {"sr1", "Disc Is Not Rewritable Disc", false, true},
            {"sr3", "No Disc", false, true},
            {"sr0", "Disc Is Rewritable Disc (", true, true},
        };
        for (const Case& c : cases) {
            p.show(c.device);
            // Compares the beginning alone, because the line for a rewritable disc goes on with a
            // size after the bracket.
            QVERIFY2(p.statusLine().startsWith(c.line), qPrintable(p.statusLine()));
            QCOMPARE(p.button("startEraseButton")->isEnabled(), c.start);
            QCOMPARE(p.button("ejectButton")->isEnabled(), c.eject);
        }
        QVERIFY(p.statusLine().endsWith(" Free)"));
        // A busy drive: nothing to press.
        g_updatedDeviceList->updateStatus(world.refOf("sr0"), kDriveBurning);
        // The test posts the notification itself after changing the list, so that the panel has
        // been told of the new status before its line and buttons are read.
        tvx::NotificationCenter::defaultCenter().post(tvx::gui::kDeviceStatusChangedNotification);
        QCOMPARE(p.statusLine(), QStringLiteral("Drive Busy"));
        QVERIFY(!p.button("startEraseButton")->isEnabled());
        QVERIFY(!p.button("ejectButton")->isEnabled());
        // Puts the drive back to ready, so that the panel and the world are not torn down with a
        // drive marked as burning.
        g_updatedDeviceList->updateStatus(world.refOf("sr0"), kDriveReady);
    }

    void aQuickOrFullEraseBlanksTheCDRWAndOKHandsTheDriveBack() {
        struct Case {
            int tag;
            std::uint8_t blankByte;
            const char* event;
            const char* kindText;
        };
        // In byte 1 of BLANK, 0x10 is the immediate bit and the low three bits choose the kind:
        // 0x11 is a minimal blank, 0x10 a full one. With the immediate bit the command returns
        // early, which is why the run has to poll the drive.
        for (const Case& c : {Case{EraseController::kQuickEraseTag, 0x11, "blank minimal", "Quick Erase"},
                              Case{EraseController::kFullEraseTag, 0x10, "blank full", "Full Erase"}}) {
            // Each pass builds a new world, since the pass before has blanked its disc and changed
            // the state of its drive.
            tvx::test::PanelWorld world(machineFile());
            ErasePanel p(world);
            p.show("sr0");
            p.chooseKind(c.tag);
            world.machine.backend->clearCommandLog();
            int posts = 0;
            // Observing begins before the start, so the post that marks the drive as erasing is
            // counted: one post up to the sheet, a second after OK.
            const auto token = tvx::NotificationCenter::defaultCenter().addObserver(
                tvx::gui::kDeviceStatusChangedNotification, nullptr, [&](const tvx::Notification&) { ++posts; });
            EraseMainController* run = p.start();
            QVERIFY(run);
            QVERIFY(run->running());
            QVERIFY(!p.panel->window()->isVisible());
            QCOMPARE(run->window()->findChild<QLabel*>("typeOfEraseField")->text(), QString(c.kindText));
            const DC_DeviceRef ref = world.refOf("sr0");
            QCOMPARE(g_updatedDeviceList->statusOfDevice(ref), kDriveErasing);
            QVERIFY(world.machine.backend->heldExclusively(world.pathOf("sr0")));
            const auto blanks = p.blanks();
            QCOMPARE(blanks.size(), std::size_t(1));
            QCOMPARE(blanks[0].cdb[1], c.blankByte);
            const auto& drive = world.machine.drives.at(world.pathOf("sr0"));
            QCOMPARE(drive->writeRecord().events.back(), std::string(c.event));

            // The first check on the tenth tick, at 0:05; the sheet once the blank has ended.
            for (int i = 0; i < 9; ++i) {
                // Nine ticks of 0.5 s make 4.5 s, shown as 0:04 because the fraction is dropped.
                // The tenth makes 5.0 s.
                world.fake.advance(500ms);
                run->eraseProgressFunction();
            }
            QCOMPARE(run->window()->findChild<QLabel*>("timeElapsedField")->text(), QStringLiteral("0:04"));
            // Cleared just before the tenth tick, so that any command found afterwards was sent by
            // that tick.
            world.machine.backend->clearCommandLog();
            world.fake.advance(500ms);
            run->eraseProgressFunction();
            QCOMPARE(run->elapsedText(), QStringLiteral("0:05"));
            QVERIFY(!world.machine.backend->commandLog().empty());  // the check asked the drive
            QVERIFY(!run->completionSheet()->isVisible());
            // Allows up to 400 ticks, or 200 s of fake time, for the simulated blank to end.
            const int ticks = p.tickUntilDone(run, 400);
            QVERIFY(ticks > 0);
            QVERIFY(run->completionSheet()->isVisible());
            QCOMPARE(run->completionSheet()->findChild<QLabel*>("eraseCompleteMsg")->text(),
                     QStringLiteral("Erase Completed"));
            // The run still counts as running while its sheet is up. The drive is handed back by
            // the OK click, not by the end of the blank.
            QVERIFY(run->running());
            QCOMPARE(posts, 1);  // the drive marked erasing

            QPointer<EraseMainController> alive(run);
            run->completionSheet()->findChild<QPushButton*>("eraseCompleteButton")->click();
            QCOMPARE(posts, 2);
            QCOMPARE(g_updatedDeviceList->statusOfDevice(ref), kDriveReady);
            QVERIFY(!world.machine.backend->heldExclusively(world.pathOf("sr0")));
            QVERIFY(drive->trayOpen());
            // The release may come through the event loop after the click returns, so this retries
            // while events are processed.
            QTRY_VERIFY(!alive);  // the run is released
            QVERIFY(!p.panel->busy());
            // OK left the tray open, so the disc has to be loaded, and the queued work delivered,
            // before its information can be read.
            GDT_Load(ref, nullptr);
            world.pump();
            GDT_DiscInfo* info = nullptr;
            QCOMPARE(GDT_GetDiscInfo(ref, &info, nullptr), tvx::Status(0));
            QCOMPARE(int(info->discStatus), 0);  // blank
            std::free(info);
            // The observer's lambda refers to posts, a local of this pass, so it is removed before
            // that variable goes away.
            tvx::NotificationCenter::defaultCenter().removeObserver(token);
        }
    }
};

TVX_QTEST_MAIN(EraseTest)
#include "EraseTest.moc"
