// The layout window's core on the simulated machine: the drive area and the image destination,
// the records the stand-in windows save, the document hooks of several windows, the speed slider.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include "GUI/AppController.h"
#include "GUI/BaseLayout/BaseLayoutWinCtlr.h"
#include "GUI/BaseLayout/SizeTexts.h"
#include "GUI/DataModels/DeviceListManager.h"
#include "GUI/LayoutDocument.h"
#include "GUI/ReusableComponents/MyOutlineView.h"
#include "GUI/TVXDefaults.h"
#include "engine/content/ContentTree.h"
#include "engine/device/DeviceConnection.h"
#include "platform/appkit/Alert.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/Document.h"
#include "platform/appkit/DocumentController.h"
#include "platform/appkit/Panels.h"
#include "platform/appkit/RepeatingTimer.h"
#include "platform/appkit/Strings.h"
#include "platform/appkit/UserDefaults.h"
#include "platform/device/sim/SimBackend.h"
#include "platform/simdrive/DriveDescription.h"
#include "tests/GUI/LaunchOnMachine.h"
#include "tests/support/QtTestMain.h"

using tvx::appkit::Application;
using tvx::appkit::DocumentController;
using tvx::appkit::PanelRequest;
using tvx::gui::AppController;
using tvx::gui::BaseLayoutWinCtlr;
using tvx::gui::kImageWriterRef;

namespace {

// The source folder macro has to be a string literal, because it is joined to the relative path at
// compile time. The machine file is therefore found whatever folder the test is run from.
constexpr const char* kMachine = TVX_SOURCE_DIR "/platform/simdrive/examples/machine.json";

// A null document gives a null controller, so a test can check both with one QVERIFY. The cast is
// unchecked: it holds for documents whose first window controller is a layout window.
BaseLayoutWinCtlr* controllerOf(tvx::appkit::Document* doc) {
    return doc ? static_cast<BaseLayoutWinCtlr*>(doc->windowControllers().first()) : nullptr;
}

QStringList itemsOf(const QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
    return items;
}

QByteArray slurp(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// QVERIFY returns from this helper alone. A file that cannot be opened is recorded as a failure,
// but the calling test carries on with its next statement.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The status line of a ready destination and the medium line of a blank disc, from the tables.
QString readyLine() {
    return tvx::appkit::guiMsg("Drive Status") + ": " + tvx::appkit::guiMsg("Drive Ready");
}

QString home() {
    return QDir::homePath();
}

// A controller of its own (no document) that counts the drive-status refreshes it takes.
class CountingCtlr : public BaseLayoutWinCtlr {
  public:
    // Set back to zero by the test once the window is set up, so that refreshes during set-up are
    // not counted.
    int statusCalls = 0;
    // Counts first and then forwards to the base class, so the window still refreshes as it
    // normally would while it is being watched.
    void deviceStatusDidChange(const tvx::Notification* note) override {
        ++statusCalls;
        BaseLayoutWinCtlr::deviceStatusDidChange(note);
    }
};

}  // namespace

// Qt Test runs init() before and cleanup() after each private slot below, so a test starts with
// fresh defaults, an empty home folder and no application. A test calls launch() itself, because
// some need files or folders in place before the application starts.
class LayoutWindowTest : public QObject {
    Q_OBJECT
    tvx::simdrive::LoadedDrives machine_;
    std::unique_ptr<AppController> app_;
    // The panels the code under test has asked for, in order. Its size shows whether the user was
    // asked at all, and proposedName shows what was suggested.
    QList<PanelRequest> asked_;
    // The path the next panel returns. Left empty, it stands for a cancelled panel; a test sets it
    // just before the step that should be agreed to.
    QString answer_;
    std::unique_ptr<tvx::test::TempFolder> dir_;

