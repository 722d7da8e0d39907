// The layout chooser's hover drawer (entries and exits in both orders, ticks fired by hand), its
// switch, and the layout buttons.
#include <QAbstractButton>
#include <QCheckBox>
#include <QEnterEvent>
#include <QLabel>
#include <QMenuBar>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "GUI/AppController.h"
#include "GUI/Common/TVXDefaults.h"
#include "GUI/ZXLayoutWinCtlr.h"
#include "platform/appkit/Document.h"
#include "platform/appkit/DocumentController.h"
#include "platform/appkit/Strings.h"
#include "platform/appkit/UserDefaults.h"
#include "tests/support/QtTestMain.h"

using tvx::appkit::Drawer;
using tvx::appkit::guiMsg;
using tvx::gui::ZXLayoutWinCtlr;

// Drives a real layout chooser window and checks its hover drawer, its off switch and the
// documents its buttons create. Qt Test runs the private slots as tests, with init() and cleanup()
// around each one and a _data slot supplying rows to the test of the same name. Hovering is
// simulated either by calling mouseEntered() and mouseExited() with a button number or by sending
// Qt events to the buttons. An enter only starts the tracking timer, and tick() then fires it, so
// no test waits on real time.
class ChooserTest : public QObject {
    Q_OBJECT
    std::unique_ptr<tvx::gui::AppController> app_;
    std::unique_ptr<ZXLayoutWinCtlr> chooser_;

    // Finds the label by object name on every call, so "drawerTitle" has to exist in the chooser's
    // window before this is used.
    QString title() { return chooser_->window()->findChild<QLabel*>("drawerTitle")->text(); }
    QString desc() { return chooser_->window()->findChild<QLabel*>("drawerDesc")->text(); }
    // Needs a live timer. QVERIFY returns only from this helper when it fails, so the calling test
    // carries on with its next line.
    void tick() {
        QVERIFY(chooser_->trackingTimer());
        chooser_->trackingTimer()->fireNow();
    }

  private slots:
    void init() {
        tvx::test::failOnConnectWarnings();
        // Defaults are cleared before the app and the chooser exist, because a new chooser reads
        // the stored drawer switch. A switch left on by another test would keep the timer from
        // starting.
        tvx::appkit::UserDefaults::reset();
        tvx::gui::AppController::initialize();
        app_ = std::make_unique<tvx::gui::AppController>();
        chooser_ = std::make_unique<ZXLayoutWinCtlr>();
        chooser_->showWindow();
    }
    // Takes things down in the reverse of init(): the chooser goes while the AppController is
    // still alive, then the defaults file is deleted.
    void cleanup() {
        chooser_.reset();
        app_.reset();
        QFile::remove(QString::fromStdString(tvx::appkit::UserDefaults::standard().path()));
    }

    void outletsAndButtons() {
        const char* outlets[] = {"cdCopyBtn",   "audioCDBtn",   "dataCDBtn",   "mixedModeCDBtn", "cdExtraBtn",
                                 "vcdSlideBtn", "svcdSlideBtn", "vcdMovieBtn", "svcdMovieBtn",   "mp3CDBtn"};
        int disabled = 0;
        for (const char* o : outlets) {
            auto* b = chooser_->window()->findChild<QToolButton*>(o);
            QVERIFY2(b, o);
            QVERIFY2(b->text().contains('&'), o);  // a mnemonic
            // The bool adds 1 for a disabled button and 0 for an enabled one, so the check below
            // fixes how many of the ten are disabled, not which.
            disabled += !b->isEnabled();
        }
        QCOMPARE(disabled, 4);
        QVERIFY(chooser_->window()->findChild<QCheckBox*>("drawerCheckbox"));
        QCOMPARE(chooser_->drawer()->state(), Drawer::State::Closed);
        QVERIFY(!chooser_->window()->menuBar()->actions().isEmpty());
    }

