// The disc copy window on simulated drives in fake time: the three roads (drive to image and back,
// drive to drive, image to image), copies through a temporary image (one drive, to disk first), the
// source-drive speed test, and the refusals. What a copy wrote is exported from the simulated drive
// and compared byte for byte with the source's export; images are read back by tools/kcd_dump.py.
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTableView>
#include <QTest>
#include <QUrl>
#include <cmath>
#include <fstream>
#include <random>

#include "GUI/CDCopyLayout/CDCopyWinCtlr.h"
#include "GUI/DataModels/DeviceListManager.h"
#include "GUI/DataModels/TempFolderMgr.h"
#include "GUI/TVXDefaults.h"
#include "engine/burn/queries/DriveActions.h"
#include "engine/device/SenseTexts.h"
#include "platform/appkit/Alert.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/DocumentController.h"
#include "platform/appkit/ErrorManager.h"
#include "platform/appkit/Panels.h"
#include "platform/appkit/RepeatingTimer.h"
#include "platform/appkit/RunLoopBridge.h"
#include "platform/appkit/Strings.h"
#include "platform/device/sim/SimBackend.h"
#include "platform/files/Volumes.h"
#include "platform/runloop/RunLoop.h"
#include "platform/simdrive/DiscExport.h"
#include "platform/simdrive/DriveDescription.h"
#include "tests/support/Commands.h"
#include "tests/support/DeviceRefs.h"
#include "tests/support/QtTestMain.h"
#include "tests/support/TempFolder.h"

using tvx::gui::CDCopyWinCtlr;
using tvx::gui::kImageWriterRef;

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

// Every burn-process setter of the copy window, in order.
class RecordingCalls : public tvx::gui::BurnSetterCalls {
  public:
    QStringList calls;
    void SetDstDevice(std::uint32_t r, std::uint32_t d) override {
        calls << QString("Dst %1").arg(d == kImageWriterRef ? QString("image") : QString("drive"));
        BurnSetterCalls::SetDstDevice(r, d);
    }
    void SetSrcDevice(std::uint32_t r, std::uint32_t d) override {
        calls << QString("Src %1").arg(d == kImageWriterRef ? QString("image") : QString("drive"));
        BurnSetterCalls::SetSrcDevice(r, d);
    }
    void SetSimulate(std::uint32_t r, bool on) override {
        calls << QString("Simulate %1").arg(on);
        BurnSetterCalls::SetSimulate(r, on);
    }
    void SetDstImageFilePath(std::uint32_t r, const char* p) override {
        calls << "DstPath";
        BurnSetterCalls::SetDstImageFilePath(r, p);
    }
    void SetSrcImageFilePath(std::uint32_t r, const char* p) override {
        calls << "SrcPath";
        BurnSetterCalls::SetSrcImageFilePath(r, p);
    }
    void SetCloseDisc(std::uint32_t r, bool on) override {
        calls << "CloseDisc";
        BurnSetterCalls::SetCloseDisc(r, on);
    }
    void SetWriteSpeed(std::uint32_t r, std::uint32_t s) override {
        calls << QString("Speed %1").arg(s);
        BurnSetterCalls::SetWriteSpeed(r, s);
    }
    void SetExpectCacheSize(std::uint32_t r, std::uint32_t kb) override {
        calls << "Cache";
        BurnSetterCalls::SetExpectCacheSize(r, kb);
    }
    void SetThreadCreatorCallback(std::uint32_t r, BP_ThreadCreatorProc c) override {
        calls << "Threads";
        BurnSetterCalls::SetThreadCreatorCallback(r, c);
    }
    void SetSAO(std::uint32_t r, bool on) override {
        calls << QString("SAO %1").arg(on);
        BurnSetterCalls::SetSAO(r, on);
    }
    void SetBurnProof(std::uint32_t r, bool on) override {
        calls << "BurnProof";
        BurnSetterCalls::SetBurnProof(r, on);
    }
    void SetEjectSrcAfterFinishRead(std::uint32_t r, bool on) override {
        calls << QString("Eject %1").arg(on);
        BurnSetterCalls::SetEjectSrcAfterFinishRead(r, on);
    }
};

class RecordingApi : public BurnProcessApi {
  public:
    QList<std::uint32_t> types;
    bool failBurn = false;
    int deletes = 0;
    std::uint32_t create(std::uint32_t type, BP_RuntimeSharedData* status) override {
        types << type;
        return BurnProcessApi::create(type, status);
    }
    tvx::Status burn(std::uint32_t ref) override {
        return failBurn ? tvx::Status(kBP_ErrSettings) : BurnProcessApi::burn(ref);
    }
    void remove(std::uint32_t ref) override {
        ++deletes;
        BurnProcessApi::remove(ref);
    }
};

class CopyDocument : public tvx::appkit::Document {
  public:
    bool loadData(const QByteArray&, const QString&) override { return true; }
    std::optional<QByteArray> dataOfType(const QString&) override { return QByteArray("layout"); }
    void makeWindowControllers() override { addWindowController(new CDCopyWinCtlr); }
};

