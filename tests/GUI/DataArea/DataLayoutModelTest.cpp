// The data outline's model: its rows and texts, renames, and every kind of drop with the sources
// a real drag would name (this outline, another window's, the window's session table, none).
#include <unistd.h>

#include <QMimeData>
#include <QTableView>
#include <QTest>
#include <QUrl>
#include <set>

#include "GUI/DataArea/DataLayoutModel.h"
#include "GUI/DataArea/DataOutlineView.h"
#include "GUI/DataModels/DragPayload.h"
#include "GUI/Window/LayoutWindow.h"
#include "engine/content/ContentTree.h"
#include "engine/content/TreeMaps.h"
#include "platform/appkit/Strings.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/simdrive/SimMedium.h"
#include "tests/support/Commands.h"
#include "tests/support/QtTestMain.h"
#include "tests/support/SimDeviceLayer.h"

using namespace tvx::gui;

namespace {

// One layout window's outline as far as drops see it.
struct Outline {
    // Declared first and so destroyed last: the view refers to the model until its own destructor
    // has run.
    DataLayoutModel model;
    DataOutlineView view;
    QTableView sessionTable;
    Outline() {
        view.setDataModel(&model);
        // Tells the model which widget its session rows come from; a session drag from another
        // table is turned away.
        model.setSessionTable(&sessionTable);
    }
    FS_Tree* tree() { return model.treeData(); }
    FS_Node* root() { return GetRootTreeNode(tree()); }
    FS_Node* find(const char* path) {
        FS_Node* n = root();
        for (const QString& part : QString::fromUtf8(path).split('/'))
            n = n ? n->FindChild(part.toUtf8().constData()) : nullptr;
        return n;
    }
    // Makes an edit in the order the model needs: announce it, change the tree, bring the totals
    // up to date, then reload the rows. A null parent means the top level. The node is handed back
    // so that a test can build and keep it in one line.
    FS_Node* add(FS_Node* node, FS_Node* parent = nullptr) {
        model.beginTreeChange();
        AddTreeNode(tree(), node, parent);
        TreeInfo(tree(), nullptr, nullptr, nullptr, nullptr, true);  // as the window's refresh does
        model.reload();
        return node;
    }
    // Encodes the nodes as a drag started from this outline. The caller owns the result.
    QMimeData* drag(std::initializer_list<FS_Node*> nodes) {
        QModelIndexList list;
        for (FS_Node* n : nodes) list << model.indexOf(n);
        return model.mimeData(list);
    }
};

// Names of the notifications posted with `object`.
struct Posted {
    // Names in the order they were posted, so a test can compare the sequence as well as the set.
    std::vector<std::string> names;
    tvx::NotificationCenter::Token token;
    explicit Posted(const void* object) {
        token = tvx::NotificationCenter::defaultCenter().addObserver(
            nullptr, object, [this](const tvx::Notification& n) { names.push_back(n.name); });
    }
    // The callback holds `this`, so it has to be taken off before the object goes.
    ~Posted() { tvx::NotificationCenter::defaultCenter().removeObserver(token); }
};

// What a file manager's drop carries: file URLs and none of the private types. The caller owns the
// object.
QMimeData* uriDrop(const QStringList& paths) {
    auto* mime = new QMimeData;
    QList<QUrl> urls;
    for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
    mime->setUrls(urls);
    return mime;
}

// Builds a session table drag from separate parts, so a test can falsify one of them and leave the
// others right.
QMimeData* sessionDrop(std::uint64_t token, std::uint32_t drive, std::uint32_t outline,
                       std::vector<std::int32_t> rows) {
    auto* mime = new QMimeData;
    const std::string b = encodeSessionDrag({token, drive, outline, std::move(rows)});
    // The length is passed on because the encoded bytes may contain zeros, at which a plain C
    // string would end.
    mime->setData(kSessionTableDragType, QByteArray(b.data(), qsizetype(b.size())));
    return mime;
}

// Counts everything below n but not n itself, so a folder holding one file gives 1.
int countItems(FS_Node* n) {
    int c = 0;
    for (std::uint32_t i = 0; i < GetNumberOfChildren(n); ++i) c += 1 + countItems(GetChildNodeAtIndex(n, i));
    return c;
}

}  // namespace

