// The audio-bearing windows burning for real on simulated drives in fake time: the audio CD to a
// blank CD-R session-at-once with CD-Text and to an image file, the mixed-mode and CD Extra discs
// to a CD-R and to an image, and the media each window refuses. What was written is read back by
// cd-info, cdrskin, isoinfo, cmp and tools/kcd_dump.py.
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QRegularExpression>
#include <QShortcut>
#include <QTest>
#include <cstring>
#include <fstream>
#include <utility>

#include "GUI/ReusableComponents/AudioPreviewView.h"
#include "engine/burn/BurnStatus.h"
#include "engine/burn/queries/DriveActions.h"
#include "engine/content/ContentTree.h"
#include "platform/appkit/Alert.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/DocumentController.h"
#include "platform/appkit/Panels.h"
#include "platform/appkit/UserDefaults.h"
#include "platform/device/sim/SimBackend.h"
#include "platform/simdrive/DiscExport.h"
#include "tests/GUI/EventPacedClock.h"
#include "tests/GUI/RecordingEngine.h"
#include "tests/GUI/Shell.h"
#include "tests/GUI/WindowHarness.h"
#include "tests/support/Commands.h"
#include "tests/support/PythonSession.h"
#include "tests/support/QtTestMain.h"
#include "tests/support/TempFolder.h"

using namespace tvx::gui;

using tvx::test::click;
using tvx::test::closeSheets;
using tvx::test::find;
using tvx::test::sheetKey;

using tvx::test::sh;

namespace {

// Read-backs in python through one interpreter: `dump(path)` is tools/kcd_dump.py's reading of an
// image file, `manifest(folder)` an export's manifest.
QString py(const QString& program) {
    static tvx::test::PythonSession python(
        "import json, runpy\n"
        "dump = runpy.run_path('" TVX_SOURCE_DIR
        "/tools/kcd_dump.py')['dump']\n"
        "def manifest(folder):\n"
        "    return json.load(open(folder + '/manifest.json'))\n");
    return QString::fromStdString(python.run(program.toStdString()));
}
QString pyString(const QString& text) {
    return QString::fromStdString(tvx::test::pythonString(text.toStdString()));
}

}  // namespace

class LayoutBurnTest : public QObject {
    Q_OBJECT

    std::unique_ptr<tvx::test::SimMachine> machine_;
    std::unique_ptr<tvx::test::TempFolder> dir_;
    tvx::test::RecordingEngine api_;
    QPointer<LayoutWindow> ctl_;
    QMainWindow* win_ = nullptr;

    QString fix(const char* name) { return QString::fromStdString(dir_->file(name)); }

    void startMachine(const std::string& description) {
        std::string error;
        QVERIFY2(machine_->start(description, TVX_SOURCE_DIR "/platform/simdrive/examples", &error),
                 error.c_str());
    }
    void startMachineFile() {
        std::ifstream in(TVX_SOURCE_DIR "/platform/simdrive/examples/machine.json");
        startMachine(std::string(std::istreambuf_iterator<char>(in), {}));
    }
    std::shared_ptr<tvx::simdrive::SimMmcDrive> drive(const char* device) {
        for (auto& [path, d] : machine_->loaded().drives)
            if (path.find(device) != std::string::npos) return d;
        return nullptr;
    }

    void open(const char* type) {
        ctl_ = tvx::test::openUntitled(type);
        QVERIFY(ctl_);
        win_ = ctl_->window();
        ctl_->document()->setDocumentEdited(false);
    }
    QTabWidget* tabs() {
        return ctl_->traits().tabViewName ? find<QTabWidget>(win_, ctl_->traits().tabViewName) : nullptr;
    }
    void addTracks(const QStringList& files) {
        if (tabs()) QVERIFY(tvx::test::clickTab(tabs(), "Audio"));
        QVERIFY(tvx::test::addTracks(win_, files));
    }
    // The folder through the data half's add panel.
    void addFolder(const QString& folder) {
        QVERIFY(tvx::test::clickTab(tabs(), "Data"));
        tvx::appkit::setPanelAnswerer([folder](const tvx::appkit::PanelRequest&) { return folder; });
        QVERIFY(click(win_, "addDataTrackButton"));
        tvx::appkit::setPanelAnswerer({});
    }
    void chooseImageWriter(const QString& path) {
        auto* popup = find<QComboBox>(win_, "layoutDstDriveButton");
        QVERIFY(tvx::test::choose(popup, popup->count() - 1));
        tvx::appkit::setPanelAnswerer([path](const tvx::appkit::PanelRequest&) { return path; });
        QVERIFY(click(win_, "layoutChangeImageButton"));
        tvx::appkit::setPanelAnswerer({});
    }
    void press() { QVERIFY(click(win_, "layoutBurnOptionsButton")); }
    // Through the options sheet's burn button (a drive) or the wait timer (an image) to the result
    // sheet, then OK. The engine starts once the progress sheet is seen: a burn this small could
    // otherwise end, and take its sheet with it, between two looks of a loaded machine.
    void burnThrough(bool image) {
        api_.holdBurn = true;
        if (image) {
            QTRY_VERIFY_WITH_TIMEOUT(
                (tvx::test::fire(ctl_, "waitForThreadTimer"), tvx::test::shownSheet(win_, "progressSheet")),
                60000);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(tvx::test::shownSheet(win_, "burnOptionSheet"), 60000);
            QVERIFY(click(win_, "BSburnDiscButton"));
        }
        // A loaded machine may take a while to hand the burn its progress sheet.
        QTRY_VERIFY_WITH_TIMEOUT(tvx::test::shownSheet(win_, "progressSheet"), 60000);
        // The burn was given one value: the list, the tree only with data; a drive's disc closed by
        // Burn Disc, an image file never a test write.
        const BP_Settings& given = api_.last();
        QCOMPARE(given.dstDevice == kDC_ImageDeviceRef, image);
        QVERIFY(given.audioList != nullptr);
        QCOMPARE(given.dataTree != nullptr, ctl_->traits().dataTree);
        QVERIFY(given.threadCreatorCB != nullptr);
        QCOMPARE(given.bCloseDisc, !image);
        if (image) QVERIFY(!given.bSimulate && !given.dstImagePath.empty());
        QCOMPARE(api_.startHeld(), tvx::kNoErr);
        QVERIFY(tvx::test::runToResult(ctl_, win_, 300000));
        QVERIFY2(
            tvx::test::resultText(win_).startsWith(tvx::appkit::guiMsg("Burn Complete")),
            qPrintable(tvx::test::resultText(win_) + " / " + find<QLabel>(win_, "ASErrorMsgField")->text()));
        QVERIFY(click(win_, "ASOkButton"));
        QVERIFY(!ctl_->busy());
    }
    QString exportDisc(const char* device) {
        const auto d = drive(device);
        const auto medium = d->mediumSnapshot();
        if (!medium) return {};
        const std::string out = dir_->mkdir(std::string("export-") + device);
        std::string error;
        if (!tvx::simdrive::exportDisc(*medium, d->writeRecord(), out, &error)) qWarning("%s", error.c_str());
        return QString::fromStdString(out);
    }
    // "session:audio" for every track of an export's manifest.
    QString manifestTracks(const QString& out) {
        return py("print(' '.join('%d:%s' % (t['session'], 'a' if t['audio'] else 'd') for t in manifest(" +
                  pyString(out) + ")['tracks']))");
    }
    // "sessions tracks" then per track "kind:length" of an image file.
    QString imageTracks(const QString& image) {
        return py("d = dump(" + pyString(image) +
                  ")\nprint(d['sessionCount'], d['trackCount'], *['%d:%d' % (t['kind'], t['length']) "
                  "for t in d['tracks']])");
    }
    QString photos() {
        dir_->write("Photos/beach.jpg", std::string(150000, 'b'));
        dir_->write("Photos/notes.txt", "notes\n");
        dir_->write("Photos/more/harbour.jpg", std::string(9000, 'h'));
        return fix("Photos");
    }
    static void type(QDialog* sheet, const char* field, const QString& text) {
        auto* f = find<QLineEdit>(sheet, field);
        f->setFocus();
        f->selectAll();
        QTest::keyClicks(f, text);
    }
    // The disc's title and performer and each track's title, typed in the CD-Text sheet.
    void typeCDText(bool tracks = true) {
        if (tabs()) QVERIFY(tvx::test::clickTab(tabs(), "Audio"));
        QDialog* sheet = tvx::test::openCDText(win_, 0);
        QVERIFY(sheet);
        if (tracks) {
            type(sheet, "CDTTrackTitleField", "Low Tone");
            QVERIFY(click(sheet, "CDTNextTrackButton"));
            type(sheet, "CDTTrackTitleField", "High Tone");
            QVERIFY(click(sheet, "CDTPreviousTrackButton"));
        }
        QVERIFY(click(sheet, "CDTPreviousTrackButton"));
        type(sheet, "CDTDiscTitleField", "Two Tones");
        if (tracks) type(sheet, "CDTDiscPerformerField", "Sine Band");
        QVERIFY(click(sheet, "CDTOKButton"));
    }

