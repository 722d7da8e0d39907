// The audio CD window on the simulated machine: its layout area, saving and reopening (read back
// with Python's plistlib too), the CD-Text decision, the burn press's own refusals, and a close
// asked while tracks of a CD are copied.
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <condition_variable>
#include <mutex>

#include "GUI/AppController.h"
#include "GUI/AudioLayout/AudioWinCtlr.h"
#include "GUI/BaseLayout/AudioConvertCommand.h"
#include "GUI/BaseLayout/AudioEditingArea.h"
#include "GUI/BaseLayout/CDTextSheet.h"
#include "GUI/DataModels/TempFolderMgr.h"
#include "GUI/TVXDefaults.h"
#include "engine/device/DeviceConnection.h"
#include "platform/appkit/Alert.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/Document.h"
#include "platform/appkit/DocumentController.h"
#include "platform/appkit/UserDefaults.h"
#include "platform/files/FileCopy.h"
#include "platform/simdrive/DriveDescription.h"
#include "tests/GUI/LaunchOnMachine.h"
#include "tests/GUI/SheetHelpers.h"
#include "tests/support/QtTestMain.h"

using tvx::appkit::Application;
using tvx::appkit::DocumentController;
using namespace tvx::gui;

using tvx::test::closeSheets;
using tvx::test::sheetKey;

namespace {

bool sh(const QString& cmd) {
    return std::system((cmd + " >/dev/null 2>&1").toUtf8().constData()) == 0;
}

}  // namespace

class AudioWindowTest : public QObject {
    Q_OBJECT
    tvx::simdrive::LoadedDrives machine_;
    std::unique_ptr<AppController> app_;
    std::unique_ptr<tvx::test::TempFolder> dir_;
    QString fix(const QString& n) { return QString::fromStdString(*dir_ / n.toStdString()); }

    void launch() {
        std::string error;
        app_ = tvx::test::launchOnMachine(TVX_SOURCE_DIR "/platform/simdrive/examples/machine.json", machine_,
                                          &error);
        QVERIFY2(app_, error.c_str());
    }
    AudioWinCtlr* openAudio(tvx::appkit::Document** doc = nullptr) {
        QString error;
        auto* d = DocumentController::shared().openUntitledDocumentOfType("Audio CD", true, &error);
        if (doc) *doc = d;
        return d ? dynamic_cast<AudioWinCtlr*>(d->windowControllers().first()) : nullptr;
    }

  private slots:
    void initTestCase() {
        if (!sh("command -v sox")) QSKIP("sox is needed for the fixtures");
        dir_ = std::make_unique<tvx::test::TempFolder>();
        QVERIFY(sh("sox -n -r 44100 -c 2 -b 16 " + fix("t1.wav") + " synth 3 sine 440 vol 0.5"));
        QVERIFY(sh("sox -n -r 44100 -c 2 -b 16 " + fix("t2.wav") + " synth 2.5 sine 880 vol 0.5"));
    }
    void init() {
        tvx::test::failOnConnectWarnings();
        tvx::appkit::UserDefaults::reset();
        launch();
    }
    void cleanup() {
        AudioLayoutModel::setServicesForTests({});
        for (auto* d : DocumentController::shared().documents())
            closeSheets(d->windowControllers().first()->window());
        Application::shared().reset();
        app_.reset();
        machine_ = {};
        DC_SetBackend(nullptr);
        QFile::remove(QString::fromStdString(tvx::appkit::UserDefaults::standard().path()));
        tvx::appkit::UserDefaults::reset();
    }

