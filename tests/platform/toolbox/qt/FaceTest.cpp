// The toolbox's face in Qt: a session in the Qt menus yields the model's events of the same
// session played headless, titles show literally, and keys go through the application object.
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QWidgetAction>
#include <fstream>
#include <sstream>

#include "platform/toolbox/Application.h"
#include "platform/toolbox/Exports.h"
#include "platform/toolbox/MenuFile.h"
#include "platform/toolbox/bus/Session.h"
#include "platform/toolbox/qt/Face.h"
#include "platform/toolbox/script/Driver.h"
#include "tests/support/QtTestMain.h"

namespace {

const std::string kMenus = std::string(TVX_SOURCE_DIR) + "/tests/fixtures/graftwork/host.menus";

// The events and blinks of a log (what the model saw), without the dumps and notes.
std::string modelLines(const std::vector<std::string>& log) {
    std::string out;
    for (const auto& l : log)
        if (l.rfind("event ", 0) == 0 || l.rfind("blink ", 0) == 0) out += l + "\n";
    return out;
}

QAction* actionAt(QMenu* menu, int index) {
    for (QAction* a : menu->actions())
        if (a->data().toInt() == index) return a;
    return nullptr;
}

// A menu of one item, `title`, whose submenu is `sub`, in the menu list.
tb::MenuRef menuWithSubmenu(std::int16_t id, const char* title, tb::MenuRef sub) {
    tb::MenuRef top = nullptr;
    if (tb::CreateNewMenu(id, 0, &top) != tb::noErr) return nullptr;
    tb::AppendMenuItemWithText(top, title, 0, 0);
    tb::SetMenuItemHierarchicalMenu(top, 1, sub);
    tb::InsertMenu(top, 0);
    tb::ReleaseMenu(top);
    return top;
}

// Pops up the Qt menu of `top` and opens the submenu of its first item: that submenu, or null
// when it did not open.
QMenu* openFirstSubmenu(tb::qt::Face& face, tb::MenuRef top) {
    QMenu* qm = face.qmenuFor(top);
    qm->popup(QPoint(10, 30));
    if (!QTest::qWaitForWindowExposed(qm) || !actionAt(qm, 1) || !actionAt(qm, 1)->menu()) return nullptr;
    QMenu* qsub = actionAt(qm, 1)->menu();
    qm->setActiveAction(actionAt(qm, 1));
    return QTest::qWaitFor([qsub] { return qsub->isVisible(); }) ? qsub : nullptr;
}

bool commandPerformed(const tb::test::Driver& d) {
    for (const auto& line : d.log())
        if (line.find("cmds/process") != std::string::npos) return true;
    return false;
}

// What a menu showed while its chosen item was on its way: how often the item's highlight went
// off, the lowest opacity, and whether the command had run before the menu closed.
struct ChoiceSeen {
    int highlightsOff = 0;
    double lowestOpacity = 1.0;
    bool commandWhileOpen = false;
};

ChoiceSeen watchChoice(QMenu* qm, QAction* chosen, const tb::test::Driver& d) {
    ChoiceSeen seen;
    bool wasOn = qm->activeAction() == chosen;
    QElapsedTimer clock;
    clock.start();
    while (qm->isVisible() && clock.elapsed() < 5000) {
        const bool on = qm->activeAction() == chosen;
        if (wasOn && !on) ++seen.highlightsOff;
        wasOn = on;
        seen.lowestOpacity = std::min(seen.lowestOpacity, qm->windowOpacity());
        if (commandPerformed(d)) seen.commandWhileOpen = true;
        QTest::qWait(5);
    }
    return seen;
}

bool g_titleIsIcon = false;
bool answerTitleIcon() {
    return g_titleIsIcon;
}

}  // namespace

class FaceTest : public QObject {
    Q_OBJECT
  private slots:
    void init() { tvx::test::failOnConnectWarnings(); }