  private slots:
    void initTestCase() {
        for (const char* tool : {"sox", "python3", "cd-info", "cdrskin", "isoinfo"})
            if (!tvx::test::onPath(tool)) QSKIP(qPrintable(QString(tool) + " is needed"));
    }
    void init() {
        tvx::test::failOnConnectWarnings();
        tvx::appkit::UserDefaults::reset();
        machine_ = std::make_unique<tvx::test::SimMachine>();
        dir_ = std::make_unique<tvx::test::TempFolder>("layoutburn");
        api_ = tvx::test::RecordingEngine{};
        LayoutWindow::setBurnProcessApi(&api_);
        QCOMPARE(tvx::test::run("sox -n -r 44100 -c 2 -b 16 '" + dir_->file("t1.wav") +
                                "' synth 3 sine 440 vol 0.5 && sox -n -r 44100 -c 2 -b 16 '" +
                                dir_->file("t2.wav") + "' synth 2.5 sine 880 vol 0.5"),
                 0);
    }
    void cleanup() {
        if (ctl_) closeSheets(ctl_->window());
        machine_.reset();
        LayoutWindow::setBurnProcessApi(nullptr);
        dir_.reset();
    }

    // Two tones with typed CD-Text, session-at-once to sr0's blank CD-R: the export holds two audio
    // tracks equal to the sources, and the CD-Text of the disc and of each track.
    void anAudioCDBurnsWithCDTextToACDR() {
        startMachineFile();
        open("Audio CD");
        addTracks({fix("t1.wav"), fix("t2.wav")});
        typeCDText();
        press();
        QTRY_VERIFY_WITH_TIMEOUT(tvx::test::shownSheet(win_, "burnOptionSheet"), 60000);
        auto* sao = find<QCheckBox>(win_, "BSsaoSwitch");
        auto* cdText = find<QCheckBox>(win_, "BScdTextSwitch");
        QVERIFY(sao->isChecked());
        QVERIFY(cdText->isVisible() && cdText->isChecked());
        // Without the smart choice: session-at-once off takes CD-Text with it, CD-Text on brings it
        // back.
        auto* smart = find<QCheckBox>(win_, "BSsmartSwitch");
        if (smart->isChecked()) QVERIFY(click(smart));
        QVERIFY(click(sao));
        QVERIFY(!sao->isChecked() && !cdText->isChecked());
        QVERIFY(click(cdText));
        QVERIFY(sao->isChecked() && cdText->isChecked());
        burnThrough(false);
        QCOMPARE(api_.types, (std::vector<std::uint32_t>{0x202, 0x202}));  // sizing, then the burn
        const QString out = exportDisc("sr0");
        QCOMPARE(manifestTracks(out), QString("1:a 1:a"));
        for (const char* n : {"1", "2"}) {
            const QString pcm = out + "/track0" + n + ".pcm";
            const QString want = fix("want.pcm");
            QCOMPARE(tvx::test::run(("sox '" + fix((std::string("t") + n + ".wav").c_str()) +
                                     "' -t raw -e signed -b 16 -L '" + want + "'")
                                        .toStdString()),
                     0);
            // The samples, then zeros to whole sectors (and whatever the track's end adds).
            const qint64 size = QFileInfo(want).size();
            QCOMPARE(QFileInfo(pcm).size() % 2352, 0);
            QVERIFY(QFileInfo(pcm).size() >= (size + 2351) / 2352 * 2352);
            QCOMPARE(sh("cmp -n " + QString::number(size) + " '" + want + "' '" + pcm + "' && echo same"),
                     QString("same"));
            QCOMPARE(sh("tail -c +" + QString::number(size + 1) + " '" + pcm + "' | tr -d '\\000' | wc -c"),
                     QString("0"));
        }
        const QString info =
            sh("cd '" + out + "' && cd-info --no-device-info --no-cddb --cue-file=disc.cue 2>&1");
        QVERIFY2(info.contains("CD-TEXT for Disc:") && info.contains("CD-TEXT for Track  2:"),
                 qPrintable(info));
        QVERIFY2(info.contains("Two Tones") && info.contains("Sine Band") && info.contains("High Tone"),
                 qPrintable(info));
        const QString text = sh("cd '" + out + "' && cdrskin textfile_to_v07t=packs.cdt 2>/dev/null");
        QVERIFY2(text.contains(QRegularExpression("Track 01 Title\\s*=\\s*Low Tone")), qPrintable(text));
        QVERIFY2(text.contains(QRegularExpression("Track 02 Title\\s*=\\s*High Tone")), qPrintable(text));
        // The empty fields went to disc as "-".
        QVERIFY2(text.contains(QRegularExpression("Track 01 Artist\\s*=\\s*-")), qPrintable(text));
    }

