// Saving tracks from the disc information panel of a simulated drive, read back by sox, soxi,
// cd-paranoia and python's wave module: a WAVE file of an audio track, the bare blocks of a data
// track, the progress sheet, the drive marked busy meanwhile, and the failures told to the user.
#include <signal.h>
#include <sys/resource.h>

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <vector>

#include "GUI/DataModels/LayoutNotifications.h"
#include "GUI/DataModels/TrackExtractionJob.h"
#include "GUI/Panels/DiscInfoController.h"
#include "platform/appkit/Alert.h"
#include "platform/appkit/Panels.h"
#include "platform/appkit/RepeatingTimer.h"
#include "platform/appkit/Strings.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/simdrive/DiscExport.h"
#include "tests/GUI/Panels/PanelFixture.h"
#include "tests/GUI/Shell.h"
#include "tests/support/QtTestMain.h"

using tvx::gui::DiscInfoController;

using tvx::test::sh;

namespace {

// Saves tracks of a simulated disc through the panel's extract button and checks the files left on
// disk, the sheet's count and the alert. ExtractionWorld builds the disc and its drive; saveTrack
// selects a row, answers the save panel and clicks; the copy then goes on while waitForEnd turns
// the event loop. Results are compared through readAll or by command-line tools. Two settings
// outlive a panel and tie the tests together: the panel answerer, which saveTrack removes again,
// and the track source, which init puts back before each test.
std::string readAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// A disc of two audio tracks (the second a 2-second sine from sox, without pregap) and, when asked,
// a data session holding an ISO image, in "sr0".
struct ExtractionWorld {
    // Declared first because the two paths below are built from it, and members are initialised in
    // the order they are declared.
    tvx::test::TempFolder dir{"tvx-extract"};
    std::string raw = dir.file("t2.raw");
    std::string iso = dir.file("data.iso");
    std::unique_ptr<tvx::test::PanelWorld> world;

    explicit ExtractionWorld(bool dataSession = false) {
        // Two seconds of 44100 frames at 4 bytes are 352800 bytes, exactly 150 blocks of 2352, so
        // the track needs no padding and the saved samples can be compared with this file byte for
        // byte.
        sh(QString::fromStdString("sox -n -r 44100 -c 2 -b 16 -e signed-integer -L -t raw '" + raw +
                                  "' synth 2.0 sine 1000 vol 0.5"));
        dir.write("iso/readme.txt", std::string("extracted as it was burned\n"));
        sh(QString::fromStdString("genisoimage -quiet -V EXTRACT -o '" + iso + "' '" + dir.file("iso") +
                                  "'"));
        // Track 1 is 1000 blocks and track 2 the sine, rows 0 and 1 of the layout; with
        // dataSession the ISO image follows as track 3, row 2. The file names are relative, as the
        // images lie beside m.json.
        const std::string machine =
            dir.write("m.json", std::string(R"({"drives": [
            {"device": "sr0", "vendor": "TVXSIM", "product": "DVD-RW SIMWRITER", "medium": {"type": "cd-rom",
             "sessions": [{"tracks": [{"audio": true, "blocks": 1000}, {"audio": true, "file": "t2.raw", "pregap": 0}]})") +
                                    (dataSession ? R"(, {"tracks": [{"file": "data.iso"}]})" : "") + "]}}]}");
        // Built last, once the sound and the image named in the machine's description are on disk.
        world = std::make_unique<tvx::test::PanelWorld>(machine);
    }
    std::shared_ptr<tvx::simdrive::SimMmcDrive> drive() {
        return world->machine.drives.at(world->pathOf("sr0"));
    }
    std::string path() { return world->pathOf("sr0"); }
};

// Selects the row of a track and saves it to `file`; answers the proposed name.
QString saveTrack(DiscInfoController& panel, int row, const std::string& file) {
    panel.window()->findChild<QTableView*>("discInfoLayout")->selectRow(row);
    QString proposed;
    // The answerer refers to this function's locals, so it must be in place before the click and
    // gone before the return.
    tvx::appkit::setPanelAnswerer([&](const tvx::appkit::PanelRequest& r) {
        proposed = r.proposedName;
        // The path goes to a save panel that opens in the home folder. Any other request gets an
        // empty string, so no file would turn up where the test looks for it.
        return r.save && r.directory == QDir::homePath() ? QString::fromStdString(file) : QString();
    });
    // The panel puts its question within this click, since the answerer is removed right after it;
    // the copy goes on once the click has returned.
    panel.window()->findChild<QPushButton*>("extractButton")->click();
    tvx::appkit::setPanelAnswerer({});
    return proposed;
}

// Keeps the panel's events running until it no longer extracts, for at most 60 seconds; the answer
// is false when that time ran out.
bool waitForEnd(DiscInfoController& panel) {
    return QTest::qWaitFor([&] { return !panel.extracting(); }, 60000);
}

// Null when no alert hangs under the panel's window, which is how a plain success is recognised.
// Ask after waitForEnd, when the result of the copy is known.
tvx::appkit::Alert* alertOn(DiscInfoController& panel) {
    return panel.window()->findChild<tvx::appkit::Alert*>();
}

}  // namespace

// Each test declares its world before its panel, so the panel is destroyed first, while the drive
// it shows still exists.
class TrackExtractionTest : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        tvx::test::failOnConnectWarnings();
        // The source is a static setting. The data track test leaves one that refers to its own
        // locals, so without this line the next test would read through a mutex that is gone.
        DiscInfoController::setTrackSource(tvx::gui::driveTrackSource());
    }