    void restingOnAButtonOpensTheDrawerAfterOneTick() {
        chooser_->mouseEntered(2);
        // Entering alone must not open the drawer; that is left to the timer's tick.
        QCOMPARE(chooser_->drawer()->state(), Drawer::State::Closed);
        tick();
        QCOMPARE(chooser_->drawer()->state(), Drawer::State::Open);
        QCOMPARE(title(), guiMsg("Data CD String"));
        QCOMPARE(desc(), guiMsg("Data CD Description"));
        chooser_->mouseExited();
        QCOMPARE(chooser_->drawer()->state(), Drawer::State::Closed);
        // With the count back at 0 the timer is dropped as well, so no later tick can reopen the
        // drawer.
        QCOMPARE(chooser_->trackingTimer(), nullptr);
        QCOMPARE(chooser_->counter(), 0);
    }

    // Crossing from the audio button into the data button, in both orders of delivery.
    void crossingButtonsInEitherOrder_data() {
        QTest::addColumn<bool>("enterFirst");
        QTest::newRow("enter before exit") << true;
        QTest::newRow("exit before enter") << false;
    }
    void crossingButtonsInEitherOrder() {
        QFETCH(bool, enterFirst);
        chooser_->mouseEntered(3);
        tick();
        QCOMPARE(title(), guiMsg("Audio CD String"));
        // Kept to compare by address later: the same timer object has to carry on, not a
        // replacement.
        auto* before = chooser_->trackingTimer();
        if (enterFirst) {
            chooser_->mouseEntered(2);
            // Both buttons count for a moment: 1 for audio plus 1 for data gives 2, and the late
            // exit brings it back to 1.
            QCOMPARE(chooser_->counter(), 2);
            chooser_->mouseExited();
            // An exit shuts the drawer even while another button is still entered; the next tick
            // opens it again with the new button's text.
            QCOMPARE(chooser_->drawer()->state(), Drawer::State::Closed);
            QCOMPARE(chooser_->trackingTimer(), before);  // survives the exit
        } else {
            chooser_->mouseExited();
            QCOMPARE(chooser_->trackingTimer(), nullptr);
            chooser_->mouseEntered(2);
            QVERIFY(chooser_->trackingTimer());
        }
        // Both orders meet here: 1 + 1 - 1 when the enter comes first, 1 - 1 + 1 when the exit
        // does.
        QCOMPARE(chooser_->counter(), 1);
        tick();
        QCOMPARE(chooser_->drawer()->state(), Drawer::State::Open);
        QCOMPARE(title(), guiMsg("Data CD String"));
    }

    // The pointer's own enter and leave events on the buttons: a second Enter that Qt sends to the
    // button under the pointer, and crossings delivered in either order, leave the drawer shut once
    // the pointer is off the buttons, however often the hover timer ticks after.
    void enterAndLeaveEventsOnTheButtons_data() {
        QTest::addColumn<QStringList>("events");  // "+name": Enter, "-name": Leave
        QTest::addColumn<QString>("shown");       // the drawer's title after a tick; empty: shut
        // Two enters for one button are matched by a single leave, so a plain count would stay at
        // 1 and keep the drawer open.
        QTest::newRow("second enter, then leave")
            << QStringList{"+dataCDBtn", "+dataCDBtn", "-dataCDBtn"} << "";
        QTest::newRow("second enter, still inside")
            << QStringList{"+dataCDBtn", "+dataCDBtn"} << "Data CD String";
        QTest::newRow("enter before the old leave")
            << QStringList{"+audioCDBtn", "+dataCDBtn", "-audioCDBtn"} << "Data CD String";
        QTest::newRow("the old leave first")
            << QStringList{"+audioCDBtn", "-audioCDBtn", "+dataCDBtn"} << "Data CD String";
        QTest::newRow("crossed and left")
            << QStringList{"+audioCDBtn", "+dataCDBtn", "-audioCDBtn", "-dataCDBtn"} << "";
    }
    void enterAndLeaveEventsOnTheButtons() {
        QFETCH(QStringList, events);
        QFETCH(QString, shown);
        QWidget* drawer = chooser_->window()->findChild<QWidget*>("drawer");
        for (const QString& e : events) {
            // Drops the sign, so "+dataCDBtn" looks up "dataCDBtn".
            auto* button = chooser_->window()->findChild<QToolButton*>(e.mid(1));
            QVERIFY(button);
            const QPointF at = button->rect().center();
            if (e.startsWith('+')) {
                // QEnterEvent wants the point in button, window and global coordinates.
                // sendEvent() delivers at once, so the handlers have finished before the timer is
                // checked below.
                QEnterEvent enter(at, button->mapTo(chooser_->window(), at), button->mapToGlobal(at));
                QCoreApplication::sendEvent(button, &enter);
            } else {
                QEvent leave(QEvent::Leave);
                QCoreApplication::sendEvent(button, &leave);
            }
            // A leave may have dropped the timer, and tick() fails without one.
            if (chooser_->trackingTimer()) tick();
        }
        // The timer can outlive an open drawer, so the loop is capped at three ticks, and it
        // checks the timer again each time in case a tick removes it.
        for (int i = 0; i < 3 && chooser_->trackingTimer(); ++i) tick();
        QCOMPARE(drawer->isVisible(), !shown.isEmpty());
        if (!shown.isEmpty()) QCOMPARE(title(), guiMsg(shown.toLatin1().constData()));
    }

