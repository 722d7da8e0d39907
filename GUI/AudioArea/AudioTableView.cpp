#include "GUI/AudioArea/AudioTableView.h"

#include <QComboBox>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QMimeData>
#include <QStyledItemDelegate>
#include <QUrl>

#include "GUI/AudioArea/AudioLayoutModel.h"

namespace tvx::gui {

namespace {

// The Pause column's pop-up: "0" to "10".
class PauseDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
        auto* box = new QComboBox(parent);
        box->setObjectName("pausePopUp");
        for (int i = 0; i <= 10; ++i) box->addItem(QString::number(i));
        connect(box, &QComboBox::activated, this, [this, box] {
            emit const_cast<PauseDelegate*>(this)->commitData(box);
            emit const_cast<PauseDelegate*>(this)->closeEditor(box);
        });
        return box;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        static_cast<QComboBox*>(editor)->setCurrentIndex(index.data(Qt::EditRole).toInt());
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        model->setData(index, static_cast<QComboBox*>(editor)->currentIndex(), Qt::EditRole);
    }
};

QStringList localPaths(const QMimeData* data) {
    QStringList paths;
    if (!data || !data->hasUrls()) return paths;
    for (const QUrl& u : data->urls())
        if (u.isLocalFile()) paths << u.toLocalFile();
    return paths;
}

}  // namespace

AudioTableView::AudioTableView(QWidget* parent) : QTableView(parent) {
    setObjectName("audioLayoutView");
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::DoubleClicked);
    setItemDelegateForColumn(AudioLayoutModel::PauseColumn, new PauseDelegate(this));
    verticalHeader()->hide();
    horizontalHeader()->setStretchLastSection(false);
    setShowGrid(false);
    setAlternatingRowColors(true);
    setWordWrap(false);
    // Tab goes on to the window's next control; the arrow keys move in the list.
    setTabKeyNavigation(false);
}

AudioLayoutModel* AudioTableView::audioModel() const {
    return qobject_cast<AudioLayoutModel*>(model());
}

std::vector<int> AudioTableView::selectedRowList() const {
    std::vector<int> rows;
    if (!selectionModel()) return rows;
    for (const QModelIndex& i : selectionModel()->selectedRows()) rows.push_back(i.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

void AudioTableView::selectRowList(const std::vector<int>& rows) {
    clearSelection();
    if (!selectionModel() || !model()) return;
    QItemSelection sel;
    for (int r : rows)
        if (r >= 0 && r < model()->rowCount())
            sel.select(model()->index(r, 0), model()->index(r, model()->columnCount() - 1));
    selectionModel()->select(sel, QItemSelectionModel::ClearAndSelect);
}

const AudioLayoutModel* AudioTableView::sourceModel(QObject* source) const {
    // Only a table of this process can be a source; its model tells the ids apart.
    auto* view = qobject_cast<QAbstractItemView*>(source);
    return view ? qobject_cast<const AudioLayoutModel*>(view->model()) : nullptr;
}

bool AudioTableView::acceptable(const QMimeData* data, QObject* source) const {
    if (!editingAllowed_ || !audioModel()) return false;
    for (const QString& p : localPaths(data))
        if (QFileInfo(p).isDir() || AudioLayoutModel::isAcceptedAudioPath(p)) return true;
    if (data && data->hasFormat(kAudioTracksMimeType)) {
        const AudioLayoutModel* from = sourceModel(source);
        return from && !AudioLayoutModel::idsFromPayload(data, *from).empty();
    }
    return false;
}

int AudioTableView::dropRowAt(const QPoint& pos) const {
    const QModelIndex at = indexAt(pos);
    if (!at.isValid()) return -1;
    // Above the row under the pointer, or below it in its lower half.
    const QRect r = visualRect(at);
    return pos.y() > r.center().y() ? at.row() + 1 : at.row();
}

void AudioTableView::dragEnterEvent(QDragEnterEvent* e) {
    if (acceptable(e->mimeData(), e->source()))
        e->acceptProposedAction();
    else
        e->ignore();
}

void AudioTableView::dragMoveEvent(QDragMoveEvent* e) {
    if (!acceptable(e->mimeData(), e->source())) {
        e->ignore();
        return;
    }
    QTableView::dragMoveEvent(e);
    e->setDropAction(e->source() == this ? Qt::MoveAction : Qt::CopyAction);
    e->accept();
}

void AudioTableView::dropEvent(QDropEvent* e) {
    const int row = dropRowAt(e->position().toPoint());
    if (dropPayload(e->mimeData(), row, e->source())) {
        e->setDropAction(e->source() == this ? Qt::MoveAction : Qt::CopyAction);
        e->accept();
    } else {
        e->ignore();
    }
    // The view's own handling would move rows a second time.
    setState(QAbstractItemView::NoState);
    viewport()->update();
}

bool AudioTableView::dropPayload(const QMimeData* data, int row, QObject* source) {
    AudioLayoutModel* m = audioModel();
    if (!m || !editingAllowed_ || !data) return false;
    const QStringList paths = localPaths(data);
    bool anyAccepted = false;
    bool folderFirst = false;
    for (const QString& p : paths) {
        if (QFileInfo(p).isDir()) {
            folderFirst = true;
            break;
        }
        if (AudioLayoutModel::isAcceptedAudioPath(p)) {
            anyAccepted = true;
            break;
        }
    }
    if (folderFirst || anyAccepted) return m->addFiles(paths, folderFirst ? -1 : row);
    if (!data->hasFormat(kAudioTracksMimeType)) return false;
    const AudioLayoutModel* from = sourceModel(source);
    if (!from) return false;
    const auto ids = AudioLayoutModel::idsFromPayload(data, *from);
    if (ids.empty()) return false;
    std::vector<int> selected;
    bool ok;
    if (from == m) {
        std::vector<int> rows;
        for (std::uint64_t id : ids) rows.push_back(m->listData()->IndexOfNodeInList(m->nodeById(id)));
        ok = m->moveRows(rows, row, &selected);
    } else {
        ok = m->copyTracksFrom(*from, ids, row, &selected);
    }
    selectRowList(selected);
    return ok;
}

void AudioTableView::startDrag(Qt::DropActions) {
    AudioLayoutModel* m = audioModel();
    const std::vector<int> rows = selectedRowList();
    if (!m || rows.empty() || !editingAllowed_) return;
    auto* drag = new QDrag(this);
    drag->setMimeData(m->mimeDataForRows(rows));
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
}

void AudioTableView::mouseReleaseEvent(QMouseEvent* e) {
    QTableView::mouseReleaseEvent(e);
    emit audioClicked();
}

void AudioTableView::mouseDoubleClickEvent(QMouseEvent* e) {
    const QModelIndex at = indexAt(e->position().toPoint());
    if (at.isValid() && at.column() == AudioLayoutModel::PauseColumn) {
        QTableView::mouseDoubleClickEvent(e);
        return;
    }
    emit audioDoubleClicked();
}

}  // namespace tvx::gui