    void anAudioTrackBecomesTheWaveFileOutsideToolsRead() {
        // "command -v" prints nothing for a tool that is not installed. genisoimage is needed even
        // here, because the world makes its ISO image whether or not the disc has a data session.
        for (const char* tool : {"sox", "soxi", "cd-paranoia", "python3", "genisoimage"})
            if (sh(QStringLiteral("command -v %1").arg(tool)).isEmpty())
                QSKIP(qPrintable(QString(tool) + " missing"));
        ExtractionWorld w;
        DiscInfoController panel;
        panel.showWindow();
        QList<std::uint32_t> statuses;
        const DC_DeviceRef ref = w.world->refOf("sr0");
        // Registered before the save, so that the change to busy at its start is recorded as well.
        const auto token = tvx::NotificationCenter::defaultCenter().addObserver(
            tvx::gui::kDeviceStatusChangedNotification, nullptr,
            [&](const tvx::Notification&) { statuses << g_updatedDeviceList->statusOfDevice(ref); });
        const std::string wav = w.dir.file("Track02.wav");
        QCOMPARE(saveTrack(panel, 1, wav), QStringLiteral("Track02.wav"));
        QVERIFY(panel.extracting());
        QVERIFY(panel.extractionSheet()->isVisible());
        QVERIFY(waitForEnd(panel));
        tvx::NotificationCenter::defaultCenter().removeObserver(token);
        // Exactly two changes: busy when the copy starts and ready when it ends. A repeated or
        // missing notification fails the comparison.
        QCOMPARE(statuses, (QList<std::uint32_t>{kDriveBusy, kDriveReady}));
        QVERIFY(!w.world->machine.backend->heldExclusively(w.path()));
        QVERIFY(!panel.extractionSheet()->isVisible());
        QVERIFY(!alertOn(panel));
        // 2 seconds at 75 blocks each make 150. The label keeps its last count after the sheet is
        // hidden.
        QCOMPARE(panel.extractionSheet()->findChild<QLabel*>("extractSectorsField")->text(),
                 QStringLiteral("150/150"));

        const QString q = QString::fromStdString("'" + wav + "'");
        // Rate, channels, bits and length as soxi takes them from the header: 2 seconds of 44100
        // are 88200 frames.
        QCOMPARE(sh("soxi -r " + q) + " " + sh("soxi -c " + q) + " " + sh("soxi -b " + q) + " " +
                     sh("soxi -s " + q),
                 QStringLiteral("44100 2 16 88200"));
        // tail counts from 1, so +45 skips the 44-byte header. cmp is silent on equal input and
        // "same" is echoed on success alone, so a difference shows up as other text.
        QCOMPARE(sh("tail -c +45 " + q + " | cmp - '" + QString::fromStdString(w.raw) + "' && echo same"),
                 QStringLiteral("same"));
        // A sine of amplitude 0.5 has an RMS of 0.5 / √2 = 0.353553. sox writes its statistics to
        // the error stream, hence the redirection.
        QVERIFY2(sh("sox " + q + " -n stat 2>&1 | grep 'RMS     amplitude'").contains("0.353553"),
                 qPrintable(sh("sox " + q + " -n stat 2>&1")));
        QCOMPARE(sh("python3 -c \"import wave,sys; w=wave.open(sys.argv[1]); "
                    "print(w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes())\" " +
                    q),
                 QStringLiteral("2 2 44100 88200"));

        // cd-paranoia reads the same track from the disc's export to the same bytes.
        std::string error;
        QVERIFY2(tvx::simdrive::exportDisc(*w.drive()->mediumSnapshot(), w.drive()->writeRecord(),
                                           w.dir.file(""), &error),
                 error.c_str());
        const QString folder = QString::fromStdString(w.dir.path());
        sh("cd '" + folder + "' && cd-paranoia -q -d disc.cue -w 2 ref.wav");
        // Whole files are compared, so the header must match the one cd-paranoia writes, not just
        // the samples.
        QCOMPARE(sh("cmp " + q + " '" + folder + "/ref.wav' && echo same"), QStringLiteral("same"));
    }

