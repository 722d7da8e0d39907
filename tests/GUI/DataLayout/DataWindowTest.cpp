// The data layout window on the simulated machine: editing through its buttons and panel, the
// properties sheet, the format and option rules, the identifiers, saving and reopening, the
// window title after a rename of the disc, and the burn settings it hands the engine.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "GUI/AppController.h"
#include "GUI/BaseLayout/DataLayoutModel.h"
#include "GUI/BaseLayout/SizeTexts.h"
#include "GUI/DataLayout/DataWinCtlr.h"
#include "GUI/ReusableComponents/MyOutlineView.h"
#include "GUI/TVXDefaults.h"
#include "engine/content/ContentTree.h"
#include "platform/appkit/Alert.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/DocumentController.h"
#include "platform/appkit/HoverTracker.h"
#include "platform/appkit/Panels.h"
#include "platform/appkit/Strings.h"
#include "platform/appkit/UserDefaults.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/simdrive/DriveDescription.h"
#include "tests/GUI/LaunchOnMachine.h"
#include "tests/support/Commands.h"
#include "tests/support/QtTestMain.h"

using namespace tvx::gui;
using tvx::appkit::Application;
using tvx::appkit::DocumentController;
using tvx::appkit::guiMsg;
using tvx::appkit::PanelRequest;

namespace {

struct Posted {
    std::vector<std::string> names;
    tvx::NotificationCenter::Token token;
    explicit Posted(const void* object) {
        token = tvx::NotificationCenter::defaultCenter().addObserver(
            kLayoutChangedNotification, object,
            [this](const tvx::Notification& n) { names.push_back(n.name); });
    }
    ~Posted() { tvx::NotificationCenter::defaultCenter().removeObserver(token); }
};

// A layout window of another type over the same data area (the CD Extra and mixed-mode windows).
class TypedDataWin : public DataWinCtlr {
  public:
    explicit TypedDataWin(int type) { currentLayoutType = type; }
};

struct Recorded {
    std::string call;
    std::uint64_t value;
    bool operator==(const Recorded&) const = default;
};

class Recorder : public BurnSetterCalls {
  public:
    std::vector<Recorded> calls;
    void SetDstDevice(std::uint32_t, std::uint32_t d) override { calls.push_back({"DstDevice", d}); }
    void SetDataTree(std::uint32_t, FS_Tree* t) override { calls.push_back({"DataTree", t != nullptr}); }
    void SetSimulate(std::uint32_t, bool on) override { calls.push_back({"Simulate", on}); }
    void SetDstImageFilePath(std::uint32_t, const char*) override {
        calls.push_back({"DstImageFilePath", 1});
    }
    void SetCloseDisc(std::uint32_t, bool on) override { calls.push_back({"CloseDisc", on}); }
    void SetWriteSpeed(std::uint32_t, std::uint32_t s) override { calls.push_back({"WriteSpeed", s}); }
    void SetDataDiscFormat(std::uint32_t, std::uint32_t f) override {
        calls.push_back({"DataDiscFormat", f});
    }
    void SetExpectCacheSize(std::uint32_t, std::uint32_t k) override {
        calls.push_back({"ExpectCacheSize", k});
    }
    void SetThreadCreatorCallback(std::uint32_t, BP_ThreadCreatorProc p) override {
        calls.push_back({"ThreadCreatorCallback", p != nullptr});
    }
    void SetISO9660_XA(std::uint32_t, bool on) override { calls.push_back({"ISO9660_XA", on}); }
    void SetISO9660_AppendAppleExt(std::uint32_t, bool on) override {
        calls.push_back({"ISO9660_AppendAppleExt", on});
    }
    void SetSAO(std::uint32_t, bool on) override { calls.push_back({"SAO", on}); }
    void SetBurnProof(std::uint32_t, bool on) override { calls.push_back({"BurnProof", on}); }
};

}  // namespace

class DataWindowTest : public QObject {
    Q_OBJECT
    tvx::simdrive::LoadedDrives machine_;
    std::unique_ptr<AppController> app_;
    std::unique_ptr<tvx::test::TempFolder> dir_;
    QList<PanelRequest> asked_;
    QString answer_;