    void aQtMenuSessionYieldsTheEventsOfTheHeadlessOne() {
        std::string headless;
        {
            tb::test::Driver d;
            std::string error;
            QVERIFY(tb::test::runScript("load-menus " + kMenus +
                                            "\nopen-menu Edit\nhover 1\nkey-in-menu kcod=7 kmod=0 chars=x\n"
                                            "choose 1\n",
                                        d, "/", &error));
            headless = modelLines(d.log());
        }
        tb::test::Driver d;
        QCOMPARE(tb::CreateMenuBarFromFile(kMenus), tb::noErr);
        tb::qt::Face face;
        face.showMenuBar();
        QMenu* edit = face.qmenuFor(tb::GetMenuRef(129));
        edit->popup(QPoint(10, 30));
        QVERIFY(QTest::qWaitForWindowExposed(edit));
        edit->setActiveAction(actionAt(edit, 1));
        QTest::keyClick(edit, Qt::Key_X);
        QVERIFY(edit->isVisible());  // the key reached the menu and chose nothing by itself
        actionAt(edit, 1)->trigger();
        edit->hide();
        QCoreApplication::processEvents();
        QCOMPARE(QString::fromStdString(modelLines(d.log())), QString::fromStdString(headless));
    }

    void titlesShowLiterally() {
        tb::test::Driver d;
        QCOMPARE(tb::CreateMenuBarFromFile(kMenus), tb::noErr);
        tb::SetMenuTitleWithText(tb::GetMenuRef(129), "Edit & Mend");
        // A file name with a tab: its tail is part of the title, never a shortcut column.
        tb::SetMenuItemTextWithText(tb::GetMenuRef(129), 1, "Notes\tcmd-K");
        tb::qt::Face face;
        face.showMenuBar();
        QVERIFY(face.menuBarHeight() > 0);
        QMenu* edit = face.qmenuFor(tb::GetMenuRef(129));
        edit->popup(QPoint(10, 30));
        QVERIFY(QTest::qWaitForWindowExposed(edit));
        // "&&" is how Qt shows one '&' (no mnemonic); what a person reads is the title as it stands.
        QCOMPARE(actionAt(edit, 5)->text(), QStringLiteral("Find && Replace\t\u2318F"));
        QCOMPARE(actionAt(edit, 5)->iconText().section(QLatin1Char('\t'), 0, 0),
                 QStringLiteral("Find & Replace"));
        QCOMPARE(face.menuBar()->actions().at(1)->iconText(), QStringLiteral("Edit & Mend"));
        QCOMPARE(actionAt(edit, 1)->text().section(QLatin1Char('\t'), 0, 0), QStringLiteral("Notes cmd-K"));
        edit->hide();
    }