    void aDataTrackGivesItsBlocksAndTheSheetCountsThem() {
        ExtractionWorld w(true);
        // Each read waits for the test, so the sheet can be seen mid-way.
        std::mutex m;
        std::condition_variable cv;
        bool open = false;
        auto base = tvx::gui::driveTrackSource();
        auto gated = base;
        // base is captured by value, as the call needs it for as long as the source is installed;
        // the mutex, the condition and the flag are shared by reference. The call blocks, so it
        // must run on another thread than the test's, or the flag would stay closed.
        gated.next = [&, base](std::uint32_t h, std::uint32_t n, void* b, std::uint32_t length,
                               std::uint32_t* r) {
            std::unique_lock<std::mutex> g(m);
            // The predicate is checked before sleeping, so reads that come after the gate has
            // opened pass straight through.
            cv.wait(g, [&] { return open; });
            return base.next(h, n, b, length, r);
        };
        // Installed before the panel exists, and so before any read of this save.
        DiscInfoController::setTrackSource(gated);
        DiscInfoController panel;
        panel.showWindow();
        const std::string out = w.dir.file("Track03");
        // A data track is proposed without an extension, unlike the ".wav" of an audio track.
        QCOMPARE(saveTrack(panel, 2, out), QStringLiteral("Track03"));
        auto* blocks = panel.extractionSheet()->findChild<QLabel*>("extractSectorsField");
        QCOMPARE(blocks->text(), QStringLiteral("0/0"));
        // The image is counted in blocks of 2048 bytes: one of 716800 bytes would give 350, and
        // the label "0/350".
        const std::uint64_t count = std::filesystem::file_size(w.iso) / 2048;
        const QString opened = QStringLiteral("0/%1").arg(count);
        // The total is found while the copy runs, so one refresh may come too early. Each round
        // fires the sheet's timer by hand and looks at the label again; the closed gate holds the
        // first number at 0.
        QVERIFY(QTest::qWaitFor([&] {
            panel.extractionTimer()->fireNow();
            return blocks->text() == opened;
        }));
        {
            // The flag changes under the mutex: otherwise the reader could test it, miss the
            // notification and then sleep for good.
            std::lock_guard<std::mutex> g(m);
            open = true;
        }
        cv.notify_all();
        QVERIFY(waitForEnd(panel));
        QCOMPARE(blocks->text(), QStringLiteral("%1/%1").arg(count));
        QCOMPARE(panel.extractionSheet()->findChild<QProgressBar*>("extractProgressBar")->value(), 100);
        QVERIFY(readAll(out) == readAll(w.iso));
    }

