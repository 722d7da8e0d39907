// The MP3 CD window end to end on a simulated drive in fake time: an MP3-only layout burns as
// ISO 9660 with Joliet and no XA, without the encoding sheet, with the autorun set on the disc; a
// WAVE is encoded once and reused by the next burn; a cancelled encode and a DVD after an encode
// leave the layout at rest. What was burned is read back by isoinfo, osirrox, file, mediainfo.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QMainWindow>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include "GUI/BaseLayout/Mp3EncoderWindowController.h"
#include "GUI/DataLayout/DataBurnSetup.h"
#include "GUI/DataModels/DeviceListManager.h"
#include "GUI/DataModels/TempFolderMgr.h"
#include "GUI/MP3CDLayout/Mp3WinCtlr.h"
#include "GUI/TVXDefaults.h"
#include "engine/burn/queries/DriveActions.h"
#include "engine/content/ContentTree.h"
#include "platform/appkit/Alert.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/DocumentController.h"
#include "platform/appkit/RepeatingTimer.h"
#include "platform/appkit/RunLoopBridge.h"
#include "platform/appkit/Strings.h"
#include "platform/runloop/RunLoop.h"
#include "platform/simdrive/DiscExport.h"
#include "platform/simdrive/DriveDescription.h"
#include "tests/support/Commands.h"
#include "tests/support/QtTestMain.h"
#include "tests/support/TempFolder.h"

using tvx::gui::BaseLayoutWinCtlr;
using tvx::gui::Mp3WinCtlr;

namespace {

class RecordingApi : public BurnProcessApi {
  public:
    std::uint32_t create(std::uint32_t type, BP_RuntimeSharedData* status) override {
        types.push_back(type);
        return BurnProcessApi::create(type, status);
    }
    std::vector<std::uint32_t> types;
};

class SetterRecorder : public tvx::gui::BurnSetterCalls {
  public:
    std::vector<std::uint32_t> formats;
    std::vector<bool> xa;
    void SetDataDiscFormat(std::uint32_t r, std::uint32_t f) override {
        formats.push_back(f);
        BurnSetterCalls::SetDataDiscFormat(r, f);
    }
    void SetISO9660_XA(std::uint32_t r, bool on) override {
        xa.push_back(on);
        BurnSetterCalls::SetISO9660_XA(r, on);
    }
};

class TestDocument : public tvx::appkit::Document {
  public:
    bool loadData(const QByteArray&, const QString&) override { return true; }
    std::optional<QByteArray> dataOfType(const QString&) override { return QByteArray("layout"); }
    void makeWindowControllers() override { addWindowController(new Mp3WinCtlr); }
};

void rereadChangedDisc(void*, DC_DeviceRef device) {
    if (g_updatedDeviceList) g_updatedDeviceList->checkDiskStatusProgress(device);
}

QString sh(const QString& command) {
    return QString::fromStdString(tvx::test::capture(command.toStdString()));
}

}  // namespace