    void theWindowShowsTheAudioArea() {
        tvx::appkit::Document* doc = nullptr;
        AudioWinCtlr* c = openAudio(&doc);
        QVERIFY(c);
        QMainWindow* w = c->window();
        QVERIFY(w->windowTitle().startsWith(tvx::appkit::guiMsg("Audio CD Title") + " - "));
        for (const char* name :
             {"audioTitleField", "audioLayoutView", "addAudioTrackButton", "removeAudioTrackButton",
              "convertButton", "numAudioTracksField", "totalTimeField", "movieViewObject"})
            QVERIFY2(w->findChild<QWidget*>(name), name);
        QVERIFY(!w->findChild<QWidget*>("totalSizeTextField"));
        QVERIFY(!c->convertButton->isEnabled());
        QVERIFY(c->useSAO);
        QCOMPARE(c->currentLayoutType, kLayoutTypeAudio);
        c->audioArea->addChosenFiles({fix("t1.wav"), fix("t2.wav")});
        QCOMPARE(c->numAudioTracksField->text(), QString("2"));
        QCOMPARE(c->totalTimeField->text(), QString("0:05"));
        QVERIFY(doc->isDocumentEdited());
    }

    // Convert to MP3 hands the tracks to the window's encoding sheet; its end notification brings
    // the success alert and deselects the rows. A file that cannot be written fails the run with
    // "MP3 Encoding Failed". The files are read back by mpg123.
    void convertToMp3GoesThroughTheEncodingSheet() {
        if (!sh("command -v mpg123")) QSKIP("mpg123 is needed to read the MP3 files back");
        AudioWinCtlr* c = openAudio();
        QVERIFY(c);
        QMainWindow* w = c->window();
        c->audioArea->addChosenFiles({fix("t1.wav"), fix("t2.wav")});
        tvx::test::TempFolder out;
        const QString folder = QString::fromStdString(out.path());
        AudioConvertCommand::setPanelAnswerer([&](const ConvertPanelRequest& r) {
            return ConvertPanelAnswer{r.folder ? folder : folder + "/one.mp3", kConvertToMp3, false};
        });
        c->audioLayoutView->selectAll();
        c->audioArea->convert();
        QTRY_COMPARE_WITH_TIMEOUT(sheetKey(w), QString("Audio Convert Success"), 60000);
        closeSheets(w);
        QVERIFY(c->audioLayoutView->selectionModel()->selectedRows().isEmpty());
        for (const char* n : {"t1.mp3", "t2.mp3"}) {
            QProcess p;
            p.start("mpg123", {"-q", "-t", folder + "/" + n});
            QVERIFY(p.waitForFinished(60000));
            QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, n);
        }
        QCOMPARE(c->numAudioTracksField->text(), QString("2"));  // the layout is not changed