    // A failure leaves nothing under the chosen name (a file that had it stays as it was): a read
    // error keeps the blocks read before it as "Track01.partial.wav" and names the error and that
    // file; a file that cannot be written leaves nothing at all.
    void failuresAreToldAndNeverLookWhole_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("messageKey");
        QTest::addColumn<qint64>("partialBytes");  // the partial file's size; -1 for none
        QTest::newRow("track unreadable") << "trackinfo"
                                          << "Track Not Readable" << qint64(-1);
        // Blocks 0 to 499 are read before block 500 fails, which leaves a header of 44 bytes and
        // 500 blocks of 2352: 1176044 bytes.
        QTest::newRow("read error at 500") << "readcd"
                                           << "" << qint64(44 + 500 * 2352);
        QTest::newRow("file size limit") << "fsize"
                                         << "Cannot Write File" << qint64(-1);
        QTest::newRow("missing folder") << "folder"
                                        << "Cannot Write File" << qint64(-1);
    }
    void failuresAreToldAndNeverLookWhole() {
        QFETCH(QString, fault);
        QFETCH(QString, messageKey);
        QFETCH(qint64, partialBytes);
        ExtractionWorld w;
        DiscInfoController panel;
        panel.showWindow();
        tvx::simdrive::DriveFault f;
        if (fault == "trackinfo") {
            f.opcode = 0x52;
            f.count = -1;
            w.drive()->addFault(f);
        } else if (fault == "readcd") {
            f.opcode = 0xBE;
            f.ranged = true;
            // First and last block are the same, so one block alone fails. Track 1 starts at block
            // 0, so block 500 of the disc is also block 500 of the track.
            f.firstLba = f.lastLba = 500;
            f.count = -1;
            w.drive()->addFault(f);
        }
        std::string file = w.dir.file("Track01.wav");
        // In this case the folder of the chosen file does not exist. The other cases start with an
        // older file under the chosen name, whose text is looked for at the end.
        if (fault == "folder")
            file = w.dir.file("missing/Track01.wav");
        else
            w.dir.write("Track01.wav", "an older file of that name");
        rlimit before{};
        struct sigaction ignore {
        }, old{};
        if (fault == "fsize") {
            // Writing past the size limit raises SIGXFSZ, which ends the process by default. With
            // the signal ignored the write fails with an error that the copy can report.
            ignore.sa_handler = SIG_IGN;
            ::sigaction(SIGXFSZ, &ignore, &old);
            ::getrlimit(RLIMIT_FSIZE, &before);
            rlimit cap = before;
            // 236244 bytes: room for the header and 100 blocks, with the limit falling inside the
            // next one, while the whole track needs 2352044. Just the soft limit is lowered, so it
            // can be raised again without privileges.
            cap.rlim_cur = 44 + 100 * 2352 + 1000;
            ::setrlimit(RLIMIT_FSIZE, &cap);
        }
        // The panel has already sent commands while opening; counting from here leaves those of
        // the save.
        const std::size_t logBefore = w.world->machine.backend->commandLog().size();
        saveTrack(panel, 0, file);
        QVERIFY(waitForEnd(panel));
        // The limit holds for the whole process, so it is lifted before the checks below, and the
        // signal's handling is put back after it.
        if (fault == "fsize") {
            ::setrlimit(RLIMIT_FSIZE, &before);
            ::sigaction(SIGXFSZ, &old, nullptr);
        }
        QVERIFY(!panel.extractionSheet()->isVisible());
        QVERIFY(panel.extractionSheet()->findChild<QProgressBar*>("extractProgressBar")->value() < 100);
        auto* alert = alertOn(panel);
        QVERIFY(alert);
        QCOMPARE(alert->icon(), QMessageBox::Critical);
        const std::string partial = w.dir.file("Track01.partial.wav");
        if (messageKey.isEmpty()) {
            // The track, the block and the drive's sense, and where the blocks read are.
            QCOMPARE(alert->text(),
                     tvx::appkit::formatString(tvx::appkit::guiMsg("Track Not Read Whole Format"), {1}));
            // The fault sets no sense of its own; 3/11/00 is what the simulated drive reports for
            // it.
            QVERIFY2(alert->informativeText().contains("block 500 of the source disc (track 1) could not be "
                                                       "read: sense 3/11/00"),
                     qPrintable(alert->informativeText()));
            QVERIFY2(alert->informativeText().contains(QString::fromStdString(partial)),
                     qPrintable(alert->informativeText()));
        } else {
            // The key is compared instead of the text, so this check does not depend on the
            // wording shown.
            QCOMPARE(alert->property("tvxMessageKey").toString(), messageKey);
        }
        QVERIFY(!w.world->machine.backend->heldExclusively(w.path()));
        if (fault == "folder") {
            const auto log = w.world->machine.backend->commandLog();
            for (std::size_t i = logBefore; i < log.size(); ++i) {
                // The first byte of a command is its opcode; 0xBE is the one the read error case
                // makes fail, so its absence shows that no block was asked for.
                QVERIFY(log[i].cdb[0] != 0xBE);
                QVERIFY(log[i].query);  // nothing but questions: the drive was never reserved
            }
            QVERIFY(!std::filesystem::exists(w.dir.file("missing")));
            // No older file was written in this case, so the checks of the chosen name below do
            // not apply.
            return;
        }
        // The chosen name keeps what it held; no temporary file is left beside it.
        QCOMPARE(readAll(file), std::string("an older file of that name"));
        std::vector<std::string> names;
        // The fixtures m.json, t2.raw, data.iso and the iso folder are left out; whatever else
        // lies in the folder must be expected, so a forgotten temporary file is caught.
        for (const auto& e : std::filesystem::directory_iterator(w.dir.path()))
            if (e.path().extension() != ".json" && e.path().extension() != ".raw" &&
                e.path().extension() != ".iso" && e.path().filename() != "iso")
                names.push_back(e.path().filename().string());
        // A directory is listed in no particular order, so the names are sorted before the
        // comparison.
        std::sort(names.begin(), names.end());
        std::vector<std::string> expected{"Track01.wav"};
        if (partialBytes >= 0) expected = {"Track01.partial.wav", "Track01.wav"};
        QCOMPARE(names, expected);
        if (partialBytes < 0) return;
        QCOMPARE(qint64(std::filesystem::file_size(partial)), partialBytes);
        const QString samples = sh(QString::fromStdString("soxi -s '" + partial + "'"));
        // soxi takes the length from the header, so the partial file's header must describe what
        // was really written: 1176000 / 4 = 294000 frames.
        QCOMPARE(samples, QString::number((partialBytes - 44) / 4));
    }