    // Starts the application on the drives described in the given file and keeps both alive in the
    // fixture. As QVERIFY2 returns from this function alone, a failed launch is recorded with its
    // error text while the test itself continues.
    void launch(const char* machineFile = kMachine) {
        std::string error;
        app_ = tvx::test::launchOnMachine(machineFile, machine_, &error);
        QVERIFY2(app_, error.c_str());
    }
    // The error text is dropped here; callers judge the result by the document, and a null one
    // passes through controllerOf() as a null controller.
    tvx::appkit::Document* open(const char* type) {
        QString error;
        return DocumentController::shared().openUntitledDocumentOfType(type, true, &error);
    }
    tvx::appkit::Document* openFile(const QString& path) {
        QString error;
        return DocumentController::shared().openDocumentWithContentsOfFile(path, true, &error);
    }
    QString path(const char* name) { return QString::fromStdString(*dir_ / name); }
    // Runs a Python snippet with the file as sys.argv[1], so saved documents are read by a parser
    // independent of the application. Standard error is appended to the output, so a Python
    // traceback turns up in the failed comparison instead of vanishing.
    QString python(const QString& code, const QString& file) {
        QProcess p;
        p.start("python3", {"-c", code, file});
        p.waitForFinished(120000);
        return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()).trimmed();
    }
    // Adds an authoring drive to the machine that is already running. The device list notices it
    // later, which is why callers wait with QTRY macros instead of checking at once.
    void plug(const char* name) {
        tvx::device::SimDriveConfig c;
        c.deviceName = name;
        c.properties.authoring = true;
        machine_.backend->plugDrive(c);
    }

  private slots:
    void init() {
        tvx::test::failOnConnectWarnings();
        tvx::appkit::UserDefaults::reset();
        dir_ = std::make_unique<tvx::test::TempFolder>();
        // Default image paths are worked out from what the home folder contains, so it is
        // recreated empty: a Documents folder or an image left by one test would change the path
        // or the questions of the next.
        QDir(home()).removeRecursively();
        QDir().mkpath(home());
        asked_.clear();
        answer_.clear();
        // Replaces real panels with an immediate answer, so no test blocks on a dialog. The lambda
        // uses this fixture's members, and cleanup() removes it before anything else is torn down.
        tvx::appkit::setPanelAnswerer([this](const PanelRequest& r) {
            asked_ << r;
            return answer_;
        });
    }
    void cleanup() {
        tvx::appkit::setPanelAnswerer({});
        // Teardown goes from the users to what they use: the shared application state, then the
        // controller, then the simulated drives, and last the backend pointer.
        Application::shared().reset();
        app_.reset();
        machine_ = {};
        DC_SetBackend(nullptr);
        // The path is asked of the shared defaults object before that object is reset, and the
        // file is deleted so that stored settings do not reach the next test.
        QFile::remove(QString::fromStdString(tvx::appkit::UserDefaults::standard().path()));
        tvx::appkit::UserDefaults::reset();
        dir_.reset();
    }

    // Builds the expected pop-up entries from the device list itself, then pins the first one to a
    // literal text so that a mistake common to both sides would still show.
    void thePopUpListsTheWritersThenTheImageWriterAndShowsTheMedium() {
        launch();
        auto* c = controllerOf(open("Data CD"));
        QVERIFY(c);
        auto* popup = c->window()->findChild<QComboBox*>("layoutDstDriveButton");
        DeviceListManager& list = *g_updatedDeviceList;
        QStringList expected;
        for (int i = 0; i < list.numberOfAllDrives(); ++i) {
            // Numbers come from the position in the device list, not in the pop-up, so a skipped
            // entry leaves a gap: if index 2 is unsupported, the entries run 1, 2, 4. The image
            // writer is skipped here because it is appended last, without a number.
            if (!list.isSupportedDrive(i) || list.isCDImageWriter(i)) continue;
            const auto item = *list.entryAtIndex(i);
            expected << QString::asprintf("%d. %s %s @ %s", i + 1, item.vendorName, item.productName,
                                          item.interconnect);
        }
        expected << tvx::appkit::guiMsg("CD Image Writer");
        QCOMPARE(itemsOf(popup), expected);
        QCOMPARE(expected.first(), QStringLiteral("1. TVXSIM DVD-RW SIMWRITER @ ATAPI"));
        QCOMPARE(c->dstDriveRef, list.getWriterRefByIndex(0));
        QCOMPARE(c->window()->findChild<QLabel*>("layoutDeviceStatusField")->text(), readyLine());
        const QString free = QString::fromStdString(bytesToString(list.DDI_getFreeSpace(c->dstDriveRef)));
        // The free space is read from the same list the window uses, so this check on the unit
        // keeps an empty text from matching itself in the next comparison.
        QVERIFY(free.endsWith("MB"));
        QCOMPARE(c->window()->findChild<QLabel*>("layoutDiscTypeField")->text(),
                 "Blank Disc, " + free + " " + tvx::appkit::guiMsg("Free"));
        // A real drive shows Eject and hides Change Image; the test without drives checks the
        // reverse.
        QVERIFY(c->window()->findChild<QPushButton*>("layoutEjectButton")->isVisible());
        QVERIFY(c->window()->findChild<QPushButton*>("layoutBurnOptionsButton")->isEnabled());
        QVERIFY(!c->window()->findChild<QPushButton*>("layoutChangeImageButton")->isVisible());
    }

