// The data tree's commands over the outline's model: new folders, adding from a path (totals read
// back against find and stat), removing, importing an earlier session (from a simulated disc made
// with genisoimage) as a folder or merged, and removing imports.
#include <QTest>

#include "GUI/DataArea/DataCommands.h"
#include "GUI/DataArea/SessionTableModel.h"
#include "GUI/Window/LayoutWindow.h"
#include "engine/content/ContentTree.h"
#include "platform/appkit/Strings.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/simdrive/SimMedium.h"
#include "tests/support/Commands.h"
#include "tests/support/QtTestMain.h"
#include "tests/support/SimDeviceLayer.h"

using namespace tvx::gui;

namespace {

// Collects the names of notifications posted with one object, in order, from construction to
// destruction. The observer captures `this`, so an instance must stay where it was built; a copy
// would leave the callback writing to the first one.
struct Posted {
    std::vector<std::string> names;
    tvx::NotificationCenter::Token token;
    explicit Posted(const void* object) {
        // The null name lets notifications of different names through, which the import test needs
        // to compare their order.
        token = tvx::NotificationCenter::defaultCenter().addObserver(
            nullptr, object, [this](const tvx::Notification& n) { names.push_back(n.name); });
    }
    // Without this the centre would go on calling into a vector that no longer exists.
    ~Posted() { tvx::NotificationCenter::defaultCenter().removeObserver(token); }
};

FS_Node* at(FS_Tree* tree, const QString& path) {
    FS_Node* n = GetRootTreeNode(tree);
    // A part that is not found turns n null, and it stays null for the remaining parts, so a
    // missing folder in mid-path gives null and not a crash.
    for (const QString& part : path.split('/')) n = n ? n->FindChild(part.toUtf8().constData()) : nullptr;
    return n;
}

// A disc in the simulated drive whose one session is genisoimage's image of `folder`.
DC_DeviceRef insertSessionDisc(tvx::test::SimDeviceLayer& layer, const std::string& iso) {
    tvx::simdrive::TrackSource track;
    QFile f(QString::fromStdString(iso));
    // 0 stands for no disc; the caller checks for it before it reads any session.
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QByteArray bytes = f.readAll();
    track.bytes.assign(bytes.begin(), bytes.end());
    return layer.insert(tvx::simdrive::writtenDisc(tvx::simdrive::Profile::CDR, {{{track}}}, true));
}

}  // namespace

// Each test runs the commands on a DataLayoutModel of its own, with no view, and checks the tree
// behind it with the engine's functions. Source files are written to a folder made anew for each
// test, and where a command should announce itself a Posted on the model records what was sent.
class DataCommandsTest : public QObject {
    Q_OBJECT
    std::unique_ptr<tvx::test::TempFolder> dir_;
    QString path(const char* rel) { return QString::fromStdString(*dir_ / rel); }

  private slots:
    void init() {
        tvx::test::failOnConnectWarnings();
        dir_ = std::make_unique<tvx::test::TempFolder>();
    }
    void cleanup() { dir_.reset(); }

    // A null selection and the disc's root both mean the top level and share one count, so three
    // folders become the title, the title with 1 and the title with 2. A selected file stands for
    // the folder it lies in.
    void newFoldersCountUpAndFollowTheSelection() {
        DataLayoutModel model;
        const QString t = tvx::appkit::guiMsg("New Folder String");
        FS_Node* a = datacmd::newFolder(model, nullptr, t);
        FS_Node* b = datacmd::newFolder(model, nullptr, t);
        FS_Node* c = datacmd::newFolder(model, model.treeData()->GetRootNode(), t);
        QCOMPARE(QString::fromUtf8(GetTitleNode(a)), t);
        QCOMPARE(QString::fromUtf8(GetTitleNode(b)), t + "1");
        QCOMPARE(QString::fromUtf8(GetTitleNode(c)), t + "2");
        dir_->write("f.txt", "x");
        FS_Node* file = initNode(path("f.txt").toUtf8(), "f.txt", nullptr, false);
        QCOMPARE(AddTreeNode(model.treeData(), file, a), 0);
        // The file lies in a, so d becomes its sibling there, not its child, and comes out
        // expanded.
        FS_Node* d = datacmd::newFolder(model, file, t);
        QCOMPARE(GetParentNode(d), a);
        QVERIFY(IsExpandedNode(d));
    }