    QString path(const char* rel) { return QString::fromStdString(*dir_ / rel); }

    void launch() {
        std::string error;
        app_ = tvx::test::launchOnMachine(TVX_SOURCE_DIR "/platform/simdrive/examples/machine.json", machine_,
                                          &error);
        QVERIFY2(app_, error.c_str());
    }
    DataWinCtlr* openData(tvx::appkit::Document** docOut = nullptr) {
        QString error;
        auto* doc = DocumentController::shared().openUntitledDocumentOfType("Data CD", true, &error);
        if (docOut) *docOut = doc;
        return doc ? dynamic_cast<DataWinCtlr*>(doc->windowControllers().first()) : nullptr;
    }
    static FS_Node* root(BaseLayoutWinCtlr* c) { return GetRootTreeNode(c->DLgetDataTreeRef()); }
    static void select(BaseLayoutWinCtlr* c, FS_Node* node) {
        c->dataLayoutView->setCurrentIndex(c->dataModel()->indexOf(node));
    }
    // A click on the row of `node`, as the outline reports it.
    static void click(BaseLayoutWinCtlr* c, FS_Node* node) {
        select(c, node);
        c->singleDataAction();
    }
    // An in-place editor is open on the outline.
    static bool editing(BaseLayoutWinCtlr* c) {
        return c->dataLayoutView->viewport()->findChild<QLineEdit*>() != nullptr;
    }
    FS_Node* addFile(BaseLayoutWinCtlr* c, const char* rel, std::size_t bytes, FS_Node* parent = nullptr) {
        dir_->write(rel, std::string(bytes, 'x'));
        FS_Node* n = initNode(path(rel).toUtf8(), QFileInfo(path(rel)).fileName().toUtf8(), nullptr, false);
        c->dataModel()->beginTreeChange();
        AddTreeNode(c->DLgetDataTreeRef(), n, parent);
        c->DLrefreshData();
        return n;
    }

  private slots:
    void init() {
        tvx::test::failOnConnectWarnings();
        tvx::appkit::UserDefaults::reset();
        dir_ = std::make_unique<tvx::test::TempFolder>();
        asked_.clear();
        answer_.clear();
        tvx::appkit::setPanelAnswerer([this](const PanelRequest& r) {
            asked_ << r;
            return answer_;
        });
        launch();
    }
    void cleanup() {
        tvx::appkit::setPanelAnswerer({});
        Application::shared().reset();
        app_.reset();
        machine_ = {};
        DC_SetBackend(nullptr);
        QFile::remove(QString::fromStdString(tvx::appkit::UserDefaults::standard().path()));
        tvx::appkit::UserDefaults::reset();
        dir_.reset();
    }

    void newFoldersAndTheAddPanel() {
        DataWinCtlr* c = openData();
        QVERIFY(c);
        const QString t = guiMsg("New Folder String");
        for (int i = 0; i < 3; ++i) c->newButton->click();
        QVERIFY(root(c)->FindChild(t.toUtf8()));
        QVERIFY(root(c)->FindChild((t + "1").toUtf8()));
        QVERIFY(root(c)->FindChild((t + "2").toUtf8()));
        FS_Node* inner = addFile(c, "one.txt", 10, root(c)->FindChild((t + "1").toUtf8()));
        select(c, inner);
        c->newButton->click();
        QCOMPARE(GetNumberOfChildren(root(c)->FindChild((t + "1").toUtf8())), 2u);

        // A fixture folder through the panel: totals as find and stat count them.
        dir_->write("tree/a.bin", std::string(5000, 'a'));
        dir_->write("tree/b/c.bin", "c");
        dir_->write("tree/b/d/e.bin", std::string(8192, 'e'));
        answer_ = path("tree");
        c->addDataTrackButton->click();
        QCOMPARE(asked_.size(), 1);
        QVERIFY(asked_[0].filesOrFolders);
        QCOMPARE(asked_[0].directory, QDir::homePath());
        const std::string tree = *dir_ / "tree";
        const int found = std::stoi(tvx::test::capture("find " + tree + " | wc -l"));
        // 4 folders and one file made in the window before, the add panel's items after.
        QCOMPARE(c->totalFilesField->text(), QString::number(5 + found) + guiMsg("Items String"));
        std::uint64_t rounded = 4096;  // one.txt
        for (const QString& s :
             QString::fromStdString(tvx::test::capture("find " + tree + " -type f -exec stat -c %s {} +"))
                 .split('\n', Qt::SkipEmptyParts))
            rounded += (s.toULongLong() + 4095) / 4096 * 4096;
        QCOMPARE(c->totalSizeField->text(), QString::fromStdString(bytesToString(rounded, " ")));
        // A folder titled like a root item adds nothing.
        dir_->write("other/tree/z", "z");
        answer_ = path("other/tree");
        c->addDataTrackButton->click();
        QCOMPARE(c->totalFilesField->text(), QString::number(5 + found) + guiMsg("Items String"));
    }

