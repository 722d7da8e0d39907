// KeystaveTutorial through the face's bridge: the practice menu opened, hovered and keyed in as a
// person does in the Qt menus, the step each action leads to, and the text windows it leaves.
#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QTest>

#include "menutools/tutorial/RunDashwell.h"
#include "menutools/tutorial/TutorialWindow.h"
#include "platform/toolbox/Bundle.h"
#include "platform/toolbox/MenuFile.h"
#include "platform/toolbox/Menus.h"
#include "platform/toolbox/qt/Face.h"
#include "platform/toolbox/script/Driver.h"
#include "tests/support/QtTestMain.h"

namespace {

const std::string kTutorial = std::string(TVX_BINARY_DIR) +
                              "/menutools/pane/KeystavePane.prefPane/Contents/Resources/KeystaveTutorial.app";

QAction* actionAt(QMenu* menu, int index) {
    for (QAction* a : menu->actions())
        if (a->data().toInt() == index) return a;
    return nullptr;
}

QList<TutorialWindow*> tutorialWindows() {
    QList<TutorialWindow*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* t = qobject_cast<TutorialWindow*>(w); t && t->isVisible()) out << t;
    return out;
}

QString readAll(const std::string& path) {
    QFile f(QString::fromStdString(path));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QString shownText() {
    auto* w = TutorialWindow::current();
    return w ? w->findChild<QLabel*>(QStringLiteral("helpTextField"))->text() : QString();
}

// Runs every pending fade step of the windows that are fading out.
void finishFades() {
    for (int i = 0; i < 12; ++i)
        for (TutorialWindow* w : tutorialWindows())
            if (w->fadeTimer()->isActive()) w->killStep();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A key press in the open menu with the native modifier state given (the lock bit for caps lock).
void pressInMenu(QMenu* menu, Qt::Key key, Qt::KeyboardModifiers modifiers, quint32 nativeModifiers = 0) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers, 0, 0, nativeModifiers);
    QApplication::sendEvent(menu, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, 0, 0, nativeModifiers);
    QApplication::sendEvent(menu, &release);
}

}  // namespace

