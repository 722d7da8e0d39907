// The disc copy window and a Data CD layout window on the Linux drive back-end, their drives on a
// kernel mocked by umockdev: this program is the one tvx-mock-drives-host runs (sr0 a writer with a
// blank CD-R, sr1 one with a data CD), whose preload gives the drives' nodes the kernel's exclusive
// opens. Another program's hold is an O_EXCL open of the node, as cdrskin or wodim hold a drive
// while they write; plain opens pass it, so the held drive still answers questions. Unmounts are
// requested of a udisksctl stand-in that only records them.
#include <fcntl.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QMainWindow>
#include <QTest>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "GUI/DataModels/TempFolderMgr.h"
#include "platform/device/linux/LinuxBackend.h"
#include "platform/files/Volumes.h"
#include "tests/GUI/RecordingEngine.h"
#include "tests/GUI/WindowHarness.h"
#include "tests/support/QtTestMain.h"
#include "tests/support/TempFolder.h"
#include "tools/mkimage/TreeFromFolder.h"

using tvx::gui::LayoutWindow;
using tvx::test::click;
using tvx::test::find;
using tvx::test::shownSheet;

class CopyWindowLinuxTest : public QObject {
    Q_OBJECT

    std::unique_ptr<tvx::test::TempFolder> dir_;
    std::unique_ptr<tvx::appkit::RunLoopBridge> bridge_;
    tvx::test::RecordingEngine api_;
    QPointer<LayoutWindow> ctl_;
    QMainWindow* win_ = nullptr;
    std::string oldPath_;
    int holder_ = -1;  // another program's exclusive open of sr0

