#include "GUI/DataArea/DataOutlineView.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QStyle>
#include <algorithm>

#include "GUI/DataArea/DataLayoutModel.h"
#include "engine/content/ContentTree.h"

namespace tvx::gui {

namespace {

// The widest texts the size column shows (SizeTexts: below 1 KB, MB and GB with one decimal).
constexpr const char* kWidestSizeTexts[] = {"1023 Bytes", "999 K", "999.9 MB", "9999.9 GB"};

}  // namespace

DataOutlineView::DataOutlineView(QWidget* parent) : MyOutlineView(parent) {
    setObjectName(QStringLiteral("dataLayoutView"));
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setEditTriggers(QAbstractItemView::NoEditTriggers);  // renames start on a second click
    setUniformRowHeights(true);
    header()->setStretchLastSection(false);
}

void DataOutlineView::setDataModel(DataLayoutModel* model) {
    model_ = model;
    setModel(model);
    model->setNotificationObject(this);
    connect(model, &DataLayoutModel::deselectRequested, this, &QAbstractItemView::clearSelection);
    connect(model, &DataLayoutModel::selectRequested, this, &DataOutlineView::selectItems);
    connect(model, &QAbstractItemModel::modelReset, this, &DataOutlineView::showSavedFolders);
    header()->setSectionResizeMode(0, QHeaderView::Stretch);
    header()->setSectionResizeMode(1, QHeaderView::Interactive);
    sizeSizeColumn();
}

void DataOutlineView::sizeSizeColumn() {
    // Measured from the font, never from the rows: sizing to the contents would measure every
    // row a large layout shows open, and again each time the sizes fill in.
    const QFontMetrics metrics = fontMetrics();
    int text = 0;
    for (const char* sample : kWidestSizeTexts)
        text = std::max(text, metrics.horizontalAdvance(QString::fromLatin1(sample)));
    const int margin = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1);
    header()->resizeSection(1, std::max(text + 2 * margin, header()->sectionSizeHint(1)));
}

void DataOutlineView::changeEvent(QEvent* event) {
    MyOutlineView::changeEvent(event);
    if (model_ && (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange))
        sizeSizeColumn();
}

void DataOutlineView::showSavedFolders() {
    // The disc and the folders just below it open as the layout was saved; deeper ones stay shut.
    const QModelIndex root = model_->index(0, 0);
    expand(root);
    for (int r = 0; r < model_->rowCount(root); ++r) {
        const QModelIndex i = model_->index(r, 0, root);
        if (IsExpandedNode(model_->nodeOf(i))) expand(i);
    }
}

void DataOutlineView::selectItems(const std::vector<FS_Node*>& nodes) {
    if (!model_) return;
    QList<QModelIndex> items;
    for (FS_Node* node : nodes) {
        items << model_->indexOf(node);
        // The folder they went into is opened, so that they can be seen selected.
        for (QModelIndex up = items.last().parent(); up.isValid(); up = up.parent()) expand(up);
    }
    tvx::gui::selectItems(this, items, false);
    if (!nodes.empty()) scrollTo(model_->indexOf(nodes.front()));
}

FS_Node* DataOutlineView::dropTarget(const QDropEvent* event) const {
    if (!model_) return nullptr;
    if (FS_Node* row = model_->nodeOf(indexAt(event->position().toPoint())))
        return IsFolderNode(row) && !IsShortcutNode(row) ? row : GetParentNode(row);  // a file: its folder
    // The empty part of the list: the selected folder when it can take the drop, else the disc.
    FS_Node* selected = model_->nodeOf(selectedItem(this));
    if (selected && model_->validateDrop(event->mimeData(), event->source(), selected)) return selected;
    return model_->nodeOf(model_->index(0, 0));
}

void DataOutlineView::dragEnterEvent(QDragEnterEvent* event) {
    // Judged row by row as the pointer moves.
    event->acceptProposedAction();
}

void DataOutlineView::dragMoveEvent(QDragMoveEvent* event) {
    MyOutlineView::dragMoveEvent(event);  // scrolling and expanding under the pointer
    if (model_ && model_->validateDrop(event->mimeData(), event->source(), dropTarget(event))) {
        event->setDropAction(event->source() == this ? Qt::MoveAction : Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void DataOutlineView::dropEvent(QDropEvent* event) {
    FS_Node* target = dropTarget(event);
    if (model_ && model_->acceptDrop(event->mimeData(), event->source(), target)) {
        // The model moved the nodes itself: the view must not remove the dragged rows.
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
    stopAutoScroll();
    setState(NoState);
    viewport()->update();
}

}  // namespace tvx::gui
