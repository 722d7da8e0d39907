// The outline view of the data and MP3 layouts: several rows may be chosen, rows dragged and
// dropped (its drag data are private types, meaningful only inside the running application). The
// selection operations every outline view of the layouts uses stand beside it as free functions.
#pragma once

#include <QList>
#include <QModelIndex>
#include <QTreeView>

namespace tvx::gui {

class MyOutlineView : public QTreeView {
    Q_OBJECT
  public:
    explicit MyOutlineView(QWidget* parent = nullptr);
};

// The item of the current (last chosen) selected row; invalid when no row is selected.
QModelIndex selectedItem(const QTreeView* view);
// The items of every selected row, in ascending row order.
QList<QModelIndex> allSelectedItems(const QTreeView* view);
// Selects the rows of `items` that are shown (items inside a collapsed folder are skipped); without
// `extend`, first clears the selection.
void selectItems(QTreeView* view, const QList<QModelIndex>& items, bool extend);

}  // namespace tvx::gui
