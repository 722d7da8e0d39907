#include "GUI/Panels/PanelTableModel.h"

#include <QHeaderView>
#include <QTableView>

#include "GUI/ReusableComponents/Outlets.h"
#include "platform/appkit/Strings.h"

namespace tvx::gui {

PanelTableModel::PanelTableModel(std::vector<Column> columns, RowCount rows, Cell cell, QObject* parent)
    : QAbstractTableModel(parent),
      columns_(std::move(columns)),
      rows_(std::move(rows)),
      cell_(std::move(cell)) {}

void PanelTableModel::setCheckColumn(const QString& identifier, Checked checked, SetChecked setChecked) {
    checkColumn_ = identifier;
    checked_ = std::move(checked);
    setChecked_ = std::move(setChecked);
}

void PanelTableModel::reload() {
    beginResetModel();
    endResetModel();
}

int PanelTableModel::columnOf(const QString& identifier) const {
    for (std::size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i].identifier == identifier) return int(i);
    return -1;
}

int PanelTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : std::max(0, rows_());
}

int PanelTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(columns_.size());
}

QVariant PanelTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.column() >= int(columns_.size()) || index.row() >= rowCount()) return {};
    const QString& id = columns_[std::size_t(index.column())].identifier;
    if (id == checkColumn_) {
        if (role == Qt::CheckStateRole) return checked_(index.row(), id) ? Qt::Checked : Qt::Unchecked;
        return {};
    }
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return cell_(index.row(), id);
    return {};
}

bool PanelTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::CheckStateRole || !setChecked_) return false;
    const QString& id = columns_[std::size_t(index.column())].identifier;
    if (id != checkColumn_) return false;
    setChecked_(index.row(), id, value.toInt() == Qt::Checked);
    emit dataChanged(index, index);
    return true;
}

Qt::ItemFlags PanelTableModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.isValid() && columns_[std::size_t(index.column())].identifier == checkColumn_)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant PanelTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= int(columns_.size())) return {};
    if (role == Qt::DisplayRole) return columns_[std::size_t(section)].title;
    if (role == Qt::UserRole) return columns_[std::size_t(section)].identifier;
    return {};
}

QTableView* makePanelTable(QWidget* parent, const char* name, const char* spokenKey, PanelTableModel* model) {
    auto* view = outlet(new QTableView(parent), name, appkit::guiMsg(spokenKey));
    view->setModel(model);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->verticalHeader()->hide();
    view->setAlternatingRowColors(true);
    view->horizontalHeader()->setStretchLastSection(true);
    view->setWordWrap(false);
    view->setTabKeyNavigation(false);  // Tab goes on to the panel's next control
    return view;
}

}  // namespace tvx::gui
