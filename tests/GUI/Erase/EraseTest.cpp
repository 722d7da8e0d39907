// The erase panel and its runs over simulated drives on the fake clock: the status line, the
// BLANK each kind sends, the checks on the timer's ticks, the completion sheet and what OK does
// to the drive, the DVD+RW blank write, the tray, runs on two drives, a reservation refused, a
// drive or disc gone in the middle, a drive that never finishes, quitting while a run goes on, and
// an answer given after the drive was taken or its disc changed under the question.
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
#include "GUI/Window/LayoutWindow.h"
#include "engine/burn/queries/DiscQueries.h"
#include "engine/burn/queries/DriveActions.h"
#include "engine/device/SenseTexts.h"
#include "platform/appkit/Alert.h"
#include "platform/appkit/ErrorManager.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/simdrive/SimMedium.h"
#include "tests/GUI/Panels/PanelFixture.h"
#include "tests/GUI/RecordingEngine.h"
#include "tests/GUI/WindowHarness.h"
#include "tests/support/QtTestMain.h"
#include "tools/mkimage/TreeFromFolder.h"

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

// Commands that change what a disc holds: BLANK, WRITE (10) and (12), FORMAT UNIT, RESERVE TRACK,
// CLOSE TRACK/SESSION and SEND CUE SHEET.
bool writesTheDisc(const tvx::device::SimCommandRecord& c) {
    for (std::uint8_t op : {0xA1, 0x2A, 0xAA, 0x04, 0x53, 0x5B, 0x5D})
        if (c.cdb[0] == op) return true;
    return false;
}

std::vector<tvx::device::SimCommandRecord> writeCommands(tvx::device::SimBackend& backend) {
    std::vector<tvx::device::SimCommandRecord> out;
    for (const auto& c : backend.commandLog())
        if (writesTheDisc(c)) out.push_back(c);
    return out;
}

// What a disc holds, as a line to compare: its profile, every track's session, number, start and
// size, and a digest of each track's first blocks.
QString discContent(const tvx::simdrive::SimMmcDrive& drive) {
    const auto m = drive.mediumSnapshot();
    if (!m) return QStringLiteral("no disc");
    QString line = QString::asprintf("profile %04x", unsigned(m->profile));
    for (const auto& t : m->tracks) {
        QByteArray head;
        for (std::int32_t lba = t.start; lba < t.start + 20 && lba < t.end(); ++lba)
            if (const auto sector = m->store.read(lba))
                head.append(reinterpret_cast<const char*>(sector->bytes.data()),
                            qsizetype(sector->bytes.size()));
        line += QString::asprintf(" %d/%d@%d+%u:%08x", t.session, t.number, int(t.start), t.size,
                                  unsigned(qHash(head)));
    }
    return line;
}

// A session of one data track of `blocks` blocks, each filled with `fill`.
tvx::simdrive::SessionSource dataSession(std::uint32_t blocks, std::uint8_t fill) {
    tvx::simdrive::TrackSource track;
    track.bytes.assign(std::size_t(blocks) * 2048, fill);
    tvx::simdrive::SessionSource session;
    session.tracks.push_back(track);
    return session;
}