    void mp3ButtonShowsTheFullDescriptionAndDisabledButtonsStillDescribe() {
        chooser_->mouseEntered(10);
        tick();
        QCOMPARE(desc(), guiMsg("Full MP3 CD Description"));
        chooser_->mouseExited();
        chooser_->mouseEntered(8);
        tick();
        QCOMPARE(title(), guiMsg("VCD Movie CD String"));
        // The text must differ from its own lookup key.
        QVERIFY(desc() != QStringLiteral("VCD Movie CD Description"));
    }

    void theSwitchTurnsHoveringOffAndClosesAnOpenDrawer() {
        chooser_->mouseEntered(2);
        tick();
        QCOMPARE(chooser_->drawer()->state(), Drawer::State::Open);
        auto* box = chooser_->window()->findChild<QCheckBox*>("drawerCheckbox");
        // click() toggles the box as a user would; checked means no drawer, which is why the
        // stored default is true afterwards.
        box->click();
        QCOMPARE(chooser_->drawer()->state(), Drawer::State::Closed);
        QVERIFY(tvx::gui::boolDefault(TVXNoPopUpDrawerKey));
        // Balances the enter made before the switch was thrown, so the next enter starts from a
        // clean count and still must not create a timer.
        chooser_->mouseExited();
        chooser_->mouseEntered(3);
        QCOMPARE(chooser_->trackingTimer(), nullptr);
        // A new chooser reads the stored switch.
        ZXLayoutWinCtlr other;
        QVERIFY(other.window()->findChild<QCheckBox*>("drawerCheckbox")->isChecked());
    }

    void aTickWhileHiddenClosesTheDrawer() {
        chooser_->mouseEntered(2);
        tick();
        chooser_->window()->hide();
        // No exit was sent, so the timer is still there after the hide, and it is this tick that
        // must notice the hidden window.
        tick();
        QCOMPARE(chooser_->drawer()->state(), Drawer::State::Closed);
    }

    void dataCDTwiceGivesTwoUntitledWindowsAndHidesTheChooser() {
        auto* data = chooser_->window()->findChild<QToolButton*>("dataCDBtn");
        data->click();
        QVERIFY(!chooser_->window()->isVisible());
        // The first click hid the chooser, so it is shown again before the same button is used a
        // second time.
        chooser_->showWindow();
        data->click();
        const auto& docs = tvx::appkit::DocumentController::shared().documents();
        QCOMPARE(docs.size(), 2);
        const QString prefix = guiMsg("Data CD Title") + " - ";
        // windowTitle() returns the raw text, including Qt's "[*]" placeholder for the modified
        // mark. The first document has no number; the second is "Untitled 2".
        QCOMPARE(docs[0]->windowControllers().first()->window()->windowTitle(),
                 prefix + guiMsg("Untitled") + "[*]");
        QCOMPARE(docs[1]->windowControllers().first()->window()->windowTitle(), prefix + "Untitled 2[*]");
        QVERIFY(docs[1]->windowControllers().first()->window()->isVisible());
    }
};

// The class is defined in a .cpp file with Q_OBJECT, so its moc output is included below, after
// the full definition.
TVX_QTEST_MAIN(ChooserTest)
#include "ChooserTest.moc"
