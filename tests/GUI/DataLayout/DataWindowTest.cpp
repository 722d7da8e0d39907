// The data layout window on the simulated machine, used through its controls: editing with its
// buttons and panel, the properties sheet, the format and option rules, the identifiers, saving and
// reopening, the window title after a rename of the disc, and the burn settings it hands the engine.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include "GUI/BaseLayout/DataBurnSetup.h"
#include "GUI/DataModels/SizeTexts.h"
#include "engine/burn/threads/ThreadCreator.h"
#include "platform/appkit/Panels.h"
#include "platform/appkit/UserDefaults.h"
#include "platform/appkit/Workspace.h"
#include "tests/GUI/WindowHarness.h"
#include "tests/support/Commands.h"
#include "tests/support/QtTestMain.h"

using namespace tvx::gui;
using tvx::appkit::Application;
using tvx::appkit::DocumentController;
using tvx::appkit::guiMsg;
using tvx::appkit::PanelRequest;
using tvx::test::click;
using tvx::test::find;

namespace {

// Counts the layout-changed posts about one outline.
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

    void launch(const char* machine = TVX_SOURCE_DIR "/platform/simdrive/examples/machine.json") {
        std::string error;
        app_ = tvx::test::launchOnMachine(machine, machine_, &error);
        QVERIFY2(app_, error.c_str());
    }
    // A window of `type` with its document.
    BaseLayoutWinCtlr* open(const char* type = "Data CD") { return tvx::test::openUntitled(type); }
    static QTreeView* outline(BaseLayoutWinCtlr* c) { return find<QTreeView>(c->window(), "dataLayoutView"); }
    static QModelIndex item(BaseLayoutWinCtlr* c, const QString& title) {
        return tvx::test::itemNamed(outline(c)->model(), title);
    }
    static QModelIndex root(BaseLayoutWinCtlr* c) { return outline(c)->model()->index(0, 0); }
    static QString text(BaseLayoutWinCtlr* c, const char* name) {
        return find<QLabel>(c->window(), name)->text();
    }
    // Adds a file or folder of the fixture folder through the Add button's panel.
    void add(BaseLayoutWinCtlr* c, const char* rel) {
        answer_ = path(rel);
        QVERIFY(click(c->window(), "addDataTrackButton"));
        answer_.clear();
    }
    // A click on the row of `index`, as the user makes it.
    static void clickItem(BaseLayoutWinCtlr* c, const QModelIndex& index, Qt::KeyboardModifiers keys = {}) {
        QVERIFY(tvx::test::clickRow(outline(c), index, keys));
    }
    // An in-place editor is open on the outline.
    static bool editing(BaseLayoutWinCtlr* c) {
        return outline(c)->viewport()->findChild<QLineEdit*>() != nullptr;
    }
    // The properties sheet of an item, opened with a double click (after a click on the empty part of
    // the outline: a click on the row clicked just before would start renaming it).
    static QDialog* properties(BaseLayoutWinCtlr* c, const QModelIndex& index) {
        QWidget* viewport = outline(c)->viewport();
        QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(4, viewport->height() - 4));
        tvx::test::clickRow(outline(c), index, {}, true);
        return tvx::test::shownSheet(c->window(), "FPPanel");
    }
    static bool chooseFormat(BaseLayoutWinCtlr* c, std::uint32_t code) {
        auto* box = find<QComboBox>(c->window(), "formatButton");
        return tvx::test::choose(box, box->findData(code));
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
        BaseLayoutWinCtlr* c = open();
        QVERIFY(c);
        const QString t = guiMsg("New Folder String");
        for (int i = 0; i < 3; ++i) QVERIFY(click(c->window(), "newButton"));
        for (const QString& title : {t, t + "1", t + "2"})
            QVERIFY2(item(c, title).isValid(), qPrintable(title));
        // A new folder goes beside the chosen item.
        dir_->write("box/one.txt", std::string(10, 'x'));
        add(c, "box");
        outline(c)->expandAll();
        clickItem(c, item(c, "one.txt"));
        QVERIFY(click(c->window(), "newButton"));
        QCOMPARE(outline(c)->model()->rowCount(item(c, "box")), 2);

        // A fixture folder through the panel: totals as find and stat count them.
        dir_->write("tree/a.bin", std::string(5000, 'a'));
        dir_->write("tree/b/c.bin", "c");
        dir_->write("tree/b/d/e.bin", std::string(8192, 'e'));
        outline(c)->clearSelection();
        add(c, "tree");
        QVERIFY(asked_.last().filesOrFolders);
        QCOMPARE(asked_.last().directory, QDir::homePath());
        const std::string tree = *dir_ / "tree";
        const int found = std::stoi(tvx::test::capture("find " + tree + " | wc -l"));
        // 4 folders made in the window, box and one.txt before, the add panel's items after.
        QCOMPARE(text(c, "totalFilesField"), QString::number(6 + found) + guiMsg("Items String"));
        std::uint64_t rounded = 4096;  // one.txt
        for (const QString& s :
             QString::fromStdString(tvx::test::capture("find " + tree + " -type f -exec stat -c %s {} +"))
                 .split('\n', Qt::SkipEmptyParts))
            rounded += (s.toULongLong() + 4095) / 4096 * 4096;
        QCOMPARE(text(c, "totalSizeField"), QString::fromStdString(bytesToString(rounded, " ")));
        // A folder titled like a root item adds nothing.
        dir_->write("other/tree/z", "z");
        add(c, "other/tree");
        QCOMPARE(text(c, "totalFilesField"), QString::number(6 + found) + guiMsg("Items String"));
    }

    void removingAndRenamingByClicks() {
        BaseLayoutWinCtlr* c = open();
        dir_->write("F/x.txt", "x");
        dir_->write("y.txt", "y");
        add(c, "F");
        add(c, "y.txt");
        outline(c)->expandAll();
        Posted posted(outline(c));
        auto* remove = find<QPushButton>(c->window(), "removeDataTrackButton");
        // Row 0 alone: nothing changes, nothing is posted.
        clickItem(c, root(c));
        QVERIFY(remove->isEnabled());
        QVERIFY(click(remove));
        QVERIFY(posted.names.empty());
        QCOMPARE(outline(c)->model()->rowCount(root(c)), 2);
        QVERIFY(!remove->isEnabled());
        // A folder and its child together.
        clickItem(c, item(c, "F"));
        clickItem(c, item(c, "x.txt"), Qt::ControlModifier);
        QVERIFY(click(remove));
        QCOMPARE(posted.names.size(), 1u);
        QCOMPARE(outline(c)->model()->rowCount(root(c)), 1);
        QCOMPARE(text(c, "totalFilesField"), "1" + guiMsg("Items String"));
        // Only a second click on the same row starts a rename.
        const QModelIndex y = item(c, "y.txt");
        clickItem(c, y);
        clickItem(c, root(c));
        clickItem(c, y);
        QVERIFY(!editing(c));
        clickItem(c, y);
        QVERIFY(editing(c));
    }

    // The properties sheet of a file and of the disc: its texts, an OK without an edit, a title a
    // sibling already has in other letter case, and Cancel, Escape and the close box leaving the
    // title as it was.
    void propertiesSheet() {
        BaseLayoutWinCtlr* c = open();
        dir_->write("k.bin", std::string(1000, 'k'));
        dir_->write("Sib.txt", "s");
        dir_->write("F/inner.txt", "i");
        for (const char* rel : {"k.bin", "Sib.txt", "F"}) add(c, rel);
        outline(c)->expandAll();
        Posted posted(outline(c));

        QDialog* sheet = properties(c, item(c, "k.bin"));
        QVERIFY(sheet);
        QCOMPARE(text(c, "FPKindField"), guiMsg("File Node"));
        QCOMPARE(text(c, "FPSizeField"), "4 K ( 1000 Bytes " + guiMsg("Actual Size") + " )");
        const QString date = QString::fromStdString(tvx::test::capture(
            "LC_ALL=C date -d @$(stat -c %Y " + (*dir_ / "k.bin") + ") '+%a %b %e %H:%M:%S %Y'"));
        QCOMPARE(text(c, "FPModifiedField"), date);
        QCOMPARE(text(c, "FPOriginalField"), path("k.bin"));
        // OK without an edit posts nothing; a sibling's title in other letter case changes nothing.
        QVERIFY(click(sheet, "FPOkButton"));
        QVERIFY(!sheet->isVisible());
        QVERIFY(properties(c, item(c, "k.bin")));
        tvx::test::typeInto(find<QLineEdit>(sheet, "FPTitleField"), "SIB.TXT");
        QVERIFY(!sheet->isVisible());  // Return is OK
        QVERIFY(item(c, "k.bin").isValid());
        QVERIFY(posted.names.empty());
        QVERIFY(item(c, "Sib.txt").isValid());
        // Cancel, Escape and the close box keep the title.
        for (const char* how : {"Cancel", "Escape", "close box"}) {
            QVERIFY(properties(c, item(c, "k.bin")));
            auto* field = find<QLineEdit>(sheet, "FPTitleField");
            field->setFocus();
            field->selectAll();
            QTest::keyClicks(field, "renamed.bin");
            if (QByteArray(how) == "Cancel")
                QVERIFY(click(sheet, "FPCancelButton"));
            else if (QByteArray(how) == "Escape")
                tvx::test::pressEscape(sheet);
            else
                tvx::test::closeFrame(sheet);
            QVERIFY2(!sheet->isVisible(), how);
            QVERIFY2(item(c, "k.bin").isValid() && !item(c, "renamed.bin").isValid(), how);
        }
        QVERIFY(posted.names.empty());

        QVERIFY(properties(c, root(c)));
        QCOMPARE(text(c, "FPKindField"), guiMsg("Folder Node"));
        QVERIFY(text(c, "FPSizeField")
                    .endsWith(", 1 " + guiMsg("Folders Node") + " / 3 " + guiMsg("Files Node")));
        // An empty title is refused; the disc keeps the document's name.
        tvx::test::typeInto(find<QLineEdit>(sheet, "FPTitleField"), "");
        QCOMPARE(root(c).data().toString(), c->document()->displayName());
        QVERIFY(posted.names.empty());
        // The window closes.
        QPointer<BaseLayoutWinCtlr> alive(c);
        c->document()->setDocumentEdited(false);
        c->window()->close();
        QTRY_VERIFY(!alive);
    }

    void formatsAndOptions() {
        BaseLayoutWinCtlr* c = open();
        auto* xa = find<QCheckBox>(c->window(), "ISO9660_cdromXASwitch");
        auto* box = find<QComboBox>(c->window(), "formatButton");
        auto* drawer = find<QWidget>(c->window(), "optionsDrawerPanel");
        Posted posted(outline(c));
        // The pop-up offers what the engine builds, with the codes as item data.
        QList<std::uint32_t> codes;
        for (int i = 0; i < box->count(); ++i) codes << box->itemData(i).toUInt();
        QCOMPARE(codes, (QList<std::uint32_t>{2, 1, 0x100, 0x200, 0x101, 0x102, 0x201, 0x202}));
        QVERIFY(chooseFormat(c, 0x200));
        QVERIFY(click(c->window(), "dataOptionsButton"));
        QVERIFY(drawer->isVisible());
        QVERIFY(click(xa));
        QVERIFY(xa->isChecked());
        posted.names.clear();
        QVERIFY(chooseFormat(c, 0x101));
        QVERIFY(!xa->isChecked() && !xa->isEnabled());
        QCOMPARE(posted.names.size(), 1u);
        QVERIFY(chooseFormat(c, 0x100));
        QVERIFY(xa->isEnabled() && !xa->isChecked());
        posted.names.clear();
        QVERIFY(chooseFormat(c, 0x100));
        QVERIFY(posted.names.empty());
        // HFS closes the drawer and disables its button.
        QVERIFY(chooseFormat(c, 1));
        QVERIFY(!drawer->isVisible());
        QVERIFY(!find<QPushButton>(c->window(), "dataOptionsButton")->isEnabled());

        // A CD Extra's data session is XA whatever the user would choose.
        BaseLayoutWinCtlr* extra = open("CD Extra");
        auto* extraXA = find<QCheckBox>(extra->window(), "ISO9660_cdromXASwitch");
        QVERIFY(extraXA->isChecked());
        QVERIFY(tvx::test::clickTab(find<QTabWidget>(extra->window(), "cdExtraTabView"), "Data"));
        QVERIFY(chooseFormat(extra, 0x200));
        QVERIFY(!extraXA->isEnabled());
        QVERIFY(extraXA->isChecked());
    }

    void identifierFields() {
        BaseLayoutWinCtlr* c = open();
        QVERIFY(chooseFormat(c, 0x200));
        QVERIFY(click(c->window(), "dataOptionsButton"));
        Posted posted(outline(c));
        const struct {
            const char* field;
            int longest;
        } cases[] = {{"ISO9660_systemNameField", 32}, {"ISO9660_publisherNameField", 128}};
        for (const auto& k : cases) {
            auto* field = find<QLineEdit>(c->window(), k.field);
            posted.names.clear();
            tvx::test::typeInto(field, QString(k.longest, 'a'));
            QCOMPARE(posted.names.size(), 1u);
            tvx::test::typeInto(field, QString(k.longest, 'a'));  // unchanged
            QCOMPARE(posted.names.size(), 1u);
            tvx::test::typeInto(field, QString(k.longest + 1, 'b'));
            QVERIFY(field->text().isEmpty());
            QCOMPARE(posted.names.size(), 1u);
            auto* alert = qobject_cast<QMessageBox*>(tvx::appkit::currentSheet(c->window()));
            QVERIFY(alert);
            QCOMPARE(alert->text(), guiMsg("String Too Long Title"));
            alert->done(0);
            QCoreApplication::processEvents();
            // The identifier kept its previous value: typing it again changes nothing.
            tvx::test::typeInto(field, QString(k.longest, 'a'));
            QCOMPARE(posted.names.size(), 1u);
        }
    }

    void savedDocumentsAndReopening() {
        if (!tvx::test::onPath("python3")) QSKIP("python3 missing");
        BaseLayoutWinCtlr* c = open();
        dir_->write("s.txt", "sss");
        add(c, "s.txt");
        QVERIFY(chooseFormat(c, 0x200));
        QVERIFY(click(c->window(), "dataOptionsButton"));
        tvx::test::typeInto(find<QLineEdit>(c->window(), "ISO9660_systemNameField"), "SYS");
        answer_ = path("saved.tvxd");
        const QString label = root(c).data().toString();
        bool saved = false;
        c->document()->save([&](bool ok) { saved = ok; });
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
        BaseLayoutWinCtlr* c2 = tvx::test::openFile(copy);
        QVERIFY(c2 && c2 != c);
        QCOMPARE(find<QComboBox>(c2->window(), "formatButton")->currentData().toUInt(), 0x200u);
        QCOMPARE(find<QLineEdit>(c2->window(), "ISO9660_systemNameField")->text(), QStringLiteral("SYS"));
        QVERIFY(item(c2, "s.txt").isValid());
        QCOMPARE(root(c2).data().toString(), label);  // the layout's own label, not the file's name
    }

    void recordsWithoutKeysOrWithUnknownFormats() {
        const struct {
            const char* body;
            std::uint32_t format;
        } cases[] = {{"", 2},
                     {"<key>Data File Format</key><integer>4660</integer>", 2},
                     {"<key>Data File Format</key><integer>513</integer><key>CDROM XA</key><true/>", 0x201}};
        int n = 0;
        for (const auto& k : cases) {
            const QString file = path(("r" + std::to_string(n++) + ".tvxd").c_str());
            dir_->write(QFileInfo(file).fileName().toStdString(),
                        std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
                                    "<key>Signature</key><string>QOR TVX 9988</string>") +
                            k.body + "</dict></plist>");
            BaseLayoutWinCtlr* c = tvx::test::openFile(file);
            QVERIFY(c);
            QCOMPARE(find<QComboBox>(c->window(), "formatButton")->currentData().toUInt(), k.format);
            // XA cleared by the hybrid format, or never set; no Apple extensions without the key.
            QVERIFY(!find<QCheckBox>(c->window(), "ISO9660_cdromXASwitch")->isChecked());
            QVERIFY(!find<QCheckBox>(c->window(), "ISO9660_addAppleExtSwitch")->isChecked());
            auto* popup = find<QComboBox>(c->window(), "layoutDstDriveButton");
            QCOMPARE(popup->currentIndex(), popup->count() - 1);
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
        launch(machine.c_str());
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
            BaseLayoutWinCtlr* c = tvx::test::openFile(file);
            QVERIFY(c);
            auto* popup = find<QComboBox>(c->window(), "layoutDstDriveButton");
            QVERIFY2(popup->currentText().contains(guiMsg(k.entry)),
                     qPrintable(QString(k.name) + ": " + popup->currentText()));
            // The image writer shows its file where a drive shows its disc.
            QCOMPARE(find<QPushButton>(c->window(), "layoutChangeImageButton")->isVisible(),
                     !k.imagePath.isEmpty());
            if (!k.imagePath.isEmpty())
                QCOMPARE(text(c, "layoutDiscTypeField"),
                         tvx::appkit::Workspace::abbreviateWithTilde(k.imagePath));
        }
    }

    void renamingTheDiscRetitlesTheWindowOnly() {
        BaseLayoutWinCtlr* c = open();
        answer_ = path("kept.tvxd");
        c->document()->save([](bool) {});
        QCOMPARE(c->document()->filePath(), answer_);
        // In place, with a second click on the disc's row.
        clickItem(c, root(c));
        clickItem(c, root(c));
        QVERIFY(editing(c));
        auto* editor = outline(c)->viewport()->findChild<QLineEdit*>();
        editor->selectAll();
        QTest::keyClicks(editor, "MY DISC");
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents();
        QVERIFY2(c->window()->windowTitle().startsWith(guiMsg("Data CD Title") + " - MY DISC"),
                 qPrintable(c->window()->windowTitle()));
        bool saved = false;
        asked_.clear();
        c->document()->save([&](bool ok) { saved = ok; });
        QVERIFY(saved);
        QVERIFY(asked_.isEmpty());
        QCOMPARE(c->document()->filePath(), answer_);
        QVERIFY(!QFile::exists(QDir::current().filePath("MY DISC")));
        // An untitled layout proposes the disc's title, made a file name.
        BaseLayoutWinCtlr* c2 = open();
        QVERIFY(properties(c2, root(c2)));
        tvx::test::typeInto(find<QLineEdit>(c2->window(), "FPTitleField"), "a/b");
        answer_.clear();
        asked_.clear();
        c2->document()->save([](bool) {});
        QCOMPARE(asked_.size(), 1);
        QCOMPARE(asked_[0].proposedName, QStringLiteral("a_b.tvxd"));
    }

    void emptyLayoutsAreRefused() {
        BaseLayoutWinCtlr* c = open();
        QVERIFY(tvx::test::choose(find<QComboBox>(c->window(), "layoutDstDriveButton"), 0));
        const int beeps = tvx::appkit::Alert::beepCount();
        QVERIFY(click(c->window(), "layoutBurnOptionsButton"));
        QCOMPARE(tvx::appkit::Alert::beepCount(), beeps + 1);
        auto* alert = qobject_cast<QMessageBox*>(tvx::appkit::currentSheet(c->window()));
        QVERIFY(alert);
        QCOMPARE(alert->text(), guiMsg("No Data Selected"));
        alert->done(0);
        QVERIFY(!c->busy());
    }

    // Pictures of the window, its drawer on both tabs and the properties sheet, for a person to
    // look at (TVX_SHOT_DIR names the folder).
    void screenshots() {
        const QString out = tvx::test::shotFolder();
        BaseLayoutWinCtlr* c = open();
        c->window()->resize(900, 560);
        dir_->write("shots/Photos/beach.jpg", std::string(150000, 'b'));
        dir_->write("shots/Photos/harbour.jpg", std::string(90000, 'h'));
        dir_->write("shots/notes.txt", std::string(1000, 'n'));
        add(c, "shots");
        outline(c)->expandAll();
        QVERIFY(tvx::test::saveShot(c->window(), out + "/data-window.png"));
        QVERIFY(chooseFormat(c, 0x200));
        QVERIFY(click(c->window(), "dataOptionsButton"));
        QVERIFY(tvx::test::saveShot(c->window(), out + "/drawer-volume.png"));
        QVERIFY(tvx::test::clickTab(find<QTabWidget>(c->window(), "ISO9660_iso9660TabView"), "Session"));
        QVERIFY(tvx::test::saveShot(c->window(), out + "/drawer-session.png"));
        QVERIFY(click(c->window(), "dataOptionsButton"));
        QDialog* sheet = properties(c, item(c, "notes.txt"));
        QVERIFY(sheet);
        QVERIFY(tvx::test::saveShot(sheet, out + "/properties.png"));
        QVERIFY(click(sheet, "FPCancelButton"));
    }

    // The data burn's setters in the window's order: to an image file (never a test write) and to a
    // drive (the disc closed only when asked).
    void burnSetters() {
        DataBurnSettings s;
        s.tree = initTree(nullptr);
        s.simulate = true;
        s.speed = 24;
        s.cacheKB = 2048 * 24;
        s.format = 0x200;
        s.burnProof = true;
        s.threadCreator = TC_ThreadCreateCB;
        s.writer = kImageWriterRef;
        QCOMPARE(dataBurnType(s.writer), 0x101u);
        Recorder image;
        applyDataBurnSettings(image, 1, s);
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
            s.writer = 1;
            s.closeDiscMethod = method;
            applyDataBurnSettings(drive, 1, s);
            int closes = 0;
            for (const auto& r : drive.calls) closes += r.call == "CloseDisc" && r.value == 1;
            QCOMPARE(closes, method == 1 ? 1 : 0);
            QCOMPARE(drive.calls.size(), method == 1 ? 12u : 11u);
        }
        QCOMPARE(dataBurnType(1), 0x201u);
        termTree(s.tree);
    }
};

TVX_QTEST_MAIN(DataWindowTest)
#include "DataWindowTest.moc"
