// The data outline: a tree view over a DataLayoutModel whose drops are judged by the model with
// the drag's source widget (a drag from another process has none). A drop always goes into a
// folder, never between rows: the folder row under the pointer, the folder of a file row, and on
// the empty part of the list the selected folder or else the disc.
#pragma once

#include <vector>

#include "GUI/ReusableComponents/MyOutlineView.h"

class FS_Node;

namespace tvx::gui {

class DataLayoutModel;

class DataOutlineView : public MyOutlineView {
    Q_OBJECT
  public:
    explicit DataOutlineView(QWidget* parent = nullptr);
    void setDataModel(DataLayoutModel* model);
    DataLayoutModel* dataModel() const { return model_; }
    // Selects the rows of these nodes (not extending the selection) and shows the first.
    void selectItems(const std::vector<FS_Node*>& nodes);
    // Opens the disc row and the folders below it that were open when the layout was saved.
    void showSavedFolders();

  protected:
    void changeEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    // Wide enough for every size text at the view's font.
    void sizeSizeColumn();
    FS_Node* dropTarget(const QDropEvent* event) const;
    DataLayoutModel* model_ = nullptr;
};

}  // namespace tvx::gui
