// The data outline while the burn's workers look at the layout: Burn is pressed on a Data CD
// window, and while the file check and the sizing run on their workers, the outline is painted and
// its rows (size column included) are read. Every row shows what it showed before the press.
//
// Under the thread sanitizer this is the test that sees the outline's reads against the workers:
// tests/support/tsan.supp hides every report with a frame in Qt (the price of Qt's own hand-offs), and a Qt
// Test function always runs below QTest::qExec. So this one has its own main(), and the reads that
// count are made straight from it; the window is still used through its controls.
#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <cstdio>
#include <string>
#include <vector>

#include "GUI/DataArea/DataLayoutModel.h"
#include "GUI/DataModels/DeviceListManager.h"
#include "tests/GUI/WindowHarness.h"
#include "tests/support/QtTestMain.h"
#include "tests/support/TempFolder.h"
#include "tools/mkimage/TreeFromFolder.h"

namespace {

int failures = 0;

void expect(bool ok, const std::string& what) {
    if (ok) return;
    ++failures;
    std::fprintf(stderr, "FAIL: %s\n", what.c_str());
}

// Events run until `done` holds or the time (scaled for slow builds) is up.
template <typename Done>
bool runUntil(Done done, int seconds) {
    QElapsedTimer t;
    t.start();
    const qint64 limit =
        qint64(seconds) * 1000 * qMax(1, qEnvironmentVariableIntValue("TVX_TEST_TIME_FACTOR"));
    while (!done()) {
        if (t.elapsed() > limit) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

struct Row {
    QPersistentModelIndex name, size;
    QString title, sizeText;
};

// Every row of the outline, depth first (the view shows them all: expandAll).
void collect(const QAbstractItemModel* m, const QModelIndex& parent, std::vector<Row>* rows) {
    for (int r = 0; r < m->rowCount(parent); ++r) {
        const QModelIndex name = m->index(r, 0, parent);
        const QModelIndex size = m->index(r, 1, parent);
        rows->push_back({name, size, name.data().toString(), size.data().toString()});
        collect(m, name, rows);
    }
}

// Reads every row as the view would draw it and fails at the first that differs from before. The
// model is asked itself (QPersistentModelIndex::data would put a Qt frame under the read).
bool rowsAsBefore(const QAbstractItemModel* m, const std::vector<Row>& rows, const char* when) {
    for (const Row& row : rows) {
        const QString title = m->data(row.name, Qt::DisplayRole).toString();
        const QString size = m->data(row.size, Qt::DisplayRole).toString();
        m->data(row.name, Qt::DecorationRole);
        m->data(row.name, Qt::ForegroundRole);
        if (title != row.title || size != row.sizeText) {
            expect(false,
                   std::string("rows ") + when + ": " +
                       (row.title + ": " + row.sizeText + " became " + title + ": " + size).toStdString());
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    tvx::test::QtTestEnvironment environment;
    QApplication app(argc, argv);
    tvx::test::TempFolder dir("outlinecheck");
    tvx::test::SimMachine machine;
    std::string error;
    if (!machine.start(R"({"drives": [{"device": "sr0", "medium": {"type": "blank-cd-r", "minutes": 80}}]})",
                       dir.path(), &error)) {
        std::fprintf(stderr, "FAIL: the drives: %s\n", error.c_str());
        return 1;
    }

    // Folders of a few hundred files of different sizes: the check's walk takes a while.
    for (const char* folder : {"disc/a", "disc/b/c", "disc/b/d"})
        for (int i = 0; i < 300; ++i)
            dir.write(std::string(folder) + "/f" + std::to_string(i),
                      std::string(std::size_t(i * 37 % 9000), 'x'));
    FS_Tree* tree = BuildTreeFromFolder(dir.file("disc"), {}, &error);
    const QString layout = QString::fromStdString(dir.file("layout.tvxd"));
    if (!tree || !tvx::test::writeDataLayout(layout, tree, 0x200)) {
        std::fprintf(stderr, "FAIL: the layout: %s\n", error.c_str());
        return 1;
    }
    tvx::gui::LayoutWindow* ctl = tvx::test::openFile(layout);
    if (!ctl) return 1;
    QWidget* win = ctl->window();
    expect(tvx::test::choose(tvx::test::find<QComboBox>(win, "layoutDstDriveButton"), 0), "the drive chosen");
    auto* view = tvx::test::find<QTreeView>(win, "dataLayoutView");
    auto* burn = tvx::test::find<QPushButton>(win, "layoutBurnOptionsButton");
    if (!view || !burn) return 1;
    view->expandAll();
    // The sources of the opened layout looked at: the sizes are final.
    auto* model = qobject_cast<tvx::gui::DataLayoutModel*>(view->model());
    expect(model && runUntil([&] { return !model->checkingSources() && burn->isEnabled(); }, 60),
           "the layout ready to burn");
    std::vector<Row> rows;
    collect(view->model(), {}, &rows);
    expect(rows.size() == 905, "905 rows, not " + std::to_string(rows.size()));
    rowsAsBefore(view->model(), rows, "before the press");

    // The press starts the file check on its worker; nothing runs the event loop until the rows
    // were read, so nothing the worker hands back orders its work before these reads.
    QTest::mouseClick(burn, Qt::LeftButton, {}, burn->rect().center());
    expect(ctl->busy(), "the file check running after the press");
    bool same = true;
    for (int pass = 0; pass < 20 && same; ++pass)
        same = rowsAsBefore(view->model(), rows, "during the file check");
    expect(!view->viewport()->grab().isNull(), "the outline painted during the file check");

    // Then the sizing, up to the options sheet.
    const bool options = runUntil(
        [&] {
            if (same) same = rowsAsBefore(view->model(), rows, "during the check and the sizing");
            view->viewport()->repaint();
            return tvx::test::shownSheet(win, "burnOptionSheet") != nullptr;
        },
        120);
    expect(options, "the options sheet after the sizing");
    rowsAsBefore(view->model(), rows, "at the options sheet");
    if (QDialog* sheet = tvx::test::shownSheet(win, "burnOptionSheet")) tvx::test::pressEscape(sheet);
    expect(runUntil([&] { return !ctl->busy(); }, 60), "the window at rest after Escape");
    machine.stop();
    if (failures) std::fprintf(stderr, "%d failed\n", failures);
    return failures ? 1 : 0;
}
