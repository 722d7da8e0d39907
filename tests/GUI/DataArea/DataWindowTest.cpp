// The data layout window on the simulated machine, used through its controls: editing with its
// buttons and panel, the properties sheet, the format and option rules, the identifiers, saving and
// reopening, the window title after a rename of the disc, and the burn settings it hands the engine.
#include <sys/xattr.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDropEvent>
#include <QFileDialog>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QTreeView>
#include <algorithm>
#include <array>
#include <cstring>
#include <functional>

#include "GUI/DataArea/DataLayoutModel.h"
#include "GUI/DataModels/DataFolderWalk.h"
#include "GUI/DataModels/SizeTexts.h"
#include "GUI/Destination/DestinationBar.h"
#include "GUI/ReusableComponents/ElidedLabel.h"
#include "GUI/Window/LayoutDocument.h"
#include "engine/burn/ThreadCreator.h"
#include "platform/appkit/Panels.h"
#include "platform/appkit/UserDefaults.h"
#include "platform/appkit/Workspace.h"
#include "platform/core/ByteOrder.h"
#include "platform/files/Files.h"
#include "tests/GUI/WindowGeometry.h"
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
    LayoutWindow* open(const char* type = "Data CD") { return tvx::test::openUntitled(type); }
    static QTreeView* outline(LayoutWindow* c) { return find<QTreeView>(c->window(), "dataLayoutView"); }
    static QModelIndex item(LayoutWindow* c, const QString& title) {
        return tvx::test::itemNamed(outline(c)->model(), title);
    }
    static QModelIndex root(LayoutWindow* c) { return outline(c)->model()->index(0, 0); }
    static QString text(LayoutWindow* c, const char* name) { return find<QLabel>(c->window(), name)->text(); }
    // Adds a file or folder of the fixture folder through the Add button's panel.
    void add(LayoutWindow* c, const char* rel) {
        answer_ = path(rel);
        QVERIFY(click(c->window(), "addDataTrackButton"));
        answer_.clear();
    }
    // A click on the row of `index`, as the user makes it.
    static void clickItem(LayoutWindow* c, const QModelIndex& index, Qt::KeyboardModifiers keys = {}) {
        QVERIFY(tvx::test::clickRow(outline(c), index, keys));
    }
    // `typed` over the name of the row titled `row` in the outline, as a person renames it: a click
    // on the empty part, one on the row, F2, the name selected and erased, the new one, Return.
    static void renameInOutline(LayoutWindow* c, const QString& row, const QString& typed) {
        QTest::mouseClick(outline(c)->viewport(), Qt::LeftButton, {},
                          QPoint(4, outline(c)->viewport()->height() - 4));
        clickItem(c, item(c, row));
        QTest::keyClick(outline(c), Qt::Key_F2);
        auto* editor = outline(c)->viewport()->findChild<QLineEdit*>();
        QVERIFY(editor);
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(editor, Qt::Key_Backspace);
        QTest::keyClicks(editor, typed);
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents();
    }
    // An in-place editor is open on the outline.
    static bool editing(LayoutWindow* c) {
        return outline(c)->viewport()->findChild<QLineEdit*>() != nullptr;
    }
    // The properties sheet of an item, opened with a double click (after a click on the empty part of
    // the outline: a click on the row clicked just before would start renaming it).
    static QDialog* properties(LayoutWindow* c, const QModelIndex& index) {
        QWidget* viewport = outline(c)->viewport();
        QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(4, viewport->height() - 4));
        tvx::test::clickRow(outline(c), index, {}, true);
        return tvx::test::shownSheet(c->window(), "FPPanel");
    }
    static bool chooseFormat(LayoutWindow* c, std::uint32_t code) {
        auto* box = find<QComboBox>(c->window(), "formatButton");
        return tvx::test::choose(box, box->findData(code));
    }
    // Walks the folder `rel` of the fixture folder, as an add walks it, into a new tree (`tree`) of
    // which it is the one item (`top`); answers what the tree said to the item.
    tvx::Status walkFolder(const char* rel, FS_Tree** tree, FS_Node** top = nullptr) {
        *tree = initTree(nullptr);
        const std::string folder = path(rel).toStdString();
        FS_Node* node = initNode(folder.c_str(), rel, nullptr, false);
        walkFolderByPath(*tree, folder, node, nullptr);
        if (top) *top = node;
        return AddTreeNode(*tree, node, nullptr);
    }
    // Every item a layout file stores, as "place <- source", in the order of its tree.
    static QStringList storedItems(const QString& file) {
        QStringList out;
        const auto record = LayoutFileIO::initWithFile(file.toStdString());
        const auto map = record ? record->FSTreeMapBytes() : std::nullopt;
        FS_Tree* tree = nullptr;
        std::vector<FS_Node*> unchecked;
        if (!map ||
            TNC_TreeMapToUncheckedFSTree(map->data(), std::uint32_t(map->size()), &tree, &unchecked) != 0)
            return out;
        const FS_WalkProc note = [](FS_Node* n, bool*, void* list, std::uint16_t) {
            static_cast<QStringList*>(list)->append(QString::fromStdString(n->RelativePathToMe()) + " <- " +
                                                    QString::fromUtf8(n->GetFullPathName()));
        };
        tree->WalkAllTreeNodes(note, &out, nullptr);
        termTree(tree);
        return out;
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
        LayoutWindow* c = open();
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
        QVERIFY(asked_.last().filesOrFolders && asked_.last().several);
        QCOMPARE(asked_.first().directory, QDir::homePath());
        QCOMPARE(asked_.last().directory, QString::fromStdString(dir_->path()));  // where the last add was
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

    // The Add panel itself, driven by keys and clicks: several files and folders at once, a file
    // taken with Return or a double click, the next panel starting where the last one ended, and
    // Escape, the close box and Cancel adding nothing.
    void theAddPanelByKeys() {
        LayoutWindow* c = open();
        tvx::appkit::setPanelAnswerer({});
        for (const char* f : {"pick/a.txt", "pick/b.txt", "pick/c.txt", "pick/sub/d.txt"})
            dir_->write(f, "x");
        const QByteArray home = qgetenv("HOME");
        qputenv("HOME", dir_->path().c_str());
        auto restoreHome = qScopeGuard([&] { qputenv("HOME", home); });
        // The list or the detailed list, whichever the panel shows (it keeps the last one used).
        auto listOf = [](QFileDialog* d) -> QAbstractItemView* {
            auto* list = find<QAbstractItemView>(d, "listView");
            return list && list->isVisible() ? list : find<QAbstractItemView>(d, "treeView");
        };
        // The panel on the window, its list showing `rows` items once the folder is read and laid out.
        auto panel = [&](int rows) -> QFileDialog* {
            if (!click(c->window(), "addDataTrackButton")) return nullptr;
            QFileDialog* d = nullptr;
            QAbstractItemView* list = nullptr;
            (void)QTest::qWaitFor([&] {
                d = qobject_cast<QFileDialog*>(tvx::appkit::currentSheet(c->window()));
                list = d && d->isVisible() ? listOf(d) : nullptr;
                return list && list->model()->rowCount(list->rootIndex()) == rows &&
                       !list->visualRect(list->model()->index(rows - 1, 0, list->rootIndex())).isEmpty();
            });
            if (!list || list->model()->rowCount(list->rootIndex()) != rows) return nullptr;
            list->setFocus();
            return d;
        };
        auto rowTitled = [&](QFileDialog* d, const char* name) {
            QAbstractItemView* l = listOf(d);
            const QModelIndexList m =
                l->model()->match(l->model()->index(0, 0, l->rootIndex()), Qt::DisplayRole,
                                  QString::fromLatin1(name), 1, Qt::MatchExactly);
            return m.isEmpty() ? QModelIndex() : m.first();
        };
        // The panel ends (it deletes itself once closed).
        auto gone = [&](const QPointer<QFileDialog>& p) {
            return QTest::qWaitFor([&] { return !p || !p->isVisible(); });
        };
        auto rootItems = [&] { return outline(c)->model()->rowCount(root(c)); };

        QPointer<QFileDialog> d = panel(1);  // home holds only the folder pick
        QVERIFY(d);
        QCOMPARE(d->windowTitle(), guiMsg("Add Items Title"));
        QCOMPARE(QDir(d->directory()).canonicalPath(), QString::fromStdString(dir_->path()));
        // Typed ahead to the folder and opened with Return.
        QTest::keyClicks(listOf(d), "pick");
        QTest::keyClick(listOf(d), Qt::Key_Return);
        QTRY_COMPARE(listOf(d)->model()->rowCount(listOf(d)->rootIndex()), 4);
        QTRY_VERIFY(!listOf(d)->visualRect(rowTitled(d, "c.txt")).isEmpty());
        // Once sorted: the folder, then the files by name.
        QTRY_VERIFY(rowTitled(d, "sub").row() == 0 && rowTitled(d, "a.txt").row() == 1);
        QVERIFY(d->isVisible());
        // The folder and the file below it chosen together, taken with the Choose button.
        QTest::keyClick(listOf(d), Qt::Key_Home);  // folders come first
        QTest::keyClick(listOf(d), Qt::Key_Down, Qt::ShiftModifier);
        auto* choose = find<QDialogButtonBox>(d, "buttonBox")->button(QDialogButtonBox::Open);
        QCOMPARE(choose->text(), guiMsg("Choose Button"));
        QVERIFY(click(choose));
        QVERIFY(gone(d));
        QVERIFY(item(c, "sub").isValid());
        QVERIFY(item(c, "a.txt").isValid());
        QVERIFY(item(c, "d.txt").isValid());
        QCOMPARE(rootItems(), 2);

        // The next panel starts in the folder used; Return on a file takes it.
        d = panel(4);
        QVERIFY(d);
        QCOMPARE(QDir(d->directory()).canonicalPath(), QString::fromStdString(*dir_ / "pick"));
        QTest::keyClicks(listOf(d), "b");
        QTest::keyClick(listOf(d), Qt::Key_Return);
        QVERIFY(gone(d));
        QVERIFY(item(c, "b.txt").isValid());
        // A double click on a file takes it.
        d = panel(4);
        QVERIFY(d);
        QVERIFY(tvx::test::clickRow(listOf(d), rowTitled(d, "c.txt"), {}, true));
        QVERIFY(gone(d));
        QVERIFY(item(c, "c.txt").isValid());
        QCOMPARE(rootItems(), 4);

        // Escape, the close box and Cancel end the panel with a file chosen and add nothing.
        for (int way = 0; way < 3; ++way) {
            d = panel(4);
            QVERIFY(d);
            QTest::keyClicks(listOf(d), "a");
            if (way == 0) tvx::test::pressEscape(d);
            if (way == 1) tvx::test::closeFrame(d);
            if (way == 2)
                QVERIFY(click(find<QDialogButtonBox>(d, "buttonBox")->button(QDialogButtonBox::Cancel)));
            QVERIFY2(gone(d), qPrintable(QString::number(way)));
            QCOMPARE(rootItems(), 4);
        }
    }

    void removingAndRenamingByClicks() {
        LayoutWindow* c = open();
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
        QCOMPARE(text(c, "totalFilesField"), "1" + guiMsg("Item String"));
        QCOMPARE(guiMsg("Item String"), QStringLiteral(" item"));
        // Only a second click on the same row starts a rename.
        const QModelIndex y = item(c, "y.txt");
        clickItem(c, y);
        clickItem(c, root(c));
        clickItem(c, y);
        QVERIFY(!editing(c));
        clickItem(c, y);
        QVERIFY(!editing(c));  // not yet: a double click may still follow
        QTRY_VERIFY(editing(c));
    }

    // A click on a selected row, then Delete at once, removes the row: the name is only opened for
    // editing once a double click can no longer follow, and a double click on a selected row shows
    // its properties. Clicks and keys go to whatever widget lies under the pointer or has the focus.
    void secondClickThenDeleteOrDoubleClick() {
        LayoutWindow* c = open();
        dir_->write("y.txt", "y");
        dir_->write("z.txt", "z");
        add(c, "y.txt");
        add(c, "z.txt");
        c->window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(c->window()));
        const auto at = [c](const QString& name) {
            QWidget* viewport = outline(c)->viewport();
            const QPoint p = outline(c)->visualRect(item(c, name)).center();
            QWidget* under = viewport->childAt(p);
            return std::pair<QWidget*, QPoint>(under ? under : viewport,
                                               under ? under->mapFrom(viewport, p) : p);
        };
        const auto press = [c, &at](const QString& name, bool twice) {
            auto [w, p] = at(name);
            QTest::mouseClick(w, Qt::LeftButton, {}, p);
            if (twice) {
                std::tie(w, p) = at(name);
                QTest::mouseDClick(w, Qt::LeftButton, {}, p);
            }
            QCoreApplication::processEvents();
        };
        const auto typeKey = [c](Qt::Key key) {
            QWidget* focus = QApplication::focusWidget();
            QTest::keyClick(focus ? focus : outline(c), key);
            QCoreApplication::processEvents();
        };
        press("y.txt", false);
        press("y.txt", false);
        typeKey(Qt::Key_Delete);
        QVERIFY(!item(c, "y.txt").isValid());
        QVERIFY(!editing(c));
        QTest::qWait(QApplication::doubleClickInterval() + 100);
        QVERIFY(!editing(c));
        QCOMPARE(outline(c)->model()->rowCount(root(c)), 1);

        // A double click on the selected row: the properties sheet, no rename.
        press("z.txt", false);
        press("z.txt", true);
        QDialog* sheet = tvx::test::shownSheet(c->window(), "FPPanel");
        QVERIFY(sheet);
        QVERIFY(!editing(c));
        QCOMPARE(find<QLineEdit>(sheet, "FPTitleField")->text(), QStringLiteral("z.txt"));
        tvx::test::pressEscape(sheet);
        QVERIFY(!sheet->isVisible());
        QTest::qWait(QApplication::doubleClickInterval() + 100);
        QVERIFY(!editing(c));
    }

    // An empty or all-space name typed over an item's name (F2, all selected, BackSpace, Return) is
    // refused: the item and the disc keep their names and an alert says why.
    void blankNamesAreRefused() {
        LayoutWindow* c = open();
        dir_->write("y.txt", "y");
        add(c, "y.txt");
        Posted posted(outline(c));
        const QString disc = root(c).data().toString();
        for (const QString& row : {QStringLiteral("y.txt"), disc}) {
            for (const QString& typed : {QString(), QStringLiteral("   ")}) {
                renameInOutline(c, row, typed);
                QVERIFY2(item(c, row).isValid(), qPrintable(row + " <- '" + typed + "'"));
                QCOMPARE(tvx::test::sheetKey(c->window()), QStringLiteral("Blank Name Title"));
                QVERIFY(click(tvx::test::alertOn(c->window()), "OK"));
                QVERIFY(!tvx::appkit::currentSheet(c->window()));
            }
        }
        QCOMPARE(outline(c)->model()->rowCount(root(c)), 1);
        QCOMPARE(c->document()->displayName(), disc);
        QVERIFY(posted.names.empty());
    }

    // "." and ".." stand for a folder itself and its parent on a disc: typed over an item's or the
    // disc's name in the outline an alert names it and gives the reason, typed in the properties
    // sheet the sheet stays and says why, and Cancel, Escape and the close box leave the item as it
    // was. Names that merely hold dots are taken.
    void dotNamesAreRefusedWithTheReason() {
        LayoutWindow* c = open();
        dir_->write("y.txt", "y");
        add(c, "y.txt");
        const QString disc = root(c).data().toString();
        QString name = QStringLiteral("y.txt");
        const std::pair<QString, bool> table[] = {{".", true},   {"..", true},  {"...", false},
                                                  {" .", false}, {". ", false}, {"a..b", false}};
        for (const auto& [typed, refused] : table) {
            renameInOutline(c, name, typed);
            tvx::appkit::Alert* alert = tvx::test::alertOn(c->window());
            QCOMPARE(alert != nullptr, refused);
            if (!refused) {
                QVERIFY2(item(c, typed).isValid(), qPrintable("'" + typed + "'"));
                name = typed;
                continue;
            }
            QVERIFY2(item(c, name).isValid() && !item(c, typed).isValid(), qPrintable(typed));
            QCOMPARE(tvx::test::sheetKey(c->window()), QStringLiteral("Reserved Name Title"));
            QVERIFY2(alert->text().contains(QStringLiteral("\u201C") + typed + QStringLiteral("\u201D")),
                     qPrintable(alert->text()));
            QCOMPARE(alert->informativeText(), guiMsg("Reserved Name"));
            if (typed == QLatin1String(".."))
                QVERIFY(tvx::test::saveShotWithSheet(c->window(), alert,
                                                     tvx::test::shotFolder() + "/dot-name-outline.png"));
            QVERIFY(click(alert, "OK"));
            QVERIFY(!tvx::appkit::currentSheet(c->window()));
        }
        // The disc's name: the same refusal, the window keeps its title.
        for (const QString& typed : {QStringLiteral("."), QStringLiteral("..")}) {
            renameInOutline(c, disc, typed);
            QCOMPARE(tvx::test::sheetKey(c->window()), QStringLiteral("Reserved Name Title"));
            QVERIFY(click(tvx::test::alertOn(c->window()), "OK"));
            QVERIFY(item(c, disc).isValid());
        }
        QCOMPARE(c->document()->displayName(), disc);

        // The properties sheet: refused where typed, each way out leaves the old name; other names
        // are taken by Return.
        const std::pair<QString, const char*> refusals[] = {
            {".", "Cancel"}, {"..", "Escape"}, {"..", "close"}};
        for (const auto& [typed, way] : refusals) {
            QDialog* sheet = properties(c, item(c, name));
            QVERIFY(sheet);
            auto* note = find<QLabel>(sheet, "FPTitleNote");
            tvx::test::typeInto(find<QLineEdit>(sheet, "FPTitleField"), typed);
            QVERIFY2(sheet->isVisible() && note->isVisible(), qPrintable(typed));
            QCOMPARE(note->text(), guiMsg("Reserved Name"));
            QTRY_VERIFY2(tvx::test::sheetFaults(c->window(), sheet).isEmpty(),
                         qPrintable(tvx::test::sheetFaults(c->window(), sheet).join('\n')));
            if (typed == QLatin1String("..") && QLatin1String(way) == QLatin1String("Escape"))
                QVERIFY(tvx::test::saveShotWithSheet(c->window(), sheet,
                                                     tvx::test::shotFolder() + "/dot-name-sheet.png"));
            QVERIFY(tvx::test::leaveSheet(sheet, QString::fromLatin1(way), "FPCancelButton"));
            QTRY_VERIFY2(!sheet->isVisible(), way);
            QVERIFY2(item(c, name).isValid() && !item(c, typed).isValid(), way);
        }
        for (const QString& typed : {QStringLiteral("..."), QStringLiteral(". "), QStringLiteral("a..b")}) {
            QDialog* sheet = properties(c, item(c, name));
            QVERIFY(sheet);
            tvx::test::typeInto(find<QLineEdit>(sheet, "FPTitleField"), typed);
            QVERIFY2(!sheet->isVisible(), qPrintable(typed));
            QVERIFY2(item(c, typed).isValid(), qPrintable(typed));
            name = typed;
        }
    }

    // A layout document that stores "." or ".." as an item's name (saved before they were refused)
    // opens with the item under a name of its own, "_" or "__"; other names keep their dots.
    void aLayoutStoringDotNamesOpensWithThemRenamed() {
        dir_->write("dots/a.txt", "a");
        dir_->write("dots/b.txt", "b");
        dir_->write("dots/c.txt", "c");
        dir_->write("dots/sub/inner.txt", "inner");
        FS_Tree* tree = nullptr;
        FS_Node* top = nullptr;
        QCOMPARE(walkFolder("dots", &tree, &top), kNoErr);
        QCOMPARE(top->FindChild("a.txt")->SetTitle("..", false), kNoErr);
        QCOMPARE(top->FindChild("b.txt")->SetTitle("...", false), kNoErr);
        QCOMPARE(top->FindChild("sub")->SetTitle(".", false), kNoErr);
        const QString file = path("dots.tvxd");
        QVERIFY(tvx::test::writeDataLayout(file, tree, 0x200));
        LayoutWindow* c = tvx::test::openFile(file);
        QVERIFY(c);
        outline(c)->expandAll();
        QVERIFY(item(c, "__").isValid() && item(c, "_").isValid() && item(c, "...").isValid());
        QVERIFY(!item(c, "..").isValid() && !item(c, ".").isValid());
        outline(c)->expand(item(c, "_"));
        QVERIFY(item(c, "inner.txt").isValid());
    }

    // Another item's name of the same folder (in any case) is refused: typed in the outline, the
    // item keeps its name and an alert names the name taken; typed in the properties sheet, the
    // sheet stays and says so.
    void takenNamesAreRefused() {
        LayoutWindow* c = open();
        dir_->write("a.txt", "a");
        dir_->write("b.txt", "b");
        add(c, "a.txt");
        add(c, "b.txt");
        Posted posted(outline(c));
        for (const QString& typed : {QStringLiteral("a.txt"), QStringLiteral("A.TXT")}) {
            renameInOutline(c, "b.txt", typed);
            QCOMPARE(tvx::test::sheetKey(c->window()), QStringLiteral("Name Taken Title"));
            QVERIFY2(tvx::test::alertOn(c->window())->text().contains(typed), qPrintable(typed));
            QVERIFY(click(tvx::test::alertOn(c->window()), "OK"));
            QVERIFY(item(c, "a.txt").isValid() && item(c, "b.txt").isValid());
        }
        QVERIFY(posted.names.empty());

        QDialog* sheet = properties(c, item(c, "b.txt"));
        QVERIFY(sheet);
        auto* note = find<QLabel>(sheet, "FPTitleNote");
        tvx::test::typeInto(find<QLineEdit>(sheet, "FPTitleField"), "a.txt");
        QVERIFY(sheet->isVisible() && note->isVisible());
        QVERIFY2(note->text().contains("a.txt"), qPrintable(note->text()));
        // The reason is read whole: the sheet grows to hold it.
        const auto noteWhole = [sheet] {
            return tvx::test::layoutFaults(sheet).filter("FPTitleNote").isEmpty();
        };
        QTRY_VERIFY2(noteWhole(), qPrintable(tvx::test::layoutFaults(sheet).join('\n')));
        QVERIFY(item(c, "b.txt").isValid());
        QVERIFY(posted.names.empty());
        // The blank name's reason replaces it; a free name is taken.
        tvx::test::typeInto(find<QLineEdit>(sheet, "FPTitleField"), " ");
        QCOMPARE(note->text(), guiMsg("Blank Name"));
        QTRY_VERIFY2(noteWhole(), qPrintable(tvx::test::layoutFaults(sheet).join('\n')));
        tvx::test::typeInto(find<QLineEdit>(sheet, "FPTitleField"), "c.txt");
        QVERIFY(!sheet->isVisible());
        QVERIFY(item(c, "c.txt").isValid() && !item(c, "b.txt").isValid());
    }

    // An item's own name in other letter case is refused as a sibling's is, saying why: typed in
    // the outline an alert names it and gives the reason, typed in the properties sheet the sheet
    // stays and says so. What the reason advises works: another name first, then the new case.
    void aRenameOnlyByLetterCaseIsRefusedWithItsReason() {
        LayoutWindow* c = open();
        dir_->write("b.txt", "b");
        add(c, "b.txt");
        Posted posted(outline(c));
        renameInOutline(c, "b.txt", "B.TXT");
        tvx::appkit::Alert* alert = tvx::test::alertOn(c->window());
        QVERIFY(alert);
        QCOMPARE(tvx::test::sheetKey(c->window()), QStringLiteral("Case Rename Title"));
        QVERIFY2(alert->text().contains("B.TXT"), qPrintable(alert->text()));
        QCOMPARE(alert->informativeText(), guiMsg("Case Rename"));
        QVERIFY(
            tvx::test::saveShotWithSheet(c->window(), alert, tvx::test::shotFolder() + "/case-rename.png"));
        QVERIFY(click(alert, "OK"));
        QVERIFY(item(c, "b.txt").isValid() && !item(c, "B.TXT").isValid());
        QVERIFY(posted.names.empty());

        // The sheet's reason is read whole in the window shrunk as far as it goes.
        c->window()->resize(c->window()->minimumSize());
        QTRY_COMPARE(c->window()->size(), c->window()->minimumSize());
        QDialog* sheet = properties(c, item(c, "b.txt"));
        QVERIFY(sheet);
        tvx::test::typeInto(find<QLineEdit>(sheet, "FPTitleField"), "B.txt");
        auto* note = find<QLabel>(sheet, "FPTitleNote");
        QVERIFY(sheet->isVisible() && note->isVisible());
        QCOMPARE(note->text(),
                 tvx::appkit::formatString(guiMsg("Case Rename Note"), {QStringLiteral("B.txt")}));
        QTRY_VERIFY2(tvx::test::sheetFaults(c->window(), sheet).isEmpty(),
                     qPrintable(tvx::test::sheetFaults(c->window(), sheet).join('\n')));
        QVERIFY(tvx::test::saveShotWithSheet(c->window(), sheet,
                                             tvx::test::shotFolder() + "/case-rename-sheet.png"));
        tvx::test::typeInto(find<QLineEdit>(sheet, "FPTitleField"), "other.txt");
        QVERIFY(!sheet->isVisible());
        QVERIFY(properties(c, item(c, "other.txt")));
        tvx::test::typeInto(find<QLineEdit>(sheet, "FPTitleField"), "B.TXT");
        QVERIFY(!sheet->isVisible());
        QVERIFY(item(c, "B.TXT").isValid() && !item(c, "b.txt").isValid());
    }

    // Files dragged from outside and dropped anywhere in the list: a folder row takes them, a file
    // row gives them to its folder, the empty part to the selected folder or else the disc. Delete
    // removes the chosen rows and F2 renames, as the Remove button and a second click do.
    void dropsAnywhereAndTheListKeys() {
        LayoutWindow* c = open();
        dir_->write("F/x.txt", "x");
        dir_->write("y.txt", "y");
        add(c, "F");
        add(c, "y.txt");
        outline(c)->expandAll();
        QWidget* viewport = outline(c)->viewport();
        const QPoint empty(4, viewport->height() - 4);
        struct Case {
            const char* selected;  // the row chosen first, if any
            const char* onto;      // the row dropped on; none: the empty part of the list
            const char* into;      // where the file lands; none: the disc
        };
        const Case cases[] = {{nullptr, nullptr, nullptr}, {"F", nullptr, "F"},
                              {"y.txt", nullptr, nullptr}, {nullptr, "x.txt", "F"},
                              {nullptr, "y.txt", nullptr}, {nullptr, "F", "F"}};
        int n = 0;
        for (const Case& k : cases) {
            const QString name = QStringLiteral("drop%1.txt").arg(n++);
            dir_->write(name.toStdString(), "d");
            QTest::mouseClick(viewport, Qt::LeftButton, {}, empty);  // nothing chosen
            if (k.selected) clickItem(c, item(c, k.selected));
            const QPoint at = k.onto ? outline(c)->visualRect(item(c, k.onto)).center() : empty;
            QMimeData data;
            data.setUrls({QUrl::fromLocalFile(path(name.toUtf8().constData()))});
            QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, {});
            QCoreApplication::sendEvent(viewport, &enter);
            QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, {});
            QCoreApplication::sendEvent(viewport, &move);
            QVERIFY2(move.isAccepted(), qPrintable(name));
            QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, {});
            QCoreApplication::sendEvent(viewport, &drop);
            QVERIFY2(drop.isAccepted(), qPrintable(name));
            outline(c)->expandAll();
            QCOMPARE(item(c, name).parent(), k.into ? item(c, k.into) : root(c));
        }

        // Delete on the list removes the chosen row; with only the disc chosen nothing goes.
        QTest::mouseClick(viewport, Qt::LeftButton, {}, empty);
        clickItem(c, item(c, "drop0.txt"));
        QTest::keyClick(outline(c), Qt::Key_Delete);
        QVERIFY(!item(c, "drop0.txt").isValid());
        const int before = outline(c)->model()->rowCount(root(c));
        clickItem(c, root(c));
        QTest::keyClick(outline(c), Qt::Key_Delete);
        QCOMPARE(outline(c)->model()->rowCount(root(c)), before);
        // F2 opens the name for editing; the typed name and Return rename the item.
        QTest::mouseClick(viewport, Qt::LeftButton, {}, empty);
        clickItem(c, item(c, "y.txt"));
        QVERIFY(!editing(c));
        QTest::keyClick(outline(c), Qt::Key_F2);
        auto* editor = viewport->findChild<QLineEdit*>();
        QVERIFY(editor);
        QTest::keyClicks(editor, "w.txt");
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_VERIFY(item(c, "w.txt").isValid());
        QVERIFY(!item(c, "y.txt").isValid());
    }

    // The properties sheet of a file and of the disc: its texts, an OK without an edit, a title a
    // sibling already has in other letter case, and Cancel, Escape and the close box leaving the
    // title as it was.
    void propertiesSheet() {
        LayoutWindow* c = open();
        dir_->write("k.bin", std::string(1000, 'k'));
        dir_->write("Sib.txt", "s");
        dir_->write("F/inner.txt", "i");
        for (const char* rel : {"k.bin", "Sib.txt", "F"}) add(c, rel);
        outline(c)->expandAll();
        Posted posted(outline(c));

        QDialog* sheet = properties(c, item(c, "k.bin"));
        QVERIFY(sheet);
        QCOMPARE(text(c, "FPKindField"), guiMsg("File Node"));
        QCOMPARE(text(c, "FPSizeField"), "4 K (1000 Bytes " + guiMsg("Actual Size") + ")");
        const QString date = QString::fromStdString(tvx::test::capture(
            "LC_ALL=C date -d @$(stat -c %Y " + (*dir_ / "k.bin") + ") '+%a %b %e %H:%M:%S %Y'"));
        QCOMPARE(text(c, "FPModifiedField"), date.trimmed());
        // Each caption stands level with its value, on one line, and nothing overlaps.
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        auto* form = qobject_cast<QFormLayout*>(sheet->layout());
        QVERIFY(form);
        for (const char* name :
             {"FPKindField", "FPSizeField", "FPCreatedField", "FPModifiedField", "FPOriginalField"}) {
            auto* value = find<QLabel>(sheet, name);
            QWidget* caption = form->labelForField(value);
            QVERIFY2(caption, name);
            const int valueMiddle = value->mapTo(sheet, value->rect().center()).y();
            const int captionMiddle = caption->mapTo(sheet, caption->rect().center()).y();
            QVERIFY2(qAbs(valueMiddle - captionMiddle) <= 1,
                     qPrintable(QStringLiteral("%1: caption at %2, value at %3")
                                    .arg(name)
                                    .arg(captionMiddle)
                                    .arg(valueMiddle)));
            QVERIFY2(value->height() == caption->height(), name);
        }
        QVERIFY2(tvx::test::layoutFaults(sheet).isEmpty(),
                 qPrintable(tvx::test::layoutFaults(sheet).join('\n')));
        // The original's path whole, or cut in the middle where a deep TMPDIR's does not fit.
        auto* original = find<tvx::gui::ElidedLabel>(sheet, "FPOriginalField");
        QCOMPARE(original->fullText(), path("k.bin"));
        QCOMPARE(original->text(), original->fontMetrics().elidedText(path("k.bin"), Qt::ElideMiddle,
                                                                      original->contentsRect().width()));
        // OK without an edit posts nothing; a sibling's title in other letter case changes nothing
        // and the sheet says why (Return is OK).
        QVERIFY(click(sheet, "FPOkButton"));
        QVERIFY(!sheet->isVisible());
        QVERIFY(properties(c, item(c, "k.bin")));
        tvx::test::typeInto(find<QLineEdit>(sheet, "FPTitleField"), "SIB.TXT");
        QVERIFY(sheet->isVisible() && find<QLabel>(sheet, "FPTitleNote")->isVisible());
        tvx::test::pressEscape(sheet);
        QVERIFY(!sheet->isVisible());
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
        // An empty or all-space title is refused where it is typed: the sheet stays and says why,
        // and the disc keeps the document's name.
        for (const char* blank : {"", "  "}) {
            tvx::test::typeInto(find<QLineEdit>(sheet, "FPTitleField"), blank);
            QVERIFY(sheet->isVisible());
            QVERIFY(find<QLabel>(sheet, "FPTitleNote")->isVisible());
            QCOMPARE(root(c).data().toString(), c->document()->displayName());
        }
        QVERIFY(posted.names.empty());
        tvx::test::pressEscape(sheet);
        QVERIFY(!sheet->isVisible());
        QCOMPARE(root(c).data().toString(), c->document()->displayName());
        // The window closes.
        QPointer<LayoutWindow> alive(c);
        c->document()->setDocumentEdited(false);
        c->window()->close();
        QTRY_VERIFY(!alive);
    }

    void formatsAndOptions() {
        LayoutWindow* c = open();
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
        LayoutWindow* extra = open("CD Extra");
        auto* extraXA = find<QCheckBox>(extra->window(), "ISO9660_cdromXASwitch");
        QVERIFY(extraXA->isChecked());
        QVERIFY(tvx::test::clickTab(find<QTabWidget>(extra->window(), "cdExtraTabView"), "Data"));
        QVERIFY(chooseFormat(extra, 0x200));
        QVERIFY(!extraXA->isEnabled());
        QVERIFY(extraXA->isChecked());
    }

    // The drawer opens beside the outline, the window wider while it is open; closed, by its button
    // or by a format without options, it gives the width back and shows every text whole.
    void theOptionsDrawerGivesTheWidthBack_data() {
        QTest::addColumn<bool>("byFormat");
        QTest::newRow("Options pressed again") << false;
        QTest::newRow("a format without options") << true;
    }
    void theOptionsDrawerGivesTheWidthBack() {
        QFETCH(bool, byFormat);
        LayoutWindow* c = open();
        QMainWindow* w = c->window();
        auto* drawer = find<QWidget>(w, "optionsDrawerPanel");
        QVERIFY(chooseFormat(c, 0x200));
        const QSize before = w->size();
        QVERIFY(click(w, "dataOptionsButton"));
        QVERIFY(drawer->isVisible());
        QVERIFY2(w->width() > before.width(), qPrintable(QString::number(w->width())));
        QStringList faults = tvx::test::layoutFaults(w);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
        if (byFormat)
            QVERIFY(chooseFormat(c, 1));
        else
            QVERIFY(click(w, "dataOptionsButton"));
        QVERIFY(!drawer->isVisible());
        QCOMPARE(w->size(), before);
        faults = tvx::test::layoutFaults(w);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
        // Open again in the window at its least size.
        QVERIFY(chooseFormat(c, 0x200));
        QVERIFY(click(w, "dataOptionsButton"));
        w->resize(w->minimumSize());
        QCoreApplication::processEvents();
        faults = tvx::test::layoutFaults(w);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
    }

    // XA is a CD form: with a DVD in the destination the switch is off and cannot be used, and the
    // layout's choice comes back with a CD.
    void theXASwitchIsOffAndDisabledForADVD() {
        LayoutWindow* c = open();
        auto* xa = find<QCheckBox>(c->window(), "ISO9660_cdromXASwitch");
        auto* destination = find<QComboBox>(c->window(), "layoutDstDriveButton");
        QVERIFY(chooseFormat(c, 0x200));
        QVERIFY(click(c->window(), "dataOptionsButton"));
        QVERIFY(click(xa));
        QVERIFY(xa->isChecked());
        QVERIFY(tvx::test::chooseText(destination, "DVD+RW SIMWRITER"));
        QVERIFY(!xa->isChecked() && !xa->isEnabled());
        QVERIFY(!click(xa));
        QVERIFY(tvx::test::chooseText(destination, "DVD-RW SIMWRITER"));  // a blank CD-R in it
        QVERIFY(xa->isChecked() && xa->isEnabled());
    }

    void identifierFields() {
        LayoutWindow* c = open();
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

    // What is typed and not yet ended (no Return, the focus still in the field) belongs to the
    // layout: Ctrl+S writes it and Ctrl+W asks about it (the System field of the options drawer).
    // The field shows the window changed at its first key.
    void typedTextIsKeptBySaveAndClose() {
        dir_->write("t.txt", "t");
        // A window saved as `file`, active, with its drawer open and nothing changed since.
        const auto savedWindow = [this](const char* file) -> LayoutWindow* {
            LayoutWindow* c = open();
            add(c, "t.txt");
            if (!chooseFormat(c, 0x200) || !click(c->window(), "dataOptionsButton")) return nullptr;
            answer_ = path(file);
            bool saved = false;
            c->document()->save([&](bool ok) { saved = ok; });
            answer_.clear();
            // The format's list leaves its popup the active window: the layout window comes back
            // to the front, as the user's next click in it brings it.
            QCoreApplication::processEvents();
            c->window()->activateWindow();
            QApplication::setActiveWindow(c->window());
            if (!saved || !QTest::qWaitForWindowActive(c->window())) return nullptr;
            return c;
        };
        struct Case {
            const char* what;
            // Types into the window; answers the widget keeping the focus.
            std::function<QWidget*(LayoutWindow*)> type;
            // The file as reopened holds what was typed.
            std::function<bool(LayoutWindow*)> holds;
        };
        const Case cases[] = {
            {"System",
             [](LayoutWindow* c) -> QWidget* {
                 auto* field = find<QLineEdit>(c->window(), "ISO9660_systemNameField");
                 QTest::mouseClick(field, Qt::LeftButton);
                 QTest::keyClicks(field, "TYPED");
                 return field;
             },
             [](LayoutWindow* c) {
                 return find<QLineEdit>(c->window(), "ISO9660_systemNameField")->text() == "TYPED";
             }},
            {"rename editor",
             [](LayoutWindow* c) -> QWidget* {
                 clickItem(c, item(c, "t.txt"));
                 QTest::keyClick(outline(c), Qt::Key_F2);
                 auto* editor = outline(c)->viewport()->findChild<QLineEdit*>();
                 if (!editor) return nullptr;
                 QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
                 QTest::keyClicks(editor, "typed.txt");
                 return editor;
             },
             [](LayoutWindow* c) { return item(c, "typed.txt").isValid() && !item(c, "t.txt").isValid(); }},
        };
        int n = 0;
        for (const Case& k : cases) {
            // Ctrl+S: the file holds it.
            const QByteArray file = "typed-" + QByteArray::number(++n) + ".tvxd";
            LayoutWindow* c = savedWindow(file.constData());
            QVERIFY2(c, k.what);
            QWidget* focus = k.type(c);
            QVERIFY2(focus, k.what);
            QVERIFY2(focus->hasFocus(), k.what);
            if (QByteArray(k.what) == "System") QVERIFY(c->window()->isWindowModified());
            QTest::keyClick(focus, Qt::Key_S, Qt::ControlModifier);
            QCoreApplication::processEvents();
            QVERIFY2(!c->document()->isDocumentEdited(), k.what);
            const QString copy = path("copy-" + file);
            QVERIFY(QFile::copy(path(file.constData()), copy));
            LayoutWindow* reopened = tvx::test::openFile(copy);
            QVERIFY2(reopened && k.holds(reopened), k.what);
            // Only the next window stays open: the keys go to the window in front.
            for (LayoutWindow* done : {c, reopened}) done->document()->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

            // Close (Ctrl+W): the save question comes; Don't Save closes.
            const QByteArray other = "closed-" + QByteArray::number(n) + ".tvxd";
            c = savedWindow(other.constData());
            QVERIFY2(c, k.what);
            focus = k.type(c);
            QVERIFY2(focus && focus->hasFocus(), k.what);
            QPointer<QMainWindow> w = c->window();
            QTest::keySequence(focus, QKeySequence::Close);  // Ctrl+W, or what the platform's Close is
            QCoreApplication::processEvents();
            QVERIFY2(w->isVisible(), k.what);
            QTRY_COMPARE(tvx::test::sheetKey(w), QStringLiteral("Save Changes Message"));
            QWidget* ask = tvx::test::alertOn(w);
            QVERIFY(ask);
            QTRY_COMPARE(QApplication::activeWindow(), ask);
            QTest::keyClick(ask, Qt::Key_D, Qt::ControlModifier);  // Don't Save
            QTRY_VERIFY(!w || !w->isVisible());
        }
    }

    // A title typed into the properties sheet, OK not pressed, belongs to the layout when the
    // window is closed under the sheet (its close box): the item is renamed and the sheet gone by
    // the time the save question comes; Cancel keeps the window.
    void aTitleTypedIntoThePropertiesSheetIsTakenByAClose() {
        LayoutWindow* c = open();
        dir_->write("p.txt", "p");
        add(c, "p.txt");
        QDialog* sheet = properties(c, item(c, "p.txt"));
        QVERIFY(sheet);
        auto* field = find<QLineEdit>(sheet, "FPTitleField");
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, "q.txt");
        QPointer<QMainWindow> w = c->window();
        w->close();  // the close box
        QTRY_COMPARE(tvx::test::sheetKey(w), QStringLiteral("Save Changes Message"));
        QVERIFY(!sheet->isVisible());
        QVERIFY(item(c, "q.txt").isValid() && !item(c, "p.txt").isValid());
        tvx::test::pressEscape(tvx::test::alertOn(w));
        QTRY_VERIFY(!tvx::appkit::currentSheet(w));
        QVERIFY(w->isVisible());
    }

    void savedDocumentsAndReopening() {
        if (!tvx::test::onPath("python3")) QSKIP("python3 missing");
        LayoutWindow* c = open();
        dir_->write("s.txt", "sss");
        add(c, "s.txt");
        QVERIFY(chooseFormat(c, 0x200));
        QVERIFY(click(c->window(), "dataOptionsButton"));
        tvx::test::typeInto(find<QLineEdit>(c->window(), "ISO9660_systemNameField"), "SYS");
        answer_ = path("saved.tvxd");
        bool saved = false;
        c->document()->save([&](bool ok) { saved = ok; });
        QVERIFY(saved);
        const QString label = root(c).data().toString();  // named after its file, "saved"
        QCOMPARE(label, QStringLiteral("saved"));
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
        LayoutWindow* c2 = tvx::test::openFile(copy);
        QVERIFY(c2 && c2 != c);
        QCOMPARE(find<QComboBox>(c2->window(), "formatButton")->currentData().toUInt(), 0x200u);
        QCOMPARE(find<QLineEdit>(c2->window(), "ISO9660_systemNameField")->text(), QStringLiteral("SYS"));
        QVERIFY(item(c2, "s.txt").isValid());
        QCOMPARE(root(c2).data().toString(), label);  // the layout's own label, not the file's name
    }

    // A layout of some thousands of files opens with its outline at once; the sizes fill in as the
    // sources are looked at, and a folder opened by keys shows its files.
    void largeLayoutsOpenAndFoldersOpenByKeys() {
        constexpr int kFolders = 30, kFiles = 60;
        char name[64];
        for (int f = 0; f < kFolders; ++f)
            for (int i = 0; i < kFiles; ++i) {
                std::snprintf(name, sizeof name, "big/folder %02d/file %03d.txt", f, i);
                dir_->write(name, std::string(std::size_t(f + i * 700), 'x'));
            }
        FS_Tree* tree = nullptr;
        FS_Node* top = nullptr;
        QCOMPARE(walkFolder("big", &tree, &top), kNoErr);
        std::uint64_t bytes = 0;
        TreeInfo(tree, nullptr, nullptr, &bytes, nullptr, true);
        const QString total = QString::fromStdString(bytesToString(bytes, " "));
        QStringList sizes;  // of the files of "folder 01", as the walk found them
        for (const auto& [title, node] : top->GetChildren().find("folder 01")->second->GetChildren())
            sizes << QString::fromStdString(bytesToString(dataSizeNode(node) + rsrcSizeNode(node), " "));
        const QString file = path("big.tvxd");
        QVERIFY(tvx::test::writeDataLayout(file, tree, 2));

        LayoutWindow* c = tvx::test::openFile(file);
        QVERIFY(c);
        QTreeView* view = outline(c);
        const QString items = QString::number(1 + kFolders + kFolders * kFiles) + guiMsg("Items String");
        QTRY_COMPARE(text(c, "totalFilesField"), items);
        QTRY_COMPARE(text(c, "totalSizeField"), total);
        // The size column shows the largest size, the disc's, whole: it is not measured from the
        // rows, which a large layout has too many of.
        const QModelIndex discSize = root(c).siblingAtColumn(1);
        QCOMPARE(discSize.data().toString(), total);
        QVERIFY(view->visualRect(discSize).width() > view->fontMetrics().horizontalAdvance(total));

        // The disc is open, "big" shut: the keys go down to it, open it, go down to its second
        // folder and open that.
        view->setFocus();
        clickItem(c, root(c));
        QCOMPARE(view->currentIndex().data().toString(), root(c).data().toString());
        QTest::keyClick(view, Qt::Key_Down);
        QCOMPARE(view->currentIndex().data().toString(), QStringLiteral("big"));
        const QModelIndex bigRow = view->currentIndex();
        QVERIFY(!view->isExpanded(bigRow));
        QVERIFY(!view->indexBelow(bigRow).isValid());  // nothing shown below a shut folder
        QTest::keyClick(view, Qt::Key_Right);
        QCOMPARE(view->indexBelow(bigRow).data().toString(), QStringLiteral("folder 00"));
        QTest::keyClick(view, Qt::Key_Down);
        QTest::keyClick(view, Qt::Key_Down);
        const QModelIndex folder = view->currentIndex();
        QCOMPARE(folder.data().toString(), QStringLiteral("folder 01"));
        QTest::keyClick(view, Qt::Key_Right);
        // Its files are the rows below it, in order, each with its size; the next folder follows.
        QModelIndex row = folder;
        for (int i = 0; i < kFiles; ++i) {
            row = view->indexBelow(row);
            std::snprintf(name, sizeof name, "file %03d.txt", i);
            QCOMPARE(row.data().toString(), QString::fromLatin1(name));
            QCOMPARE(row.siblingAtColumn(1).data().toString(), sizes[i]);
        }
        QCOMPARE(view->indexBelow(row).data().toString(), QStringLiteral("folder 02"));
        QTest::keyClick(view, Qt::Key_Down);
        QVERIFY(view->visualRect(view->currentIndex()).isValid());
        QCOMPARE(view->currentIndex().data().toString(), QStringLiteral("file 000.txt"));
    }

    // A source whose Finder information lives in its extended attribute (it has no companion)
    // keeps its type, creator and flags through an opened layout: the check that follows the open
    // reads them as a walk of the folder would.
    void anOpenedLayoutReadsFinderInfoFromAttributes() {
        const std::string typed = dir_->write("attributed/typed.txt", "tt");
        const std::string alias = dir_->write("attributed/alias", "a");
        dir_->write("attributed/plain.txt", "p");
        const auto finderInfo = [](const char* type, const char* creator, std::uint16_t flags) {
            std::array<std::uint8_t, 32> fi{};
            std::memcpy(fi.data(), type, 4);
            std::memcpy(fi.data() + 4, creator, 4);
            tvx::putBE16(fi.data() + 8, flags);
            return fi;
        };
        const auto typedInfo = finderInfo("TEXT", "ttxt", tvx::files::kFinderIsInvisible);
        const auto aliasInfo = finderInfo("fdrp", "MACS", tvx::files::kFinderIsAlias);
        if (setxattr(typed.c_str(), "user.com.apple.FinderInfo", typedInfo.data(), typedInfo.size(), 0) != 0)
            QSKIP("this file system keeps no user attributes");
        QCOMPARE(setxattr(alias.c_str(), "user.com.apple.FinderInfo", aliasInfo.data(), aliasInfo.size(), 0),
                 0);

        FS_Tree* tree = nullptr;
        QCOMPARE(walkFolder("attributed", &tree), kNoErr);
        const QString file = path("attributed.tvxd");
        QVERIFY(tvx::test::writeDataLayout(file, tree, 2));

        LayoutWindow* c = tvx::test::openFile(file);
        QVERIFY(c);
        auto* model = qobject_cast<DataLayoutModel*>(outline(c)->model());
        QTRY_VERIFY(!model->checkingSources());
        FS_Node* opened = model->treeData()->GetRootNode()->FindChild("attributed");
        QVERIFY(opened);
        const struct {
            const char* title;
            std::uint32_t type, creator;
            std::uint16_t flags;
            bool invisible, shortcut;
        } cases[] = {{"typed.txt", 0x54455854, 0x74747874, tvx::files::kFinderIsInvisible, true, false},
                     {"alias", 0x66647270, 0x4D414353, tvx::files::kFinderIsAlias, false, true},
                     {"plain.txt", 0, 0, 0, false, false}};
        for (const auto& k : cases) {
            const FS_Node* node = opened->FindChild(k.title);
            QVERIFY2(node, k.title);
            QVERIFY2(node->IsValid(), k.title);
            QCOMPARE(node->HFS_fileType(), k.type);
            QCOMPARE(node->HFS_creatorType(), k.creator);
            QCOMPARE(node->HFS_finderFlags(), k.flags);
            QCOMPARE(node->IsInvisible(), k.invisible);
            QCOMPARE(node->IsShortcut(), k.shortcut);
        }
        QCOMPARE(opened->FindChild("typed.txt")->dataSize(), 2u);
    }

    // An opened layout keeps no copy of its stored map: every save writes the items from the
    // window's tree. A save that fails (into a folder that is not there, or with an item too long to
    // be stored) leaves the file as it was and the items in the window, and the next save writes
    // every one of them.
    void savesOfAnOpenedLayoutKeepEveryItem() {
        char name[64];
        for (int f = 0; f < 3; ++f)
            for (int i = 0; i < 4; ++i) {
                std::snprintf(name, sizeof name, "kept/folder %d/file %d.txt", f, i);
                dir_->write(name, "x");
            }
        FS_Tree* tree = nullptr;
        QCOMPARE(walkFolder("kept", &tree), kNoErr);
        const QString file = path("kept.tvxd");
        QVERIFY(tvx::test::writeDataLayout(file, tree, 2));
        const QStringList items = storedItems(file);
        QCOMPARE(items.size(), 1 + 3 + 12);

        LayoutWindow* c = tvx::test::openFile(file);
        QVERIFY(c);
        auto* document = static_cast<LayoutDocument*>(c->document());
        QVERIFY(!document->layoutFile()->FSTreeMapBytes());
        QFile original(file);
        QVERIFY(original.open(QIODevice::ReadOnly));
        const QByteArray before = original.readAll();

        answer_ = path("missing/kept.tvxd");
        bool saved = true;
        document->saveAs([&](bool ok) { saved = ok; });
        QVERIFY(!saved);
        QCOMPARE(tvx::test::sheetKey(c->window()), QStringLiteral("Save Failed Message"));
        tvx::test::closeSheets(c->window());

        // An item whose title no record can hold: the save fails and the file stays as it was.
        auto* model = qobject_cast<DataLayoutModel*>(outline(c)->model());
        model->finishSourceCheck();
        FS_Node* victim =
            model->treeData()->GetRootNode()->FindChild("kept")->GetChildNodeAtIndex(0)->GetChildNodeAtIndex(
                0);
        const std::string title = victim->GetTitle();
        model->beginTreeChange();
        QCOMPARE(victim->SetTitle(std::string(70000, 'L').c_str(), true), kNoErr);
        model->reload();
        saved = true;
        document->save([&](bool ok) { saved = ok; });
        QVERIFY(!saved);
        // The alert names the item, cut short, and why it could not be stored.
        tvx::appkit::Alert* alert = tvx::test::alertOn(c->window());
        QVERIFY(alert && alert->isVisible());
        QCOMPARE(alert->text(), tvx::appkit::formatString(tvx::appkit::guiMsg("Save Failed Message"),
                                                          {QStringLiteral("kept")}));
        const QString why = tvx::appkit::formatString(
            tvx::appkit::guiMsg("Save Item Too Long"),
            {QString(40, QLatin1Char('L')) + QChar(0x2026),
             static_cast<long long>(70000 + std::strlen(victim->GetFullPathName())), 65476LL});
        const QList<QLabel*> shown = alert->findChildren<QLabel*>();
        QVERIFY2(std::any_of(shown.begin(), shown.end(),
                             [&](const QLabel* l) { return l->isVisible() && l->text() == why; }),
                 qPrintable(alert->informativeText()));
        tvx::test::pressEscape(alert);
        QVERIFY(!tvx::appkit::currentSheet(c->window()));
        QFile again(file);
        QVERIFY(again.open(QIODevice::ReadOnly));
        QCOMPARE(again.readAll(), before);
        model->beginTreeChange();
        QCOMPARE(victim->SetTitle(title.c_str(), true), kNoErr);
        model->reload();

        // Saved in place and under another name: every item, with its source.
        document->save([&](bool ok) { saved = ok; });
        QVERIFY(saved);
        QCOMPARE(storedItems(file), items);
        answer_ = path("other.tvxd");
        document->saveAs([&](bool ok) { saved = ok; });
        QVERIFY(saved);
        QCOMPARE(storedItems(answer_), items);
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
            LayoutWindow* c = tvx::test::openFile(file);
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
             QDir(tvx::gui::DestinationBar::documentsFolder()).filePath("default-image.kcd")},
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
            LayoutWindow* c = tvx::test::openFile(file);
            QVERIFY(c);
            auto* popup = find<QComboBox>(c->window(), "layoutDstDriveButton");
            QVERIFY2(popup->currentText().contains(guiMsg(k.entry)),
                     qPrintable(QString(k.name) + ": " + popup->currentText()));
            // The image writer shows its file where a drive shows its disc.
            QCOMPARE(find<QPushButton>(c->window(), "layoutChangeImageButton")->isVisible(),
                     !k.imagePath.isEmpty());
            if (!k.imagePath.isEmpty()) {
                // The whole path, cut in the middle to the room the field has (a deep TMPDIR's
                // path does not fit).
                auto* field = find<tvx::gui::ElidedLabel>(c->window(), "layoutDiscTypeField");
                const QString whole = tvx::appkit::Workspace::abbreviateWithTilde(k.imagePath);
                QCOMPARE(field->fullText(), whole);
                QCOMPARE(field->text(), field->fontMetrics().elidedText(whole, Qt::ElideMiddle,
                                                                        field->contentsRect().width()));
            }
        }
    }

    void renamingTheDiscRetitlesTheWindowOnly() {
        LayoutWindow* c = open();
        answer_ = path("kept.tvxd");
        c->document()->save([](bool) {});
        QCOMPARE(c->document()->filePath(), answer_);
        // In place, with a second click on the disc's row.
        clickItem(c, root(c));
        clickItem(c, root(c));
        QTRY_VERIFY(editing(c));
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
        // Saved under another name: the window is named after its new file; the disc keeps its label.
        answer_ = path("other name.tvxd");
        c->document()->saveAs([&](bool ok) { saved = ok; });
        QVERIFY(saved);
        QVERIFY2(c->window()->windowTitle().startsWith(guiMsg("Data CD Title") + " - other name"),
                 qPrintable(c->window()->windowTitle()));
        QCOMPARE(root(c).data().toString(), QStringLiteral("MY DISC"));
        // An untitled layout proposes the disc's title, made a file name.
        LayoutWindow* c2 = open();
        QVERIFY(properties(c2, root(c2)));
        tvx::test::typeInto(find<QLineEdit>(c2->window(), "FPTitleField"), "a/b");
        answer_.clear();
        asked_.clear();
        c2->document()->save([](bool) {});
        QCOMPARE(asked_.size(), 1);
        QCOMPARE(asked_[0].proposedName, QStringLiteral("a_b.tvxd"));
    }

    void emptyLayoutsAreRefused() {
        LayoutWindow* c = open();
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
        LayoutWindow* c = open();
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
        // The reasons a name is refused, in the sheet and in the outline's alert.
        tvx::test::typeInto(find<QLineEdit>(sheet, "FPTitleField"), " ");
        QVERIFY(tvx::test::saveShot(sheet, out + "/properties-blank-name.png"));
        tvx::test::typeInto(find<QLineEdit>(sheet, "FPTitleField"), "Photos");
        QVERIFY(tvx::test::saveShot(sheet, out + "/properties-taken-name.png"));
        QVERIFY(click(sheet, "FPCancelButton"));
        clickItem(c, item(c, "notes.txt"));
        QTest::keyClick(outline(c), Qt::Key_F2);
        auto* editor = outline(c)->viewport()->findChild<QLineEdit*>();
        QVERIFY(editor);
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(editor, "Photos");
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_VERIFY(tvx::test::alertOn(c->window()));
        QVERIFY(tvx::test::saveShot(tvx::test::alertOn(c->window()), out + "/name-taken-alert.png"));
        QVERIFY(click(tvx::test::alertOn(c->window()), "OK"));
    }
};

TVX_QTEST_MAIN(DataWindowTest)
#include "DataWindowTest.moc"
