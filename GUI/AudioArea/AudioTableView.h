// The audio table: four columns over an AudioLayoutModel, a pop-up of 0 to 10 seconds in the Pause
// column, and drag and drop: files and folders from the file manager (local files only), rows moved
// within the table, and rows of another window's audio table. The private row type is taken only
// from a table of this process whose model is an AudioLayoutModel; its ids are resolved by that
// model.
#pragma once

#include <QTableView>

namespace tvx::gui {

class AudioLayoutModel;

class AudioTableView : public QTableView {
    Q_OBJECT
  public:
    explicit AudioTableView(QWidget* parent = nullptr);
    AudioLayoutModel* audioModel() const;
    // Drops and edits are refused while the layout is in use (a burn attempt reads it).
    void setEditingAllowed(bool allowed) { editingAllowed_ = allowed; }
    bool editingAllowed() const { return editingAllowed_; }

    // The drop itself, given a drop row (-1: on the whole table) and the drag's source widget.
    bool dropPayload(const QMimeData* data, int row, QObject* source);
    std::vector<int> selectedRowList() const;
    void selectRowList(const std::vector<int>& rows);

  signals:
    void audioClicked();
    void audioDoubleClicked();

  protected:
    void startDrag(Qt::DropActions actions) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

  private:
    int dropRowAt(const QPoint& pos) const;
    bool acceptable(const QMimeData* data, QObject* source) const;
    const AudioLayoutModel* sourceModel(QObject* source) const;
    bool editingAllowed_ = true;
};

}  // namespace tvx::gui
