// The preview bar: nothing is played before Play, Play plays exactly the decoded track, and with
// no sound output the bar shows with Play disabled.
#include <QFile>
#include <QProcess>
#include <QTest>

#include "GUI/ReusableComponents/AudioPreviewView.h"
#include "tests/support/QtTestMain.h"

using tvx::gui::AudioPreviewView;

// Plays two short sounds made by sox through the preview bar, with TVX_AUDIO_OUTPUT sending the
// output to a file that can be compared with the decoded track. A view is loaded, then shown, then
// played, and the tests check the state after each step. The sounds are made once for all tests;
// each test has its own view and output file. The order of the tests matters, as the environment
// is shared by the process and the case without sound output must run first.
class AudioPreviewTest : public QObject {
    Q_OBJECT
    std::unique_ptr<tvx::test::TempFolder> dir_;
    QString path(const char* n) { return QString::fromStdString(*dir_ / n); }

    // Decodes to signed 16-bit little-endian samples at the file's own rate and channels, so it is
    // a reference for t.wav, which is already 44100 Hz stereo, but not for m.wav. If sox cannot
    // run, the result is empty and the comparison fails.
    static QByteArray soxRaw(const QString& file) {
        QProcess p;
        p.start("sox", {file, "-t", "raw", "-e", "signed", "-b", "16", "-L", "-"});
        p.waitForFinished(120000);
        return p.readAllStandardOutput();
    }

  private slots:
    void initTestCase() {
        // A skip here, in initTestCase, skips every test of the class.
        if (QProcess::execute("sox", {"--version"}) != 0) QSKIP("sox is needed for the fixtures");
        dir_ = std::make_unique<tvx::test::TempFolder>();
        QCOMPARE(QProcess::execute("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", path("t.wav"), "synth",
                                           "1", "sine", "440", "vol", "0.5"}),
                 0);
        QCOMPARE(QProcess::execute("sox", {"-n", "-r", "22050", "-c", "1", "-b", "16", path("m.wav"), "synth",
                                           "0.5", "sine", "300"}),
                 0);
    }
    void init() { tvx::test::failOnConnectWarnings(); }

    // First, before anything asks Qt for sound devices: a sound server that is not there.
    void withoutASoundOutputPlayIsDisabled() {
        qunsetenv("TVX_AUDIO_OUTPUT");
        qputenv("PULSE_SERVER", "unix:/nonexistent/tvx-no-server");
        AudioPreviewView view;
        // Loading succeeds without a sound output; the lack of one shows in the button alone.
        QVERIFY(view.load(path("t.wav")));
        view.showLoaded();
        QVERIFY(view.isShowing());
        QVERIFY(!view.playButton()->isEnabled());
        QVERIFY(!view.playButton()->toolTip().isEmpty());
        qunsetenv("PULSE_SERVER");
    }

    void playWritesExactlyTheDecodedTrack() {
        const QString raw = path("p.raw");
        // Set before the view is made, as its button is expected to be enabled at once.
        qputenv("TVX_AUDIO_OUTPUT", ("file:" + raw).toUtf8());
        AudioPreviewView view;
        QVERIFY(view.playButton()->isEnabled());
        QVERIFY(view.load(path("t.wav")));
        QVERIFY(!view.isShowing());
        view.showLoaded();
        QVERIFY(view.isShowing() && !view.isPlaying());
        // The output file may be missing or empty at this point, but must hold no samples before
        // Play is pressed.
        QVERIFY(!QFile::exists(raw) || QFile(raw).size() == 0);
        view.playButton()->click();
        QVERIFY(view.isPlaying());
        QTRY_VERIFY_WITH_TIMEOUT(!view.isPlaying(), 20000);
        QFile f(raw);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray played = f.readAll();
        // One second of 44100 frames at 4 bytes.
        QCOMPARE(played.size(), 176400);
        QCOMPARE(played, soxRaw(path("t.wav")));
        QCOMPARE(view.elapsedField()->text(), QString("0:00"));  // back at the start
    }

    void pauseAndResumeLoseNothingAndStopEmptiesTheView() {
        const QString raw = path("q.raw");
        qputenv("TVX_AUDIO_OUTPUT", ("file:" + raw).toUtf8());
        AudioPreviewView view;
        QVERIFY(view.load(path("m.wav")));  // 22.05 kHz mono: played as CD audio
        view.showLoaded();
        view.playButton()->click();
        // Long enough for playing to begin, short enough to fall within the half second of sound:
        // had the track ended, the next click would start it again instead of pausing.
        QTest::qWait(120);
        view.playButton()->click();
        QVERIFY(!view.isPlaying());
        // The size is taken at the pause and again 100 ms later; growth in between would mean that
        // samples still flow.
        const qint64 atPause = QFile(raw).size();
        QTest::qWait(100);
        QCOMPARE(QFile(raw).size(), atPause);
        view.playButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!view.isPlaying(), 20000);
        // Half a second at 44100 Hz is 22050 frames of 4 bytes, 88200 in all. The number equals
        // the source's rate by coincidence; a sample lost or repeated at the pause would change
        // the size.
        QCOMPARE(QFile(raw).size(), qint64(22050 * 4));

        view.stopPreview();
        QVERIFY(!view.isShowing() && !view.hasLoaded());
        QVERIFY(!view.playButton()->isVisible());
        // A file that does not exist is refused and leaves the view with nothing loaded.
        QVERIFY(!view.load(path("nothing.wav")));
        QVERIFY(!view.hasLoaded());
        qunsetenv("TVX_AUDIO_OUTPUT");
    }
};

TVX_QTEST_MAIN(AudioPreviewTest)
#include "AudioPreviewTest.moc"
