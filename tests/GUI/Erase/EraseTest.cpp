// The erase panel and its runs over simulated drives on the fake clock: the status line, the
// BLANK each kind sends, the checks on the timer's ticks, the completion sheet and what OK does
// to the drive, the DVD+RW blank write, the tray, runs on two drives, a reservation refused, a
// drive or disc gone in the middle, a drive that never finishes, and quitting while a run goes on.
#include <QButtonGroup>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <chrono>
#include <functional>
#include <vector>

#include "GUI/AppController.h"
#include "GUI/DataModels/LayoutNotifications.h"
#include "GUI/DataModels/SizeTexts.h"
#include "GUI/Erase/EraseController.h"
#include "GUI/Erase/EraseMainController.h"
#include "GUI/Panels/DiscInfoController.h"
#include "engine/burn/queries/DiscQueries.h"
#include "engine/burn/queries/DriveActions.h"
#include "engine/device/SenseTexts.h"
#include "platform/appkit/Alert.h"
#include "platform/appkit/ErrorManager.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/simdrive/SimMedium.h"
#include "tests/GUI/Panels/PanelFixture.h"
#include "tests/GUI/WindowHarness.h"
#include "tests/support/QtTestMain.h"

using namespace std::chrono_literals;
using tvx::gui::EraseController;
using tvx::gui::EraseMainController;

namespace {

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

std::string machineFile() {
    static tvx::test::TempFolder folder("tvx-erase-machine");
    folder.write("machine.json", kMachine);
    return folder.file("machine.json");
}

// A panel over its world, with the application's opening steps.
struct ErasePanel {
    explicit ErasePanel(tvx::test::PanelWorld& w) : world(w) {
        panel = EraseController::shared();
        panel->showWindow();
    }
    ~ErasePanel() {
        delete g_eraseController;
        g_eraseController = nullptr;
    }
    QString statusLine() const { return panel->window()->findChild<QLabel*>("discStatusField")->text(); }
    QPushButton* button(const char* outlet) const { return panel->window()->findChild<QPushButton*>(outlet); }
    void show(const char* device) {
        g_updatedDeviceList->checkDiskStatusProgress(world.refOf(device));
        panel->setDeviceRef(world.refOf(device));
    }
    void chooseKind(int tag) {
        auto* group = panel->window()->findChild<QButtonGroup*>("quickAndFullEraseSwitch");
        group->button(tag)->click();
    }
    // The question Start asks before anything is erased.
    tvx::appkit::Alert* ask() {
        panel->showWindow();  // a second erase: the person opens the panel again
        if (!tvx::test::click(button("startEraseButton"))) return nullptr;
        return qobject_cast<tvx::appkit::Alert*>(tvx::test::shownSheet(panel->window(), "eraseConfirmSheet"));
    }
    // Start, answered Erase: the run, once its start came back from the worker.
    EraseMainController* start() {
        tvx::appkit::Alert* question = ask();
        if (!question || !tvx::test::click(question, "Erase Confirm Button")) return nullptr;
        EraseMainController* run = panel->lastRun();
        if (!run) return nullptr;
        QPointer<EraseMainController> alive(run);
        // However long a loaded machine takes to hand the start back.
        if (!QTest::qWaitFor([&] { return !alive || !alive->busyCounter().busy(); }, 120000))
            qWarning("the erase did not hand its start back");
        return alive;
    }
    // The run's completion sheet, on its progress window.
    static QDialog* completion(EraseMainController* run) {
        return run->window()->findChild<QDialog*>("eraseCompleteWindow");
    }
    // Fires ticks of 0.5 s of fake time until the completion sheet shows (or `max` ticks).
    int tickUntilDone(EraseMainController* run, int max) {
        for (int i = 1; i <= max; ++i) {
            world.fake.advance(500ms);
            tvx::test::fire(run, "eraseTimer");
            if (completion(run)->isVisible() || run->ended()) return i;
            QCoreApplication::processEvents();
        }
        return -1;
    }
    std::vector<tvx::device::SimCommandRecord> blanks() const {
        std::vector<tvx::device::SimCommandRecord> out;
        for (const auto& c : world.machine.backend->commandLog())
            if (c.cdb[0] == 0xA1) out.push_back(c);
        return out;
    }