    // A menu of thousands of items opens one chunk at a time (the rest in "…" menus built when they
    // open), is built again only when its model changed, and every item still tracks as itself.
    void largeMenusOpenInChunksAndAreBuiltOnlyWhenChanged() {
        tb::test::Driver d;
        tb::MenuRef big = nullptr;
        QCOMPARE(tb::CreateNewMenu(400, 0, &big), tb::noErr);
        for (int i = 1; i <= 2500; ++i)
            tb::AppendMenuItemWithText(big, "Item " + std::to_string(i), 0, tb::MenuCommand(i));
        tb::InsertMenu(big, 0);
        tb::ReleaseMenu(big);
        tb::qt::Face face;
        QMenu* qm = face.qmenuFor(big);
        qm->popup(QPoint(10, 30));
        QVERIFY(QTest::qWaitForWindowExposed(qm));
        QCOMPARE(qm->actions().size(), 1001);
        QAction* more = qm->actions().last();
        QCOMPARE(more->text(), QString(QChar(0x2026)));
        QMenu* second = more->menu();
        QVERIFY(second);
        qm->setActiveAction(more);
        QTRY_VERIFY(second->isVisible());
        QCOMPARE(second->actions().size(), 1001);
        QMenu* third = second->actions().last()->menu();
        second->setActiveAction(second->actions().last());
        QTRY_VERIFY(third->isVisible());
        QCOMPARE(third->actions().size(), 500);
        third->setActiveAction(actionAt(third, 2300));
        actionAt(third, 2300)->trigger();
        QCoreApplication::processEvents();
        const std::string log = d.logText();
        QVERIFY2(log.find("target=menu:400 ----=400 item=2300") != std::string::npos, log.c_str());
        QVERIFY2(log.find("cmds/process target=menu:400 ----=0x000008FC/400/2300") != std::string::npos,
                 log.c_str());
        qm->hide();
        QCoreApplication::processEvents();
        // Opened again unchanged: the same actions; after a change: the change.
        QAction* first = actionAt(qm, 1);
        qm->popup(QPoint(10, 30));
        QVERIFY(QTest::qWaitForWindowExposed(qm));
        QCOMPARE(actionAt(qm, 1), first);
        qm->hide();
        tb::SetMenuItemTextWithText(big, 1, "Renamed");
        qm->popup(QPoint(10, 30));
        QVERIFY(QTest::qWaitForWindowExposed(qm));
        QCOMPARE(actionAt(qm, 1)->text(), QStringLiteral("Renamed"));
        qm->hide();
        tb::ClearMenuBar();
    }

    // A submenu of an empty list (its only item a "No Items" header) opens and shows that text.
    void aSubmenuOfNothingButAHeaderOpensAndSaysSo() {
        tb::test::Driver d;
        tb::MenuRef sub = nullptr;
        QCOMPARE(tb::CreateNewMenu(402, 0, &sub), tb::noErr);
        tb::AppendMenuItemWithText(sub, "No Items", tb::kMenuItemAttrSectionHeader, 0);
        tb::MenuRef top = menuWithSubmenu(401, "Recent Folders", sub);
        QVERIFY(top);
        tb::qt::Face face;
        QMenu* qsub = openFirstSubmenu(face, top);
        QVERIFY(qsub);
        QAction* header = actionAt(qsub, 1);
        QVERIFY(header);
        QCOMPARE(header->text(), QStringLiteral("No Items"));
        QVERIFY(!header->isEnabled());
        QVERIFY(!header->isSeparator());
        face.qmenuFor(top)->hide();
        tb::ClearMenuBar();
    }

    // An item whose title is wider than the screen (a long file name in a folder's submenu) shows
    // its start and its extension around "…", its menu fits on the screen, and it still chooses
    // itself; a short title shows whole.
    void aTitleWiderThanTheScreenIsElidedInItsMiddle() {
        tb::test::Driver d;
        tb::MenuRef sub = nullptr;
        QCOMPARE(tb::CreateNewMenu(404, 0, &sub), tb::noErr);
        const std::string name = "Quarterly report & notes " + std::string(600, 'x') + " final.pdf";
        tb::AppendMenuItemWithText(sub, name, 0, 77);
        tb::AppendMenuItemWithText(sub, "Short.txt", 0, 78);
        tb::SetMenuItemCommandKey(sub, 2, false, 'S');
        tb::AppendMenuItemWithText(sub, name, 0, 79);
        tb::SetMenuItemCommandKey(sub, 3, false, 'L');
        tb::MenuRef top = menuWithSubmenu(403, "Documents", sub);
        QVERIFY(top);
        tb::qt::Face face;
        QMenu* qsub = openFirstSubmenu(face, top);
        QVERIFY(qsub);
        const QRect screen = qsub->screen()->availableGeometry();
        QVERIFY2(qsub->width() <= screen.width(), qPrintable(QString::number(qsub->width())));
        QVERIFY(screen.contains(qsub->geometry()));
        for (int index : {1, 3}) {
            const QString shown = actionAt(qsub, index)->text().section(QLatin1Char('\t'), 0, 0);
            QVERIFY2(shown.startsWith(QStringLiteral("Quarterly report && notes xx")), qPrintable(shown));
            QVERIFY2(shown.endsWith(QStringLiteral("xx final.pdf")), qPrintable(shown));
            QVERIFY(shown.contains(QChar(0x2026)));
        }
        QVERIFY(actionAt(qsub, 3)->text().contains(QLatin1Char('\t')));  // the key still shows beside it
        QCOMPARE(actionAt(qsub, 2)->text().section(QLatin1Char('\t'), 0, 0), QStringLiteral("Short.txt"));
        QVERIFY(
            tvx::test::saveShot(qsub, tvx::test::shotFolder() + QStringLiteral("/face-elided-title.png")));
        qsub->setActiveAction(actionAt(qsub, 1));
        actionAt(qsub, 1)->trigger();
        QTRY_VERIFY(commandPerformed(d));
        const std::string log = d.logText();
        QVERIFY2(log.find("----=0x0000004D/404/1") != std::string::npos, log.c_str());
        face.qmenuFor(top)->hide();
        tb::ClearMenuBar();
    }