    static void rereadChangedDisc(void*, DC_DeviceRef device) {
        if (g_updatedDeviceList) g_updatedDeviceList->checkDiskStatusProgress(device);
    }
    static void rereadList(void*) {
        if (g_updatedDeviceList) g_updatedDeviceList->updateDeviceList();
    }
    // The listed drive whose node is /dev/NAME.
    static DC_DeviceRef refOf(const char* name) {
        for (int i = 0; g_updatedDeviceList && i < g_updatedDeviceList->numberOfAllDrives(); ++i) {
            const DC_DeviceRef ref = g_updatedDeviceList->getDeviceRefByIndex(i);
            std::string path;
            if (DC_GetDevicePath(ref, &path) && path.size() > std::strlen(name) &&
                path.compare(path.size() - std::strlen(name) - 1, std::string::npos,
                             "/" + std::string(name)) == 0)
                return ref;
        }
        return kDC_NoDevice;
    }
    // The unmount requests made so far, one line each.
    QStringList unmounts() {
        QFile f(QString::fromStdString(dir_->file("udisksctl.log")));
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    void chooseDrives() {
        auto* source = find<QComboBox>(win_, "sourceDriveButton");
        QVERIFY(tvx::test::choose(source, g_updatedDeviceList->getIndexOfDeviceByRef(refOf("sr1"))));
        auto* destination = find<QComboBox>(win_, "layoutDstDriveButton");
        for (int n = 0; n < destination->count(); ++n)
            if (g_updatedDeviceList->getWriterRefByIndex(n) == refOf("sr0"))
                QVERIFY(tvx::test::choose(destination, n));
        QVERIFY(destination->currentIndex() < destination->count() - 1);
        auto* first = find<QCheckBox>(win_, "srcToHDFirstButton");
        if (first->isChecked()) QVERIFY(click(first));
    }

  private slots:
    void initTestCase() {
        const char* bed = std::getenv("UMOCKDEV_DIR");
        if (!bed) QSKIP("runs as the program of tvx-mock-drives-host under umockdev-wrapper");
        dir_ = std::make_unique<tvx::test::TempFolder>("copylinux");
        // Both drives' file systems mounted, as a desktop mounts a disc it is given.
        std::filesystem::create_directories(std::string(bed) + "/proc/self");
        std::ofstream(std::string(bed) + "/proc/self/mounts", std::ios::trunc)
            << "/dev/sr0 /media/user/BLANK iso9660 ro 0 0\n/dev/sr1 /media/user/DATA iso9660 ro 0 0\n";
        dir_->write("bin/udisksctl", "#!/bin/sh\necho \"$*\" >> '" + dir_->file("udisksctl.log") + "'\n");
        std::filesystem::permissions(dir_->file("bin/udisksctl"), std::filesystem::perms::owner_all);
        const char* path = std::getenv("PATH");
        oldPath_ = path ? path : "";
        ::setenv("PATH", (dir_->file("bin") + ":" + oldPath_).c_str(), 1);

        TempFolderMgr::Options t;
        t.cacheRoot = dir_->mkdir("cache");
        t.source = tvx::files::defaultVolumeSource();
        t.source.mounts = [] { return std::vector<tvx::files::MountEntry>{}; };
        t.source.space = [](const std::string&, tvx::files::VolumeSpace* out) {
            out->freeBytes = out->totalBytes = 1ull << 40;
            return true;
        };
        tmpFolderMgr = new TempFolderMgr("QORTVX_TEMPDIR_1456AHG", t);
        DC_SetBackend(std::make_shared<tvx::device::LinuxBackend>());
        QCOMPARE(int(DC_Init(nullptr)), 0);
        DC_InstallDiscChangedCallback(rereadChangedDisc, nullptr);
        DC_InstallListUpdateCallback(rereadList, nullptr);
        bridge_ = std::make_unique<tvx::appkit::RunLoopBridge>(tvx::RunLoop::current());
        tvx::RunLoop::current().pumpUntilIdle();
        DeviceListManager::Options o;
        o.text = [](const std::string& key) { return tvx::appkit::guiMsg(key.c_str()).toStdString(); };
        o.database = tvx::bdb::Locations{TVX_BINARY_DIR "/resources", ""};
        g_updatedDeviceList = new DeviceListManager(std::move(o));
        g_updatedDeviceList->checkDiskStatusProgress(0);
        QVERIFY(refOf("sr0") != kDC_NoDevice && refOf("sr1") != kDC_NoDevice);
        LayoutWindow::setBurnProcessApi(&api_);
    }
    void init() {
        tvx::test::failOnConnectWarnings();
        QFile::remove(QString::fromStdString(dir_->file("udisksctl.log")));  // each row counts its own
    }
    void cleanup() {
        if (holder_ >= 0) ::close(holder_);
        holder_ = -1;
        if (ctl_) {
            tvx::test::closeSheets(win_);
            ctl_->document()->close();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void cleanupTestCase() {
        if (!dir_) return;
        tvx::appkit::Application::shared().reset();
        tvx::appkit::DocumentController::shared().reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        LayoutWindow::setBurnProcessApi(nullptr);
        delete g_updatedDeviceList;
        g_updatedDeviceList = nullptr;
        DC_RemoveDiscChangedCallback(rereadChangedDisc);
        DC_RemoveListUpdateCallback(rereadList);
        DC_Term();
        tvx::RunLoop::current().pumpUntilIdle();
        bridge_.reset();
        DC_SetBackend(nullptr);
        delete tmpFolderMgr;
        tmpFolderMgr = nullptr;
        ::setenv("PATH", oldPath_.c_str(), 1);
        dir_.reset();
    }

    // Burn... asks the destination questions only until Burn is pressed in the sheet: held by
    // another program, and then free, the options sheet opens at once, no unmount is requested of
    // either drive, and Cancel, Escape and the close box leave it so, the drives ready.
    void theOptionsSheetOpensAtOnceAndTakesNoDrive_data() {
        QTest::addColumn<bool>("held");
        QTest::addColumn<QString>("way");
        for (const char* way : {"Cancel", "Escape", "close box"}) {
            QTest::newRow(qPrintable(QString("held, ") + way)) << true << QString(way);
            QTest::newRow(qPrintable(QString("free, ") + way)) << false << QString(way);
        }
    }
    void theOptionsSheetOpensAtOnceAndTakesNoDrive() {
        QFETCH(bool, held);
        QFETCH(QString, way);
        if (held) {
            holder_ = ::open("/dev/sr0", O_RDONLY | O_NONBLOCK | O_EXCL | O_CLOEXEC);
            QVERIFY2(holder_ >= 0, "the destination cannot be held");
            const int second = ::open("/dev/sr0", O_RDONLY | O_NONBLOCK | O_EXCL | O_CLOEXEC);
            if (second >= 0) ::close(second);
            QVERIFY2(second < 0 && errno == EBUSY, "an exclusive open passes the hold");
        }
        ctl_ = tvx::test::openUntitled("CD Copy");
        QVERIFY(ctl_);
        win_ = ctl_->window();
        chooseDrives();
        QVERIFY(click(win_, "layoutBurnOptionsButton"));
        // At once: the press itself opened it, with nothing waited for.
        QDialog* sheet = shownSheet(win_, "burnOptionSheet");
        QVERIFY2(sheet, qPrintable(tvx::test::sheetKey(win_)));
        QCOMPARE(unmounts(), QStringList());
        QVERIFY(tvx::test::leaveSheet(sheet, way, "BScancelBurnOptionsButton"));
        QVERIFY(!sheet->isVisible());
        QVERIFY(!ctl_->busy());
        QCOMPARE(unmounts(), QStringList());
        QCOMPARE(g_updatedDeviceList->statusOfDevice(refOf("sr0")), 0u);
        QCOMPARE(g_updatedDeviceList->statusOfDevice(refOf("sr1")), 0u);
        QCOMPARE(api_.burns, 0);
    }

    // A Data CD layout's Burn... the same way: its sizing plans without taking the destination, and
    // its options sheet opens, held or free, with no unmount requested, and is left so.
    void aLayoutsOptionsSheetTakesNoDrive_data() {
        QTest::addColumn<bool>("held");
        QTest::newRow("held") << true;
        QTest::newRow("free") << false;
    }
    void aLayoutsOptionsSheetTakesNoDrive() {
        QFETCH(bool, held);
        if (held) {
            holder_ = ::open("/dev/sr0", O_RDONLY | O_NONBLOCK | O_EXCL | O_CLOEXEC);
            QVERIFY2(holder_ >= 0, "the destination cannot be held");
        }
        dir_->write("photos/note.txt", "a note\n");
        std::string error;
        FS_Tree* tree = BuildTreeFromFolder(dir_->file("photos"), {}, &error);
        QVERIFY2(tree, error.c_str());
        const QString file = QString::fromStdString(dir_->file("layout.tvxd"));
        QVERIFY(tvx::test::writeDataLayout(file, tree, 0x200));
        ctl_ = tvx::test::openFile(file);
        QVERIFY(ctl_);
        win_ = ctl_->window();
        auto* destination = find<QComboBox>(win_, "layoutDstDriveButton");
        for (int n = 0; n < destination->count(); ++n)
            if (g_updatedDeviceList->getWriterRefByIndex(n) == refOf("sr0"))
                QVERIFY(tvx::test::choose(destination, n));
        QVERIFY(click(win_, "layoutBurnOptionsButton"));
        QDialog* sheet = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((sheet = shownSheet(win_, "burnOptionSheet")), 15000);
        QCOMPARE(unmounts(), QStringList());
        tvx::test::pressEscape(sheet);
        QVERIFY(!sheet->isVisible());
        QVERIFY(!ctl_->busy());
        QCOMPARE(unmounts(), QStringList());
        QCOMPARE(g_updatedDeviceList->statusOfDevice(refOf("sr0")), 0u);
        QCOMPARE(api_.burns, 0);
        QCOMPARE(api_.prepares, 0);
    }
};

TVX_QTEST_MAIN(CopyWindowLinuxTest)
#include "CopyWindowLinuxTest.moc"