    // The last 2 blocks of track 1 cannot be read, even slowly: the track is saved whole, those
    // blocks as silence, and a warning says so in the words of the copy's result.
    void blocksSavedAsSilenceAreTold() {
        ExtractionWorld w;
        DiscInfoController panel;
        panel.showWindow();
        tvx::simdrive::DriveFault f;
        f.opcode = 0xBE;
        f.ranged = true;
        // Track 1 has blocks 0 to 999, so these are its last two. The same fault at block 500 ends
        // the save as an error with a partial file.
        f.firstLba = 998;
        f.lastLba = 999;
        f.count = -1;
        w.drive()->addFault(f);
        const std::string file = w.dir.file("Track01.wav");
        saveTrack(panel, 0, file);
        QVERIFY(waitForEnd(panel));
        auto* alert = alertOn(panel);
        QVERIFY(alert);
        // A warning and not the critical icon of the failures, since the file does get its chosen
        // name.
        QCOMPARE(alert->icon(), QMessageBox::Warning);
        QCOMPARE(alert->text(), tvx::appkit::guiMsg("Track Saved With Silence"));
        QCOMPARE(
            alert->informativeText(),
            QStringLiteral("2 blocks at the end of track 1 could not be read and were written as silence"));
        // With TVX_LOOKS_DIR set, a picture of the alert is also saved there; the checks do not
        // depend on it.
        if (const QByteArray dir = qgetenv("TVX_LOOKS_DIR"); !dir.isEmpty())
            alert->grab().save(QString::fromUtf8(dir) + "/extract-unread-tail.png");
        const std::string wav = readAll(file);
        QCOMPARE(qint64(wav.size()), qint64(44 + 1000 * 2352));
        // The tail starts at byte 44 + 998 × 2352 = 2347340 and runs to the end, 4704 bytes. Zero
        // bytes are silence in signed 16-bit samples.
        QVERIFY(wav.substr(44 + 998 * 2352) == std::string(2 * 2352, '\0'));
    }
};

TVX_QTEST_MAIN(TrackExtractionTest)
#include "TrackExtractionTest.moc"
