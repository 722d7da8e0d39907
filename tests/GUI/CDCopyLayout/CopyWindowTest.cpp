// The disc copy window on simulated drives in fake time: the three roads (drive to image and back,
// drive to drive, image to image), copies through a temporary image (one drive, to disk first), the
// source-drive speed test, and the refusals. What a copy wrote is exported from the simulated drive
// and compared byte for byte with the source's export; images are read back by tools/kcd_dump.py.
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QTableView>
#include <QTest>
#include <QUrl>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <random>

#include "GUI/AppController.h"
#include "GUI/Common/TVXDefaults.h"
#include "GUI/DataModels/TempFolderMgr.h"
#include "GUI/Panels/DiscInfoController.h"
#include "engine/burn/BurnStatus.h"
#include "engine/burn/imagefile/KCDImageFile.h"
#include "engine/burn/queries/DriveActions.h"
#include "engine/device/SenseTexts.h"
#include "platform/appkit/ErrorManager.h"
#include "platform/appkit/Panels.h"
#include "platform/appkit/Workspace.h"
#include "platform/device/sim/SimBackend.h"
#include "platform/files/Volumes.h"
#include "platform/simdrive/DiscExport.h"
#include "tests/GUI/EventPacedClock.h"
#include "tests/GUI/RecordingEngine.h"
#include "tests/GUI/Shell.h"
#include "tests/GUI/WindowGeometry.h"
#include "tests/GUI/WindowHarness.h"
#include "tests/support/Commands.h"
#include "tests/support/QtTestMain.h"
#include "tests/support/TempFolder.h"

using tvx::gui::kImageWriterRef;
using tvx::gui::LayoutWindow;
using tvx::test::click;
using tvx::test::find;
using tvx::test::shownSheet;

using tvx::test::sh;

namespace {

// The source disc of most tests: a data track and two tones with CD-Text, in sr1; sr0 holds a blank
// CD-R. `%s` takes more drives or a fault of sr1.
const char* kMachine = R"({"drives": [
  {"device": "sr0", "vendor": "TVXSIM", "product": "DVD-RW SIMWRITER", "interconnect": "ATAPI",
   "medium": {"type": "blank-cd-r"}},
  {"device": "sr1", "vendor": "TVXSIM", "product": "DVD-RW SIMWRITER", "interconnect": "ATAPI"%s,
   "medium": {"type": "cd-r", "sessions": [{"tracks": [
      {"file": "data.bin"}, {"audio": true, "file": "tone1.pcm"}, {"audio": true, "file": "tone2.pcm"}]}],
      "cdText": [{"title": "Copy Source", "performer": "Torvane Players"},
                 {"title": "Data"}, {"title": "Low Tone"}, {"title": "High Tone"}]}}]})";

// Raw 16-bit stereo samples of a tone, `blocks` CD blocks long.
std::string tone(std::uint32_t blocks, double hz) {
    std::string pcm(std::size_t(blocks) * 2352, '\0');
    for (std::size_t i = 0; i < pcm.size() / 4; ++i) {
        const auto v = std::int16_t(8000 * std::sin(2 * M_PI * hz * double(i) / 44100.0));
        for (int c = 0; c < 2; ++c) {
            pcm[i * 4 + c * 2] = char(v & 0xFF);
            pcm[i * 4 + c * 2 + 1] = char((v >> 8) & 0xFF);
        }
    }
    return pcm;
}

QByteArray sha(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

}  // namespace

class CopyWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<tvx::test::SimMachine> machine_;
    std::unique_ptr<tvx::test::TempFolder> dir_;
    tvx::test::RecordingEngine api_;
    QPointer<LayoutWindow> ctl_;
    QMainWindow* win_ = nullptr;
    QString answer_;  // the panels' answer
    int panelsAsked_ = 0;
    std::uint64_t tempVolumeFree_ = 1ull << 40;
    std::function<void(TempFolderMgr::Options&)> volumeSetUp_;  // a test's own volumes

    std::shared_ptr<tvx::simdrive::SimMmcDrive> drive(int i) { return machine_->drive(i); }
    DC_DeviceRef ref(int i) { return machine_->ref(i); }
    QString tempFolder() { return QString::fromStdString(tmpFolderMgr->cacheFolder()); }

    void startMachine(const QString& sr1Extra = {}, const QString& description = {}) {
        TempFolderMgr::Options t;
        t.cacheRoot = dir_->mkdir("cache");
        t.source = tvx::files::defaultVolumeSource();
        t.source.mounts = [] { return std::vector<tvx::files::MountEntry>{}; };
        t.source.space = [this](const std::string&, tvx::files::VolumeSpace* out) {
            out->freeBytes = tempVolumeFree_;
            out->totalBytes = tempVolumeFree_;
            return true;
        };
        if (volumeSetUp_) volumeSetUp_(t);
        tmpFolderMgr = new TempFolderMgr("QORTVX_TEMPDIR_1456AHG", t);
        // A data track that holds a volume (a primary volume descriptor at block 16, ECMA-119 8.4,
        // and the set's terminator at 17) of all but its last 2 blocks, as a track written track
        // at once: copies and .iso files of it are whole, and a copy track at once loses nothing.
        dir_->write("data.bin", tvx::test::isoVolume(600, 598, '\x5A'));
        dir_->write("tone1.pcm", tone(1000, 440));
        dir_->write("tone2.pcm", tone(800, 880));
        const QString json =
            description.isEmpty() ? QString::asprintf(kMachine, qPrintable(sr1Extra)) : description;
        std::string error;
        QVERIFY2(machine_->start(json.toStdString(), dir_->path(), &error), error.c_str());
    }
    void openWindow() {
        ctl_ = tvx::test::openUntitled("CD Copy");
        QVERIFY(ctl_);
        win_ = ctl_->window();
    }
    QComboBox* sourcePopUp() { return find<QComboBox>(win_, "sourceDriveButton"); }
    QComboBox* destinationPopUp() { return find<QComboBox>(win_, "layoutDstDriveButton"); }
    QCheckBox* toDiskFirst() { return find<QCheckBox>(win_, "srcToHDFirstButton"); }
    QString text(const char* name) { return find<QLabel>(win_, name)->text(); }
    void chooseSource(DC_DeviceRef r) {
        QVERIFY(tvx::test::choose(sourcePopUp(), g_updatedDeviceList->getIndexOfDeviceByRef(r)));
    }
    void chooseDestination(DC_DeviceRef r) {
        QComboBox* p = destinationPopUp();
        for (int n = 0; n < p->count(); ++n)
            if (g_updatedDeviceList->getWriterRefByIndex(n) == r) QVERIFY(tvx::test::choose(p, n));
        QVERIFY(p->currentIndex() < p->count() - 1);
    }
    // The image writer, its file chosen with Change Image.
    void chooseImageWriter(const QString& path) {
        QVERIFY(tvx::test::choose(destinationPopUp(), destinationPopUp()->count() - 1));
        answer_ = path;
        QVERIFY(click(win_, "layoutChangeImageButton"));
    }
    // The image reader, its file chosen in its panel.
    void chooseImageSource(const QString& path) {
        answer_ = path;
        const int reader = g_updatedDeviceList->indexOfCDImageReader();
        if (sourcePopUp()->currentIndex() == reader)
            QVERIFY(click(win_, "srcChangeImageButton"));
        else
            QVERIFY(tvx::test::choose(sourcePopUp(), reader));
        QCOMPARE(sourcePopUp()->currentText(), tvx::appkit::guiMsg("CD Image Reader"));
        QCOMPARE(find<QLabel>(win_, "srcDiscSizeField")->toolTip(),
                 tvx::appkit::Workspace::abbreviateWithTilde(path));
    }
    // Files dragged onto the track table and dropped there; false when the table refused them.
    bool dropOnTable(const QList<QUrl>& urls) {
        QWidget* viewport = find<QTableView>(win_, "cdCopyLayoutView")->viewport();
        QMimeData data;
        data.setUrls(urls);
        const QPoint at = viewport->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &enter);
        if (!enter.isAccepted()) return false;
        QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &dropped);
        return dropped.isAccepted();
    }
    void setToDiskFirst(bool on) {
        if (toDiskFirst()->isChecked() != on) QVERIFY(click(toDiskFirst()));
        QCOMPARE(toDiskFirst()->isChecked(), on);
    }
    void press() { QVERIFY(click(win_, "layoutBurnOptionsButton")); }
    // A picture of the window for a person to look at, when TVX_LOOKS_DIR names a folder.
    void look(const char* name) {
        QCoreApplication::processEvents();
        if (const QByteArray dir = qgetenv("TVX_LOOKS_DIR"); !dir.isEmpty())
            win_->grab().save(QString::fromUtf8(dir) + "/" + name + ".png");
    }
    void runToResult() { QVERIFY(tvx::test::runToResult(ctl_, win_)); }
    // The copy pressed, held before its engine runs: the window's real progress timer may tick on a
    // busy machine, and a copy that ran would end under the test's look at the running window.
    void pressHeld() {
        api_.holdBurn = true;
        press();
    }
    // The held copy's engine started, then run to its result.
    void finishHeldBurn() {
        QCOMPARE(api_.startHeld(), tvx::kNoErr);
        finishBurn();
    }
    void finishBurn() {
        runToResult();
        if (QTest::currentTestFailed()) return;
        QVERIFY2(tvx::test::resultText(win_) == tvx::appkit::guiMsg("Burn Complete"),
                 qPrintable(tvx::test::resultText(win_) + " " + text("ASErrorMsgField")));
        QVERIFY(!find<QLabel>(win_, "ASIconView")->isVisible());  // no warning
        QVERIFY(click(win_, "ASOkButton"));
        QVERIFY(!ctl_->busy());
    }
    // Ticks the phase-one timer until the read has ended.
    void runPhaseOne() {
        for (int i = 0; i < 20000 && (tvx::test::timer(ctl_, "singleDriveReadTimer") ||
                                      tvx::test::timer(ctl_, "copyToHDReadTimer"));
             ++i) {
            QCoreApplication::processEvents();
            tvx::test::fire(ctl_, "singleDriveReadTimer");
            tvx::test::fire(ctl_, "copyToHDReadTimer");
            QThread::msleep(1);
        }
        QVERIFY(!tvx::test::timer(ctl_, "singleDriveReadTimer") &&
                !tvx::test::timer(ctl_, "copyToHDReadTimer"));
    }
    QString exportOf(int i, const QString& name) {
        const auto medium = drive(i)->mediumSnapshot();
        if (!medium) return {};
        const std::string out = dir_->mkdir(name.toStdString());
        std::string error;
        if (!tvx::simdrive::exportDisc(*medium, drive(i)->writeRecord(), out, &error))
            qWarning("%s", error.c_str());
        return QString::fromStdString(out);
    }
    // The copy's tracks hold the source's bytes, then zeros only; both list the same tracks and texts.
    void checkSameDisc(const QString& src, const QString& dst) {
        const QStringList tracks = QDir(src).entryList({"track*.pcm", "track*.iso"}, QDir::Files);
        QCOMPARE(tracks.size(), 3);
        for (const QString& t : tracks) {
            const qint64 n = QFileInfo(src + "/" + t).size();
            QVERIFY2(QFileInfo(dst + "/" + t).size() >= n, qPrintable(t));
            QVERIFY2(tvx::test::run(
                         QString("cmp -n %1 '%2/%3' '%4/%3'").arg(n).arg(src, t, dst).toStdString()) == 0,
                     qPrintable(t));
        }
        if (tvx::test::onPath("cd-info")) {
            const QString list =
                "cd-info --no-device-info --no-cddb --cue-file='%1/disc.cue' 2>/dev/null | "
                "awk '/^ +[0-9]+: [0-9]/ {print $1, $2, $4}'";
            QCOMPARE(sh(list.arg(dst)), sh(list.arg(src)));
        }
        if (tvx::test::onPath("cdrskin")) {
            const QString texts =
                "cd '%1' && cdrskin textfile_to_v07t=packs.cdt 2>/dev/null | grep -v '^cdrskin'";
            QVERIFY(!sh(texts.arg(src)).isEmpty());
            QCOMPARE(sh(texts.arg(dst)), sh(texts.arg(src)));
        }
    }
    // No file of a run is left in the manager's folder.
    void checkNoTempFiles() {
        QStringList left;
        for (QDirIterator it(tempFolder(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
             it.hasNext();)
            left << it.next();
        QCOMPARE(left, QStringList());
    }
    const tvx::appkit::Alert* currentAlert() { return tvx::test::alertOn(win_); }
    void closeAlert() {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->inherits("tvx::appkit::Alert") && top->isVisible()) top->close();
        QCoreApplication::processEvents();
    }
    QString shot(const QString& name) {
        const QByteArray folder = qgetenv("TVX_TEST_SHOTS");
        if (folder.isEmpty()) return {};
        QCoreApplication::processEvents();
        const QString file = QString::fromUtf8(folder) + "/" + name + ".png";
        tvx::test::run(("import -window root '" + file + "'").toStdString());
        return file;
    }

  private slots:
    // The application's sense texts, as its alerts show them.
    void initTestCase() { tvx::gui::AppController::installSenseTexts(); }
    void init() {
        tvx::test::failOnConnectWarnings();
        machine_ = std::make_unique<tvx::test::SimMachine>();
        dir_ = std::make_unique<tvx::test::TempFolder>("copywin");
        api_ = tvx::test::RecordingEngine{};
        tempVolumeFree_ = 1ull << 40;
        volumeSetUp_ = {};
        LayoutWindow::setBurnProcessApi(&api_);
        tvx::gui::setBoolDefault(TVXTestSrcSpeedKey, false);
        panelsAsked_ = 0;
        tvx::appkit::setPanelAnswerer([this](const tvx::appkit::PanelRequest&) {
            ++panelsAsked_;
            return answer_;
        });
    }
    void cleanup() {
        closeAlert();
        machine_.reset();
        delete tmpFolderMgr;
        tmpFolderMgr = nullptr;
        LayoutWindow::setBurnProcessApi(nullptr);
        tvx::appkit::setPanelAnswerer({});
        dir_.reset();
    }

    // sr1 to an image confirmed in the save panel, then the image to sr0's blank CD-R.
    void driveToImageToDrive() {
        startMachine();
        openWindow();
        chooseSource(ref(1));
        QCOMPARE(text("srcDiscSizeField").section(',', 0, 0), tvx::appkit::guiMsg("Mixed Mode Disc"));
        QCOMPARE(find<QTableView>(win_, "cdCopyLayoutView")->model()->rowCount(), 3);
        {
            // The disc's size is the one Disc Information shows for it.
            tvx::gui::DiscInfoController info;
            info.showWindow();
            auto* chooser = info.window()->findChild<QComboBox*>("srcDrive");
            QVERIFY(tvx::test::choose(chooser, chooser->findData(QVariant::fromValue<quint32>(ref(1)))));
            const QString used = info.window()->findChild<QLabel*>("usedSpace")->text();
            const QString size = used.section('(', 1).chopped(1);
            QVERIFY2(!size.isEmpty(), qPrintable(used));
            QCOMPARE(text("srcDiscSizeField"), tvx::appkit::guiMsg("Mixed Mode Disc") + ", " + size + " " +
                                                   tvx::appkit::guiMsg("Used"));
            // The same disc as the destination (a copy with one drive) is the same size there.
            chooseDestination(ref(1));
            QCOMPARE(text("layoutDiscTypeField").section(" - ", 0, 0), text("srcDiscSizeField"));
        }
        const QString image = QString::fromStdString(dir_->file("copy.kcd"));
        dir_->write("copy.kcd", "old");  // something there: the save panel confirms it
        chooseImageWriter(image);
        QVERIFY(!toDiskFirst()->isEnabled());
        look("copy-window");
        pressHeld();
        QVERIFY(ctl_->busy());
        look("copy-shrunk");
        QCOMPARE(g_updatedDeviceList->statusOfDevice(ref(1)), 3u);
        QVERIFY(!shownSheet(win_, "burnOptionSheet"));
        finishHeldBurn();
        QCOMPARE(api_.types, std::vector<std::uint32_t>{0x30A});
        QCOMPARE(g_updatedDeviceList->statusOfDevice(ref(1)), 0u);
        if (!tvx::test::onPath("python3")) QSKIP("python3 missing");
        QCOMPARE(sh("python3 " TVX_SOURCE_DIR "/tools/kcd_dump.py '" + image +
                    "' | python3 -c 'import json,sys; d=json.load(sys.stdin); "
                    "print(d[\"sessionCount\"], d[\"trackCount\"], [t[\"kind\"] for t in d[\"tracks\"]], "
                    "d[\"cdTextLength\"] > 0)'")
                     .trimmed(),
                 QStringLiteral("1 3 [1, 0, 0] True"));

        // The image to sr0.
        chooseImageSource(image);
        QCOMPARE(text("sessionTrackField"),
                 tvx::appkit::formatString(tvx::appkit::guiMsg("Session/Track Format"), {1LL, 3LL}));
        chooseDestination(ref(0));
        QVERIFY(!toDiskFirst()->isEnabled());
        press();
        QVERIFY(shownSheet(win_, "burnOptionSheet"));
        QVERIFY(click(win_, "BSburnDiscButton"));
        QCOMPARE(api_.types.back(), 0x40Au);
        QCOMPARE(api_.last().dstDevice, ref(0));
        QCOMPARE(api_.last().srcDevice, kImageWriterRef);
        QCOMPARE(api_.last().srcImagePath, QFile::encodeName(image).toStdString());
        QVERIFY(api_.last().bCloseDisc);
        finishBurn();
        checkSameDisc(exportOf(1, "src"), exportOf(0, "dst"));
    }

    // Burn and the Change Image buttons show what the window can do. While a copy to an image runs
    // they are off, whatever the drives announce meanwhile, and a click or Ctrl+B on them starts
    // nothing; an open destination tray takes no burn until it is closed on a blank disc; a refusal
    // and the options sheet left by Cancel, Escape or its close box give Burn back.
    void burnFollowsWhatTheWindowCanDo() {
        startMachine();
        openWindow();
        auto* burn = find<QPushButton>(win_, "layoutBurnOptionsButton");
        auto* changeImage = find<QPushButton>(win_, "layoutChangeImageButton");
        auto* changeSource = find<QPushButton>(win_, "srcChangeImageButton");
        const QString first = QString::fromStdString(dir_->file("first.kcd"));
        const QString second = QString::fromStdString(dir_->file("second.kcd"));
        const struct {
            const char* source;
            const QString& image;
        } copies[] = {{"drive", first}, {"image", second}};
        for (const auto& c : copies) {
            if (QByteArray(c.source) == "drive")
                chooseSource(ref(1));
            else
                chooseImageSource(first);
            chooseImageWriter(c.image);
            QVERIFY2(burn->isEnabled() && changeImage->isEnabled(), c.source);
            pressHeld();
            QVERIFY2(ctl_->busy(), c.source);
            // A drive's change of status reaches the window during the copy.
            tvx::NotificationCenter::defaultCenter().post("TVX_DeviceStatusChangedNotification");
            tvx::test::SimMachine::pump();
            if (QByteArray(c.source) == "image") QVERIFY(!changeSource->isEnabled());
            look(QByteArray(c.source) == "drive" ? "copy-running-drive-to-image"
                                                 : "copy-running-image-to-image");
            QVERIFY2(!burn->isEnabled() && !changeImage->isEnabled(), c.source);
            const std::size_t creates = api_.types.size();
            const int asked = panelsAsked_;
            for (QPushButton* b : {burn, changeImage}) QTest::mouseClick(b, Qt::LeftButton);
            QTest::keyClick(win_, Qt::Key_B, Qt::ControlModifier);
            QCoreApplication::processEvents();
            QCOMPARE(api_.types.size(), creates);
            QCOMPARE(panelsAsked_, asked);
            finishHeldBurn();
            QVERIFY2(burn->isEnabled() && changeImage->isEnabled(), c.source);
        }

        // The destination's tray opened and closed with the window's Eject.
        chooseSource(ref(1));
        chooseDestination(ref(0));
        setToDiskFirst(false);
        QVERIFY(burn->isEnabled());
        QVERIFY(click(win_, "layoutEjectButton"));
        tvx::test::SimMachine::pump();
        QVERIFY(drive(0)->trayOpen());
        QCOMPARE(text("layoutDiscTypeField"), tvx::appkit::guiMsg("Tray Opened"));
        look("copy-tray-open");
        QVERIFY(!burn->isEnabled());
        QTest::keyClick(win_, Qt::Key_B, Qt::ControlModifier);
        QVERIFY(!shownSheet(win_, "burnOptionSheet") && !currentAlert());
        QVERIFY(click(win_, "layoutEjectButton"));
        tvx::test::SimMachine::pump();
        QVERIFY(!drive(0)->trayOpen());
        QVERIFY(text("layoutDiscTypeField").startsWith(tvx::appkit::guiMsg("Blank Disc")));
        QVERIFY(burn->isEnabled());

        // Refused before anything starts: no disc in the drive, no room for a copy to disk first.
        const struct {
            const char* what;
            const char* messageKey;
        } refusals[] = {{"no disc", "Media Not Found"}, {"no room", "Not Enough Space"}};
        for (const auto& r : refusals) {
            const bool noDisc = QByteArray(r.what) == "no disc";
            if (noDisc) {
                drive(0)->removeMedium();
                drive(0)->setTray(false);
                tvx::test::SimMachine::pump();
                QCOMPARE(text("layoutDiscTypeField"), tvx::appkit::guiMsg("No Disc"));
            } else {
                tempVolumeFree_ = 0;
                tmpFolderMgr->refresh();
                setToDiskFirst(true);
            }
            QVERIFY2(burn->isEnabled(), r.what);
            press();
            QVERIFY2(currentAlert(), r.what);
            QCOMPARE(currentAlert()->property("tvxMessageKey").toString(), QString(r.messageKey));
            closeAlert();
            QVERIFY2(burn->isEnabled(), r.what);
            QVERIFY2(!ctl_->busy(), r.what);
            if (noDisc) {
                drive(0)->insertMedium(tvx::simdrive::blankCDR(), true);
                tvx::test::SimMachine::pump();
            } else {
                tempVolumeFree_ = 1ull << 40;
                tmpFolderMgr->refresh();
                setToDiskFirst(false);
            }
        }

        // The options sheet left each way.
        for (const char* how : {"Cancel", "Escape", "close box"}) {
            press();
            QDialog* sheet = shownSheet(win_, "burnOptionSheet");
            QVERIFY2(sheet, how);
            QVERIFY2(!burn->isEnabled(), how);
            if (QByteArray(how) == "Cancel")
                QVERIFY(click(sheet, "BScancelBurnOptionsButton"));
            else if (QByteArray(how) == "Escape")
                tvx::test::pressEscape(sheet);
            else
                tvx::test::closeFrame(sheet);
            QVERIFY2(!sheet->isVisible(), how);
            QVERIFY2(!ctl_->busy(), how);
            QVERIFY2(burn->isEnabled(), how);
        }
        QCOMPARE(api_.types.size(), 2u);
    }

    // The application taken down while a copy runs: the window stops the engine's run and waits for
    // its threads before its status record goes, the drives are ready and the temporary image gone.
    // (Left running, the threads wrote into freed memory and the next window's case crashed.)
    void aWindowGoneMidCopyStopsItsRun_data() {
        QTest::addColumn<QString>("road");
        for (const char* r : {"to an image", "drive to drive", "to disk first"})
            QTest::newRow(r) << QString(r);
    }
    void aWindowGoneMidCopyStopsItsRun() {
        QFETCH(QString, road);
        // Each read takes a while on the fake clock: the run is still going when the window goes.
        startMachine(R"(, "faults": [{"opcode": 190, "count": -1, "delayMs": 50, "key": 0, "asc": 0}])");
        openWindow();
        chooseSource(ref(1));
        if (road == "to an image") {
            chooseImageWriter(QString::fromStdString(dir_->file("copy.kcd")));
        } else {
            chooseDestination(ref(0));
            setToDiskFirst(road == "to disk first");
        }
        pressHeld();
        if (road == "drive to drive") QVERIFY(click(win_, "BSburnDiscButton"));
        QVERIFY(ctl_->busy());
        // Started now, the run is under way when the window goes.
        QCOMPARE(api_.startHeld(), tvx::kNoErr);
        const int deletes = api_.deletes;
        tvx::appkit::DocumentController::shared().reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!ctl_);
        QCOMPARE(api_.deletes, deletes + 1);
        for (int d : {0, 1}) QCOMPARE(g_updatedDeviceList->statusOfDevice(ref(d)), 0u);
        checkNoTempFiles();
    }

    // .iso files of genisoimage and xorriso, dropped on the track table (the extension in any case)
    // or chosen in the panel, burn to a CD-R, to a blank DVD+RW and again over the written DVD+RW,
    // and read back equal.
    void standardImagesToCDAndDVD_data() {
        QTest::addColumn<QString>("maker");
        QTest::newRow("genisoimage") << QStringLiteral("genisoimage");
        QTest::newRow("xorriso") << QStringLiteral("xorriso");
    }
    void standardImagesToCDAndDVD() {
        QFETCH(QString, maker);
        for (const char* tool : {"genisoimage", "xorriso", "osirrox"})
            if (!tvx::test::onPath(tool)) QSKIP(tool);
        startMachine({}, R"({"drives": [
          {"device": "sr0", "vendor": "TVXSIM", "product": "DVD-RW SIMWRITER", "medium": {"type": "blank-cd-r"}},
          {"device": "sr1", "vendor": "TVXSIM", "product": "DVD+RW SIMWRITER",
           "medium": {"type": "dvd+rw", "formatted": false}}]})");
        const QString folder = QString::fromStdString(dir_->mkdir("content"));
        dir_->write("content/readme.txt", "an image made elsewhere\n");
        dir_->write("content/blob.bin", tone(300, 220));
        const QString iso = QString::fromStdString(dir_->file("Download.ISO"));
        const QString make =
            maker == "genisoimage"
                ? QString("genisoimage -quiet -R -J -o '%1' '%2'").arg(iso, folder)
                : QString("xorriso -outdev '%1' -map '%2' / >/dev/null 2>&1").arg(iso, folder);
        QCOMPARE(tvx::test::run(make.toStdString()), 0);
        openWindow();
        QVERIFY(dropOnTable({QUrl::fromLocalFile(iso)}));
        QCOMPARE(sourcePopUp()->currentText(), tvx::appkit::guiMsg("CD Image Reader"));
        QCOMPARE(text("sessionTrackField"),
                 tvx::appkit::formatString(tvx::appkit::guiMsg("Session/Track Format"), {1LL, 1LL}));
        QCOMPARE(find<QTableView>(win_, "cdCopyLayoutView")->model()->index(0, 2).data().toString(),
                 tvx::appkit::guiMsg("Track Data"));
        const struct {
            int to;
            const char* what;
        } rounds[] = {{0, "to the CD-R"}, {1, "to the blank DVD+RW"}, {1, "over the written DVD+RW"}};
        for (int round = 0; round < 3; ++round) {
            const int to = rounds[round].to;
            if (drive(to)->trayOpen()) {  // the disc goes back in
                drive(to)->setTray(false);
                tvx::test::SimMachine::pump();
            }
            chooseDestination(ref(to));
            press();
            QVERIFY2(shownSheet(win_, "burnOptionSheet"),
                     qPrintable(QString(rounds[round].what) + ": " + text("layoutDeviceStatusField") + " " +
                                (currentAlert() ? currentAlert()->text() : QString())));
            QVERIFY(click(win_, "BSburnDiscButton"));
            QCOMPARE(api_.types.back(), 0x40Au);
            finishBurn();
            QVERIFY2(!QTest::currentTestFailed(), rounds[round].what);
            const QString out = exportOf(to, QString("dst%1").arg(round));
            const qint64 n = QFileInfo(iso).size();
            QCOMPARE(
                tvx::test::run(QString("cmp -n %1 '%2' '%3/track01.iso'").arg(n).arg(iso, out).toStdString()),
                0);
            QCOMPARE(
                tvx::test::run(QString("osirrox -indev '%1/track01.iso' -extract / '%1/x' >/dev/null 2>&1 && "
                                       "diff -r '%2' '%1/x' >/dev/null")
                                   .arg(out, folder)
                                   .toStdString()),
                0);
            chooseImageSource(iso);  // the panel gives the same source for the next round
        }
    }

    // A DVD copied to disk first goes through a temporary .iso, which has no 4 GB bound, and
    // leaves nothing behind.
    void aDVDCopiedToDiskFirstGoesThroughAnIso() {
        startMachine({}, R"({"drives": [
          {"device": "sr0", "vendor": "TVXSIM", "product": "DVD+RW SIMWRITER",
           "medium": {"type": "dvd+rw", "formatted": false}},
          {"device": "sr1", "vendor": "TVXSIM", "product": "DVD-RW SIMWRITER", "medium": {"type": "dvd-rom",
             "sessions": [{"tracks": [{"file": "data.bin"}]}]}}]})");
        openWindow();
        chooseSource(ref(1));
        chooseDestination(ref(0));
        QVERIFY(toDiskFirst()->isChecked());
        press();
        QVERIFY2(shownSheet(win_, "PSWindow"),
                 qPrintable(currentAlert() ? currentAlert()->text() + " " + currentAlert()->informativeText()
                                           : tvx::test::sheetKey(win_)));
        runPhaseOne();
        QStringList temporary;
        for (QDirIterator it(tempFolder(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
            temporary << it.next();
        QCOMPARE(temporary.size(), 1);
        QVERIFY2(temporary[0].endsWith(".iso"), qPrintable(temporary[0]));
        QCOMPARE(QFileInfo(temporary[0]).size(), 600 * 2048);
        QCOMPARE(sha(temporary[0]), sha(QString::fromStdString(dir_->file("data.bin"))));
        QCOMPARE(sourcePopUp()->currentText(), tvx::appkit::guiMsg("CD Image Reader"));
        QVERIFY(shownSheet(win_, "burnOptionSheet"));
        QVERIFY(click(win_, "BSburnDiscButton"));
        finishBurn();
        if (QTest::currentTestFailed()) return;
        QCOMPARE(api_.types, std::vector<std::uint32_t>({0x30A, 0x40A}));
        const QString out = exportOf(0, "dst");
        QCOMPARE(tvx::test::run(QString("cmp -n %1 '%2' '%3/track01.iso'")
                                    .arg(600 * 2048)
                                    .arg(QString::fromStdString(dir_->file("data.bin")), out)
                                    .toStdString()),
                 0);
        checkNoTempFiles();
    }

    // Image to image starts at once on 0x30A in the window's order, without the options sheet; the
    // image never goes onto itself, through a link neither: not when chosen in the save panel, not
    // when a saved copy layout names it as both.
    void imageToImageAndTheSameFile() {
        startMachine();
        openWindow();
        chooseSource(ref(1));
        const QString image = QString::fromStdString(dir_->file("a.kcd"));
        chooseImageWriter(image);
        press();
        finishBurn();
        chooseImageSource(image);
        const QByteArray before = sha(image);
        const QString hard = QString::fromStdString(dir_->file("hard.kcd"));
        const QString soft = QString::fromStdString(dir_->file("soft.kcd"));
        QCOMPARE(::link(QFile::encodeName(image), QFile::encodeName(hard)), 0);
        QCOMPARE(::symlink(QFile::encodeName(image), QFile::encodeName(soft)), 0);
        QVERIFY(tvx::test::choose(destinationPopUp(), destinationPopUp()->count() - 1));
        const QString shown = text("layoutDiscTypeField");
        for (const QString& same : {image, hard, soft}) {
            const int beeps = tvx::appkit::Alert::beepCount();
            answer_ = same;
            QVERIFY(click(win_, "layoutChangeImageButton"));
            QCOMPARE(tvx::appkit::Alert::beepCount(), beeps + 1);
            QVERIFY(currentAlert());
            QCOMPARE(currentAlert()->property("tvxMessageKey").toString(),
                     QStringLiteral("Same Source And Destination"));
            closeAlert();
            QCOMPARE(text("layoutDiscTypeField"), shown);
            QCOMPARE(sha(image), before);
        }
        // A copy layout naming the image as its source and its destination: the press refuses.
        const QString layout = QString::fromStdString(dir_->file("same.tvxc"));
        {
            LayoutFileIO record;
            record.SetSrcDevice(nullptr, nullptr, nullptr, image.toUtf8().constData());
            record.SetDstDevice(nullptr, nullptr, nullptr, hard.toUtf8().constData());
            QFile f(layout);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray::fromStdString(*record.XMLData()));
        }
        LayoutWindow* saved = tvx::test::openFile(layout);
        QVERIFY(saved);
        const std::size_t creates = api_.types.size();
        const int beeps = tvx::appkit::Alert::beepCount();
        answer_ = hard;  // the save panel's confirmation of the path it names
        QVERIFY(click(saved->window(), "layoutBurnOptionsButton"));
        QCOMPARE(tvx::appkit::Alert::beepCount(), beeps + 1);
        QCOMPARE(tvx::test::sheetKey(saved->window()), QStringLiteral("Same Source And Destination"));
        tvx::test::closeSheets(saved->window());
        QCOMPARE(api_.types.size(), creates);
        QVERIFY(!saved->busy());
        QCOMPARE(sha(image), before);

        const QString copy = QString::fromStdString(dir_->file("b.kcd"));
        chooseImageWriter(copy);
        api_.given.clear();
        press();
        QVERIFY(!shownSheet(win_, "burnOptionSheet"));
        QCOMPARE(api_.types.back(), 0x30Au);
        // One value: image to image, written session at once, no test write, no speed chosen (the
        // engine's 1x and its least cache).
        QCOMPARE(api_.given.size(), 1u);
        const BP_Settings& given = api_.last();
        QCOMPARE(given.dstDevice, kImageWriterRef);
        QCOMPARE(given.srcDevice, kImageWriterRef);
        QCOMPARE(given.dstImagePath, QFile::encodeName(copy).toStdString());
        QCOMPARE(given.srcImagePath, QFile::encodeName(image).toStdString());
        QVERIFY(given.threadCreatorCB != nullptr);
        QVERIFY(!given.bSimulate && !given.bCloseDisc && given.bSAO);
        QCOMPARE(given.writeSpeed.factor(), WriteSpeed().factor());
        QCOMPARE(given.expectCacheKB, 0u);
        finishBurn();
        QCOMPARE(sha(image), before);
        QCOMPARE(QFileInfo(copy).size(), QFileInfo(image).size());
    }

    // Drive to drive with the box off, to a drive that writes session at once and to one that
    // cannot; with the box on through the disk. The options sheet shows the write mode the copy
    // will use, whatever the smart switch, and what a track-at-once copy loses.
    void driveToDrive_data() {
        QTest::addColumn<bool>("diskFirst");
        QTest::addColumn<bool>("sao");
        QTest::newRow("straight, session at once") << false << true;
        QTest::newRow("straight, a drive that writes track at once only") << false << false;
        QTest::newRow("to disk first") << true << true;
        QTest::newRow("to disk first, a drive that writes track at once only") << true << false;
    }
    void driveToDrive() {
        QFETCH(bool, diskFirst);
        QFETCH(bool, sao);
        QString machine = QString::asprintf(kMachine, "");
        if (!sao)
            machine.replace(R"("medium": {"type": "blank-cd-r"})",
                            R"("sessionAtOnceCDRW": false, "medium": {"type": "blank-cd-rw"})");
        startMachine({}, machine);
        openWindow();
        chooseSource(ref(1));
        chooseDestination(ref(0));
        QVERIFY(toDiskFirst()->isEnabled());
        QVERIFY(toDiskFirst()->isChecked());
        setToDiskFirst(diskFirst);
        const QString source = exportOf(1, "src");
        press();
        if (diskFirst) {
            QVERIFY(shownSheet(win_, "PSWindow"));
            QCOMPARE(g_updatedDeviceList->statusOfDevice(ref(1)), 3u);
            runPhaseOne();
            QVERIFY(drive(1)->hasMedium() && !drive(1)->trayOpen());  // the source stays in its drive
            QCOMPARE(sourcePopUp()->currentText(), tvx::appkit::guiMsg("CD Image Reader"));
        }
        QVERIFY(shownSheet(win_, "burnOptionSheet"));
        auto* smart = find<QCheckBox>(win_, "BSsmartSwitch");
        auto* saoSwitch = find<QCheckBox>(win_, "BSsaoSwitch");
        auto* notice = find<QLabel>(win_, "BSnoticeField");
        const QString losses = tvx::appkit::formatString(
            tvx::appkit::guiMsg("Copy Written Track At Once"),
            {QStringList{tvx::appkit::guiMsg("Copy Loses Track Ends"), tvx::appkit::guiMsg("Copy Loses Gaps"),
                         tvx::appkit::guiMsg("Copy Loses CD-Text")}
                 .join(", ")});
        for (bool smartOn : {true, false}) {
            if (smart->isChecked() != smartOn) QVERIFY(click(smart));
            QCOMPARE(saoSwitch->isChecked(), sao);
            QVERIFY(!saoSwitch->isEnabled());
            QCOMPARE(notice->isVisible(), !sao);
            if (!sao) QCOMPARE(notice->text(), losses);
        }
        look(sao ? "copy-options-sao" : "copy-options-tao");
        QVERIFY(click(win_, "BSburnDiscButton"));
        QCOMPARE(api_.types.back(), diskFirst ? 0x40Au : 0x50Au);
        finishBurn();
        if (QTest::currentTestFailed()) return;
        if (diskFirst) {
            QCOMPARE(api_.types, std::vector<std::uint32_t>({0x30A, 0x40A}));
            QCOMPARE(sourcePopUp()->currentIndex(), g_updatedDeviceList->getIndexOfDeviceByRef(ref(1)));
            checkNoTempFiles();
        }
        // The disc was written the way the sheet said: a cue sheet is sent session at once only.
        QCOMPARE(drive(0)->writeRecord().cueSheets.empty(), !sao);
        const QString copy = exportOf(0, "dst");
        if (sao) {
            checkSameDisc(source, copy);
        } else {
            // Track at once: each track's content for its copied length.
            for (const QString& t : QDir(source).entryList({"track*"}, QDir::Files)) {
                const qint64 n = QFileInfo(source + "/" + t).size() - 2 * 2352;
                QCOMPARE(tvx::test::run(
                             QString("cmp -n %1 '%2/%3' '%4/%3'").arg(n).arg(source, t, copy).toStdString()),
                         0);
            }
        }
    }

    // A copy goes track at once on a WRITE CONTINUE drive and on a drive that refuses GET
    // CONFIGURATION: the options sheet says why and what the copy loses, the CD-Text among it, before
    // Burn; the copy is then written track at once (no cue sheet) and completes.
    void theOptionsSheetSaysWhyACopyGoesTrackAtOnce_data() {
        QTest::addColumn<QString>("identity");
        QTest::addColumn<QString>("key");
        QTest::newRow("WRITE CONTINUE") << R"("vendor": "SONY", "product": "CD-RW  CRX140E")"
                                        << "Copy Written Track At Once Write Continue";
        QTest::newRow("no GET CONFIGURATION") << R"("vendor": "TVXSIM", "product": "DVD-RW SIMWRITER",
                  "faults": [{"opcode": 70, "count": -1, "key": 5, "asc": 32, "ascq": 0}])"
                                              << "Copy Written Track At Once No Answer";
    }
    void theOptionsSheetSaysWhyACopyGoesTrackAtOnce() {
        QFETCH(QString, identity);
        QFETCH(QString, key);
        QString machine = QString::asprintf(kMachine, "");
        machine.replace(R"("vendor": "TVXSIM", "product": "DVD-RW SIMWRITER", "interconnect": "ATAPI",
   "medium": {"type": "blank-cd-r"})",
                        identity + R"(, "interconnect": "ATAPI", "medium": {"type": "blank-cd-r"})");
        QVERIFY(machine.contains(identity));
        startMachine({}, machine);
        openWindow();
        chooseSource(ref(1));
        chooseDestination(ref(0));
        setToDiskFirst(false);
        press();
        QVERIFY(shownSheet(win_, "burnOptionSheet"));
        auto* notice = find<QLabel>(win_, "BSnoticeField");
        QVERIFY(notice->isVisible());
        QCOMPARE(notice->text(),
                 tvx::appkit::formatString(tvx::appkit::guiMsg(qPrintable(key)),
                                           {QStringList{tvx::appkit::guiMsg("Copy Loses Track Ends"),
                                                        tvx::appkit::guiMsg("Copy Loses Gaps"),
                                                        tvx::appkit::guiMsg("Copy Loses CD-Text")}
                                                .join(", ")}));
        QVERIFY(!find<QCheckBox>(win_, "BSsaoSwitch")->isChecked());
        if (const QByteArray dir = qgetenv("TVX_LOOKS_DIR"); !dir.isEmpty())
            shownSheet(win_, "burnOptionSheet")
                ->grab()
                .save(QString::fromUtf8(dir) + "/copy-options-" + QTest::currentDataTag() + ".png");
        QVERIFY(click(win_, "BSburnDiscButton"));
        finishBurn();
        QVERIFY(drive(0)->writeRecord().cueSheets.empty());
    }

    // A .cue holding a catalog number and ISRCs, copied to a drive that writes it session at once
    // and to one that writes it track at once: the options sheet names the codes the copy leaves
    // out before Burn, in the words tvx-burn prints, and the copy is written as the sheet said.
    void theOptionsSheetNamesTheCodesACopyLeavesOut_data() {
        QTest::addColumn<bool>("sao");
        QTest::newRow("session at once") << true;
        QTest::newRow("track at once") << false;
    }
    void theOptionsSheetNamesTheCodesACopyLeavesOut() {
        QFETCH(bool, sao);
        startMachine({}, R"({"drives": [
          {"device": "sr0", "vendor": "TVXSIM", "product": "DVD-RW SIMWRITER", "medium": {"type": "blank-cd-r"}},
          {"device": "sr1", "vendor": "TVXSIM", "product": "DVD-RW SIMWRITER", "sessionAtOnceCDRW": false,
           "medium": {"type": "blank-cd-rw"}}]})");
        dir_->write("codes.bin", tone(400, 440) + tone(300, 660));
        // Track at once the drive writes its own 2 s before track 2: the sheet gives it the same.
        dir_->write(
            "codes.cue",
            "CATALOG 0123456789012\nFILE \"codes.bin\" BINARY\n  TRACK 01 AUDIO\n    ISRC DEXYZ2600001\n"
            "    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    ISRC USABC2612345\n    PREGAP 00:02:00\n"
            "    INDEX 01 00:05:25\n");
        openWindow();
        chooseImageSource(QString::fromStdString(dir_->file("codes.cue")));
        const int to = sao ? 0 : 1;
        chooseDestination(ref(to));
        press();
        QDialog* sheet = shownSheet(win_, "burnOptionSheet");
        QVERIFY(sheet);
        auto* notice = find<QLabel>(sheet, "BSnoticeField");
        const QString note =
            "The copy is written track at once, which carries no catalog number, ISRCs or index points "
            "after INDEX 01; not written: the source's catalog number 0123456789012 and ISRCs of tracks 1 "
            "and 2.";
        QCOMPARE(notice->isVisible(), !sao);
        QVERIFY2(notice->text().split('\n').contains(note) != sao, qPrintable(notice->text()));
        QCOMPARE(find<QCheckBox>(sheet, "BSsaoSwitch")->isChecked(), sao);
        if (!sao) QVERIFY(tvx::test::saveShot(sheet, tvx::test::shotFolder() + "/copy-options-codes.png"));
        QVERIFY(click(win_, "BSburnDiscButton"));
        finishBurn();
        if (QTest::currentTestFailed()) return;
        if (!tvx::test::onPath("cd-info")) return;
        const QString info =
            sh("cd-info --no-device-info --no-cddb --cue-file='" + exportOf(to, "dst") + "/disc.cue' 2>&1");
        QVERIFY2(info.contains(QRegularExpression("\\n\\s*2: \\S+\\s+\\d+ audio")), qPrintable(info));
        QCOMPARE(info.contains("Media Catalog Number (MCN): 0123456789012"), sao);
    }

    // The options sheet's plan is asked of the drives without taking them: with the source's disc
    // mounted it names the codes the copy leaves out and nothing is unmounted; with the source held
    // by another program it opens at once, without the words it could not read and without a
    // refusal. Burn then takes the drives: it asks for the unmount, waits once for the held source
    // and refuses it, naming it (-1178).
    void theOptionsSheetTakesNoDrive() {
        startMachine({}, R"({"drives": [
          {"device": "sr0", "vendor": "TVXSIM", "product": "DVD-RW SIMWRITER", "sessionAtOnceCDRW": false,
           "medium": {"type": "blank-cd-rw"}},
          {"device": "sr1", "vendor": "TVXSIM", "product": "DVD-RW SIMWRITER",
           "medium": {"type": "cd-r", "mcn": "0123456789012", "sessions": [{"tracks": [
             {"audio": true, "file": "tone1.pcm", "isrc": "DEXYZ2600001"}]}]}}]})");
        tvx::device::SimBackend& backend = *machine_->loaded().backend;
        backend.addMount("/dev/sr1", "/media/SOURCE");
        openWindow();
        chooseSource(ref(1));
        chooseDestination(ref(0));
        setToDiskFirst(false);
        const tvx::Nanos before = machine_->clock().monotonicNow();
        for (bool held : {false, true}) {
            if (held) backend.holdByOtherProcess(machine_->loaded().paths.at(1), tvx::Nanos::max());
            press();
            QDialog* sheet = shownSheet(win_, "burnOptionSheet");
            QVERIFY(sheet);
            QCOMPARE(machine_->clock().monotonicNow(), before);
            QVERIFY(backend.unmountRequests().empty());
            const QString notice = find<QLabel>(sheet, "BSnoticeField")->text();
            QVERIFY2(notice.contains("ISRC of track 1") != held, qPrintable(notice));
            QVERIFY(find<QLabel>(sheet, "BSrefusalField")->text().isEmpty());
            if (!held) QVERIFY(click(sheet, "BScancelBurnOptionsButton"));
        }
        QVERIFY(click(win_, "BSburnDiscButton"));
        runToResult();
        QCOMPARE(tvx::test::resultText(win_), tvx::appkit::guiMsg("Burn Error"));
        const QString error = text("ASErrorTitleField") + " " + text("ASErrorMsgField");
        QVERIFY2(error.contains(QString::fromStdString(machine_->loaded().paths.at(1))), qPrintable(error));
        QVERIFY(tvx::test::saveShot(shownSheet(win_, "alertSheet"),
                                    tvx::test::shotFolder() + "/copy-held-source.png"));
        QCOMPARE(backend.unmountRequests(), std::vector<std::string>{"sr1"});
        QVERIFY(machine_->clock().monotonicNow() - before >= std::chrono::seconds(16));
        QVERIFY(drive(0)->writeRecord().cueSheets.empty());
    }

    // Burn pressed in the options sheet takes the drives off the window's thread: with another
    // program holding the destination, the window's events go on through the engine's wait (each
    // step of it waits for one), the progress sheet up; the result then names the held drive, or,
    // with Cancel, Escape or the close box during the wait, which ends it within the step it is in,
    // says the copy was stopped before it began. Nothing is written.
    void theWaitForAHeldDestinationLeavesTheWindowItsEvents_data() {
        QTest::addColumn<QString>("way");  // how the progress sheet is left during the wait; empty: not
        QTest::newRow("waited out") << QString();
        for (const char* way : {"Cancel", "Escape", "close box"})
            QTest::newRow(qPrintable(QString("%1 during the wait").arg(way))) << QString(way);
    }
    void theWaitForAHeldDestinationLeavesTheWindowItsEvents() {
        QFETCH(QString, way);
        const bool cancel = !way.isEmpty();
        startMachine();
        openWindow();
        chooseSource(ref(1));
        chooseDestination(ref(0));
        setToDiskFirst(false);
        press();
        QDialog* sheet = shownSheet(win_, "burnOptionSheet");
        QVERIFY(sheet);
        tvx::device::SimBackend& backend = *machine_->loaded().backend;
        const std::string path = machine_->loaded().paths.at(0);
        backend.holdByOtherProcess(path, tvx::Nanos::max());
        const tvx::Nanos before = machine_->clock().monotonicNow();
        tvx::test::EventPacedClock paced(machine_->clock());
        const tvx::ScopedClock scope(paced);
        // The engine's wait for the drive is held at its first step while the window answers.
        paced.pause();
        QVERIFY(click(sheet, "BSburnDiscButton"));
        QTRY_VERIFY_WITH_TIMEOUT(paced.waitingSleeps() > 0 || shownSheet(win_, "alertSheet"), 60000);
        QVERIFY2(paced.waitingSleeps() > 0, "the wait for the drive ran on the window's thread");
        const std::size_t steps = paced.pacedSleeps();
        QDialog* progress = shownSheet(win_, "progressSheet");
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
        runToResult();
        QCOMPARE(paced.sleepsOnWindowThread(), std::size_t(0));
        const tvx::Nanos waited = machine_->clock().monotonicNow() - before;
        if (cancel) {
            QVERIFY2(waited < std::chrono::seconds(1), qPrintable(QString::number(waited.count())));
            QCOMPARE(tvx::test::resultText(win_), tvx::appkit::guiMsg("Burn Cancelled"));
            QCOMPARE(text("ASDetailField"), tvx::appkit::guiMsg("Stopped Before Burn"));
        } else {
            QVERIFY(waited >= std::chrono::seconds(16));
            QCOMPARE(tvx::test::resultText(win_), tvx::appkit::guiMsg("Burn Error"));
            const QString error = text("ASErrorTitleField") + " " + text("ASErrorMsgField");
            QVERIFY2(error.contains(QString::fromStdString(path)), qPrintable(error));
        }
        QVERIFY(drive(0)->writeRecord().cueSheets.empty());
        QVERIFY(drive(0)->writeRecord().events.empty());
        QVERIFY(click(win_, "ASOkButton"));
        QVERIFY(!ctl_->busy());
        QCOMPARE(g_updatedDeviceList->statusOfDevice(ref(1)), 0u);
    }

    // Burn... asks the destination questions only until Burn is pressed in the sheet. Free, with its
    // file system mounted: the options sheet (its speeds, switches and plan) opens without an unmount
    // request, a wait or a command that is not a question, and each way out of it leaves the drives
    // so, and ready. Held by another program that lets no question through: the window says at once
    // that the drive is busy (never that it holds no disc), again without taking it.
    void burnAsksTheDestinationWithoutTakingIt_data() {
        QTest::addColumn<QString>("way");
        for (const char* way : {"Cancel", "Escape", "close box"}) QTest::newRow(way) << QString(way);
    }
    void burnAsksTheDestinationWithoutTakingIt() {
        QFETCH(QString, way);
        startMachine();
        tvx::device::SimBackend& backend = *machine_->loaded().backend;
        backend.addMount("/dev/sr0", "/media/DESTINATION");
        openWindow();
        chooseSource(ref(1));
        chooseDestination(ref(0));
        setToDiskFirst(false);
        const tvx::Nanos before = machine_->clock().monotonicNow();
        backend.clearCommandLog();
        const auto nothingTaken = [&](const QString& when) {
            QVERIFY2(backend.unmountRequests().empty(), qPrintable(when));
            QVERIFY2(machine_->clock().monotonicNow() == before, qPrintable(when + ": a wait for a drive"));
            for (const tvx::device::SimCommandRecord& c : backend.commandLog())
                QVERIFY2(c.query,
                         qPrintable(when + QString::asprintf(": command %02X was no question", c.cdb[0])));
        };
        press();
        QDialog* sheet = shownSheet(win_, "burnOptionSheet");
        QVERIFY(sheet);
        nothingTaken("the sheet opened");
        QVERIFY(tvx::test::leaveSheet(sheet, way, "BScancelBurnOptionsButton"));
        QVERIFY(!sheet->isVisible());
        QVERIFY(!ctl_->busy());
        nothingTaken("the sheet left by " + way);
        QCOMPARE(g_updatedDeviceList->statusOfDevice(ref(0)), 0u);
        QCOMPARE(g_updatedDeviceList->statusOfDevice(ref(1)), 0u);
        QCOMPARE(api_.burns, 0);

        backend.holdByOtherProcess(machine_->loaded().paths.at(0), tvx::Nanos::max());
        press();
        QCOMPARE(tvx::test::sheetKey(win_), QStringLiteral("Drive Busy"));
        QVERIFY(!shownSheet(win_, "burnOptionSheet"));
        nothingTaken("the held drive refused");
        QCOMPARE(text("layoutDeviceStatusField"),
                 tvx::appkit::guiMsg("Drive Status") + ": " + tvx::appkit::guiMsg("Drive Busy"));
        QVERIFY(text("layoutDiscTypeField") != tvx::appkit::guiMsg("No Disc"));
        QCOMPARE(api_.creates, 0);
        closeAlert();
        look("copy-held-destination");
    }

    // A source drive another program holds is asked questions only when the person chooses it: the
    // window neither waits for the drive nor asks for its unmount.
    void aHeldSourceIsAskedWithoutTakingIt() {
        startMachine();
        tvx::device::SimBackend& backend = *machine_->loaded().backend;
        openWindow();
        backend.holdByOtherProcess(machine_->loaded().paths.at(1), tvx::Nanos::max());
        backend.clearCommandLog();
        const tvx::Nanos before = machine_->clock().monotonicNow();
        chooseSource(ref(1));
        QVERIFY(backend.unmountRequests().empty());
        QVERIFY2(machine_->clock().monotonicNow() == before, "a wait for the source drive");
        for (const tvx::device::SimCommandRecord& c : backend.commandLog())
            QVERIFY2(c.query, qPrintable(QString::asprintf("command %02X was no question", c.cdb[0])));
        QVERIFY(!ctl_->busy());
    }

    // A .cue the engine's plan refuses on a track-at-once writer (audio tracks with no gap between
    // them, where the drive writes its own; a data track whose volume reaches into the blocks the
    // drive's run-out takes): the options sheet says the copy will be refused and why, in the words
    // the burn would fail with, and Burn Disc, Burn Session and Return start nothing; each way out
    // leaves the drives ready and the disc unwritten. Onto the session-at-once writer the same
    // sources are offered without a refusal and copied.
    void theOptionsSheetSaysWhenTheCopyWillBeRefused_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("writer");   // 0 writes session at once, 1 track at once only
        QTest::addColumn<QString>("why");  // the refusal's reason; empty: none
        QTest::addColumn<QString>("way");  // how the refused sheet is left
        const QString gaps =
            "Track 1 cannot be copied track at once: it ends 0 blocks before track 2, where a drive writing "
            "track at once puts 152 blocks of its own (its run-out and pregap); copy it session at once.";
        const QString volume =
            "Track 1 cannot be copied track at once: the drive would leave out its last 2 blocks, and they "
            "hold data of its volume (the volume ends at block 600, the copy would end at block 598); copy "
            "it session at once.";
        QTest::newRow("tracks closer than the drive's gaps, track at once, Cancel")
            << "close.cue" << 1 << gaps << "Cancel";
        QTest::newRow("tracks closer than the drive's gaps, track at once, Escape")
            << "close.cue" << 1 << gaps << "Escape";
        QTest::newRow("a data track's volume in the run-out, track at once, close box")
            << "volume.cue" << 1 << volume << "close box";
        QTest::newRow("tracks closer than the drive's gaps, session at once") << "close.cue" << 0 << ""
                                                                              << "";
        QTest::newRow("a data track's volume in the run-out, session at once") << "volume.cue" << 0 << ""
                                                                               << "";
    }
    void theOptionsSheetSaysWhenTheCopyWillBeRefused() {
        QFETCH(QString, source);
        QFETCH(int, writer);
        QFETCH(QString, why);
        QFETCH(QString, way);
        startMachine({}, R"({"drives": [
          {"device": "sr0", "vendor": "TVXSIM", "product": "DVD-RW SIMWRITER", "medium": {"type": "blank-cd-r"}},
          {"device": "sr1", "vendor": "TVXSIM", "product": "DVD-RW SIMWRITER", "sessionAtOnceCDRW": false,
           "medium": {"type": "blank-cd-rw"}}]})");
        // Two tones with no gap between them; a data track of 600 blocks whose volume records 600,
        // 2 s before a tone.
        dir_->write("close.bin", tone(400, 440) + tone(300, 660));
        dir_->write("close.cue",
                    "FILE \"close.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n"
                    "    INDEX 01 00:05:25\n");
        dir_->write("full.iso", tvx::test::isoVolume(600, 600, '\x5A'));
        dir_->write("tone.bin", tone(300, 660));
        dir_->write(
            "volume.cue",
            "FILE \"full.iso\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n"
            "FILE \"tone.bin\" BINARY\n  TRACK 02 AUDIO\n    PREGAP 00:02:00\n    INDEX 01 00:00:00\n");
        openWindow();
        chooseImageSource(QString::fromStdString(dir_->file(source.toStdString())));
        chooseDestination(ref(writer));
        // One refused sheet is looked at in the window shrunk as far as it goes.
        if (way == "Cancel") {
            win_->resize(win_->minimumSize());
            QTRY_COMPARE(win_->size(), win_->minimumSize());
        }
        press();
        QDialog* sheet = shownSheet(win_, "burnOptionSheet");
        QVERIFY(sheet);
        auto* burnDisc = find<QPushButton>(sheet, "BSburnDiscButton");
        auto* burnSession = find<QPushButton>(sheet, "BSburnSessionButton");
        auto* refusal = find<QLabel>(sheet, "BSrefusalField");
        if (why.isEmpty()) {
            QVERIFY(!refusal || !refusal->isVisible());
            QVERIFY(click(burnDisc));
            finishBurn();
            if (QTest::currentTestFailed() || !tvx::test::onPath("cd-info")) return;
            const QString info = sh("cd-info --no-device-info --no-cddb --cue-file='" +
                                    exportOf(writer, "dst") + "/disc.cue' 2>&1");
            QVERIFY2(info.contains(QRegularExpression("\\n\\s*2: \\S+\\s+\\d+ audio")), qPrintable(info));
            return;
        }
        // Said before Burn, with its reason, and nothing reaches the engine.
        QVERIFY(!burnDisc->isEnabled());
        QVERIFY(!burnSession->isEnabled());
        QVERIFY(refusal && refusal->isVisible());
        QCOMPARE(refusal->text(),
                 tvx::appkit::formatString(tvx::appkit::guiMsg("Copy Will Be Refused"), {why}));
        QVERIFY2(tvx::test::sheetFaults(win_, sheet).isEmpty(),
                 qPrintable(tvx::test::sheetFaults(win_, sheet).join('\n')));
        if (way == "Cancel")
            QVERIFY(tvx::test::saveShotWithSheet(
                win_, sheet, tvx::test::shotFolder() + "/copy-options-refused-least.png"));
        QVERIFY(!click(burnDisc));
        QVERIFY(!click(burnSession));
        QTest::keyClick(sheet->focusWidget() ? sheet->focusWidget() : sheet, Qt::Key_Return);
        QCoreApplication::processEvents();
        QVERIFY(sheet->isVisible());
        QVERIFY(api_.types.empty());
        QVERIFY(tvx::test::leaveSheet(sheet, way, "BScancelBurnOptionsButton"));
        QCoreApplication::processEvents();
        QVERIFY(!sheet->isVisible());
        QVERIFY(!ctl_->busy());
        QVERIFY(api_.types.empty());
        QVERIFY(drive(writer)->writeRecord().cueSheets.empty());
        QVERIFY(drive(writer)->writeRecord().events.empty());
        for (int d = 0; d < 2; ++d) QCOMPARE(g_updatedDeviceList->statusOfDevice(ref(d)), 0u);
        QVERIFY(find<QWidget>(win_, "layoutBurnOptionsButton")->isEnabled());
    }

    // A disc whose track 2's pregap holds sound, with a catalog number and an ISRC, copied from a
    // drive: session at once as it is, with nothing to tell; to a drive that writes it track at once
    // the options sheet names, before Burn, the pregap's sound going at the end of track 1 and the
    // codes left out, and the copy holds every sample in its order.
    void aDriveCopyTellsWhatTrackAtOnceMovesAndLeavesOut_data() {
        QTest::addColumn<bool>("sao");
        QTest::newRow("session at once") << true;
        QTest::newRow("track at once") << false;
    }
    void aDriveCopyTellsWhatTrackAtOnceMovesAndLeavesOut() {
        QFETCH(bool, sao);
        dir_->write("one.pcm", tone(400, 440));
        dir_->write("gap.pcm", tone(150, 1000));
        dir_->write("two.pcm", tone(300, 660));
        startMachine({}, R"({"drives": [
          {"device": "sr0", "vendor": "TVXSIM", "product": "DVD-RW SIMWRITER", "medium": {"type": "blank-cd-r"}},
          {"device": "sr1", "vendor": "TVXSIM", "product": "DVD-RW SIMWRITER", "sessionAtOnceCDRW": false,
           "medium": {"type": "blank-cd-rw"}},
          {"device": "sr2", "vendor": "TVXSIM", "product": "DVD-RW SIMWRITER",
           "medium": {"type": "cd-r", "mcn": "0123456789012", "sessions": [{"tracks": [
             {"audio": true, "file": "one.pcm", "isrc": "DEXYZ2600001"},
             {"audio": true, "file": "two.pcm", "pregapFile": "gap.pcm"}]}]}}]})");
        openWindow();
        chooseSource(ref(2));
        const int to = sao ? 0 : 1;
        chooseDestination(ref(to));
        setToDiskFirst(false);
        press();
        QDialog* sheet = shownSheet(win_, "burnOptionSheet");
        QVERIFY(sheet);
        auto* notice = find<QLabel>(sheet, "BSnoticeField");
        const QStringList notes = {
            "The copy is written track at once, and the drive writes a silent gap of its own before each "
            "track: the sound in the pregap of track 2 is written at the end of the track before it, every "
            "sample in its order, and the tracks behind start later.",
            "The copy is written track at once, which carries no catalog number, ISRCs or index points "
            "after INDEX 01; not written: the source's catalog number 0123456789012 and ISRC of track 1."};
        for (const QString& note : notes)
            QVERIFY2(notice->text().split('\n').contains(note) != sao, qPrintable(notice->text()));
        if (!sao) QVERIFY(tvx::test::saveShot(sheet, tvx::test::shotFolder() + "/copy-options-pregap.png"));
        QVERIFY(click(win_, "BSburnDiscButton"));
        finishBurn();
        if (QTest::currentTestFailed()) return;
        // Session at once the copy is the source sector for sector; track at once track 1 holds its
        // tone and then the pregap's.
        const QString out = exportOf(to, "dst");
        if (sao) {
            QFile a(exportOf(2, "src") + "/disc.bin"), b(out + "/disc.bin");
            QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
            QVERIFY(a.readAll() == b.readAll());
            return;
        }
        QFile one(out + "/track01.pcm");
        QVERIFY(one.open(QIODevice::ReadOnly));
        const QByteArray got = one.readAll();
        const std::string want = tone(400, 440) + tone(150, 1000);
        QVERIFY(got.size() >= qsizetype(want.size()));
        QVERIFY(got.left(qsizetype(want.size())) == QByteArray::fromStdString(want));
    }

    // A .cue holding a catalog number and ISRCs, copied to an image file (no options sheet): the
    // window names what the image leaves out, in tvx-burn's words, before anything is written.
    // Cancel, Escape and the close box end the attempt with no image and no burn; Continue copies.
    // A source without codes is copied at once, asking nothing.
    void anImageCopyNamesTheCodesItLeavesOutFirst() {
        startMachine();
        dir_->write("codes.bin", tone(400, 440) + tone(300, 660));
        dir_->write(
            "codes.cue",
            "CATALOG 0123456789012\nFILE \"codes.bin\" BINARY\n  TRACK 01 AUDIO\n    ISRC DEXYZ2600001\n"
            "    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    ISRC USABC2612345\n    INDEX 01 00:05:25\n");
        dir_->write("plain.bin", tone(400, 440) + tone(300, 660));
        dir_->write("plain.cue",
                    "FILE \"plain.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n"
                    "    INDEX 01 00:05:25\n");
        openWindow();
        chooseImageSource(QString::fromStdString(dir_->file("codes.cue")));
        const QString image = QString::fromStdString(dir_->file("copy.kcd"));
        chooseImageWriter(image);
        const QString note =
            "A .kcd image keeps no catalog number, ISRCs, track flags or index points after INDEX 01; not "
            "written: the source's catalog number 0123456789012 and ISRCs of tracks 1 and 2.";
        const std::vector<std::pair<const char*, std::function<void(tvx::appkit::Alert*)>>> ways = {
            {"Cancel", [](tvx::appkit::Alert* a) { QVERIFY(click(a, "Cancel")); }},
            {"Escape", [](tvx::appkit::Alert* a) { tvx::test::pressEscape(a); }},
            {"close box", [](tvx::appkit::Alert* a) { tvx::test::closeFrame(a); }},
            {"Continue", [](tvx::appkit::Alert* a) { QVERIFY(click(a, "Continue")); }},
        };
        for (const auto& [name, answer] : ways) {
            const std::size_t creates = api_.types.size();
            press();
            tvx::appkit::Alert* asked = tvx::test::alertOn(win_);
            QVERIFY2(asked, name);
            QCOMPARE(asked->property("tvxMessageKey").toString(), QStringLiteral("Image Copy Leaves Out"));
            QVERIFY2(asked->informativeText().split('\n').contains(note),
                     qPrintable(asked->informativeText()));
            QVERIFY(!shownSheet(win_, "burnOptionSheet"));
            QCOMPARE(api_.types.size(), creates);
            QVERIFY(!QFileInfo::exists(image));
            if (std::string(name) == "Cancel")
                QVERIFY(tvx::test::saveShot(asked, tvx::test::shotFolder() + "/copy-image-codes.png"));
            answer(asked);
            QCoreApplication::processEvents();
            if (std::string(name) == "Continue") break;
            QVERIFY2(!currentAlert(), name);
            QCOMPARE(api_.types.size(), creates);
            QVERIFY2(!ctl_->busy(), name);
            QVERIFY2(!QFileInfo::exists(image), name);
            QVERIFY(find<QWidget>(win_, "layoutBurnOptionsButton")->isEnabled());
        }
        QCOMPARE(api_.types.back(), 0x30Au);
        finishBurn();
        QVERIFY(QFileInfo::exists(image));

        // Without codes: the copy starts at the press.
        chooseImageSource(QString::fromStdString(dir_->file("plain.cue")));
        const QString plain = QString::fromStdString(dir_->file("plain-copy.kcd"));
        chooseImageWriter(plain);
        const std::size_t creates = api_.types.size();
        pressHeld();
        QVERIFY(!currentAlert());
        QCOMPARE(api_.types.size(), creates + 1);
        finishHeldBurn();
        QVERIFY(QFileInfo::exists(plain));
    }

    // The source drive fails to read a block of the data track during a copy straight across: the
    // result sheet names the unread track and the drive's sense, and both drives are ready again.
    void aSourceReadFaultGivesBurnError() {
        startMachine(R"(, "faults": [{"opcode": 190, "count": -1, "key": 3, "asc": 17, "ascq": 5,
                                      "firstLba": 100, "lastLba": 100}])");
        openWindow();
        chooseSource(ref(1));
        chooseDestination(ref(0));
        setToDiskFirst(false);
        press();
        QVERIFY(shownSheet(win_, "burnOptionSheet"));
        QVERIFY(click(win_, "BSburnDiscButton"));
        runToResult();
        QCOMPARE(tvx::test::resultText(win_), tvx::appkit::guiMsg("Burn Error"));
        QCOMPARE(text("ASErrorTitleField"),
                 tvx::appkit::localizedString("EngineErrorMsgs", QString::number(kBP_ErrProducer)));
        const MMC_SenseData sense{3, 0x11, 5};
        char senseText[kSCS_MinTextBuffer] = {};
        SCS_GetStringFromSense(&sense, senseText);
        QCOMPARE(text("ASErrorMsgField"), QString::fromUtf8(senseText));
        QVERIFY(click(win_, "ASOkButton"));
        QVERIFY(!ctl_->busy());
        QCOMPARE(g_updatedDeviceList->statusOfDevice(ref(0)), 0u);
        QCOMPARE(g_updatedDeviceList->statusOfDevice(ref(1)), 0u);
    }

    // A copy ending with the longest of the engine's error texts and a drive's sense, in the window
    // shrunk as far as it goes: the result sheet lies within the window's width, every text wrapped
    // whole in it, none cut.
    void aResultWrapsItsLongestTextWithinTheSmallestWindow() {
        QString longest;
        int code = 0;
        for (int c = -1000; c >= -1999; --c)
            if (tvx::appkit::tableHasKey("EngineErrorMsgs", QString::number(c)) &&
                tvx::appkit::localizedString("EngineErrorMsgs", QString::number(c)).size() > longest.size()) {
                code = c;
                longest = tvx::appkit::localizedString("EngineErrorMsgs", QString::number(c));
            }
        QVERIFY(longest.size() > 150);
        startMachine();
        openWindow();
        chooseSource(ref(1));
        chooseDestination(ref(0));
        setToDiskFirst(false);
        win_->resize(win_->minimumSize());
        QTRY_COMPARE(win_->size(), win_->minimumSize());
        pressHeld();
        QVERIFY(click(win_, "BSburnDiscButton"));
        BP_RuntimeSharedData* st = api_.lastStatus;
        QVERIFY(st);
        st->curSense = MMC_SenseData{3, 0x11, 5};
        st->errorCode = code;
        st->bReadThreadDone = true;
        st->bWriteThreadDone = true;
        st->bForceQuit = true;
        runToResult();
        QDialog* sheet = shownSheet(win_, "alertSheet");
        QVERIFY(sheet);
        QCOMPARE(text("ASErrorTitleField"), longest);
        QVERIFY(!text("ASErrorMsgField").isEmpty());
        QVERIFY(
            tvx::test::saveShotWithSheet(win_, sheet, tvx::test::shotFolder() + "/copy-result-longest.png"));
        const QStringList faults = tvx::test::sheetFaults(win_, sheet);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
        QVERIFY(click(win_, "ASOkButton"));
        QVERIFY(!ctl_->busy());
    }

    // The source drive cannot read the last 2 blocks of the last audio track, even slowly: they are
    // written as silence, and the result is no plain "Burn Complete" but says so, with the warning
    // icon, on every road (the read into a temporary image tells it with the copy's result).
    void blocksWrittenAsSilenceAreTold_data() {
        QTest::addColumn<QString>("road");
        for (const char* r : {"to an image", "drive to drive", "to disk first"}) QTest::newRow(r) << r;
    }
    void blocksWrittenAsSilenceAreTold() {
        QFETCH(QString, road);
        startMachine();
        const auto medium = drive(1)->mediumSnapshot();
        QVERIFY(medium && medium->tracks.size() == 3);
        const std::int32_t end = medium->tracks[2].end();
        tvx::simdrive::DriveFault f;
        f.opcode = 0xBE;
        f.count = -1;
        f.key = 3;
        f.asc = 0x11;
        f.ascq = 5;
        f.ranged = true;
        f.firstLba = end - 2;
        f.lastLba = end - 1;
        drive(1)->addFault(f);
        openWindow();
        chooseSource(ref(1));
        if (road == "to an image") {
            chooseImageWriter(QString::fromStdString(dir_->file("copy.kcd")));
            press();
        } else {
            chooseDestination(ref(0));
            setToDiskFirst(road == "to disk first");
            press();
            if (road == "to disk first") runPhaseOne();
            QVERIFY(shownSheet(win_, "burnOptionSheet"));
            QVERIFY(click(win_, "BSburnDiscButton"));
        }
        runToResult();
        QCOMPARE(tvx::test::resultText(win_), tvx::appkit::guiMsg("Burn Complete With Warnings"));
        QVERIFY(
            text("ASDetailField")
                .contains("2 blocks at the end of track 3 could not be read and were written as silence"));
        QVERIFY(find<QLabel>(win_, "ASIconView")->isVisible());
        QCOMPARE(text("ASErrorTitleField"), tvx::appkit::guiMsg("No Errors"));
        if (const QByteArray dir = qgetenv("TVX_LOOKS_DIR"); !dir.isEmpty() && road == "drive to drive")
            shownSheet(win_, "alertSheet")
                ->grab()
                .save(QString::fromUtf8(dir) + "/copy-result-unread-tail.png");
        QVERIFY(click(win_, "ASOkButton"));
        QVERIFY(!ctl_->busy());
        // The next copy, read whole, is a plain success again.
        drive(1)->clearFaults();
        if (road == "to an image") {
            chooseImageWriter(QString::fromStdString(dir_->file("again.kcd")));
            press();
            finishBurn();
        }
    }

    // The window made small for a copy's progress, and later at its least size, shows every text
    // whole and no two controls on top of each other.
    void nothingOverlapsWhenSmall_data() {
        QTest::addColumn<bool>("toImage");
        QTest::addColumn<bool>("deep");
        QTest::newRow("drive to image") << true << false;
        QTest::newRow("drive to an image in a deep folder") << true << true;
        QTest::newRow("drive to drive") << false << false;
    }
    void nothingOverlapsWhenSmall() {
        QFETCH(bool, toImage);
        QFETCH(bool, deep);
        startMachine();
        openWindow();
        chooseSource(ref(1));
        if (toImage) {
            // However deep its folder, the image's path leaves the window its size.
            const std::string folder =
                deep ? dir_->mkdir(std::string(100, 'd') + "/" + std::string(100, 'e')) + "/"
                     : dir_->path() + "/";
            chooseImageWriter(QString::fromStdString(folder + "copy.kcd"));
        } else {
            chooseDestination(ref(0));
            setToDiskFirst(false);
        }
        QVERIFY2(tvx::test::layoutFaults(win_).isEmpty(),
                 qPrintable(tvx::test::layoutFaults(win_).join('\n')));
        const QSize large = win_->size();
        pressHeld();
        if (!toImage) QVERIFY(click(win_, "BSburnDiscButton"));
        QVERIFY(ctl_->busy());
        tvx::test::fire(ctl_, "burnTimer");
        QCoreApplication::processEvents();
        look(deep ? "copy-small-deep-image" : toImage ? "copy-small-image" : "copy-small-drive");
        QVERIFY2(win_->width() < large.width() && win_->height() < large.height(),
                 qPrintable(QString("%1x%2").arg(win_->width()).arg(win_->height())));
        QStringList faults = tvx::test::layoutFaults(win_);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
        // The source busy with the copy still names the disc being read.
        QCOMPARE(text("srcDiscTypeField"), tvx::appkit::guiMsg("Drive Busy"));
        QVERIFY2(text("srcDiscSizeField").startsWith(tvx::appkit::guiMsg("Mixed Mode Disc")),
                 qPrintable(text("srcDiscSizeField")));
        QCOMPARE(text("sessionTrackField"),
                 tvx::appkit::formatString(tvx::appkit::guiMsg("Session/Track Format"), {1LL, 3LL}));
        finishHeldBurn();
        QCOMPARE(win_->size(), large);
        win_->resize(win_->minimumSize());
        QCoreApplication::processEvents();
        QCOMPARE(win_->size(), win_->minimumSize());
        look(deep ? "copy-least-deep-image" : toImage ? "copy-least-image" : "copy-least-drive");
        faults = tvx::test::layoutFaults(win_);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
    }

    // One drive: the disc is read and ejected; a written disc is refused; a blank one takes the copy.
    void singleDrive() {
        startMachine({}, R"({"drives": [{"device": "sr0", "vendor": "TVXSIM", "product": "DVD-RW SIMWRITER",
            "medium": {"type": "cd-r", "sessions": [{"tracks": [
              {"file": "data.bin"}, {"audio": true, "file": "tone1.pcm"}, {"audio": true, "file": "tone2.pcm"}]}],
              "cdText": [{"title": "Copy Source", "performer": "Torvane Players"},
                         {"title": "Data"}, {"title": "Low Tone"}, {"title": "High Tone"}]}}]})");
        openWindow();
        const DC_DeviceRef sr0 = ref(0);
        chooseSource(sr0);
        chooseDestination(sr0);
        const QString disc = text("srcDiscSizeField");
        QVERIFY(!toDiskFirst()->isEnabled());
        QVERIFY(toDiskFirst()->isChecked());
        const QString first = exportOf(0, "first");
        const tvx::simdrive::SimMedium written = *drive(0)->mediumSnapshot();
        press();
        QCOMPARE(text("PSTitleField"), tvx::appkit::guiMsg("Copying Data To Disc"));
        shot("copy-read-progress");
        // The read into the temporary image ejects the disc once read.
        QVERIFY(!api_.given.empty() && api_.last().bEjectSrcAfterRead);
        QCOMPARE(api_.last().dstDevice, kImageWriterRef);
        QCOMPARE(api_.last().srcDevice, sr0);
        runPhaseOne();
        QVERIFY(drive(0)->trayOpen());
        QVERIFY(shownSheet(win_, "PSWaitWindow"));
        QCOMPARE(text("PSWaitTextField"), tvx::appkit::guiMsg("Insert Blank Disc"));
        // The source is still the disc that was read, not the cache file it went into.
        QCOMPARE(text("srcDiscSizeField"), disc);
        shot("blank-disc-wait");
        QVERIFY(ctl_->busy());
        QVERIFY(!win_->close());
        closeAlert();
        drive(0)->insertMedium(written, true);
        tvx::test::SimMachine::pump();
        QVERIFY(tvx::test::fire(ctl_, "waitForDriveTimer"));
        QCOMPARE(text("PSWaitTextField"), tvx::appkit::guiMsg("Insert Blank Media"));
        QVERIFY(drive(0)->trayOpen());
        drive(0)->insertMedium(tvx::simdrive::blankCDR(), true);
        tvx::test::SimMachine::pump();
        QVERIFY(tvx::test::fire(ctl_, "waitForDriveTimer"));
        QVERIFY(shownSheet(win_, "burnOptionSheet"));
        QVERIFY(find<QCheckBox>(win_, "BSsaoSwitch")->isChecked());
        QVERIFY(find<QPushButton>(win_, "BSburnDiscButton")->isDefault());
        QVERIFY(click(win_, "BSburnDiscButton"));
        QCOMPARE(api_.types, std::vector<std::uint32_t>({0x30A, 0x40A}));
        finishBurn();
        if (QTest::currentTestFailed()) return;
        QCOMPARE(sourcePopUp()->currentIndex(), g_updatedDeviceList->getIndexOfDeviceByRef(sr0));
        checkNoTempFiles();
        checkSameDisc(first, exportOf(0, "second"));
    }

    // Shrunk as far as it goes, the window holds each sheet of a one-drive copy whole: the read's,
    // the wait for a blank disc, the options, the progress and the result each lie within its width,
    // hanging from its top, with nothing in their margins.
    void theSheetsLieWithinTheSmallestWindow() {
        startMachine({}, R"({"drives": [{"device": "sr0", "vendor": "TVXSIM", "product": "DVD-RW SIMWRITER",
            "medium": {"type": "cd-r", "sessions": [{"tracks": [
              {"file": "data.bin"}, {"audio": true, "file": "tone1.pcm"}, {"audio": true, "file": "tone2.pcm"}]}]}}]})");
        openWindow();
        chooseSource(ref(0));
        chooseDestination(ref(0));
        win_->resize(win_->minimumSize());
        QTRY_COMPARE(win_->size(), win_->minimumSize());
        QStringList faults;
        const auto check = [&](const char* name) {
            QCoreApplication::processEvents();
            QDialog* sheet = shownSheet(win_, name);
            if (!sheet) {
                faults << QStringLiteral("%1 is not up").arg(name);
                return;
            }
            if (!qEnvironmentVariableIsEmpty("TVX_TEST_SHOTS") && QTest::qWaitForWindowExposed(sheet)) {
                win_->repaint();
                sheet->repaint();
                shot(QStringLiteral("copy-least-") + name);
            }
            faults << tvx::test::sheetFaults(win_, sheet);
        };
        press();
        check("PSWindow");
        runPhaseOne();
        check("PSWaitWindow");
        drive(0)->insertMedium(tvx::simdrive::blankCDR(), true);
        tvx::test::SimMachine::pump();
        QVERIFY(tvx::test::fire(ctl_, "waitForDriveTimer"));
        check("burnOptionSheet");
        api_.holdBurn = true;
        QVERIFY(click(win_, "BSburnDiscButton"));
        check("progressSheet");
        QCOMPARE(api_.startHeld(), tvx::kNoErr);
        runToResult();
        check("alertSheet");
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
        QVERIFY(click(win_, "ASOkButton"));
        QVERIFY(!ctl_->busy());
    }

    // The wait for a blank disc after a one-drive copy read its source: a drive that answers READ
    // DISC INFORMATION with "not ready" or a disc change is waited for; one that answers with an
    // error ends the attempt with an alert naming the command and the sense, the window at rest.
    void aDriveWaitThatErrsEndsTheAttempt_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("asc");
        QTest::addColumn<int>("ascq");
        QTest::addColumn<bool>("ends");
        QTest::newRow("unable to recover the table of contents") << 3 << 0x57 << 0 << true;
        QTest::newRow("hardware failure") << 4 << 0x44 << 0 << true;
        QTest::newRow("invalid field") << 5 << 0x24 << 0 << true;
        QTest::newRow("becoming ready") << 2 << 0x04 << 1 << false;
        QTest::newRow("a disc changed") << 6 << 0x28 << 0 << false;
    }
    void aDriveWaitThatErrsEndsTheAttempt() {
        QFETCH(int, key);
        QFETCH(int, asc);
        QFETCH(int, ascq);
        QFETCH(bool, ends);
        startMachine({}, R"({"drives": [{"device": "sr0", "vendor": "TVXSIM", "product": "DVD-RW SIMWRITER",
            "medium": {"type": "cd-r", "sessions": [{"tracks": [{"file": "data.bin"}]}]}}]})");
        openWindow();
        chooseSource(ref(0));
        chooseDestination(ref(0));
        press();
        runPhaseOne();
        QVERIFY(shownSheet(win_, "PSWaitWindow"));
        tvx::simdrive::DriveFault f;
        f.opcode = 0x51;
        f.count = -1;
        f.key = std::uint8_t(key);
        f.asc = std::uint8_t(asc);
        f.ascq = std::uint8_t(ascq);
        drive(0)->addFault(f);
        drive(0)->insertMedium(tvx::simdrive::blankCDR(), true);
        tvx::test::SimMachine::pump();
        QVERIFY(tvx::test::fire(ctl_, "waitForDriveTimer"));
        if (!ends) {
            QVERIFY(shownSheet(win_, "PSWaitWindow"));
            QVERIFY(tvx::test::timer(ctl_, "waitForDriveTimer"));
            QVERIFY(ctl_->busy());
            drive(0)->clearFaults();
            QVERIFY(tvx::test::fire(ctl_, "waitForDriveTimer"));
            QVERIFY(shownSheet(win_, "burnOptionSheet"));
            QVERIFY(click(win_, "BScancelBurnOptionsButton"));
            QVERIFY(!ctl_->busy());
            checkNoTempFiles();
            return;
        }
        QVERIFY(!shownSheet(win_, "PSWaitWindow"));
        QVERIFY(!tvx::test::timer(ctl_, "waitForDriveTimer"));
        const tvx::appkit::Alert* alert = currentAlert();
        QVERIFY(alert);
        QCOMPARE(alert->property("tvxErrorCode").toInt(), int(kBW_ErrDiscInfoWait));
        QVERIFY2(alert->text().contains("READ DISC INFORMATION"), qPrintable(alert->text()));
        const MMC_SenseData sense{std::uint8_t(key), std::uint8_t(asc), std::uint8_t(ascq)};
        char senseText[kSCS_MinTextBuffer] = {};
        SCS_GetStringFromSense(&sense, senseText);
        QCOMPARE(alert->informativeText(), QString::fromUtf8(senseText));
        closeAlert();
        QVERIFY(!ctl_->busy());
        QCOMPARE(g_updatedDeviceList->statusOfDevice(ref(0)), 0u);
        QVERIFY(destinationPopUp()->isEnabled());
        checkNoTempFiles();
    }

    // A DVD copied with one drive: read whole through a temporary image, then written over the
    // DVD+RW put in for it, which reads complete but is rewritten from its first block.
    void singleDriveDVDOntoAWrittenDVDPlusRW() {
        startMachine({}, R"({"drives": [{"device": "sr0", "vendor": "TVXSIM", "product": "DVD+RW SIMWRITER",
            "medium": {"type": "dvd-rom", "sessions": [{"tracks": [{"file": "data.bin"}]}]}}]})");
        openWindow();
        chooseSource(ref(0));
        chooseDestination(ref(0));
        press();
        runPhaseOne();
        QVERIFY(shownSheet(win_, "PSWaitWindow"));
        drive(0)->insertMedium(tvx::simdrive::dvdPlusRW(true), true);
        tvx::test::SimMachine::pump();
        QVERIFY(tvx::test::fire(ctl_, "waitForDriveTimer"));
        QVERIFY2(shownSheet(win_, "burnOptionSheet"), qPrintable(text("PSWaitTextField")));
        QVERIFY(click(win_, "BSburnDiscButton"));
        finishBurn();
        if (QTest::currentTestFailed()) return;
        QCOMPARE(api_.types, std::vector<std::uint32_t>({0x30A, 0x40A}));
        QCOMPARE(tvx::test::run(QString("cmp -n %1 '%2' '%3/track01.iso'")
                                    .arg(600 * 2048)
                                    .arg(QString::fromStdString(dir_->file("data.bin")), exportOf(0, "dst"))
                                    .toStdString()),
                 0);
        checkNoTempFiles();
    }

    // The speed test at 16x on a 300,000-block track read in 27-block reads that each take `delay`
    // ms on the fake clock: a slow source prompts for a lower speed, a quick or instant one does not.
    // Escape on the test's sheet stops the measuring (the copy goes on at the chosen speed); Escape
    // or the close box on the question gives the copy up, the drives ready again.
    void speedTest_data() {
        QTest::addColumn<int>("delay");
        QTest::addColumn<QString>("answer");
        QTest::newRow("30 ms, kept") << 30 << "keep";
        QTest::newRow("30 ms, updated") << 30 << "update";
        QTest::newRow("30 ms, lowered without asking") << 30 << "lower";
        QTest::newRow("30 ms, a USB destination keeps its speed") << 30 << "lower usb";
        QTest::newRow("30 ms, the question left with Escape") << 30 << "Escape";
        QTest::newRow("30 ms, the question left by its close box") << 30 << "close box";
        QTest::newRow("30 ms, the test stopped with Escape") << 30 << "stop";
        QTest::newRow("18 ms") << 18 << "";
        QTest::newRow("instant") << 0 << "";
    }
    void speedTest() {
        QFETCH(int, delay);
        QFETCH(QString, answer);
        const bool usb = answer == "lower usb";
        const bool leaves = answer == "Escape" || answer == "close box";
        const QString fault =
            delay
                ? QString(R"(, "faults": [{"opcode": 190, "count": -1, "delayMs": %1, "key": 0, "asc": 0}])")
                      .arg(delay)
                : QString();
        startMachine({}, QString(R"({"drives": [
          {"device": "sr0", "vendor": "TVXSIM", "product": "DVD-RW SIMWRITER", "interconnect": "%2",
           "medium": {"type": "blank-cd-r", "minutes": 80}},
          {"device": "sr1", "vendor": "TVXSIM", "product": "DVD-RW SIMWRITER", "interconnect": "ATAPI"%1,
           "medium": {"type": "cd-rom", "sessions": [{"tracks": [{"audio": true, "blocks": 300000}]}]}}]})")
                             .arg(fault, usb ? "USB" : "ATAPI"));
        tvx::gui::setBoolDefault(TVXTestSrcSpeedKey, true);
        tvx::gui::setIntDefault(TVXTestSrcPromptKey, answer.startsWith("lower") ? 1 : 0);
        tvx::gui::setIntDefault(TVXCacheSizeKey, 2048);
        openWindow();
        chooseSource(ref(1));
        chooseDestination(ref(0));
        setToDiskFirst(false);
        press();
        QVERIFY(shownSheet(win_, "burnOptionSheet"));
        // The user moves the slider to 16x.
        auto* slider = find<QSlider>(win_, "BSspeedSlider");
        QVERIFY2(slider->maximum() >= 8, qPrintable(QString::number(slider->maximum())));
        slider->setFocus();
        QTest::keyClick(slider, Qt::Key_End);
        while (slider->value() > 8) QTest::keyClick(slider, Qt::Key_Left);
        QCoreApplication::processEvents();
        QCOMPARE(text("BScurSpeedField"), QStringLiteral("16x"));
        QVERIFY(!find<QCheckBox>(win_, "BSrecommendedSwitch")->isChecked());
        api_.failBurn = true;  // the copy itself is not run: its settings tell the speed
        // The measuring may end before the test could look at its sheet: the sheet is watched as it
        // comes up (and, to stop the test, gets its Escape then).
        auto* measuring = find<QDialog>(win_, "SDSEvalWindow");
        QVERIFY(measuring);
        tvx::test::ShowWatch watch(measuring, answer == "stop");
        api_.given.clear();  // the settings are given only once a tick of the test's timer starts the copy
        QVERIFY(click(win_, "BSburnDiscButton"));
        QVERIFY(tvx::test::timer(ctl_, "SDSTimer"));
        QTRY_VERIFY_WITH_TIMEOUT(!measuring->isVisible(), 60000);
        QCOMPARE(watch.shown(), 1);
        QVERIFY(!machine_->loaded().backend->heldExclusively(machine_->loaded().paths.at(1)));
        QDialog* question = shownSheet(win_, "SDSResultsPanel");
        QCOMPARE(question != nullptr, answer == "keep" || answer == "update" || leaves);
        int expected = 16;
        if (question) {
            shot("speed-test-prompt");
            // Titled as the question it asks, not as the test that came before it.
            QCOMPARE(question->windowTitle(), tvx::appkit::guiMsg("Write Slower Question"));
            QCOMPARE(tvx::test::spokenName(question), question->windowTitle());
            QVERIFY(question->windowTitle() != measuring->windowTitle());
            QVERIFY(tvx::test::saveShot(question, tvx::test::shotFolder() + "/speed-question.png"));
            const QString asked = text("SDSUpdateField");
            bool found = false;
            int recommended = 0;
            for (int s = 12; s > 0 && !found; --s)
                if (asked == tvx::appkit::formatString(tvx::appkit::guiMsg("Update Source Speed to x speed"),
                                                       {(long long)s})) {
                    recommended = s;
                    found = true;
                }
            QVERIFY2(found, qPrintable(asked));
            if (leaves) {
                if (answer == "Escape")
                    tvx::test::pressEscape(question);
                else
                    tvx::test::closeFrame(question);
                QVERIFY(!question->isVisible());
                QVERIFY(!tvx::test::timer(ctl_, "SDSTimer"));
                QVERIFY(!ctl_->busy());
                for (int d : {0, 1}) QCOMPARE(g_updatedDeviceList->statusOfDevice(ref(d)), 0u);
                QVERIFY(find<QPushButton>(win_, "layoutBurnOptionsButton")->isEnabled());
                QCOMPARE(api_.types, std::vector<std::uint32_t>{});
                win_->close();
                QTRY_VERIFY(!ctl_);
                return;
            }
            QVERIFY(click(question, answer == "update" ? "SDSUpdateSpeedButton" : "SDSKeepSpeedButton"));
            if (answer == "update") expected = recommended;
        } else if (delay == 30 && answer == "lower") {
            // Taken without asking: the slider moves to the speed the source keeps fed.
            expected = text("BScurSpeedField").chopped(1).toInt();
            QVERIFY(expected > 0 && expected <= 12);
        }
        // A USB destination keeps the chosen speed; only taking it without asking moves the slider.
        if (usb) QCOMPARE(slider->value(), 8);
        // The timer is a real one: on a slow run its own tick may have started the copy while the
        // test waited for the measuring to end; otherwise the test's tick does.
        if (tvx::test::timer(ctl_, "SDSTimer")) QVERIFY(tvx::test::fire(ctl_, "SDSTimer"));
        QVERIFY(!tvx::test::timer(ctl_, "SDSTimer"));
        QCOMPARE(api_.types.back(), 0x50Au);
        QCOMPARE(api_.given.size(), 1u);
        QCOMPARE(int(api_.last().writeSpeed.factor()), expected);
        QTRY_VERIFY_WITH_TIMEOUT(shownSheet(win_, "alertSheet"),
                                 60000);  // the refused BP_Burn ended the copy
        QVERIFY(click(win_, "ASOkButton"));
        QVERIFY(!ctl_->busy());
    }

    // Refusals with their keys and one beep: nothing is created, no drive changes, no temporary file.
    void refusals() {
        startMachine({}, R"({"drives": [
          {"device": "sr0", "vendor": "TVXSIM", "product": "DVD-RW SIMWRITER", "medium": {"type": "blank-cd-r"}},
          {"device": "sr1", "vendor": "TVXSIM", "product": "DVD-RW SIMWRITER", "medium": {"type": "cd-r",
             "sessions": [{"tracks": [{"audio": true, "blocks": 3000}]}]}},
          {"device": "sr2", "vendor": "TVXSIM", "product": "DVD-RW SIMWRITER", "medium": {"type": "dvd-rom",
             "sessions": [{"tracks": [{"blocks": 2295104}]}]}},
          {"device": "sr3", "vendor": "TVXSIM", "product": "DVD-RW SIMWRITER", "medium": {"type": "blank-dvd-r"}},
          {"device": "sr4", "vendor": "TVXSIM", "product": "DVD-RW SIMWRITER", "medium": {"type": "cd-r",
             "appendable": true, "sessions": [{"tracks": [{"blocks": 300}]}]}},
          {"device": "sr5", "vendor": "TVXSIM", "product": "DVD-RW SIMWRITER",
             "medium": {"type": "blank-cd-r", "minutes": 74}},
          {"device": "sr6", "vendor": "TVXSIM", "product": "DVD-RW SIMWRITER", "medium": {"type": "cd-rom",
             "sessions": [{"tracks": [{"audio": true, "blocks": 345000}]}]}}]})");
        openWindow();
        struct Case {
            const char* what;
            int source;       // drive index
            int destination;  // drive index; -1 the image writer
            bool toDiskFirst;
            const char* title;
            const char* message;
            int error;
            bool ejects;
            bool sourceBusy;                        // another window took the source, unannounced yet
            const char* imageName = "refused.kcd";  // the image writer's file
        };
        const Case cases[] = {
            {"a", 1, 3, false, "Source/Destination Different", "Check Source Destination", 0, false, false},
            {"c", 0, -1, false, "Valid Source Not Selected", "Select Source Data", 0, false, false},
            {"g", 6, 1, false, "Media Is Closed", "Insert Writable Media", 0, true, false},
            {"h", 6, 4, false, "Media Not Blank", "Insert Blank Media", 0, true, false},
            {"i", 0, 5, false, "Valid Source Not Selected", "Select Source Data", 0, false, false},
            {"l", 6, 5, false, "Not Enough Space", "Not Enough Space In Destination", 0, false, false},
            {"DVD to an image", 2, -1, false, nullptr, nullptr, -1372, false, false},
            {"audio to an .iso", 6, -1, false, nullptr, nullptr, -1374, false, false, "refused.iso"},
            {"no volume with room", 6, 0, true, "Not Enough Space", "Not Enough Space In Hard Drive", 0,
             false, false},
            {"a busy source", 1, 0, false, "Drive Busy", "Source Device In Use", 0, false, true},
        };
        for (const Case& c : cases) {
            const QString image = QString::fromStdString(dir_->file(c.imageName));
            tempVolumeFree_ = QByteArray(c.what) == "no volume with room" ? 0 : 1ull << 40;
            tmpFolderMgr->refresh();
            if (drive(c.source)->trayOpen()) {  // an earlier case ejected it: the disc goes back in
                drive(c.source)->setTray(false);
                tvx::test::SimMachine::pump();
            }
            chooseSource(ref(c.source));
            if (c.destination < 0)
                chooseImageWriter(image);
            else
                chooseDestination(ref(c.destination));
            if (toDiskFirst()->isEnabled()) setToDiskFirst(c.toDiskFirst);
            if (c.sourceBusy) g_updatedDeviceList->updateStatus(ref(c.source), 3);
            const int beeps = tvx::appkit::Alert::beepCount();
            press();
            QVERIFY2(tvx::appkit::Alert::beepCount() == beeps + 1, c.what);
            const tvx::appkit::Alert* alert = currentAlert();
            QVERIFY2(alert, c.what);
            // The reason is told in the string tables' words, never by its key.
            if (c.error) {
                QVERIFY2(alert->property("tvxErrorCode").toInt() == c.error,
                         qPrintable(QString(c.what) + ": " + alert->text() + " " + alert->informativeText()));
                QVERIFY2(tvx::appkit::tableHasKey("EngineErrorMsgs", QString::number(c.error)), c.what);
            } else {
                QCOMPARE(alert->property("tvxMessageKey").toString() + "/" +
                             alert->property("tvxInformativeKey").toString(),
                         QString(c.title) + "/" + c.message);
                for (const char* key : {c.title, c.message})
                    QVERIFY2(tvx::appkit::tableHasKey("GUIMsgs", key), key);
            }
            QVERIFY2(api_.types.empty(), c.what);
            QVERIFY2(!ctl_->busy(), c.what);
            if (c.sourceBusy) g_updatedDeviceList->updateStatus(ref(c.source), 0);
            for (int d = 0; d < 7; ++d) QVERIFY2(g_updatedDeviceList->statusOfDevice(ref(d)) == 0, c.what);
            if (c.ejects) QVERIFY2(drive(c.destination)->trayOpen(), c.what);
            QVERIFY2(!QFileInfo::exists(image), c.what);
            checkNoTempFiles();
            closeAlert();
        }
    }

    // The source side: drops, an image that is none, session numbers, a vanished and a busy source.
    void theSourceSide() {
        startMachine({}, QString(R"({"drives": [
          {"device": "sr0", "vendor": "TVXSIM", "product": "DVD-RW SIMWRITER", "medium": {"type": "blank-cd-r"}},
          {"device": "sr1", "vendor": "TVXSIM", "product": "DVD-RW SIMWRITER", "medium": {"type": "cd-r",
             "sessions": [{"tracks": [{"audio": true, "blocks": 4500}, {"audio": true, "blocks": 751},
                                      {"audio": true, "blocks": 900}]},
                          {"tracks": [{"blocks": 1000}, {"blocks": 500}]}]}},
          {"device": "sr2", "vendor": "TVXSIM", "product": "DVD-RW SIMWRITER"}]})"));
        openWindow();
        chooseSource(ref(1));
        chooseDestination(ref(0));
        auto* table = find<QTableView>(win_, "cdCopyLayoutView");
        QAbstractItemModel* rows = table->model();
        QCOMPARE(rows->rowCount(), 5);
        // Session numbers on rows 0 and 3 only, whatever order the rows are drawn in.
        for (int r : {4, 2, 0, 3, 1, 3, 0})
            QCOMPARE(rows->index(r, 0).data().toString(), r == 0   ? QString("1")
                                                          : r == 3 ? QString("2")
                                                                   : QString());
        QCOMPARE(rows->index(0, 3).data().toString(), QStringLiteral("01:00:00"));
        QCOMPARE(rows->index(1, 3).data().toString(), QStringLiteral("00:10:01"));
        QCOMPARE(rows->index(3, 2).data().toString(), tvx::appkit::guiMsg("Track Data"));
        QCOMPARE(rows->index(3, 3).data().toString(), QStringLiteral("1000"));

        // A busy source keeps its rows but offers neither eject nor burn.
        g_updatedDeviceList->updateStatus(ref(1), 3);
        tvx::NotificationCenter::defaultCenter().post("TVX_DeviceStatusChangedNotification");
        QCOMPARE(text("srcDiscTypeField"), tvx::appkit::guiMsg("Drive Busy"));
        QCOMPARE(text("srcDiscSizeField"), QString());
        QCOMPARE(text("sessionTrackField"), tvx::appkit::guiMsg("No Sessions/Tracks"));
        QVERIFY(!find<QPushButton>(win_, "srcEjectButton")->isEnabled());
        QVERIFY(!find<QPushButton>(win_, "layoutBurnOptionsButton")->isEnabled());
        QCOMPARE(rows->rowCount(), 5);
        g_updatedDeviceList->updateStatus(ref(1), 0);

        // A source no longer connected gives the first item.
        chooseSource(ref(2));
        machine_->loaded().backend->unplugDrive(machine_->loaded().paths.at(2));
        tvx::test::SimMachine::pump();
        QTRY_COMPARE(sourcePopUp()->count(), 3);
        QCOMPARE(sourcePopUp()->currentIndex(), 0);
        QCOMPARE(sourcePopUp()->currentText(),
                 QString::fromStdString(g_updatedDeviceList->titleOfDriveByIndex(0, true)));
        chooseSource(ref(1));

        // The source's own Eject opens and closes its tray; a disc taken out by hand and another put
        // in reach the source side through the drive's own announcements.
        auto* burn = find<QPushButton>(win_, "layoutBurnOptionsButton");
        QVERIFY(burn->isEnabled());
        const QString discLine = text("srcDiscSizeField");
        QVERIFY(discLine.startsWith(tvx::appkit::guiMsg("CD Extra Disc")));
        QVERIFY(click(win_, "srcEjectButton"));
        tvx::test::SimMachine::pump();
        QVERIFY(drive(1)->trayOpen());
        QCOMPARE(text("srcDiscSizeField"), tvx::appkit::guiMsg("Tray Opened"));
        QVERIFY(!burn->isEnabled());
        QVERIFY(click(win_, "srcEjectButton"));
        tvx::test::SimMachine::pump();
        QVERIFY(!drive(1)->trayOpen());
        QTRY_COMPARE(text("srcDiscSizeField"), discLine);
        QCOMPARE(rows->rowCount(), 5);
        QVERIFY(burn->isEnabled());
        drive(1)->removeMedium();
        drive(1)->setTray(false);
        tvx::test::SimMachine::pump();
        QTRY_COMPARE(text("srcDiscSizeField"), tvx::appkit::guiMsg("No Disc"));
        QCOMPARE(text("sessionTrackField"), tvx::appkit::guiMsg("No Sessions/Tracks"));
        QCOMPARE(rows->rowCount(), 0);
        drive(1)->insertMedium(tvx::simdrive::blankCDR(), true);
        tvx::test::SimMachine::pump();
        QTRY_VERIFY2(text("srcDiscSizeField").startsWith(tvx::appkit::guiMsg("Blank Disc")),
                     qPrintable(text("srcDiscSizeField")));
        QCOMPARE(rows->rowCount(), 0);

        // Drops on the track table: the extension must be "kcd" exactly; a file that is no image is
        // refused by name and asks for one.
        const QString junk = QString::fromStdString(dir_->file("x.kcd"));
        dir_->write("x.kcd", std::string(200000, 'j'));
        dir_->write("X.KCD", std::string(200000, 'j'));
        const auto drop = [this](const QList<QUrl>& urls) { return dropOnTable(urls); };
        QVERIFY(!drop({QUrl::fromLocalFile(QString::fromStdString(dir_->file("X.KCD")))}));
        QCOMPARE(sourcePopUp()->currentIndex(), g_updatedDeviceList->getIndexOfDeviceByRef(ref(1)));
        QVERIFY(drop(
            {QUrl::fromLocalFile(junk), QUrl::fromLocalFile(QString::fromStdString(dir_->file("X.KCD")))}));
        QCOMPARE(sourcePopUp()->currentText(), tvx::appkit::guiMsg("CD Image Reader"));
        QCOMPARE(text("srcDiscSizeField"), tvx::appkit::guiMsg("Choose Image"));
        QVERIFY(!find<QPushButton>(win_, "layoutBurnOptionsButton")->isEnabled());
        const auto refused = [this] {
            return currentAlert() && currentAlert()->property("tvxMessageKey").toString() ==
                                         QStringLiteral("Image Refused Message");
        };
        QTRY_VERIFY(refused());
        tvx::test::closeSheets(win_);
        // Chosen in the panel, the same file stays the source but gives no disc to copy.
        answer_ = junk;
        QVERIFY(click(win_, "srcChangeImageButton"));
        QTRY_VERIFY(refused());
        tvx::test::closeSheets(win_);
        QCOMPARE(find<QLabel>(win_, "srcDiscSizeField")->toolTip(),
                 tvx::appkit::Workspace::abbreviateWithTilde(junk));
        QCOMPARE(text("sessionTrackField"), tvx::appkit::guiMsg("No Sessions/Tracks"));
        QCOMPARE(rows->rowCount(), 0);
        const int beeps = tvx::appkit::Alert::beepCount();
        press();
        QTRY_VERIFY(refused());
        QCOMPARE(tvx::appkit::Alert::beepCount(), beeps + 1);
        QVERIFY(currentAlert()->informativeText().startsWith("x.kcd: "));
        closeAlert();
    }

    // Images the engine cannot read, however they reach the window (its image panel, a drop on the
    // track table, a copy layout naming one, a document of its own): the alert on screen names the
    // file and the reason, and a press on Burn repeats it. Layout documents that cannot be opened
    // are told the same way, in the application's alert.
    void anUnreadableSourceIsToldByNameAndReason_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("reason");
        QTest::newRow("truncated .kcd, panel") << "panel"
                                               << "short.kcd"
                                               << "cut short";
        QTest::newRow("truncated .kcd, drop") << "drop"
                                              << "short.kcd"
                                              << "cut short";
        QTest::newRow("truncated .kcd, copy layout") << "layout"
                                                     << "short.kcd"
                                                     << "cut short";
        QTest::newRow("truncated .kcd, document") << "document"
                                                  << "short.kcd"
                                                  << "cut short";
        QTest::newRow(".cue without its .bin") << "panel"
                                               << "nobin.cue"
                                               << "gone.bin cannot be opened";
        QTest::newRow("empty .kcd") << "panel"
                                    << "empty.kcd"
                                    << "shorter than a disc image's header";
        QTest::newRow("garbage .iso") << "panel"
                                      << "garbage.iso"
                                      << "not a whole number of 2048-byte blocks";
        QTest::newRow("missing .kcd, copy layout") << "layout"
                                                   << "missing.kcd"
                                                   << "missing";
        QTest::newRow("missing .iso, copy layout") << "layout"
                                                   << "missing.iso"
                                                   << "missing";
        QTest::newRow("empty layout") << "open"
                                      << "empty.tvxd" << tvx::appkit::guiMsg("Layout File Empty");
        QTest::newRow("cut layout") << "open"
                                    << "damaged.tvxc" << tvx::appkit::guiMsg("Layout File Truncated");
        QTest::newRow("missing layout") << "open"
                                        << "missing.tvxa" << QString::fromUtf8(std::strerror(ENOENT));
    }
    void anUnreadableSourceIsToldByNameAndReason() {
        QFETCH(QString, how);
        QFETCH(QString, file);
        QFETCH(QString, reason);
        answer_.clear();
        startMachine();
        // A whole image of one data track, then cut short in its data.
        {
            CDImageFile image;
            QCOMPARE(image.Open(dir_->file("short.kcd").c_str(), true), 0);
            KCDSESSION session;
            session.alwaysOne = 1;
            session.kind = KCDSessionKindFromFormat(0x00, false);
            QCOMPARE(image.NewSession(&session), 0);
            KCDTRACK track;
            track.kind = KCDTrackKindFromMode(1);
            track.blockSize = 2048;
            QCOMPARE(image.NewTrack(&track), 0);
            const std::string blocks(300 * 2048, '\x5A');
            QCOMPARE(image.WriteData(blocks.data(), 300), 0);
            QCOMPARE(image.CloseTrack(), 0);
            QCOMPARE(image.CloseSession(), 0);
            QCOMPARE(image.Close(), 0);
            QCOMPARE(::truncate(dir_->file("short.kcd").c_str(), 200000), 0);
        }
        dir_->write("nobin.cue", "FILE \"gone.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
        dir_->write("empty.kcd", "");
        dir_->write("empty.tvxd", "");
        dir_->write("damaged.tvxc", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Sig");
        std::string garbage(300 * 1024 + 77, '\0');
        std::mt19937 random(7);
        for (char& c : garbage) c = char(random());
        dir_->write("garbage.iso", garbage);
        const QString path = QString::fromStdString(dir_->file(file.toStdString()));

        // The alert on screen: its message and its informative text, as shown.
        auto shownText = [](QWidget* alert) {
            QStringList lines;
            for (QLabel* l : alert->findChildren<QLabel*>())
                if (l->isVisible()) lines << l->text();
            return lines.join('\n');
        };
        auto expectNamed = [&](QWidget* alert) {
            QVERIFY2(alert && alert->isVisible(), "no alert on screen");
            const QString shown = shownText(alert);
            QVERIFY2(shown.contains(file), qPrintable(shown));
            QVERIFY2(shown.contains(reason), qPrintable(shown));
            QVERIFY2(!shown.contains(tvx::appkit::guiMsg("Valid Source Not Selected")), qPrintable(shown));
        };
        if (how == "open") {
            QVERIFY(!tvx::test::openFile(path));
            QWidget* alert = nullptr;
            QTRY_VERIFY((alert = QApplication::activeModalWidget()) != nullptr);
            expectNamed(alert);
            closeAlert();
            return;
        }
        if (how == "layout" || how == "document") {
            QString opened = path;
            if (how == "layout") {
                opened = QString::fromStdString(dir_->file("copy.tvxc"));
                LayoutFileIO record;
                record.SetSrcDevice(nullptr, nullptr, nullptr, path.toUtf8().constData());
                QFile f(opened);
                QVERIFY(f.open(QIODevice::WriteOnly));
                f.write(QByteArray::fromStdString(*record.XMLData()));
            }
            LayoutWindow* c = tvx::test::openFile(opened);
            QVERIFY(c);
            ctl_ = c;
            win_ = c->window();
        } else {
            openWindow();
            chooseSource(ref(1));
            if (how == "panel") {
                answer_ = path;
                QVERIFY(tvx::test::choose(sourcePopUp(), g_updatedDeviceList->indexOfCDImageReader()));
            } else {
                QVERIFY(dropOnTable({QUrl::fromLocalFile(path)}));
            }
        }
        QTRY_VERIFY(currentAlert());
        QCOMPARE(currentAlert()->property("tvxMessageKey").toString(),
                 QStringLiteral("Image Refused Message"));
        expectNamed(const_cast<tvx::appkit::Alert*>(currentAlert()));
        if (const QByteArray looks = qgetenv("TVX_LOOKS_DIR"); !looks.isEmpty())
            const_cast<tvx::appkit::Alert*>(currentAlert())
                ->grab()
                .save(QString::fromUtf8(looks) + "/refused-" +
                      QString(QTest::currentDataTag()).replace(' ', '-') + ".png");
        tvx::test::closeSheets(win_);
        // Told once, not again at every refresh of the source; a press on Burn tells it again.
        tvx::NotificationCenter::defaultCenter().post("TVX_DeviceStatusChangedNotification");
        QCoreApplication::processEvents();
        QVERIFY(!currentAlert());
        if (how != "drop" && !file.startsWith("missing")) {
            chooseDestination(ref(0));
            const int beeps = tvx::appkit::Alert::beepCount();
            QVERIFY(click(win_, "layoutBurnOptionsButton"));
            QTRY_VERIFY(currentAlert());
            QVERIFY(tvx::appkit::Alert::beepCount() > beeps);
            expectNamed(const_cast<tvx::appkit::Alert*>(currentAlert()));
            QVERIFY(api_.types.empty());
            tvx::test::closeSheets(win_);
        }
        // The window goes with its document: a later case must not meet its alerts.
        ctl_->document()->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Every ending of a run through a temporary image leaves the drives idle, the source restored
    // and no file of the run; the read's sheet and the wait's sheet end by Escape and by their close
    // box as by their Cancel.
    void everyEndingCleansUp_data() {
        QTest::addColumn<QString>("ending");
        for (const char* e : {"read cancel", "read Escape", "read close box", "read fault", "BP_Burn fails",
                              "wait cancel", "wait Escape", "wait close box", "options cancel",
                              "options Escape", "options close box", "completion"})
            QTest::newRow(e) << QString(e);
    }
    void everyEndingCleansUp() {
        QFETCH(QString, ending);
        QString faults;
        if (ending == "read fault")
            faults = R"(, "faults": [{"opcode": 190, "count": -1, "key": 3, "asc": 17}])";
        startMachine(faults);
        openWindow();
        const DC_DeviceRef sr1 = ref(1);
        const bool wait = ending.startsWith("wait");
        const bool read = ending.startsWith("read") && ending != "read fault";
        chooseSource(sr1);
        chooseDestination(wait ? sr1 : ref(0));
        api_.failBurn = ending == "BP_Burn fails";
        // A run that starts is held until the test has looked at it: a read left to run could end
        // before the test meets its sheet.
        api_.holdBurn = !api_.failBurn;
        press();
        const auto leave = [&](QDialog* sheet, const char* cancel) {
            QVERIFY(sheet);
            if (ending.endsWith("cancel"))
                QVERIFY(click(sheet, cancel));
            else if (ending.endsWith("Escape"))
                tvx::test::pressEscape(sheet);
            else
                tvx::test::closeFrame(sheet);
        };
        if (ending == "BP_Burn fails") {
            QVERIFY(!ctl_->busy());
            QVERIFY(currentAlert());
            closeAlert();
        } else {
            QVERIFY(ctl_->busy());
            if (read) leave(shownSheet(win_, "PSWindow"), "PSImageCancelButton");
            QCOMPARE(api_.startHeld(), tvx::kNoErr);
            runPhaseOne();
            if (ending == "read fault") {
                QVERIFY(currentAlert());
                closeAlert();
            } else if (wait) {
                leave(shownSheet(win_, "PSWaitWindow"), "PSWaitCancelButton");
                QVERIFY(!shownSheet(win_, "PSWaitWindow"));
                QCOMPARE(sourcePopUp()->currentText(), tvx::appkit::guiMsg("CD Image Reader"));
                QCOMPARE(text("srcDiscSizeField"), tvx::appkit::guiMsg("Choose Image"));
            } else if (ending.startsWith("options")) {
                leave(shownSheet(win_, "burnOptionSheet"), "BScancelBurnOptionsButton");
            } else if (!read) {
                QVERIFY(shownSheet(win_, "burnOptionSheet"));
                QVERIFY(click(win_, "BSburnDiscButton"));
                runToResult();
                QVERIFY(click(win_, "ASOkButton"));
            }
        }
        QVERIFY(!ctl_->busy());
        QVERIFY(!shownSheet(win_, "PSWindow"));
        QCOMPARE(g_updatedDeviceList->statusOfDevice(sr1), 0u);
        QCOMPARE(g_updatedDeviceList->statusOfDevice(ref(0)), 0u);
        if (!wait) QCOMPARE(sourcePopUp()->currentIndex(), g_updatedDeviceList->getIndexOfDeviceByRef(sr1));
        auto* burn = find<QPushButton>(win_, "layoutBurnOptionsButton");
        if (ending == "completion") {
            // The copy comes out of the drive: Burn waits for the tray to be closed.
            QVERIFY(drive(0)->trayOpen());
            QVERIFY(!burn->isEnabled());
            QVERIFY(click(win_, "layoutEjectButton"));
            tvx::test::SimMachine::pump();
        }
        // Burn is offered again, unless the source left is the image reader with no image.
        QCOMPARE(burn->isEnabled(), !wait);
        checkNoTempFiles();
        // A later ordinary copy keeps the source it was given (the faulty drive reads no copy).
        if (wait || ending == "read fault" || QTest::currentTestFailed()) return;
        api_.failBurn = false;
        chooseImageWriter(QString::fromStdString(dir_->file("later.kcd")));
        press();
        finishBurn();
        QCOMPARE(sourcePopUp()->currentIndex(), g_updatedDeviceList->getIndexOfDeviceByRef(sr1));
        // The window closes.
        win_->close();
        QTRY_VERIFY(!ctl_);
    }

    // A copy to an image the user cancels, or that fails, leaves no half image under the chosen name:
    // OK, Escape and the close box delete what it wrote; Keep Partial Image keeps it as
    // "copy.iso.part" (a cue sheet's track file as "copy.bin.part", our own format renamed as
    // partial), over nothing that was there. A finished copy offers no such choice and keeps its image.
    void aCancelledImageIsDeletedOrKeptAsPartial_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("ending");  // "cancel", or "read fault" of the source drive
        QTest::addColumn<QString>("taken");   // a file already named as the first partial name
        QTest::addColumn<QStringList>("kept");
        QTest::newRow("OK") << "OK"
                            << "kcd"
                            << "cancel" << QString() << QStringList();
        QTest::newRow("Escape") << "Escape"
                                << "cue"
                                << "cancel" << QString() << QStringList();
        QTest::newRow("close box") << "close box"
                                   << "iso"
                                   << "cancel" << QString() << QStringList();
        QTest::newRow("OK after a read fault") << "OK"
                                               << "cue"
                                               << "read fault" << QString() << QStringList();
        QTest::newRow("keep") << "keep"
                              << "kcd"
                              << "cancel" << QString() << QStringList{"copy (partial).kcd"};
        QTest::newRow("keep an .iso") << "keep"
                                      << "iso"
                                      << "cancel" << QString() << QStringList{"copy.iso.part"};
        QTest::newRow("keep a cue sheet after a read fault")
            << "keep"
            << "cue"
            << "read fault" << QString() << QStringList{"copy.bin.part"};
        // A file that had the kept name of our own format stays as it was.
        QTest::newRow("keep, its first name taken")
            << "keep"
            << "kcd"
            << "cancel"
            << "copy (partial).kcd" << QStringList{"copy (partial 2).kcd"};
    }
    void aCancelledImageIsDeletedOrKeptAsPartial() {
        QFETCH(QString, answer);
        QFETCH(QString, extension);
        QFETCH(QString, ending);
        QFETCH(QString, taken);
        QFETCH(QStringList, kept);
        startMachine(ending == "read fault"
                         ? R"(, "faults": [{"opcode": 190, "count": -1, "key": 3, "asc": 17, "ascq": 5,
                                            "firstLba": 2400, "lastLba": 2400}])"
                         : QString());
        openWindow();
        // An .iso holds one data track: its source is an .iso of the data track.
        const QString folder = QString::fromStdString(dir_->mkdir("images"));
        if (extension == "iso") {
            QVERIFY(QFile::copy(QString::fromStdString(dir_->file("data.bin")),
                                QString::fromStdString(dir_->file("source.iso"))));
            chooseImageSource(QString::fromStdString(dir_->file("source.iso")));
        } else {
            chooseSource(ref(1));
        }
        const QString image = folder + "/copy." + extension;
        if (!taken.isEmpty()) dir_->write("images/" + taken.toStdString(), "old");
        chooseImageWriter(image);
        // Cancel is pressed once the image holds blocks (a Cancel pressed at once could meet a run
        // that has written nothing yet: nothing to keep); should the machine be fast enough to get
        // further first, the engine stops the copy at block 300 as a Cancel pressed then would.
        if (ending == "cancel") api_.stopAfterBlocks = 300;
        press();
        QDialog* progress = shownSheet(win_, "progressSheet");
        QVERIFY(progress);
        if (ending == "cancel") {
            const auto written = [&] {
                for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden))
                    if (f.size() > (extension == "kcd" ? 93774 : 0)) return true;
                return false;
            };
            QVERIFY(QTest::qWaitFor(written, 20000));
            QVERIFY(click(progress, "PSburnProgressCancelButton"));
        }
        runToResult();
        api_.stopAfterBlocks = 0;
        QCOMPARE(tvx::test::resultText(win_),
                 tvx::appkit::guiMsg(ending == "cancel" ? "Burn Cancelled" : "Burn Error"));
        QVERIFY(text("ASDetailField").contains(tvx::appkit::guiMsg("Partial Image Note")));
        auto* keep = find<QPushButton>(win_, "ASKeepPartialButton");
        QVERIFY(keep->isVisible());
        QCOMPARE(keep->text(), tvx::appkit::guiMsg("Keep Partial Image"));
        shot("cancelled-image-result");
        // Until the answer, nothing is under the chosen name.
        QVERIFY(extension == "kcd" || !QFile::exists(image));
        QDialog* result = shownSheet(win_, "alertSheet");
        if (answer == "OK")
            QVERIFY(click(result, "ASOkButton"));
        else if (answer == "Escape")
            tvx::test::pressEscape(result);
        else if (answer == "close box")
            tvx::test::closeFrame(result);
        else
            QVERIFY(click(keep));
        QVERIFY(!result->isVisible());
        QVERIFY(!ctl_->busy());
        QVERIFY(find<QPushButton>(win_, "layoutBurnOptionsButton")->isEnabled());
        QVERIFY(find<QPushButton>(win_, "layoutChangeImageButton")->isEnabled());
        QStringList expected = kept;
        if (!taken.isEmpty()) expected << taken;
        expected.sort();
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
        if (!taken.isEmpty()) {
            QFile old(folder + "/" + taken);
            QVERIFY(old.open(QIODevice::ReadOnly));
            QCOMPARE(old.readAll(), QByteArray("old"));
        }
        if (kept.contains("copy.iso.part")) {
            // The blocks written before the cancel, as the source holds them.
            const qint64 n = QFileInfo(folder + "/copy.iso.part").size();
            QVERIFY(n > 0 && n % 2048 == 0);
            QCOMPARE(tvx::test::run(QString("cmp -n %1 '%2' '%3/copy.iso.part'")
                                        .arg(n)
                                        .arg(QString::fromStdString(dir_->file("data.bin")), folder)
                                        .toStdString()),
                     0);
        }
        if (kept.contains("copy.bin.part")) QVERIFY(QFileInfo(folder + "/copy.bin.part").size() > 0);
        if (!kept.isEmpty() && kept.front().endsWith(".kcd") && tvx::test::onPath("python3"))
            QCOMPARE(sh("python3 " TVX_SOURCE_DIR "/tools/kcd_dump.py '" + folder + "/" + kept.front() +
                        "' | python3 -c 'import json,sys; "
                        "print(json.load(sys.stdin)[\"complete\"])'")
                         .trimmed(),
                     QStringLiteral("False"));
        if (ending != "cancel") return;

        // The same copy to its end (the source reads on at once now) keeps its image and offers
        // nothing to keep.
        chooseImageWriter(image);
        press();
        runToResult();
        QVERIFY(!find<QPushButton>(win_, "ASKeepPartialButton")->isVisible());
        QVERIFY(click(win_, "ASOkButton"));
        QVERIFY(QFileInfo(image).size() > 0);
        QCOMPARE(QFile::exists(image + ".part"), kept.contains("copy.iso.part"));
    }

    // An image the manager put on another volume than the cache volume is its to remove.
    void anImageOnAnotherVolumeIsLeftToTheManager() {
        const std::string other = std::string(dir_->mkdir("vol2"));
        volumeSetUp_ = [other](TempFolderMgr::Options& t) {
            t.source.mounts = [other] {
                return std::vector<tvx::files::MountEntry>{{"/dev/fake2", other, "ext4", false}};
            };
            t.source.device = [other](const std::string& path, std::uint64_t* device) {
                *device = path.rfind(other, 0) == 0 ? 2 : 1;
                return true;
            };
            t.source.space = [other](const std::string& path, tvx::files::VolumeSpace* out) {
                out->freeBytes = out->totalBytes = path.rfind(other, 0) == 0 ? 1ull << 40 : 0;
                return true;
            };
        };
        startMachine();
        openWindow();
        chooseSource(ref(1));
        chooseDestination(ref(0));
        press();
        runPhaseOne();
        // The image read lies on the other volume.
        QStringList images;
        for (QDirIterator it(QString::fromStdString(other), QDir::Files, QDirIterator::Subdirectories);
             it.hasNext();)
            images << it.next();
        QCOMPARE(images.size(), 1);
        QVERIFY(click(win_, "BSburnDiscButton"));
        finishBurn();
        QVERIFY(QFileInfo::exists(images.front()));
        tmpFolderMgr->removeAllTempFolders();
        QVERIFY(!QFileInfo::exists(images.front()));
    }
};

TVX_QTEST_MAIN(CopyWindowTest)
#include "CopyWindowTest.moc"
