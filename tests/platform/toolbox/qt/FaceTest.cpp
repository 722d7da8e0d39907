// The toolbox's face in Qt: a session in the Qt menus yields the model's events of the same
// session played headless, titles show literally, and keys go through the application object.
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QWidgetAction>
#include <fstream>
#include <sstream>

#include "platform/toolbox/Application.h"
#include "platform/toolbox/MenuFile.h"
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
        tb::MenuRef top = nullptr, sub = nullptr;
        QCOMPARE(tb::CreateNewMenu(401, 0, &top), tb::noErr);
        QCOMPARE(tb::CreateNewMenu(402, 0, &sub), tb::noErr);
        tb::AppendMenuItemWithText(top, "Recent Folders", 0, 0);
        tb::AppendMenuItemWithText(sub, "No Items", tb::kMenuItemAttrSectionHeader, 0);
        tb::SetMenuItemHierarchicalMenu(top, 1, sub);
        tb::InsertMenu(top, 0);
        tb::ReleaseMenu(top);
        tb::qt::Face face;
        QMenu* qm = face.qmenuFor(top);
        qm->popup(QPoint(10, 30));
        QVERIFY(QTest::qWaitForWindowExposed(qm));
        QMenu* qsub = actionAt(qm, 1)->menu();
        QVERIFY(qsub);
        qm->setActiveAction(actionAt(qm, 1));
        QTRY_VERIFY(qsub->isVisible());
        QAction* header = actionAt(qsub, 1);
        QVERIFY(header);
        QCOMPARE(header->text(), QStringLiteral("No Items"));
        QVERIFY(!header->isEnabled());
        QVERIFY(!header->isSeparator());
        qm->hide();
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