class TutorialTest : public QObject {
    Q_OBJECT
  private slots:
    void init() { tvx::test::failOnConnectWarnings(); }
    void cleanup() {
        for (TutorialWindow* w : tutorialWindows()) w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void theStepsFollowTheMenuAndTheKeys() {
        tb::test::Driver driver;
        tb::Bundle::setMain(tb::Bundle::open(kTutorial));
        QCOMPARE(tb::CreateMenuBarFromNib(tb::Bundle::main(), "MainMenu"), tb::noErr);
        tb::qt::Face face;
        face.showMenuBar();
        RunDashwell c;
        c.awakeFromNib(face.menuBarHeight());
        c.applicationDidFinishLaunching();
        face.showMenuBar();
        QCOMPARE(c.step(), 1);
        QVERIFY(c.menu());
        QCOMPARE(tb::MenuBarMenus().back(), c.menu());  // at the end of the bar
        QVERIFY(shownText().contains(QStringLiteral("Welcome to Keystave")));
        TutorialWindow* w = TutorialWindow::current();
        QCOMPARE(w->geometry(), QRect(25, 180 + face.menuBarHeight(), 300, 170));
        QVERIFY(w->windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(w->testAttribute(Qt::WA_TranslucentBackground));
        QCOMPARE(w->windowOpacity(), 1.0);

        QMenu* menu = face.qmenuFor(c.menu());
        menu->popup(QPoint(60, 30));
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        QCOMPARE(c.step(), 2);
        menu->setActiveAction(actionAt(menu, 2));
        QCOMPARE(c.step(), 3);
        menu->setActiveAction(actionAt(menu, 1));
        QCOMPARE(c.step(), 2);  // back and forth while below step 4
        menu->setActiveAction(actionAt(menu, 2));
        QCOMPARE(c.step(), 3);
        pressInMenu(menu, Qt::Key_Backspace, Qt::ControlModifier);  // command-Delete
        QCOMPARE(c.step(), 4);
        QVERIFY(shownText().contains(QStringLiteral("Done!")));
        // Command-option-K over the item: option going down leaves the menu open (it is a modifier
        // here, not Qt's menu-bar navigation); step 4 says the item shows its new shortcut, and it
        // does, in the menu that is still open.
        pressInMenu(menu, Qt::Key_Alt, Qt::AltModifier);
        QVERIFY(menu->isVisible());
        QCOMPARE(c.step(), 4);
        pressInMenu(menu, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(c.step(), 4);
        QVERIFY(menu->isVisible());
        QCOMPARE(actionAt(menu, 2)->text(), QStringLiteral("Give Me a Shortcut\t\u2325\u2318K"));
        QCOMPARE(menu->activeAction(), actionAt(menu, 2));
        menu->hide();
        QCoreApplication::processEvents();
        QCOMPARE(c.step(), 4);  // closing no longer goes back
        menu->popup(QPoint(60, 30));
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        QCOMPARE(c.step(), 4);
        QCOMPARE(actionAt(menu, 2)->text(), QStringLiteral("Give Me a Shortcut\t\u2325\u2318K"));
        menu->setActiveAction(actionAt(menu, 2));
        pressInMenu(menu, Qt::Key_Backspace, Qt::NoModifier, 0x2);  // Delete with caps lock on
        QCOMPARE(c.step(), 5);
        QCOMPARE(actionAt(menu, 2)->text(), QStringLiteral("Give Me a Shortcut"));  // taken away again
        menu->hide();
        QCoreApplication::processEvents();

        // Steps 1 to 5 each replaced the window before: the old ones fade (opacity 0.9 after the
        // first step of 0.1 s) and go; one window is left. On a slow machine the earlier ones may
        // be nearly gone by now, so the step is checked on the one replaced last (the most opaque).
        QVERIFY(tutorialWindows().size() > 1);
        TutorialWindow* fading = nullptr;
        for (TutorialWindow* t : tutorialWindows())
            if (t != TutorialWindow::current() && (!fading || t->windowOpacity() > fading->windowOpacity()))
                fading = t;
        QVERIFY(fading);
        QVERIFY(fading->windowOpacity() > 0.15);
        QVERIFY(fading->fadeTimer()->isActive());
        QCOMPARE(fading->fadeTimer()->interval(), 100);
        const double before = fading->windowOpacity();
        fading->killStep();
        QVERIFY(qAbs(fading->windowOpacity() - (before - 0.1)) < 0.01);  // kept in 1/255 steps
        finishFades();
        QCOMPARE(tutorialWindows().size(), 1);
        QCOMPARE(tutorialWindows().first(), TutorialWindow::current());
        QVERIFY(shownText().contains(QStringLiteral("Shortcut removed")));
        tb::ClearMenuBar();
    }

    void aMissingMenuFileIsLoggedAndStepOneShown() {
        tb::test::Driver driver;
        tvx::test::TempFolder dir("tvx-tutorial");
        const std::string copy = dir.mkdir("KeystaveTutorial.app");
        QCOMPARE(std::system(("cp -r '" + kTutorial + "/Contents' '" + copy + "/' && rm '" + copy +
                              "/Contents/Resources/TutorialMenu.menus'")
                                 .c_str()),
                 0);
        tb::Bundle::setMain(tb::Bundle::open(copy));
        QCOMPARE(tb::CreateMenuBarFromNib(tb::Bundle::main(), "MainMenu"), tb::noErr);
        tb::qt::Face face;
        face.showMenuBar();
        RunDashwell c;
        c.awakeFromNib(face.menuBarHeight());
        // The console is standard error.
        const std::string log = dir.file("stderr");
        const int saved = ::dup(2);
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 2);
        c.applicationDidFinishLaunching();
        std::fflush(stderr);
        ::dup2(saved, 2);
        ::close(fd);
        ::close(saved);
        QCOMPARE(readAll(log), QStringLiteral("CreateNibReference() fails: #-43\n"));
        QVERIFY(!c.menu());
        QCOMPARE(tb::MenuBarMenus().size(), std::size_t(1));
        QCOMPARE(c.step(), 1);
        QVERIFY(shownText().contains(QStringLiteral("Welcome to Keystave")));
        tb::ClearMenuBar();
    }
};

TVX_QTEST_MAIN(TutorialTest)
#include "TutorialTest.moc"