// Most tests build one or two Outlines, fill them through add(), and hand acceptDrop() a drag with
// the widget it claims to come from. That source widget steers the result: the outline's own view
// makes a move, another outline's view a copy read from disk, its session table an import, and
// null a drop of files. The tree and the posted names are then compared.
class DataLayoutModelTest : public QObject {
    Q_OBJECT
    std::unique_ptr<tvx::test::TempFolder> dir_;
    QString path(const char* rel) { return QString::fromStdString(*dir_ / rel); }

  private slots:
    void init() {
        tvx::test::failOnConnectWarnings();
        dir_ = std::make_unique<tvx::test::TempFolder>();
        // 1000 bytes are less than one 4096-byte block, so the outline shows this file as 4 K.
        dir_->write("a.txt", std::string(1000, 'a'));
        dir_->write("folder/inner.txt", "x");
        dir_->write("folder/sub/deep.txt", "y");
        dir_->write("Case.txt", "c");
    }
    void cleanup() { dir_.reset(); }

    void aNewModelShowsTheEmptyDisc() {
        Outline o;
        QCOMPARE(o.model.rowCount(), 1);
        const QModelIndex root = o.model.index(0, 0);
        QCOMPARE(root.data().toString(), QStringLiteral("Untitled"));
        // The root says it has children even on an empty disc, where there are none to list.
        QVERIFY(o.model.hasChildren(root));
        QCOMPARE(o.model.index(0, 1).data().toString(), QStringLiteral("0 Bytes"));
        // The disc is the only top-level row; a second one gives an invalid index.
        QCOMPARE(o.model.index(1, 0), QModelIndex());
        QVERIFY(IsExpandedNode(o.root()));
    }