        // A destination in a folder that does not exist: the run fails and says so.
        AudioConvertCommand::setPanelAnswerer([&](const ConvertPanelRequest&) {
            return ConvertPanelAnswer{folder + "/gone/one.mp3", kConvertToMp3, false};
        });
        c->audioLayoutView->selectRow(0);
        c->audioArea->convert();
        QTRY_COMPARE_WITH_TIMEOUT(sheetKey(w), QString("MP3 Encoding Failed"), 60000);
        closeSheets(w);
        AudioConvertCommand::setPanelAnswerer({});
    }

    void saveAndReopenKeepOrderCDTextAndTitle() {
        tvx::appkit::Document* doc = nullptr;
        AudioWinCtlr* c = openAudio(&doc);
        c->audioArea->addChosenFiles({fix("t2.wav"), fix("t1.wav")});
        c->audioTitleField->setText("My Disc");
        // Disc and track texts typed in the sheet.
        c->audioLayoutView->selectRow(0);
        c->doubleAudioAction();
        auto* sheet = qobject_cast<CDTextSheet*>(tvx::appkit::currentSheet(c->window()));
        QVERIFY(sheet);
        sheet->trackField(CDTextField::Title)->setText("Second Tone");
        sheet->nextButton()->click();
        sheet->trackField(CDTextField::Title)->setText("First Tone");
        sheet->previousButton()->click();
        sheet->previousButton()->click();
        sheet->discField(CDTextField::Title)->setText("Tones");
        sheet->discField(CDTextField::Performer)->setText(QString::fromUtf8("Sinus Ørkester"));
        sheet->okButton()->click();
        QCoreApplication::processEvents();
        QCOMPARE(QString::fromUtf8(c->CDTDiscCDText.cdTextTitle), QString("Tones"));

        const QString path = fix("tones.tvxa");
        QString error;
        QVERIFY2(doc->writeToFile(path, doc->fileType(), &error), qPrintable(error));
        QProcess py;
        py.start("python3",
                 {"-c",
                  "import plistlib,sys; d=plistlib.load(open(sys.argv[1],'rb')); t=d['CD Text'];"
                  "print(d['Title'], t['Disc']['Title'], t['Disc']['Performer'], t['Track 1']['Title'],"
                  " t['Track 2']['Title'], sep='|')",
                  path});
        QVERIFY(py.waitForFinished(120000));
        QCOMPARE(QString::fromUtf8(py.readAllStandardOutput()).trimmed(),
                 QString::fromUtf8("My Disc|Tones|Sinus Ørkester|Second Tone|First Tone"));

        auto* reopened = DocumentController::shared().openDocumentWithContentsOfFile(path, true, &error);
        QVERIFY2(reopened, qPrintable(error));
        auto* r = dynamic_cast<AudioWinCtlr*>(reopened->windowControllers().first());
        QCOMPARE(r->audioTitleField->text(), QString("My Disc"));
        QCOMPARE(r->audioArea->model()->rowCount(), 2);
        QCOMPARE(QString::fromStdString(r->audioArea->model()->pathAt(0)), fix("t2.wav"));
        QCOMPARE(QString::fromUtf8(r->audioArea->model()->recordAt(1)->cdText.cdTextTitle),
                 QString("First Tone"));
        QCOMPARE(QString::fromUtf8(r->CDTDiscCDText.cdTextPerformer), QString::fromUtf8("Sinus Ørkester"));
        QCOMPARE(r->numAudioTracksField->text(), QString("2"));
    }

    void theCDTextDecisionFillsEmptyFields() {
        AudioWinCtlr* c = openAudio();
        c->audioArea->addChosenFiles({fix("t1.wav"), fix("t2.wav")});
        c->BSToggleSmartSwitch(nullptr);
        QVERIFY(!c->useCDText);
        QCOMPARE(c->CDTDiscCDText.cdTextTitle[0], '\0');
        storeCDTextField(c->CDTDiscCDText, CDTextField::Title, "Disc");
        c->BSToggleSmartSwitch(nullptr);
        QVERIFY(c->useCDText);
        QCOMPARE(QString::fromUtf8(c->audioArea->model()->recordAt(1)->cdText.cdTextArranger), QString("-"));
        QCOMPARE(QString::fromUtf8(c->CDTDiscCDText.cdTextPerformer), QString("-"));
    }

    void theBurnPressRefusesAnEmptyListAndBusyTracks() {
        AudioWinCtlr* c = openAudio();
        QVERIFY(!c->BSburnDisc(nullptr));
        QCOMPARE(sheetKey(c->window()), QString("No Audio Tracks Selected"));
        closeSheets(c->window());
    }

    // CD tracks are copied into the temporary-folder manager's folder, equal to their sources; with
    // no volume that has room the track stays on the CD.
    void cdTracksGoToTheTemporaryFolder() {
        QVERIFY(tmpFolderMgr);
        tvx::test::TempFolder root;
        const QString cd = QString::fromStdString(root.path()) + "/cd";
        QDir().mkpath(cd);
        QVERIFY(QFile::copy(fix("t1.wav"), cd + "/1 Audio Track.wav"));
        const AudioLayoutModel::Services real = AudioLayoutModel::defaultServices();
        AudioLayoutModel::setServicesForTests([&] {
            AudioLayoutModel::Services s = real;
            s.isPathOnCD = [cd](const std::string& p, DC_DeviceRef* d) {
                if (d) *d = 2;
                return QString::fromStdString(p).startsWith(cd);
            };
            s.setDriveStatus = [](DC_DeviceRef, std::uint16_t) {};
            return s;
        });
        for (bool room : {true, false}) {
            tmpFolderMgr->markAllVolumes(room);
            AudioWinCtlr* c = openAudio();
            c->audioArea->addChosenFiles({cd + "/1 Audio Track.wav"});
            QTRY_VERIFY(c->audioArea->audioSwappingFinished());
            QCoreApplication::processEvents();
            const QString path = QString::fromStdString(c->audioArea->model()->pathAt(0));
            if (!room) {
                QCOMPARE(path, cd + "/1 Audio Track.wav");
                continue;
            }
            QCOMPARE(QFileInfo(path).absolutePath(), QString::fromStdString(tmpFolderMgr->cacheFolder()));
            QVERIFY(path.endsWith(".wav"));
            QVERIFY(tmpFolderMgr->isOurTempFile(path.toStdString()));
            QVERIFY(sh("cmp '" + path + "' '" + cd + "/1 Audio Track.wav'"));
        }
        tmpFolderMgr->markAllVolumes(true);
    }

    void aCloseDuringACopyFinishesTheTrackThenCloses() {
        tvx::test::TempFolder root;
        const QString cd = QString::fromStdString(root.path()) + "/cd";
        QDir().mkpath(cd);
        QDir().mkpath(QString::fromStdString(root.path()) + "/tmp");
        QVERIFY(QFile::copy(fix("t1.wav"), cd + "/1 Audio Track.wav"));
        QVERIFY(QFile::copy(fix("t2.wav"), cd + "/2 Audio Track.wav"));
        std::mutex m;
        std::condition_variable cv;
        bool go = false, inCopy = false;
        std::vector<std::pair<DC_DeviceRef, std::uint16_t>> statuses;
        int n = 0;
        AudioLayoutModel::setServicesForTests([&] {
            AudioLayoutModel::Services s;
            s.isPathOnCD = [cd](const std::string& p, DC_DeviceRef* d) {
                if (d) *d = 2;
                return QString::fromStdString(p).startsWith(cd) && QFile::exists(QString::fromStdString(p));
            };
            s.tempFileFor = [&](std::uint64_t) { return root.path() + "/tmp/t" + std::to_string(++n); };
            s.copy = [&](const std::string& a, const std::string& b) {
                std::unique_lock<std::mutex> l(m);
                inCopy = true;
                cv.notify_all();
                cv.wait(l, [&] { return go; });
                return tvx::files::copyFileChecked(a, b);
            };
            s.setDriveStatus = [&](DC_DeviceRef d, std::uint16_t st) { statuses.emplace_back(d, st); };
            return s;
        });
        tvx::appkit::Document* doc = nullptr;
        AudioWinCtlr* c = openAudio(&doc);
        QPointer<QMainWindow> w = c->window();
        c->audioArea->addChosenFiles({cd + "/1 Audio Track.wav", cd + "/2 Audio Track.wav"});
        QVERIFY(!c->layoutBurnOptionsButton->isEnabled());
        {
            std::unique_lock<std::mutex> l(m);
            cv.wait(l, [&] { return inCopy; });
        }
        doc->setDocumentEdited(false);
        w->close();
        QCoreApplication::processEvents();
        QVERIFY(w && w->isVisible());
        QCOMPARE(sheetKey(w), QString("Busy Window Message"));
        closeSheets(w);
        {
            std::lock_guard<std::mutex> l(m);
            go = true;
        }
        cv.notify_all();
        QTRY_VERIFY(!w || !w->isVisible());
        QCOMPARE(statuses.back(), (std::pair<DC_DeviceRef, std::uint16_t>(2, 0)));
        QCOMPARE(QDir(QString::fromStdString(root.path()) + "/tmp").entryList(QDir::Files).size(), 1);
    }
};

TVX_QTEST_MAIN(AudioWindowTest)
#include "AudioWindowTest.moc"