    void removingAndRenamingByClicks() {
        DataWinCtlr* c = openData();
        auto* folder = new FS_Node("F", nullptr, false);
        c->dataModel()->beginTreeChange();
        AddTreeNode(c->DLgetDataTreeRef(), folder, nullptr);
        FS_Node* child = addFile(c, "x.txt", 1, folder);
        FS_Node* other = addFile(c, "y.txt", 1);
        c->dataLayoutView->expandAll();
        Posted posted(c->dataLayoutView);
        // Row 0 alone: nothing changes, nothing is posted.
        select(c, root(c));
        QVERIFY(c->removeDataTrackButton->isEnabled());
        c->removeDataTrackButton->click();
        QVERIFY(posted.names.empty());
        QCOMPARE(GetNumberOfChildren(root(c)), 2u);
        QVERIFY(!c->removeDataTrackButton->isEnabled());
        // A folder and its child together.
        const QModelIndex a = c->dataModel()->indexOf(folder), b = c->dataModel()->indexOf(child);
        c->dataLayoutView->selectionModel()->select(a,
                                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
        c->dataLayoutView->selectionModel()->select(b,
                                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
        c->removeDataTrackButton->click();
        QCOMPARE(posted.names.size(), 1u);
        QCOMPARE(GetNumberOfChildren(root(c)), 1u);
        QCOMPARE(c->totalFilesField->text(), "1" + guiMsg("Items String"));
        // Only a second click on the same row starts a rename.
        click(c, other);
        click(c, root(c));
        click(c, other);
        QVERIFY(!editing(c));
        click(c, other);
        QVERIFY(editing(c));
    }

    void combinedTotals() {
        for (int type : {kLayoutTypeCDExtra, kLayoutTypeMixedMode}) {
            TypedDataWin c(type);
            c.window();
            c.totalTimeInSeconds = 5292000;
            addFile(&c, "million.bin", 1000000);
            QVERIFY(c.totalSizeTextField);
            QCOMPARE(c.totalSizeTextField->text(),
                     guiMsg("Total") + (type == kLayoutTypeCDExtra ? ": 2:06" : ": 18.9 MB"));
        }
    }

    void propertiesSheet() {
        DataWinCtlr* c = openData();
        FS_Node* file = addFile(c, "k.bin", 1000);
        FS_Node* sibling = addFile(c, "Sib.txt", 1);
        auto* folder = new FS_Node("F", nullptr, false);
        c->dataModel()->beginTreeChange();
        AddTreeNode(c->DLgetDataTreeRef(), folder, nullptr);
        addFile(c, "inner.txt", 1, folder);
        Posted posted(c->dataLayoutView);

        select(c, file);
        c->doubleDataAction();
        QVERIFY(c->FPPanel->isVisible());
        QCOMPARE(c->FPKindField->text(), guiMsg("File Node"));
        QCOMPARE(c->FPSizeField->text(), "4 K ( 1000 Bytes " + guiMsg("Actual Size") + " )");
        const QString date = QString::fromStdString(tvx::test::capture(
            "LC_ALL=C date -d @$(stat -c %Y " + (*dir_ / "k.bin") + ") '+%a %b %e %H:%M:%S %Y'"));
        QCOMPARE(c->FPModifiedField->text(), date);
        QCOMPARE(c->FPOriginalField->text(), path("k.bin"));
        // OK without an edit posts nothing; a sibling's title in other letter case changes nothing.
        c->FPOkButton->click();
        QVERIFY(!c->FPPanel->isVisible());
        c->doubleDataAction();
        c->FPTitleField->setText("SIB.TXT");
        c->FPOkButton->click();
        QCOMPARE(QString::fromUtf8(GetTitleNode(file)), QStringLiteral("k.bin"));
        QVERIFY(posted.names.empty());
        QCOMPARE(GetTitleNode(sibling), "Sib.txt");

        select(c, root(c));
        c->doubleDataAction();
        QCOMPARE(c->FPKindField->text(), guiMsg("Folder Node"));
        QVERIFY(c->FPSizeField->text().endsWith(", 1 " + guiMsg("Folders Node") + " / 3 " +
                                                guiMsg("Files Node")));
        c->FPTitleField->setText("");
        c->FPOkButton->click();
        QCOMPARE(GetTreeTitle(c->DLgetDataTreeRef()), c->document()->displayName().toUtf8());
        QVERIFY(posted.names.empty());
    }

    void formatsAndOptions() {
        DataWinCtlr* c = openData();
        QCheckBox* xa = c->ISO9660_cdromXASwitch;
        Posted posted(c->dataLayoutView);
        auto choose = [&](std::uint32_t code) {
            c->formatButton->setCurrentIndex(c->formatButton->findData(code));
            c->toggleFormat();
        };
        // The pop-up offers what the engine builds, with the codes as item data.
        QList<std::uint32_t> codes;
        for (int i = 0; i < c->formatButton->count(); ++i) codes << c->formatButton->itemData(i).toUInt();
        QCOMPARE(codes, (QList<std::uint32_t>{2, 1, 0x100, 0x200, 0x101, 0x102, 0x201, 0x202}));
        choose(0x200);
        xa->click();
        QVERIFY(c->useCDXAFormat);
        posted.names.clear();
        choose(0x101);
        QVERIFY(!xa->isChecked() && !xa->isEnabled() && !c->useCDXAFormat);
        QCOMPARE(posted.names.size(), 1u);
        choose(0x100);
        QVERIFY(xa->isEnabled() && !xa->isChecked());
        posted.names.clear();
        choose(0x100);
        QVERIFY(posted.names.empty());
        // HFS closes the drawer and disables its button.
        c->dataOptionsButton->click();
        QCOMPARE(c->optionsDrawer->state(), tvx::appkit::Drawer::State::Open);
        choose(1);
        QCOMPARE(c->optionsDrawer->state(), tvx::appkit::Drawer::State::Closed);
        QVERIFY(!c->dataOptionsButton->isEnabled());

        TypedDataWin extra(kLayoutTypeCDExtra);
        extra.window();
        extra.ISO9660_cdromXASwitch->setChecked(true);
        extra.formatButton->setCurrentIndex(extra.formatButton->findData(0x200));
        extra.toggleFormat();
        QVERIFY(!extra.ISO9660_cdromXASwitch->isEnabled());
        QVERIFY(extra.ISO9660_cdromXASwitch->isChecked());
    }

    void identifierFields() {
        DataWinCtlr* c = openData();
        Posted posted(c->dataLayoutView);
        struct Case {
            QLineEdit* field;
            QString* stored;
            int longest;
        } cases[] = {{c->ISO9660_systemNameField, &c->ISO9660_systemNameStr, 32},
                     {c->ISO9660_publisherNameField, &c->ISO9660_publisherNameStr, 128}};
        for (const Case& k : cases) {
            posted.names.clear();
            k.field->setText(QString(k.longest, 'a'));
            c->DLtextDidEndEditing(k.field);
            QCOMPARE(*k.stored, QString(k.longest, 'a'));
            QCOMPARE(posted.names.size(), 1u);
            c->DLtextDidEndEditing(k.field);  // unchanged
            QCOMPARE(posted.names.size(), 1u);
            k.field->setText(QString(k.longest + 1, 'b'));
            c->DLtextDidEndEditing(k.field);
            QVERIFY(k.field->text().isEmpty());
            QCOMPARE(*k.stored, QString(k.longest, 'a'));
            QCOMPARE(posted.names.size(), 1u);
            auto* alert = qobject_cast<QMessageBox*>(tvx::appkit::currentSheet(c->window()));
            QVERIFY(alert);
            QCOMPARE(alert->text(), guiMsg("String Too Long Title"));
            alert->done(0);
        }
    }

    void savedDocumentsAndReopening() {
        if (!tvx::test::onPath("python3")) QSKIP("python3 missing");
        tvx::appkit::Document* doc = nullptr;
        DataWinCtlr* c = openData(&doc);
        addFile(c, "s.txt", 3);
        c->formatButton->setCurrentIndex(c->formatButton->findData(0x200));
        c->toggleFormat();
        c->ISO9660_systemNameField->setText("SYS");
        c->DLtextDidEndEditing(c->ISO9660_systemNameField);
        answer_ = path("saved.tvxd");
        bool saved = false;
        doc->save([&](bool ok) { saved = ok; });
        QVERIFY(saved);
        const std::string types = tvx::test::capture(
            "python3 -c 'import plistlib,sys; d=plistlib.load(open(sys.argv[1],\"rb\")); "
            "print(\" \".join(k+\"=\"+type(v).__name__ for k,v in sorted(d.items())))' " +
            answer_.toStdString());
        for (const char* kv : {"FSTree Map=bytes", "Data File Format=int", "CDROM XA=bool",
                               "Apple Extension=bool", "system Name=str", "Destination Path=str"})
            QVERIFY2(types.find(kv) != std::string::npos, types.c_str());
        QVERIFY2(types.find("Publisher Name") == std::string::npos, types.c_str());

        // Reopened (a copy: the saved file is open already): the tree, the format, the identifier.
        const QString copy = path("copy.tvxd");
        QVERIFY(QFile::copy(answer_, copy));
        QString error;
        auto* again = DocumentController::shared().openDocumentWithContentsOfFile(copy, true, &error);
        QVERIFY(again);
        auto* c2 = dynamic_cast<DataWinCtlr*>(again->windowControllers().first());
        QVERIFY(c2 && c2 != c);
        QCOMPARE(c2->formatType, 0x200u);
        QCOMPARE(c2->ISO9660_systemNameField->text(), QStringLiteral("SYS"));
        QVERIFY(root(c2)->FindChild("s.txt"));
        QCOMPARE(GetTreeTitle(c2->DLgetDataTreeRef()), "copy");  // the document's name names the disc
    }

    void recordsWithoutKeysOrWithUnknownFormats() {
        struct Case {
            const char* body;
            std::uint32_t format;
        } cases[] = {{"", 2},
                     {"<key>Data File Format</key><integer>4660</integer>", 2},
                     {"<key>Data File Format</key><integer>513</integer><key>CDROM XA</key><true/>", 0x201}};
        int n = 0;
        for (const Case& k : cases) {
            const QString file = path(("r" + std::to_string(n++) + ".tvxd").c_str());
            dir_->write(QFileInfo(file).fileName().toStdString(),
                        std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
                                    "<key>Signature</key><string>QOR TVX 9988</string>") +
                            k.body + "</dict></plist>");
            QString error;
            auto* doc = DocumentController::shared().openDocumentWithContentsOfFile(file, true, &error);
            QVERIFY2(doc, qPrintable(error));
            auto* c = dynamic_cast<DataWinCtlr*>(doc->windowControllers().first());
            QCOMPARE(c->formatType, k.format);
            QCOMPARE(c->formatButton->currentData().toUInt(), k.format);
            QVERIFY(!c->useCDXAFormat);  // cleared by the hybrid format, or never set
            QVERIFY(!c->useAppleExt);
            QCOMPARE(c->layoutDstDriveButton->currentIndex(), c->layoutDstDriveButton->count() - 1);
        }
    }

    // Destinations read back on a machine whose first drive only reads: an image file with its
    // path, or with the default named after the document; a drive found by its name; a drive not
    // connected gives the first entry, which is the first writer.
    void destinationsRestore() {
        Application::shared().reset();
        app_.reset();
        machine_ = {};
        DC_SetBackend(nullptr);
        const std::string machine = dir_->write(
            "readerfirst.json",
            R"({"drives": [{"device": "sr0", "kind": "reader", "vendor": "TVXSIM", "product": "CD-ROM READER"},
                {"device": "sr1", "vendor": "TVXSIM", "product": "DVD-RW SIMWRITER", "revision": "1.00"},
                {"device": "sr2", "vendor": "SONY", "product": "CD-RW  CRX140E", "revision": "1.0n"}]})");
        std::string error;
        app_ = tvx::test::launchOnMachine(machine.c_str(), machine_, &error);
        QVERIFY2(app_, error.c_str());
        const auto drive = [](const char* vendor, const char* model, const char* revision) {
            return QString(
                       "<key>Destination Vendor</key><string>%1</string><key>Destination Model</key>"
                       "<string>%2</string><key>Destination Version</key><string>%3</string>")
                .arg(vendor, model, revision);
        };
        const QString image = path("out/mine.kcd");
        const struct {
            const char* name;
            QString keys;
            const char* entry;  // the pop-up's text holds it
            QString imagePath;  // for the image writer
        } cases[] = {
            {"image", "<key>Destination Path</key><string>" + image + "</string>", "CD Image Writer", image},
            {"default-image", "", "CD Image Writer",
             QDir(BaseLayoutWinCtlr::getUserDocumentDirectoryPath()).filePath("default-image.kcd")},
            {"named", drive("SONY", "CD-RW  CRX140E", "1.0n"), "CRX140E", {}},
            {"gone", drive("NOBODY", "GONE WRITER", "9.99"), "DVD-RW SIMWRITER", {}},
        };
        for (const auto& k : cases) {
            const QString file = path((std::string(k.name) + ".tvxd").c_str());
            dir_->write(QFileInfo(file).fileName().toStdString(),
                        ("<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
                         "<key>Signature</key><string>QOR TVX 9988</string>" +
                         k.keys + "</dict></plist>")
                            .toStdString());
            QString why;
            auto* doc = DocumentController::shared().openDocumentWithContentsOfFile(file, true, &why);
            QVERIFY2(doc, qPrintable(why));
            auto* c = dynamic_cast<DataWinCtlr*>(doc->windowControllers().first());
            QVERIFY2(c->layoutDstDriveButton->currentText().contains(guiMsg(k.entry)),
                     qPrintable(QString(k.name) + ": " + c->layoutDstDriveButton->currentText()));
            QCOMPARE(c->dstDriveRef == kImageWriterRef, !k.imagePath.isEmpty());
            if (!k.imagePath.isEmpty()) QCOMPARE(c->cdImageWriterPath, k.imagePath);
        }
    }

    void renamingTheDiscRetitlesTheWindowOnly() {
        tvx::appkit::Document* doc = nullptr;
        DataWinCtlr* c = openData(&doc);
        answer_ = path("kept.tvxd");
        doc->save([](bool) {});
        QCOMPARE(doc->filePath(), answer_);
        // In place, through the outline's model.
        QVERIFY(c->dataModel()->setData(c->dataModel()->index(0, 0), "MY DISC"));
        QVERIFY2(c->window()->windowTitle().startsWith(guiMsg("Data CD Title") + " - MY DISC"),
                 qPrintable(c->window()->windowTitle()));
        bool saved = false;
        asked_.clear();
        doc->save([&](bool ok) { saved = ok; });
        QVERIFY(saved);
        QVERIFY(asked_.isEmpty());
        QCOMPARE(doc->filePath(), answer_);
        QVERIFY(!QFile::exists(QDir::current().filePath("MY DISC")));
        // An untitled layout proposes the disc's title.
        tvx::appkit::Document* fresh = nullptr;
        DataWinCtlr* c2 = openData(&fresh);
        select(c2, root(c2));
        c2->doubleDataAction();
        c2->FPTitleField->setText("a/b");
        c2->FPOkButton->click();
        answer_.clear();
        asked_.clear();
        fresh->save([](bool) {});
        QCOMPARE(asked_.size(), 1);
        QCOMPARE(asked_[0].proposedName, QStringLiteral("a_b.tvxd"));
    }

    void emptyLayoutsAreRefused() {
        DataWinCtlr* c = openData();
        const int beeps = tvx::appkit::Alert::beepCount();
        QVERIFY(!c->checkContent());
        QCOMPARE(tvx::appkit::Alert::beepCount(), beeps + 1);
        auto* alert = qobject_cast<QMessageBox*>(tvx::appkit::currentSheet(c->window()));
        QVERIFY(alert);
        QCOMPARE(alert->text(), guiMsg("No Data Selected"));
        alert->done(0);
        addFile(c, "a", 1);
        QVERIFY(c->checkContent());
    }

    // Pictures of the window, its drawer on both tabs and the properties sheet, for a person to
    // look at (TVX_SHOT_DIR names the folder).
    void screenshots() {
        const QString out = tvx::test::shotFolder();
        DataWinCtlr* c = openData();
        c->window()->resize(900, 560);
        c->window()->show();
        dir_->write("shots/Photos/beach.jpg", std::string(150000, 'b'));
        dir_->write("shots/Photos/harbour.jpg", std::string(90000, 'h'));
        dir_->write("shots/notes.txt", std::string(1000, 'n'));
        answer_ = path("shots");
        c->addDataTrackButton->click();
        c->dataLayoutView->expandAll();
        QVERIFY(tvx::test::saveShot(c->window(), out + "/data-window.png"));
        c->formatButton->setCurrentIndex(c->formatButton->findData(0x200));
        c->toggleFormat();
        c->dataOptionsButton->click();
        QVERIFY(tvx::test::saveShot(c->window(), out + "/drawer-volume.png"));
        c->ISO9660_iso9660TabView->setCurrentIndex(1);
        QVERIFY(tvx::test::saveShot(c->window(), out + "/drawer-session.png"));
        c->dataOptionsButton->click();
        select(c, c->dataModel()->treeData()->GetRootNode()->FindChild("shots")->FindChild("notes.txt"));
        c->doubleDataAction();
        QVERIFY(tvx::test::saveShot(c->FPPanel, out + "/properties.png"));
        c->FPCancelButton->click();
    }

    void burnSetters() {
        DataWinCtlr* c = openData();
        c->simulateWrite = true;
        c->burningSpeed = 24;
        c->cacheMultiplier = 2048;
        c->formatType = 0x200;
        c->bufferUnderRunOn = true;
        Recorder image;
        c->dstDriveRef = kImageWriterRef;
        QCOMPARE(dataBurnType(c->dstDriveRef), 0x101u);
        c->setUpBurnProcess(image, 1);
        const std::vector<Recorded> expected = {{"DstDevice", kImageWriterRef},
                                                {"DataTree", 1},
                                                {"Simulate", 1},
                                                {"DstImageFilePath", 1},
                                                {"Simulate", 0},
                                                {"WriteSpeed", 24},
                                                {"DataDiscFormat", 0x200},
                                                {"ExpectCacheSize", 49152},
                                                {"ThreadCreatorCallback", 1},
                                                {"ISO9660_XA", 0},
                                                {"ISO9660_AppendAppleExt", 1},
                                                {"SAO", 0},
                                                {"BurnProof", 1}};
        QVERIFY(image.calls == expected);
        for (int method : {1, 2}) {
            Recorder drive;
            c->dstDriveRef = 1;
            c->closeDiscMethod = method;
            c->setUpBurnProcess(drive, 1);
            int closes = 0;
            for (const auto& r : drive.calls) closes += r.call == "CloseDisc" && r.value == 1;
            QCOMPARE(closes, method == 1 ? 1 : 0);
            QCOMPARE(drive.calls.size(), method == 1 ? 12u : 11u);
        }
        QCOMPARE(dataBurnType(1), 0x201u);
    }
};

TVX_QTEST_MAIN(DataWindowTest)
#include "DataWindowTest.moc"
