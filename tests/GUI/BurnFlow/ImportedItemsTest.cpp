// Imported sessions in the Data CD window, on simulated drives and through the window's own
// controls: the imported items go only to the disc they were read from (another drive, the image
// writer, another disc in the same drive and a reopened layout are refused before anything is
// written, in the session tab and in the refusal sheet; the same disc burns and reads back whole),
// and the options sheet says which volume of each format will not show them.
#include <QAbstractItemModel>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTreeView>
#include <random>

#include "GUI/AppController.h"
#include "GUI/DataModels/DeviceListManager.h"
#include "engine/filesystems/DataFormat.h"
#include "platform/appkit/Alert.h"
#include "platform/appkit/Panels.h"
#include "platform/appkit/Strings.h"
#include "platform/simdrive/DiscExport.h"
#include "platform/simdrive/SimMedium.h"
#include "tests/GUI/RecordingEngine.h"
#include "tests/GUI/Shell.h"
#include "tests/GUI/WindowHarness.h"
#include "tests/support/Commands.h"
#include "tests/support/QtTestMain.h"
#include "tests/support/TempFolder.h"
#include "tools/mkimage/TreeFromFolder.h"

using tvx::gui::LayoutWindow;
using tvx::test::click;
using tvx::test::find;
using tvx::test::sh;
using tvx::test::shownSheet;

namespace {

const char* const kRefusal =
    "The imported folder \"OLDVOL (%1)\" refers to files on the disc it was read from; burn to that disc, or "
    "remove the imported items";

}  // namespace

class ImportedItemsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<tvx::test::SimMachine> machine_;
    std::unique_ptr<tvx::test::TempFolder> dir_;
    tvx::test::RecordingEngine api_;
    QPointer<LayoutWindow> ctl_;
    QMainWindow* win_ = nullptr;
    QString layoutFile_;

    QComboBox* popup() { return find<QComboBox>(win_, "layoutDstDriveButton"); }
    QString refusal() const {
        return QString::fromLatin1(kRefusal).arg(tvx::appkit::guiMsg("Imported String"));
    }
    QString warning() {
        const auto* label = find<QLabel>(win_, "ISO9660_importWarning");
        return label ? label->text() : QString();
    }

    // old/ burned as the first session of sr0's appendable CD-R (volume OLDVOL); other/ as the
    // first session of another appendable disc with another volume. sr1 holds a blank CD-R.
    static bool haveTools() {
        for (const char* tool : {"genisoimage", "osirrox", "python3"})
            if (!tvx::test::onPath(tool)) return false;
        return true;
    }
    // `boots`: the first session starts a computer (an El Torito record, boot.img its image).
    // damagedRoot: the first session's Joliet root gives its own "." record 4096 bytes little-endian,
    // where its volume descriptor and the record's big-endian half say 2048.
    void startMachine(bool boots = false, bool damagedRoot = false) {
        std::mt19937_64 rng(5);
        std::string bytes(120000, '\0');
        for (char& c : bytes) c = char(rng());
        dir_->write("old/photos/beach.bin", bytes);
        dir_->write("old/readme.txt", "from the first session\n");
        dir_->write("other/else.txt", std::string(300000, 'e'));
        if (boots) dir_->write("old/boot.img", std::string(2048, 'b'));
        for (const char* s : {"old", "other"})
            QCOMPARE(tvx::test::run(
                         std::string("genisoimage -quiet -J -V OLDVOL ") +
                         (boots && std::string(s) == "old" ? "-b boot.img -no-emul-boot -c boot.cat " : "") +
                         "-o '" + dir_->file(std::string(s) + ".iso") + "' '" + dir_->file(s) + "'"),
                     0);
        if (damagedRoot)
            QCOMPARE(tvx::test::run("python3 -c '\n"
                                    "import struct, sys\n"
                                    "d = bytearray(open(sys.argv[1], \"rb\").read())\n"
                                    "svd = next(b * 2048 for b in range(16, 32) if d[b * 2048] == 2)\n"
                                    "root = struct.unpack(\"<I\", d[svd + 158:svd + 162])[0] * 2048\n"
                                    "d[root + 10:root + 14] = struct.pack(\"<I\", 4096)\n"
                                    "open(sys.argv[1], \"wb\").write(d)' '" +
                                    dir_->file("old.iso") + "'"),
                     0);
        std::string error;
        QVERIFY2(machine_->start(R"({"drives": [
            {"device": "sr0", "medium": {"type": "cd-r", "appendable": true,
             "sessions": [{"tracks": [{"file": "old.iso"}]}]}},
            {"device": "sr1", "medium": {"type": "blank-cd-r"}}]})",
                                 dir_->path(), &error),
                 error.c_str());
        dir_->write("new/today.txt", "second session\n");
    }
    // The Data CD window of a layout holding new/, burning to sr0 in `format`.
    void openWindow(std::uint32_t format) {
        std::string error;
        FS_Tree* tree = BuildTreeFromFolder(dir_->file("new"), {}, &error);
        QVERIFY2(tree, error.c_str());
        layoutFile_ = QString::fromStdString(dir_->file("layout.tvxd"));
        QVERIFY(tvx::test::writeDataLayout(layoutFile_, tree, format));
        ctl_ = tvx::test::openFile(layoutFile_);
        QVERIFY(ctl_);
        win_ = ctl_->window();
        QVERIFY(tvx::test::choose(popup(), 0));
    }
    // sr0's session imported as a folder through the Session tab, which stays open.
    void importSession() {
        QVERIFY(click(win_, "dataOptionsButton"));
        QVERIFY(tvx::test::clickTab(find<QTabWidget>(win_, "ISO9660_iso9660TabView"), "Session"));
        auto* table = find<QTableView>(win_, "ISO9660_sessionLayout");
        QCOMPARE(table->model()->rowCount(), 1);
        QVERIFY(click(win_, "importIntoFolder"));
        QVERIFY(tvx::test::clickRow(table, 0));
        QVERIFY(click(win_, "ISO9660_importButton"));
        QVERIFY(importedFolder().isValid());
        QCOMPARE(warning(), QString());  // the destination holds the disc
    }
    QModelIndex importedFolder() {
        auto* outline = find<QTreeView>(win_, "dataLayoutView");
        return tvx::test::itemNamed(
            outline->model(), QStringLiteral("OLDVOL (%1)").arg(tvx::appkit::guiMsg("Imported String")));
    }
    void chooseImageWriter(const QString& path) {
        QVERIFY(tvx::test::choose(popup(), popup()->count() - 1));
        tvx::appkit::setPanelAnswerer([path](const tvx::appkit::PanelRequest&) { return path; });
        QVERIFY(click(win_, "layoutChangeImageButton"));
        tvx::appkit::setPanelAnswerer({});
    }
    // The window, and the sheet on it, as pictures in TVX_SHOT_DIR.
    void shot(const QString& name, QWidget* sheet = nullptr) {
        const QByteArray folder = qgetenv("TVX_SHOT_DIR");
        if (folder.isEmpty()) return;
        QCoreApplication::processEvents();
        win_->grab().save(QString::fromUtf8(folder) + "/" + name + ".png");
        if (!sheet) sheet = tvx::appkit::currentSheet(win_);
        if (sheet) sheet->grab().save(QString::fromUtf8(folder) + "/" + name + "-sheet.png");
    }
    // Burn pressed: the refusal sheet with the reason, and no drive written to.
    void expectRefusal(const QString& name) {
        QVERIFY(click(win_, "layoutBurnOptionsButton"));
        QTRY_VERIFY_WITH_TIMEOUT(tvx::test::alertOn(win_), 60000);
        tvx::appkit::Alert* alert = tvx::test::alertOn(win_);
        QCOMPARE(alert->informativeText(), refusal());
        shot(name);
        QVERIFY(!shownSheet(win_, "burnOptionSheet"));
        tvx::test::pressEscape(alert);
        QTRY_VERIFY(!tvx::appkit::currentSheet(win_));
        QTRY_VERIFY(!ctl_->busy());
        for (int d = 0; d < 2; ++d) {
            QVERIFY(machine_->drive(d)->writeRecord().cueSheets.empty());
            QVERIFY(machine_->drive(d)->writeRecord().events.empty());
        }
        QCOMPARE(api_.burns, 0);
    }
    // Burn Session on the options sheet: the burn completes, and sr0's disc is exported to *out.
    void burnSession(std::string* out) {
        QVERIFY(click(win_, "BSburnSessionButton"));
        QVERIFY(tvx::test::runToResult(ctl_, win_));
        QVERIFY2(tvx::test::resultText(win_).startsWith(tvx::appkit::guiMsg("Burn Complete")),
                 qPrintable(tvx::test::resultText(win_)));
        QVERIFY(click(win_, "ASOkButton"));
        const auto medium = machine_->drive(0)->mediumSnapshot();
        QVERIFY(medium);
        *out = dir_->mkdir("export");
        std::string error;
        QVERIFY2(tvx::simdrive::exportDisc(*medium, machine_->drive(0)->writeRecord(), *out, &error),
                 error.c_str());
    }
    // Burn Session to sr0: the new session holds new/ and, in the imported folder, every earlier
    // file byte for byte (osirrox from the session's block of the whole disc).
    void burnAndReadBack() {
        QVERIFY(click(win_, "layoutBurnOptionsButton"));
        QTRY_VERIFY_WITH_TIMEOUT(shownSheet(win_, "burnOptionSheet"), 60000);
        std::string out;
        burnSession(&out);
        if (QTest::currentTestFailed()) return;
        const QString lba = sh("python3 -c 'import json,sys; "
                               "print(json.load(open(sys.argv[1]))[\"tracks\"][-1][\"start\"])' '" +
                               QString::fromStdString(out) + "/manifest.json'")
                                .trimmed();
        const QString x = QString::fromStdString(dir_->file("x"));
        QCOMPARE(tvx::test::run(("osirrox -indev '" + out + "/disc.iso' -load sbsector " + lba.toStdString() +
                                 " -extract / '" + x.toStdString() + "' >/dev/null 2>&1")),
                 0);
        const QString folder = x + "/OLDVOL (" + tvx::appkit::guiMsg("Imported String") + ")";
        QCOMPARE(sh("diff -r '" + QString::fromStdString(dir_->file("old")) + "' '" + folder + "'"),
                 QString());
        QCOMPARE(
            sh("cmp '" + QString::fromStdString(dir_->file("new/today.txt")) + "' '" + x + "/today.txt'"),
            QString());
    }

  private slots:
    void initTestCase() { tvx::gui::AppController::installSenseTexts(); }
    void init() {
        tvx::test::failOnConnectWarnings();
        machine_ = std::make_unique<tvx::test::SimMachine>();
        dir_ = std::make_unique<tvx::test::TempFolder>("imports");
        api_ = tvx::test::RecordingEngine{};
        LayoutWindow::setBurnProcessApi(&api_);
    }
    void cleanup() {
        if (ctl_) ctl_->document()->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        machine_.reset();
        LayoutWindow::setBurnProcessApi(nullptr);
        tvx::appkit::setPanelAnswerer({});
        dir_.reset();
    }

    void importedItemsGoOnlyToTheirDisc_data() {
        QTest::addColumn<QString>("row");
        for (const char* row :
             {"another drive", "the image writer", "the same drive with another appendable disc",
              "the same drive with the same disc", "a reopened layout"})
            QTest::newRow(row) << QString(row);
    }
    void importedItemsGoOnlyToTheirDisc() {
        QFETCH(QString, row);
        if (!haveTools()) QSKIP("genisoimage, osirrox or python3 missing");
        startMachine();
        if (QTest::currentTestFailed()) return;
        openWindow(0x200);
        importSession();
        const QString image = QString::fromStdString(dir_->file("image.iso"));
        if (row == "another drive") {
            QVERIFY(tvx::test::choose(popup(), 1));
        } else if (row == "the image writer") {
            chooseImageWriter(image);
        } else if (row == "the same drive with another appendable disc") {
            tvx::simdrive::TrackSource t;
            QFile f(QString::fromStdString(dir_->file("other.iso")));
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QByteArray bytes = f.readAll();
            t.bytes.assign(bytes.begin(), bytes.end());
            machine_->drive(0)->insertMedium(
                tvx::simdrive::writtenDisc(tvx::simdrive::Profile::CDR, {tvx::simdrive::SessionSource{{t}}},
                                           true),
                true);
            tvx::test::SimMachine::pump();
            QTRY_COMPARE(g_updatedDeviceList->statusOfDevice(g_updatedDeviceList->getDeviceRefByIndex(0)),
                         0u);
        } else if (row == "a reopened layout") {
            // Saved with the import, closed, opened again: the imported folder is there, in red,
            // and still names its disc.
            // Saved as File > Save saves it (the menu bar is the application's, not this test's).
            bool saved = false;
            ctl_->document()->save([&](bool ok) { saved = ok; });
            QTRY_VERIFY(saved);
            QVERIFY(!ctl_->document()->isDocumentEdited());
            ctl_->document()->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            ctl_ = tvx::test::openFile(layoutFile_);
            QVERIFY(ctl_);
            win_ = ctl_->window();
            QVERIFY(importedFolder().isValid());
            QCOMPARE(importedFolder().data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
            QVERIFY(tvx::test::choose(popup(), 1));  // a blank disc
            QVERIFY(click(win_, "dataOptionsButton"));
            QVERIFY(tvx::test::clickTab(find<QTabWidget>(win_, "ISO9660_iso9660TabView"), "Session"));
        }
        if (row != "the same drive with the same disc") {
            // Said in the session tab as soon as the destination changed, before Burn.
            QTRY_COMPARE(warning(), refusal());
            QVERIFY(find<QLabel>(win_, "ISO9660_importWarning") &&
                    find<QLabel>(win_, "ISO9660_importWarning")->isVisible());
            shot("session-tab-" + QString(row).replace(' ', '-'));
            QVERIFY(click(win_, "dataOptionsButton"));
            expectRefusal("refused-" + QString(row).replace(' ', '-'));
            QVERIFY(!QFile::exists(image));
            if (row != "a reopened layout") return;
            // Its own disc in its drive: burned.
            QVERIFY(tvx::test::choose(popup(), 0));
            QTRY_COMPARE(warning(), QString());
        } else {
            QVERIFY(click(win_, "dataOptionsButton"));
        }
        burnAndReadBack();
    }

    // An earlier session that starts a computer: the options sheet says the new one will not.
    void aSessionThatBootsIsSaidToStopBooting() {
        if (!haveTools()) QSKIP("genisoimage, osirrox or python3 missing");
        startMachine(true);
        if (QTest::currentTestFailed()) return;
        openWindow(0x200);
        importSession();
        QVERIFY(click(win_, "dataOptionsButton"));
        QVERIFY(click(win_, "layoutBurnOptionsButton"));
        QTRY_VERIFY_WITH_TIMEOUT(shownSheet(win_, "burnOptionSheet"), 60000);
        const QString notice = find<QLabel>(win_, "BSnoticeField")->text();
        QVERIFY2(
            notice.startsWith("The disc's earlier session starts a computer (its El Torito boot record); the "
                              "new session carries no boot record, so the disc will no longer start one"),
            qPrintable(notice));
        shot("options-note-boot", shownSheet(win_, "burnOptionSheet"));
        QVERIFY(click(win_, "BScancelBurnOptionsButton"));
        QTRY_VERIFY(!ctl_->busy());
    }

    // An earlier session whose root's records disagree on its size: the options sheet names them
    // and says which readers take which before anything is burned.
    void aDamagedEarlierRootIsNamedBeforeTheBurn() {
        if (!haveTools()) QSKIP("genisoimage, osirrox or python3 missing");
        startMachine(false, true);
        if (QTest::currentTestFailed()) return;
        openWindow(0x200);
        importSession();
        QVERIFY(click(win_, "dataOptionsButton"));
        QVERIFY(click(win_, "layoutBurnOptionsButton"));
        QTRY_VERIFY_WITH_TIMEOUT(shownSheet(win_, "burnOptionSheet"), 60000);
        const QString notice = find<QLabel>(win_, "BSnoticeField")->text();
        QVERIFY2(
            notice.contains(QRegularExpression(
                "The disc's session 1 \\(from block 0\\) gives its Joliet root directory \\(block \\d+\\) "
                "sizes that disagree: its volume descriptor's record 2048 bytes, its own \".\" record 4096 "
                "bytes little-endian and 2048 big-endian\\.")),
            qPrintable(notice));
        shot("options-note-damaged-root", shownSheet(win_, "burnOptionSheet"));
        tvx::test::pressEscape(shownSheet(win_, "burnOptionSheet"));
        QTRY_VERIFY(!ctl_->busy());
        QCOMPARE(api_.burns, 0);
    }

    // A session imported into the root of a layout that holds every one of its names leaves all of
    // it out: the options sheet's note of the earlier files then advises the import that keeps them
    // in sight (into a folder of its own), not the one just made.
    void anImportWhoseNamesAreAllTakenAdvisesAFolderOfItsOwn() {
        if (!haveTools()) QSKIP("genisoimage, osirrox or python3 missing");
        startMachine();
        if (QTest::currentTestFailed()) return;
        dir_->write("new/readme.txt", "this layout's readme\n");
        dir_->write("new/photos/beach.bin", "this layout's beach\n");
        openWindow(0x200);
        QVERIFY(click(win_, "dataOptionsButton"));
        QVERIFY(tvx::test::clickTab(find<QTabWidget>(win_, "ISO9660_iso9660TabView"), "Session"));
        auto* table = find<QTableView>(win_, "ISO9660_sessionLayout");
        QTRY_COMPARE(table->model()->rowCount(), 1);
        QVERIFY(click(win_, "importIntoRoot"));
        QVERIFY(tvx::test::clickRow(table, 0));
        QVERIFY(click(win_, "ISO9660_importButton"));
        QVERIFY(click(win_, "dataOptionsButton"));
        QVERIFY(click(win_, "layoutBurnOptionsButton"));
        QTRY_VERIFY_WITH_TIMEOUT(shownSheet(win_, "burnOptionSheet"), 60000);
        const QString notice = find<QLabel>(win_, "BSnoticeField")->text();
        QVERIFY2(notice.startsWith("The files of the disc's earlier sessions will not show in the new one"),
                 qPrintable(notice));
        QVERIFY2(notice.contains(tvx::appkit::guiMsg("Import Into Folder")), qPrintable(notice));
        shot("options-note-names-taken", shownSheet(win_, "burnOptionSheet"));
        QVERIFY(click(win_, "BScancelBurnOptionsButton"));
        QTRY_VERIFY(!ctl_->busy());
        QCOMPARE(api_.burns, 0);
    }

    // Every format of the pop-up burns the imported items' session; the options sheet says before
    // Burn which volume will not show them, in the words tvx-burn prints. The default HFS Plus
    // volume holds the new file and no imported item, not even an empty folder (7-Zip lists it).
    void eachFormatSaysWhatItShowsOfImportedItems() {
        if (!haveTools()) QSKIP("genisoimage, osirrox or python3 missing");
        startMachine();
        if (QTest::currentTestFailed()) return;
        openWindow(0x200);
        importSession();
        QVERIFY(click(win_, "dataOptionsButton"));
        auto* format = find<QComboBox>(win_, "formatButton");
        const QString hfs =
            "The HFS volume of the new session will not show the files of the disc's earlier sessions";
        const QString plus =
            "The HFS Plus volume of the new session will not show the files of the disc's earlier sessions";
        QCOMPARE(format->count(), int(std::size(kOfferedDataFormats)));
        for (int i = 0; i < format->count(); ++i) {
            QVERIFY(tvx::test::choose(format, i));
            QVERIFY(click(win_, "layoutBurnOptionsButton"));
            QTRY_VERIFY_WITH_TIMEOUT(shownSheet(win_, "burnOptionSheet"), 60000);
            const QString notice = find<QLabel>(win_, "BSnoticeField")->text();
            const QString name = format->itemText(i);
            const DataFormat offered = kOfferedDataFormats[i];
            const bool hasHFS = offered.hfsPart() != 0;
            const bool plusHFS = offered.hfsPart() == DataFormat::kHFSPartHFSPlus;
            if (!hasHFS)
                QVERIFY2(notice.isEmpty(), qPrintable(name + ": " + notice));
            else
                QVERIFY2(notice.startsWith(plusHFS ? plus : hfs), qPrintable(name + ": " + notice));
            if (offered == DataFormat(DataFormat::kJoliet | DataFormat::kHFSPlus))
                shot("options-note-joliet-hfsplus", shownSheet(win_, "burnOptionSheet"));
            QVERIFY(click(win_, "BScancelBurnOptionsButton"));
            QTRY_VERIFY(!ctl_->busy());
        }
        if (!tvx::test::onPath("7z")) QSKIP("7z missing");
        QVERIFY(tvx::test::choose(format, 0));  // back to the default, HFS Plus
        QVERIFY(click(win_, "layoutBurnOptionsButton"));
        QTRY_VERIFY_WITH_TIMEOUT(shownSheet(win_, "burnOptionSheet"), 60000);
        QVERIFY(find<QLabel>(win_, "BSnoticeField")->text().startsWith(plus));
        std::string out;
        burnSession(&out);
        if (QTest::currentTestFailed()) return;
        const QString listed = sh("7z l -slt -thfs '" + QString::fromStdString(out) +
                                  "/track02.iso' | sed -n 's/^Path = //p' | sort");
        QVERIFY2(listed.contains("today.txt"), qPrintable(listed));
        QVERIFY2(!listed.contains("OLDVOL") && !listed.contains("readme"), qPrintable(listed));
    }
};

TVX_QTEST_MAIN(ImportedItemsTest)
#include "ImportedItemsTest.moc"
