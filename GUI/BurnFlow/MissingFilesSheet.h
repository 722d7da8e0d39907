// The missing-files sheet: the items whose source file is gone or cannot be read, one path a row
// with the reason beside it, with Browse (one row
// chosen: point it at another file), Delete (take the chosen rows out of the layout) and the last
// button, Cancel while items remain and OK once none does. Escape and the close box are that last
// button.
#pragma once

#include <vector>

#include "GUI/ReusableComponents/SheetDialog.h"

class QPushButton;
class QStandardItemModel;
class QTableView;

namespace tvx::gui {

class MissingFilesSheet : public SheetDialog {
    Q_OBJECT
  public:
    explicit MissingFilesSheet(QWidget* window);

    // The rows (a path and why it is listed) and the last button's GUIMsgs key.
    void showRows(const QStringList& paths, const QStringList& reasons, const char* lastButtonKey);
    std::vector<std::size_t> selectedRows() const;
    // As wide as its window leaves room for, up to a table wide enough for most paths whole.
    QSize sizeHint() const override;

  signals:
    void browseRequested(std::size_t row);
    void deleteRequested(std::vector<std::size_t> rows);
    // The last button, Escape or the close box.
    void finished();

  private:
    void updateButtons();

    QTableView* view_;
    QStandardItemModel* rows_;
    QPushButton* browse_;
    QPushButton* delete_;
    QPushButton* last_;
};

}  // namespace tvx::gui
