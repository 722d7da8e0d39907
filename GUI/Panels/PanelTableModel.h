// A table model for the panels' tables: columns named by identifier (kept in the header's
// Qt::UserRole) and titled from GUIMsgs, cells answered by the panel's own functions. Plain text
// only; a column may be a check box that the panel decides on.
#pragma once

#include <QAbstractTableModel>
#include <functional>
#include <vector>

class QTableView;
class QWidget;

namespace tvx::gui {

class PanelTableModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    struct Column {
        QString identifier;
        QString title;
    };
    using RowCount = std::function<int()>;
    using Cell = std::function<QString(int row, const QString& identifier)>;
    // Check-box columns: the state shown and the change asked for.
    using Checked = std::function<bool(int row, const QString& identifier)>;
    using SetChecked = std::function<void(int row, const QString& identifier, bool on)>;

    PanelTableModel(std::vector<Column> columns, RowCount rows, Cell cell, QObject* parent = nullptr);
    void setCheckColumn(const QString& identifier, Checked checked, SetChecked setChecked);

    // Re-reads every row (the panel's reloadData).
    void reload();
    int columnOf(const QString& identifier) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  private:
    std::vector<Column> columns_;
    RowCount rows_;
    Cell cell_;
    QString checkColumn_;
    Checked checked_;
    SetChecked setChecked_;
};

// A read-only table of whole rows, one selectable at a time, over `model`: named `name`, spoken by
// the GUIMsgs text of `spokenKey`.
QTableView* makePanelTable(QWidget* parent, const char* name, const char* spokenKey, PanelTableModel* model);

}  // namespace tvx::gui