    // A chosen item blinks (as often as LMGetMenuFlash says) before its command runs, chosen with
    // the mouse or with Return; with no blink (Halvard's FadeMenu) the menu fades out instead.
    void aChosenItemBlinksOrFadesBeforeItsCommand() {
        struct Case {
            const char* name;
            std::int16_t flash;
            bool byKey;
            int offs;
            bool fades;
        } cases[] = {
            {"click, blinks", 3, false, 3, false},
            {"return, blinks", 3, true, 3, false},
            {"click, fades", 0, false, 0, true},
            {"return, fades", 0, true, 0, true},
        };
        for (const Case& c : cases) {
            tb::test::Driver d;
            QCOMPARE(tb::CreateMenuBarFromFile(kMenus), tb::noErr);
            tb::SetMenuFlashSetting(c.flash);
            tb::qt::Face face;
            face.showMenuBar();
            QMenu* edit = face.qmenuFor(tb::GetMenuRef(129));
            edit->popup(QPoint(10, 30));
            QVERIFY(QTest::qWaitForWindowExposed(edit));
            QAction* dash = actionAt(edit, 1);
            const QPoint at = edit->actionGeometry(dash).center();
            edit->setActiveAction(dash);  // hovered (the offscreen platform moves no pointer)
            if (c.byKey)
                QTest::keyClick(edit, Qt::Key_Return);
            else
                QTest::mouseClick(edit, Qt::LeftButton, {}, at);
            QVERIFY2(!commandPerformed(d), c.name);  // not before the blink or the fade
            const ChoiceSeen seen = watchChoice(edit, dash, d);
            QVERIFY2(!edit->isVisible(), c.name);
            QCOMPARE(seen.highlightsOff, c.offs);
            QVERIFY2(!seen.commandWhileOpen, c.name);
            QVERIFY2(c.fades ? seen.lowestOpacity < 0.5 : seen.lowestOpacity == 1.0, c.name);
            QTRY_VERIFY2(commandPerformed(d), c.name);
            QCOMPARE(edit->windowOpacity(), 1.0);
            tb::SetMenuFlashSetting(3);
            tb::ClearMenuBar();
        }
    }