// The one run the panel started last, once its start came back from the worker (or none).
EraseMainController* settledRun(EraseController* panel) {
    QPointer<EraseMainController> run = panel->lastRun();
    if (run && !QTest::qWaitFor([&] { return !run || !run->busyCounter().busy(); }, 120000))
        qWarning("the erase did not hand its start back");
    return run;
}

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
    tvx::appkit::Alert* sheet(const char* name) const {
        return qobject_cast<tvx::appkit::Alert*>(tvx::test::shownSheet(panel->window(), name));
    }
    QString driveName() const {
        return panel->window()->findChild<QComboBox*>("srcDrivePopUpButton")->currentText();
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

// Discs changed under the erase panel's question: the disc it named, and the one in the drive when
// it is answered (none: taken out), with what the answer then does.
enum class AfterChange { Erases, AsksAgain, Refused };
struct DiscChange {
    const char* name;
    std::function<tvx::simdrive::SimMedium()> asked, now;
    AfterChange outcome;
};
const std::vector<DiscChange>& discChanges() {
    using tvx::simdrive::Profile;
    using tvx::simdrive::writtenDisc;
    const auto written = [] { return writtenDisc(Profile::CDRW, {dataSession(300, 0x11)}, true); };
    static const std::vector<DiscChange> changes = {
        {"the same disc", written, written, AfterChange::Erases},
        {"another erasable disc", written,
         [] { return writtenDisc(Profile::CDRW, {dataSession(500, 0x22)}, false); }, AfterChange::AsksAgain},
        {"a session added", written,
         [] {
             return writtenDisc(Profile::CDRW, {dataSession(300, 0x11), dataSession(40, 0x33)}, true);
         },
         AfterChange::AsksAgain},
        {"blank now", written, [] { return tvx::simdrive::blankCDRW(80); }, AfterChange::AsksAgain},
        {"another medium", written,
         [] { return writtenDisc(Profile::DVDRWSequential, {dataSession(300, 0x44)}, false); },
         AfterChange::AsksAgain},
        {"another capacity", [] { return writtenDisc(Profile::CDRW, {dataSession(300, 0x11)}, false, 80); },
         [] { return writtenDisc(Profile::CDRW, {dataSession(300, 0x11)}, false, 74); },
         AfterChange::AsksAgain},
        {"no disc now", written, nullptr, AfterChange::Refused},
        {"a CD-R now", written, [] { return writtenDisc(Profile::CDR, {dataSession(300, 0x11)}, true); },
         AfterChange::Refused},
    };
    return changes;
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

    // The answer holds for the disc the question named. A disc swapped or changed while the question
    // was up (no word of it reached the panel) is asked about again, in the words of the disc now in
    // the drive, and nothing is sent to the drive until that question is answered: Cancel, Escape
    // and its close box leave the disc as it is, Erase erases it. With nothing erasable left, the
    // panel says so. The disc the question named, unchanged, is erased (the control).
    void anAnswerForAnotherDiscAsksAgainInItsWords_data() {
        QTest::addColumn<int>("change");
        QTest::addColumn<QString>("way");  // out of the question asked again
        for (int i = 0; i < int(discChanges().size()); ++i) {
            const DiscChange& c = discChanges()[std::size_t(i)];
            for (const char* way : {"Cancel", "Escape", "close box", "Erase"})
                if (c.outcome == AfterChange::AsksAgain || std::string(way) == "Erase")
                    QTest::addRow("%s, %s", c.name, way) << i << QString::fromLatin1(way);
        }
    }
    void anAnswerForAnotherDiscAsksAgainInItsWords() {
        QFETCH(int, change);
        QFETCH(QString, way);
        const DiscChange& c = discChanges()[std::size_t(change)];
        const QByteArray row = QByteArray(c.name) + ", " + way.toLatin1();
        // The ways out of the question asked again.
        const std::map<QString, std::function<bool(tvx::appkit::Alert*)>> ways = {
            {"Cancel", [](tvx::appkit::Alert* a) { return tvx::test::click(a, "Cancel"); }},
            {"Escape", [](tvx::appkit::Alert* a) { return tvx::test::pressEscape(a), true; }},
            {"close box", [](tvx::appkit::Alert* a) { return tvx::test::closeFrame(a), true; }},
            {"Erase", [](tvx::appkit::Alert* a) { return tvx::test::click(a, "Erase Confirm Button"); }},
        };
        tvx::test::PanelWorld world(machineFile());
        ErasePanel p(world);
        const auto& drive = world.machine.drives.at(world.pathOf("sr3"));
        drive->insertMedium(c.asked());
        world.pump();
        p.show("sr3");
        tvx::appkit::Alert* question = p.ask();
        QVERIFY2(question, row);
        const QString askedLine = p.statusLine();
        if (c.now)
            drive->insertMedium(c.now());
        else
            drive->removeMedium();
        world.pump();
        const QString content = discContent(*drive);
        world.machine.backend->clearCommandLog();
        QVERIFY2(tvx::test::click(question, "Erase Confirm Button"), row);
        EraseMainController* run = settledRun(p.panel);
        if (c.outcome == AfterChange::Erases) {
            QVERIFY2(run && run->running(), row);
            QCOMPARE(p.blanks().size(), std::size_t(1));
            QVERIFY(p.tickUntilDone(run, 400) > 0);
            QVERIFY(tvx::test::click(ErasePanel::completion(run), "eraseCompleteButton"));
            QVERIFY2(drive->mediumSnapshot()->blank(), row);
            return;
        }
        // Nothing that writes reached the drive, and no run began.
        QVERIFY2(writeCommands(*world.machine.backend).empty(), row);
        QCOMPARE(discContent(*drive), content);
        QVERIFY2(!run || run->ended(), row);
        if (c.outcome == AfterChange::Refused) {
            auto* refusal = qobject_cast<tvx::appkit::Alert*>(tvx::appkit::currentSheet(p.panel->window()));
            QVERIFY2(refusal, row);
            QCOMPARE(refusal->property("tvxMessageKey").toString(), QStringLiteral("Can't Erase"));
            QCOMPARE(refusal->property("tvxInformativeKey").toString(), QStringLiteral("Check Drive"));
            QVERIFY2(!p.sheet("eraseConfirmSheet"), row);
            QVERIFY(tvx::test::click(refusal, "OK"));
            QVERIFY2(!p.button("startEraseButton")->isEnabled(), row);
            return;
        }
        // Asked again, naming the drive, in the words of the disc now in it.
        tvx::appkit::Alert* again = p.sheet("eraseConfirmSheet");
        QVERIFY2(again, row);
        QCOMPARE(again->property("tvxMessageKey").toString(), QStringLiteral("Erase Disc Changed Message"));
        QCOMPARE(again->text(),
                 tvx::appkit::guiMsg("Erase Disc Changed Message").replace("%@", p.driveName()));
        // (Discs of two capacities holding the same closed session read alike on the line.)
        if (std::string(c.name) != "another capacity") QVERIFY2(p.statusLine() != askedLine, row);
        QVERIFY2(again->informativeText().contains(p.statusLine()), row);
        if (std::string(c.name) == "another erasable disc" && way == "Cancel")
            shot(again, "erase-asked-again");
        QVERIFY2(ways.at(way)(again), row);
        if (way == "Erase") {
            run = settledRun(p.panel);
            QVERIFY2(run && run->running(), row);
            QCOMPARE(p.blanks().size(), std::size_t(1));
            QVERIFY(p.tickUntilDone(run, 400) > 0);
            QVERIFY(tvx::test::click(ErasePanel::completion(run), "eraseCompleteButton"));
            QVERIFY2(drive->mediumSnapshot()->blank(), row);
            return;
        }
        QVERIFY2(!p.sheet("eraseConfirmSheet"), row);
        QVERIFY2(p.panel->window()->isVisible(), row);
        QVERIFY2(p.button("startEraseButton")->isEnabled(), row);
        QVERIFY2(!p.panel->lastRun(), row);
        QVERIFY2(writeCommands(*world.machine.backend).empty(), row);
        QCOMPARE(discContent(*drive), content);
    }

    // A drive taken while the question was up is not erased: the panel says who has it. Another
    // window's work marks the drive (a copy or an extraction as a burn does); another program's hold
    // is told at once, without waiting for it, and also when Start is pressed.
    void anAnswerOnADriveTakenMeanwhileErasesNothingAndSaysWhy_data() {
        QTest::addColumn<int>("taker");
        QTest::newRow("another window's work") << 0;
        QTest::newRow("another program") << 1;
    }
    void anAnswerOnADriveTakenMeanwhileErasesNothingAndSaysWhy() {
        QFETCH(int, taker);
        const struct {
            const char* name;
            std::function<void(tvx::test::PanelWorld&)> take, giveBack;
            const char* why;
        } cases[] = {
            {"another window's work",
             [](tvx::test::PanelWorld& w) {
                 g_updatedDeviceList->updateStatus(w.refOf("sr0"), kDriveBusy);
                 tvx::NotificationCenter::defaultCenter().post(tvx::gui::kDeviceStatusChangedNotification);
             },
             [](tvx::test::PanelWorld& w) {
                 g_updatedDeviceList->updateStatus(w.refOf("sr0"), kDriveReady);
                 tvx::NotificationCenter::defaultCenter().post(tvx::gui::kDeviceStatusChangedNotification);
             },
             "Erase Drive In Use"},
            {"another program",
             [](tvx::test::PanelWorld& w) {
                 w.machine.backend->holdByOtherProcess(w.pathOf("sr0"), tvx::Nanos::max());
             },
             [](tvx::test::PanelWorld& w) {
                 w.machine.backend->holdByOtherProcess(w.pathOf("sr0"), tvx::Nanos(0));
             },
             "Erase Drive Held"},
        };
        const auto& c = cases[taker];
        {
            tvx::test::PanelWorld world(machineFile());
            ErasePanel p(world);
            p.show("sr0");
            const auto& drive = world.machine.drives.at(world.pathOf("sr0"));
            const QString content = discContent(*drive);
            tvx::appkit::Alert* question = p.ask();
            QVERIFY2(question, c.name);
            c.take(world);
            world.machine.backend->clearCommandLog();
            const tvx::Nanos before = world.fake.monotonicNow();
            QVERIFY2(tvx::test::click(question, "Erase Confirm Button"), c.name);
            settledRun(p.panel);
            QVERIFY2(writeCommands(*world.machine.backend).empty(), c.name);
            tvx::appkit::Alert* refusal = p.sheet("eraseRefusedSheet");
            QVERIFY2(refusal, c.name);
            QCOMPARE(world.fake.monotonicNow(), before);  // told at once
            QCOMPARE(refusal->property("tvxMessageKey").toString(), QStringLiteral("Can't Erase"));
            QCOMPARE(refusal->property("tvxInformativeKey").toString(), QString(c.why));
            QCOMPARE(refusal->informativeText(), tvx::appkit::guiMsg(c.why).replace("%@", p.driveName()));
            shot(refusal, (std::string("erase-refused-") + c.name).c_str());
            QVERIFY2(!p.panel->lastRun(), c.name);
            QVERIFY2(writeCommands(*world.machine.backend).empty(), c.name);
            QVERIFY2(world.machine.backend->unmountRequests().empty(), c.name);
            tvx::test::pressEscape(refusal);
            QVERIFY2(!p.sheet("eraseRefusedSheet"), c.name);
            // Start on the taken drive (another program's hold is no mark the line shows).
            if (p.button("startEraseButton")->isEnabled()) {
                QVERIFY(tvx::test::click(p.button("startEraseButton")));
                QVERIFY2(!p.sheet("eraseConfirmSheet"), c.name);
                tvx::appkit::Alert* again = p.sheet("eraseRefusedSheet");
                QVERIFY2(again, c.name);
                QCOMPARE(again->property("tvxInformativeKey").toString(), QString(c.why));
                tvx::test::closeFrame(again);
            }
            QVERIFY2(writeCommands(*world.machine.backend).empty(), c.name);
            QCOMPARE(discContent(*drive), content);
            // Given back, the drive is erased on the next Start.
            c.giveBack(world);
            p.show("sr0");
            EraseMainController* run = p.start();
            QVERIFY2(run && run->running(), c.name);
            QCOMPARE(p.blanks().size(), std::size_t(1));
            QVERIFY(p.tickUntilDone(run, 400) > 0);
            QVERIFY(tvx::test::click(ErasePanel::completion(run), "eraseCompleteButton"));
        }
    }

    // The question left open while a layout window burns to the same drive: answered while that
    // burn runs, or once it ended with its result sheet still up, it erases nothing and says why;
    // the burn ends as it would have, and the disc holds the session it wrote.
    void anAnswerWhileALayoutWindowBurnsTheDriveErasesNothing_data() {
        QTest::addColumn<bool>("running");
        QTest::newRow("the burn running") << true;
        QTest::newRow("its result sheet up") << false;
    }
    void anAnswerWhileALayoutWindowBurnsTheDriveErasesNothing() {
        QFETCH(bool, running);
        const char* row = QTest::currentDataTag();
        {
            tvx::test::SimMachine machine;
            tvx::test::TempFolder dir("tvx-erase-burn");
            std::string error;
            QVERIFY2(
                machine.start(
                    R"({"drives": [{"device": "sr0", "medium": {"type": "blank-cd-rw", "minutes": 80}}]})",
                    dir.path(), &error),
                error.c_str());
            tvx::test::RecordingEngine engine;
            tvx::gui::LayoutWindow::setBurnProcessApi(&engine);
            // However the row ends: a burn still held is ended as its engine would end it, the panel
            // and its runs go, and the engine is the window's own again.
            struct Restore {
                tvx::test::RecordingEngine& engine;
                ~Restore() {
                    if (engine.held && engine.lastStatus) {
                        engine.lastStatus->bReadThreadDone = true;
                        engine.lastStatus->bWriteThreadDone = true;
                        engine.lastStatus->bForceQuit = true;
                    }
                    delete g_eraseController;
                    g_eraseController = nullptr;
                    tvx::gui::LayoutWindow::setBurnProcessApi(nullptr);
                }
            } restore{engine};
            dir.write("photos/a.txt", std::string(100000, 'a'));
            FS_Tree* tree = BuildTreeFromFolder(dir.file("photos"), {}, &error);
            QVERIFY2(tree, error.c_str());
            const QString file = QString::fromStdString(dir.file("layout.tvxd"));
            QVERIFY(tvx::test::writeDataLayout(file, tree, 0x200));
            QPointer<tvx::gui::LayoutWindow> layout = tvx::test::openFile(file);
            QVERIFY(layout);
            QMainWindow* win = layout->window();
            QVERIFY(tvx::test::choose(tvx::test::find<QComboBox>(win, "layoutDstDriveButton"), 0));

            // The erase panel's question on the drive, left open.
            EraseController* panel = EraseController::shared();
            panel->setDeviceRef(machine.ref(0));
            panel->showWindow();
            QVERIFY(tvx::test::click(panel->window(), "startEraseButton"));
            auto* question = qobject_cast<tvx::appkit::Alert*>(
                tvx::test::shownSheet(panel->window(), "eraseConfirmSheet"));
            QVERIFY2(question, row);

            // The layout window burns to it.
            tvx::test::front(win);
            QVERIFY(tvx::test::click(win, "layoutBurnOptionsButton"));
            QTRY_VERIFY_WITH_TIMEOUT(tvx::test::shownSheet(win, "burnOptionSheet"), 60000);
            engine.holdBurn = true;
            QVERIFY(tvx::test::click(win, "BSburnDiscButton"));
            QVERIFY(tvx::test::shownSheet(win, "progressSheet"));
            if (!running) {
                QCOMPARE(engine.startHeld(), tvx::kNoErr);
                QVERIFY(tvx::test::runToResult(layout, win));
                QVERIFY2(tvx::test::resultText(win).startsWith(tvx::appkit::guiMsg("Burn Complete")),
                         qPrintable(tvx::test::resultText(win)));
            }

            // Erase, answered now.
            machine.loaded().backend->clearCommandLog();
            tvx::test::front(panel->window());
            QVERIFY2(tvx::test::click(question, "Erase Confirm Button"), row);
            settledRun(panel);
            for (const auto& c : machine.loaded().backend->commandLog()) QVERIFY2(c.cdb[0] != 0xA1, row);
            auto* refusal = qobject_cast<tvx::appkit::Alert*>(
                tvx::test::shownSheet(panel->window(), "eraseRefusedSheet"));
            QVERIFY2(refusal, row);
            QCOMPARE(refusal->property("tvxInformativeKey").toString(), QStringLiteral("Erase Drive In Use"));
            if (!running) shot(refusal, "erase-refused-burn-result");
            QVERIFY2(!panel->lastRun(), row);
            for (const auto& c : machine.loaded().backend->commandLog()) QVERIFY2(c.cdb[0] != 0xA1, row);
            QVERIFY(tvx::test::click(refusal, "OK"));
            QVERIFY2(!panel->window()->findChild<QPushButton*>("startEraseButton")->isEnabled(), row);

            // The burn ends as it would have; OK on its result ejects the disc it wrote.
            if (running) {
                QCOMPARE(engine.startHeld(), tvx::kNoErr);
                QVERIFY(tvx::test::runToResult(layout, win));
                QVERIFY2(tvx::test::resultText(win).startsWith(tvx::appkit::guiMsg("Burn Complete")),
                         qPrintable(tvx::test::resultText(win)));
            }
            QVERIFY(tvx::test::click(win, "ASOkButton"));
            QCOMPARE(g_updatedDeviceList->statusOfDevice(machine.ref(0)), kDriveReady);
            const auto disc = machine.drive(0)->mediumSnapshot();
            QVERIFY2(disc && disc->tracks.size() == 1, row);
            const auto descriptor = disc->store.read(disc->tracks[0].start + 16);
            QVERIFY2(descriptor && descriptor->bytes.size() >= 6 &&
                         std::string(descriptor->bytes.begin() + 1, descriptor->bytes.begin() + 6) == "CD001",
                     row);
            for (const auto& c : machine.loaded().backend->commandLog()) QVERIFY2(c.cdb[0] != 0xA1, row);
            layout->document()->setDocumentEdited(false);
            win->close();
        }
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