    // A track's file damaged after the pre-burn check (while the options sheet is up): the burn
    // ends in an error, and the result sheet names the file and what is wrong with it.
    void aTrackDamagedAfterTheCheckIsNamedInTheResult_data() {
        QTest::addColumn<int>("keep");  // bytes of the file left
        QTest::addColumn<QString>("why");
        QTest::newRow("cut inside its header") << 30 << "Track File Unreadable";
        QTest::newRow("cut to part of its sound") << 44 + 40 * 2352 << "Track File Shorter";
    }
    void aTrackDamagedAfterTheCheckIsNamedInTheResult() {
        QFETCH(int, keep);
        QFETCH(QString, why);
        startMachineFile();
        open("Audio CD");
        addTracks({fix("t1.wav"), fix("t2.wav")});
        press();
        QTRY_VERIFY_WITH_TIMEOUT(tvx::test::shownSheet(win_, "burnOptionSheet"), 60000);
        QVERIFY(::truncate(fix("t2.wav").toUtf8().constData(), keep) == 0);
        QVERIFY(click(win_, "BSburnDiscButton"));
        QVERIFY(tvx::test::runToResult(ctl_, win_, 300000));
        QCOMPARE(tvx::test::resultText(win_), tvx::appkit::guiMsg("Burn Error"));
        QCOMPARE(find<QLabel>(win_, "ASErrorTitleField")->text(),
                 tvx::appkit::localizedString("EngineErrorMsgs", QString::number(tvx::kAudioErrTruncated)));
        const QString detail = find<QLabel>(win_, "ASDetailField")->text();
        QVERIFY2(detail.contains(fix("t2.wav")) && !detail.contains(fix("t1.wav")), qPrintable(detail));
        const QString line = tvx::appkit::guiMsg(why.toUtf8().constData());
        QVERIFY2(detail.contains(line.left(line.indexOf("%@"))), qPrintable(detail));
        QVERIFY(click(win_, "ASOkButton"));
        QVERIFY(!ctl_->busy());
    }

