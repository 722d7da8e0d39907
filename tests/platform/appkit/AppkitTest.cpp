// The application framework pieces: the checked formatter, string tables, sheets in order, the
// main-thread hand-back, engine error alerts and the https-only workspace.
#include <QAbstractButton>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <atomic>
#include <thread>

#include "platform/appkit/Alert.h"
#include "platform/appkit/ErrorManager.h"
#include "platform/appkit/RepeatingTimer.h"
#include "platform/appkit/Strings.h"
#include "platform/appkit/Workspace.h"
#include "tests/support/QtTestMain.h"

using namespace tvx::appkit;

class AppkitTest : public QObject {
    Q_OBJECT
  private slots:
    void init() { tvx::test::failOnConnectWarnings(); }

    void formatterSubstitutesCheckedArguments_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QList<QVariant>>("args");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("ok");
        using L = QList<QVariant>;
        QTest::newRow("text") << "%@ - %@" << L{"Data CD", "Untitled"} << "Data CD - Untitled" << true;
        QTest::newRow("argument holding %@ stays verbatim")
            << "Open %@?" << L{"a%@b%d"} << "Open a%@b%d?" << true;
        QTest::newRow("zero-padded") << "%02d:%02d" << L{3LL, 45LL} << "03:45" << true;
        QTest::newRow("negative padded") << "%04d" << L{-7LL} << "-007" << true;
        QTest::newRow("real") << "%.1f MB" << L{12.34} << "12.3 MB" << true;
        QTest::newRow("long and percent") << "%ld%% of %s" << L{50LL, "disc"} << "50% of disc" << true;
        QTest::newRow("too few arguments") << "%@ and %@" << L{"one"} << "%@ and %@" << false;
        QTest::newRow("too many arguments") << "%d" << L{1LL, 2LL} << "%d" << false;
        QTest::newRow("number for text") << "%@" << L{5LL} << "%@" << false;
        QTest::newRow("text for number") << "%d" << L{"5"} << "%d" << false;
        QTest::newRow("printf's %n is refused") << "%n" << L{1LL} << "%n" << false;
        QTest::newRow("lone percent at the end") << "100%" << L{} << "100%" << false;
    }
    void formatterSubstitutesCheckedArguments() {
        QFETCH(QString, format);
        QFETCH(QList<QVariant>, args);
        QFETCH(QString, expected);
        QFETCH(bool, ok);
        std::vector<FormatArg> a;
        for (const QVariant& v : args) {
            if (v.typeId() == QMetaType::QString)
                a.emplace_back(v.toString());
            else if (v.typeId() == QMetaType::Double)
                a.emplace_back(v.toDouble());
            else
                a.emplace_back(v.toLongLong());
        }
        bool good = !ok;
        QString out;
        switch (a.size()) {
            case 0:
                out = formatString(format, {}, &good);
                break;
            case 1:
                out = formatString(format, {a[0]}, &good);
                break;
            default:
                out = formatString(format, {a[0], a[1]}, &good);
                break;
        }
        QCOMPARE(out, expected);
        QCOMPARE(good, ok);
    }

    void tablesAnswerTheKeyWhenTheyLackIt() {
        QCOMPARE(guiMsg("OK"), QStringLiteral("OK"));
        QCOMPARE(guiMsg("Data CD Title"), QStringLiteral("Data CD"));
        QCOMPARE(guiMsg("No Such Key"), QStringLiteral("No Such Key"));
        QCOMPARE(localizedString("EngineErrorMsgs", "-1999"), QStringLiteral("-1999"));
        QCOMPARE(localizedString("NoSuchTable", "Key"), QStringLiteral("Key"));
    }

    // Every status code the engine declares has its own text for the user.
    void everyDeclaredEngineCodeHasAText() {
        const QRegularExpression declared(
            QStringLiteral(R"((?:TVX_STATUS\(\s*\w+\s*,\s*|(?:tvx::)?Status\s+k\w+\s*=\s*)(-\d+))"));
        QSet<QString> codes;
        for (const char* dir : {"engine", "platform/core"}) {
            QDirIterator it(QStringLiteral(TVX_SOURCE_DIR "/") + dir, {"*.h", "*.inc", "*.cpp"}, QDir::Files,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                QFile f(it.next());
                QVERIFY(f.open(QIODevice::ReadOnly));
                const QString text = QString::fromUtf8(f.readAll());
                for (auto m = declared.globalMatch(text); m.hasNext();) codes.insert(m.next().captured(1));
            }
        }
        codes.remove(QStringLiteral("-1"));  // never shown: the caller asks the drive another way
        QVERIFY2(codes.size() >= 30, qPrintable(QString::number(codes.size())));
        QVERIFY(codes.contains("-1177"));
        for (const QString& code : codes) QVERIFY2(tableHasKey("EngineErrorMsgs", code), qPrintable(code));
    }

    void errorAlertIsACriticalSheetWithTheSenseText() {
        ErrorManager::setSenseTextFunction([](const SenseBytes& s) {
            return QStringLiteral("sense %1/%2/%3")
                .arg(s.key)
                .arg(s.code, 2, 16, QChar('0'))
                .arg(s.qualifier);
        });
        QMainWindow window;
        window.show();
        const SenseBytes sense{3, 0x0C, 0};
        ErrorManager::displayError(-1177, &window, &sense);
        // It returned before anyone pressed OK: the sheet is up.
        auto* alert = qobject_cast<Alert*>(currentSheet(&window));
        QVERIFY(alert);
        QVERIFY(alert->isVisible());
        QCOMPARE(alert->windowModality(), Qt::WindowModal);
        QCOMPARE(alert->icon(), QMessageBox::Critical);
        QCOMPARE(alert->text(), localizedString("EngineErrorMsgs", "-1177"));
        QVERIFY(alert->text() != QStringLiteral("-1177"));
        QCOMPARE(alert->informativeText(), QStringLiteral("sense 3/0c/0"));
        QCOMPARE(alert->buttons().size(), 1);
        QCOMPARE(alert->buttons().first()->text(), guiMsg("OK"));
        alert->buttons().first()->click();

        QString title = "x", message = "y";
        ErrorManager::errorStrings(-1999, nullptr, &title, &message);
        QCOMPARE(title, QStringLiteral("-1999"));
        QCOMPARE(message, QString());
        title = "untouched";
        ErrorManager::errorStrings(-1177, &sense, &title, nullptr);
        QCOMPARE(title, QStringLiteral("untouched"));
    }

    void sheetsOfOneWindowShowInOrder() {
        QMainWindow window;
        window.show();
        auto* first = new Alert;
        first->setTexts("first", {});
        auto* second = new Alert;
        second->setTexts("second", {});
        QPointer<Alert> secondWatch(second);
        first->beginSheet(&window);
        second->beginSheet(&window);
        QCOMPARE(currentSheet(&window), first);
        QVERIFY(!second->isVisible());
        first->buttons().first()->click();
        QCOMPARE(currentSheet(&window), secondWatch.data());
        QVERIFY(second->isVisible());
        second->buttons().first()->click();
        QTRY_VERIFY(!secondWatch);
        QCOMPARE(currentSheet(&window), nullptr);
    }

    void alertTextsFromOutsideArePlain() {
        Alert alert;
        alert.setTexts("<b>disc</b>.tvxd", "<a href='x'>link</a>");
        for (QLabel* l : alert.findChildren<QLabel*>()) {
            if (l->text().contains("<")) QCOMPARE(l->textFormat(), Qt::PlainText);
        }
        alert.setMessageKey("Save Changes Message", {QStringLiteral("<i>x</i>")});
        QCOMPARE(alert.property("tvxMessageKey").toString(), QStringLiteral("Save Changes Message"));
        QVERIFY(alert.text().contains("<i>x</i>"));
    }

    void handBackToAGoneReceiverNeverRuns() {
        std::atomic<int> ran{0};
        auto* receiver = new QObject;
        std::thread t([&] { handBack(receiver, [&] { ++ran; }); });
        t.join();
        delete receiver;
        auto* alive = new QObject(this);
        std::thread u([&] { handBack(alive, [&] { ran += 10; }); });
        u.join();
        QTRY_COMPARE(ran.load(), 10);
    }

    void workspaceOpensHttpsOnly() {
        QList<QUrl> opened;
        Workspace::setOpener([&](const QUrl& u) {
            opened << u;
            return true;
        });
        QVERIFY(Workspace::openURL(QUrl("https://www.example.org/faq/")));
        QVERIFY(!Workspace::openURL(QUrl("http://www.example.org/")));
        QVERIFY(!Workspace::openURL(QUrl("file:///etc/passwd")));
        QVERIFY(!Workspace::openURL(QUrl("javascript:alert(1)")));
        QCOMPARE(opened.size(), 1);
        Workspace::setOpener({});
        const QString home = QDir::homePath();
        QCOMPARE(Workspace::abbreviateWithTilde(home + "/Discs/a.kcd"), QStringLiteral("~/Discs/a.kcd"));
        QCOMPARE(Workspace::abbreviateWithTilde(home + "x/a"), home + "x/a");
    }
};

TVX_QTEST_MAIN(AppkitTest)
#include "AppkitTest.moc"