    void sizesAndColoursOfRows() {
        Outline o;
        FS_Node* file = o.add(initNode(path("a.txt").toUtf8(), "a.txt", nullptr, false));
        // Built from a title and a size with no source path, as a file of an earlier session is.
        // Its title is drawn red, while one from disk is black.
        auto* old = new FS_Node("old.txt", nullptr, 20, 0);
        o.add(old);
        const QModelIndex i = o.model.indexOf(file);
        QCOMPARE(o.model.parent(i), o.model.index(0, 0));
        QCOMPARE(i.siblingAtColumn(1).data().toString(), QStringLiteral("4 K"));
        QCOMPARE(i.siblingAtColumn(1).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::blue));
        QCOMPARE(o.model.indexOf(old).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
        QCOMPARE(i.data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::black));
        QVERIFY(!i.data(Qt::DecorationRole).value<QIcon>().isNull());
        QVERIFY(UsrData(file) != nullptr);  // the record is made when the row is first drawn
    }

    // A tree read from a document shows at once, its sources not looked at yet; the check begins
    // from the event loop. An edit before that makes the check first, so the edit sees every size,
    // and a model that goes before the loop runs leaves nothing behind.
    void aReadTreeIsCheckedBeforeTheFirstEdit() {
        // Sends a one-file tree through the saved form and back. The first tree is ended before
        // the map is read, so nothing in the result can lean on it, and `unchecked` receives the
        // nodes whose sources are still to be looked at. If writing fails the result is null.
        const auto readTree = [this](std::vector<FS_Node*>* unchecked) {
            FS_Tree* walked = initTree(nullptr);
            AddTreeNode(walked, initNode(path("a.txt").toUtf8(), "a.txt", nullptr, false), nullptr);
            void* map = nullptr;
            std::uint32_t length = 0;
            const bool written = TNC_FSTreeToTreeMap(walked, &map, &length) == kNoErr;
            termTree(walked);
            FS_Tree* tree = nullptr;
            if (written) TNC_TreeMapToUncheckedFSTree(map, length, &tree, unchecked);
            std::free(map);
            return tree;
        };
        Outline o;
        std::vector<FS_Node*> unchecked;
        FS_Tree* tree = readTree(&unchecked);
        o.model.setUncheckedTreeData(tree, std::move(unchecked));
        QVERIFY(o.model.checkingSources());
        // Until the check has looked at the source the size is unknown and shows as 0 Bytes;
        // afterwards the same row says 4 K.
        QCOMPARE(o.model.indexOf(o.find("a.txt"), 1).data().toString(), QStringLiteral("0 Bytes"));
        o.model.beginTreeChange();  // before the event loop ran: the check is made here
        QVERIFY(!o.model.checkingSources());
        QCOMPARE(o.model.indexOf(o.find("a.txt"), 1).data().toString(), QStringLiteral("4 K"));
        o.model.reload();
        QCoreApplication::processEvents();  // the check's start, queued, finds it made

        // Held by pointer so that it can be destroyed while the start of its check is still
        // queued.
        auto gone = std::make_unique<DataLayoutModel>();
        tree = readTree(&unchecked);
        gone->setUncheckedTreeData(tree, std::move(unchecked));
        QVERIFY(gone->checkingSources());
        gone.reset();
        // Runs the loop after the model is gone: a queued start that still reached for it would
        // show here.
        QCoreApplication::processEvents();
    }

    void renames() {
        Outline o;
        FS_Node* a = o.add(new FS_Node("Alpha", nullptr, false));
        o.add(new FS_Node("Beta", nullptr, false));
        // The model posts with its view as the object, so the view is what has to be observed.
        Posted posted(&o.view);
        const QModelIndex ia = o.model.indexOf(a);
        QVERIFY(!o.model.setData(ia, "Alpha"));  // the shown title
        QVERIFY(!o.model.setData(ia, "ALPHA"));  // its own title in other letter case
        QVERIFY(!o.model.setData(ia, "beta"));   // a sibling's
        // A refused rename posts nothing, so the window does not take the layout for changed.
        QVERIFY(posted.names.empty());
        QVERIFY(o.model.setData(ia, "Gamma"));
        QCOMPARE(posted.names, std::vector<std::string>{kLayoutChangedNotification});
        // Cleared so that the next comparison holds the disc's rename alone.
        posted.names.clear();
        // The disc may not be left without a name.
        QVERIFY(!o.model.setData(o.model.index(0, 0), ""));
        QVERIFY(o.model.setData(o.model.index(0, 0), "MYDISC"));
        // Renaming the disc posts a second notification after the usual one, as the root's title
        // is also the tree's.
        QCOMPARE(posted.names,
                 (std::vector<std::string>{kLayoutChangedNotification, kDataRootNodeChangedNotification}));
        QCOMPARE(QString::fromUtf8(GetTreeTitle(o.tree())), QStringLiteral("MYDISC"));
    }

    void openRowsStayOpenAcrossEdits() {
        Outline o;
        FS_Node* f = o.add(new FS_Node("F", nullptr, false));
        FS_Node* g = o.add(new FS_Node("G", nullptr, false), f);
        o.view.expandAll();
        QVERIFY(o.view.isExpanded(o.model.indexOf(g)));
        // A folder sorting before them moves their rows.
        o.add(new FS_Node("A", nullptr, false));
        // Indexes are asked for again after an edit, since a reload may have moved the rows; what
        // has to survive is the node's open state.
        QVERIFY(o.view.isExpanded(o.model.indexOf(f)));
        QVERIFY(o.view.isExpanded(o.model.indexOf(g)));
        // A sorts ahead of F, which moves from row 0 to row 1.
        QCOMPARE(o.model.indexOf(f).row(), 1);
        // A removed node's row goes; nothing points at it.
        o.model.beginTreeChange();
        // G goes with F, so the disc is left with A alone, and the reload must drop the rows of
        // both.
        RemoveTreeNode(o.tree(), f, true);
        o.model.reload();
        QCOMPARE(o.model.rowCount(o.model.index(0, 0)), 1);
    }

    void dropValidation() {
        Outline o;
        FS_Node* file = o.add(initNode(path("a.txt").toUtf8(), "a.txt", nullptr, false));
        FS_Node* folder = o.add(new FS_Node("F", nullptr, false));
        // Lies inside F. Dropping F here would make a folder its own descendant, so the target's
        // ancestors have to be looked at and not just the target.
        FS_Node* inner = o.add(new FS_Node("G", nullptr, false), folder);
        QVERIFY(::symlink(QFile::encodeName(path("folder")).constData(),
                          QFile::encodeName(path("alias")).constData()) == 0);
        // The last argument keeps the link as a shortcut item instead of what it points to, and a
        // shortcut takes no drops although its target is a folder.
        FS_Node* shortcut = o.add(initNode(path("alias").toUtf8(), "alias", nullptr, true));
        QVERIFY(IsShortcutNode(shortcut));
        std::unique_ptr<QMimeData> files(uriDrop({path("Case.txt")}));
        // Paired with &o.view below, which makes it a move within this outline.
        std::unique_ptr<QMimeData> own(o.drag({folder}));
        struct Case {
            const char* name;
            QMimeData* data;
            QObject* source;
            // Null is the empty area below the rows; it takes neither files nor moved items,
            // whereas the root's row takes both.
            FS_Node* target;
            bool accepted;
        } cases[] = {
            {"file onto a file row", files.get(), nullptr, file, false},
            {"file onto the empty area", files.get(), nullptr, nullptr, false},
            {"file onto a shortcut", files.get(), nullptr, shortcut, false},
            {"file onto a folder", files.get(), nullptr, folder, true},
            {"file onto the root", files.get(), nullptr, o.root(), true},
            {"folder into itself", own.get(), &o.view, folder, false},
            {"folder below itself", own.get(), &o.view, inner, false},
            {"folder to the top level", own.get(), &o.view, nullptr, false},
            {"folder into the root", own.get(), &o.view, o.root(), true},
        };
        for (const Case& c : cases)
            QVERIFY2(o.model.validateDrop(c.data, c.source, c.target) == c.accepted, c.name);
    }

    void aMovePostsLayoutChangedOnly() {
        Outline o;
        FS_Node* a = o.add(new FS_Node("A", nullptr, false));
        FS_Node* b = o.add(new FS_Node("B", nullptr, false));
        std::unique_ptr<QMimeData> own(o.drag({a}));
        Posted posted(&o.view);
        QVERIFY(o.model.acceptDrop(own.get(), &o.view, b));
        // The node itself has moved: the same pointer now has another parent. Nothing was added,
        // so the files-added name is not posted.
        QCOMPARE(GetParentNode(a), b);
        QCOMPARE(posted.names, std::vector<std::string>{kLayoutChangedNotification});
    }

    void aCopyFromAnotherWindowIsMadeFromDisk() {
        Outline src, dst;
        FS_Node* folder = initNode(path("folder").toUtf8(), "folder", nullptr, false);
        // initNode() makes the folder's own node; its contents are read in by this call.
        src.model.recursiveAddNodeChildren(path("folder"), folder);
        src.add(folder);
        FS_Node* file = src.add(initNode(path("a.txt").toUtf8(), "a.txt", nullptr, false));
        FS_Node* made = src.add(new FS_Node("made", nullptr, false));
        // The disk has changed since: the copy shows it as it is now.
        dir_->write("folder/new.txt", "n");
        // Built after new.txt was written but from a tree that does not know it, so finding the
        // file in the copy proves that the disk was read again.
        std::unique_ptr<QMimeData> data(src.drag({made, folder, file}));
        Posted posted(&dst.view);
        QVERIFY(dst.model.acceptDrop(data.get(), &src.view, dst.root()));
        QVERIFY(dst.find("folder/new.txt"));
        QVERIFY(dst.find("folder/sub/deep.txt"));
        QVERIFY(dst.find("a.txt"));
        QVERIFY(!dst.find("made"));  // no source on disk
        // One pair for the whole drop, though two items came in.
        QCOMPARE(posted.names,
                 (std::vector<std::string>{kFilesAddedNotification, kLayoutChangedNotification}));
        // The arrivals, folder and a.txt, are left selected; what lies inside the folder is not.
        QCOMPARE(dst.view.selectionModel()->selectedRows().size(), 2);
    }

    void aCopyStopsAtAnImportedFolder() {
        Outline src, dst;
        // The true marks the folder as imported from an earlier session.
        auto* imported = new FS_Node("OLD", nullptr, true);
        src.add(imported);
        src.add(new FS_Node("x.txt", nullptr, 30, 0), imported);
        // The one item in the folder with a source on disk, and so the one that can be copied. The
        // copy of OLD holds it alone and is an ordinary folder, without the mark.
        src.add(initNode(path("a.txt").toUtf8(), "mine.txt", nullptr, false), imported);
        FS_Node* after = src.add(initNode(path("Case.txt").toUtf8(), "Case.txt", nullptr, false));
        std::unique_ptr<QMimeData> data(src.drag({imported, after}));
        QVERIFY(dst.model.acceptDrop(data.get(), &src.view, dst.root()));
        QVERIFY(dst.find("OLD/mine.txt"));
        QVERIFY(!dst.find("OLD/x.txt"));
        QVERIFY(!IsISO9660ImportItem(dst.find("OLD")));
        QVERIFY(!dst.find("Case.txt"));  // the drop ended at the imported folder
    }

    void loopsCopiedFromAnotherWindowEnd() {
        dir_->write("loopy/f1", "1");
        dir_->write("loopy/in/f2", "2");
        // Points from loopy/in back to loopy, so a walk that followed it without keeping track
        // would go round for ever.
        QVERIFY(::symlink("..", QFile::encodeName(path("loopy/in/loop")).constData()) == 0);
        Outline src, dst;
        FS_Node* folder = initNode(path("loopy").toUtf8(), "loopy", nullptr, false);
        src.model.recursiveAddNodeChildren(path("loopy"), folder);
        src.add(folder);
        // The link counts as an item but is not entered again. The copy walks the disk anew and
        // has to stop at the same 4.
        QCOMPARE(countItems(folder), 4);  // f1, in, in/f2, in/loop
        std::unique_ptr<QMimeData> data(src.drag({folder}));
        QVERIFY(dst.model.acceptDrop(data.get(), &src.view, dst.root()));
        QCOMPARE(countItems(dst.find("loopy")), 4);
    }

    void droppedFilesAndLinks() {
        // A relative target, resolved beside the link, so it names the folder in the test's own
        // directory.
        QVERIFY(::symlink("folder", QFile::encodeName(path("link")).constData()) == 0);
        Outline o;
        // Titled unlike its source, so that the clash with Case.txt lies in the title and not in
        // the path.
        o.add(initNode(path("a.txt").toUtf8(), "case.TXT", nullptr, false));
        std::unique_ptr<QMimeData> data(uriDrop({path("link"), path("Case.txt")}));
        Posted posted(&o.view);
        QVERIFY(o.model.acceptDrop(data.get(), nullptr, o.root()));
        // The link comes in under the folder's name, with the folder's contents.
        QVERIFY(o.find("folder/sub/deep.txt"));
        QVERIFY(!o.find("link"));
        // A name differing only in letter case from an item there adds nothing.
        QCOMPARE(QString::fromUtf8(GetTitleNode(o.find("case.txt"))), QStringLiteral("case.TXT"));
        // case.TXT and folder; Case.txt was passed over without stopping the rest of the drop.
        QCOMPARE(GetNumberOfChildren(o.root()), 2u);
        QCOMPARE(posted.names,
                 (std::vector<std::string>{kFilesAddedNotification, kLayoutChangedNotification}));
        // Only local files.
        auto* remote = new QMimeData;
        remote->setUrls({QUrl("https://example.invalid/x")});
        std::unique_ptr<QMimeData> r(remote);
        o.model.acceptDrop(r.get(), nullptr, o.root());
        // A web address adds no item. The return value is not looked at, as the count is what
        // matters.
        QCOMPARE(GetNumberOfChildren(o.root()), 2u);
    }

    // Paths that end in "." or ".." (a file manager's or a script's drop) come in under the names of
    // the folders they name: no item is ever titled so.
    void dotPathsComeInUnderTheirFoldersNames() {
        Outline o;
        // Both paths come down to folder/sub. The second passes through a file, so it has to be
        // shortened as text; the file system would not resolve it. As the two share a name, one
        // item comes in.
        std::unique_ptr<QMimeData> data(uriDrop({path("folder/sub/."), path("folder/sub/deep.txt/..")}));
        QVERIFY(o.model.acceptDrop(data.get(), nullptr, o.root()));
        QStringList titles;
        for (std::uint32_t i = 0; i < GetNumberOfChildren(o.root()); ++i)
            titles << QString::fromUtf8(GetTitleNode(GetChildNodeAtIndex(o.root(), i)));
        QCOMPARE(titles, (QStringList{QStringLiteral("sub")}));
        QVERIFY(o.find("sub/deep.txt"));
    }

    // Starts from a real drag and falsifies one field at a time, so each refusal can be laid to
    // that field alone. The session drags after it are treated the same way.
    void forgedDragsAddNothing() {
        Outline o, other;
        FS_Node* a = other.add(initNode(path("a.txt").toUtf8(), "a.txt", nullptr, false));
        std::unique_ptr<QMimeData> real(other.drag({a}));
        const QByteArray bytes = real->data(kDataOutlineDragType);
        auto decoded = decodeNodeDrag(reinterpret_cast<const std::uint8_t*>(bytes.constData()), bytes.size());
        QVERIFY(decoded);
        // Every forged drag also carries a file URL, so a model that fell back on the files after
        // refusing the private type would add an item and be found out.
        auto forged = [](NodeDrag d) {
            auto* m = new QMimeData;
            const std::string b = encodeNodeDrag(d);
            m->setData(kDataOutlineDragType, QByteArray(b.data(), qsizetype(b.size())));
            m->setUrls({QUrl::fromLocalFile("/etc/hostname")});
            return std::unique_ptr<QMimeData>(m);
        };
        NodeDrag wrongToken = *decoded;
        // Flipping the lowest bit is enough to make the token differ.
        wrongToken.token ^= 1;
        NodeDrag unknownIds = *decoded;
        unknownIds.ids = {999, 0xdeadbeef};
        NodeDrag wrongHandle = *decoded;
        // Names o's outline while the drop comes from other's view, so the handle and the source
        // widget disagree.
        wrongHandle.outline = o.model.outlineHandle();
        // With no source widget (another process) the private types are not taken, nor the files.
        QVERIFY(!o.model.acceptDrop(forged(*decoded).get(), nullptr, o.root()));
        o.model.acceptDrop(forged(wrongToken).get(), &other.view, o.root());
        o.model.acceptDrop(forged(unknownIds).get(), &other.view, o.root());
        o.model.acceptDrop(forged(wrongHandle).get(), &other.view, o.root());
        QCOMPARE(GetNumberOfChildren(o.root()), 0u);
        // Session rows: no source, another window's table, a wrong token, rows out of range.
        int reads = 0;
        // Takes the place of reading a disc and counts its calls: reads shows whether a drag got
        // past the checks, even when nothing is added in the end.
        o.model.setSessionReader([&](DC_DeviceRef, TNC_ISO9660Session** s, std::uint16_t* n) {
            ++reads;
            *s = nullptr;
            *n = 0;
            return tvx::Status(0);
        });
        const auto h = o.model.outlineHandle();
        const auto t = processDragToken();
        // The token and handle are right, so the source widget alone decides. The reader returns
        // no sessions, which puts even row 0 out of range beside 5, -1 and 1 << 30.
        std::unique_ptr<QMimeData> rows(sessionDrop(t, 1, h, {0, 5, -1, 1 << 30}));
        o.model.acceptDrop(rows.get(), nullptr, o.root());
        o.model.acceptDrop(rows.get(), &other.sessionTable, o.root());
        QCOMPARE(reads, 0);
        std::unique_ptr<QMimeData> bad(sessionDrop(t ^ 1, 1, h, {0}));
        // The right table this time, but a false token: it must be refused before the disc is
        // read.
        o.model.acceptDrop(bad.get(), &o.sessionTable, o.root());
        QCOMPARE(reads, 0);
        o.model.acceptDrop(rows.get(), &o.sessionTable, o.root());
        QCOMPARE(reads, 1);  // the own table's rows are read, and all are out of range
        QCOMPARE(GetNumberOfChildren(o.root()), 0u);
    }

    void sessionRowsBecomeImportedFolders() {
        if (!tvx::test::onPath("genisoimage")) QSKIP("genisoimage missing");
        dir_->write("old/keep.txt", "old");
        const std::string iso = *dir_ / "s1.iso";
        QCOMPARE(tvx::test::run("genisoimage -quiet -J -V OLDVOL -o " + iso + " " + (*dir_ / "old")), 0);
        tvx::simdrive::TrackSource track;
        QFile f(QString::fromStdString(iso));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        track.bytes.assign(bytes.begin(), bytes.end());
        tvx::test::SimDeviceLayer layer;
        const DC_DeviceRef ref =
            layer.insert(tvx::simdrive::writtenDisc(tvx::simdrive::Profile::CDR, {{{track}}}, true));
        Outline o;
        // The same row twice gives two folders, the second with a 1 after its title, as a title
        // may not repeat among siblings.
        std::unique_ptr<QMimeData> rows(
            sessionDrop(processDragToken(), ref, o.model.outlineHandle(), {0, 0}));
        Posted posted(&o.view);
        QVERIFY(o.model.acceptDrop(rows.get(), &o.sessionTable, o.root()));
        const QString mark = tvx::appkit::guiMsg("Imported String");
        FS_Node* first = o.find(QStringLiteral("OLDVOL (%1)").arg(mark).toUtf8());
        QVERIFY(first);
        QVERIFY(o.find(QStringLiteral("OLDVOL (%1)1").arg(mark).toUtf8()));
        QVERIFY(IsISO9660ImportItem(first->FindChild("keep.txt")));
        // Two notifications for each of the two rows, unlike a drop of files, which posts one pair
        // for all.
        QCOMPARE(posted.names.size(), 4u);
    }
};

TVX_QTEST_MAIN(DataLayoutModelTest)
#include "DataLayoutModelTest.moc"