    // A track whose file no longer decodes is listed in the missing-files sheet with the reader's
    // reason before anything is planned; Escape gives the attempt up and leaves the drive ready.
    void aTrackThatNoLongerDecodesIsListedWithItsReason() {
        startMachineFile();
        open("Audio CD");
        addTracks({fix("t1.wav"), fix("t2.wav")});
        dir_->write("t2.wav", "the tone was overwritten by these words");
        press();
        QDialog* sheet = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((sheet = tvx::test::shownSheet(win_, "missingFilesSheet")), 60000);
        const QAbstractItemModel* rows = find<QTableView>(sheet, "missingFilesView")->model();
        QCOMPARE(rows->rowCount(), 1);
        // The headings read as a person writes them.
        QCOMPARE(rows->headerData(0, Qt::Horizontal).toString(), QStringLiteral("File Name"));
        QCOMPARE(rows->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Reason"));
        QCOMPARE(rows->index(0, 0).data().toString(), fix("t2.wav"));
        QCOMPARE(
            rows->index(0, 1).data().toString(),
            tvx::appkit::localizedString("EngineErrorMsgs", QString::number(tvx::kAudioErrNoSoundTrack)));
        QVERIFY(api_.types.empty());  // nothing sized
        tvx::test::pressEscape(sheet);
        QVERIFY(!tvx::test::shownSheet(win_, "missingFilesSheet"));
        QVERIFY(!tvx::test::shownSheet(win_, "burnOptionSheet"));
        QVERIFY(!ctl_->busy());
        QVERIFY(find<QComboBox>(win_, "layoutDstDriveButton")->isEnabled());
    }

    // CD-Text longer than a disc holds: while CD-Text is on the options sheet names the texts that
    // will be cut; Escape goes back, Burn goes on.
    void theOptionsSheetNamesTheCDTextThatWillBeCut() {
        startMachineFile();
        open("Audio CD");
        addTracks({fix("t1.wav"), fix("t2.wav"), fix("t1.wav"), fix("t2.wav")});
        // Every field of four tracks full (typed by hand this would take a while), track 1's title short.
        const std::string full(159, 'x');
        for (int i = 0; i < 4; ++i) {
            AudioCDText& t = tvx::test::audioModel(win_)->recordAt(i)->cdText;
            for (char* f :
                 {t.cdTextTitle, t.cdTextPerformer, t.cdTextSongwriter, t.cdTextComposer, t.cdTextArranger})
                std::strcpy(f, full.c_str());
        }
        std::strcpy(tvx::test::audioModel(win_)->recordAt(0)->cdText.cdTextTitle, "Short");
        const QString track = tvx::appkit::guiMsg("CDTextTrack Column");
        const QString title = tvx::appkit::guiMsg("CDTextTitle Column");
        const QString arranger = tvx::appkit::guiMsg("CDTextArranger Column");
        for (bool goOn : {false, true}) {
            press();
            QDialog* sheet = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((sheet = tvx::test::shownSheet(win_, "burnOptionSheet")), 60000);
            auto* notice = find<QLabel>(sheet, "BSnoticeField");
            auto* cdText = find<QCheckBox>(sheet, "BScdTextSwitch");
            QVERIFY(cdText->isChecked());
            QVERIFY(notice->isVisible());
            QVERIFY2(notice->text().contains(track + " 2 " + title) &&
                         notice->text().contains(track + " 4 " + arranger) &&
                         !notice->text().contains(track + " 1 " + title),
                     qPrintable(notice->text()));
            if (!goOn)
                QVERIFY(tvx::test::saveShot(sheet, tvx::test::shotFolder() + "/cdtext-cut-notice.png"));
            if (!goOn) {
                // Without CD-Text nothing is cut; the tones (3 s and 2.5 s) are still padded to 4 s.
                const QString cut =
                    tvx::appkit::guiMsg("CD-Text Will Be Cut").section(QStringLiteral("%@"), 0, 0);
                QVERIFY(click(cdText));
                QVERIFY(!cdText->isChecked() && !notice->text().contains(cut));
                // Each of the four tracks by its own number, though two files are listed twice.
                for (const char* line : {"Track 1 (t1.wav) lasts 3.0 s", "Track 2 (t2.wav) lasts 2.5 s",
                                         "Track 3 (t1.wav) lasts 3.0 s", "Track 4 (t2.wav) lasts 2.5 s"})
                    QVERIFY2(notice->isVisible() && notice->text().contains(line),
                             qPrintable(notice->text()));
                QVERIFY(click(cdText));
                QVERIFY(notice->isVisible() && notice->text().contains(cut));
                tvx::test::pressEscape(sheet);
                QVERIFY(!tvx::test::shownSheet(win_, "burnOptionSheet"));
                QVERIFY(!ctl_->busy());
                QVERIFY(api_.types.size() == 1);  // sized, never burned
                continue;
            }
            burnThrough(false);
        }
        // The disc holds the texts cut to one length, track 1's short title whole.
        const QString text = sh(
            "cd '" + exportDisc("sr0") +
            "' && cdrskin textfile_to_v07t=packs.cdt 2>/dev/null | grep -E '^Track 0(1 Title|4 Arranger) '");
        QVERIFY2(text.contains(QRegularExpression("Track 01 Title\\s*=\\s*Short")), qPrintable(text));
        QVERIFY2(text.contains(QRegularExpression("Track 04 Arranger\\s*=\\s*x{100,158}$",
                                                  QRegularExpression::MultilineOption)),
                 qPrintable(text));
    }

    // What the burn will change is listed before it: the tones of 3 s and 2.5 s are padded with
    // silence to the 4 s a CD track must last, and a title with a character CD-Text lacks is
    // written with "?". Escape and Cancel leave the sheet with nothing burned.
    void theOptionsSheetListsPaddedTracksAndChangedTexts() {
        startMachineFile();
        open("Audio CD");
        addTracks({fix("t1.wav"), fix("t2.wav")});
        QDialog* cdTextSheet = tvx::test::openCDText(win_, 0);
        QVERIFY(cdTextSheet);
        // "Ωmega": keyClicks takes Latin-1 only, so the Ω comes as a key event of its own text.
        type(cdTextSheet, "CDTTrackTitleField", "mega");
        auto* title = find<QLineEdit>(cdTextSheet, "CDTTrackTitleField");
        QTest::keyClick(title, Qt::Key_Home);
        QTest::sendKeyEvent(QTest::Click, title, Qt::Key_unknown, QString::fromUtf8("\xCE\xA9"),
                            Qt::NoModifier);
        QCOMPARE(title->text(), QString::fromUtf8("\xCE\xA9mega"));
        QVERIFY(click(cdTextSheet, "CDTOKButton"));
        const QString padded = tvx::appkit::guiMsg("Track Padded To Four Seconds");
        const QStringList expected = {
            tvx::appkit::formatString(tvx::appkit::guiMsg("CD-Text Will Change"),
                                      {tvx::appkit::guiMsg("CDTextTrack Column") + " 1 " +
                                           tvx::appkit::guiMsg("CDTextTitle Column"),
                                       QString::fromUtf8("\xCE\xA9mega"), QStringLiteral("?mega")}),
            tvx::appkit::formatString(padded, {1ll, QStringLiteral("t1.wav"), 3.0}),
            tvx::appkit::formatString(padded, {2ll, QStringLiteral("t2.wav"), 2.5}),
        };
        for (const char* how : {"Escape", "Cancel"}) {
            press();
            QDialog* sheet = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((sheet = tvx::test::shownSheet(win_, "burnOptionSheet")), 60000);
            auto* notice = find<QLabel>(sheet, "BSnoticeField");
            QVERIFY(notice->isVisible());
            QCOMPARE(notice->text(), expected.join('\n'));
            if (QByteArray(how) == "Escape") {
                QVERIFY(
                    tvx::test::saveShot(sheet, tvx::test::shotFolder() + "/padded-and-changed-notice.png"));
                tvx::test::pressEscape(sheet);
            } else {
                QVERIFY(click(sheet, "BScancelBurnOptionsButton"));
            }
            QTRY_VERIFY(!tvx::test::shownSheet(win_, "burnOptionSheet"));
            QVERIFY(!ctl_->busy());
        }
        QCOMPARE(api_.burns, 0);
    }

    // A mixed-mode or CD Extra layout of 99 tracks and a folder would make 100 tracks: the window
    // refuses it at Burn, its alert naming the count, and nothing is burned.
    void ninetyNineTracksBesideDataAreRefusedAtBurn() {
        startMachineFile();
        const QString folder = photos();
        QStringList tracks;
        for (int i = 0; i < 99; ++i) tracks << fix(i % 2 ? "t2.wav" : "t1.wav");
        for (const char* type : {"Mixed CD", "CD Extra"}) {
            drive("sr0")->insertMedium(tvx::simdrive::blankCDR(), true);
            tvx::test::SimMachine::pump();
            open(type);
            addTracks(tracks);
            QCOMPARE(tvx::test::audioModel(win_)->rowCount(), 99);
            addFolder(folder);
            QVERIFY(tvx::test::choose(find<QComboBox>(win_, "layoutDstDriveButton"), 0));
            press();
            tvx::appkit::Alert* alert = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((alert = tvx::test::alertOn(win_)), 60000);
            QCOMPARE(alert->property("tvxErrorCode").toInt(), int(kBP_ErrTooManyTracks));
            QVERIFY2(
                alert->informativeText().contains("this burn has 100 (1 data track and 99 audio tracks)"),
                qPrintable(alert->informativeText()));
            if (QByteArray(type) == "Mixed CD")
                QVERIFY(tvx::test::saveShot(alert, tvx::test::shotFolder() + "/too-many-tracks.png"));
            QVERIFY(!tvx::test::shownSheet(win_, "burnOptionSheet"));
            alert->done(0);
            QTRY_VERIFY(!ctl_->busy());
            QCOMPARE(api_.burns, 0);
            ctl_->document()->setDocumentEdited(false);
        }
    }

    // A drive written with WRITE CONTINUE cannot write session at once, so no CD-Text: the sheet
    // shows the box off and disabled with the reason, and the disc carries none.
    void aWriteContinueDriveShowsCDTextOffWithTheReason() {
        startMachine(R"({"drives": [{"device": "sr0", "vendor": "SONY", "product": "CD-RW  CRX140E",
            "revision": "1.0n", "medium": {"type": "blank-cd-r", "minutes": 80}}]})");
        open("Audio CD");
        addTracks({fix("t1.wav"), fix("t2.wav")});
        typeCDText();
        press();
        QDialog* sheet = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((sheet = tvx::test::shownSheet(win_, "burnOptionSheet")), 60000);
        auto* cdText = find<QCheckBox>(sheet, "BScdTextSwitch");
        auto* smart = find<QCheckBox>(sheet, "BSsmartSwitch");
        for (int pass = 0; pass < 2; ++pass) {  // with the smart choice, then without
            QVERIFY(cdText->isVisible() && !cdText->isChecked() && !cdText->isEnabled());
            QVERIFY(!find<QCheckBox>(sheet, "BSsaoSwitch")->isChecked());
            QVERIFY(!click(cdText));
            // The reason first; the tones' padding to 4 s follows it.
            QCOMPARE(find<QLabel>(sheet, "BSnoticeField")->text().section('\n', 0, 0),
                     tvx::appkit::guiMsg("No CD-Text Without Session At Once"));
            QVERIFY(find<QLabel>(sheet, "BSnoticeField")->isVisible());
            if (pass == 0) QVERIFY(click(smart));
        }
        burnThrough(false);
        const QString out = exportDisc("sr0");
        QCOMPARE(manifestTracks(out), QString("1:a 1:a"));
        QVERIFY(!QFileInfo::exists(out + "/packs.cdt"));
    }

    // A layout with a typed disc title on a drive that writes the CD session at once and on one
    // that cannot (a CD-RW writer that takes CD-RWs track at once only): the options sheet opens with
    // CD-Text and Session At Once both on and the disc carries the title, or it shows CD-Text off
    // and out of reach with the reason, and the result says the disc was burned without it; with
    // the smart choice and without.
    void theDiscTitleIsWrittenOrToldMissing_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("sao");
        for (const char* type : {"Audio CD", "Mixed CD", "CD Extra"})
            for (bool sao : {true, false})
                QTest::newRow(
                    qPrintable(QString("%1, %2").arg(type, sao ? "session at once" : "track at once")))
                    << QString(type) << sao;
    }
    void theDiscTitleIsWrittenOrToldMissing() {
        QFETCH(QString, type);
        QFETCH(bool, sao);
        startMachine(sao ? R"({"drives": [{"device": "sr0", "medium": {"type": "blank-cd-r"}}]})"
                         : R"({"drives": [{"device": "sr0", "sessionAtOnceCDRW": false,
                              "medium": {"type": "blank-cd-rw"}}]})");
        const QString folder = photos();
        open(qPrintable(type));
        addTracks({fix("t1.wav")});
        if (ctl_->traits().dataTree) addFolder(folder);
        typeCDText(false);
        press();
        QDialog* sheet = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((sheet = tvx::test::shownSheet(win_, "burnOptionSheet")), 60000);
        auto* saoSwitch = find<QCheckBox>(sheet, "BSsaoSwitch");
        auto* cdText = find<QCheckBox>(sheet, "BScdTextSwitch");
        auto* smart = find<QCheckBox>(sheet, "BSsmartSwitch");
        auto* notice = find<QLabel>(sheet, "BSnoticeField");
        const QString reason = tvx::appkit::guiMsg("No CD-Text Without Session At Once");
        for (bool smartOn : {true, false, true}) {
            if (smart->isChecked() != smartOn) QVERIFY(click(smart));
            QVERIFY(cdText->isVisible());
            QCOMPARE(cdText->isChecked(), sao);
            QCOMPARE(saoSwitch->isChecked(), sao);
            QCOMPARE(notice->isVisible() && notice->text().split('\n').contains(reason), !sao);
            if (!sao) {
                QVERIFY(!cdText->isEnabled() && !saoSwitch->isEnabled());
                QVERIFY(!click(cdText));
            }
        }
        if (type == "Mixed CD")
            QVERIFY(tvx::test::saveShot(
                sheet,
                tvx::test::shotFolder() + (sao ? "/options-cdtext-sao.png" : "/options-cdtext-no-sao.png")));
        api_.holdBurn = true;
        QVERIFY(click(win_, "BSburnDiscButton"));
        QTRY_VERIFY_WITH_TIMEOUT(tvx::test::shownSheet(win_, "progressSheet"), 60000);
        QCOMPARE(api_.last().bSAO, sao);
        QCOMPARE(api_.last().bEncodeCDText, sao);
        QCOMPARE(api_.startHeld(), tvx::kNoErr);
        QVERIFY(tvx::test::runToResult(ctl_, win_, 300000));
        const QString result = tvx::test::resultText(win_),
                      title = find<QLabel>(win_, "ASErrorTitleField")->text();
        QCOMPARE(result, tvx::appkit::guiMsg(sao ? "Burn Complete" : "Burn Complete Without CD-Text"));
        QCOMPARE(title, sao ? tvx::appkit::guiMsg("No Errors") : reason);
        if (!sao && type == "Mixed CD")
            QVERIFY(tvx::test::saveShot(tvx::test::shownSheet(win_, "alertSheet"),
                                        tvx::test::shotFolder() + "/result-no-cdtext.png"));
        QVERIFY(click(win_, "ASOkButton"));
        const QString out = exportDisc("sr0");
        const QString info =
            sh("cd '" + out + "' && cd-info --no-device-info --no-cddb --cue-file=disc.cue 2>&1");
        QCOMPARE(info.contains("CD-TEXT for Disc:") && info.contains("Two Tones"), sao);
        QVERIFY2(info.contains(QRegularExpression("\\n\\s*[12]: \\S+\\s+\\d+ audio")), qPrintable(info));
        ctl_->document()->setDocumentEdited(false);
    }

    // An Audio CD with CD-Text burned as a new session onto a disc that holds one: a disc holds
    // CD-Text with its first session only. The options sheet says so with Write CD-Text ticked, the
    // result sheet says the disc was burned without it, and the new session carries none.
    void cdTextOntoAnAppendableDiscIsToldLeftOut() {
        startMachine(R"({"drives": [{"device": "sr0", "medium": {"type": "cd-r", "appendable": true,
            "sessions": [{"tracks": [{"audio": true, "blocks": 600}]}]}}]})");
        open("Audio CD");
        addTracks({fix("t1.wav"), fix("t2.wav")});
        typeCDText();
        press();
        QDialog* sheet = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((sheet = tvx::test::shownSheet(win_, "burnOptionSheet")), 60000);
        const QString reason = tvx::appkit::guiMsg("No CD-Text On A Disc With A Session");
        auto* notice = find<QLabel>(sheet, "BSnoticeField");
        QVERIFY(find<QCheckBox>(sheet, "BScdTextSwitch")->isChecked());
        QVERIFY2(notice->isVisible() && notice->text().split('\n').contains(reason),
                 qPrintable(notice->text()));
        QVERIFY(tvx::test::saveShot(sheet, tvx::test::shotFolder() + "/options-cdtext-appendable.png"));
        api_.holdBurn = true;
        QVERIFY(click(win_, "BSburnDiscButton"));
        QTRY_VERIFY_WITH_TIMEOUT(tvx::test::shownSheet(win_, "progressSheet"), 60000);
        QCOMPARE(api_.startHeld(), tvx::kNoErr);
        QVERIFY(tvx::test::runToResult(ctl_, win_, 300000));
        QCOMPARE(tvx::test::resultText(win_), tvx::appkit::guiMsg("Burn Complete Without CD-Text"));
        QCOMPARE(find<QLabel>(win_, "ASErrorTitleField")->text(), reason);
        QVERIFY(tvx::test::saveShot(tvx::test::shownSheet(win_, "alertSheet"),
                                    tvx::test::shotFolder() + "/result-cdtext-appendable.png"));
        // The result sheet goes with Escape as with OK.
        QTest::keyClick(tvx::test::shownSheet(win_, "alertSheet"), Qt::Key_Escape);
        QTRY_VERIFY(!tvx::test::shownSheet(win_, "alertSheet"));
        const QString out = exportDisc("sr0");
        QCOMPARE(manifestTracks(out), QString("1:a 2:a 2:a"));
        QVERIFY(!QFileInfo::exists(out + "/packs.cdt"));
        ctl_->document()->setDocumentEdited(false);
    }

    // The image route: one session of two audio tracks of the tones' lengths, CD-Text passed on
    // without an options sheet when the disc has a title, off when nothing has any.
    void anAudioCDBurnsToAnImage() {
        startMachineFile();
        for (bool titled : {true, false}) {
            open("Audio CD");
            addTracks({fix("t1.wav"), fix("t2.wav")});
            if (titled) typeCDText(false);
            const QString image = fix(titled ? "titled.kcd" : "plain.kcd");
            chooseImageWriter(image);
            press();
            burnThrough(true);
            QCOMPARE(api_.last().bEncodeCDText, titled);
            QCOMPARE(QString(api_.last().discCDText.cdTextTitle), QString(titled ? "Two Tones" : ""));
            QVERIFY(!tvx::test::shownSheet(win_, "burnOptionSheet"));
            // 3 s and 2.5 s, both shorter than the 4 s a CD track must last: padded with silence
            // to 300 sectors each.
            QCOMPARE(imageTracks(image), QString("1 2 0:705600 0:705600"));
            const QString offset = py("print(dump(" + pyString(image) + ")['cdTextLength'] > 0)");
            QCOMPARE(offset, titled ? QString("True") : QString("False"));
        }
        QCOMPARE(api_.types, (std::vector<std::uint32_t>{0x102, 0x102, 0x102, 0x102}));
    }

    // A folder and a tone: the mixed-mode disc holds the data track first in one session, the CD
    // Extra disc an audio session then a data session 11400 blocks after the first lead-out.
    void mixedModeAndCDExtraBurnToACDRAndAnImage() {
        startMachineFile();
        const QString folder = photos();
        const struct {
            const char* type;
            std::uint32_t kind;
            const char* tracks;
        } cases[] = {{"Mixed CD", kBP_KindMixed, "1:d 1:a"}, {"CD Extra", kBP_KindExtra, "1:a 2:d"}};
        for (const auto& k : cases) {
            api_.types.clear();
            drive("sr0")->insertMedium(tvx::simdrive::blankCDR(), true);
            tvx::test::SimMachine::pump();
            open(k.type);
            addTracks({fix("t1.wav")});
            addFolder(folder);
            QVERIFY(tvx::test::choose(find<QComboBox>(win_, "layoutDstDriveButton"), 0));
            press();
            burnThrough(false);
            if (QTest::currentTestFailed()) return;
            QCOMPARE(api_.last().dataDiscFormat.code(), 0x200);  // Joliet names over ISO 9660
            const QString out = exportDisc("sr0");
            QCOMPARE(manifestTracks(out), QString(k.tracks));
            // The data track's file system addresses its blocks from the start of the disc.
            const QString dataTrack = k.kind == kBP_KindMixed ? "0" : "1";
            const QString start =
                py("print(manifest(" + pyString(out) + ")['tracks'][" + dataTrack + "]['start'])");
            const QString iso = out + (k.kind == kBP_KindMixed ? "/track01.iso" : "/track02.iso");
            const QString listed =
                sh("isoinfo -J -f -N " + start + " -i '" + iso + "' | sort | tr '\\n' ' '");
            QCOMPARE(listed, QString("/Photos /Photos/beach.jpg /Photos/more /Photos/more/harbour.jpg "
                                     "/Photos/notes.txt"));
            if (k.kind == kBP_KindExtra) {
                const QString gap =
                    py("m = manifest(" + pyString(out) +
                       ")\nprint(m['tracks'][1]['start'] - m['sessions'][0]['leadOutStart'])");
                QCOMPARE(gap, QString("11400"));
            }
            const QString cdinfo =
                sh("cd '" + out + "' && cd-info --no-device-info --no-cddb --cue-file=disc.cue");
            const bool mixed = k.kind == kBP_KindMixed;
            for (const auto& [track, type] :
                 {std::pair{1, mixed ? "(data|XA)" : "audio"}, std::pair{2, mixed ? "audio" : "(data|XA)"}})
                QVERIFY2(cdinfo.contains(
                             QRegularExpression(QString("\\n\\s*%1: \\S+\\s+\\d+ %2").arg(track).arg(type))),
                         qPrintable(cdinfo));
            if (!mixed) QVERIFY2(cdinfo.contains("CD-Plus/Extra"), qPrintable(cdinfo));

            const QString image = fix(k.kind == kBP_KindMixed ? "mixed.kcd" : "extra.kcd");
            chooseImageWriter(image);
            press();
            burnThrough(true);
            const QStringList dumped = imageTracks(image).split(' ');
            QCOMPARE(dumped.value(0), QString(k.kind == kBP_KindMixed ? "1" : "2"));
            QCOMPARE(dumped.value(1), QString("2"));
            QCOMPARE(api_.types, (std::vector<std::uint32_t>{0x200 | k.kind, 0x200 | k.kind, 0x100 | k.kind,
                                                             0x100 | k.kind}));
        }
    }

    // A layout window asks its destination questions only until Burn is pressed in the options sheet.
    // Free, with its file system mounted: Burn... sizes the layout and opens the sheet without an
    // unmount request, a wait or a command that is not a question, and each way out of the sheet
    // leaves the drive so, and ready. Held by another program that lets no question through: the
    // window opens at once showing the drive busy (never "No Disc" for its blank CD-R), Burn...
    // unavailable while it is.
    void theDestinationIsAskedNotTakenBeforeBurn_data() {
        QTest::addColumn<QString>("way");
        for (const char* way : {"Cancel", "Escape", "close box"}) QTest::newRow(way) << QString(way);
    }
    void theDestinationIsAskedNotTakenBeforeBurn() {
        QFETCH(QString, way);
        startMachine(R"({"drives": [{"device": "sr0", "medium": {"type": "blank-cd-r"}}]})");
        tvx::device::SimBackend& backend = *machine_->loaded().backend;
        backend.addMount("/dev/sr0", "/media/DISC");
        const tvx::Nanos before = machine_->clock().monotonicNow();
        backend.clearCommandLog();
        const auto nothingTaken = [&](const QString& when) {
            QVERIFY2(backend.unmountRequests().empty(), qPrintable(when));
            QVERIFY2(machine_->clock().monotonicNow() == before, qPrintable(when + ": a wait for a drive"));
            for (const tvx::device::SimCommandRecord& c : backend.commandLog())
                QVERIFY2(c.query,
                         qPrintable(when + QString::asprintf(": command %02X was no question", c.cdb[0])));
        };
        open("Audio CD");
        addTracks({fix("t1.wav")});
        const DC_DeviceRef ref = g_updatedDeviceList->getWriterRefByIndex(0);
        press();
        QDialog* sheet = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((sheet = tvx::test::shownSheet(win_, "burnOptionSheet")), 60000);
        nothingTaken("the sheet opened");
        QVERIFY(tvx::test::leaveSheet(sheet, way, "BScancelBurnOptionsButton"));
        QVERIFY(!sheet->isVisible());
        QVERIFY(!ctl_->busy());
        nothingTaken("the sheet left by " + way);
        QCOMPARE(g_updatedDeviceList->statusOfDevice(ref), 0u);
        QCOMPARE(api_.burns, 0);
        QCOMPARE(api_.prepares, 0);

        // Another window of the same layout, opened while another program holds the drive.
        ctl_->document()->setDocumentEdited(false);
        ctl_->document()->close();
        backend.holdByOtherProcess(machine_->loaded().paths.at(0), tvx::Nanos::max());
        open("Audio CD");
        nothingTaken("the window opened");
        const auto text = [this](const char* name) { return find<QLabel>(win_, name)->text(); };
        QCOMPARE(text("layoutDeviceStatusField"),
                 tvx::appkit::guiMsg("Drive Status") + ": " + tvx::appkit::guiMsg("Drive Busy"));
        QVERIFY2(text("layoutDiscTypeField") != tvx::appkit::guiMsg("No Disc"),
                 qPrintable(text("layoutDiscTypeField")));
        addTracks({fix("t1.wav")});
        // Burn... waits for the drive to be free, as for a drive at work.
        QVERIFY(!find<QPushButton>(win_, "layoutBurnOptionsButton")->isEnabled());
        QVERIFY(!tvx::test::shownSheet(win_, "burnOptionSheet"));
        nothingTaken("tracks added with the drive held");
    }

    // Burn pressed in the options sheet takes the destination off the window's thread: with another
    // program holding it, the window's events go on through the engine's wait (each step of it waits
    // for one), the progress sheet up, and the result then says the drive is held, nothing written.
    // Cancel, Escape or the close box during the wait end it within the step it is in: the result
    // says the burn was stopped before it began, nothing written.
    void theWaitForAHeldDestinationLeavesTheWindowItsEvents_data() {
        QTest::addColumn<QString>("way");  // how the progress sheet is left during the wait; empty: not
        QTest::newRow("waited out") << QString();
        for (const char* way : {"Cancel", "Escape", "close box"})
            QTest::newRow(qPrintable(QString("%1 during the wait").arg(way))) << QString(way);
    }
    void theWaitForAHeldDestinationLeavesTheWindowItsEvents() {
        QFETCH(QString, way);
        const bool cancel = !way.isEmpty();
        startMachine(R"({"drives": [{"device": "sr0", "medium": {"type": "blank-cd-r"}}]})");
        open("Audio CD");
        addTracks({fix("t1.wav")});
        press();
        QDialog* sheet = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((sheet = tvx::test::shownSheet(win_, "burnOptionSheet")), 60000);
        const std::string path = machine_->loaded().paths.at(0);
        machine_->loaded().backend->holdByOtherProcess(path, tvx::Nanos::max());
        const tvx::Nanos before = machine_->clock().monotonicNow();
        tvx::test::EventPacedClock paced(machine_->clock());
        const tvx::ScopedClock scope(paced);
        // The engine's wait for the drive is held at its first step while the window answers.
        paced.pause();
        QVERIFY(click(sheet, "BSburnDiscButton"));
        QTRY_VERIFY_WITH_TIMEOUT(paced.waitingSleeps() > 0 || tvx::test::shownSheet(win_, "alertSheet"),
                                 60000);
        QVERIFY2(paced.waitingSleeps() > 0, "the wait for the drive ran on the window's thread");
        const std::size_t steps = paced.pacedSleeps();
        QDialog* progress = tvx::test::shownSheet(win_, "progressSheet");
        QVERIFY(progress);
        QCoreApplication::processEvents();
        QCOMPARE(paced.pacedSleeps(), steps);
        if (cancel) {
            // The wait ends on the cancel within the step it is in: the clock stays where it is.
            QVERIFY(tvx::test::leaveSheet(progress, way, "PSburnProgressCancelButton"));
            QVERIFY(!find<QWidget>(progress, "PSburnProgressCancelButton")->isEnabled());
        } else {
            QVERIFY(find<QWidget>(progress, "PSburnProgressCancelButton")->isEnabled());
            paced.resume();
        }
        QVERIFY(tvx::test::runToResult(ctl_, win_));
        QCOMPARE(paced.sleepsOnWindowThread(), std::size_t(0));
        const tvx::Nanos waited = machine_->clock().monotonicNow() - before;
        const QString error = find<QLabel>(win_, "ASErrorTitleField")->text() + " " +
                              find<QLabel>(win_, "ASErrorMsgField")->text();
        if (cancel) {
            QVERIFY2(waited < std::chrono::seconds(1), qPrintable(QString::number(waited.count())));
            QCOMPARE(tvx::test::resultText(win_), tvx::appkit::guiMsg("Burn Cancelled"));
            QCOMPARE(find<QLabel>(win_, "ASDetailField")->text(), tvx::appkit::guiMsg("Stopped Before Burn"));
            if (way == "Cancel")
                QVERIFY(tvx::test::saveShot(tvx::test::shownSheet(win_, "alertSheet"),
                                            tvx::test::shotFolder() + "/stopped-before-burn.png"));
        } else {
            QVERIFY(waited >= std::chrono::seconds(16));
            QCOMPARE(tvx::test::resultText(win_), tvx::appkit::guiMsg("Burn Error"));
            QVERIFY2(error.contains(QString::fromStdString(path)), qPrintable(error));
        }
        QVERIFY(drive("sr0")->writeRecord().cueSheets.empty());
        QVERIFY(drive("sr0")->writeRecord().events.empty());
        QVERIFY(click(win_, "ASOkButton"));
        QVERIFY(!ctl_->busy());
    }

    // Media by window: the audio CD takes an appendable CD-R (burn-session on Ctrl+S), the others
    // refuse it; a DVD-R is refused everywhere and ejected, the drive left ready.
    void mediaEachWindowTakes() {
        const struct {
            const char* medium;
            const char* type;
            const char* refusal;  // null: accepted
        } cases[] = {
            {R"({"type": "cd-r", "appendable": true, "sessions": [{"tracks": [{"blocks": 3000}]}]})",
             "Audio CD", nullptr},
            {R"({"type": "cd-r", "appendable": true, "sessions": [{"tracks": [{"blocks": 3000}]}]})",
             "Mixed CD", "Media Not Blank"},
            {R"({"type": "cd-r", "appendable": true, "sessions": [{"tracks": [{"blocks": 3000}]}]})",
             "CD Extra", "Media Not Blank"},
            {R"({"type": "blank-dvd-r"})", "Audio CD", "DVD Media Not Supported"},
            {R"({"type": "blank-dvd-r"})", "CD Extra", "DVD Media Not Supported"},
            {R"({"type": "blank-dvd+r"})", "Audio CD", "DVD Media Not Supported"},
            {R"({"type": "blank-dvd+r"})", "Mixed CD", "DVD Media Not Supported"},
        };
        for (const auto& k : cases) {
            const QString folder = photos();
            startMachine(std::string(R"({"drives": [{"device": "sr0", "medium": )") + k.medium + "}]}");
            open(k.type);
            addTracks({fix("t1.wav")});
            if (ctl_->traits().dataTree) addFolder(folder);
            const DC_DeviceRef ref = g_updatedDeviceList->getWriterRefByIndex(0);
            press();
            QCOMPARE(ctl_->busy(), k.refusal == nullptr);
            if (k.refusal) {
                QCOMPARE(sheetKey(win_), QString(k.refusal));
                QCOMPARE(GDT_TrayStatus(ref), 1);
                QCOMPARE(g_updatedDeviceList->statusOfDevice(ref), 0u);
            } else {
                QDialog* sheet = nullptr;
                QTRY_VERIFY_WITH_TIMEOUT((sheet = tvx::test::shownSheet(win_, "burnOptionSheet")), 60000);
                QKeySequence session;
                for (auto* s : sheet->findChildren<QShortcut*>())
                    if (!s->key().isEmpty()) session = s->key();
                QCOMPARE(session, QKeySequence(Qt::CTRL | Qt::Key_S));
                // While the attempt lives the audio half edits nothing: no CD-Text sheet, no preview.
                auto* add = find<QPushButton>(win_, "addAudioTrackButton");
                auto* preview = find<AudioPreviewView>(win_, "movieViewObject");
                QVERIFY(!add->isEnabled());
                QVERIFY(!preview->isEnabled());
                QVERIFY(!tvx::test::openCDText(win_, 0));
                QVERIFY(click(sheet, "BScancelBurnOptionsButton"));
                QCOMPARE(g_updatedDeviceList->statusOfDevice(ref), 0u);
                QVERIFY(add->isEnabled() && preview->isEnabled());
            }
            cleanup();
            init();
        }
    }
};

TVX_QTEST_MAIN(LayoutBurnTest)
#include "LayoutBurnTest.moc"
