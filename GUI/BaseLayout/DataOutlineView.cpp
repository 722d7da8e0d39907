/*
 * Shows the data layout as a tree and turns drags over it into questions to its model. While a
 * drag moves, the model's validateDrop() decides whether the row under the pointer takes it; on
 * release acceptDrop() does the work. In the other direction the model's signals clear or set the
 * view's selection.
 */
#include "GUI/BaseLayout/DataOutlineView.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QItemSelection>

#include "GUI/BaseLayout/DataLayoutModel.h"

namespace tvx::gui {

DataOutlineView::DataOutlineView(QWidget* parent) : QTreeView(parent) {
    setObjectName(QStringLiteral("dataLayoutView"));
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setEditTriggers(QAbstractItemView::NoEditTriggers);  // renames start on a second click
    setUniformRowHeights(true);
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(QHeaderView::ResizeToContents);
}

void DataOutlineView::setDataModel(DataLayoutModel* model) {
    model_ = model;
    setModel(model);
    model->setNotificationObject(this);
    connect(model, &DataLayoutModel::deselectRequested, this, &QAbstractItemView::clearSelection);
    connect(model, &DataLayoutModel::selectRequested, this, &DataOutlineView::selectItems);
    // Sizing a single column needs that column to exist, so this comes after setModel().
    header()->setSectionResizeMode(0, QHeaderView::Stretch);
    header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
}

// Replaces the whole selection with these nodes, both columns of each, and scrolls to the first.
// An empty list just clears the selection.
void DataOutlineView::selectItems(const std::vector<FS_Node*>& nodes) {
    if (!model_) return;
    QItemSelection selection;
    for (FS_Node* node : nodes) {
        const QModelIndex i = model_->indexOf(node);
        selection.select(i, i.siblingAtColumn(1));
    }
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    if (!nodes.empty()) scrollTo(model_->indexOf(nodes.front()));
}

FS_Node* DataOutlineView::dropTarget(const QPoint& pos) const {
    return model_ ? model_->nodeOf(indexAt(pos)) : nullptr;
}

// Qt sends the later move events only to a widget that accepted the enter.
void DataOutlineView::dragEnterEvent(QDragEnterEvent* event) {
    // Judged row by row as the pointer moves.
    event->acceptProposedAction();
}

void DataOutlineView::dragMoveEvent(QDragMoveEvent* event) {
    // The base class also gives its own verdict on the event, so it must run first for the one
    // below to stand.
    QTreeView::dragMoveEvent(event);  // scrolling and expanding under the pointer
    if (model_ &&
        model_->validateDrop(event->mimeData(), event->source(), dropTarget(event->position().toPoint()))) {
        // A drag begun in this view moves its nodes; one from elsewhere copies.
        event->setDropAction(event->source() == this ? Qt::MoveAction : Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void DataOutlineView::dropEvent(QDropEvent* event) {
    FS_Node* target = dropTarget(event->position().toPoint());
    if (model_ && model_->acceptDrop(event->mimeData(), event->source(), target)) {
        // The model moved the nodes itself: the view must not remove the dragged rows.
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
    // QTreeView's dropEvent isn't called, so its tidying is done here: auto-scroll ends, the
    // dragging state is left, and the repaint removes the drop indicator.
    stopAutoScroll();
    setState(NoState);
    viewport()->update();
}

}  // namespace tvx::gui