    void aHotPlugKeepsTheChosenDrive() {
        launch();
        auto* c = controllerOf(open("Data CD"));
        auto* popup = c->window()->findChild<QComboBox*>("layoutDstDriveButton");
        popup->setCurrentIndex(1);
        // The handler is called directly with the pop-up as its sender, so the test does not
        // depend on which combo box signal the window listens to.
        c->LayoutUpdateDrive(popup);
        const DC_DeviceRef chosen = c->dstDriveRef;
        const QString title = popup->currentText();
        // Makes sure the second entry is a real drive. Otherwise the comparisons after the plug
        // would say nothing about keeping a drive.
        QVERIFY(chosen != kImageWriterRef && chosen != 0);
        const int before = popup->count();
        plug("sr7");
        QTRY_VERIFY(g_updatedDeviceList->numberOfAllDrives() == 6);
        QTRY_VERIFY(popup->count() >= before);
        QCOMPARE(c->dstDriveRef, chosen);
        QCOMPARE(popup->currentText(), title);
    }

    // Follows one window through two plugs. The first arrives during an attempt and must not move
    // the destination; the second arrives after the attempt has ended and does.
    void theImageWriterGivesWayToANewDriveOnlyWhenIdle() {
        launch();
        auto* c = controllerOf(open("Data CD"));
        auto* popup = c->window()->findChild<QComboBox*>("layoutDstDriveButton");
        // The image writer is the last entry of the pop-up, whatever number of drives comes before
        // it.
        popup->setCurrentIndex(popup->count() - 1);
        c->LayoutUpdateDrive(popup);
        QCOMPARE(c->dstDriveRef, kImageWriterRef);
        // While the window's attempt runs, the destination stays what the attempt writes to.
        c->setAttemptInProgress(true);
        QVERIFY(c->busy());
        plug("sr7");
        QTRY_COMPARE(g_updatedDeviceList->numberOfAllDrives(), 6);
        // Waiting for the pop-up's count proves that the window has taken the new drive in.
        // Without this wait, the unchanged destination below could simply mean that the refresh
        // had not happened yet.
        QTRY_COMPARE(popup->count(), 5);
        QCOMPARE(c->dstDriveRef, kImageWriterRef);
        QCOMPARE(popup->currentText(), tvx::appkit::guiMsg("CD Image Writer"));
        c->setAttemptInProgress(false);
        plug("sr8");
        QTRY_COMPARE(g_updatedDeviceList->numberOfAllDrives(), 7);
        // The destination moves to the first writer of the list, which need not be the drive that
        // was just plugged.
        QTRY_COMPARE(c->dstDriveRef, g_updatedDeviceList->getWriterRefByIndex(0));
    }

    void withNoDriveTheImageWriterTakesTheDefaultImage() {
        const std::string none = dir_->write("none.json", "{\"drives\": []}");
        // Made before the window opens, because the default image path is chosen then: with this
        // folder present it is ~/Documents/Untitled.kcd.
        QDir().mkpath(home() + "/Documents");
        launch(none.c_str());
        auto* c = controllerOf(open("Data CD"));
        // With an empty drive list, the image writer stands in as the source as well as the
        // destination.
        QCOMPARE(c->srcDriveRef, kImageWriterRef);
        QCOMPARE(c->dstDriveRef, kImageWriterRef);
        auto* medium = c->window()->findChild<QLabel*>("layoutDiscTypeField");
        QCOMPARE(medium->text(), QStringLiteral("~/Documents/Untitled.kcd"));
        QCOMPARE(c->window()->findChild<QLabel*>("layoutDeviceStatusField")->text(), readyLine());
        QVERIFY(c->window()->findChild<QPushButton*>("layoutBurnOptionsButton")->isEnabled());
        QVERIFY(!c->window()->findChild<QPushButton*>("layoutEjectButton")->isVisible());
        QVERIFY(c->window()->findChild<QPushButton*>("layoutChangeImageButton")->isVisible());
        // Without a Documents folder the home folder takes its place, never the working folder.
        QDir(home() + "/Documents").removeRecursively();
        // An empty path makes the next LayoutUpdateDrive() work out the default again, now without
        // a Documents folder. The null sender means that no pop-up choice is involved.
        c->cdImageWriterPath.clear();
        c->LayoutUpdateDrive(nullptr);
        QCOMPARE(medium->text(), QStringLiteral("~/Untitled.kcd"));
        // Cancelling the image panel changes nothing.
        c->LayoutChangeImage(nullptr);
        // One request in total, so neither opening the window nor updating the drive asked
        // anything. The empty answer_ is what cancels this one.
        QCOMPARE(asked_.size(), 1);
        QCOMPARE(asked_[0].proposedName, QStringLiteral("Untitled.kcd"));
        QCOMPARE(medium->text(), QStringLiteral("~/Untitled.kcd"));
    }

