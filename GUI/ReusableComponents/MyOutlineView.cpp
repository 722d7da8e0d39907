#include "GUI/ReusableComponents/MyOutlineView.h"

#include <QItemSelectionModel>
#include <algorithm>

namespace tvx::gui {

MyOutlineView::MyOutlineView(QWidget* parent) : QTreeView(parent) {
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDefaultDropAction(Qt::MoveAction);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
}

QModelIndex selectedItem(const QTreeView* view) {
    const QItemSelectionModel* s = view ? view->selectionModel() : nullptr;
    if (!s || !s->hasSelection()) return {};
    const QModelIndex current = s->currentIndex();
    if (current.isValid() && s->isRowSelected(current.row(), current.parent()))
        return current.siblingAtColumn(0);
    const QModelIndexList rows = s->selectedRows();
    return rows.isEmpty() ? QModelIndex() : rows.last();
}

QList<QModelIndex> allSelectedItems(const QTreeView* view) {
    const QItemSelectionModel* s = view ? view->selectionModel() : nullptr;
    if (!s) return {};
    QModelIndexList rows = s->selectedRows();
    std::sort(rows.begin(), rows.end(), [view](const QModelIndex& a, const QModelIndex& b) {
        return view->visualRect(a).y() < view->visualRect(b).y();
    });
    return rows;
}

void selectItems(QTreeView* view, const QList<QModelIndex>& items, bool extend) {
    QItemSelectionModel* s = view ? view->selectionModel() : nullptr;
    if (!s) return;
    if (!extend) s->clearSelection();
    for (const QModelIndex& item : items) {
        if (!item.isValid()) continue;
        // Shown only when every folder above it is expanded.
        bool shown = true;
        for (QModelIndex p = item.parent(); p.isValid(); p = p.parent())
            if (!view->isExpanded(p)) shown = false;
        if (shown) s->select(item, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
}

}  // namespace tvx::gui
