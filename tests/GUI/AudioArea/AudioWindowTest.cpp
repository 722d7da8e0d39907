// The audio CD window on the simulated machine, used through its controls: its layout area, saving
// and reopening (read back with Python's plistlib too), the CD-Text decision, the burn press's own
// refusals, and a close asked while tracks of a CD are copied.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QStyle>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <condition_variable>
#include <mutex>

#include "GUI/AppController.h"
#include "GUI/AudioArea/AudioConvertCommand.h"
#include "GUI/AudioArea/AudioEditingArea.h"
#include "GUI/Common/TVXDefaults.h"
#include "GUI/DataModels/TempFolderMgr.h"
#include "engine/device/DeviceConnection.h"
#include "platform/appkit/Alert.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/Document.h"
#include "platform/appkit/DocumentController.h"
#include "platform/appkit/UserDefaults.h"
#include "platform/files/FileCopy.h"
#include "platform/simdrive/DriveDescription.h"
#include "tests/GUI/Shell.h"
#include "tests/GUI/WindowGeometry.h"
#include "tests/GUI/WindowHarness.h"
#include "tests/support/QtTestMain.h"

using tvx::appkit::Application;
using tvx::appkit::DocumentController;
using namespace tvx::gui;

using tvx::test::click;
using tvx::test::closeSheets;
using tvx::test::find;
using tvx::test::sheetKey;