    void addedFolderTotalsMatchTheDisk() {
        dir_->write("tree/a.bin", std::string(5000, 'a'));
        dir_->write("tree/b/c.bin", std::string(1, 'c'));
        dir_->write("tree/b/d/e.bin", std::string(8192, 'e'));
        dir_->write("tree/b/empty.bin", "");
        dir_->mkdir("tree/f");
        DataLayoutModel model;
        FS_Node* added = datacmd::addItemFromPath(model, path("tree"));
        QVERIFY(added);
        const auto totals = datacmd::refreshTotals(model.treeData());
        const std::string root = *dir_ / "tree";
        // -mindepth 0 counts the starting folder too: tree, b, d and f with four files make 8. The
        // totals therefore include the added folder but not the disc's root.
        const int items = std::stoi(tvx::test::capture("find " + root + " -mindepth 0 | wc -l"));
        QCOMPARE(int(totals.folders + totals.files), items);
        const std::string sizes = tvx::test::capture("find " + root + " -type f -exec stat -c %s {} +");
        // Sizes count in whole 4096-byte blocks: 5000 becomes 8192, 1 becomes 4096, 8192 stays and
        // the empty file adds 0, 20480 in all.
        std::uint64_t rounded = 0;
        for (const QString& s : QString::fromStdString(sizes).split('\n', Qt::SkipEmptyParts))
            rounded += (s.toULongLong() + 4095) / 4096 * 4096;
        QCOMPARE(totals.bytes, rounded);
        // A folder titled like a root item adds nothing.
        dir_->write("other/tree/x", "x");
        QVERIFY(!datacmd::addItemFromPath(model, path("other/tree")));
        // A path that does not exist gives null as well, and the file count below shows that
        // neither refusal left anything behind.
        QVERIFY(!datacmd::addItemFromPath(model, path("missing")));
        QCOMPARE(datacmd::refreshTotals(model.treeData()).files, totals.files);
    }

    // The disc's root cannot be removed: alone it makes the command return false and post nothing,
    // while among other nodes it is passed over and the rest still go.
    void removals() {
        DataLayoutModel model;
        FS_Tree* tree = model.treeData();
        auto* folder = new FS_Node("F", nullptr, false);
        QCOMPARE(AddTreeNode(tree, folder, nullptr), 0);
        auto* child = new FS_Node("G", nullptr, false);
        QCOMPARE(AddTreeNode(tree, child, folder), 0);
        auto* other = new FS_Node("H", nullptr, false);
        QCOMPARE(AddTreeNode(tree, other, nullptr), 0);
        Posted posted(&model);
        QVERIFY(!datacmd::removeNodes(model, {GetRootTreeNode(tree)}));
        QVERIFY(posted.names.empty());
        QCOMPARE(GetNumberOfChildren(GetRootTreeNode(tree)), 2u);
        // A folder and its child together: the child goes with the folder.
        QVERIFY(datacmd::removeNodes(model, {child, folder, GetRootTreeNode(tree)}));
        // One notification for the whole call, however many nodes were listed.
        QCOMPARE(posted.names, std::vector<std::string>{kLayoutChangedNotification});
        QCOMPARE(GetNumberOfChildren(GetRootTreeNode(tree)), 1u);
        // H is the one folder left; the root is not counted.
        QCOMPARE(datacmd::refreshTotals(tree).folders, 1u);
    }