    tvx::test::PanelWorld& world;
    EraseController* panel = nullptr;
};

// Pictures for a person to look at, when TVX_LOOKS_DIR names a folder.
void shot(QWidget* w, const char* name) {
    const QByteArray dir = qgetenv("TVX_LOOKS_DIR");
    if (!dir.isEmpty()) w->grab().save(QString::fromUtf8(dir) + "/" + name + ".png");
}

tvx::appkit::Alert* freeAlert() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* a = qobject_cast<tvx::appkit::Alert*>(w); a && a->isVisible()) return a;
    return nullptr;
}

}  // namespace

class EraseTest : public QObject {
    Q_OBJECT

  private slots:
    // The application's sense texts, as its alerts show them.
    void initTestCase() { tvx::gui::AppController::installSenseTexts(); }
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
        const Case cases[] = {
            {"sr1", "This disc is not rewritable.", false, true},
            {"sr3", "No Disc", false, true},
            {"sr0", "This disc is rewritable (", true, true},
        };
        for (const Case& c : cases) {
            p.show(c.device);
            QVERIFY2(p.statusLine().startsWith(c.line), qPrintable(p.statusLine()));
            QCOMPARE(p.button("startEraseButton")->isEnabled(), c.start);
            QCOMPARE(p.button("ejectButton")->isEnabled(), c.eject);
        }
        shot(p.panel->window(), "erase-panel");
        // A busy drive: nothing to press.
        g_updatedDeviceList->updateStatus(world.refOf("sr0"), kDriveBurning);
        tvx::NotificationCenter::defaultCenter().post(tvx::gui::kDeviceStatusChangedNotification);
        QCOMPARE(p.statusLine(), QStringLiteral("Drive Busy"));
        QVERIFY(!p.button("startEraseButton")->isEnabled());
        QVERIFY(!p.button("ejectButton")->isEnabled());
        g_updatedDeviceList->updateStatus(world.refOf("sr0"), kDriveReady);
    }

    // The line and the question say what an erase takes: what a written disc holds (never "0 bytes
    // free" for a closed disc full of data), and the free space of a blank one.
    void theLineAndTheQuestionSayWhatTheDiscHolds() {
        using tvx::simdrive::Profile;
        tvx::test::PanelWorld world(machineFile());
        tvx::simdrive::SessionSource session;
        tvx::simdrive::TrackSource track;
        track.blocks = 200;
        session.tracks.push_back(track);
        const auto size = [](std::uint64_t bytes) {
            return QString::fromStdString(::bytesToString(bytes, " "));
        };
        const QString disc = tvx::appkit::guiMsg("Disc Is") + " " + tvx::appkit::guiMsg("Rewritable Disc");
        const QString used = " " + tvx::appkit::guiMsg("Used");
        const QString free = " " + tvx::appkit::guiMsg("Free");
        const struct {
            const char* name;
            tvx::simdrive::SimMedium medium;
            QRegularExpression line;
        } cases[] = {
            {"written CD-RW", tvx::simdrive::writtenDisc(Profile::CDRW, {session}, false),
             QRegularExpression(
                 "^" + QRegularExpression::escape(disc + " (" + size(200 * 2048) + used + ")") + "$")},
            {"written DVD-RW", tvx::simdrive::writtenDisc(Profile::DVDRWSequential, {session}, false),
             QRegularExpression(
                 "^" + QRegularExpression::escape(disc + " (" + size(200 * 2048) + used + ")") + "$")},
            {"appendable CD-RW", tvx::simdrive::writtenDisc(Profile::CDRW, {session}, true),
             QRegularExpression("^" +
                                QRegularExpression::escape(disc + " (" + size(200 * 2048) + used + ", ") +
                                "[1-9][0-9.]* [A-Za-z]+" + QRegularExpression::escape(free + ")") + "$")},
            {"blank CD-RW", tvx::simdrive::blankCDRW(80),
             QRegularExpression("^" + QRegularExpression::escape(disc + " (") + "[1-9][0-9.]* MB" +
                                QRegularExpression::escape(free + ")") + "$")},
        };
        ErasePanel p(world);
        for (const auto& c : cases) {
            world.machine.drives.at(world.pathOf("sr3"))->insertMedium(c.medium);
            world.pump();
            p.show("sr3");
            QVERIFY2(c.line.match(p.statusLine()).hasMatch(), qPrintable(c.name + (": " + p.statusLine())));
            tvx::appkit::Alert* question = p.ask();
            QVERIFY2(question, c.name);
            QVERIFY2(question->informativeText().contains(p.statusLine()), c.name);
            shot(question, (std::string("erase-confirmation-") + c.name).c_str());
            tvx::test::pressEscape(question);
            QVERIFY(!tvx::test::shownSheet(p.panel->window(), "eraseConfirmSheet"));
        }
        QVERIFY(p.blanks().empty());
    }

    // Cancel, Escape, Ctrl+W and the close box put the panel away without erasing anything.
    void thePanelClosesAsAnyWindowDoesWithoutErasing() {
        tvx::test::PanelWorld world(machineFile());
        ErasePanel p(world);
        const std::vector<std::pair<const char*, std::function<void(QMainWindow*)>>> ways = {
            {"Cancel", [&](QMainWindow*) { p.button("cancelDialogButton")->click(); }},
            {"Escape", [](QMainWindow* w) { QTest::keySequence(w, QKeySequence(Qt::Key_Escape)); }},
            {"Ctrl+W", [](QMainWindow* w) { QTest::keySequence(w, QKeySequence(QKeySequence::Close)); }},
            {"close box", [](QMainWindow* w) { w->close(); }},
        };
        for (const auto& [name, closeIt] : ways) {
            p.panel->showWindow();
            p.show("sr0");
            QVERIFY(p.button("startEraseButton")->isEnabled());
            QVERIFY(QTest::qWaitForWindowActive(p.panel->window()));
            closeIt(p.panel->window());
            QVERIFY2(!p.panel->window()->isVisible(), name);
        }
        QVERIFY(!p.panel->lastRun());
        QVERIFY(p.blanks().empty());
    }

    // Start asks first, naming the drive, the kind of erase and the disc; Cancel, Escape and the
    // close box of the question leave the disc as it was and the panel ready to start again.
    void startAsksNamingTheDiscAndDriveAndItsCancelsEraseNothing() {
        tvx::test::PanelWorld world(machineFile());
        ErasePanel p(world);
        p.show("sr0");
        QVERIFY(QTest::qWaitForWindowExposed(p.panel->window()));
        const QString drive = p.panel->window()->findChild<QComboBox*>()->currentText();
        QVERIFY(!drive.isEmpty());
        world.machine.backend->clearCommandLog();
        const std::vector<std::pair<const char*, std::function<void(tvx::appkit::Alert*)>>> ways = {
            {"Cancel", [](tvx::appkit::Alert* a) { QVERIFY(tvx::test::click(a, "Cancel")); }},
            {"Escape", [](tvx::appkit::Alert* a) { tvx::test::pressEscape(a); }},
            {"close box", [](tvx::appkit::Alert* a) { tvx::test::closeFrame(a); }},
        };
        for (const auto& [name, answer] : ways) {
            tvx::appkit::Alert* question = p.ask();
            QVERIFY2(question, name);
            QCOMPARE(question->text(), tvx::appkit::guiMsg("Erase Confirm Message").replace("%@", drive));
            QVERIFY2(question->informativeText().contains(tvx::appkit::guiMsg("Quick Erase")), name);
            QVERIFY2(question->informativeText().contains(p.statusLine()), name);
            QVERIFY(!p.button("startEraseButton")->isEnabled());
            shot(p.panel->window(), "erase-question");
            shot(question, "erase-confirmation");
            answer(question);
            QVERIFY2(!tvx::test::shownSheet(p.panel->window(), "eraseConfirmSheet"), name);
            QVERIFY2(p.panel->window()->isVisible(), name);
            QVERIFY2(p.button("startEraseButton")->isEnabled(), name);
            QVERIFY2(!p.panel->lastRun(), name);
        }
        QVERIFY(p.blanks().empty());
        QCOMPARE(g_updatedDeviceList->statusOfDevice(world.refOf("sr0")), kDriveReady);
    }

    void aQuickOrFullEraseBlanksTheCDRWAndOKHandsTheDriveBack() {
        struct Case {
            int tag;
            std::uint8_t blankByte;
            const char* event;
            const char* kindText;
        };
        for (const Case& c : {Case{EraseController::kQuickEraseTag, 0x11, "blank minimal", "Quick Erase"},
                              Case{EraseController::kFullEraseTag, 0x10, "blank full", "Full Erase"}}) {
            tvx::test::PanelWorld world(machineFile());
            ErasePanel p(world);
            p.show("sr0");
            p.chooseKind(c.tag);
            world.machine.backend->clearCommandLog();
            int posts = 0;
            const auto token = tvx::NotificationCenter::defaultCenter().addObserver(
                tvx::gui::kDeviceStatusChangedNotification, nullptr,
                [&](const tvx::Notification&) { ++posts; });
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
                world.fake.advance(500ms);
                QVERIFY(tvx::test::fire(run, "eraseTimer"));
            }
            QCOMPARE(run->window()->findChild<QLabel*>("timeElapsedField")->text(), QStringLiteral("0:04"));
            world.machine.backend->clearCommandLog();
            world.fake.advance(500ms);
            QVERIFY(tvx::test::fire(run, "eraseTimer"));
            QCOMPARE(run->window()->findChild<QLabel*>("timeElapsedField")->text(), QStringLiteral("0:05"));
            shot(run->window(), "erase-progress");
            QVERIFY(!world.machine.backend->commandLog().empty());  // the check asked the drive
            QVERIFY(!ErasePanel::completion(run)->isVisible());
            const int ticks = p.tickUntilDone(run, 400);
            QVERIFY(ticks > 0);
            QDialog* sheet = ErasePanel::completion(run);
            QVERIFY(sheet->isVisible());
            QCOMPARE(sheet->findChild<QLabel*>("eraseCompleteMsg")->text(),
                     QStringLiteral("Erase Completed"));
            QVERIFY(run->running());
            shot(sheet, "erase-complete");
            QCOMPARE(posts, 1);  // the drive marked erasing

            QPointer<EraseMainController> alive(run);
            QVERIFY(tvx::test::click(sheet, "eraseCompleteButton"));
            QCOMPARE(posts, 2);
            QCOMPARE(g_updatedDeviceList->statusOfDevice(ref), kDriveReady);
            QVERIFY(!world.machine.backend->heldExclusively(world.pathOf("sr0")));
            QVERIFY(drive->trayOpen());
            QTRY_VERIFY(!alive);  // the run is released
            QVERIFY(!p.panel->busy());
            GDT_Load(ref, nullptr);
            world.pump();
            GDT_DiscInfo* info = nullptr;
            QCOMPARE(GDT_GetDiscInfo(ref, &info, nullptr), tvx::Status(0));
            QCOMPARE(int(info->discStatus), 0);  // blank
            std::free(info);
            tvx::NotificationCenter::defaultCenter().removeObserver(token);
        }
    }
    void aDVDRWTakesTheBlankRouteAndADVDPlusRWTheBlankWrite() {
        tvx::test::PanelWorld world(machineFile());
        // A DVD-RW holding a data session.
        tvx::simdrive::SessionSource session;
        tvx::simdrive::TrackSource track;
        track.blocks = 200;
        session.tracks.push_back(track);
        const std::string dvdrw = world.pathOf("sr3");
        world.machine.drives.at(dvdrw)->insertMedium(
            tvx::simdrive::writtenDisc(tvx::simdrive::Profile::DVDRWSequential, {session}, false));
        world.pump();
        ErasePanel p(world);
        p.show("sr3");
        QVERIFY2(p.button("startEraseButton")->isEnabled(), qPrintable(p.statusLine()));
        world.machine.backend->clearCommandLog();
        EraseMainController* run = p.start();
        QVERIFY(run && run->running());
        QVERIFY(!run->erasingDVDPlusRW());
        QCOMPARE(p.blanks().size(), std::size_t(1));
        QCOMPARE(p.blanks()[0].cdb[1], std::uint8_t(0x11));
        QVERIFY(p.tickUntilDone(run, 400) > 0);
        QVERIFY(tvx::test::click(ErasePanel::completion(run), "eraseCompleteButton"));

        // A DVD+RW holding an ISO 9660 volume: no BLANK, a blank write of kind 11 to its end.
        tvx::test::TempFolder tmp("tvx-erase-iso");
        tmp.write("src/a.txt", "hello");
        QProcess mk;
        mk.start("xorriso", {"-as", "mkisofs", "-quiet", "-o", QString::fromStdString(tmp.file("v.iso")),
                             QString::fromStdString(tmp.file("src"))});
        QVERIFY(mk.waitForFinished(60000) && mk.exitCode() == 0);
        QProcess before;
        before.start("isoinfo", {"-d", "-i", QString::fromStdString(tmp.file("v.iso"))});
        QVERIFY(before.waitForFinished(60000));
        QVERIFY(QString::fromUtf8(before.readAllStandardOutput()).contains("Volume id"));
        QFile isoFile(QString::fromStdString(tmp.file("v.iso")));
        QVERIFY(isoFile.open(QIODevice::ReadOnly));
        const QByteArray iso = isoFile.readAll();
        const std::string plus = world.pathOf("sr2");
        auto disc = tvx::simdrive::dvdPlusRW(true);
        disc.store.write(0, tvx::simdrive::SectorForm::DVD, reinterpret_cast<const std::uint8_t*>(iso.data()),
                         std::uint32_t(iso.size() / 2048));
        world.machine.drives.at(plus)->insertMedium(disc);
        world.pump();
        p.show("sr2");
        world.machine.backend->clearCommandLog();
        run = p.start();
        QVERIFY(run && run->running());
        QVERIFY(run->erasingDVDPlusRW());
        QVERIFY(p.blanks().empty());
        // The write's threads run on the fake clock too; time moves on while they work.
        int ticks = -1;
        for (int i = 0; i < 2000 && ticks < 0; ++i) {
            world.fake.advance(10s);
            QTest::qWait(1);
            ticks = p.tickUntilDone(run, 10);
        }
        QVERIFY(ticks > 0);
        QVERIFY(ErasePanel::completion(run)->isVisible());
        QVERIFY(p.blanks().empty());
        const auto& drive = world.machine.drives.at(plus);
        // The first blocks of the disc as a reader gets them (a whole DVD export would be 4.7 GB).
        const auto after = drive->mediumSnapshot();
        QVERIFY(after);
        std::vector<std::uint8_t> head;
        for (std::int32_t lba = 0; lba < std::int32_t(iso.size() / 2048); ++lba) {
            const auto sec = after->store.read(lba);
            std::vector<std::uint8_t> block = sec ? sec->bytes : std::vector<std::uint8_t>(2048, 0);
            block.resize(2048);
            head.insert(head.end(), block.begin(), block.end());
        }
        tmp.write("after.iso", head);
        QProcess info;
        info.start("isoinfo", {"-d", "-i", QString::fromStdString(tmp.file("after.iso"))});
        QVERIFY(info.waitForFinished(60000));
        QVERIFY2(!QString::fromUtf8(info.readAllStandardOutput()).contains("Volume id"),
                 "the old volume is still there");
        QVERIFY(tvx::test::click(ErasePanel::completion(run), "eraseCompleteButton"));
    }

    void ejectOpensAClosedOrUnknownTrayAndClosesAnOpenOne() {
        tvx::test::PanelWorld world(machineFile());
        ErasePanel p(world);
        p.show("sr1");
        const std::string path = world.pathOf("sr1");
        const auto& drive = world.machine.drives.at(path);
        p.button("ejectButton")->click();
        QVERIFY(drive->trayOpen());
        p.button("ejectButton")->click();
        QVERIFY(!drive->trayOpen());
        world.machine.backend->setTrayUnavailable(path, true);
        p.button("ejectButton")->click();
        QVERIFY(drive->trayOpen());
    }

    void aMediumThatCannotBeErasedIsRefusedOnThePanel() {
        tvx::test::PanelWorld world(machineFile());
        ErasePanel p(world);
        p.show("sr1");
        world.machine.backend->clearCommandLog();
        p.panel->startErase();  // Start is disabled; the medium is tested again anyway
        auto* question =
            qobject_cast<tvx::appkit::Alert*>(tvx::test::shownSheet(p.panel->window(), "eraseConfirmSheet"));
        QVERIFY(question);
        QVERIFY(tvx::test::click(question, "Erase Confirm Button"));
        QVERIFY(p.panel->window()->isVisible());
        auto* alert = qobject_cast<tvx::appkit::Alert*>(tvx::appkit::currentSheet(p.panel->window()));
        QVERIFY(alert);
        QCOMPARE(alert->property("tvxMessageKey").toString(), QStringLiteral("Can't Erase"));
        QCOMPARE(alert->property("tvxInformativeKey").toString(), QStringLiteral("Check Drive"));
        QVERIFY(!world.machine.backend->heldExclusively(world.pathOf("sr1")));
        QVERIFY(!p.panel->busy());
        alert->done(0);
    }

    void twoDrivesEraseAtOnceEachWithItsOwnSheet() {
        tvx::test::PanelWorld world(machineFile());
        ErasePanel p(world);
        p.show("sr0");
        EraseMainController* first = p.start();
        p.show("sr4");
        EraseMainController* second = p.start();
        QVERIFY(first && second && first != second);
        QVERIFY(first->running() && second->running());
        QCOMPARE(p.panel->lastRun(), second);
        QVERIFY(p.tickUntilDone(first, 400) > 0);
        QVERIFY(p.tickUntilDone(second, 400) > 0);
        // Guarded: an ended run deletes its window and the sheet with it.
        QPointer<QDialog> firstSheet = ErasePanel::completion(first);
        QPointer<QDialog> secondSheet = ErasePanel::completion(second);
        QVERIFY(firstSheet->isVisible() && secondSheet->isVisible());
        QVERIFY(firstSheet->parentWidget() != secondSheet->parentWidget());
        // Escape on one sheet and the close box of the other end each run as its OK does.
        tvx::test::pressEscape(firstSheet);
        QVERIFY(!firstSheet || !firstSheet->isVisible());
        QCOMPARE(g_updatedDeviceList->statusOfDevice(world.refOf("sr0")), kDriveReady);
        QVERIFY(second->running());
        QCOMPARE(g_updatedDeviceList->statusOfDevice(world.refOf("sr4")), kDriveErasing);
        tvx::test::closeFrame(secondSheet);
        QVERIFY(!secondSheet || !secondSheet->isVisible());
        QCOMPARE(g_updatedDeviceList->statusOfDevice(world.refOf("sr4")), kDriveReady);
        QVERIFY(!p.panel->busy());
    }

    void aRefusedReservationTouchesNothingOfTheDrive() {
        tvx::test::PanelWorld world(machineFile());
        ErasePanel p(world);
        p.show("sr0");
        const std::string path = world.pathOf("sr0");
        world.machine.backend->setNoTaskInterface(path, true);
        world.machine.backend->clearCommandLog();
        EraseMainController* run = p.start();
        QVERIFY(!run || run->ended());
        tvx::appkit::Alert* alert = freeAlert();
        QVERIFY(alert);
        QVERIFY(p.blanks().empty());
        const auto& drive = world.machine.drives.at(path);
        QVERIFY(!drive->trayOpen());
        QCOMPARE(g_updatedDeviceList->statusOfDevice(world.refOf("sr0")), kDriveReady);
        world.machine.backend->setNoTaskInterface(path, false);
        QVERIFY(!p.panel->busy());
        alert->done(0);
    }

    // The drive pulled, the disc taken out or a hardware error in the middle of an erase end the
    // run at the next check with the engine's alert naming what happened; the drive is given back.
    void aRunEndsAtOnceWhenItsDriveOrDiscGoes() {
        using Kind = tvx::simdrive::DriveFault::Kind;
        struct Case {
            const char* name;
            Kind kind;
            tvx::appkit::SenseBytes sense;  // injected (a hardware error), then what the alert says
            std::int16_t code;
        };
        const Case cases[] = {
            {"drive pulled", Kind::Vanish, {}, kDC_ErrNoDevice},
            {"disc taken out", Kind::RemoveMedium, {2, 0x3A, 0x02}, kBW_ErrDiscInfoWait},
            {"hardware error", Kind::Sense, {4, 0x44, 0x00}, kBW_ErrDiscInfoWait},
        };
        for (const Case& c : cases) {
            tvx::test::PanelWorld world(machineFile());
            ErasePanel p(world);
            p.show("sr0");
            const std::string path = world.pathOf("sr0");
            const DC_DeviceRef ref = world.refOf("sr0");
            EraseMainController* run = p.start();
            QVERIFY2(run && run->running(), c.name);
            QCOMPARE(run->window()->findChild<QLabel*>("eraseWaitField")->text(),
                     tvx::appkit::guiMsg("Erase Waiting Drive"));
            tvx::simdrive::DriveFault f;
            f.kind = c.kind;
            f.opcode = 0x51;  // READ DISC INFORMATION: the run's check
            f.count = -1;
            if (c.kind == Kind::Sense) f.key = c.sense.key, f.asc = c.sense.code, f.ascq = c.sense.qualifier;
            world.machine.drives.at(path)->addFault(f);
            QPointer<EraseMainController> alive(run);
            // The first check, 5 s in, ends it: no wait for the blank's 20 s, nor for 90 minutes.
            QCOMPARE(p.tickUntilDone(run, tvx::gui::EraseMainController::kTicksPerCheck), 10);
            QVERIFY2(!alive || alive->ended(), c.name);
            QVERIFY2(!alive || !ErasePanel::completion(alive)->isVisible(), c.name);
            tvx::appkit::Alert* alert = freeAlert();
            QVERIFY2(alert, c.name);
            QString title, message;
            tvx::appkit::ErrorManager::errorStrings(c.code, c.kind == Kind::Vanish ? nullptr : &c.sense,
                                                    &title, &message);
            QCOMPARE(alert->text(), title);
            QCOMPARE(alert->informativeText(), message);
            QCOMPARE(message.isEmpty(), c.kind == Kind::Vanish);  // the drive's word, when it had one
            shot(alert, (std::string("erase-ended-") + c.name).c_str());
            QVERIFY2(!world.machine.backend->heldExclusively(path), c.name);
            QCOMPARE(g_updatedDeviceList->statusOfDevice(ref), kDriveReady);
            QVERIFY(!p.panel->busy());
            alert->done(0);
        }
    }

    // A drive that says it is still at the work is waited for, whatever the window's own time;
    // after 90 minutes it offers Stop Waiting, which gives the drive back.
    void aDriveStillAtItsWorkIsWaitedForUntilStopWaiting() {
        tvx::test::PanelWorld world(machineFile());
        ErasePanel p(world);
        p.show("sr0");
        EraseMainController* run = p.start();
        QVERIFY(run);
        tvx::simdrive::DriveFault busy;
        busy.opcode = 0x51;
        busy.count = -1;
        busy.key = 2, busy.asc = 0x04, busy.ascq = 0x07;  // operation in progress
        world.machine.drives.at(world.pathOf("sr0"))->addFault(busy);
        auto* stop = run->window()->findChild<QPushButton*>("stopWaitingButton");
        QCOMPARE(p.tickUntilDone(run, 40), -1);
        QVERIFY(run->running());
        QVERIFY(!stop->isVisibleTo(run->window()));
        world.fake.advance(89min);
        QVERIFY(tvx::test::fire(run, "eraseTimer"));
        QVERIFY(!stop->isVisibleTo(run->window()));
        QCOMPARE(run->window()->findChild<QLabel*>("eraseWaitField")->text(),
                 tvx::appkit::guiMsg("Erase Waiting Drive"));
        world.fake.advance(1min);
        QVERIFY(tvx::test::fire(run, "eraseTimer"));
        QVERIFY(stop->isVisibleTo(run->window()));
        shot(run->window(), "erase-stop-waiting");
        QVERIFY(run->running());
        QTest::mouseClick(stop, Qt::LeftButton);
        QVERIFY(run->ended());
        QVERIFY(!world.machine.backend->heldExclusively(world.pathOf("sr0")));
        QCOMPARE(g_updatedDeviceList->statusOfDevice(world.refOf("sr0")), kDriveReady);
    }

    // A drive that has stopped but shows no erased disc (another disc in its place) says so and
    // offers Stop Waiting at once: waiting on would be for nothing.
    void aDriveThatStopsWithoutAnErasedDiscOffersStopWaitingAtOnce() {
        tvx::test::PanelWorld world(machineFile());
        ErasePanel p(world);
        p.show("sr0");
        EraseMainController* run = p.start();
        QVERIFY(run);
        world.machine.drives.at(world.pathOf("sr0"))->insertMedium(tvx::simdrive::blankCDR(80));
        auto* stop = run->window()->findChild<QPushButton*>("stopWaitingButton");
        QCOMPARE(p.tickUntilDone(run, tvx::gui::EraseMainController::kTicksPerCheck), -1);
        QVERIFY(run->running());
        QVERIFY(stop->isVisibleTo(run->window()));
        auto* waitLine = run->window()->findChild<QLabel*>("eraseWaitField");
        QCOMPARE(waitLine->text(), tvx::appkit::guiMsg("Erase Waiting Disc"));
        QVERIFY(QTest::qWaitForWindowExposed(run->window()));
        // The whole line shows, and the button stands clear of it.
        QVERIFY(waitLine->height() >= waitLine->heightForWidth(waitLine->width()));
        QVERIFY(!waitLine->geometry().intersects(stop->geometry()));
        shot(run->window(), "erase-waiting-for-disc");
        QTest::mouseClick(stop, Qt::LeftButton);
        QVERIFY(run->ended());
        QVERIFY(!world.machine.backend->heldExclusively(world.pathOf("sr0")));
        QCOMPARE(g_updatedDeviceList->statusOfDevice(world.refOf("sr0")), kDriveReady);
    }

    // While the drive erases, its tray is locked: another program's eject (START STOP UNIT from a
    // second client, the system's tray call) is refused and the disc stays in; START STOP UNIT
    // once the blank is done meets the lock too. However the run ends
    // (erased and OK, a hardware error, Stop Waiting), the tray is let go and the disc comes out.
    void theTrayIsLockedWhileTheDriveErases() {
        enum class End { Erased, Failed, StoppedWaiting };
        for (End end : {End::Erased, End::Failed, End::StoppedWaiting}) {
            const char* name = end == End::Erased   ? "erased"
                               : end == End::Failed ? "failed"
                                                    : "stopped waiting";
            tvx::test::PanelWorld world(machineFile());
            ErasePanel p(world);
            p.show("sr0");
            const auto& drive = world.machine.drives.at(world.pathOf("sr0"));
            EraseMainController* run = p.start();
            QVERIFY2(run && run->running(), name);
            QVERIFY2(drive->prevented(), name);
            tvx::device::ScsiRequest eject;
            eject.cdb[0] = 0x1B;
            eject.cdb[4] = 0x02;  // LoEj, stop: open the tray
            eject.cdbLength = 6;
            // The drive at its blank says it is busy; the system's call meets the lock.
            const tvx::device::ScsiResult refused = drive->execute(eject);
            QVERIFY2(refused.taskStatus != tvx::device::kTaskGood, name);
            QVERIFY2(drive->setTray(true) != tvx::kPlatformOK, name);
            QVERIFY2(!drive->trayOpen(), name);
            QPointer<EraseMainController> alive(run);
            if (end == End::Erased) {
                QVERIFY2(p.tickUntilDone(run, 400) > 0, name);
                QVERIFY2(drive->prevented(), name);  // until the person has seen the end
                const tvx::device::ScsiResult after = drive->execute(eject);
                QCOMPARE(std::vector<int>({after.senseKey(), after.asc(), after.ascq()}),
                         std::vector<int>({5, 0x53, 0x02}));
                QVERIFY(tvx::test::click(ErasePanel::completion(run), "eraseCompleteButton"));
            } else if (end == End::Failed) {
                tvx::simdrive::DriveFault f;
                f.opcode = 0x51;  // READ DISC INFORMATION: the run's check
                f.count = -1;
                f.key = 4, f.asc = 0x44, f.ascq = 0;
                drive->addFault(f);
                QCOMPARE(p.tickUntilDone(run, EraseMainController::kTicksPerCheck), 10);
                if (tvx::appkit::Alert* alert = freeAlert()) alert->done(0);
            } else {
                tvx::simdrive::DriveFault busy;
                busy.opcode = 0x51;
                busy.count = -1;
                busy.key = 2, busy.asc = 0x04, busy.ascq = 0x07;  // operation in progress
                drive->addFault(busy);
                world.fake.advance(90min);
                QVERIFY(tvx::test::fire(run, "eraseTimer"));
                QTest::mouseClick(run->window()->findChild<QPushButton*>("stopWaitingButton"),
                                  Qt::LeftButton);
            }
            QVERIFY2(!alive || alive->ended(), name);
            QVERIFY2(!drive->prevented(), name);
            QVERIFY2(drive->trayOpen(), name);  // the end hands the disc out
            QVERIFY2(!world.machine.backend->heldExclusively(world.pathOf("sr0")), name);
            drive->clearFaults();
        }
    }

    void quittingDuringARunIsRefusedNamingItsWindow() {
        tvx::test::PanelWorld world(machineFile());
        ErasePanel p(world);
        p.show("sr0");
        EraseMainController* run = p.start();
        QVERIFY(run && run->running());
        {
            tvx::gui::AppController app;
            QVERIFY(app.refuseQuitForBusyPanel());
            auto* alert = qobject_cast<tvx::appkit::Alert*>(tvx::appkit::currentSheet(run->window()));
            QVERIFY(alert);
            QVERIFY(alert->text().contains(run->window()->windowTitle()));
            alert->done(0);
            // Closing the progress window is refused the same way.
            run->window()->close();
            QVERIFY(run->window()->isVisible());
            if (auto* again = qobject_cast<tvx::appkit::Alert*>(tvx::appkit::currentSheet(run->window())))
                again->done(0);
            QVERIFY(p.tickUntilDone(run, 400) > 0);
            QVERIFY(tvx::test::click(ErasePanel::completion(run), "eraseCompleteButton"));
            QVERIFY(!app.refuseQuitForBusyPanel());
            p.panel = nullptr;  // the application's end deletes its panel (and forgets it)
        }
    }
};

TVX_QTEST_MAIN(EraseTest)
#include "EraseTest.moc"