using tvx::test::shOk;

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
    LayoutWindow* openAudio(tvx::appkit::Document** doc = nullptr) {
        LayoutWindow* c = tvx::test::openUntitled("Audio CD");
        if (doc) *doc = c ? c->document() : nullptr;
        return c;
    }
    // The audio window holding both tracks, its preview played into the file `raw` (emptied first)
    // until the test's cleanup.
    LayoutWindow* openPreviewing(const QString& raw) {
        QFile::remove(raw);
        qputenv("TVX_AUDIO_OUTPUT", ("file:" + raw).toUtf8());
        LayoutWindow* c = openAudio();
        return c && tvx::test::addTracks(c->window(), {fix("t1.wav"), fix("t2.wav")}) ? c : nullptr;
    }
    static QString text(LayoutWindow* c, const char* name) { return find<QLabel>(c->window(), name)->text(); }
    // Types `text` into a field of the CD-Text sheet.
    static void type(QDialog* sheet, const char* field, const QString& text) {
        auto* f = find<QLineEdit>(sheet, field);
        f->setFocus();
        f->selectAll();
        QTest::keyClicks(f, text);
    }

  private slots:
    void initTestCase() {
        if (!shOk("command -v sox")) QSKIP("sox is needed for the fixtures");
        dir_ = std::make_unique<tvx::test::TempFolder>();
        QVERIFY(shOk("sox -n -r 44100 -c 2 -b 16 " + fix("t1.wav") + " synth 3 sine 440 vol 0.5"));
        QVERIFY(shOk("sox -n -r 44100 -c 2 -b 16 " + fix("t2.wav") + " synth 2.5 sine 880 vol 0.5"));
    }
    void init() {
        tvx::test::failOnConnectWarnings();
        tvx::appkit::UserDefaults::reset();
        launch();
    }
    void cleanup() {
        qunsetenv("TVX_AUDIO_OUTPUT");
        AudioLayoutModel::setServicesForTests({});
        for (auto* d : DocumentController::shared().documents())
            closeSheets(d->windowControllers().first()->window());
        tvx::test::quitMachine(app_, machine_);
    }

    void theWindowShowsTheAudioArea() {
        tvx::appkit::Document* doc = nullptr;
        LayoutWindow* c = openAudio(&doc);
        QVERIFY(c);
        QMainWindow* w = c->window();
        QVERIFY(w->windowTitle().startsWith(tvx::appkit::guiMsg("Audio CD Title") + " - "));
        for (const char* name :
             {"audioTitleField", "audioLayoutView", "addAudioTrackButton", "removeAudioTrackButton",
              "convertButton", "numAudioTracksField", "totalTimeField", "movieViewObject"})
            QVERIFY2(w->findChild<QWidget*>(name), name);
        QVERIFY(!w->findChild<QWidget*>("totalSizeTextField"));
        QVERIFY(!find<QPushButton>(w, "convertButton")->isEnabled());
        // Session-at-once to begin with, and the CD-Text switch offered.
        QVERIFY(find<QCheckBox>(w, "BSsaoSwitch")->isChecked());
        QCOMPARE(c->traits().kind, LayoutKind::Audio);
        QVERIFY(tvx::test::addTracks(w, {fix("t1.wav"), fix("t2.wav")}));
        QCOMPARE(text(c, "numAudioTracksField"), QString("2"));
        QCOMPARE(text(c, "totalTimeField"), QString("0:05"));
        QVERIFY(doc->isDocumentEdited());
    }

    // The preview bar: absent until a track is clicked, then in the window with its controls, and
    // Play plays the clicked track through the sound output (a file here), all of it.
    void thePreviewShowsAndPlays() {
        const QString raw = fix("played.raw");
        LayoutWindow* c = openPreviewing(raw);
        QVERIFY(c);
        QMainWindow* w = c->window();
        auto* play = find<QToolButton>(w, "previewPlayButton");
        auto* slider = find<QSlider>(w, "previewPositionSlider");
        QVERIFY(play && slider);
        QVERIFY(!play->isVisible());
        QVERIFY(tvx::test::clickRow(tvx::test::audioTable(w), 1));
        for (QWidget* part : std::initializer_list<QWidget*>{play, slider}) {
            QVERIFY(part->isVisible());
            const QRect where(part->mapTo(w, QPoint(0, 0)), part->size());
            QVERIFY2(!where.isEmpty() && w->rect().contains(where), qPrintable(part->objectName()));
        }
        QCOMPARE(slider->maximum(), 2);  // the 2.5 s track, in whole seconds
        QVERIFY(tvx::test::saveShot(w, tvx::test::shotFolder() + "/audio-preview.png"));
        QVERIFY(click(play));
        QTRY_COMPARE_WITH_TIMEOUT(QFile(raw).size(), qint64(110250 * 4), 20000);
        QTRY_COMPARE(find<QLabel>(w, "previewElapsedField")->text(), QString("0:00"));  // back at the start
    }

    // Another track clicked while one plays: the playing stops and the bar shows the clicked track
    // at its start with Play, its length on the slider; Play then plays that track from its start.
    void anotherTrackClickedWhilePlayingShowsItAtItsStart() {
        const QString raw = fix("switched.raw");
        LayoutWindow* c = openPreviewing(raw);
        QVERIFY(c);
        QMainWindow* w = c->window();
        auto* play = find<QToolButton>(w, "previewPlayButton");
        auto* slider = find<QSlider>(w, "previewPositionSlider");
        auto* elapsed = find<QLabel>(w, "previewElapsedField");
        const auto showsIcon = [play](QStyle::StandardPixmap which) {
            const QSize side = play->iconSize();
            return play->icon().pixmap(side).toImage() ==
                   play->style()->standardIcon(which, nullptr, play).pixmap(side).toImage();
        };
        QVERIFY(tvx::test::clickRow(tvx::test::audioTable(w), 0));
        QCOMPARE(slider->maximum(), 3);
        QVERIFY(click(play));
        QVERIFY(showsIcon(QStyle::SP_MediaPause));
        QTRY_COMPARE_WITH_TIMEOUT(elapsed->text(), QString("0:01"), 20000);
        QVERIFY(tvx::test::clickRow(tvx::test::audioTable(w), 1));
        QVERIFY(play->isVisible());
        QVERIFY(showsIcon(QStyle::SP_MediaPlay));
        QCOMPARE(slider->maximum(), 2);
        QCOMPARE(slider->value(), 0);
        QCOMPARE(elapsed->text(), QString("0:00"));
        QVERIFY(tvx::test::saveShot(w, tvx::test::shotFolder() + "/audio-preview-switched.png"));
        // The first track's sound stops where it was; the second plays whole from its start.
        const qint64 before = QFile(raw).size();
        QVERIFY(before > 0 && before < qint64(132300 * 4));
        QVERIFY(click(play));
        QVERIFY(showsIcon(QStyle::SP_MediaPause));
        QTRY_COMPARE_WITH_TIMEOUT(QFile(raw).size(), before + qint64(110250 * 4), 20000);
        QTRY_VERIFY(showsIcon(QStyle::SP_MediaPlay));
    }

    // Convert to MP3 hands the tracks to the window's encoding sheet; its end notification brings
    // the success alert and deselects the rows. A file that cannot be written fails the run with
    // "MP3 Encoding Failed". The files are read back by mpg123.
    void convertToMp3GoesThroughTheEncodingSheet() {
        if (!shOk("command -v mpg123")) QSKIP("mpg123 is needed to read the MP3 files back");
        LayoutWindow* c = openAudio();
        QVERIFY(c);
        QMainWindow* w = c->window();
        QVERIFY(tvx::test::addTracks(w, {fix("t1.wav"), fix("t2.wav")}));
        QTableView* table = tvx::test::audioTable(w);
        tvx::test::TempFolder out;
        const QString folder = QString::fromStdString(out.path());
        AudioConvertCommand::setPanelAnswerer([&](const ConvertPanelRequest& r) {
            return ConvertPanelAnswer{r.folder ? folder : folder + "/one.mp3", kConvertToMp3, false};
        });
        table->setFocus();
        QTest::keyClick(table, Qt::Key_A, Qt::ControlModifier);
        QVERIFY(click(w, "convertButton"));
        QTRY_COMPARE_WITH_TIMEOUT(sheetKey(w), QString("Audio Convert Success"), 60000);
        QCOMPARE(tvx::test::alertOn(w)->icon(), QMessageBox::Information);
        QVERIFY(tvx::test::saveShotWithSheet(w, tvx::test::alertOn(w),
                                             tvx::test::shotFolder() + "/converted-mp3.png"));
        closeSheets(w);
        QVERIFY(table->selectionModel()->selectedRows().isEmpty());
        for (const char* n : {"t1.mp3", "t2.mp3"}) {
            QProcess p;
            p.start("mpg123", {"-q", "-t", folder + "/" + n});
            QVERIFY(p.waitForFinished(60000));
            QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, n);
        }
        QCOMPARE(text(c, "numAudioTracksField"), QString("2"));  // the layout is not changed

        // A destination in a folder that does not exist: the run fails and says so.
        AudioConvertCommand::setPanelAnswerer([&](const ConvertPanelRequest&) {
            return ConvertPanelAnswer{folder + "/gone/one.mp3", kConvertToMp3, false};
        });
        QVERIFY(tvx::test::clickRow(table, 0));
        QVERIFY(click(w, "convertButton"));
        QTRY_COMPARE_WITH_TIMEOUT(sheetKey(w), QString("MP3 Encoding Failed"), 60000);
        closeSheets(w);
        AudioConvertCommand::setPanelAnswerer({});
    }

    void saveAndReopenKeepOrderCDTextAndTitle() {
        tvx::appkit::Document* doc = nullptr;
        LayoutWindow* c = openAudio(&doc);
        QVERIFY(tvx::test::addTracks(c->window(), {fix("t2.wav"), fix("t1.wav")}));
        tvx::test::typeInto(find<QLineEdit>(c->window(), "audioTitleField"), "My Disc");
        // Disc and track texts typed in the sheet.
        QPointer<QDialog> sheet = tvx::test::openCDText(c->window(), 0);
        QVERIFY(sheet);
        type(sheet, "CDTTrackTitleField", "Second Tone");
        QVERIFY(click(sheet, "CDTNextTrackButton"));
        type(sheet, "CDTTrackTitleField", "First Tone");
        QVERIFY(click(sheet, "CDTPreviousTrackButton"));
        QVERIFY(click(sheet, "CDTPreviousTrackButton"));
        type(sheet, "CDTDiscTitleField", "Tones");
        type(sheet, "CDTDiscPerformerField", QString::fromUtf8("Sinus Ørkester"));
        QVERIFY(click(sheet, "CDTOKButton"));
        QVERIFY(!sheet || !sheet->isVisible());  // the closed sheet may be gone already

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

        LayoutWindow* r = tvx::test::openFile(path);
        QVERIFY(r);
        QCOMPARE(find<QLineEdit>(r->window(), "audioTitleField")->text(), QString("My Disc"));
        AudioLayoutModel* model = tvx::test::audioModel(r->window());
        QCOMPARE(model->rowCount(), 2);
        QCOMPARE(QString::fromStdString(model->pathAt(0)), fix("t2.wav"));
        QCOMPARE(text(r, "numAudioTracksField"), QString("2"));
        QDialog* again = tvx::test::openCDText(r->window(), 1);
        QVERIFY(again);
        QCOMPARE(find<QLineEdit>(again, "CDTTrackTitleField")->text(), QString("First Tone"));
        QCOMPARE(find<QLineEdit>(again, "CDTDiscPerformerField")->text(),
                 QString::fromUtf8("Sinus Ørkester"));
        tvx::test::pressEscape(again);
    }

    // The burn's CD-Text decision, as the options sheet shows it: without any text the CD-Text
    // switch stays off; with a disc title it is on, and every empty field then reads "-".
    void theCDTextDecisionFillsEmptyFields() {
        LayoutWindow* c = openAudio();
        QMainWindow* w = c->window();
        QVERIFY(tvx::test::addTracks(w, {fix("t1.wav"), fix("t2.wav")}));
        auto* cdText = find<QCheckBox>(w, "BScdTextSwitch");
        const auto options = [&] {
            QVERIFY(click(w, "layoutBurnOptionsButton"));
            QTRY_VERIFY_WITH_TIMEOUT(tvx::test::shownSheet(w, "burnOptionSheet"), 60000);
        };
        options();
        QVERIFY(!cdText->isChecked());
        QVERIFY(click(w, "BScancelBurnOptionsButton"));
        QDialog* sheet = tvx::test::openCDText(w, 0);
        QVERIFY(sheet);
        QVERIFY(click(sheet, "CDTPreviousTrackButton"));  // to the disc
        type(sheet, "CDTDiscTitleField", "Disc");
        QVERIFY(click(sheet, "CDTOKButton"));
        options();
        QVERIFY(cdText->isChecked() && cdText->isVisible());
        QVERIFY(click(w, "BScancelBurnOptionsButton"));
        sheet = tvx::test::openCDText(w, 1);
        QVERIFY(sheet);
        QCOMPARE(find<QLineEdit>(sheet, "CDTTrackArrangerField")->text(), QString("-"));
        QCOMPARE(find<QLineEdit>(sheet, "CDTDiscPerformerField")->text(), QString("-"));
        tvx::test::pressEscape(sheet);
    }

    // The disc title typed above the list is the disc's CD-Text title while the CD-Text sheet gives
    // it none of its own: the sheet shows it and the options sheet offers CD-Text with it on. A
    // title typed in the sheet stays the disc's whatever the field says after.
    void theDiscTitleIsTheCDTextTitle() {
        LayoutWindow* c = openAudio();
        QMainWindow* w = c->window();
        QVERIFY(tvx::test::addTracks(w, {fix("t1.wav")}));
        auto* field = find<QLineEdit>(w, "audioTitleField");
        tvx::test::typeInto(field, "Holiday");
        QVERIFY(click(w, "layoutBurnOptionsButton"));
        QTRY_VERIFY_WITH_TIMEOUT(tvx::test::shownSheet(w, "burnOptionSheet"), 60000);
        auto* cdText = find<QCheckBox>(w, "BScdTextSwitch");
        QVERIFY(cdText->isVisible() && cdText->isChecked());
        tvx::test::pressEscape(tvx::test::shownSheet(w, "burnOptionSheet"));
        QDialog* sheet = tvx::test::openCDText(w, 0);
        QVERIFY(sheet);
        QVERIFY(click(sheet, "CDTPreviousTrackButton"));  // to the disc
        QCOMPARE(find<QLineEdit>(sheet, "CDTDiscTitleField")->text(), QStringLiteral("Holiday"));
        tvx::test::pressEscape(sheet);
        // The field typed again: the CD-Text title follows it ...
        tvx::test::typeInto(field, "Holiday 2");
        sheet = tvx::test::openCDText(w, 0);
        QVERIFY(click(sheet, "CDTPreviousTrackButton"));
        QCOMPARE(find<QLineEdit>(sheet, "CDTDiscTitleField")->text(), QStringLiteral("Holiday 2"));
        // ... until the sheet gives the disc a title of its own.
        type(sheet, "CDTDiscTitleField", "Tones");
        QVERIFY(click(sheet, "CDTOKButton"));
        tvx::test::typeInto(field, "Something Else");
        sheet = tvx::test::openCDText(w, 0);
        QVERIFY(click(sheet, "CDTPreviousTrackButton"));
        QCOMPARE(find<QLineEdit>(sheet, "CDTDiscTitleField")->text(), QStringLiteral("Tones"));
        tvx::test::pressEscape(sheet);
    }

    // Apply to All shows the texts in the track list at once, not only once the sheet is left.
    void applyToAllShowsInTheListAtOnce() {
        LayoutWindow* c = openAudio();
        QMainWindow* w = c->window();
        QVERIFY(tvx::test::addTracks(w, {fix("t1.wav"), fix("t2.wav")}));
        AudioLayoutModel* model = tvx::test::audioModel(w);
        QDialog* sheet = tvx::test::openCDText(w, 0);
        QVERIFY(sheet);
        type(sheet, "CDTTrackTitleField", "Same");
        QSignalSpy shown(model, &QAbstractItemModel::dataChanged);
        QVERIFY(click(sheet, "CDTApplyTitleButton"));
        const auto told = [&](int row) {
            for (const QList<QVariant>& change : shown) {
                const auto from = change[0].value<QModelIndex>(), to = change[1].value<QModelIndex>();
                if (from.row() <= row && row <= to.row() && from.column() <= AudioLayoutModel::TitleColumn &&
                    AudioLayoutModel::TitleColumn <= to.column())
                    return true;
            }
            return false;
        };
        QVERIFY(told(0) && told(1));
        QCOMPARE(model->index(1, AudioLayoutModel::TitleColumn).data().toString(), QStringLiteral("Same"));
        QCOMPARE(model->index(0, AudioLayoutModel::TitleColumn).data().toString(), QStringLiteral("Same"));
        // Cancel takes them back, and says so to the list too.
        shown.clear();
        QVERIFY(click(sheet, "CDTCancelButton"));
        QVERIFY(model->index(1, AudioLayoutModel::TitleColumn).data().toString() != QStringLiteral("Same"));
        QVERIFY(told(0) && told(1));
    }

    // The CD-Text sheet is left by its Cancel, by Escape and by its close box alike; the window is
    // then free to burn and to close.
    void theCDTextSheetEndsAsItsCancelDoes() {
        LayoutWindow* c = openAudio();
        QPointer<QMainWindow> w = c->window();
        QVERIFY(tvx::test::addTracks(w, {fix("t1.wav")}));
        for (const char* how : {"Cancel", "Escape", "close box"}) {
            QDialog* sheet = tvx::test::openCDText(w, 0);
            QVERIFY2(sheet, how);
            if (QByteArray(how) == "Cancel") {
                QVERIFY(tvx::test::saveShot(sheet, tvx::test::shotFolder() + "/cdtext-sheet.png"));
                QVERIFY(click(sheet, "CDTCancelButton"));
            } else if (QByteArray(how) == "Escape")
                tvx::test::pressEscape(sheet);
            else
                tvx::test::closeFrame(sheet);
            QTRY_VERIFY2(!tvx::test::shownSheet(w, "CDTWindow"), how);
            QVERIFY(find<QPushButton>(w, "layoutBurnOptionsButton")->isEnabled());
            QVERIFY(!c->busy());
        }
        c->document()->setDocumentEdited(false);
        w->close();
        QTRY_VERIFY(!w);
    }

    // The options drawer shows its switch's whole text beside the tracks, and closed gives the
    // window its size back.
    void theOptionsDrawerShowsItsTextWhole() {
        LayoutWindow* c = openAudio();
        QMainWindow* w = c->window();
        QVERIFY(tvx::test::addTracks(w, {fix("t1.wav"), fix("t2.wav")}));
        const QSize before = w->size();
        QVERIFY(click(w, "audioOptionsButton"));
        auto* swap = find<QCheckBox>(w, "Audio_Option_SwapToHardDriveSwitch");
        QVERIFY(swap->isVisible());
        QVERIFY(tvx::test::saveShot(w, tvx::test::shotFolder() + "/audio-drawer.png"));
        const QStringList faults = tvx::test::layoutFaults(w);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
        QVERIFY(click(swap));  // the whole switch takes the click
        QVERIFY(click(swap));
        QVERIFY(click(w, "audioOptionsButton"));
        QVERIFY(!swap->isVisible());
        QCOMPARE(w->size(), before);
    }

    void theBurnPressRefusesAnEmptyList() {
        LayoutWindow* c = openAudio();
        QVERIFY(click(c->window(), "layoutBurnOptionsButton"));
        QCOMPARE(sheetKey(c->window()), QString("No Audio Tracks Selected"));
        closeSheets(c->window());
        QVERIFY(!c->busy());
    }

    // The size line measures the tracks with their pauses against the blank 80-minute CD-R as
    // tracks are added: four 19-minute tracks fit, a fifth does not and the line turns red.
    void theSizeLineTellsWhenTheTracksNoLongerFit() {
        // A low rate keeps the fixture small; the list counts CD time.
        QVERIFY(shOk("sox -n -r 2000 -c 1 -b 8 " + fix("long1.wav") + " trim 0 1140"));
        for (int i = 2; i <= 5; ++i)
            QVERIFY(shOk(QString("ln -f %1 %2").arg(fix("long1.wav"), fix(QString("long%1.wav").arg(i)))));
        LayoutWindow* c = openAudio();
        QVERIFY(c);
        QMainWindow* w = c->window();
        QVERIFY(tvx::test::choose(find<QComboBox>(w, "layoutDstDriveButton"), 0));
        auto* line = find<QLabel>(w, "destinationFreeField");
        QVERIFY(line);
        const QString room = QStringLiteral("79:57");  // 359,849 blocks after the lead-in's pregap
        QTRY_VERIFY(line->isVisible());
        QCOMPARE(line->text(), tvx::appkit::formatString(tvx::appkit::guiMsg("Size Of Free"), {room}));

        QVERIFY(tvx::test::addTracks(
            w, {fix("long1.wav"), fix("long2.wav"), fix("long3.wav"), fix("long4.wav")}));
        QCOMPARE(text(c, "totalTimeField"), QString("76:00"));
        QCOMPARE(line->text(), tvx::appkit::formatString(tvx::appkit::guiMsg("Size Of Free"), {room}));
        QVERIFY(line->palette().color(QPalette::WindowText) != QColor(Qt::red));

        QVERIFY(tvx::test::addTracks(w, {fix("long5.wav")}));
        QCOMPARE(text(c, "totalTimeField"), QString("95:00"));
        QCOMPARE(line->text(), tvx::appkit::formatString(tvx::appkit::guiMsg("Size Over Free"), {room}));
        QCOMPARE(line->palette().color(QPalette::WindowText), QColor(Qt::red));
        if (const QByteArray looks = qgetenv("TVX_LOOKS_DIR"); !looks.isEmpty())
            w->grab().save(QString::fromUtf8(looks) + "/audio-size-line-over.png");

        // Removing the last track brings it back within the disc.
        auto* table = tvx::test::audioTable(w);
        QVERIFY(tvx::test::clickRow(table, 4));
        QVERIFY(click(w, "removeAudioTrackButton"));
        QCOMPARE(text(c, "totalTimeField"), QString("76:00"));
        QCOMPARE(line->text(), tvx::appkit::formatString(tvx::appkit::guiMsg("Size Of Free"), {room}));
        QVERIFY(line->palette().color(QPalette::WindowText) != QColor(Qt::red));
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
            LayoutWindow* c = openAudio();
            QVERIFY(tvx::test::addTracks(c->window(), {cd + "/1 Audio Track.wav"}));
            QTRY_VERIFY(tvx::test::audioModel(c->window())->runningCopies() == 0);
            QCoreApplication::processEvents();
            const QString path = QString::fromStdString(tvx::test::audioModel(c->window())->pathAt(0));
            if (!room) {
                QCOMPARE(path, cd + "/1 Audio Track.wav");
                continue;
            }
            QCOMPARE(QFileInfo(path).absolutePath(), QString::fromStdString(tmpFolderMgr->cacheFolder()));
            QVERIFY(path.endsWith(".wav"));
            QVERIFY(tmpFolderMgr->isOurTempFile(path.toStdString()));
            QVERIFY(shOk("cmp '" + path + "' '" + cd + "/1 Audio Track.wav'"));
        }
        tmpFolderMgr->markAllVolumes(true);
    }

    // A track whose file went away, taken out in the burn's missing-files sheet, leaves the list,
    // and the count and time below it show the tracks left.
    void aTrackDeletedInTheMissingFilesSheetLeavesTheTotals() {
        tvx::test::TempFolder root;
        const QString gone = QString::fromStdString(root.path()) + "/gone.wav";
        QVERIFY(QFile::copy(fix("t1.wav"), gone));
        LayoutWindow* c = openAudio();
        QMainWindow* w = c->window();
        QVERIFY(tvx::test::addTracks(w, {fix("t2.wav")}));
        const QString oneTrack = text(c, "totalTimeField");
        QVERIFY(tvx::test::addTracks(w, {gone}));
        QCOMPARE(text(c, "numAudioTracksField"), QString("2"));
        QVERIFY(QFile::remove(gone));
        auto* drives = find<QComboBox>(w, "layoutDstDriveButton");
        QVERIFY(tvx::test::choose(drives, drives->count() - 1));  // the image file
        QVERIFY(click(w, "layoutBurnOptionsButton"));
        QTRY_VERIFY(tvx::test::shownSheet(w, "missingFilesSheet"));
        QVERIFY(tvx::test::clickRow(find<QTableView>(w, "missingFilesView"), 0));
        QVERIFY(click(w, "missingFilesDeleteButton"));
        QCOMPARE(tvx::test::audioModel(w)->rowCount(), 1);
        QCOMPARE(tvx::test::audioTable(w)->model()->rowCount(), 1);
        QCOMPARE(text(c, "numAudioTracksField"), QString("1"));
        QCOMPARE(text(c, "totalTimeField"), oneTrack);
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
        LayoutWindow* c = openAudio(&doc);
        QPointer<QMainWindow> w = c->window();
        QVERIFY(tvx::test::addTracks(w, {cd + "/1 Audio Track.wav", cd + "/2 Audio Track.wav"}));
        QVERIFY(!find<QPushButton>(w, "layoutBurnOptionsButton")->isEnabled());
        {
            std::unique_lock<std::mutex> l(m);
            cv.wait(l, [&] { return inCopy; });
        }
        doc->setDocumentEdited(false);
        w->close();
        QCoreApplication::processEvents();
        // Nothing to save: the window says it closes once the track in hand is copied.
        QVERIFY(w && w->isVisible());
        QCOMPARE(sheetKey(w), QString("Closing After Copy Message"));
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