    // Walks through refusal, agreement and repetition for a file that is already at the default
    // path. The file must survive the refusal and be gone once the user has chosen the same path
    // in the panel.
    void anExistingImageIsReplacedOnlyOnceTheUserAgreed() {
        const std::string none = dir_->write("none.json", "{\"drives\": []}");
        QDir().mkpath(home() + "/Documents");
        const QString image = home() + "/Documents/Untitled.kcd";
        writeFile(image, "yesterday's image");
        launch(none.c_str());
        auto* c = controllerOf(open("Data CD"));
        QCOMPARE(c->cdImageWriterPath, image);
        QVERIFY(!c->imageDestinationConfirmed());
        int answers = 0;
        // Starts as true so that the refusal has to be reported actively; a callback that never
        // ran would leave it true and fail the check.
        bool go = true;
        c->confirmImageDestination([&](bool ok) {
            ++answers;
            go = ok;
        });
        // The callback has to run exactly once, and it has already run when
        // confirmImageDestination() returns, since the panel is answered immediately.
        QCOMPARE(answers, 1);
        QVERIFY(!go);
        QCOMPARE(asked_.size(), 1);
        QCOMPARE(asked_[0].proposedName, QStringLiteral("Untitled.kcd"));
        QCOMPARE(slurp(image), QByteArray("yesterday's image"));
        answer_ = image;  // the user agrees to replace it
        c->confirmImageDestination([&](bool ok) { go = ok; });
        QVERIFY(go);
        QVERIFY(!QFile::exists(image));
        QVERIFY(c->imageDestinationConfirmed());
        // A confirmed path is not asked about again; a folder at a chosen path is never removed.
        c->confirmImageDestination([&](bool ok) { go = ok; });
        // Still two requests after three calls: the refused one and the agreed one. The third call
        // went straight to its callback.
        QCOMPARE(asked_.size(), 2);
        QDir().mkpath(path("folder.kcd"));
        c->saveCDImagePanelDidEnd(path("folder.kcd"));
        QVERIFY(QFileInfo(path("folder.kcd")).isDir());
    }