    void sessionImportAsFolderMergeAndRemoval() {
        if (!tvx::test::onPath("genisoimage")) QSKIP("genisoimage missing");
        dir_->write("old/Docs/old.txt", "old");
        dir_->write("old/clash.txt", "from the disc");
        dir_->write("old/only.txt", "only");
        const std::string iso = *dir_ / "s1.iso";
        // -V sets the volume name, which the session table shows and the imported folder's title
        // starts with; -J adds Joliet names.
        QCOMPARE(tvx::test::run("genisoimage -quiet -J -V OLDVOL -o " + iso + " " + (*dir_ / "old")), 0);
        tvx::test::SimDeviceLayer layer;
        const DC_DeviceRef ref = insertSessionDisc(layer, iso);
        QVERIFY(ref != 0);

        TNC_ISO9660Session* list = nullptr;
        std::uint16_t count = 0;
        QCOMPARE(TNC_GetValidISOSessionInfo(ref, &list, &count), 0);
        SessionTableModel sessions;
        sessions.setSessions(list, count, ref);
        QCOMPARE(sessions.rowCount(), 1);
        // Sessions are numbered from 1 while rows start at 0.
        QCOMPARE(sessions.index(0, 0).data().toInt(), 1);
        QCOMPARE(sessions.index(0, 1).data().toString(), QStringLiteral("OLDVOL"));
        // The expected date is the image file's own modification time, written by the same run
        // that dated the volume. LC_ALL=C keeps the month in English, and tr removes the newline
        // that would spoil an exact comparison.
        const QString today = QString::fromStdString(
            tvx::test::capture("LC_ALL=C date -d @$(stat -c %Y " + iso + ") '+%b %d, %Y' | tr -d '\\n'"));
        QCOMPARE(sessions.index(0, 2).data().toString(), today);

        DataLayoutModel model;
        FS_Tree* tree = model.treeData();
        const QString mark = tvx::appkit::guiMsg("Imported String");
        Posted posted(&model);
        // true imports the session as a folder of its own. The second import finds the title taken
        // and gets a 1 after it.
        QVERIFY(datacmd::importSession(model, *sessions.session(0), true));
        QVERIFY(datacmd::importSession(model, *sessions.session(0), true));
        QVERIFY(at(tree, QStringLiteral("OLDVOL (%1)").arg(mark)));
        QVERIFY(at(tree, QStringLiteral("OLDVOL (%1)1").arg(mark)));
        // Each import posts its own pair, files added first and then layout changed.
        QCOMPARE(posted.names,
                 (std::vector<std::string>{kFilesAddedNotification, kLayoutChangedNotification,
                                           kFilesAddedNotification, kLayoutChangedNotification}));

        // Merged into a root that has a folder and a file of the same names.
        DataLayoutModel merged;
        FS_Tree* t2 = merged.treeData();
        // Named in other letter case than the disc's Docs, so the merge must match folders without
        // regard to case.
        auto* docs = new FS_Node("DOCS", nullptr, false);
        QCOMPARE(AddTreeNode(t2, docs, nullptr), 0);
        dir_->write("mine/clash.txt", "mine");
        FS_Node* mine = initNode(path("mine/clash.txt").toUtf8(), "clash.txt", nullptr, false);
        QCOMPARE(AddTreeNode(t2, mine, nullptr), 0);
        // false merges the session's items into the root instead of making a folder for them.
        QVERIFY(datacmd::importSession(merged, *sessions.session(0), false));
        QVERIFY(at(t2, "DOCS/old.txt") || at(t2, "Docs/old.txt"));
        // The same pointer as before: on a clash of files the one already in the layout stays and
        // the disc's is left out.
        QCOMPARE(at(t2, "clash.txt"), mine);
        QVERIFY(!IsISO9660ImportItem(mine));
        QVERIFY(IsISO9660ImportItem(at(t2, "only.txt")));

        // The user's own file keeps the imported folder, which is no longer marked.
        dir_->write("user.txt", "u");
        FS_Node* docsFolder = at(t2, "DOCS");
        QCOMPARE(AddTreeNode(t2, initNode(path("user.txt").toUtf8(), "user.txt", nullptr, false), docsFolder),
                 0);
        // Takes the marked files out wherever they lie, so DOCS loses old.txt and keeps user.txt,
        // and clash.txt, never marked, is untouched.
        datacmd::removeImports(merged);
        QVERIFY(!at(t2, "only.txt"));
        QVERIFY(at(t2, "DOCS/user.txt"));
        QVERIFY(!at(t2, "DOCS/old.txt"));
        QCOMPARE(at(t2, "clash.txt"), mine);
        // An imported folder of the user's keeps what they put in it and loses its mark.
        FS_Node* folder = at(tree, QStringLiteral("OLDVOL (%1)").arg(mark));
        QCOMPARE(AddTreeNode(tree, initNode(path("user.txt").toUtf8(), "user.txt", nullptr, false), folder),
                 0);
        datacmd::removeImports(model);
        QVERIFY(!IsISO9660ImportItem(folder));
        // user.txt alone remains. The second imported folder, which nobody added to, goes
        // entirely.
        QCOMPARE(GetNumberOfChildren(folder), 1u);
        QVERIFY(!at(tree, QStringLiteral("OLDVOL (%1)1").arg(mark)));
    }
};

TVX_QTEST_MAIN(DataCommandsTest)
#include "DataCommandsTest.moc"