    // The application menu (the bar's second) shows the application's icon in place of its title
    // while UseAppMenuTitleIcon answers yes (Halvard's AppMenuIcon); the bar asks again on the
    // title-changed notification.
    void theApplicationMenuTitleBecomesTheIconWhenAsked() {
        tb::test::Driver d;
        QCOMPARE(tb::CreateMenuBarFromFile(kMenus), tb::noErr);
        void** slot = tb::PatchSlot("_Z19UseAppMenuTitleIconv");
        void* original = *slot;
        *slot = reinterpret_cast<void*>(&answerTitleIcon);
        g_titleIsIcon = false;
        QPixmap appIcon(16, 16);
        appIcon.fill(Qt::darkBlue);
        QApplication::setWindowIcon(QIcon(appIcon));
        tb::qt::Face face;
        face.showMenuBar();
        QAction* title = face.menuBar()->actions().value(1);
        QVERIFY(title);
        QVERIFY(title->icon().isNull());
        const QImage asText = face.menuBar()->grab().toImage();
        g_titleIsIcon = true;
        QVERIFY(tb::bus::PostDistributedNotification(tb::kAppMenuTitleChangedNotification));
        QTRY_VERIFY(!title->icon().isNull());
        QVERIFY(face.menuBar()->grab().toImage() != asText);  // drawn anew, with the icon
        g_titleIsIcon = false;
        QVERIFY(tb::bus::PostDistributedNotification(tb::kAppMenuTitleChangedNotification));
        QTRY_VERIFY(title->icon().isNull());
        *slot = original;
        tb::ClearMenuBar();
    }

    // A custom-drawn item asks its menu for its size and tells it when it is drawn.
    void customDrawnItemsSendTheMeasureAndDrawEvents() {
        tb::test::Driver d;
        QCOMPARE(tb::CreateMenuBarFromFile(kMenus), tb::noErr);
        tb::MenuRef edit = tb::GetMenuRef(129);
        tb::ChangeMenuItemAttributes(edit, 2, tb::kMenuItemAttrCustomDraw, 0);
        auto wide = [](tb::EventHandlerCallRef, tb::EventRef e, void*) -> tb::OSStatus {
            e->set(tb::kEventParamMenuItemWidth, std::int16_t(321));
            return tb::noErr;
        };
        QCOMPARE(tb::InstallEventHandler(tb::GetMenuEventTarget(edit), wide,
                                         {{tb::kEventClassMenu, tb::kEventMenuMeasureItemWidth}}, nullptr,
                                         nullptr),
                 tb::noErr);
        tb::qt::Face face;
        QMenu* qm = face.qmenuFor(edit);
        qm->popup(QPoint(10, 30));
        QVERIFY(QTest::qWaitForWindowExposed(qm));
        auto* custom = qobject_cast<QWidgetAction*>(actionAt(qm, 2));
        QVERIFY(custom && custom->defaultWidget());
        QCOMPARE(custom->defaultWidget()->sizeHint().width(), 321);
        custom->defaultWidget()->repaint();
        const std::string log = d.logText();
        QVERIFY(log.find("event menu/100 target=menu:129 ----=129 item=2") != std::string::npos);
        QVERIFY(log.find("event menu/101 target=menu:129") != std::string::npos);
        QVERIFY(log.find("event menu/102 target=menu:129 ----=129 item=2") != std::string::npos);
        qm->hide();
    }

    // Keys reach a widget only when the application's "sendEvent:" lets them through: a command
    // key an item takes is performed and never typed.
    void keysGoThroughTheApplicationObject() {
        tb::test::Driver d;
        QCOMPARE(tb::CreateMenuBarFromFile(kMenus), tb::noErr);
        tb::qt::Face face;
        QLineEdit field;
        field.show();
        QVERIFY(QTest::qWaitForWindowExposed(&field));
        QTest::keyClicks(&field, "ab");
        QTest::keyClick(&field, Qt::Key_F, Qt::ControlModifier);  // command-F: Find & Replace
        QTest::keyClick(&field, Qt::Key_Backspace);
        QCOMPARE(field.text(), QStringLiteral("a"));
        bool performed = false;
        for (const auto& line : d.log())
            if (line.find("cmds/process") != std::string::npos &&
                line.find("0x66696E64") != std::string::npos)
                performed = true;
        QVERIFY(performed);
    }
};

TVX_QTEST_MAIN(FaceTest)
#include "FaceTest.moc"