void rereadChangedDisc(void*, DC_DeviceRef device) {
    if (g_updatedDeviceList) g_updatedDeviceList->checkDiskStatusProgress(device);
}

QString sh(const QString& command) {
    return QString::fromStdString(tvx::test::capture(command.toStdString()));
}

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

    std::unique_ptr<tvx::FakeClock> fake_;
    std::unique_ptr<tvx::ScopedClock> scope_;
    tvx::simdrive::LoadedDrives machine_;
    std::unique_ptr<tvx::appkit::RunLoopBridge> bridge_;
    std::unique_ptr<tvx::test::TempFolder> dir_;
    RecordingApi api_;
    RecordingCalls calls_;
    QPointer<CDCopyWinCtlr> ctl_;
    QPointer<tvx::appkit::Document> doc_;
    QString answer_;  // the panels' answer
    std::uint64_t tempVolumeFree_ = 1ull << 40;
    std::function<void(TempFolderMgr::Options&)> volumeSetUp_;  // a test's own volumes

    std::shared_ptr<tvx::simdrive::SimMmcDrive> drive(int i) {
        return machine_.drives.at(machine_.paths.at(i));
    }
    DC_DeviceRef ref(int i) { return tvx::test::listedRefOf(machine_.paths.at(i)); }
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
        dir_->write("data.bin", std::string(600 * 2048, '\x5A'));
        dir_->write("tone1.pcm", tone(1000, 440));
        dir_->write("tone2.pcm", tone(800, 880));
        const QString json =
            description.isEmpty() ? QString::asprintf(kMachine, qPrintable(sr1Extra)) : description;
        std::string error;
        QVERIFY2(
            tvx::simdrive::loadDriveDescription(json.toStdString(), dir_->path(), machine_, &error, *fake_),
            error.c_str());
        DC_SetBackend(machine_.backend);
        DC_Init(nullptr);
        DC_InstallDiscChangedCallback(rereadChangedDisc, nullptr);
        bridge_ = std::make_unique<tvx::appkit::RunLoopBridge>(tvx::RunLoop::current());
        tvx::RunLoop::current().pumpUntilIdle();
        DeviceListManager::Options o;
        o.text = [](const std::string& key) { return tvx::appkit::guiMsg(key.c_str()).toStdString(); };
        o.database = tvx::bdb::Locations{TVX_BINARY_DIR "/resources", ""};
        g_updatedDeviceList = new DeviceListManager(std::move(o));
        g_updatedDeviceList->checkDiskStatusProgress(0);
    }
    CDCopyWinCtlr* openWindow() {
        auto& docs = tvx::appkit::DocumentController::shared();
        docs.registerType(
            {QStringLiteral("Test Copy"), QStringLiteral("tvxtestc"), [] { return new CopyDocument; }, {}});
        QString why;
        doc_ = docs.openUntitledDocumentOfType(QStringLiteral("Test Copy"), false, &why);
        if (!doc_) qFatal("document: %s", qPrintable(why));
        ctl_ = static_cast<CDCopyWinCtlr*>(doc_->windowControllers().front());
        ctl_->showWindow();
        if (!QTest::qWaitForWindowExposed(ctl_->window())) qWarning("the window was not exposed");
        return ctl_;
    }
    void chooseSource(DC_DeviceRef r) {
        ctl_->sourceDriveButton->setCurrentIndex(g_updatedDeviceList->getIndexOfDeviceByRef(r));
        ctl_->toggleSource(ctl_->sourceDriveButton);
    }
    void chooseDestination(DC_DeviceRef r) {
        QComboBox* p = ctl_->layoutDstDriveButton;
        for (int n = 0; n < p->count(); ++n)
            if (g_updatedDeviceList->getWriterRefByIndex(n) == r) p->setCurrentIndex(n);
        ctl_->LayoutUpdateDrive(p);
        QCOMPARE(ctl_->dstDriveRef, r);
    }
    void chooseImageWriter(const QString& path) {
        QComboBox* p = ctl_->layoutDstDriveButton;
        p->setCurrentIndex(p->count() - 1);
        ctl_->LayoutUpdateDrive(p);
        ctl_->restoreImageDestination(path);
    }
    void chooseImageSource(const QString& path) {
        answer_ = path;
        ctl_->sourceDriveButton->setCurrentIndex(g_updatedDeviceList->indexOfCDImageReader());
        ctl_->cdImageReaderPath.clear();
        ctl_->toggleSource(ctl_->sourceDriveButton);
        QCOMPARE(ctl_->srcDriveRef, kImageWriterRef);
        QCOMPARE(ctl_->cdImageReaderPath, path);
    }
    void runToResult() {
        for (int i = 0; i < 20000 && !ctl_->alertSheet->isVisible(); ++i) {
            QCoreApplication::processEvents();
            if (ctl_->burnTimer) ctl_->burnTimer->fireNow();
            if (ctl_->cancelTimer) ctl_->cancelTimer->fireNow();
            if (!ctl_->alertSheet->isVisible()) QThread::msleep(1);
        }
        QVERIFY(ctl_->alertSheet->isVisible());
    }
    void finishBurn() {
        runToResult();
        if (QTest::currentTestFailed()) return;
        QVERIFY2(ctl_->ASMsgField->text().startsWith(tvx::appkit::guiMsg("Burn Complete")),
                 qPrintable(ctl_->ASMsgField->text() + " " + ctl_->ASErrorMsgField->text()));
        ctl_->ASOkButton->click();
        QVERIFY(!ctl_->busy());
    }
    // Ticks the phase-one timer until the read has ended.
    void runPhaseOne() {
        for (int i = 0; i < 20000 && (ctl_->singleDriveReadTimer || ctl_->copyToHDReadTimer); ++i) {
            QCoreApplication::processEvents();
            if (ctl_->singleDriveReadTimer) ctl_->singleDriveReadTimer->fireNow();
            if (ctl_->copyToHDReadTimer) ctl_->copyToHDReadTimer->fireNow();
            QThread::msleep(1);
        }
        QVERIFY(!ctl_->singleDriveReadTimer && !ctl_->copyToHDReadTimer);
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
        QVERIFY(ctl_->singleDriveTempPath.isEmpty());
    }
    const tvx::appkit::Alert* currentAlert() {
        return qobject_cast<tvx::appkit::Alert*>(tvx::appkit::currentSheet(ctl_->window()));
    }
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
    void initTestCase() {
        tvx::appkit::ErrorManager::setSenseTextFunction([](const tvx::appkit::SenseBytes& s) {
            const MMC_SenseData sense{s.key, s.code, s.qualifier};
            char text[kSCS_MinTextBuffer] = {};
            SCS_GetStringFromSense(&sense, text);
            return QString::fromUtf8(text);
        });
    }
    void init() {
        tvx::test::failOnConnectWarnings();
        fake_ = std::make_unique<tvx::FakeClock>();
        scope_ = std::make_unique<tvx::ScopedClock>(*fake_);
        dir_ = std::make_unique<tvx::test::TempFolder>("copywin");
        api_ = RecordingApi{};
        calls_ = RecordingCalls{};
        tempVolumeFree_ = 1ull << 40;
        volumeSetUp_ = {};
        tvx::gui::BaseLayoutWinCtlr::setBurnProcessApi(&api_);
        CDCopyWinCtlr::setBurnSetterCalls(&calls_);
        tvx::gui::setBoolDefault(TVXTestSrcSpeedKey, false);
        tvx::appkit::setPanelAnswerer([this](const tvx::appkit::PanelRequest&) { return answer_; });
    }
    void cleanup() {
        if (ctl_ && ctl_->currentAttempt()) ctl_->currentAttempt()->status().bForceQuit = true;
        tvx::appkit::Application::shared().reset();
        tvx::appkit::DocumentController::shared().reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        delete g_updatedDeviceList;
        g_updatedDeviceList = nullptr;
        delete tmpFolderMgr;
        tmpFolderMgr = nullptr;
        DC_RemoveDiscChangedCallback(rereadChangedDisc);
        DC_Term();
        tvx::RunLoop::current().pumpUntilIdle();
        bridge_.reset();
        machine_ = {};
        DC_SetBackend(nullptr);
        tvx::gui::BaseLayoutWinCtlr::setBurnProcessApi(nullptr);
        CDCopyWinCtlr::setBurnSetterCalls(nullptr);
        tvx::appkit::setPanelAnswerer({});
        scope_.reset();
        fake_.reset();
        dir_.reset();
    }

    // sr1 to an image confirmed in the save panel, then the image to sr0's blank CD-R.
    void driveToImageToDrive() {
        startMachine();
        openWindow();
        chooseSource(ref(1));
        QCOMPARE(ctl_->srcDiscSizeField->text().section(',', 0, 0), tvx::appkit::guiMsg("Mixed Mode Disc"));
        QCOMPARE(ctl_->cdCopyLayoutView->model()->rowCount(), 3);
        const QString image = QString::fromStdString(dir_->file("copy.kcd"));
        dir_->write("copy.kcd", "old");  // something there: the save panel confirms it
        chooseImageWriter(image);
        QVERIFY(!ctl_->srcToHDFirstButton->isEnabled());
        answer_ = image;
        QVERIFY(ctl_->BSburnDisc(ctl_->layoutBurnOptionsButton));
        QVERIFY(ctl_->busy());
        QCOMPARE(g_updatedDeviceList->statusOfDevice(ref(1)), 3u);
        QVERIFY(!ctl_->burnOptionSheet->isVisible());
        finishBurn();
        QCOMPARE(api_.types, QList<std::uint32_t>{0x30A});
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
        QCOMPARE(ctl_->sessionTrackField->text(),
                 tvx::appkit::formatString(tvx::appkit::guiMsg("Session/Track Format"), {1LL, 3LL}));
        chooseDestination(ref(0));
        QVERIFY(!ctl_->srcToHDFirstButton->isEnabled());
        QVERIFY(ctl_->BSburnDisc(nullptr));
        QVERIFY(ctl_->burnOptionSheet->isVisible());
        calls_.calls.clear();
        ctl_->BSburnDiscButton->click();
        QCOMPARE(api_.types.last(), 0x40Au);
        QCOMPARE(calls_.calls.mid(0, 2), QStringList({"Dst drive", "Src image"}));
        QVERIFY(calls_.calls.contains("SrcPath"));
        QVERIFY(calls_.calls.contains("CloseDisc"));
        finishBurn();
        checkSameDisc(exportOf(1, "src"), exportOf(0, "dst"));
    }

    // .iso files of genisoimage and xorriso, dropped on the track table (any case of the
    // extension) or chosen in the panel, burn to a CD-R and to a DVD+RW and read back equal.
    void standardImagesToCDAndDVD_data() {
        QTest::addColumn<QString>("maker");
        QTest::newRow("genisoimage") << QStringLiteral("genisoimage");
        QTest::newRow("xorriso") << QStringLiteral("xorriso");
    }
    void standardImagesToCDAndDVD() {
        QFETCH(QString, maker);
        for (const char* tool : {"genisoimage", "xorriso", "osirrox"})
            if (!tvx::test::onPath(tool)) QSKIP(tool);
        startMachine({}, QString(R"({"drives": [
          {"device": "sr0", "vendor": "TVXSIM", "product": "DVD-RW SIMWRITER", "medium": {"type": "blank-cd-r"}},
          {"device": "sr1", "vendor": "TVXSIM", "product": "DVD+RW SIMWRITER", "medium": {"type": "dvd+rw", "formatted": false}}]})"));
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
        QMimeData drop;
        drop.setUrls({QUrl::fromLocalFile(iso)});
        QVERIFY(CDCopyWinCtlr::validateDrop(&drop));
        QVERIFY(ctl_->acceptDrop(&drop));
        QCOMPARE(ctl_->srcDriveRef, kImageWriterRef);
        QCOMPARE(ctl_->sessionTrackField->text(),
                 tvx::appkit::formatString(tvx::appkit::guiMsg("Session/Track Format"), {1LL, 1LL}));
        QCOMPARE(ctl_->cdCopyLayoutView->model()->index(0, 2).data().toString(),
                 tvx::appkit::guiMsg("Track Data"));
        for (int to : {0, 1}) {
            chooseDestination(ref(to));
            QVERIFY2(ctl_->BSburnDisc(nullptr), qPrintable(ctl_->ASMsgField->text() + " / " + ctl_->ASErrorMsgField->text() + " / " + ctl_->layoutDeviceStatusField->text()));
            QVERIFY(ctl_->burnOptionSheet->isVisible());
            ctl_->BSburnDiscButton->click();
            QCOMPARE(api_.types.last(), 0x40Au);
            finishBurn();
            if (QTest::currentTestFailed()) return;
            const QString out = exportOf(to, QString("dst%1").arg(to));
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
        startMachine({}, QString(R"({"drives": [
          {"device": "sr0", "vendor": "TVXSIM", "product": "DVD+RW SIMWRITER", "medium": {"type": "dvd+rw"}},
          {"device": "sr1", "vendor": "TVXSIM", "product": "DVD-RW SIMWRITER", "medium": {"type": "dvd-rom",
             "sessions": [{"tracks": [{"file": "data.bin"}]}]}}]})"));
        openWindow();
        chooseSource(ref(1));
        chooseDestination(ref(0));
        QVERIFY(ctl_->srcToHDFirstButton->isChecked());
        QVERIFY(ctl_->BSburnDisc(nullptr));
        QVERIFY(ctl_->PSWindow->isVisible());
        QVERIFY2(ctl_->singleDriveTempPath.endsWith(".iso"), qPrintable(ctl_->singleDriveTempPath));
        runPhaseOne();
        QCOMPARE(ctl_->cdImageReaderPath, ctl_->singleDriveTempPath);
        QCOMPARE(QFileInfo(ctl_->cdImageReaderPath).size(), 600 * 2048);
        QVERIFY(ctl_->burnOptionSheet->isVisible());
        ctl_->BSburnDiscButton->click();
        finishBurn();
        if (QTest::currentTestFailed()) return;
        QCOMPARE(api_.types, QList<std::uint32_t>({0x30A, 0x40A}));
        const QString out = exportOf(0, "dst");
        QCOMPARE(tvx::test::run(QString("cmp -n %1 '%2' '%3/track01.iso'")
                                    .arg(600 * 2048)
                                    .arg(QString::fromStdString(dir_->file("data.bin")), out)
                                    .toStdString()),
                 0);
        checkNoTempFiles();
    }

    // Image to image starts at once on 0x30A in the window's order, without the options sheet; the
    // image never goes onto itself, through a link neither.
    void imageToImageAndTheSameFile() {
        startMachine();
        openWindow();
        chooseSource(ref(1));
        const QString image = QString::fromStdString(dir_->file("a.kcd"));
        chooseImageWriter(image);
        QVERIFY(ctl_->BSburnDisc(nullptr));
        finishBurn();
        chooseImageSource(image);
        const QByteArray before = sha(image);
        const QString hard = QString::fromStdString(dir_->file("hard.kcd"));
        const QString soft = QString::fromStdString(dir_->file("soft.kcd"));
        QCOMPARE(::link(QFile::encodeName(image), QFile::encodeName(hard)), 0);
        QCOMPARE(::symlink(QFile::encodeName(image), QFile::encodeName(soft)), 0);
        for (const QString& same : {image, hard, soft}) {
            chooseImageWriter(same);
            const int beeps = tvx::appkit::Alert::beepCount();
            const int creates = api_.types.size();
            QVERIFY(!ctl_->BSburnDisc(nullptr));
            QCOMPARE(tvx::appkit::Alert::beepCount(), beeps + 1);
            QVERIFY(currentAlert());
            QCOMPARE(currentAlert()->property("tvxMessageKey").toString(),
                     QStringLiteral("Same Source And Destination"));
            QCOMPARE(api_.types.size(), creates);
            QVERIFY(!ctl_->busy());
            closeAlert();
        }
        // Confirming the source in the save panel is refused too, and replaces nothing.
        answer_ = image;
        ctl_->getDstImageFile();
        QCoreApplication::processEvents();
        QVERIFY(currentAlert());
        closeAlert();
        QCOMPARE(sha(image), before);

        const QString copy = QString::fromStdString(dir_->file("b.kcd"));
        chooseImageWriter(copy);
        calls_.calls.clear();
        QVERIFY(ctl_->BSburnDisc(nullptr));
        QVERIFY(!ctl_->burnOptionSheet->isVisible());
        QCOMPARE(api_.types.last(), 0x30Au);
        QCOMPARE(calls_.calls,
                 QStringList({"Dst image", "Src image", "Threads", "Simulate 0", "DstPath", "Simulate 0",
                              "SrcPath", "SAO 1", "Speed 0", "Cache", "BurnProof"}));
        finishBurn();
        QCOMPARE(sha(image), before);
        QCOMPARE(QFileInfo(copy).size(), QFileInfo(image).size());
    }

    // Drive to drive with the box off, disc at once on and off; with the box on through the disk.
    void driveToDrive_data() {
        QTest::addColumn<bool>("toDiskFirst");
        QTest::addColumn<bool>("sao");
        QTest::newRow("straight, disc at once") << false << true;
        QTest::newRow("straight, track at once") << false << false;
        QTest::newRow("to disk first") << true << true;
    }
    void driveToDrive() {
        QFETCH(bool, toDiskFirst);
        QFETCH(bool, sao);
        startMachine();
        openWindow();
        chooseSource(ref(1));
        chooseDestination(ref(0));
        QVERIFY(ctl_->srcToHDFirstButton->isEnabled());
        QVERIFY(ctl_->srcToHDFirstButton->isChecked());
        ctl_->srcToHDFirstButton->setChecked(toDiskFirst);
        const QString source = exportOf(1, "src");
        QVERIFY(ctl_->BSburnDisc(nullptr));
        if (toDiskFirst) {
            QVERIFY(ctl_->PSWindow->isVisible());
            QCOMPARE(g_updatedDeviceList->statusOfDevice(ref(1)), 3u);
            runPhaseOne();
            QVERIFY(drive(1)->hasMedium() && !drive(1)->trayOpen());  // the source stays in its drive
            QCOMPARE(ctl_->srcDriveRef, kImageWriterRef);
        }
        QVERIFY(ctl_->burnOptionSheet->isVisible());
        ctl_->BSsmartSwitch->setChecked(false);
        ctl_->BSToggleSmartSwitch(ctl_->BSsmartSwitch);
        ctl_->BSsaoSwitch->setChecked(sao);
        ctl_->BStoggleUseSAO(ctl_->BSsaoSwitch);
        ctl_->BSburnDiscButton->click();
        QCOMPARE(api_.types.last(), toDiskFirst ? 0x40Au : 0x50Au);
        finishBurn();
        if (QTest::currentTestFailed()) return;
        if (toDiskFirst) {
            QCOMPARE(api_.types, QList<std::uint32_t>({0x30A, 0x40A}));
            QCOMPARE(ctl_->srcDriveRef, ref(1));
            checkNoTempFiles();
        }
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
        QVERIFY(!ctl_->srcToHDFirstButton->isEnabled());
        QVERIFY(ctl_->srcToHDFirstButton->isChecked());
        const QString first = exportOf(0, "first");
        const tvx::simdrive::SimMedium written = *drive(0)->mediumSnapshot();
        QVERIFY(ctl_->BSburnDisc(nullptr));
        QCOMPARE(ctl_->PSTitleField->text(), tvx::appkit::guiMsg("Copying Data To Disc"));
        QVERIFY(calls_.calls.contains("Eject 1"));
        runPhaseOne();
        QVERIFY(drive(0)->trayOpen());
        QVERIFY(ctl_->PSWaitWindow->isVisible());
        QCOMPARE(ctl_->PSWaitTextField->text(), tvx::appkit::guiMsg("Insert Blank Disc"));
        QVERIFY(ctl_->busy());
        QVERIFY(!ctl_->window()->close());
        drive(0)->insertMedium(written, true);
        tvx::RunLoop::current().pumpUntilIdle();
        ctl_->waitForDriveTimer->fireNow();
        QCOMPARE(ctl_->PSWaitTextField->text(), tvx::appkit::guiMsg("Insert Blank Media"));
        QVERIFY(drive(0)->trayOpen());
        drive(0)->insertMedium(tvx::simdrive::blankCDR(), true);
        tvx::RunLoop::current().pumpUntilIdle();
        ctl_->waitForDriveTimer->fireNow();
        QVERIFY(ctl_->burnOptionSheet->isVisible());
        ctl_->BSburnDiscButton->click();
        QCOMPARE(api_.types, QList<std::uint32_t>({0x30A, 0x40A}));
        finishBurn();
        if (QTest::currentTestFailed()) return;
        QCOMPARE(ctl_->srcDriveRef, sr0);
        QCOMPARE(ctl_->sourceDriveButton->currentIndex(), g_updatedDeviceList->getIndexOfDeviceByRef(sr0));
        checkNoTempFiles();
        checkSameDisc(first, exportOf(0, "second"));
    }

    // The speed test at 16x on a 300,000-block track read in 27-block reads that each take `delay`
    // ms on the fake clock: a slow source prompts for a lower speed, a quick or instant one does not.
    void speedTest_data() {
        QTest::addColumn<int>("delay");
        QTest::addColumn<QString>("answer");
        QTest::newRow("30 ms, kept") << 30 << "keep";
        QTest::newRow("30 ms, updated") << 30 << "update";
        QTest::newRow("30 ms, lowered without asking") << 30 << "lower";
        QTest::newRow("30 ms, a USB destination keeps its speed") << 30 << "lower usb";
        QTest::newRow("18 ms") << 18 << "";
        QTest::newRow("instant") << 0 << "";
    }
    void speedTest() {
        QFETCH(int, delay);
        QFETCH(QString, answer);
        const bool usb = answer == "lower usb";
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
        ctl_->srcToHDFirstButton->setChecked(false);
        QVERIFY(ctl_->BSburnDisc(nullptr));
        QVERIFY(ctl_->burnOptionSheet->isVisible());
        QVERIFY2(ctl_->BSspeedSlider->maximum() >= 8,
                 qPrintable(QString::number(ctl_->BSspeedSlider->maximum())));
        ctl_->BSspeedSlider->setValue(8);
        ctl_->BSupdateSpeed(ctl_->BSspeedSlider);
        QCOMPARE(ctl_->burningSpeed, 16u);
        api_.failBurn = true;  // the copy itself is not run: its setters tell the speed
        ctl_->BSburnDiscButton->click();
        QVERIFY(ctl_->SDSTimer);
        QVERIFY(!ctl_->readyToBurn);
        QTRY_VERIFY_WITH_TIMEOUT(ctl_->doneCheckingSpeed || ctl_->SDSResultsPanel->isVisible(), 60000);
        QVERIFY(!machine_.backend->heldExclusively(machine_.paths.at(1)));
        const bool prompted = ctl_->SDSResultsPanel->isVisible();
        QCOMPARE(prompted, answer == "keep" || answer == "update");
        int expected = 16;
        if (delay == 30) {
            const int recommended = ctl_->getRecommendedSpeed();
            QVERIFY(recommended > 0 && recommended <= 12);
            QVERIFY(ctl_->isSupportedSpeed(recommended));
            for (int s = recommended + 1; s <= 12; ++s) QVERIFY(!ctl_->isSupportedSpeed(s));
            if (prompted) {
                QCOMPARE(ctl_->SDSUpdateField->text(),
                         tvx::appkit::formatString(tvx::appkit::guiMsg("Update Source Speed to x speed"),
                                                   {(long long)recommended}));
                shot("speed-test-prompt");
                (answer == "update" ? ctl_->SDSUpdateSpeedButton : ctl_->SDSKeepSpeedButton)->click();
            }
            if (answer != "keep" && !usb) expected = recommended;
            // Only taking it without asking moves the slider, and not for a USB destination.
            QCOMPARE(ctl_->BSspeedSlider->value(), answer == "lower" ? recommended / 2 : 8);
        }
        QVERIFY(ctl_->readyToBurn && ctl_->doneCheckingSpeed);
        calls_.calls.clear();
        ctl_->SDSTimer->fireNow();
        QVERIFY(!ctl_->SDSTimer);
        QCOMPARE(api_.types.last(), 0x50Au);
        QVERIFY2(calls_.calls.contains(QString("Speed %1").arg(expected)),
                 qPrintable(calls_.calls.join(", ")));
        QVERIFY(ctl_->alertSheet->isVisible());  // the refused BP_Burn ended the copy
        ctl_->ASOkButton->click();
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
            int source;       // drive index; -1 the image reader
            int destination;  // drive index; -1 the image writer
            bool toDiskFirst;
            const char* title;
            const char* message;
            int error;
            bool ejects;
        };
        const Case cases[] = {
            {"a", 1, 3, false, "Source/Destination Different", "Check Source Destination", 0, false},
            {"c", 0, -1, false, "Valid Source Not Selected", "Select Source Data", 0, false},
            {"g", 6, 1, false, "Media Is Closed", "Insert Writable Media", 0, true},
            {"h", 6, 4, false, "Media Not Blank", "Insert Blank Media", 0, true},
            {"i", 0, 5, false, "Valid Source Not Selected", "Select Source Data", 0, false},
            {"l", 6, 5, false, "Not Enough Space", "Not Enough Space In Destination", 0, false},
            {"DVD to an image", 2, -1, false, nullptr, nullptr, -1372, false},
            {"DVD to disk first", 2, 3, true, nullptr, nullptr, -1372, false},
            {"no volume with room", 6, 0, true, "Not Enough Space", "Not Enough Space In Hard Drive", 0,
             false},
        };
        const QString image = QString::fromStdString(dir_->file("refused.kcd"));
        for (const Case& c : cases) {
            tempVolumeFree_ = QByteArray(c.what) == "no volume with room" ? 0 : 1ull << 40;
            tmpFolderMgr->refresh();
            chooseSource(ref(c.source));
            if (c.destination < 0)
                chooseImageWriter(image);
            else
                chooseDestination(ref(c.destination));
            ctl_->srcToHDFirstButton->setChecked(c.toDiskFirst);
            const int beeps = tvx::appkit::Alert::beepCount();
            QVERIFY2(!ctl_->BSburnDisc(nullptr), c.what);
            QVERIFY2(tvx::appkit::Alert::beepCount() == beeps + 1, c.what);
            const tvx::appkit::Alert* alert = currentAlert();
            QVERIFY2(alert, c.what);
            if (c.error)
                QCOMPARE(alert->property("tvxErrorCode").toInt(), c.error);
            else
                QCOMPARE(alert->property("tvxMessageKey").toString() + "/" +
                             alert->property("tvxInformativeKey").toString(),
                         QString(c.title) + "/" + c.message);
            QVERIFY2(api_.types.isEmpty(), c.what);
            QVERIFY2(!ctl_->busy(), c.what);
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
                          {"tracks": [{"blocks": 1000}, {"blocks": 500}]}]}}]})"));
        openWindow();
        chooseSource(ref(1));
        chooseDestination(ref(0));
        QAbstractItemModel* rows = ctl_->cdCopyLayoutView->model();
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
        QCOMPARE(ctl_->srcDiscTypeField->text(), tvx::appkit::guiMsg("Drive Busy"));
        QCOMPARE(ctl_->srcDiscSizeField->text(), QString());
        QCOMPARE(ctl_->sessionTrackField->text(), tvx::appkit::guiMsg("No Sessions/Tracks"));
        QVERIFY(!ctl_->srcEjectButton->isEnabled());
        QVERIFY(!ctl_->layoutBurnOptionsButton->isEnabled());
        QCOMPARE(rows->rowCount(), 5);
        g_updatedDeviceList->updateStatus(ref(1), 0);

        // A source no longer listed gives the first item.
        ctl_->srcDriveRef = 0x7777;
        ctl_->deviceListDidChange(nullptr);
        QCOMPARE(ctl_->sourceDriveButton->currentIndex(), 0);
        QCOMPARE(ctl_->srcDriveRef, g_updatedDeviceList->getDeviceRefByIndex(0));

        // Drops: the extension must be "kcd" exactly; a file that is no image asks for one.
        const QString junk = QString::fromStdString(dir_->file("x.kcd"));
        dir_->write("x.kcd", std::string(200000, 'j'));
        dir_->write("X.KCD", std::string(200000, 'j'));
        QMimeData upper, lower;
        upper.setUrls({QUrl::fromLocalFile(QString::fromStdString(dir_->file("X.KCD")))});
        lower.setUrls(
            {QUrl::fromLocalFile(junk), QUrl::fromLocalFile(QString::fromStdString(dir_->file("X.KCD")))});
        QVERIFY(!CDCopyWinCtlr::validateDrop(&upper));
        QVERIFY(CDCopyWinCtlr::validateDrop(&lower));
        QVERIFY(ctl_->acceptDrop(&lower));
        QCOMPARE(ctl_->srcDriveRef, kImageWriterRef);
        QCOMPARE(ctl_->srcDiscSizeField->text(), tvx::appkit::guiMsg("Choose Image"));
        QVERIFY(!ctl_->layoutBurnOptionsButton->isEnabled());
        // Chosen in the panel, the same file stays the source but gives no disc to copy.
        answer_ = junk;
        ctl_->changeImage(nullptr);
        QCOMPARE(ctl_->cdImageReaderPath, junk);
        QCOMPARE(ctl_->sessionTrackField->text(), tvx::appkit::guiMsg("No Sessions/Tracks"));
        QCOMPARE(rows->rowCount(), 0);
        const int beeps = tvx::appkit::Alert::beepCount();
        QVERIFY(!ctl_->BSburnDisc(nullptr));
        QCOMPARE(tvx::appkit::Alert::beepCount(), beeps + 1);
        QCOMPARE(currentAlert()->property("tvxMessageKey").toString(),
                 QStringLiteral("Valid Source Not Selected"));
        closeAlert();
    }

    // Every ending of a run through a temporary image leaves the drives idle, the source restored
    // and no file of the run.
    void everyEndingCleansUp_data() {
        QTest::addColumn<QString>("ending");
        for (const char* e :
             {"read cancel", "read fault", "BP_Burn fails", "wait cancel", "options cancel", "completion"})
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
        const bool wait = ending == "wait cancel";
        chooseSource(sr1);
        chooseDestination(wait ? sr1 : ref(0));
        api_.failBurn = ending == "BP_Burn fails";
        const bool began = ctl_->BSburnDisc(nullptr);
        if (ending == "BP_Burn fails") {
            QVERIFY(!began);
            QVERIFY(currentAlert());
            closeAlert();
        } else {
            QVERIFY(began);
            if (ending == "read cancel") {
                ctl_->PSImageCancelButton->click();
                QVERIFY(ctl_->cancelCopyToHDRead);
            }
            runPhaseOne();
            if (ending == "read fault") {
                QVERIFY(currentAlert());
                closeAlert();
            } else if (wait) {
                QVERIFY(ctl_->PSWaitWindow->isVisible());
                ctl_->PSWaitCancelButton->click();
                QCOMPARE(ctl_->srcDriveRef, kImageWriterRef);
                QCOMPARE(ctl_->srcDiscSizeField->text(), tvx::appkit::guiMsg("Choose Image"));
            } else if (ending == "options cancel") {
                QVERIFY(ctl_->burnOptionSheet->isVisible());
                ctl_->BScancelBurnOptionsButton->click();
            } else if (ending != "read cancel") {
                QVERIFY(ctl_->burnOptionSheet->isVisible());
                ctl_->BSburnDiscButton->click();
                runToResult();
                ctl_->ASOkButton->click();
            }
        }
        QVERIFY(!ctl_->busy());
        QVERIFY(!ctl_->startedCopyToHDFirst && !ctl_->startedSDCopyFirst);
        QCOMPARE(g_updatedDeviceList->statusOfDevice(sr1), 0u);
        QCOMPARE(g_updatedDeviceList->statusOfDevice(ref(0)), 0u);
        if (!wait) QCOMPARE(ctl_->srcDriveRef, sr1);
        checkNoTempFiles();
        // A later ordinary copy keeps the source it was given (the faulty drive reads no copy).
        if (wait || ending == "read fault" || QTest::currentTestFailed()) return;
        api_.failBurn = false;
        chooseImageWriter(QString::fromStdString(dir_->file("later.kcd")));
        QVERIFY(ctl_->BSburnDisc(nullptr));
        finishBurn();
        QCOMPARE(ctl_->srcDriveRef, sr1);
        QCOMPARE(ctl_->sourceDriveButton->currentIndex(), g_updatedDeviceList->getIndexOfDeviceByRef(sr1));
    }

    // An image the manager put on another volume than the cache volume is its to remove.
    void anImageOnAnotherVolumeIsLeftToTheManager() {
        const std::string other = std::string(dir_->mkdir("vol2"));
        volumeSetUp_ = [this, other](TempFolderMgr::Options& t) {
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
        QVERIFY(ctl_->BSburnDisc(nullptr));
        const QString image = ctl_->singleDriveTempPath;
        QVERIFY2(image.startsWith(QString::fromStdString(other)), qPrintable(image));
        runPhaseOne();
        ctl_->BSburnDiscButton->click();
        finishBurn();
        QVERIFY(QFileInfo::exists(image));
        QVERIFY(ctl_->singleDriveTempPath.isEmpty());
        tmpFolderMgr->removeAllTempFolders();
        QVERIFY(!QFileInfo::exists(image));
    }
};

TVX_QTEST_MAIN(CopyWindowTest)
#include "CopyWindowTest.moc"