    // Stores a destination path in three documents and checks which ones are believed. A path with
    // another extension or a relative one falls back to a default named after the document; an
    // absolute .kcd path is kept, yet still counts as unconfirmed.
    void aDocumentsImagePathIsTakenOnlyWhenItIsAnAbsoluteImage() {
        const std::string none = dir_->write("none.json", "{\"drives\": []}");
        launch(none.c_str());
        const struct {
            const char* stored;
            QString expected;
        } cases[] = {
            {"/home/u/song.wav", home() + "/Untitled.kcd"},
            {"relative.kcd", home() + "/Untitled.kcd"},
            {"/srv/images/old.kcd", "/srv/images/old.kcd"},
        };
        int n = 0;
        for (const auto& k : cases) {
            // Each case gets a file of its own, d0.tvxd to d2.tvxd, so no case opens a document
            // that an earlier one has open.
            const QString file = path(qPrintable(QString("d%1.tvxd").arg(n++)));
            writeFile(
                file,
                QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Destination Path</key>"
                           "<string>") +
                    k.stored + "</string></dict></plist>");
            auto* c = controllerOf(openFile(file));
            QVERIFY(c);
            const QString base = QFileInfo(file).completeBaseName();
            // Untitled.kcd in the table only marks the fallback case. The real default takes the
            // document's base name, so d0.tvxd, which stores song.wav, expects d0.kcd in the home
            // folder.
            const QString expected =
                k.expected.endsWith("Untitled.kcd") ? home() + "/" + base + ".kcd" : k.expected;
            QCOMPARE(c->cdImageWriterPath, expected);
            QVERIFY(!c->imageDestinationConfirmed());
        }
    }

    // Pins the saved format of the window types listed here. Each keys string holds the sorted
    // key:type pairs as Python names the types, so a key that is added, lost or stored as another
    // type fails the comparison.
    void eachStandInSavesItsTypesKeys() {
        launch();
        const struct {
            const char* type;
            const char* ext;
            const char* keys;
        } types[] = {
            {"Audio CD", "tvxa",
             "CD Text:dict Destination Model:str Destination Path:str Destination Vendor:str Destination "
             "Version:str "
             "FSList Map:bytes Signature:str Title:str"},
            // The mixed-mode and CD Extra windows leave empty volume names out, as the data window does.
            {"Mixed CD", "tvxm",
             "Apple Extension:bool CD Text:dict CDROM XA:bool Data File Format:int Destination Model:str "
             "Destination "
             "Path:str Destination Vendor:str Destination Version:str FSList Map:bytes FSTree Map:bytes "
             "Signature:str Title:str"},
            {"CD Extra", "tvxe",
             "Apple Extension:bool CD Text:dict CDROM XA:bool Data File Format:int Destination Model:str "
             "Destination "
             "Path:str Destination Vendor:str Destination Version:str FSList Map:bytes FSTree Map:bytes "
             "Signature:str Title:str"},
            // The MP3 CD window, like the Data CD window, stores no volume name it was not given.
            {"MP3 CD", "tvx3",
             "Apple Extension:bool CDROM XA:bool Destination Model:str Destination Path:str Destination "
             "Vendor:str Destination Version:str FSTree Map:bytes Signature:str"},
            // The copy window's source is the first drive: its identity is stored, not a path.
            {"CD Copy", "tvxc",
             "Destination Model:str Destination Path:str Destination Vendor:str Destination Version:str "
             "Signature:str Source Model:str Source Vendor:str Source Version:str"},
        };
        // Prints the sorted pairs, followed by the repr of the destination path, which makes an
        // empty path visible as two quotes.
        const QString code = QStringLiteral(
            "import plistlib,sys; d=plistlib.load(open(sys.argv[1],'rb')); "
            "print(' '.join(sorted(k+':'+type(v).__name__ for k,v in d.items())), repr(d['Destination "
            "Path']))");
        for (const auto& t : types) {
            auto* doc = open(t.type);
            // The document is untitled, so saving asks for a name; the panel returns this path,
            // and the same variable then serves to read and reopen the file.
            answer_ = path(qPrintable(QString("new.") + t.ext));
            bool saved = false;
            doc->save([&](bool ok) { saved = ok; });
            QVERIFY2(saved, t.type);
            // The trailing quotes expect an empty destination path, because a real drive is stored
            // by its vendor, model and version.
            QCOMPARE(python(code, answer_), QString::fromLatin1(t.keys) + " ''");
            // Opened again, it names the same drive and saves the same keys.
            doc->close();
            // Lets events queued by the close run before the same file is opened again.
            QCoreApplication::processEvents();
            auto* again = openFile(answer_);
            QCOMPARE(controllerOf(again)->dstDriveRef, g_updatedDeviceList->getWriterRefByIndex(0));
            QVERIFY(again->dataOfType(t.type));
        }
    }

    // Opens copies of the fuzzing seeds, so nothing done to the open documents can alter the files
    // in the source tree. Between them they cover a destination named by a drive's identity, one
    // that is an image file, and a title held in CD Text.
    void aLayoutOpensWithItsContentAndDestination() {
        launch();
        const QString seeds = TVX_SOURCE_DIR "/tests/fixtures/fuzz/fuzz_layout_document/";
        QFile::copy(seeds + "data.tvxd", path("data.tvxd"));
        auto* data = controllerOf(openFile(path("data.tvxd")));
        QCOMPARE(data->dstDriveRef, g_updatedDeviceList->getWriterRefByIndex(0));  // named by its identity
        QCOMPARE(NumNodes(data->DLgetDataTreeRef()), 3u);
        QCOMPARE(data->ISO9660_volumeSetNameStr, QStringLiteral("SET"));
        QVERIFY(data->useAppleExt && !data->useCDXAFormat);
        QFile::copy(seeds + "mp3.tvx3", path("mp3.tvx3"));
        auto* mp3 = controllerOf(openFile(path("mp3.tvx3")));
        QCOMPARE(mp3->dstDriveRef, kImageWriterRef);
        QCOMPARE(mp3->cdImageWriterPath, QStringLiteral("/home/u/image.kcd"));
        QCOMPARE(mp3->window()->findChild<QComboBox*>("layoutDstDriveButton")->currentText(),
                 tvx::appkit::guiMsg("CD Image Writer"));
        QFile::copy(seeds + "audio.tvxa", path("audio.tvxa"));
        auto* audio = controllerOf(openFile(path("audio.tvxa")));
        QCOMPARE(QByteArray(audio->CDTDiscCDText.cdTextTitle), QByteArray("Album"));
        QCOMPARE(audio->audioTitleField->text(), QStringLiteral("Album"));
    }

    void aFileThatIsNoLayoutIsNeverSavedOverWithoutAsking() {
        launch();
        const QString file = path("garbage.tvxd");
        writeFile(file, "\x01\x02 this was something once");
        const QByteArray before = slurp(file);
        auto* doc = openFile(file);
        QVERIFY(doc);  // it opens, empty, without an error
        // This flag is what protects the file: a plain Save has to go through the panel, and the
        // empty answer_ then cancels it, leaving the bytes as they were.
        QVERIFY(doc->saveNeedsName());
        bool saved = true;
        doc->save([&](bool ok) { saved = ok; });
        QVERIFY(!saved);
        QCOMPARE(asked_.size(), 1);
        QCOMPARE(asked_[0].proposedName, QStringLiteral("garbage.tvxd"));
        QCOMPARE(slurp(file), before);
        // A dictionary without a signature opens as a layout of the default format.
        const QString other = path("other.tvxd");
        writeFile(other, "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>");
        auto* c = controllerOf(openFile(other));
        QCOMPARE(static_cast<tvx::gui::LayoutDocument*>(c->document())->layoutFile()->FileFormat(), 2);
        QCOMPARE(c->formatType, 2u);
        // The contrast to the garbage file: a readable dictionary, even an empty one, counts as a
        // layout, so Save may write to it without asking.
        QVERIFY(!c->document()->saveNeedsName());
    }

    // Two windows of the same type listen for the same notification names, and the posted outline
    // view is what tells them apart. Were it ignored, an edit in one window would rename the other
    // or mark it as edited.
    void eachWindowTakesOnlyItsOwnContentNotifications() {
        launch();
        auto* first = open("Data CD");
        answer_ = path("first.tvxd");
        // Gives the first document a file before its title changes, while the second stays
        // untitled; the two then show the different ways of saving.
        first->save();
        auto* second = open("Data CD");
        auto* a = controllerOf(first);
        auto* b = controllerOf(second);
        QVERIFY(a->dataLayoutView && b->dataLayoutView);
        const QString titleB = b->window()->windowTitle();
        SetTreetitle(a->DLgetDataTreeRef(), "Holiday");
        tvx::NotificationCenter::defaultCenter().post(tvx::gui::kDataRootNodeChangedNotification,
                                                      a->dataLayoutView);
        // The [*] is Qt's placeholder for the modified mark. windowTitle() returns it unexpanded,
        // so it belongs in the expected text.
        QCOMPARE(a->window()->windowTitle(), QStringLiteral("Data CD - Holiday[*]"));
        QCOMPARE(b->window()->windowTitle(), titleB);
        QCOMPARE(first->filePath(), path("first.tvxd"));
        // The next Save writes the file it came from; an untitled one proposes the title.
        tvx::NotificationCenter::defaultCenter().post(tvx::gui::kLayoutChangedNotification,
                                                      a->dataLayoutView);
        QVERIFY(first->isDocumentEdited());
        QVERIFY(!second->isDocumentEdited());
        asked_.clear();
        bool saved = false;
        first->save([&](bool ok) { saved = ok; });
        QVERIFY(saved);
        QVERIFY(asked_.isEmpty());
        // The new title must not become a file name, neither beside the document nor in the
        // working folder.
        QVERIFY(!QFile::exists(path("Holiday")) && !QFile::exists("Holiday"));
        SetTreetitle(b->DLgetDataTreeRef(), "Trip/2024");
        tvx::NotificationCenter::defaultCenter().post(tvx::gui::kDataRootNodeChangedNotification,
                                                      b->dataLayoutView);
        answer_.clear();
        second->save();
        // A slash would split the proposed name into a folder and a file, so it is replaced:
        // Trip/2024 becomes Trip_2024, plus the extension.
        QCOMPARE(asked_.last().proposedName, QStringLiteral("Trip_2024.tvxd"));
        // Another window's outline, or none, marks nothing.
        tvx::NotificationCenter::defaultCenter().post(tvx::gui::kLayoutChangedNotification, nullptr);
        // The save above cleared the edited mark, so a null sender that was wrongly accepted would
        // show here.
        QVERIFY(!first->isDocumentEdited());
    }

    void aNotificationReachesEachWindowOnceAndAGoingWindowStopsItsTimers() {
        launch();
        auto* c = new CountingCtlr;
        QVERIFY(c->window());
        c->awakeFromNib();  // a second set-up subscribes nothing more
        // Reset after the second set-up, so the count covers the single notification posted next.
        // A doubled subscription would make it 2.
        c->statusCalls = 0;
        tvx::NotificationCenter::defaultCenter().post(tvx::gui::kDeviceStatusChangedNotification);
        QCOMPARE(c->statusCalls, 1);
        int ticks = 0;
        // This callback writes into the controller, so a tick after the delete would touch a
        // destroyed object. The test never deletes either timer; deleting the controller has to
        // stop both.
        c->burnTimer = new tvx::appkit::RepeatingTimer(5, [&ticks, c] {
            ++ticks;
            c->burnTime = "1:00";
        });
        c->cancelTimer = new tvx::appkit::RepeatingTimer(5, [&ticks] { ++ticks; });
        QTRY_VERIFY(ticks > 0);
        delete c;
        const int after = ticks;
        // Runs the event loop for 50 ms, giving a timer that outlived the controller the chance to
        // fire and change the count.
        QTest::qWait(50);
        QCOMPARE(ticks, after);
        // Nothing is compared afterwards: the post itself would call into the deleted controller
        // if its subscription were still registered.
        tvx::NotificationCenter::defaultCenter().post(tvx::gui::kDeviceStatusChangedNotification);
    }

    // A running attempt blocks the close and its end allows it. Before each check, mayClose holds
    // the opposite of the expected answer, so a callback that never ran is noticed.
    void aBusyWindowRefusesToClose() {
        launch();
        auto* doc = open("Audio CD");
        controllerOf(doc)->setAttemptInProgress(true);
        bool mayClose = true;
        doc->canClose([&](bool ok) { mayClose = ok; });
        QVERIFY(!mayClose);
        controllerOf(doc)->setAttemptInProgress(false);
        doc->canClose([&](bool ok) { mayClose = ok; });
        QVERIFY(mayClose);
        // The refusal leaves an alert open as a top-level window. It is found by its class name
        // and closed so that it does not stay around for later tests.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->inherits("tvx::appkit::Alert")) top->close();
    }

    // Each bit of deviceSpeed stands for one slider position. Position 0 is 1x and any other
    // position used here is twice its number, so 0x1F, bits 0 to 4, offers 1, 2, 4, 6 and 8x, and
    // bits 21 and 24 offer 42x and 48x.
    void theSpeedSliderOffersWhatDriveAndMediumAllow() {
        launch();
        auto* c = new CountingCtlr;
        c->window();
        struct Medium {
            int writeOnce;
            std::uint16_t low, high;
        } medium{0, 0, 0};
        // The query is a static hook, so it serves any layout window. It reads the local medium by
        // reference, which lets each case change the disc by assignment, and it has to be removed
        // before this function returns.
        BaseLayoutWinCtlr::setMediaSpeedQuery(
            [&medium](DC_DeviceRef, int* w, std::uint16_t* l, std::uint16_t* h, MMC_SenseData*) {
                *w = medium.writeOnce;
                *l = medium.low;
                *h = medium.high;
                return tvx::Status(0);
            });
        // The medium narrows the drive's speeds only when it is rewritable and the ranges overlap:
        // 0x1F with a 1x to 4x disc leaves 1, 2 and 4x, positions 0 to 2. A write-once disc, a
        // disc reporting zeros, or a range that misses all the drive's speeds leaves the drive's
        // own list.
        const struct {
            const char* what;
            std::uint32_t bits;
            Medium medium;
            std::vector<int> offered;
            int min, max;
        } setups[] = {
            {"CD-RW 1x to 4x", 0x1F, {0, 1, 4}, {1, 2, 4}, 0, 2},
            {"CD-R: the drive alone", 0x1F, {1, 1, 4}, {1, 2, 4, 6, 8}, 0, 4},
            {"unreadable medium", (1u << 21) | (1u << 24), {0, 0, 0}, {42, 48}, 21, 24},
            {"medium outside every drive speed", (1u << 4) | (1u << 8), {0, 1, 4}, {8, 16}, 4, 8},
        };
        for (const auto& s : setups) {
            c->deviceSpeed = s.bits;
            medium = s.medium;
            c->setupSpeedSlider(0);
            QCOMPARE(c->speedArray, s.offered);
            QCOMPARE(c->BSspeedSlider->minimum(), s.min);
            QCOMPARE(c->BSspeedSlider->maximum(), s.max);
            // Set-up leaves the slider at the fastest offered speed, which is also the starting
            // point of the snapping cases below.
            QCOMPARE(c->lastSliderPos, s.max);
            QVERIFY2(c->BSspeedSlider->isEnabled(), s.what);
        }
        // Choices snap to an offered speed in one move.
        const struct {
            std::uint32_t bits;
            int moveTo, endsAt;
        } snaps[] = {
            {(1u << 21) | (1u << 24), 22, 21},
            {(1u << 21) | (1u << 24), 23, 21},
            {1u | (1u << 2), 1, 2},
            {1u | (1u << 3), 1, 3},
            {1u | (1u << 3), 2, 0},
            {0x1F, 3, 3},
        };
        // A medium that reports zeros sets no limit, so the bits in the table alone decide what is
        // offered.
        medium = {0, 0, 0};
        for (const auto& s : snaps) {
            c->deviceSpeed = s.bits;
            c->setupSpeedSlider(0);
            c->BSspeedSlider->setValue(s.moveTo);
            // The slider has already snapped when setValue() returns, so the corrected position
            // and its label can be checked without waiting.
            QCOMPARE(c->BSspeedSlider->value(), s.endsAt);
            QVERIFY(c->isSupportedSpeed(BaseLayoutWinCtlr::speedAtPosition(s.endsAt)));
            QCOMPARE(c->BScurSpeedField->text(),
                     QString("%1x").arg(BaseLayoutWinCtlr::speedAtPosition(s.endsAt)));
        }
        // At the minimum, the minimum label gives way to the current one.
        c->deviceSpeed = 0x1F;
        c->setupSpeedSlider(0);
        c->BSspeedSlider->setValue(0);
        QCOMPARE(c->BSminSpeedField->text(), QString());
        QCOMPARE(c->BSmaxSpeedField->text(), QStringLiteral("8x"));
        // One speed: chosen, nothing to move.
        c->deviceSpeed = 1u << 3;
        c->setupSpeedSlider(0);
        // Bit 3 is position 3, hence 6x. With a single speed the choice is made for the user: the
        // recommended switch is checked and locked, and the minimum label is blank while the
        // maximum shows a dash.
        QCOMPARE(c->burningSpeed, 6u);
        QVERIFY(!c->BSspeedSlider->isEnabled());
        QVERIFY(c->BSrecommendedSwitch->isChecked() && !c->BSrecommendedSwitch->isEnabled());
        QCOMPARE(c->BSminSpeedField->text(), QString());
        QCOMPARE(c->BSmaxSpeedField->text(), QStringLiteral("-"));
        // No speed at all: nothing can be burnt.
        c->deviceSpeed = 0;
        c->setupSpeedSlider(0);
        // With no bit set, the list stays empty instead of falling back to some default speed, and
        // both burn buttons are disabled, so no burn can start without a speed.
        QVERIFY(c->speedArray.empty());
        QVERIFY(!c->BSspeedSlider->isEnabled() && !c->BSrecommendedSwitch->isEnabled());
        QCOMPARE(c->BSminSpeedField->text(), QStringLiteral("-"));
        QCOMPARE(c->BSmaxSpeedField->text(), QStringLiteral("-"));
        QVERIFY(!c->BSburnDiscButton->isEnabled() && !c->BSburnSessionButton->isEnabled());
        // Removed before the local medium it refers to goes out of scope; as a static hook, it
        // would otherwise stay in place for the tests that follow.
        BaseLayoutWinCtlr::setMediaSpeedQuery({});
        delete c;
    }
};

// The test class with Q_OBJECT is defined in this source file, so moc's output has to be included
// at the end, where the class is already complete.
TVX_QTEST_MAIN(LayoutWindowTest)
#include "LayoutWindowTest.moc"
