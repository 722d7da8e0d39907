// The MP3 encoding sheet over real runs: the bars and the file name follow the run's counters on
// fired ticks, the window is busy while it runs, the end notification names the window, and
// Cancel, Escape and the sheet's close box stop the run.
#include <QDialog>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <cstdlib>

#include "GUI/AudioArea/Mp3EncoderWindowController.h"
#include "GUI/DataModels/LayoutNotifications.h"
#include "platform/notify/NotificationCenter.h"
#include "tests/GUI/WindowHarness.h"
#include "tests/support/QtTestMain.h"
#include "tests/support/TempFolder.h"

using namespace tvx::gui;

namespace {

std::string tone(tvx::test::TempFolder& dir, const char* name, int seconds) {
    const std::string p = dir.file(name);
    const std::string cmd = "sox -n -r 44100 -c 2 -b 16 '" + p + "' synth " + std::to_string(seconds) +
                            " sine 1000 gain -3 2>/dev/null";
    return std::system(cmd.c_str()) == 0 ? p : std::string();
}

int thousandths(double part, double whole) {
    return whole <= 0 ? 0 : int(std::min(1.0, part / whole) * 1000);
}

void shot(QWidget* w, const char* name) {
    const QByteArray dir = qgetenv("TVX_LOOKS_DIR");
    if (!dir.isEmpty()) w->grab().save(QString::fromUtf8(dir) + "/" + name + ".png");
}

}  // namespace

class Mp3EncoderSheetTest : public QObject {
    Q_OBJECT

  private slots:
    void init() { tvx::test::failOnConnectWarnings(); }

    void theBarsFollowTheRunAndTheEndNamesTheWindow() {
        tvx::test::TempFolder dir("tvx-mp3sheet");
        const std::string a = tone(dir, "first.wav", 20), b = tone(dir, "second.wav", 5);
        if (a.empty() || b.empty()) QSKIP("sox is not installed");
        QMainWindow window;
        window.resize(500, 300);
        window.show();
        tvx::appkit::BusyCounter busy;
        Mp3EncoderWindowController sheet(busy);
        int ends = 0;
        const void* endedFor = nullptr;
        const auto token = tvx::NotificationCenter::defaultCenter().addObserver(
            kMp3FinishedEncodingForAudioConversionNotification, nullptr, [&](const tvx::Notification& n) {
                ++ends;
                endedFor = n.sender;
            });
        sheet.startEncodingFileForAudioConversion(
            {{a, dir.file("first.mp3"), "first.mp3"}, {b, dir.file("second.mp3"), "second.mp3"}}, &window);
        QVERIFY(sheet.running());
        QVERIFY(busy.busy());
        QDialog* shown = tvx::test::shownSheet(&window, "encoderProgressWindow");
        QVERIFY(shown);
        auto* current = shown->findChild<QProgressBar*>("currentProgBar");
        auto* overall = shown->findChild<QProgressBar*>("overallProgBar");
        auto* name = shown->findChild<QLabel*>("currentFileTextField");
        int ticks = 0;
        bool shotTaken = false;
        while (sheet.running() && ticks < 20000) {
            tvx::audio::Mp3EncodeRun* run = sheet.currentRun();
            const double before = run->overallBytesRead(), total = run->overallTotalBytes();
            QVERIFY(tvx::test::fire(&sheet, "encodeTimer"));
            const double after = run->overallBytesRead();
            QVERIFY(overall->value() >= thousandths(before, total));
            QVERIFY(overall->value() <= thousandths(after, total));
            QVERIFY(current->value() <= 1000);
            QVERIFY(name->text().isEmpty() || name->text() == "first.mp3" || name->text() == "second.mp3");
            if (!shotTaken && overall->value() > 100 && overall->value() < 900) {
                shot(shown, "mp3-encoding-sheet");
                shotTaken = true;
            }
            ++ticks;
            QTest::qWait(1);
        }
        QTRY_COMPARE(ends, 1);
        QCOMPARE(endedFor, static_cast<const void*>(&window));
        QCOMPARE(sheet.lastResult().numEncoded, 2);
        QVERIFY(!sheet.lastResult().cancelled && !sheet.lastResult().failed);
        QCOMPARE(overall->value(), 1000);
        QVERIFY(!shown->isVisible());
        QVERIFY(!busy.busy());
        tvx::NotificationCenter::defaultCenter().removeObserver(token);
    }

    void cancelStopsTheRun_data() {
        QTest::addColumn<QString>("how");
        for (const char* how : {"Cancel", "Escape", "close box"}) QTest::newRow(how) << QString(how);
    }
    void cancelStopsTheRun() {
        QFETCH(QString, how);
        tvx::test::TempFolder dir("tvx-mp3sheet");
        const std::string a = tone(dir, "long.wav", 30);
        if (a.empty()) QSKIP("sox is not installed");
        QMainWindow window;
        window.show();
        tvx::appkit::BusyCounter busy;
        Mp3EncoderWindowController sheet(busy);
        int ends = 0;
        const auto token = tvx::NotificationCenter::defaultCenter().addObserver(
            kMp3FinishedEncodingForAudioConversionNotification, nullptr,
            [&](const tvx::Notification&) { ++ends; });
        sheet.startEncodingFileForAudioConversion(
            {{a, dir.file("1.mp3"), "1.mp3"}, {a, dir.file("2.mp3"), "2.mp3"}}, &window);
        QDialog* shown = tvx::test::shownSheet(&window, "encoderProgressWindow");
        QVERIFY(shown);
        if (how == "Cancel")
            QVERIFY(tvx::test::click(shown, "cancelEncodeButton"));
        else if (how == "Escape")
            tvx::test::pressEscape(shown);
        else
            tvx::test::closeFrame(shown);
        QTRY_COMPARE(ends, 1);
        QVERIFY(!shown->isVisible());
        QVERIFY(!busy.busy());
        QVERIFY(sheet.lastResult().cancelled);
        QVERIFY(sheet.lastResult().numEncoded <= 1);
        QVERIFY(!QFile::exists(QString::fromStdString(dir.file("2.mp3"))));
        tvx::NotificationCenter::defaultCenter().removeObserver(token);
    }
};

TVX_QTEST_MAIN(Mp3EncoderSheetTest)
#include "Mp3EncoderSheetTest.moc"