class Mp3WindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<tvx::FakeClock> fake_;
    std::unique_ptr<tvx::ScopedClock> scope_;
    tvx::simdrive::LoadedDrives machine_;
    std::unique_ptr<tvx::appkit::RunLoopBridge> bridge_;
    std::unique_ptr<tvx::test::TempFolder> dir_;
    std::unique_ptr<TempFolderMgr> temps_;
    RecordingApi api_;
    SetterRecorder setters_;
    QPointer<Mp3WinCtlr> ctl_;
    QPointer<tvx::appkit::Document> doc_;
    int encodes_ = 0;
    tvx::NotificationCenter::Token encodeToken_{};

    std::shared_ptr<tvx::simdrive::SimMmcDrive> drive() { return machine_.drives.begin()->second; }
    DC_DeviceRef driveRef() { return g_updatedDeviceList->getDeviceRefByIndex(0); }
    tvx::gui::Mp3LayoutModel* model() { return ctl_->mp3Model(); }

    void startMachine() {
        std::string error;
        QVERIFY2(tvx::simdrive::loadDriveDescription(
                     R"({"drives": [{"device": "sr0", "medium": {"type": "blank-cd-r", "minutes": 80}}]})",
                     dir_->path(), machine_, &error, *fake_),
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
    Mp3WinCtlr* openWindow(const QString& folder, bool autorun) {
        tvx::gui::setBoolDefault(TVXAutoRunMP3Key, autorun);
        tvx::gui::setBoolDefault(TVXAcceptMP3OnlyKey, false);
        auto& docs = tvx::appkit::DocumentController::shared();
        docs.registerType(
            {QStringLiteral("Test MP3"), QStringLiteral("tvxtest3"), [] { return new TestDocument; }, {}});
        QString why;
        doc_ = docs.openUntitledDocumentOfType(QStringLiteral("Test MP3"), false, &why);
        if (!doc_) qFatal("document: %s", qPrintable(why));
        ctl_ = static_cast<Mp3WinCtlr*>(doc_->windowControllers().front());
        ctl_->showWindow();
        for (const QString& entry :
             QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries, QDir::Name))
            ctl_->DLopenMp3PanelDidEnd(folder + "/" + entry);
        ctl_->useCDXAFormat = true;  // as a document saying "CDROM XA" YES would leave it
        return ctl_;
    }
    void waitForOptions() { QTRY_VERIFY_WITH_TIMEOUT(ctl_->burnOptionSheet->isVisible(), 60000); }
    void runToResult() {
        // The progress timer's ticks until the result sheet is up, however long the machine takes.
        QTRY_VERIFY_WITH_TIMEOUT(
            [this] {
                if (ctl_->burnTimer) ctl_->burnTimer->fireNow();
                return ctl_->alertSheet->isVisible();
            }(),
            300000);
        QVERIFY2(ctl_->ASMsgField->text().startsWith(tvx::appkit::guiMsg("Burn Complete")),
                 qPrintable(ctl_->ASMsgField->text()));
        ctl_->ASOkButton->click();
    }
    QString exportDisc(const char* name) {
        const auto medium = drive()->mediumSnapshot();
        if (!medium) return {};
        const std::string out = dir_->mkdir(name);
        std::string error;
        if (!tvx::simdrive::exportDisc(*medium, drive()->writeRecord(), out, &error))
            qWarning("%s", error.c_str());
        return QString::fromStdString(out);
    }
    void newBlankDisc() {
        drive()->insertMedium(tvx::simdrive::blankCDR(), true);
        tvx::RunLoop::current().pumpUntilIdle();
    }

  private slots:
    void init() {
        tvx::test::failOnConnectWarnings();
        fake_ = std::make_unique<tvx::FakeClock>();
        scope_ = std::make_unique<tvx::ScopedClock>(*fake_);
        dir_ = std::make_unique<tvx::test::TempFolder>("mp3win");
        TempFolderMgr::Options o;
        o.cacheRoot = dir_->path() + "/cache/torvane-x";
        o.source.mounts = [] { return std::vector<tvx::files::MountEntry>{}; };
        temps_ = std::make_unique<TempFolderMgr>("QORTVX_TEMPDIR_1456AHG", o);
        tmpFolderMgr = temps_.get();
        ::setenv("TVX_RESOURCE_DIR", TVX_BINARY_DIR "/resources", 1);
        api_ = RecordingApi{};
        BaseLayoutWinCtlr::setBurnProcessApi(&api_);
        setters_ = SetterRecorder{};
        tvx::gui::DataWinCtlr::setBurnSetterCalls(&setters_);
        encodes_ = 0;
        encodeToken_ = tvx::NotificationCenter::defaultCenter().addObserver(
            tvx::gui::kMp3FinishedEncodingNotification, nullptr,
            [this](const tvx::Notification&) { ++encodes_; });
        startMachine();
    }
    void cleanup() {
        if (ctl_ && ctl_->currentAttempt()) ctl_->currentAttempt()->status().bForceQuit = true;
        tvx::appkit::Application::shared().reset();
        tvx::appkit::DocumentController::shared().reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        tvx::NotificationCenter::defaultCenter().removeObserver(encodeToken_);
        delete g_updatedDeviceList;
        g_updatedDeviceList = nullptr;
        DC_RemoveDiscChangedCallback(rereadChangedDisc);
        DC_Term();
        tvx::RunLoop::current().pumpUntilIdle();
        bridge_.reset();
        machine_ = {};
        DC_SetBackend(nullptr);
        BaseLayoutWinCtlr::setBurnProcessApi(nullptr);
        tvx::gui::DataWinCtlr::setBurnSetterCalls(nullptr);
        tmpFolderMgr = nullptr;
        temps_.reset();
        ::unsetenv("TVX_RESOURCE_DIR");
        scope_.reset();
        fake_.reset();
        dir_.reset();
    }

    void anMp3LayoutBurnsAsJolietWithItsAutorunSet() {
        if (!tvx::test::onPath("lame") || !tvx::test::onPath("isoinfo")) QSKIP("lame or isoinfo missing");
        const QString src = QString::fromStdString(dir_->mkdir("src"));
        tvx::test::run(("sox -n -r 44100 -c 2 -b 16 '" + src + "/t.wav' synth 1 sine 1000").toStdString());
        tvx::test::run(("lame --quiet -b 128 '" + src + "/t.wav' '" + src + "/One.mp3'").toStdString());
        dir_->mkdir("src/Sub");
        QFile::copy(src + "/One.mp3", src + "/Sub/Two.mp3");
        QFile::remove(src + "/t.wav");
        openWindow(src, true);
        QVERIFY(ctl_->BSburnDisc(ctl_->layoutBurnOptionsButton));
        QVERIFY(!ctl_->mp3Encoder()->sheet() || !ctl_->mp3Encoder()->sheet()->isVisible());
        QVERIFY(model()->isAutorunMP3CD());
        const std::string playlist = model()->playlistPath();
        waitForOptions();
        ctl_->BSburnDiscButton->click();
        runToResult();
        QCOMPARE(encodes_, 0);
        QCOMPARE(api_.types, (std::vector<std::uint32_t>{0x205, 0x201}));
        QCOMPARE(setters_.formats, std::vector<std::uint32_t>{0x200});
        QCOMPARE(setters_.xa, std::vector<bool>{false});
        // Afterwards: no autorun items in the layout, no playlist in our folder.
        QVERIFY(!model()->isAutorunMP3CD());
        QCOMPARE(int(GetNumberOfChildren(GetRootTreeNode(model()->treeData()))), 2);
        QVERIFY(!QFile::exists(QString::fromStdString(playlist)));

        const QString iso = exportDisc("export") + "/track01.iso";
        const QString listed = sh("isoinfo -J -f -i '" + iso + "' | sort");
        QCOMPARE(listed,
                 QStringLiteral("/One.mp3\n/Play.exe\n/Sub\n/Sub/Two.mp3\n/autorun.inf\n/playlist.m3u\n"));
        const QString out = QString::fromStdString(dir_->file("out"));
        QCOMPARE(tvx::test::run(
                     ("osirrox -indev '" + iso + "' -extract / '" + out + "' >/dev/null 2>&1").toStdString()),
                 0);
        QCOMPARE(
            tvx::test::run(("cmp '" + out + "/autorun.inf' " TVX_SOURCE_DIR "/resources/autorun/autorun.inf")
                               .toStdString()),
            0);
        QVERIFY(sh("file '" + out + "/Play.exe'").contains("PE32+ executable"));
        QFile list(out + "/playlist.m3u");
        QVERIFY(list.open(QIODevice::ReadOnly));
        QCOMPARE(list.readAll(), QByteArray("One.mp3\r\nSub\\Two.mp3\r\n"));
    }

    void aWaveIsEncodedOnceAndTheNextBurnReusesIt() {
        const QString src = QString::fromStdString(dir_->mkdir("src"));
        if (tvx::test::run(
                ("sox -n -r 44100 -c 2 -b 16 '" + src + "/x.wav' synth 2 sine 1000").toStdString()) != 0)
            QSKIP("sox missing");
        const std::string wav = (src + "/x.wav").toStdString();
        openWindow(src, false);
        FS_Node* x = GetRootTreeNode(model()->treeData())->FindChild("x.mp3");
        QVERIFY(x);
        if (const QByteArray looks = qgetenv("TVX_LOOKS_DIR"); !looks.isEmpty())
            ctl_->window()->grab().save(QString::fromUtf8(looks) + "/mp3-window.png");
        const std::uint64_t estimate = dataActualSizeNode(x);
        QVERIFY(ctl_->BSburnDisc(ctl_->layoutBurnOptionsButton));
        QVERIFY(ctl_->mp3Encoder()->sheet()->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(encodes_, 1, 60000);
        waitForOptions();
        QVERIFY(model()->nodesToEncode().empty());
        ctl_->BSburnDiscButton->click();
        runToResult();
        QCOMPARE(std::string(GetFullPathNameNode(x)), wav);
        QCOMPARE(dataActualSizeNode(x), estimate);
        const QString iso = exportDisc("first") + "/track01.iso";
        const QString out = QString::fromStdString(dir_->file("out1"));
        tvx::test::run(
            ("osirrox -indev '" + iso + "' -extract / '" + out + "' >/dev/null 2>&1").toStdString());
        QCOMPARE(sh("mediainfo --Inform='Audio;%Format%|%SamplingRate%' '" + out + "/x.mp3'").trimmed(),
                 QStringLiteral("MPEG Audio|44100"));

        // A second burn: no encoding, the same MP3.
        newBlankDisc();
        QVERIFY(ctl_->BSburnDisc(ctl_->layoutBurnOptionsButton));
        waitForOptions();
        QCOMPARE(encodes_, 1);
        ctl_->BScancelBurnOptionsButton->click();
        QVERIFY(model()->atRest());
        QCOMPARE(std::string(GetFullPathNameNode(x)), wav);
        // Closing deletes our temporary MP3; the user's WAVE stays as it was.
        const std::string temp = model()->queuedPath(x);
        const QByteArray before = sh("sha256sum '" + QString::fromStdString(wav) + "'").toUtf8();
        doc_->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTRY_VERIFY(!ctl_);
        QVERIFY(!QFile::exists(QString::fromStdString(temp)));
        QCOMPARE(sh("sha256sum '" + QString::fromStdString(wav) + "'").toUtf8(), before);
    }

    void aCancelledEncodeAndADVDLeaveTheLayoutAtRest() {
        const QString src = QString::fromStdString(dir_->mkdir("src"));
        if (tvx::test::run(
                ("sox -n -r 44100 -c 2 -b 16 '" + src + "/y.wav' synth 60 sine 500").toStdString()) != 0)
            QSKIP("sox missing");
        openWindow(src, true);
        FS_Node* y = GetRootTreeNode(model()->treeData())->FindChild("y.mp3");
        const std::uint64_t estimate = dataActualSizeNode(y);
        QVERIFY(ctl_->BSburnDisc(ctl_->layoutBurnOptionsButton));
        ctl_->mp3Encoder()->cancelEncode();
        QTRY_COMPARE_WITH_TIMEOUT(encodes_, 1, 60000);
        QVERIFY(model()->atRest());
        QVERIFY(model()->isWaiting(y));
        QCOMPARE(dataActualSizeNode(y), estimate);
        QVERIFY(!model()->isAutorunMP3CD());
        QVERIFY(!tvx::appkit::currentSheet(ctl_->window()));  // no alert for a cancel
        QCOMPARE(g_updatedDeviceList->statusOfDevice(driveRef()), 0u);

        // A DVD after a good encode: refused, ejected, at rest, the MP3 kept for later.
        drive()->insertMedium(tvx::simdrive::blankDVDR(), true);
        tvx::RunLoop::current().pumpUntilIdle();
        QVERIFY(ctl_->BSburnDisc(ctl_->layoutBurnOptionsButton));
        QTRY_COMPARE_WITH_TIMEOUT(encodes_, 2, 120000);
        auto* alert = qobject_cast<tvx::appkit::Alert*>(tvx::appkit::currentSheet(ctl_->window()));
        QVERIFY(alert);
        QCOMPARE(alert->property("tvxMessageKey").toString(), QStringLiteral("DVD Media Not Supported"));
        alert->done(0);
        QCOMPARE(GDT_TrayStatus(driveRef()), 1);
        QVERIFY(model()->atRest());
        QVERIFY(!model()->isWaiting(y) && model()->isQueued(y));
        QVERIFY(!model()->isAutorunMP3CD());
        QVERIFY(!ctl_->layoutInUse());
    }
};

TVX_QTEST_MAIN(Mp3WindowTest)
#include "Mp3WindowTest.moc"
