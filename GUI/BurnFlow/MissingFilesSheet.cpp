#include "GUI/BurnFlow/MissingFilesSheet.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLayout>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

#include "GUI/DataModels/MissingFilesModel.h"
#include "GUI/ReusableComponents/Outlets.h"

namespace tvx::gui {

namespace {

// The table's width where the window has room, and the least it takes in the smallest window; the
// paths are cut in the middle when they are longer.
constexpr int kTableWidth = 640;
constexpr int kLeastTableWidth = 420;
// What the sheet leaves of its window's width on either side.
constexpr int kWindowInset = 10;

}  // namespace

MissingFilesSheet::MissingFilesSheet(QWidget* window)
    : SheetDialog(window, "missingFilesSheet", "Missing Files") {
    auto* v = new QVBoxLayout(this);
    view_ = outlet(new QTableView(this), "missingFilesView", appkit::guiMsg("Missing Files"));
    rows_ = new QStandardItemModel(0, 2, this);
    rows_->setHorizontalHeaderLabels({appkit::guiMsg("File Name"), appkit::guiMsg("Reason")});
    view_->setModel(rows_);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Whole paths, one a line, cut in the middle when they are long; the reason takes what it needs.
    view_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    view_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    view_->verticalHeader()->hide();
    view_->setWordWrap(false);
    view_->setTextElideMode(Qt::ElideMiddle);
    view_->setTabKeyNavigation(false);  // Tab goes on to the sheet's buttons
    view_->setMinimumWidth(kLeastTableWidth);
    v->addWidget(view_);
    auto* row = new QHBoxLayout;
    browse_ = outletButton(this, "missingFilesBrowseButton", "Browse");
    delete_ = outletButton(this, "missingFilesDeleteButton", "Delete");
    last_ = outletButton(this, "missingFilesCancelButton", "Cancel");
    for (QPushButton* b : {browse_, delete_, last_}) {
        b->setAutoDefault(false);
        addGuardedButton(b);
    }
    row->addWidget(browse_);
    row->addWidget(delete_);
    row->addStretch();
    row->addWidget(last_);
    v->addLayout(row);
    connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { updateButtons(); });
    connect(browse_, &QPushButton::clicked, this, [this] {
        const std::vector<std::size_t> rows = selectedRows();
        if (rows.size() == 1) emit browseRequested(rows.front());
    });
    connect(delete_, &QPushButton::clicked, this, [this] {
        std::vector<std::size_t> rows = selectedRows();
        if (rows.empty()) return;
        view_->clearSelection();
        emit deleteRequested(std::move(rows));
    });
    connect(last_, &QPushButton::clicked, this, [this] { reject(); });
    setCancelAction([this] { emit finished(); });
    updateButtons();
}

void MissingFilesSheet::showRows(const QStringList& paths, const QStringList& reasons,
                                 const char* lastButtonKey) {
    rows_->removeRows(0, rows_->rowCount());
    for (qsizetype i = 0; i < paths.size(); ++i)
        rows_->appendRow({new QStandardItem(paths[i]), new QStandardItem(reasons.value(i))});
    last_->setText(appkit::guiMsg(lastButtonKey));
    last_->setAccessibleName(last_->text());
    updateButtons();
}

QSize MissingFilesSheet::sizeHint() const {
    QSize hint = SheetDialog::sizeHint();
    const QMargins m = layout()->contentsMargins();
    int width = m.left() + kTableWidth + m.right();
    if (const QWidget* w = parentWidget() ? parentWidget()->window() : nullptr)
        width = std::min(width, w->width() - 2 * kWindowInset);
    hint.setWidth(std::max(width, minimumSizeHint().width()));
    return hint;
}

std::vector<std::size_t> MissingFilesSheet::selectedRows() const {
    std::vector<std::size_t> rows;
    for (const QModelIndex& i : view_->selectionModel()->selectedRows()) rows.push_back(std::size_t(i.row()));
    return rows;
}

void MissingFilesSheet::updateButtons() {
    const std::size_t selected = std::size_t(view_->selectionModel()->selectedRows().size());
    browse_->setEnabled(MissingFilesModel::canBrowse(selected));
    delete_->setEnabled(MissingFilesModel::canDelete(selected));
}

}  // namespace tvx::gui
